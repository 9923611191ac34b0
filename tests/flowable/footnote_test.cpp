/*
 * Tests the two flowables that carry footnotes through layout. A footnote call wraps visible
 * content and one note: size, baselines and break record come from the content, drawing is the
 * content's shifted by an offset, and the note is handed out as deep copies. A continuation
 * carries a list of notes with no size or ink of its own and asks for a page break before it. Fake
 * boxes record their draws as text lines, which is how the tests see what reached the content.
 */
#include <gtest/gtest.h>

#include <functional>

#include "fake_flowables.h"
#include "flowable/footnote_call_flowable.h"
#include "flowable/footnote_continuation_flowable.h"

namespace {

using namespace quirewell::flowable;
using namespace quirewell::flowable::testing;
using quirewell::core::Canvas;

// The separator colour, display, policy and the 200 pt maximum are read back in the deep copy
// test, so changing one here means changing it there.
FootnoteEntry entry(std::string body_name, double max_height = 200) {
    FootnoteEntry e;
    e.area_max_height = pts(max_height);
    e.separator_thickness = pts(0.5);
    e.area_spacing = pts(6);
    e.separator_color = {0.2f, 0.3f, 0.4f};
    e.separator_visible = true;
    e.body = FakeBox::make(std::move(body_name), pts(300), pts(20));
    e.display = FootnoteDisplay::Compact;
    e.policy = FootnotePolicy::Line;
    return e;
}

std::unique_ptr<FakeBox> call_content() {
    // The 6 by 9 pt size and the 7 pt baseline are what the size test expects back from the call
    // itself.
    auto inner = FakeBox::make("call", pts(6), pts(9), pts(7));
    inner->natural = pts(6);
    return inner;
}

TEST(FootnoteCall, SizeAndQueriesAreTheContents) {
    const FootnoteCallFlowable call(entry("note"), call_content(), pts(-3));
    EXPECT_EQ(call.wrap(pts(100), pts(100)), (Size{pts(6), pts(9)}));
    EXPECT_EQ(call.wrap_item(pts(100), pts(100)), (Size{pts(6), pts(9)}));
    EXPECT_EQ(call.wrap_item_with_extent(pts(100), pts(1), pts(100)), (Size{pts(6), pts(9)}));
    // Even an extent of -500 pt leaves the size alone, so the call doesn't pass it on in a way
    // that changes the content's answer.
    EXPECT_EQ(call.wrap_item_with_extent(pts(100), pts(-500), pts(100)), (Size{pts(6), pts(9)}));
    EXPECT_EQ(call.natural_width(), pts(6));
    EXPECT_EQ(call.first_baseline(pts(100)), pts(7));  // unshifted by the call offset
    EXPECT_FALSE(call.last_baseline(pts(100)).has_value());
    EXPECT_EQ(call.placed_rect(pts(1), pts(100), pts(300), pts(300), pts(6), pts(9)),
              (Rect{pts(1), pts(100), pts(6), pts(9)}));
    // 4 pt is less than the content's 9 pt height, yet the answer is no split rather than two
    // parts.
    EXPECT_FALSE(call.split(pts(100), pts(4)).has_value());
    EXPECT_FALSE(call.without_footnotes(pts(100)).has_value());
}

TEST(FootnoteCall, BreakPropertiesAreTheContents) {
    // The content's own record passes through: a leader content reports its own record.
    auto text = std::make_shared<FakeLeaderText>();
    // A left break and page 7 make the record distinct, so a call that answered with a record of
    // its own would fail the comparison.
    BreakProperties props;
    props.break_before = BreakCode::Left;
    props.page = 7;
    const FootnoteCallFlowable call(entry("note"),
                                    std::make_unique<LeaderFlowable>(props, quirewell::core::TextStyle{}, Pt{}, ".", text),
                                    Pt{});
    EXPECT_EQ(call.break_properties(), props);
    EXPECT_EQ(call.first_baseline(pts(10)), pts(10));
    EXPECT_EQ(call.x_height(pts(10)), pts(5));
    EXPECT_EQ(call.font_ascent_descent(pts(10)), (PtPair{pts(9), pts(3)}));
    EXPECT_EQ(call.min_content_width(pts(10)), Pt{});
    EXPECT_FALSE(call.max_unbreakable_width(pts(10)).has_value());
}

TEST(FootnoteCall, EveryDrawIsTheContentsPlainDrawShifted) {
    const FootnoteCallFlowable call(entry("note"), call_content(), pts(-3));
    // The arguments that plain draw() lacks differ on purpose: stretch flags of both values, an
    // extent of 999 pt and a last box argument of 4 pt. None of them may show in the output. The
    // lambdas hold call by reference, so it has to outlive the list.
    const std::vector<std::pair<const char*, std::function<void(Canvas&)>>> draws = {
        {"draw", [&](Canvas& k) { call.draw(k, pts(10), pts(100), pts(50), pts(60)); }},
        {"draw_stretched", [&](Canvas& k) { call.draw_stretched(k, pts(10), pts(100), pts(50), pts(60)); }},
        {"draw_with_stretch", [&](Canvas& k) { call.draw_with_stretch(k, pts(10), pts(100), pts(50), pts(60), true); }},
        {"draw_with_extent_and_stretch",
         [&](Canvas& k) { call.draw_with_extent_and_stretch(k, pts(10), pts(100), pts(50), pts(999), pts(60), false); }},
        {"draw_full_height", [&](Canvas& k) { call.draw_full_height(k, pts(10), pts(100), pts(50), pts(60)); }},
        {"draw_in_box", [&](Canvas& k) { call.draw_in_box(k, pts(10), pts(100), pts(50), pts(60), pts(4)); }},
    };
    for (const auto& [name, draw] : draws) {
        SCOPED_TRACE(name);
        // A new canvas for each draw keeps the recorded lines to one.
        Canvas canvas(pts(600), pts(800));
        draw(canvas);
        // Values are in thousandths of a point: y is 100 - 3 = 97 pt, written 97000, while x,
        // width and height arrive unchanged.
        EXPECT_EQ(meta_lines(canvas), std::vector<std::string>{"call: 10000 97000 50000 60000"});
    }
    const FootnoteCallFlowable unshifted(entry("note"), call_content(), Pt{});
    Canvas canvas(pts(600), pts(800));
    unshifted.draw(canvas, pts(10), pts(100), pts(50), pts(60));
    EXPECT_EQ(meta_lines(canvas), std::vector<std::string>{"call: 10000 100000 50000 60000"});
}

TEST(FootnoteCall, OffsetSaturatesAtTheEdgeOfTheRange) {
    // The offset and the y position are both the largest Pt, so their sum lies outside the range.
    // The draw must still record its one command.
    const FootnoteCallFlowable call(entry("note"), call_content(), Pt::max());
    Canvas canvas(pts(600), pts(800));
    call.draw(canvas, Pt{}, Pt::max(), pts(5), pts(5));
    ASSERT_EQ(canvas.commands().size(), 1u);
}

TEST(FootnoteCall, EachFootnotesCallGivesANewDeepCopy) {
    const FootnoteCallFlowable call(entry("note"), call_content(), Pt{});
    FootnoteList first = call.footnotes();
    const FootnoteList second = call.footnotes();
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(first[0].body.get(), second[0].body.get());
    // The copies differ from each other and also from the body the call keeps, so no list shares a
    // body with its source.
    EXPECT_NE(first[0].body.get(), call.entry().body.get());
    EXPECT_EQ(first[0].area_max_height, pts(200));
    EXPECT_EQ(first[0].separator_color, (Color{0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(first[0].display, FootnoteDisplay::Compact);
    EXPECT_EQ(first[0].policy, FootnotePolicy::Line);
    // Destroying the first list's bodies must leave the second list and the call's own entry
    // usable, which the two wrap() calls then exercise.
    first.clear();
    EXPECT_EQ(second[0].body->wrap(pts(1), pts(1)), (Size{pts(300), pts(20)}));
    EXPECT_EQ(call.entry().body->wrap(pts(1), pts(1)), (Size{pts(300), pts(20)}));
}

TEST(FootnoteCall, DerivedCopiesDoNotReachTheContent) {
    const FootnoteCallFlowable call(entry("note"), call_content(), pts(2));
    const FlowablePtr copy = call.without_text_decoration();
    // The cast relies on the derived copy being a footnote call again, not its bare content.
    const auto& copied = static_cast<const FootnoteCallFlowable&>(*copy);
    // The content is copied too, at another address but under the same name, and the offset goes
    // along with it.
    EXPECT_NE(&copied.inner(), &call.inner());
    EXPECT_EQ(copied.call_offset(), pts(2));
    EXPECT_EQ(static_cast<const FakeBox&>(copied.inner()).name, "call");
}

TEST(FootnoteContinuation, CarriesRecordsAndOpensAPage) {
    FootnoteList entries;
    entries.push_back(entry("a"));
    entries.push_back(entry("b"));
    // One entry goes without a maximum to show that an empty optional is carried as empty and not
    // filled in from its neighbour.
    entries[1].area_max_height.reset();
    const FootnoteContinuationFlowable carried(std::move(entries));
    const FootnoteList notes = carried.footnotes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(static_cast<const FakeBox&>(*notes[0].body).name, "a");
    EXPECT_EQ(static_cast<const FakeBox&>(*notes[1].body).name, "b");
    EXPECT_FALSE(notes[1].area_max_height.has_value());
    EXPECT_NE(notes[0].body.get(), carried.entries()[0].body.get());

    // With no entries it still has a break record, while its size is zero and drawing records no
    // command.
    const FootnoteContinuationFlowable empty{FootnoteList{}};
    EXPECT_TRUE(empty.footnotes().empty());
    EXPECT_EQ(empty.wrap(pts(300), pts(300)), Size{});
    Canvas canvas(pts(600), pts(800));
    empty.draw(canvas, pts(1), pts(1), pts(1), pts(1));
    EXPECT_TRUE(canvas.commands().empty());
    const BreakProperties props = empty.break_properties();
    EXPECT_FALSE(props.page.has_value());
    EXPECT_EQ(props.orphans, 2u);
    EXPECT_EQ(props.widows, 2u);
    EXPECT_EQ(props.break_inside, BreakCode::Auto);
    // The break comes before the continuation, so what it carries starts on a new page even when
    // the list is empty.
    EXPECT_EQ(props.break_before, BreakCode::Page);
    EXPECT_EQ(props.break_after, BreakCode::Auto);  // the body text goes on above the deferred footnotes
}

}  // namespace
