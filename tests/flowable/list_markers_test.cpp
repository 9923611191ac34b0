/*
 * Checks the commands recorded by generated list markers, bullets and CJK numerals built from
 * bars, and a wrapper that keeps a child's height on whole CSS pixels. Bullet tests go from the
 * bare outline, through the metrics taken from a font size, to the flowable that centres the shape
 * in its line box. Commands are compared as text with coordinates in points, so rounding to
 * thousandths is part of what is checked. The wrapper tests follow heights on their way out
 * through wrap and on their way in through draw.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_text.h"
#include "text_points.h"
#include "core/canvas.h"
#include "fake_flowables.h"
#include "flowable/css_pixel_height_flowable.h"
#include "flowable/footnote_call_flowable.h"
#include "flowable/list_marker_flowables.h"

namespace quirewell::flowable {
namespace {

using core::Pt;
using Lines = std::vector<std::string>;

using namespace text_points;

// The outline starts at the right end of the horizontal axis and returns there in four Bézier
// quarter arcs. Control points lie about 0.5523 of the radius from each end point, the usual value
// for a circle: 10 gives 5.523 and 4 gives 2.209. A zero radius still records the full path, with
// its points collapsed on the centre.
TEST(BulletShape, FourArcsAroundTheCentre) {
    struct Case {
        std::int64_t rx, ry;
        Lines expected;
    };
    const Case cases[] = {
        {10000, 10000,
         {"MoveTo 110 200", "CurveTo 110 205.523 105.523 210 100 210", "CurveTo 94.477 210 90 205.523 90 200",
          "CurveTo 90 194.477 94.477 190 100 190", "CurveTo 105.523 190 110 194.477 110 200", "ClosePath"}},
        {10000, 4000,
         {"MoveTo 110 200", "CurveTo 110 202.209 105.523 204 100 204", "CurveTo 94.477 204 90 202.209 90 200",
          "CurveTo 90 197.791 94.477 196 100 196", "CurveTo 105.523 196 110 197.791 110 200", "ClosePath"}},
        {1000, 2250,  // control distances 0.552 (552.28) and 1.243
         {"MoveTo 101 200", "CurveTo 101 201.243 100.552 202.25 100 202.25",
          "CurveTo 99.448 202.25 99 201.243 99 200", "CurveTo 99 198.757 99.448 197.75 100 197.75",
          "CurveTo 100.552 197.75 101 198.757 101 200", "ClosePath"}},
        {0, 0,
         {"MoveTo 100 200", "CurveTo 100 200 100 200 100 200", "CurveTo 100 200 100 200 100 200",
          "CurveTo 100 200 100 200 100 200", "CurveTo 100 200 100 200 100 200", "ClosePath"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rx << " " << c.ry);
        core::Canvas canvas = page();
        draw_bullet_shape(canvas, Pt::from_int(100), Pt::from_int(200), milli(c.rx), milli(c.ry));
        EXPECT_EQ(testing_text::commands_text(canvas), c.expected);
    }
    core::Canvas moved = page();
    core::Matrix4 shift;
    // Entry (0, 3) is the x translation. The recorded points already include it, 110 + 5 = 115, so
    // the canvas transforms coordinates as they are added instead of recording a command for the
    // transform.
    shift.at(0, 3) = 5.0;
    moved.set_transform(shift);
    draw_bullet_shape(moved, Pt::from_int(100), Pt::from_int(200), Pt::from_int(10), Pt::from_int(10));
    EXPECT_EQ(testing_text::command_text(moved.commands()[0]), "MoveTo 115 200");
    EXPECT_EQ(testing_text::command_text(moved.commands()[4]), "CurveTo 110.523 190 115 194.477 115 200");
}

TEST(ListBullet, SizesFromTheFontSize) {
    struct Case {
        std::int64_t font_size;
        BulletShape shape;
        std::int64_t width, stroke, offset, extra;
    };
    // The figures agree with these ratios: width 7/22 of the font size (8/22 for the circle),
    // stroke and offset 1/22, and extra length three quarters of the size less half the width,
    // 9000 - 1909 = 7091. Width and stroke have floors of 500 and 250. At 1000 the raw width of
    // 318 gives 750 - 159 = 591, where the floored one would give 500. A negative size leaves the
    // offset negative, but the extra stops at 0.
    const Case cases[] = {
        {12000, BulletShape::Disc, 3818, 545, 545, 7091},
        {12000, BulletShape::Square, 3818, 545, 545, 7091},
        {12000, BulletShape::Circle, 4364, 545, 545, 6818},
        {1000, BulletShape::Disc, 500, 250, 45, 591},  // the floors; the extra length uses the raw width
        {-22000, BulletShape::Disc, 500, 250, -1000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.font_size << " " << int(c.shape));
        const ListBulletMetrics m = list_bullet_metrics(milli(c.font_size), c.shape);
        EXPECT_EQ(m.width.thousandths(), c.width);
        EXPECT_EQ(m.stroke_width.thousandths(), c.stroke);
        EXPECT_EQ(m.center_offset.thousandths(), c.offset);
        EXPECT_EQ(m.marker_extra.thousandths(), c.extra);
    }
}

// Builds a bullet with the metrics of a 12 pt disc in a 14.4 pt line. The circle test uses this
// width too, not the wider one that the metrics give a circle.
ListBulletFlowable bullet(BulletShape shape) {
    ListBulletFlowable b;
    b.width = milli(3818);
    b.height = milli(14400);
    b.stroke_width = milli(545);
    b.center_offset = milli(545);
    b.shape = shape;
    b.role = core::SharedText(std::string("Lbl"));
    return b;
}

TEST(ListBullet, DrawsEachShapeInItsBox) {
    // The canvas starts black on black, so the bullet's black records no colour change.
    struct Case {
        BulletShape shape;
        Lines expected;
    };
    // The centre is half the width across and half the height plus the offset along y: 1.909 and
    // 7.2 + 0.545 = 7.745. The disc's radius is half the width. The circle's is reduced by half
    // the stroke, (3.818 - 0.545) / 2, or about 1.637, so the outer edge of the line stays within
    // the box. The square runs from 7.745 - 1.909 = 5.836.
    const Case cases[] = {
        {BulletShape::Disc,
         {"BeginTag Lbl", "SaveState", "MoveTo 3.818 7.745", "CurveTo 3.818 8.799 2.963 9.654 1.909 9.654",
          "CurveTo 0.855 9.654 0 8.799 0 7.745", "CurveTo 0 6.691 0.855 5.836 1.909 5.836",
          "CurveTo 2.963 5.836 3.818 6.691 3.818 7.745", "ClosePath", "Fill", "RestoreState", "EndTag"}},
        {BulletShape::Circle,
         {"BeginTag Lbl", "SaveState", "SetLineWidth 0.545", "MoveTo 3.546 7.745",
          "CurveTo 3.546 8.649 2.813 9.382 1.909 9.382", "CurveTo 1.005 9.382 0.272 8.649 0.272 7.745",
          "CurveTo 0.272 6.841 1.005 6.108 1.909 6.108", "CurveTo 2.813 6.108 3.546 6.841 3.546 7.745", "ClosePath",
          "Stroke", "RestoreState", "EndTag"}},
        {BulletShape::Square,
         {"BeginTag Lbl", "SaveState", "DrawRect 0 5.836 3.818 3.818", "RestoreState", "EndTag"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.shape));
        core::Canvas canvas = page();
        const ListBulletFlowable b = bullet(c.shape);
        b.draw(canvas, Pt{}, Pt{}, Pt::from_int(100), Pt::from_int(100));
        EXPECT_EQ(testing_text::commands_text(canvas), c.expected);
        // The bullet reports its stored size even when no room is offered.
        EXPECT_EQ(b.wrap(Pt{}, Pt{}), (Size{milli(3818), milli(14400)}));
    }

    ListBulletFlowable coloured = bullet(BulletShape::Disc);
    coloured.color = {1.0f, 0.0f, 0.0f};
    // Without a role there is no tag pair, so the colour commands follow SaveState directly at
    // positions 1 and 2.
    coloured.role.reset();
    core::Canvas canvas = page();
    coloured.draw(canvas, Pt{}, Pt{}, Pt{}, Pt{});
    EXPECT_EQ(Lines(testing_text::commands_text(canvas)).at(1), "SetFillColor");
    EXPECT_EQ(Lines(testing_text::commands_text(canvas)).at(2), "SetStrokeColor");

    ListBulletFlowable hidden = bullet(BulletShape::Disc);
    hidden.visible = false;
    core::Canvas empty = page();
    hidden.draw(empty, Pt{}, Pt{}, Pt{}, Pt{});
    EXPECT_TRUE(empty.commands().empty());
    // A hidden bullet records nothing, not even its tag, but keeps its width so that hiding it
    // does not move the text.
    EXPECT_EQ(hidden.wrap(Pt{}, Pt{}).width, milli(3818));

    ListBulletFlowable thick = bullet(BulletShape::Circle);
    thick.stroke_width = Pt::from_int(5);  // wider than the box: radius 0, still stroked
    core::Canvas ring = page();
    thick.draw(ring, Pt{}, Pt{}, Pt{}, Pt{});
    // Position 3 comes after the tag, the saved state and the line width. The radius (3.818 - 5) /
    // 2 would be negative and is held at 0, so the path starts at the centre itself.
    EXPECT_EQ(testing_text::commands_text(ring).at(3), "MoveTo 1.909 7.745");
}

TEST(CjkDecimalMarker, BarsAndCommaAtTwelvePoints) {
    struct Case {
        std::uint32_t value;
        Lines bars;
    };
    // The value sets the number of bars, one to three, each with its own length and thickness;
    // they do not share a single stroke weight.
    const Case cases[] = {
        {1, {"DrawRect 0.48 7.418 11.018 0.96"}},
        {2, {"DrawRect 1.68 4.364 8.571 0.96", "DrawRect 0.655 11.4 10.667 0.96"}},
        {3, {"DrawRect 1.353 3.78 9.091 0.857", "DrawRect 2.182 7.636 7.273 0.96", "DrawRect 0.655 11.891 10.473 0.857"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        CjkDecimalMarkerFlowable marker;
        marker.font_size = Pt::from_int(12);
        marker.height = milli(14400);
        marker.value = c.value;
        core::Canvas canvas = page();
        marker.draw(canvas, Pt{}, Pt{}, Pt{}, Pt{});
        Lines expected = {"SaveState"};
        expected.insert(expected.end(), c.bars.begin(), c.bars.end());
        // The comma is the same for each value and is drawn after the bars. It starts beyond the
        // first 12 pt and stays within the second, which is why the marker is 24 pt wide, twice
        // the font size.
        for (const char* line : {"SetLineWidth 1.091", "SetLineCap 1", "MoveTo 13.091 10.727", "LineTo 15.091 12.909",
                                 "Stroke", "RestoreState"})
            expected.push_back(line);
        EXPECT_EQ(testing_text::commands_text(canvas), expected);
        EXPECT_EQ(marker.wrap(Pt{}, Pt{}), (Size{Pt::from_int(24), milli(14400)}));
        EXPECT_EQ(marker.max_content_width(Pt{}), Pt::from_int(24));
    }
}

TEST(CjkDecimalMarker, SmallSizesAndOtherValues) {
    struct Case {
        std::int64_t font_size;
        std::uint32_t value;
        Lines bars;
    };
    // Bars scale with the font size, but their thickness has a floor of 0.5. At 5 pt the first bar
    // moves from 3.78 to 3.78 × 5 / 12 = 1.575, while its 0.357 becomes 0.5; at 7 pt the scaled
    // 0.56 is above the floor and stays. At size 0 the floor still leaves a height of 0.5 on a bar
    // with no length.
    const Case cases[] = {
        {5000, 3, {"DrawRect 0.564 1.575 3.788 0.5", "DrawRect 0.909 3.182 3.03 0.5", "DrawRect 0.273 4.955 4.364 0.5"}},
        {7000, 2, {"DrawRect 0.98 2.545 5 0.56", "DrawRect 0.382 6.65 6.222 0.56"}},
        {0, 1, {"DrawRect 0 0 0 0.5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font_size);
        CjkDecimalMarkerFlowable marker;
        marker.font_size = milli(c.font_size);
        marker.value = c.value;
        core::Canvas canvas = page();
        marker.draw(canvas, Pt{}, Pt{}, Pt{}, Pt{});
        const Lines all = testing_text::commands_text(canvas);
        // The first command is SaveState, so the bars are read from the second onwards; the comma
        // is left out of this comparison.
        EXPECT_EQ(Lines(all.begin() + 1, all.begin() + 1 + std::ptrdiff_t(c.bars.size())), c.bars);
    }
    // Values outside one to three leave the canvas untouched: without bars there is no comma and
    // no saved state either.
    for (std::uint32_t value : {0u, 4u, 100u}) {
        CjkDecimalMarkerFlowable marker;
        marker.font_size = Pt::from_int(12);
        marker.value = value;
        core::Canvas canvas = page();
        marker.draw(canvas, Pt{}, Pt{}, Pt{}, Pt{});
        EXPECT_TRUE(canvas.commands().empty()) << value;
    }
}

TEST(CssPixelHeight, RoundsHeightsToWholePixels) {
    struct Case {
        std::int64_t child, reported;
    };
    // One pixel is 750 thousandths of a point, and halves round away from zero: 375 becomes one
    // pixel and -375 minus one. 14400 is 19.2 pixels, so it comes back as 19 × 750 = 14250. The
    // width is passed on as it is, even off the grid.
    const Case cases[] = {{0, 0},          {374, 0},      {375, 750},      {1000, 750},    {1125, 1500},
                          {14400, 14250},  {-374, 0},     {-375, -750},    {-1125, -1500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.child);
        CssPixelHeightFlowable wrapper(testing::FakeBox::make("box", milli(33333), milli(c.child)));
        const Size size = wrapper.wrap(Pt::from_int(100), Pt::from_int(100));
        EXPECT_EQ(size.width, milli(33333));
        EXPECT_EQ(size.height.thousandths(), c.reported);
    }
}

TEST(CssPixelHeight, DrawsWithHeightsClampedAndPassesFootnotesOn) {
    struct Case {
        std::int64_t given, passed;
    };
    // The height given to draw is not rounded: 14400 reaches the child unchanged, although wrap
    // would report 14250 for it. Just the negative height is replaced, by 0.
    for (const Case& c : {Case{-3000, 0}, Case{14400, 14400}, Case{0, 0}}) {
        SCOPED_TRACE(c.given);
        CssPixelHeightFlowable wrapper(testing::FakeBox::make("box", Pt::from_int(10), Pt::from_int(10)));
        core::Canvas canvas = page();
        wrapper.draw(canvas, Pt::from_int(1), Pt::from_int(2), Pt::from_int(30), milli(c.given));
        wrapper.draw_in_box(canvas, Pt::from_int(1), Pt::from_int(2), Pt::from_int(30), milli(c.given), Pt::from_int(9));
        // Both calls must leave the same record, so draw_in_box is held to the same clamping as
        // draw.
        ASSERT_EQ(canvas.commands().size(), 2u);
        for (const core::DrawCommand& command : canvas.commands()) {
            const auto* meta = command.get_if<core::cmd::Meta>();
            ASSERT_NE(meta, nullptr);
            EXPECT_EQ(meta->value, testing::draw_record(Pt::from_int(1), Pt::from_int(2), Pt::from_int(30), milli(c.passed)));
        }
    }

    // A split keeps both parts on the pixel grid; a child that cannot split gives no split.
    auto splittable = testing::FakeBox::make("box", Pt::from_int(10), Pt::from_int(30));
    splittable->split_at = milli(10100);
    CssPixelHeightFlowable wrapper(std::move(splittable));
    SplitResult parts = wrapper.split(Pt::from_int(10), Pt::from_int(20));
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->fits->type_name(), CssPixelHeightFlowable::kTypeName);
    // Each part is rounded on its own: 10.1 pt is about 13.5 pixels, just under the half, and
    // gives 13 × 0.75 = 9.75, while the remaining 19.9 pt is about 26.5, just over it, and gives
    // 27 × 0.75 = 20.25.
    EXPECT_EQ(parts->fits->wrap(Pt::from_int(10), Pt::from_int(20)).height, milli(9750));
    EXPECT_EQ(parts->rest->wrap(Pt::from_int(10), Pt::from_int(20)).height, milli(20250));  // 19.9
    EXPECT_FALSE(CssPixelHeightFlowable(testing::FakeBox::make("b", Pt{}, Pt::from_int(5))).split(Pt{}, Pt{}));

    // A footnote call inside a list item reaches pagination through the wrapper.
    FootnoteEntry entry;
    entry.body = testing::FakeBox::make("note", Pt::from_int(10), Pt::from_int(10));
    CssPixelHeightFlowable noted(
        std::make_unique<FootnoteCallFlowable>(std::move(entry), testing::FakeBox::make("call", Pt{}, Pt{}), Pt{}));
    EXPECT_EQ(noted.footnotes().size(), 1u);
    // The copy is checked as well, since the wrapper has to clone its child together with the note
    // it carries.
    EXPECT_EQ(noted.clone_box()->footnotes().size(), 1u);
}

}  // namespace
}  // namespace quirewell::flowable
