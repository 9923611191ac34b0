#pragma once

// The rasteriser's glyph path: CFF and CFF2 glyphs interpreted straight into device space. A font-unit point
// (x, y) lands at (x × scale + offset.x, y × scale + offset.y); the rasteriser chooses scale and offset (size,
// position and any y flip). Segments whose points are not finite are dropped while the interpretation goes
// on, a moveto to a non-finite point leaves the path as it was, and the close a contour owes is written only
// when the path has a current point and a contour start.

#include <cstdint>
#include <optional>
#include <vector>

#include "sfnt_cff/charstring.h"
#include "sfnt_outline/outline.h"

namespace quirewell::sfnt_outline {

class RasterGlyphSink : public sfnt_cff::PathSink {
public:
    bool has_current = false;
    float current_x = 0, current_y = 0;
    bool has_start = false;
    float start_x = 0, start_y = 0;
    std::vector<OutlineSegment> segments;  // device space
    float offset_x = 0, offset_y = 0;
    float scale = 1;

    void move_to(float x, float y) override;
    void line_to(float x, float y) override;
    void curve_to(float x1, float y1, float x2, float y2, float x3, float y3) override;
    void close() override;
};

// Interprets one glyph of a 'CFF ' or 'CFF2' table into the sink; the font-unit box, or nothing when the glyph
// has no usable outline (the same rules as glyph_outline).
std::optional<GlyphRect> cff_glyph_raster_path(const sfnt_cff::CffTable& table, std::uint16_t glyph,
                                               RasterGlyphSink& sink);
std::optional<GlyphRect> cff2_glyph_raster_path(const sfnt_cff::Cff2Table& table, std::uint16_t glyph,
                                                RasterGlyphSink& sink);

}  // namespace quirewell::sfnt_outline
