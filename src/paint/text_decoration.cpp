#include "paint/text_decoration.h"

#include <vector>

#include "paint/decoration_line.h"
#include "paint/skip_ink.h"
#include "font/registry.h"

namespace quirewell::paint {

using core::Pt;

namespace {

constexpr std::int64_t kCssPixel = 750;

// The seven CssLength variants that are lengths; every other variant (auto, the content keywords, inherit,
// initial) falls back to the default like the keywords auto and from-font.
bool is_length(const core::CssLength& v) {
    return v.is<core::CssLength::Absolute>() || v.is<core::CssLength::Percent>() || v.is<core::CssLength::Em>() ||
           v.is<core::CssLength::Rem>() || v.is<core::CssLength::Calc>() || v.is<core::CssLength::Clamped>() ||
           v.is<core::CssLength::FontRelative>();
}

const core::CssLength* thickness_length(const core::TextStyle& style) {
    const auto* length = std::get_if<core::TextDecorationThickness::Length>(&style.text_decoration_thickness.value);
    return length != nullptr && is_length(length->value) ? &length->value : nullptr;
}

const core::CssLength* underline_offset_length(const core::TextStyle& style) {
    return style.text_underline_offset && is_length(*style.text_underline_offset) ? &*style.text_underline_offset
                                                                                   : nullptr;
}

Pt resolve(const core::CssLength& v, const core::TextStyle& style) {
    return core::resolve_length(v, style.font_size, style.font_size, style.root_font_size);
}

// num/den of the font size on whole thousandths, rounded to the nearest thousandth with halves going up.
Pt fraction_half_up(Pt size, std::int64_t num, std::int64_t den) {
    const core::Int128 p = core::Int128(size.thousandths()) * num * 2 + den;
    const core::Int128 d = core::Int128(den) * 2;
    core::Int128 q = p / d;
    if (p % d != 0 && p < 0) --q;  // floor
    return core::pt_from_milli(q);
}

struct UnderlineMetrics {
    std::int16_t position = 0;   // thousandths of an em, negative below the baseline
    std::int16_t thickness = 0;  // thousandths of an em
};

std::optional<UnderlineMetrics> font_underline(const core::TextStyle& style, const paint::TextFonts* fonts) {
    if (style.from_computed_style || fonts == nullptr) return std::nullopt;
    const font::RegisteredFont* font = fonts->primary_font(style);
    if (font == nullptr || !font->face.has_underline) return std::nullopt;
    return UnderlineMetrics{font->face.underline_position, font->face.underline_thickness};
}

DecorationGeometry geometry(const core::TextStyle& style, const std::optional<UnderlineMetrics>& metrics, Pt y) {
    const Pt size = style.font_size;
    const bool css = style.from_computed_style;
    const core::CssLength* explicit_thickness = thickness_length(style);

    Pt automatic;
    if (css) {
        const std::int64_t m = core::pt_mul_f32(size, 0.1f).thousandths();
        automatic = core::pt_from_milli(m - m % kCssPixel);
    } else {
        automatic = core::pt_max(core::pt_mul_f32(size, 0.05f), core::pt_from_milli(500));
    }
    Pt common = automatic;
    if (explicit_thickness != nullptr) common = core::pt_max(resolve(*explicit_thickness, style), Pt{});

    DecorationGeometry g;
    g.overline_thickness = g.underline_thickness = g.line_through_thickness = common;
    if (!css && explicit_thickness == nullptr && metrics && metrics->thickness > 0)
        g.underline_thickness = core::pt_mul_div(size, metrics->thickness, 1000);
    if (css) {
        const Pt pixel = core::pt_from_milli(kCssPixel);
        g.overline_thickness = core::pt_max(g.overline_thickness, pixel);
        g.underline_thickness = core::pt_max(g.underline_thickness, pixel);
        g.line_through_thickness = core::pt_max(g.line_through_thickness, pixel);
    }

    const Pt baseline = y + size;
    g.overline_y = baseline - (css ? fraction_half_up(size, 99, 100) : fraction_half_up(size, 9, 10));
    g.line_through_y = baseline - fraction_half_up(size, 3, 10);
    if (const core::CssLength* offset = underline_offset_length(style)) {
        g.underline_y = baseline + resolve(*offset, style) + half_thickness(g.underline_thickness);
    } else if (css) {
        g.underline_y = baseline + core::pt_max(g.underline_thickness, core::pt_div_int(size, 16));
    } else if (style.text_underline_position_vertical == core::UnderlinePositionVertical::Under) {
        g.underline_y = baseline + core::pt_mul_f32(size, 0.28f);
    } else if (metrics) {
        g.underline_y = baseline - core::pt_mul_div(size, metrics->position, 1000);
    } else {
        g.underline_y = baseline + fraction_half_up(size, 1, 10);
    }
    return g;
}

}  // namespace

bool has_decoration_lines(const core::TextStyle& style) {
    return style.text_decoration_underline || style.text_decoration_overline || style.text_decoration_line_through;
}

DecorationGeometry decoration_geometry(const core::TextStyle& style, const paint::TextFonts* fonts, Pt y) {
    return geometry(style, font_underline(style, fonts), y);
}

void draw_text_decorations(core::Canvas& canvas, const core::TextStyle& style, const paint::TextFonts* fonts,
                           Pt x, Pt y, Pt width, std::optional<std::string_view> text, DecorationPhase phase) {
    if (width <= Pt{} || !has_decoration_lines(style)) return;
    const bool before = phase == DecorationPhase::BeforeText;
    // The font is consulted only for the underline a style made by program code may take from it.
    const DecorationGeometry g =
        geometry(style, before && style.text_decoration_underline ? font_underline(style, fonts) : std::nullopt, y);
    const core::TextDecorationStyle line_style = style.text_decoration_style;
    // A double underline: the first line where a single one lies, the second one below it, a CSS pixel apart
    // (both below the baseline, as browsers draw them). Skip-ink
    // looks at the band both lines cover.
    const bool double_underline = line_style == core::TextDecorationStyle::Double;
    // The pitch is the line's thickness before it was cut to whole CSS pixels for drawing.
    Pt pitch = g.underline_thickness;
    if (style.from_computed_style && thickness_length(style) == nullptr)
        pitch = core::pt_max(pitch, core::pt_mul_f32(style.font_size, 0.1f));
    const Pt second_underline_y = g.underline_y + pitch + core::pt_from_milli(kCssPixel);
    const Pt band_centre = double_underline ? core::pt_div_int(g.underline_y + second_underline_y, 2) : g.underline_y;
    const Pt band_thickness =
        double_underline ? second_underline_y - g.underline_y + g.underline_thickness : g.underline_thickness;
    std::vector<DecorationGap> gaps;
    if (before && fonts != nullptr && text && style.text_decoration_underline) {
        const Pt baseline = y + style.font_size;
        gaps = collect_underline_gaps(style, *fonts, *text, width, band_centre - baseline, band_thickness);
    }
    const auto draw_underline = [&] {
        if (!double_underline) {
            draw_decoration_line(canvas, line_style, x, g.underline_y, width, g.underline_thickness);
            return;
        }
        if (g.underline_thickness <= Pt{}) return;
        paint::stroke_solid_line(canvas, x, g.underline_y, width, g.underline_thickness);
        paint::stroke_solid_line(canvas, x, second_underline_y, width, g.underline_thickness);
    };

    canvas.save_state();
    canvas.set_stroke_color(style.text_decoration_color);
    if (before) {
        if (style.text_decoration_overline)
            draw_decoration_line(canvas, line_style, x, g.overline_y, width, g.overline_thickness);
        if (style.text_decoration_underline) {
            if (gaps.empty()) {
                draw_underline();
            } else {
                // An even-odd clip: a rectangle an inch beyond the line on every side, with a hole over each gap
                // half a CSS pixel taller than the line at each edge.
                canvas.save_state();
                const Pt inch = Pt::from_int(72);
                record_quad_path(canvas, x - inch, g.underline_y - inch, width + Pt::from_int(144), Pt::from_int(144));
                const Pt hole_half = half_thickness(band_thickness) + core::pt_from_milli(375);
                const Pt hole_height = band_thickness + core::pt_from_milli(kCssPixel);
                for (const DecorationGap& gap : gaps)
                    record_quad_path(canvas, x + gap.start, band_centre - hole_half, gap.end - gap.start, hole_height);
                canvas.clip_path(true);
                draw_underline();
                canvas.restore_state();
            }
        }
    } else if (style.text_decoration_line_through) {
        draw_decoration_line(canvas, line_style, x, g.line_through_y, width, g.line_through_thickness);
    }
    canvas.restore_state();
}

}  // namespace quirewell::paint
