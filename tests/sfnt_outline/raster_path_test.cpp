#include "sfnt_outline/raster_path.h"

#include <gtest/gtest.h>

#include <cmath>

#include "../sfnt_cff/cff_builder.h"

namespace quirewell::sfnt_outline {
namespace {

using font::test::Bytes;

TEST(RasterGlyphPath, MapsPointsAndDropsWhatIsNotFinite) {
    // Glyph 1: moveto (10, 20), lineto (+5, 0), endchar.
    const Bytes glyph{149, 159, 21, 144, 139, 5, 14};
    const Bytes font = font::test::build_font({{"CFF ", font::test::cff_table({Bytes{14}, glyph}, {}, {})}});
    const auto dir = sfnt::parse_sfnt_tables(font, 0);
    ASSERT_TRUE(dir.ok());
    const auto table = sfnt_cff::parse_cff_table(dir.value());
    ASSERT_TRUE(table);
    RasterGlyphSink sink;
    sink.scale = 2;
    sink.offset_x = 100;
    sink.offset_y = -1;
    const auto box = cff_glyph_raster_path(*table, 1, sink);
    ASSERT_TRUE(box);
    EXPECT_EQ(*box, (GlyphRect{10, 20, 15, 20}));  // font units
    const std::vector<OutlineSegment> expected{MoveTo{120, 39}, LineTo{130, 39}, Close{}};
    EXPECT_EQ(sink.segments, expected);
    EXPECT_EQ(sink.current_x, 120);  // the close returns to the contour start

    RasterGlyphSink infinite;
    infinite.scale = INFINITY;
    EXPECT_TRUE(cff_glyph_raster_path(*table, 1, infinite));  // the font-unit box is still fine
    EXPECT_TRUE(infinite.segments.empty());                    // every mapped point was dropped
}

TEST(GlyphOutline, CffGlyphThroughTheOutlineFront) {
    const Bytes glyph{149, 159, 21, 144, 139, 5, 14};
    const Bytes font = font::test::build_font({{"CFF ", font::test::cff_table({Bytes{14}, glyph}, {}, {})}});
    const auto dir = sfnt::parse_sfnt_tables(font, 0);
    std::vector<OutlineSegment> segments;
    EXPECT_EQ(glyph_outline(dir.value(), 1, segments), (GlyphRect{10, 20, 15, 20}));
    EXPECT_EQ(segments.size(), 3u);
    EXPECT_FALSE(glyph_outline(dir.value(), 0, segments));  // endchar alone: no point, no outline
    EXPECT_FALSE(glyph_outline(dir.value(), 2, segments));  // beyond the CharStrings
}

}  // namespace
}  // namespace quirewell::sfnt_outline
