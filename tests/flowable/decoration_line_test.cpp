/*
 * Pins down the exact canvas commands recorded for text decoration lines and for a rectangle path.
 * Most tests draw on a fresh page, turn its command list into text and compare it with the
 * expected lines, so the order of commands and the rounding to thousandths of a point both count.
 * The lengths derived from the thickness also have a table of their own. The remaining cases cover
 * line settings that are already in force, thicknesses that leave no ink, and waves far longer
 * than a page.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_text.h"
#include "text_points.h"
#include "core/canvas.h"
#include "core/geometry.h"
#include "paint/decoration_line.h"

namespace quirewell::flowable {
namespace {

using paint::DecorationMetrics;
using paint::decoration_metrics;
using paint::draw_decoration_line;
using paint::record_quad_path;

using core::Pt;
using core::TextDecorationStyle;
using Lines = std::vector<std::string>;

using namespace text_points;

TEST(DecorationLine, FiveStylesAtOneAndAHalfPoints) {
    // Canvas line width 1 and butt caps to start with; t = 1.5, x = 10, y = 20, L = 100.
    struct Case {
        TextDecorationStyle style;
        Lines expected;
    };
    // The double line puts its strokes 3 points, twice the thickness, above and below y = 20. Its
    // second stroke repeats SetDash but not SetLineWidth, because the width is already 1.5 by
    // then. The dotted and dashed styles end by clearing their dash array, so that it cannot leak
    // into later strokes.
    const Case cases[] = {
        {TextDecorationStyle::Solid,
         {"SetDash [] 0", "SetLineWidth 1.5", "MoveTo 10 20", "LineTo 110 20", "Stroke"}},
        {TextDecorationStyle::Double,
         {"SetDash [] 0", "SetLineWidth 1.5", "MoveTo 10 17", "LineTo 110 17", "Stroke", "SetDash [] 0",
          "MoveTo 10 23", "LineTo 110 23", "Stroke"}},
        {TextDecorationStyle::Dotted,
         {"SetLineCap 1", "SetDash [0.015 3] 0", "SetLineWidth 1.5", "MoveTo 10 20", "LineTo 110 20", "Stroke",
          "SetDash [] 0", "SetLineCap 0"}},
        {TextDecorationStyle::Dashed,
         {"SetDash [4.5 3] 0", "SetLineWidth 1.5", "MoveTo 10 20", "LineTo 110 20", "Stroke", "SetDash [] 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.style));
        core::Canvas canvas = page();
        draw_decoration_line(canvas, c.style, Pt::from_int(10), Pt::from_int(20), Pt::from_int(100), milli(1500));
        EXPECT_EQ(testing_text::commands_text(canvas), c.expected);
        // The cap is back at 0 after every style, but the line width stays at the decoration's
        // thickness, so a caller that needs its old width must set it again.
        EXPECT_EQ(canvas.state().line_cap, 0);
        EXPECT_EQ(canvas.state().line_width, milli(1500));
    }
    core::Canvas canvas = page();
    draw_decoration_line(canvas, TextDecorationStyle::Wavy, Pt::from_int(10), Pt::from_int(20), Pt::from_int(100),
                         milli(1500));
    std::size_t curves = 0;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test; each match adds 1 to the count.
    for (const std::string& line : testing_text::commands_text(canvas)) curves += line.rfind("CurveTo", 0) == 0;
    EXPECT_EQ(curves, 23u);  // ceil(100 / 4.5)
}

TEST(DecorationLine, WavesEndExactlyAtTheirLength) {
    struct Case {
        std::int64_t length;
        Lines expected;
    };
    // With t = 1.5 a half-wave is 4.5 points long and its control points lie a quarter wave, 2.25,
    // in from both ends, 1.875 above or below the line by turns. A length of 10 leaves 1 point
    // after two half-waves: the last curve runs from 19 to 20, and its control points, at 21.25
    // and 17.75 by the rule, are held to 20 and 19. A length of 9 is two whole half-waves, so no
    // empty third curve follows.
    const Case cases[] = {
        {10000,
         {"SetDash [] 0", "SetLineWidth 1.5", "MoveTo 10 20", "CurveTo 12.25 18.125 12.25 18.125 14.5 20",
          "CurveTo 16.75 21.875 16.75 21.875 19 20", "CurveTo 20 18.125 19 18.125 20 20", "Stroke"}},
        {9000,
         {"SetDash [] 0", "SetLineWidth 1.5", "MoveTo 10 20", "CurveTo 12.25 18.125 12.25 18.125 14.5 20",
          "CurveTo 16.75 21.875 16.75 21.875 19 20", "Stroke"}},
        {2000, {"SetDash [] 0", "SetLineWidth 1.5", "MoveTo 10 20", "CurveTo 12 18.125 10 18.125 12 20", "Stroke"}},
        {0, {}},
        {-5000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        core::Canvas canvas = page();
        draw_decoration_line(canvas, TextDecorationStyle::Wavy, Pt::from_int(10), Pt::from_int(20), milli(c.length),
                             milli(1500));
        EXPECT_EQ(testing_text::commands_text(canvas), c.expected);
    }
    core::Canvas canvas = page();
    draw_decoration_line(canvas, TextDecorationStyle::Wavy, Pt::from_int(10), Pt::from_int(20), milli(11500),
                         milli(1500));
    // Here 2.5 points remain from 19 to 21.5. That is more than a quarter wave, so neither control
    // point is clamped: 19 + 2.25 = 21.25 and 21.5 - 2.25 = 19.25. Index 5 is the third curve,
    // after the dash, the width, the move and two full half-waves.
    EXPECT_EQ(testing_text::command_text(canvas.commands()[5]), "CurveTo 21.25 18.125 19.25 18.125 21.5 20");
}

TEST(DecorationLine, DerivedLengthsFromThickness) {
    struct Case {
        std::int64_t t;
        std::int64_t double_offset, dot, dot_gap, dash, dash_gap, amplitude, wavelength, half, quarter;
    };
    // All values are thousandths of a point. The rows follow 2t for the double offset (at least
    // 1000), t / 100 for the dot (at least 10), 3t for the dash, 2t for both gaps, 1.25t for the
    // amplitude (at least 1000) and 6t for the wavelength (at least 6000). Each minimum applies by
    // itself: at t = 900 the wavelength rises from 5400 to 6000, while the amplitude keeps its
    // 1125.
    const Case cases[] = {
        {1500, 3000, 15, 3000, 4500, 3000, 1875, 9000, 4500, 2250},
        {250, 1000, 10, 500, 750, 500, 1000, 6000, 3000, 1500},  // thin lines take the minimums
        {500, 1000, 10, 1000, 1500, 1000, 1000, 6000, 3000, 1500},
        {800, 1600, 10, 1600, 2400, 1600, 1000, 6000, 3000, 1500},
        {900, 1800, 10, 1800, 2700, 1800, 1125, 6000, 3000, 1500},
        {1200, 2400, 12, 2400, 3600, 2400, 1500, 7200, 3600, 1800},
        {2050, 4100, 20, 4100, 6150, 4100, 2563, 12300, 6150, 3075},  // 0.0204999987 in single precision
        {0, 1000, 10, 0, 0, 0, 1000, 6000, 3000, 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        const DecorationMetrics m = decoration_metrics(milli(c.t));
        EXPECT_EQ(m.double_offset.thousandths(), c.double_offset);
        EXPECT_EQ(m.dot_length.thousandths(), c.dot);
        EXPECT_EQ(m.dot_gap.thousandths(), c.dot_gap);
        EXPECT_EQ(m.dash_length.thousandths(), c.dash);
        EXPECT_EQ(m.dash_gap.thousandths(), c.dash_gap);
        // At t = 2050 the exact amplitude is 2562.5 and 2563 is expected, so this half rounds up,
        // unlike the dot length in the same row.
        EXPECT_EQ(m.amplitude.thousandths(), c.amplitude);
        EXPECT_EQ(m.wavelength.thousandths(), c.wavelength);
        EXPECT_EQ(m.half_wave.thousandths(), c.half);
        EXPECT_EQ(m.quarter_wave.thousandths(), c.quarter);
    }
}

TEST(DecorationLine, LineSettingsRecordedOnlyOnChange) {
    // A dotted line on a canvas whose cap is already round records no opening SetLineCap but always the closing
    // one; any other style on a round or square cap starts with SetLineCap 0; a matching width is not re-recorded.
    core::Canvas dotted = page();
    dotted.set_line_cap(1);
    dotted.set_line_width(milli(1500));
    // The two setters above record commands of their own, so the comparison starts after them.
    const std::size_t mark = dotted.commands().size();
    draw_decoration_line(dotted, TextDecorationStyle::Dotted, Pt{}, Pt{}, Pt::from_int(5), milli(1500));
    EXPECT_EQ(testing_text::commands_text(dotted, mark),
              (Lines{"SetDash [0.015 3] 0", "MoveTo 0 0", "LineTo 5 0", "Stroke", "SetDash [] 0", "SetLineCap 0"}));
    for (TextDecorationStyle style : {TextDecorationStyle::Solid, TextDecorationStyle::Double,
                                      TextDecorationStyle::Dashed, TextDecorationStyle::Wavy}) {
        for (std::uint8_t cap : {1, 2}) {
            SCOPED_TRACE(::testing::Message() << int(style) << " cap " << int(cap));
            core::Canvas canvas = page();
            canvas.set_line_cap(cap);
            const std::size_t from = canvas.commands().size();
            draw_decoration_line(canvas, style, Pt{}, Pt{}, Pt::from_int(5), Pt::from_int(1));
            EXPECT_EQ(testing_text::command_text(canvas.commands()[from]), "SetLineCap 0");
        }
    }
}

TEST(DecorationLine, NoInkWithoutThickness) {
    // Zero and negative thicknesses draw nothing in every style: no zero-width strokes, no [0 0] dash array.
    for (int style = 0; style <= 4; ++style) {
        for (std::int64_t t : {0, -1, -1500}) {
            SCOPED_TRACE(::testing::Message() << style << " " << t);
            core::Canvas canvas = page();
            draw_decoration_line(canvas, TextDecorationStyle(style), Pt::from_int(10), Pt::from_int(20),
                                 Pt::from_int(100), milli(t));
            // The list must lack even the dash and cap settings, so the thickness has to be tested
            // before anything is recorded. The derived lengths cannot stand in for that test, as a
            // zero thickness still gives a wave amplitude of 1 point.
            EXPECT_TRUE(canvas.commands().empty());
        }
    }
}

TEST(DecorationLine, HugeWaveStaysWithinThePageReach) {
    // A wave millions of points long is cut to the part that can reach the page, and the part it keeps is the
    // same curve sequence the full line would have recorded there.
    core::Canvas huge = page();
    draw_decoration_line(huge, TextDecorationStyle::Wavy, Pt::from_int(-50), Pt::from_int(20), Pt::from_int(750000000),
                         milli(1500));
    EXPECT_LT(huge.commands().size(), 5000u);
    // The reference line is 702 points long, which is 156 whole half-waves of 4.5 points. Its last
    // curve is therefore not shortened and can match the huge line's curve at the same place; only
    // the closing Stroke is left out of the comparison.
    core::Canvas plain = page();
    draw_decoration_line(plain, TextDecorationStyle::Wavy, Pt::from_int(-50), Pt::from_int(20), Pt::from_int(702),
                         milli(1500));
    const Lines a = testing_text::commands_text(plain);
    const Lines b = testing_text::commands_text(huge);
    ASSERT_GT(b.size(), a.size());
    EXPECT_EQ(Lines(b.begin(), b.begin() + std::ptrdiff_t(a.size()) - 1), Lines(a.begin(), a.end() - 1));

    // Starting far left of the page: the first half-wave drawn keeps the phase of the whole line.
    core::Canvas left = page();
    draw_decoration_line(left, TextDecorationStyle::Wavy, Pt::from_int(-1000000), Pt::from_int(20),
                         Pt::from_int(2000000), milli(1500));
    EXPECT_LT(left.commands().size(), 5000u);
    const auto* move = left.commands()[2].get_if<core::cmd::MoveTo>();
    ASSERT_NE(move, nullptr);
    // Adding the million points back gives the distance from the line's true start, which must be
    // a whole number of 4500-thousandth half-waves. A cut at an arbitrary x would shift the wave.
    EXPECT_EQ((move->x.thousandths() + 1000000000) % 4500, 0);
    EXPECT_LT(move->x, Pt::from_int(-3200));
}

TEST(RecordQuadPath, ClosedRectangleThroughTheTransform) {
    core::Canvas canvas = page();
    record_quad_path(canvas, Pt::from_int(1), Pt::from_int(2), Pt::from_int(3), Pt::from_int(4));
    EXPECT_EQ(testing_text::commands_text(canvas),
              (Lines{"MoveTo 1 2", "LineTo 4 2", "LineTo 4 6", "LineTo 1 6", "ClosePath"}));

    core::Canvas moved = page();
    core::Matrix4 shift;
    shift.at(0, 3) = 10.0;
    shift.at(1, 3) = 100.0;
    // The transform records no command of its own. It shows only in the coordinates, which are
    // moved as the path is recorded: x = 1 + 10 = 11 and y = 2 + 100 = 102.
    moved.set_transform(shift);
    record_quad_path(moved, Pt::from_int(1), Pt::from_int(2), Pt::from_int(3), Pt::from_int(4));
    EXPECT_EQ(testing_text::commands_text(moved),
              (Lines{"MoveTo 11 102", "LineTo 14 102", "LineTo 14 106", "LineTo 11 106", "ClosePath"}));
}

}  // namespace
}  // namespace quirewell::flowable
