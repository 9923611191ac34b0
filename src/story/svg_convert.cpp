/*
 * Turns inline svg elements and image references into flowables, and SVG clip geometry into CSS
 * basic shapes. An inline element is written back to XML text and its size is settled in points;
 * the text then becomes either a PNG or a compiled vector drawing, wrapped in a block box that can
 * keep a percentage width. List markers and content pictures share one builder that makes the same
 * choice but returns the flowable unwrapped. User units count as CSS pixels and are multiplied by
 * 0.75 to give points, while bounding-box units become percentages stored as fractions, so 0.5
 * means 50%.
 */
#include "story/svg_convert.h"

#include <cmath>
#include <memory>
#include <utility>

#include "assets/asset_resolution.h"
#include "assets/data_uri.h"
#include "core/text.h"
#include "css_syntax/css_rules.h"
#include "css_syntax/css_scan.h"
#include "flowable/background_paint_flowable.h"
#include "flowable/container_flowable.h"
#include "flowable/image_flowable.h"
#include "flowable/layout_span.h"
#include "flowable/svg_flowable.h"
#include "story/box_style.h"
#include "story/conversion_losses.h"
#include "story/convert_predicates.h"
#include "story/element_text.h"
#include "story/limits.h"
#include "story/text_convert.h"
#include "svg/svg_bounds.h"
#include "svg/svg_compile.h"
#include "svg_path/path_data.h"
#include "xml/xml_parser.h"

namespace quirewell::story {

using core::CssLength;
using core::Pt;

namespace {

// The CSS default object size of 300 by 150 pixels, in points: 300 × 0.75 = 225 and 150 × 0.75 =
// 112.5. settle_inline_svg_size uses it both as the last fallback and as the reference for
// computed lengths.
const Pt kDefaultObjectWidth = core::pt_from_milli(225'000);
const Pt kDefaultObjectHeight = core::pt_from_milli(112'500);
// Lower bound for a settled SVG side and for the square given to a list marker whose pixel size is
// not found.
const Pt kOnePoint = Pt::from_int(1);

// Vertical tab and non-breaking space are not in the set, so trim leaves them in place.
bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The result is a view into the caller's text, so that text must outlive it; blank input gives an
// empty view.
std::string_view trim(std::string_view s) {
    while (!s.empty() && ascii_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && ascii_space(s.back())) s.remove_suffix(1);
    return s;
}

// Works in one pass over the input, so the ampersands it writes are not escaped again. Quotes are
// replaced only for attribute values; in element text they are legal as they stand. Bytes of
// multi-byte UTF-8 characters take the default case and are copied unchanged.
void escape_into(std::string& out, std::string_view text, bool attribute) {
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += attribute ? "&quot;" : "\""; break;
            case '\'': out += attribute ? "&apos;" : "'"; break;
            default: out.push_back(c);
        }
    }
}

// Writes just the start tag; serialize_inline_svg writes the matching end tag, also for elements
// without children. Names are written by their local part, and values go in double quotes, which
// is why they are escaped in attribute mode.
void open_tag(const html_dom::DomNode& element, std::string& out) {
    out.push_back('<');
    out += element.local_name();
    bool has_xmlns = false;
    for (const auto& [name, value] : element.attributes()) {
        out.push_back(' ');
        out += name.local_name;
        out += "=\"";
        escape_into(out, value, true);
        out.push_back('"');
        has_xmlns = has_xmlns || core::ascii_iequals(name.local_name, "xmlns");
    }
    // XML gives an element no namespace unless one is declared, whereas the DOM holds it
    // implicitly, so an svg without xmlns gets the declaration here. Testing for an existing one
    // first avoids a duplicate attribute, which would make the XML ill-formed.
    if (core::ascii_iequals(element.local_name(), "svg") && !has_xmlns) {
        out += " xmlns=\"";
        out += html_dom::kSvgNamespace;
        out.push_back('"');
    }
    out.push_back('>');
}

Pt f32_pt(float v) { return core::pt_from_f32(v); }

// Guards the viewBox ratios, which are used both as factor and as divisor: zero, negative,
// infinite and NaN values are all refused.
bool positive_finite(float v) { return std::isfinite(v) && v > 0.0f; }

std::optional<float> read_float(std::string_view text) { return css_syntax::parse_css_float(text); }

}  // namespace

// Appends to what `out` already holds; the surrounding quotes are left to the caller.
void append_xml_escaped_attribute(std::string& out, std::string_view value) { escape_into(out, value, true); }

// Walks the tree depth first with a stack of its own instead of recursion, so deep nesting uses
// heap memory and not the call stack. Nodes that are neither text nor elements are dropped, and a
// text node passed as the root yields just its escaped text.
void serialize_inline_svg(const html_dom::DomNode& node, std::string& out) {
    struct Frame {
        const html_dom::DomNode* element;
        std::size_t next_child;
    };
    // Text is finished at once, while an element is opened and pushed, to be closed by the loop
    // once its children are done.
    const auto enter = [&](const html_dom::DomNode& n, std::vector<Frame>& stack) {
        if (n.kind() == html_dom::DomNodeKind::Text) {
            escape_into(out, n.text(), false);
        } else if (n.is_element()) {
            open_tag(n, out);
            stack.push_back(Frame{&n, 0});
        }
    };
    std::vector<Frame> stack;
    enter(node, stack);
    while (!stack.empty()) {
        Frame& top = stack.back();
        const auto& children = top.element->children();
        if (top.next_child < children.size()) {
            // The index must advance before enter runs: enter may push onto the vector, which can
            // reallocate it and leave `top` dangling. For the same reason `top` is not touched
            // again before the loop takes a new reference.
            const html_dom::DomHandle& child = children[top.next_child++];
            if (child) enter(*child, stack);
            continue;
        }
        out += "</";
        out += top.element->local_name();
        out.push_back('>');
        stack.pop_back();
    }
}

// Finds the size an SVG document gives itself: width and height if both are usable, one of them
// completed through the viewBox ratio, or else the viewBox size. Returns none when the text does
// not parse, has no svg element, or gives one side without a ratio. Unlike settle_inline_svg_size
// it does not fall back to a default size.
std::optional<std::pair<Pt, Pt>> svg_element_intrinsic_size(std::string_view source) {
    auto parsed = xml::parse_xml(source);
    if (!parsed.ok()) return std::nullopt;
    const xml::XmlDocument& document = parsed.value();
    std::optional<std::uint32_t> root;
    for (std::uint32_t i = 0; i < document.elements.size(); ++i) {
        std::string_view name = document.elements[i].name;
        // Drops a namespace prefix, so `svg:svg` is matched as `svg`.
        if (const auto colon = name.rfind(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
        if (core::ascii_iequals(name, "svg")) {
            root = i;
            break;
        }
    }
    if (!root) return std::nullopt;
    const std::optional<Pt> width = parse_html_length_attribute(xml::xml_element_attribute(document, *root, "width"));
    const std::optional<Pt> height =
        parse_html_length_attribute(xml::xml_element_attribute(document, *root, "height"));
    std::optional<std::string_view> view_box = xml::xml_element_attribute(document, *root, "viewBox");
    // HTML parsing can leave the attribute name in lower case, so that spelling is tried when the
    // camel-case one is absent.
    if (!view_box) view_box = xml::xml_element_attribute(document, *root, "viewbox");
    const std::optional<std::pair<Pt, Pt>> box = parse_viewbox(view_box);
    std::optional<float> ratio;
    // The height is the divisor, so a viewBox without a positive height gives no ratio.
    if (box && box->second > Pt{}) {
        const float r = core::pt_to_f32(box->first) / core::pt_to_f32(box->second);
        if (positive_finite(r)) ratio = r;
    }
    if (width && height) return std::pair{*width, *height};
    if (width) {
        if (!ratio) return std::nullopt;
        // With a viewBox of 100 by 50 the ratio is 2, so a width of 150 pt gives a height of 75
        // pt; the height branch below multiplies instead, 75 pt giving 150 pt.
        const float h = core::pt_to_f32(*width) / *ratio;
        return std::pair{*width, f32_pt(h)};
    }
    if (height) {
        if (!ratio) return std::nullopt;
        const float w = core::pt_to_f32(*height) * *ratio;
        return std::pair{f32_pt(w), *height};
    }
    return box;
}

// Converts a user-unit length to points: both `40` and `40px` give 30 pt. A missing attribute is a
// valid zero, whereas text that is not a finite number gives none, which lets the caller tell the
// two apart. Negative values are kept, since coordinates may be negative.
std::optional<Pt> parse_svg_user_length(std::optional<std::string_view> text) {
    if (!text) return Pt{};
    std::string_view t = trim(*text);
    if (t.size() >= 2 && t.substr(t.size() - 2) == "px") t = trim(t.substr(0, t.size() - 2));
    const std::optional<float> v = read_float(t);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    const float points = *v * 0.75f;
    return f32_pt(points);
}

// Reads a bounding-box coordinate as a fraction: `25%` and `0.25` both give 0.25. The default
// stands in for a missing attribute only; unreadable text gives none.
std::optional<float> parse_svg_bbox_fraction(std::optional<std::string_view> text, float default_value) {
    if (!text) return default_value;
    std::string_view t = trim(*text);
    if (!t.empty() && t.back() == '%') {
        const std::optional<float> v = read_float(trim(t.substr(0, t.size() - 1)));
        if (!v) return std::nullopt;
        return *v / 100.0f;
    }
    return read_float(t);
}

// Maps a lone circle, ellipse or rect to the matching CSS shape. The list must hold exactly one
// entry and it must be an element, so a text node beside the shape also gives none. Other element
// names give none too, which leaves paths to svg_clip_path_from_element.
std::optional<style::BasicShape> svg_shape_from_element(const std::vector<html_dom::DomHandle>& children,
                                                        bool bounding_box_units) {
    if (children.size() != 1 || !children[0] || !children[0]->is_element()) return std::nullopt;
    const html_dom::DomNode& child = *children[0];
    const std::string name = core::ascii_lower(child.local_name());
    // One reader per unit system; any failure voids the shape.
    bool failed = false;
    // Reads one attribute in the unit system in force. A parse failure is recorded in `failed` and
    // a zero is returned, so the shape can be built in one go and rejected at the end. With
    // `non_negative`, used for radii and sizes, a negative value becomes zero and is not a
    // failure.
    const auto length = [&](std::string_view attribute, bool non_negative) -> CssLength {
        const std::optional<std::string> text = element_attribute(child, attribute);
        const std::optional<std::string_view> view =
            text ? std::optional<std::string_view>(*text) : std::optional<std::string_view>();
        if (bounding_box_units) {
            const std::optional<float> f = parse_svg_bbox_fraction(view, 0.0f);
            if (!f) failed = true;
            float v = f.value_or(0.0f);
            if (non_negative && v < 0.0f) v = 0.0f;
            return CssLength::percent(v);
        }
        const std::optional<Pt> p = parse_svg_user_length(view);
        if (!p) failed = true;
        Pt v = p.value_or(Pt{});
        if (non_negative && v < Pt{}) v = Pt{};
        return CssLength::absolute(v);
    };
    const auto radius = [](CssLength l) { return style::ShapeRadius{std::move(l)}; };
    style::BasicShape shape;
    if (name == "circle") {
        if (bounding_box_units) {
            CssLength cx = length("cx", false), cy = length("cy", false), r = length("r", true);
            // A circle in bounding-box units is stretched with the box, so it becomes an ellipse
            // whose radii resolve per axis: r = 0.5 on a box of 200 by 100 gives radii of 100 and
            // 50. A CSS circle would resolve the percentage to a single radius.
            shape.kind.value = style::BasicShapeKind::Ellipse{radius(r), radius(r), cx, cy};
        } else {
            CssLength r = length("r", true), cx = length("cx", false), cy = length("cy", false);
            shape.kind.value = style::BasicShapeKind::Circle{radius(r), cx, cy};
        }
    } else if (name == "ellipse") {
        CssLength rx = length("rx", true), ry = length("ry", true), cx = length("cx", false), cy = length("cy", false);
        shape.kind.value = style::BasicShapeKind::Ellipse{radius(rx), radius(ry), cx, cy};
    } else if (name == "rect") {
        CssLength x = length("x", false), y = length("y", false), w = length("width", true),
                  h = length("height", true);
        shape.kind.value = style::BasicShapeKind::Xywh{x, y, w, h, std::nullopt};
    } else {
        return std::nullopt;
    }
    // Tested after the shape is built, so a bad value in one attribute voids the shape instead of
    // leaving it at zero.
    if (failed) return std::nullopt;
    return shape;
}

// Returns `shape` untouched when the caller already has one, and otherwise merges the path
// children into a single path shape. Paths are handled in user units only. Children that are not
// path elements are skipped, but a path without `d` voids the whole result, as does a list that
// yields no segments.
std::optional<style::BasicShape> svg_clip_path_from_element(std::optional<style::BasicShape> shape,
                                                            const std::vector<html_dom::DomHandle>& children,
                                                            bool bounding_box_units, bool evenodd) {
    if (shape) return shape;
    if (bounding_box_units) return std::nullopt;
    style::BasicShapeKind::Path path;
    const auto scaled = [](float v) {
        const float points = v * 0.75f;
        return f32_pt(points);
    };
    for (const html_dom::DomHandle& child : children) {
        if (!child || !child->is_element() || !core::ascii_iequals(child->local_name(), "path")) continue;
        const std::optional<std::string> d = element_attribute(*child, "d");
        if (!d) return std::nullopt;
        // Segments are stored in points, so a move to (40, 20) becomes (30, 15), while `path.data`
        // below keeps the written text in user units. Code that changes one must keep the other in
        // step.
        for (const svg_path::SvgPathSeg& seg : svg_path::parse_svg_path_data(*d)) {
            style::ShapePathSegment out;
            if (const auto* m = std::get_if<svg_path::MoveTo>(&seg)) {
                out.value = style::ShapePathSegment::MoveTo{scaled(m->x), scaled(m->y)};
            } else if (const auto* l = std::get_if<svg_path::LineTo>(&seg)) {
                out.value = style::ShapePathSegment::LineTo{scaled(l->x), scaled(l->y)};
            } else if (const auto* c = std::get_if<svg_path::CurveTo>(&seg)) {
                out.value = style::ShapePathSegment::CurveTo{scaled(c->x1), scaled(c->y1), scaled(c->x2),
                                                             scaled(c->y2), scaled(c->x),  scaled(c->y)};
            } else {
                out.value = style::ShapePathSegment::Close{};
            }
            path.segments.push_back(out);
        }
        // The space keeps the last number of one path from running into the start of the next.
        if (!path.data.empty()) path.data.push_back(' ');
        path.data += *d;
    }
    if (path.segments.empty()) return std::nullopt;
    // One fill rule covers the merged outline, so overlapping paths are filled together and not
    // one by one.
    path.evenodd = evenodd;
    path.fill_rule_explicit = true;
    style::BasicShape result;
    result.kind.value = std::move(path);
    return result;
}

// Settles the drawing size in points. For each side the order is the style attribute, then the
// width or height attribute, then the computed style; a side still missing comes from the viewBox
// ratio or the default size. If neither side is known, the viewBox size is used before the
// default.
core::Size settle_inline_svg_size(const html_dom::DomNode& element, const style::ComputedStyle& style) {
    std::optional<Pt> style_width, style_height;
    // An attribute over the byte limit is not parsed, nor is a block that fails to parse used;
    // both sides then start out unset and the later sources decide.
    if (const std::optional<std::string_view> attribute = element.attribute("style");
        attribute && attribute->size() <= kMaxSvgStyleAttributeBytes) {
        css_syntax::CssParseCounters counters;
        auto declarations = css_syntax::parse_declaration_block(*attribute, 0, counters);
        if (declarations.ok()) {
            // Applies one declaration to its side. A non-negative dimension sets it, a negative
            // one leaves the earlier value standing, a value that depends on context clears it,
            // and other text is ignored.
            const auto apply = [](std::optional<Pt>& slot, std::string_view raw) {
                const std::string_view value = trim(raw);
                if (const std::optional<float> px = css_syntax::parse_css_dimension(value)) {
                    if (*px >= 0.0f) {
                        const float points = *px * 0.75f;
                        slot = f32_pt(points);
                    }
                    return;
                }
                const std::string lower = core::ascii_lower(value);
                static constexpr std::string_view kKeywords[] = {"auto", "stretch", "contain", "min-content",
                                                                 "max-content"};
                static constexpr std::string_view kRelative[] = {
                    "em",  "rem", "ex",  "rex", "cap", "rcap", "ch",   "rch",  "ic",   "ric",   "lh",
                    "rlh", "vw",  "vh",  "vi",  "vb",  "vmin", "vmax", "svw",  "svh",  "lvw",   "lvh",
                    "dvw", "dvh", "cqw", "cqh", "cqi", "cqb",  "cqmin", "cqmax"};
                bool clears = lower.ends_with("%");
                for (std::string_view k : kKeywords) clears = clears || lower == k;
                for (std::string_view u : kRelative) clears = clears || lower.ends_with(u);
                for (std::string_view f : {"calc(", "min(", "max(", "clamp(", "fit-content("})
                    clears = clears || (lower.starts_with(f) && lower.ends_with(")"));
                // Clearing lets the later sources decide: after `width: 40px; width: 50%` the 30
                // pt from the first declaration is gone, and the width attribute or the computed
                // style is consulted.
                if (clears) slot.reset();
            };
            // Normal declarations go first and important ones second, with later ones winning
            // within a pass. For `width: 40px !important; width: 80px` the first pass sets 60 pt
            // and the second replaces it with 30 pt.
            for (const bool important : {false, true}) {
                for (const css_syntax::CssDeclaration& d : declarations.value()) {
                    if (d.important != important) continue;
                    if (core::ascii_iequals(d.name, "width")) apply(style_width, d.value);
                    if (core::ascii_iequals(d.name, "height")) apply(style_height, d.value);
                }
            }
        }
    }
    // Zero, negative and auto-like computed lengths count as not given, so the ratio or the
    // default can fill the side. A computed width of 50% resolves against 225 pt to 112.5 pt.
    const auto computed = [&](const CssLength& length, Pt reference) -> std::optional<Pt> {
        if (flowable::is_auto_like(length)) return std::nullopt;
        const Pt v = core::resolve_length(length, reference, style.font_size, style.root_font_size);
        if (v > Pt{}) return v;
        return std::nullopt;
    };
    std::optional<std::string_view> view_box = element.attribute("viewBox");
    if (!view_box) view_box = element.attribute("viewbox");
    const std::optional<std::pair<Pt, Pt>> box = parse_viewbox(view_box);
    std::optional<float> ratio;
    if (box && box->second > Pt{}) {
        const float r = core::pt_to_f32(box->first) / core::pt_to_f32(box->second);
        if (positive_finite(r)) ratio = r;
    }
    std::optional<Pt> width = style_width;
    if (!width) width = parse_html_length_attribute(element.attribute("width"));
    if (!width) width = computed(style.width, kDefaultObjectWidth);
    std::optional<Pt> height = style_height;
    if (!height) height = parse_html_length_attribute(element.attribute("height"));
    if (!height) height = computed(style.height, kDefaultObjectHeight);

    core::Size size;
    if (width && height) {
        size = {*width, *height};
    } else if (height) {
        // With a ratio of 2, a height of 75 pt gives a width of 150 pt. Without a ratio the
        // missing side takes its default and the given side is kept.
        const float w = ratio ? core::pt_to_f32(*height) * *ratio : 0.0f;
        size = {ratio ? f32_pt(w) : kDefaultObjectWidth, *height};
    } else if (width) {
        const float h = ratio ? core::pt_to_f32(*width) / *ratio : 0.0f;
        size = {*width, ratio ? f32_pt(h) : kDefaultObjectHeight};
    } else if (box) {
        size = {box->first, box->second};
    } else {
        size = {kDefaultObjectWidth, kDefaultObjectHeight};
    }
    // Applied last, so it also covers sides taken from a zero style value or a very flat ratio;
    // the rasteriser and the drawing receive at least 1 pt each way.
    if (size.width < kOnePoint) size.width = kOnePoint;
    if (size.height < kOnePoint) size.height = kOnePoint;
    return size;
}

namespace {

// Tells whether a length depends on its container, also inside calc, clamped and font-relative
// forms: `calc(100% - 10px)` does, while a percentage of zero does not.
bool has_percent_part(const CssLength& length) {
    if (const auto* p = length.get_if<CssLength::Percent>()) return p->value != 0.0f;
    if (const auto* c = length.get_if<CssLength::Calc>()) return c->value.percent != 0.0f;
    if (const auto* c = length.get_if<CssLength::Clamped>()) return c->value.value.percent != 0.0f;
    if (const auto* f = length.get_if<CssLength::FontRelative>()) return f->value.base.percent != 0.0f;
    return false;
}

// The style of the block box around an inline SVG. A percentage width, from the style or from the width
// attribute (a presentation attribute of the outermost svg), is the box's, so the drawing fills its container
// instead of keeping the width settled against the default object size. A height that nothing gives then follows
// the used width through the viewBox ratio: the drawing keeps its proportions at whatever width layout finds.
style::ComputedStyle inline_svg_box_style(const html_dom::DomNode& element, const style::ComputedStyle& style) {
    style::ComputedStyle boxed = style;
    // The attribute counts only where the style leaves the width auto. A value of `50%` becomes
    // the fraction 0.5; zero, negative and unreadable percentages leave the width as it was.
    if (flowable::is_auto_like(boxed.width)) {
        const std::string_view width = trim(element.attribute("width").value_or(""));
        if (width.size() >= 2 && width.back() == '%') {
            const std::optional<float> v = read_float(trim(width.substr(0, width.size() - 1)));
            if (v && std::isfinite(*v) && *v > 0.0f) boxed.width = CssLength::percent(*v / 100.0f);
        }
    }
    // The ratio is added only for a percentage width with a free height. A height attribute,
    // whatever its text, or a ratio already set in the style (tag 1, the same tag written below)
    // keeps the style unchanged.
    if (!has_percent_part(boxed.width) || !flowable::is_auto_like(style.height) || element.attribute("height") ||
        boxed.aspect_ratio.tag == 1)
        return boxed;
    std::optional<std::string_view> view_box = element.attribute("viewBox");
    if (!view_box) view_box = element.attribute("viewbox");
    if (const std::optional<std::pair<Pt, Pt>> box = parse_viewbox(view_box); box && box->second > Pt{}) {
        const float r = core::pt_to_f32(box->first) / core::pt_to_f32(box->second);
        if (positive_finite(r)) boxed.aspect_ratio = style::AspectRatioValue{1, r};
    }
    return boxed;
}

// The first attribute present decides: a blank aria-label gives no alternative text, and title is
// then not consulted. The returned text keeps its surrounding spaces.
std::optional<std::string> inline_svg_alt(const html_dom::DomNode& element) {
    for (std::string_view name : {"aria-label", "title"}) {
        const std::optional<std::string_view> value = element.attribute(name);
        if (!value) continue;
        if (trim(*value).empty()) return std::nullopt;
        return std::string(*value);
    }
    return std::nullopt;
}

}  // namespace

// Builds the block for one inline svg. `size` is the settled size of the drawing, while `boxed`
// may still hold a percentage width for layout to resolve, so both go to the wrapper.
std::vector<StoryItem> convert_svg_element(const html_dom::DomNode& element, const style::ComputedStyle& style,
                                           const ReplacedContext& context) {
    std::string source;
    serialize_inline_svg(element, source);
    svg::SvgTextContext text{text_style_from_computed(style), context.fonts};
    const core::Size size = settle_inline_svg_size(element, style);
    const style::ComputedStyle boxed = inline_svg_box_style(element, style);
    const std::optional<std::string> alt = inline_svg_alt(element);
    const bool visible = style.visibility == style::Visibility::Visible;
    std::vector<StoryItem> out;
    // This has to precede the vector path, which moves `source` away. If rasterising returns no
    // picture, control falls through and the element is compiled as a drawing.
    if (context.raster_fallback && svg::svg_needs_raster_fallback(source)) {
        if (core::ImageHandle png = svg::rasterize_svg_to_png(source, size.width, size.height, &text)) {
            auto image = std::make_unique<flowable::ImageFlowable>();
            image->width = size.width;
            image->height = size.height;
            set_image_source(*image, registered_image(context, std::move(png)), {});
            image->object_position = flowable::ObjectPosition{style.rare_inherited().object_position[0],
                                                              style.rare_inherited().object_position[1]};
            image->object_fit = style.object_fit;
            image->no_smoothing = style.image_rendering == 1;
            image->font_size = style.font_size;
            image->root_font_size = style.root_font_size;
            image->set_structure_role("Figure");
            image->alt = alt;
            image->visible = visible;
            image->follows_container = true;
            wrap_replaced_in_block_box(out, std::move(image), boxed, size.width, size.height);
            return out;
        }
    }
    const flowable::LayoutSpanStart start = flowable::start_layout_span();
    // Read now because the next statement moves the text out of `source`.
    const std::size_t bytes = source.size();
    auto picture = flowable::SvgFlowable::make(std::move(source), size.width, size.height, false, &text);
    if (picture->loaded->expansion_cut) report_image_partly_drawn("svg", "svg-expansion-budget");
    flowable::record_layout_span("svg.compile", start);
    flowable::record_layout_counts("svg.compile", {{"bytes", bytes}});
    picture->set_structure_role("Figure");
    // The image references are known only once the drawing is compiled, so they are resolved from
    // its nodes after make.
    picture->image_sources = resolve_svg_image_sources(picture->loaded->nodes, context.bundle, context.images);
    picture->alt = alt;
    picture->visible = visible;
    picture->svg_drawing = context.svg_drawing;
    // Through a keyed form: the same drawing repeated (icons) is written once and placed by reference.
    picture->always_form = true;
    picture->font_size = style.font_size;
    picture->root_font_size = style.root_font_size;
    picture->follows_container = true;
    wrap_replaced_in_block_box(out, std::move(picture), boxed, size.width, size.height);
    return out;
}

// Collects the bundle pictures that the compiled image nodes refer to, descending into groups with
// a work list instead of recursion. References that are data URIs or are not in the bundle are
// left out. Returns null both without a bundle and when nothing was found, so callers have a
// single empty case.
std::shared_ptr<const svg::SvgImageSources> resolve_svg_image_sources(const svg::SvgNodes& nodes,
                                                                      const assets::AssetBundle* bundle,
                                                                      assets::ImageRegistry* images) {
    if (bundle == nullptr) return nullptr;
    auto sources = std::make_shared<svg::SvgImageSources>();
    std::vector<const svg::SvgNodes*> pending{&nodes};
    while (!pending.empty()) {
        const svg::SvgNodes* list = pending.back();
        pending.pop_back();
        for (const svg::SvgNode& node : *list) {
            if (const auto* group = std::get_if<svg::CompiledGroup>(&node.value)) {
                pending.push_back(&group->items);
                continue;
            }
            const auto* image = std::get_if<svg::CompiledImage>(&node.value);
            // A source already resolved is skipped, so a picture used by many nodes is built once.
            if (image == nullptr || sources->count(image->source) != 0) continue;
            const std::string_view href = trim(image->source);
            if (href.size() >= 5 && core::ascii_iequals(href.substr(0, 5), "data:")) continue;
            const assets::Asset* asset = assets::find_bundle_asset(bundle->assets(), href);
            if (asset == nullptr) continue;
            // The type is taken from the asset's source if it has one, then from its name, and
            // finally from the data URI default.
            std::optional<std::string> mime = asset->source ? assets::asset_mime_type(*asset->source) : std::nullopt;
            if (!mime) mime = assets::asset_mime_type(asset->name);
            core::ImageHandle picture = core::make_image_asset(std::make_shared<const core::ImageBytes>(asset->bytes),
                                                               mime.value_or(std::string(assets::kDefaultDataUriMime)));
            if (images != nullptr) picture = images->intern(std::move(picture));
            // The key is the source as written, not the trimmed `href` used for the lookup, so it
            // matches the string held by the image node.
            sources->emplace(image->source, svg::SvgImageSource(std::move(picture)));
        }
    }
    if (sources->empty()) return nullptr;
    return sources;
}

// Builds the marker picture for list-style-image, or returns null when the property is unset or
// blank. Gradients are painted directly; other references go through make_content_picture.
flowable::FlowablePtr convert_list_marker_image(const style::ComputedStyle& style, const ReplacedContext& context) {
    const std::optional<std::string>& written = style.rare_inherited().list_style_image;
    if (!written) return nullptr;
    const std::string reference(trim(*written));
    if (reference.empty()) return nullptr;
    Pt width, height;
    bool natural = false;
    if (const auto pixels = assets::resolve_raster_asset(context.bundle, reference)) {
        // Pixels to points: a raster of 16 by 16 pixels gives a marker of 12 by 12 pt, marked as
        // its natural size.
        const float w = float(pixels->first) * 0.75f;
        const float h = float(pixels->second) * 0.75f;
        width = f32_pt(w);
        height = f32_pt(h);
        natural = true;
    } else {
        // Without pixel dimensions, as for a gradient, the marker is a square of the font size, at
        // least 1 pt: 12 pt text gives 12 by 12 pt.
        width = height = style.font_size < kOnePoint ? kOnePoint : style.font_size;
    }
    const core::SharedText role(std::string("Lbl"));
    const bool visible = style.visibility == style::Visibility::Visible;
    const auto& gradient = style.rare_inherited().list_style_image_paint;
    // The image and none alternatives are not painted as backgrounds and carry on to the reference
    // below.
    if (gradient && !std::holds_alternative<style::CssGradient::Image>(gradient->value) &&
        !std::holds_alternative<style::CssGradient::None>(gradient->value)) {
        return std::make_unique<flowable::BackgroundPaintFlowable>(break_properties_of(style), *gradient, width, height,
                                                                   role, visible, style.mix_blend_mode);
    }
    return make_content_picture(reference, assets::resolve_svg_asset(context.bundle, reference), width, height, natural,
                                style, context, "Lbl", true);  // markers are few
}

// Builds a picture of the given size from SVG text when there is some, otherwise from the image
// behind `reference`. The caller places the returned flowable, as no block box is added here.
flowable::FlowablePtr make_content_picture(const std::string& reference, std::optional<std::string> svg_text, Pt width,
                                           Pt height, bool natural, const style::ComputedStyle& style,
                                           const ReplacedContext& context, std::string_view role,
                                           bool drawn_at_own_size) {
    const bool visible = style.visibility == style::Visibility::Visible;
    // Shared by the rasterised and the plain image route. The intrinsic size is recorded only if
    // the caller calls the size natural and both sides are positive, so a size made up from the
    // font is not taken for the picture's own.
    const auto image_of = [&](core::ImageHandle picture, std::string_view written) {
        auto image = std::make_unique<flowable::ImageFlowable>();
        if (natural && width > Pt{} && height > Pt{}) image->intrinsic_size = core::Size{width, height};
        image->width = width;
        image->height = height;
        image->breaks = break_properties_of(style);
        image->font_size = style.font_size;
        image->root_font_size = style.root_font_size;
        set_image_source(*image, std::move(picture), written);
        image->visible = visible;
        image->no_smoothing = style.image_rendering == 1;
        image->blend_mode = style.mix_blend_mode;
        if (style.rare().paint_filter) image->set_paint_filter(paint_filter_of(*style.rare().paint_filter));
        image->set_structure_role(role);
        return image;
    };
    if (svg_text) {
        // The rasteriser only borrows the text, so after a failed attempt it is still there to be
        // moved into the drawing below. No text context is passed on either route, unlike for
        // inline elements.
        if (context.raster_fallback && svg::svg_needs_raster_fallback(*svg_text)) {
            if (core::ImageHandle png = svg::rasterize_svg_to_png(*svg_text, width, height, nullptr))
                return image_of(registered_image(context, std::move(png)), {});
        }
        // Negative sides are raised to zero for the drawing; the image route passes width and
        // height on as given.
        auto picture = flowable::SvgFlowable::make(std::move(*svg_text), core::pt_max(width, Pt{}),
                                                   core::pt_max(height, Pt{}), false);
        if (picture->loaded->expansion_cut) report_image_partly_drawn(reference, "svg-expansion-budget");
        // Only the cache is dropped; the compiled nodes in `loaded` are still needed on the next
        // line.
        if (drawn_at_own_size) picture->load_cache.reset();
        picture->image_sources = resolve_svg_image_sources(picture->loaded->nodes, context.bundle, context.images);
        picture->breaks = break_properties_of(style);
        picture->svg_drawing = context.svg_drawing;
        picture->visible = visible;
        picture->blend_mode = style.mix_blend_mode;
        picture->set_structure_role(role);
        return picture;
    }
    return image_of(registered_image(context, reference), reference);
}

}  // namespace quirewell::story
