/*
 * Scales a registered font's heights and its "0" width to a size. X-height and cap height each
 * walk their own chain, from the OS/2 field through the glyph outline to a fixed share of the
 * size, so the two can come from different sources in one font. Only the outline values are
 * snapped to CSS pixels.
 */
#include "font/metrics.h"

#include <algorithm>

#include "font/glyph_queries.h"
#include "font/measure.h"
#include "font/registry.h"

namespace quirewell::font {

namespace {

// size × top / units_per_em in thousandths (halves away from zero), then snapped to 750-thousandth steps (one
// CSS pixel): up (ceiling) or to the nearest (halves away from zero).
enum class Snap { Up, Nearest };
core::Pt outline_metric(core::Pt size, std::int32_t top, std::uint16_t units_per_em, Snap snap) {
    const std::int64_t upem = units_per_em == 0 ? 1 : units_per_em;
    const core::Int128 p = core::Int128(size.thousandths()) * std::max<std::int32_t>(top, 0);
    std::int64_t v = std::int64_t((p + upem / 2) / upem);
    if (v > 0) {
        // At 10 pt a top of 960 in 2000 units gives 4800 thousandths; Up makes that (4800 + 749) /
        // 750 = 7 steps, 5250, and Nearest (4800 + 375) / 750 = 6 steps, 4500.
        if (snap == Snap::Up) v = (v + 749) / 750 * 750;
        else v = (v + 375) / 750 * 750;
    }
    return core::pt_from_milli(v);
}

}  // namespace

std::optional<FontMetrics> font_metrics_for_units(const FontRegistry& registry, std::string_view family,
                                                  core::Pt size) {
    const RegisteredFont* f = registry.lookup(family);
    if (f == nullptr) return std::nullopt;
    const sfnt::SfntTableDirectory& dir = f->directory;
    const sfnt::BeBytes head = dir.table(sfnt::make_tag("head")), os2 = dir.table(sfnt::make_tag("OS/2"));
    std::int32_t u = head.size() >= 20 ? head.u16(18) : 1000;
    if (u <= 1) u = 1;
    // The x-height and cap height fields exist only from OS/2 version 2 on; in an older table the
    // bytes at those offsets must not be read as heights.
    const bool os2_v2 = dir.has(sfnt::make_tag("OS/2")) && os2.size() >= 2 && os2.u16(0) >= 2;
    const std::int64_t size_milli = size.thousandths();
    FontMetrics m;
    if (os2_v2 && os2.size() >= 88 && os2.i16(86) > 0) {
        m.x_height = core::pt_mul_div(size, os2.i16(86), u);
    } else if (auto x = char_outline(registry, family, 'x')) {
        m.x_height = outline_metric(size, x->y_max, x->units_per_em, Snap::Up);
    } else {
        m.x_height = core::pt_from_milli(size_milli >= 0 ? (size_milli + 1) / 2 : -((-size_milli + 1) / 2));
    }
    if (os2_v2 && os2.size() >= 90 && os2.i16(88) > 0) {
        m.cap_height = core::pt_mul_div(size, os2.i16(88), u);
    } else if (auto h = char_outline(registry, family, 'H')) {
        m.cap_height = outline_metric(size, h->y_max, h->units_per_em, Snap::Nearest);
    } else if (f->face.cap_height > 0) {
        // The summary's cap height is taken as thousandths of the em, so the divisor is 1000 and
        // not u.
        m.cap_height = core::pt_mul_div(size, f->face.cap_height, 1000);
    } else {
        m.cap_height = core::pt_mul_div(size, 7, 10);
    }
    m.zero_advance = measure_text_width(registry, family, size, "0");
    return m;
}

std::optional<std::pair<core::Pt, core::Pt>> font_ascent_descent_at_size(const FontRegistry& registry,
                                                                         std::string_view family, core::Pt size) {
    const RegisteredFont* font = registry.lookup(family);
    if (font == nullptr) return std::nullopt;
    const FontFaceInfo& face = font->face;
    const std::int32_t upem = face.units_per_em == 0 ? 1 : face.units_per_em;
    if (face.ascent_units < 1) return std::nullopt;
    const core::Pt ascent = core::pt_mul_div(size, face.ascent_units, upem);
    // A descent below the baseline is a negative number in the font: −500 of 1000 units at 10 pt
    // gives 5 pt. A positive one gives 0.
    const core::Pt descent = core::pt_mul_div(size, std::max<std::int32_t>(-std::int32_t(face.descent_units), 0), upem);
    return std::pair{ascent, descent};
}

}  // namespace quirewell::font
