// Line placement, the compiled-text constraint record and the vertical metrics of a text style.

#include "flowable/text_run.h"

#include <string>

#include "core/meta_keys.h"
#include "flowable/inline_child.h"
#include "flowable/text_line.h"
#include "font/metrics.h"

namespace quirewell::flowable {

namespace {

constexpr std::int64_t kPx = 750;

thread_local bool t_compiling_flow = false;

std::int64_t floor_div(std::int64_t v, std::int64_t d) {
    std::int64_t q = v / d;
    if (v % d != 0 && v < 0) --q;
    return q;
}

void append_int(std::string& out, std::int64_t v) { out += std::to_string(v); }

std::int64_t clamped_milli(core::Pt v) { return core::pt_max(v, core::Pt{}).thousandths(); }

}  // namespace

// ---- CSS pixel roundings ----

std::int64_t px_nearest_milli(std::int64_t v) { return snap_milli_to_css_px(v); }

std::int64_t px_ceil_milli(std::int64_t v) {
    if (v < 1) return v;
    return (v + kPx - 1) / kPx * kPx;
}

std::int64_t px_floor_milli(std::int64_t v) { return floor_div(v, kPx) * kPx; }

std::int64_t half_milli(std::int64_t v) { return v >= 0 ? (v + 1) / 2 : -((-v + 1) / 2); }

// ---- line placement ----

core::Pt text_run_geometry(std::uint8_t align, core::Pt available, core::Pt width) {
    const std::int64_t a = available.thousandths();
    const std::int64_t w = width.thousandths();
    std::int64_t offset = 0;
    if (align == 1) {
        offset = half_milli(a - w);
    } else if (align == 2) {
        offset = a - w;
    }
    return core::pt_max(core::pt_from_milli(offset), core::Pt{});
}

ScopedCompilingFlow::ScopedCompilingFlow() : previous_(t_compiling_flow) { t_compiling_flow = true; }
ScopedCompilingFlow::~ScopedCompilingFlow() { t_compiling_flow = previous_; }
bool compiling_flow() { return t_compiling_flow; }

void record_compiled_text_constraint(core::Canvas& canvas, core::Pt x, core::Pt available, core::Pt width,
                                     core::Pt line_measure, core::Pt letter_spacing, core::Pt word_spacing,
                                     bool from_css, std::uint8_t align) {
    if (!t_compiling_flow) return;
    const std::optional<core::Pt> inline_extent = current_inline_line_extent();
    static constexpr char kAlign[4] = {'l', 'c', 'r', 'j'};
    std::string value;
    value.reserve(96);
    append_int(value, x.thousandths());
    value += ':';
    append_int(value, clamped_milli(available));
    value += ':';
    append_int(value, clamped_milli(width));
    value += ':';
    append_int(value, clamped_milli(inline_extent ? *inline_extent : available));
    value += ':';
    append_int(value, clamped_milli(line_measure));
    value += ':';
    append_int(value, letter_spacing.thousandths());
    value += ':';
    append_int(value, word_spacing.thousandths());
    value += ':';
    value += from_css ? '1' : '0';
    value += ':';
    value += kAlign[align & 3];
    canvas.meta_value(core::kCompileTextConstraintKey, std::move(value));
}

// ---- vertical metrics ----

std::pair<core::Pt, core::Pt> text_style_ascent_descent(const core::TextStyle& style,
                                                        const font::FontRegistry* registry) {
    if (registry != nullptr) {
        const std::optional<font::SharedName> primary = primary_font_of_style(registry, style);
        if (primary) {
            if (auto found = font::font_ascent_descent_at_size(*registry, **primary, style.font_size)) return *found;
        }
    }
    const float size = core::pt_to_f32(style.font_size);
    return {core::pt_from_f32(size * 0.8f), core::pt_from_f32(size * 0.2f)};
}

namespace {

struct PixelLeading {
    std::int64_t A, D, H, a, d, L;
};

PixelLeading pixel_leading(const core::TextStyle& style, const font::FontRegistry* registry, core::Pt line_box) {
    const auto [ascent, descent] = text_style_ascent_descent(style, registry);
    PixelLeading p{};
    p.A = ascent.thousandths();
    p.D = descent.thousandths();
    p.H = line_box.thousandths();
    p.a = px_nearest_milli(p.A);
    p.d = px_ceil_milli(p.D);
    p.L = p.H - p.a - p.d;
    return p;
}

}  // namespace

namespace {

// The baseline of CSS text by the leftover leading L of the ascent rounded to the nearest pixel and the descent
// raised to a whole one. Its half-pixel positions are kept where the text lands on the pixel browsers give it:
// a list bullet centres on the unsnapped baseline.
std::int64_t leading_cases(const PixelLeading& p, std::int64_t raw) {
    const std::int64_t L = p.L;
    const bool whole = L % kPx == 0;
    const bool odd = whole && (L / kPx) % 2 != 0;
    if (L > 0 && !whole) return p.a + half_milli(L);
    if (L > 0 && odd) {
        std::int64_t c = p.a + L / 2;
        if (p.d - p.D >= kPx / 2) c += kPx / 2;
        return std::max(c, px_floor_milli(raw));
    }
    if (L > 0) return std::max(p.a + L / 2, px_floor_milli(raw));
    if (L == 0) return std::max(p.a, px_floor_milli(raw));
    if (!whole) return std::max(p.a + half_milli(L), px_floor_milli(raw));
    if (odd) return std::max(p.a + px_floor_milli(half_milli(L)), px_floor_milli(raw));
    return std::max(p.a + L / 2, px_nearest_milli(raw));
}

}  // namespace

core::Pt baseline_in_line_box(const core::TextStyle& style, const font::FontRegistry* registry, core::Pt line_box) {
    const PixelLeading p = pixel_leading(style, registry, line_box);
    const std::int64_t raw = p.A + half_milli(p.H - p.A - p.D);
    if (!style.from_computed_style) return core::pt_from_milli(raw);
    // CSS text, as both browsers set it: the font's ascent and descent each round to the nearest pixel, and the
    // leading the line box leaves around them is shared out, a whole leading with its top half rounded down to a
    // whole pixel (an odd pixel goes below the text), a fractional one in exact halves. The baseline lies the
    // rounded ascent below the top half: 2 px type in a 2 px line has its baseline 2 px down, not 1. Where the
    // cases above put the text on that same pixel, their finer position stands.
    const std::int64_t leading = p.H - p.a - px_nearest_milli(p.D);
    const std::int64_t browser =
        leading % kPx == 0 ? p.a + floor_div(leading / kPx, 2) * kPx : p.a + half_milli(leading);
    const std::int64_t cases = leading_cases(p, raw);
    return core::pt_from_milli(px_floor_milli(cases) == px_floor_milli(browser) ? cases : browser);
}

bool table_cell_text_metrics(const core::TextStyle& style, const font::FontRegistry* registry, core::Pt line_box) {
    if (!style.from_computed_style) return false;
    const PixelLeading p = pixel_leading(style, registry, line_box);
    return p.L > 0 && p.L % kPx == 0 && (p.L / kPx) % 2 != 0;
}

std::pair<core::Pt, core::Pt> paragraph_line_metrics(const core::TextStyle& style,
                                                     const font::FontRegistry* registry) {
    const auto found = text_style_ascent_descent(style, registry);
    if (!style.from_computed_style) return found;
    return {core::pt_from_milli(px_nearest_milli(found.first.thousandths())),
            core::pt_from_milli(px_nearest_milli(found.second.thousandths()))};
}

}  // namespace quirewell::flowable
