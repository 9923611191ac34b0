#pragma once

// The compiler's working state and its steps, shared by the files of the walk (and by the unit tests). Nothing
// here outlives one parse_svg_document call.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/geometry.h"
#include "core/paint_records.h"
#include "svg/limits.h"
#include "svg/svg_document.h"
#include "svg/svg_filter_reference.h"
#include "svg/svg_rules.h"
#include "svg_path/svg_numbers.h"
#include "xml/xml_parser.h"

namespace quirewell::font {
class FontRegistry;
}

namespace quirewell::svg {

// A gradient coordinate: a fraction of the bounding box (a percentage / 100, or a default), or user units.
struct SvgGradientCoord {
    float value = 0;
    bool is_fraction = true;
    friend bool operator==(const SvgGradientCoord&, const SvgGradientCoord&) = default;
};

struct SvgLinearGradient {
    std::optional<core::Matrix> transform;
    std::vector<core::ShadingStop> stops;
    SvgGradientCoord x1{0, true}, y1{0, true}, x2{1, true}, y2{0, true};
    bool user_space_on_use = false;
};
struct SvgRadialGradient {
    std::optional<core::Matrix> transform;
    std::vector<core::ShadingStop> stops;
    SvgGradientCoord cx{0.5f, true}, cy{0.5f, true}, r{0.5f, true};
    bool user_space_on_use = false;
};
struct SvgGradient {
    using Linear = SvgLinearGradient;
    using Radial = SvgRadialGradient;
    std::variant<Linear, Radial> value;
};

using SvgGradientMap = std::unordered_map<std::string, SvgGradient>;
// Element index by id; the first element with an id wins.
using SvgIdIndex = std::unordered_map<std::string, std::uint32_t>;

// What the whole walk shares: the document and its tables (read only), the reference stack of the use and pattern
// expansions in progress, the nesting depth and the expansion budget.
struct SvgCompileContext {
    const xml::XmlDocument& document;
    const SvgGradientMap& gradients;
    const SvgIdIndex& ids;
    const std::vector<SvgStyleRule>& rules;
    const font::FontRegistry* registry = nullptr;  // present only when drawn inside a text context
    const SvgRuleIndex* rule_index = nullptr;
    std::vector<std::string> reference_stack;
    std::uint32_t depth = 0;
    std::uint64_t budget_used = 0;
    std::size_t nodes_made = 0;  // every node appended anywhere, groups included (see push_node)
    std::uint64_t budget_limit = kMaxSvgExpansionBudget;  // svg_expansion_budget of the source
    bool cut = false;  // the budget or the node limit refused something: the drawing is incomplete

    // Takes `units` from the document's expansion budget; false (and nothing taken) once it is spent.
    bool spend(std::uint64_t units = 1) {
        if (budget_used + units > budget_limit) {
            budget_used = budget_limit;
            cut = true;
            return false;
        }
        budget_used += units;
        return true;
    }
    bool budget_left() const { return budget_used < budget_limit; }
    std::optional<std::uint32_t> lookup(std::string_view id) const {
        if (ids.empty()) return std::nullopt;
        const auto it = ids.find(std::string(id));
        if (it == ids.end()) return std::nullopt;
        return it->second;
    }
    bool on_reference_stack(std::string_view id) const {
        for (const std::string& s : reference_stack) {
            if (s == id) return true;
        }
        return false;
    }
    std::optional<std::string_view> attr(std::uint32_t element, std::string_view name) const {
        return xml::xml_element_attribute(document, element, name);
    }
};

// One more nesting level for the life of the guard; `ok()` is false past the depth limit or without budget.
class SvgDepthGuard {
public:
    explicit SvgDepthGuard(SvgCompileContext& ctx) : ctx_(ctx) { ++ctx_.depth; }
    ~SvgDepthGuard() { --ctx_.depth; }
    SvgDepthGuard(const SvgDepthGuard&) = delete;
    SvgDepthGuard& operator=(const SvgDepthGuard&) = delete;
    bool ok() const { return ctx_.depth <= kMaxSvgNestingDepth && ctx_.spend(); }

private:
    SvgCompileContext& ctx_;
};

// svg_presentation_style through the document's rule index; the rules tested are charged to the budget (one unit
// per kRuleTestsPerBudgetUnit), so many rules over many elements cannot run unbounded.
void svg_element_style(SvgCompileContext& ctx, std::uint32_t element, SvgStyle& style);

// Appends a path, image or text node when the node limit and the budget allow it.
void push_node(SvgCompileContext& ctx, SvgNodes& nodes, SvgNode node);
// Appends a group around items already made. It is never refused (its items were paid for); past the node limit
// no new items are made, so groups can only close around earlier ones, at most one per open nesting level.
void push_group(SvgCompileContext& ctx, SvgNodes& nodes, CompiledGroup group);

using Segs = std::vector<SvgPathSeg>;

// --- element conversion ---
void svg_element_to_nodes(SvgCompileContext& ctx, SvgNodes& nodes, std::uint32_t element, const core::Matrix& matrix,
                          const SvgStyle& style, bool allow_source_group);
void svg_shape_element(SvgCompileContext& ctx, SvgNodes& nodes, std::uint32_t element, core::Matrix matrix,
                       const SvgStyle& style);

// --- shapes and geometry ---
inline constexpr float kEllipseKappa = 0.5522848f;
Segs svg_ellipse_path(float cx, float cy, float rx, float ry);
std::optional<Segs> svg_line_element(const xml::XmlDocument& doc, std::uint32_t element);
std::optional<Segs> svg_rect_element(const xml::XmlDocument& doc, std::uint32_t element);
std::optional<Segs> svg_circle_element(const xml::XmlDocument& doc, std::uint32_t element);
std::optional<Segs> svg_ellipse_element(const xml::XmlDocument& doc, std::uint32_t element);
std::optional<Segs> svg_points_attribute(const xml::XmlDocument& doc, std::uint32_t element, bool closed);
// The local geometry of a shape element by its local name (rect ... polygon, path); nothing for other names.
std::optional<Segs> svg_basic_shape_geometry(const xml::XmlDocument& doc, std::uint32_t element,
                                             std::string_view local_name);
// The outline of an element subtree (clip paths) mapped by `matrix`; bounded by depth and budget.
void collect_element_geometry(SvgCompileContext& ctx, std::uint32_t element, Segs& out, core::Matrix matrix);
void svg_symbol_instance(SvgCompileContext& ctx, SvgNodes& nodes, std::uint32_t use, std::uint32_t symbol,
                         const core::Matrix& matrix, const SvgStyle& style);

// --- shape emission ---
void emit_svg_shape(SvgCompileContext& ctx, SvgNodes& nodes, std::uint32_t element, const Segs& segs,
                    const SvgStyle& style, const core::Matrix& ctm);
void push_svg_path_node(SvgCompileContext& ctx, SvgNodes& nodes, const Segs& segs, const SvgStyle& style,
                        const core::Matrix& ctm, std::optional<SvgClip> clip);
// Expands a pattern fill into a group of tiles masked by the shape, then pushes the stroke-only node.
void svg_pattern_fill(SvgCompileContext& ctx, SvgNodes& nodes, std::uint32_t pattern, const std::string& fill_id,
                      const Segs& segs, const SvgStyle& style, const core::Matrix& ctm, std::optional<SvgClip> clip);

// --- markers ---
struct MarkerVertex {
    std::optional<float> incoming;
    std::optional<float> outgoing;
    float x = 0, y = 0;
};
enum class MarkerPosition : std::uint8_t { Start = 0, Mid = 1, End = 2 };
std::vector<MarkerVertex> svg_marker_vertices(const Segs& segs);
void svg_place_markers(SvgCompileContext& ctx, SvgNodes& nodes, const Segs& segs, const SvgStyle& style,
                       const core::Matrix& ctm);
void svg_marker(SvgCompileContext& ctx, SvgNodes& nodes, const std::string& id, float x, float y, float angle,
                MarkerPosition position, const SvgStyle& shape_style, const core::Matrix& ctm);
void apply_context_paints(const xml::XmlDocument& doc, std::uint32_t element, const SvgStyle& shape_style,
                          SvgStyle& style);

// --- masks and filters ---
void collect_mask_outlines(SvgCompileContext& ctx, std::uint32_t element, core::Matrix matrix,
                           const SvgStyle& parent_style, Segs& visible, Segs& hidden, std::uint32_t depth);
void svg_filter_primitives(const xml::XmlDocument& doc, std::uint32_t filter_element, float scale,
                           core::PaintFilterSpec& spec, SvgFilterLosses* losses = nullptr,
                           std::vector<core::FilterColourStep>* steps = nullptr);

// --- text ---
std::string collapse_svg_whitespace(std::string_view text);
std::string svg_font_family_fallback(const font::FontRegistry* registry, std::string_view name);
std::string svg_text_font_name(const SvgStyle& style, const font::FontRegistry* registry);
// The primary face name of a family list for a weight and slant (the first usable family's variant).
std::string svg_primary_font_name(const font::FontRegistry* registry, const std::vector<std::string>& families,
                                  std::uint16_t weight, bool italic);
float svg_text_advance_width(std::string_view text, const SvgStyle& style, const font::FontRegistry* registry);
float svg_text_advance(SvgCompileContext& ctx, std::uint32_t element, const SvgStyle& style);
// The pen of a text element: advanced in place by every run, across nested spans.
struct SvgPen {
    float x = 0, y = 0;
};
void svg_text_element(SvgCompileContext& ctx, SvgNodes& nodes, std::uint32_t element, const core::Matrix& matrix,
                      const SvgStyle& style, SvgPen& pen);

// --- small helpers ---
// sqrt(|a*d - b*c|) in single precision; NaN gives 0.
float svg_matrix_scale(const core::Matrix& m);
core::Matrix svg_translate(float x, float y);
// An attribute under its mixed-case name, else its all-lower-case name.
std::optional<std::string_view> svg_attr_either(const xml::XmlDocument& doc, std::uint32_t element,
                                                std::string_view name, std::string_view lower_name);

}  // namespace quirewell::svg
