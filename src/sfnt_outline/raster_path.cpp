/*
 * Receives the drawing calls of the CFF and CFF2 interpreter, maps each point to device space and
 * stores the results as outline segments. The current point and contour start carry over between
 * calls, and lines and curves are ignored while no current point is set. The returned box comes
 * from the interpreter's bounds, not from the stored segments.
 */
#include "sfnt_outline/raster_path.h"

#include <cmath>

namespace quirewell::sfnt_outline {

namespace {

std::optional<GlyphRect> rect_of(const std::optional<sfnt_cff::GlyphBounds>& b) {
    if (!b || !b->present) return std::nullopt;
    return GlyphRect{std::int16_t(b->min_x), std::int16_t(b->min_y), std::int16_t(b->max_x), std::int16_t(b->max_y)};
}

}  // namespace

void RasterGlyphSink::move_to(float x, float y) {
    const float dx = x * scale + offset_x, dy = y * scale + offset_y;
    // The test is on the mapped values, so a finite input that overflows in the scaling is dropped
    // too.
    if (!std::isfinite(dx) || !std::isfinite(dy)) return;
    segments.push_back(MoveTo{dx, dy});
    has_current = has_start = true;
    current_x = start_x = dx;
    current_y = start_y = dy;
}

void RasterGlyphSink::line_to(float x, float y) {
    const float dx = x * scale + offset_x, dy = y * scale + offset_y;
    if (!has_current || !std::isfinite(dx) || !std::isfinite(dy)) return;
    segments.push_back(LineTo{dx, dy});
    current_x = dx;
    current_y = dy;
}

void RasterGlyphSink::curve_to(float x1, float y1, float x2, float y2, float x3, float y3) {
    const float p[6] = {x1 * scale + offset_x, y1 * scale + offset_y, x2 * scale + offset_x,
                        y2 * scale + offset_y, x3 * scale + offset_x, y3 * scale + offset_y};
    if (!has_current) return;
    // One bad coordinate drops the whole curve; the next segment then joins on from the earlier
    // current point.
    for (float v : p) {
        if (!std::isfinite(v)) return;
    }
    segments.push_back(CurveTo{p[0], p[1], p[2], p[3], p[4], p[5]});
    current_x = p[4];
    current_y = p[5];
}

void RasterGlyphSink::close() {
    if (!has_current || !has_start) return;
    segments.push_back(Close{});
    // The flags stay set, so a line_to that follows without a new move_to is accepted and
    // continues from here.
    current_x = start_x;
    current_y = start_y;
}

std::optional<GlyphRect> cff_glyph_raster_path(const sfnt_cff::CffTable& table, std::uint16_t glyph,
                                               RasterGlyphSink& sink) {
    return rect_of(sfnt_cff::cff_glyph_path(table, glyph, sink));
}

std::optional<GlyphRect> cff2_glyph_raster_path(const sfnt_cff::Cff2Table& table, std::uint16_t glyph,
                                                RasterGlyphSink& sink) {
    return rect_of(sfnt_cff::cff2_glyph_path(table, glyph, sink));
}

}  // namespace quirewell::sfnt_outline
