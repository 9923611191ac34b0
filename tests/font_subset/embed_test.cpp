#include "font_subset/embed.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sfnt/sfnt.h"
#include "font_subset/truetype_subset.h"

namespace quirewell::font_subset {
namespace {

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

font::FontBytes file_bytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                              std::istreambuf_iterator<char>());
}

class EmbedTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
        bytes_ = file_bytes(kDejaVu);
    }
    font::FontBytes bytes_;
};

TEST_F(EmbedTest, TrueTypeSubsetIsSharedAcrossRegistriesAndTagged) {
    font::FontRegistry a, b;
    ASSERT_TRUE(a.register_font_bytes(bytes_, "Sans.ttf", font::FontOrigin::BundleAsset).ok());
    ASSERT_TRUE(b.register_font_bytes(bytes_, "Other.ttf", font::FontOrigin::BundleAsset).ok());
    const UsedGlyphs used{36, 37, 3};
    auto first = embed_truetype_tables(a, "DejaVu Sans", used);
    ASSERT_TRUE(first);
    EXPECT_EQ(embed_truetype_tables(b, "DejaVu Sans", used), first);  // the process-wide cache serves b
    EXPECT_EQ(embed_truetype_tables(a, "DejaVu Sans", used), first);
    EXPECT_EQ(first->glyph_count, 4u);  // glyph 0 is always kept
    ASSERT_TRUE(first->compressed);
    EXPECT_LT(first->compressed->size(), first->program.size());
    // Another glyph set of the same font is another subset, with a tag of its own.
    auto other = embed_truetype_tables(a, "DejaVu Sans", UsedGlyphs{36, 38});
    ASSERT_TRUE(other);
    EXPECT_NE(other->tag_letters, first->tag_letters);
    for (char c : first->tag_letters) EXPECT_TRUE(c >= 'A' && c <= 'Z');
    auto dir = sfnt::parse_sfnt_tables(first->program, 0);
    ASSERT_TRUE(dir.ok());
    EXPECT_FALSE(dir.value().has(sfnt::make_tag("GPOS")));
    EXPECT_EQ(sfnt::hmtx_advance(dir.value(), 36), sfnt::hmtx_advance(sfnt::parse_sfnt_tables(*bytes_, 0).value(), 36));
    EXPECT_FALSE(embed_fonts_for_pdf(a, "DejaVu Sans", used));  // not a CFF font: no result, no cache entry
    EXPECT_FALSE(embed_truetype_tables(a, "Nope", used));
}

TEST_F(EmbedTest, SubsetKeepsComponentsAndRefusesColourFonts) {
    // U+01FA (A ring acute) is a composite in DejaVu Sans: its components Aring and Acute come along.
    const sfnt::SfntTableDirectory dir = sfnt::parse_sfnt_tables(*bytes_, 0).value();
    const std::uint16_t aring = sfnt::cmap_has_char(dir, 0x1FA).value();
    auto subset = build_truetype_subset(*bytes_, {aring});
    ASSERT_TRUE(subset);
    EXPECT_GE(subset->kept.size(), 4u);
    EXPECT_TRUE(subset->kept.count(sfnt::cmap_has_char(dir, 0xC5).value()));

    // The same font claiming a COLR table is not subset.
    std::vector<std::uint8_t> colour(*bytes_);
    const std::size_t tables = colour[4] << 8 | colour[5];
    for (std::size_t i = 0; i < tables; ++i) {
        std::uint8_t* tag = colour.data() + 12 + 16 * i;
        if (std::equal(tag, tag + 4, "kern") || std::equal(tag, tag + 4, "GDEF")) {
            std::copy_n("COLR", 4, tag);
            break;
        }
    }
    EXPECT_FALSE(build_truetype_subset(colour, {aring}));
}

TEST(SubsetTag, DependsOnDirectoryAndGlyphs) {
    const std::vector<std::uint8_t> bytes{0, 1, 0, 0, 0, 0};
    EXPECT_NE(compute_subset_tag(bytes, {1}), compute_subset_tag(bytes, {2}));
    EXPECT_EQ(compute_subset_tag(bytes, {1, 2}), compute_subset_tag(bytes, {2, 1}));
    // The table directory decides (12 bytes of header and 16 per table), not the table data after it.
    std::vector<std::uint8_t> one_table(12 + 16, 7);
    one_table[4] = 0, one_table[5] = 1;
    std::vector<std::uint8_t> longer = one_table;
    longer.push_back(9);
    const auto tag = compute_subset_tag(one_table, {1});
    EXPECT_EQ(compute_subset_tag(longer, {1}), tag);
    one_table[20] = 8;
    EXPECT_NE(compute_subset_tag(one_table, {1}), tag);
    // Fixed across builds and runs: nothing at all gives the 64-bit FNV-1a offset basis (0xcbf29ce484222325)
    // written in base 26 with the letters A to Z.
    EXPECT_EQ(compute_subset_tag({}, {}), (std::array<char, 6>{'K', 'A', 'W', 'Z', 'Y', 'B'}));
}

}  // namespace
}  // namespace quirewell::font_subset
