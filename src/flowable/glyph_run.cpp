// Font runs and inline text runs on the string road.

#include "flowable/glyph_run.h"

#include <algorithm>
#include <cmath>

#include "font/registry.h"

namespace quirewell::flowable {

namespace {

const font::RegisteredFont* registered(const font::FontRegistry* registry, std::string_view name) {
    return registry == nullptr ? nullptr : registry->lookup(name);
}

}  // namespace

core::Pt synthetic_bold_stroke_width(core::Pt font_size) {
    const float product = core::pt_to_f32(font_size) * 0.03125f;
    const core::Pt floor = core::pt_from_milli(250);
    if (!std::isfinite(product)) return floor;
    return core::pt_max(core::pt_from_f32(product), floor);
}

float synthetic_slant_shear(const core::TextStyle& style) {
    switch (style.font_style.kind) {
        case core::FontStyleKind::Normal:
            return 0.0f;
        case core::FontStyleKind::Italic:
            return 0.25f;
        case core::FontStyleKind::Oblique:
            break;
    }
    const float degrees = std::clamp(float(style.font_style.oblique_angle) / 100.0f, -89.0f, 89.0f);
    return float(std::tan(double(degrees * 0.017453292f)));
}

core::Pt nudged_string_x(const core::TextStyle& style, core::Pt x) {
    if (!style.from_computed_style) return x;
    const std::int64_t m = x.thousandths();
    const std::int64_t r = ((m % 750) + 750) % 750;
    if ((r >= 1 && r <= 94) || r >= 563) return core::pt_from_milli(core::Int128(m) - 25);
    return x;
}

void draw_inline_text_run(core::Canvas& canvas, const font::FontRegistry* registry, const core::TextStyle& style,
                          std::string_view font_name, core::Pt x, core::Pt y, std::string text) {
    // The shaping switches travel beside the text in every string command (the width measurement passes the
    // same switches to the shaper), so the writer shapes the drawn text as it was measured; the command text is
    // exactly the run's characters. A synthetic-bold run is a filled-and-stroked string; glyph
    // outlines for CSS-styled bold runs come with the shaped-run road, and until then a slot placeholder needs no
    // test of its own (it would keep the run a stroked string either way).
    const bool may_bold = style.font_synthesis && !style.no_synthetic_bold && style.font_weight >= 700;
    const bool may_slant = style.font_synthesis && style.font_style.kind != core::FontStyleKind::Normal &&
                           !style.no_synthetic_italic;
    const font::RegisteredFont* face = (may_bold || may_slant) ? registered(registry, font_name) : nullptr;
    const bool bold = may_bold && face != nullptr && face->face.weight_class < 700;
    const bool italic = may_slant && face != nullptr && face->face.italic_angle == 0;
    const core::Pt baseline = y + style.font_size;
    const core::TextShaping shaping{style.kerning, style.standard_ligatures};
    if (bold) {
        const core::Pt stroke = synthetic_bold_stroke_width(style.font_size);
        if (italic) {
            canvas.draw_string_transformed_stroked(x, baseline, synthetic_slant_shear(style), std::move(text), stroke,
                                                   shaping);
        } else {
            canvas.draw_string_stroked(x, baseline, std::move(text), stroke, shaping);
        }
        return;
    }
    if (italic) {
        canvas.draw_string_transformed(x, baseline, synthetic_slant_shear(style), std::move(text), shaping);
        return;
    }
    canvas.draw_string(nudged_string_x(style, x), baseline, std::move(text), shaping);
}

void draw_font_run(core::Canvas& canvas, const font::FontRegistry* registry, const core::TextStyle& style,
                   std::string_view font_name, std::string_view requested_font, core::Pt x, core::Pt y,
                   std::string text) {
    (void)requested_font;  // chooses the CJK glyph-run path, which is not built yet
    draw_inline_text_run(canvas, registry, style, font_name, x, y, std::move(text));
}

}  // namespace quirewell::flowable
