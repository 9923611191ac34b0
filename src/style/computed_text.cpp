/*
 * Turns computed style values into text: CSS-like notation for lengths, shapes, filters and
 * transforms, a struct-like debug notation for gradients and list symbols, and one JSON object for
 * a whole style. serialize_computed_style drives the work: it formats each property with a helper,
 * quotes the result where JSON needs a string, collects the members in order and joins them.
 * Lengths go through css_length_text and its fixed-decimal helpers, so rounding and non-finite
 * spelling are decided in one place. The functions share no mutable state and can be called in any
 * order. Output is meant to be stable text, so changing a format, a separator or the member order
 * changes what every reader or comparison sees.
 */
#include "style/computed_text.h"

#include <cmath>
#include <cstdio>
#include <variant>

#include "core/debug_text.h"
#include "core/json_text.h"

namespace quirewell::style {

namespace {

// Formats with a fixed number of decimals. Non-finite values are spelled out first because printf
// may write them differently per platform, for example a signed nan. The buffer holds any float at
// the precisions used here: the largest needs 39 integer digits plus sign, point and six decimals,
// which is 47 characters. Small negatives keep their sign, so -0.0001 at three digits gives
// -0.000.
std::string fixed(double v, int digits) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
}

std::string fixed3_pt(Pt p) { return fixed3(core::pt_to_f32(p)); }

// A number outside a string: the fixed3 text, or null when it is not finite.
std::string json_number3(float v) { return std::isfinite(v) ? fixed3(v) : std::string("null"); }

// Produces a complete JSON string. The surrounding quotes are added here, while
// append_json_escaped supplies the content between them. Text that is already quoted must not be
// passed in again, or its quotes become part of the value.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    core::append_json_escaped(out, text);
    out += '"';
    return out;
}

// Writes #rrggbb with lowercase hex digits. A channel of 0.5 becomes 127.5, rounds away from zero
// to 128 and prints as 80. Only red, green and blue are read, so any transparency has to be
// written by the caller, as shadow_color does.
std::string color_hex(const Color& c) {
    auto channel = [](float v) {
        // NaN must be replaced before the clamp: every comparison with NaN is false, so std::clamp
        // would hand it back, and converting it to int is undefined.
        if (std::isnan(v)) v = 0;
        v = std::clamp(v, 0.0f, 1.0f);
        return int(std::round(double(v) * 255.0));
    };
    char buf[16];
    // Clamping keeps each channel within 0 to 255, so two hex digits are enough and the text is
    // exactly seven characters plus the terminator.
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", channel(c.r), channel(c.g), channel(c.b));
    return buf;
}

std::string optional_color(const std::optional<Color>& c) { return c ? quoted(color_hex(*c)) : std::string("null"); }

// Writes all four terms, including zero ones, and joins them with a plus sign even when a term is
// negative. The percent part is stored as a fraction, so 10pt with -0.5 percent gives 10.000pt +
// -50.000% + 0.000em + 0.000rem. Callers add the surrounding calc( and ).
std::string calc_parts(const core::CalcLength& c) {
    return fixed3_pt(c.abs) + "pt + " + fixed3(c.percent * 100.0f) + "% + " + fixed3(c.em) + "em + " +
           fixed3(c.rem) + "rem";
}

// Uses the debug float writer instead of three fixed decimals, and adds no unit. The clamp bounds
// in css_length_text use it when they have no relative parts.
std::string shortest(Pt p) {
    std::string out;
    core::append_debug_f32(out, core::pt_to_f32(p));
    return out;
}

// Opaque shadows use the hex form and translucent ones the rgba form. Red at alpha 0.5 gives
// rgba(255, 0, 0, 0.500), while alpha 0.999 or more gives #ff0000.
std::string shadow_color(const core::CssColor& c) {
    // The comparison is negated so that a NaN alpha takes the rgba branch, where it is turned into
    // 0. Written as alpha < 0.999, NaN would fall through and be shown as opaque.
    if (!(c.alpha >= 0.999f)) {
        auto channel = [](float v) {
            if (std::isnan(v)) v = 0;
            // nearbyint follows the current rounding mode, which by default sends exact halves to
            // the even neighbour, whereas color_hex rounds halves away from zero.
            return fixed(std::nearbyint(double(std::clamp(v, 0.0f, 1.0f)) * 255.0), 0);
        };
        // No upper limit is needed here because alphas from 0.999 upwards never reach this branch.
        // Negative and NaN alphas both become 0.
        const float alpha = c.alpha < 0 || std::isnan(c.alpha) ? 0.0f : c.alpha;
        return "rgba(" + channel(c.color.r) + ", " + channel(c.color.g) + ", " + channel(c.color.b) + ", " +
               fixed3(alpha) + ")";
    }
    return color_hex(c.color);
}

std::string fixed6(float v) { return fixed(double(v), 6); }

// Picks the notation at compile time from the type held by the variant. Factors and angles get six
// decimals, while lengths go through css_length_text and get three. Angles are written as stored,
// with a rad suffix and no conversion.
std::string transform_text(const TransformFunction& f) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            // The matrix branch wraps its last two entries as absolute lengths, so they print in
            // points unlike the four unitless factors. An identity matrix moved by 10pt ends in
            // 1.000000, 10.000pt, 0.000pt). The final branch takes every type not named above it
            // and reads its values member, so a new transform type needs its own branch before
            // that one.
            if constexpr (std::is_same_v<T, TransformFunction::Translate>)
                return "translate(" + css_length_text(v.x) + ", " + css_length_text(v.y) + ")";
            else if constexpr (std::is_same_v<T, TransformFunction::Scale>)
                return "scale(" + fixed6(v.x) + ", " + fixed6(v.y) + ")";
            else if constexpr (std::is_same_v<T, TransformFunction::Rotate>)
                return "rotate(" + fixed6(v.angle) + "rad)";
            else if constexpr (std::is_same_v<T, TransformFunction::Skew>)
                return "skew(" + fixed6(v.x) + "rad, " + fixed6(v.y) + "rad)";
            else if constexpr (std::is_same_v<T, TransformFunction::Matrix>)
                return "matrix(" + fixed6(v.a) + ", " + fixed6(v.b) + ", " + fixed6(v.c) + ", " + fixed6(v.d) + ", " +
                       css_length_text(CssLength::absolute(v.e)) + ", " + css_length_text(CssLength::absolute(v.f)) +
                       ")";
            else if constexpr (std::is_same_v<T, TransformFunction::Translate3d>)
                return "translate3d(" + css_length_text(v.x) + ", " + css_length_text(v.y) + ", " +
                       css_length_text(v.z) + ")";
            else if constexpr (std::is_same_v<T, TransformFunction::Scale3d>)
                return "scale3d(" + fixed6(v.x) + ", " + fixed6(v.y) + ", " + fixed6(v.z) + ")";
            else if constexpr (std::is_same_v<T, TransformFunction::Rotate3d>)
                return "rotate3d(" + fixed6(v.x) + ", " + fixed6(v.y) + ", " + fixed6(v.z) + ", " + fixed6(v.angle) +
                       "rad)";
            else if constexpr (std::is_same_v<T, TransformFunction::Perspective>)
                return "perspective(" + css_length_text(v.distance) + ")";
            else {
                std::string out = "matrix3d(";
                // The separator is chosen per element, so there is no comma before the first value
                // and none after the last.
                for (std::size_t i = 0; i < v.values.size(); ++i) out += (i ? ", " : "") + fixed6(v.values[i]);
                return out + ")";
            }
        },
        f.value);
}

// Keywords are looked up by the numeric value of the kind, so the table must stay in the same
// order as the enumerators. A new keyword kind needs an entry at its matching position.
std::string vertical_align_text(const VerticalAlign& v) {
    static constexpr std::string_view kNames[] = {"Baseline", "Sub",    "Super",      "TextTop",
                                                  "Top",      "Middle", "TextBottom", "Bottom"};
    // Length has no entry in the table and must be handled before the lookup, otherwise its value
    // would be used as an index.
    if (v.kind == VerticalAlign::Kind::Length) return "Length(" + core::debug_text(v.length) + ")";
    return std::string(kNames[std::size_t(v.kind)]);
}

// Builds a one-line debug form of the whole struct. The strings are written by append_debug_str,
// and serialize_computed_style then wraps the complete result with quoted, so any quotes inside
// are escaped a second time for JSON.
std::string symbols_debug(const AnonymousListStyleSymbols& s) {
    std::string out = "AnonymousListStyleSymbols { system: ";
    out += enum_name(s.system);
    out += ", symbols: [";
    for (std::size_t i = 0; i < s.symbols.size(); ++i) {
        if (i) out += ", ";
        core::append_debug_str(out, s.symbols[i]);
    }
    out += "], prefix: ";
    core::append_debug_str(out, s.prefix);
    out += ", suffix: ";
    core::append_debug_str(out, s.suffix);
    out += ", negative_prefix: ";
    core::append_debug_str(out, s.negative_prefix);
    out += ", negative_suffix: ";
    core::append_debug_str(out, s.negative_suffix);
    out += ", pad_width: ";
    core::append_debug_uint(out, s.pad_width);
    out += ", pad_symbol: ";
    core::append_debug_str(out, s.pad_symbol);
    out += ", fixed_start: ";
    core::append_debug_int(out, s.fixed_start);
    return out + " }";
}

// Appends to the caller's string instead of returning one, so gradient_debug can build its text in
// a single buffer. An empty list gives [].
void append_stops(std::string& out, const std::vector<core::ShadingStop>& stops) {
    out += '[';
    for (std::size_t i = 0; i < stops.size(); ++i) {
        if (i) out += ", ";
        out += "ShadingStop { offset: ";
        core::append_debug_f32(out, stops[i].offset);
        out += ", color: ";
        core::append_debug(out, stops[i].color);
        out += ", alpha: ";
        core::append_debug_f32(out, stops[i].alpha);
        out += " }";
    }
    out += ']';
}

// Keeps two levels of absence apart: no list at all is None, an empty list is Some([]), and a
// single stop without a position is None inside the list. A list with one unplaced stop therefore
// reads Some([None]).
void append_positions(std::string& out, const std::optional<std::vector<std::optional<GradientStopPosition>>>& p) {
    if (!p) {
        out += "None";
        return;
    }
    out += "Some([";
    for (std::size_t i = 0; i < p->size(); ++i) {
        if (i) out += ", ";
        const auto& e = (*p)[i];
        if (!e) {
            out += "None";
            continue;
        }
        out += "Some(GradientStopPosition { fraction: ";
        core::append_debug_f32(out, e->fraction);
        out += ", length: ";
        core::append_debug(out, e->length);
        out += " })";
    }
    out += "])";
}

// None stands alone, while the other forms wrap their value in parentheses. The last branch takes
// whatever remains and writes it as Length, so a further repeat type would be mislabelled unless
// it gets its own branch.
void append_repeat(std::string& out, const GradientRepeat& r) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, GradientRepeat::None>) out += "None";
            else if constexpr (std::is_same_v<T, GradientRepeat::Fraction>) {
                out += "Fraction(";
                core::append_debug_f32(out, v.value);
                out += ')';
            } else {
                out += "Length(";
                core::append_debug(out, v.value);
                out += ')';
            }
        },
        r.value);
}

// Each branch writes its label, opening parenthesis and value, and the closing parenthesis is
// shared below them. A new branch must therefore leave its parenthesis open.
void append_center(std::string& out, const GradientCenter& c) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, GradientCenter::Percent>) {
                out += "Percent(";
                core::append_debug_f32(out, v.value);
            } else if constexpr (std::is_same_v<T, GradientCenter::Length>) {
                out += "Length(";
                core::append_debug(out, v.value);
            } else {
                out += "EndLength(";
                core::append_debug(out, v.value);
            }
            // Closes the parenthesis opened by whichever branch ran.
            out += ')';
        },
        c.value);
}

// Dispatches on the gradient kind and lets the append helpers write the nested parts into one
// string. Linear and radial gradients include stop_positions after the stops; the conic form ends
// with the stops. Types not named in the chain are handled as conic and must offer the members
// read there.
std::string gradient_debug(const CssGradient& g) {
    std::string out;
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, CssGradient::None>) {
                out += "None";
            } else if constexpr (std::is_same_v<T, CssGradient::Image>) {
                out += "Image { source: ";
                core::append_debug_str(out, v.source);
                out += " }";
            } else if constexpr (std::is_same_v<T, CssGradient::LinearGradient>) {
                out += "LinearGradient { angle_deg: ";
                core::append_debug_f32(out, v.angle_deg);
                out += ", repeat: ";
                append_repeat(out, v.repeat);
                out += ", stops: ";
                append_stops(out, v.stops);
                out += ", stop_positions: ";
                append_positions(out, v.stop_positions);
                out += " }";
            } else if constexpr (std::is_same_v<T, CssGradient::RadialGradient>) {
                out += "RadialGradient { shape: ";
                out += v.shape == RadialShape::Circle ? "Circle" : "Ellipse";
                out += ", size: ";
                // The size has its own variant, so it needs a nested visit. Extents other than the
                // four keywords print as the bare word Explicit without any measurements, so
                // gradients that differ only in those measurements give the same text here.
                std::visit(
                    [&](const auto& e) {
                        using E = std::decay_t<decltype(e)>;
                        if constexpr (std::is_same_v<E, RadialExtent::ClosestSide>) out += "ClosestSide";
                        else if constexpr (std::is_same_v<E, RadialExtent::ClosestCorner>) out += "ClosestCorner";
                        else if constexpr (std::is_same_v<E, RadialExtent::FarthestSide>) out += "FarthestSide";
                        else if constexpr (std::is_same_v<E, RadialExtent::FarthestCorner>) out += "FarthestCorner";
                        else out += "Explicit";
                    },
                    v.size.value);
                out += ", center_x: ";
                append_center(out, v.center_x);
                out += ", center_y: ";
                append_center(out, v.center_y);
                out += ", repeat: ";
                append_repeat(out, v.repeat);
                out += ", stops: ";
                append_stops(out, v.stops);
                out += ", stop_positions: ";
                append_positions(out, v.stop_positions);
                out += " }";
            } else {
                out += "ConicGradient { start_angle_deg: ";
                core::append_debug_f32(out, v.start_angle_deg);
                out += ", center_x: ";
                append_center(out, v.center_x);
                out += ", center_y: ";
                append_center(out, v.center_y);
                out += ", repeat: ";
                append_repeat(out, v.repeat);
                out += ", stops: ";
                append_stops(out, v.stops);
                out += " }";
            }
        },
        g.value);
    return out;
}

// Returns the text with a leading space and the round keyword, or nothing when there are no radii,
// so callers can append it without testing. The horizontal radii fill the first four slots and the
// vertical ones the last four, which is the layout border_radii_text expects.
std::string optional_radii(const std::optional<ShapeCornerRadii>& r) {
    if (!r) return {};
    const CornerRadii all{r->horizontal[0], r->horizontal[1], r->horizontal[2], r->horizontal[3],
                          r->vertical[0],   r->vertical[1],   r->vertical[2],   r->vertical[3]};
    return " round " + border_radii_text(all);
}

// Returns an empty string when the rule should be left out, and callers use that emptiness to
// decide on a separator. They pass explicit or evenodd as the second argument, so evenodd is
// written whenever it applies and nonzero only when it was stated.
std::string fill_rule_word(bool evenodd, bool explicit_rule) {
    if (!explicit_rule) return {};
    return evenodd ? "evenodd" : "nonzero";
}


}  // namespace

// The common number format: three decimals, so 1.5 gives 1.500. Differences below about half a
// thousandth disappear in the text.
std::string fixed3(float value) { return fixed(double(value), 3); }

// Gives keywords as CSS words and numbers with three decimals and a unit. Percentages are stored
// as fractions, so 0.25 gives 25.000%. The last branch returns auto for every alternative not
// named above it, which means a newly added length kind would silently print as auto.
std::string css_length_text(const CssLength& length) {
    return visit_length(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, CssLength::Content>) return "content";
            else if constexpr (std::is_same_v<T, CssLength::MinContent>) return "min-content";
            else if constexpr (std::is_same_v<T, CssLength::MaxContent>) return "max-content";
            else if constexpr (std::is_same_v<T, CssLength::FitContent>) return "fit-content";
            else if constexpr (std::is_same_v<T, CssLength::Absolute>) return fixed3_pt(v.value) + "pt";
            else if constexpr (std::is_same_v<T, CssLength::Percent>) return fixed3(v.value * 100.0f) + "%";
            else if constexpr (std::is_same_v<T, CssLength::Em>) return fixed3(v.value) + "em";
            else if constexpr (std::is_same_v<T, CssLength::Rem>) return fixed3(v.value) + "rem";
            else if constexpr (std::is_same_v<T, CssLength::Calc>) return "calc(" + calc_parts(v.value) + ")";
            else if constexpr (std::is_same_v<T, CssLength::Clamped>) {
                // A clamp bound may be absent, a plain point value, or a point value with relative
                // parts. These give None, Some(number) without a unit, and Some(calc(...)). A
                // bound of 10pt plus half the percentage base reads Some(calc(10.000pt + 50.000% +
                // 0.000em + 0.000rem)).
                auto bound = [](const std::optional<Pt>& b, const core::BoundParts& p) {
                    if (!b) return std::string("None");
                    if (p.is_zero()) return "Some(" + shortest(*b) + ")";
                    // The bound keeps its absolute part apart from its relative parts, so they are
                    // joined into a temporary CalcLength to reuse calc_parts.
                    return "Some(calc(" + calc_parts(core::CalcLength{*b, p.percent, p.em, p.rem}) + "))";
                };
                // The order is lower bound, preferred value, upper bound, as in the CSS clamp
                // function.
                return "clamp(" + bound(v.value.min, v.value.min_parts) + ", calc(" + calc_parts(v.value.value) +
                       "), " + bound(v.value.max, v.value.max_parts) + ")";
            } else if constexpr (std::is_same_v<T, CssLength::FontRelative>)
                return "calc(" + calc_parts(v.value.base) + " + " + fixed3(v.value.ex) + "ex + " + fixed3(v.value.ch) +
                       "ch + " + fixed3(v.value.cap) + "cap + " + fixed3(v.value.lh) + "lh + " + fixed3(v.value.rlh) +
                       "rlh)";
            else if constexpr (std::is_same_v<T, CssLength::Inherit>) return "inherit";
            else if constexpr (std::is_same_v<T, CssLength::Initial>) return "initial";
            else return "auto";
        },
        length);
}

// Writes all four values without shortening. Sides run top, right, bottom, left, the same order
// clip_shape_text uses when it fills the insets.
std::string four_sides_text(const FourLengths& s) {
    return css_length_text(s[0]) + " " + css_length_text(s[1]) + " " + css_length_text(s[2]) + " " +
           css_length_text(s[3]);
}

// Applies the CSS shorthand rules from shortest to longest, and the order of the tests matters
// because equal sides satisfy all of them. Values 1, 2, 1, 2 in points give 1.000pt 2.000pt, and
// 1, 2, 3, 2 give three values because left repeats right. The lengths themselves are compared,
// not their text, so two values that merely round alike are both written.
std::string four_sides_shortest_text(const FourLengths& s) {
    if (s[0] == s[1] && s[1] == s[2] && s[2] == s[3]) return css_length_text(s[0]);
    if (s[0] == s[2] && s[1] == s[3]) return css_length_text(s[0]) + " " + css_length_text(s[1]);
    if (s[1] == s[3]) return css_length_text(s[0]) + " " + css_length_text(s[1]) + " " + css_length_text(s[2]);
    return four_sides_text(s);
}

// Slots 0 to 3 hold the horizontal radii and 4 to 7 the vertical ones. The part after the slash is
// left out when both sets are equal. Horizontal radii of 4pt with vertical ones of 8pt give
// 4.000pt / 8.000pt.
std::string border_radii_text(const CornerRadii& r) {
    const FourLengths h{r[0], r[1], r[2], r[3]};
    const FourLengths v{r[4], r[5], r[6], r[7]};
    std::string out = four_sides_shortest_text(h);
    if (!(h == v)) out += " / " + four_sides_shortest_text(v);
    return out;
}

// Describes one axis, with the caller supplying the keywords for its two ends. With left and
// right, a start offset of 10pt gives 10.000pt, a zero start offset gives left, an end offset of
// 10pt gives right 10.000pt, and a zero end offset gives right. A centre anchor ignores the
// offset.
std::string position_component_text(const PositionComponent& c, std::string_view start_keyword,
                                    std::string_view end_keyword) {
    // Only an offset equal to an absolute length of zero is shortened to the bare keyword.
    const bool zero = c.offset == CssLength::absolute(Pt{});
    switch (c.anchor) {
        case PositionAnchor::Start: return zero ? std::string(start_keyword) : css_length_text(c.offset);
        case PositionAnchor::Center: return "center";
        case PositionAnchor::End:
            return zero ? std::string(end_keyword) : std::string(end_keyword) + " " + css_length_text(c.offset);
    }
    // Reached only if the anchor holds none of the listed values; it keeps every path returning a
    // string.
    return "center";
}

// Anything other than the four keywords is passed on as a length, so the remaining alternative has
// to be usable as a CssLength.
std::string radial_extent_text(const ShapeRadius& extent) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, ShapeRadius::ClosestSide>) return "closest-side";
            else if constexpr (std::is_same_v<T, ShapeRadius::FarthestSide>) return "farthest-side";
            else if constexpr (std::is_same_v<T, ShapeRadius::ClosestCorner>) return "closest-corner";
            else if constexpr (std::is_same_v<T, ShapeRadius::FarthestCorner>) return "farthest-corner";
            else return css_length_text(v);
        },
        extent.value);
}

// An absent string becomes the bare JSON null, while a string whose text is null keeps its quotes,
// so a reader can tell them apart.
std::string json_optional_string(const std::optional<std::string>& text) {
    return text ? quoted(*text) : std::string("null");
}

// Puts a backslash before each backslash and double quote, so the text cannot end the quoted CSS
// string early; other characters pass through unchanged. This is separate from JSON escaping,
// which is applied later to the whole property, so a quote in path data is escaped at both levels.
std::string css_string_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

// Lists the active filters in a fixed order: blur, drop shadows, then the scalar functions.
// Filters at their neutral value are skipped, and the result is none when nothing remains.
std::string paint_filter_text(const PaintFilterSpec& f) {
    std::vector<std::string> parts;
    if (f.blur_radius > Pt{}) parts.push_back("blur(" + fixed3_pt(f.blur_radius) + "pt)");
    for (const auto& d : f.drop_shadows) {
        auto channel = [](float v) {
            // NaN and negative channels become 0 and those above 1 become 255, so the formatted
            // number stays within 0 to 255.
            if (std::isnan(v) || v < 0) v = 0;
            return v > 1 ? std::string("255") : fixed(double(v * 255.0f), 0);
        };
        const float alpha = d.opacity > 1 ? 1.0f : d.opacity;
        parts.push_back("drop-shadow(" + fixed3_pt(d.offset_x) + "pt " + fixed3_pt(d.offset_y) + "pt " +
                        fixed3_pt(d.blur_radius) + "pt rgba(" + channel(d.color.r) + "," + channel(d.color.g) + "," +
                        channel(d.color.b) + "," + fixed3(alpha) + "))");
    }
    // The test is negated so that NaN counts as neutral and the filter is left out. The tolerance
    // is finer than the printed precision: a brightness of 1.0001 differs by more than a millionth
    // and is written as brightness(1.000).
    auto near = [](float v, float ref) { return !(std::fabs(v - ref) > 0.000001f); };
    if (!near(f.brightness, 1)) parts.push_back("brightness(" + fixed3(f.brightness) + ")");
    if (!near(f.contrast, 1)) parts.push_back("contrast(" + fixed3(f.contrast) + ")");
    if (!near(f.invert, 0)) parts.push_back("invert(" + fixed3(f.invert) + ")");
    if (!near(f.sepia, 0)) parts.push_back("sepia(" + fixed3(f.sepia) + ")");
    // The angle is held in radians and the factor is 180 divided by pi, so 1.5708 is written as
    // 90.000deg.
    if (!near(f.hue_rotate, 0)) parts.push_back("hue-rotate(" + fixed3(f.hue_rotate * 57.29578f) + "deg)");
    if (!near(f.opacity, 1)) parts.push_back("opacity(" + fixed3(f.opacity) + ")");
    if (!near(f.saturate, 1)) parts.push_back("saturate(" + fixed3(f.saturate) + ")");
    if (parts.empty()) return "none";
    std::string out;
    // Joins with single spaces, adding none before the first filter.
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? " " : "") + parts[i];
    return out;
}

// Leaves off the inset( ) wrapper, because the clip_path_inset member uses the bare text while
// clip_shape_text adds the wrapper itself.
std::string inset_rect_text(const InsetRect& r) {
    std::string out = four_sides_shortest_text(r.insets);
    if (r.radii) out += " round " + border_radii_text(*r.radii);
    return out;
}

// Only the End and Origin anchors get a suffix; with any other anchor the two coordinates stand
// alone.
std::string control_point_text(const ControlPoint& point) {
    std::string out = css_length_text(point.x) + " " + css_length_text(point.y);
    if (point.anchor == ControlAnchor::End) out += " from end";
    if (point.anchor == ControlAnchor::Origin) out += " from origin";
    return out;
}

namespace {

// Writes one command in the syntax of the CSS shape function, without a separator, which
// clip_shape_text adds. Relative commands use by and absolute ones use to, so a relative line of
// 10pt and 5pt reads line by 10.000pt 5.000pt. Types not named in the chain are written as close.
std::string shape_command_text(const ShapeCommand& command) {
    auto by = [](bool relative) { return std::string(relative ? "by " : "to "); };
    auto point = [](const ShapePoint& p) { return css_length_text(p.x) + " " + css_length_text(p.y); };
    return std::visit(
        [&](const auto& c) -> std::string {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, ShapeCommand::Move>) {
                return "move " + by(c.relative) + point(c.end);
            } else if constexpr (std::is_same_v<T, ShapeCommand::Line>) {
                return "line " + by(c.relative) + point(c.end);
            } else if constexpr (std::is_same_v<T, ShapeCommand::HLine>) {
                return "hline " + by(c.relative) + css_length_text(c.x);
            } else if constexpr (std::is_same_v<T, ShapeCommand::VLine>) {
                return "vline " + by(c.relative) + css_length_text(c.y);
            } else if constexpr (std::is_same_v<T, ShapeCommand::Curve>) {
                std::string out = "curve " + by(c.relative) + point(c.end) + " with " + control_point_text(c.control1);
                // The first control point is required and the second optional; a curve with two
                // separates them with a slash.
                if (c.control2) out += " / " + control_point_text(*c.control2);
                return out;
            } else if constexpr (std::is_same_v<T, ShapeCommand::Smooth>) {
                std::string out = "smooth " + by(c.relative) + point(c.end);
                if (c.control) out += " with " + control_point_text(*c.control);
                return out;
            } else if constexpr (std::is_same_v<T, ShapeCommand::Arc>) {
                std::string out = "arc " + by(c.relative) + point(c.end) + " of " + css_length_text(c.rx);
                // The second radius is left out when it equals the first, since a single radius
                // applies to both axes.
                if (!(c.ry == c.rx)) out += " " + css_length_text(c.ry);
                // Only the large and clockwise choices are written; their opposites are the CSS
                // defaults and are left implicit.
                if (c.large) out += " large";
                if (c.cw) out += " cw";
                // The limit is half of the last printed decimal, so a rotation that would show as
                // 0.000deg is dropped. A NaN rotation fails the comparison and is dropped as well.
                if (std::fabs(c.rotation) > 0.0005f) out += " rotate " + fixed3(c.rotation) + "deg";
                return out;
            } else {
                return "close";
            }
        },
        command.value);
}

}  // namespace

// Returns the complete function text for each shape that has one. Kinds not named in the chain,
// such as BoxOnly, give an empty string, so serialize_computed_style must handle that kind before
// calling here.
std::string clip_shape_text(const BasicShape& shape) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, BasicShapeKind::Inset>) {
                InsetRect r;
                // Copies the shape into an InsetRect so that the shortening of sides and radii is
                // shared with inset_rect_text. The side order must stay top, right, bottom, left,
                // or the shorthand would pair the wrong sides.
                r.insets = {v.top, v.right, v.bottom, v.left};
                if (v.radii)
                    r.radii = CornerRadii{v.radii->horizontal[0], v.radii->horizontal[1], v.radii->horizontal[2],
                                          v.radii->horizontal[3], v.radii->vertical[0],   v.radii->vertical[1],
                                          v.radii->vertical[2],   v.radii->vertical[3]};
                return "inset(" + inset_rect_text(r) + ")";
            } else if constexpr (std::is_same_v<T, BasicShapeKind::Circle>) {
                return "circle(" + radial_extent_text(v.radius) + " at " + css_length_text(v.center_x) + " " +
                       css_length_text(v.center_y) + ")";
            } else if constexpr (std::is_same_v<T, BasicShapeKind::Ellipse>) {
                return "ellipse(" + radial_extent_text(v.radius_x) + " " + radial_extent_text(v.radius_y) + " at " +
                       css_length_text(v.center_x) + " " + css_length_text(v.center_y) + ")";
            } else if constexpr (std::is_same_v<T, BasicShapeKind::Xywh>) {
                return "xywh(" + css_length_text(v.x) + " " + css_length_text(v.y) + " " + css_length_text(v.width) +
                       " " + css_length_text(v.height) + optional_radii(v.radii) + ")";
            } else if constexpr (std::is_same_v<T, BasicShapeKind::Rect>) {
                return "rect(" + css_length_text(v.top) + " " + css_length_text(v.right) + " " +
                       css_length_text(v.bottom) + " " + css_length_text(v.left) + optional_radii(v.radii) + ")";
            } else if constexpr (std::is_same_v<T, BasicShapeKind::Polygon>) {
                std::string out = "polygon(";
                std::string rule = fill_rule_word(v.evenodd, v.fill_rule_explicit || v.evenodd);
                // A rule counts as the first item, so the first point then needs a comma before
                // it. An evenodd polygon starting at the origin begins polygon(evenodd, 0.000pt
                // 0.000pt, and without a rule it begins polygon(0.000pt 0.000pt.
                bool first = rule.empty();
                out += rule;
                for (const auto& [x, y] : v.points) {
                    if (!first) out += ", ";
                    first = false;
                    out += css_length_text(x) + " " + css_length_text(y);
                }
                return out + ")";
            } else if constexpr (std::is_same_v<T, BasicShapeKind::Path>) {
                // As with polygon, the rule is followed by a comma, but only when there is one, so
                // the path data can also stand alone.
                std::string rule = fill_rule_word(v.evenodd, v.fill_rule_explicit || v.evenodd);
                return "path(" + (rule.empty() ? std::string() : rule + ", ") + "\"" + css_string_escape(v.data) +
                       "\")";
            } else if constexpr (std::is_same_v<T, BasicShapeKind::Url>) {
                return "url(\"" + css_string_escape(v.source) + "\")";
            } else if constexpr (std::is_same_v<T, BasicShapeKind::Shape>) {
                const ShapeFunction& f = v.function;
                const std::string rule = fill_rule_word(f.evenodd, f.fill_rule_explicit || f.evenodd);
                // Unlike polygon and path, the shape function puts only a space after the fill
                // rule, because the from clause belongs to the same item.
                std::string out = "shape(" + (rule.empty() ? std::string() : rule + " ") + "from " +
                                  css_length_text(f.from.x) + " " + css_length_text(f.from.y);
                // The from clause comes before the list in every case, so each command can carry a
                // leading comma without a check for the first one.
                for (const auto& command : f.commands) out += ", " + shape_command_text(command);
                return out + ")";
            } else {
                return std::string();
            }
        },
        shape.kind.value);
}

// Writes the style as a flat JSON object whose members appear in the order of the calls below.
// Nothing checks for a repeated key. Most missing optional values are written as null or a CSS
// keyword so that their key stays present; background_paint is the exception and is left out.
std::string serialize_computed_style(const ComputedStyle& s) {
    std::vector<std::string> parts;
    // Only a capacity hint: the vector still grows if more members are added, so correctness does
    // not depend on this number.
    parts.reserve(121);
    // The value must already be valid JSON, such as a number, null, or text passed through quoted.
    // The key is inserted without escaping, so it has to be a plain literal. The key order with
    // the value 0 becomes "order":0.
    auto add = [&](std::string_view key, std::string value) {
        std::string part = "\"";
        part += key;
        part += "\":";
        part += value;
        parts.push_back(std::move(part));
    };
    // Both name and text quote and escape their value, so they take raw text; ready-made JSON goes
    // straight to add. Passing text that is already quoted would make the quotes part of the
    // value.
    auto name = [&](std::string_view key, std::string_view value) { add(key, quoted(value)); };
    auto text = [&](std::string_view key, std::string_view value) { add(key, quoted(value)); };
    auto integer = [&](std::string_view key, long long v) { add(key, std::to_string(v)); };
    auto boolean = [&](std::string_view key, bool v) { add(key, v ? "true" : "false"); };
    auto optional_uint = [&](std::string_view key, const std::optional<std::uint32_t>& v) {
        add(key, v ? std::to_string(*v) : std::string("null"));
    };

    name("display", enum_name(s.display));
    name("visibility", enum_name(s.visibility));
    name("position", enum_name(s.position));
    text("font_name", s.font_name.view());
    add("font_size", json_number3(core::pt_to_f32(s.font_size)));
    // Uses the result of used_line_height, which is worked out from the whole style, so this
    // member can change when other properties do.
    add("line_height", json_number3(core::pt_to_f32(used_line_height(s))));
    integer("font_weight", s.font_weight);
    switch (s.font_style.kind) {
        case core::FontStyleKind::Normal: text("font_style", "Normal"); break;
        case core::FontStyleKind::Italic: text("font_style", "Italic"); break;
        case core::FontStyleKind::Oblique:
            // The angle is stored in hundredths of a degree, so 1400 gives Oblique(14.00deg).
            text("font_style", "Oblique(" + fixed(double(s.font_style.oblique_angle) / 100.0, 2) + "deg)");
            break;
    }
    name("text_transform", enum_name(s.text_transform));
    add("letter_spacing", json_number3(core::pt_to_f32(s.letter_spacing)));
    add("word_spacing", json_number3(core::pt_to_f32(s.word_spacing)));
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // The number form has no unit and is still written as a JSON string, so a tab size of
            // 8 appears as 8.000 inside quotes and stays distinct from a length such as 8.000pt.
            if constexpr (std::is_same_v<T, TabSize::Number>) text("tab_size", fixed3(v.value));
            else if constexpr (std::is_same_v<T, TabSize::Length>) text("tab_size", css_length_text(v.value));
            else if constexpr (std::is_same_v<T, TabSize::Inherit>) text("tab_size", "inherit");
            else text("tab_size", "initial");
        },
        s.tab_size.value);
    text("text_indent", css_length_text(s.text_indent));
    boolean("text_indent_hanging", s.text_indent_hanging);
    boolean("text_indent_each_line", s.text_indent_each_line);
    {
        std::string t;
        // List order is kept because transforms do not commute: moving and then rotating differs
        // from rotating and then moving. An empty list is written as none.
        for (const auto& f : s.rare().transform) t += (t.empty() ? "" : " ") + transform_text(f);
        text("transform", t.empty() ? "none" : t);
    }
    text("transform_origin",
         css_length_text(s.rare().transform_origin[0]) + " " + css_length_text(s.rare().transform_origin[1]));
    {
        std::string t;
        // The three lines can be combined. Each later word checks whether something precedes it,
        // so overline alone has no leading space, and all three give underline overline
        // line-through.
        if (s.text_decoration.underline) t += "underline";
        if (s.text_decoration.overline) t += std::string(t.empty() ? "" : " ") + "overline";
        if (s.text_decoration.line_through) t += std::string(t.empty() ? "" : " ") + "line-through";
        text("text_decoration", t.empty() ? "none" : t);
    }
    add("text_decoration_color", quoted(color_hex(s.text_decoration_color)));
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, TextDecorationThickness::Auto>) text("text_decoration_thickness", "auto");
            else if constexpr (std::is_same_v<T, TextDecorationThickness::FromFont>)
                text("text_decoration_thickness", "from-font");
            else text("text_decoration_thickness", css_length_text(v.value));
        },
        s.text_decoration_thickness.value);
    text("text_decoration_style", enum_name(s.text_decoration_style));
    text("text_underline_offset", s.rare_inherited().text_underline_offset
                                      ? css_length_text(*s.rare_inherited().text_underline_offset)
                                      : "auto");
    {
        std::string t;
        // The vertical part comes first and the side second, so Under with Left gives under left.
        // The word auto appears only when neither part contributes anything.
        if (s.text_underline_position_vertical == UnderlinePositionVertical::FromFont) t = "from-font";
        else if (s.text_underline_position_vertical == UnderlinePositionVertical::Under) t = "under";
        if (s.text_underline_position_side != UnderlinePositionSide::None)
            t += std::string(t.empty() ? "" : " ") +
                 (s.text_underline_position_side == UnderlinePositionSide::Left ? "left" : "right");
        text("text_underline_position", t.empty() ? "auto" : t);
    }
    {
        std::string t;
        // Shadows are separated by commas, while the parts of one shadow use spaces: horizontal
        // offset, vertical offset, blur, colour. The list order is kept, since it decides which
        // shadow is painted on top.
        for (const auto& sh : s.rare_inherited().text_shadow) {
            if (!t.empty()) t += ", ";
            t += css_length_text(sh.offset_x) + " " + css_length_text(sh.offset_y) + " " + css_length_text(sh.blur) +
                 " " + shadow_color(sh.color);
        }
        text("text_shadow", t.empty() ? "none" : t);
    }
    name("text_overflow", enum_name(s.text_overflow));
    name("word_break", enum_name(s.word_break));
    name("overflow_wrap", enum_name(s.overflow_wrap));
    name("line_break", enum_name(s.line_break));
    name("object_fit", enum_name(s.object_fit));
    // Entry 0 is the horizontal axis and entry 1 the vertical one, so the keyword pairs must not
    // be swapped.
    text("object_position", position_component_text(s.rare_inherited().object_position[0], "left", "right") + " " +
                                position_component_text(s.rare_inherited().object_position[1], "top", "bottom"));
    name("text_align", enum_name(s.text_align));
    name("text_align_last", enum_name(s.text_align_last));
    name("text_justify", enum_name(s.text_justify));
    name("hyphens", enum_name(s.hyphens));
    text("hyphenate_character",
         s.rare_inherited().hyphenate_character ? *s.rare_inherited().hyphenate_character : "auto");
    name("direction", enum_name(s.direction));
    name("writing_mode", enum_name(s.writing_mode));
    name("text_orientation", enum_name(s.text_orientation));
    text("vertical_align", vertical_align_text(s.vertical_align));
    name("white_space", enum_name(s.white_space));
    name("text_wrap_mode", enum_name(s.text_wrap_mode));
    name("text_wrap_style", enum_name(s.text_wrap_style));
    name("list_style_type", enum_name(s.list_style_type));
    add("list_style_marker", json_optional_string(s.rare_inherited().list_style_marker));
    // The symbols are stored as one string holding debug text, not as a nested JSON object, so a
    // reader gets a single string value or null.
    add("list_style_symbols",
        s.rare_inherited().list_style_symbols ? quoted(symbols_debug(*s.rare_inherited().list_style_symbols)) : "null");
    add("list_style_image", json_optional_string(s.rare_inherited().list_style_image));
    name("list_style_position", enum_name(s.list_style_position));
    add("color", quoted(color_hex(s.color)));
    add("background", optional_color(s.background));
    // The key is missing when there is no paint, so readers must treat it as optional instead of
    // expecting null.
    if (s.rare().background_paint) add("background_paint", quoted(gradient_debug(*s.rare().background_paint)));
    // For the layer lists only the number of entries is written. Two styles whose lists have equal
    // lengths but different contents produce the same counts.
    integer("background_paint_count", (long long)s.rare().background_paints.size());
    integer("background_size_count", (long long)s.rare().background_sizes.size());
    integer("background_position_count", (long long)s.rare().background_positions.size());
    integer("background_repeat_count", (long long)s.rare().background_repeats.size());
    integer("background_attachment_count", (long long)s.rare().background_attachments.size());
    integer("background_blend_mode_count", (long long)s.rare().background_blend_modes.size());
    integer("background_origin_count", (long long)s.rare().background_origins.size());
    integer("background_clip_count", (long long)s.rare().background_clips.size());
    add("clip_path_inset", s.rare().clip_path_inset ? quoted(inset_rect_text(*s.rare().clip_path_inset)) : "null");
    // The cases are tested from least to most specific information. No clip path gives null, a box
    // without a shape gives the box name, a shape on the border box gives the shape alone, and a
    // shape on another box gives the box name, a space and the shape. BoxOnly must be caught
    // before the shape cases because clip_shape_text returns an empty string for it.
    if (!s.rare().clip_path) {
        add("clip_path", "null");
    } else if (std::holds_alternative<BasicShapeKind::BoxOnly>(s.rare().clip_path->kind.value)) {
        text("clip_path", enum_name(s.rare().clip_path_box));
    } else if (s.rare().clip_path_box == ClipPathBox::BorderBox) {
        text("clip_path", clip_shape_text(*s.rare().clip_path));
    } else {
        text("clip_path", std::string(enum_name(s.rare().clip_path_box)) + " " + clip_shape_text(*s.rare().clip_path));
    }
    // A missing filter is null, while a filter that is present but has only neutral values is the
    // string none, so the two states remain distinguishable.
    add("paint_filter", s.rare().paint_filter ? quoted(paint_filter_text(*s.rare().paint_filter)) : "null");
    add("backdrop_filter", s.rare().backdrop_filter ? quoted(paint_filter_text(*s.rare().backdrop_filter)) : "null");
    boolean("will_change_backdrop_root", s.will_change_backdrop_root);
    boolean("mask_backdrop_root", s.mask_backdrop_root);
    name("mix_blend_mode", enum_name(s.mix_blend_mode));
    boolean("isolation", s.isolation);
    add("opacity", json_number3(s.opacity));
    text("border_width", four_sides_text(s.border_width));
    text("border_style", std::string(enum_name(s.border_style[0])) + " " + std::string(enum_name(s.border_style[1])) +
                             " " + std::string(enum_name(s.border_style[2])) + " " +
                             std::string(enum_name(s.border_style[3])));
    add("border_color", optional_color(s.border_color));
    add("border_top_color", optional_color(s.border_top_color));
    add("border_right_color", optional_color(s.border_right_color));
    add("border_bottom_color", optional_color(s.border_bottom_color));
    add("border_left_color", optional_color(s.border_left_color));
    name("border_collapse", enum_name(s.border_collapse));
    name("caption_side", enum_name(s.caption_side));
    text("border_spacing", css_length_text(s.rare_inherited().border_spacing[0]));
    name("table_layout", enum_name(s.table_layout));
    text("empty_cells", enum_name(s.empty_cells));
    text("border_radius", four_sides_text({s.rare().border_radius[0], s.rare().border_radius[1],
                                           s.rare().border_radius[2], s.rare().border_radius[3]}));
    text("outline_width", css_length_text(s.outline_width));
    text("outline_offset", css_length_text(s.outline_offset));
    name("outline_style", enum_name(s.outline_style));
    // Without its own colour the outline falls back to the text colour, so this member is a colour
    // string in every case, unlike the border colours, which can be null.
    add("outline_color", quoted(color_hex(s.outline_color ? *s.outline_color : s.color)));
    boolean("outline_visible", s.outline_visible);
    text("margin", four_sides_text(s.margin));
    text("padding", four_sides_text(s.padding));
    text("width", css_length_text(s.width));
    text("max_width", css_length_text(s.max_width));
    text("min_width", css_length_text(s.min_width));
    text("height", css_length_text(s.height));
    text("min_height", css_length_text(s.min_height));
    text("max_height", css_length_text(s.max_height));
    name("box_sizing", enum_name(s.box_sizing));
    text("inset_left", css_length_text(s.inset_left));
    text("inset_top", css_length_text(s.inset_top));
    text("inset_right", css_length_text(s.inset_right));
    text("inset_bottom", css_length_text(s.inset_bottom));
    text("row_gap", css_length_text(s.row_gap));
    text("gap", css_length_text(s.gap));
    optional_uint("grid_columns", s.grid_columns);
    optional_uint("grid_rows", s.grid_rows);
    optional_uint("grid_column_start", s.grid_column_start);
    optional_uint("grid_row_start", s.grid_row_start);
    name("flex_direction", enum_name(s.flex_direction));
    name("flex_wrap", enum_name(s.flex_wrap));
    name("justify_content", enum_name(s.justify_content));
    name("align_items", enum_name(s.align_items));
    name("align_self", enum_name(s.align_self));
    name("align_content", enum_name(s.align_content));
    text("flex_basis", css_length_text(s.flex_basis));
    integer("order", s.order);
    add("flex_grow", json_number3(s.flex_grow));
    add("flex_shrink", json_number3(s.flex_shrink));
    name("overflow", enum_name(s.overflow));
    name("break_before", enum_name(s.break_before));
    name("break_after", enum_name(s.break_after));
    name("break_inside", enum_name(s.break_inside));
    integer("orphans", s.orphans);
    integer("widows", s.widows);

    // Starts with the two braces and counts one comma for each member, one more than is used.
    // Members of 5 and 7 characters reserve 16 for a result of 15, which avoids reallocation while
    // joining.
    std::size_t total = 2;
    for (const auto& p : parts) total += p.size() + 1;
    std::string out;
    out.reserve(total);
    out += '{';
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += ',';
        out += parts[i];
    }
    out += '}';
    return out;
}

// Builds a selector-like label such as div#main.card:nth-child(2) from the tag, the optional id
// and the classes in stored order. The names are inserted without CSS escaping and the index is
// written unchanged. A sibling count of zero leaves out the position suffix.
std::string element_path_segment(const ElementMatchInfo& e) {
    std::string out = e.tag;
    if (e.id) out += "#" + *e.id;
    for (const auto& c : e.classes) out += "." + c;
    if (e.sibling_count != 0) out += ":nth-child(" + std::to_string(e.child_index) + ")";
    return out;
}

}  // namespace quirewell::style
