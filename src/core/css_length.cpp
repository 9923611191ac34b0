/*
 * Turns CSS lengths and line heights into points and writes lengths as diagnostic text.
 * resolve_length and resolve_line_height dispatch on the alternative held. Plain units take one
 * multiplication, while calc, clamped and font-relative lengths all go through
 * resolve_calc_length, so their shared terms round and saturate alike. The printing half visits
 * the same alternatives and nests the same way, with one CalcLength printer serving three of them.
 * Nothing is kept between calls: results depend on the arguments alone, and the printers only
 * append to the caller's string.
 */
#include "core/css_length.h"

#include <utility>

#include "core/debug_text.h"

namespace quirewell::core {

namespace {

// Ratios of the font-relative units to their font size, as single-precision constants.
constexpr float kExRatio = 0.5f;
constexpr float kChRatio = 0.5f;
constexpr float kCapRatio = 0.7f;
constexpr float kLhRatio = 1.2f;
// Multiplies the root font size, unlike the four ratios above, which multiply the element's own.
constexpr float kRlhRatio = 1.2f;

// Folds coefficient and ratio into one float first, so the size is multiplied, and rounded to
// points, just once. For 2 ex at 16 pt the factor is 2 x 0.5 = 1, giving 16 pt. Multiplying the
// size by each in turn could change the last bits of the result.
Pt font_relative_term(float coefficient, float ratio, Pt size) {
    const float factor = coefficient * ratio;  // single precision, before the size
    return pt_mul_f32(size, factor);
}

// Joins several lambdas into one visitor by inheriting from each and exposing all their call
// operators as one overload set. A lambda naming the exact alternative beats a generic `const
// auto&` one, which is why a generic lambda can serve as the fallback.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Lets `Overloaded{...}` deduce its bases from the lambdas, whose types have no names to write
// out.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

// With 10 pt, 25% and 2 em, a reference of 200 pt and a font size of 12 pt, the sum runs 10, 60,
// 84 pt; the rem term then adds 0.
Pt resolve_calc_length(const CalcLength& calc, Pt reference, Pt font_size, Pt root_font_size) {
    Pt sum = calc.abs;
    sum = pt_add(sum, pt_mul_f32(reference, calc.percent));
    // Negative terms are ordinary here. Because each partial sum may already have saturated,
    // reordering these additions can change extreme results.
    sum = pt_add(sum, pt_mul_f32(font_size, calc.em));
    sum = pt_add(sum, pt_mul_f32(root_font_size, calc.rem));
    return sum;
}

// For a base of 4 pt plus 2 ex and 1 lh at a 10 pt font, the sum is 4 + 10 + 12 = 26 pt.
Pt resolve_font_relative_length(const FontRelativeLength& length, Pt reference, Pt font_size, Pt root_font_size) {
    Pt sum = resolve_calc_length(length.base, reference, font_size, root_font_size);
    sum = pt_add(sum, font_relative_term(length.ex, kExRatio, font_size));
    sum = pt_add(sum, font_relative_term(length.ch, kChRatio, font_size));
    sum = pt_add(sum, font_relative_term(length.cap, kCapRatio, font_size));
    sum = pt_add(sum, font_relative_term(length.lh, kLhRatio, font_size));
    sum = pt_add(sum, font_relative_term(length.rlh, kRlhRatio, root_font_size));
    return sum;
}

Pt resolve_viewport_calc_length(const ViewportCalcLength& length, Pt font_size, Pt root_font_size, Pt viewport_a,
                                Pt viewport_b) {
    // Ordering the two sides here makes vmin and vmax independent of which side is longer.
    // Coefficients multiply a side directly: 0.1 vmin on 600 by 800 pt adds 60 pt, and 0.1 vmax
    // adds 80 pt.
    const Pt lo = pt_min(viewport_a, viewport_b);
    const Pt hi = pt_max(viewport_a, viewport_b);
    Pt sum = length.abs;
    sum = pt_add(sum, pt_mul(length.em, font_size));
    sum = pt_add(sum, pt_mul(length.rem, root_font_size));
    sum = pt_add(sum, pt_mul(length.vw, viewport_a));
    sum = pt_add(sum, pt_mul(length.vh, viewport_b));
    sum = pt_add(sum, pt_mul(length.vmin, lo));
    sum = pt_add(sum, pt_mul(length.vmax, hi));
    return sum;
}

// Every lambda has to return Pt, since std::visit needs one common result type. An alternative
// without a lambda of its own falls to the generic one and silently becomes 0, so a new measurable
// kind needs its own case here.
Pt resolve_length(const CssLength& length, Pt reference, Pt font_size, Pt root_font_size) {
    return visit_length(
        Overloaded{
            [](const CssLength::Absolute& v) { return v.value; },
            [&](const CssLength::Percent& v) { return pt_mul_f32(reference, v.value); },
            [&](const CssLength::Em& v) { return pt_mul_f32(font_size, v.value); },
            [&](const CssLength::Rem& v) { return pt_mul_f32(root_font_size, v.value); },
            [&](const CssLength::Calc& v) { return resolve_calc_length(v.value, reference, font_size, root_font_size); },
            [&](const CssLength::Clamped& v) {
                const ClampedLength& c = v.value;
                // Rebuilds a bound as a CalcLength so that it resolves against the same reference
                // and font sizes as the value. A bound of 0 pt plus 3 rem at a 16 pt root becomes
                // 48 pt.
                auto bound = [&](Pt abs, const BoundParts& parts) {
                    return resolve_calc_length(CalcLength{abs, parts.percent, parts.em, parts.rem}, reference,
                                               font_size, root_font_size);
                };
                Pt r = resolve_calc_length(c.value, reference, font_size, root_font_size);
                // The maximum goes first so that the minimum has the last word. With value 50, max
                // 30 and min 40, the result goes from 50 to 30 and then to 40; swapping the two
                // steps would give 30. An absent bound limits nothing.
                if (c.max) {
                    const Pt hi = bound(*c.max, c.max_parts);
                    if (r >= hi) r = hi;
                }
                if (c.min) {
                    const Pt lo = bound(*c.min, c.min_parts);
                    if (r < lo) r = lo;
                }
                return r;
            },
            [&](const CssLength::FontRelative& v) {
                return resolve_font_relative_length(v.value, reference, font_size, root_font_size);
            },
            [](const auto&) { return Pt{}; },  // the keywords
        },
        length);
}

// Inherit is not looked up here; it takes the normal height like Initial, so an inherited value
// has to be put in place before the call.
Pt resolve_line_height(const LineHeight& value, Pt font_size) {
    return std::visit(Overloaded{
                          [&](const LineHeight::Number& v) { return pt_mul_f32(font_size, v.value); },
                          [](const LineHeight::Length& v) { return v.value; },
                          [&](const LineHeight::Percent& v) { return pt_mul(v.fraction, font_size); },
                          [&](const LineHeight::Calc& v) {
                              // The font size is passed for both em and rem, and zero sides cancel
                              // the four viewport terms. 1 em plus 0.5 rem at 12 pt gives 12 + 6 =
                              // 18 pt.
                              return resolve_viewport_calc_length(v.value, font_size, font_size, Pt{}, Pt{});
                          },
                          [&](const auto&) { return line_height_normal(font_size); },  // Normal, Inherit, Initial
                      },
                      value.value);
}

// Also prints the value of a clamped length and the base of a font-relative one, so a change here
// shows in all three texts.
void append_debug(std::string& out, const CalcLength& calc) {
    out += "CalcLength { abs: ";
    append_debug(out, calc.abs);
    out += ", percent: ";
    append_debug_f32(out, calc.percent);
    out += ", em: ";
    append_debug_f32(out, calc.em);
    out += ", rem: ";
    append_debug_f32(out, calc.rem);
    out += " }";
}

namespace {

void append_optional_pt(std::string& out, const std::optional<Pt>& value) {
    if (!value) {
        out += "None";
        return;
    }
    out += "Some(";
    append_debug(out, *value);
    out += ")";
}

}  // namespace

// There is no generic fallback, unlike in resolve_length, so a new alternative fails to compile
// until it is given a text.
void append_debug(std::string& out, const CssLength& length) {
    visit_length(Overloaded{
                   [&](const CssLength::Auto&) { out += "Auto"; },
                   [&](const CssLength::Content&) { out += "Content"; },
                   [&](const CssLength::MinContent&) { out += "MinContent"; },
                   [&](const CssLength::MaxContent&) { out += "MaxContent"; },
                   [&](const CssLength::FitContent&) { out += "FitContent"; },
                   [&](const CssLength::Absolute& v) {
                       out += "Absolute(";
                       append_debug(out, v.value);
                       out += ")";
                   },
                   [&](const CssLength::Percent& v) {
                       out += "Percent(";
                       append_debug_f32(out, v.value);
                       out += ")";
                   },
                   [&](const CssLength::Em& v) {
                       out += "Em(";
                       append_debug_f32(out, v.value);
                       out += ")";
                   },
                   [&](const CssLength::Rem& v) {
                       out += "Rem(";
                       append_debug_f32(out, v.value);
                       out += ")";
                   },
                   [&](const CssLength::Calc& v) {
                       out += "Calc(";
                       append_debug(out, v.value);
                       out += ")";
                   },
                   [&](const CssLength::Clamped& v) {
                       out += "Clamped(ClampedLength { value: ";
                       append_debug(out, v.value.value);
                       out += ", min: ";
                       append_optional_pt(out, v.value.min);
                       out += ", max: ";
                       append_optional_pt(out, v.value.max);
                       // Relative bound parts only when there are any, so plain clamps read as before.
                       const std::pair<const char*, const BoundParts*> parts[] = {{", min_parts: ", &v.value.min_parts},
                                                                                 {", max_parts: ", &v.value.max_parts}};
                       for (const auto& [label, p] : parts) {
                           // The test is numeric: a part of -0.0 counts as zero and is left out,
                           // while a NaN part is printed.
                           if (p->is_zero()) continue;
                           out += label;
                           out += "BoundParts { percent: ";
                           append_debug_f32(out, p->percent);
                           out += ", em: ";
                           append_debug_f32(out, p->em);
                           out += ", rem: ";
                           append_debug_f32(out, p->rem);
                           out += " }";
                       }
                       out += " })";
                   },
                   [&](const CssLength::FontRelative& v) {
                       out += "FontRelative(FontRelativeLength { base: ";
                       append_debug(out, v.value.base);
                       // All five coefficients are printed even when zero, unlike the bound parts
                       // of a clamp.
                       const std::pair<const char*, float> units[] = {{", ex: ", v.value.ex},
                                                                      {", ch: ", v.value.ch},
                                                                      {", cap: ", v.value.cap},
                                                                      {", lh: ", v.value.lh},
                                                                      {", rlh: ", v.value.rlh}};
                       for (const auto& [label, coefficient] : units) {
                           out += label;
                           append_debug_f32(out, coefficient);
                       }
                       out += " })";
                   },
                   [&](const CssLength::Inherit&) { out += "Inherit"; },
                   [&](const CssLength::Initial&) { out += "Initial"; },
               },
               length);
}

std::string debug_text(const CssLength& length) {
    std::string out;
    append_debug(out, length);
    return out;
}

}  // namespace quirewell::core
