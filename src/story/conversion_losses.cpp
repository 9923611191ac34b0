#include "story/conversion_losses.h"

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace quirewell::story {

struct ConversionLossState {
    core::DiagnosticsSink* sink = nullptr;
    std::set<std::pair<std::string_view, std::string_view>> written;  // (code, property) already written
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

bool is_flat_function(const style::TransformFunction& f) {
    using F = style::TransformFunction;
    if (const auto* r = std::get_if<F::Rotate3d>(&f.value)) return r->x == 0.0f && r->y == 0.0f;
    if (const auto* t = std::get_if<F::Translate3d>(&f.value)) return t->z == core::CssLength::absolute(core::Pt{});
    if (const auto* s = std::get_if<F::Scale3d>(&f.value)) return s->z == 1.0f;
    if (const auto* m = std::get_if<F::Matrix3d>(&f.value)) {
        const auto& v = m->values;
        return v[2] == 0 && v[3] == 0 && v[6] == 0 && v[7] == 0 && v[8] == 0 && v[9] == 0 && v[10] == 1 &&
               v[11] == 0 && v[14] == 0 && v[15] == 1;
    }
    return !std::holds_alternative<F::Perspective>(f.value);
}

// Whether a filter list holds only colour functions, which recolour what the box paints and so lose nothing.
bool colour_functions_only(const style::PaintFilterSpec& f) {
    using Op = style::FilterOperation;
    for (const Op& op : f.operations) {
        const bool colour = std::holds_alternative<Op::Saturate>(op.value) ||
                            std::holds_alternative<Op::Brightness>(op.value) ||
                            std::holds_alternative<Op::Contrast>(op.value) ||
                            std::holds_alternative<Op::Invert>(op.value) || std::holds_alternative<Op::Sepia>(op.value) ||
                            std::holds_alternative<Op::HueRotate>(op.value);
        if (!colour) return false;
    }
    return f.opacity >= 0.999999f && f.blur_radius == core::Pt{} && f.drop_shadows.empty();
}

}  // namespace

ConversionLossScope::ConversionLossScope(core::DiagnosticsSink* sink)
    : state_(sink != nullptr ? std::make_unique<ConversionLossState>(ConversionLossState{sink, {}}) : nullptr),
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

void report_box_losses(const style::ComputedStyle& style) {
    if (current == nullptr) return;
    LossState& state = *current;
    if (style.rare().mask_border.source || !style.rare().mask_paints.empty()) {
        for (const auto& paint : style.rare().mask_paints) {
            if (!std::holds_alternative<style::CssGradient::None>(paint.value) || style.rare().mask_border.source) {
                record(state, {kEffects, kEffectsCounter, "mask", "effect-ignored"});
                break;
            }
        }
        if (style.rare().mask_paints.empty()) record(state, {kEffects, kEffectsCounter, "mask", "effect-ignored"});
    }
    if (style.rare().paint_filter && style.filter_effect && !colour_functions_only(*style.rare().paint_filter))
        record(state, {kEffects, kEffectsCounter, "filter", "effect-ignored"});
    if (style.rare().backdrop_filter) record(state, {kEffects, kEffectsCounter, "backdrop-filter", "effect-ignored"});
    // Basic shapes and reference boxes are clipped by the container's draw; a url() reference is not followed.
    if (style.rare().clip_path && std::holds_alternative<style::BasicShapeKind::Url>(style.rare().clip_path->kind.value))
        record(state, {kEffects, kEffectsCounter, "clip-path", "effect-ignored"});
    if (style.mix_blend_mode != core::BlendMode::Normal)
        record(state, {kEffects, kEffectsCounter, "mix-blend-mode", "effect-ignored"});
    if (style.opacity < 0.999999f) record(state, {kEffects, kEffectsCounter, "opacity", "effect-ignored"});
    for (const core::BoxShadow& shadow : style.rare().box_shadows) {
        if (!(shadow.blur == core::CssLength::absolute(core::Pt{}))) {
            record(state, {kNoEffect, kNoEffectCounter, "box-shadow", "blur-ignored"});
            break;
        }
    }
    bool flat = !style.rare().perspective.has_value();
    for (const auto& f : style.rare().transform) flat = flat && is_flat_function(f);
    if (!flat) record(state, {kNoEffect, kNoEffectCounter, "transform", "flattened-2d"});
    const bool columns = (!style.column_count_auto && style.column_count > 1) ||
                         !style.column_width.is<core::CssLength::Auto>();
    if (columns) record(state, {kNoEffect, kNoEffectCounter, "columns", "single-column"});
}

}  // namespace quirewell::story
