#include "font/measure.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "font/glyph_queries.h"
#include "font/metrics.h"
#include "font/registry.h"

namespace quirewell::font {
namespace {

core::Pt pt(std::int64_t milli) { return core::pt_from_milli(milli); }

TEST(Measure, EstimateForUnknownNames) {
    FontRegistry registry;
    EXPECT_EQ(measure_text_width(registry, "Unknown Sans", pt(12000), "abc").thousandths(), 21600);
    EXPECT_EQ(measure_text_width(registry, "Unknown Sans", pt(1000), "abc").thousandths(), 3000);
    EXPECT_EQ(measure_text_width(registry, "Unknown Sans", pt(12000), "").thousandths(), 0);
    // A leading U+F0000 is an ordinary character, not a switch: it is counted.
    EXPECT_EQ(measure_text_width(registry, "Unknown Sans", pt(10000), "\U000F0000ab").thousandths(), 18000);
}

TEST(Measure, StandardFontsUseTheirPublishedWidths) {
    // Widths from the fonts' AFM files, in thousandths of an em, times the size.
    struct Case {
        std::string_view font, text;
        std::int64_t size_milli, expected_milli;
    };
    const Case cases[] = {
        {"Helvetica", "abc", 12000, (556 + 556 + 500) * 12},
        {"helvetica-bold", "abc", 12000, (556 + 611 + 556) * 12},
        {"Times-Roman", "Wave", 10000, (944 + 444 + 500 + 444) * 10},
        {"Times-Italic", "fi", 10000, (278 + 278) * 10},
        {"Courier", "any text", 12000, 8 * 600 * 12},
        {"Helvetica", "\u20AC\u00E9", 10000, (556 + 556) * 10},  // WinAnsi 0x80 and 0xE9
        {"Helvetica", "\u2264", 10000, (584 + 584) * 10},        // drawn as "<="
        {"Helvetica", "\u01C5", 10000, 556 * 10},                 // outside WinAnsi: drawn as "?"
        {"Helvetica", "", 12000, 0},
    };
    FontRegistry registry;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.font) + " " + std::string(c.text));
        EXPECT_EQ(measure_text_width(registry, c.font, pt(c.size_milli), c.text).thousandths(), c.expected_milli);
        EXPECT_EQ(measure_text_width_fast_first(registry, c.font, pt(c.size_milli), c.text).thousandths(),
                  c.expected_milli);
    }
}

class MeasureDejaVu : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
        std::ifstream in(path, std::ios::binary);
        auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                                        std::istreambuf_iterator<char>());
        ASSERT_TRUE(registry_.register_font_bytes(bytes, "DejaVuSans.ttf", FontOrigin::BundleAsset).ok());
    }
    FontRegistry registry_;
};

TEST_F(MeasureDejaVu, FastTableShapingAndSwitches) {
    const FontFaceInfo& face = registry_.fonts()[0].face;
    // 'A' advance 1401 at 2048 units per em, 10 pt: 6.841 pt.
    EXPECT_EQ(measure_text_width(registry_, "DejaVu Sans", pt(10000), "A").thousandths(), 6841);
    EXPECT_EQ(fast_table_width(face, pt(10000), "A"), measure_text_width(registry_, "DejaVu Sans", pt(10000), "A"));
    EXPECT_EQ(measure_text_width(registry_, "DejaVu Sans", pt(10000), "").thousandths(), 0);
    // DejaVu Sans has GSUB and GPOS tables, so its text is shaped (as the PDF writer draws it): the "ffi" ligature
    // is narrower than f + f + i, which the fast table and the ligature switch give.
    const core::Pt shaped = measure_text_width(registry_, "DejaVu Sans", pt(10000), "ffi");
    const core::Pt plain = fast_table_width(face, pt(10000), "ffi");
    EXPECT_LT(shaped, plain);
    const core::Pt no_liga = measure_text_width(registry_, "DejaVu Sans", pt(10000), "ffi",
                                                sfnt::RunFlags{sfnt::Kerning::On, sfnt::Ligatures::Off});
    EXPECT_EQ(no_liga, plain);
    EXPECT_EQ(measure_text_width_fast_first(registry_, "DejaVu Sans", pt(10000), "ffi"), shaped);
    // Kerning comes from GPOS as the shaper applies it: "AV" is narrower than A + V.
    EXPECT_LT(measure_text_width(registry_, "DejaVu Sans", pt(10000), "AV"),
              measure_text_width(registry_, "DejaVu Sans", pt(10000), "AV", sfnt::RunFlags{sfnt::Kerning::Off, sfnt::Ligatures::On}));
    EXPECT_FALSE(fast_table_width_by_index(registry_, 0, pt(10000), "ffi"));  // not what the shaper gives
    EXPECT_FALSE(fast_table_width_by_index(registry_, 1, pt(10000), "a"));
    // With shaping beyond the fast range off, the fast table measures: no ligature, and U+0101 takes the space's
    // advance.
    registry_.set_shape_beyond_fast_range(false);
    EXPECT_EQ(fast_table_width_by_index(registry_, 0, pt(10000), "ffi"), plain);
    EXPECT_EQ(measure_text_width_fast_first(registry_, "DejaVu Sans", pt(10000), "ffi"), plain);
    EXPECT_FALSE(fast_table_width_by_index(registry_, 0, pt(10000), "a", sfnt::RunFlags{sfnt::Kerning::Off, sfnt::Ligatures::On}));
    EXPECT_EQ(measure_text_width(registry_, "DejaVu Sans", pt(10000), "\u0101 "),
              measure_text_width(registry_, "DejaVu Sans", pt(10000), "  "));
}

TEST_F(MeasureDejaVu, WidthCacheIsFirstInFirstOut) {
    const WidthKey first{10000, "w0", 0, {}};
    for (int i = 0; i <= 20000; ++i) measure_text_width(registry_, "DejaVu Sans", pt(10000), "w" + std::to_string(i));
    bool has_first = true, has_last = false;
    std::size_t size = 0;
    registry_.with_width_cache([&](SharedWidthCache& cache) {
        has_first = cache.contains(first);
        has_last = cache.contains(WidthKey{10000, "w20000", 0, {}});
        size = cache.size();
    });
    EXPECT_FALSE(has_first);
    EXPECT_TRUE(has_last);
    EXPECT_EQ(size, 20000u);
    // Switches are part of the key.
    measure_text_width(registry_, "DejaVu Sans", pt(10000), "AV", sfnt::RunFlags{sfnt::Kerning::Off, sfnt::Ligatures::On});
    measure_text_width(registry_, "DejaVu Sans", pt(10000), "AV");
    bool both = false;
    registry_.with_width_cache([&](SharedWidthCache& cache) {
        both = cache.contains(WidthKey{10000, "AV", 0, {}}) &&
               cache.contains(WidthKey{10000, "AV", 0, sfnt::RunFlags{sfnt::Kerning::Off, sfnt::Ligatures::On}});
    });
    EXPECT_TRUE(both);
}

TEST_F(MeasureDejaVu, MetricsAndGlyphQueries) {
    const auto m = font_metrics_for_units(registry_, "DejaVu Sans", pt(12000));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->zero_advance, measure_text_width(registry_, "DejaVu Sans", pt(12000), "0"));
    EXPECT_GT(m->x_height.thousandths(), 0);
    EXPECT_GT(m->cap_height, m->x_height);
    EXPECT_FALSE(font_metrics_for_units(registry_, "Nope", pt(12000)));
    const std::uint16_t a = glyph_id_for_char(registry_, "DejaVu Sans", 'A');
    EXPECT_EQ(a, 36);
    EXPECT_EQ(glyph_advance(registry_, "DejaVu Sans", a)->advance, 1401);
    EXPECT_TRUE(glyph_outline_by_id(registry_, "DejaVu Sans", a));
    EXPECT_FALSE(glyph_outline_by_id(registry_, "DejaVu Sans", 3));  // the space has no outline
    EXPECT_TRUE(glyph_advance(registry_, "DejaVu Sans", 3));
    EXPECT_EQ(char_outline(registry_, "DejaVu Sans", 'x')->units_per_em, 2048);
    auto run = shape_run_to_glyphs(registry_, "DejaVu Sans", "fi A");
    ASSERT_TRUE(run);
    EXPECT_EQ(run->size(), 3u);  // the ligature, the space and A
    EXPECT_TRUE(run->at(1).outline.empty());
    EXPECT_TRUE(shape_run_to_glyphs(registry_, "DejaVu Sans", "")->empty());
    EXPECT_FALSE(shape_run_to_glyphs(registry_, "Nope", "a"));
}

}  // namespace
}  // namespace quirewell::font

#include "font/ascii_pair_probe.h"

namespace quirewell::font {
namespace {

TEST_F(MeasureDejaVu, AsciiPairProbe) {
    const RegisteredFont& f = registry_.fonts()[0];
    AsciiPairTable table(f.data, f.face.units_per_em);
    EXPECT_FALSE(table.get(200, 'a'));
    const auto av = table.get('A', 'V');
    ASSERT_TRUE(av);
    EXPECT_TRUE(av->present);
    EXPECT_EQ(av->first_glyph, 36);
    EXPECT_EQ(av->first_nominal_advance, 1401);
    EXPECT_EQ(table.get('A', 'V'), av);
    // "fi" becomes one ligature glyph in DejaVu Sans: not a plain pair.
    EXPECT_FALSE(table.get('f', 'i')->present);
    EXPECT_FALSE(probe_ascii_pair(*f.data, 1000, 'A', 'V').present);  // another units per em than the font's
}

}  // namespace
}  // namespace quirewell::font
