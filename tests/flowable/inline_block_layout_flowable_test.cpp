// The inline formatting context flowable: its measuring and queries over the cached line layout, the footnote
// split, the copies and the drawing of each line's boxes by their alignment.

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/canvas.h"
#include "fake_flowables.h"
#include "flowable/collapsible_space_flowable.h"
#include "flowable/inline_block_layout_flowable.h"
#include "flowable/inline_child.h"
#include "flowable/layout_span.h"
#include "inline_fakes.h"
#include "flowable/text_run.h"

namespace {

using namespace quirewell::flowable;
using namespace quirewell::flowable::testing;
using quirewell::core::Canvas;
using Kind = InlineVerticalAlign::Kind;

// The third flag goes in as the constructor's fourth argument, which
// SplitRestStartsWithTheLinesItWouldLayOut switches to run with and without pixel snapping. The
// second and last constructor arguments stay fixed, so a test that needs a gap or a line alignment
// applies it afterwards through with_item_gap or set_line_alignment.
std::unique_ptr<InlineBlockLayoutFlowable> context(std::vector<InlineItem> items, bool no_wrap = false,
                                                   bool sole_content = false) {
    return std::make_unique<InlineBlockLayoutFlowable>(std::move(items), std::nullopt, no_wrap, sole_content, false);
}

// Children may be of different types, such as a StubItem beside an ExtentSeen. The comma fold runs
// left to right, so items keep the order of the arguments, and the tests that index the items or
// the drawn lines depend on that. Each child gets the default alignment of item(); tests that need
// another one build their vector by hand.
template <typename... Children>
std::vector<InlineItem> items_of(Children... children) {
    std::vector<InlineItem> items;
    (items.push_back(item(std::move(children))), ...);
    return items;
}

// Draws on a fresh canvas, so the returned records come from this one call and stand in paint
// order. A stub's record reads name, x, y, width, height in thousandths of a point: a 300 pt wide
// box shows as 300000.
std::vector<std::string> draw_lines(const Flowable& f, Pt x, Pt y, Pt w, Pt h) {
    Canvas canvas(pts(600), pts(800));
    f.draw(canvas, x, y, w, h);
    return meta_lines(canvas);
}

// With no_wrap both boxes stay on one line, 80 + 80 = 160 pt wide and as tall as the taller one,
// 20 pt. At 100 pt the reported width is cut to 100, at 200 pt it stays 160. The available height
// of 5 pt does not limit the result.
TEST(InlineBlockLayoutFlowable, WrapReportsTheLinesClampedToTheWidth) {
    const auto f = context(items_of(StubItem::box("a", 80, 10), StubItem::box("b", 80, 20)), true);
    EXPECT_EQ(f->wrap(pts(100), pts(5)), (Size{pts(100), pts(20)}));
    EXPECT_EQ(f->wrap(pts(200), pts(5)), (Size{pts(160), pts(20)}));
    EXPECT_EQ(f->wrap_item_with_extent(pts(200), pts(7), pts(5)), (Size{pts(160), pts(20)}));
}

TEST(InlineBlockLayoutFlowable, FirstAndLastBaselines) {
    // Line 1: a Top box only (no baseline); line 2: text with baseline 9; line 3: a Top box.
    auto first = StubItem::box("top", 50, 10);
    auto text = StubItem::text("t", 50, 12, 9);
    auto last = StubItem::box("top2", 50, 6);
    std::vector<InlineItem> items;
    items.push_back(item(std::move(first), aligned(Kind::Top)));
    items.push_back(item(std::move(text)));
    items.push_back(item(std::move(last), aligned(Kind::Top)));
    const auto f = context(std::move(items));
    EXPECT_FALSE(f->first_baseline(pts(60)).has_value());
    EXPECT_EQ(f->last_baseline(pts(60)), pts(19));
    EXPECT_EQ(f->inline_baseline(pts(60)), pts(19));
    EXPECT_EQ(f->first_baseline(pts(200)), pts(9));
    EXPECT_FALSE(context({})->last_baseline(pts(60)).has_value());
}

// Minimum widths are set to half of the natural ones, so a wrong query shows up as a wrong number:
// for 30 and 50 the naturals sum to 80 and the minimums are 15 and 25.
TEST(InlineBlockLayoutFlowable, WidthQueriesWalkTheItems) {
    const auto with = [](double a, double b, bool br, bool no_wrap = false) {
        std::vector<InlineItem> items;
        auto first = StubItem::box("a", 1, 1);
        first->natural = pts(a);
        first->min_content = pts(a / 2);
        items.push_back(item(std::move(first)));
        // The break carries no natural width either, yet it does not void the answer as an
        // ordinary item without one does. It ends a segment, and the widest segment counts.
        if (br) {
            auto brk = StubItem::box("br", 0, 0);
            brk->forced = pts(12);
            items.push_back(item(std::move(brk)));
        }
        auto second = StubItem::box("b", 1, 1);
        second->natural = pts(b);
        second->min_content = pts(b / 2);
        items.push_back(item(std::move(second)));
        auto floated = StubItem::box("float", 1, 1);
        floated->out_of_flow = true;  // skipped, although it has no natural width
        items.push_back(item(std::move(floated)));
        return context(std::move(items), no_wrap);
    };
    // Without a break the items add up, 30 + 50 = 80. With one, each is its own segment and the
    // larger wins: 50 here and 70 in the next check, where the 1 pt passed to max_content_width
    // does not limit the answer.
    EXPECT_EQ(with(30, 50, false)->natural_width(), pts(80));
    EXPECT_EQ(with(30, 50, true)->natural_width(), pts(50));
    EXPECT_EQ(with(70, 50, true)->max_content_width(pts(1)), pts(70));
    // Lines break between items: the widest item's own minimum; a context that never wraps sums its segment.
    EXPECT_EQ(with(30, 50, false)->min_content_width(pts(100)), pts(25));
    // No wrapping means the minimums of a segment add up, 15 + 25 = 40. A forced break still
    // separates the segments under no_wrap, so the line after this one is back to max(15, 25) =
    // 25.
    EXPECT_EQ(with(30, 50, false, true)->min_content_width(pts(100)), pts(40));
    EXPECT_EQ(with(30, 50, true, true)->min_content_width(pts(100)), pts(25));
    // The gap counts once, between the two items in flow: 30 + 4 + 50 = 84. The float after them
    // adds neither width nor a second gap, and a negative gap adds nothing instead of pulling the
    // items together.
    EXPECT_EQ(with(30, 50, false)->with_item_gap(pts(4))->natural_width(), pts(84));
    EXPECT_EQ(with(30, 50, false)->with_item_gap(pts(-4))->natural_width(), pts(80));
    EXPECT_EQ(context({})->natural_width(), Pt{});

    // One item in flow that cannot tell its natural width leaves the whole context without an
    // answer, even though its neighbour knows its own. This differs from an empty context, which
    // answers zero.
    auto missing = StubItem::box("none", 1, 1);
    auto present = StubItem::box("some", 1, 1);
    present->natural = pts(10);
    EXPECT_FALSE(context(items_of(std::move(present), std::move(missing)))->natural_width().has_value());
}

// Where lines may break, the widest piece decides, max(30, 50) = 50; under no_wrap the pieces add
// up to 80. The silent item sits between the two to show that it neither ends the sum nor voids
// it, unlike a missing natural width. If no item answers, there is no result.
TEST(InlineBlockLayoutFlowable, MaxUnbreakableWidth) {
    const auto make = [](bool no_wrap) {
        auto a = StubItem::box("a", 1, 1);
        a->unbreakable = pts(30);
        auto b = StubItem::box("b", 1, 1);
        b->unbreakable = pts(50);
        auto c = StubItem::box("c", 1, 1);  // no answer: skipped
        return context(items_of(std::move(a), std::move(c), std::move(b)), no_wrap);
    };
    EXPECT_EQ(make(false)->max_unbreakable_width(pts(100)), pts(50));
    EXPECT_EQ(make(true)->max_unbreakable_width(pts(100)), pts(80));
    EXPECT_FALSE(context(items_of(StubItem::box("x", 1, 1)))->max_unbreakable_width(pts(1)).has_value());
}

// The stub's letter_spacing feeds this query. The returned value is the last item's, 2 and not 1,
// but the first item has to answer as well, so a missing value at either end gives nothing. An
// empty context gives nothing too.
TEST(InlineBlockLayoutFlowable, LastLineBaselineNeedsTheFirstItemToAnswer) {
    const auto make = [](OptionalPt first, OptionalPt last) {
        auto a = StubItem::box("a", 1, 1);
        a->letter_spacing = first;
        auto b = StubItem::box("b", 1, 1);
        b->letter_spacing = last;
        return context(items_of(std::move(a), std::move(b)));
    };
    EXPECT_EQ(make(pts(1), pts(2))->last_line_baseline(), pts(2));
    EXPECT_FALSE(make(pts(1), std::nullopt)->last_line_baseline().has_value());
    EXPECT_FALSE(make(std::nullopt, pts(2))->last_line_baseline().has_value());
    EXPECT_FALSE(context({})->last_line_baseline().has_value());
}

// At 100 pt the two 40 pt boxes share a line, so equal extents give one answer, while 7 against 8
// gives none. At 50 pt each box has its own line and even equal extents are not reported.
TEST(InlineBlockLayoutFlowable, FirstLineExtentOnlyForOneLineThatAgrees) {
    const auto make = [](double a, double b) {
        auto x = StubItem::box("a", 40, 10);
        x->line_extent = pts(a);
        auto y = StubItem::box("b", 40, 10);
        y->line_extent = pts(b);
        return context(items_of(std::move(x), std::move(y)));
    };
    EXPECT_EQ(make(7, 7)->first_line_extent(pts(100)), pts(7));
    EXPECT_FALSE(make(7, 8)->first_line_extent(pts(100)).has_value());
    EXPECT_FALSE(make(7, 7)->first_line_extent(pts(50)).has_value());  // two lines
}

// Footnotes are joined in item order: index 0 comes from the first child, 1 and 2 from the second.
// One child with a flag is enough for the context to report it. Being replaced is the exception to
// keep apart: the context contains a replaced child but is not replaced itself.
TEST(InlineBlockLayoutFlowable, FlagsAndFootnotesComeFromTheChildren) {
    auto a = StubItem::box("a", 1, 1);
    a->notes = {FootnotePolicy::Auto};
    auto b = StubItem::box("b", 1, 1);
    b->notes = {FootnotePolicy::Line, FootnotePolicy::Block};
    b->replaced = true;
    b->complex = true;
    b->decorated = true;
    const auto f = context(items_of(std::move(a), std::move(b)));
    const FootnoteList notes = f->footnotes();
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[1].policy, FootnotePolicy::Line);
    EXPECT_TRUE(f->contains_replaced());
    EXPECT_TRUE(f->has_complex_layout());
    EXPECT_TRUE(f->has_text_decoration());
    EXPECT_FALSE(f->contains_out_of_flow());
    EXPECT_FALSE(f->is_replaced());
}

TEST(InlineBlockLayoutFlowable, WithoutFootnotesCutsBeforeTheLineOfALineCall) {
    // Three 40 pt items per 100 pt line: lines [0 1] [2 3] [4].
    const auto make = [](std::size_t call_at, FootnotePolicy policy) {
        std::vector<InlineItem> items;
        for (std::size_t i = 0; i < 5; ++i) {
            auto child = StubItem::box("i" + std::to_string(i), 40, 10);
            if (i == call_at) child->notes = {policy};
            items.push_back(item(std::move(child)));
        }
        return context(std::move(items));
    };
    // The call in item 3 lies on the second line, so the cut goes before item 2, where that line
    // starts, and not before the item itself. Items 0 and 1 stay and the call moves to the rest
    // with items 2 to 4.
    SplitResult cut = make(3, FootnotePolicy::Line)->without_footnotes(pts(100));
    ASSERT_TRUE(cut.has_value());
    const auto& first = dynamic_cast<const InlineBlockLayoutFlowable&>(*cut->fits);
    const auto& rest = dynamic_cast<const InlineBlockLayoutFlowable&>(*cut->rest);
    EXPECT_EQ(first.items().size(), 2u);
    EXPECT_EQ(rest.items().size(), 3u);
    // Each part holds a different item range, so the lines cached for one would be wrong for the
    // other.
    EXPECT_NE(&first.layout_cache(), &rest.layout_cache());
    EXPECT_EQ(rest.footnotes().size(), 1u);

    // The parts of a split share the list and its footnote index; the rest that asks first finds its own.
    std::vector<InlineItem> eight;
    for (std::size_t i = 0; i < 8; ++i) {
        auto child = StubItem::box("n" + std::to_string(i), 40, 10);
        if (i == 1 || i == 6) child->notes = {FootnotePolicy::Auto};
        eight.push_back(item(std::move(child)));
    }
    // The eight items make four lines of 10 pt, and 25 pt holds two of them, so items 0 to 3 stay
    // and 4 to 7 move on. The calls in items 1 and 6 then fall one to each part. The context is a
    // temporary that is gone after this statement, so the parts must keep the shared list alive
    // themselves.
    const SplitResult halves = context(std::move(eight))->split(pts(100), pts(25));
    ASSERT_TRUE(halves.has_value());
    ASSERT_EQ(halves->rest->footnotes().size(), 1u);
    EXPECT_EQ(halves->fits->footnotes().size(), 1u);

    EXPECT_FALSE(make(1, FootnotePolicy::Line)->without_footnotes(pts(100)).has_value());   // first line
    EXPECT_FALSE(make(3, FootnotePolicy::Auto)->without_footnotes(pts(100)).has_value());
    EXPECT_FALSE(make(3, FootnotePolicy::Block)->without_footnotes(pts(100)).has_value());
    // No item has index 9, so none of the five gets a note and there is no line to cut before.
    EXPECT_FALSE(make(9, FootnotePolicy::Line)->without_footnotes(pts(100)).has_value());   // no call
    // All items on one line: the call's line starts with the first item.
    EXPECT_FALSE(make(3, FootnotePolicy::Line)->without_footnotes(pts(300)).has_value());
}

TEST(InlineBlockLayoutFlowable, SplitsBetweenLinesKeepingOrphansAndWidows) {
    // Two 40 pt items of height 10 per 100 pt line; `lines` lines, an empty forced-break line after line `br`.
    const auto make = [](std::size_t lines, std::size_t br) {
        std::vector<InlineItem> items;
        for (std::size_t i = 0; i < 2 * lines; ++i) {
            items.push_back(item(StubItem::box("i" + std::to_string(i), 40, 10)));
            // Counted from zero, line `br` is complete once its second item is in. The first break
            // ends that line, and the second stands alone on a new one, giving the empty 10 pt
            // line. A `br` of 99 matches no item, so those cases have no breaks.
            if (i + 1 == 2 * (br + 1)) {
                for (int k = 0; k < 2; ++k) {
                    auto forced = StubItem::box("br", 0, 0);
                    forced->forced = pts(10);
                    items.push_back(item(std::move(forced)));
                }
            }
        }
        return context(std::move(items));
    };
    struct Case {
        std::string name;
        std::size_t lines, br;
        double avail_h;
        std::optional<std::size_t> first_items;  // items kept by the first part; nothing: no split
    };
    // Lines are 10 pt high, so 35 pt holds three of them, which is 6 items. At 55 pt five of six
    // lines fit, but one would be left over, so the cut moves up to four lines, 8 items. The last
    // case also gives 6: four boxes on two lines plus the two breaks.
    const Case cases[] = {
        {"three lines fit of six", 6, 99, 35, 6},
        {"everything fits", 6, 99, 60, std::nullopt},
        {"one line is fewer than two orphans", 6, 99, 15, std::nullopt},
        {"five fit, but two widows must move", 6, 99, 55, 8},
        {"three lines of three cannot leave two widows and keep two orphans", 3, 99, 25, std::nullopt},
        // Lines: [0 1] [2 3 br] [br] [4 5] ...: the empty third line cannot begin the rest, and keeping only
        // the first line would leave fewer than two orphans.
        {"never before an empty line", 6, 1, 25, std::nullopt},
        {"after an empty line, before the next boxes", 6, 1, 35, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto f = make(c.lines, c.br);
        const SplitResult parts = f->split(pts(100), pts(c.avail_h));
        ASSERT_EQ(parts.has_value(), c.first_items.has_value());
        if (!parts) continue;
        const auto& first = dynamic_cast<const InlineBlockLayoutFlowable&>(*parts->fits);
        const auto& rest = dynamic_cast<const InlineBlockLayoutFlowable&>(*parts->rest);
        EXPECT_EQ(first.items().size(), *c.first_items);
        EXPECT_EQ(first.items().size() + rest.items().size(), f->items().size());
        // The parts lay out into the lines of the whole.
        EXPECT_EQ(first.wrap(pts(100), pts(1000)).height + rest.wrap(pts(100), pts(1000)).height,
                  f->wrap(pts(100), pts(1000)).height);
        // The kept part must fit the height it was split for. The sum checked above would still
        // hold if the cut were one line too low.
        EXPECT_LE(first.wrap(pts(100), pts(1000)).height, pts(c.avail_h));
    }
}

TEST(InlineBlockLayoutFlowable, SplitRestStartsWithTheLinesItWouldLayOut) {
    // Words of varied widths, heights and alignments with collapsible spaces between them, a forced break, in
    // every line alignment, with and without pixel snapping: the rest of every split keeps the lines of the
    // layout it was cut from (every rest cut after it too, read in place), and they are exactly the layout, and
    // the size, a context of the same items lays out from scratch.
    const auto items = [] {
        std::vector<InlineItem> out;
        CollapsibleSpaceMetrics space;
        space.width = pts(4);
        space.height = pts(10);
        space.baseline = pts(8);
        space.inline_baseline = pts(8);
        for (int i = 0; i < 40; ++i) {
            // Widths run from 13 to 41 pt, and since 7 and 29 share no factor they do not repeat
            // within 29 words. Word 4 is 13 + 28 = 41 wide, 12 high, with baseline 9. Lines
            // therefore differ in item count, height and baseline, which makes a rest that starts
            // at the wrong line visible.
            auto word = StubItem::text("w" + std::to_string(i), 13 + (i * 7) % 29, 10 + (i % 3) * 2, 8 + i % 3);
            const InlineVerticalAlign align =
                i % 9 == 4 ? InlineVerticalAlign::baseline_shift(pts(-2))
                           : (i % 11 == 5 ? InlineVerticalAlign::of(Kind::Middle) : InlineVerticalAlign::baseline());
            out.push_back(InlineItem{FlowableBox(std::move(word)), align});
            // The break after word 17 takes the place of the space, so no collapsible space stands
            // next to it and a forced line end falls in the middle of the text.
            if (i == 17) {
                auto forced = StubItem::box("br", 0, 0);
                forced->forced = pts(10);
                out.push_back(item(std::move(forced)));
            } else {
                out.push_back(item(std::make_unique<CollapsibleSpaceFlowable>(space)));
            }
        }
        return out;
    };
    const InlineLineAlignment alignments[] = {{0, 255, 0}, {1, 255, 0}, {2, 255, 0}, {3, 255, 0}, {3, 3, 0}, {3, 255, 2}};
    bool split_seen = false;
    for (const bool snap : {false, true}) {
        for (const InlineLineAlignment& alignment : alignments) {
            // Heights go from 20 to 160 in steps of 7, which gives 21 values. Together with two
            // snap settings and six alignments that makes 252 runs, with cuts falling after
            // different lines.
            for (int h = 20; h <= 160; h += 7) {
                SCOPED_TRACE("snap " + std::to_string(snap) + " align " + std::to_string(alignment.align) + "/" +
                             std::to_string(alignment.last) + " height " + std::to_string(h));
                auto whole = context(items(), false, snap);
                whole->set_line_alignment(alignment);
                FlowablePtr left = std::move(whole);
                // Each round splits the rest of the round before, so a layout that is handed on is
                // read from further and further in. The loop ends when nothing is left to split or
                // after twelve cuts.
                for (int cut = 0; cut < 12; ++cut) {
                    SplitResult parts = left->split(pts(150), pts(h));
                    if (!parts) break;
                    split_seen = true;
                    const auto& rest = dynamic_cast<const InlineBlockLayoutFlowable&>(*parts->rest);
                    std::vector<InlineItem> copied(rest.items().begin(), rest.items().end());
                    // The comparison context gets copies of the same items and the same snap and
                    // alignment settings, but no layout from the split, so it has to compute its
                    // lines from nothing.
                    auto fresh = context(std::move(copied), false, snap);
                    fresh->set_line_alignment(alignment);
                    // The rest must already hold a layout for this width, given in thousandths.
                    // Without this check the two comparisons below would also pass for a rest that
                    // had dropped its lines and laid itself out again.
                    EXPECT_TRUE(rest.kept_layout(pts(150).thousandths())) << "cut " << cut;
                    EXPECT_EQ(rest.wrap(pts(150), pts(1000)), fresh->wrap(pts(150), pts(1000))) << "cut " << cut;
                    EXPECT_EQ(inline_block_layout(rest, pts(150)), inline_block_layout(*fresh, pts(150)))
                        << "cut " << cut;
                    left = std::move(parts->rest);
                }
            }
        }
    }
    // If split never returned parts, the loops would end without comparing anything and the test
    // would pass, so at least one split has to have happened.
    EXPECT_TRUE(split_seen);
}

// The clone holds the same items, so its wrap at the same width finds the lines the original
// stored: one miss and one hit, both counted in the one shared cache.
TEST(InlineBlockLayoutFlowable, ClonesShareTheCacheAndDerivedCopiesDoNot) {
    const auto f = context(items_of(StubItem::box("a", 40, 10), StubItem::box("b", 40, 10)));
    const FlowablePtr copy = f->clone_box();
    f->wrap(pts(100), pts(100));
    copy->wrap(pts(100), pts(100));
    EXPECT_EQ(f->layout_cache().stats().misses, 1u);
    EXPECT_EQ(f->layout_cache().stats().hits, 1u);

    // These copies are built from changed or filtered children, whose sizes may differ, so each
    // needs a cache of its own. No child here is anchored, so even the extraction keeps both
    // items.
    for (const FlowablePtr& derived : {f->derived_copy_70(), f->derived_copy_72(), f->derived_copy_73(pts(2)),
                                       f->without_text_decoration(), f->extract_bottom_anchored().flowable}) {
        const auto& other = dynamic_cast<const InlineBlockLayoutFlowable&>(*derived);
        EXPECT_NE(&other.layout_cache(), &f->layout_cache());
        EXPECT_EQ(other.items().size(), 2u);
    }
    // Plain auto copies the flowable out of the pointer, which is a temporary that dies at the end
    // of this statement. Binding a reference here instead would leave it dangling on the next
    // line. The name read there, a~2000, shows that the 2 pt reached the child, in thousandths.
    const auto moved = dynamic_cast<const InlineBlockLayoutFlowable&>(*f->derived_copy_73(pts(2)));
    EXPECT_EQ(dynamic_cast<const StubItem&>(*moved.items()[0].child).name, "a~2000");
}

// The anchored child leaves the list and is handed back separately, while the others keep their
// order. Item 1 of the kept list is therefore "b", and its Bottom alignment shows that alignments
// travel with their items.
TEST(InlineBlockLayoutFlowable, ExtractBottomAnchoredKeepsTheRest) {
    auto carried = StubItem::box("abs", 1, 1);
    carried->anchored = true;
    std::vector<InlineItem> items;
    items.push_back(item(StubItem::box("a", 10, 10)));
    items.push_back(item(std::move(carried)));
    items.push_back(item(StubItem::box("b", 10, 10), aligned(Kind::Bottom)));
    const auto f = context(std::move(items));
    BottomAnchoredExtraction out = f->extract_bottom_anchored();
    const auto& kept = dynamic_cast<const InlineBlockLayoutFlowable&>(*out.flowable);
    ASSERT_EQ(kept.items().size(), 2u);
    EXPECT_EQ(kept.items()[1].align.kind, Kind::Bottom);
    ASSERT_EQ(out.anchored.size(), 1u);
}

// ---- drawing ----

TEST(InlineBlockLayoutFlowable, DrawsEachAlignmentAtItsOffset) {
    // One line: text (12 pt, baseline 9, metrics 9/3) and a 20 pt resting image give baseline 20 and content
    // height 23; each case adds one 6 pt box with the alignment under test (x-height 5 on the line).
    struct Case {
        InlineVerticalAlign align;
        double dy;
    };
    // A positive shift lowers the box and a negative one raises it: 14 + 2 = 16 and 14 - 3 = 11.
    // In each case the 6 pt box stays within the line's 23 pt, at most 17 + 6 = 23, so it does not
    // move the baseline the other offsets are counted from.
    const Case cases[] = {
        {InlineVerticalAlign::baseline(), 14},  // 20 - 6
        {shifted(2), 16},
        {shifted(-3), 11},
        {aligned(Kind::Top), 0},
        {aligned(Kind::TextTop), 11},     // 20 - 9
        {aligned(Kind::Middle), 14.5},    // 20 - (3 + 2.5)
        {aligned(Kind::TextBottom), 17},  // 20 + 3 - 6
        {aligned(Kind::Bottom), 17},      // 23 - 6
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(debug_name(c.align.kind));
        std::vector<InlineItem> items;
        items.push_back(item(StubItem::text("t", 30, 12, 9)));
        items.push_back(item(StubItem::image("img", 20, 20)));
        items.push_back(item(StubItem::box("box", 10, 6), c.align));
        const auto f = context(std::move(items));
        // The origin is not zero, so a lost offset would show. The text lands at 200 + 20 - 9 =
        // 211, and the box under test starts at 100 + 30 + 20 = 150.
        const std::vector<std::string> lines = draw_lines(*f, pts(100), pts(200), pts(300), pts(400));
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], "t: 100000 211000 30000 12000");
        // Text draws in its box; atomic boxes (no x-height) against the context's width, where they were measured.
        EXPECT_EQ(lines[1], "img: 130000 200000 300000 20000");
        EXPECT_EQ(lines[2], "box: " + draw_record(pts(150), pts(200 + c.dy), pts(300), pts(6)));
    }
}

TEST(InlineBlockLayoutFlowable, AlignmentsOnALineWithoutABaseline) {
    // A 30 pt Top box makes a line without baseline and content height 30.
    const auto draw_with = [](InlineVerticalAlign align) {
        std::vector<InlineItem> items;
        items.push_back(item(StubItem::box("tall", 10, 30), aligned(Kind::Top)));
        items.push_back(item(StubItem::box("box", 10, 6), align));
        return draw_lines(*context(std::move(items)), Pt{}, Pt{}, pts(300), pts(400)).at(1);
    };
    // With no baseline to measure from, the line's 30 pt take over: Middle centres the box at (30
    // - 6) / 2 = 12, TextBottom acts like Bottom at 30 - 6 = 24, and TextTop falls back to the top
    // at 0.
    EXPECT_EQ(draw_with(aligned(Kind::Middle)), "box: 10000 12000 300000 6000");
    EXPECT_EQ(draw_with(aligned(Kind::TextBottom)), "box: 10000 24000 300000 6000");
    EXPECT_EQ(draw_with(aligned(Kind::Bottom)), "box: 10000 24000 300000 6000");
    EXPECT_EQ(draw_with(aligned(Kind::TextTop)), "box: 10000 0 300000 6000");
}

TEST(InlineBlockLayoutFlowable, ClampsWidthAndHeightUnlessLayoutIsComplex) {
    auto wide = StubItem::box("wide", 500, 60);
    auto complex = StubItem::box("complex", 10, 60);
    complex->complex = true;
    const auto f = context(items_of(std::move(wide), std::move(complex)));
    const std::vector<std::string> lines = draw_lines(*f, Pt{}, Pt{}, pts(300), pts(50));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "wide: 0 0 300000 50000");
    EXPECT_EQ(lines[1], "complex: 0 60000 300000 50000");
}

// The first break ends the line of "a" and raises it from 10 to 12 pt; the second makes a line of
// its own, also 12 pt. So "b" starts at 24. Breaks draw no box, but their markers stay in sequence
// between the boxes around them.
TEST(InlineBlockLayoutFlowable, ForcedBreaksLeaveOneReadingMarkerEach) {
    auto br1 = StubItem::box("br", 0, 0);
    br1->forced = pts(12);
    auto br2 = StubItem::box("br", 0, 0);
    br2->forced = pts(12);
    const auto f = context(items_of(StubItem::box("a", 10, 10), std::move(br1), std::move(br2),
                                    StubItem::box("b", 10, 10)));
    const std::vector<std::string> lines = draw_lines(*f, Pt{}, Pt{}, pts(300), pts(400));
    const std::vector<std::string> expected = {"a: 0 0 300000 10000", "qw.reading.text: \n", "qw.reading.text: \n",
                                               "b: 0 24000 300000 10000"};
    EXPECT_EQ(lines, expected);
}

// The z-index is compared first, so "a" with 1 comes last although it is first in the list. Among
// the rest the positioned "c" follows "b" and "d", which keep their list order. Reading the first
// letter of each record is enough to tell the children apart.
TEST(InlineBlockLayoutFlowable, PaintsByZIndexThenPositionedThenOrder) {
    auto a = StubItem::box("a", 10, 10);
    a->z = 1;
    auto b = StubItem::box("b", 10, 10);
    auto c = StubItem::box("c", 10, 10);
    c->positioned = true;
    auto d = StubItem::box("d", 10, 10);
    const auto f = context(items_of(std::move(a), std::move(b), std::move(c), std::move(d)));
    std::vector<std::string> names;
    for (const std::string& line : draw_lines(*f, Pt{}, Pt{}, pts(300), pts(400))) names.push_back(line.substr(0, 1));
    EXPECT_EQ(names, (std::vector<std::string>{"b", "d", "c", "a"}));
}

// The boxes use 20 + 10 + 20 of the 100 pt, so the leader grows by the remaining 50 to 60 pt and
// "b" starts at 5 + 20 + 60 = 85. The value after @ is the x of the context, 5, and not the
// leader's own x of 25.
TEST(InlineBlockLayoutFlowable, LeadersDrawInTheirBoxFromTheContextOrigin) {
    auto leader = StubItem::box("dots", 10, 10);
    leader->leader = true;
    const auto f = context(items_of(StubItem::box("a", 20, 10), std::move(leader), StubItem::box("b", 20, 10)));
    const std::vector<std::string> lines = draw_lines(*f, pts(5), Pt{}, pts(100), pts(400));
    ASSERT_EQ(lines.size(), 3u);
    // The leader takes the 50 pt the line leaves.
    EXPECT_EQ(lines[1], "dots.in_box: 25000 0 60000 10000 @5000");
    EXPECT_EQ(lines[2], "b: 85000 0 100000 10000");
}

// The tilde in the record shows that a copy was drawn and not the child itself. Shifted children
// without decoration are drawn directly, as the shifted cases of DrawsEachAlignmentAtItsOffset
// show with their plain names.
TEST(InlineBlockLayoutFlowable, ShiftedDecoratedChildDrawsAMovedCopy) {
    auto decorated = StubItem::text("sup", 10, 12, 9);
    decorated->decorated = true;
    std::vector<InlineItem> items;
    items.push_back(item(StubItem::text("t", 10, 12, 9)));
    items.push_back(item(std::move(decorated), shifted(-4)));
    const std::vector<std::string> lines = draw_lines(*context(std::move(items)), Pt{}, Pt{}, pts(300), pts(400));
    ASSERT_EQ(lines.size(), 2u);
    // Line baseline 13 (9 + 4); the shifted box sits at 13 - 9 - 4 = 0 and its copy is moved by +4.
    EXPECT_EQ(lines[1], "sup~4000: 10000 0 10000 12000");
}

// Records the thread's inline line extent when drawn.
class ExtentSeen final : public FlowableKind<ExtentSeen> {
public:
    static constexpr std::string_view kTypeName = "test::ExtentSeen";
    Size wrap(Pt, Pt) const override { return Size{pts(10), pts(10)}; }
    // The extent is read at the moment of drawing, since it is published per thread and not passed
    // as an argument. Writing it as a record lets draw_lines return it with the others, with
    // "none" kept apart from an extent of zero.
    void draw(Canvas& canvas, Pt x, Pt y, Pt w, Pt h) const override {
        const OptionalPt extent = current_inline_line_extent();
        canvas.meta("extent", extent ? std::to_string(extent->thousandths()) : "none");
    }
};

TEST(InlineBlockLayoutFlowable, CompiledFlowsDrawSingleItemsWithTheLineExtent) {
    std::vector<InlineItem> items;
    auto spacer = StubItem::box("pad", 350, 10);
    items.push_back(item(std::move(spacer)));
    items.push_back(item(std::make_unique<ExtentSeen>()));
    const auto f = context(std::move(items));
    {
        // The guard lasts until the end of this block, so the same context drawn after it reports
        // no extent. That shows the extent depends on the compiling state of the thread and not on
        // something stored in the flowable.
        const ScopedCompilingFlow on;
        const std::vector<std::string> lines = draw_lines(*f, Pt{}, Pt{}, pts(300), pts(400));
        // Each item is alone on its line: the second is at x = 0 of line 2, so its extent is the whole width.
        EXPECT_EQ(lines.back(), "extent: 300000");
    }
    EXPECT_EQ(draw_lines(*f, Pt{}, Pt{}, pts(300), pts(400)).back(), "extent: none");

    // With no_wrap both share one line, so the single-item road is not taken.
    const auto one_line = context(items_of(StubItem::box("pad", 350, 10), std::make_unique<ExtentSeen>()), true);
    const ScopedCompilingFlow on;
    EXPECT_EQ(draw_lines(*one_line, Pt{}, Pt{}, pts(300), pts(400)).back(), "extent: none");
}

// Keeps spans and counts in one list, so their order relative to each other can be checked. The
// number that comes with a span is left out, which keeps the expected entries fixed.
class RecordingLog final : public quirewell::core::DiagnosticsSink {
public:
    std::vector<std::string> entries;
    void write_span(std::string_view name, double) override { entries.push_back("span " + std::string(name)); }
    void write_counts(std::string_view name, std::span<const quirewell::core::DiagnosticCount> counts) override {
        std::string line = "counts " + std::string(name);
        for (const quirewell::core::DiagnosticCount& c : counts) line += " " + std::string(c.key) + "=" + std::to_string(c.value);
        entries.push_back(line);
    }
};

TEST(InlineBlockLayoutFlowable, WritesItsSpansAndCounts) {
    const auto f = context(items_of(StubItem::box("a", 10, 10), StubItem::box("b", 10, 10)));
    const auto empty = context({});
    RecordingLog log;
    {
        // The log is declared before this scope and so outlives it; the thread must not keep
        // pointing at a destroyed sink.
        const ScopedLayoutSpanLog scope(&log);
        // Wrapping writes the item count first and its span after it. The empty context drawn
        // below adds its draw span, but no counts and no canvas commands.
        f->wrap(pts(100), pts(100));
        Canvas canvas(pts(600), pts(800));
        empty->draw(canvas, Pt{}, Pt{}, pts(100), pts(100));
        EXPECT_TRUE(canvas.commands().empty());
    }
    const std::vector<std::string> expected = {"counts layout.inline.counts items=2", "span layout.inline.wrap",
                                               "span layout.inline.draw"};
    EXPECT_EQ(log.entries, expected);
    f->wrap(pts(100), pts(100));  // no log on the thread: nothing written, nothing fails
    EXPECT_EQ(log.entries.size(), 3u);
}

}  // namespace
