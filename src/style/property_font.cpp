/*
 * Turns the text of CSS font declarations into typed values and writes them to a SpecifiedStyle.
 * The property functions trim the text, pass it to a value parser such as parse_font_size() and
 * store the result; for text they reject they return false and leave the style as it was. Lengths
 * go through the math reader into Coefficients, from which a factor, an absolute, a font-relative
 * or a mixed value is chosen. Where var() is supported, the text is kept in a deferred field while
 * the typed field is emptied, and a later readable declaration clears it. The font shorthand
 * reuses the same value parsers and sets its longhands together.
 */
#include "style/property_font.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "css_syntax/css_scan.h"
#include "css_syntax/value_tokens.h"
#include "style/angle.h"
#include "style/font_face.h"
#include "style/page_rules.h"

namespace quirewell::style {

using css_syntax::trim_unicode;

// Compares just the first and last characters, so "A", "B" also counts as quoted. The size test
// keeps a lone quote character from matching itself.
bool is_quoted_string(std::string_view text) {
    text = trim_unicode(text);
    return text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front();
}

namespace {

// Keywords that share one list of concrete fonts, in order of preference. Unused name slots are
// empty strings, which generic_family() has to skip.
struct GenericFamily {
    std::string_view names[3];
    std::string_view expansion[4];
};

constexpr GenericFamily kGenericFamilies[] = {
    {{"serif", "ui-serif", ""}, {"Liberation Serif", "Times New Roman", "DejaVu Serif", "Times-Roman"}},
    {{"sans-serif", "system-ui", "ui-sans-serif"}, {"Liberation Sans", "Arial", "DejaVu Sans", "Helvetica"}},
    {{"monospace", "ui-monospace", ""}, {"DejaVu Sans Mono", "Liberation Mono", "Courier New", "Courier"}},
};

// Expects lower-case input, since the comparison is exact. Without the empty test, an empty name
// would match the unused slot of the serif row.
const GenericFamily* generic_family(std::string_view folded) {
    for (const auto& g : kGenericFamilies)
        for (auto n : g.names)
            if (!n.empty() && n == folded) return &g;
    return nullptr;
}

}  // namespace

// The span points into the static table, so it stays valid for the whole run. Quotes are not
// removed here: a quoted "serif" finds no row and gives an empty span.
std::span<const std::string_view> generic_family_candidates(std::string_view name) {
    const GenericFamily* g = generic_family(css_syntax::ascii_lower(trim_unicode(name)));
    if (g == nullptr) return {};
    return g->expansion;
}

// Replaces the whole font choice of the text style: the first name becomes the main family and the
// others the fallbacks. A list that cannot be read leaves the style untouched.
bool apply_font_family_list(std::string_view text, core::TextStyle& style) {
    auto list = parse_font_family_list(text);
    if (!list) return false;
    style.font_family = core::SharedText(std::move(list->front()));
    style.fallback_families.clear();
    // A list that was returned holds at least one name, so the subtraction cannot wrap around.
    style.fallback_families.reserve(list->size() - 1);
    for (std::size_t i = 1; i < list->size(); ++i) style.fallback_families.emplace_back(std::move((*list)[i]));
    // Drops the ranges of the previous families and leaves a single entry without a range.
    style.family_unicode_ranges.assign(1, std::nullopt);
    return true;
}

// Expands generic keywords in place and keeps order and duplicates. For example, Foo, serif gives
// Foo, Liberation Serif, Times New Roman, DejaVu Serif, Times-Roman, while Foo alone gives Foo,
// Helvetica. Text with no usable name gives nothing.
std::optional<std::vector<std::string>> parse_font_family_list(std::string_view text) {
    std::vector<std::string> out;
    for (const auto& item : css_syntax::split_top_level_commas(text)) {
        // Strips whole runs of quotes, double ones first and then single ones. Spaces inside the
        // quotes stay part of the name.
        std::string_view name = trim_unicode(item);
        while (!name.empty() && name.front() == '"') name.remove_prefix(1);
        while (!name.empty() && name.back() == '"') name.remove_suffix(1);
        while (!name.empty() && name.front() == '\'') name.remove_prefix(1);
        while (!name.empty() && name.back() == '\'') name.remove_suffix(1);
        if (name.empty()) continue;
        // The quote test needs the original item because name has lost its quotes by now. A quoted
        // "serif" is a font of that name and must not be expanded.
        const GenericFamily* g = is_quoted_string(item) ? nullptr : generic_family(css_syntax::ascii_lower(name));
        if (g) {
            for (auto n : g->expansion) out.emplace_back(n);
        } else {
            out.emplace_back(name);
        }
    }
    if (out.empty()) return std::nullopt;
    // The list has to contain Courier, Helvetica or Times-Roman in any letter case. Each generic
    // expansion ends in one of them, so Helvetica is added just for lists without a generic or
    // standard name.
    bool has_standard = false;
    for (const auto& n : out)
        if (css_syntax::ascii_iequals(n, "courier") || css_syntax::ascii_iequals(n, "helvetica") ||
            css_syntax::ascii_iequals(n, "times-roman"))
            has_standard = true;
    if (!has_standard) out.emplace_back("Helvetica");
    return out;
}

std::optional<FontFamily> parse_font_family_property(std::string_view text) {
    text = trim_unicode(text);
    if (text.empty()) return std::nullopt;
    // CSS-wide keywords count when they are the whole unquoted text. A quoted "inherit" is a
    // family name, and so is the first item of inherit, Arial.
    if (!is_quoted_string(text)) {
        const std::string f = css_syntax::ascii_lower(text);
        if (f == "inherit" || f == "unset" || f == "revert" || f == "revert-layer")
            return FontFamily{FontFamily::Kind::Inherit, {}};
        if (f == "initial") return FontFamily{FontFamily::Kind::Initial, {}};
    }
    auto list = parse_font_family_list(text);
    if (!list) return std::nullopt;
    FontFamily out;
    out.names.reserve(list->size());
    for (auto& n : *list) out.names.push_back(std::make_shared<const std::string>(std::move(n)));
    return out;
}

bool parse_font_family_declaration(SpecifiedStyle& style, std::string_view value) {
    const std::string_view trimmed = trim_unicode(value);
    // The var() test must come first: the list parser takes any non-empty text as a name and would
    // read var(--f) as a family.
    if (has_var(css_syntax::ascii_lower(trimmed))) {
        style.font_family.reset();
        // Keeps the trimmed text in its own letter case; the lower-case copy serves the test
        // alone. Emptying the typed value at the same time means that just one of the two fields
        // is set.
        style.font_family_deferred = std::string(trimmed);
        return true;
    }
    auto family = parse_font_family_property(trimmed);
    if (!family) return false;
    style.font_family = std::move(*family);
    style.font_family_deferred.reset();
    return true;
}

}  // namespace quirewell::style

namespace quirewell::style {

namespace {

using core::Pt;

// Tolerance below which a coefficient counts as absent, so rounding left over from a calc() that
// cancels a unit does not change the kind of the result.
constexpr double kSmall = 1e-6;

bool small(float v) { return std::abs(v) <= float(kSmall); }

// A single-precision number times 2^32, rounded to nearest (ties to even) and saturated.
Pt fixed_point(float v) {
    // For example, 1.5 becomes 6442450944. NaN would pass both range tests below and reach the
    // integer cast, so callers check that their numbers are finite first. An infinity from adding
    // two large finite numbers is saturated.
    const double scaled = std::nearbyint(double(v) * 4294967296.0);
    // As a double this limit rounds up to 2^63, the first value that no longer fits, so the
    // comparison must include equality.
    if (scaled >= 9223372036854775807.0) return Pt::from_raw(std::numeric_limits<std::int64_t>::max());
    if (scaled <= -9223372036854775808.0) return Pt::from_raw(std::numeric_limits<std::int64_t>::min());
    return Pt::from_raw(std::int64_t(scaled));
}

// One length split into a coefficient per unit. Several places fill it by position from a
// MathLengthSum, so a change in field order must be repeated in each of those brace lists.
struct Coefficients {
    float abs, percent, em, rem, vw, vh, vmin, vmax, ex, ch, cap, lh, rlh;
    // True when no term needs ex, ch, cap, lh or rlh. MixedLength has no place for these five, so
    // callers test this before mixed(), which would otherwise drop them silently.
    bool metrics_small() const { return small(ex) && small(ch) && small(cap) && small(lh) && small(rlh); }
    // Does not look at abs, so a sum of nothing but zeros also passes and ends as an absolute
    // length of 0.
    bool only_absolute() const {
        return small(percent) && small(em) && small(rem) && small(vw) && small(vh) && small(vmin) && small(vmax) &&
               metrics_small();
    }
    bool all_finite() const {
        for (float v : {abs, percent, em, rem, vw, vh, vmin, vmax, ex, ch, cap, lh, rlh})
            if (!std::isfinite(v)) return false;
        return true;
    }
    // Tests each term by itself, not the total, so it suits a plain value such as -2em but not a
    // calc() that subtracts.
    bool none_negative() const {
        for (float v : {abs, percent, em, rem, vw, vh, vmin, vmax, ex, ch, cap, lh, rlh})
            if (v < 0) return false;
        return true;
    }
    // Percent and em are added into one factor because both refer to a font size here: calc(50% +
    // 1em) is 1.5 times that size.
    MixedLength mixed() const {
        return {core::pt_from_f32(abs), fixed_point(percent + em), fixed_point(rem), fixed_point(vw),
                fixed_point(vh), fixed_point(vmin), fixed_point(vmax)};
    }
    // Goes back to the math reader's own type so that calc_to_length() can take the units that
    // mixed() cannot hold.
    MathLengthSum sum() const {
        MathLengthSum d;
        d.abs = abs; d.percent = percent; d.em = em; d.rem = rem; d.ex = ex; d.ch = ch; d.cap = cap; d.lh = lh;
        d.rlh = rlh; d.vw = vw; d.vh = vh; d.vmin = vmin; d.vmax = vmax;
        d.kind = LengthKind::Mixed;
        return d;
    }
};

// The whole text as one math sum of length-like terms; a plain number only when it is (nearly) zero.
std::optional<Coefficients> parse_dimension_sum(std::string_view text) {
    auto v = parse_math_text(css_syntax::trim_unicode(text));
    if (!v) return std::nullopt;
    // The conversion finishes before the assignment replaces the object that typed points into.
    if (auto typed = std::get_if<TypedNumber>(&*v)) *v = math_value_to_dimension(*typed);
    // A bare 0 becomes a sum of zeros, while a bare 5 has no unit and is refused.
    if (auto n = std::get_if<MathNumber>(&*v)) {
        if (std::abs(n->value) > float(kSmall)) return std::nullopt;
        return Coefficients{};
    }
    // Other results of the math reader, a MathClamp among them, give nothing. That is why
    // parse_font_size() tries the bounded form before this one.
    auto d = std::get_if<MathLengthSum>(&*v);
    if (!d) return std::nullopt;
    return Coefficients{d->abs, d->percent, d->em, d->rem, d->vw, d->vh, d->vmin, d->vmax,
                        d->ex,  d->ch,      d->cap, d->lh, d->rlh};
}

// min(), max() or clamp() whose bounds are absolute around a sum of em, rem, percent and viewport terms (say
// max(24px, 2em) or clamp(20px, 1em + 2vw, 40px)): the math reader keeps the sum with its bounds, which the plain
// dimension sum cannot hold. Mixed with the bounds; nothing for any other text.
std::optional<FontSize> parse_bounded_font_size(std::string_view folded) {
    // A bounded value needs a function call, so plain text such as 12px skips a pass through the
    // math reader.
    if (folded.find('(') == std::string_view::npos) return std::nullopt;
    const auto v = parse_math_text(css_syntax::trim_unicode(folded));
    if (!v) return std::nullopt;
    const auto* m = std::get_if<MathClamp>(&*v);
    if (!m) return std::nullopt;
    const MathLengthSum& d = m->value;
    const Coefficients c{d.abs, d.percent, d.em, d.rem, d.vw, d.vh, d.vmin, d.vmax, d.ex, d.ch, d.cap, d.lh, d.rlh};
    // The units that depend on font metrics are refused as well, because the result is stored as a
    // MixedLength.
    if (!c.all_finite() || !c.metrics_small()) return std::nullopt;
    // A missing bound is allowed: max(24px, 2em) has a lower bound and no upper one. Bounds that
    // are present must be finite before they become fixed-point numbers.
    if ((m->min && !std::isfinite(*m->min)) || (m->max && !std::isfinite(*m->max))) return std::nullopt;
    auto finite = [](const core::BoundParts& p) {
        return std::isfinite(p.percent) && std::isfinite(p.em) && std::isfinite(p.rem);
    };
    if (!finite(m->min_parts) || !finite(m->max_parts)) return std::nullopt;
    FontSize out = FontSize::of(FontSize::Kind::Mixed);
    out.mixed = c.mixed();
    // A bound and its percent, em and rem parts are copied together or not at all. In clamp(20px,
    // 1em + 2vw, 40px) the bounds become 15 pt and 30 pt.
    if (m->min) {
        out.mixed_min = core::pt_from_f32(*m->min);
        out.mixed_min_parts = m->min_parts;
    }
    if (m->max) {
        out.mixed_max = core::pt_from_f32(*m->max);
        out.mixed_max_parts = m->max_parts;
    }
    return out;
}

// Tells 2em from 2rem, which ends in the same two letters. Without the second test, 2rem would be
// read through its em coefficient, which is 0.
bool ends_with_em(std::string_view t) { return t.ends_with("em") && !t.ends_with("rem"); }

// A plain number as the standard parser reads it, inf and nan words included.
std::optional<double> standard_number(std::string_view t) {
    t = css_syntax::trim_unicode(t);
    if (t.empty()) return std::nullopt;
    std::string_view body = t;
    if (body.front() == '+' || body.front() == '-') body.remove_prefix(1);
    const std::string lower = css_syntax::ascii_lower(body);
    // The sign is taken from t because body has already lost it.
    if (lower == "inf" || lower == "infinity") return t.front() == '-' ? -HUGE_VAL : HUGE_VAL;
    if (lower == "nan") return std::nan("");
    return parse_decimal(t);
}

// Fallback for when a value parser has refused the text. With var() present the typed field is
// emptied and the text kept; otherwise both stay as they were and the declaration is invalid. The
// field type is left open because some fields are optionals and font_style is not.
bool deferred_store(std::string_view folded, auto& field, std::optional<std::string>& deferred) {
    if (!has_var(folded)) return false;
    field = {};
    deferred = std::string(folded);
    return true;
}

}  // namespace

// Tries keywords, then bounded functions, then a sum of units. Text with a parenthesis follows
// looser sign rules than a plain value.
std::optional<FontSize> parse_font_size(std::string_view text) {
    const std::string f = lower_trimmed(text);
    if (f.empty()) return std::nullopt;
    using K = FontSize::Kind;
    // Sizes are given in thousandths of a point: medium is 12000, that is 12 pt or 16px.
    auto absolute = [](std::int64_t milli) { return FontSize::of(K::Absolute, core::pt_from_milli(milli)); };
    if (f == "0" || f == "+0") return absolute(0);
    if (f == "xx-small") return absolute(6750);
    if (f == "x-small") return absolute(7500);
    if (f == "small") return absolute(9750);
    if (f == "medium") return absolute(12000);
    if (f == "large") return absolute(13500);
    if (f == "x-large") return absolute(18000);
    if (f == "xx-large") return absolute(24000);
    if (f == "xxx-large") return absolute(36000);
    if (f == "smaller") return FontSize::of(K::Factor, fixed_point(0.8f));
    if (f == "larger") return FontSize::of(K::Factor, fixed_point(1.2f));
    if (f == "inherit" || f == "unset" || f == "revert" || f == "revert-layer") return FontSize::of(K::Inherit);
    if (f == "initial") return FontSize::of(K::Initial);
    if (auto bounded = parse_bounded_font_size(f)) return bounded;
    auto c = parse_dimension_sum(f);
    if (!c || !c->all_finite()) return std::nullopt;
    // Used when a term needs font metrics, such as 2ex. If the conversion gives anything but a
    // font-relative length, the size is refused.
    auto relative = [&]() -> std::optional<FontSize> {
        auto l = calc_to_length(c->sum());
        if (!l || !l->is<core::CssLength::FontRelative>()) return std::nullopt;
        FontSize out = FontSize::of(K::FontRelative);
        out.relative = l->get_if<core::CssLength::FontRelative>()->value;
        return out;
    };
    // Negative terms are allowed inside a function: calc(2em - 4px) has a negative absolute part,
    // yet its total depends on a font size not known here.
    if (f.find('(') != std::string::npos) {
        if (c->metrics_small()) {
            FontSize out = FontSize::of(K::Mixed);
            out.mixed = c->mixed();
            return out;
        }
        return relative();
    }
    if (!c->none_negative()) return std::nullopt;
    if (!c->metrics_small()) return relative();
    // The suffix tests run before only_absolute(), so 0% and 0em stay factors of 0. 150% and 1.5em
    // both give the factor 1.5.
    if (f.ends_with("%")) return FontSize::of(K::Factor, fixed_point(c->percent));
    if (ends_with_em(f)) return FontSize::of(K::Factor, fixed_point(c->em));
    if (c->only_absolute()) return FontSize::of(K::Absolute, core::pt_from_f32(c->abs));
    // What remains are root and viewport units, such as 2rem or 3vw.
    FontSize out = FontSize::of(K::Mixed);
    out.mixed = c->mixed();
    return out;
}

std::optional<LineHeight> parse_line_height(std::string_view text) {
    const std::string f = lower_trimmed(text);
    using K = LineHeight::Kind;
    if (f == "normal") return LineHeight::of(K::Normal);
    if (f == "inherit" || f == "unset" || f == "revert" || f == "revert-layer") return LineHeight::of(K::Inherit);
    if (f == "initial") return LineHeight::of(K::Initial);
    // Plain numbers must be caught before the length parser, which refuses 1.5 for lack of a unit
    // and would turn 0 into a length. They are kept as multipliers.
    if (auto n = standard_number(f)) {
        // Written as a negated test so that NaN is refused too; *n < 0 would let it through.
        if (!(*n >= 0)) return std::nullopt;
        LineHeight out = LineHeight::of(K::Number);
        out.number = float(*n);
        return out;
    }
    auto c = parse_dimension_sum(f);
    // Terms in ex, ch, cap, lh or rlh end here, since none of the kinds filled below can hold
    // them.
    if (!c || !c->all_finite() || !c->metrics_small()) return std::nullopt;
    LineHeight out;
    // A function is stored as Mixed even when it holds a single unit, and skips the sign test
    // because the total is not known yet.
    if (f.find('(') != std::string::npos) {
        out.kind = K::Mixed;
        out.mixed = c->mixed();
        return out;
    }
    if (!c->none_negative()) return std::nullopt;
    if (f.ends_with("%")) {
        out.kind = K::Factor;
        out.value = fixed_point(c->percent);
    } else if (ends_with_em(f)) {
        out.kind = K::Factor;
        out.value = fixed_point(c->em);
    } else if (c->only_absolute()) {
        out.kind = K::Absolute;
        out.value = core::pt_from_f32(c->abs);
    } else {
        out.kind = K::Mixed;
        out.mixed = c->mixed();
    }
    return out;
}

// A readable value clears the deferred text and a deferred text clears the value, so the
// declaration handled last decides alone.
bool parse_font_size_property(SpecifiedStyle& s, std::string_view value) {
    const std::string f = lower_trimmed(value);
    if (auto v = parse_font_size(f)) {
        s.font_size = *v;
        s.font_size_deferred.reset();
        return true;
    }
    return deferred_store(f, s.font_size, s.font_size_deferred);
}

bool parse_line_height_property(SpecifiedStyle& s, std::string_view value) {
    const std::string f = lower_trimmed(value);
    if (auto v = parse_line_height(f)) {
        s.line_height = *v;
        s.line_height_deferred.reset();
        return true;
    }
    return deferred_store(f, s.line_height, s.line_height_deferred);
}

bool parse_font_size_adjust_property(SpecifiedStyle& s, std::string_view value) {
    const std::string f = lower_trimmed(value);
    using K = FontSizeAdjust::Kind;
    if (f == "none") s.font_size_adjust = FontSizeAdjust{K::None, {}};
    else if (f == "inherit" || f == "unset" || f == "revert") s.font_size_adjust = FontSizeAdjust{K::Inherit, {}};
    else if (f == "initial") s.font_size_adjust = FontSizeAdjust{K::Initial, {}};
    else if (f == "revert-layer") return true;
    else {
        auto n = standard_number(f);
        // Checked before fixed_point(), which cannot take NaN. Infinity and negative numbers make
        // the declaration invalid.
        if (!n || !std::isfinite(*n) || *n < 0) return false;
        s.font_size_adjust = FontSizeAdjust{K::Number, fixed_point(float(*n))};
    }
    return true;
}

std::optional<FontWeight> parse_font_weight(std::string_view text) {
    const std::string f = lower_trimmed(text);
    if (f.empty()) return std::nullopt;
    using K = FontWeight::Kind;
    if (f == "inherit" || f == "unset" || f == "revert" || f == "revert-layer") return FontWeight{K::Inherit};
    if (f == "initial") return FontWeight{K::Initial};
    if (f == "bolder") return FontWeight{K::Bolder};
    if (f == "lighter") return FontWeight{K::Lighter};
    // Reached after the relative and CSS-wide words are ruled out; whatever this parser refuses is
    // no weight.
    auto [ok, weight] = parse_font_weight_keyword(f);
    if (!ok) return std::nullopt;
    return FontWeight{K::Absolute, weight};
}

// The first number is 0 for normal, 1 for italic and 2 for oblique; the second is the slant in
// hundredths of a degree, 1400 being 14 degrees. A default FontStyle is unset and here means that
// the text was not understood.
FontStyle parse_font_style(std::string_view text) {
    const std::string f = lower_trimmed(text);
    if (f == "normal") return FontStyle{0, 1400};
    if (f == "italic") return FontStyle{1, 1400};
    if (f == "oblique") return FontStyle{2, 1400};
    if (f.size() >= 8 && f.starts_with("oblique ")) {
        auto radians = parse_angle(std::string_view(f).substr(8));
        if (!radians) return FontStyle{};
        // Converts radians to degrees and limits them to a quarter turn either way: oblique 20deg
        // is stored as 2000 and oblique 100deg as 9000.
        const float degrees = std::clamp(*radians * 57.29578f, -90.0f, 90.0f);
        const double hundredths = std::round(double(degrees * 100.0f));
        return FontStyle{2, std::int16_t(std::clamp(hundredths, -32768.0, 32767.0))};
    }
    return FontStyle{};
}

bool parse_font_weight_property(SpecifiedStyle& s, std::string_view value) {
    const std::string f = lower_trimmed(value);
    if (auto w = parse_font_weight(f)) {
        s.font_weight = *w;
        s.font_weight_deferred.reset();
        return true;
    }
    return deferred_store(f, s.font_weight, s.font_weight_deferred);
}

bool parse_font_style_property(SpecifiedStyle& s, std::string_view value) {
    const std::string f = lower_trimmed(value);
    // These words must be handled before parse_font_style(), which would answer them with an unset
    // style, the sign of failure. Here unset is the wanted value: it stands for inheriting, while
    // initial is written out as normal.
    if (f == "inherit" || f == "unset" || f == "revert" || f == "revert-layer" || f == "initial") {
        s.font_style = f == "initial" ? FontStyle{0, 1400} : FontStyle{};
        s.font_style_deferred.reset();
        return true;
    }
    const FontStyle style = parse_font_style(f);
    if (!style.is_unset()) {
        s.font_style = style;
        s.font_style_deferred.reset();
        return true;
    }
    return deferred_store(f, s.font_style, s.font_style_deferred);
}

bool parse_font_stretch_property(SpecifiedStyle& s, std::string_view value) {
    const std::string f = lower_trimmed(value);
    using K = FontStretch::Kind;
    if (f == "inherit" || f == "unset" || f == "revert") s.font_stretch = FontStretch{K::Inherit};
    else if (f == "initial") s.font_stretch = FontStretch{K::Initial};
    else if (f == "revert-layer") return true;
    else if (auto width = parse_font_stretch_keyword(f)) s.font_stretch = FontStretch{K::Keyword, *width};
    else return false;
    return true;
}

namespace {

// "unset", "revert" and "inherit" give 2, "initial" 3; anything else 0xFF.
std::uint8_t inherit_or_initial(std::string_view f) {
    // Does not know revert-layer, so callers deal with that word first. Codes 2 and 3 stay clear
    // of the 0 and 1 that the properties use for their own values.
    if (f == "unset" || f == "revert" || f == "inherit") return 2;
    if (f == "initial") return 3;
    return kUnsetKeyword;
}

// Lets a caller pass on a lookup result unchecked: the unset code means failure and never
// overwrites the field.
bool store_code(std::uint8_t code, std::uint8_t& field) {
    if (code == kUnsetKeyword) return false;
    field = code;
    return true;
}

}  // namespace

bool parse_font_kerning_property(SpecifiedStyle& s, std::string_view value) {
    const std::string f = lower_trimmed(value);
    if (f == "revert-layer") return true;
    if (f == "auto" || f == "normal") return store_code(1, s.font_kerning);
    if (f == "none") return store_code(0, s.font_kerning);
    return store_code(inherit_or_initial(f), s.font_kerning);
}

bool parse_font_variant_caps_property(SpecifiedStyle& s, std::string_view value) {
    const std::string f = lower_trimmed(value);
    if (f == "revert-layer") return true;
    if (f == "normal") return store_code(0, s.font_variant_caps);
    if (f == "small-caps") return store_code(1, s.font_variant_caps);
    return store_code(inherit_or_initial(f), s.font_variant_caps);
}

bool parse_font_variant_ligatures_property(SpecifiedStyle& s, std::string_view value) {
    const std::string f = lower_trimmed(value);
    if (f == "revert-layer") return true;
    if (f == "no-common-ligatures" || f == "none") return store_code(0, s.font_variant_ligatures);
    if (f == "normal") return store_code(1, s.font_variant_ligatures);
    if (inherit_or_initial(f) != kUnsetKeyword) return store_code(inherit_or_initial(f), s.font_variant_ligatures);
    // Whole words are compared, so common-ligatures discretionary-ligatures gives 1, while the
    // same letters inside no-common-ligatures do not match. A list without the word is refused.
    for (auto word : css_syntax::split_unicode_words(f))
        if (word == "common-ligatures") return store_code(1, s.font_variant_ligatures);
    return false;
}

bool parse_font_variant_property(SpecifiedStyle& s, std::string_view value) {
    const std::string f = lower_trimmed(value);
    if (f == "revert-layer") return true;
    if (f == "normal") {
        s.font_variant_ligatures = 1;
        s.font_variant_caps = 0;
        return true;
    }
    if (f == "small-caps") return store_code(1, s.font_variant_caps);
    // A CSS-wide word applies to ligatures and capitals alike, as normal does above.
    const std::uint8_t wide = inherit_or_initial(f);
    if (wide == kUnsetKeyword) return false;
    s.font_variant_ligatures = s.font_variant_caps = wide;
    return true;
}

// Reads the liga feature and nothing else, and stores it in the field that font-variant-ligatures
// also uses, so the later of the two declarations wins. Settings that do not mention liga are
// refused.
bool parse_font_feature_settings_property(SpecifiedStyle& s, std::string_view value) {
    const std::string f = lower_trimmed(value);
    if (f == "revert-layer") return true;
    if (f == "normal") return store_code(1, s.font_variant_ligatures);
    if (inherit_or_initial(f) != kUnsetKeyword) return store_code(inherit_or_initial(f), s.font_variant_ligatures);
    std::string copy = f;
    // Makes both quote styles equal so that one search finds either.
    std::replace(copy.begin(), copy.end(), '\'', '"');
    constexpr std::string_view kTag = "\"liga\"";
    if (copy == kTag) return store_code(1, s.font_variant_ligatures);
    if (copy.find(kTag) == std::string::npos) return false;
    // A text search over the whole list: 'liga' 0, 'kern' 1 switches ligatures off. With any other
    // value after the tag, or none, they are on.
    const bool off = copy.find("\"liga\" 0") != std::string::npos || copy.find("\"liga\" off") != std::string::npos;
    return store_code(off ? 0 : 1, s.font_variant_ligatures);
}

bool parse_font_synthesis_property(SpecifiedStyle& s, std::string_view value) {
    const std::string f = lower_trimmed(value);
    if (f == "none") return store_code(0, s.font_synthesis);
    if (f == "auto" || f == "weight" || f == "style" || f == "small-caps" || f == "position" || f == "initial")
        return store_code(1, s.font_synthesis);
    // Valid, but the field keeps its value.
    if (f == "inherit" || f == "unset" || f == "revert" || f == "revert-layer") return true;
    bool weight = false;
    std::size_t p = 0;
    while (p < f.size()) {
        while (p < f.size() && css_syntax::is_css_space(f[p])) ++p;
        std::size_t q = p;
        while (q < f.size() && !css_syntax::is_css_space(f[q])) ++q;
        if (q == p) break;
        const std::string_view word = std::string_view(f).substr(p, q - p);
        // One unknown word makes the whole list invalid, and nothing has been stored by then.
        if (word != "weight" && word != "style" && word != "small-caps" && word != "position") return false;
        weight = weight || word == "weight";
        p = q;
    }
    return store_code(weight ? 1 : 0, s.font_synthesis);
}

// ---- the font shorthand

namespace {

// Also reports through len how many bytes to step over. Bytes that cannot be decoded count as one,
// so a caller that skips by len moves forward.
bool is_unicode_space_at(std::string_view t, std::size_t p, std::size_t& len) {
    auto [cp, n] = css_syntax::decode_utf8(t, p);
    len = n == 0 ? 1 : n;
    return cp == 0x0B || css_syntax::is_unicode_space(cp);
}

// A piece of the shorthand, with the byte offset just past it. The offset lets the family list be
// cut from the original text with its commas and spaces intact.
struct Component {
    std::string_view text;
    std::size_t end = 0;
};

// Splits at spaces outside quotes and parentheses, so calc(1em + 2px) stays one piece. In italic
// 12px/1.5 Foo the pieces end at 6, 15 and 19. They are views into t, which must outlive them.
std::vector<Component> font_components(std::string_view t) {
    std::vector<Component> out;
    std::size_t p = 0;
    while (p < t.size()) {
        std::size_t len = 1;
        if (is_unicode_space_at(t, p, len)) {
            p += len;
            continue;
        }
        const std::size_t start = p;
        char quote = 0;
        int depth = 0;
        bool escape = false;
        while (p < t.size()) {
            const char c = t[p];
            if (quote) {
                if (escape) escape = false;
                else if (c == '\\') escape = true;
                else if (c == quote) quote = 0;
                ++p;
                continue;
            }
            if (c == '"' || c == '\'') quote = c;
            else if (c == '(') ++depth;
            else if (c == ')') depth = std::max(0, depth - 1);
            else if (depth == 0 && is_unicode_space_at(t, p, len)) break;
            ++p;
        }
        out.push_back({t.substr(start, p - start), p});
    }
    return out;
}

// Refuses unitless numbers, so that a number before the size is left to the weight. A bare 700
// would fail in parse_font_size() anyway, but a bare 0 would pass there as a size.
std::optional<FontSize> parse_shorthand_font_size(std::string_view text) {
    if (standard_number(text)) return std::nullopt;
    return parse_font_size(text);
}

}  // namespace

// Finds the size first, since it divides the text: style and weight words stand before it, an
// optional line height and the family list after it.
std::optional<FontShorthand> parse_font_shorthand(std::string_view value) {
    const std::string_view t = css_syntax::trim_unicode(value);
    if (t.empty()) return std::nullopt;
    const std::string f = css_syntax::ascii_lower(t);
    FontShorthand out;
    // The system font names are treated exactly like initial.
    if (f == "caption" || f == "icon" || f == "menu" || f == "message-box" || f == "small-caption" ||
        f == "status-bar" || f == "initial") {
        out.size = FontSize::of(FontSize::Kind::Initial);
        out.line_height = LineHeight::of(LineHeight::Kind::Initial);
        out.style = FontStyle{0, 1400};
        out.weight = FontWeight{FontWeight::Kind::Initial};
        out.family = FontFamily{FontFamily::Kind::Initial, {}};
        return out;
    }
    if (f == "inherit" || f == "unset" || f == "revert" || f == "revert-layer") {
        out.size = FontSize::of(FontSize::Kind::Inherit);
        out.line_height = LineHeight::of(LineHeight::Kind::Inherit);
        // A placeholder: parse_font_property() swaps it for an unset style when the whole
        // shorthand inherits.
        out.style = FontStyle{0, 1400};
        out.weight = FontWeight{FontWeight::Kind::Inherit};
        out.family = FontFamily{FontFamily::Kind::Inherit, {}};
        return out;
    }
    const auto comps = font_components(t);
    std::optional<std::size_t> size_index;
    std::size_t family_start = 0;
    // The shorthand resets a line height that it does not mention.
    out.line_height = LineHeight::of(LineHeight::Kind::Normal);
    for (std::size_t i = 0; i < comps.size() && !size_index; ++i) {
        const std::string_view c = comps[i].text;
        // Handles 12px/1.5 in one piece. If either half fails, the search goes on, and the piece
        // is judged as a style or weight word should a size follow.
        if (auto parts = split_once_top_level_slash(c)) {
            auto size = parse_shorthand_font_size(parts->first);
            auto lh = parse_line_height(parts->second);
            if (size && lh) {
                out.size = *size;
                out.line_height = *lh;
                size_index = i;
                family_start = comps[i].end;
            }
            continue;
        }
        // Handles 12px/ 1.5, where the line height is the next piece and the family starts after
        // that.
        if (c.size() > 1 && c.back() == '/') {
            auto size = parse_shorthand_font_size(c.substr(0, c.size() - 1));
            if (size && i + 1 < comps.size()) {
                if (auto lh = parse_line_height(comps[i + 1].text)) {
                    out.size = *size;
                    out.line_height = *lh;
                    size_index = i;
                    family_start = comps[i + 1].end;
                }
            }
            continue;
        }
        auto size = parse_shorthand_font_size(c);
        if (!size) continue;
        out.size = *size;
        size_index = i;
        family_start = comps[i].end;
        // Handles 12px /1.5 and 12px / 1.5. The size is already settled here, so a missing or bad
        // line height makes the whole shorthand invalid.
        if (i + 1 < comps.size() && comps[i + 1].text.starts_with("/")) {
            if (comps[i + 1].text == "/") {
                if (i + 2 >= comps.size()) return std::nullopt;
                auto lh = parse_line_height(comps[i + 2].text);
                if (!lh) return std::nullopt;
                out.line_height = *lh;
                family_start = comps[i + 2].end;
            } else {
                auto lh = parse_line_height(comps[i + 1].text.substr(1));
                if (!lh) return std::nullopt;
                out.line_height = *lh;
                family_start = comps[i + 1].end;
            }
        }
    }
    if (!size_index) return std::nullopt;
    out.style = FontStyle{0, 1400};
    out.weight = FontWeight{FontWeight::Kind::Initial};
    for (std::size_t i = 0; i < *size_index; ++i) {
        const std::string word = lower_trimmed(comps[i].text);
        if (word == "normal") continue;
        // An angle belongs to the word before it, so both pieces are taken: oblique 20deg 12px Foo
        // gives 2000. In oblique bold 12px Foo the joined text fails, and the two words are read
        // one by one.
        if (word == "oblique" && i + 1 < *size_index) {
            const FontStyle st = parse_font_style("oblique " + std::string(css_syntax::trim_unicode(comps[i + 1].text)));
            if (!st.is_unset()) {
                out.style = st;
                ++i;
                continue;
            }
        }
        // Accepted so that they do not reach the weight parser, which would make the shorthand
        // invalid.
        if (word == "ultra-condensed" || word == "extra-condensed" || word == "condensed" ||
            word == "semi-condensed" || word == "semi-expanded" || word == "expanded" || word == "extra-expanded" ||
            word == "ultra-expanded" || word == "small-caps")
            continue;
        const FontStyle st = parse_font_style(word);
        if (!st.is_unset()) {
            out.style = st;
            continue;
        }
        // The last reading to be tried, so a word that is no weight either ends the parse. Of two
        // weights the later one stays.
        auto w = parse_font_weight(word);
        if (!w) return std::nullopt;
        out.weight = *w;
    }
    // Everything after the size and line height, commas included. If nothing is left, as in a bare
    // 12px, the family parser returns nothing and the shorthand is invalid.
    out.family_text = css_syntax::trim_unicode(t.substr(family_start));
    auto family = parse_font_family_property(out.family_text);
    if (!family) return std::nullopt;
    out.family = std::move(*family);
    return out;
}

bool parse_font_property(SpecifiedStyle& s, std::string_view value) {
    const std::string_view t = css_syntax::trim_unicode(value);
    // A var() anywhere defers the whole shorthand: "12px var(--f)" must not read var(--f) as a family name.
    const bool holds_var = has_var(css_syntax::ascii_lower(t));
    auto parsed = holds_var ? std::nullopt : parse_font_shorthand(t);
    if (!parsed) {
        if (!holds_var) return false;
        // The same marked text goes into all five deferred fields. The marker tells it apart from
        // a longhand's own deferred value, as it holds the whole shorthand and not one property.
        const std::string deferred = std::string(kFontShorthandMarker) + std::string(t);
        s.font_style = {};
        s.font_weight.reset();
        s.font_size.reset();
        s.line_height.reset();
        s.font_family.reset();
        s.font_style_deferred = s.font_weight_deferred = s.font_size_deferred = s.line_height_deferred =
            s.font_family_deferred = deferred;
        return true;
    }
    // All four parts must inherit. In 12px inherit the family alone does, while the size is a
    // fixed 9 pt, so the other properties are reset to initial.
    const bool inherit = parsed->size.kind == FontSize::Kind::Inherit &&
                         parsed->weight.kind == FontWeight::Kind::Inherit &&
                         parsed->line_height.kind == LineHeight::Kind::Inherit &&
                         parsed->family.kind == FontFamily::Kind::Inherit;
    s.font_size = parsed->size;
    s.line_height = parsed->line_height;
    s.font_weight = parsed->weight;
    s.font_family = std::move(parsed->family);
    s.font_style = inherit ? FontStyle{} : parsed->style;
    // The codes that inherit_or_initial() uses: 2 to inherit, 3 for initial.
    const std::uint8_t wide = inherit ? 2 : 3;
    // The properties from here on get no value from the shorthand text, but it still resets them,
    // so earlier declarations of them no longer count.
    s.font_stretch = FontStretch{inherit ? FontStretch::Kind::Inherit : FontStretch::Kind::Initial};
    s.font_size_adjust = FontSizeAdjust{inherit ? FontSizeAdjust::Kind::Inherit : FontSizeAdjust::Kind::Initial, {}};
    s.font_kerning = s.font_variant_ligatures = s.font_variant_caps = wide;
    // Drops text kept by earlier var() declarations, which would otherwise stand beside the new
    // values.
    s.font_style_deferred.reset();
    s.font_weight_deferred.reset();
    s.font_size_deferred.reset();
    s.line_height_deferred.reset();
    s.font_family_deferred.reset();
    return true;
}

}  // namespace quirewell::style
