/*
 * Checks how a box's clip-path becomes clip commands. The arithmetic is tested first: pixel
 * snapping, rectangle edges, reference boxes and half lengths. Then come the shapes, which
 * recorded parses from CSS, hands to the function for their kind and returns as text, and last
 * build_clip_shape_path on laid-out containers, where the parts meet. Some expected points are
 * worked by hand, while circles and rounded rectangles are compared with what the path builders
 * record. Arcs are checked against arc_centre, a separate calculation in double precision.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "command_text.h"
#include "container_stubs.h"
#include "flowable/container_paint_helpers.h"
#include "paint/clip_path.h"
#include "paint/rounded_path.h"
#include "style/basic_shape.h"

namespace {

using namespace quirewell::flowable;
using namespace quirewell::paint;
using namespace quirewell::flowable::testing;
using quirewell::core::CssLength;
using quirewell::core::pt_from_milli;
using quirewell::testing_text::commands_text;
namespace style = quirewell::style;
namespace cmd = quirewell::core::cmd;

// Rounds to whole thousandths, so expected values can be written as sums: 120 - 127.475 becomes
// exactly -7.475 despite the error of the double.
Pt P(double v) { return pt_from_milli(std::llround(v * 1000.0)); }

std::string rect_text(const Rect& r) {
    using quirewell::testing_text::pt_text;
    return pt_text(r.x) + " " + pt_text(r.y) + " " + pt_text(r.width) + " " + pt_text(r.height);
}

style::BasicShape shape_of(std::string_view css) {
    auto parsed = style::parse_basic_shape(css);
    // A typing slip in a row is reported with its text, and the default shape returned below lets
    // the other rows still run.
    if (!parsed) ADD_FAILURE() << "unparsed " << css;
    return parsed ? *parsed : style::BasicShape{};
}

// Records one shape case into a fresh canvas and returns its commands.
std::vector<std::string> recorded(std::string_view css, const ShapeFrame& frame) {
    Canvas canvas(P(600), P(800));
    const style::BasicShape shape = shape_of(css);
    std::visit(
        [&](const auto& s) {
            using T = std::decay_t<decltype(s)>;
            namespace k = style;
            // The kind is chosen at compile time, one branch per alternative. A kind without a
            // branch records nothing and would show up as an empty list, not as a build error.
            if constexpr (std::is_same_v<T, k::BasicShapeKind::Inset>) clip_to_inset(canvas, frame, s);
            else if constexpr (std::is_same_v<T, k::BasicShapeKind::Xywh>) clip_to_xywh(canvas, frame, s);
            else if constexpr (std::is_same_v<T, k::BasicShapeKind::Rect>) clip_to_rect(canvas, frame, s);
            else if constexpr (std::is_same_v<T, k::BasicShapeKind::Circle>) clip_to_circle(canvas, frame, s);
            else if constexpr (std::is_same_v<T, k::BasicShapeKind::Ellipse>) clip_to_ellipse(canvas, frame, s);
            else if constexpr (std::is_same_v<T, k::BasicShapeKind::Polygon>) clip_to_polygon(canvas, frame, s);
            else if constexpr (std::is_same_v<T, k::BasicShapeKind::Path>) clip_to_path_segments(canvas, frame, s);
            else if constexpr (std::is_same_v<T, k::BasicShapeKind::Shape>)
                clip_to_shape_commands(canvas, frame, s.function);
        },
        shape.kind.value);
    return commands_text(canvas);
}

// The reference rectangle, then the sizes that em and rem stand for: in this frame 2em is 24 and
// 2rem is 32.
const ShapeFrame kBox{P(10), P(20), P(300), P(200), P(12), P(16)};
// The origin has fractions and differs in x and y, so a command that forgets to add it, or swaps
// the two, cannot match by chance.
const ShapeFrame kShapeBox{P(7.5), P(3.25), P(100), P(50), P(12), P(16)};

// Both edges are rounded to multiples of 0.75 and the length is what lies between them; the length
// is not rounded by itself. For 1.0 and 10.0 the edges 1.0 and 11.0 go to 0.75 and 11.25, so the
// length grows to 10.5. A thin strip can vanish, or grow to a full 0.75 when its far edge reaches
// the tie at 0.375. Negative lengths count as 0.
TEST(ClipSnap, EdgesRoundTiesAwayFromZero) {
    const struct {
        double pos, len, out_pos, out_len;
    } rows[] = {{1.0, 10.0, 0.75, 10.5},      {0.3, 10.0, 0, 10.5},          {10.2, 5.3, 10.5, 5.25},
                {0.375, 1.0, 0.75, 0.75},     {-0.375, 1.0, -0.75, 1.5},     {-1.125, 0.375, -1.5, 0.75},
                {0.374, 0.0, 0, 0},           {1.125, 0.375, 1.5, 0},        {0, -0.375, 0, 0},
                {100.1, -5, 99.75, 0},        {12345.678, 0.001, 12345.75, 0}, {0.374, 0.001, 0, 0.75},
                {1000000.4, 3.3, 1000000.5, 3.0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.pos) + " " + std::to_string(row.len));
        const auto [p, l] = snap_pt_to_css_pixel(true, P(row.pos), P(row.len));
        EXPECT_EQ(p, P(row.out_pos));
        EXPECT_EQ(l, P(row.out_len));
    }
    // 0.3749 pt is 375 thousandths first, then a tie that goes up; with the flag clear nothing is rounded.
    EXPECT_EQ(snap_pt_to_css_pixel(true, quirewell::core::pt_from_f64(0.3749), Pt{}).first, P(0.75));
    const Pt odd = Pt::from_raw(12345);
    EXPECT_EQ(snap_pt_to_css_pixel(false, odd, odd), std::make_pair(odd, odd));
}

// The edges are top, right, bottom, left, all measured from the box's top left corner, so right
// and bottom are positions and not insets: 5, 250, 150, 8 gives a width of 250 - 8 = 242 and a
// height of 150 - 5 = 145. Auto takes the box's own edge. Edges that cross give a size of 0 at the
// left or top edge, and positions outside the box are kept.
TEST(ClipRectEdges, Table) {
    const CssLength a{CssLength::Auto{}};
    auto L = [](double v) { return CssLength::absolute(P(v)); };
    auto pc = [](float v) { return CssLength::percent(v); };
    const struct {
        std::array<CssLength, 4> edges;
        double w, h;
        const char* expected;
    } rows[] = {{{a, a, a, a}, 300, 200, "10 20 300 200"},
                {{L(5), L(250), L(150), L(8)}, 300, 200, "18 25 242 145"},
                {{L(5), L(50), L(150), L(80)}, 300, 200, "90 25 0 145"},
                {{L(-5), L(-6), L(-7), L(-8)}, 300, 200, "2 15 2 0"},
                {{pc(.1f), pc(.9f), pc(.8f), pc(.2f)}, 300, 200, "70 40 210 140"},
                {{L(1), a, L(-3), a}, 300, 200, "10 21 300 0"},
                {{a, a, a, a}, -50, -20, "10 20 0 0"},
                {{pc(.5f), pc(.5f), pc(.5f), pc(.5f)}, -50, -20, "-15 10 0 0"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(rect_text(rect_edges_to_box(row.edges, P(10), P(20), P(row.w), P(row.h), P(12), P(16))),
                  row.expected);
    }
}

// Margins, borders and paddings are ordered top, right, bottom, left, and all differ, so a swapped
// side shows. The content height of 77 does not follow from 400 less borders and paddings, 368,
// which proves that the content size is taken from its own fields.
TEST(ClipReferenceBox, WorkedBoxesAndRadii) {
    ClipBoxGeometry g;
    g.border_box = Rect{P(104), P(201), P(300), P(400)};
    g.margins = {P(1), P(2), P(3), P(4)};
    g.borders = {P(5), P(6), P(7), P(8)};
    g.paddings = {P(9), P(10), P(11), P(12)};
    g.content_width = P(264);
    g.content_height = P(77);
    g.radii = CornerRadii{P(11), P(21), P(12), P(22), P(13), P(23), P(14), P(24)};
    // Boxes 0 to 4 go inwards: margin, border, half-border, padding, content. Radii grow by the
    // margins or shrink by what lies between, x by the left or right side and y by the top or
    // bottom: in the padding box the top left 11, 21 becomes 11 - 8 = 3 and 21 - 5 = 16. In the
    // content box 11 - 20 stops at 0.
    const struct {
        std::uint8_t box;
        const char* rect;
        std::array<double, 8> radii;
    } rows[] = {{0, "100 200 306 404", {15, 22, 14, 23, 15, 26, 18, 27}},
                {1, "104 201 300 400", {11, 21, 12, 22, 13, 23, 14, 24}},
                {2, "108 203.5 293 394", {7, 18.5, 9, 19.5, 10, 19.5, 10, 20.5}},
                {3, "112 206 286 388", {3, 16, 6, 17, 7, 16, 6, 17}},
                {4, "124 215 264 77", {0, 7, 0, 8, 0, 5, 0, 6}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(int(row.box));
        const ReferenceBox ref = reference_box_for(row.box, g);
        EXPECT_EQ(rect_text(ref.rect), row.rect);
        const auto& r = row.radii;
        EXPECT_EQ(ref.radii, (CornerRadii{P(r[0]), P(r[1]), P(r[2]), P(r[3]), P(r[4]), P(r[5]), P(r[6]), P(r[7])}));
    }
    // With no radii at all, the margin box's corners get the margins themselves, 4 by 1 at the top
    // left.
    g.radii = {};
    EXPECT_EQ(reference_box_for(0, g).radii, (CornerRadii{P(4), P(1), P(2), P(1), P(2), P(3), P(4), P(3)}));
    // Negative margins, an unclamped negative width, and borders wider than the box.
    ClipBoxGeometry n = g;
    n.margins = {P(-200), P(-200), P(-200), P(-200)};
    EXPECT_EQ(rect_text(reference_box_for(0, n).rect), "304 401 0 0");
    n = g;
    n.border_box.width = P(-5);
    // The margins are added before the width is held at 0: -5 + 2 + 4 = 1. Holding it first would
    // give 6.
    n.margins = {P(0), P(2), P(0), P(4)};
    EXPECT_EQ(reference_box_for(0, n).rect.width, P(1));
    EXPECT_EQ(reference_box_for(1, n).rect.width, Pt{});
    n = g;
    n.borders = {P(200), P(200), P(200), P(200)};
    // The corner moves in by the full border, 104 + 200 = 304, even though no width is left; only
    // the size stops at 0.
    EXPECT_EQ(rect_text(reference_box_for(3, n).rect), "304 401 0 0");
    EXPECT_EQ(rect_text(reference_box_for(2, n).rect), "204 301 100 200");
    n = g;
    n.borders = {Pt{}, P(0.002), Pt{}, P(0.001)};
    // The width loses half of the two borders' sum, not the sum of their halves: half of 0.003 is
    // 0.002, while 0.001 and 0 would leave 299.999. The left edge does not move, since half of
    // 0.001 is 0.
    EXPECT_EQ(rect_text(reference_box_for(2, n).rect), "104 201 299.998 400");
}

TEST(ClipReferenceBox, HalfLengthThroughSinglePrecision) {
    const struct {
        double in, out;
    } rows[] = {{0.001, 0},     {0.002, 0.001}, {0.003, 0.002}, {0.005, 0.002},       {0.007, 0.004},
                {0.333, 0.167}, {1, 0.5},       {1.001, 0.501}, {16777.217, 8388.608}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.in);
        EXPECT_EQ(half_length(P(row.in)), P(row.out));
    }
}

// Negative insets count as 0, while a negative xywh position is kept and only its size stops at 0.
// An inset larger than the box is held to the box's size, so 500pt puts the corner at 10 + 300 and
// 20 + 200. Percentages use the width for left and right and the height for top and bottom: 20% on
// the left is 60.
TEST(ClipShapes, Rectangles) {
    const struct {
        const char* css;
        std::vector<std::string> expected;
    } rows[] = {
        {"inset(5pt 6pt 7pt 8pt)", {"ClipRect 18 25 286 188"}},
        {"inset(-5pt)", {"ClipRect 10 20 300 200"}},
        {"inset(10% 10% 20% 20%)", {"ClipRect 70 40 210 140"}},
        {"inset(5pt 200pt 7pt 200pt)", {"ClipRect 210 25 0 188"}},
        {"inset(75%)", {"ClipRect 235 170 0 0"}},
        {"inset(500pt)", {"ClipRect 310 220 0 0"}},
        {"xywh(-5pt -6pt calc(0pt - 7pt) calc(0pt - 8pt))", {"ClipRect 5 14 0 0"}},
        {"xywh(500pt 600pt 700pt 800pt)", {"ClipRect 510 620 700 800"}},
        {"xywh(10% 10% 50% 50%)", {"ClipRect 40 40 150 100"}},
        {"rect(auto auto auto auto)", {"ClipRect 10 20 300 200"}},
        {"rect(10% 90% 80% 20%)", {"ClipRect 70 40 210 140"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.css);
        EXPECT_EQ(recorded(row.css, kBox), row.expected);
    }
    // Radii, even all zero, give the rounded outline and a non-zero clip; they resolve against the rectangle.
    Canvas expected(P(600), P(800));
    // The inset rectangle is 286 by 188, so 10% gives 28.6 by 18.8; taken from the frame it would
    // be 30 by 20.
    build_rounded_box_path(expected, P(18), P(25), P(286), P(188),
                           CornerRadii{P(28.6), P(18.8), P(28.6), P(18.8), P(28.6), P(18.8), P(28.6), P(18.8)},
                           CornerForm::Plain);
    expected.clip_path(false);
    EXPECT_EQ(recorded("inset(5pt 6pt 7pt 8pt round 10%)", kBox), commands_text(expected));
    EXPECT_EQ(recorded("inset(5pt round 0pt)", kBox).back(), "ClipPath nonzero");
}

// A percentage is taken of the diagonal over the square root of 2: 360.555 / 1.41421 = 254.951,
// half of which is 127.475. Side and corner keywords measure from the centre, and distances are
// absolute, so a centre outside the box at -30, 250 still has a closest side of 30. A radius of 0
// keeps its outline at the centre, which clips everything away instead of leaving the box
// unclipped.
TEST(ClipShapes, Circles) {
    const struct {
        const char* css;
        double x, y, side, r;
    } rows[] = {
        {"circle(50pt)", 110, 70, 100, 50},
        {"circle(50%)", 160 - 127.475, 120 - 127.475, 254.95, 127.475},
        {"circle(closest-side)", 60, 20, 200, 100},
        {"circle(farthest-side)", 10, -30, 300, 150},
        {"circle(closest-corner)", 160 - 180.278, 120 - 180.278, 360.556, 180.278},
        {"circle(closest-side at 30pt 50pt)", 10, 40, 60, 30},
        {"circle(farthest-side at 30pt 50pt)", 40 - 270, 70 - 270, 540, 270},
        {"circle(closest-corner at 30pt 50pt)", 40 - 58.31, 70 - 58.31, 116.62, 58.31},
        {"circle(farthest-corner at 30pt 50pt)", 40 - 308.869, 70 - 308.869, 617.738, 308.869},
        {"circle(farthest-corner at 33.333pt 10%)", -278.399, -281.732, 643.464, 321.732},
        {"circle(closest-side at -30pt 250pt)", -50, 240, 60, 30},
        {"circle(closest-corner at -30pt 250pt)", -20 - 58.31, 270 - 58.31, 116.62, 58.31},
        {"circle(0pt)", 160, 120, 0, 0},
        {"circle(closest-side at 0% 50%)", 10, 120, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.css);
        Canvas expected(P(600), P(800));
        // A circle is expected as a square of twice the radius with that radius at each corner, so
        // it shares the rounded rectangle's curves.
        rounded_rect_path(expected, P(row.x), P(row.y), P(row.side), P(row.side), P(row.r));
        expected.clip_path(false);
        EXPECT_EQ(recorded(row.css, kBox), commands_text(expected));
    }
    // circle(100%) and the single-precision steps of a large box.
    EXPECT_EQ(recorded("circle(100%)", kBox)[0], "MoveTo 160 -134.951");
    const ShapeFrame big{Pt{}, Pt{}, P(2391.268), P(533.857), P(12), P(16)};
    EXPECT_EQ(recorded("circle(250% at 0 0)", big)[0], "MoveTo 0 -4331.27");
}

// The outline starts at the right end and goes through the bottom. Each radius is found on its own
// axis: 50% 50% is 150 by 100. The corner keywords give the same radii here as the side ones: from
// the centre 85, 40 the farthest are 225 and 180, so the right end is at 310 and the bottom at
// 220.
TEST(ClipShapes, Ellipses) {
    EXPECT_EQ(recorded("ellipse(100pt 50pt at 50% 50%)", kBox),
              (std::vector<std::string>{"MoveTo 260 120", "CurveTo 260 147.614 215.228 170 160 170",
                                        "CurveTo 104.772 170 60 147.614 60 120", "CurveTo 60 92.386 104.772 70 160 70",
                                        "CurveTo 215.228 70 260 92.386 260 120", "ClosePath", "ClipPath nonzero"}));
    const struct {
        const char* css;
        const char* move;
        const char* first_curve_end;
    } rows[] = {
        {"ellipse(50% 50%)", "MoveTo 310 120", "160 220"},
        {"ellipse()", "MoveTo 310 120", "160 220"},
        {"ellipse(farthest-side farthest-side at 25% 10%)", "MoveTo 310 40", "85 220"},
        {"ellipse(closest-side closest-side at 25% 10%)", "MoveTo 160 40", "85 60"},
        {"ellipse(closest-corner closest-corner at 25% 10%)", "MoveTo 160 40", "85 60"},
        {"ellipse(farthest-corner farthest-corner at 25% 10%)", "MoveTo 310 40", "85 220"},
        {"ellipse(closest-side closest-side at -50pt 300pt)", "MoveTo 10 320", "-40 420"},
        {"ellipse(0pt 0pt)", "MoveTo 160 120", "160 120"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.css);
        const std::vector<std::string> lines = recorded(row.css, kBox);
        ASSERT_EQ(lines.size(), 7u);
        EXPECT_EQ(lines[0], row.move);
        // Only the end of the first curve is compared, which gives the bottom point; the starting
        // point already gives the other radius.
        EXPECT_TRUE(lines[1].ends_with(row.first_curve_end)) << lines[1];
    }
    // The control offset goes through single precision: 9714.983 pt gives 5365.438, not 5365.437.
    const ShapeFrame wide{Pt{}, Pt{}, P(20000), P(20000), P(12), P(16)};
    EXPECT_EQ(recorded("ellipse(9714.983pt 0.001pt at 0 0)", wide)[1], "CurveTo 9714.983 0.001 5365.438 0.001 0 0.001");
}

TEST(ClipShapes, PolygonsAndPaths) {
    EXPECT_EQ(recorded("polygon(evenodd, 0 0, 100% 0, 50% 100%)", kBox),
              (std::vector<std::string>{"MoveTo 10 20", "LineTo 310 20", "LineTo 160 220", "ClosePath",
                                        "ClipPath evenodd"}));
    EXPECT_EQ(recorded("polygon(2em 0, 2rem 0, -1000pt 5000pt, -200% 300%)", kBox),
              (std::vector<std::string>{"MoveTo 34 20", "LineTo 42 20", "LineTo -990 5020", "LineTo -590 620",
                                        "ClosePath", "ClipPath nonzero"}));
    // A last point equal to the first is kept and the outline is closed as well; dropping it would
    // lose a LineTo.
    const ShapeFrame odd{Pt{}, Pt{}, P(300.25), P(200.5), P(12), P(16)};
    EXPECT_EQ(recorded("polygon(50% 25%, 100% 100%, 50% 25%)", odd),
              (std::vector<std::string>{"MoveTo 150.125 50.125", "LineTo 300.25 200.5", "LineTo 150.125 50.125",
                                        "ClosePath", "ClipPath nonzero"}));
    Canvas empty(P(600), P(800));
    // Without points there is no clip command either, so such a shape leaves the drawing
    // unclipped.
    clip_to_polygon(empty, kBox, style::BasicShapeKind::Polygon{});
    clip_to_path_segments(empty, kBox, style::BasicShapeKind::Path{});
    EXPECT_TRUE(empty.commands().empty());

    // path() data is in CSS pixels (0.75 pt each), placed at the origin and never scaled to the box.
    const ShapeFrame origin{P(100), P(200), P(5), P(5), P(12), P(16)};
    // The frame's size of 5 by 5 plays no part: 40 x 0.75 + 100 = 130 and 80 x 0.75 + 200 = 260.
    EXPECT_EQ(recorded("path('M 40 80 L 120 160 C 4 8 12 16 20 24 Z M 0 0 Z')", origin),
              (std::vector<std::string>{"MoveTo 130 260", "LineTo 190 320", "CurveTo 103 206 109 212 115 218",
                                        "ClosePath", "MoveTo 100 200", "ClosePath", "ClipPath nonzero"}));
    const ShapeFrame negative{P(-100.5), P(0.25), P(5), P(5), P(12), P(16)};
    // Path data is closed only where it says Z, whereas a polygon is closed in every case.
    EXPECT_EQ(recorded("path(evenodd, 'M 40 80 L 80 120')", negative),
              (std::vector<std::string>{"MoveTo -70.5 60.25", "LineTo -40.5 90.25", "ClipPath evenodd"}));
}

// The rows follow two points that the commands share: the current one, from which "by" measures,
// and the start of the current outline, to which close returns. After close in the second row,
// "line by 1pt 1pt" begins at 17.5 23.25 again and ends at 18.5 24.25. A move sets a new start, so
// in the third row the same command ends at 9.5 5.25.
TEST(ClipShapes, ShapeCommandSequences) {
    // Control points may be measured from the start, the end or the box's origin: for a curve by
    // 100, 50 from 10, 20 the end is 110, 70, so 70, 45 from the end is 180, 115 before the origin
    // is added. A quadratic becomes a cubic by moving two thirds of the way from each end to its
    // control: 10 + 20 x 2/3 = 23.333, printed as 30.833. A smooth cubic mirrors the last second
    // control, 70, 45 about 100, 50 to 130, 55; with no curve before it, the current point is
    // used.
    const struct {
        const char* css;
        std::vector<std::string> expected;
    } rows[] = {
        {"shape(evenodd from 50% 25%, move by 1pt 2pt, line to 30pt 40pt, close)",
         {"MoveTo 57.5 15.75", "MoveTo 58.5 17.75", "LineTo 37.5 43.25", "ClosePath", "ClipPath evenodd"}},
        {"shape(from 10pt 20pt, hline by 5pt, vline to 10pt, hline to 50%, vline by -3pt, close, line by 1pt 1pt)",
         {"MoveTo 17.5 23.25", "LineTo 22.5 23.25", "LineTo 22.5 13.25", "LineTo 57.5 13.25", "LineTo 57.5 10.25",
          "ClosePath", "LineTo 18.5 24.25", "ClipPath nonzero"}},
        {"shape(from 10pt 20pt, hline by 5pt, move to 1pt 1pt, line by 2pt 2pt, close, line by 1pt 1pt)",
         {"MoveTo 17.5 23.25", "LineTo 22.5 23.25", "MoveTo 8.5 4.25", "LineTo 10.5 6.25", "ClosePath",
          "LineTo 9.5 5.25", "ClipPath nonzero"}},
        {"shape(from 50% 50%, move to 1pt 1pt, move to 2pt 2pt)",
         {"MoveTo 57.5 28.25", "MoveTo 8.5 4.25", "MoveTo 9.5 5.25", "ClipPath nonzero"}},
        // Curves: origin (7.5, 3.25); the cubic's controls as given, the quadratic's raised by two thirds.
        {"shape(from 10pt 20pt, curve to 100pt 50pt with 30pt 5pt from origin / 70pt 45pt from origin)",
         {"MoveTo 17.5 23.25", "CurveTo 37.5 8.25 77.5 48.25 107.5 53.25", "ClipPath nonzero"}},
        {"shape(from 10pt 20pt, curve by 100pt 50pt with 30pt 5pt from start / 70pt 45pt from end)",
         {"MoveTo 17.5 23.25", "CurveTo 47.5 28.25 187.5 118.25 117.5 73.25", "ClipPath nonzero"}},
        {"shape(from 10pt 20pt, curve to 100pt 50pt with 30pt 5pt from origin)",
         {"MoveTo 17.5 23.25", "CurveTo 30.833 13.25 60.833 23.25 107.5 53.25", "ClipPath nonzero"}},
        // A smooth quadratic after a curve reflects the quadratic control point (30, 5) to (170, 95).
        {"shape(from 10pt 20pt, curve to 100pt 50pt with 30pt 5pt from origin, smooth to 150pt 50pt)",
         {"MoveTo 17.5 23.25", "CurveTo 30.833 13.25 60.833 23.25 107.5 53.25",
          "CurveTo 154.167 83.25 170.833 83.25 157.5 53.25", "ClipPath nonzero"}},
        {"shape(from 10pt 20pt, curve to 100pt 50pt with 30pt 5pt from origin / 70pt 45pt from origin, smooth to "
         "150pt 50pt with 130pt 60pt from origin)",
         {"MoveTo 17.5 23.25", "CurveTo 37.5 8.25 77.5 48.25 107.5 53.25", "CurveTo 137.5 58.25 137.5 63.25 157.5 53.25",
          "ClipPath nonzero"}},
        {"shape(from 100pt 50pt, smooth by 50pt 0pt with 10pt 10pt from end)",
         {"MoveTo 107.5 53.25", "CurveTo 107.5 53.25 167.5 63.25 157.5 53.25", "ClipPath nonzero"}},
        // Two smooth quadratics after a line: the first does not reflect, the second reflects the first's (10, 20).
        {"shape(from 0pt 0pt, line to 10pt 20pt, smooth by 30pt 40pt, smooth by 30pt 40pt)",
         {"MoveTo 7.5 3.25", "LineTo 17.5 23.25", "CurveTo 17.5 23.25 27.5 36.583 47.5 63.25",
          "CurveTo 67.5 89.917 77.5 103.25 77.5 103.25", "ClipPath nonzero"}},
        // A radius of 0 makes the arc a line to the end point.
        {"shape(from 10pt 20pt, arc to 30pt 5pt of 0pt)",
         {"MoveTo 17.5 23.25", "LineTo 37.5 8.25", "ClipPath nonzero"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.css);
        EXPECT_EQ(recorded(row.css, kShapeBox), row.expected);
    }
    // Single precision shows in the raised quadratic: 82304.531, not the exact 82304.526.
    const ShapeFrame zero{Pt{}, Pt{}, P(100), P(50), P(12), P(16)};
    EXPECT_EQ(recorded("shape(from 0pt 0pt, curve to 0pt 0pt with 123456.789pt 0pt from origin)", zero)[1],
              "CurveTo 82304.531 0 82304.531 0 0 0");
    // At this size the rounding to thousandths is what counts: -0.007 + 0.008 x 2/3 = -0.00167
    // gives -0.002.
    EXPECT_EQ(recorded("shape(from 0.001pt 0.002pt, curve to 0.005pt -0.007pt with 0.004pt 0.001pt from origin)", zero)[1],
              "CurveTo 0.003 0.001 0.004 -0.002 0.005 -0.007");
    // An arc records its single-precision end, but the next command starts from the exact end point.
    style::ShapeFunction arc;
    arc.from = {CssLength::absolute(Pt{}), CssLength::absolute(Pt{})};
    style::ShapeCommand::Arc to_far;
    to_far.end = {CssLength::absolute(P(1234567.891)), CssLength::absolute(P(0.333))};
    to_far.rx = to_far.ry = CssLength::absolute(Pt{});
    // The true makes the line relative. It ends at 1234567.891 + 1, not at the recorded
    // 1234567.875 + 1, so rounding does not add up along a shape.
    arc.commands = {{to_far}, {style::ShapeCommand::HLine{CssLength::absolute(P(1)), true}}};
    Canvas far(P(600), P(800));
    clip_to_shape_commands(far, zero, arc);
    EXPECT_EQ(commands_text(far), (std::vector<std::string>{"MoveTo 0 0", "LineTo 1234567.875 0.333",
                                                            "LineTo 1234568.891 0.333", "ClipPath nonzero"}));
}

// An independent reading of the SVG arc implementation notes (endpoint to centre form), in double precision.
struct ArcCentre {
    // The radii are those after any enlargement, phi is in radians, and dtheta is signed: positive
    // is clockwise on a page whose y grows downwards.
    double cx, cy, rx, ry, phi, theta1, dtheta;
};

ArcCentre arc_centre(double x1, double y1, double x2, double y2, double rx, double ry, double degrees, bool large,
                     bool sweep) {
    const double phi = degrees * std::numbers::pi / 180.0;
    const double c = std::cos(phi), s = std::sin(phi);
    // Half the chord, turned into the ellipse's own axes. With the midpoint as origin the start is
    // (x1p, y1p) and the end its negative, which the angles below rely on.
    const double dx = (x1 - x2) / 2, dy = (y1 - y2) / 2;
    const double x1p = c * dx + s * dy, y1p = -s * dx + c * dy;
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    const double lambda = x1p * x1p / (rx * rx) + y1p * y1p / (ry * ry);
    // Radii too small to span the two points are enlarged by one factor until they just do. The
    // second arc row, radii 10 and 5, has lambda 0.78125 + 6.125 = 6.90625, so both grow by 2.628
    // to about 26.3 and 13.1.
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
    const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
    // After an enlargement num is 0 in theory and may come out just below it; without the max the
    // root would be NaN.
    double k = std::sqrt(std::max(0.0, num / den));
    // Two ellipses pass through both points, with centres on opposite sides of the chord; the two
    // flags pick one by this sign.
    if (large == sweep) k = -k;
    const double cxp = k * rx * y1p / ry, cyp = -k * ry * x1p / rx;
    const double cx = c * cxp - s * cyp + (x1 + x2) / 2, cy = s * cxp + c * cyp + (y1 + y2) / 2;
    // The signed angle from u to v, from their cross and dot products. It lies within half a turn
    // either way, so the direction has to be put right afterwards.
    auto angle = [](double ux, double uy, double vx, double vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    const double ux = (x1p - cxp) / rx, uy = (y1p - cyp) / ry, vx = (-x1p - cxp) / rx, vy = (-y1p - cyp) / ry;
    const double theta1 = angle(1, 0, ux, uy);
    double dtheta = angle(ux, uy, vx, vy);
    // A turn the wrong way round is replaced by the rest of the full circle, which is how the
    // larger arcs get more than half a turn.
    if (!sweep && dtheta > 0) dtheta -= 2 * std::numbers::pi;
    if (sweep && dtheta < 0) dtheta += 2 * std::numbers::pi;
    return {cx, cy, rx, ry, phi, theta1, dtheta};
}

// Distance from (x, y) to the ellipse: a coarse search over its parameter, then a fine one around the best.
double distance_to_ellipse(const ArcCentre& e, double x, double y) {
    auto at = [&](double t) {
        const double ex = e.cx + e.rx * std::cos(t) * std::cos(e.phi) - e.ry * std::sin(t) * std::sin(e.phi);
        const double ey = e.cy + e.rx * std::cos(t) * std::sin(e.phi) + e.ry * std::sin(t) * std::cos(e.phi);
        return std::hypot(ex - x, ey - y);
    };
    const double coarse = 2 * std::numbers::pi / 4096;
    double best_t = 0, best = 1e300;
    for (int i = 0; i < 4096; ++i) {
        const double d = at(coarse * i);
        if (d < best) best = d, best_t = coarse * i;
    }
    // Covers one coarse step on either side of the best point in steps 4096 times finer, about
    // 3.7e-7 radians. Even at a radius of 300 that is near 0.0001 pt, far below the tolerance of
    // 0.01.
    for (int i = -4096; i <= 4096; ++i) best = std::min(best, at(best_t + coarse * i / 4096.0));
    return best;
}

TEST(ClipShapes, ArcSamplesLieOnTheEllipse) {
    const ShapeFrame origin{Pt{}, Pt{}, P(100), P(50), P(12), P(16)};
    // The numbers after each text are the same arc resolved by hand against 100 by 50: 50% as the
    // second radius is 25, and a single 10% gives 10 and 5. The frame starts at 0, 0, so no origin
    // needs adding.
    const struct {
        const char* css;
        double x1, y1, x2, y2, rx, ry, rot;
        bool large, sweep;
    } rows[] = {
        {"shape(from 10pt 20pt, arc to 30pt 5pt of 8pt 50% large rotate 33deg)", 10, 20, 30, 5, 8, 25, 33, true,
         false},
        {"shape(from 10pt 20pt, arc by 30pt 5pt of 10% cw rotate -45deg)", 10, 20, 40, 25, 10, 5, -45, false, true},
        {"shape(from 10pt 20pt, arc to 60pt 20pt of 25pt 40pt cw)", 10, 20, 60, 20, 25, 40, 0, false, true},
        {"shape(from 10pt 20pt, arc to 60pt 40pt of 30pt 20pt large cw rotate 10deg)", 10, 20, 60, 40, 30, 20, 10,
         true, true},
        {"shape(from 0pt 0pt, arc to 1pt 1pt of 300pt 200pt)", 0, 0, 1, 1, 300, 200, 0, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.css);
        Canvas canvas(P(600), P(800));
        const style::BasicShape shape = shape_of(row.css);
        clip_to_shape_commands(canvas, origin, std::get<style::BasicShapeKind::Shape>(shape.kind.value).function);
        const ArcCentre e = arc_centre(row.x1, row.y1, row.x2, row.y2, row.rx, row.ry, row.rot, row.large, row.sweep);
        // The independent cubics: equal pieces of at most a quarter turn, handles 4/3 tan(piece / 4) long.
        const int pieces = std::max(1, int(std::ceil(std::fabs(e.dtheta) / (std::numbers::pi / 2) - 1e-9)));
        const double step = e.dtheta / pieces;
        // For a quarter turn this is 4/3 x tan(22.5 degrees) = 0.5523. It takes the sign of the
        // step, so anticlockwise arcs need no separate case.
        const double handle = 4.0 / 3.0 * std::tan(step / 4);
        auto on_ellipse = [&](double t, double& x, double& y, double& dx, double& dy) {
            const double c = std::cos(e.phi), s = std::sin(e.phi);
            x = e.cx + e.rx * std::cos(t) * c - e.ry * std::sin(t) * s;
            y = e.cy + e.rx * std::cos(t) * s + e.ry * std::sin(t) * c;
            dx = -e.rx * std::sin(t) * c - e.ry * std::cos(t) * s;
            dy = -e.rx * std::sin(t) * s + e.ry * std::cos(t) * c;
        };
        double px = row.x1, py = row.y1;
        int curves = 0;
        for (const auto& c : canvas.commands()) {
            const auto* k = c.get_if<cmd::CurveTo>();
            if (!k) continue;
            const double t0 = e.theta1 + step * curves, t1 = t0 + step;
            double x0, y0, dx0, dy0, x3, y3, dx3, dy3;
            on_ellipse(t0, x0, y0, dx0, dy0);
            on_ellipse(t1, x3, y3, dx3, dy3);
            // The first control lies ahead of the start along the tangent and the second behind
            // the end, hence the minus.
            const double want[6] = {x0 + handle * dx0, y0 + handle * dy0, x3 - handle * dx3,
                                    y3 - handle * dy3, x3, y3};
            const Pt got[6] = {k->x1, k->y1, k->x2, k->y2, k->x, k->y};
            for (int i = 0; i < 6; ++i) EXPECT_NEAR(quirewell::core::pt_to_f64(got[i]), want[i], 0.01) << i;
            // Every piece ends on the ellipse.
            EXPECT_LT(distance_to_ellipse(e, quirewell::core::pt_to_f64(k->x), quirewell::core::pt_to_f64(k->y)), 0.01);
            px = quirewell::core::pt_to_f64(k->x);
            py = quirewell::core::pt_to_f64(k->y);
            ++curves;
        }
        // One curve per quarter turn or less, and the last one ends on the end point.
        EXPECT_EQ(curves, pieces);
        // px and py begin at the arc's start, so an arc that recorded no curve fails here too.
        EXPECT_NEAR(px, row.x2, 0.002);
        EXPECT_NEAR(py, row.y2, 0.002);
    }
}

TEST(ClipBuilder, ProtocolAndReferenceBoxes) {
    auto box = [] {
        ContainerFlowable c = container();
        c.margin = sides(1, 2, 3, 4);
        c.border_width = sides(5, 6, 7, 8);
        c.padding = sides(9, 10, 11, 12);
        // Borders and paddings are taken off so that the border box is 300 by 200. The sides are 8
        // + 6 = 14 and 12 + 10 = 22 across, 5 + 7 = 12 and 9 + 11 = 20 down.
        c.width = abs_len(300 - 14 - 22);
        c.height = abs_len(200 - 12 - 20);
        return c;
    };
    ContainerFlowable plain = box();
    const ContainerLayout& layout = *plain.layout_cached_shared(P(600), P(800));
    Canvas none(P(600), P(800));
    // With nothing to clip by, the answer is false and no state is saved.
    EXPECT_FALSE(build_clip_shape_path(plain, none, P(100), P(50), layout));
    EXPECT_TRUE(none.commands().empty());

    // The position 100, 50 is the margin box's corner, so the border box starts at 104, 51 and the
    // padding box at 112, 56. A url reference still answers true and saves the state, but adds no
    // clip.
    const struct {
        const char* css;
        std::vector<std::string> expected;
    } rows[] = {
        {"padding-box", {"SaveState", "ClipRect 112 56 286 188"}},
        {"border-box", {"SaveState", "ClipRect 104 51 300 200"}},
        {"half-border-box", {"SaveState", "ClipRect 108 53.5 293 194"}},
        {"url(#somewhere)", {"SaveState"}},
        {"inset(1pt) content-box", {"SaveState", "ClipRect 125 66 262 166"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.css);
        ContainerFlowable c = box();
        const style::BasicShape shape = shape_of(row.css);
        c.cold().clip_path = shape;
        // The reference box is also kept as a number on the container, apart from the shape, so a
        // test that sets the shape by hand sets both.
        c.clip_path_kind = std::uint8_t(shape.reference_box);
        const ContainerLayout& l = *c.layout_cached_shared(P(600), P(800));
        Canvas canvas(P(600), P(800));
        EXPECT_TRUE(build_clip_shape_path(c, canvas, P(100), P(50), l));
        EXPECT_EQ(commands_text(canvas), row.expected);
    }
    // The margin box grows the radii by the margins, so even square corners come out rounded by them.
    ContainerFlowable margin = box();
    margin.cold().clip_path = shape_of("margin-box");
    margin.clip_path_kind = 0;
    Canvas margin_canvas(P(600), P(800));
    EXPECT_TRUE(build_clip_shape_path(margin, margin_canvas, P(100), P(50), *margin.layout_cached_shared(P(600), P(800))));
    Canvas rounded(P(600), P(800));
    rounded.save_state();
    // The size is 300 + 2 + 4 by 200 + 1 + 3, and each corner takes its two neighbouring margins
    // as radii.
    clip_to_rounded_box(rounded, P(100), P(50), P(306), P(204), CornerRadii{P(4), P(1), P(2), P(1), P(2), P(3), P(4), P(3)});
    EXPECT_EQ(commands_text(margin_canvas), commands_text(rounded));

    // The legacy clip rectangle alone, and together with a clip-path: one save for both.
    ContainerFlowable clipped = box();
    clipped.cold().clip_rect = ClipRectSpec{{CssLength::absolute(P(5)), std::nullopt, CssLength::absolute(P(150)),
                                             CssLength::absolute(P(8))}};
    Canvas rect_only(P(600), P(800));
    EXPECT_TRUE(build_clip_shape_path(clipped, rect_only, P(100), P(50),
                                      *clipped.layout_cached_shared(P(600), P(800))));
    // The missing right edge counts as auto, so the width runs to the border box's edge: 300 - 8 =
    // 292. The height is 150 - 5 = 145.
    EXPECT_EQ(commands_text(rect_only), (std::vector<std::string>{"SaveState", "ClipRect 112 56 292 145"}));
    clipped.cold().clip_path = shape_of("circle(10pt)");
    Canvas both(P(600), P(800));
    EXPECT_TRUE(build_clip_shape_path(clipped, both, P(100), P(50), *clipped.layout_cached_shared(P(600), P(800))));
    const std::vector<std::string> lines = commands_text(both);
    // The rectangle comes first and the circle second under the same save. Successive clips
    // intersect, so both hold, and a single restore ends them.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "SaveState"), 1);
    EXPECT_EQ(lines[1], "ClipRect 112 56 292 145");
    EXPECT_EQ(lines.back(), "ClipPath nonzero");

    // Horizontal snapping: the near edge 104.3 goes to 104.25 and the far edge 404.6 to 404.25.
    ContainerFlowable snapped = container();
    snapped.margin = sides(0, 2, 0, 4.1);
    snapped.width = abs_len(300.3);
    snapped.height = abs_len(10);
    snapped.snap_x_to_css_pixel = true;
    snapped.cold().clip_path = shape_of("inset(0pt) margin-box");
    snapped.clip_path_kind = 0;
    Canvas snap(P(600), P(800));
    EXPECT_TRUE(build_clip_shape_path(snapped, snap, P(100.2), Pt{}, *snapped.layout_cached_shared(P(600), P(800))));
    EXPECT_EQ(commands_text(snap)[1], "ClipRect 100.15 0 306.1 10");
}

TEST(ClipBuilder, HostileInputsStayLinear) {
    // 100,000 vertices record 100,000 points and one clip; nothing is dropped or merged.
    style::BasicShapeKind::Polygon polygon;
    // The pattern repeats after 7 x 13 = 91 vertices, so merging equal points would shrink the
    // count greatly.
    for (int i = 0; i < 100000; ++i)
        polygon.points.emplace_back(CssLength::percent(float(i % 7) / 7.0f), CssLength::absolute(P(i % 13)));
    Canvas canvas(P(600), P(800));
    clip_to_polygon(canvas, kBox, polygon);
    // The two beyond the vertices are ClosePath and the clip.
    EXPECT_EQ(canvas.commands().size(), 100002u);
}

}  // namespace
