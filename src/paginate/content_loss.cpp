#include "paginate/content_loss.h"

#include <algorithm>
#include <charconv>
#include <tuple>
#include <utility>
#include <vector>

#include "core/json_text.h"
#include "core/meta_keys.h"
#include "flowable/layout_losses.h"

namespace quirewell::paginate {

namespace cmd = core::cmd;
using core::Pt;

namespace {

// Less than this past the frame is rounding, a descender or a hairline border, not lost content.
constexpr Pt kTolerance = Pt::from_int(1);

// The lowest point a command paints, for the commands that paint at a position: the baseline of text, the bottom
// edge of rectangles, images and placed forms.
std::optional<Pt> painted_bottom(const core::DrawCommand& c) {
    if (const auto* s = c.get_if<cmd::DrawString>()) return s->y;
    if (const auto* g = c.get_if<cmd::DrawGlyphRun>()) return g->y;
    if (const auto* b = c.get_if<cmd::DrawSyntheticBoldGlyphRun>()) return b->y;
    if (const auto* r = c.get_if<cmd::DrawRect>()) return core::pt_add(r->y, r->height);
    if (const auto* i = c.get_if<cmd::DrawImage>()) return core::pt_add(i->y, i->height);
    if (const auto* f = c.get_if<cmd::DrawForm>()) return core::pt_add(f->y, f->height);
    if (const auto* f = c.get_if<cmd::DrawFilteredForm>()) return core::pt_add(f->y, f->height);
    if (const auto* f = c.get_if<cmd::DrawMaskedForm>()) return core::pt_add(f->y, f->height);
    return std::nullopt;
}

}  // namespace

namespace {

template <typename Commands>
std::optional<BeyondFrame> beyond_frame(const Commands& drawn, Pt bottom) {
    const Pt limit = core::pt_add(bottom, kTolerance);
    // One entry per open owner scope: its element's tag, id and classes (an empty tag for scopes without them).
    struct Owner {
        std::string tag, id, classes;
    };
    std::vector<Owner> scopes;
    // Whether a clip ending above the limit is in force, per saved state; translations make positions unknown,
    // and what is drawn under one is left alone.
    bool clipped = false;
    int translated = 0;
    std::vector<std::pair<bool, int>> saved;
    std::optional<BeyondFrame> found;
    for (const core::DrawCommand& c : drawn) {
        if (const auto* meta = c.get_if<cmd::Meta>()) {
            if (meta->key == core::kDiagScopeBeginMarker) {
                scopes.emplace_back();
            } else if (meta->key == core::kDiagScopeEndMarker) {
                if (!scopes.empty()) scopes.pop_back();
            } else if (!scopes.empty()) {
                if (meta->key == core::kOwnerTagKey) scopes.back().tag = meta->text();
                if (meta->key == core::kOwnerIdKey) scopes.back().id = meta->text();
                if (meta->key == core::kOwnerClassesKey) scopes.back().classes = meta->text();
            }
            continue;
        }
        if (c.is<cmd::SaveState>()) {
            saved.emplace_back(clipped, translated);
            continue;
        }
        if (c.is<cmd::RestoreState>()) {
            if (!saved.empty()) {
                std::tie(clipped, translated) = saved.back();
                saved.pop_back();
            }
            continue;
        }
        if (const auto* clip = c.get_if<cmd::ClipRect>()) {
            if (translated == 0 && core::pt_add(clip->y, clip->height) <= limit) clipped = true;
            continue;
        }
        if (c.is<cmd::ClipPath>() || c.is<cmd::Translate>() || c.is<cmd::Scale>() || c.is<cmd::Rotate>() ||
            c.is<cmd::ConcatMatrix>() || c.is<cmd::CssTransformOrigin>()) {
            // A clip by path or a transform: positions below are not page positions any more.
            ++translated;
            continue;
        }
        if (clipped || translated != 0) continue;
        const std::optional<Pt> low = painted_bottom(c);
        if (!low || *low <= limit) continue;
        if (!found) {
            found.emplace();
            for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
                if (!it->tag.empty()) {
                    found->element = flowable::element_label(it->tag, it->id, it->classes);
                    break;
                }
            }
        }
        found->overflow = core::pt_max(found->overflow, core::pt_sub(*low, bottom));
    }
    return found;
}

// The commands of a store from one position on, for a range-for.
struct StoreTail {
    const core::CommandStore& store;
    std::size_t from;
    core::CommandStore::const_iterator begin() const { return store.begin() + std::ptrdiff_t(from); }
    core::CommandStore::const_iterator end() const { return store.end(); }
};

}  // namespace

std::optional<BeyondFrame> content_beyond_frame(std::span<const core::DrawCommand> drawn, Pt bottom) {
    return beyond_frame(drawn, bottom);
}

std::optional<BeyondFrame> content_beyond_frame(const core::CommandStore& drawn, std::size_t from, Pt bottom) {
    return beyond_frame(StoreTail{drawn, std::min(from, drawn.size())}, bottom);
}

void report_content_beyond_page(core::DiagnosticsSink& log, std::optional<std::uint32_t> document_index,
                                std::uint32_t page, std::string_view element, std::string_view flowable_type,
                                Pt overflow) {
    std::string line = R"({"type":"jit.known_loss","doc_id":)";
    line += document_index ? std::to_string(*document_index) : std::string("null");
    line += R"(,"code":")";
    line += kContentBeyondPageCode;
    line += R"(","page":)";
    line += std::to_string(page);
    line += R"(,"element":")";
    core::append_json_escaped(line, element);
    line += R"(","flowable":")";
    core::append_json_escaped(line, flowable_type);
    line += R"(","cut_off_pt":)";
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, double(overflow.thousandths()) / 1000.0).ptr;
    line.append(buffer, end);
    line += '}';
    log.write_line(line);
    log.add_count(kContentBeyondPageCounter, 1);
}

}  // namespace quirewell::paginate
