#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake_flowables.h"
#include "flowable/flowable_kind.h"

namespace {

using namespace quirewell::flowable;
using namespace quirewell::flowable::testing;
using quirewell::core::Canvas;

// Every operation with a shared default, asked of a kind that keeps them all, with the answer it must give.
TEST(FlowableDefaults, EveryOperationOfAKindWithoutOverrides) {
    const BareKind f;
    Canvas canvas(pts(600), pts(800));
    const Pt a = pts(7), b = pts(-3), c = pts(11);
    struct Case {
        int number;
        std::function<bool()> holds;
    };
    const Case cases[] = {
        {1, [&] { return f.wrap(a, c) == Size{}; }},
        {2, [&] { return !f.split(a, c).has_value(); }},
        {3, [&] { f.draw(canvas, a, b, c, c); return canvas.commands().empty(); }},
        {4, [&] { return f.placed_rect(a, b, pts(500), pts(500), c, a) == Rect{a, b, c, a}; }},
        {5, [&] { return f.footnotes().empty(); }},
        {6, [&] { return f.without_footnotes(a) == nullptr; }},
        {7, [&] { return f.scaled_to_fit(a, c) == nullptr; }},
        {8, [&] { f.draw_stretched(canvas, a, b, c, c); return canvas.commands().empty(); }},
        {9, [&] { return !f.has_auto_height(); }},
        {10, [&] { return !f.margins(a).has_value(); }},
        {11, [&] { return f.horizontal_extras(a) == Pt{}; }},
        {12, [&] { return f.clamp_width(b, c) == Pt{} && f.clamp_width(a, pts(1)) == a; }},
        {13, [&] { return f.clamp_height(b, c, c) == Pt{} && f.clamp_height(a, pts(1), pts(1)) == a; }},
        {14, [&] { return f.wrap_item(a, c) == Size{}; }},
        {15, [&] { return f.wrap_item_with_extent(a, c, c) == Size{}; }},
        {16, [&] { f.draw_with_stretch(canvas, a, b, c, c, true); return canvas.commands().empty(); }},
        {17, [&] { f.draw_with_extent_and_stretch(canvas, a, b, c, a, c, true); return canvas.commands().empty(); }},
        {18, [&] { f.draw_full_height(canvas, a, b, c, c); return canvas.commands().empty(); }},
        {19, [&] { return !f.natural_width().has_value(); }},
        {20, [&] { return !f.is_leader(); }},
        {21, [&] { f.draw_in_box(canvas, a, b, c, c, a); return canvas.commands().empty(); }},
        {22, [&] { return !f.is_collapsible_space(); }},
        {23, [&] { return !f.min_content_width(a).has_value(); }},
        {24, [&] { return !f.max_content_width(a).has_value(); }},
        {25, [&] { return !f.min_content_contribution(a).has_value(); }},
        {26, [&] { return !f.max_content_contribution(a).has_value(); }},
        {27, [&] { return !f.min_content_height(a, c).has_value(); }},
        {28, [&] { return !f.max_content_height(a, c).has_value(); }},
        {29, [&] { return !f.first_baseline(a).has_value(); }},
        {30, [&] { return !f.last_baseline(a).has_value(); }},
        {31, [&] { return !f.is_multiline(a); }},
        {32, [&] { return !f.inline_baseline(a).has_value(); }},
        {33, [&] { return !f.x_height(a).has_value(); }},
        {34, [&] { return !f.font_ascent_descent(a).has_value(); }},
        {35, [&] { return !f.last_line_baseline().has_value(); }},
        {36, [&] { return !f.box_extents(a).has_value(); }},
        {37, [&] { return !f.forced_break_line_height().has_value(); }},
        {38, [&] { return !f.is_out_of_flow(); }},
        {39, [&] { return !f.uses_local_containing_block(); }},
        {40, [&] { return !f.contains_out_of_flow(); }},
        {41, [&] { return !f.is_bottom_anchored(); }},
        {43, [&] { return !f.first_line_extent(a).has_value(); }},
        {44, [&] { return !f.contains_replaced(); }},
        {45, [&] { return !f.is_replaced(); }},
        {46, [&] { return !f.is_monolithic(); }},
        {47, [&] { return !f.content_fits_fixed_height(a, c); }},
        {48, [&] { return !f.is_caption(); }},
        {49, [&] { return !f.max_unbreakable_width(a).has_value(); }},
        {50, [&] { return !f.positioned_size(a, c).has_value(); }},
        {51, [&] { return !f.is_positioned(); }},
        {52, [&] { return !f.float_placement(a, c).has_value(); }},
        {53, [&] { return f.clear_side() == 255; }},
        {54, [&] { return f.z_index() == 0; }},
        {55,
         [&] {
             const BreakProperties p = f.break_properties();
             return !p.page && p.orphans == 2 && p.widows == 2 && p.break_inside == BreakCode::Auto &&
                    p.break_before == BreakCode::Auto && p.break_after == BreakCode::Auto;
         }},
        {56, [&] { return !f.spans_all_columns(); }},
        {57, [&] { return !f.forces_break_after(); }},
        {58, [&] { return !f.has_percent_height(); }},
        {59, [&] { return !f.has_complex_layout(); }},
        {60, [&] { return !f.has_column_cursor(); }},
        {61, [&] { return !f.fragmented_flow_height(a, c).has_value(); }},
        {62, [&] { return f.grid_row_span() == 1; }},
        {63, [&] { return f.grid_column_span() == 1; }},
        {64, [&] { return !f.spanning_max_content_width(a).has_value(); }},
        {65, [&] { return !f.split_spanned_rows(a, c).has_value(); }},
        {67, [&] { return !f.split_grid_row(a, c).has_value(); }},
        {68, [&] { return !f.is_spacer(); }},
        {74, [&] { return !f.has_text_decoration(); }},
        {79, [&] { return !f.is_fixed_position(); }},
        {81, [&] { return f.meta_attributes().empty(); }},
        {82, [&] { return !f.is_running_element_marker(); }},
    };
    std::vector<int> covered;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(kOperationRows[std::size_t(c.number)].name));
        EXPECT_TRUE(c.holds());
        covered.push_back(c.number);
    }
    // The cases above are exactly the operations the table gives a shared default.
    std::vector<int> with_default;
    for (const OperationRow& row : kOperationRows) {
        if (!row.each_kind) with_default.push_back(row.number);
    }
    EXPECT_EQ(covered, with_default);
    EXPECT_EQ(canvas.next_mcid(), 0u);
}

TEST(FlowableDefaults, PlainCopiesOfAKindWithoutAdjustments) {
    const BareKind f;
    EXPECT_EQ(f.type_name(), "test::BareKind");
    const std::vector<std::pair<std::string, std::function<FlowablePtr()>>> copies = {
        {"clone_box", [&] { return f.clone_box(); }},
        {"with_length_override", [&] { return f.with_length_override(pts(12)); }},
        {"derived_copy_69", [&] { return f.derived_copy_69(); }},
        {"derived_copy_70", [&] { return f.derived_copy_70(); }},
        {"derived_copy_71", [&] { return f.derived_copy_71(); }},
        {"derived_copy_72", [&] { return f.derived_copy_72(); }},
        {"derived_copy_73", [&] { return f.derived_copy_73(pts(-4)); }},
        {"without_text_decoration", [&] { return f.without_text_decoration(); }},
        {"derived_copy_76", [&] { return f.derived_copy_76(); }},
        {"derived_copy_77", [&] { return f.derived_copy_77(); }},
        {"derived_copy_78", [&] { return f.derived_copy_78(); }},
        {"extract_bottom_anchored", [&] {
             BottomAnchoredExtraction e = f.extract_bottom_anchored();
             EXPECT_TRUE(e.anchored.empty());
             return std::move(e.flowable);
         }},
    };
    for (const auto& [name, make] : copies) {
        SCOPED_TRACE(name);
        const FlowablePtr copy = make();
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy.get(), &f);
        EXPECT_EQ(copy->type_name(), "test::BareKind");
    }
}

TEST(FlowableDefaults, ForcedBreakCodes) {
    for (int code = 0; code <= 13; ++code) {
        SCOPED_TRACE(code);
        const bool forced = code == 2 || code == 3 || (code >= 5 && code <= 9);
        EXPECT_EQ(is_forced_break(BreakCode(code)), forced);
    }
}

TEST(FlowableBox, CopiesDeeplyAndMovesOwnership) {
    auto inner = FakeBox::make("inner", pts(5), pts(6));
    const Flowable* original = inner.get();
    FlowableBox box(std::move(inner));
    const FlowableBox copy = box;
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), original);
    EXPECT_EQ(copy->wrap(pts(100), pts(100)), (Size{pts(5), pts(6)}));
    FlowableBox moved = std::move(box);
    EXPECT_EQ(moved.get(), original);
    EXPECT_EQ(std::move(moved).release().get(), original);
}

}  // namespace
