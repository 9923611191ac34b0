// Absolutely and relatively positioned boxes: insets, shrink-to-fit, the containing block, carried boxes and
// their nudge, the alternate child, and the relative offsets.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/canvas.h"
#include "fake_flowables.h"
#include "flowable/positioned_flowable.h"
#include "inline_fakes.h"

namespace {

using namespace quirewell::flowable;
using namespace quirewell::flowable::testing;
using quirewell::core::Canvas;

CssLength abs_len(double points) { return CssLength::absolute(pts(points)); }
CssLength percent(float fraction) { return CssLength::percent(fraction); }

// An empty field stands for an inset or size left out of the style, which is not the same as zero:
// {0, 0, ...} pins the box to the corner of its block, while {} leaves it at the static position.
struct Insets {
    // The tests fill this by position, so the order matters: left, top, right, bottom, then width
    // and height. It differs from the CSS shorthand order, and since the types are alike a swapped
    // pair would still compile.
    std::optional<double> left, top, right, bottom, width, height;
};

// Copies across just the fields that hold a value; the others keep whatever PositionedStyle starts
// with. Flags such as fixed, and z_index and line_height, have to be set on the result by the
// caller.
PositionedStyle style_of(const Insets& in) {
    PositionedStyle style;
    if (in.left) style.left = abs_len(*in.left);
    if (in.top) style.top = abs_len(*in.top);
    if (in.right) style.right = abs_len(*in.right);
    if (in.bottom) style.bottom = abs_len(*in.bottom);
    if (in.width) style.width = abs_len(*in.width);
    if (in.height) style.height = abs_len(*in.height);
    return style;
}

// Records the size its wrap was asked for, answers a fixed size, and draws as "name[.stretched]: x y w h".
class Sized final : public FlowableKind<Sized> {
public:
    static constexpr std::string_view kTypeName = "test::Sized";
    std::string name = "c";
    Size size;
    OptionalPt natural;
    OptionalPt extent;
    // Held through a shared pointer for two reasons: wrap is const yet must append, and a test
    // keeps its own handle to the list after the child has been moved into a box. A copy made by
    // derived_copy_72 shares the same list.
    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    Size wrap(Pt w, Pt h) const override {
        log->push_back("wrap " + std::to_string(w.thousandths()) + " " + std::to_string(h.thousandths()));
        // The answer ignores the room offered, so when a drawn width or height differs from this
        // size, the positioned box made the change and not the child.
        return size;
    }
    OptionalPt natural_width() const override { return natural; }
    OptionalPt first_line_extent(Pt) const override { return extent; }
    void draw(Canvas& canvas, Pt x, Pt y, Pt w, Pt h) const override { canvas.meta(name, draw_record(x, y, w, h)); }
    // The suffix makes the two drawing calls distinguishable in the recorded text. A box with all
    // four insets and no size reaches its child here instead of through draw.
    void draw_stretched(Canvas& canvas, Pt x, Pt y, Pt w, Pt h) const override {
        canvas.meta(name + ".stretched", draw_record(x, y, w, h));
    }
    // Supplies the alternate child. The copy has the same size and answers and differs by its
    // ".alt" name, which is how a drawn line shows whether the box picked the copy or the first
    // child.
    FlowablePtr derived_copy_72() const override {
        auto copy = std::make_unique<Sized>(*this);
        copy->name = name + ".alt";
        return copy;
    }
};

std::unique_ptr<Sized> sized(double w, double h, OptionalPt natural = std::nullopt) {
    auto child = std::make_unique<Sized>();
    child->size = Size{pts(w), pts(h)};
    child->natural = natural;
    return child;
}

// Draws at the static position (33, 44) inside the containing block (10, 20, 300, 400).
std::vector<std::string> draw_in_block(const Flowable& box, std::optional<Rect> block = Rect{pts(10), pts(20),
                                                                                              pts(300), pts(400)}) {
    Canvas canvas(pts(600), pts(800));
    // With no block given the canvas's stack stays empty, which is the case where a box that is
    // not fixed has to fall back to the page.
    if (block) canvas.containing_blocks.push_back(*block);
    // The 1 by 1 size passed here shows up in none of the expected results: sizes come from the
    // insets, the style and the block, while the point (33, 44) counts on an axis that has no
    // inset.
    box.draw(canvas, pts(33), pts(44), pts(1), pts(1));
    return meta_lines(canvas);
}

// Each axis is worked out separately. A given size is used as it is; two opposite insets without a
// size stretch the child between them; otherwise the child is wrapped in the room left by the
// insets and the result is capped to that room. The record of the wrap call shows which room was
// offered.
TEST(AbsolutePositioned, PlacesAgainstTheContainingBlock) {
    struct Case {
        std::string name;
        Insets insets;
        double child_w, child_h;
        OptionalPt natural;
        std::string expected_draw;
        std::string expected_wrap;
    };
    // With left 5 the origin is 10 + 5 = 15. With right 5 and width 100 it is 10 + 300 - 5 - 100 =
    // 205, and with right 7 and width 500 it goes negative, 310 - 7 - 500 = -197. All four insets
    // leave 300 - 5 - 15 = 280 by 400 - 7 - 9 = 384. Insets of 200 and 150 would leave -50, which
    // becomes 0. A child 500 high is cut to 400 - 7 = 393.
    const std::vector<Case> cases = {
        {"left, top and both sizes", {5, 7, {}, {}, 100, 60}, 120, 70, {}, "c: 15000 27000 100000 60000",
         "wrap 100000 60000"},
        {"right, bottom and both sizes", {{}, {}, 5, 7, 100, 60}, 120, 70, {}, "c: 205000 353000 100000 60000",
         "wrap 100000 60000"},
        {"all four insets stretch", {5, 7, 15, 9, {}, {}}, 120, 70, {}, "c.stretched: 15000 27000 280000 384000",
         "wrap 280000 384000"},
        {"shrink to fit without natural width", {5, 7, {}, {}, {}, {}}, 120, 70, {}, "c: 15000 27000 120000 70000",
         "wrap 295000 393000"},
        {"shrink to fit with natural width", {5, 7, {}, {}, {}, {}}, 120, 70, pts(80), "c: 15000 27000 80000 70000",
         "wrap 80000 393000"},
        {"taller than the room", {5, 7, {}, {}, {}, {}}, 120, 500, {}, "c: 15000 27000 120000 393000",
         "wrap 295000 393000"},
        {"static position", {}, 120, 70, {}, "c: 33000 44000 120000 70000", "wrap 300000 400000"},
        {"insets wider than the block", {200, {}, 150, {}, {}, {}}, 120, 70, {}, "c: 210000 44000 0 70000",
         "wrap 0 400000"},
        {"right ignored when left and width are set", {5, {}, 7, {}, 500, {}}, 120, 70, {},
         "c: 15000 44000 500000 70000", "wrap 500000 400000"},
        {"right and width only", {{}, {}, 7, {}, 500, {}}, 120, 70, {}, "c: -197000 44000 500000 70000",
         "wrap 500000 400000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto child = sized(c.child_w, c.child_h, c.natural);
        // Taken before the move below, since child is null afterwards.
        const auto log = child->log;
        const auto box = AbsolutePositionedFlowable::make(std::move(child), style_of(c.insets));
        EXPECT_EQ(draw_in_block(*box), std::vector<std::string>{c.expected_draw});
        // Comparing with a list of one entry also pins the number of calls: making the box and
        // drawing it once wraps the child a single time.
        EXPECT_EQ(*log, std::vector<std::string>{c.expected_wrap});
    }
}

TEST(AbsolutePositioned, FixedBoxesAndBoxesWithoutABlockUseThePage) {
    PositionedStyle style = style_of({5, 7, {}, {}, 10, 10});
    const auto positioned = AbsolutePositionedFlowable::make(sized(1, 1), style);
    EXPECT_EQ(draw_in_block(*positioned, std::nullopt), std::vector<std::string>{"c: 5000 7000 10000 10000"});
    // The style was passed by value or reference to the first box above and is changed here for
    // the second, which must ignore the block that draw_in_block pushes: left 5 gives 5 from the
    // page edge, not 10 + 5 = 15.
    style.fixed = true;
    const auto fixed = AbsolutePositionedFlowable::make(sized(1, 1), style);
    EXPECT_EQ(draw_in_block(*fixed), std::vector<std::string>{"c: 5000 7000 10000 10000"});
    EXPECT_TRUE(fixed->is_fixed_position());

    // Percentages resolve against the page size the canvas was last told.
    PositionedStyle pct;
    pct.right = percent(0.25f);
    pct.bottom = percent(0.5f);
    pct.width = abs_len(10);
    pct.height = abs_len(10);
    pct.fixed = true;
    const auto by_page = AbsolutePositionedFlowable::make(sized(1, 1), pct);
    Canvas canvas(pts(600), pts(800));
    // The page told here replaces the 600 by 800 given at construction. Right is 25% of 400 = 100,
    // so x = 400 - 100 - 10 = 290; bottom is 50% of 200 = 100, so y = 200 - 100 - 10 = 90. The
    // first size would have put x at 440.
    canvas.mark_page_size(pts(400), pts(200));
    by_page->draw(canvas, Pt{}, Pt{}, Pt{}, Pt{});
    EXPECT_EQ(meta_lines(canvas).back(), "c: 290000 90000 10000 10000");
}

// An out-of-flow box reports a zero size from both wrap calls and offers no split, so its
// container advances by nothing, whatever the child measures. Its stacking order and footnotes
// still have to be visible from outside.
TEST(AbsolutePositioned, TakesNoRoomInTheFlow) {
    auto child = StubItem::box("c", 30, 12);
    child->notes = {FootnotePolicy::Line};
    PositionedStyle style = style_of({5, 7, {}, {}, {}, {}});
    style.z_index = -3;
    // Set so that the zero answer of wrap_item below is also checked for a box that carries a grid
    // placement.
    style.has_grid_placement = true;
    const auto box = AbsolutePositionedFlowable::make(std::move(child), style);
    EXPECT_EQ(box->wrap(pts(100), pts(100)), Size{});
    EXPECT_EQ(box->wrap_item(pts(100), pts(100)), Size{});
    EXPECT_FALSE(box->split(pts(100), pts(100)).has_value());
    EXPECT_TRUE(box->is_out_of_flow());
    EXPECT_TRUE(box->is_positioned());
    EXPECT_TRUE(box->uses_local_containing_block());
    EXPECT_EQ(box->z_index(), -3);
    EXPECT_EQ(box->footnotes().size(), 1u);  // a footnote call inside a positioned box keeps its body
}

TEST(AbsolutePositioned, DropsTextDecoration) {
    auto child = StubItem::box("c", 30, 12);
    child->decorated = true;
    const auto box = AbsolutePositionedFlowable::make(std::move(child), style_of({0, 0, {}, {}, {}, {}}));
    // The box was given a child named "c"; the changed name shows it holds an undecorated form in
    // its place. The cast to a reference throws if the held child has another type, so a mismatch
    // cannot pass unnoticed.
    EXPECT_EQ(dynamic_cast<const StubItem&>(box->child()).name, "c.plain");
}

// The nudge belongs to the extracted box alone: the same box drawn before extraction stays at y =
// 333 whatever its child's first line. Afterwards it moves down by half the first line's extent.
TEST(AbsolutePositioned, CarriedBoxesAreNudgedByHalfTheirFirstLine) {
    struct Case {
        OptionalPt extent;
        double expected_y;
    };
    // Bottom 7, height auto, child 80 high: y = 20 + 400 - 7 - 80 = 333 before the nudge.
    const Case cases[] = {{pts(30), 348}, {pts(100), 373}, {std::nullopt, 333}, {pts(0.003), 333.002}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected_y);
        auto child = sized(50, 80);
        child->extent = c.extent;
        const auto box = AbsolutePositionedFlowable::make(std::move(child), style_of({5, {}, {}, 7, 50, {}}));
        EXPECT_TRUE(box->is_bottom_anchored());
        EXPECT_EQ(draw_in_block(*box).at(0), "c: " + draw_record(pts(15), pts(333), pts(50), pts(80)));
        BottomAnchoredExtraction out = box->extract_bottom_anchored();
        // The whole box moves into the anchored list, so nothing is left to stay in the flow.
        EXPECT_EQ(out.flowable, nullptr);
        ASSERT_EQ(out.anchored.size(), 1u);
        EXPECT_EQ(draw_in_block(*out.anchored[0]).at(0),
                  "c: " + draw_record(pts(15), pts(c.expected_y), pts(50), pts(80)));
        EXPECT_FALSE(out.anchored[0]->is_fixed_position());
    }
    // Bottom anchoring needs a bottom inset without a top one. With both set, extraction hands the
    // box back as the flowable and leaves the anchored list empty.
    const auto not_anchored = AbsolutePositionedFlowable::make(sized(1, 1), style_of({5, 7, {}, 3, {}, {}}));
    EXPECT_FALSE(not_anchored->is_bottom_anchored());
    BottomAnchoredExtraction kept = not_anchored->extract_bottom_anchored();
    EXPECT_NE(kept.flowable, nullptr);
    EXPECT_TRUE(kept.anchored.empty());
}

TEST(AbsolutePositioned, AlternateChildOnWholePixelBlocks) {
    struct Case {
        double line_height;
        double block_top;
        std::string drawn_by;
    };
    // 20.25 pt is 27 px exactly, so the copy draws; 20 and 20.5 fall between pixels, so the first
    // child does. 15.374 is 15 + 0.374, just under the half pixel, while 15.375 reaches it and
    // gets no copy.
    const Case cases[] = {
        {15.2, 20.25, "c.alt"},  // 15.2 pt = 20 px + 200 thousandths: a copy is kept
        {15.2, 20, "c"},
        {15.2, 20.5, "c"},
        {15.0, 20.25, "c"},   // a whole pixel: no copy
        {15.375, 20.25, "c"}, // exactly half a pixel over: no copy
        {15.374, 0, "c.alt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.line_height) + " @" + std::to_string(c.block_top));
        PositionedStyle style = style_of({5, {}, {}, 7, {}, {}});
        style.line_height = pts(c.line_height);
        const auto box = AbsolutePositionedFlowable::make(sized(50, 80), style);
        const std::string line =
            draw_in_block(*box, Rect{pts(10), pts(c.block_top), pts(300), pts(400)}).at(0);
        EXPECT_EQ(line.substr(0, line.find(':')), c.drawn_by);
    }
    // With a top inset or a height there is never a copy.
    PositionedStyle with_height = style_of({5, {}, {}, 7, {}, 30});
    // This line height does give a copy in the cases above, so the null result comes from the
    // height in the style.
    with_height.line_height = pts(15.2);
    EXPECT_EQ(AbsolutePositionedFlowable::make(sized(1, 1), with_height)->alternate_child(), nullptr);
}

// The size is found without drawing. A given width of 500 stands even in a room of 300, an
// automatic one is limited to 300 or taken from the natural width of 120, and a height of -5
// becomes 0. Unlike in a draw, the automatic height of 700 is not cut to the room of 400.
TEST(AbsolutePositioned, PositionedSize) {
    EXPECT_EQ(AbsolutePositionedFlowable::make(sized(500, 700), style_of({{}, {}, {}, {}, 500, {}}))
                  ->positioned_size(pts(300), pts(400)),
              (PtPair{pts(500), pts(700)}));
    EXPECT_EQ(AbsolutePositionedFlowable::make(sized(500, 700), style_of({}))->positioned_size(pts(300), pts(400)),
              (PtPair{pts(300), pts(700)}));
    EXPECT_EQ(AbsolutePositionedFlowable::make(sized(500, 700, pts(120)), style_of({{}, {}, {}, {}, {}, -5}))
                  ->positioned_size(pts(300), pts(400)),
              (PtPair{pts(120), Pt{}}));
}

// ---- relatively positioned ----

TEST(RelativePositioned, OffsetsFromTheInsets) {
    struct Case {
        std::string name;
        PositionedStyle style;
        double avail_w, avail_h;
        double x, y;  // where the child is drawn for a draw at (10, 20)
    };
    // The order is left, top, right, bottom, as in Insets, but lengths may be percentages here.
    const auto with = [](std::optional<CssLength> l, std::optional<CssLength> t, std::optional<CssLength> r,
                         std::optional<CssLength> b) {
        PositionedStyle s;
        if (l) s.left = *l;
        if (t) s.top = *t;
        if (r) s.right = *r;
        if (b) s.bottom = *b;
        return s;
    };
    // Right 5 moves the child to 10 - 5 = 5, and right -7 to 10 + 7 = 17. A left of 10% is 30 in a
    // room of 300 and 20 in one of 200, so the same box lands at 40 or 30. A percentage of the
    // negative width -300 counts as 0, not as -150.
    const std::vector<Case> cases = {
        {"left and top", with(abs_len(5), abs_len(7), {}, {}), 300, 400, 15, 27},
        {"right and bottom", with({}, {}, abs_len(5), abs_len(7)), 300, 400, 5, 13},
        {"left wins over right, top over bottom", with(abs_len(5), abs_len(11), abs_len(7), abs_len(13)), 300, 400,
         15, 31},
        {"percentages", with(percent(0.1f), percent(0.1f), {}, {}), 300, 400, 40, 60},
        {"percentages in another frame", with(percent(0.1f), percent(0.1f), {}, {}), 200, 100, 30, 30},
        {"negative insets", with(abs_len(-5), abs_len(-6), {}, {}), 300, 400, 5, 14},
        {"negative right and bottom", with({}, {}, abs_len(-7), abs_len(-8)), 300, 400, 17, 28},
        {"percentage of a negative size", with(percent(0.5f), {}, {}, {}), -300, 400, 10, 20},
        {"no insets", with({}, {}, {}, {}), 300, 400, 10, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RelativePositionedFlowable box(c.style, StubItem::box("c", 120, 40));
        Canvas canvas(pts(600), pts(800));
        box.draw(canvas, pts(10), pts(20), pts(c.avail_w), pts(c.avail_h));
        EXPECT_EQ(meta_lines(canvas),
                  std::vector<std::string>{"c: " + draw_record(pts(c.x), pts(c.y), pts(c.avail_w), pts(c.avail_h))});
        // placed_rect has to agree with draw on the offset, or anything placed from the rectangle
        // would drift from the drawn child. It resolves percentages against the room and returns
        // the child's own 120 by 40.
        EXPECT_EQ(box.placed_rect(pts(10), pts(20), pts(c.avail_w), pts(c.avail_h), pts(120), pts(40)),
                  (Rect{pts(c.x), pts(c.y), pts(120), pts(40)}));
    }
}

TEST(RelativePositioned, LaysOutAsTheChild) {
    auto child = StubItem::text("c", 120, 40, 30);
    // Differs from the text's baseline of 30 so that the two can be told apart: inline_baseline
    // below answers 30, not this value.
    child->inline_base = pts(3);
    child->notes = {FootnotePolicy::Auto};
    PositionedStyle style;
    style.left = abs_len(5);
    style.z_index = 4;
    const RelativePositionedFlowable box(style, std::move(child));
    EXPECT_EQ(box.wrap(pts(300), pts(400)), (Size{pts(120), pts(40)}));
    EXPECT_EQ(box.first_baseline(pts(300)), pts(30));
    EXPECT_EQ(box.inline_baseline(pts(300)), pts(30));  // the child's last baseline
    EXPECT_FALSE(box.x_height(pts(300)).has_value());
    EXPECT_TRUE(box.is_positioned());
    EXPECT_TRUE(box.has_percent_height());
    EXPECT_EQ(box.z_index(), 4);
    EXPECT_EQ(box.footnotes().size(), 1u);
    Canvas canvas(pts(600), pts(800));
    // Left 5 is added to x = 1, giving 6; y stays at 2, as no top or bottom is set.
    box.draw_in_box(canvas, pts(1), pts(2), pts(3), pts(4), pts(5));
    EXPECT_EQ(meta_lines(canvas), std::vector<std::string>{"c: 6000 2000 3000 4000"});
}

// Both parts must carry the style on. If one lost it, that half would be drawn 3 pt higher than
// its sibling and at another stacking level.
TEST(RelativePositioned, SplitPartsKeepTheInsets) {
    auto para = FakeBox::make("para", pts(50), pts(40));
    para->split_at = pts(10);
    PositionedStyle style;
    style.top = abs_len(3);
    style.z_index = 2;
    const RelativePositionedFlowable box(style, std::move(para));
    SplitResult parts = box.split(pts(100), pts(20));
    ASSERT_TRUE(parts.has_value());
    // Pointers let the loop read both parts in place, without taking them out of the result.
    for (const FlowablePtr* part : {&parts->fits, &parts->rest}) {
        EXPECT_EQ((*part)->z_index(), 2);
        EXPECT_EQ((*part)->placed_rect(Pt{}, Pt{}, pts(9), pts(9), pts(1), pts(1)).y, pts(3));
    }
    EXPECT_TRUE(box.split_grid_row(pts(100), pts(20))->flag);
    // This child has no split point, so the wrapper reports no split either, through both calls.
    const RelativePositionedFlowable whole(style, FakeBox::make("img", pts(50), pts(40)));
    EXPECT_FALSE(whole.split(pts(100), pts(20)).has_value());
    EXPECT_FALSE(whole.split_grid_row(pts(100), pts(20)).has_value());
}

TEST(RelativePositioned, GeneratedContentNudge) {
    PositionedStyle style;
    style.left = abs_len(-0.25);
    style.top = abs_len(-0.5);
    const RelativePositionedFlowable box(style, StubItem::box("gen", 10, 10));
    Canvas canvas(pts(600), pts(800));
    box.draw(canvas, pts(10), pts(20), pts(100), pts(100));
    // Fractions of a point survive: 10 - 0.25 = 9.75 and 20 - 0.5 = 19.5, with no snapping to
    // whole pixels.
    EXPECT_EQ(meta_lines(canvas), std::vector<std::string>{"gen: 9750 19500 100000 100000"});
}

}  // namespace
