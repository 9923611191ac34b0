/*
 * Checks which commands a Canvas records, and how its state, layer sets, transform and pages shape
 * that recording. A typical test drives a canvas and compares the text form of the current page's
 * command list, or single commands, with what is expected. Layered drawing follows a fixed order:
 * open a set, note the command count, draw, move the commands from that mark into a keyed bucket,
 * then pop or flush the set. Ending a page resets the per-page state, and finishing consumes the
 * canvas and yields the document.
 */
#include "core/canvas.h"
#include "test_points.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quirewell::core;
using namespace quirewell::core::test_points;

// Lengths appear in this form as raw fixed-point numbers with 32 fraction bits, so 1 point reads
// 4294967296 and 2 points 8589934592.
std::string text(const Canvas& canvas) { return text_form(canvas.commands().list()); }

// The keys of the DrawRect commands, which the layer tests use as bucket labels (x = key).
std::vector<std::int64_t> rect_labels(const CommandList& commands) {
    std::vector<std::int64_t> out;
    for (const auto& c : commands) {
        // The shift drops the 32 fraction bits and keeps the sign, so a key of -1 comes back as
        // -1. Commands other than DrawRect are skipped, which lets tests mix in tags and state
        // changes.
        if (const auto* r = c.get_if<cmd::DrawRect>()) out.push_back(r->x.raw() >> 32);
    }
    return out;
}

TEST(Canvas, RestoreOnFreshCanvasRecordsNothing) {
    Canvas canvas(pts(100), pts(100));
    // With nothing saved, a restore must neither record an unmatched RestoreState nor touch the
    // empty stack.
    canvas.restore_state();
    EXPECT_TRUE(canvas.commands().empty());
}

TEST(Canvas, RestoreReRecordsTextSettings) {
    Canvas canvas(pts(100), pts(100));
    canvas.save_state();
    canvas.set_font_name("Times-Roman");
    canvas.set_fill_color({1, 0, 0});
    // The restore records RestoreState and then the font name again, because it had changed since
    // the save. The font size did not change and is not repeated.
    canvas.restore_state();
    EXPECT_EQ(text(canvas),
              "[SaveState, SetFontName(\"Times-Roman\"), SetFillColor(Color { r: 1.0, g: 0.0, b: 0.0 }), RestoreState, "
              "SetFontName(\"Helvetica\")]");
    EXPECT_EQ(canvas.state().fill_color, (Color{0, 0, 0}));  // colours come back without being re-recorded
}

TEST(Canvas, StrokedStringWithNegativeWidth) {
    Canvas canvas(pts(100), pts(100));
    // The negative width is recorded as 0. The drawing is bracketed by a save and a restore, and
    // the text rendering mode is set back to 0 explicitly after the restore.
    canvas.draw_string_stroked(pts(1), pts(2), "Hi", pts(-3));
    EXPECT_EQ(text(canvas),
              "[SaveState, SetLineWidth(Pt(I32F32(0))), SetTextRenderingMode(2), DrawString { x: Pt(I32F32(4294967296)), "
              "y: Pt(I32F32(8589934592)), text: \"Hi\" }, RestoreState, SetTextRenderingMode(0)]");
}

TEST(Canvas, StateSettersRecordOnlyChanges) {
    Canvas canvas(pts(100), pts(100));
    // Each of these values equals the canvas's initial state, so none of the calls leaves a
    // command.
    canvas.set_fill_color({0, 0, 0});
    canvas.set_line_width(pts(1));
    canvas.set_font_size(pts(12));
    canvas.set_font_name("Helvetica");
    canvas.set_blend_mode(BlendMode::Normal);
    canvas.set_line_cap(0);
    EXPECT_TRUE(canvas.commands().empty());
    // NaN compares unequal to itself, so setting the same NaN colour twice looks like a change
    // both times and is recorded twice.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    canvas.set_fill_color({nan, 0, 0});
    canvas.set_fill_color({nan, 0, 0});
    canvas.set_blend_mode(BlendMode::Multiply);
    canvas.set_line_join(2);
    // Opacities are clamped to the range 0 to 1: 1.5 becomes 1.0 and -0.25 becomes 0.0.
    canvas.set_opacity(1.5f, -0.25f);
    canvas.set_opacity(1.0f, 1.0f);  // always recorded
    EXPECT_EQ(text(canvas),
              "[SetFillColor(Color { r: NaN, g: 0.0, b: 0.0 }), SetFillColor(Color { r: NaN, g: 0.0, b: 0.0 }), "
              "SetBlendMode { mode: Multiply }, SetLineJoin(2), SetOpacity { fill: 1.0, stroke: 0.0 }, "
              "SetOpacity { fill: 1.0, stroke: 1.0 }]");
}

TEST(Canvas, LayerBucketsSortStably) {
    Canvas canvas(pts(100), pts(100));
    canvas.push_layer_set();
    // The key goes into x and the order of drawing into y, so the two rectangles with key 5 can be
    // told apart after sorting.
    const std::int64_t keys[] = {5, -1, 5, 0};
    for (std::size_t i = 0; i < 4; ++i) {
        // The mark has to be taken before drawing, because everything from it onward moves to the
        // bucket. Each move empties the list again, so it is 0 in every round here.
        const std::size_t mark = canvas.commands().size();
        canvas.fill_rect(pts(keys[i]), pts(std::int64_t(i)), pts(1), pts(1));
        canvas.move_commands_to_layer(mark, std::int32_t(keys[i]));
    }
    // Bucketed commands stay out of the command list until the set is flushed.
    EXPECT_TRUE(canvas.commands().empty());
    canvas.flush_layer_set();
    ASSERT_EQ(canvas.commands().size(), 4u);
    EXPECT_EQ(rect_labels(canvas.commands().list()), (std::vector<std::int64_t>{-1, 0, 5, 5}));
    // The two 5s keep their order: the first appended (y = 0) before the second (y = 2).
    EXPECT_EQ(canvas.commands()[2].get_if<cmd::DrawRect>()->y, pts(0));
    EXPECT_EQ(canvas.commands()[3].get_if<cmd::DrawRect>()->y, pts(2));
}

// Draws one rectangle labelled with its key and moves it into the bucket of that key in the
// innermost open set.
void bucket(Canvas& canvas, std::int32_t key) {
    const std::size_t mark = canvas.commands().size();
    canvas.fill_rect(pts(key), pts(0), pts(1), pts(1));
    canvas.move_commands_to_layer(mark, key);
}

TEST(Canvas, NestedLayerSetsPopVersusFlush) {
    // Popping merges the inner buckets into the outer set, so all four keys are sorted together:
    // 0, 1, 3, 5. Flushing sorts and emits each set on its own, the inner one first: 0, 3, then 1,
    // 5.
    for (const bool pop : {true, false}) {
        SCOPED_TRACE(pop ? "pop" : "flush");
        Canvas canvas(pts(100), pts(100));
        canvas.push_layer_set();
        bucket(canvas, 5);
        bucket(canvas, 1);
        canvas.push_layer_set();
        bucket(canvas, 3);
        bucket(canvas, 0);
        if (pop) {
            canvas.pop_layer_set();
            EXPECT_TRUE(canvas.commands().empty());  // merged into the outer set, nothing emitted yet
            // Popping the outermost set has no set to merge into, so its sorted commands go to the
            // command list.
            canvas.pop_layer_set();
            EXPECT_EQ(rect_labels(canvas.commands().list()), (std::vector<std::int64_t>{0, 1, 3, 5}));
        } else {
            canvas.flush_layer_set();
            // The inner set's commands went to the command list; the outer set still holds its own buckets.
            canvas.flush_layer_set();
            EXPECT_EQ(rect_labels(canvas.commands().list()), (std::vector<std::int64_t>{0, 3, 1, 5}));
        }
    }
    Canvas empty(pts(1), pts(1));
    // Without an open set, flushing, popping and moving must all be harmless.
    empty.flush_layer_set();
    empty.pop_layer_set();
    empty.move_commands_to_layer(0, 1);  // no set open: nothing
    EXPECT_TRUE(empty.commands().empty());
}

TEST(Canvas, EndPageFlushesInnerSetFirstAndResets) {
    Canvas canvas(pts(100), pts(100));
    // The size, the tag, the open sets and the unmatched save each leave per-page state behind,
    // which end_page must clear. The tag is not group-only, so it uses up an mcid, and the counter
    // has to return to 0 for the next page.
    canvas.set_font_size(pts(20));
    canvas.begin_tag("P", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false);
    canvas.push_layer_set();
    bucket(canvas, 9);
    canvas.push_layer_set();
    bucket(canvas, 1);
    canvas.save_state();
    canvas.end_page();
    ASSERT_EQ(canvas.pages().size(), 1u);
    const auto& page = canvas.pages()[0].commands;
    // The labels ignore the BeginTag and SaveState that share the page.
    EXPECT_EQ(rect_labels(page), (std::vector<std::int64_t>{1, 9}));  // the inner set is flushed before the outer
    EXPECT_TRUE(canvas.commands().empty());
    EXPECT_TRUE(canvas.state_stack().empty());
    EXPECT_EQ(canvas.state().font_size, pts(12));
    EXPECT_EQ(canvas.next_mcid(), 0u);
}

TEST(Canvas, McidsSkipGroupOnlyTags) {
    Canvas canvas(pts(100), pts(100));
    // Group-only tags are recorded with no mcid and leave the counter alone, so TD, the third tag,
    // gets number 0 and the next one would be 1.
    canvas.begin_tag("Table", std::nullopt, std::nullopt, 7u, std::nullopt, true);
    canvas.begin_tag("TR", std::nullopt, std::nullopt, std::nullopt, std::nullopt, true);
    canvas.begin_tag("TD", std::string("alt text"), std::string("Col"), 7u, std::uint16_t(2), false);
    EXPECT_EQ(text_form(canvas.commands()[0]),
              "BeginTag { role: \"Table\", mcid: None, alt: None, scope: None, table_id: Some(7), col_index: None, "
              "group_only: true, column_span: None, row_span: None, table_semantics: None }");
    EXPECT_EQ(text_form(canvas.commands()[2]),
              "BeginTag { role: \"TD\", mcid: Some(0), alt: Some(\"alt text\"), scope: Some(\"Col\"), table_id: "
              "Some(7), col_index: Some(2), group_only: false, column_span: None, row_span: None, table_semantics: "
              "None }");
    EXPECT_EQ(canvas.next_mcid(), 1u);
}

TEST(Canvas, TransformedStringMeasuresFromTheBottom) {
    Canvas canvas(pts(600), pts(800));
    // The recorded y is the page height less the given y: 800 - 100 = 700 points, or 3006477107200
    // raw. The 0.25 lands in m10.
    canvas.draw_string_transformed(pts(10), pts(100), 0.25f, "x");
    EXPECT_EQ(text(canvas),
              "[DrawStringTransformed { x: Pt(I32F32(42949672960)), y: Pt(I32F32(3006477107200)), text: \"x\", m00: "
              "1.0, m01: 0.0, m10: 0.25, m11: 1.0 }]");
    // From here the height is 500, so a y of 100 is recorded as 400.
    canvas.mark_page_size(pts(600), pts(500));  // the current page size follows the marker
    canvas.draw_string_transformed(pts(0), pts(100), 0.0f, "y");
    EXPECT_EQ(canvas.commands().back().get_if<cmd::DrawStringTransformed>()->y, pts(400));
}

TEST(Canvas, FinishAndIntoDocument) {
    {
        // A canvas on which nothing was drawn still finishes as a document with one empty page.
        Canvas canvas(pts(10), pts(20));
        const Document doc = std::move(canvas).finish();
        ASSERT_EQ(doc.pages.size(), 1u);
        EXPECT_TRUE(doc.pages[0].commands.empty());
        EXPECT_EQ(doc.page_size, (Size{pts(10), pts(20)}));
    }
    {
        Canvas canvas(pts(10), pts(20));
        canvas.fill();
        canvas.end_page();
        // The current page is empty after end_page, so finish adds no blank page behind the
        // existing one.
        const Document doc = std::move(canvas).finish();
        EXPECT_EQ(doc.pages.size(), 1u);
    }
    {
        Canvas canvas(pts(10), pts(20));
        canvas.fill();
        canvas.end_page();
        canvas.stroke();
        // Unlike finish, this keeps only pages already ended, so the Stroke does not reach the
        // document.
        const Document doc = std::move(canvas).into_document();  // the current page is dropped
        ASSERT_EQ(doc.pages.size(), 1u);
        EXPECT_EQ(text_form(doc.pages[0].commands), "[Fill]");
    }
}

TEST(Canvas, DiscardPageStartsWithASizeMarker) {
    Canvas canvas(pts(10), pts(20));
    // Leaves a suppression depth, a container, an open layer set with a bucketed rectangle and a
    // plain command behind, so the checks can show that none of them survives the discard.
    canvas.scroll_top_suppress_depth = 2;
    canvas.container_stack_c.push_back({pts(1), pts(2), pts(3)});
    canvas.push_layer_set();
    bucket(canvas, 3);
    canvas.fill();
    canvas.discard_page(pts(612), pts(792));
    // The marker holds thousandths of a point, so 612 points are written as 612000.
    EXPECT_EQ(text(canvas), "[Meta { key: \"__qw_page_size\", value: \"612000,792000\" }]");
    EXPECT_TRUE(canvas.layer_sets().empty());
    EXPECT_TRUE(canvas.container_stack_c.empty());
    EXPECT_EQ(canvas.scroll_top_suppress_depth, 0u);
    // Only the size of the current page changes; the size given to the constructor stays as it
    // was.
    EXPECT_EQ(canvas.current_page_size(), (Size{pts(612), pts(792)}));
    EXPECT_EQ(canvas.page_size(), (Size{pts(10), pts(20)}));
}

TEST(Canvas, TransformFoldsAndMapsPathsOnly) {
    Canvas canvas(pts(100), pts(100));
    // Setting even the identity switches the canvas to folding: from here transforms are
    // multiplied into the stored matrix and path points are mapped as they are recorded.
    canvas.set_transform(Matrix4::identity());
    canvas.translate(pts(10), pts(20));
    // The rectangle becomes a path because its corners have to be mapped: (0, 0) goes to (10, 20)
    // and the opposite corner (5, 5) to (15, 25).
    canvas.fill_rect(pts(0), pts(0), pts(5), pts(5));
    canvas.draw_image(pts(1), pts(2), pts(3), pts(4), "img", true);
    canvas.draw_string(pts(1), pts(2), "t");
    const CommandList c = canvas.commands().list();
    ASSERT_EQ(c.size(), 8u);  // nothing for translate; five path commands and Fill; image and string
    EXPECT_EQ(*c[0].get_if<cmd::MoveTo>(), (cmd::MoveTo{pts(10), pts(20)}));
    EXPECT_EQ(*c[2].get_if<cmd::LineTo>(), (cmd::LineTo{pts(15), pts(25)}));
    EXPECT_TRUE(c[4].is<cmd::ClosePath>());
    EXPECT_TRUE(c[5].is<cmd::Fill>());
    EXPECT_EQ(c[6].get_if<cmd::DrawImage>()->x, pts(1));  // never mapped
    EXPECT_EQ(c[7].get_if<cmd::DrawString>()->x, pts(1));
    // A rotation by a non-finite angle folds the identity; the origin bracket folds a negated translation.
    canvas.rotate(std::numeric_limits<float>::infinity());
    // The inverse bracket folds a translation by (-10, -20), which cancels the earlier one, so (3,
    // 4) is recorded unchanged.
    canvas.css_transform_origin(pts(10), pts(20), true);
    canvas.move_to(pts(3), pts(4));
    EXPECT_EQ(*canvas.commands().back().get_if<cmd::MoveTo>(), (cmd::MoveTo{pts(3), pts(4)}));
    canvas.clip_rect(pts(0), pts(0), pts(1), pts(1));
    EXPECT_EQ(*canvas.commands().back().get_if<cmd::ClipPath>(), cmd::ClipPath{false});
    // Restoring brings the saved (absent) transform back: commands are recorded again.
    Canvas plain(pts(100), pts(100));
    // The save happens while no transform is set. The first translate is folded and leaves no
    // command; the restore ends folding, so the second one and the calls after it are recorded as
    // commands.
    plain.save_state();
    plain.set_transform(Matrix4::identity());
    plain.translate(pts(1), pts(1));
    plain.restore_state();
    plain.translate(pts(1), pts(1));
    plain.rotate(0.5f);
    plain.concat_matrix(1, 0, 0, 1, pts(2), pts(3));
    plain.css_transform_origin(pts(1), pts(2), false);
    EXPECT_EQ(text(plain),
              "[SaveState, RestoreState, Translate(Pt(I32F32(4294967296)), Pt(I32F32(4294967296))), Rotate(0.5), "
              "ConcatMatrix { a: 1.0, b: 0.0, c: 0.0, d: 1.0, e: Pt(I32F32(8589934592)), f: Pt(I32F32(12884901888)) }, "
              "CssTransformOrigin { x: Pt(I32F32(4294967296)), y: Pt(I32F32(8589934592)), inverse: false }]");
}

TEST(Canvas, MarkersAndSuppression) {
    Canvas canvas(pts(10), pts(20));
    // The raw value is -0.0625 points, or -62.5 thousandths, and is written as -63: halves round
    // away from zero.
    canvas.mark_page_size(pt_from_milli(63), Pt::from_raw(-268'435'456));
    // The negative length is written as 0, and the numbers in the marker do not follow the order
    // of the fields here.
    canvas.mark_page_presentation(PagePresentation{pts(-2), 1, true, false});
    canvas.mark_bbox(Rect{pts(1), pts(2), pts(3), pts(4)});
    // A depth above zero drops only the top marker; the right and bottom ones are still recorded.
    // The bottom offset also keeps its sign, so -7 is written as it is.
    canvas.scroll_top_suppress_depth = 1;
    canvas.mark_scrollable_top(pts(5));
    canvas.mark_scrollable_right(pts(6));
    canvas.mark_scrollable_bottom(pt_from_milli(-7));
    EXPECT_EQ(text(canvas),
              "[Meta { key: \"__qw_page_size\", value: \"63,-63\" }, Meta { key: \"__qw_page_presentation\", value: "
              "\"0,1,0,1\" }, Meta { key: \"__qw_bbox\", value: \"1000,2000,3000,4000\" }, Meta { key: "
              "\"__qw_html_scrollable_right\", value: \"6000\" }, Meta { key: \"__qw_html_scrollable_bottom\", value: "
              "\"-7\" }]");
    // Raising stops at the largest value and lowering stops at 0, so an unbalanced call cannot
    // wrap the depth round.
    std::uint32_t depth = UINT32_MAX;
    raise_depth(depth);
    EXPECT_EQ(depth, UINT32_MAX);
    depth = 0;
    lower_depth(depth);
    EXPECT_EQ(depth, 0u);
}

TEST(RecordCommandsOnce, DrawsOnceAndShares) {
    auto cell = std::make_shared<RecordedCommands>();
    // A plain int is enough because the drawing function runs in only one of the two threads, and
    // the count is read after both have been joined.
    int calls = 0;
    auto draw = [&](Canvas& canvas, const Rect& area) {
        ++calls;
        canvas.fill_rect(area.x, area.y, area.width, area.height);
    };
    std::shared_ptr<const CommandList> a, b;
    // Both threads race for the same cell. Whichever loses must get the list the other recorded,
    // which the pointer comparison checks. The area passed to draw starts at the origin and has
    // the requested size, 5 by 6 points.
    std::thread t1([&] { a = record_commands_once(*cell, pts(5), pts(6), draw); });
    std::thread t2([&] { b = record_commands_once(*cell, pts(5), pts(6), draw); });
    t1.join();
    t2.join();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(text_form(*a),
              "[DrawRect { x: Pt(I32F32(0)), y: Pt(I32F32(0)), width: Pt(I32F32(21474836480)), height: "
              "Pt(I32F32(25769803776)) }]");
}

// A marker filter decides for all three ways of recording a marker, by key, from when it is set; null records
// every marker again. Other commands pass untouched.
TEST(Canvas, MarkerFilterRecordsOnlyTheKeysItAccepts) {
    Canvas canvas(pts(100), pts(100));
    // Records one kept and one dropped key through each of the three marker calls. The tag becomes
    // the value, so the result shows which round a marker came from.
    auto record = [&canvas](std::string_view tag) {
        const std::string value(tag);
        canvas.meta("keep.a", value);
        canvas.meta("drop.a", value);
        canvas.meta_value("keep.b", value);
        canvas.meta_value("drop.b", value);
        // The text of such a marker is its head followed by its value, "head/0" in the first
        // round.
        canvas.meta_with_head("keep.c", std::make_shared<const std::string>("head/"), value);
        canvas.meta_with_head("drop.c", std::make_shared<const std::string>("head/"), value);
    };
    record("0");
    // The filter acts only on later calls: the six markers of round 0 stay in the list, and round
    // 1 adds just its three "keep." keys.
    canvas.set_marker_filter([](std::string_view key) { return key.starts_with("keep."); });
    record("1");
    canvas.fill_rect(pts(0), pts(0), pts(5), pts(6));
    canvas.set_marker_filter(nullptr);
    record("2");
    std::vector<std::string> seen;
    for (const DrawCommand& c : canvas.commands()) {
        if (const auto* meta = c.get_if<cmd::Meta>()) {
            seen.push_back(meta->key.str() + "=" + meta->text());
        } else {
            // The rectangle drawn under the filter shows up by its command name, proof that only
            // markers are filtered.
            seen.push_back(command_name(c));
        }
    }
    const std::vector<std::string> want = {
        "keep.a=0", "drop.a=0", "keep.b=0", "drop.b=0", "keep.c=head/0", "drop.c=head/0",
        "keep.a=1", "keep.b=1", "keep.c=head/1", "DrawRect",
        "keep.a=2", "drop.a=2", "keep.b=2", "drop.b=2", "keep.c=head/2", "drop.c=head/2",
    };
    EXPECT_EQ(seen, want);
}

}  // namespace
