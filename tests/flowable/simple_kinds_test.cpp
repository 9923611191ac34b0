/*
 * Checks four flowables that paint little or nothing: a spacer, a collapsible space, text meant
 * for screen readers and a forced line break. Each is built from fixed values and asked for its
 * size; where several wrap calls are tried, they must agree. The drawing checks record onto a
 * Canvas and read the command list back, so what counts is which commands appear and which
 * marked-content ids they use up. Copies must keep the values they were made from.
 */
#include <gtest/gtest.h>

#include "fake_flowables.h"
#include "flowable/collapsible_space_flowable.h"
#include "flowable/forced_line_break_flowable.h"
#include "flowable/screen_reader_text_flowable.h"
#include "flowable/spacer.h"

namespace {

using namespace quirewell::flowable;
using namespace quirewell::flowable::testing;
// Qualified where it is called: a unity batch can also hold text_points.h's milli of the same parameter.
namespace fake = quirewell::flowable::testing;
using quirewell::core::Canvas;
using quirewell::core::SharedText;
namespace cmd = quirewell::core::cmd;

TEST(Spacer, TakesTheAvailableWidthAndItsOwnHeight) {
    struct Case {
        double height, avail_w, avail_h;
        Size expected;
    };
    // Height has a floor and width has none: a height of -2 is answered as zero, while an
    // available width of -20 comes back unchanged. The available height of 1 in that same row also
    // shows that the spacer's 5 pt is not cut to fit.
    const Case cases[] = {
        {-2, 300, 100, {pts(300), Pt{}}},
        {5, 300, 800, {pts(300), pts(5)}},
        {5, -20, 1, {pts(-20), pts(5)}},  // the width is the available one, whatever it is
        {0, 0, 0, {Pt{}, Pt{}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        const Spacer spacer(pts(c.height), BreakProperties{});
        EXPECT_EQ(spacer.wrap(pts(c.avail_w), pts(c.avail_h)), c.expected);
        EXPECT_EQ(spacer.wrap_item(pts(c.avail_w), pts(c.avail_h)), c.expected);
        // The extent of 99 equals no available width in the table, so an answer taken from it
        // rather than from the first argument would fail.
        EXPECT_EQ(spacer.wrap_item_with_extent(pts(c.avail_w), pts(99), pts(c.avail_h)), c.expected);
    }
}

TEST(Spacer, AnswersAndBreakProperties) {
    BreakProperties props;
    props.page = 42;
    props.break_before = BreakCode::Page;
    props.orphans = 3;
    const Spacer spacer(pts(5), props);
    EXPECT_TRUE(spacer.is_spacer());
    EXPECT_EQ(spacer.natural_width(), Pt{});
    EXPECT_EQ(spacer.min_content_width(pts(50)), Pt{});
    EXPECT_EQ(spacer.max_content_width(pts(50)), Pt{});
    EXPECT_EQ(spacer.break_properties(), props);
    EXPECT_EQ(spacer.clone_box()->break_properties(), props);
    // With 1 pt of room for a height of 5 pt the spacer is still not divided; the caller gets an
    // empty result and no parts.
    EXPECT_FALSE(spacer.split(pts(300), pts(1)).has_value());
}

TEST(CollapsibleSpace, MetricsAndReadingTextMarker) {
    // The seven numbers all differ, so a getter reading a neighbouring field fails. The checks
    // below find them as ascent 9, descent 3, width 4, height 12, baseline 9.5 (first and last
    // alike), inline baseline 8 and x-height 5.
    const CollapsibleSpaceMetrics m{pts(9), pts(3), pts(4), pts(12), pts(9.5), pts(8), pts(5)};
    const CollapsibleSpaceFlowable space(m);
    EXPECT_TRUE(space.is_collapsible_space());
    EXPECT_EQ(space.wrap(pts(1), pts(1)), (Size{pts(4), pts(12)}));  // its own width, even when larger
    EXPECT_EQ(space.wrap_item_with_extent(pts(1), pts(2), pts(1)), (Size{pts(4), pts(12)}));
    EXPECT_EQ(space.natural_width(), pts(4));
    EXPECT_EQ(space.min_content_width(pts(1)), pts(4));
    EXPECT_EQ(space.max_content_width(pts(1)), pts(4));
    EXPECT_EQ(space.first_baseline(pts(1)), pts(9.5));
    EXPECT_EQ(space.last_baseline(pts(1)), pts(9.5));
    EXPECT_EQ(space.inline_baseline(pts(1)), pts(8));
    EXPECT_EQ(space.x_height(pts(1)), pts(5));
    EXPECT_EQ(space.font_ascent_descent(pts(1)), (PtPair{pts(9), pts(3)}));
    EXPECT_EQ(space.break_properties(), BreakProperties{});

    Canvas canvas(pts(600), pts(800));
    space.draw(canvas, pts(10), pts(20), pts(30), pts(40));
    space.draw(canvas, pts(50), pts(60), pts(70), pts(80));
    space.draw_stretched(canvas, pts(1), pts(2), pts(3), pts(4));
    space.draw_with_stretch(canvas, pts(1), pts(2), pts(3), pts(4), true);
    space.draw_with_extent_and_stretch(canvas, pts(1), pts(2), pts(3), pts(4), pts(5), false);
    space.draw_full_height(canvas, pts(1), pts(2), pts(3), pts(4));
    space.draw_in_box(canvas, pts(1), pts(2), pts(3), pts(4), pts(5));
    // Seven draw calls, seven commands, each the same marker: no entry point may paint, save state
    // or mark twice by passing through another one.
    ASSERT_EQ(canvas.commands().size(), 7u);
    for (const auto& command : canvas.commands()) {
        const auto* meta = command.get_if<cmd::Meta>();
        ASSERT_NE(meta, nullptr);
        EXPECT_EQ(meta->key, "qw.reading.text");
        EXPECT_EQ(meta->value, " ");
    }
}

TEST(ScreenReaderText, WhiteSpaceOnlyRecordsNothing) {
    const ScreenReaderTextFlowable text(SharedText(std::string(" \t\n \u3000")), BreakProperties{});
    Canvas canvas(pts(600), pts(800));
    text.draw(canvas, pts(1), pts(2), pts(3), pts(4));
    EXPECT_TRUE(canvas.commands().empty());
    // Opening a tag takes an id, so a counter still at 0 shows that no tag was opened and then
    // withdrawn.
    EXPECT_EQ(canvas.next_mcid(), 0u);
}

TEST(ScreenReaderText, SpanWithTheWholeTextThenEndTag) {
    const ScreenReaderTextFlowable text(SharedText(std::string("  opens in a new window ")), BreakProperties{});
    Canvas canvas(pts(600), pts(800));
    canvas.begin_tag("P", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false);  // takes mcid 0
    text.draw(canvas, pts(1), pts(2), pts(3), pts(4));
    text.draw_in_box(canvas, pts(1), pts(2), pts(3), pts(4), pts(9));
    // One command comes from the P tag and two from each draw: the first span pair sits at 1 and 2
    // with id 1, the second at 3 and 4 with id 2. The blanks at both ends of the text stay in the
    // span.
    ASSERT_EQ(canvas.commands().size(), 5u);
    const auto* first = canvas.commands()[1].get_if<cmd::BeginTagActualText>();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(*first, (cmd::BeginTagActualText{"Span", 1, "  opens in a new window "}));
    EXPECT_TRUE(canvas.commands()[2].is<cmd::EndTag>());
    EXPECT_EQ(canvas.commands()[3].get_if<cmd::BeginTagActualText>()->mcid, 2u);
    EXPECT_TRUE(canvas.commands()[4].is<cmd::EndTag>());
    EXPECT_EQ(canvas.next_mcid(), 3u);
    EXPECT_EQ(text.wrap(pts(100), pts(100)), Size{});  // the text takes no room
    EXPECT_EQ(text.natural_width(), Pt{});
}

TEST(ScreenReaderText, CopiesShareTheText) {
    BreakProperties props;
    props.break_after = BreakCode::Avoid;
    const ScreenReaderTextFlowable text(SharedText(std::string("shared")), props);
    const FlowablePtr copy = text.clone_box();
    const auto& copied = static_cast<const ScreenReaderTextFlowable&>(*copy);
    // Compares the addresses behind the two texts, not their letters: a clone must hold the same
    // stored string.
    EXPECT_EQ(copied.text().shared().get(), text.text().shared().get());
    EXPECT_EQ(copied.break_properties(), props);
}

TEST(ForcedLineBreak, NoWidthAndItsLineHeight) {
    const ForcedLineBreakFlowable br(fake::milli(14400));
    // The room offered must not matter: the height stays 14400 thousandths (14.4 pt) and the width
    // zero, whether less or far more than that is available.
    for (const double avail : {0.0, 5.0, 1000.0}) {
        SCOPED_TRACE(avail);
        EXPECT_EQ(br.wrap(pts(avail), pts(avail)), (Size{Pt{}, fake::milli(14400)}));
        EXPECT_EQ(br.wrap_item(pts(avail), pts(avail)), (Size{Pt{}, fake::milli(14400)}));
        EXPECT_EQ(br.wrap_item_with_extent(pts(avail), pts(3), pts(avail)), (Size{Pt{}, fake::milli(14400)}));
    }
    EXPECT_EQ(br.forced_break_line_height(), fake::milli(14400));
    EXPECT_EQ(br.break_properties(), BreakProperties{});
    // The override of 99 pt must not reach the line height, which the copy still reports as 14.4
    // pt.
    const FlowablePtr copy = br.with_length_override(pts(99));
    EXPECT_EQ(copy->forced_break_line_height(), fake::milli(14400));
}

}  // namespace
