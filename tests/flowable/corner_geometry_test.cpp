// Corner radii, box edges and rounded-box paths: the worked examples as tables of cases.

#include <gtest/gtest.h>

#include <cmath>

#include "box_paint_text.h"
#include "paint/corner_radii.h"
#include "paint/rounded_path.h"

namespace {

using namespace quirewell::paint;
using quirewell::core::Canvas;
using quirewell::core::Pt;
using quirewell::testing_text::paint_texts;
using quirewell::testing_text::pt_text;

Pt P(double v) { return quirewell::core::pt_from_milli(std::int64_t(std::llround(v * 1000.0))); }

// The eight radii run clockwise from the top left, x before y at each corner. text() prints them
// in the same order, so a position in an expected string names the radius that is wrong.
CornerRadii R(double a, double b, double c, double d, double e, double f, double g, double h) {
    return {P(a), P(b), P(c), P(d), P(e), P(f), P(g), P(h)};
}
CornerRadii all(double r) { return R(r, r, r, r, r, r, r, r); }
// Widths go top, right, bottom, left.
SideWidths S(double t, double r, double b, double l) { return {P(t), P(r), P(b), P(l)}; }

std::string text(const CornerRadii& r) {
    std::string s;
    for (Pt v : {r.top_left_x, r.top_left_y, r.top_right_x, r.top_right_y, r.bottom_right_x, r.bottom_right_y,
                 r.bottom_left_x, r.bottom_left_y}) {
        s += (s.empty() ? "" : " ") + pt_text(v);
    }
    return s;
}

// A horizontal radius is paired with the left or right width, a vertical one with the top or
// bottom width. Shrinking 10 20 30 by S(1, 2, 3, 4) takes left 4 from top-left x (6), top 1 from
// top-left y (19) and right 2 from top-right x (28).
TEST(CornerRadii, OffsetsPairCornersWithTheirSides) {
    struct Case {
        const char* name;
        CornerRadii got;
        const char* want;
    };
    // All eight radii differ, as do the four widths, so a swapped corner or side changes the
    // printed text.
    const CornerRadii tens = R(10, 20, 30, 40, 50, 60, 70, 80);
    const CornerRadii seq = R(10, 11, 12, 13, 14, 15, 16, 17);
    // Results stop at zero: 1 shrunk by 1.001 gives 0, and 0 grown by -2 stays 0. The sign of the
    // amount is free, so shrinking by -3 adds 3, even to a zero radius.
    const Case cases[] = {
        {"shrink by 1 2 3 4", shrink_corner_radii(tens, S(1, 2, 3, 4)), "6 19 28 39 48 57 66 77"},
        {"shrink by zero rounds to thousandths", shrink_corner_radii(all(0.0625), S(0, 0, 0, 0)),
         "0.063 0.063 0.063 0.063 0.063 0.063 0.063 0.063"},
        {"a negative width grows a zero radius", shrink_corner_radii(all(0), S(-3, 0, 0, 0)), "0 3 0 3 0 0 0 0"},
        {"negative radii give zero", shrink_corner_radii(all(-5), S(0, 0, 0, 0)), "0 0 0 0 0 0 0 0"},
        {"grow by 1 2 3 4", grow_corner_radii(seq, S(1, 2, 3, 4)), "14 12 14 14 16 18 20 20"},
        {"grow by negative amounts", grow_corner_radii(seq, S(-1, -2, -3, -4)), "6 10 10 12 12 12 12 14"},
        {"grow zero radii", grow_corner_radii(all(0), S(1, 2, 3, 4)), "4 1 2 1 2 3 4 3"},
        {"grow 0.0625 by 0.0625", grow_corner_radii(all(0.0625), S(0.0625, 0.0625, 0.0625, 0.0625)),
         "0.126 0.126 0.126 0.126 0.126 0.126 0.126 0.126"},
        {"grow evenly by 2", grow_corner_radii_evenly(R(10, 0, 0, 5, 3, 3, 0, 0), P(2)), "12 2 2 7 5 5 2 2"},
        {"grow evenly by -2", grow_corner_radii_evenly(R(10, 0, 0, 5, 3, 3, 0, 0), P(-2)), "8 0 0 3 1 1 0 0"},
        {"grow 1 by -0.0625", grow_corner_radii_evenly(all(1), P(-0.0625)),
         "0.937 0.937 0.937 0.937 0.937 0.937 0.937 0.937"},
        {"shrink evenly by 2", shrink_corner_radii_evenly(R(10, 10, 20, 5, 0, 0, 3, 7), P(2)), "8 8 18 3 0 0 1 5"},
        {"shrink evenly by -3", shrink_corner_radii_evenly(R(10, 10, 20, 5, 0, 0, 3, 7), P(-3)),
         "13 13 23 8 3 3 6 10"},
        {"shrink evenly by 1.001", shrink_corner_radii_evenly(R(1.5, 2.5, 1, 5, 0, 0, 0, 0), P(1.001)),
         "0.499 1.499 0 3.999 0 0 0 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(c.got), c.want);
    }
    // Saturation instead of wrapping.
    const CornerRadii huge = grow_corner_radii_evenly(R(2e9, 0, 0, 0, 0, 0, 0, 0), P(2e9));
    // The sum of 4e9 is beyond the largest Pt, so the result is held at the maximum; wrapping
    // round would have given some unrelated value.
    EXPECT_EQ(huge.top_left_x, Pt::max());
    // Pt::min() sits in the left slot because that is the width top_left_x is paired with. Taking
    // the lowest value from the highest overflows as well and must also stop at the maximum.
    EXPECT_EQ(shrink_corner_radii({Pt::max(), {}, {}, {}, {}, {}, {}, {}}, {{}, {}, {}, Pt::min()}).top_left_x,
              Pt::max());
}

// The padding edge moves in by the borders: x 100 + 4, y 200 + 1, width 300 - 4 - 2 = 294, height
// 400 - 1 - 3 = 396. The content edge adds the offsets 40 and 10 to that corner, giving 144 and
// 211, but takes its size of 30 by 40 from the arguments instead of deriving it from the box.
TEST(CornerRadii, BoxEdgesAndTheirRadii) {
    struct Case {
        const char* name;
        Rect got;
        Rect want;
    };
    const Rect box{P(100), P(200), P(300), P(400)};
    const SideWidths borders = S(1, 2, 3, 4);
    const Case cases[] = {
        {"border", box_edge_rect(BoxEdge::Border, box, borders, P(10), P(40), P(30), P(40)), box},
        {"padding", box_edge_rect(BoxEdge::Padding, box, borders, P(10), P(40), P(30), P(40)),
         {P(104), P(201), P(294), P(396)}},
        {"content", box_edge_rect(BoxEdge::Content, box, borders, P(10), P(40), P(30), P(40)),
         {P(144), P(211), P(30), P(40)}},
        {"code 255 is content", box_edge_rect(box_edge_from_code(255), box, borders, P(10), P(40), P(30), P(40)),
         {P(144), P(211), P(30), P(40)}},
        {"padding never negative", box_edge_rect(BoxEdge::Padding, {P(1), P(2), P(3), P(4)}, borders, {}, {}, {}, {}),
         {P(5), P(3), P(0), P(0)}},
        {"negative border box", box_edge_rect(BoxEdge::Border, {P(1), P(2), P(-3), P(-4)}, borders, {}, {}, {}, {}),
         {P(1), P(2), P(0), P(0)}},
        {"chained saturation", box_edge_rect(BoxEdge::Padding, {P(0), P(0), Pt::max(), P(1)}, S(0, 1, 0, -1), {}, {},
                                             {}, {}),
         {P(-1), P(0), P(2147483647), P(1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.want);
    }
    // With borders of 1 and paddings of 2, a radius of 10 loses 1 at the padding edge and 1 + 2 at
    // the content edge; at the border edge it is unchanged.
    EXPECT_EQ(text(corner_radii_for_box(BoxEdge::Padding, all(10), S(1, 1, 1, 1), S(2, 2, 2, 2))),
              "9 9 9 9 9 9 9 9");
    EXPECT_EQ(text(corner_radii_for_box(BoxEdge::Content, all(10), S(1, 1, 1, 1), S(2, 2, 2, 2))),
              "7 7 7 7 7 7 7 7");
    EXPECT_EQ(text(corner_radii_for_box(BoxEdge::Border, all(10), S(1, 1, 1, 1), S(2, 2, 2, 2))),
              "10 10 10 10 10 10 10 10");
}

// Each call draws on a new canvas, so the returned list starts with the path's MoveTo and the
// fixed indices used below hold.
std::vector<std::string> path_of(Pt x, Pt y, Pt w, Pt h, const CornerRadii& r, CornerForm form) {
    Canvas canvas(P(500), P(500));
    build_rounded_box_path(canvas, x, y, w, h, r, form);
    return paint_texts(canvas);
}

// The path starts after the top-left corner and runs clockwise, one line and one corner at a time.
// For the box from (10, 20) to (110, 70), the top edge goes from 10 + 5 = 15 to 110 - 7 = 103, and
// the corner curve then ends at 20 + 8 = 28 on the right edge.
TEST(RoundedPath, WorkedExamples) {
    const std::vector<std::string> plain = {
        "MoveTo 15 20",
        "LineTo 103 20",
        "CurveTo 106.866 20 110 23.582 110 28",
        "LineTo 110 60",
        "CurveTo 110 65.523 105.971 70 101 70",
        "LineTo 21 70",
        "CurveTo 14.925 70 10 64.627 10 58",
        "LineTo 10 26",
        "CurveTo 10 22.686 12.239 20 15 20",
        "ClosePath"};
    EXPECT_EQ(path_of(P(10), P(20), P(100), P(50), R(5, 6, 7, 8, 9, 10, 11, 12), CornerForm::Plain), plain);

    const std::vector<std::string> fine = path_of(P(10), P(20), P(100), P(50), R(5, 6, 7, 8, 9, 10, 11, 12),
                                                  CornerForm::Fine);
    // Four curves per corner instead of one: the plain path's 10 commands less its 4 curves, plus
    // 16, make 22.
    ASSERT_EQ(fine.size(), 22u);
    // Entries 0 and 1 are the MoveTo and the top edge, so the four curves of the top-right corner
    // are entries 2 to 5. They end at 110 28, the same point as the single plain curve.
    const std::vector<std::string> first_corner(fine.begin() + 2, fine.begin() + 6);
    EXPECT_EQ(first_corner, (std::vector<std::string>{"CurveTo 103.928 20 104.821 20.203 105.679 20.609",
                                                      "CurveTo 106.536 21.015 107.293 21.593 107.95 22.343",
                                                      "CurveTo 108.606 23.093 109.112 23.958 109.467 24.939",
                                                      "CurveTo 109.822 25.919 110 26.939 110 28"}));

    struct Case {
        const char* name;
        std::vector<std::string> got;
        std::vector<std::string> want;
    };
    // A corner is curved only if both its radii are above zero; otherwise its curve becomes a
    // LineTo the sharp corner, which repeats the point before it. The start still uses the
    // top-left x radius, hence MoveTo 15 20. With all radii zero the repeated points are gone and
    // five commands remain.
    const Case cases[] = {
        {"no radius: the plain rectangle",
         path_of(P(10), P(20), P(100), P(50), all(0), CornerForm::Plain),
         {"MoveTo 10 20", "LineTo 110 20", "LineTo 110 70", "LineTo 10 70", "ClosePath"}},
        {"one radius per corner: sharp corners on the general path",
         path_of(P(10), P(20), P(100), P(50), R(5, 0, 0, 8, 9, 0, 0, 12), CornerForm::Plain),
         {"MoveTo 15 20", "LineTo 110 20", "LineTo 110 20", "LineTo 110 70", "LineTo 110 70", "LineTo 10 70",
          "LineTo 10 70", "LineTo 10 20", "LineTo 10 20", "ClosePath"}},
        {"top-left x alone",
         path_of(P(0), P(0), P(100), P(80), R(10, 0, 0, 0, 0, 0, 0, 0), CornerForm::Plain),
         {"MoveTo 10 0", "LineTo 100 0", "LineTo 100 0", "LineTo 100 80", "LineTo 100 80", "LineTo 0 80",
          "LineTo 0 80", "LineTo 0 0", "LineTo 0 0", "ClosePath"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.want);
    }
    // Overlap reduction: one common factor from the most overfull side.
    EXPECT_EQ(path_of(P(0), P(0), P(100), P(50), all(40), CornerForm::Plain).front(), "MoveTo 25 0");
    // The 80 pt sides carry 60 + 60 = 120, so the factor is 80 / 120 and each radius becomes 40,
    // although the 100 pt sides alone would allow 50.
    EXPECT_EQ(path_of(P(0), P(0), P(100), P(80), all(60), CornerForm::Plain).front(), "MoveTo 40 0");
    // The bottom side is the most overfull with 50 + 70 = 120 on 100, so even the top-left x of 10
    // shrinks, to 8.333, though its own side has room.
    EXPECT_EQ(path_of(P(0), P(0), P(100), P(100), R(10, 20, 30, 40, 50, 60, 70, 80), CornerForm::Plain).front(),
              "MoveTo 8.333 0");
    // The top side holds 300 on 100, a factor of one third that applies to the vertical radii too:
    // 150 becomes 50 and 10 becomes 3.333. Entry 2 is the top-right curve.
    EXPECT_EQ(path_of(P(0), P(0), P(100), P(200), R(150, 10, 150, 10, 0, 0, 0, 0), CornerForm::Plain)[2],
              "CurveTo 77.614 0 100 1.492 100 3.333");
    // These radii fit, so nothing is reduced. The last digit moves because the single-precision
    // value nearest to 20000.001 is 20000.001953, which prints as 20000.002.
    EXPECT_EQ(path_of(P(0), P(0), P(100000), P(100000), all(20000.001), CornerForm::Plain).front(),
              "MoveTo 20000.002 0");
    // A negative width gives five commands, as many as the plain rectangle, so no corner commands
    // are written.
    EXPECT_EQ(path_of(P(0), P(0), P(-10), P(50), all(5), CornerForm::Plain).size(), 5u);
}

TEST(RoundedPath, OneRadiusRectangleAndStrokes) {
    Canvas canvas(P(500), P(500));
    rounded_rect_path(canvas, P(10), P(20), P(100), P(50), P(8));
    EXPECT_EQ(paint_texts(canvas),
              (std::vector<std::string>{"MoveTo 18 20", "LineTo 102 20", "CurveTo 106.418 20 110 23.582 110 28",
                                        "LineTo 110 62", "CurveTo 110 66.418 106.418 70 102 70", "LineTo 18 70",
                                        "CurveTo 13.582 70 10 66.418 10 62", "LineTo 10 28",
                                        "CurveTo 10 23.582 13.582 20 18 20", "ClosePath"}));
    // The one radius is limited to half the shorter side: 8 becomes 5 in a box 10 high.
    Canvas cut(P(500), P(500));
    rounded_rect_path(cut, P(0), P(0), P(40), P(10), P(8));
    EXPECT_EQ(paint_texts(cut)[0], "MoveTo 5 0");
    EXPECT_EQ(paint_texts(cut)[2], "CurveTo 37.761 0 40 2.239 40 5");
    // Half of this width is 50000.0015, but the radius comes out as 50000, so the top edge keeps a
    // length of 0.003 between its two corners.
    Canvas halves(P(500), P(500));
    rounded_rect_path(halves, P(0), P(0), P(100000.003), P(200000), P(90000));
    EXPECT_EQ(paint_texts(halves)[0], "MoveTo 50000 0");
    EXPECT_EQ(paint_texts(halves)[1], "LineTo 50000.003 0");

    Canvas square(P(500), P(500));
    // Negative radii count as none and give the plain rectangle, followed by the stroke.
    stroke_box_outline(square, P(0), P(0), P(100), P(80), all(-1));
    EXPECT_EQ(paint_texts(square), (std::vector<std::string>{"MoveTo 0 0", "LineTo 100 0", "LineTo 100 80",
                                                             "LineTo 0 80", "ClosePath", "Stroke"}));
    Canvas round(P(500), P(500));
    stroke_box_outline(round, P(0), P(0), P(100), P(80), all(20));
    EXPECT_EQ(paint_texts(round)[2], "CurveTo 91.046 0 100 8.954 100 20");
    EXPECT_EQ(paint_texts(round).back(), "Stroke");

    Canvas clip(P(500), P(500));
    // Without radii the clip is a single ClipRect and no path is built.
    clip_to_rounded_box(clip, P(10), P(20), P(100), P(50), all(0));
    EXPECT_EQ(paint_texts(clip), std::vector<std::string>{"ClipRect 10 20 100 50"});
}

// The matrix doubles both axes, then moves by 5 and 7: (10, 20) becomes (25, 47), and the far
// corner (110, 70) becomes (225, 147). Applying it twice would put the first x at 55.
TEST(RoundedPath, PointsGoThroughTheCanvasTransformOnce) {
    Canvas canvas(P(500), P(500));
    quirewell::core::Matrix4 m;
    m.m[0] = 2;
    m.m[5] = 2;
    m.m[3] = 5;
    m.m[7] = 7;
    canvas.set_transform(m);
    build_rounded_box_path(canvas, P(10), P(20), P(100), P(50), all(0), CornerForm::Plain);
    EXPECT_EQ(paint_texts(canvas)[0], "MoveTo 25 47");
    EXPECT_EQ(paint_texts(canvas)[2], "LineTo 225 147");
}

}  // namespace
