/*
 * Evaluates CSS numeric expressions such as calc(), min(), clamp() and round() while parsing them,
 * and turns the result into a stored length. A recursive descent through sum, product and value
 * shares one MathCursor, which carries the position, the nesting depth and the switch for
 * functions other than calc(). Values travel as a plain number, a sum with one coefficient per
 * length unit, a clamp around such a sum, or a number with unit exponents. What depends on layout
 * is kept as a sum or clamp, and a combination that cannot be represented gives an absent result
 * that callers pass up. Absolute lengths are in points and percentages are fractions, so 50% is
 * 0.5.
 */
#include "style/css_math.h"

#include <cmath>
#include <limits>
#include <string>

#include "core/pt.h"
#include "css_syntax/css_scan.h"
#include "style/limits.h"

namespace quirewell::style {

namespace {

// Coefficients at or below this size count as not present. Percentages are stored as fractions, so
// for them the threshold is 0.0001%.
constexpr float kNearZero = 1e-6f;
constexpr float kDivisionGuard = 1.1920929e-07f;  // 2^-23
constexpr float kMaxFinite = std::numeric_limits<float>::max();

bool near_zero(float v) { return std::fabs(v) <= kNearZero; }
bool is_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void skip_space(MathCursor& c) {
    while (c.position < c.text.size() && is_space(c.text[c.position])) ++c.position;
}
bool at(const MathCursor& c, char ch) { return c.position < c.text.size() && c.text[c.position] == ch; }

// Lengths that are not absolute (any coefficient other than abs above near zero).
bool only_abs(const MathLengthSum& s) {
    // Starts at 1 to skip the absolute slot. A sum whose coefficients are all zero passes too, so
    // 0em counts as an absolute zero.
    for (std::size_t i = 1; i < MathLengthSum::kCount; ++i)
        if (!near_zero(s.at(i))) return false;
    return true;
}

MathLengthSum scaled(MathLengthSum s, float k) {
    for (std::size_t i = 0; i < MathLengthSum::kCount; ++i) s.at(i) *= k;
    return s;
}

core::BoundParts scaled(core::BoundParts p, float k) { return {p.percent * k, p.em * k, p.rem * k}; }

MathClamp scaled(MathClamp c, float k) {
    c.value = scaled(c.value, k);
    if (c.min) *c.min *= k;
    if (c.max) *c.max *= k;
    c.min_parts = scaled(c.min_parts, k);
    c.max_parts = scaled(c.max_parts, k);
    // A negative factor reverses the order of the bounds: limits 10 and 20 times -1 become -10 and
    // -20, so the old maximum has to become the new minimum. The relative parts belong to their
    // bounds and move with them.
    if (k < 0) {
        std::swap(c.min, c.max);
        std::swap(c.min_parts, c.max_parts);
    }
    return c;
}

// Brings a typed number that is really a plain number or a single length into that form. Callers
// can then test the alternatives directly and treat a remaining TypedNumber as a compound or
// non-length unit.
MathValue normalised(const MathValue& v) {
    if (const auto* t = std::get_if<TypedNumber>(&v)) return math_value_to_dimension(*t);
    return v;
}

std::optional<MathValue> negate(const MathValue& v) {
    if (const auto* n = std::get_if<MathNumber>(&v)) return MathNumber{-n->value};
    if (const auto* s = std::get_if<MathLengthSum>(&v)) return scaled(*s, -1.0f);
    // Goes through scaled() so that the bounds change places along with their signs.
    if (const auto* c = std::get_if<MathClamp>(&v)) return scaled(*c, -1.0f);
    TypedNumber t = std::get<TypedNumber>(v);
    t.value = -t.value;
    return t;
}

// One unit and its conversion: the canonical value is literal * factor / divisor. The slot selects
// a sum coefficient for lengths and an exponent for the rest; kind is read for lengths only.
struct UnitRow {
    std::string_view unit;
    MathUnit slot;
    float factor;
    float divisor;
    LengthKind kind;
};

// Canonical units are points, radians, seconds, hertz and dots per px, so 16px is 12 and 96dpi is
// 1. Viewport units become fractions, 50vw being 0.5. Names are lower case because the parser
// lowers the unit before the lookup.
constexpr UnitRow kUnits[] = {
    {"px", MathUnit::Absolute, 0.75f, 1, LengthKind::Absolute},
    {"pt", MathUnit::Absolute, 1, 1, LengthKind::Absolute},
    {"pc", MathUnit::Absolute, 12, 1, LengthKind::Absolute},
    {"in", MathUnit::Absolute, 72, 1, LengthKind::Absolute},
    {"cm", MathUnit::Absolute, 28.346457f, 1, LengthKind::Absolute},
    {"mm", MathUnit::Absolute, 2.8346457f, 1, LengthKind::Absolute},
    {"q", MathUnit::Absolute, 0.70866144f, 1, LengthKind::Absolute},
    {"em", MathUnit::Em, 1, 1, LengthKind::Em},
    {"rem", MathUnit::Rem, 1, 1, LengthKind::Rem},
    {"vw", MathUnit::Vw, 1, 100, LengthKind::Viewport},
    {"vh", MathUnit::Vh, 1, 100, LengthKind::Viewport},
    {"vmin", MathUnit::Vmin, 1, 100, LengthKind::Viewport},
    {"vmax", MathUnit::Vmax, 1, 100, LengthKind::Viewport},
    {"ex", MathUnit::Ex, 1, 1, LengthKind::FontRelative},
    {"ch", MathUnit::Ch, 1, 1, LengthKind::FontRelative},
    {"cap", MathUnit::Cap, 1, 1, LengthKind::FontRelative},
    {"lh", MathUnit::Lh, 1, 1, LengthKind::FontRelative},
    {"rlh", MathUnit::Rlh, 1, 1, LengthKind::FontRelative},
    {"deg", MathUnit::Angle, 0.017453292f, 1, LengthKind::FromTyped},
    {"grad", MathUnit::Angle, 3.14159274f, 200, LengthKind::FromTyped},
    {"rad", MathUnit::Angle, 1, 1, LengthKind::FromTyped},
    {"turn", MathUnit::Angle, 6.2831855f, 1, LengthKind::FromTyped},
    {"s", MathUnit::Time, 1, 1, LengthKind::FromTyped},
    {"ms", MathUnit::Time, 1, 1000, LengthKind::FromTyped},
    {"hz", MathUnit::Frequency, 1, 1, LengthKind::FromTyped},
    {"khz", MathUnit::Frequency, 1000, 1, LengthKind::FromTyped},
    {"x", MathUnit::Resolution, 1, 1, LengthKind::FromTyped},
    {"dppx", MathUnit::Resolution, 1, 1, LengthKind::FromTyped},
    {"dpi", MathUnit::Resolution, 1, 96, LengthKind::FromTyped},
    {"dpcm", MathUnit::Resolution, 2.54f, 96, LengthKind::FromTyped},
    {"fr", MathUnit::Flex, 1, 1, LengthKind::FromTyped},
};

// Which MathLengthSum coefficient a length unit slot fills.
std::optional<std::size_t> coefficient_of(MathUnit unit) {
    // These indices must agree with the field order in MathLengthSum::at() and with
    // kCoefficientUnits. Several loops also rely on the grouping: 0 to 3 are points, percent, em
    // and rem, while 4 and up are viewport and font-metric units. An absent result marks a unit
    // that is tracked by exponent.
    switch (unit) {
        case MathUnit::Absolute: return 0;
        case MathUnit::Percent: return 1;
        case MathUnit::Em: return 2;
        case MathUnit::Rem: return 3;
        case MathUnit::Vw: return 4;
        case MathUnit::Vh: return 5;
        case MathUnit::Vmin: return 6;
        case MathUnit::Vmax: return 7;
        case MathUnit::Ex: return 8;
        case MathUnit::Ch: return 9;
        case MathUnit::Cap: return 10;
        case MathUnit::Lh: return 11;
        case MathUnit::Rlh: return 12;
        default: return std::nullopt;
    }
}

// The inverse of coefficient_of(), used to turn a single coefficient back into a unit exponent.
constexpr MathUnit kCoefficientUnits[MathLengthSum::kCount] = {
    MathUnit::Absolute, MathUnit::Percent, MathUnit::Em, MathUnit::Rem, MathUnit::Vw,  MathUnit::Vh, MathUnit::Vmin,
    MathUnit::Vmax,     MathUnit::Ex,      MathUnit::Ch, MathUnit::Cap, MathUnit::Lh, MathUnit::Rlh};

// Expects the cursor on a digit or a dot; signs are consumed by parse_calc_value. A failure may
// leave the cursor moved, which is harmless because the callers give up the whole parse.
std::optional<MathValue> parse_number_literal(MathCursor& c) {
    const std::string_view text = c.text;
    std::size_t p = c.position;
    const std::size_t start = p;
    while (p < text.size() && is_digit(text[p])) ++p;
    const bool int_digits = p > start;
    if (p < text.size() && text[p] == '.') {
        if (p + 1 < text.size() && is_digit(text[p + 1])) {
            ++p;
            while (p < text.size() && is_digit(text[p])) ++p;
        } else if (int_digits) {
            ++p;  // "1." is 1; the unit may follow
        } else {
            return std::nullopt;
        }
    }
    // An "e" starts an exponent only when a digit follows, after an optional sign. So 2e3 is 2000,
    // while in 2em the "e" is left for the unit.
    if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
        std::size_t q = p + 1;
        if (q < text.size() && (text[q] == '+' || text[q] == '-')) ++q;
        if (q < text.size() && is_digit(text[q])) {
            while (q < text.size() && is_digit(text[q])) ++q;
            p = q;
        }
    }
    std::string literal(text.substr(start, p - start));
    // A trailing dot is dropped before conversion, so "1." is handed over as "1". The literal
    // cannot be empty here, since a lone dot has already been refused.
    if (literal.back() == '.') literal.pop_back();
    const auto value = css_syntax::parse_css_float(literal);
    if (!value) return std::nullopt;
    c.position = p;
    if (p < text.size() && is_letter(text[p])) {
        std::size_t q = p;
        while (q < text.size() && is_letter(text[q])) ++q;
        const std::string unit = css_syntax::ascii_lower(text.substr(p, q - p));
        c.position = q;
        // The longest names in the table have four letters, so a longer run cannot match.
        if (unit.size() > 4) return std::nullopt;
        for (const UnitRow& row : kUnits) {
            if (row.unit != unit) continue;
            float v = *value * row.factor;
            // Dividing by 100 or 1000 rounds once, whereas a factor such as 0.01 would already be
            // inexact as a float.
            if (row.divisor != 1) v = v / row.divisor;
            if (auto idx = coefficient_of(row.slot)) {
                MathLengthSum s;
                s.at(*idx) = v;
                s.kind = row.kind;
                return s;
            }
            // Conversion can overflow, as in 1e38khz with its factor of 1000. Sums are not tested
            // here; length_from_math checks their coefficients at the end.
            if (!std::isfinite(v)) return std::nullopt;
            TypedNumber t;
            t.value = v;
            t.exponents[std::size_t(row.slot)] = 1;
            return t;
        }
        return std::nullopt;
    }
    if (p < text.size() && text[p] == '%') {
        c.position = p + 1;
        MathLengthSum s;
        s.percent = *value / 100.0f;
        s.kind = LengthKind::Percent;
        return s;
    }
    return MathNumber{*value};
}

// Multiplies or divides in two stages. Plain numbers and scaling by a number are handled directly,
// which keeps mixed sums and clamps intact; what remains is computed on typed numbers by adding or
// subtracting unit exponents.
std::optional<MathValue> multiply(const MathValue& l, const MathValue& r, bool divide) {
    const MathValue a = normalised(l), b = normalised(r);
    const auto* an = std::get_if<MathNumber>(&a);
    const auto* bn = std::get_if<MathNumber>(&b);
    if (!divide) {
        if (an && bn) {
            const float v = an->value * bn->value;
            if (!std::isfinite(v)) return std::nullopt;
            return MathNumber{v};
        }
        if (an || bn) {
            const float k = an ? an->value : bn->value;
            const MathValue& other = an ? b : a;
            if (const auto* s = std::get_if<MathLengthSum>(&other)) return scaled(*s, k);
            if (const auto* cl = std::get_if<MathClamp>(&other)) return scaled(*cl, k);
        }
    } else if (bn && std::fabs(bn->value) > kDivisionGuard) {
        if (an) {
            const float v = an->value / bn->value;
            if (!std::isfinite(v)) return std::nullopt;
            return MathNumber{v};
        }
        // Scaling by the reciprocal lets clamps reuse the swap for negative factors: dividing
        // limits 10 and 20 by -2 gives -10 and -5.
        const float reciprocal = 1.0f / bn->value;
        if (const auto* s = std::get_if<MathLengthSum>(&a)) return scaled(*s, reciprocal);
        if (const auto* cl = std::get_if<MathClamp>(&a)) return scaled(*cl, reciprocal);
    }
    // Reached for length by length, number divided by length, other typed units, and a divisor too
    // close to zero. A clamp or a sum of several units has no typed form, so it is refused here.
    const auto ta = math_value_to_typed(a);
    const auto tb = math_value_to_typed(b);
    if (!ta || !tb) return std::nullopt;
    TypedNumber out;
    if (divide) {
        if (std::fabs(tb->value) <= kDivisionGuard) return std::nullopt;
        out.value = ta->value / tb->value;
    } else {
        out.value = ta->value * tb->value;
    }
    if (!std::isfinite(out.value)) return std::nullopt;
    for (std::size_t i = 0; i < kMathUnitCount; ++i) {
        // Computed in int because the stored exponents are eight bits wide and a long chain of
        // products could wrap around.
        const int e = divide ? int(ta->exponents[i]) - int(tb->exponents[i]) : int(ta->exponents[i]) + int(tb->exponents[i]);
        if (e < -128 || e > 127) return std::nullopt;
        out.exponents[i] = std::int8_t(e);
    }
    // Units that cancel leave a plain number: 10px / 5px is 7.5 / 3.75 = 2 with exponent 1 - 1 =
    // 0. A product such as 2px * 3px keeps exponent 2 and stays typed.
    return math_value_to_dimension(out);
}

// FromTyped is neutral, so the other side decides. The kind matters once the coefficients cancel:
// 50% - 50% has nothing left but its kind to say that it is a percentage.
LengthKind merge_kind(LengthKind a, LengthKind b) {
    if (a == LengthKind::FromTyped) return b;
    if (b == LengthKind::FromTyped) return a;
    return a == b ? a : LengthKind::Mixed;
}

// Adding a constant to a clamp moves the value and both bounds by the same amount, which leaves
// the choice between them unchanged. A relative addend is refused, and the relative parts of the
// bounds need no change.
std::optional<MathValue> shift_bounds(MathClamp c, const MathLengthSum& s) {
    if (!only_abs(s)) return std::nullopt;
    if (c.min) *c.min += s.abs;
    if (c.max) *c.max += s.abs;
    c.value.abs += s.abs;
    return c;
}

std::optional<MathValue> add(const MathValue& l, const MathValue& r) {
    const MathValue a = normalised(l), b = normalised(r);
    const auto* an = std::get_if<MathNumber>(&a);
    const auto* bn = std::get_if<MathNumber>(&b);
    if (an && bn) return MathNumber{an->value + bn->value};
    if (an) {
        // A unitless zero may stand beside a length or clamp, so 0 + 5px is 5px, but it may not be
        // added to an angle, a time or another typed unit.
        if (std::holds_alternative<TypedNumber>(b) || !near_zero(an->value)) return std::nullopt;
        return b;
    }
    if (bn) {
        if (std::holds_alternative<TypedNumber>(a) || !near_zero(bn->value)) return std::nullopt;
        return a;
    }
    const auto* as = std::get_if<MathLengthSum>(&a);
    const auto* bs = std::get_if<MathLengthSum>(&b);
    if (as && bs) {
        MathLengthSum out = *as;
        for (std::size_t i = 0; i < MathLengthSum::kCount; ++i) out.at(i) += bs->at(i);
        out.kind = merge_kind(as->kind, bs->kind);
        return out;
    }
    const auto* ac = std::get_if<MathClamp>(&a);
    const auto* bc = std::get_if<MathClamp>(&b);
    if (as && bc) return shift_bounds(*bc, *as);
    if (ac && bs) return shift_bounds(*ac, *bs);
    const auto* at_ = std::get_if<TypedNumber>(&a);
    const auto* bt = std::get_if<TypedNumber>(&b);
    // Typed numbers add only when their exponents match, so 1s + 500ms works because both are held
    // in seconds, and 1s + 1deg is absent.
    if (at_ && bt && at_->exponents == bt->exponents) {
        TypedNumber out = *at_;
        out.value = at_->value + bt->value;
        // Written as a negated comparison so that a not-a-number sum is refused along with an
        // infinite one.
        if (!(std::fabs(out.value) <= kMaxFinite)) return std::nullopt;
        return math_value_to_dimension(out);
    }
    return std::nullopt;
}

// Reduces arguments to (abs in points, percent, em, rem) for min()/max()/clamp() comparisons.
struct BasicLength {
    core::Pt abs;
    float percent = 0, em = 0, rem = 0;
};

std::optional<std::vector<BasicLength>> math_args_to_basic_lengths(const std::vector<MathValue>& args) {
    // At least one argument must be a length. Unitless zeros are accepted beside it and become
    // zero lengths.
    bool any_sum = false;
    std::vector<BasicLength> out;
    for (const MathValue& raw : args) {
        const MathValue v = normalised(raw);
        if (const auto* n = std::get_if<MathNumber>(&v)) {
            if (!near_zero(n->value)) return std::nullopt;
            out.push_back({});
        } else if (const auto* s = std::get_if<MathLengthSum>(&v)) {
            // Viewport and font-metric coefficients have no place in BasicLength, so an argument
            // that uses them makes the whole list unusable.
            for (std::size_t i = 4; i < MathLengthSum::kCount; ++i)
                if (!near_zero(s->at(i))) return std::nullopt;
            any_sum = true;
            out.push_back({core::pt_from_f32(s->abs), s->percent, s->em, s->rem});
        } else {
            return std::nullopt;
        }
    }
    if (!any_sum) return std::nullopt;
    return out;
}

// The absolute points of a value that is absolute (a near-zero number, or a sum of points only).
std::optional<float> absolute_points(const MathValue& v) {
    // A unitless near-zero number counts as zero points, which lets 0 stand next to lengths in
    // min(), max() and clamp().
    if (const auto* n = std::get_if<MathNumber>(&v)) {
        if (near_zero(n->value)) return 0.0f;
        return std::nullopt;
    }
    if (const auto* s = std::get_if<MathLengthSum>(&v))
        if (only_abs(*s)) return s->abs;
    return std::nullopt;
}

MathLengthSum sum_of(const BasicLength& b) {
    MathLengthSum out;
    out.abs = core::pt_to_f32(b.abs);
    out.percent = b.percent;
    out.em = b.em;
    out.rem = b.rem;
    // The neutral kind, so a later addition takes its kind from the other operand.
    out.kind = LengthKind::FromTyped;
    return out;
}

core::BoundParts parts_of(const BasicLength& b) { return {b.percent, b.em, b.rem}; }

// min(a, b) or max(a, b) of lengths whose order depends on the layout, as a value with one bound. A bound with a
// percentage needs a value with one (the layouts that test a clamp for percentages look at the value only).
std::optional<MathValue> relative_bound_clamp(const BasicLength& a, const BasicLength& b, bool is_min) {
    // The percentage goes to the value side whichever way the arguments were written: min(40rem,
    // 90%) gives the value 90% with a maximum of 0 points plus 40rem. min() and max() are
    // symmetric, so the exchange does not change the result.
    const bool swap = near_zero(a.percent) && !near_zero(b.percent);
    const BasicLength& value = swap ? b : a;
    const BasicLength& bound = swap ? a : b;
    MathClamp out;
    out.value = sum_of(value);
    if (is_min) {
        out.max = core::pt_to_f32(bound.abs);
        out.max_parts = parts_of(bound);
    } else {
        out.min = core::pt_to_f32(bound.abs);
        out.min_parts = parts_of(bound);
    }
    return out;
}

// Tries three forms in turn: a comparison of plain numbers, one layout-dependent argument bounded
// by absolute ones, and a comparison of simple lengths. The argument list must not be empty, which
// parse_math_arguments ensures.
std::optional<MathValue> evaluate_min_max(const std::vector<MathValue>& args, bool is_min) {
    bool all_numbers = true;
    for (const MathValue& v : args) all_numbers = all_numbers && std::holds_alternative<MathNumber>(normalised(v));
    if (all_numbers) {
        float best = std::get<MathNumber>(normalised(args[0])).value;
        for (std::size_t i = 1; i < args.size(); ++i) {
            const float v = std::get<MathNumber>(normalised(args[i])).value;
            if (is_min ? v < best : v > best) best = v;
        }
        return MathNumber{best};
    }
    std::vector<float> contributions;
    std::optional<MathValue> open;
    bool two_open = false;
    // Sorts the arguments into absolute points and a single one that is still open. A second open
    // argument ends the scan, because one clamp can hold just one value.
    for (const MathValue& raw : args) {
        const MathValue v = normalised(raw);
        if (auto a = absolute_points(v)) {
            contributions.push_back(*a);
        } else if (open) {
            two_open = true;
            break;
        } else {
            open = v;
        }
    }
    if (!two_open && open &&
        (std::holds_alternative<MathLengthSum>(*open) || std::holds_alternative<MathClamp>(*open))) {
        MathClamp out;
        if (const auto* s = std::get_if<MathLengthSum>(&*open)) out.value = *s;
        else out = std::get<MathClamp>(*open);
        // An absolute contribution cannot be compared with a bound that scales with the font or the reference.
        if (!contributions.empty() && !(is_min ? out.max_parts : out.min_parts).is_zero()) return std::nullopt;
        // The tightest contribution becomes the bound: min(50%, 200px, 300px) has contributions
        // 150 and 225 points and yields the value 50% with a maximum of 150.
        for (float c : contributions) {
            if (is_min) out.max = out.max ? std::min(*out.max, c) : c;
            else out.min = out.min ? std::max(*out.min, c) : c;
        }
        return out;
    }
    const auto basics = math_args_to_basic_lengths(args);
    if (!basics) return std::nullopt;
    // Arguments are compared only where the comparison holds for every reference size and font size: all agree
    // in their percent, em and rem parts (compare the absolute parts), or all are of one single unit (compare
    // that). min(50%, 2em) depends on the layout and stays unresolved (absent) instead of being decided here.
    const BasicLength& first = basics->front();
    bool same_relative = true;
    for (const BasicLength& b : *basics)
        same_relative = same_relative && std::fabs(b.percent - first.percent) <= kNearZero &&
                        std::fabs(b.em - first.em) <= kNearZero && std::fabs(b.rem - first.rem) <= kNearZero;
    // Gives the index of the one part that is not near zero, -1 when there is none and -2 when
    // there are several. Either negative result makes the lengths incomparable.
    auto single_unit = [](const BasicLength& b) -> int {
        const bool parts[4] = {!near_zero(core::pt_to_f32(b.abs)), !near_zero(b.percent), !near_zero(b.em),
                               !near_zero(b.rem)};
        int unit = -1;
        for (int i = 0; i < 4; ++i) {
            if (!parts[i]) continue;
            if (unit >= 0) return -2;
            unit = i;
        }
        return unit;
    };
    // Returns a number that is compared only with numbers of the same unit, so the raw scale of
    // the absolute part does not matter.
    auto component = [](const BasicLength& b, int unit) -> double {
        return unit == 1 ? b.percent : unit == 2 ? b.em : unit == 3 ? b.rem : double(b.abs.raw());
    };
    int unit = 0;
    if (!same_relative) {
        // With differing relative parts a comparison is valid only if one unit is shared
        // throughout: min(2em, 3em) picks 2em for any font size.
        unit = single_unit(first);
        bool comparable = unit >= 0;
        for (const BasicLength& b : *basics) comparable = comparable && single_unit(b) == unit;
        // Two lengths that only layout can compare, min(90%, 40rem): the one with a percentage (else the first)
        // is the value and the other its bound.
        if (!comparable) return basics->size() == 2 ? relative_bound_clamp((*basics)[0], (*basics)[1], is_min)
                                                     : std::nullopt;
    }
    std::size_t chosen = 0;
    for (std::size_t i = 1; i < basics->size(); ++i) {
        const double raw = component((*basics)[i], unit), best = component((*basics)[chosen], unit);
        // The strict comparison keeps the earlier argument on a tie.
        if (is_min ? raw < best : raw > best) chosen = i;
    }
    return sum_of((*basics)[chosen]);
}

std::optional<MathValue> evaluate_math_clamp(const MathValue& lo_raw, const MathValue& val_raw,
                                             const MathValue& hi_raw) {
    const MathValue lo = normalised(lo_raw), val = normalised(val_raw), hi = normalised(hi_raw);
    const auto* ln = std::get_if<MathNumber>(&lo);
    const auto* vn = std::get_if<MathNumber>(&val);
    const auto* hn = std::get_if<MathNumber>(&hi);
    if (ln && vn && hn) {
        // A comparison with a not-a-number operand keeps the other operand.
        auto fmax_keep = [](float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : (a > b ? a : b); };
        auto fmin_keep = [](float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : (a < b ? a : b); };
        // The lower bound wins when the bounds are crossed: clamp(10, 5, 3) is min(max(5, 10),
        // max(10, 3)) = 10. With ordered bounds, clamp(1, 5, 3) is min(5, 3) = 3.
        return MathNumber{fmin_keep(fmax_keep(vn->value, ln->value), fmax_keep(ln->value, hn->value))};
    }
    const auto lo_abs = absolute_points(lo), hi_abs = absolute_points(hi);
    if (lo_abs && hi_abs) {
        // Even an absolute value is stored with its bounds here; clamped_to_length folds that case
        // to one length later.
        if (const auto* s = std::get_if<MathLengthSum>(&val)) return MathClamp{*lo_abs, *hi_abs, *s, {}, {}};
        if (const auto* c = std::get_if<MathClamp>(&val)) {
            // An inner clamp with bounds relative to font or percentage cannot be compared with
            // plain points, so the nesting is refused.
            if (!c->min_parts.is_zero() || !c->max_parts.is_zero()) return std::nullopt;
            MathClamp out = *c;
            out.min = out.min ? std::max(*out.min, *lo_abs) : *lo_abs;
            out.max = out.max ? std::min(*out.max, *hi_abs) : *hi_abs;
            return out;
        }
    }
    const auto basics = math_args_to_basic_lengths({lo, val, hi});
    if (!basics) return std::nullopt;
    const BasicLength &bl = (*basics)[0], &bv = (*basics)[1], &bh = (*basics)[2];
    auto same_relative = [](const BasicLength& a, const BasicLength& b) {
        return std::fabs(a.percent - b.percent) <= kNearZero && std::fabs(a.em - b.em) <= kNearZero &&
               std::fabs(a.rem - b.rem) <= kNearZero;
    };
    // If the percent, em and rem parts agree, the order depends on the absolute parts alone and
    // can be settled below. Otherwise clamp(1rem, 4%, 2rem) keeps 4% as its value, with bounds of
    // 0 points plus 1rem and 0 points plus 2rem.
    if (!same_relative(bl, bv) || !same_relative(bv, bh)) {
        // Bounds that scale with the font or the reference, clamp(2rem, 5vw, 4rem): kept for layout to decide.
        // A bound with a percentage needs a value with one (see relative_bound_clamp).
        if (near_zero(bv.percent) && (!near_zero(bl.percent) || !near_zero(bh.percent))) return std::nullopt;
        MathClamp out;
        out.value = sum_of(bv);
        out.min = core::pt_to_f32(bl.abs);
        out.min_parts = parts_of(bl);
        out.max = core::pt_to_f32(bh.abs);
        out.max_parts = parts_of(bh);
        return out;
    }
    const BasicLength* chosen = &bv;
    if (bv.abs.raw() < bl.abs.raw()) chosen = &bl;
    if (chosen->abs.raw() > bh.abs.raw() && bh.abs.raw() >= bl.abs.raw()) chosen = &bh;
    MathLengthSum out;
    out.abs = core::pt_to_f32(chosen->abs);
    out.percent = chosen->percent;
    out.em = chosen->em;
    out.rem = chosen->rem;
    out.kind = LengthKind::FromTyped;
    return out;
}

bool same_exponents(const TypedNumber& a, const TypedNumber& b) { return a.exponents == b.exponents; }

// Rounds the quotient to a whole number and multiplies back: up with 7pt and 5pt gives ceil(1.4) *
// 5 = 10pt. Both sides must have the same unit exponents, so px with pt works and px with em does
// not.
std::optional<MathValue> evaluate_math_round(std::string_view strategy, const MathValue& value,
                                             const MathValue& interval) {
    const auto v = math_value_to_typed(value), i = math_value_to_typed(interval);
    if (!v || !i || !same_exponents(*v, *i) || std::fabs(i->value) <= kDivisionGuard) return std::nullopt;
    const float q = v->value / i->value;
    float r;
    if (strategy == "up") r = std::ceil(q);
    else if (strategy == "down") r = std::floor(q);
    else if (strategy == "to-zero") r = std::trunc(q);
    else r = std::round(q);  // halves away from zero
    TypedNumber out = *v;
    out.value = i->value * r;
    if (!std::isfinite(out.value)) return std::nullopt;
    return math_value_to_dimension(out);
}

std::optional<MathValue> evaluate_math_mod_rem(const MathValue& a, const MathValue& b, bool is_mod) {
    const auto x = math_value_to_typed(a), y = math_value_to_typed(b);
    if (!x || !y || !same_exponents(*x, *y) || std::fabs(y->value) <= kDivisionGuard) return std::nullopt;
    float r = std::fmod(x->value, y->value);
    // std::fmod takes the sign of the dividend, while mod takes that of the divisor. For -7 and 3,
    // rem is -1 and mod is -1 + 3 = 2; a zero remainder needs no shift.
    if (is_mod && r != 0 && ((r < 0) != (y->value < 0))) r += y->value;
    TypedNumber out = *x;
    out.value = r;
    return math_value_to_dimension(out);
}

// True only for exponent 1 on the angle and 0 elsewhere, which excludes products such as deg * s.
bool is_pure_angle(const TypedNumber& t) {
    for (std::size_t i = 0; i < kMathUnitCount; ++i)
        if (t.exponents[i] != (i == std::size_t(MathUnit::Angle) ? 1 : 0)) return false;
    return true;
}

std::optional<MathValue> evaluate_math_trig(std::string_view name, const MathValue& raw) {
    const MathValue v = normalised(raw);
    if (name == "sin" || name == "cos" || name == "tan") {
        // Angles are already in radians, so 90deg arrives as about 1.5708. A unitless number is
        // read as radians as well.
        double x;
        if (const auto* n = std::get_if<MathNumber>(&v)) x = n->value;
        else if (const auto* t = std::get_if<TypedNumber>(&v); t && is_pure_angle(*t)) x = t->value;
        else return std::nullopt;
        const float r = float(name == "sin" ? std::sin(x) : name == "cos" ? std::cos(x) : std::tan(x));
        if (!std::isfinite(r)) return std::nullopt;
        return MathNumber{r};
    }
    const auto n = math_value_as_number(v);
    if (!n) return std::nullopt;
    const double x = *n;
    const float r = float(name == "asin" ? std::asin(x) : name == "acos" ? std::acos(x) : std::atan(x));
    // An argument outside the domain, such as asin(2), produces not-a-number and is refused here.
    if (!std::isfinite(r)) return std::nullopt;
    TypedNumber t;
    t.value = r;
    // The inverse functions return an angle, which can be fed back into sin() or added to degrees.
    t.exponents[std::size_t(MathUnit::Angle)] = 1;
    return t;
}

std::optional<MathValue> evaluate_math_abs(const MathValue& raw) {
    const MathValue v = normalised(raw);
    if (const auto* n = std::get_if<MathNumber>(&v)) return MathNumber{std::fabs(n->value)};
    if (const auto* t = std::get_if<TypedNumber>(&v)) {
        TypedNumber out = *t;
        out.value = std::fabs(out.value);
        return math_value_to_dimension(out);
    }
    const auto* s = std::get_if<MathLengthSum>(&v);
    if (!s) return std::nullopt;
    // The sign of a sum of several units, as in 50% - 10px, is known only at layout, so the code
    // below accepts a single part among points, percent, em and rem.
    for (std::size_t i = 4; i < MathLengthSum::kCount; ++i)
        if (!near_zero(s->at(i))) return std::nullopt;
    std::size_t found = 0, which = 0;
    for (std::size_t i = 0; i < 4; ++i)
        if (!near_zero(s->at(i))) ++found, which = i;
    if (found != 1) return std::nullopt;
    MathLengthSum out = *s;
    out.at(which) = std::fabs(out.at(which));
    // Passes through core::Pt so the result has the precision of a stored point value, as the
    // results of min() and max() do.
    if (which == 0) out.abs = core::pt_to_f32(core::pt_from_f32(out.abs));
    out.kind = LengthKind::FromTyped;
    return out;
}

// Starts just after the opening parenthesis and consumes the closing one. An empty list or a
// trailing comma fails because parse_calc_sum finds no value, so a returned list has at least one
// element.
std::optional<std::vector<MathValue>> parse_math_arguments(MathCursor& c) {
    std::vector<MathValue> out;
    while (true) {
        auto v = parse_calc_sum(c);
        if (!v) return std::nullopt;
        out.push_back(*v);
        skip_space(c);
        if (at(c, ',')) {
            ++c.position;
            continue;
        }
        if (at(c, ')')) {
            ++c.position;
            return out;
        }
        return std::nullopt;
    }
}

// Counts one nesting level for the life of a call; refuses the level beyond the limit.
struct DepthGuard {
    MathCursor& c;
    bool ok;
    explicit DepthGuard(MathCursor& cursor) : c(cursor), ok(++cursor.depth <= kMaxValueNesting) {}
    // Runs for a refused level too, because the constructor has counted it already; the depth
    // stays balanced on every return path.
    ~DepthGuard() { --c.depth; }
};

}  // namespace

// The order of this table defines the coefficient indices used throughout. A new field needs an
// entry here, in coefficient_of() and in kCoefficientUnits.
float& MathLengthSum::at(std::size_t i) {
    float* const fields[kCount] = {&abs, &percent, &em, &rem, &vw, &vh, &vmin, &vmax, &ex, &ch, &cap, &lh, &rlh};
    return *fields[i];
}
// Reuses the table above and only reads through the pointer, so the constant object is not
// modified.
float MathLengthSum::at(std::size_t i) const { return const_cast<MathLengthSum*>(this)->at(i); }

// Converts to the simplest alternative: no exponents give a number, and a single length or
// percentage with exponent 1 gives a sum. Squares, inverses, mixed products and non-length units
// stay typed.
MathValue math_value_to_dimension(const TypedNumber& typed) {
    std::size_t nonzero = 0, which = 0;
    for (std::size_t i = 0; i < kMathUnitCount; ++i)
        if (typed.exponents[i] != 0) ++nonzero, which = i;
    if (nonzero == 0) return MathNumber{typed.value};
    if (nonzero == 1 && typed.exponents[which] == 1) {
        if (auto idx = coefficient_of(MathUnit(which))) {
            MathLengthSum s;
            s.at(*idx) = typed.value;
            s.kind = LengthKind::FromTyped;
            return s;
        }
    }
    return typed;
}

// The reverse direction, possible only when a sum has at most one part that is not near zero.
// Mixed sums and clamps give an absent result.
std::optional<TypedNumber> math_value_to_typed(const MathValue& raw) {
    const MathValue v = normalised(raw);
    if (const auto* t = std::get_if<TypedNumber>(&v)) return *t;
    if (const auto* n = std::get_if<MathNumber>(&v)) return TypedNumber{n->value, {}};
    const auto* s = std::get_if<MathLengthSum>(&v);
    if (!s) return std::nullopt;
    std::size_t found = 0, which = 0;
    for (std::size_t i = 0; i < MathLengthSum::kCount; ++i)
        if (!near_zero(s->at(i))) ++found, which = i;
    TypedNumber t;
    if (found == 1) {
        t.value = s->at(which);
        t.exponents[std::size_t(kCoefficientUnits[which])] = 1;
        return t;
    }
    if (found > 1) return std::nullopt;
    // A zero sum has no coefficient to show its unit, so the recorded kind supplies one. Thus 0%
    // keeps a percent exponent and can be combined with other percentages.
    MathUnit unit = MathUnit::Absolute;
    switch (s->kind) {
        case LengthKind::Percent: unit = MathUnit::Percent; break;
        case LengthKind::Em: unit = MathUnit::Em; break;
        case LengthKind::Rem: unit = MathUnit::Rem; break;
        case LengthKind::Viewport: unit = MathUnit::Vw; break;
        case LengthKind::FontRelative: unit = MathUnit::Ex; break;
        default: break;
    }
    t.value = 0;
    t.exponents[std::size_t(unit)] = 1;
    return t;
}

std::optional<float> math_value_as_number(const MathValue& value) {
    const MathValue v = normalised(value);
    const auto* n = std::get_if<MathNumber>(&v);
    // The negated comparison also refuses not-a-number, so callers receive a finite value.
    if (!n || !(std::fabs(n->value) <= kMaxFinite)) return std::nullopt;
    return n->value;
}

// Reads one operand: a sign, a parenthesised sum, a literal, a function or a constant. Nested
// expressions come back through this function, which is why the depth guard sits here and not in
// the sum or product.
std::optional<MathValue> parse_calc_value(MathCursor& c) {
    DepthGuard guard(c);
    if (!guard.ok) return std::nullopt;
    while (c.position < c.text.size() && (is_space(c.text[c.position]) || c.text[c.position] == '+')) ++c.position;
    if (at(c, '-')) {
        ++c.position;
        // The minus applies to the next operand alone, so -2 * 3 negates 2 before the product is
        // formed. Recursion lets repeated signs cancel and counts each of them as a nesting level.
        auto inner = parse_calc_value(c);
        if (!inner) return std::nullopt;
        return negate(*inner);
    }
    skip_space(c);
    if (c.position >= c.text.size()) return std::nullopt;
    const char ch = c.text[c.position];
    if (ch == '(') {
        ++c.position;
        auto sum = parse_calc_sum(c);
        if (!sum) return std::nullopt;
        skip_space(c);
        if (!at(c, ')')) return std::nullopt;
        ++c.position;
        return sum;
    }
    if (is_digit(ch) || ch == '.') return parse_number_literal(c);
    const std::size_t start = c.position;
    while (c.position < c.text.size() && (is_letter(c.text[c.position]) || c.text[c.position] == '-')) ++c.position;
    if (c.position == start) return std::nullopt;
    const std::string name = css_syntax::ascii_lower(c.text.substr(start, c.position - start));
    skip_space(c);
    if (at(c, '(')) {
        ++c.position;
        return parse_math_function(c, name);
    }
    if (name == "e") return MathNumber{2.71828175f};
    if (name == "pi") return MathNumber{3.14159274f};
    // The largest finite float stands in for infinity, so the value passes the finiteness tests
    // made on results.
    if (name == "infinity") return MathNumber{kMaxFinite};
    return std::nullopt;
}

// Folds from the left, so 8 / 2 / 2 is 4 / 2 = 2. Operators bind here before parse_calc_sum sees
// the result.
std::optional<MathValue> parse_calc_product(MathCursor& c) {
    auto left = parse_calc_value(c);
    if (!left) return std::nullopt;
    while (true) {
        skip_space(c);
        if (!at(c, '*') && !at(c, '/')) return left;
        const bool divide = c.text[c.position] == '/';
        ++c.position;
        auto right = parse_calc_value(c);
        if (!right) return std::nullopt;
        left = multiply(*left, *right, divide);
        if (!left) return std::nullopt;
    }
}

std::optional<MathValue> parse_calc_sum(MathCursor& c) {
    auto left = parse_calc_product(c);
    if (!left) return std::nullopt;
    while (true) {
        skip_space(c);
        if (!at(c, '+') && !at(c, '-')) return left;
        const bool minus = c.text[c.position] == '-';
        ++c.position;
        auto right = parse_calc_product(c);
        if (!right) return std::nullopt;
        // Subtraction is the addition of the negated right side, which also turns clamps around:
        // 100pt - clamp(10pt, 5%, 30pt) first gives limits -30 and -10, then 70 and 90 around
        // 100pt - 5%.
        if (minus) right = multiply(*right, MathNumber{-1.0f}, false);
        if (!right) return std::nullopt;
        left = add(*left, *right);
        if (!left) return std::nullopt;
    }
}

// Expects a lower-case name and the cursor just after the opening parenthesis, and consumes the
// closing one on success.
std::optional<MathValue> parse_math_function(MathCursor& c, std::string_view name) {
    if (name == "calc") {
        auto sum = parse_calc_sum(c);
        if (!sum) return std::nullopt;
        skip_space(c);
        if (!at(c, ')')) return std::nullopt;
        ++c.position;
        return sum;
    }
    // Tested after calc(), which therefore works with the switch off, while the other functions
    // are refused even inside it.
    if (!c.math_functions_enabled) return std::nullopt;
    if (name == "round") {
        // The strategy is a keyword and not a value, so it is read here before the shared argument
        // parser could reject it.
        skip_space(c);
        const std::size_t start = c.position;
        while (c.position < c.text.size() && (is_letter(c.text[c.position]) || c.text[c.position] == '-'))
            ++c.position;
        const std::string strategy = css_syntax::ascii_lower(c.text.substr(start, c.position - start));
        if (strategy != "nearest" && strategy != "up" && strategy != "down" && strategy != "to-zero")
            return std::nullopt;
        skip_space(c);
        if (!at(c, ',')) return std::nullopt;
        ++c.position;
        auto value = parse_calc_sum(c);
        if (!value) return std::nullopt;
        skip_space(c);
        // The default step is the plain number 1, so it suits a unitless value: up with 2.3 gives
        // 3. A length needs an explicit interval with matching units.
        MathValue interval = MathNumber{1.0f};
        if (at(c, ',')) {
            ++c.position;
            auto i = parse_calc_sum(c);
            if (!i) return std::nullopt;
            interval = *i;
            skip_space(c);
        }
        if (!at(c, ')')) return std::nullopt;
        ++c.position;
        return evaluate_math_round(strategy, *value, interval);
    }
    auto args = parse_math_arguments(c);
    if (!args) return std::nullopt;
    const std::size_t n = args->size();
    const std::vector<MathValue>& a = *args;
    if (name == "min" || name == "max") return evaluate_min_max(a, name == "min");
    if (name == "clamp") return n == 3 ? evaluate_math_clamp(a[0], a[1], a[2]) : std::nullopt;
    if (name == "mod" || name == "rem") return n == 2 ? evaluate_math_mod_rem(a[0], a[1], name == "mod") : std::nullopt;
    if (name == "sin" || name == "cos" || name == "tan" || name == "asin" || name == "acos" || name == "atan")
        return n == 1 ? evaluate_math_trig(name, a[0]) : std::nullopt;
    if (name == "abs") return n == 1 ? evaluate_math_abs(a[0]) : std::nullopt;
    if (name == "sign") {
        if (n != 1) return std::nullopt;
        // The typed form allows a sign to be taken from a single unit, so sign(-5px) is -1. It
        // refuses mixed sums and clamps, whose sign depends on layout.
        const auto t = math_value_to_typed(a[0]);
        if (!t) return std::nullopt;
        return MathNumber{t->value > 0 ? 1.0f : t->value < 0 ? -1.0f : 0.0f};
    }
    if (name == "sqrt" || name == "exp") {
        if (n != 1) return std::nullopt;
        const auto x = math_value_as_number(a[0]);
        if (!x) return std::nullopt;
        if (name == "sqrt" && !(*x >= 0)) return std::nullopt;
        const float r = name == "sqrt" ? std::sqrt(*x) : float(std::exp(double(*x)));
        if (!std::isfinite(r)) return std::nullopt;
        return MathNumber{r};
    }
    if (name == "pow" || name == "log") {
        if (n != 2) return std::nullopt;
        const auto x = math_value_as_number(a[0]), y = math_value_as_number(a[1]);
        if (!x || !y) return std::nullopt;
        float r;
        if (name == "pow") {
            r = float(std::pow(double(*x), double(*y)));
        } else {
            // Both logarithms need positive arguments, and a base of 1 would make the divisor
            // ln(1) = 0. For 8 and 2 the quotient is about 2.079 / 0.693 = 3.
            if (!(*x > 0) || !(*y > 0) || std::fabs(*y - 1.0f) <= kDivisionGuard) return std::nullopt;
            const float lx = float(std::log(double(*x))), ly = float(std::log(double(*y)));
            r = lx / ly;
        }
        if (!std::isfinite(r)) return std::nullopt;
        return MathNumber{r};
    }
    if (name == "hypot") {
        const auto first = math_value_to_typed(a[0]);
        if (!first) return std::nullopt;
        // Sums the squares in canonical units and restores the unit of the first argument: 3px and
        // 4px are 2.25 and 3 points, giving sqrt(14.0625) = 3.75 points, or 5px.
        float sum = 0;
        for (const MathValue& v : a) {
            const auto t = math_value_to_typed(v);
            if (!t || !same_exponents(*t, *first)) return std::nullopt;
            sum += t->value * t->value;
        }
        TypedNumber out = *first;
        out.value = std::sqrt(sum);
        if (!std::isfinite(out.value)) return std::nullopt;
        return math_value_to_dimension(out);
    }
    return std::nullopt;
}

std::optional<MathValue> parse_math_text(std::string_view text, bool math_functions_enabled) {
    MathCursor c{text, 0, math_functions_enabled, 0};
    auto v = parse_calc_sum(c);
    if (!v) return std::nullopt;
    skip_space(c);
    // The expression must use up the text, so "10px 5px" is refused although its first part is
    // valid.
    if (c.position != c.text.size()) return std::nullopt;
    return v;
}

// Picks the simplest stored form that holds the sum. Font-metric units need the FontRelative form,
// two or more basic parts need Calc, and a single part becomes a plain length. Viewport
// coefficients give an absent result.
std::optional<core::CssLength> calc_to_length(const MathLengthSum& s) {
    const bool font_relative = !near_zero(s.ex) || !near_zero(s.ch) || !near_zero(s.cap) || !near_zero(s.lh) ||
                               !near_zero(s.rlh);
    const bool viewport = !near_zero(s.vw) || !near_zero(s.vh) || !near_zero(s.vmin) || !near_zero(s.vmax);
    if (font_relative) {
        if (viewport) return std::nullopt;
        core::FontRelativeLength f;
        f.base = core::CalcLength{core::pt_from_f32(s.abs), s.percent, s.em, s.rem};
        f.ex = s.ex;
        f.ch = s.ch;
        f.cap = s.cap;
        f.lh = s.lh;
        f.rlh = s.rlh;
        return core::CssLength(core::CssLength::FontRelative{f});
    }
    if (viewport) return std::nullopt;
    const core::Pt a = core::pt_from_f32(s.abs);
    // Tested after conversion to core::Pt, so an amount that becomes zero in the stored precision
    // does not force a Calc form.
    const bool has_a = !near_zero(core::pt_to_f32(a));
    const bool has_p = !near_zero(s.percent), has_em = !near_zero(s.em), has_rem = !near_zero(s.rem);
    const int count = int(has_a) + int(has_p) + int(has_em) + int(has_rem);
    // Everything cancelled or was zero, so the kind decides the unit: 0% remains a percentage,
    // while mixed or neutral kinds become zero points.
    if (count == 0) {
        switch (s.kind) {
            case LengthKind::Percent: return core::CssLength::percent(0);
            case LengthKind::Em: return core::CssLength::em(0);
            case LengthKind::Rem: return core::CssLength::rem(0);
            default: return core::CssLength::absolute(core::Pt{});
        }
    }
    if (count >= 2) return core::CssLength(core::CssLength::Calc{core::CalcLength{a, s.percent, s.em, s.rem}});
    if (has_a) return core::CssLength::absolute(a);
    if (has_p) return core::CssLength::percent(s.percent);
    if (has_em) return core::CssLength::em(s.em);
    return core::CssLength::rem(s.rem);
}

// Keeps the bounds for layout unless the value is absolute, in which case the clamp is resolved at
// once. Viewport and font-metric parts in the value are refused because CalcLength has no fields
// for them.
std::optional<core::CssLength> clamped_to_length(const MathClamp& clamp) {
    const MathLengthSum& s = clamp.value;
    for (std::size_t i = 4; i < MathLengthSum::kCount; ++i)
        if (!near_zero(s.at(i))) return std::nullopt;
    const core::Pt a = core::pt_from_f32(s.abs);
    std::optional<core::Pt> lo, hi;
    if (clamp.min) lo = core::pt_from_f32(*clamp.min);
    if (clamp.max) hi = core::pt_from_f32(*clamp.max);
    const bool relative_bounds = !clamp.min_parts.is_zero() || !clamp.max_parts.is_zero();
    if (relative_bounds) {
        // Scaling can overflow a relative part of a bound, and such a bound is refused before it
        // is stored.
        for (const core::BoundParts* p : {&clamp.min_parts, &clamp.max_parts})
            if (!std::isfinite(p->percent) || !std::isfinite(p->em) || !std::isfinite(p->rem)) return std::nullopt;
        core::ClampedLength out{core::CalcLength{a, s.percent, s.em, s.rem}, lo, hi, clamp.min_parts,
                                clamp.max_parts};
        return core::CssLength(core::CssLength::Clamped{out});
    }
    if (near_zero(s.percent) && near_zero(s.em) && near_zero(s.rem)) {
        core::Pt v = a;
        // The upper bound is applied first and the lower one second, so the lower bound wins if
        // they cross: value 5 with limits 20 and 10 becomes 20. A missing bound is skipped.
        if (hi && v.raw() > hi->raw()) v = *hi;
        if (lo && v.raw() < lo->raw()) v = *lo;
        return core::CssLength::absolute(v);
    }
    return core::CssLength(
        core::CssLength::Clamped{core::ClampedLength{core::CalcLength{a, s.percent, s.em, s.rem}, lo, hi}});
}

namespace {

// Shared by both public length parsers, which differ only in how they treat a unitless number.
// Empty text, trailing characters and results in other units, such as angles, give an absent
// length.
std::optional<core::CssLength> length_from_math(std::string_view text, bool bare_numbers) {
    const std::string_view trimmed = css_syntax::trim_unicode(text);
    if (trimmed.empty()) return std::nullopt;
    const auto v = parse_math_text(trimmed);
    if (!v) return std::nullopt;
    const MathValue n = normalised(*v);
    if (const auto* num = std::get_if<MathNumber>(&n)) {
        if (!std::isfinite(num->value)) return std::nullopt;
        if (!bare_numbers) {
            // Without bare numbers only zero may omit its unit; the tolerance also accepts zeros
            // that come out of arithmetic.
            if (std::fabs(num->value) > kDivisionGuard) return std::nullopt;
            return core::CssLength::absolute(core::Pt{});
        }
        // A unitless number is taken as px and converted to points, so 16 becomes 12.
        return core::CssLength::absolute(core::pt_from_f32(num->value * 0.75f));
    }
    if (const auto* s = std::get_if<MathLengthSum>(&n)) {
        // Literals and sums can overflow without being stopped earlier, so the coefficients are
        // tested here before they are stored.
        for (std::size_t i = 0; i < MathLengthSum::kCount; ++i)
            if (!std::isfinite(s->at(i))) return std::nullopt;
        return calc_to_length(*s);
    }
    if (const auto* cl = std::get_if<MathClamp>(&n)) return clamped_to_length(*cl);
    return std::nullopt;
}

}  // namespace

std::optional<core::CssLength> parse_length_or_percentage(std::string_view text) {
    return length_from_math(text, true);
}

std::optional<core::CssLength> parse_length_or_zero(std::string_view text) { return length_from_math(text, false); }

}  // namespace quirewell::style
