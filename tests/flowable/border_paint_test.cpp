// The border and outline painters: their worked examples and edge cases as tables of cases.

#include <gtest/gtest.h>

#include <cmath>

#include "box_paint_text.h"
#include "paint/border_paint.h"
#include "flowable/container_flowable.h"
#include "flowable/container_paint_helpers.h"

namespace {

using namespace quirewell::flowable;
using namespace quirewell::paint;
using quirewell::core::Canvas;
using quirewell::core::Color;
using quirewell::core::Pt;
using quirewell::testing_text::paint_texts;
using quirewell::testing_text::pt_text;
using Lines = std::vector<std::string>;

// Rounds to the nearest thousandth of a point, the unit Pt stores. Decimals such as 0.001 have no
// exact double, and plain truncation could lose a unit.
Pt P(double v) { return quirewell::core::pt_from_milli(std::int64_t(std::llround(v * 1000.0))); }
// Four corners with two radii each, the top-left pair first. Equal values make the order of the
// others irrelevant here.
CornerRadii all(double r) { return {P(r), P(r), P(r), P(r), P(r), P(r), P(r), P(r)}; }
// Widths go clockwise from the top: top, right, bottom, left. The painters number the sides the
// same way, from 0 to 3.
SideWidths S(double t, double r, double b, double l) { return {P(t), P(r), P(b), P(l)}; }
Rect B(double x, double y, double w, double h) { return {P(x), P(y), P(w), P(h)}; }
constexpr Color kRed{1, 0, 0};

// Lines of the commands that match `prefix` (SetDash, MoveTo ...).
Lines only(const Lines& lines, const std::string& prefix) {
    // The match is anchored at the start of the line, so "Stroke" does not pick up
    // "SetStrokeColor". A prefix shared by two commands would return both: "Fill" also matches
    // "FillEvenOdd".
    Lines out;
    for (const std::string& l : lines)
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

TEST(BorderMeasures, FitDashGapExamplesOfBothDescriptions) {
    struct Case {
        double length, dash, gap;
        const char* want;
    };
    // The expected gaps fit n equal periods around a closed line, with gap = length / n - dash.
    // For 100, 3, 3 the nearest count to 100 / 6 is 17, and 100 / 17 - 3 = 2.882. Small counts go
    // up where there is room: 12, 3, 2 takes three periods, so 12 / 3 - 3 = 1. For 100, 1, 0.001 a
    // hundred dashes would leave no gap, so 99 are used. A dash longer than the line, or a length
    // of zero or less, gives 0.
    const Case cases[] = {
        {552, 4, 4, "4"},       {561.75, 1, 1, "0.999"}, {2.4, 0, 1, "0.8"},   {12.5, 1, 0, "0.042"},
        {10, 12, 1, "0"},       {100, 2, 2, "2"},        {100, 3, 3, "2.882"}, {100, 6, 3, "3.091"},
        {100, 4, 4, "3.692"},   {101.25, 2.25, 2.25, "2.152"}, {12, 3, 2, "1"},  {100, 1, 0.001, "0.01"},
        {2.999, 1, 1, "0.5"},   {10, 20, 5, "0"},        {100, 0, 0, "0.001"}, {100, 2, 0, "0"},
        {0, 2, 2, "0"},         {-5, 2, 2, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " " + std::to_string(c.dash) + " " + std::to_string(c.gap));
        EXPECT_EQ(pt_text(fit_dash_gap(P(c.length), P(c.dash), P(c.gap))), c.want);
    }
}

// Three small helpers the painters build on: the length of a rounded corner, the insets that split
// a double border, and the two tones of a shaded one.
TEST(BorderMeasures, CornerLengthsInsetsAndShades) {
    // The length is an approximation: a quarter circle of radius 10 measures 15.708, and 15.607 is
    // expected. When a radius is zero or negative the plain sum is used with a floor of 0, so 5
    // and -1 give 4, while -5 and 3 give 0.
    const std::pair<std::pair<double, double>, float> corners[] = {
        {{10, 10}, 15.607225f}, {{20, 5}, 21.315653f}, {{1, 1}, 1.5607226f}, {{18, 18}, 28.093006f},
        {{10, 0}, 10.0f},       {{0, 10}, 10.0f},      {{5, -1}, 4.0f},      {{-5, 3}, 0.0f}};
    for (const auto& [radii, want] : corners) {
        SCOPED_TRACE(std::to_string(radii.first) + " " + std::to_string(radii.second));
        EXPECT_FLOAT_EQ(quarter_ellipse_length(P(radii.first), P(radii.second)), want);
    }
    struct Inset {
        SideWidths widths;
        float factor;
        SideWidths want;
    };
    // Factor 1 asks for a third of the width and factor 2 for two thirds, rounded to steps of 0.75
    // and capped at the width itself. For a width of 6, 2 becomes 2.25 and 4 becomes 3.75. At 0.6
    // with factor 2, 0.4 rounds up to 0.75 and the cap brings it back to 0.6. The cap also lets a
    // negative width through unchanged.
    const Inset insets[] = {
        {S(3, 6, 1, 0.5), 1, S(0.75, 2.25, 0, 0)},     {S(3, 6, 1, 0.5), 2, S(2.25, 3.75, 0.75, 0)},
        {S(4, 4, 4, 4), 1, S(1.5, 1.5, 1.5, 1.5)},     {S(4, 4, 4, 4), 2, S(3, 3, 3, 3)},
        {S(0.6, 0.7, 0.4, 0.55), 2, S(0.6, 0.7, 0, 0)}, {S(-3, -1, 0, 0.001), 1, S(-3, -1, 0, 0)},
        {S(12, 12, 1.2, 1.2), 1, S(3.75, 3.75, 0.75, 0.75)}, {S(12, 12, 1.2, 1.2), 2, S(8.25, 8.25, 0.75, 0.75)},
    };
    for (const Inset& c : insets) {
        SCOPED_TRACE(pt_text(c.widths.top) + " factor " + std::to_string(c.factor));
        EXPECT_EQ(double_line_insets(c.widths, c.factor), c.want);
    }
    struct Shade {
        Color colour;
        int first[3];
        int second[3];
    };
    // Groove's (first, second) as bytes; -1 marks "the input unchanged".
    const Shade shades[] = {
        {{1, 1, 1}, {171, 171, 171}, {255, 255, 255}}, {{0, 0, 0}, {0, 0, 0}, {84, 84, 84}},
        {{1, 0, 0}, {171, 0, 0}, {255, 0, 0}},          {{0.2f, 0.2f, 0.2f}, {0, 0, 0}, {135, 135, 135}},
        {{0.1f, 0.05f, 0.9f}, {16, 8, 145}, {28, 14, 255}}, {{0.58f, 0.3f, 0.1f}, {63, 33, 11}, {-1, -1, -1}},
        {{0.6f, 0.05f, 0.05f}, {69, 5, 5}, {-1, -1, -1}}, {{1, 1, 0.99f}, {171, 171, 169}, {-1, -1, -1}},
        {{0.5f, 0.25f, 0.75f}, {71, 35, 107}, {-1, -1, -1}}, {{0.05f, 0.05f, 0.05f}, {0, 0, 0}, {97, 97, 97}},
    };
    // Comparing rounded bytes keeps the table readable and hides float noise below one step of
    // 255.
    auto bytes = [](const Color& c) {
        return std::array<int, 3>{int(std::lround(c.r * 255)), int(std::lround(c.g * 255)), int(std::lround(c.b * 255))};
    };
    for (const Shade& c : shades) {
        SCOPED_TRACE(quirewell::testing_text::colour_text(c.colour));
        const BorderShades groove = shade_border_color(BorderStyle::Groove, c.colour);
        EXPECT_EQ(bytes(groove.first), (std::array<int, 3>{c.first[0], c.first[1], c.first[2]}));
        // The marked rows compare the colour exactly, as floats, because here the second tone is
        // the input itself and not a computed one.
        if (c.second[0] < 0) {
            EXPECT_EQ(groove.second, c.colour);
        } else {
            EXPECT_EQ(bytes(groove.second), (std::array<int, 3>{c.second[0], c.second[1], c.second[2]}));
        }
        // Ridge is groove with its two tones exchanged, so no table of its own is needed; styles
        // without shading return the input.
        const BorderShades ridge = shade_border_color(BorderStyle::Ridge, c.colour);
        EXPECT_EQ(ridge.first, groove.second);
        EXPECT_EQ(ridge.second, groove.first);
        EXPECT_EQ(shade_border_color(BorderStyle::Solid, c.colour).first, c.colour);
    }
    // A channel above 1 comes back as it went in: this tone is passed through and not clamped.
    EXPECT_EQ(shade_border_color(BorderStyle::Outset, {1.5f, 1, 1}).first, (Color{1.5f, 1, 1}));
}

// Checks the cap and dash that each style sets for a given line width, first on fresh canvases and
// then with settings following one another on the same canvas.
TEST(BorderMeasures, PaintSettingsOfEachStyle) {
    struct Case {
        BorderStyle style;
        double w;
        Lines want;
    };
    // Dotted uses a round cap with a dash of a hundredth of the width, at least 0.01, and a gap of
    // twice the width: 3 gives [0.03 6]. Dashed uses twice the width and then the width. The entry
    // 24691.355 is not exactly twice 12345.678, because the product is formed in single precision.
    const Case cases[] = {
        {BorderStyle::Solid, 3, {"SetDash [] 0"}},
        {BorderStyle::Groove, 3, {"SetDash [] 0"}},
        {BorderStyle::Dotted, 3, {"SetLineCap 1", "SetDash [0.03 6] 0"}},
        {BorderStyle::Dotted, 0.5, {"SetLineCap 1", "SetDash [0.01 1] 0"}},
        {BorderStyle::Dotted, 0.001, {"SetLineCap 1", "SetDash [0.01 0.002] 0"}},
        {BorderStyle::Dotted, 12345.678, {"SetLineCap 1", "SetDash [123.457 24691.355] 0"}},
        {BorderStyle::Dashed, 3, {"SetDash [6 3] 0"}},
        {BorderStyle::Dashed, 1.333, {"SetDash [2.666 1.333] 0"}},
        {BorderStyle::Dashed, 12345.678, {"SetDash [24691.355 12345.678] 0"}},
        // A zero width would ask for the all-zero array PDF forbids: the line is solid instead.
        {BorderStyle::Dashed, 0, {"SetDash [] 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(pt_text(P(c.w)));
        // A new canvas for each case keeps the line cap left by one style from changing what the
        // next one records.
        Canvas canvas(P(100), P(100));
        emit_paint_settings(canvas, c.style, P(c.w));
        EXPECT_EQ(paint_texts(canvas), c.want);
    }
    // On one canvas the round cap is recorded once for two dotted settings and set back to 0 for
    // dashed, whereas the dash pattern is written each time. A dashed line after a dotted one
    // would keep round ends without that reset.
    Canvas canvas(P(100), P(100));
    emit_paint_settings(canvas, BorderStyle::Dotted, P(3));
    emit_paint_settings(canvas, BorderStyle::Dotted, P(3));
    emit_paint_settings(canvas, BorderStyle::Dashed, P(3));
    EXPECT_EQ(paint_texts(canvas), (Lines{"SetLineCap 1", "SetDash [0.03 6] 0", "SetDash [0.03 6] 0", "SetLineCap 0",
                                          "SetDash [6 3] 0"}));
}

// Side 0 is the top, so the box width is the length of the line and the height of 50 has no
// influence on the pattern.
TEST(BorderSides, StraightDottedAndDashedPatterns) {
    struct Case {
        BorderStyle style;
        double length;
        const char* dash;
    };
    // Dashes are 8 long, twice the width, and the gaps absorb the rest: 100 holds 8 dashes and 7
    // gaps of 36 / 7 = 5.143. Below 18 the line is a single dash. Dots are zero-length dashes with
    // round caps, spaced over the length less one width: 96 / 12 = 8 for 100, and the pattern has
    // 0.008 less. Neighbouring lengths such as 39.998 and 39.999 pin the points where one more
    // dash or dot fits in.
    const Case cases[] = {
        {BorderStyle::Dashed, 200, "SetDash [8 4] 0"},    {BorderStyle::Dashed, 100, "SetDash [8 5.143] 0"},
        {BorderStyle::Dashed, 40, "SetDash [8 2.667] 0"}, {BorderStyle::Dashed, 24, "SetDash [8 0] 0"},
        {BorderStyle::Dashed, 18, "SetDash [8 2] 0"},     {BorderStyle::Dashed, 17.9, "SetDash [17.9 4] 0"},
        {BorderStyle::Dashed, 39.998, "SetDash [8 7.999] 0"}, {BorderStyle::Dashed, 39.999, "SetDash [8 2.666] 0"},
        {BorderStyle::Dotted, 200, "SetDash [0 7.832] 0"}, {BorderStyle::Dotted, 100, "SetDash [0 7.992] 0"},
        {BorderStyle::Dotted, 15, "SetDash [0 5.492] 0"},  {BorderStyle::Dotted, 9, "SetDash [0 4.992] 0"},
        {BorderStyle::Dotted, 8, "SetDash [0 8] 0"},       {BorderStyle::Dotted, 14.666, "SetDash [0 10.658] 0"},
        {BorderStyle::Dotted, 14.667, "SetDash [0 5.326] 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.style == BorderStyle::Dotted ? "dotted " : "dashed ") + pt_text(P(c.length)));
        Canvas canvas(P(500), P(500));
        paint_border_dotted_dashed(canvas, 0, B(0, 0, c.length, 50), P(4), kRed, c.style);
        EXPECT_EQ(only(paint_texts(canvas), "SetDash"), Lines{c.dash});
    }
    Canvas thin(P(500), P(500));
    // The line has 11 - 3 = 8 for the dot centres, two periods of 4, and the same 0.008 comes off.
    paint_border_dotted_dashed(thin, 0, B(0, 0, 11, 50), P(3), kRed, BorderStyle::Dotted);
    EXPECT_EQ(only(paint_texts(thin), "SetDash"), Lines{"SetDash [0 3.992] 0"});
    Canvas tiny(P(500), P(500));
    paint_border_dotted_dashed(tiny, 0, B(0, 0, 12, 50), P(0.001), kRed, BorderStyle::Dashed);
    EXPECT_EQ(only(paint_texts(tiny), "SetDash"), Lines{"SetDash [0.002 0.001] 0"});
    // A dotted side whose fitted period would be 0 or below is stroked solid.
    Canvas solid(P(500), P(500));
    // At this width the dots would lie about 0.002 apart, less than the 0.008 that is taken off,
    // so no positive period is left.
    paint_border_dotted_dashed(solid, 0, B(0, 0, 12, 50), P(0.001), kRed, BorderStyle::Dotted);
    EXPECT_EQ(only(paint_texts(solid), "SetDash"), Lines{"SetDash [] 0"});

    Canvas top(P(500), P(500));
    // The stroke runs along the middle of the band, so for a top side at y 20 and width 4 it lies
    // at y 22. Dashes reach from one end of the box to the other, 10 to 210.
    paint_border_dotted_dashed(top, 0, B(10, 20, 200, 100), P(4), kRed, BorderStyle::Dashed);
    EXPECT_EQ(paint_texts(top), (Lines{"SaveState", "SetStrokeColor 255,0,0", "SetLineWidth 4", "SetDash [8 4] 0",
                                       "MoveTo 10 22", "LineTo 210 22", "Stroke", "RestoreState"}));
    Canvas right(P(500), P(500));
    // The right side's centre line is 210 - 2 = 208 and it is drawn downwards from the top of the
    // box.
    paint_border_dotted_dashed(right, 1, B(10, 20, 200, 100), P(4), kRed, BorderStyle::Dashed);
    EXPECT_EQ(only(paint_texts(right), "MoveTo"), Lines{"MoveTo 208 20"});
    Canvas left(P(500), P(500));
    // Dotted lines stop half a width before the corner, at 120 - 2 = 118, because the round cap
    // adds that half again.
    paint_border_dotted_dashed(left, 3, B(10, 20, 200, 100), P(4), kRed, BorderStyle::Dotted);
    EXPECT_EQ(only(paint_texts(left), "LineTo"), Lines{"LineTo 12 118"});
    // Nothing for a side without width or colour: no hairline and no (-1, -1, -1) colour.
    for (const auto& [w, colour] : {std::pair{0.0, kRed}, std::pair{-2.0, kRed}, std::pair{4.0, kNoColor}}) {
        Canvas none(P(500), P(500));
        paint_border_dotted_dashed(none, 0, B(0, 0, 100, 50), P(w), colour, BorderStyle::Dotted);
        EXPECT_TRUE(none.commands().empty());
    }
}

// Checks the painters that fill a side as plain rectangles: a single band, the two lines of a
// double border and the two tones of a shaded one.
TEST(BorderSides, BandsDoubleLinesAndTones) {
    Canvas simple(P(500), P(500));
    // The four bands overlap in the corners, which does not show in one opaque colour. The fill
    // colour appears once in the result because the canvas does not record it again while it stays
    // the same.
    for (std::uint8_t s = 0; s < 4; ++s) paint_border_side_simple(simple, s, B(10, 20, 100, 50), P(3), kRed);
    EXPECT_EQ(paint_texts(simple), (Lines{"SetFillColor 255,0,0", "DrawRect 10 20 100 3", "DrawRect 107 20 3 50",
                                          "DrawRect 10 67 100 3", "DrawRect 10 20 3 50"}));
    Canvas full(P(500), P(500));
    // The line is 0.75 thick, one third of 3 brought to a step of 0.75. The second line lies
    // against the inner edge, at 20 + 3 - 0.75 = 22.25. FullLength lets both run the whole 100.
    paint_border_double(full, 0, B(10, 20, 100, 50), P(3), kRed, DoubleLines::FullLength);
    EXPECT_EQ(only(paint_texts(full), "DrawRect"), (Lines{"DrawRect 10 20 100 0.75", "DrawRect 10 22.25 100 0.75"}));
    Canvas uniform(P(500), P(500));
    for (std::uint8_t s = 0; s < 4; ++s)
        paint_border_double(uniform, s, B(10, 20, 100, 50), P(3), kRed, DoubleLines::Uniform);
    // Uniform shortens the inner line by its own distance from the edge at both ends: 100 - 2 *
    // 2.25 = 95.5, and 50 - 4.5 = 45.5 on the upright sides. The inner lines then meet in the
    // corners without crossing the outer ones.
    EXPECT_EQ(only(paint_texts(uniform), "DrawRect"),
              (Lines{"DrawRect 10 20 100 0.75", "DrawRect 12.25 22.25 95.5 0.75", "DrawRect 109.25 20 0.75 50",
                     "DrawRect 107 22.25 0.75 45.5", "DrawRect 10 69.25 100 0.75", "DrawRect 12.25 67 95.5 0.75",
                     "DrawRect 10 20 0.75 50", "DrawRect 12.25 22.25 0.75 45.5"}));
    for (const auto& [w, rects] : {std::pair{2.0, "DrawRect 0 0 100 0.667"}, std::pair{7.5, "DrawRect 0 0 100 2.25"},
                                   std::pair{0.002, "DrawRect 0 0 100 0.001"}}) {
        Canvas c(P(500), P(500));
        paint_border_double(c, 0, B(0, 0, 100, 50), P(w), kRed, DoubleLines::FullLength);
        // The front entry is the outer line. A width of 7.5 gives 2.25 and not its third of 2.5,
        // because of the steps, while 2 keeps its plain third of 0.667 and 0.002 still rounds to
        // one thousandth.
        EXPECT_EQ(only(paint_texts(c), "DrawRect").front(), rects);
    }
    Canvas nothing(P(500), P(500));
    // A third of 0.001 rounds to nothing, so neither a line nor a colour may be recorded.
    paint_border_double(nothing, 0, B(0, 0, 100, 50), P(0.001), kRed, DoubleLines::FullLength);
    EXPECT_TRUE(nothing.commands().empty());

    Canvas groove(P(500), P(500));
    // Top and left have the darker tone outside, right and bottom the lighter one. The right side
    // starts without a colour command because the top has just ended on 255,0,0, and the same
    // happens between bottom and left. Another order of sides would therefore change this list.
    for (std::uint8_t s = 0; s < 4; ++s) paint_border_side_3d(groove, s, B(10, 20, 100, 40), P(4), kRed, BorderStyle::Groove);
    EXPECT_EQ(paint_texts(groove),
              (Lines{"SetFillColor 171,0,0", "DrawRect 10 20 100 2", "SetFillColor 255,0,0", "DrawRect 10 22 100 2",
                     "DrawRect 108 20 2 40", "SetFillColor 171,0,0", "DrawRect 106 20 2 40", "SetFillColor 255,0,0",
                     "DrawRect 10 58 100 2", "SetFillColor 171,0,0", "DrawRect 10 56 100 2", "DrawRect 10 20 2 40",
                     "SetFillColor 255,0,0", "DrawRect 12 20 2 40"}));
    Canvas odd(P(500), P(500));
    // An odd width is split as 2.777 outside and 2.778 inside. The two sum to 5.555, so the inner
    // band ends at 100 - 5.555 = 94.445 and touches the outer one without a gap.
    paint_border_side_3d(odd, 1, B(0, 0, 100, 40), P(5.555), kRed, BorderStyle::Ridge);
    EXPECT_EQ(only(paint_texts(odd), "DrawRect"), (Lines{"DrawRect 97.223 0 2.777 40", "DrawRect 94.445 0 2.778 40"}));
}

TEST(BorderSides, DispatchOrderAndJoins) {
    // The general painter's quadrilaterals of a box without radii.
    const Lines quads[] = {
        {"MoveTo 10 20", "LineTo 110 20", "LineTo 108 21", "LineTo 14 21"},
        {"MoveTo 110 20", "LineTo 110 70", "LineTo 108 67", "LineTo 108 21"},
        {"MoveTo 110 70", "LineTo 10 70", "LineTo 14 67", "LineTo 108 67"},
        {"MoveTo 10 70", "LineTo 10 20", "LineTo 14 21", "LineTo 14 67"},
    };
    for (std::uint8_t s = 0; s < 4; ++s) {
        SCOPED_TRACE(int(s));
        Canvas canvas(P(500), P(500));
        // With widths 1, 2, 3, 4 the inner rectangle runs from 14, 21 to 108, 67. Each
        // quadrilateral follows the outer edge and returns along the inner one, so neighbouring
        // sides share their slanted joint exactly.
        paint_borders_general(canvas, s, B(10, 20, 100, 50), S(1, 2, 3, 4), BorderSide{kRed, 1, s},
                              BorderStyle::Solid, HorizontalSides::Joined, std::nullopt);
        // The full command list is compared, so an added clip or a lost restore would show here.
        Lines want{"SaveState", "SetFillColor 255,0,0"};
        want.insert(want.end(), quads[s].begin(), quads[s].end());
        want.insert(want.end(), {"ClosePath", "Fill", "RestoreState"});
        EXPECT_EQ(paint_texts(canvas), want);
    }
    struct Join {
        const char* name;
        Rect box;
        SideWidths widths;
        std::optional<CornerRadii> radii;
        // The four points are the inner joints from the top left clockwise, written as "x,y"
        // pairs.
        const char* want;
    };
    auto text = [](const std::array<Point, 4>& j) {
        std::string s;
        for (const Point& p : j) s += (s.empty() ? "" : " ") + pt_text(p.x) + "," + pt_text(p.y);
        return s;
    };
    // With radius 10 and width 2 the line from the outer corner through 2,2 meets the chord of the
    // inner curve, from 10,2 to 2,10, at 6,6. Radii are used as given even if they exceed the box:
    // 80 gives a chord from 80,2 to 2,80 and the joint 41,41. Widths of 8 on a box of 10 simply
    // cross over, and a negative width counts as 0.
    const Join joins[] = {
        {"square", B(0, 0, 100, 50), S(2, 2, 2, 2), std::nullopt, "2,2 98,2 98,48 2,48"},
        {"radii 10", B(0, 0, 100, 50), S(2, 2, 2, 2), all(10), "6,6 94,6 94,44 6,44"},
        {"mixed", B(0, 0, 100, 50), S(2, 3, 4, 5),
         CornerRadii{P(10), P(6), P(7), P(11), P(12), P(8), P(9), P(13)},
         "8.333,3.333 93.914,4.057 94.75,43 7.951,43.639"},
        {"radii 5 on 10 20 100 50", B(10, 20, 100, 50), S(1, 2, 3, 4), all(5),
         "14.941,21.235 105.818,22.091 107.077,65.615 14.727,66.455"},
        {"crossed inner corners", B(0, 0, 10, 10), S(8, 8, 8, 8), std::nullopt, "8,8 2,8 2,2 8,2"},
        {"unreduced radius", B(0, 0, 100, 50), S(2, 2, 2, 2), CornerRadii{P(80), P(80), {}, {}, {}, {}, {}, {}}, "41,41 98,2 98,48 2,48"},
        {"negative top width", B(0, 0, 100, 50), S(-2, 2, 2, 2), std::nullopt, "2,0 98,0 98,48 2,48"},
        {"top width 0", B(0, 0, 100, 50), S(0, 2, 2, 4), CornerRadii{P(10), P(10), {}, {}, {}, {}, {}, {}}, "10,0 98,0 98,48 4,48"},
    };
    for (const Join& c : joins) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(border_corner_join_points(c.box, c.widths, c.radii)), c.want);
    }
    // The first line is y = x and the second falls by 0.8 per unit through 20,10, so they meet at
    // 26 / 1.8 = 14.444. That is outside both pairs of points: the function extends them to
    // endless lines.
    const auto meet = intersect_lines({P(0), P(0)}, {P(2), P(2)}, {P(20), P(10)}, {P(30), P(2)});
    ASSERT_TRUE(meet);
    EXPECT_EQ(pt_text(meet->x) + "," + pt_text(meet->y), "14.444,14.444");
    // Two equal points define no direction, and the parallel lines in the next check share no
    // point; both give no result.
    EXPECT_FALSE(intersect_lines({P(0), P(0)}, {P(0), P(0)}, {P(0), P(10)}, {P(10), P(0)}));
    EXPECT_FALSE(intersect_lines({P(0), P(0)}, {P(1), P(1)}, {P(0), P(10)}, {P(10), P(20)}));

    // Rounded: dotted, dashed and double first, 3D next, solid last; top, bottom, right, left within a class.
    Canvas order(P(500), P(500));
    // Every side gets its own colour, so the colour commands tell which side was painted when.
    const SideColors four{Color{1, 0, 0}, Color{0, 1, 0}, Color{0, 0, 1}, Color{1, 1, 0}};
    paint_border_sides(order, B(0, 0, 100, 50), S(4, 4, 4, 4), four,
                       {BorderStyle::Solid, BorderStyle::Dashed, BorderStyle::Groove, BorderStyle::Dotted}, all(5));
    // Right (green, dashed) and left (yellow, dotted) belong to the same class, and right comes
    // first.
    EXPECT_EQ(only(paint_texts(order), "SetStrokeColor"), (Lines{"SetStrokeColor 0,255,0", "SetStrokeColor 255,255,0"}));
    const Lines fills = only(paint_texts(order), "SetFillColor");
    // The solid top is given first but painted last, after both shades of the groove at the
    // bottom.
    EXPECT_EQ(fills.back(), "SetFillColor 255,0,0");
    // Equal solid sides take the band fast path even with radii; widths of 0 are skipped.
    Canvas fast(P(500), P(500));
    // The empty style list stands for four solid sides. With matching colours each side is a plain
    // rectangle, so the radius of 5 leaves no trace, and just the top and bottom have a width.
    paint_border_sides(fast, B(0, 0, 100, 50), S(2, 0, 2, 0), {kRed, kRed, kRed, kRed}, {}, all(5));
    EXPECT_EQ(paint_texts(fast), (Lines{"SetFillColor 255,0,0", "DrawRect 0 0 100 2", "DrawRect 0 48 100 2"}));
    // The no-colour paints nothing on any path.
    Canvas none(P(500), P(500));
    // Dotted sides go through the stroking code and the second call takes the plain bands, so both
    // routes are tried on one canvas that must stay empty.
    paint_border_sides(none, B(0, 0, 100, 50), S(2, 2, 2, 2), {kNoColor, kNoColor, kNoColor, kNoColor},
                       {BorderStyle::Dotted, BorderStyle::Dotted, BorderStyle::Dotted, BorderStyle::Dotted},
                       std::nullopt);
    paint_border_sides(none, B(0, 0, 100, 50), S(2, 2, 2, 2), {kNoColor, kNoColor, kNoColor, kNoColor}, {},
                       std::nullopt);
    EXPECT_TRUE(none.commands().empty());
}

// Tells three treatments of the side alphas apart by counting commands: one group for a shared
// alpha, plain painting when the alpha is full, and sides painted one by one when the alphas
// differ.
TEST(BorderSides, AlphasOfTheBoxEntry) {
    const SideColors colours{kRed, kRed, kRed, kRed};
    const BorderStyles dashed{BorderStyle::Dashed, BorderStyle::Dashed, BorderStyle::Dashed, BorderStyle::Dashed};
    struct Case {
        const char* name;
        std::array<float, 4> alphas;
        Lines opacities;
        std::size_t saves;
        std::size_t strokes;
    };
    // Full alpha needs one save for each stroked side, so 4. Painted one by one a side takes 3:
    // with the right side transparent three sides remain, giving 9 saves and 3 strokes. NaN equals
    // nothing, not even itself, so that row goes side by side as well, with 4 * 3 = 12 saves.
    // Values outside 0 to 1 behave like the nearest end of the range.
    const Case cases[] = {
        // One isolated group drawn at the alpha: the four strokes are inside its form, not on the page.
        {"shared within 1e-6", {0.5f, 0.5000005f, 0.5f, 0.5f}, {"SetOpacity 0.5"}, 1, 0},
        {"shared above 1", {1.7f, 1.7f, 1.7f, 1.7f}, {}, 4, 4},
        {"shared below 0", {-0.2f, -0.2f, -0.2f, -0.2f}, {}, 0, 0},
        {"one by one, right side transparent", {1, 0, 0.5f, 1}, {"SetOpacity 0.5"}, 9, 3},
        {"a NaN alpha is painted without opacity", {1, NAN, 1, 1}, {}, 12, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(P(500), P(500));
        paint_box_borders(canvas, B(0, 0, 100, 50), S(2, 2, 2, 2), colours, c.alphas, dashed, std::nullopt);
        EXPECT_EQ(only(paint_texts(canvas), "SetOpacity"), c.opacities);
        EXPECT_EQ(only(paint_texts(canvas), "SaveState").size(), c.saves);
        EXPECT_EQ(only(paint_texts(canvas), "Stroke").size(), c.strokes);
    }
}

// Covers the painters that follow the rounded corners, for borders whose sides cannot be drawn as
// straight bands.
TEST(BorderRounded, DoubleDottedAndDashedAlongCorners) {
    Canvas dbl(P(500), P(500));
    paint_rounded_double_side(dbl, B(10, 20, 100, 50), S(3, 6, 9, 12), BorderSide{Color{0.5f, 0.25f, 0.125f}}, all(10));
    const Lines d = paint_texts(dbl);
    // The first clip holds the box and a path 0.75 inside its top, so even-odd leaves the strip
    // between them: the outer line. The path starts at x 20, where the corner radius of 10 ends.
    EXPECT_EQ(Lines(d.begin(), d.begin() + 8), (Lines{"SetFillColor 128,64,32", "SaveState", "MoveTo 10 20",
                                                      "LineTo 110 20", "LineTo 110 70", "LineTo 10 70", "ClosePath",
                                                      "MoveTo 20 20.75"}));
    // The inner line is clipped to a path inset by two thirds of the width, 2.25 at the top. Both
    // lines are then painted by filling the whole box, and the clips alone give them their shape.
    EXPECT_EQ(only(d, "MoveTo").back(), "MoveTo 20 22.25");
    EXPECT_EQ(only(d, "ClipPath"), (Lines{"ClipPath evenodd", "ClipPath nonzero"}));
    EXPECT_EQ(only(d, "DrawRect"), (Lines{"DrawRect 10 20 100 50", "DrawRect 10 20 100 50"}));

    Canvas dotted(P(500), P(500));
    paint_rounded_dotted_dashed_side(dotted, B(10, 20, 200, 100), S(4, 4, 4, 4), P(4), BorderSide{kRed},
                                     BorderStyle::Dotted, all(20));
    const Lines t = paint_texts(dotted);
    // The path runs through the middle of the band, at y 22 with corner radius 18. The first curve
    // ends 22.5 degrees round the corner centred on 190,40: 190 + 6.888 and 40 - 16.63.
    EXPECT_EQ(Lines(t.begin(), t.begin() + 8),
              (Lines{"SaveState", "SetStrokeColor 255,0,0", "SetLineWidth 4", "SetLineCap 1", "SetDash [0 7.992] 0",
                     "MoveTo 30 22", "LineTo 190 22", "CurveTo 192.387 22 194.683 22.457 196.888 23.37"}));
    // The total agrees with four curves to a corner: 6 commands up to MoveTo, 4 lines, 16 curves,
    // and then close, stroke and restore.
    EXPECT_EQ(t.size(), 29u);
    struct Case {
        const char* name;
        Rect box;
        SideWidths widths;
        double w;
        BorderStyle style;
        CornerRadii radii;
        Lines want;
    };
    // Dashed strokes are 2.2 times as wide as the widest side, so 4 gives 8.8 and a widest side of
    // 8 gives 17.6. The dash length still follows the side being painted, 2 * 4 = 8. Dotted
    // strokes keep the width of their side. The short ring is only about 7.5 round, less than two
    // widths, and takes the fixed spacing of 8.
    const Case cases[] = {
        {"dashed", B(10, 20, 200, 100), S(4, 4, 4, 4), 4, BorderStyle::Dashed, all(20),
         {"SetLineWidth 8.8", "SetDash [8 4] 0"}},
        {"mixed widths, dotted top", B(10, 20, 200, 100), S(2, 4, 6, 8), 2, BorderStyle::Dotted, all(20),
         {"SetLineWidth 2", "SetDash [0 3.999] 0"}},
        {"mixed widths, dashed right", B(10, 20, 200, 100), S(2, 4, 6, 8), 4, BorderStyle::Dashed, all(20),
         {"SetLineWidth 17.6", "SetDash [8 3.935] 0"}},
        {"short dotted ring", B(0, 0, 3.75, 0.001), S(0, 0, 0, 0), 4, BorderStyle::Dotted, all(0),
         {"SetLineWidth 4", "SetDash [0 8] 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(P(500), P(500));
        paint_rounded_dotted_dashed_side(canvas, c.box, c.widths, P(c.w), BorderSide{kRed}, c.style, c.radii);
        // Widths are collected before dash patterns whatever their order on the canvas, so the
        // expected lists say nothing about which came first.
        Lines got = only(paint_texts(canvas), "SetLineWidth");
        const Lines dash = only(paint_texts(canvas), "SetDash");
        got.insert(got.end(), dash.begin(), dash.end());
        EXPECT_EQ(got, c.want);
    }
    Canvas narrow(P(500), P(500));
    // A box 3 wide has no room for a centre line inset by 2 on both sides, so nothing is recorded,
    // not even a state change.
    paint_rounded_dotted_dashed_side(narrow, B(0, 0, 3, 50), S(4, 4, 4, 4), P(4), BorderSide{kRed},
                                     BorderStyle::Dotted, all(5));
    EXPECT_TRUE(narrow.commands().empty());
}

TEST(BorderUniform, StrokesRingsAndSolidFill) {
    Canvas dotted(P(500), P(500));
    // This painter uses the unfitted pattern for a width of 4, [0.04 8], unlike the side painters
    // above, which adapt the spacing to the length.
    paint_uniform_border(dotted, B(10, 20, 100, 50), P(4), kRed, BorderStyle::Dotted, all(5));
    const Lines t = paint_texts(dotted);
    EXPECT_EQ(Lines(t.begin(), t.begin() + 6), (Lines{"SaveState", "SetStrokeColor 255,0,0", "SetLineWidth 4",
                                                      "SetLineCap 1", "SetDash [0.04 8] 0", "MoveTo 15 22"}));
    EXPECT_EQ(t.back(), "RestoreState");
    Canvas dbl(P(500), P(500));
    // A width of 6 makes two strokes of 2, centred 1 and 5 inside the box, hence y 21 and 25. They
    // share one line width command.
    paint_uniform_double_border(dbl, B(10, 20, 100, 50), P(6), kRed, all(5));
    EXPECT_EQ(only(paint_texts(dbl), "MoveTo"), (Lines{"MoveTo 15 21", "MoveTo 15 25"}));
    EXPECT_EQ(only(paint_texts(dbl), "SetLineWidth"), Lines{"SetLineWidth 2"});
    // A border of 10 on a box 10 high leaves a centre line of no height, and the second case has
    // no width at all; both must record nothing.
    for (const auto& [w, h, b] : {std::tuple{100.0, 10.0, 10.0}, std::tuple{100.0, 10.0, 0.0}}) {
        Canvas none(P(500), P(500));
        paint_uniform_border(none, B(0, 0, w, h), P(b), kRed, BorderStyle::Solid, all(0));
        EXPECT_TRUE(none.commands().empty());
    }
    Canvas both_skipped(P(500), P(500));
    // Lines of 12 would be inset by 6 and more on a box of 10, so neither ring can be drawn. The
    // settings are recorded before that is found out, which leaves a balanced save and restore
    // without a path.
    paint_uniform_double_border(both_skipped, B(0, 0, 10, 10), P(36), kRed, all(0));
    EXPECT_EQ(paint_texts(both_skipped),
              (Lines{"SaveState", "SetStrokeColor 255,0,0", "SetLineWidth 12", "SetDash [] 0", "RestoreState"}));

    Canvas solid(P(500), P(500));
    // One path holds the outer box and the inner one, from 14,21 to 108,67, and the even-odd rule
    // leaves the inside open. This way sides of different widths need a single fill.
    paint_uniform_solid_border(solid, B(10, 20, 100, 50), S(1, 2, 3, 4), kRed, all(0));
    EXPECT_EQ(paint_texts(solid), (Lines{"SetFillColor 255,0,0", "MoveTo 10 20", "LineTo 110 20", "LineTo 110 70",
                                         "LineTo 10 70", "ClosePath", "MoveTo 14 21", "LineTo 108 21", "LineTo 108 67",
                                         "LineTo 14 67", "ClosePath", "FillEvenOdd"}));
    Canvas thin_box(P(500), P(500));
    // Left and right together need 4 + 2 = 6, but the box is 5 wide. The inner contour is dropped,
    // so one MoveTo remains and the box is filled completely.
    paint_uniform_solid_border(thin_box, B(10, 20, 5, 50), S(1, 2, 3, 4), kRed, all(0));
    EXPECT_EQ(only(paint_texts(thin_box), "MoveTo").size(), 1u);

    // The shaded ring: four passes per band, tones first, second, first, second.
    Canvas ring(P(500), P(500));
    // The third argument is the distance of the stroke's centre line from the box and the fourth
    // the width of the stroke.
    paint_ring_band(ring, B(10, 20, 100, 50), P(3), P(4), Color{0, 0, 1}, kRed,
                    CornerRadii{P(8), P(9), P(10), P(11), P(12), P(13), P(14), P(15)});
    const Lines r = paint_texts(ring);
    EXPECT_EQ(only(r, "SetStrokeColor"), (Lines{"SetStrokeColor 0,0,255", "SetStrokeColor 255,0,0",
                                                "SetStrokeColor 0,0,255", "SetStrokeColor 255,0,0"}));
    // Each pass has a save of its own, so what it sets for its part of the ring does not carry
    // over into the next pass.
    EXPECT_EQ(only(r, "SaveState").size(), 4u);
    EXPECT_EQ(only(r, "Stroke").size(), 4u);
    // The band's outline (13, 23, 94, 44) with radii 5 6 7 8 9 10 11 12 starts where its top-left corner ends.
    EXPECT_EQ(only(r, "MoveTo")[1], "MoveTo 18 23");
    for (BorderStyle s : {BorderStyle::Groove, BorderStyle::Ridge}) {
        Canvas two(P(500), P(500));
        // A width of 10 is split into two bands of 5 with four passes each, which explains the
        // eight line widths.
        paint_border_ring(two, B(0, 0, 100, 50), P(10), kRed, s, all(5));
        EXPECT_EQ(only(paint_texts(two), "SetLineWidth"),
                  (Lines{"SetLineWidth 5", "SetLineWidth 5", "SetLineWidth 5", "SetLineWidth 5", "SetLineWidth 5",
                         "SetLineWidth 5", "SetLineWidth 5", "SetLineWidth 5"}));
        Canvas none(P(500), P(500));
        // The width cannot be divided into two bands at this resolution, and the painter must then
        // leave the canvas untouched.
        paint_border_ring(none, B(0, 0, 100, 50), P(0.001), kRed, s, all(5));
        EXPECT_TRUE(none.commands().empty());
    }
    Canvas inset_too_wide(P(500), P(500));
    // Inset uses a single band over the whole width. Its centre line would be 30 - 30 = 0 wide, so
    // there is nothing to stroke.
    paint_border_ring(inset_too_wide, B(0, 0, 30, 100), P(30), kRed, BorderStyle::Inset, all(5));
    EXPECT_TRUE(inset_too_wide.commands().empty());
}

// An outline is drawn outside the box: with offset 2 and width 4 its outer edge lies 6 outwards.
// The box at 10,20 of 100 by 50 therefore gets an outer rectangle at 4,14 of 112 by 62.
TEST(Outline, WorkedExamples) {
    struct Case {
        const char* name;
        BorderStyle style;
        double radius;
        Lines want;  // commands other than path points
    };
    // Strokes run along the middle of the outline, 4 outside the box, and the corner radius grows
    // by the same 4. The rounded path thus starts at 6 + 9 = 15, and even the square one at 6 + 4
    // = 10. The double lines are 1.333 thick with centres half of that inside either edge, 14.666
    // and 17.334. The groove paints its outer ring of 2 first and then the inner one with the
    // tones exchanged.
    const Case cases[] = {
        {"solid square", BorderStyle::Solid, 0,
         {"SetFillColor 255,0,0", "DrawRect 4 14 112 4", "DrawRect 4 72 112 4", "DrawRect 4 18 4 54",
          "DrawRect 112 18 4 54"}},
        {"solid rounded", BorderStyle::Solid, 5,
         {"SaveState", "SetDash [] 0", "SetStrokeColor 255,0,0", "SetLineWidth 4", "MoveTo 15 16", "Stroke",
          "RestoreState"}},
        {"dotted square", BorderStyle::Dotted, 0,
         {"SaveState", "SetStrokeColor 255,0,0", "SetLineWidth 4", "SetLineCap 1", "SetDash [0.04 8] 0",
          "MoveTo 10 16", "Stroke", "RestoreState"}},
        {"dashed rounded", BorderStyle::Dashed, 5,
         {"SaveState", "SetStrokeColor 255,0,0", "SetLineWidth 4", "SetDash [8 4] 0", "MoveTo 15 16", "Stroke",
          "RestoreState"}},
        {"double square", BorderStyle::Double, 0,
         {"SaveState", "SetStrokeColor 255,0,0", "SetLineWidth 1.333", "SetDash [] 0", "MoveTo 10 14.666", "Stroke",
          "MoveTo 10 17.334", "Stroke", "RestoreState"}},
        {"groove square", BorderStyle::Groove, 0,
         {"SaveState", "SetFillColor 171,0,0", "DrawRect 4 14 112 2", "SetFillColor 255,0,0", "DrawRect 4 74 112 2",
          "SetFillColor 171,0,0", "DrawRect 4 16 2 58", "SetFillColor 255,0,0", "DrawRect 114 16 2 58",
          "DrawRect 6 16 108 2", "SetFillColor 171,0,0", "DrawRect 6 72 108 2", "SetFillColor 255,0,0",
          "DrawRect 6 18 2 54", "SetFillColor 171,0,0", "DrawRect 112 18 2 54", "RestoreState"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(P(500), P(500));
        paint_outline(canvas, B(10, 20, 100, 50), P(4), P(2), c.style, kRed, all(c.radius));
        Lines got;
        bool first_move = true;
        for (const std::string& l : paint_texts(canvas)) {
            // Curve and line points are left out to keep the table short; the start point and the
            // order of the settings are enough to recognise the path.
            if (l.rfind("LineTo", 0) == 0 || l.rfind("CurveTo", 0) == 0 || l == "ClosePath") continue;
            // Just the double style strokes two separate rings, so it alone keeps its second
            // MoveTo.
            if (l.rfind("MoveTo", 0) == 0 && !first_move && c.style != BorderStyle::Double) continue;
            if (l.rfind("MoveTo", 0) == 0) first_move = false;
            got.push_back(l);
        }
        EXPECT_EQ(got, c.want);
    }
    struct Ring {
        double band;
        Lines want;
    };
    // Top and bottom take the full width and the sides fill what lies between. On a box of 10,
    // bands of 4 leave sides 2 high and bands of 5 leave none. With 6 the top and bottom overlap,
    // each in its full thickness.
    const Ring rings[] = {
        {4, {"DrawRect 0 0 10 4", "DrawRect 0 6 10 4", "DrawRect 0 4 4 2", "DrawRect 6 4 4 2"}},
        {5, {"DrawRect 0 0 10 5", "DrawRect 0 5 10 5"}},
        {6, {"DrawRect 0 0 10 6", "DrawRect 0 4 10 6"}},
    };
    for (const Ring& c : rings) {
        Canvas canvas(P(500), P(500));
        fill_rect_ring(canvas, B(0, 0, 10, 10), P(c.band), kRed, kRed, kRed, kRed);
        EXPECT_EQ(only(paint_texts(canvas), "DrawRect"), c.want);
    }
    // Degenerate outlines record nothing, or only what the rules keep.
    Canvas zero(P(500), P(500));
    // Three separate reasons to paint nothing: no width, an offset of -6 that brings the centre
    // line's height to 10 - 2 * 5 = 0, and a double line whose thirds round to 0.
    paint_outline(zero, B(100, 200, 300, 150), P(0), P(0), BorderStyle::Dotted, kRed, all(0));
    paint_outline(zero, B(100, 200, 300, 10), P(2), P(-6), BorderStyle::Dashed, kRed, all(0));
    paint_outline(zero, B(100, 200, 300, 10), P(0.001), P(0), BorderStyle::Double, kRed, all(0));
    EXPECT_TRUE(zero.commands().empty());
    Canvas squeezed(P(500), P(500));
    // The outer edge moves 8 inwards, so the height becomes 10 - 16 = -6. The bottom band is
    // placed from that edge, at 208 - 6 - 2 = 200, and the sides drop out because they have no
    // positive height.
    paint_outline(squeezed, B(100, 200, 300, 10), P(2), P(-10), BorderStyle::Solid, kRed, all(0));
    EXPECT_EQ(only(paint_texts(squeezed), "DrawRect"), (Lines{"DrawRect 108 208 284 2", "DrawRect 108 200 284 2"}));
}

// Checks which painter is picked for a box and not the exact geometry, so the lists hold just
// command names.
TEST(ContainerBorders, ThePainterOfABox) {
    const Color blue{0, 0, 1};
    struct Case {
        const char* name;
        SideWidths widths;
        SideColors colours;
        std::array<float, 4> alphas;
        BorderStyle style;
        double radius;
        Lines want;  // the commands that show the choice
    };
    // Cuts a line at its first space to get the bare command name. None of the listed names is the
    // start of another, so a line is added at most once.
    auto choice = [](const Lines& lines) {
        Lines out;
        for (const std::string& l : lines) {
            for (const char* k : {"SetOpacity", "DefineIsolatedForm", "DrawForm", "FillEvenOdd", "ClipPath", "Stroke",
                                  "DrawRect"}) {
                if (l.rfind(k, 0) == 0) out.push_back(l.substr(0, l.find(' ') == std::string::npos ? l.size()
                                                                                                     : l.find(' ')));
            }
        }
        return out;
    };
    const SideColors red4{kRed, kRed, kRed, kRed};
    const SideColors mixed{kRed, blue, kRed, blue};
    const std::array<float, 4> opaque{1, 1, 1, 1};
    const std::array<float, 4> half{0.5f, 0.5f, 0.5f, 0.5f};
    // A single closed path covers no point twice, so a translucent border of that kind can use
    // plain opacity. Bands overlap in the corners and would look darker there, so they are drawn
    // opaque into an isolated form that is then placed at the alpha. In the last case the sides
    // are painted separately and opacity appears once, for the side at 0.5; their plain fills are
    // not in the list of choice.
    const Case cases[] = {
        {"solid uniform square: one stroke", S(2, 2, 2, 2), red4, opaque, BorderStyle::Solid, 0, {"Stroke"}},
        {"solid rounded, widths differ: one even-odd fill", S(5, 0, 5, 5), red4, opaque, BorderStyle::Solid, 4,
         {"FillEvenOdd"}},
        {"dotted rounded uniform: one stroke", S(3, 3, 3, 3), red4, opaque, BorderStyle::Dotted, 4, {"Stroke"}},
        {"translucent single path: plain opacity", S(2, 2, 2, 2), red4, half, BorderStyle::Solid, 0,
         {"SetOpacity", "Stroke"}},
        {"translucent overlapping bands: isolated group", S(2, 4, 2, 4), red4, half, BorderStyle::Solid, 0,
         {"DefineIsolatedForm", "SetOpacity", "DrawForm"}},
        {"translucent rounded two colours: isolated group", S(2, 2, 2, 2), mixed, half, BorderStyle::Solid, 4,
         {"DefineIsolatedForm", "SetOpacity", "DrawForm"}},
        {"no positive width: nothing", S(0, -1, 0, 0), red4, opaque, BorderStyle::Solid, 4, {}},
        {"transparent: nothing", S(2, 4, 2, 4), red4, {0, 0, 0, 0}, BorderStyle::Solid, 0, {}},
        {"alphas not shared: each side under its own", S(2, 2, 2, 2), red4, {1, 0.5f, 1, 1}, BorderStyle::Solid, 0,
         {"SetOpacity"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(P(500), P(500));
        // The case gives one style, and it is repeated for the four sides because the choice of
        // painter depends on them being equal.
        BoxBorders b{c.widths, c.colours, c.alphas, {c.style, c.style, c.style, c.style}};
        paint_container_borders(canvas, B(10, 20, 100, 50), b, all(c.radius));
        EXPECT_EQ(choice(paint_texts(canvas)), c.want);
    }
    // The group's name carries the command count and the box position; its content is opaque and clipped to the
    // border ring.
    Canvas canvas(P(500), P(500));
    // Puts one command on the canvas before the border. The form is then command 1, and the count
    // in its name is 1 instead of 0.
    canvas.set_fill_color(blue);
    BoxBorders b{S(2, 4, 2, 4), red4, half, {}};
    paint_container_borders(canvas, B(10, 20, 100, 50), b, all(0));
    const auto* form = canvas.commands()[1].get_if<quirewell::core::cmd::DefineIsolatedForm>();
    ASSERT_NE(form, nullptr);
    // The position is written in thousandths, so 10,20 becomes 10000:20000. With the command count
    // in front, two borders on the same box still get different names on one canvas.
    EXPECT_EQ(form->resource_id, "border-alpha:1:10000:20000");
    // The alpha is applied once, where the form is placed. Opacity inside the form would multiply
    // with it and make the border too faint.
    for (const auto& c : form->commands) EXPECT_EQ(c.get_if<quirewell::core::cmd::SetOpacity>(), nullptr);
    EXPECT_EQ(paint_texts(canvas).back(), "RestoreState");

    BoxBorders dbl{S(6, 6, 6, 6), red4, opaque,
                   {BorderStyle::Double, BorderStyle::Double, BorderStyle::Double, BorderStyle::Double}};
    ASSERT_TRUE(uniform_double_border_line_inset(dbl));
    // The lines of a double border of 6 are 2 thick, so the centre of the outer one lies 1 inside
    // the box.
    EXPECT_EQ(*uniform_double_border_line_inset(dbl), P(1));
    // One differing alpha is enough to make the border no longer uniform, and the result is then
    // empty.
    dbl.alphas[2] = 0.5f;
    EXPECT_FALSE(uniform_double_border_line_inset(dbl));
}

}  // namespace

namespace {

TEST(ContainerHelpers, FragmentClipAndTag) {
    struct Case {
        std::optional<double> area_top;
        Rect box;
        Rect want;
    };
    // If the box starts exactly at the top of the page area, the clip begins 0.001 lower while its
    // bottom stays at 60: 20.001 + 39.999. The shift is left out when it would use up the height,
    // as with 0.001 or -5. It is also left out for an area at 0, for a box that starts elsewhere
    // and without an area.
    const Case cases[] = {
        {20, B(10, 20, 30, 40), B(10, 20.001, 30, 39.999)}, {20, B(10, 20, 30, 0.001), B(10, 20, 30, 0.001)},
        {20, B(10, 20, 30, -5), B(10, 20, 30, -5)},          {20, B(10, 20, 30, 0.002), B(10, 20.001, 30, 0.001)},
        {0, B(10, 0, 30, 40), B(10, 0, 30, 40)},             {std::nullopt, B(10, 20, 30, 40), B(10, 20, 30, 40)},
        {40, B(10, 20, 30, 40), B(10, 20, 30, 40)},
    };
    for (const Case& c : cases) {
        Canvas canvas(P(500), P(500));
        // A case without an area leaves the stack empty. The canvas owns the record through the
        // unique pointer, so it lives as long as the canvas.
        if (c.area_top) canvas.container_stack_b.push_back(std::make_unique<PageAreaRecord>(B(0, *c.area_top, 300, 300)));
        EXPECT_EQ(fragment_clip_rect(canvas, c.box), c.want);
        clip_box_rect(canvas, c.box.x, c.box.y, c.box.width, c.box.height);
        // clip_box_rect must end in the same rectangle that fragment_clip_rect returned, so the
        // two cannot drift apart.
        EXPECT_EQ(paint_texts(canvas).back(), "ClipRect " + pt_text(c.want.x) + " " + pt_text(c.want.y) + " " +
                                                  pt_text(c.want.width) + " " + pt_text(c.want.height));
    }
    Canvas tagged(P(100), P(100));
    begin_tag_without_mcid(tagged, "Div");
    // The counter still stands at 0, so opening this tag has not used up a marked-content number
    // that later content would need.
    EXPECT_EQ(tagged.next_mcid(), 0u);
    const auto* tag = tagged.commands().back().get_if<quirewell::core::cmd::BeginTag>();
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->role.view(), "Div");
    EXPECT_FALSE(tag->mcid);
}

}  // namespace

namespace {

// The line width, the start of every stroked outline and the far corner of the first (square paths).
Lines outline_of(const Lines& lines) {
    Lines out = only(lines, "SetLineWidth");
    const Lines moves = only(lines, "MoveTo");
    const Lines lines_to = only(lines, "LineTo");
    for (const std::string& m : moves) out.push_back(m);
    // A square path starts at its top left, so the first LineTo goes to the top right and the
    // second to the far corner. This reads the first ring alone and relies on a path having at
    // least two lines.
    if (!lines_to.empty()) out.push_back(lines_to[1]);
    return out;
}

// Works on widths whose halves fall between two thousandths, where single precision decides which
// way the value rounds.
TEST(BorderUniform, SinglePrecisionInsets) {
    struct Case {
        const char* name;
        double b;
        bool dbl;
        Lines want;
    };
    // Half of 1.333 is 0.6665 and comes out as 0.666; the far corner is that plus 100 - 1.333, so
    // 99.333. A border of 9.999 on a height of 10 still leaves 0.001 and is drawn. For the double
    // line of 0.009 the centres are 0.0015 and 0.0075, which round to 0.002 and 0.007: one up, one
    // down.
    const Case cases[] = {
        {"1.333: half is 0.666", 1.333, false, {"SetLineWidth 1.333", "MoveTo 0.666 0.666", "LineTo 99.333 50.333"}},
        {"0.001: half is 0", 0.001, false, {"SetLineWidth 0.001", "MoveTo 0 0", "LineTo 99.999 50.999"}},
        {"9.999 on a box 10 high", 9.999, false, {"SetLineWidth 9.999", "MoveTo 4.999 4.999", "LineTo 95 5"}},
        {"double 0.009", 0.009, true,
         {"SetLineWidth 0.003", "MoveTo 0.002 0.002", "MoveTo 0.007 0.007", "LineTo 99.998 50.998"}},
        {"double 1.333", 1.333, true,
         {"SetLineWidth 0.444", "MoveTo 0.222 0.222", "MoveTo 1.111 1.111", "LineTo 99.778 50.778"}},
        {"double 0.002", 0.002, true, {"SetLineWidth 0.001", "MoveTo 0 0", "MoveTo 0.002 0.002", "LineTo 100 51"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(P(500), P(500));
        // The height is picked from the wording of the case name, so renaming that case would put
        // it on a box 51 high and change its far corner.
        const double h = std::string(c.name).find("10 high") != std::string::npos ? 10 : 51;
        if (c.dbl) {
            paint_uniform_double_border(canvas, B(0, 0, 100, h), P(c.b), kRed, all(0));
        } else {
            paint_uniform_border(canvas, B(0, 0, 100, h), P(c.b), kRed, BorderStyle::Solid, all(0));
        }
        EXPECT_EQ(outline_of(paint_texts(canvas)), c.want);
    }
    Canvas none(P(500), P(500));
    // A third of 0.001 rounds to 0, so unlike the 0.002 case above there is no line to draw.
    paint_uniform_double_border(none, B(0, 0, 100, 50), P(0.001), kRed, all(0));
    EXPECT_TRUE(none.commands().empty());
    // Groove's bands of 10.003: the outer one 5.002 wide at 2.501, the inner one 5.001 wide at 7.502.
    Canvas bands(P(500), P(500));
    paint_border_ring(bands, B(0, 0, 100, 50), P(10.003), kRed, BorderStyle::Groove, all(20));
    const Lines widths = only(paint_texts(bands), "SetLineWidth");
    // Four passes for each of the two bands. The count must be right before front and back can
    // stand for the outer and the inner band.
    ASSERT_EQ(widths.size(), 8u);
    EXPECT_EQ(widths.front(), "SetLineWidth 5.002");
    // The outer band takes the rounded half and the inner one what is left, 10.003 - 5.002 =
    // 5.001, so together they fill the width exactly.
    EXPECT_EQ(widths.back(), "SetLineWidth 5.001");
    EXPECT_EQ(only(paint_texts(bands), "MoveTo")[1], "MoveTo 20 2.501");
}

}  // namespace
