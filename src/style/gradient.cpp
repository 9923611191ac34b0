/*
 * Turns CSS linear, radial and conic gradient text into CssGradient values. The arguments are
 * split at top-level commas, the first is tried as a direction, shape or starting angle, and the
 * rest are read as colour stops or bare hints. Those are then placed as offsets, clipped to 0..1
 * unless the gradient repeats, and hints are expanded into extra stops. Position fix-up has to
 * come before colour lookup and hint matching, since both expect offsets that never decrease.
 * Nothing here is kept between calls; callers choose the colour grammar through reader callbacks
 * and decide with a strict flag whether an unreadable argument is fatal.
 */
#include "style/gradient.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "css_syntax/css_scan.h"
#include "style/angle.h"
#include "style/color.h"
#include "style/css_math.h"
#include "style/gradient_internal.h"
#include "style/value_text.h"

namespace quirewell::style {

using core::CssColor;
using core::CssLength;
using core::Pt;
using css_syntax::ascii_lower;
using css_syntax::trim_unicode;
using namespace gradient_detail;

namespace {

// Tolerance for two tests: stops too close together to divide by their distance, and a hint so
// near the middle that it changes nothing.
constexpr float kNear = 1e-6f;
// Stands in for both the element and the root font size when stops are parsed without style
// context, so 2em becomes 24pt.
const Pt k12pt = Pt::from_int(12);

bool is_ascii_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Splits on ASCII white space and yields no empty words. The results are views into the argument,
// so its text must outlive them. Parentheses are not honoured: "calc(1px + 2px)" comes out as
// three words.
std::vector<std::string_view> ascii_words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t p = 0;
    while (p < text.size()) {
        while (p < text.size() && is_ascii_space(text[p])) ++p;
        const std::size_t start = p;
        while (p < text.size() && !is_ascii_space(text[p])) ++p;
        if (p > start) out.push_back(text.substr(start, p - start));
    }
    return out;
}

// Ignores case and leading white space. The callers need this separate test because their lookup
// name, such as "linear-gradient(", is also the tail of the repeating form and so matches both.
bool starts_repeating(std::string_view text, std::string_view name) {
    return css_syntax::ascii_istarts_with(trim_unicode(text), name);
}

// The trimmed, comma-split arguments of `name` found anywhere in the text; nothing with fewer than two.
std::optional<std::vector<std::string>> gradient_arguments(std::string_view text, std::string_view name) {
    const auto args = extract_function_arguments(text, name);
    if (!args) return std::nullopt;
    auto items = split_top_level_commas(*args);
    if (items.size() < 2) return std::nullopt;
    return items;
}

// The value is a fraction, not a number of percent: 0 is the left or top edge, 0.5 the middle and
// 1 the right or bottom edge.
GradientCenter percent_center(float v) { return GradientCenter{GradientCenter::Percent{v}}; }

// Does not clamp t itself; both users pass a weight already limited to 0..1.
core::Color lerp(const core::Color& a, const core::Color& b, float t) {
    return core::Color{a.r + t * (b.r - a.r), a.g + t * (b.g - a.g), a.b + t * (b.b - a.b)};
}

// The gradient's colour at offset x: between the last stop at or below x and the first stop above it.
ShadingStop color_at(const std::vector<ShadingStop>& stops, float x) {
    // Needs at least one stop, in non-decreasing order. If several stops share offset x, the last
    // of them wins, which is the colour just after a hard edge. With red at -0.5 and blue at 0.5,
    // x = 0 gives t = 0.5, an even mix.
    std::optional<std::size_t> below, above;
    for (std::size_t i = 0; i < stops.size(); ++i) {
        if (stops[i].offset <= x) below = i;
        else if (!above) above = i;
    }
    ShadingStop out;
    out.offset = x;
    // Beyond either end of the list the nearest end colour simply continues.
    if (!above) {
        out.color = stops.back().color, out.alpha = stops.back().alpha;
    } else if (!below) {
        out.color = stops.front().color, out.alpha = stops.front().alpha;
    } else {
        const ShadingStop &a = stops[*below], &b = stops[*above];
        // Two stops that almost coincide form a hard edge; dividing by their distance would make t
        // meaningless, so the later colour is taken.
        if (std::fabs(b.offset - a.offset) <= kNear) {
            out.color = b.color, out.alpha = b.alpha;
        } else {
            const float t = std::clamp((x - a.offset) / (b.offset - a.offset), 0.0f, 1.0f);
            out.color = lerp(a.color, b.color, t);
            out.alpha = a.alpha + t * (b.alpha - a.alpha);
        }
    }
    return out;
}

}  // namespace

bool is_gradient_function(std::string_view text) {
    if (text.empty()) return false;
    // A plain substring search in lower-cased text, so the repeating forms match as well, and so
    // does a gradient that sits after other text in the value.
    const std::string lower = ascii_lower(text);
    return lower.find("linear-gradient(") != std::string::npos ||
           lower.find("radial-gradient(") != std::string::npos || lower.find("conic-gradient(") != std::string::npos;
}

bool detect_conic_gradient(std::string_view text) {
    return !text.empty() && ascii_lower(text).find("conic-gradient(") != std::string::npos;
}

// Reads a non-negative px or pt length into points, at 0.75pt to the pixel: "16px" gives 12pt.
// Zero is the one number accepted without a unit. Percentages, em and negative values give
// nothing, which callers use to tell this kind of word from others.
std::optional<Pt> parse_px_pt_length(std::string_view raw) {
    const std::string text = lower_trimmed(raw);
    if (text == "0") return Pt{};
    if (text.size() <= 1) return std::nullopt;
    const std::string_view t = text;
    float factor;
    if (t.ends_with("px")) factor = 0.75f;
    else if (t.ends_with("pt")) factor = 1.0f;
    else return std::nullopt;
    const auto n = parse_decimal(t.substr(0, t.size() - 2));
    if (!n || *n < 0) return std::nullopt;
    return core::pt_from_f32(*n * factor);
}

// --- linear ---------------------------------------------------------------------------------------------------

std::optional<float> parse_linear_direction(std::string_view argument) {
    // The result is in degrees, 0 pointing up and growing clockwise, so "to right" is 90. Nothing
    // returned means the argument is not a direction, and linear_gradient then reads it as the
    // first colour stop.
    const std::string text = lower_trimmed(argument);
    const std::string_view t = text;
    const auto words = ascii_words(t);
    if (!words.empty())
        if (auto angle = parse_gradient_angle(words[0])) return angle;
    if (t.size() >= 3 && t.ends_with("deg")) return parse_decimal(t.substr(0, t.find("deg")));
    if (!t.starts_with("to ")) return std::nullopt;
    // Each keyword moves a counter for its axis by one. "to top left" leaves -1 and -1, giving
    // 315; "to left right" cancels to 0 and 0 and is rejected below.
    int vertical = 0, horizontal = 0;
    for (std::string_view w : ascii_words(t.substr(3))) {
        if (w == "top") --vertical;
        else if (w == "bottom") ++vertical;
        else if (w == "left") --horizontal;
        else if (w == "right") ++horizontal;
    }
    if (horizontal == 0 && vertical == 0) return std::nullopt;
    if (horizontal == -1) return vertical == -1 ? 315.0f : vertical == 0 ? 270.0f : vertical == 1 ? 225.0f : 180.0f;
    if (horizontal == 1) return vertical == -1 ? 45.0f : vertical == 0 ? 90.0f : vertical == 1 ? 135.0f : 180.0f;
    if (horizontal == 0) return vertical == -1 ? 0.0f : 180.0f;
    return 180.0f;
}

// --- radial ---------------------------------------------------------------------------------------------------

std::optional<std::pair<GradientCenter, GradientCenter>> parse_gradient_center(std::string_view text) {
    const auto words = split_css_components_unicode(text);
    if (words.empty()) return std::nullopt;
    // Both axes start in the middle, so an axis that no word mentions stays centred: "top" alone
    // means 50% across and 0 down.
    GradientCenter x = percent_center(0.5f), y = percent_center(0.5f);
    std::vector<GradientCenter> plain;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string w = ascii_lower(words[i]);
        // A keyword takes the next word as its offset when that reads as one.
        Pt offset;
        bool has_offset = false;
        if (i + 1 < words.size()) {
            if (const auto o = parse_px_pt_length(words[i + 1])) offset = *o, has_offset = true;
        }
        if (w == "left" || w == "top" || w == "right" || w == "bottom") {
            const bool start = w == "left" || w == "top";
            GradientCenter& axis = (w == "left" || w == "right") ? x : y;
            if (!has_offset) {
                axis = percent_center(start ? 0.0f : 1.0f);
            } else {
                // Offsets from left and top are stored as distances from the start edge, those
                // from right and bottom as distances from the far edge. "right 20px" becomes an
                // EndLength of 15pt, because the box size needed to convert it is not known here.
                if (start) axis.value = GradientCenter::Length{offset};
                else axis.value = GradientCenter::EndLength{offset};
                // Steps over the offset just used. Otherwise "right 20px" would see 20px again as
                // a plain value, and the assignment after the loop would replace the far-edge
                // distance with 15pt from the left.
                ++i;
            }
        } else if (w == "center") {
        } else if (auto p = parse_percentage_fraction(w)) {
            plain.push_back(percent_center(*p));
        } else if (auto l = parse_px_pt_length(w)) {
            plain.push_back(GradientCenter{GradientCenter::Length{*l}});
        } else {
            // One unknown word rejects the whole position rather than leaving it half read.
            return std::nullopt;
        }
    }
    if (!plain.empty()) x = plain[0];
    if (plain.size() > 1) y = plain[1];
    return std::pair{x, y};
}

// Splits the argument at "at": the shape and size come before it, the centre after. Nothing
// returned tells radial_gradient to keep its default shape and centre and to treat the argument as
// a stop.
std::optional<RadialPrelude> parse_radial_shape_extent(std::string_view argument) {
    const std::string text = lower_trimmed(argument);
    if (text.empty()) return std::nullopt;
    const std::string_view t = text;
    std::string_view shape_part = t, position_part;
    bool at = false;
    // The text is already trimmed, so a leading "at" has no space before it and the search for "
    // at " below would miss it.
    if (t.starts_with("at ")) {
        shape_part = {};
        position_part = t.substr(3);
        at = true;
    } else if (const std::size_t p = t.find(" at "); p != std::string_view::npos) {
        shape_part = t.substr(0, p);
        position_part = t.substr(p + 4);
        at = true;
    }
    shape_part = trim_unicode(shape_part);
    RadialPrelude out;
    auto has = [&](std::string_view s) { return shape_part.find(s) != std::string_view::npos; };
    // An ellipse reaching the farthest corner is the default when the words name neither a shape
    // nor an extent.
    out.shape = has("circle") ? RadialShape::Circle : RadialShape::Ellipse;
    if (has("closest-side")) out.size.value = RadialExtent::ClosestSide{};
    else if (has("closest-corner")) out.size.value = RadialExtent::ClosestCorner{};
    else if (has("farthest-side")) out.size.value = RadialExtent::FarthestSide{};
    else out.size.value = RadialExtent::FarthestCorner{};
    // Explicit lengths are applied after the keywords and override them. One length is a circle's
    // radius; two are the horizontal and vertical radii of an ellipse, so "20px 40px" gives 15pt
    // by 30pt.
    std::vector<Pt> lengths;
    for (std::string_view w : ascii_words(shape_part))
        if (auto l = parse_px_pt_length(w)) lengths.push_back(*l);
    if (lengths.size() == 1) {
        out.size.value = RadialExtent::Explicit{lengths[0], std::nullopt};
        out.shape = RadialShape::Circle;
    } else if (lengths.size() >= 2) {
        out.size.value = RadialExtent::Explicit{lengths[0], lengths[1]};
        out.shape = RadialShape::Ellipse;
    }
    if (!shape_part.empty()) {
        if (!has("circle") && !has("ellipse") && !has("closest-") && !has("farthest-") && lengths.empty())
            return std::nullopt;
    } else if (!at) {
        return std::nullopt;
    }
    out.center_x = percent_center(0.5f);
    out.center_y = percent_center(0.5f);
    if (at) {
        const auto center = parse_gradient_center(trim_unicode(position_part));
        if (!center) return std::nullopt;
        out.center_x = center->first;
        out.center_y = center->second;
    }
    return out;
}

// --- conic ----------------------------------------------------------------------------------------------------

std::optional<ConicPrelude> parse_conic_prelude(std::string_view argument) {
    // Reads an optional starting angle and an optional centre, at least one of which must be
    // present. "from 90deg at left" starts at 90 degrees with the centre on the left edge, halfway
    // down. If a part that is present cannot be read, the whole prelude is refused.
    const std::string text = lower_trimmed(argument);
    if (text.size() < 3) return std::nullopt;
    const std::string_view t = text;
    const std::size_t from = t.find("from ");
    std::optional<std::string_view> position;
    if (t.starts_with("at ")) position = t.substr(3);
    else if (const std::size_t p = t.find(" at "); p != std::string_view::npos) position = t.substr(p + 4);
    if (from == std::string_view::npos && !position) return std::nullopt;
    ConicPrelude out;
    out.center_x = percent_center(0.5f);
    out.center_y = percent_center(0.5f);
    if (from != std::string_view::npos) {
        // Just the first word after "from" is the angle; a following "at" clause was already
        // picked out above.
        const auto words = ascii_words(trim_unicode(t.substr(from + 5)));
        if (words.empty()) return std::nullopt;
        const auto angle = parse_gradient_angle(words[0]);
        if (!angle) return std::nullopt;
        out.start_angle_deg = *angle;
    }
    if (position) {
        const auto center = parse_gradient_center(trim_unicode(*position));
        if (!center) return std::nullopt;
        out.center_x = center->first;
        out.center_y = center->second;
    }
    return out;
}

// Converts a position to a fraction of the full turn. Percentages are clamped to 0..1, angles are
// divided by 360, and a bare number is accepted if it already lies between 0 and 1.
std::optional<float> parse_conic_stop_position(std::string_view text) {
    if (auto p = parse_percentage_fraction(text)) return std::clamp(*p, 0.0f, 1.0f);
    if (auto deg = parse_gradient_angle(text)) {
        float f = std::fmod(*deg / 360.0f, 1.0f);
        // fmod keeps the sign of its input, so a negative angle is moved up by one turn: -90deg
        // gives -0.25 and then 0.75.
        if (f < 0) f += 1.0f;
        // A whole positive turn has remainder 0 but means the end of the circle. Without this, a
        // closing stop at 360deg would land on the start.
        if (*deg > 0 && f == 0) return 1.0f;
        return f;
    }
    const auto n = parse_decimal(text);
    if (n && *n >= 0 && *n <= 1) return n;
    return std::nullopt;
}

// Components are the colour, the first position and the second, so a second position exists only
// when there are three or more. "red 0deg 90deg" yields 0.25 here.
std::optional<float> parse_conic_second_position(std::string_view argument) {
    const auto parts = split_css_components(argument);
    if (parts.size() < 3) return std::nullopt;
    return parse_conic_stop_position(parts[2]);
}

// --- stops ----------------------------------------------------------------------------------------------------

std::optional<GradientStopPosition> length_to_stop_position(const CssLength& length, Pt font_size,
                                                            Pt root_font_size) {
    // A stop position is kept as two parts, a fraction of the gradient line and a fixed length,
    // because the line's own length is not known yet. Font-relative units can be settled now:
    // "calc(50% + 2em)" with a 12pt font keeps its percentage in fraction and puts 24pt in length.
    auto times = [](float k, Pt size) { return core::pt_from_f32(k * core::pt_to_f32(size)); };
    GradientStopPosition out;
    if (const auto* a = length.get_if<CssLength::Absolute>()) {
        out.length = a->value;
    } else if (const auto* p = length.get_if<CssLength::Percent>()) {
        out.fraction = p->value;
    } else if (const auto* e = length.get_if<CssLength::Em>()) {
        out.length = times(e->value, font_size);
    } else if (const auto* r = length.get_if<CssLength::Rem>()) {
        out.length = times(r->value, root_font_size);
    } else if (const auto* c = length.get_if<CssLength::Calc>()) {
        out.fraction = c->value.percent;
        out.length = core::pt_add(core::pt_add(c->value.abs, times(c->value.em, font_size)),
                                  times(c->value.rem, root_font_size));
    } else {
        return std::nullopt;
    }
    // An infinite or NaN fraction would spread through every later offset calculation, so the
    // position is refused here.
    if (!std::isfinite(out.fraction)) return std::nullopt;
    return out;
}

// Accepts a colour followed by at most two positions. A colour with no position is valid too and
// is placed later from its neighbours.
std::optional<std::vector<ParsedStop>> parse_color_stop(std::string_view argument) {
    const auto parts = split_css_components(argument);
    if (parts.empty() || parts.size() > 3) return std::nullopt;
    const auto color = parse_css_color(parts[0]);
    if (!color) return std::nullopt;
    return stops_at_positions(*color, parts, parse_length_or_zero, k12pt, k12pt);
}

// A stricter reading of a stop, in which at least one position is required and all must be px or
// pt. Stops that pass have positions in absolute points, which lets a repeating gradient have a
// period that does not depend on the line's length.
std::optional<std::vector<LengthStop>> parse_length_color_stops(std::string_view argument) {
    const auto parts = split_css_components(argument);
    if (parts.size() < 2) return std::nullopt;
    const auto color = parse_css_color(parts[0]);
    if (!color) return std::nullopt;
    std::vector<LengthStop> out;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const auto l = parse_px_pt_length(parts[i]);
        if (!l) return std::nullopt;
        out.push_back({*color, *l});
    }
    return out;
}

// Gives every stop a definite offset and returns them in non-decreasing order. Fewer than two
// stops give an empty list, which callers take as no gradient; that check also keeps n - 1 below
// from being zero.
std::vector<ShadingStop> fix_up_stop_positions(const std::vector<ResolvableStop>& stops) {
    const std::size_t n = stops.size();
    std::vector<ShadingStop> out;
    if (n < 2) return out;
    out.reserve(n);
    for (const ResolvableStop& s : stops) out.push_back(ShadingStop{0, s.color.color, s.color.alpha});
    bool any = false;
    for (const ResolvableStop& s : stops) any = any || s.position.has_value();
    // With no written positions at all the stops are spread evenly: three stops get 0, 0.5 and 1.
    if (!any) {
        for (std::size_t i = 0; i < n; ++i) out[i].offset = float(i) / float(n - 1);
        return out;
    }
    // Written positions, with the ends filled in.
    std::vector<std::optional<float>> written(n);
    for (std::size_t i = 0; i < n; ++i) written[i] = stops[i].position;
    // Filling both ends first guarantees that each run of unplaced stops has a placed one on
    // either side, so written[g] can be dereferenced in the loop.
    if (!written.front()) written.front() = 0.0f;
    if (!written.back()) written.back() = 1.0f;
    std::size_t g = 0;
    for (std::size_t k = 1; k < n; ++k) {
        if (!written[k]) continue;
        const float m = *written[g];
        const float c = std::max(*written[k], m);
        // Spaces the unplaced stops between g and k evenly. Four stops written as 0.2, none, none,
        // 0.8 get 0.4 and 0.6 in the gap.
        for (std::size_t i = g + 1; i < k; ++i)
            out[i].offset = m + (c - m) * float(i - g) / float(k - g);
        g = k;
    }
    for (std::size_t i = 0; i < n; ++i)
        if (written[i]) out[i].offset = *written[i];
    // A stop written before its predecessor is pulled up to it, so 0.6 followed by 0.3 becomes 0.6
    // and 0.6, a hard edge.
    for (std::size_t i = 1; i < n; ++i) out[i].offset = std::max(out[i].offset, out[i - 1].offset);
    return out;
}

// Replaces the straight blend of a hinted pair with nine sampled stops along a power curve that
// reaches the half-way colour at the hint. Hints are matched to pairs by value alone, and a pair
// uses at most one. The original stops all stay in the result.
std::vector<ShadingStop> apply_transition_hints(const std::vector<ShadingStop>& stops,
                                                const std::vector<float>& hints) {
    if (stops.size() < 2 || hints.empty()) return stops;
    // For each pair the first hint in hint order strictly inside it: hints sorted by value, and a sparse table of
    // the smallest hint index over value ranges, so hostile lists of stops and hints stay n log n.
    std::vector<std::size_t> order(hints.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return hints[a] < hints[b]; });
    std::vector<float> sorted(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) sorted[i] = hints[order[i]];
    // Level 0 holds the original hint indices in order of value. Entry i of level k is the
    // smallest index among the 2^k entries starting at i, so five hints give levels of 5, 4 and 2
    // entries.
    std::vector<std::vector<std::size_t>> table{order};
    for (std::size_t w = 1; 2 * w <= order.size(); w *= 2) {
        // This reference points into table and may dangle once push_back reallocates, so next must
        // be complete before it is added.
        const auto& prev = table.back();
        std::vector<std::size_t> next(prev.size() - w);
        for (std::size_t i = 0; i < next.size(); ++i) next[i] = std::min(prev[i], prev[i + w]);
        table.push_back(std::move(next));
    }
    auto first_hint_between = [&](float lo, float hi) -> std::optional<float> {
        if (!(lo < hi)) return std::nullopt;
        // upper_bound and lower_bound together leave out hints equal to either stop; such a hint
        // would have no room on one side.
        const std::size_t begin = std::upper_bound(sorted.begin(), sorted.end(), lo) - sorted.begin();
        const std::size_t end = std::lower_bound(sorted.begin(), sorted.end(), hi) - sorted.begin();
        if (begin >= end) return std::nullopt;
        // Finds the largest power of two that fits the range. For five hints that is 4, and two
        // overlapping blocks of four cover them; counting an entry twice does not alter a minimum.
        std::size_t level = 0;
        while ((std::size_t{2} << level) <= end - begin) ++level;
        const std::size_t index = std::min(table[level][begin], table[level][end - (std::size_t{1} << level)]);
        return hints[index];
    };
    std::vector<ShadingStop> out;
    // With ordered stops a hint lies strictly inside at most one pair, so nine extra stops per
    // hint is an upper bound.
    out.reserve(stops.size() + 9 * hints.size());
    out.push_back(stops[0]);
    for (std::size_t i = 1; i < stops.size(); ++i) {
        const ShadingStop &a = stops[i - 1], &b = stops[i];
        if (const auto hint = first_hint_between(a.offset, b.offset)) {
            // Expresses the hint as a fraction of the pair's span. Keeping it away from 0 and 1
            // keeps both logarithms and their quotient finite and non-zero.
            const float h = std::clamp((*hint - a.offset) / (b.offset - a.offset), 0.00001f, 0.99999f);
            // A hint in the middle gives exponent 1, which is the ordinary straight blend, so no
            // extra stops are needed.
            if (std::fabs(h - 0.5f) > kNear) {
                float p[9];
                if (h <= 0.5f) {
                    // Three samples lead up to the hint and six follow it, in rising order, so the
                    // longer side gets more of them. For h = 0.25 they are about 0.083, 0.167,
                    // 0.25, then 0.308 up to 0.596. The other branch mirrors this for late hints.
                    p[0] = h / 3.0f, p[1] = 2.0f * h / 3.0f, p[2] = h;
                    for (int k = 1; k <= 6; ++k) p[2 + k] = h + (1.0f - h) * float(k) / 13.0f;
                } else {
                    for (int k = 7; k <= 12; ++k) p[k - 7] = h * float(k) / 13.0f;
                    p[6] = h, p[7] = h + (1.0f - h) / 3.0f, p[8] = h + 2.0f * (1.0f - h) / 3.0f;
                }
                // Chosen so that h raised to it is one half. For h = 0.25 the exponent is 0.5, and
                // the sample at q = 0.25 gets weight 0.5.
                const double exponent = -std::log(2.0) / std::log(double(h));
                for (float q : p) {
                    const float w = std::clamp(float(std::pow(double(q), exponent)), 0.0f, 1.0f);
                    out.push_back(ShadingStop{a.offset + q * (b.offset - a.offset), lerp(a.color, b.color, w),
                                              a.alpha + w * (b.alpha - a.alpha)});
                }
            }
        }
        out.push_back(b);
    }
    return out;
}

// Takes one of three routes: repeating with a period in points, repeating with a period as a
// fraction of the line, or a single run clipped to 0..1.
ResolvedStops resolve_gradient_stops(const std::vector<ResolvableStop>& stops, const std::vector<float>& hints,
                                     const std::vector<LengthStop>& length_stops, bool repeating) {
    ResolvedStops out;
    if (repeating && length_stops.size() >= 2) {
        const std::int64_t first = length_stops.front().position.raw();
        const std::int64_t last = length_stops.back().position.raw();
        // The larger of the two ends is used so the period cannot be negative; a zero period would
        // divide by zero below and goes to the fractional route instead.
        const Pt period = core::pt_sub(Pt::from_raw(std::max(first, last)), Pt::from_raw(first));
        if (period.raw() > 0) {
            Pt d;
            // d is the largest distance seen so far, which keeps offsets from running backwards.
            // Stops at 0, 10px, 10px and 20px have a 15pt period and get offsets 0, 0.5, 0.5 and
            // 1.
            for (const LengthStop& s : length_stops) {
                const Pt delta = core::pt_sub(s.position, Pt::from_raw(first));
                if (delta.raw() > d.raw()) d = delta;
                out.stops.push_back(ShadingStop{core::pt_to_f32(d) / core::pt_to_f32(period), s.color.color,
                                                s.color.alpha});
            }
            out.repeat.value = GradientRepeat::Length{period};
            return out;
        }
    }
    if (repeating) {
        // Offsets are not clipped here, since the distance from first to last stop is itself the
        // period: stops from 10% to 30% repeat every 0.2 of the line.
        out.stops = apply_transition_hints(fix_up_stop_positions(stops), hints);
        if (out.stops.size() >= 2)
            out.repeat.value = GradientRepeat::Fraction{std::max(out.stops.back().offset - out.stops.front().offset, 0.0f)};
        return out;
    }
    const std::vector<ShadingStop> fixed = fix_up_stop_positions(stops);
    if (fixed.size() < 2) return out;
    std::vector<ShadingStop> clipped;
    // The clipped list has to begin at 0 and end at 1. Where no stop sits exactly there, one is
    // made from the colour the full list has at that point, so stops outside the range still
    // influence the visible part. This also ensures at least two stops.
    bool has0 = false, has1 = false;
    for (const ShadingStop& s : fixed) has0 = has0 || s.offset == 0.0f, has1 = has1 || s.offset == 1.0f;
    if (!has0) clipped.push_back(color_at(fixed, 0.0f));
    for (const ShadingStop& s : fixed)
        if (s.offset >= 0.0f && s.offset <= 1.0f) clipped.push_back(s);
    if (!has1) clipped.push_back(color_at(fixed, 1.0f));
    out.stops = apply_transition_hints(clipped, hints);
    return out;
}

// --- the grammars ---------------------------------------------------------------------------------------------

namespace gradient_detail {

std::optional<std::vector<ParsedStop>> stops_at_positions(const CssColor& color,
                                                          const std::vector<std::string>& components,
                                                          const LengthReader& read_length, Pt font_size,
                                                          Pt root_font_size) {
    std::vector<ParsedStop> out;
    if (components.size() == 1) {
        out.push_back({color, std::nullopt});
        return out;
    }
    // Each position makes its own stop of the same colour, so "red 10% 30%" becomes two red stops
    // with a solid band between them. A single unreadable position rejects the argument as a
    // whole.
    for (std::size_t i = 1; i < components.size(); ++i) {
        const auto length = read_length(components[i]);
        if (!length) return std::nullopt;
        const auto position = length_to_stop_position(*length, font_size, root_font_size);
        if (!position) return std::nullopt;
        out.push_back({color, *position});
    }
    return out;
}

// Reads the arguments from index first onward into stops and hints. An argument that is neither
// ends the parse when strict is set and is skipped otherwise.
std::optional<CollectedStops> collect_stops(const std::vector<std::string>& arguments, std::size_t first,
                                            bool repeating, const ColorStopReader& read_stop, bool strict) {
    std::vector<ParsedStop> stops;
    std::vector<LengthStop> length_stops;
    std::vector<float> hints;
    for (std::size_t i = first; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        // Runs in addition to the normal reading below, so one argument can land in both lists;
        // the length list is what gives a repeating gradient its period in points.
        if (auto ls = parse_length_color_stops(arg)) length_stops.insert(length_stops.end(), ls->begin(), ls->end());
        if (auto s = read_stop(arg)) {
            stops.insert(stops.end(), s->begin(), s->end());
        } else if (auto h = parse_percentage_fraction(arg)) {
            hints.push_back(*h);
        } else if (strict) {
            return std::nullopt;
        }
    }
    CollectedStops out;
    bool has_length = false;
    // Only non-zero lengths count, so a stop written as 0 or 0px does not force the deferred form
    // below.
    for (const ParsedStop& s : stops) has_length = has_length || (s.position && s.position->length.raw() != 0);
    if (!repeating && hints.empty() && !stops.empty() && has_length) {
        if (stops.size() < 2) return std::nullopt;
        std::vector<std::optional<GradientStopPosition>> positions;
        const float last = float(std::max<std::size_t>(stops.size() - 1, 1));
        // Offsets cannot be final while a length is involved, so they are spread evenly and the
        // written positions travel beside them, one per stop. For "red 10px, blue 50%, green" the
        // offsets are 0, 0.5 and 1, with positions 7.5pt, one half and none.
        for (std::size_t i = 0; i < stops.size(); ++i) {
            out.stops.push_back(ShadingStop{float(i) / last, stops[i].color.color, stops[i].color.alpha});
            positions.push_back(stops[i].position);
        }
        out.stop_positions = std::move(positions);
        return out;
    }
    std::vector<ResolvableStop> resolvable;
    resolvable.reserve(stops.size());
    for (const ParsedStop& s : stops)
        resolvable.push_back({s.color, s.position ? std::optional<float>(s.position->fraction) : std::nullopt});
    ResolvedStops resolved = resolve_gradient_stops(resolvable, hints, length_stops, repeating);
    // Catches input that passed the two-argument check but holds too few colours, such as "90deg,
    // red".
    if (resolved.stops.size() < 2) return std::nullopt;
    out.stops = std::move(resolved.stops);
    out.repeat = resolved.repeat;
    return out;
}

namespace {

// A linear or radial gradient with its collected stops, or nothing when collection failed.
template <typename G>
std::optional<CssGradient> with_stops(G g, std::optional<CollectedStops> stops) {
    if (!stops) return std::nullopt;
    g.stops = std::move(stops->stops);
    g.repeat = stops->repeat;
    g.stop_positions = std::move(stops->stop_positions);
    return CssGradient{std::move(g)};
}

}  // namespace

std::optional<CssGradient> linear_gradient(std::string_view text, const ColorStopReader& read_stop, bool strict) {
    const bool repeating = starts_repeating(text, "repeating-linear-gradient(");
    const auto args = gradient_arguments(text, "linear-gradient(");
    if (!args) return std::nullopt;
    CssGradient::LinearGradient g;
    // The direction is optional. If the first argument does not read as one, it stays in the range
    // given to collect_stops and angle_deg keeps its default.
    std::size_t first = 0;
    if (const auto angle = parse_linear_direction((*args)[0])) {
        g.angle_deg = *angle;
        first = 1;
    }
    return with_stops(std::move(g), collect_stops(*args, first, repeating, read_stop, strict));
}

std::optional<CssGradient> radial_gradient(std::string_view text, const ColorStopReader& read_stop, bool strict) {
    const bool repeating = starts_repeating(text, "repeating-radial-gradient(");
    const auto args = gradient_arguments(text, "radial-gradient(");
    if (!args) return std::nullopt;
    CssGradient::RadialGradient g;
    g.center_x = percent_center(0.5f);
    g.center_y = percent_center(0.5f);
    std::size_t first = 0;
    // Shape, size and centre are replaced together or not at all, so a refused prelude leaves the
    // centre in the middle.
    if (const auto prelude = parse_radial_shape_extent((*args)[0])) {
        g.shape = prelude->shape;
        g.size = prelude->size;
        g.center_x = prelude->center_x;
        g.center_y = prelude->center_y;
        first = 1;
    }
    return with_stops(std::move(g), collect_stops(*args, first, repeating, read_stop, strict));
}

// Has its own stop loop because positions here are parts of a turn rather than lengths along a
// line. read_position is an optional fallback for positions the built-in reader does not know.
std::optional<CssGradient> conic_gradient(std::string_view text, const ColorReader& read_color,
                                          const PositionReader& read_position, bool strict) {
    const bool repeating = starts_repeating(text, "repeating-conic-gradient(");
    const auto args = gradient_arguments(text, "conic-gradient(");
    if (!args) return std::nullopt;
    CssGradient::ConicGradient g;
    g.center_x = percent_center(0.5f);
    g.center_y = percent_center(0.5f);
    std::size_t first = 0;
    if (const auto prelude = parse_conic_prelude((*args)[0])) {
        g.start_angle_deg = prelude->start_angle_deg;
        g.center_x = prelude->center_x;
        g.center_y = prelude->center_y;
        first = 1;
    }
    std::vector<ResolvableStop> stops;
    std::vector<float> hints;
    for (std::size_t i = first; i < args->size(); ++i) {
        const std::string_view arg = trim_unicode((*args)[i]);
        // Cut at the first space outside parentheses: the colour text, then the positions.
        std::size_t depth = 0, cut = std::string_view::npos;
        // Counting parentheses keeps the spaces inside a colour function from ending it: "rgb(1,
        // 2, 3) 10%" is cut after the closing bracket. A stray closing bracket is ignored, because
        // depth is unsigned and would wrap below zero.
        for (std::size_t p = 0; p < arg.size(); ++p) {
            if (arg[p] == '(') ++depth;
            else if (arg[p] == ')') { if (depth) --depth; }
            else if (arg[p] == ' ' && depth == 0) {
                cut = p;
                break;
            }
        }
        const std::string_view color_text = arg.substr(0, cut);
        const std::string_view rest = cut == std::string_view::npos ? std::string_view{} : trim_unicode(arg.substr(cut));
        const auto color = arg.empty() ? std::nullopt : read_color(color_text);
        if (!color) {
            // An argument without a colour may still be a bare position, which is a hint; failing
            // that, strict decides between giving up and skipping it.
            if (auto h = parse_conic_stop_position(arg)) hints.push_back(*h);
            else if (strict) return std::nullopt;
            continue;
        }
        std::optional<float> position;
        if (!rest.empty()) {
            const auto words = split_css_components(rest);
            if (!words.empty()) {
                position = parse_conic_stop_position(words[0]);
                // The callback may be empty, as it is for parse_conic_gradient, so it is tested
                // before use. If neither reader succeeds, the stop stays unplaced and takes its
                // offset from its neighbours.
                if (!position && read_position) position = read_position(words[0]);
            }
        }
        stops.push_back({*color, position});
        if (auto second = parse_conic_second_position(arg)) stops.push_back({*color, *second});
    }
    // No length stops are passed, so a repeating conic gradient always gets its period as a
    // fraction of the turn.
    ResolvedStops resolved = resolve_gradient_stops(stops, hints, {}, repeating);
    if (resolved.stops.size() < 2) return std::nullopt;
    g.stops = std::move(resolved.stops);
    g.repeat = resolved.repeat;
    return CssGradient{std::move(g)};
}

}  // namespace gradient_detail

// The three public entry points are lenient: unreadable arguments are dropped, and the result is
// empty only if the function is not found or fewer than two stops remain.
std::optional<CssGradient> parse_linear_gradient(std::string_view text) {
    return linear_gradient(text, parse_color_stop, false);
}
std::optional<CssGradient> parse_radial_gradient(std::string_view text) {
    return radial_gradient(text, parse_color_stop, false);
}
std::optional<CssGradient> parse_conic_gradient(std::string_view text) {
    return conic_gradient(text, parse_css_color, nullptr, false);
}

}  // namespace quirewell::style
