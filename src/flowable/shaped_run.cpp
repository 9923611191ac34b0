/*
 * Shapes text into glyphs and records them in one of two ways, chosen by whether the shear is
 * zero. The upright path turns integer font units into thousandths of a point and pushes a single
 * glyph-run command, while the sheared path walks a pen along the run and paints each outline
 * itself. Both place the baseline from y plus the font size and run between a save and a restore
 * of the canvas state, after the stroke colour has been matched to the fill.
 */
#include "flowable/shaped_run.h"

#include <cmath>
#include <variant>
#include <vector>

#include "paint/glyph_outline_point.h"
#include "font/glyph_queries.h"

namespace quirewell::flowable {

using paint::MappedPoint;
using paint::OutlinePointMapping;
using paint::map_glyph_outline_point;

using core::Int128;
using core::Pt;

namespace {

// v font units at m thousandths of a point per `upem` units, in whole thousandths, halves away from zero.
Pt scaled(std::int32_t v, std::int64_t m, std::int64_t upem) {
    // The product is taken in 128 bits and rounded on its magnitude, so both signs round alike: v
    // 1 at m 10500 and upem 1000 gives (21000 + 1000) / 2000 = 11, and v -1 gives -11.
    const Int128 p = Int128(v) * m;
    const Int128 a = p < 0 ? -p : p;
    const Int128 q = (a * 2 + upem) / (2 * upem);
    return core::pt_from_milli(p < 0 ? -q : q);
}

// A NaN or infinite product counts as zero, so as an advance it leaves the pen where it was.
Pt product(float v) { return std::isfinite(v) ? core::pt_from_f32(v) : Pt{}; }

std::int64_t div_round(std::int64_t v, std::int64_t d) {
    const std::int64_t a = v < 0 ? -v : v;
    const std::int64_t q = (a * 2 + d) / (2 * d);
    return v < 0 ? -q : q;
}

// Two thirds of the way from `from` to `toward`, on whole thousandths.
Pt two_thirds(Pt from, Pt toward) {
    // From 0 to 1 pt, d is 1000 and div_round(2000, 3) gives 4003 / 6 = 667 thousandths.
    const std::int64_t d = (toward - from).thousandths();
    return from + core::pt_from_milli(div_round(d * 2, 3));
}

void draw_upright(core::Canvas& canvas, const core::TextStyle& style, Pt x, Pt y,
                  const std::vector<font::ShapedGlyph>& glyphs, Pt stroke_width) {
    const Pt size = style.font_size;
    // Small text is not stroked (the stroke would fill its counters); without the stroke, or at 30 pt and up,
    // the run drops 0.12 pt to sit as a stroked run's heavier bottom edge does.
    const bool stroked = size > Pt::from_int(9);
    // Both bounds are strict: 9 pt is unstroked and dropped, 30 pt is stroked and dropped, and
    // sizes between them keep the baseline.
    const bool keep_baseline = stroked && size < Pt::from_int(30);
    const std::int64_t m = size.thousandths();
    core::cmd::DrawSyntheticBoldGlyphRun run;
    run.glyph_ids.reserve(glyphs.size());
    run.advances.reserve(glyphs.size());
    run.offsets.reserve(glyphs.size());
    for (const font::ShapedGlyph& g : glyphs) {
        const std::int64_t upem = g.units_per_em == 0 ? 1 : g.units_per_em;
        run.glyph_ids.push_back(g.glyph_id);
        // Font y points up while page y grows downward, hence the negated vertical values.
        run.advances.emplace_back(scaled(g.x_advance, m, upem), -scaled(g.y_advance, m, upem));
        run.offsets.emplace_back(scaled(g.x_offset, m, upem), -scaled(g.y_offset, m, upem));
    }
    run.x = x;
    run.y = y + size + (keep_baseline ? Pt{} : core::pt_from_milli(120));
    run.stroke_width = stroked ? core::pt_max(stroke_width, Pt{}) : Pt{};
    canvas.push(std::move(run));
}

void draw_sheared(core::Canvas& canvas, const core::TextStyle& style, Pt x, Pt y,
                  const std::vector<font::ShapedGlyph>& glyphs, Pt stroke_width, float shear) {
    const Pt size = style.font_size;
    const std::int64_t m = size.thousandths();
    // The outlines move slightly left and up so the stroked shapes sit where the browser's slanted bold sits.
    Pt dx = core::pt_from_milli(200), dy = core::pt_from_milli(200);
    // At 12 pt the shift is 150 - 25 = 125 thousandths left and 75 + 100 = 175 up; below about 2
    // pt the left shift would turn negative, so it stops at zero.
    if (size <= Pt::from_int(18)) {
        dx = core::pt_from_milli(std::max<std::int64_t>(0, div_round(m, 80) - 25));
        dy = core::pt_from_milli(75 + div_round(m, 120));
    }
    canvas.set_line_width(core::pt_max(stroke_width, Pt{}));
    const float size32 = core::pt_to_f32(size);
    Pt pen_x = x;
    Pt pen_y = y + size;
    for (const font::ShapedGlyph& g : glyphs) {
        const float s = size32 / float(g.units_per_em == 0 ? 1 : g.units_per_em);
        // The shift belongs to the mapping, not the pen, so it does not build up from glyph to
        // glyph.
        const OutlinePointMapping mapping{pen_x + product(float(g.x_offset) * s) - dx,
                                          pen_y - product(float(g.y_offset) * s) - dy, s, shear};
        bool has_path = false;
        MappedPoint current{};
        for (const sfnt_outline::OutlineSegment& segment : g.outline) {
            if (const auto* mv = std::get_if<sfnt_outline::MoveTo>(&segment)) {
                current = map_glyph_outline_point(mapping, mv->x, mv->y);
                canvas.move_to(current.x, current.y);
                has_path = true;
            } else if (const auto* ln = std::get_if<sfnt_outline::LineTo>(&segment)) {
                current = map_glyph_outline_point(mapping, ln->x, ln->y);
                canvas.line_to(current.x, current.y);
            } else if (const auto* q = std::get_if<sfnt_outline::QuadTo>(&segment)) {
                const MappedPoint c = map_glyph_outline_point(mapping, q->cx, q->cy);
                const MappedPoint p = map_glyph_outline_point(mapping, q->x, q->y);
                // curve_to takes two control points, so the quadratic is raised to a cubic whose
                // controls lie two thirds of the way from each end to the quadratic's control.
                // That needs the mapped start point, which is why moves, lines and curves update
                // current.
                canvas.curve_to(two_thirds(current.x, c.x), two_thirds(current.y, c.y), two_thirds(p.x, c.x),
                                two_thirds(p.y, c.y), p.x, p.y);
                current = p;
            } else if (const auto* cu = std::get_if<sfnt_outline::CurveTo>(&segment)) {
                const MappedPoint c1 = map_glyph_outline_point(mapping, cu->c1x, cu->c1y);
                const MappedPoint c2 = map_glyph_outline_point(mapping, cu->c2x, cu->c2y);
                const MappedPoint p = map_glyph_outline_point(mapping, cu->x, cu->y);
                canvas.curve_to(c1.x, c1.y, c2.x, c2.y, p.x, p.y);
                current = p;
            } else {
                canvas.close_path();
            }
        }
        // A glyph with no contours, such as a space, paints nothing but still moves the pen.
        if (has_path) canvas.fill_stroke();
        pen_x = pen_x + product(float(g.x_advance) * s);
        pen_y = pen_y - product(float(g.y_advance) * s);
    }
}

}  // namespace

bool draw_shaped_run(core::Canvas& canvas, const font::FontRegistry& registry, const core::TextStyle& style,
                     std::string_view font_name, Pt x, Pt y, std::string_view text, sfnt::RunFlags flags,
                     Pt stroke_width, float shear) {
    const std::optional<std::vector<font::ShapedGlyph>> glyphs =
        font::shape_run_to_glyphs(registry, font_name, text, flags);
    if (!glyphs) return false;
    if (glyphs->empty()) return true;
    // Saved only once there is something to draw, so the early returns above leave no unmatched
    // save.
    canvas.save_state();
    const core::Color fill = canvas.state().fill_color;
    const core::Color stroke = canvas.state().stroke_color;
    if (!(fill.r == stroke.r && fill.g == stroke.g && fill.b == stroke.b)) canvas.set_stroke_color(fill);
    if (shear == 0.0f) {
        draw_upright(canvas, style, x, y, *glyphs, stroke_width);
    } else {
        draw_sheared(canvas, style, x, y, *glyphs, stroke_width, shear);
    }
    canvas.restore_state();
    return true;
}

}  // namespace quirewell::flowable
