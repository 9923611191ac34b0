#include "style/computed_lengths.h"

#include <cfloat>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "font/metrics.h"

namespace quirewell::style {

namespace {

// n / d of a whole number of thousandths, halves away from zero.
Pt ratio_of(std::int64_t milli, std::int64_t n, std::int64_t d) {
    const bool negative = milli < 0;
    const core::Int128 m = negative ? -core::Int128(milli) : core::Int128(milli);
    const core::Int128 r = (m * n + d / 2) / d;
    return core::pt_from_milli(negative ? -r : r);
}

// coefficient × size in single precision; a non-finite coefficient or product counts as zero.
//
// The size comes in as a float the caller has already read, not as a Pt. With a Pt parameter, each call of
// add_font_relative_terms passed `units.x_height` and the others straight from the referenced record as by-value
// class arguments of this (const) function, and GCC 12.2's interprocedural mod/ref analysis then marked that
// reference parameter as never read (no_direct_read), although its own load summary listed the reads. A caller
// in the same translation unit (resolve_specified_font_size, when a unity batch joins the two sources) trusted the
// flag and dropped the copy of its FontRelativeUnits temporary into the argument slot, so the sum was made of
// uninitialised stack bytes: a font size of 0 or garbage for 2ex. Scalar arguments are read by ordinary loads,
// which the analysis records correctly.
Pt unit_term(float coefficient, float size) {
    const float product = coefficient * size;
    if (!std::isfinite(coefficient) || !std::isfinite(product)) return Pt{};
    return core::pt_from_f32(product);
}

bool counts_as_zero(float coefficient) { return std::fabs(coefficient) <= 1e-6f; }

void reduce_in_place(const FontRelativeUnits& units, CssLength& length) {
    if (length.is<CssLength::FontRelative>()) length = reduce_font_relative_length(units, length);
}

}  // namespace

FontRelativeUnits font_relative_unit_context(const ComputedStyle& style, const font::FontRegistry* fonts) {
    FontRelativeUnits u;
    const std::int64_t m = core::pt_to_milli(style.font_size);
    u.x_height = ratio_of(m, 1, 2);
    u.zero_advance = ratio_of(m, 3, 5);
    u.cap_height = ratio_of(m, 7, 10);
    if (fonts) {
        if (auto metrics = font::font_metrics_for_units(*fonts, style.font_name.view(), style.font_size)) {
            u.x_height = metrics->x_height;
            u.zero_advance = metrics->zero_advance;
            u.cap_height = metrics->cap_height;
        }
    }
    u.line_height = used_line_height(style);
    u.root_line_height = style.root_line_height;
    return u;
}

Pt add_font_relative_terms(Pt sum, const core::FontRelativeLength& f, const FontRelativeUnits& units) {
    sum = core::pt_add(sum, unit_term(f.ex, core::pt_to_f32(units.x_height)));
    sum = core::pt_add(sum, unit_term(f.ch, core::pt_to_f32(units.zero_advance)));
    sum = core::pt_add(sum, unit_term(f.cap, core::pt_to_f32(units.cap_height)));
    sum = core::pt_add(sum, unit_term(f.lh, core::pt_to_f32(units.line_height)));
    return core::pt_add(sum, unit_term(f.rlh, core::pt_to_f32(units.root_line_height)));
}

CssLength reduce_font_relative_length(const FontRelativeUnits& units, const CssLength& length) {
    const auto* relative = length.get_if<CssLength::FontRelative>();
    if (!relative) return length;
    const core::FontRelativeLength& f = relative->value;
    const Pt sum = add_font_relative_terms(f.base.abs, f, units);

    core::CalcLength calc = f.base;
    calc.abs = sum;
    const bool percent = !counts_as_zero(calc.percent), em = !counts_as_zero(calc.em),
               rem = !counts_as_zero(calc.rem);
    if (!percent && !em && !rem) return CssLength::absolute(sum);
    if (std::fabs(core::pt_to_f32(sum)) > 1e-6f) return CssLength::Calc{calc};
    if (int(percent) + int(em) + int(rem) == 1) {
        if (percent) return CssLength::percent(calc.percent);
        if (em) return CssLength::em(calc.em);
        return CssLength::rem(calc.rem);
    }
    return CssLength::Calc{calc};
}

void resolve_font_relative_lengths(ComputedStyle& s, const font::FontRegistry* fonts) {
    const FontRelativeUnits units = font_relative_unit_context(s, fonts);
    for (CssLength* l : {&s.width, &s.height, &s.min_width, &s.max_width, &s.min_height, &s.max_height})
        reduce_in_place(units, *l);
    for (auto* sides : {&s.margin, &s.padding, &s.border_width})
        for (CssLength& l : *sides) reduce_in_place(units, l);
    for (CssLength* l : {&s.inset_top, &s.inset_right, &s.inset_bottom, &s.inset_left, &s.text_indent, &s.outline_width,
                         &s.outline_offset, &s.flex_basis, &s.row_gap, &s.gap, &s.rare().column_rule_width})
        reduce_in_place(units, *l);
    if (auto* tab = std::get_if<TabSize::Length>(&s.tab_size.value)) reduce_in_place(units, tab->value);

    // Only names that change are written, so a map shared with the parent is copied only when needed.
    std::vector<std::pair<std::string, CssLength>> reduced;
    for (const auto& [name, value] : s.custom_property_lengths.entries())
        if (value.is<CssLength::FontRelative>()) reduced.emplace_back(name, reduce_font_relative_length(units, value));
    for (auto& [name, value] : reduced) s.custom_property_lengths.set(name, std::move(value));
}

std::optional<Pt> css_length_to_points(const CssLength& length, const ComputedStyle& style) {
    if (const auto* a = length.get_if<CssLength::Absolute>()) return a->value;
    if (const auto* e = length.get_if<CssLength::Em>()) return unit_term(e->value, core::pt_to_f32(style.font_size));
    if (const auto* r = length.get_if<CssLength::Rem>())
        return unit_term(r->value, core::pt_to_f32(style.root_font_size));
    if (const auto* c = length.get_if<CssLength::Calc>()) {
        if (!(std::fabs(c->value.percent) <= FLT_EPSILON)) return std::nullopt;
        return core::resolve_calc_length(c->value, Pt{}, style.font_size, style.root_font_size);
    }
    return std::nullopt;
}

}  // namespace quirewell::style
