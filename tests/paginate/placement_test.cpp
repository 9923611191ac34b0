/*
 * Checks how one block is fitted into a page frame that may already hold content: placed, split,
 * or handed back whole for a later frame. Each test builds a FrameState and a fake Block or a
 * container, moves the block into decide_flowable_placement, then reads the returned decision with
 * its trace, the frame's cursor and the commands on the canvas. The call takes ownership of the
 * block, so whatever a test needs afterwards is kept beforehand or read from handed_back. Lengths
 * are compared exactly, which lets cases sit right on the edge between fitting and not fitting.
 */
#include "paginate/placement.h"

#include <gtest/gtest.h>

#include "flowable/container_flowable.h"
#include "flowable/meta_flowable.h"
#include "paginate_fakes.h"

namespace quirewell::paginate {
namespace {

using testing::Block;
using testing::meta_lines;
using testing::pts;

// The cursor counts down from the frame's top, not the page's: with the frame at y 20 and 500
// high, cursor 100 puts a block at y 120 and leaves 400, less the reserve.
FrameState frame_at(double cursor, double reserve = 0) {
    return FrameState{core::Rect{pts(10), pts(20), pts(300), pts(500)}, pts(cursor), pts(reserve), {}};
}

struct Case {
    const char* label;
    // Lengths round to thousandths of a point before the decision: 499.9996 becomes 500 and the
    // frame counts as full.
    double cursor;
    // Height taken off the frame's end: at cursor 100 a reserve of 50 leaves 350, so a 360 high
    // block that would fit in 400 does not.
    double reserve;
    double w, h;
    // A replaced block moves on if a whole frame could hold it (500 in 500); at 600 no frame can,
    // and the reason becomes the plain overflow.
    bool replaced;
    // AvoidPage beats a possible split when the block fits a whole frame: 450 goes on although its
    // 10 pt lines could be cut. AvoidColumn does not hold back the split here.
    flowable::BreakCode inside;
    // Left empty, the block cannot be cut at all.
    std::optional<double> line;  // splittable in lines of this height
    PlacementOutcome outcome;
    std::string_view reason;
    // In page coordinates, and empty when nothing was placed. A forced block gets the frame's own
    // width and usable height here, not its size: 200 x 600 is recorded as 300 x 500, or 300 x 450
    // with a reserve of 50.
    std::optional<core::Rect> placed;
    // Equals `cursor` in the rows where nothing is placed, so a refused block uses up no height.
    double cursor_after;
};

TEST(Placement, DecisionRules) {
    using flowable::BreakCode;
    using core::Rect;
    // A split takes whole lines only: with 400 left and lines of 150, two fit, so the first part
    // is 300 high and the cursor stops at 400, not at the frame's end.
    const Case cases[] = {
        {"fits", 100, 0, 200, 50, false, BreakCode::Auto, {}, PlacementOutcome::Placed, kReasonFits,
         Rect{pts(10), pts(120), pts(200), pts(50)}, 150},
        {"fits exactly", 100, 0, 200, 400, false, BreakCode::Auto, {}, PlacementOutcome::Placed, kReasonFits,
         Rect{pts(10), pts(120), pts(200), pts(400)}, 500},
        {"full frame", 500, 0, 10, 10, false, BreakCode::Auto, {}, PlacementOutcome::NotPlaced,
         kReasonNoRemainingHeight, {}, 500},
        {"rounds to full", 499.9996, 0, 10, 10, false, BreakCode::Auto, {}, PlacementOutcome::NotPlaced,
         kReasonNoRemainingHeight, {}, 499.9996},
        {"reserve shrinks", 100, 50, 200, 360, false, BreakCode::Auto, {}, PlacementOutcome::NotPlaced,
         kReasonUnsplittableOverflow, {}, 100},
        {"replaced moves", 100, 0, 200, 500, true, BreakCode::Auto, {}, PlacementOutcome::NotPlaced,
         kReasonMonolithicReplacedMove, {}, 100},
        {"replaced taller than frame", 100, 0, 200, 600, true, BreakCode::Auto, {}, PlacementOutcome::NotPlaced,
         kReasonUnsplittableOverflow, {}, 100},
        {"avoid page", 100, 0, 200, 450, false, BreakCode::AvoidPage, 10.0, PlacementOutcome::NotPlaced,
         kReasonAvoidPageMove, {}, 100},
        {"avoid column splits", 100, 0, 200, 450, false, BreakCode::AvoidColumn, 100.0, PlacementOutcome::Split,
         kReasonSplitToFit, Rect{pts(10), pts(120), pts(200), pts(400)}, 500},
        {"forced in empty frame", 0, 0, 200, 600, false, BreakCode::Auto, {}, PlacementOutcome::Placed,
         kReasonForcedFullFrame, Rect{pts(10), pts(20), pts(300), pts(500)}, 500},
        {"forced with reserve", 0, 50, 200, 600, false, BreakCode::Auto, {}, PlacementOutcome::Placed,
         kReasonForcedFullFrame, Rect{pts(10), pts(20), pts(300), pts(450)}, 500},
        {"split accepted", 100, 0, 200, 700, false, BreakCode::Auto, 150.0, PlacementOutcome::Split,
         kReasonSplitToFit, Rect{pts(10), pts(120), pts(200), pts(300)}, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FrameState frame = frame_at(c.cursor, c.reserve);
        auto block = Block::make("b", c.w, c.h);
        block->replaced = c.replaced;
        block->breaks.break_inside = c.inside;
        if (c.line) block->line = pts(*c.line);
        core::Canvas canvas(pts(600), pts(800));
        PlacementDecision d = decide_flowable_placement(frame, std::move(block), canvas);
        EXPECT_EQ(d.outcome, c.outcome);
        EXPECT_EQ(d.trace.reason, c.reason);
        EXPECT_EQ(d.trace.outcome, std::uint8_t(c.outcome));
        EXPECT_EQ(d.trace.placed, c.placed);
        EXPECT_EQ(frame.cursor_y, pts(c.cursor_after));
        EXPECT_EQ(d.trace.cursor_y_before, pts(c.cursor));
        // Only a placed block is used up; a split hands back the rest and a refusal the block
        // itself, so the caller always has something to carry on with.
        EXPECT_EQ(d.handed_back != nullptr, c.outcome != PlacementOutcome::Placed);
        if (c.outcome == PlacementOutcome::NotPlaced) {
            // A refused block must leave no commands behind, or it would show here and again in
            // the frame that takes it.
            EXPECT_TRUE(canvas.commands().empty());
        }
    }
}

TEST(Placement, BottomMarginAtTheFrameEndIsTruncated) {
    // 400 pt are left; the block is 420 pt high, its last `margin` points its bottom margin.
    const struct {
        const char* label;
        double margin;
        PlacementOutcome outcome;
    } cases[] = {{"margin of 30 truncated", 30, PlacementOutcome::Placed},
                 {"margin of 20 truncated", 20, PlacementOutcome::Placed},
                 {"margin of 10 does not help", 10, PlacementOutcome::NotPlaced}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FrameState frame = frame_at(100);
        core::Canvas canvas(pts(600), pts(800));
        auto block = Block::make("b", 200, 420);
        // Only the second extent may be cut off: 420 - 30 = 390 and 420 - 20 = 400 both fit in
        // 400, while 420 - 10 = 410 does not. The first extent, 5, moves neither the expected top
        // nor the height.
        block->extents = flowable::PtPair{pts(5), pts(c.margin)};
        PlacementDecision d = decide_flowable_placement(frame, std::move(block), canvas);
        EXPECT_EQ(d.outcome, c.outcome);
        if (c.outcome == PlacementOutcome::Placed) {
            EXPECT_EQ(d.trace.reason, kReasonFits);
            EXPECT_EQ(d.trace.placed, (core::Rect{pts(10), pts(120), pts(200), pts(420 - c.margin)}));
            EXPECT_EQ(frame.cursor_y, pts(500));  // the frame is full after it
        } else {
            EXPECT_EQ(d.trace.reason, kReasonUnsplittableOverflow);
        }
    }
}

TEST(Placement, PlacedDrawsWithWholeWidthAndRemainingHeight) {
    FrameState frame = frame_at(100);
    core::Canvas canvas(pts(600), pts(800));
    PlacementDecision d = decide_flowable_placement(frame, Block::make("b", 200, 50), canvas);
    ASSERT_EQ(d.outcome, PlacementOutcome::Placed);
    EXPECT_EQ(d.trace.avail_h, pts(400));
    EXPECT_EQ(d.trace.wrapped_h, pts(50));
    // Values are thousandths of a point. The block is drawn with the full 300 width and the 400
    // left, while the bounding box keeps its measured 200 x 50.
    EXPECT_EQ(meta_lines(canvas.commands().list()),
              (std::vector<std::string>{"__qw_html_page_area: 10000,20000,300000,500000",
                                        "b: 10000 120000 300000 400000", "__qw_bbox: 10000,120000,200000,50000"}));
    EXPECT_TRUE(canvas.container_stack_b.empty());
}

TEST(Placement, NoRemainingHeightNeverMeasures) {
    FrameState frame = frame_at(500);
    core::Canvas canvas(pts(600), pts(800));
    auto block = Block::make("b", 10, 10);
    // The counter is shared with the block, so it can still be read once the block has been moved
    // away.
    auto wraps = block->wraps;
    PlacementDecision d = decide_flowable_placement(frame, std::move(block), canvas);
    EXPECT_EQ(*wraps, 0);
    EXPECT_EQ(d.trace.avail_h, Pt{});
    EXPECT_EQ(d.trace.wrapped_w, Pt{});

    // 499.9994 rounds down to 499.999, leaving one thousandth of a point: enough for the block to
    // be measured, once.
    FrameState barely = frame_at(499.9994);
    decide_flowable_placement(barely, std::move(d.handed_back), canvas);
    EXPECT_EQ(*wraps, 1);
}

TEST(Placement, SplitHandsBackRemainder) {
    FrameState frame = frame_at(100);
    core::Canvas canvas(pts(600), pts(800));
    auto block = Block::make("b", 200, 700);
    block->line = pts(100);
    PlacementDecision d = decide_flowable_placement(frame, std::move(block), canvas);
    ASSERT_EQ(d.outcome, PlacementOutcome::Split);
    EXPECT_EQ(d.trace.wrapped_h, pts(700));  // the whole flowable's size
    ASSERT_NE(d.handed_back, nullptr);
    // Four lines of 100 went into the 400 left, so 300 of the 700 remain.
    EXPECT_EQ(d.handed_back->wrap(pts(300), pts(1000)).height, pts(300));
}

// A block container is given up to its split: its later children move into the remainder (the very objects),
// and a container whose split is refused comes back whole.
TEST(Placement, ContainerSplitMovesItsChildren) {
    auto box_of = [](std::initializer_list<double> heights) {
        std::vector<FlowablePtr> children;
        char name = 'a';
        for (const double h : heights) children.push_back(Block::make(std::string(1, name++), 200, h));
        return std::make_unique<flowable::ContainerFlowable>(std::move(children), pts(12), pts(12));
    };
    auto names = [](const Flowable& f) {
        std::string out;
        // The casts are unchecked: this works only for a container whose children are all Blocks.
        for (const FlowablePtr& child : static_cast<const flowable::ContainerFlowable&>(f).children) {
            out += static_cast<const Block&>(*child).name;
        }
        return out;
    };
    core::Canvas canvas(pts(600), pts(800));

    auto box = box_of({150, 150, 150, 150});
    // Stays valid after the move because the child object itself changes owner and is not copied.
    const Flowable* last_child = box->children.back().get();
    FrameState frame = frame_at(100);
    PlacementDecision d = decide_flowable_placement(frame, std::move(box), canvas);
    ASSERT_EQ(d.outcome, PlacementOutcome::Split);
    EXPECT_EQ(names(*d.handed_back), "cd");
    EXPECT_EQ(static_cast<const flowable::ContainerFlowable&>(*d.handed_back).children.back().get(), last_child);
    // Two children take up 300, as a third would reach 450, yet the split container fills the
    // frame to its end.
    EXPECT_EQ(frame.cursor_y, pts(500));

    // The first child fits no frame and cannot be cut: the split is refused and the box goes on whole.
    FrameState used = frame_at(100);
    d = decide_flowable_placement(used, box_of({450, 100}), canvas);
    ASSERT_EQ(d.outcome, PlacementOutcome::NotPlaced);
    EXPECT_EQ(d.trace.reason, kReasonUnsplittableOverflow);
    EXPECT_EQ(names(*d.handed_back), "ab");
    EXPECT_EQ(d.handed_back->wrap(pts(300), pts(500)).height, pts(550));
    // With 500 available the 450 high first child fits, so the same box that was refused at 400
    // now splits after it.
    FrameState empty = frame_at(0);
    d = decide_flowable_placement(empty, std::move(d.handed_back), canvas);
    ASSERT_EQ(d.outcome, PlacementOutcome::Split);
    EXPECT_EQ(names(*d.handed_back), "b");
}

// A container whose first fragment comes out taller than the frame is still placed as split, bare or inside
// metadata wrappers (story items come wrapped): its split has moved the children into the parts, so drawing the
// given-up box instead would lose every later child.
TEST(Placement, TakenSplitPlacesAnOversizedFirstPart) {
    auto names = [](const Flowable& f) {
        // Peels off the wrappers, since the remainder comes back wrapped as the item was.
        const Flowable* inner = &f;
        while (const auto* meta = dynamic_cast<const flowable::MetaFlowable*>(inner)) inner = &meta->child();
        std::string out;
        for (const FlowablePtr& child : static_cast<const flowable::ContainerFlowable&>(*inner).children) {
            out += static_cast<const Block&>(*child).name + " ";
        }
        return out;
    };
    for (int wrappers = 0; wrappers <= 2; ++wrappers) {
        SCOPED_TRACE(wrappers);
        std::vector<FlowablePtr> children;
        auto tall = Block::make("a", 200, 900);
        tall->line = pts(100);
        tall->overshoot = pts(150);  // the first part is 550 for a 500 frame
        children.push_back(std::move(tall));
        children.push_back(Block::make("b", 200, 100));
        FlowablePtr item = std::make_unique<flowable::ContainerFlowable>(std::move(children), pts(12), pts(12));
        for (int k = 0; k < wrappers; ++k) {
            item = std::make_unique<flowable::MetaFlowable>(
                std::move(item), flowable::MetaPairs{{std::string(core::kReadingLayoutKey), "block"}});
        }
        // Has to be asked before the item is moved into the call; the answer must be the same
        // through any number of wrappers.
        EXPECT_TRUE(flowable::split_takes(*item));
        core::Canvas canvas(pts(600), pts(800));
        FrameState frame = frame_at(0);
        PlacementDecision d = decide_flowable_placement(frame, std::move(item), canvas);
        ASSERT_EQ(d.outcome, PlacementOutcome::Split);
        EXPECT_EQ(d.trace.reason, kReasonSplitToFit);
        ASSERT_NE(d.handed_back, nullptr);
        // The rest of the cut child carries a prime after its name and comes before the untouched
        // "b".
        EXPECT_EQ(names(*d.handed_back), "a' b ");
        // The first part was drawn: the piece of "a" at the frame's top.
        bool drew_first_part = false;
        for (const std::string& line : meta_lines(canvas.commands().list(), "a")) drew_first_part |= line.starts_with("a: ");
        EXPECT_TRUE(drew_first_part);
    }
    auto leaf = Block::make("leaf", 200, 100);
    // A block without children keeps its content when a split is refused, so the answer is no,
    // bare or wrapped.
    EXPECT_FALSE(flowable::split_takes(*leaf));
    EXPECT_FALSE(flowable::split_takes(flowable::MetaFlowable(std::move(leaf), flowable::MetaPairs{})));
}

}  // namespace
}  // namespace quirewell::paginate
