// The line layout of inline formatting contexts: the CSS-pixel snaps, line finishing (leaders, vertical
// alignment, the pixel rules) and the placement of items into lines with its cache.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake_flowables.h"
#include "flowable/collapsible_space_flowable.h"
#include "flowable/inline_block_layout_flowable.h"
#include "flowable/inline_layout.h"
#include "inline_fakes.h"

namespace {

using namespace quirewell::flowable;
using namespace quirewell::flowable::testing;
using Kind = InlineVerticalAlign::Kind;

// One CSS pixel is 0.75 pt, that is 750 thousandths, and a 64th of it is 11.71875, which is no
// whole number of thousandths. The multiple is therefore rounded after it is chosen: 751 needs 65
// steps, 761.72, and gives 762. Whole pixels need no rounding: 10001 lies between 13 and 14 of
// them, 9750 and 10500. The negative row shows that lengths below zero pass through unchanged.
TEST(InlineSnaps, CssPixelGrid) {
    struct Case {
        std::int64_t in;
        std::int64_t up, down, up64;
    };
    const Case cases[] = {
        {0, 0, 0, 0},
        {-10, -10, -10, -10},
        {1, 750, 0, 12},
        {750, 750, 750, 750},
        {751, 1500, 750, 762},
        {10001, 10500, 9750, 10008},
        {13000, 13500, 12750, 13008},
        // The longest length there is: the snaps up saturate, nothing wraps around.
        {2147483648000, 2147483648000, 2147483647500, 2147483648000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(snap_up_to_css_px(milli(c.in)).thousandths(), c.up);
        EXPECT_EQ(snap_down_to_css_px(milli(c.in)).thousandths(), c.down);
        EXPECT_EQ(snap_up_to_64th_css_px(milli(c.in)).thousandths(), c.up64);
    }
}

// ---- finishing one line ----

InlineBox text_box(double h, double baseline) {
    // Split into ascent and descent at the baseline, so (12, 9) reaches 9 above and 3 below it.
    // The x-height is what a Middle box on the same line is centred by.
    InlineBox box;
    box.alignment_baseline = pts(baseline);
    box.inline_baseline = pts(baseline);
    box.x_height = pts(5);
    box.font_metrics = PtPair{pts(baseline), pts(h - baseline)};
    box.height = pts(h);
    return box;
}

// An atomic box aligned by its `baseline` (its bottom edge when resting on the line).
InlineBox atomic_box(double h, double baseline, InlineVerticalAlign align = {}) {
    // Has neither an x-height nor font metrics, so it takes part in the line's baseline but gives
    // a Middle box nothing to centre on.
    InlineBox box;
    box.alignment_baseline = pts(baseline);
    box.inline_baseline = pts(baseline);
    box.align = align;
    box.height = pts(h);
    return box;
}

// For the kinds placed by the line's edges or middle; leaving both baselines empty keeps the box
// from contributing one to the line.
InlineBox plain_box(double h, Kind kind) {
    InlineBox box;
    box.align = InlineVerticalAlign::of(kind);
    box.height = pts(h);
    return box;
}

// Gathers the finished line together with the two running values that finish_inline_line updates
// through references.
struct FinishedLine {
    InlineLine line;
    Pt max_width;
    Pt total_height;
};

// Runs one line through finish_inline_line the way the placement loop would: boxes that point into
// a parallel item list, and a tallest height that already includes the strut. The items are mere
// placeholders, since the heights and baselines under test come from the boxes.
FinishedLine finish(std::vector<InlineBox> boxes, double strut, bool pixel_snap) {
    std::vector<InlineItem> items;
    Pt tallest = pts(strut);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        // Must match the position in `items`, because the boxes refer to their items by index.
        boxes[i].item_index = std::uint32_t(i);
        items.push_back(item(StubItem::box("i", 1, 1)));
        tallest = quirewell::core::pt_max(tallest, boxes[i].height);
    }
    std::vector<InlineLine> lines;
    FinishedLine out;
    // Starts above zero so that a test can tell adding the line's height from overwriting the
    // total.
    out.total_height = pts(100);
    finish_inline_line(InlineLineContext{items, pts(500), pixel_snap, pts(strut)}, lines, boxes, pts(40), tallest,
                       out.max_width, out.total_height);
    // Finishing takes the pending boxes over, leaving the vector empty for the next line.
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(lines.size(), 1u);
    out.line = lines.front();
    return out;
}

// Unsnapped, the content height is the largest reach above the baseline plus the largest reach
// below it, or the strut if that is taller. Text (12, 9) beside an image of 20 reaches 20 up and 3
// down, so 23; a box of 10 with baseline 8 shifted down by 3 reaches 5 up and 5 down, so with the
// text 9 + 5 = 14. A lone box of 10 raised by 4 reaches 14 up, and its bottom above the baseline
// takes nothing off.
TEST(FinishInlineLine, BaselinesAndHeightsInBothModes) {
    struct Case {
        std::string name;
        std::vector<InlineBox> boxes;
        double strut;
        std::optional<double> baseline;  // without snapping
        double content;
        double height;                           // without snapping
        std::optional<double> snapped_baseline;  // with snapping
        double snapped_height;
    };
    // Snapping does not round in one direction: 23 drops to 22.5, 13 grows to 13.5, and the 14 pt
    // strut keeps a height of 14 that is not on the pixel grid. Change a snapped height here only
    // together with the rule that produces it.
    const std::vector<Case> cases = {
        {"text beside a taller resting image", {text_box(12, 9), atomic_box(20, 20)}, 0, 20, 23, 23, 20, 22.5},
        {"text beside a shorter resting image", {text_box(12, 9), atomic_box(10, 10)}, 0, 10, 13, 13, 10, 13.5},
        {"the same with a 14 pt strut", {text_box(12, 9), atomic_box(10, 10)}, 14, 10, 14, 14, 10, 14},
        {"a box shifted down by 3", {text_box(12, 9), atomic_box(10, 8, shifted(3))}, 0, 9, 14, 14, 9, 14.25},
        {"a raised image", {text_box(12, 9), atomic_box(20.2, 20.2, shifted(-3))}, 0, 23.2, 26.2, 26.2, 23.2, 25.5},
        {"a Bottom box under a 40 pt strut", {plain_box(30.3, Kind::Bottom)}, 40, std::nullopt, 40, 40,
         std::nullopt, 39.75},
        {"only Top boxes", {plain_box(10.1, Kind::Top), plain_box(6, Kind::Top)}, 0, std::nullopt, 10.1, 10.1,
         std::nullopt, 10.5},
        {"a lone box raised above the baseline", {atomic_box(10, 10, shifted(-4))}, 0, 14, 14, 14, 14, 13.5},
        {"text alone dominates", {text_box(12, 9)}, 0, 9, 12, 12, 9, 12},
        {"a Middle box beside text with x-height 5", {text_box(12, 9), plain_box(30, Kind::Middle)}, 0, 17.5, 30,
         30, 18, 30},
        {"a Middle box without an x-height on the line", {atomic_box(10, 10), plain_box(30, Kind::Middle)}, 0, 10,
         30, 30, 10, 30},
    };
    for (const Case& c : cases) {
        // The boxes are passed by value, so the second run starts from the same unfinished boxes
        // as the first.
        for (const bool snap : {false, true}) {
            SCOPED_TRACE(c.name + (snap ? " (snapped)" : ""));
            const FinishedLine out = finish(c.boxes, c.strut, snap);
            const std::optional<double> baseline = snap ? c.snapped_baseline : c.baseline;
            // An assertion that stops the test, since the comparison below dereferences the line's
            // baseline. Lines made of Top or Bottom boxes alone have none.
            ASSERT_EQ(out.line.baseline.has_value(), baseline.has_value());
            if (baseline) {
                EXPECT_EQ(*out.line.baseline, pts(*baseline));
            }
            if (!snap) {
                EXPECT_EQ(out.line.content_height, pts(c.content));
            }
            EXPECT_EQ(out.line.height, pts(snap ? c.snapped_height : c.height));
            // The total has to grow by the snapped height when snapping is on, or the lines would
            // drift from the sum of their own heights.
            EXPECT_EQ(out.total_height, pts(100) + out.line.height);
            EXPECT_EQ(out.max_width, pts(40));
            EXPECT_FALSE(out.line.forced_break);
        }
    }
}

// A Middle box has its centre half an x-height above the baseline, so its top is 30 / 2 + 5 / 2 =
// 17.5 above it. With snapping that ascent goes up to the next whole pixel, 24 x 0.75 = 18, and
// the box must store the same value the line's baseline got. Without an x-height on the line there
// is nothing to store and the field stays empty.
TEST(FinishInlineLine, MiddleBoxKeepsTheAscentTheLineWasMeasuredWith) {
    const FinishedLine plain = finish({text_box(12, 9), plain_box(30, Kind::Middle)}, 0, false);
    EXPECT_EQ(plain.line.boxes[1].inline_baseline, pts(17.5));
    const FinishedLine snapped = finish({text_box(12, 9), plain_box(30, Kind::Middle)}, 0, true);
    EXPECT_EQ(snapped.line.boxes[1].inline_baseline, pts(18));
    const FinishedLine without = finish({atomic_box(10, 10), plain_box(30, Kind::Middle)}, 0, true);
    EXPECT_FALSE(without.line.boxes[1].inline_baseline.has_value());
}

// The shifted text has the largest metrics, 25 and 5, yet must not count. The line takes the
// maximum of each side over the two others: ascent from 9 and 10, descent from 3 and 4.
TEST(FinishInlineLine, FontMetricsComeFromBaselineBoxesOnly) {
    InlineBox shifted_text = text_box(30, 25);
    shifted_text.align = shifted(2);
    const FinishedLine out = finish({text_box(12, 9), text_box(14, 10), shifted_text}, 0, false);
    EXPECT_EQ(out.line.font_ascent, pts(10));
    EXPECT_EQ(out.line.font_descent, pts(4));
}

// The content takes 50 of 60, so three leaders share 10, or 10000 thousandths, which does not
// divide evenly. The shares are 3333, 3334 and 3333, so the last box ends exactly at 60000. Boxes
// after a leader move right by all the room given out before them: item 2 goes from 20000 to
// 23333.
TEST(FinishInlineLine, LeadersShareTheRoomLeft) {
    std::vector<InlineItem> items;
    std::vector<InlineBox> boxes;
    for (int i = 0; i < 5; ++i) {
        auto child = StubItem::box("i", 10, 10);
        child->leader = i % 2 == 1 || i == 4;  // items 1, 3 and 4 are leaders
        items.push_back(item(std::move(child)));
        InlineBox box = atomic_box(10, 10);
        box.x = pts(10 * i);
        box.width = pts(10);
        box.item_index = std::uint32_t(i);
        boxes.push_back(box);
    }
    std::vector<InlineLine> lines;
    Pt max_width, total;
    // finish_inline_line empties the vector it is given, and `boxes` is needed intact as the
    // expected value further down.
    std::vector<InlineBox> pending = boxes;
    finish_inline_line(InlineLineContext{items, pts(60), false, Pt{}}, lines, pending, pts(50), pts(10), max_width,
                       total);
    const std::vector<InlineBox>& placed = lines.at(0).boxes;
    const std::int64_t widths[] = {10000, 13333, 10000, 13334, 13333};
    const std::int64_t xs[] = {0, 10000, 23333, 33333, 46667};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(placed[i].width.thousandths(), widths[i]);
        EXPECT_EQ(placed[i].x.thousandths(), xs[i]);
    }
    // The filled line counts as wide as the room, not as the 50 of its content.
    EXPECT_EQ(max_width, pts(60));

    // An unbounded line and an overfull line are left as they are.
    for (const double avail : {1e9, 45.0}) {
        // A width of 1e9 is how an unbounded measurement arrives; filling it would make the
        // leaders enormous. At 45 the room left is -5, and sharing that out would shrink them.
        SCOPED_TRACE(avail);
        std::vector<InlineLine> other;
        Pt widest, height;
        pending = boxes;
        finish_inline_line(InlineLineContext{items, pts(avail), false, Pt{}}, other, pending, pts(50), pts(10),
                           widest, height);
        // Compares whole boxes, so a change to any field of one fails, not just to its position or
        // width.
        EXPECT_EQ(other.at(0).boxes, boxes);
        EXPECT_EQ(widest, pts(50));
    }
}

// ---- placing items into lines ----

std::unique_ptr<InlineBlockLayoutFlowable> context(std::vector<InlineItem> items, bool sole_content = false,
                                                   OptionalPt fixed = std::nullopt, bool no_wrap = false,
                                                   bool block_siblings = false) {
    // The constructor takes these in another order than this helper does: fixed height and no_wrap
    // come before sole_content. Two of them are bools, so a swap still compiles. In the tests
    // below, passing true for sole_content is what turns pixel snapping on.
    return std::make_unique<InlineBlockLayoutFlowable>(std::move(items), fixed, no_wrap, sole_content,
                                                       block_siblings);
}

// "index@x" per box and "|" between lines.
std::string placement(const InlineLayout& layout) {
    // Leaves out widths and heights, so those need checks of their own. A line without boxes
    // prints "-", which keeps it visible and also keeps `out` non-empty, so the separator before
    // the next line is not lost.
    std::string out;
    for (const InlineLine& line : layout.lines) {
        if (!out.empty()) out += " | ";
        std::string boxes;
        for (const InlineBox& box : line.boxes) {
            if (!boxes.empty()) boxes += ' ';
            boxes += std::to_string(box.item_index) + "@" + std::to_string(box.x.thousandths());
        }
        out += boxes.empty() ? "-" : boxes;
        if (line.forced_break) out += " (br)";
    }
    return out;
}

// Has no size; its only effect is the height it answers. In a placement its index never shows up,
// only the "(br)" on the line it ends.
std::unique_ptr<StubItem> forced_break(double h) {
    auto br = StubItem::box("br", 0, 0);
    br->forced = pts(h);
    return br;
}

// Height, baseline and x-height equal those of the 12 pt texts used here, so a space never changes
// a line's height or baseline, only its width.
std::unique_ptr<CollapsibleSpaceFlowable> collapsible_space(double w) {
    CollapsibleSpaceMetrics m;
    m.width = pts(w);
    m.height = pts(12);
    m.baseline = pts(9);
    m.inline_baseline = pts(9);
    m.x_height = pts(5);
    return std::make_unique<CollapsibleSpaceFlowable>(m);
}

// Each case runs without snapping and with the default alignment, so positions are plain sums of
// widths. Items that disappear, such as breaks and dropped spaces, leave gaps in the indices,
// which is how the expected strings show them.
TEST(InlineBlockLayout, PlacesItemsIntoLines) {
    struct Case {
        std::string name;
        std::function<std::vector<InlineItem>()> items;
        double avail;
        bool no_wrap;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"no items", [] { return std::vector<InlineItem>{}; }, 100, false, ""},
        {"an item wider than the line stays alone at 0",
         [] {
             // An overfull item does not first produce an empty line, and the following item
             // cannot join it since 150 is already past 100.
             std::vector<InlineItem> v;
             v.push_back(item(StubItem::box("a", 150, 10)));
             v.push_back(item(StubItem::box("b", 20, 10)));
             return v;
         },
         100, false, "0@0 | 1@0"},
        {"breaks when the next box passes the width",
         [] {
             // Two boxes reach 80; a third would end at 120, so it opens the next line at 0.
             std::vector<InlineItem> v;
             for (int i = 0; i < 3; ++i) v.push_back(item(StubItem::box("a", 40, 10)));
             return v;
         },
         100, false, "0@0 1@40000 | 2@0"},
        {"exactly the available width fits",
         [] {
             // 50 + 50 equals the width, so only a sum beyond it may break the line.
             std::vector<InlineItem> v;
             for (int i = 0; i < 2; ++i) v.push_back(item(StubItem::box("a", 50, 10)));
             return v;
         },
         100, false, "0@0 1@50000"},
        {"no_wrap keeps one line until a forced break",
         [] {
             // The third box ends at 120, past the width of 100, and still stays. Item 3 is the
             // break, so the second line begins with index 4.
             std::vector<InlineItem> v;
             for (int i = 0; i < 3; ++i) v.push_back(item(StubItem::box("a", 40, 10)));
             v.push_back(item(forced_break(12)));
             v.push_back(item(StubItem::box("b", 40, 10)));
             return v;
         },
         100, true, "0@0 1@40000 2@80000 (br) | 4@0"},
        {"two forced breaks in a row make one empty line",
         [] {
             // The first break closes the line that holds the box. The second finds no boxes
             // waiting and therefore yields a line of its own, shown as "-".
             std::vector<InlineItem> v;
             v.push_back(item(StubItem::box("a", 40, 10)));
             v.push_back(item(forced_break(12)));
             v.push_back(item(forced_break(12)));
             v.push_back(item(StubItem::box("b", 40, 10)));
             return v;
         },
         100, false, "0@0 (br) | - (br) | 3@0"},
        {"letter-spacing is owed before an image, not after it",
         [] {
             // The first text ends at 20 and owes 2, so the image starts at 22. The image owes
             // nothing, so the second text starts right at 32. That text ends at 52 and the plain
             // box starts there: being neither text nor replaced, it does not collect the 2 still
             // owed.
             std::vector<InlineItem> v;
             auto text = StubItem::text("t", 20, 12, 9);
             text->letter_spacing = pts(2);
             v.push_back(item(std::move(text)));
             v.push_back(item(StubItem::image("img", 10, 10)));
             auto more = StubItem::text("u", 20, 12, 9);
             more->letter_spacing = pts(2);
             v.push_back(item(std::move(more)));
             v.push_back(item(StubItem::box("plain", 5, 5)));
             return v;
         },
         100, false, "0@0 1@22000 2@32000 3@52000"},
        {"a collapsible space hangs where the line breaks and never begins a line",
         [] {
             // Words of 47.5 and spaces of 5: the second word ends exactly at the line's end, the space after it
             // does not fit and goes; on the next line the space after the third word fits but the fourth word does
             // not, so the space is left out of the line it ends.
             std::vector<InlineItem> v;
             for (const double w : {47.5, 47.5, 90.0, 10.0}) {
                 // Puts a space before every word but the first, so words have even indices and
                 // spaces odd ones. Missing from the expected string are 3, which did not fit, and
                 // 5, which was taken back out.
                 if (!v.empty()) v.push_back(item(collapsible_space(5)));
                 v.push_back(item(StubItem::text("w", w, 12, 9)));
             }
             return v;
         },
         100, false, "0@0 1@47500 2@52500 | 4@0 | 6@0"},
        {"text widens to its natural width up to the line",
         [] {
             // The first text widens from 10 to 30. The second would widen to 300 but is capped at
             // the line's 100, so it no longer fits beside the first and fills a line alone. Had
             // it kept its wrapped width of 10, it would have stood at 30 on the first line.
             std::vector<InlineItem> v;
             auto text = StubItem::text("t", 10, 12, 9);
             text->natural = pts(30);
             v.push_back(item(std::move(text)));
             auto wide = StubItem::text("w", 10, 12, 9);
             wide->natural = pts(300);
             v.push_back(item(std::move(wide)));
             v.push_back(item(StubItem::box("b", 5, 5)));
             return v;
         },
         100, false, "0@0 | 1@0 | 2@0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto flowable = context(c.items(), false, std::nullopt, c.no_wrap);
        EXPECT_EQ(placement(inline_block_layout(*flowable, pts(c.avail))), c.expected);
    }
}

// The width key is the available width in thousandths, and it is recorded even if there was
// nothing to lay out, so an empty layout is still tied to the width it was asked for.
TEST(InlineBlockLayout, EmptyLayoutHasNoSize) {
    const auto flowable = context({});
    const InlineLayout layout = inline_block_layout(*flowable, pts(100));
    EXPECT_TRUE(layout.lines.empty());
    EXPECT_EQ(layout.width, Pt{});
    EXPECT_EQ(layout.height, Pt{});
    EXPECT_EQ(layout.width_key, 100000);
}

// The break's 12.2 exceeds both the 10 of the box and the fixed 11, so it decides the height of
// either line. With snapping, the line without boxes goes up to the next pixel: 17 x 0.75 = 12.75.
TEST(InlineBlockLayout, ForcedBreakLinesAndTheStrut) {
    for (const bool snap : {false, true}) {
        SCOPED_TRACE(snap);
        std::vector<InlineItem> v;
        v.push_back(item(StubItem::box("a", 40, 10)));
        v.push_back(item(forced_break(12.2)));
        v.push_back(item(forced_break(12.2)));
        const auto flowable = context(std::move(v), snap, pts(11));
        const InlineLayout layout = inline_block_layout(*flowable, pts(100));
        ASSERT_EQ(layout.lines.size(), 2u);
        // The first break ends the line of boxes and counts towards its height; the second is a line of its own.
        EXPECT_EQ(layout.lines[0].content_height, pts(12.2));
        EXPECT_TRUE(layout.lines[1].boxes.empty());
        EXPECT_FALSE(layout.lines[1].baseline.has_value());
        EXPECT_EQ(layout.lines[1].height, snap ? pts(12.75) : pts(12.2));
        // Holds in both modes because the total adds up line heights after snapping, not content
        // heights.
        EXPECT_EQ(layout.height, layout.lines[0].height + layout.lines[1].height);
    }
}

// The fit test adds the raw widths, 2 x 10.001 = 20.002, exactly the room there is. Each box then
// occupies its width rounded up to a 64th of a pixel, 10.008, so the layout reports 20.016, more
// than was available. Testing the fit with the rounded widths would push the second word onto a
// new line.
TEST(InlineBlockLayout, SnappedWidthsOccupyMoreThanTheFitTestSees) {
    std::vector<InlineItem> v;
    for (int i = 0; i < 2; ++i) {
        auto text = StubItem::text("t", 10.001, 12, 9);
        v.push_back(item(std::move(text)));
    }
    const auto snapped = context(std::move(v), true);
    const InlineLayout layout = inline_block_layout(*snapped, pts(20.002));
    ASSERT_EQ(layout.lines.size(), 1u);
    EXPECT_EQ(layout.lines[0].boxes[0].width, pts(10.008));
    EXPECT_EQ(layout.lines[0].boxes[1].x, pts(10.008));
    EXPECT_EQ(layout.width, pts(20.016));
}

TEST(InlineBlockLayout, BaselineFieldsOfTheBoxes) {
    std::vector<InlineItem> v;
    auto text = StubItem::text("t", 20, 24, 20);
    // Makes the first baseline differ from the last, 20, so the test can tell which of the two the
    // alignment used.
    text->first = pts(9);
    v.push_back(item(std::move(text)));
    auto shifted_box = StubItem::box("s", 10, 10);
    shifted_box->inline_base = pts(7.9);
    v.push_back(item(std::move(shifted_box), shifted(2)));
    v.push_back(item(StubItem::box("m", 10, 10), aligned(Kind::Top)));
    // With block siblings the text aligns by its first baseline, 9, and without them by its last,
    // 20. Its font metrics stay (20, 4) either way.
    for (const bool siblings : {false, true}) {
        for (const bool snap : {false, true}) {
            SCOPED_TRACE(std::to_string(siblings) + std::to_string(snap));
            // The context takes its items by value and keeps them, so each of the four runs needs
            // its own list.
            std::vector<InlineItem> copy = v;
            const auto flowable = context(std::move(copy), snap, std::nullopt, false, siblings);
            const InlineLine line = inline_block_layout(*flowable, pts(100)).lines.at(0);
            EXPECT_EQ(line.boxes[0].alignment_baseline, siblings ? pts(9) : pts(20));
            EXPECT_EQ(line.boxes[0].x_height, pts(5));
            // No baseline answers: the box height stands in for the alignment baseline.
            EXPECT_EQ(line.boxes[1].alignment_baseline, pts(10));
            // Snapping takes the inline baseline down to a whole pixel, 7.9 to 7.5, while the
            // alignment baseline of the same box stays at 10.
            EXPECT_EQ(line.boxes[1].inline_baseline, snap ? pts(7.5) : pts(7.9));
            // A box aligned to the top is placed by its edge, so it must carry no baseline that
            // could affect the line.
            EXPECT_FALSE(line.boxes[2].alignment_baseline.has_value());
            EXPECT_FALSE(line.boxes[2].inline_baseline.has_value());
            EXPECT_EQ(line.boxes[0].font_metrics, (PtPair{pts(20), pts(4)}));
        }
    }
}

// The second box starts at 30 + 5 = 35 and ends at 65. A third would need 65 + 5 + 30 = 100 of 70,
// so it wraps, and it starts at 0 because the gap is not applied at the start of a line.
TEST(InlineBlockLayout, TheItemGapSeparatesBoxes) {
    std::vector<InlineItem> v;
    for (int i = 0; i < 3; ++i) v.push_back(item(StubItem::box("a", 30, 10)));
    const auto gapped = context(std::move(v))->with_item_gap(pts(5));
    EXPECT_EQ(placement(inline_block_layout(*gapped, pts(70))), "0@0 1@35000 | 2@0");
}

// Words of 20 with spaces of 5 in a line of 80: "a b c | d e" (widths 70 and 45), a forced break after them,
// then "f g" (45).
std::vector<InlineItem> aligned_words() {
    // The number and order of the items matter, since the tests below refer to them by index.
    std::vector<InlineItem> v;
    const auto words = [&](int n) {
        for (int i = 0; i < n; ++i) {
            if (i > 0) v.push_back(item(collapsible_space(5)));
            v.push_back(item(StubItem::text("w", 20, 12, 9)));
        }
    };
    words(3);
    // Fits on the first line at first, 70 + 5 = 75 of 80, and is dropped once the next word turns
    // out not to fit.
    v.push_back(item(collapsible_space(5)));
    words(2);
    v.push_back(item(forced_break(12)));
    words(2);
    return v;
}

// The room left is 10 on the first line and 35 on the other two. Centering moves them by 5 and
// 17.5, going right by 10 and 35. Justifying gives each of the first line's two spaces 5 more, so
// the words start at 0, 30 and 60; justify-all gives the single space of a later line all 35, so
// its second word starts at 20 + 40 = 60. With 255 as the second value the last lines follow the
// first value, as the center and right cases show.
TEST(InlineBlockLayout, LinesAlignBetweenTheEdges) {
    struct Case {
        std::string name;
        InlineLineAlignment alignment;
        std::string expected;
    };
    // Items: 0 a, 1 sp, 2 b, 3 sp, 4 c, 5 sp (hangs), 6 d, 7 sp, 8 e, 9 br, 10 f, 11 sp, 12 g.
    const std::vector<Case> cases = {
        {"left", {0, 255, 0}, "0@0 1@20000 2@25000 3@45000 4@50000 | 6@0 7@20000 8@25000 (br) | 10@0 11@20000 12@25000"},
        {"center: half the room left, the hanging space takes none", {1, 255, 0},
         "0@5000 1@25000 2@30000 3@50000 4@55000 | 6@17500 7@37500 8@42500 (br) | 10@17500 11@37500 12@42500"},
        {"right", {2, 255, 0},
         "0@10000 1@30000 2@35000 3@55000 4@60000 | 6@35000 7@55000 8@60000 (br) | 10@35000 11@55000 12@60000"},
        {"justify stretches the spaces; the line before a break and the last line go to the start", {3, 0, 0},
         "0@0 1@20000 2@30000 3@50000 4@60000 | 6@0 7@20000 8@25000 (br) | 10@0 11@20000 12@25000"},
        {"justify in rtl: the last lines go right", {3, 2, 2},
         "0@0 1@20000 2@30000 3@50000 4@60000 | 6@35000 7@55000 8@60000 (br) | 10@35000 11@55000 12@60000"},
        {"justify-all justifies every line", {3, 3, 0},
         "0@0 1@20000 2@30000 3@50000 4@60000 | 6@0 7@20000 8@60000 (br) | 10@0 11@20000 12@60000"},
        {"text-align-last center", {0, 1, 0},
         "0@0 1@20000 2@25000 3@45000 4@50000 | 6@17500 7@37500 8@42500 (br) | 10@17500 11@37500 12@42500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A flowable of its own for each case, so no layout cached under another alignment can be
        // returned.
        auto flowable = context(aligned_words());
        flowable->set_line_alignment(c.alignment);
        EXPECT_EQ(placement(inline_block_layout(*flowable, pts(80))), c.expected);
        // Measuring at an unbounded width aligns nothing.
        EXPECT_EQ(inline_block_layout(*flowable, pts(1e9)).lines[0].boxes[0].x, Pt{});
    }
}

// Justification leaves the final line at the start, and a split must not make the head's last line
// look final. The head is marked as continuing, which is why its second line is stretched too.
TEST(InlineBlockLayout, TheLastLineOfASplitHeadIsJustifiedLikeTheOthers) {
    // Four lines of "a b c" (70 of 80), split after two.
    std::vector<InlineItem> v;
    for (int i = 0; i < 12; ++i) {
        if (i > 0) v.push_back(item(collapsible_space(5)));
        v.push_back(item(StubItem::text("w", 20, 12, 9)));
    }
    auto whole = context(std::move(v));
    whole->set_line_alignment({3, 0, 0});
    // Each line is 12 high, so 25 has room for two of them (24) but not for a third.
    const SplitResult parts = whole->split(pts(80), pts(25));
    ASSERT_TRUE(parts.has_value());
    // A cast to a reference throws if a part has another type, so the test fails here instead of
    // going on with a null pointer.
    const auto& head = dynamic_cast<const InlineBlockLayoutFlowable&>(*parts->fits);
    const auto& rest = dynamic_cast<const InlineBlockLayoutFlowable&>(*parts->rest);
    EXPECT_TRUE(head.continues());
    EXPECT_FALSE(rest.continues());
    const InlineLayout top = inline_block_layout(head, pts(80));
    const InlineLayout bottom = inline_block_layout(rest, pts(80));
    ASSERT_EQ(top.lines.size(), 2u);
    ASSERT_EQ(bottom.lines.size(), 2u);
    // The head ends with the space before the rest's first word: it hangs and the third word ends the line.
    ASSERT_EQ(top.lines[1].boxes.size(), 6u);
    // Stretched, the third word starts at 20 + 10 + 20 + 10 = 60 and ends at the edge. The
    // trailing space stays in the list as a sixth box but must take no share of the 10 of room.
    EXPECT_EQ(top.lines[1].boxes[4].x, pts(60));
    EXPECT_EQ(bottom.lines[0].boxes.back().x, pts(60));
    // The true last line goes to the start, so its third word keeps the unstretched position, 50.
    EXPECT_EQ(bottom.lines[1].boxes.back().x, pts(50));
}

// Justifying changes the boxes themselves, not just their positions: the widened space is what
// moves the next word.
TEST(InlineBlockLayout, JustifiedSpacesWidenAndOverfullLinesStay) {
    auto flowable = context(aligned_words());
    flowable->set_line_alignment({3, 0, 0});
    const InlineLayout layout = inline_block_layout(*flowable, pts(80));
    // 10 of room shared by two spaces: each 5 + 5.
    EXPECT_EQ(layout.lines[0].boxes[1].width, pts(10));
    EXPECT_EQ(layout.lines[0].boxes[3].width, pts(10));
    // The widest line is still the content's, not the stretched one.
    EXPECT_EQ(layout.width, pts(70));
    // A line wider than the room (one word of 20 in 15) is neither moved nor shrunk.
    auto narrow = context(aligned_words());
    // Right alignment would move the word by 15 - 20 = -5, past the line's start, so an overfull
    // line has to stay at 0.
    narrow->set_line_alignment({2, 255, 0});
    EXPECT_EQ(inline_block_layout(*narrow, pts(15)).lines[0].boxes[0].x, Pt{});
}

// The cache holds one layout, so asking for another width replaces it. The widths 100, 100, 50,
// 100 give a miss, a hit, a miss and a miss again, which makes 1 hit and 3 misses; a cache with an
// entry per width would count 2 hits.
TEST(InlineBlockLayout, OneCachedLayoutPerFlowable) {
    std::vector<InlineItem> v;
    for (int i = 0; i < 3; ++i) v.push_back(item(StubItem::box("a", 40, 10)));
    const auto flowable = context(std::move(v));
    const InlineLayout first = inline_block_layout(*flowable, pts(100));
    const InlineLayout again = inline_block_layout(*flowable, pts(100));
    EXPECT_EQ(first, again);
    EXPECT_EQ(flowable->layout_cache().stats().hits, 1u);
    const InlineLayout narrow = inline_block_layout(*flowable, pts(50));
    // Two boxes of 40 do not fit in 50, so each takes a line, which proves that the layout for 100
    // was not handed back.
    EXPECT_EQ(narrow.lines.size(), 3u);
    // The result is dropped on purpose; the call is there for its effect on the counters.
    inline_block_layout(*flowable, pts(100));
    EXPECT_EQ(flowable->layout_cache().stats().hits, 1u);
    EXPECT_EQ(flowable->layout_cache().stats().misses, 3u);
}

}  // namespace
