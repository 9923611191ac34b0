/*
 * Checks how one table row is turned into a flex layout: which basis and growth each kept cell
 * gets from its width, how collapsed columns change that, and when a row gives nothing at all.
 * Each case builds cells from a list of widths, converts them through stub hooks and reads the
 * items of the flex layout inside the result. The stubs ignore the node they are given, so one
 * node serves for every cell and only the styles differ.
 */
#include "story/table_flex_rows.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "flowable/container_flowable.h"
#include "flowable/flex_flowable.h"
#include "flowable/spacer.h"
#include "html_dom/html_parser.h"

namespace quirewell::story {
namespace {

using core::CssLength;
using core::Pt;
using style::ComputedStyle;

style::ElementStyle styled(CssLength width) {
    auto s = std::make_shared<ComputedStyle>();
    s->display = style::Display::TableCell;
    s->width = width;
    return style::ElementStyle{s, nullptr, {}};
}

// Every cell converts to one 10 pt spacer; no counters, no ancestors.
TableFlexRowHooks spacer_hooks() {
    TableFlexRowHooks hooks;
    hooks.convert = [](const html_dom::DomNode&, const style::ElementStyle&) {
        std::vector<StoryItem> items;
        items.push_back(
            StoryItem::block(std::make_unique<flowable::Spacer>(Pt::from_int(10), flowable::BreakProperties{})));
        return items;
    };
    hooks.enter = [](const html_dom::DomNode&, const style::ElementStyle&) { return std::vector<std::string>{}; };
    hooks.leave = [](const std::vector<std::string>&) {};
    return hooks;
}

// Finds the flex layout whether the row comes back bare or as the first child of a box. The casts
// to references throw on another shape, and at(0) throws on an empty box, so a wrong structure
// fails the test.
const flowable::FlexFlowable& row_flex(const flowable::FlowablePtr& row) {
    if (const auto* flex = dynamic_cast<const flowable::FlexFlowable*>(row.get())) return *flex;
    const auto& box = dynamic_cast<const flowable::ContainerFlowable&>(*row);
    return dynamic_cast<const flowable::FlexFlowable&>(*box.children.at(0));
}

TEST(TableRowFlex, BasesAndGrowth) {
    // Must outlive the cells, which are given a raw pointer to this node.
    const html_dom::DomHandle doc = html_dom::parse_html_document("<p>");
    const html_dom::DomNode& node = *doc;
    const CssLength auto_width = CssLength::Auto{};
    const CssLength fixed = CssLength::absolute(Pt::from_int(100));
    const struct {
        const char* name;
        std::vector<CssLength> widths;
        // One flag per column from the left; columns past the end count as not collapsed. With
        // four cells, {false, true} drops the second only.
        std::vector<bool> collapsed;
        // An automatic cell's basis is one over the cell count before any are dropped: four cells
        // with one collapsed give 0.25, not a third.
        std::vector<std::pair<CssLength, float>> expected;  // (basis, grow) of each kept cell
    } rows[] = {
        {"three automatic cells share the row",
         {auto_width, auto_width, auto_width},
         {},
         {{CssLength::percent(1.0f / 3.0f), 1.0f},
          {CssLength::percent(1.0f / 3.0f), 1.0f},
          {CssLength::percent(1.0f / 3.0f), 1.0f}}},
        {"a collapsed column drops its cell and stops the growing",
         {auto_width, auto_width, auto_width, auto_width},
         {false, true},
         {{CssLength::percent(0.25f), 0.0f}, {CssLength::percent(0.25f), 0.0f}, {CssLength::percent(0.25f), 0.0f}}},
        {"a set width is kept and does not grow",
         {fixed, auto_width},
         {},
         {{fixed, 0.0f}, {CssLength::percent(0.5f), 1.0f}}},
        {"flags past the row change nothing",
         {auto_width, auto_width},
         {false, false, true},
         {{CssLength::percent(0.5f), 1.0f}, {CssLength::percent(0.5f), 1.0f}}},
    };
    const style::ElementStyle row_style{std::make_shared<ComputedStyle>(), nullptr, {}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Built anew for each case, because the conversion takes the list by move.
        std::vector<TableFlexCell> cells;
        for (const CssLength& w : row.widths) cells.emplace_back(&node, styled(w));
        const flowable::FlowablePtr out =
            convert_table_row_flex(std::move(cells), row_style, row.collapsed, spacer_hooks());
        ASSERT_TRUE(out);
        const flowable::FlexFlowable& flex = row_flex(out);
        ASSERT_EQ(flex.items.size(), row.expected.size());
        for (std::size_t i = 0; i < row.expected.size(); ++i) {
            EXPECT_EQ(flex.items[i].basis, std::optional<CssLength>(row.expected[i].first)) << i;
            EXPECT_EQ(flex.items[i].grow, row.expected[i].second) << i;
            EXPECT_EQ(flex.items[i].shrink, 1.0f) << i;
        }
    }
    std::vector<TableFlexCell> none;
    EXPECT_FALSE(convert_table_row_flex(std::move(none), row_style, {}, spacer_hooks()));
    // A row whose cells are all dropped gives null, just like a row without cells, not an empty
    // flex layout.
    std::vector<TableFlexCell> all_collapsed;
    all_collapsed.emplace_back(&node, styled(auto_width));
    EXPECT_FALSE(convert_table_row_flex(std::move(all_collapsed), row_style, {true}, spacer_hooks()));
}

}  // namespace
}  // namespace quirewell::story
