// A string whose command carries the glyphs layout shaped it to is laid out from those glyphs; the rasteriser
// shapes the text itself only when the glyphs were shaped with another program or other switches.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "font/registry.h"
#include "font/shaped_glyphs.h"
#include "raster/text_glyphs.h"

namespace quirewell::raster {
namespace carried_glyphs {
namespace {

std::vector<std::uint16_t> ids_of(const std::vector<GlyphPlacement>& placements) {
    std::vector<std::uint16_t> out;
    for (const GlyphPlacement& p : placements) out.push_back(p.glyph_id);
    return out;
}

TEST(RasterCarriedGlyphs, LaidOutAsCarriedWhenTheyFit) {
    const std::filesystem::path path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "DejaVu Sans is not installed";
    font::FontRegistry registry;
    registry.register_font_file(path.string(), font::FontOrigin::ConfiguredFile);
    ASSERT_EQ(registry.fonts().size(), 1u);
    const RasterFontProgram program = RasterFontProgram::parse(*registry.fonts().front().data);
    const sfnt::RunFlags on{};

    // Carried glyphs equal to the shaper's give the same placements, positions included.
    const core::SharedShapedGlyphs measured = font::registered_shaped_glyphs(registry, 0, "AVo office", {});
    ASSERT_NE(measured, nullptr);
    const auto shaped = layout_raster_text(program, "AVo office", 20, 3, 4, true, on);
    const auto carried = layout_raster_text(program, "AVo office", 20, 3, 4, true, on, measured.get());
    ASSERT_EQ(carried.size(), shaped.size());
    for (std::size_t i = 0; i < shaped.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(carried[i].glyph_id, shaped[i].glyph_id);
        EXPECT_FLOAT_EQ(carried[i].x, shaped[i].x);
        EXPECT_FLOAT_EQ(carried[i].y, shaped[i].y);
    }

    // The glyphs of "W" carried by a command whose text is "I": the carried ones are drawn when they fit, the text
    // is shaped when they were made with other switches or another program, and the cmap serves with shaping off.
    const core::SharedShapedGlyphs w = font::registered_shaped_glyphs(registry, 0, "W", {});
    ASSERT_NE(w, nullptr);
    auto elsewhere = std::make_shared<core::ShapedGlyphs>(*w);
    elsewhere->font = &elsewhere->glyphs;
    const std::vector<std::uint16_t> glyph_w = ids_of(layout_raster_text(program, "W", 20, 0, 0, true, on));
    const std::vector<std::uint16_t> glyph_i = ids_of(layout_raster_text(program, "I", 20, 0, 0, true, on));
    ASSERT_NE(glyph_w, glyph_i);
    const sfnt::RunFlags unkerned{sfnt::Kerning::Off, sfnt::Ligatures::On};
    EXPECT_EQ(ids_of(layout_raster_text(program, "I", 20, 0, 0, true, on, w.get())), glyph_w);
    EXPECT_EQ(ids_of(layout_raster_text(program, "I", 20, 0, 0, true, unkerned, w.get())), glyph_i);
    EXPECT_EQ(ids_of(layout_raster_text(program, "I", 20, 0, 0, true, on, elsewhere.get())), glyph_i);
    EXPECT_EQ(ids_of(layout_raster_text(program, "I", 20, 0, 0, false, on, w.get())), glyph_i);
}

}  // namespace
}  // namespace carried_glyphs
}  // namespace quirewell::raster
