#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../font/font_builder.h"
#include "font/registry.h"
#include "raster/text_commands.h"
#include "raster/text_glyphs.h"

namespace quirewell::raster {
namespace {

using font::test::be16;
using font::test::Bytes;

struct Pt2 {
    std::int16_t x, y;
    bool on;
};

// A simple 'glyf' glyph of one contour, coordinates as 2-byte deltas.
Bytes simple_glyph(const std::vector<Pt2>& points) {
    Bytes g;
    std::int16_t x0 = 32767, y0 = 32767, x1 = -32768, y1 = -32768;
    for (const Pt2& p : points) {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    be16(g, 1);
    for (std::int16_t v : {x0, y0, x1, y1}) be16(g, std::uint16_t(v));
    be16(g, std::uint16_t(points.size() - 1));
    be16(g, 0);  // no instructions
    for (const Pt2& p : points) g.push_back(p.on ? 1 : 0);
    std::int16_t last = 0;
    for (const Pt2& p : points) be16(g, std::uint16_t(std::int16_t(p.x - last))), last = p.x;
    last = 0;
    for (const Pt2& p : points) be16(g, std::uint16_t(std::int16_t(p.y - last))), last = p.y;
    return g;
}

// Glyph 0 empty, 1 a 100-unit square, 2 a diamond of off-curve points only, 3 a space (no outline); advances
// 500, 600, 700, 250; 'A' -> 1, 'B' -> 2, ' ' -> 3. Units per em 1000.
Bytes test_truetype_font() {
    const std::vector<Bytes> glyphs{
        {},
        simple_glyph({{0, 0, true}, {100, 0, true}, {100, 100, true}, {0, 100, true}}),
        simple_glyph({{50, 0, false}, {100, 50, false}, {50, 100, false}, {0, 50, false}}),
        {},
    };
    const auto [glyf, loca] = font::test::glyf_and_long_loca(glyphs);
    Bytes head = font::test::head_table(1000);
    head[51] = 1;  // long loca offsets
    Bytes hmtx;
    for (std::uint16_t advance : {500, 600, 700, 250}) be16(hmtx, advance), be16(hmtx, 0);
    return font::test::build_font({
        {"head", head},
        {"hhea", font::test::hhea_table(800, -200, 4)},
        {"maxp", font::test::maxp_table(4)},
        {"hmtx", hmtx},
        {"glyf", glyf},
        {"loca", loca},
        {"cmap", font::test::cmap_table({{3, 1, font::test::cmap_format4({{'A', 1}, {'B', 2}, {' ', 3}})}})},
    });
}

Bytes font_without_outlines() {
    Bytes hmtx(16, 0);
    return font::test::build_font(
        {{"hmtx", hmtx}, {"cmap", font::test::cmap_table({{3, 1, font::test::cmap_format4({{'A', 1}})}})}});
}

TEST(RasterGlyphOutline, TrueTypeContoursIntoBuilderSpace) {
    const Bytes font = test_truetype_font();
    auto prepared = prepare_raster_font(font);
    ASSERT_TRUE(std::holds_alternative<PreparedRasterFont>(prepared));
    const PreparedRasterFont& pf = std::get<PreparedRasterFont>(prepared);
    auto outline = [&](std::uint16_t glyph, float scale, float ox, float oy) {
        RasterOutlineBuilder b;
        b.scale = scale;
        b.offset_x = ox;
        b.offset_y = oy;
        const auto box = outline_raster_glyph(pf.dir, pf.source, glyph, b);
        return std::make_pair(box, b.segments);
    };
    auto [square_box, square] = outline(1, 0.5f, 10, 20);
    ASSERT_TRUE(square_box);
    EXPECT_EQ(*square_box, (sfnt_outline::GlyphRect{0, 0, 100, 100}));  // font units
    EXPECT_EQ(square,
              (RasterPath{MoveTo{10, 20}, LineTo{60, 20}, LineTo{60, 70}, LineTo{10, 70}, LineTo{10, 20}, Close{}}));
    // Only off-curve points: a closed chain of quadratics through the midpoints, from the first two's midpoint.
    auto [diamond_box, diamond] = outline(2, 1, 0, 0);
    ASSERT_TRUE(diamond_box);
    EXPECT_EQ(diamond, (RasterPath{MoveTo{75, 25}, QuadTo{100, 50, 75, 75}, QuadTo{50, 100, 25, 75},
                                   QuadTo{0, 50, 25, 25}, QuadTo{50, 0, 75, 25}, Close{}}));
    EXPECT_FALSE(outline(3, 1, 0, 0).first);  // a space has no outline
    EXPECT_FALSE(outline(9, 1, 0, 0).first);  // beyond the glyph count
    // An infinite scale drops every point while the font-unit box is still accepted.
    auto [inf_box, inf] = outline(1, INFINITY, 0, 0);
    EXPECT_TRUE(inf_box);
    EXPECT_TRUE(inf.empty());
}

TEST(RasterTextLayout, CmapPlacementsAndGaps) {
    const Bytes font = test_truetype_font();
    // Size 10 at 1000 units per em: scale 0.01; glyph 1 advances 6, glyph 2 7, the space 2.5. 'C' is not
    // mapped: no glyph, a gap of half the size.
    const auto placements = layout_raster_text_by_cmap(font, "AB CA", 10, 5, 7);
    const std::vector<GlyphPlacement> expected{
        {5, 7, 0.01f, 1}, {11, 7, 0.01f, 2}, {18, 7, 0.01f, 3}, {25.5f, 7, 0.01f, 1}};
    EXPECT_EQ(placements, expected);
    // Without layout tables the shaper gives the same glyphs and advances for mapped text.
    EXPECT_EQ(
        layout_raster_text(font, "AB A", 10, 5, 7, true),
        (std::vector<GlyphPlacement>{{5, 7, 0.01f, 1}, {11, 7, 0.01f, 2}, {18, 7, 0.01f, 3}, {20.5f, 7, 0.01f, 1}}));
    EXPECT_TRUE(layout_raster_text_by_cmap(Bytes{1, 2, 3}, "A", 10, 0, 0).empty());
}

class RasterTextPaint : public ::testing::Test {
protected:
    void SetUp() override {
        auto buffer = make_pixel_buffer(40, 40, PixelFill::OpaqueWhite);
        ASSERT_TRUE(buffer.ok());
        pixels_ = std::move(buffer.value());
        state_.target = &pixels_;
        state_.fill = RasterPaint{Solid{RasterColor{0, 0, 0, 1}}};
        state_.stroke = state_.fill;
        state_.device = RasterMatrix{1, 0, 0, -1, 0, 40};
        state_.font_name = "Test";
    }
    PixelBuffer pixels_;
    GlyphPaintState state_;
};

std::string reason(const GlyphPaintResult& r) {
    if (!r.ok()) return "error: " + r.error().message;
    return r.value() ? std::string(raster_text_failure_name(*r.value())) : "ok";
}

TEST_F(RasterTextPaint, StringFailureReasons) {
    const Bytes good = test_truetype_font();
    const Bytes truncated(good.begin(), good.begin() + 30);
    struct Case {
        const char* label;
        const Bytes* font;
        const char* text;
        bool shaping;
        const char* expected;
    };
    const Bytes none = font_without_outlines();
    const Case cases[] = {
        {"truncated font", &truncated, "A", true, "parse_failed"},
        {"no outline table", &none, "A", true, "missing_outlines"},
        {"empty text", &good, "", true, "no_placements"},
        {"unmapped only, by cmap", &good, "CC", false, "no_placements"},
        {"spaces", &good, "   ", true, "no_outlines"},
        {"square", &good, "A", true, "ok"},
        {"square, by cmap", &good, "CA", false, "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(
            reason(draw_string_with_font(*c.font, state_, c.text, 10, 0, 0, c.shaping, {}, false, FontFallback::No)),
            c.expected);
        EXPECT_EQ(reason(draw_transformed_string_with_font(*c.font, state_, c.text, 10, c.shaping, {}, RasterMatrix{})),
                  c.expected);
    }
}

TEST_F(RasterTextPaint, GlyphRunCountsBlankAndMissingGlyphs) {
    const Bytes font = test_truetype_font();
    struct Case {
        std::vector<std::uint16_t> glyphs;
        const char* expected;
    };
    const Case cases[] = {
        {{3, 3}, "ok"},           // spaces: blank, nothing painted, still a success
        {{3, 9}, "no_outlines"},  // glyph 9 has neither outline nor advance: missing
        {{0}, "no_outlines"},     // glyph 0 is neither painted nor counted
        {{0, 1}, "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.glyphs));
        GlyphRunPaint run;
        run.size = 10;
        run.glyph_ids = c.glyphs;
        testing::internal::CaptureStderr();
        EXPECT_EQ(reason(draw_glyph_run_with_font(font, state_, run, true, FontFallback::No)), c.expected);
        const std::string lines = testing::internal::GetCapturedStderr();
        // Only a run that drew a glyph writes its line.
        EXPECT_EQ(lines.empty(), c.glyphs.back() != 1) << lines;
    }
}

TEST(RasterTextDebug, PreviewAndNumbers) {
    EXPECT_EQ(text_debug_preview("a\tb\nc\x7f"
                                 "d\u0085e"),
              "a b c d e");
    const std::string long_text(60, 'x');
    EXPECT_EQ(text_debug_preview(long_text), std::string(48, 'x') + "...");
    EXPECT_EQ(text_debug_preview(std::string(48, 'y')), std::string(48, 'y'));
    EXPECT_EQ(text_debug_preview("\u00e9t\u00e9"), "\u00e9t\u00e9");  // characters, not bytes
    EXPECT_EQ(format_fixed2(12.0f), "12.00");
    EXPECT_EQ(format_fixed2(0.125f), "0.12");  // the exact binary value, ties to even
    EXPECT_EQ(format_fixed2(-3.456f), "-3.46");
    EXPECT_EQ(format_fixed2(NAN), "NaN");
    EXPECT_EQ(format_fixed2(-INFINITY), "-inf");
}

TEST(RasterTextDebug, SwitchValues) {
    const char* saved = std::getenv("QUIREWELL_RASTER_DEBUG_TEXT");
    const std::string saved_value = saved ? saved : "";
    struct Case {
        const char* value;  // nullptr: unset
        bool on;
    };
    const Case cases[] = {{nullptr, false}, {"", false},      {"0", false},   {"false", false},
                          {"FALSE", false}, {"FaLsE", false}, {"1", true},    {"yes", true},
                          {"no", true},     {"00", true},     {"true", true}, {"\xff", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            ::setenv("QUIREWELL_RASTER_DEBUG_TEXT", c.value, 1);
        else
            ::unsetenv("QUIREWELL_RASTER_DEBUG_TEXT");
        EXPECT_EQ(raster_text_debug_enabled(), c.on);
    }
    if (saved)
        ::setenv("QUIREWELL_RASTER_DEBUG_TEXT", saved_value.c_str(), 1);
    else
        ::unsetenv("QUIREWELL_RASTER_DEBUG_TEXT");
}

TEST(RasterTextCommands, SyntheticBoldStrokeFollowsTheSize) {
    struct Case {
        double width, size, expected;
    };
    const Case cases[] = {
        {0.5, 12, 0.623},    // 16 px: factor 4/3 - (7/27)/3
        {0.5, 6, 0.667},     // 8 px: 4/3
        {0.5, 6.75, 0.667},  // 9 px
        {0.5, 27, 0.5},      // 36 px: 1
        {0.5, 40, 0.5},     {0, 12, 0}, {0.5, 0, 0.5}, {-1, 12, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " at " + std::to_string(c.size));
        const core::Pt got = synthetic_bold_stroke_width(core::pt_from_f64(c.width), core::pt_from_f64(c.size));
        EXPECT_EQ(got.thousandths(), std::int64_t(std::llround(c.expected * 1000)));
    }
}

// The text commands with the engine's registered DejaVu Sans, and without a system font.
class RasterTextCommandLines : public ::testing::Test {
protected:
    static constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    void SetUp() override {
        if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "DejaVu Sans is not installed";
        registry_.register_font_file(kDejaVu, font::FontOrigin::ConfiguredFile);
        ASSERT_TRUE(registry_
                        .register_font_bytes(std::make_shared<const Bytes>(font_without_outlines()), "Hollow",
                                             font::FontOrigin::BundleAsset)
                        .ok());
        auto buffer = make_pixel_buffer(200, 100, PixelFill::OpaqueWhite);
        ASSERT_TRUE(buffer.ok());
        pixels_ = std::move(buffer.value());
        context_.target = &pixels_;
        context_.fonts = &registry_;
        context_.device = RasterMatrix{1, 0, 0, -1, 0, 100};
        context_.page_height = 100;
        context_.debug = true;
        context_.system_fonts = [](std::string_view) -> SharedFontBytes { return nullptr; };
        context_.font_name = "DejaVu Sans";
        context_.font_size = core::Pt::from_int(12);
        context_.fill = RasterPaint{Solid{RasterColor{0, 0, 0, 1}}};
    }
    font::FontRegistry registry_;
    PixelBuffer pixels_;
    RasterTextContext context_;
};

TEST_F(RasterTextCommandLines, LinesByteForByte) {
    using core::Pt;
    struct Case {
        const char* label;
        const char* font;
        double size;
        std::string text;
        const char* expected;
    };
    const Case cases[] = {
        {"drawn", "DejaVu Sans", 12, "Hi",
         "[raster-text] draw font='DejaVu Sans' fallback=false size=12.00 fill_opacity=1.00 clip=false glyphs=2 "
         "at=(10.00,80.00) first=(10.00,80.00) text='Hi'\n"},
        {"unresolved", "Nowhere", 12, "Hi", "[raster-text] skip: unresolved font='Nowhere' text='Hi'\n"},
        {"no outlines", "Hollow", 12, "A\tB", "[raster-text] skip: missing_outlines font='Hollow' text='A B'\n"},
        {"empty text", "DejaVu Sans", 12, "", "[raster-text] skip: no_placements font='DejaVu Sans' text=''\n"},
        {"size 0", "DejaVu Sans", 0, "Hi", ""},
        {"negative size", "DejaVu Sans", -3, "Hi", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        context_.font_name = c.font;
        context_.font_size = core::pt_from_f64(c.size);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(
            draw_raster_string(core::cmd::DrawString{Pt::from_int(10), Pt::from_int(20), c.text}, context_).ok());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
    }
    // With the switch off nothing is written.
    context_.debug = false;
    context_.font_name = "Nowhere";
    testing::internal::CaptureStderr();
    EXPECT_TRUE(draw_raster_string(core::cmd::DrawString{Pt::from_int(10), Pt::from_int(20), "Hi"}, context_).ok());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(RasterTextCommandLines, GlyphRunLinesAndSystemFallback) {
    using core::Pt;
    const core::cmd::DrawGlyphRun run{Pt::from_int(10), Pt::from_int(20), {43, 44, 3}, {}};
    testing::internal::CaptureStderr();
    EXPECT_TRUE(draw_raster_glyph_run(run, context_).ok());
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "[raster-glyph] draw font='DejaVu Sans' fallback=false size=12.00 clip=false glyphs=2 at=(10.00,80.00)\n");

    // An unregistered name paints with the system font and says so; a failed system font writes no skip line.
    context_.font_name = "Elsewhere";
    context_.system_fonts = [](std::string_view) -> SharedFontBytes {
        static const SharedFontBytes font = [] {
            font::FontRegistry r;
            r.register_font_file(kDejaVu, font::FontOrigin::ConfiguredFile);
            return r.fonts().front().data;
        }();
        return font;
    };
    const core::cmd::DrawSyntheticBoldGlyphRun bold{Pt::from_int(1), Pt::from_int(50), {43}, {}, {}, Pt::from_int(1)};
    testing::internal::CaptureStderr();
    EXPECT_TRUE(draw_raster_glyph_run(bold, context_).ok());
    EXPECT_TRUE(draw_raster_string(core::cmd::DrawString{Pt::from_int(1), Pt::from_int(50), "  "}, context_).ok());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[raster-glyph] draw font='Elsewhere' fallback=true size=12.00 clip=false glyphs=1 at=(1.00,50.00)\n"
              "[raster-text] skip: no_outlines font='Elsewhere' text='  '\n");
}

// With the call's font programs, a font name is resolved once and each font parsed once for all commands, and
// the pixels are those of commands that resolve and parse everything for themselves.
TEST_F(RasterTextCommandLines, CallFontsResolveEachNameOnceAndPaintTheSame) {
    using core::Pt;
    static int lookups = 0;
    context_.debug = false;
    context_.system_fonts = [](std::string_view) -> SharedFontBytes {
        ++lookups;
        static const SharedFontBytes font = [] {
            font::FontRegistry r;
            r.register_font_file(kDejaVu, font::FontOrigin::ConfiguredFile);
            return r.fonts().front().data;
        }();
        return font;
    };
    auto paint = [&](RasterFontPrograms* programs) {
        PixelBuffer pixels = make_pixel_buffer(200, 100, PixelFill::OpaqueWhite).value();
        RasterTextContext c = context_;
        c.target = &pixels;
        c.programs = programs;
        lookups = 0;
        // Registered, installed (a name the registry lacks), registered again, and a registered font without
        // outlines that falls back to the installed one.
        const char* names[] = {"DejaVu Sans", "Elsewhere", "DejaVu Sans", "Elsewhere", "Hollow", "Hollow"};
        int line = 0;
        for (const char* name : names) {
            c.font_name = name;
            const Pt y = Pt::from_int(15 + 14 * line++);
            EXPECT_TRUE(draw_raster_string(core::cmd::DrawString{Pt::from_int(5), y, "Office AV"}, c).ok());
            EXPECT_TRUE(draw_raster_glyph_run(core::cmd::DrawGlyphRun{Pt::from_int(120), y, {43, 44}, {}}, c).ok());
        }
        return pixels.data;
    };
    const std::vector<std::uint8_t> alone = paint(nullptr);
    EXPECT_EQ(lookups, 8);  // every command of "Elsewhere" and "Hollow" asks for the installed font
    RasterFontPrograms programs;
    EXPECT_EQ(paint(&programs), alone);
    EXPECT_EQ(lookups, 2);  // once per name that needed it
    EXPECT_NE(alone, make_pixel_buffer(200, 100, PixelFill::OpaqueWhite).value().data);
}

}  // namespace
}  // namespace quirewell::raster

namespace quirewell::raster {
namespace {

// The test font registered as "Squares", drawn at 200 pt on a 60 x 60 point page, one pixel per point: glyph 'A'
// is a 20-point square from its origin up and right.
class RasterTextPixels : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(registry_
                        .register_font_bytes(std::make_shared<const Bytes>(test_truetype_font()), "Squares",
                                             font::FontOrigin::BundleAsset)
                        .ok());
        context_.fonts = &registry_;
        context_.device = RasterMatrix{1, 0, 0, -1, 0, 60};
        context_.page_height = 60;
        context_.system_fonts = [](std::string_view) -> SharedFontBytes { return nullptr; };
        context_.font_name = "Squares";
        context_.font_size = core::Pt::from_int(200);
        context_.fill = RasterPaint{Solid{RasterColor{0, 0, 0, 1}}};
        context_.stroke = RasterPaint{Solid{RasterColor{0, 0, 1, 1}}};
        context_.stroke_style.width = 2;
    }
    // Paints one command on a fresh white page and returns the box of pixels darker than mid-grey in any channel
    // as "x0,y0-x1,y1" (exclusive ends, rows from the top), or "none".
    template <typename Command>
    std::string ink_box(const Command& command) {
        auto buffer = make_pixel_buffer(60, 60, PixelFill::OpaqueWhite);
        EXPECT_TRUE(buffer.ok());
        pixels_ = std::move(buffer.value());
        context_.target = &pixels_;
        RasterStatus status;
        if constexpr (std::is_same_v<Command, core::cmd::DrawString>)
            status = draw_raster_string(command, context_);
        else if constexpr (std::is_same_v<Command, core::cmd::DrawStringTransformed>) {
            status = draw_raster_transformed_string(command, context_);
        } else {
            status = draw_raster_glyph_run(command, context_);
        }
        EXPECT_TRUE(status.ok());
        int x0 = 60, y0 = 60, x1 = 0, y1 = 0;
        for (int y = 0; y < 60; ++y) {
            for (int x = 0; x < 60; ++x) {
                const std::uint8_t* p = &pixels_.data[(std::size_t(y) * 60 + std::size_t(x)) * 4];
                if (std::min({p[0], p[1], p[2]}) < 128)
                    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
            }
        }
        if (x1 == 0) return "none";
        return std::to_string(x0) + "," + std::to_string(y0) + "-" + std::to_string(x1) + "," + std::to_string(y1);
    }
    // The pixel at (x, y) as "r,g,b".
    std::string at(int x, int y) const {
        const std::uint8_t* p = &pixels_.data[(std::size_t(y) * 60 + std::size_t(x)) * 4];
        return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
    }

    font::FontRegistry registry_;
    PixelBuffer pixels_;
    RasterTextContext context_;
};

TEST_F(RasterTextPixels, CommandsPaintWhereTheirCoordinatesSay) {
    using core::Pt;
    namespace cmd = core::cmd;
    const auto p = [](int v) { return Pt::from_int(v); };
    // A string's y is its baseline measured from the top.
    EXPECT_EQ(ink_box(cmd::DrawString{p(10), p(40), "A"}), "10,20-30,40");
    // A transformed string's y counts up from the bottom edge, and its matrix applies about its origin.
    EXPECT_EQ(ink_box(cmd::DrawStringTransformed{p(10), p(20), "A"}), "10,20-30,40");
    EXPECT_EQ(ink_box(cmd::DrawStringTransformed{p(10), p(20), "A", 1, 0, 0.5f, 1}), "10,20-40,40");
    // A glyph run's y is its baseline; its matrix scales the glyph.
    EXPECT_EQ(ink_box(cmd::DrawGlyphRun{p(10), p(40), {1}, {}}), "10,20-30,40");
    EXPECT_EQ(ink_box(cmd::DrawGlyphRun{p(10), p(40), {1}, {}, 0.5f, 0, 0, 1}), "10,20-20,40");
    // Advances and offsets are canvas distances: right and down.
    EXPECT_EQ(ink_box(cmd::DrawGlyphRun{p(0), p(30), {1, 1}, {{p(25), p(5)}}}), "0,10-45,35");
    EXPECT_EQ(ink_box(cmd::DrawSyntheticBoldGlyphRun{p(10), p(40), {1}, {}, {{p(5), p(5)}}, Pt{}}), "15,25-35,45");
    // Without advances a run moves by the font's advance (glyph 1: 600 units, 120 points here).
    EXPECT_EQ(ink_box(cmd::DrawGlyphRun{p(0), p(30), {3, 1}, {}}), "50,10-60,30");
}

TEST_F(RasterTextPixels, RenderingModesAndSyntheticBoldStroke) {
    using core::Pt;
    namespace cmd = core::cmd;
    const auto p = [](int v) { return Pt::from_int(v); };
    const cmd::DrawString square{p(10), p(40), "A"};
    struct Mode {
        std::uint8_t mode;
        const char *box, *centre, *edge;
    };
    const Mode modes[] = {
        {0, "10,20-30,40", "0,0,0", "0,0,0"},
        {1, "9,19-31,41", "255,255,255", "0,0,255"},  // a 2-point stroke in the stroke colour, centred on the edge
        {2, "9,19-31,41", "0,0,0", "0,0,255"},
        {3, "none", "255,255,255", "255,255,255"},
        {7, "none", "255,255,255", "255,255,255"},
    };
    for (const Mode& m : modes) {
        SCOPED_TRACE(int(m.mode));
        context_.text_rendering_mode = m.mode;
        context_.debug = true;
        testing::internal::CaptureStderr();
        EXPECT_EQ(ink_box(square), m.box);
        // Invisible modes still count the glyph as drawn.
        EXPECT_NE(testing::internal::GetCapturedStderr().find("glyphs=1 "), std::string::npos);
        EXPECT_EQ(at(20, 30), m.centre);
        EXPECT_EQ(at(10, 30), m.edge);
    }
    context_.text_rendering_mode = 0;
    context_.debug = false;
    // A synthetic-bold run with no stroke width is filled only; with one it is stroked in the stroke colour too.
    EXPECT_EQ(ink_box(cmd::DrawSyntheticBoldGlyphRun{p(10), p(40), {1}, {}, {}, Pt{}}), "10,20-30,40");
    EXPECT_EQ(at(10, 30), "0,0,0");
    EXPECT_EQ(ink_box(cmd::DrawSyntheticBoldGlyphRun{p(10), p(40), {1}, {}, {}, p(2)}), "9,19-31,41");
    EXPECT_EQ(at(10, 30), "0,0,255");
}

}  // namespace
}  // namespace quirewell::raster

namespace quirewell::raster {
namespace {

// Damaged font programs (fixed-seed byte changes and cuts of a TrueType and a CFF font) go through every
// painting operation: each answers with a reason or paints, and nothing reads outside the bytes.
TEST(RasterTextHostile, DamagedFontsNeverBreakPainting) {
    std::vector<Bytes> sources{test_truetype_font()};
    const std::filesystem::path cff =
        std::filesystem::path(__FILE__).parent_path().parent_path() / "fixtures" / "font" / "cjk-cff-squares.otf";
    if (std::filesystem::exists(cff)) {
        font::FontRegistry r;
        r.register_font_file(cff.string(), font::FontOrigin::ConfiguredFile);
        ASSERT_FALSE(r.fonts().empty());
        sources.push_back(*r.fonts().front().data);
    }
    auto buffer = make_pixel_buffer(64, 64, PixelFill::OpaqueWhite);
    ASSERT_TRUE(buffer.ok());
    GlyphPaintState state;
    state.target = &buffer.value();
    state.fill = RasterPaint{Solid{RasterColor{0, 0, 0, 1}}};
    state.stroke = state.fill;
    state.device = RasterMatrix{1, 0, 0, -1, 0, 64};
    state.text_rendering_mode = 2;
    const std::vector<std::uint16_t> glyphs{1, 2, 3, 4, 0, 65535};
    const StrokeStyle stroke;
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    std::size_t painted = 0;
    for (const Bytes& source : sources) {
        for (int round = 0; round < 2000; ++round) {
            Bytes font = source;
            const int changes = 1 + int(next() % 8);
            for (int k = 0; k < changes; ++k) font[next() % font.size()] = std::uint8_t(next() >> 24);
            if (round % 10 == 0) font.resize(next() % font.size());
            GlyphRunPaint run;
            run.size = 40;
            run.y = 20;
            run.glyph_ids = glyphs;
            run.stroke = &stroke;
            const GlyphPaintResult results[] = {
                draw_string_with_font(font, state, "AB A\u4e2d", 40, 0, 20, true, {}, false, FontFallback::No),
                draw_transformed_string_with_font(font, state, "AB A\u4e2d", 40, false, {}, RasterMatrix{}),
                draw_glyph_run_with_font(font, state, run, false, FontFallback::No),
            };
            for (const GlyphPaintResult& r : results) {
                ASSERT_TRUE(r.ok());
                painted += r.value() ? 0 : 1;
            }
        }
    }
    EXPECT_GT(painted, 0u);  // some damage leaves glyphs to paint
}

}  // namespace
}  // namespace quirewell::raster

namespace quirewell::raster {
namespace {

// Shaped layout follows the run's switches: ligatures and kerning as hb-shape gives them for DejaVu Sans.
TEST(RasterTextLayout, ShapedRunsFollowTheirSwitches) {
    const std::filesystem::path path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "DejaVu Sans is not installed";
    font::FontRegistry registry;
    registry.register_font_file(path.string(), font::FontOrigin::ConfiguredFile);
    const Bytes& font = *registry.fonts().front().data;
    auto ids = [](const std::vector<GlyphPlacement>& placements) {
        std::vector<std::uint16_t> out;
        for (const GlyphPlacement& p : placements) out.push_back(p.glyph_id);
        return out;
    };
    using V = std::vector<std::uint16_t>;
    const sfnt::RunFlags on{}, no_liga{sfnt::Kerning::On, sfnt::Ligatures::Off};
    EXPECT_EQ(ids(layout_raster_text(font, "office", 20, 0, 0, true, on)), (V{82, 5044, 70, 72}));
    EXPECT_EQ(ids(layout_raster_text(font, "office", 20, 0, 0, true, no_liga)), (V{82, 73, 73, 76, 70, 72}));
    EXPECT_EQ(ids(layout_raster_text(font, "office", 20, 0, 0, false, on)), (V{82, 73, 73, 76, 70, 72}));
    // "AV" kerns by -131 units of 2048 (hb-shape: A advances 1270 instead of 1401).
    const auto kerned = layout_raster_text(font, "AVo", 2048, 0, 0, true, on);
    ASSERT_EQ(kerned.size(), 3u);
    EXPECT_FLOAT_EQ(kerned[1].x, 1270);
}

}  // namespace
}  // namespace quirewell::raster
