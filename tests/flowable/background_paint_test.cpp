// Backgrounds, gradients and border images: the gradient lines, stop placement and repetition, position and tile
// geometry, SVG sizes and the nine-region border image, as tables of worked cases; and the bounds that keep
// hostile sizes and periods cheap.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "command_text.h"
#include "core/canvas.h"
#include "core/draw_command.h"
#include "flowable/container_flowable.h"
#include "flowable/container_paint_helpers.h"
#include "paint/background_geometry.h"
#include "paint/background_layer.h"
#include "paint/background_limits.h"
#include "paint/background_source.h"
#include "paint/border_image.h"
#include "paint/gradient_paint.h"
#include "image/image.h"
#include "image/png_writer.h"

namespace {

using namespace quirewell::flowable;
using namespace quirewell::paint;
using quirewell::core::Canvas;
using quirewell::core::Color;
using quirewell::core::CssLength;
using quirewell::core::Pt;
using quirewell::style::CssGradient;
using quirewell::style::GradientRepeat;
using quirewell::style::GradientStopPosition;
using Lines = std::vector<std::string>;
namespace cmd = quirewell::core::cmd;

// Lengths are held in thousandths of a point, so the value is rounded, not truncated. 43.333 *
// 1000 may land just under 43333 in binary, and truncation would then give 43332 and fail exact
// comparisons below.
Pt P(double v) { return quirewell::core::pt_from_milli(std::int64_t(std::llround(v * 1000.0))); }
// Geometry is compared as text with three decimals, so differences under about 0.0005 do not show.
std::string n3(float v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.3f", double(v));
    std::string s = b;
    // A tiny negative rounding error prints as "-0.000". Folding it into "0.000" keeps the sign of
    // zero out of the expected strings.
    return s == "-0.000" ? "0.000" : s;
}
constexpr Color kRed{1, 0, 0};
constexpr Color kBlue{0, 0, 1};
// Opaque unless an alpha is given. The border image cases pass 0.5 to get equal but translucent
// stops.
ShadingStop stop(float offset, Color c, float alpha = 1.0f) { return ShadingStop{offset, c, alpha}; }

// Writes stops as "colour@offset" separated by blanks. Alpha is left out, so two lists that differ
// only in alpha give the same text.
std::string stops_text(const std::vector<ShadingStop>& stops) {
    std::string s;
    for (const ShadingStop& t : stops) {
        if (!s.empty()) s += " ";
        // Colours are matched exactly. Any other colour shows its red and blue parts only, so pure
        // green reads "(0.000,0.000)" and an even mix of red and blue reads "(0.500,0.500)".
        s += t.color == kRed ? "red" : t.color == kBlue ? "blue" : "(" + n3(t.color.r) + "," + n3(t.color.b) + ")";
        s += "@" + n3(t.offset);
    }
    return s;
}

// The commands as lines; shadings with their geometry, images with their rectangle.
std::string line(const quirewell::core::DrawCommand& c) {
    using quirewell::testing_text::pt_text;
    // Shadings, matrices, images and even-odd fills are written here; every other command falls
    // through to the shared command_text at the end. A shading line holds the geometry but not the
    // stops, so tests that care about stops read them from the command itself.
    if (const auto* s = c.get_if<cmd::ShadingFill>()) {
        using S = quirewell::core::Shading;
        if (const auto* a = std::get_if<S::Axial>(&s->shading.value))
            return "Axial " + n3(a->x0) + " " + n3(a->y0) + " " + n3(a->x1) + " " + n3(a->y1);
        if (const auto* r = std::get_if<S::Radial>(&s->shading.value))
            return "Radial " + n3(r->x0) + " " + n3(r->y0) + " " + n3(r->r0) + " " + n3(r->x1) + " " + n3(r->y1) + " " +
                   n3(r->r1) + (r->hard_stops ? " hard" : "");
        // By now the shading is neither axial nor radial. std::get throws if it is not conic
        // either, so a new kind of shading would fail the test loudly instead of printing a wrong
        // line.
        const auto& k = std::get<S::Conic>(s->shading.value);
        return "Conic " + n3(k.center_x) + " " + n3(k.center_y) + " " + n3(k.radius) + (k.hard_stops ? " hard" : "");
    }
    // The first four entries are plain factors and print with three decimals. The last two are
    // lengths and go through pt_text, which is why a line mixes "2.000" with "-100".
    if (const auto* m = c.get_if<cmd::ConcatMatrix>())
        return "ConcatMatrix " + n3(m->a) + " " + n3(m->b) + " " + n3(m->c) + " " + n3(m->d) + " " + pt_text(m->e) + " " +
               pt_text(m->f);
    if (const auto* m = c.get_if<cmd::DrawImage>())
        return "DrawImage " + pt_text(m->x) + " " + pt_text(m->y) + " " + pt_text(m->width) + " " + pt_text(m->height);
    if (c.get_if<cmd::FillEvenOdd>()) return "FillEvenOdd";
    return quirewell::testing_text::command_text(c);
}
// Keeps the recording order, which the tests rely on when they compare whole lists or look at the
// first and last command.
Lines lines(const Canvas& canvas) {
    Lines out;
    for (const auto& c : canvas.commands()) out.push_back(line(c));
    return out;
}
// Filters by the start of the line and keeps the order. The match is on a prefix, not a whole
// word: "Fill" also catches "FillEvenOdd".
Lines only(const Lines& all, const std::string& prefix) {
    Lines out;
    for (const auto& l : all)
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

// The default repeat is an empty GradientRepeat, which stands for a gradient that does not repeat.
CssGradient linear(float angle, std::vector<ShadingStop> stops, GradientRepeat repeat = {}) {
    CssGradient::LinearGradient g;
    g.angle_deg = angle;
    g.stops = std::move(stops);
    g.repeat = repeat;
    return CssGradient{g};
}

// The alpha of every pixel column of one row of the picture a layer was painted from.
std::vector<std::uint8_t> picture_row_alpha(const Canvas& canvas, std::uint32_t row) {
    // Only the first DrawImage is looked at. An empty result means there was none, it carried no
    // image, it did not decode, or the row lies below the picture, so callers check the size
    // before indexing.
    for (const auto& c : canvas.commands()) {
        const auto* image = c.get_if<cmd::DrawImage>();
        if (image == nullptr) continue;
        // The painter's picture travels as a registered image of its own.
        if (!image->image) return {};
        auto decoded = quirewell::image::decode_image(image->image->data());
        if (!decoded.ok() || row >= decoded.value().height) return {};
        std::vector<std::uint8_t> alpha;
        // Pixels are four bytes each, row after row, with alpha last. In a picture 200 wide,
        // column 77 of row 10 has its alpha at (10 * 200 + 77) * 4 + 3 = 8311.
        for (std::uint32_t x = 0; x < decoded.value().width; ++x)
            alpha.push_back(decoded.value().pixels[(std::size_t(row) * decoded.value().width + x) * 4 + 3]);
        return alpha;
    }
    return {};
}

// ---- Stop placement and repetition ----

TEST(GradientStops, PositionsPlaceStopsOnTheLine) {
    using Pos = std::optional<GradientStopPosition>;
    // A position is a fraction of the line plus a length. This one leaves the length at zero, so
    // only the fraction counts.
    auto frac = [](float f) { return Pos{GradientStopPosition{f, Pt{}}}; };
    struct Case {
        const char* name;
        std::vector<ShadingStop> stops;
        StopPositions positions;
        float length;
        const char* expected;
    };
    const Color green{0, 1, 0};
    // In the second case 0.1 is raised to the earlier 0.3, and the unplaced stop goes halfway
    // between 0.3 and 0.9, to 0.6. End colours are then repeated at 0 and 1. In the length case
    // the first stop sits at 0.25 + 10 / 40 = 0.5. In the cut case 0 lies midway between -0.5 and
    // 0.5, hence the even mix. When the two lists differ in size, the stops keep their own offsets
    // and no ends are added.
    const std::vector<Case> cases = {
        {"unplaced ends go to 0 and 1", {stop(0, kRed), stop(0, green), stop(0, kBlue)}, {Pos{}, frac(0.5f), Pos{}}, 100,
         "red@0.000 (0.000,0.000)@0.500 blue@1.000"},
        {"a position below an earlier one moves up; gaps spread",
         {stop(0, kRed), stop(0, kRed), stop(0, kBlue), stop(0, kBlue)},
         {frac(0.3f), frac(0.1f), Pos{}, frac(0.9f)}, 100,
         "red@0.000 red@0.300 red@0.300 blue@0.600 blue@0.900 blue@1.000"},
        {"two stops at one place make a hard stop", {stop(0, kRed), stop(0, kBlue)}, {frac(0.5f), frac(0.5f)}, 100,
         "red@0.000 red@0.500 blue@0.500 blue@1.000"},
        {"a stop before the line is cut at 0 with the colour there", {stop(0, kRed), stop(0, kBlue)},
         {frac(-0.5f), frac(0.5f)}, 100, "(0.500,0.500)@0.000 blue@0.500 blue@1.000"},
        {"a length counts along the line", {stop(0, kRed), stop(0, kBlue)},
         {Pos{GradientStopPosition{0.25f, P(10)}}, frac(1.0f)}, 40, "red@0.000 red@0.500 blue@1.000"},
        {"one position too few: the stops as they are", {stop(0.2f, kRed), stop(0.7f, kBlue)}, {frac(0.5f)}, 100,
         "red@0.200 blue@0.700"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stops_text(resolve_gradient_stop_positions(c.stops, &c.positions, c.length)), c.expected) << c.name;
}

TEST(GradientStops, RepeatingStopsCoverTheLine) {
    // The stops span a quarter of the line, and so does the period. Four periods give eight stops;
    // the last colour of the period before shows at 0 and the first colour of the one after at 1,
    // ten in all. Both stops at each joint must stay, or the jump from blue back to red would turn
    // into a blend.
    const std::vector<ShadingStop> quarter = {stop(0, kRed), stop(0.25f, kBlue)};
    EXPECT_EQ(stops_text(expand_repeating_gradient_stops(quarter, GradientRepeat{GradientRepeat::Fraction{0.25f}}, 100)),
              "blue@0.000 red@0.000 blue@0.250 red@0.250 blue@0.500 red@0.500 blue@0.750 red@0.750 blue@1.000 "
              "red@1.000");
    // A period of 20 pt on a line of 100 pt: the stops count in periods.
    const std::vector<ShadingStop> whole = {stop(0, kRed), stop(1, kBlue)};
    // Here the offsets are fractions of the period, not of the line: 1 means 20 pt, which is 0.2
    // of the line.
    const auto by_length = expand_repeating_gradient_stops(whole, GradientRepeat{GradientRepeat::Length{P(20)}}, 100);
    // Five periods of two stops, plus one stop from the neighbouring period at each end of the
    // line.
    EXPECT_EQ(by_length.size(), 12u);
    // The first 41 characters are exactly the first four stops.
    EXPECT_EQ(stops_text(by_length).substr(0, 41), "blue@0.000 red@0.000 blue@0.200 red@0.200");
    // Degenerate periods give the stops back.
    for (const GradientRepeat& r : {GradientRepeat{GradientRepeat::Fraction{0.0f}}, GradientRepeat{},
                                    GradientRepeat{GradientRepeat::Fraction{NAN}}})
        EXPECT_EQ(stops_text(expand_repeating_gradient_stops(quarter, r, 100)), "red@0.000 blue@0.250");
}

TEST(GradientStops, PeriodsFarBelowAPixelBecomeTheirAverageColour) {
    // A period of 2e-6 of the line asks for half a million copies of the stop list: one flat stop pair instead.
    const std::vector<ShadingStop> stops = {stop(0, kRed), stop(0.5f, kRed), stop(0.5f, kBlue), stop(1, kBlue)};
    const auto out =
        expand_repeating_gradient_stops(stops, GradientRepeat{GradientRepeat::Length{P(0.002)}}, 1000.0f);
    EXPECT_EQ(stops_text(out), "(0.500,0.500)@0.000 (0.500,0.500)@1.000");
    // A thousand periods of four stops would need about 4000 stops. The test leaves open how the
    // list is shortened and fixes only the upper bound.
    const auto fine = expand_repeating_gradient_stops(stops, GradientRepeat{GradientRepeat::Fraction{1.0f / 1000}}, 1);
    EXPECT_LE(fine.size(), kMaxExpandedStops);
}

// ---- paint_gradient ----

TEST(PaintGradient, GradientLinesAndShadings) {
    // The size is left at its default, which reaches the farthest corner. In a box of 200 x 100
    // with the centre in the middle, that is the root of 100² + 50², or 111.803.
    CssGradient::RadialGradient circle;
    circle.shape = quirewell::style::RadialShape::Circle;
    circle.stops = {stop(0, kRed), stop(1, kBlue)};
    CssGradient::RadialGradient ellipse = circle;
    ellipse.shape = quirewell::style::RadialShape::Ellipse;
    // The closest sides are 100 away along x and 50 along y. The shading is a circle of radius 50
    // under a matrix that doubles x; the shift of -100 keeps the centre in place, since 2 * 100 -
    // 100 = 100.
    ellipse.size.value = quirewell::style::RadialExtent::ClosestSide{};
    CssGradient::RadialGradient explicit_one = ellipse;
    // With the second radius absent, the one given serves both axes. The result is a circle even
    // though the shape says ellipse, and no matrix is recorded.
    explicit_one.size.value = quirewell::style::RadialExtent::Explicit{P(30), std::nullopt};
    CssGradient::RadialGradient far_stop = circle;
    // The last stop sits at 1.5 times the ray. The closest side gives a ray of 50, so the shading
    // gets a radius of 75 to hold the stop.
    far_stop.stop_positions = StopPositions{GradientStopPosition{0, Pt{}}, GradientStopPosition{1.5f, Pt{}}};
    far_stop.size.value = quirewell::style::RadialExtent::ClosestSide{};
    CssGradient::ConicGradient conic;
    conic.stops = {stop(0, kRed), stop(1, kBlue)};
    // Both colours are held flat over half the range and meet at 0.5. Such solid bands are what
    // turn on "hard" in the repeating radial and the conic case.
    const std::vector<ShadingStop> bands = {stop(0, kRed), stop(0.5f, kRed), stop(0.5f, kBlue), stop(1, kBlue)};
    CssGradient::RadialGradient banded = circle;
    banded.stops = bands;
    banded.repeat = GradientRepeat{GradientRepeat::Fraction{0.5f}};
    CssGradient::ConicGradient conic_bands = conic;
    conic_bands.stops = bands;
    struct Case {
        const char* name;
        CssGradient value;
        double x, y, w, h;
        Lines expected;
    };
    // Page y grows downwards, so 0 degrees runs from the larger y to the smaller. The conic radius
    // is half the diagonal plus 1: 70.711 + 1 = 71.711 for the box of 100 x 100. For the box of 1
    // x 1 the sum would be 1.707, and the lower limit of 2 applies. The lists are complete: fewer
    // than two stops or an empty box leave no stray SaveState, and an image is drawn with no clip
    // around it.
    const std::vector<Case> cases = {
        {"0 degrees runs bottom to top", linear(0, {stop(0, kRed), stop(1, kBlue)}), 0, 0, 100, 50,
         {"SaveState", "ClipRect 0 0 100 50", "Axial 50.000 50.000 50.000 0.000", "RestoreState"}},
        {"90 degrees runs left to right", linear(90, {stop(0, kRed), stop(1, kBlue)}), 0, 0, 100, 50,
         {"SaveState", "ClipRect 0 0 100 50", "Axial 0.000 25.000 100.000 25.000", "RestoreState"}},
        {"45 degrees corner to corner", linear(45, {stop(0, kRed), stop(1, kBlue)}), 0, 0, 100, 100,
         {"SaveState", "ClipRect 0 0 100 100", "Axial 0.000 100.000 100.000 0.000", "RestoreState"}},
        {"one stop records nothing", linear(0, {stop(0, kRed)}), 0, 0, 100, 50, {}},
        {"circle at the farthest corner", CssGradient{circle}, 0, 0, 200, 100,
         {"SaveState", "ClipRect 0 0 200 100", "Radial 100.000 50.000 0.000 100.000 50.000 111.803", "RestoreState"}},
        {"ellipse at the closest side: a circle of ry stretched", CssGradient{ellipse}, 0, 0, 200, 100,
         {"SaveState", "ClipRect 0 0 200 100", "ConcatMatrix 2.000 0.000 0.000 1.000 -100 0",
          "Radial 100.000 50.000 0.000 100.000 50.000 50.000", "RestoreState"}},
        {"explicit ellipse of one radius is a circle", CssGradient{explicit_one}, 0, 0, 200, 100,
         {"SaveState", "ClipRect 0 0 200 100", "Radial 100.000 50.000 0.000 100.000 50.000 30.000", "RestoreState"}},
        {"a stop beyond the ray lengthens it", CssGradient{far_stop}, 0, 0, 200, 100,
         {"SaveState", "ClipRect 0 0 200 100", "Radial 100.000 50.000 0.000 100.000 50.000 75.000", "RestoreState"}},
        {"repeating solid radial bands are hard", CssGradient{banded}, 0, 0, 200, 100,
         {"SaveState", "ClipRect 0 0 200 100", "Radial 100.000 50.000 0.000 100.000 50.000 111.803 hard",
          "RestoreState"}},
        {"radial over an empty box records nothing", CssGradient{circle}, 0, 0, 0, 100, {}},
        {"conic covers the box", CssGradient{conic}, 0, 0, 100, 100,
         {"SaveState", "ClipRect 0 0 100 100", "Conic 50.000 50.000 71.711", "RestoreState"}},
        {"conic over a tiny box has radius 2, solid bands hard", CssGradient{conic_bands}, 0, 0, 1, 1,
         {"SaveState", "ClipRect 0 0 1 1", "Conic 0.500 0.500 2.000 hard", "RestoreState"}},
        {"an image is one DrawImage", CssGradient{CssGradient::Image{"data:image/png;base64,"}}, 5, 6, 7, 8,
         {"DrawImage 5 6 7 8"}},
    };
    // Each case gets a canvas of its own, because the whole command list is compared, including
    // the pair that saves and restores the state.
    for (const Case& c : cases) {
        Canvas canvas(P(500), P(500));
        paint_gradient(canvas, P(c.x), P(c.y), P(c.w), P(c.h), c.value);
        EXPECT_EQ(lines(canvas), c.expected) << c.name;
    }
}

// Paints the same bands with and without a repeat. Only the repeating one is turned into filled
// shapes; the single run stays one axial shading.
TEST(PaintGradient, RepeatingSolidBandsAreFilledPolygonsNotShadings) {
    const std::vector<ShadingStop> bands = {stop(0, kRed), stop(0.5f, kRed), stop(0.5f, kBlue), stop(1, kBlue)};
    Canvas repeating(P(500), P(500));
    // At 90 degrees the line is as long as the box is wide, 100 pt, so a period of 20 pt fits five
    // times.
    paint_gradient(repeating, Pt{}, Pt{}, P(100), P(100),
                   linear(90, bands, GradientRepeat{GradientRepeat::Length{P(20)}}));
    const Lines out = lines(repeating);
    EXPECT_TRUE(only(out, "Axial").empty());
    // Five periods of two bands over 100 pt, and the sliver of the previous period's last colour that the band
    // ending at 0 keeps (its end lies 0.00001 past its start).
    EXPECT_EQ(only(out, "Fill").size(), 11u);
    Canvas plain(P(500), P(500));
    // No repeat is passed, so nothing has to be expanded and one shading carries all four stops.
    paint_gradient(plain, Pt{}, Pt{}, P(100), P(100), linear(90, bands));
    EXPECT_EQ(only(lines(plain), "Axial").size(), 1u);
    EXPECT_TRUE(only(lines(plain), "Fill").empty());
}

// ---- Positions and tiles ----

TEST(BackgroundGeometry, PositionsAlongAnAxis) {
    using quirewell::style::PositionAnchor;
    using quirewell::style::PositionComponent;
    struct Case {
        PositionComponent component;
        double area, tile, expected;
    };
    // With 100 for the area and 30 for the tile, the free space is 70. From the end, 10 gives 70 -
    // 10 = 60, and -5 pushes the tile out to 75. A percentage is taken of the free space, not of
    // the area: half of 70 is 35, the same as centring. When the tile is larger the free space is
    // negative: 50 - 80 = -30 for 100 percent, and -40 with an end offset of 10. Auto counts as 0.
    const std::vector<Case> cases = {
        {{PositionAnchor::Start, CssLength::absolute(P(10))}, 100, 30, 10},
        {{PositionAnchor::End, CssLength::absolute(P(10))}, 100, 30, 60},
        {{PositionAnchor::Center, CssLength::absolute(Pt{})}, 100, 30, 35},
        {{PositionAnchor::Start, CssLength::percent(0.5f)}, 100, 30, 35},
        {{PositionAnchor::End, CssLength::absolute(P(-5))}, 100, 30, 75},
        {{PositionAnchor::End, CssLength::absolute(P(10))}, 50, 80, -40},
        {{PositionAnchor::Start, CssLength::percent(1.0f)}, 50, 80, -30},
        {{PositionAnchor::Start, CssLength(CssLength::Auto{})}, 100, 30, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolve_position_axis(c.component, P(c.area), P(c.tile), P(12), P(16)), P(c.expected))
            << c.area << " " << c.tile << " " << c.expected;
}

// The mode numbers are those of LayerParams::repeat_x and repeat_y: 0 repeats, 1 places one tile,
// 2 spaces whole tiles out and 3 resizes tiles to fit.
TEST(BackgroundGeometry, TilePositionsPerMode) {
    struct Case {
        std::uint8_t mode;
        float p, area, tile, c0, c1;
        std::vector<float> starts;
        float tile_out;
    };
    // Repeating steps back from 10 to -20 so that the clip's start is covered, and it stops at 70
    // because the next tile would begin at the clip's end. Spacing fits three tiles of 30 in 100
    // and shares the remaining 10 between two gaps, ignoring the position; if only one tile fits,
    // the position 7 is used again. Rounding turns 100 / 30 into three tiles of 33.333. A tile of
    // 0.004 is raised to 0.01, and an area of zero gives no tiles.
    const std::vector<Case> cases = {
        {0, 10, 100, 30, 0, 100, {-20, 10, 40, 70}, 30},
        {1, 10, 100, 30, 0, 100, {10}, 30},
        {2, 7, 100, 30, 0, 100, {0, 35, 70}, 30},
        {2, 7, 50, 30, 0, 50, {7}, 30},
        {3, 7, 100, 30, 0, 100, {0, 33.333332f, 66.666664f}, 33.333332f},
        {0, 0, 100, 0.004f, 0, 0.03f, {0, 0.01f, 0.02f}, 0.01f},
        {1, 0, 0, 30, 0, 100, {}, 30},
    };
    for (const Case& c : cases) {
        const TilePositions t = tile_positions(c.mode, c.p, c.area, c.tile, c.c0, c.c1, kMaxLayerTiles);
        // The sizes must agree before the loop below indexes both lists, so a mismatch ends the
        // test here.
        ASSERT_EQ(t.starts.size(), c.starts.size()) << int(c.mode) << " " << c.area;
        for (std::size_t i = 0; i < t.starts.size(); ++i) EXPECT_NEAR(t.starts[i], c.starts[i], 1e-4f);
        EXPECT_FLOAT_EQ(t.tile, c.tile_out);
    }
    // Far more tiles than the bound: none laid out, and the caller is told.
    for (std::uint8_t mode : {0, 2, 3}) {
        const TilePositions t = tile_positions(mode, 0, 8000, 0.001f, 0, 8000, kMaxLayerTiles);
        EXPECT_TRUE(t.capped && t.starts.empty()) << int(mode);
    }
    // A start far from the clip is reached without walking tile by tile.
    const TilePositions far = tile_positions(0, 1e9f, 100, 0.01f, 0, 0.05f, kMaxLayerTiles);
    ASSERT_FALSE(far.starts.empty());
    // The first tile has to begin at or before the clip's start, or a strip at the edge would stay
    // unpainted.
    EXPECT_LE(far.starts.front(), 0.0f);
}

TEST(BackgroundGeometry, BorderImageTilesPerMode) {
    using R = BorderImageRepeat;
    struct Case {
        R mode;
        double start, extent, tile;
        std::vector<double> positions;
        double length;
    };
    // Repeat centres one tile and adds neighbours until the span is covered: in 10 to 110 a tile
    // of 30 sits at 45, which leads back to -15 and on to 105. Round takes the nearest whole
    // number, at least one: 10 / 4 = 2.5 gives three tiles. Space puts equal gaps before, between
    // and after: three tiles of 30 leave 10, so each of the four gaps is 2.5. If no whole tile
    // fits, Space centres one as Repeat does. A tile of length zero is stretched, and an empty
    // span gives nothing.
    const std::vector<Case> cases = {
        {R::Repeat, 10, 100, 30, {-15, 15, 45, 75, 105}, 30},
        {R::Repeat, 0, 90, 30, {0, 30, 60}, 30},
        {R::Repeat, 0, 100, 40, {-10, 30, 70}, 40},
        {R::Repeat, 0, 30, 100, {-35}, 100},
        {R::Repeat, 0, 100, 99.999, {0, 99.999}, 99.999},
        {R::Repeat, 0, 60, 30, {-15, 15, 45}, 30},
        {R::Round, 10, 100, 30, {10, 43.333, 76.666}, 33.333},
        {R::Round, 0, 10, 4, {0, 3.333, 6.666}, 3.333},
        {R::Round, 0, 30, 100, {0}, 30},
        {R::Space, 10, 100, 30, {12.5, 45, 77.5}, 30},
        {R::Space, 0, 100, 40, {6.667, 53.334}, 40},
        {R::Space, 0, 10, 6, {2}, 6},
        {R::Space, 0, 30, 100, {-35}, 100},
        {R::Space, -50, 100, 30, {-47.5, -15, 17.5}, 30},
        {R::Stretch, 3, 50, 7, {3}, 50},
        {R::Repeat, 3, 50, 0, {3}, 50},
        {R::Round, 3, 0, 7, {}, 0},
    };
    for (const Case& c : cases) {
        // Each segment is a start and a length. Both are compared exactly, in thousandths of a
        // point, so 33.333 is the length after rounding and the starts are sums of such rounded
        // steps.
        const auto segments = tile_image_slices(P(c.start), P(c.extent), P(c.tile), c.mode, kMaxBorderImageTiles);
        std::vector<Pt> want;
        for (double p : c.positions) want.push_back(P(p));
        std::vector<Pt> got;
        for (const auto& [p, l] : segments) {
            got.push_back(p);
            // Segments of one call share the same length, so a single expected value serves them
            // all.
            EXPECT_EQ(l, P(c.length)) << int(c.mode) << " " << c.start << " " << c.extent;
        }
        EXPECT_EQ(got, want) << int(c.mode) << " " << c.start << " " << c.extent << " " << c.tile;
    }
    // A tile of a thousandth over a long span: one stretched segment instead of millions.
    EXPECT_EQ(tile_image_slices(Pt{}, P(5000), P(0.001), R::Repeat, kMaxBorderImageTiles).size(), 1u);
}

// ---- Image sources ----

TEST(LayerSources, SvgIntrinsicSizes) {
    struct Case {
        const char* svg;
        std::optional<std::pair<double, double>> size;
    };
    // Pixels become points by a factor of 0.75, so a viewBox of 40 x 20 gives 30 x 15. A width in
    // percent is no fixed size, and the height beside it is then dropped too: the size is the
    // viewBox's 150 x 75. A viewBox needs four numbers and a width above zero. The root element is
    // matched by what follows its last colon, without regard to case, so "svgx" does not count.
    const std::vector<Case> cases = {
        {"<svg viewBox='0 0 40 20'/>", std::pair{30.0, 15.0}},
        {"<svg width='100px' height='50'/>", std::pair{75.0, 37.5}},
        {"<svg width='50%' height='50' viewBox='0 0 200 100'/>", std::pair{150.0, 75.0}},
        {"<svg viewBox='0,0,200'/>", std::nullopt},
        {"<svg viewBox='0 0 0 100'/>", std::nullopt},
        {"<svg:SVG xmlns:svg='http://www.w3.org/2000/svg' width='8' height='4'/>", std::pair{6.0, 3.0}},
        {"<a:b:svg xmlns:a='u' width='8' height='4'/>", std::pair{6.0, 3.0}},
        {"<svgx width='8' height='4'/>", std::nullopt},
        {"not xml", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto size = svg_intrinsic_size(c.svg);
        // This has to end the test on a mismatch, since the expected size is read below whenever a
        // size came back.
        ASSERT_EQ(size.has_value(), c.size.has_value()) << c.svg;
        if (size) {
            EXPECT_EQ(std::pair(size->width, size->height), std::pair(P(c.size->first), P(c.size->second))) << c.svg;
        }
    }
}

TEST(LayerSources, DataUrisOnly) {
    // A PNG of 200 x 100 pixels.
    const std::string png =
        "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAMgAAABkCAIAAABM5OhcAAAAx0lEQVR42u3SMQ0AAAjAsPk3DSY4OJpUwbKm4JwEGAtj"
        "YSwwFsbCWGAsjIWxwFgYC2OBsTAWxgJjYSyMBcbCWBgLjIWxMBYYC2NhLDAWxsJYYCyMhbHAWBgLY4GxMBbGAmNhLIwFxsJYGAuMhbEwFhgL"
        "Y2EsMBbGwlhgLIyFscBYGAtjgbEwFsYCY2EsjAXGwlgYC4yFsTAWGAtjYSwwFsbCWGAsjIWxwFgYC2OBBBgLY2EsMBbGwlhgLIyFscBYGAtj"
        "gbF4bgHU+dZkS4I3jwAAAABJRU5ErkJggg==";
    struct Case {
        std::string reference;
        bool svg;
        std::optional<std::pair<double, double>> size;
    };
    // The 200 x 100 pixels become 150 x 75 pt. The text/plain entry is still taken as SVG, so the
    // declared media type does not decide alone. A cut-off PNG, bad base64, a URI without a comma
    // and plain file names give neither text nor size.
    const std::vector<Case> cases = {
        {png, false, std::pair{150.0, 75.0}},
        {"data:image/svg+xml,<svg width='40' height='20'/>", true, std::pair{30.0, 15.0}},
        {"data:text/plain;base64,PHN2ZyB2aWV3Qm94PSIwIDAgOCA0Ii8+", true, std::pair{6.0, 3.0}},
        {"data:image/png,%89PNG", false, std::nullopt},
        {"data:image/png;base64,@@@@", false, std::nullopt},
        {"data:no-comma", false, std::nullopt},
        {"/etc/passwd", false, std::nullopt},
        {"picture.png", false, std::nullopt},
    };
    // A long payload: its size is read from a decoded prefix.
    std::vector<std::uint8_t> noise(64 * 64 * 4);
    std::uint32_t seed = 1;
    // The seed is fixed, so each run builds the same picture. Unsigned arithmetic wraps around,
    // and the top byte is taken because the low bits of such a generator repeat after short
    // cycles.
    for (auto& byte : noise) byte = std::uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    const std::string big = "data:image/png;base64," + base64_encode(quirewell::image::encode_png_rgba(noise, 64, 64).value());
    // Guards the set-up: if the payload came out short, the case would pass without reaching the
    // path for long payloads.
    ASSERT_GT(big.size(), 9000u);
    std::vector<Case> all = cases;
    // 64 pixels at 0.75 pt each give 48 pt on both sides.
    all.push_back({big, false, std::pair{48.0, 48.0}});
    for (const Case& c : all) {
        const LayerImageSource s = layer_image_source(c.reference);
        EXPECT_EQ(s.svg_text.has_value(), c.svg) << c.reference;
        ASSERT_EQ(s.intrinsic.has_value(), c.size.has_value()) << c.reference;
        if (s.intrinsic) {
            EXPECT_EQ(std::pair(s.intrinsic->width, s.intrinsic->height), std::pair(P(c.size->first), P(c.size->second)));
        }
    }
}

// ---- Layers ----

// A PNG of 100 x 50 pixels (75 x 37.5 pt).
const std::string kPng100x50 =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAGQAAAAyCAIAAAAlV+npAAAAVUlEQVR42u3QQQ0AAAgAoetfWivon40ENMWRAlmy"
    "ZMmShQJZsmTJkoUCWbJkyZKFAlmyZMmShQJZsmTJkoUCWbJkyZKFAlmyZMmShQJZsmTJkoWChwW/t3WWIDEQAwAAAABJRU5ErkJggg==";

// Sets only the border box and the font sizes. With the other fields at their defaults, the layers
// in these tests are positioned and painted in the border box itself.
LayerBox plain_box(double x, double y, double w, double h) {
    LayerBox box;
    box.border_box = Rect{P(x), P(y), P(w), P(h)};
    box.font_size = P(12);
    box.root_font_size = P(12);
    return box;
}

TEST(BackgroundLayer, SpacedAndRoundedTilesArePaintedFromOnePicture) {
    // A 75 x 37.5 pt image in a 200 x 100 pt box, repeated along x only. Space: two tiles at 0 and 125 with a
    // 50 pt gap; round: three tiles of 66.667 pt filling the row. The picture is 200 x 100 px (72 dpi).
    struct Case {
        const char* name;
        std::uint8_t repeat_x;
        std::vector<std::pair<std::uint32_t, bool>> columns;  // (column, painted) on row 10
    };
    // Two tiles of 75 take up 150 of the 200 pt, which leaves the single gap of 50 from 75 to 125.
    // Columns right at 75 and 125 are avoided because their coverage depends on how edges are
    // rasterised. Rounding takes 200 / 75 = 2.67 up to three tiles, so no column may be empty.
    const Case cases[] = {
        {"space", 2, {{1, true}, {73, true}, {77, false}, {100, false}, {123, false}, {127, true}, {198, true}}},
        {"round", 3, {{1, true}, {66, true}, {100, true}, {198, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayerParams params;
        params.repeat_x = c.repeat_x;
        params.repeat_y = 1;
        Canvas canvas(P(1000), P(1000));
        paint_background_layer(canvas, plain_box(0, 0, 200, 100), CssGradient{CssGradient::Image{kPng100x50}}, params);
        const std::vector<std::uint8_t> row = picture_row_alpha(canvas, 10);
        // One pixel per point over a box 200 pt wide. This also makes the column lookups below
        // valid, since a picture that was not found gives an empty row.
        ASSERT_EQ(row.size(), 200u);
        for (const auto& [column, painted] : c.columns) EXPECT_EQ(row[column] > 0, painted) << column;
        // No repeat along y: nothing below the first row of tiles.
        const std::vector<std::uint8_t> below = picture_row_alpha(canvas, 60);
        EXPECT_TRUE(std::all_of(below.begin(), below.end(), [](std::uint8_t a) { return a == 0; }));
    }
}

TEST(BackgroundLayer, SizesTilesAndClips) {
    using quirewell::style::BackgroundSize;
    using quirewell::style::BackgroundSizeKind;
    // The image needs a factor of 2 to span 150 across and 4 to span it down. Cover takes the
    // larger, giving 300 x 150, and contain the smaller, giving 150 x 75. Repetition is off so
    // that a single DrawImage shows the size.
    LayerParams cover;
    cover.size.kind = BackgroundSizeKind::Cover;
    cover.repeat_x = cover.repeat_y = 1;
    LayerParams contain = cover;
    contain.size.kind = BackgroundSizeKind::Contain;
    LayerParams half_width;
    // Half of 150 is 75 across; the auto height follows from the image's 2:1 ratio and becomes
    // 37.5.
    half_width.size = BackgroundSize{CssLength::percent(0.5f), CssLength(CssLength::Auto{}), BackgroundSizeKind::Lengths};
    half_width.repeat_x = half_width.repeat_y = 1;
    // Only y is changed here: repeat_x keeps its default, which repeats. The third tile starts at
    // 150 and runs to 225, past the box, and is cut by the clip.
    LayerParams repeat_x;
    repeat_x.repeat_y = 1;
    LayerParams round;
    round.repeat_x = 3;
    round.repeat_y = 1;
    LayerParams space = round;
    space.repeat_x = 2;
    struct Case {
        const char* name;
        CssGradient image;
        LayerParams params;
        double w, h;
        Lines images;
    };
    const CssGradient png{CssGradient::Image{kPng100x50}};
    const std::vector<Case> cases = {
        {"cover of a 75 x 37.5 pt image in 150 x 150", png, cover, 150, 150, {"DrawImage 0 0 300 150"}},
        {"contain", png, contain, 150, 150, {"DrawImage 0 0 150 75"}},
        {"width 50% keeps the ratio", png, half_width, 150, 150, {"DrawImage 0 0 75 37.5"}},
        {"repeat along x, clipped to the box",
         png,
         repeat_x,
         200,
         100,
         {"DrawImage 0 0 75 37.5", "DrawImage 75 0 75 37.5", "DrawImage 150 0 75 37.5"}},
        // Spaced and rounded tiles become one picture of the painting area (its pixels are checked below).
        {"round along x", png, round, 200, 100, {"DrawImage 0 0 200 100"}},
        {"space along x", png, space, 200, 100, {"DrawImage 0 0 200 100"}},
        {"a zero-width box records nothing", png, cover, 0, 100, {}},
        {"a reference that is not a data: URI is not drawn", CssGradient{CssGradient::Image{"/etc/passwd"}}, cover,
         100, 100, {}},
    };
    for (const Case& c : cases) {
        Canvas canvas(P(1000), P(1000));
        paint_background_layer(canvas, plain_box(0, 0, c.w, c.h), c.image, c.params);
        // Only the images are compared, so the clip commands around them can change without
        // touching this table.
        EXPECT_EQ(only(lines(canvas), "DrawImage"), c.images) << c.name;
        // Whatever the layer sets, such as its clip, must be undone at the end, or it would affect
        // everything painted after it.
        if (!c.images.empty()) {
            EXPECT_EQ(lines(canvas).front(), "SaveState") << c.name;
            EXPECT_EQ(lines(canvas).back(), "RestoreState") << c.name;
        }
    }
}

TEST(BackgroundLayer, GradientsFillTheAreaAndTinyTilesStayBounded) {
    LayerParams cover;
    cover.size.kind = quirewell::style::BackgroundSizeKind::Cover;
    Canvas canvas(P(1000), P(1000));
    // A gradient has no size of its own, so cover makes it fill the area. The line stands at x =
    // 10 + 150 / 2 = 85 and runs up from 20 + 80 = 100 to 20.
    paint_background_layer(canvas, plain_box(10, 20, 150, 80), linear(0, {stop(0, kRed), stop(1, kBlue)}), cover);
    EXPECT_EQ(only(lines(canvas), "Axial"), Lines{"Axial 85.000 100.000 85.000 20.000"});

    // A 0.001 pt tile over a page-sized box: one tile stretched over the area stands for them.
    LayerParams tiny;
    tiny.size = quirewell::style::BackgroundSize{CssLength::absolute(P(0.001)), CssLength::absolute(P(0.001)),
                                                  quirewell::style::BackgroundSizeKind::Lengths};
    // These are the modes that can lay many tiles; all of them have to end in the same single
    // image.
    for (std::uint8_t mode : {0, 2, 3}) {
        tiny.repeat_x = tiny.repeat_y = mode;
        Canvas page(P(600), P(800));
        paint_background_layer(page, plain_box(0, 0, 600, 800), CssGradient{CssGradient::Image{kPng100x50}}, tiny);
        EXPECT_EQ(only(lines(page), "DrawImage"), Lines{"DrawImage 0 0 600 800"}) << int(mode);
    }
    // The box's allowance is shared by its layers.
    std::uint64_t budget = 10;
    LayerParams repeat;
    repeat.size = quirewell::style::BackgroundSize{CssLength::absolute(P(10)), CssLength::absolute(P(10)),
                                                    quirewell::style::BackgroundSizeKind::Lengths};
    Canvas shared(P(600), P(800));
    paint_background_layer(shared, plain_box(0, 0, 20, 20), CssGradient{CssGradient::Image{kPng100x50}}, repeat, &budget);
    // Tiles of 10 pt in a box of 20 x 20 make 2 * 2 = 4, which leaves 6 of the 10.
    EXPECT_EQ(budget, 6u);
    // This layer would need 10 * 10 = 100 tiles with 6 left, so it falls back to one image
    // stretched over its area.
    paint_background_layer(shared, plain_box(0, 0, 100, 100), CssGradient{CssGradient::Image{kPng100x50}}, repeat,
                           &budget);
    // The canvas still holds the four tiles of the first layer, so only the last image is looked
    // at.
    EXPECT_EQ(only(lines(shared), "DrawImage").back(), "DrawImage 0 0 100 100");
}

// ---- Border images ----

TEST(BorderImage, SliceRegionsMapOntoTheirDestinations) {
    // iw and ih are the size of the whole image box. src is a region inside that box and dst its
    // place on the page, with x and y scaled separately.
    struct Case {
        const char* name;
        CssGradient source;
        double iw, ih;
        SliceRect src, dst;
        Lines expected;
    };
    auto R = [](double x, double y, double w, double h) { return SliceRect{P(x), P(y), P(w), P(h)}; };
    const CssGradient image{CssGradient::Image{"data:image/png;base64,"}};
    const CssGradient diagonal = linear(45, {stop(0, kRed), stop(1, kBlue)});
    // For the image slice x is scaled by 240 / 285. The whole image is drawn 300 * 0.8421 =
    // 252.632 wide from 140 - 7.5 * 0.8421 = 133.684, and the clip leaves only the slice. When a
    // 45 degree gradient is stretched to twice its width, its lines of equal colour tilt with it,
    // so the axis must turn from (1, -1) to (0.5, -1) to stay at right angles to them. It then
    // runs from (70, 85) to (130, -35).
    const std::vector<Case> cases = {
        {"an image slice", image, 300, 150, R(7.5, 0, 285, 7.5), R(140, 200, 240, 10),
         {"SaveState", "ClipRect 140 200 240 10", "DrawImage 133.684 200 252.632 200", "RestoreState"}},
        {"a 45 degree gradient, whole", diagonal, 100, 50, R(0, 0, 100, 50), R(0, 0, 100, 50),
         {"SaveState", "ClipRect 0 0 100 50", "Axial 12.500 62.500 87.500 -12.500", "RestoreState"}},
        {"stretched twice as wide: not the page diagonal", diagonal, 100, 50, R(0, 0, 100, 50), R(0, 0, 200, 50),
         {"SaveState", "ClipRect 0 0 200 50", "Axial 70.000 85.000 130.000 -35.000", "RestoreState"}},
        {"0 degrees stretched", linear(0, {stop(0, kRed), stop(1, kBlue)}), 100, 50, R(0, 0, 100, 50),
         R(0, 0, 200, 50), {"SaveState", "ClipRect 0 0 200 50", "Axial 100.000 50.000 100.000 0.000", "RestoreState"}},
        {"one opaque colour is a plain fill", linear(0, {stop(0, kRed), stop(1, kRed)}), 100, 50, R(0, 0, 10, 10),
         R(5, 5, 20, 20), {"SetFillColor", "DrawRect 5 5 20 20"}},
        {"translucent equal stops stay a shading", linear(0, {stop(0, kRed, 0.5f), stop(1, kRed, 0.5f)}), 100, 50,
         R(0, 0, 100, 50), R(0, 0, 100, 50),
         {"SaveState", "ClipRect 0 0 100 50", "Axial 50.000 50.000 50.000 0.000", "RestoreState"}},
        {"an empty destination records nothing", image, 300, 150, R(0, 0, 10, 10), R(0, 0, 0, 10), {}},
    };
    for (const Case& c : cases) {
        Canvas canvas(P(1000), P(1000));
        gradient_slice_source(canvas, c.source, P(c.iw), P(c.ih), c.src, c.dst);
        EXPECT_EQ(lines(canvas), c.expected) << c.name;
    }
    // A repeating gradient repeats inside the image box: a 10 pt period over a 50 pt line gives five periods.
    Canvas repeating(P(1000), P(1000));
    gradient_slice_source(repeating,
                          linear(0, {stop(0, kRed), stop(1, kBlue)}, GradientRepeat{GradientRepeat::Length{P(10)}}),
                          P(100), P(50), R(0, 0, 100, 50), R(0, 0, 100, 50));
    // The shading comes third, after SaveState and ClipRect.
    const auto* fill = repeating.commands()[2].get_if<cmd::ShadingFill>();
    ASSERT_NE(fill, nullptr);
    // Five periods of two stops, plus one at each end from the neighbouring periods.
    EXPECT_EQ(std::get<quirewell::core::Shading::Axial>(fill->shading.value).stops.size(), 12u);
}

TEST(BorderImage, EdgesTileAlongTheirSide) {
    auto R = [](double x, double y, double w, double h) { return SliceRect{P(x), P(y), P(w), P(h)}; };
    const CssGradient image{CssGradient::Image{"data:image/png;base64,"}};
    using BR = BorderImageRepeat;
    struct Case {
        const char* name;
        bool horizontal;
        double iw, ih;
        SliceRect src, dst;
        BR repeat;
        Lines clips;
    };
    // A tile's length follows from scaling the slice to the thickness of the edge. 285 x 7.5
    // scaled to 10 thick is 380 long: Round fits one of them into 240, and Repeat centres one at
    // 260 - 190 = 70. 30 x 10 scaled to 20 thick is 60 long, and 100 / 60 rounds to two tiles of
    // 50. On the left edge 135 * 40 / 7.5 = 720, centred on 265, starts at -95. The first clip is
    // the edge itself and keeps such overhang off the page.
    const std::vector<Case> cases = {
        {"top edge stretched", true, 300, 150, R(7.5, 0, 285, 7.5), R(140, 200, 240, 10), BR::Stretch,
         {"ClipRect 140 200 240 10", "ClipRect 140 200 240 10"}},
        {"top edge round: one slice", true, 300, 150, R(7.5, 0, 285, 7.5), R(140, 200, 240, 10), BR::Round,
         {"ClipRect 140 200 240 10", "ClipRect 140 200 240 10"}},
        {"top edge repeat: one 380-long tile at 70", true, 300, 150, R(7.5, 0, 285, 7.5), R(140, 200, 240, 10),
         BR::Repeat, {"ClipRect 140 200 240 10", "ClipRect 70 200 380 10"}},
        {"round into two tiles", true, 100, 100, R(10, 0, 30, 10), R(0, 0, 100, 20), BR::Round,
         {"ClipRect 0 0 100 20", "ClipRect 0 0 50 20", "ClipRect 50 0 50 20"}},
        {"left edge repeat", false, 300, 150, R(0, 7.5, 7.5, 135), R(100, 210, 40, 110), BR::Repeat,
         {"ClipRect 100 210 40 110", "ClipRect 100 -95 40 720"}},
        {"an edge of zero thickness records nothing", true, 300, 150, R(7.5, 0, 285, 7.5), R(140, 200, 240, 0),
         BR::Repeat, {}},
    };
    for (const Case& c : cases) {
        Canvas canvas(P(1000), P(1000));
        // Both functions take the same arguments; they differ only in the axis along which the
        // slice is tiled.
        if (c.horizontal) {
            border_image_edge_horizontal(canvas, image, P(c.iw), P(c.ih), c.src, c.dst, c.repeat);
        } else {
            border_image_edge_vertical(canvas, image, P(c.iw), P(c.ih), c.src, c.dst, c.repeat);
        }
        EXPECT_EQ(only(lines(canvas), "ClipRect"), c.clips) << c.name;
    }
}

TEST(BorderImage, AreaSlicesAndWidths) {
    ContainerFlowable box({}, P(12), P(12));
    const Rect border_box{P(100), P(200), P(300), P(150)};
    // The order is top, right, bottom, left, all of different widths, so that any mix-up of sides
    // shows in the rectangles below.
    const std::array<Pt, 4> borders{P(10), P(20), P(30), P(40)};
    BorderImageSpec spec;
    spec.source = linear(0, {stop(0, kRed), stop(1, kBlue)});
    // Ten pixels of the image from each side, given as a number and not as a fraction.
    for (auto& s : spec.slice) s = BorderImageSlice{0, 10.0f};
    // Paints one spec on a fresh canvas, checks that it was handled, and returns its clips in
    // painting order: corners, edges, then the middle. The checks on front() and back() depend on
    // that order.
    auto clips = [&](const BorderImageSpec& s) {
        Canvas canvas(P(1000), P(1000));
        EXPECT_TRUE(paint_border_image(canvas, box_paint_of(box), s, border_box, borders));
        return only(lines(canvas), "ClipRect");
    };
    // Corners, then the top, bottom, left and right edges (each its clip, then its one stretched slice).
    EXPECT_EQ(clips(spec), (Lines{"ClipRect 100 200 40 10", "ClipRect 380 200 20 10", "ClipRect 380 320 20 30",
                                  "ClipRect 100 320 40 30", "ClipRect 140 200 240 10", "ClipRect 140 200 240 10",
                                  "ClipRect 140 320 240 30", "ClipRect 140 320 240 30", "ClipRect 100 210 40 110",
                                  "ClipRect 100 210 40 110", "ClipRect 380 210 20 110", "ClipRect 380 210 20 110"}));
    BorderImageSpec outset = spec;
    // Each side moves out by 1 times its border width: the left by 40 to x = 60 and the top by 10
    // to y = 190. The widths of the regions stay as they were.
    outset.outset_number = {1, 1, 1, 1};
    EXPECT_EQ(clips(outset).front(), "ClipRect 60 190 40 10");
    BorderImageSpec wide = spec;
    // A number multiplies the border width of its side. Left and right come to 200 + 100 = 300 and
    // just fit, but top and bottom come to 50 + 150 = 200 in a height of 150. One factor of 0.75
    // applies to all four sides, so the left shrinks to 150 as well.
    for (auto& w : wide.width) w.number = 5.0f;
    // 50, 100, 150, 200 scaled by 0.75: the left and right edges have no height left.
    EXPECT_EQ(clips(wide).front(), "ClipRect 100 200 150 37.5");
    BorderImageSpec automatic = spec;
    for (auto& w : automatic.width) w = BorderImageWidth{CssLength(CssLength::Auto{}), std::nullopt};
    // Auto widths take the final slices: 10 image pixels, 7.5 pt.
    EXPECT_EQ(clips(automatic).front(), "ClipRect 100 200 7.5 7.5");
    {
        // A box 0.999 pt wide with left and right widths of 1 pt: both scaled by 0.4995 to 0.5, the right column
        // starting at x + 0.499, the middle empty.
        BorderImageSpec narrow = spec;
        for (auto& w : narrow.width) w = BorderImageWidth{CssLength::absolute(P(1)), std::nullopt};
        Canvas canvas(P(1000), P(1000));
        ASSERT_TRUE(paint_border_image(canvas, box_paint_of(box), narrow, Rect{P(100), P(200), P(0.999), P(150)}, borders));
        const Lines c = only(lines(canvas), "ClipRect");
        ASSERT_GE(c.size(), 2u);
        EXPECT_EQ(c[0], "ClipRect 100 200 0.5 0.5");
        // The right column is placed from the right edge, 100.999 - 0.5 = 100.499. After rounding
        // the two columns add up to 1.0 in a width of 0.999 and overlap by 0.001, so the width
        // between them must not be taken as negative.
        EXPECT_EQ(c[1], "ClipRect 100.499 200 0.5 0.5");
    }
    BorderImageSpec filled = spec;
    // The middle is painted last. It is what the border widths leave: 300 - 40 - 20 = 240 by 150 -
    // 10 - 30 = 110, starting at (140, 210).
    filled.fill = true;
    EXPECT_EQ(clips(filled).back(), "ClipRect 140 210 240 110");

    // One opaque colour with stretch: one even-odd ring, or one rectangle with fill.
    BorderImageSpec flat = spec;
    flat.source = linear(0, {stop(0, kRed), stop(1, kRed)});
    Canvas ring(P(1000), P(1000));
    EXPECT_TRUE(paint_border_image(ring, box_paint_of(box), flat, border_box, borders));
    EXPECT_EQ(only(lines(ring), "FillEvenOdd").size(), 1u);
    // With no clips recorded, the corners and edges were not painted one by one. Regions painted
    // apart could show thin seams between them.
    EXPECT_TRUE(only(lines(ring), "ClipRect").empty());

    // No source: false and nothing; a None source: true, nothing drawn.
    BorderImageSpec none;
    Canvas empty(P(1000), P(1000));
    EXPECT_FALSE(paint_border_image(empty, box_paint_of(box), none, border_box, borders));
    EXPECT_TRUE(empty.commands().empty());
    // A source that is present but empty differs from no source at all: the call reports the
    // border as handled, so the caller does not fall back to ordinary borders.
    none.source = CssGradient{};
    EXPECT_TRUE(paint_border_image(empty, box_paint_of(box), none, border_box, borders));
    // An image of unknown size leaves the borders to the border painters.
    BorderImageSpec unknown;
    unknown.source = CssGradient{CssGradient::Image{"frame.png"}};
    EXPECT_FALSE(paint_border_image(empty, box_paint_of(box), unknown, border_box, borders));
}

TEST(BorderImage, RasterRegionsBecomeColoursOrTheirOwnImages) {
    // 20 x 12 pixels (15 x 9 pt) cut by slices of 3, 4, 2 and 5 pixels (top, right, bottom, left): the top-left
    // block is one opaque red, the top edge a ramp, the top-right block starts with a half-transparent pixel.
    std::vector<std::uint8_t> rgba(20 * 12 * 4);
    for (std::uint32_t y = 0; y < 12; ++y) {
        for (std::uint32_t x = 0; x < 20; ++x) {
            std::uint8_t* p = &rgba[(y * 20 + x) * 4];
            // Outside the top-left block red changes with x and green with y, so no other region
            // is a single colour. The largest values, 19 * 10 = 190 and 11 * 20 = 220, still fit
            // into a byte.
            p[0] = x < 5 && y < 3 ? 255 : std::uint8_t(x * 10);
            p[1] = x < 5 && y < 3 ? 0 : std::uint8_t(y * 20);
            p[2] = 0;
            // Exactly one pixel is translucent: column 16 of row 0, the first of the top-right
            // block.
            p[3] = x >= 16 && y == 0 && x == 16 ? 128 : 255;
        }
    }
    auto png = quirewell::image::encode_png_rgba(rgba, 20, 12);
    ASSERT_TRUE(png.ok());
    const CssGradient source{CssGradient::Image{"data:image/png;base64," + base64_encode(png.value())}};
    // The bands are start and length in points at 0.75 per pixel. Across, 5, 11 and 4 pixels give
    // 3.75, 8.25 and 3 pt; down, 3, 7 and 2 pixels give 2.25, 5.25 and 1.5 pt.
    const PreparedSlices slices = prepare_border_image_slices(
        source, P(15), P(9), {{{Pt{}, P(3.75)}, {P(3.75), P(8.25)}, {P(12), P(3)}}},
        {{{Pt{}, P(2.25)}, {P(2.25), P(5.25)}, {P(7.5), P(1.5)}}});
    // The slices are indexed by row, then column. A region holds either a colour or an image,
    // never both here; a plain colour needs no picture at all.
    ASSERT_TRUE(slices[0][0].color.has_value());
    EXPECT_EQ(*slices[0][0].color, (Color{1, 0, 0}));
    EXPECT_FALSE(slices[0][0].image);
    ASSERT_TRUE(slices[0][1].image);  // a PNG of the region's own, as a registered image
    EXPECT_EQ(slices[0][1].image->media_type, "image/png");
    auto top = quirewell::image::decode_image(slices[0][1].image->data());
    ASSERT_TRUE(top.ok());
    // The top edge keeps 20 - 5 - 4 = 11 columns and 3 rows, so the picture holds the region's own
    // pixels and none of its neighbours'.
    EXPECT_EQ(std::pair(top.value().width, top.value().height), std::pair(11u, 3u));
    // A region with a translucent pixel gets neither a colour nor an image and is painted from the
    // source instead.
    EXPECT_FALSE(slices[0][2].color.has_value() || slices[0][2].image);
    // Not a data: URI of pixels: nothing is prepared and the regions draw from the source.
    const PreparedSlices none = prepare_border_image_slices(CssGradient{CssGradient::Image{"frame.png"}}, P(15), P(9),
                                                            {}, {});
    // The empty bands do not matter here, since the source is turned down and every region must
    // come back empty.
    for (const auto& row : none)
        for (const auto& slice : row) EXPECT_FALSE(slice.color.has_value() || slice.image);

    // A prepared image is stretched onto the destination, with no clip.
    Canvas canvas(P(100), P(100));
    // No clip is needed because the prepared picture has no pixels outside its region. Without the
    // last argument the whole source would be drawn behind a clip, as in the image slice case
    // above.
    gradient_slice_source(canvas, source, P(15), P(9), SliceRect{P(3.75), Pt{}, P(8.25), P(2.25)},
                          SliceRect{P(10), P(10), P(40), P(5)}, &slices[0][1]);
    EXPECT_EQ(lines(canvas), Lines{"DrawImage 10 10 40 5"});
}

}  // namespace
