/*
 * Turns the styling of one SVG element into changes on a style that already holds the inherited
 * values. Presentation attributes are applied first, then the declarations of matching style sheet
 * rules, then those of the style attribute; the last two share one property dispatcher. Most
 * setters leave the style as it is when a value can't be read, which is how inheritance survives
 * bad input. Opacities are multiplied in rather than assigned, so the style passed in must already
 * carry the parent's. Changing a font property also drops the font resolved earlier.
 */
#include "svg/svg_style_resolve.h"

#include <array>
#include <cmath>
#include <iterator>
#include <unordered_map>
#include <utility>

#include "core/unit_interval.h"
#include "style/angle.h"
#include "style/color.h"
#include "svg/limits.h"
#include "svg/svg_paint.h"
#include "svg/svg_xml.h"
#include "svg_path/svg_numbers.h"

namespace quirewell::svg {
namespace {

using svg_path::parse_svg_length;
using svg_path::svg_trim;

// Changes ASCII letters only and does not depend on the locale, so bytes of multi-byte characters
// pass through untouched.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return out;
}

using core::clamp01;

// Negative (and NaN) widths and limits are stored as 0.
float non_negative(float v) { return v > 0.0f ? v : 0.0f; }

// An odd list is doubled so that dashes and gaps pair up: 5, 3, 2 becomes 5, 3, 2, 5, 3, 2. An
// empty list is even and clears the pattern.
void set_dashes(std::vector<float> list, xml::SvgStyle& style) {
    if (list.size() % 2 == 1) {
        // The length is taken before the loop, because the list grows while it is being copied.
        const std::size_t n = list.size();
        for (std::size_t i = 0; i < n; ++i) list.push_back(list[i]);
    }
    style.dash_pattern = std::move(list);
}

// The parser writes the paint and returns an alpha, which is folded into the opacity: alpha 0.5 on
// an opacity of 0.8 leaves 0.4. Without a returned alpha the opacity stays.
void apply_paint(std::string_view value, xml::Paint& paint, float& opacity) {
    if (const auto alpha = parse_svg_paint(value, paint)) opacity *= *alpha;
}

// Passing null clears all three markers, which is how the "none" keyword of the shorthand takes
// effect.
void set_all_markers(const std::optional<std::string>& id, xml::SvgStyle& style) {
    style.marker_start = id;
    style.marker_mid = id;
    style.marker_end = id;
}

// The presentation attribute names, in the order they apply.
constexpr std::string_view kPresentationNames[] = {
    "fill",        "stroke",      "stroke-width", "stroke-miterlimit", "stroke-linecap", "stroke-linejoin",
    "fill-rule",   "stroke-dasharray", "stroke-dashoffset", "font-family", "font-size", "font-weight",
    "font-style",  "text-anchor", "dominant-baseline", "marker", "marker-start", "marker-mid", "marker-end",
    "opacity",     "fill-opacity", "stroke-opacity",
};
// Sizes both arrays of PresentationValues. A name added to the list is then found by the lookup,
// but has no effect until apply_attributes reads it.
constexpr std::size_t kPresentationCount = std::size(kPresentationNames);

// Returns the slot of the name in kPresentationNames, or -1 for other names. The comparison is
// case-sensitive.
int presentation_index(std::string_view name) {
    // Built once, on the first call. The keys are views of string literals, so they stay valid for
    // the whole run.
    static const std::unordered_map<std::string_view, int> table = [] {
        std::unordered_map<std::string_view, int> t;
        for (std::size_t i = 0; i < kPresentationCount; ++i) t.emplace(kPresentationNames[i], int(i));
        return t;
    }();
    const auto it = table.find(name);
    return it == table.end() ? -1 : it->second;
}

// The values of the presentation attributes, found in one pass over the element's attributes with the lookup
// rule of xml_element_attribute: an attribute named exactly wins, else the first whose local part matches.
struct PresentationValues {
    // Each slot is a view into the document's attribute text, so these values must not outlive the
    // document or a change to it.
    std::array<std::optional<std::string_view>, kPresentationCount> exact;
    std::array<std::optional<std::string_view>, kPresentationCount> local;
    std::optional<std::string_view> get(std::string_view name) const {
        // The name must be one of kPresentationNames, because the index is used without a check
        // for -1.
        const int i = presentation_index(name);
        return exact[std::size_t(i)] ? exact[std::size_t(i)] : local[std::size_t(i)];
    }
};

// Keeps the first value for each slot. With svg:fill="red" followed by fill="blue" the first lands
// in local and the second in exact, so get returns "blue" whatever the order.
PresentationValues presentation_values(const xml::XmlDocument& doc, std::uint32_t element) {
    PresentationValues v;
    for (const auto& [name, value] : doc.elements[element].attributes) {
        const int exact = presentation_index(name);
        if (exact >= 0) {
            if (!v.exact[std::size_t(exact)]) v.exact[std::size_t(exact)] = value;
            continue;
        }
        const std::size_t colon = name.rfind(':');
        if (colon == std::string::npos) continue;
        const int local = presentation_index(std::string_view(name).substr(colon + 1));
        if (local >= 0 && !v.local[std::size_t(local)]) v.local[std::size_t(local)] = value;
    }
    return v;
}

// The presentation attributes, in their fixed order.
void apply_attributes(const xml::XmlDocument& doc, std::uint32_t element, xml::SvgStyle& style) {
    // One pass gathers every value up front, so the reads below cost a table lookup each instead
    // of a scan of the attributes.
    const PresentationValues values = presentation_values(doc, element);
    const auto attr = [&](std::string_view name) { return values.get(name); };
    if (auto v = attr("fill")) apply_paint(*v, style.fill, style.fill_opacity);
    if (auto v = attr("stroke")) apply_paint(*v, style.stroke, style.stroke_opacity);
    if (auto v = attr("stroke-width")) {
        if (auto n = parse_svg_length(*v)) style.stroke_width = non_negative(*n);
    }
    if (auto v = attr("stroke-miterlimit")) {
        if (auto n = parse_svg_length(*v)) style.miter_limit = non_negative(*n);
    }
    // Caps and joins are matched with exact case, and an unknown word selects 0 here. The
    // declaration path instead keeps the previous value for unknown words.
    if (auto v = attr("stroke-linecap")) style.line_cap = *v == "round" ? 1 : *v == "square" ? 2 : 0;
    if (auto v = attr("stroke-linejoin")) style.line_join = *v == "round" ? 1 : *v == "bevel" ? 2 : 0;
    if (auto v = attr("fill-rule")) style.fill_rule_evenodd = svg_equals_ignore_case(*v, "evenodd");
    if (auto v = attr("stroke-dasharray")) {
        if (svg_equals_ignore_case(*v, "none")) {
            style.dash_pattern.clear();
        } else {
            // A list that parses to nothing clears the inherited pattern here, whereas a
            // declaration with such a list is ignored.
            set_dashes(svg_path::parse_svg_length_list(*v), style);
        }
    }
    if (auto v = attr("stroke-dashoffset")) {
        if (auto n = parse_svg_length(*v)) style.dash_offset = *n;
    }
    if (auto v = attr("font-family")) set_svg_font_family(*v, style);
    if (auto v = attr("font-size")) {
        // The style still holds the incoming size at this point, so "50%" on an inherited 20 gives
        // 10.
        if (auto n = parse_svg_font_size(*v, style.font_size)) style.font_size = *n;
    }
    if (auto v = attr("font-weight")) set_svg_font_weight(*v, style);
    if (auto v = attr("font-style")) set_svg_font_style(*v, style);
    if (auto v = attr("text-anchor")) style.text_anchor = parse_text_anchor(*v);
    if (auto v = attr("dominant-baseline")) {
        if (auto b = parse_dominant_baseline(*v)) style.dominant_baseline = *b;
    }
    // The shorthand has to come before the three single markers, so that marker-start and the
    // others can override it.
    if (auto v = attr("marker")) {
        set_all_markers(svg_equals_ignore_case(*v, "none") ? std::nullopt : parse_url_reference(*v), style);
    }
    if (auto v = attr("marker-start")) style.marker_start = parse_marker_reference(*v);
    if (auto v = attr("marker-mid")) style.marker_mid = parse_marker_reference(*v);
    if (auto v = attr("marker-end")) style.marker_end = parse_marker_reference(*v);
    if (auto v = attr("opacity")) {
        // Group opacity has no field of its own here; it is multiplied into both fill and stroke.
        // NaN is filtered out first, since it would otherwise reach both products.
        if (auto n = parse_svg_length(*v); n && !std::isnan(*n)) {
            const float c = clamp01(*n);
            style.fill_opacity *= c;
            style.stroke_opacity *= c;
        }
    }
    if (auto v = attr("fill-opacity")) {
        if (auto n = parse_svg_length(*v); n && !std::isnan(*n)) style.fill_opacity *= clamp01(*n);
    }
    if (auto v = attr("stroke-opacity")) {
        if (auto n = parse_svg_length(*v); n && !std::isnan(*n)) style.stroke_opacity *= clamp01(*n);
    }
}

// Considers only declarations with the given importance, and the last readable one wins. An
// unreadable later value does not erase an earlier good one.
std::optional<core::Color> stop_color_of(const std::vector<css_syntax::CssDeclaration>& declarations, bool important) {
    std::optional<core::Color> result;
    for (const css_syntax::CssDeclaration& d : declarations) {
        if (d.important != important || !svg_equals_ignore_case(d.name, "stop-color")) continue;
        // The CSS colour parser gets the first try, and the SVG colour parser sees only what it
        // refuses.
        if (auto css = style::parse_css_color(d.value)) {
            result = css->color;
        } else if (auto svg = parse_svg_color(d.value)) {
            result = *svg;
        }
    }
    return result;
}

}  // namespace

// Null means that the text is too long or the block could not be parsed; the length is checked
// first, so oversized text is never parsed.
std::optional<std::vector<css_syntax::CssDeclaration>> svg_style_attribute_declarations(std::string_view text) {
    if (text.size() > kMaxSvgStyleTextBytes) return std::nullopt;
    css_syntax::CssParseCounters counters;
    auto parsed = css_syntax::parse_declaration_block(text, 0, counters);
    if (!parsed.ok()) return std::nullopt;
    return std::move(parsed.value());
}

// Returns how many rules were tested against the element, 0 when there are none. An index, if
// given, must have been built from this same rule list.
std::size_t svg_presentation_style(const xml::XmlDocument& document, std::uint32_t element,
                                   const std::vector<SvgStyleRule>& rules, xml::SvgStyle& style,
                                   const SvgRuleIndex* index) {
    apply_attributes(document, element, style);
    std::size_t tested = 0;
    if (!rules.empty()) {
        // The result holds pointers into rules, ordered from weakest to strongest, so for assigned
        // properties a later rule overwrites an earlier one.
        const auto matched = svg_matching_rules_in_order(rules, document, element, index, &tested);
        // Two passes over the same list: every normal declaration first, then the important ones,
        // so an important value in a weak rule still beats a normal value in a strong one.
        for (bool important : {false, true}) {
            for (const SvgStyleRule* rule : matched) {
                for (const css_syntax::CssDeclaration& d : rule->declarations) {
                    if (d.important == important) svg_style_declarations(d.name, d.value, style);
                }
            }
        }
    }
    // Read even when there are no rules. If its declarations can't be obtained, the style keeps
    // what the earlier steps set.
    if (auto text = xml::xml_element_attribute(document, element, "style")) {
        if (auto declarations = svg_style_attribute_declarations(*text)) {
            for (bool important : {false, true}) {
                for (const css_syntax::CssDeclaration& d : *declarations) {
                    if (d.important == important) svg_style_declarations(d.name, d.value, style);
                }
            }
        }
    }
    return tested;
}

// Applies a single declaration, with the property name in any case. Unknown properties are
// ignored, and importance is not seen here, so callers must pass declarations in the order they
// should take effect.
void svg_style_declarations(std::string_view raw_name, std::string_view raw_value, xml::SvgStyle& style) {
    const std::string name = lower(raw_name);
    const std::string_view value = svg_trim(raw_value);
    // Keywords are compared in lower case, while value keeps its spelling for text where case
    // matters, such as font names and marker references.
    const std::string keyword = lower(value);
    if (name == "fill") {
        apply_paint(value, style.fill, style.fill_opacity);
    } else if (name == "stroke") {
        apply_paint(value, style.stroke, style.stroke_opacity);
    } else if (name == "opacity") {
        std::optional<float> v;
        // "50%" is read as 50 and divided to 0.5; an inherited fill opacity of 0.8 then becomes
        // 0.4. Numbers that aren't finite are skipped.
        if (!value.empty() && value.back() == '%') {
            v = svg_path::parse_svg_number(svg_trim(value.substr(0, value.size() - 1)));
            if (v) *v = *v / 100.0f;
        } else {
            v = svg_path::parse_svg_number(value);
        }
        if (v && std::isfinite(*v)) {
            const float c = clamp01(*v);
            style.fill_opacity *= c;
            style.stroke_opacity *= c;
        }
    } else if (name == "fill-opacity") {
        if (auto v = svg_path::parse_svg_opacity(value)) style.fill_opacity *= *v;
    } else if (name == "stroke-opacity") {
        if (auto v = svg_path::parse_svg_opacity(value)) style.stroke_opacity *= *v;
    } else if (name == "fill-rule") {
        // An unknown keyword matches neither test, so the inherited rule stays. The cap and join
        // branches work the same way.
        if (keyword == "nonzero") style.fill_rule_evenodd = false;
        if (keyword == "evenodd") style.fill_rule_evenodd = true;
    } else if (name == "stroke-width") {
        if (auto v = parse_svg_length(value)) style.stroke_width = non_negative(*v);
    } else if (name == "stroke-miterlimit") {
        if (auto v = parse_svg_length(value)) style.miter_limit = non_negative(*v);
    } else if (name == "stroke-dashoffset") {
        if (auto v = parse_svg_length(value)) style.dash_offset = *v;
    } else if (name == "stroke-linecap") {
        if (keyword == "butt") style.line_cap = 0;
        if (keyword == "round") style.line_cap = 1;
        if (keyword == "square") style.line_cap = 2;
    } else if (name == "stroke-linejoin") {
        // miter-clip and arcs have no join of their own in the style and are drawn as plain miter.
        if (keyword == "miter" || keyword == "miter-clip" || keyword == "arcs") style.line_join = 0;
        if (keyword == "round") style.line_join = 1;
        if (keyword == "bevel") style.line_join = 2;
    } else if (name == "stroke-dasharray") {
        if (keyword == "none") {
            style.dash_pattern.clear();
        } else if (auto list = svg_path::parse_svg_length_list(value); !list.empty()) {
            set_dashes(std::move(list), style);
        }
    } else if (name == "marker") {
        set_all_markers(keyword == "none" ? std::nullopt : parse_url_reference(value), style);
    } else if (name == "marker-start") {
        style.marker_start = parse_marker_reference(value);
    } else if (name == "marker-mid") {
        style.marker_mid = parse_marker_reference(value);
    } else if (name == "marker-end") {
        style.marker_end = parse_marker_reference(value);
    } else if (name == "font-family") {
        set_svg_font_family(value, style);
    } else if (name == "font-weight") {
        set_svg_font_weight(value, style);
    } else if (name == "font-style") {
        set_svg_font_style(value, style);
    } else if (name == "font-size") {
        if (auto v = parse_svg_font_size(value, style.font_size)) style.font_size = *v;
    } else if (name == "text-anchor") {
        // parse_text_anchor turns any unknown word into Start, so the keyword is checked first to
        // keep the inherited anchor.
        if (keyword == "start" || keyword == "middle" || keyword == "end") style.text_anchor = parse_text_anchor(value);
    } else if (name == "dominant-baseline") {
        if (auto b = parse_dominant_baseline(value)) style.dominant_baseline = *b;
    }
}

// Stores the trimmed family text as written, list and quotes included, with "initial" replaced by
// Helvetica.
void set_svg_font_family(std::string_view value, xml::SvgStyle& style) {
    const std::string_view v = svg_trim(value);
    if (v.empty() || svg_equals_ignore_case(v, "unset") || svg_equals_ignore_case(v, "inherit")) return;
    // Returning early on an unchanged family keeps the font already resolved for it.
    if (v == style.font_family) return;
    // The resolved name and both flags describe a face of the old family, so they must go when the
    // family changes.
    style.resolved_font_name.reset();
    style.font_face_satisfies_weight = false;
    style.font_face_satisfies_style = false;
    style.font_family = svg_equals_ignore_case(v, "initial") ? std::string("Helvetica") : std::string(v);
}

// Accepts keywords or a whole number with an optional plus sign; anything else leaves the weight
// alone. bolder and lighter map to fixed weights and do not look at the inherited one.
void set_svg_font_weight(std::string_view value, xml::SvgStyle& style) {
    const std::string v = lower(svg_trim(value));
    if (v.empty() || v == "+" || v == "-") return;
    std::uint16_t weight;
    if (v == "normal" || v == "initial") {
        weight = 400;
    } else if (v == "bold" || v == "bolder") {
        weight = 700;
    } else if (v == "lighter") {
        weight = 300;
    } else {
        std::string_view digits = v;
        if (digits[0] == '+') digits.remove_prefix(1);
        if (digits.empty()) return;
        std::uint32_t n = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return;
            n = n * 10 + std::uint32_t(c - '0');
            // Checked after every digit, so n stays far below the 32-bit limit however long the
            // text is. A value such as 70000 is ignored, not clamped.
            if (n > 65535) return;
        }
        // Values that pass are brought into 1 to 1000: 0 becomes 1 and 1200 becomes 1000.
        weight = std::uint16_t(n == 0 ? 1 : (n > 1000 ? 1000 : n));
    }
    if (weight == style.font_weight) return;
    style.resolved_font_name.reset();
    // Only the weight flag is cleared, since the style match does not depend on the weight.
    style.font_face_satisfies_weight = false;
    style.font_weight = weight;
}

// Understands normal, italic and oblique with an optional angle. The angle is stored in hundredths
// of a degree, and 0 for plain oblique.
std::optional<core::FontStyle> parse_font_style(std::string_view value) {
    const std::string v = lower(svg_trim(value));
    if (v == "normal") return core::FontStyle{core::FontStyleKind::Normal, 0};
    if (v == "italic") return core::FontStyle{core::FontStyleKind::Italic, 0};
    if (v == "oblique") return core::FontStyle{core::FontStyleKind::Oblique, 0};
    // White space is required after the word, so "obliquely" is rejected and "oblique 14deg" goes
    // on to the angle parser.
    if (v.rfind("oblique", 0) == 0 && v.size() > 7 && svg_path::svg_white_space_length(v.substr(7)) > 0) {
        const auto radians = style::parse_angle(svg_trim(std::string_view(v).substr(7)));
        if (!radians) return std::nullopt;
        double degrees = double(*radians) * 180.0 / 3.14159265358979323846;
        // The clamp to 90 degrees either way also keeps the stored number within 9000, which fits
        // 16 bits. An angle of 14deg is stored as 1400.
        degrees = degrees < -90.0 ? -90.0 : (degrees > 90.0 ? 90.0 : degrees);
        return core::FontStyle{core::FontStyleKind::Oblique, std::int16_t(std::lround(degrees * 100.0))};
    }
    return std::nullopt;
}

void set_svg_font_style(std::string_view value, xml::SvgStyle& style) {
    const std::string_view v = svg_trim(value);
    core::FontStyle next;
    if (svg_equals_ignore_case(v, "initial")) {
        next = core::FontStyle{core::FontStyleKind::Normal, 0};
    } else {
        const auto parsed = parse_font_style(v);
        if (!parsed) return;
        next = *parsed;
    }
    // The angle counts only when both are oblique; for the other kinds an equal kind is enough to
    // keep the resolved font.
    const bool same = next.kind == style.font_style.kind &&
                      (next.kind != core::FontStyleKind::Oblique || next.oblique_angle == style.font_style.oblique_angle);
    if (same) return;
    style.resolved_font_name.reset();
    style.font_face_satisfies_style = false;
    style.font_style = next;
}

// Relative sizes scale the given parent size: with a parent of 20, "150%" gives 30, "2em" gives 40
// and "2ex" gives 20, because an ex counts as half an em. Null tells the caller to keep its size.
std::optional<float> parse_svg_font_size(std::string_view value, float parent) {
    const std::string v = lower(svg_trim(value));
    const std::string_view t = v;
    std::optional<float> result;
    // Parses what precedes the unit, trimmed, so a space between number and unit is tolerated.
    const auto number_before = [&](std::size_t suffix) { return svg_path::parse_svg_number(svg_trim(t.substr(0, t.size() - suffix))); };
    if (!t.empty() && t.back() == '%') {
        if (auto n = number_before(1)) result = *n * parent / 100.0f;
    } else if (t.size() == 1) {
        result = parse_svg_length(t);
    } else if (t.size() >= 2 && t.substr(t.size() - 2) == "em") {
        if (auto n = number_before(2)) result = *n * parent;
    } else if (t.size() >= 2 && t.substr(t.size() - 2) == "ex") {
        if (auto n = number_before(2)) result = *n * parent * 0.5f;
    } else if (t == "xx-small") {
        // The absolute keywords are fixed sizes and ignore the parent, unlike smaller and larger
        // below.
        result = 9.0f;
    } else if (t == "x-small") {
        result = 10.0f;
    } else if (t == "small") {
        result = 13.0f;
    } else if (t == "medium") {
        result = 16.0f;
    } else if (t == "large") {
        result = 18.0f;
    } else if (t == "x-large") {
        result = 24.0f;
    } else if (t == "xx-large") {
        result = 32.0f;
    } else if (t == "smaller") {
        result = parent * 0.8f;
    } else if (t == "larger") {
        result = parent * 1.2f;
    } else {
        result = parse_svg_length(t);
    }
    // Infinite and NaN results are refused, which also covers overflow in the scaling; a negative
    // size is stored as 0.
    if (!result || !std::isfinite(*result)) return std::nullopt;
    return *result < 0.0f ? 0.0f : *result;
}

// Has no failure result: unknown text reads as Start, so callers that want to keep the inherited
// anchor must check the word themselves.
xml::TextAnchor parse_text_anchor(std::string_view value) {
    const std::string v = lower(svg_trim(value));
    if (v == "end") return xml::TextAnchor::End;
    if (v == "middle") return xml::TextAnchor::Middle;
    return xml::TextAnchor::Start;
}

std::optional<xml::DominantBaseline> parse_dominant_baseline(std::string_view value) {
    using B = xml::DominantBaseline;
    const std::string v = lower(svg_trim(value));
    // text-top and text-bottom are left out as browsers leave them out: the inherited baseline stays.
    static constexpr std::pair<std::string_view, B> kNames[] = {
        {"auto", B::Auto},       {"alphabetic", B::Alphabetic},     {"middle", B::Middle},
        {"central", B::Central}, {"hanging", B::Hanging},           {"mathematical", B::Mathematical},
        {"text-before-edge", B::TextBeforeEdge}, {"text-after-edge", B::TextAfterEdge},
        {"ideographic", B::Ideographic},
    };
    // Compares the whole trimmed word in lower case; a word outside the table gives null, and the
    // callers here then leave the baseline unchanged.
    for (const auto& [name, baseline] : kNames) {
        if (v == name) return baseline;
    }
    return std::nullopt;
}

// Reads the normal declarations only. The two importance levels are separate calls so that a
// caller can rank them against other sources of the colour.
std::optional<core::Color> svg_stop_color_normal(const std::vector<css_syntax::CssDeclaration>& declarations) {
    return stop_color_of(declarations, false);
}

std::optional<core::Color> svg_stop_color_important(const std::vector<css_syntax::CssDeclaration>& declarations) {
    return stop_color_of(declarations, true);
}

}  // namespace quirewell::svg
