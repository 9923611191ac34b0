#include "shaping/shape.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "unicode_data/unicode_data.h"

namespace quirewell::shaping {
namespace {

std::vector<std::uint8_t> shape_file_bytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DejaVuShape : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
        font_ = shape_file_bytes(path);
    }
    std::vector<std::uint8_t> font_;
};

TEST_F(DejaVuShape, CompositionDecompositionAndSpaces) {
    auto composed = shape_text(font_, 0, "e\u0301");
    ASSERT_TRUE(composed);
    ASSERT_EQ(composed->glyphs.size(), 1u);  // the font maps U+00E9
    EXPECT_EQ(composed->glyphs[0].cluster, 0u);
    EXPECT_EQ(composed->units_per_em, 2048);
    auto empty = shape_text(font_, 0, "");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->glyphs.empty());
    // A base with U+FE0F and no format 14 subtable: the selector stays as a zero-width space glyph.
    auto vs = shape_text(font_, 0, "a\uFE0F");
    ASSERT_TRUE(vs);
    ASSERT_EQ(vs->glyphs.size(), 2u);
    EXPECT_EQ(vs->glyphs[1].x_advance, 0);
    EXPECT_EQ(vs->glyphs[1].glyph_id, 3);  // the space glyph
}

TEST_F(DejaVuShape, RightToLeftComesBackInVisualOrderMirrored) {
    auto shaped = shape_text(font_, 0, "\u05d0(");
    ASSERT_TRUE(shaped);
    ASSERT_EQ(shaped->glyphs.size(), 2u);
    EXPECT_EQ(shaped->glyphs[0].cluster, 2u);  // the parenthesis, now on the left
    auto close = shape_text(font_, 0, ")");
    EXPECT_EQ(shaped->glyphs[0].glyph_id, close->glyphs[0].glyph_id);
}

TEST_F(DejaVuShape, LongRunsOfMarksStayLinear) {
    // 100,000 combining marks on one base: each attaches to the base found once for the positioning stage, not
    // by walking back over every mark before it.
    std::string text = "q";  // no precomposed q with acute: every mark stays a glyph
    for (int i = 0; i < 100000; ++i) text += "\u0301";
    auto shaped = shape_text(font_, 0, text);
    ASSERT_TRUE(shaped);
    ASSERT_EQ(shaped->glyphs.size(), 100001u);
    EXPECT_EQ(shaped->glyphs[100000].x_advance, 0);
    EXPECT_EQ(shaped->glyphs[100000].cluster, 0u);  // one grapheme, one cluster
    // Attached to the base like the first mark (hb-shape: every acute at -165 over q in this font).
    EXPECT_NE(shaped->glyphs[1].x_offset, 0);
    EXPECT_EQ(shaped->glyphs[100000].x_offset, shaped->glyphs[1].x_offset);
}

TEST(ShapeErrors, UnreadableFontsAndScriptlessTables) {
    EXPECT_FALSE(shape_text(std::vector<std::uint8_t>{1, 2, 3}, 0, "a"));
}

TEST(UnicodeData, Tables) {
    EXPECT_EQ(unicode_data::combining_class(0x301), 230);
    EXPECT_EQ(unicode_data::combining_class(0x327), 202);
    EXPECT_EQ(unicode_data::combining_class(0x1E94A), 7);
    EXPECT_EQ(unicode_data::combining_class('a'), 0);
    EXPECT_TRUE(unicode_data::combining_class_less(0x327, 0x301));
    EXPECT_FALSE(unicode_data::combining_class_less(0x301, 0x300));
    const auto c0 = unicode_data::canonical_decomposition(0xC0);
    ASSERT_EQ(c0.size(), 2u);
    EXPECT_EQ(c0[0], 0x41u);
    EXPECT_EQ(c0[1], 0x300u);
    EXPECT_EQ(unicode_data::canonical_decomposition(0x2FA1D).size(), 1u);
    EXPECT_EQ(unicode_data::compose_pair(0x915, 0x93C), 0x958u);  // exclusions are included
    EXPECT_EQ(unicode_data::compose_pair(0x5D9, 0x5B4), 0xFB1Du);
    EXPECT_EQ(unicode_data::mirror_of('('), std::uint32_t(')'));
    EXPECT_EQ(unicode_data::mirror_of(0xFF62), 0xFF63u);
    EXPECT_TRUE(unicode_data::is_decimal_digit(0x1D7FF));
    EXPECT_EQ(unicode_data::joining_type(0x644), 3);
    EXPECT_EQ(unicode_data::joining_type(0x627), 2);
    EXPECT_EQ(unicode_data::joining_type(0x710), 4);
    EXPECT_TRUE(unicode_data::is_transparent(0xE0100));
}

}  // namespace
}  // namespace quirewell::shaping
