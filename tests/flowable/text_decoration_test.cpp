/*
 * Checks where underlines, overlines and line-throughs are placed, how thick they are, and which
 * canvas commands draw them. The first three tests call decoration_geometry alone and compare
 * positions and thicknesses in thousandths of a point; the last two run draw_text_decorations and
 * compare the commands as text. Two families of rules run through the tests, chosen by
 * from_computed_style: CSS styles work in pixels of 0.75 pt, the others in fractions of the font
 * size or, given fonts, the font's own underline metrics. Tests that need DejaVu Sans are skipped
 * where it is not installed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_text.h"
#include "text_points.h"
#include "core/canvas.h"
#include "dejavu_registry.h"
#include "flowable/layout_text_fonts.h"
#include "paint/text_decoration.h"

namespace quirewell::flowable {
namespace {

using core::Pt;
using paint::DecorationGeometry;
using paint::DecorationPhase;
using paint::decoration_geometry;
using paint::draw_text_decorations;
using Lines = std::vector<std::string>;

using namespace text_points;

// Turns all three lines on, so one geometry call yields every position and thickness; tests that
// need fewer lines clear the flags afterwards. The css flag alone decides which family of rules
// applies.
core::TextStyle decorated(std::int64_t size_milli, bool css) {
    core::TextStyle s;
    s.font_size = milli(size_milli);
    s.from_computed_style = css;
    s.text_decoration_underline = s.text_decoration_overline = s.text_decoration_line_through = true;
    return s;
}

// Wraps a length as an explicit thickness, as opposed to leaving the style's default in place.
core::TextDecorationThickness thickness(core::CssLength length) {
    return core::TextDecorationThickness{core::TextDecorationThickness::Length{length}};
}

TEST(TextDecorations, PositionsAndThicknesses) {
    // y = 100: the baseline lies one font size lower. Values: (overline y, underline y, line-through y) and the
    // three thicknesses, in thousandths.
    struct Case {
        std::string name;
        core::TextStyle style;
        std::int64_t over, under, through, t_over, t_under, t_through;
    };
    // Takes the style by value and returns the changed copy, so each table row can adjust one
    // property inline without touching another row.
    auto with = [](core::TextStyle s, auto change) {
        change(s);
        return s;
    };
    // Worked at 12 pt, baseline 112: a program style puts the overline a tenth of the size below y
    // (101.2), the underline a tenth below the baseline (113.2), and makes lines a twentieth thick
    // (0.6, never under 0.5 by default). CSS uses a hundredth for the overline. The line-through
    // is at seven tenths (108.4) in both. An explicit offset is measured to the line's near edge,
    // so half the thickness is added: 112 + 2 + 0.375 = 114.375. Percentages are fractions of the
    // font size: percent(0.5f) gives 6 pt, percent(10.0f) gives 120 pt.
    const std::vector<Case> cases = {
        {"css 12", decorated(12000, true), 100120, 112750, 108400, 750, 750, 750},
        {"program 12", decorated(12000, false), 101200, 113200, 108400, 600, 600, 600},
        {"program 6", decorated(6000, false), 100600, 106600, 104200, 500, 500, 500},
        {"program 12.345", decorated(12345, false), 101234, 113580, 108641, 617, 617, 617},
        {"css 24", decorated(24000, true), 100240, 126250, 116800, 2250, 2250, 2250},
        {"css 40 explicit 2", with(decorated(40000, true), [](auto& s) { s.text_decoration_thickness = thickness(core::CssLength::absolute(Pt::from_int(2))); }),
         100400, 142500, 128000, 2000, 2000, 2000},
        {"css explicit 0.3", with(decorated(12000, true), [](auto& s) { s.text_decoration_thickness = thickness(core::CssLength::absolute(milli(300))); }),
         100120, 112750, 108400, 750, 750, 750},
        {"program explicit 0.3", with(decorated(12000, false), [](auto& s) { s.text_decoration_thickness = thickness(core::CssLength::absolute(milli(300))); }),
         101200, 113200, 108400, 300, 300, 300},
        {"program explicit -1", with(decorated(12000, false), [](auto& s) { s.text_decoration_thickness = thickness(core::CssLength::absolute(milli(-1000))); }),
         101200, 113200, 108400, 0, 0, 0},
        {"explicit 1.1 unsnapped", with(decorated(12000, true), [](auto& s) { s.text_decoration_thickness = thickness(core::CssLength::absolute(milli(1100))); }),
         100120, 113100, 108400, 1100, 1100, 1100},
        {"percent thickness", with(decorated(12000, false), [](auto& s) { s.text_decoration_thickness = thickness(core::CssLength::percent(10.0f)); }),
         101200, 113200, 108400, 120000, 120000, 120000},
        {"auto keyword", with(decorated(12000, false), [](auto& s) { s.text_decoration_thickness = thickness(core::CssLength{core::CssLength::Auto{}}); }),
         101200, 113200, 108400, 600, 600, 600},
        {"css offset 2", with(decorated(12000, true), [](auto& s) { s.text_underline_offset = core::CssLength::absolute(Pt::from_int(2)); }),
         100120, 114375, 108400, 750, 750, 750},
        {"css offset -2", with(decorated(12000, true), [](auto& s) { s.text_underline_offset = core::CssLength::absolute(Pt::from_int(-2)); }),
         100120, 110375, 108400, 750, 750, 750},
        {"program offset 2", with(decorated(12000, false), [](auto& s) { s.text_underline_offset = core::CssLength::absolute(Pt::from_int(2)); }),
         101200, 114300, 108400, 600, 600, 600},
        {"percent offset", with(decorated(12000, false), [](auto& s) { s.text_underline_offset = core::CssLength::percent(0.5f); }),
         101200, 118300, 108400, 600, 600, 600},
        {"program under", with(decorated(12000, false), [](auto& s) { s.text_underline_position_vertical = core::UnderlinePositionVertical::Under; }),
         101200, 115360, 108400, 600, 600, 600},
        {"css under ignored", with(decorated(12000, true), [](auto& s) { s.text_underline_position_vertical = core::UnderlinePositionVertical::Under; }),
         100120, 112750, 108400, 750, 750, 750},
    };
    // Explicit thicknesses have different floors: 0.3 pt rises to one pixel, 0.75, in CSS but
    // stays 0.3 in a program style, where a negative value becomes 0. The 12.345 pt row lands on
    // half thousandths, expecting 101.234 from 101.2345 yet 113.580 from 113.5795, so a change in
    // the order of rounding shows up there.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With no fonts passed, the program styles fall back to fractions of the font size instead
        // of font metrics.
        const DecorationGeometry g = decoration_geometry(c.style, nullptr, Pt::from_int(100));
        EXPECT_EQ(g.overline_y.thousandths(), c.over);
        EXPECT_EQ(g.underline_y.thousandths(), c.under);
        EXPECT_EQ(g.line_through_y.thousandths(), c.through);
        EXPECT_EQ(g.overline_thickness.thousandths(), c.t_over);
        EXPECT_EQ(g.underline_thickness.thousandths(), c.t_under);
        EXPECT_EQ(g.line_through_thickness.thousandths(), c.t_through);
    }
}

TEST(TextDecorations, CssDefaultThicknessByFontSize) {
    struct Case {
        std::int64_t size, thickness, below;  // `below`: the underline centre under the baseline
    };
    for (const Case& c : {Case{6000, 750, 750}, Case{10000, 750, 750}, Case{12000, 750, 750}, Case{16000, 1500, 1500},
                          Case{20000, 1500, 1500}, Case{24000, 2250, 2250}, Case{30000, 3000, 3000},
                          Case{40000, 3750, 3750}, Case{48000, 4500, 4500}, Case{100000, 9750, 9750}}) {
        // With y at 0 the baseline equals the font size, so subtracting the size below leaves the
        // distance under the baseline.
        const DecorationGeometry g = decoration_geometry(decorated(c.size, true), nullptr, Pt{});
        EXPECT_EQ(g.underline_thickness.thousandths(), c.thickness) << c.size;
        EXPECT_EQ(g.underline_y.thousandths() - c.size, c.below) << c.size;
    }
}

TEST(TextDecorations, UnderlineFromThePostTable) {
    auto registry = test_fonts::dejavu_registry();
    if (!registry) GTEST_SKIP() << "DejaVu Sans is not installed";
    const LayoutTextFonts fonts(registry.get());
    core::TextStyle style = decorated(12000, false);
    style.font_family = core::SharedText(std::string("DejaVuSans"));
    // DejaVu Sans's post table: position -40 and thickness 90 of 2048 units, -20 and 44 thousandths of an em.
    DecorationGeometry g = decoration_geometry(style, &fonts, Pt::from_int(100));
    // 20 thousandths of 12 pt is 0.24 below the baseline at 112, and 44 thousandths is 0.528. Both
    // metrics are rounded to thousandths of an em before scaling; the unrounded 90/2048 would give
    // 0.527.
    EXPECT_EQ(g.underline_y.thousandths(), 112240);
    EXPECT_EQ(g.underline_thickness.thousandths(), 528);
    // The font's thickness applies to the underline only; the overline keeps a twentieth of the
    // size.
    EXPECT_EQ(g.overline_thickness.thousandths(), 600);
    style.text_decoration_thickness = thickness(core::CssLength::absolute(Pt::from_int(2)));
    g = decoration_geometry(style, &fonts, Pt::from_int(100));
    // An explicit thickness replaces the font's thickness but leaves the font's position alone.
    EXPECT_EQ(g.underline_y.thousandths(), 112240);
    EXPECT_EQ(g.underline_thickness.thousandths(), 2000);
    style.from_computed_style = true;  // a CSS style never reads the font
    g = decoration_geometry(style, &fonts, Pt::from_int(100));
    // Baseline 112 plus 2: half the thickness as a gap, then half again to reach the line's
    // centre.
    EXPECT_EQ(g.underline_y.thousandths(), 114000);
}

// Overline and underline belong to the pass before the text and the line-through to the pass after
// it, so only the line-through covers the glyphs. Each pass is wrapped in its own SaveState and
// RestoreState.
TEST(TextDecorations, TwoPassesOfCommands) {
    core::TextStyle style = decorated(12000, true);
    style.text_decoration_color = {1.0f, 0.0f, 0.0f};
    core::Canvas canvas = page();
    draw_text_decorations(canvas, style, nullptr, Pt::from_int(10), Pt::from_int(100), Pt::from_int(50), std::nullopt,
                          DecorationPhase::BeforeText);
    // Lines run from x = 10 to 10 + 50. The dash is set again for the second line, while the equal
    // width appears only once.
    EXPECT_EQ(testing_text::commands_text(canvas),
              (Lines{"SaveState", "SetStrokeColor", "SetDash [] 0", "SetLineWidth 0.75", "MoveTo 10 100.12",
                     "LineTo 60 100.12", "Stroke", "SetDash [] 0", "MoveTo 10 112.75", "LineTo 60 112.75", "Stroke",
                     "RestoreState"}));
    // Remembers where the first pass ended, so the next comparison covers the second pass alone.
    const std::size_t mark = canvas.commands().size();
    draw_text_decorations(canvas, style, nullptr, Pt::from_int(10), Pt::from_int(100), Pt::from_int(50), std::nullopt,
                          DecorationPhase::AfterText);
    EXPECT_EQ(testing_text::commands_text(canvas, mark),
              (Lines{"SaveState", "SetStrokeColor", "SetDash [] 0", "SetLineWidth 0.75", "MoveTo 10 108.4",
                     "LineTo 60 108.4", "Stroke", "RestoreState"}));

    // Nothing at all for no width or no line; a pass with no line of its own still saves and restores.
    core::TextStyle plain;
    for (std::int64_t width : {0, -5000}) {
        core::Canvas empty = page();
        draw_text_decorations(empty, style, nullptr, Pt{}, Pt{}, milli(width), std::nullopt, DecorationPhase::BeforeText);
        EXPECT_TRUE(empty.commands().empty());
    }
    core::Canvas none = page();
    draw_text_decorations(none, plain, nullptr, Pt{}, Pt{}, Pt::from_int(5), std::nullopt, DecorationPhase::BeforeText);
    EXPECT_TRUE(none.commands().empty());
    core::TextStyle underline_only = decorated(12000, true);
    underline_only.text_decoration_overline = underline_only.text_decoration_line_through = false;
    core::Canvas second = page();
    draw_text_decorations(second, underline_only, nullptr, Pt{}, Pt{}, Pt::from_int(5), std::nullopt,
                          DecorationPhase::AfterText);
    EXPECT_EQ(testing_text::commands_text(second), (Lines{"SaveState", "RestoreState"}));
}

// Ink is skipped by clipping: a large frame and the holes inside it form one path, and under the
// even-odd rule a point in a hole is enclosed twice and so falls outside the clip. The line is
// then interrupted around the descenders of g and y.
TEST(TextDecorations, SkipInkClipsTheUnderline) {
    auto registry = test_fonts::dejavu_registry();
    if (!registry) GTEST_SKIP() << "DejaVu Sans is not installed";
    const LayoutTextFonts fonts(registry.get());
    core::TextStyle style = decorated(24000, true);
    style.text_decoration_overline = style.text_decoration_line_through = false;
    style.font_family = core::SharedText(std::string("DejaVuSans"));
    core::Canvas canvas = page();
    draw_text_decorations(canvas, style, &fonts, Pt::from_int(10), Pt::from_int(100), Pt::from_int(50),
                          std::string_view("gy"), DecorationPhase::BeforeText);
    const Lines lines = testing_text::commands_text(canvas);
    // The outer state, the inner state, the inch-wide frame, one hole per descender, the even-odd clip, the line.
    ASSERT_GE(lines.size(), 12u);
    EXPECT_EQ(lines[0], "SaveState");
    EXPECT_EQ(lines[1], "SaveState");
    // The frame reaches 72 pt past the line on each side: x from 10 - 72 to 60 + 72, and y 72
    // either way of the underline centre, 100 + 24 + 2.25 = 126.25.
    EXPECT_EQ(Lines(lines.begin() + 2, lines.begin() + 7),
              (Lines{"MoveTo -62 54.25", "LineTo 132 54.25", "LineTo 132 198.25", "LineTo -62 198.25", "ClosePath"}));
    // The count includes the frame's own ClosePath, so 2 means the frame and at least one hole.
    std::size_t holes = 0;
    for (const std::string& line : lines) holes += line == "ClosePath";
    EXPECT_GE(holes, 2u);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ClipPath evenodd"), lines.end());
    EXPECT_EQ(lines.back(), "RestoreState");

    // A 12 pt CSS underline is one pixel thick: no ink is skipped.
    core::TextStyle thin = style;
    // At 24 pt the underline is three pixels thick, 2.25 pt; at 12 pt it drops to 0.75.
    thin.font_size = Pt::from_int(12);
    core::Canvas plain = page();
    draw_text_decorations(plain, thin, &fonts, Pt::from_int(10), Pt::from_int(100), Pt::from_int(50),
                          std::string_view("gy"), DecorationPhase::BeforeText);
    for (const std::string& line : testing_text::commands_text(plain)) EXPECT_NE(line, "ClipPath evenodd");
}

}  // namespace
}  // namespace quirewell::flowable
