#include "story/conversion_losses.h"

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/filter_colour.h"
#include "core/json_text.h"

namespace quirewell::story {

struct ConversionLossState {
    core::DiagnosticsSink* sink = nullptr;
    std::set<std::pair<std::string_view, std::string_view>> written;  // (code, property) already written
    std::set<std::string, std::less<>> images;                       // unsupported image references written
};

namespace {

using LossState = ConversionLossState;

thread_local LossState* current = nullptr;

struct Loss {
    std::string_view code;
    std::string_view counter;
    std::string_view property;
    std::string_view fallback;
};

constexpr std::string_view kEffects = "FILTERS_EFFECTS_FALLBACK";
constexpr std::string_view kEffectsCounter = "jit.known_loss.filters_effects_fallback";
constexpr std::string_view kNoEffect = "DECLARATION_PARSED_NO_EFFECT";
constexpr std::string_view kNoEffectCounter = "jit.known_loss.declaration_parsed_no_effect";

void record(LossState& state, const Loss& loss) {
    state.sink->add_count(loss.counter, 1);
    if (!state.written.emplace(loss.code, loss.property).second) return;
    std::string line = "{\"type\":\"jit.known_loss\",\"code\":\"";
    line += loss.code;
    line += "\",\"property\":\"";
    line += loss.property;
    line += "\",\"fallback\":\"";
    line += loss.fallback;
    line += "\"}";
    state.sink->write_line(line);
}

}  // namespace

ConversionLossScope::ConversionLossScope(core::DiagnosticsSink* sink)
    : state_(sink != nullptr ? std::make_unique<ConversionLossState>(ConversionLossState{sink, {}, {}}) : nullptr),
      previous_(current) {
    current = state_.get();
}

ConversionLossScope::~ConversionLossScope() { current = previous_; }

void report_table_cell_losses(const style::ComputedStyle& style) {
    if (current == nullptr) return;
    // A cell paints its first shadow when that one is inset; further inset shadows are not painted.
    const auto& shadows = style.rare().box_shadows;
    for (std::size_t i = 1; i < shadows.size(); ++i)
        if (shadows[i].inset) {
            record(*current, {kNoEffect, kNoEffectCounter, "box-shadow", "inset-cell-shadow-ignored"});
            return;
        }
}

void report_content_not_placed(std::string_view what) {
    if (current == nullptr) return;
    record(*current, {"CONTENT_NOT_PLACED", "jit.known_loss.content_not_placed", what, "dropped"});
}

namespace {

// One record per image reference and story build (`field` and `value` say why it is not drawn, or not in full),
// counted on `counter` every time the reference is met.
void record_image_loss(std::string_view reference, std::string_view code, std::string_view counter,
                       std::string_view field, std::string_view value, std::string_view fallback = "not-drawn") {
    if (current == nullptr) return;
    current->sink->add_count(counter, 1);
    if (current->images.contains(reference)) return;
    current->images.emplace(reference);
    std::string line = "{\"type\":\"jit.known_loss\",\"code\":\"";
    line += code;
    line += "\",\"image\":\"";
    line += core::json_escape(reference);
    line += "\",\"";
    line += field;
    line += "\":\"";
    line += value;
    line += "\",\"fallback\":\"";
    line += fallback;
    line += "\"}";
    current->sink->write_line(line);
}

}  // namespace

void report_unsupported_image(std::string_view reference, std::string_view format) {
    record_image_loss(reference, "IMAGE_FORMAT_UNSUPPORTED", "jit.known_loss.image_format_unsupported", "format",
                      format);
}

void report_image_not_drawn(std::string_view reference, std::string_view reason) {
    record_image_loss(reference, "IMAGE_NOT_DRAWN", "jit.known_loss.image_not_drawn", "reason", reason);
}

void report_image_partly_drawn(std::string_view reference, std::string_view reason) {
    record_image_loss(reference, "IMAGE_PARTLY_DRAWN", "jit.known_loss.image_partly_drawn", "reason", reason,
                      "drawn-in-part");
}

void report_filter_reference_loss() {
    if (current == nullptr) return;
    record(*current, {kEffects, kEffectsCounter, "filter", "primitive-ignored"});
}

void report_box_losses(const style::ComputedStyle& style) {
    if (current == nullptr) return;
    LossState& state = *current;
    // Filters and blurred shadows are drawn (pictures in the PDF); a backdrop filter only in page images.
    if (style.rare().backdrop_filter) record(state, {kEffects, kEffectsCounter, "backdrop-filter", "effect-ignored"});
    // Basic shapes and reference boxes are clipped by the container's draw; a url() reference is not followed.
    if (style.rare().clip_path && std::holds_alternative<style::BasicShapeKind::Url>(style.rare().clip_path->kind.value))
        record(state, {kEffects, kEffectsCounter, "clip-path", "effect-ignored"});
}

}  // namespace quirewell::story
