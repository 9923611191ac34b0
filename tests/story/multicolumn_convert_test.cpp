/*
 * Checks how a block box groups its children into multi-column boxes, which settings such a box
 * takes from the computed style, and how much length the gaps between tracks use up. The grouping
 * test builds plain or spanning blocks, passes them through make_block_box and compares the
 * outcome as a string from shape(). The settings test calls build_multicolumn_flowable directly
 * and reads the box back. The gap test runs one table over both axes.
 */
#include "story/multicolumn_convert.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "flowable/container_flowable.h"
#include "flowable/multicolumn_flowable.h"
#include "flowable/spacer.h"
#include "story/box_style.h"

namespace quirewell::story {
namespace {

using core::CssLength;
using core::Pt;
using flowable::ContainerFlowable;
using flowable::MultiColumnFlowable;
using style::ComputedStyle;

flowable::FlowablePtr spacer(int height) {
    return std::make_unique<flowable::Spacer>(Pt::from_int(height), flowable::BreakProperties{});
}

// A block child that spans all columns (or not), `height` points tall.
flowable::FlowablePtr block(int height, bool spans) {
    std::vector<flowable::FlowablePtr> inner;
    inner.push_back(spacer(height));
    auto box = std::make_unique<ContainerFlowable>(std::move(inner), Pt::from_int(12), Pt::from_int(12));
    box->spans_all_columns_flag = spans;
    return box;
}

// A count of 0 or 1 is marked auto, so it asks for no columns by itself. A test that wants an
// explicit 0 has to clear the flag afterwards.
ComputedStyle columns_style(std::uint32_t count, style::Display display = style::Display::Block) {
    ComputedStyle style;
    style.display = display;
    style.column_count = count;
    style.column_count_auto = count <= 1;
    return style;
}

// The kinds of the block box's children: "MC(n)" for a multi-column box of n children, "S" for a spanning child,
// "B" for anything else.
std::string shape(const flowable::FlowablePtr& box) {
    std::string out;
    // The cast to a reference throws std::bad_cast if the box is of another type, which fails the
    // test. Each child is tested for being a multi-column box before its spanning flag is asked
    // for.
    for (const flowable::FlowablePtr& child : dynamic_cast<const ContainerFlowable&>(*box).children) {
        if (!out.empty()) out += ' ';
        if (const auto* mc = dynamic_cast<const MultiColumnFlowable*>(child.get()))
            out += "MC(" + std::to_string(mc->children().size()) + ")";
        else out += child->spans_all_columns() ? "S" : "B";
    }
    return out;
}

// Neighbouring children that do not span share one multi-column box, and a spanning child stays a
// direct child of the block box and ends the run. The flags {false, true, false, false} therefore
// give "MC(1) S MC(2)". No empty box appears before a leading span or after a trailing one: {true,
// false, true} gives "S MC(1) S".
TEST(MakeBlockBoxColumns, RunsOfChildrenBetweenSpanningChildren) {
    struct Case {
        const char* name;
        ComputedStyle style;
        std::vector<bool> spans;
        std::string expected;
    };
    // The count stays auto here, so the width is the only thing that can turn columns on.
    ComputedStyle by_width = columns_style(1);
    by_width.column_width = CssLength::em(10);
    const Case cases[] = {
        {"no span: one box", columns_style(2), {false, false, false}, "MC(3)"},
        {"cut at the spanning child", columns_style(2), {false, true, false, false}, "MC(1) S MC(2)"},
        {"a lone spanning child", columns_style(3), {true}, "S"},
        {"spans at both ends", columns_style(3), {true, false, true}, "S MC(1) S"},
        {"column-width alone sets columns", by_width, {false, false}, "MC(2)"},
        {"one column: no box", columns_style(1), {false, false}, "B B"},
        {"inline display: no box", columns_style(2, style::Display::Inline), {false, false}, "B B"},
        {"list items: no box", columns_style(2, style::Display::ListItem), {false}, "B"},
        {"inline-block", columns_style(2, style::Display::InlineBlock), {false}, "MC(1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<StoryItem> items;
        // Built afresh for every case, since make_block_box takes the items by move.
        for (bool spans : c.spans) items.push_back(StoryItem::block(block(10, spans)));
        const flowable::FlowablePtr box = make_block_box(std::move(items), c.style, std::nullopt, false);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(shape(box), c.expected);
    }
}

TEST(BuildMulticolumnFlowable, SettingsFromTheStyle) {
    // Far above the upper limit: 1000 comes out as 256 columns.
    ComputedStyle style = columns_style(1000);
    style.gap = CssLength::absolute(Pt::from_int(7));
    // The length and the keyword flag are set together, so the gap counts as a given length and
    // not as the normal gap.
    style.gap_keyword = false;
    style.color = core::Color{0, 0, 1};
    style.column_rule_visible = true;
    style.column_rule_style = style::BorderStyle::Dashed;
    style.column_fill = 1;
    std::vector<flowable::FlowablePtr> children;
    children.push_back(spacer(5));
    const auto box = build_multicolumn_flowable(std::move(children), style, false);
    const auto& mc = dynamic_cast<const MultiColumnFlowable&>(*box);
    EXPECT_EQ(mc.style().column_count, 256u);
    EXPECT_EQ(mc.style().column_rule_color, (core::Color{0, 0, 1}));  // no rule colour: the element's colour
    EXPECT_EQ(mc.style().column_rule_style, paint::BorderStyle::Dashed);
    EXPECT_TRUE(mc.style().has_column_rule);
    EXPECT_EQ(mc.style().column_fill, flowable::ColumnFill::Auto);
    EXPECT_FALSE(mc.style().column_gap_normal);
    // The gap is read from the geometry worked out for a given width, here 200pt. An absolute gap
    // comes through as the same 7pt.
    EXPECT_EQ(flowable::column_geometry(mc, Pt::from_int(200)).gap, Pt::from_int(7));
    EXPECT_FALSE(mc.contains_replaced_static());

    // An explicit zero: columns_style(0) marks the count auto, so the flag is cleared to let the
    // zero itself reach the conversion, which raises it to 1.
    ComputedStyle zero = columns_style(0);
    zero.column_count_auto = false;
    // The returned box is a temporary that dies at the end of the statement, so the value has to
    // be read within it.
    EXPECT_EQ(dynamic_cast<const MultiColumnFlowable&>(*build_multicolumn_flowable({}, zero, false)).style().column_count,
              1u);
    // The replaced-content flag: given, or asked of the children, and only for a static box.
    EXPECT_TRUE(dynamic_cast<const MultiColumnFlowable&>(*build_multicolumn_flowable({}, style, true))
                    .contains_replaced_static());
    // A copy that differs only in position, so a different flag for the same argument can come
    // only from the position.
    ComputedStyle absolute = style;
    absolute.position = style::Position::Absolute;
    EXPECT_FALSE(dynamic_cast<const MultiColumnFlowable&>(*build_multicolumn_flowable({}, absolute, true))
                     .contains_replaced_static());
}

// The total is the gap times one less than the number of tracks: 10pt over three tracks is 2 x
// 10pt, or 20,000 thousandths. One track has no gap and gives 0. A gap with a percentage part
// gives no value, which callers must tell apart from 0, because it depends on a size not known
// yet.
TEST(TotalTrackGap, GapTimesTracksLessOne) {
    struct Case {
        const char* name;
        CssLength gap;
        std::uint32_t tracks;
        std::optional<std::int64_t> milli;
    };
    core::CalcLength calc;
    calc.abs = Pt::from_int(10);
    core::CalcLength negative;
    // The calc result is raised to 0 before it is multiplied, so a negative gap never shortens the
    // total.
    negative.abs = Pt::from_int(-10);
    core::CalcLength with_percent;
    with_percent.percent = 0.05f;
    const Case cases[] = {
        {"one track", CssLength::absolute(Pt::from_int(10)), 1, 0},
        {"three tracks", CssLength::absolute(Pt::from_int(10)), 3, 20'000},
        {"a percentage cannot be added up front", CssLength::percent(0.05f), 3, std::nullopt},
        {"calc of 10pt and 0%", CssLength::Calc{calc}, 3, 20'000},
        {"calc with a percentage", CssLength::Calc{with_percent}, 3, std::nullopt},
        {"negative calc counts as 0", CssLength::Calc{negative}, 3, 0},
        {"em", CssLength::em(0.5f), 5, 24'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The em case relies on the default font size of a fresh style: 0.5em over five tracks is
        // four gaps of 6pt, or 24,000 thousandths, which takes a size of 12pt.
        ComputedStyle style;
        style.gap = c.gap;
        // Both gaps hold the same value, so one expected figure serves the column axis and the row
        // axis.
        style.row_gap = c.gap;
        for (const TrackAxis axis : {TrackAxis::Column, TrackAxis::Row}) {
            const std::optional<Pt> total = total_track_gap(style, c.tracks, axis);
            // Checked first, because reading the expected number below is valid only when both
            // sides have a value.
            ASSERT_EQ(total.has_value(), c.milli.has_value());
            if (total) {
                EXPECT_EQ(total->thousandths(), *c.milli);
            }
        }
    }
}

}  // namespace
}  // namespace quirewell::story
