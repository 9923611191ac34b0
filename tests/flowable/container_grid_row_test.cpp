// A block box cut as one cell of a grid row: its own split first, else the whole content moved into one piece
// with an empty stand-in in the other.

#include <gtest/gtest.h>

#include "container_stubs.h"
#include "flowable/container_flowable.h"
#include "flowable/spacer.h"
#include "trace_recorder.h"

namespace {

using namespace quirewell::flowable;
using namespace quirewell::flowable::testing;

const ContainerFlowable& as_container(const FlowablePtr& f) { return static_cast<const ContainerFlowable&>(*f); }

// One unsplittable 50 pt child inside 5 pt paddings: 60 pt tall, and the container's own split refuses.
ContainerFlowable cell() {
    std::vector<std::unique_ptr<StubChild>> v;
    v.push_back(stub("a", 50));
    ContainerFlowable c = container(kids(std::move(v)));
    c.padding = all_sides(5);
    return c;
}

TEST(ContainerGridRowSplit, WholeContentMovesToOnePiece) {
    const struct {
        const char* name;
        double avail;
        bool first_has_content;
    } rows[] = {{"exactly the natural height", 60, true},
                {"more than the natural height", 80, true},
                {"one thousandth short", 59.999, false},
                {"only the top padding", 5, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ContainerFlowable c = cell();
        GridRowSplitResult parts = c.split_grid_row(pts(200), pts(row.avail));
        ASSERT_TRUE(parts.has_value());
        EXPECT_EQ(parts->flag, row.first_has_content);
        const ContainerFlowable& first = as_container(parts->fits);
        const ContainerFlowable& rest = as_container(parts->rest);
        EXPECT_EQ(first.children.size(), row.first_has_content ? 1u : 0u);
        EXPECT_EQ(rest.children.size(), row.first_has_content ? 0u : 1u);
        // The first piece fills the room left in the row; the rest starts over.
        ASSERT_TRUE(first.min_outer_height().has_value());
        EXPECT_EQ(ms(*first.min_outer_height()), ms(pts(row.avail)));
        EXPECT_FALSE(rest.min_outer_height().has_value());
        EXPECT_EQ(ms(first.wrap(pts(200), pts(row.avail)).height), ms(pts(row.avail)));
        EXPECT_EQ(ms(rest.wrap(pts(200), kIndefiniteHeight).height), ms(pts(row.first_has_content ? 5 : 55)));
        // Cut edges lose their decorations; the source keeps its child.
        EXPECT_EQ(first.padding[2], abs_len(0));
        EXPECT_EQ(first.padding[0], abs_len(5));
        EXPECT_EQ(rest.padding[0], abs_len(0));
        EXPECT_EQ(rest.padding[2], abs_len(5));
        EXPECT_EQ(c.children.size(), 1u);
    }
}

TEST(ContainerGridRowSplit, NoAnswer) {
    const struct {
        const char* name;
        double avail;
        void (*change)(ContainerFlowable&);
    } rows[] = {{"no room left", 0, [](ContainerFlowable&) {}},
                {"negative room", -10, [](ContainerFlowable&) {}},
                {"fixed height", 30, [](ContainerFlowable& c) { c.height = abs_len(60); }}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ContainerFlowable c = cell();
        row.change(c);
        EXPECT_FALSE(c.split_grid_row(pts(200), pts(row.avail)).has_value());
    }
}

TEST(ContainerGridRowSplit, FixedHeightBoxThatFitsStaysWhole) {
    ContainerFlowable c = cell();
    c.height = abs_len(70);
    GridRowSplitResult parts = c.split_grid_row(pts(200), pts(100));
    ASSERT_TRUE(parts.has_value());
    EXPECT_TRUE(parts->flag);
    const ContainerFlowable& first = as_container(parts->fits);
    EXPECT_EQ(first.children.size(), 1u);
    EXPECT_FALSE(first.min_outer_height().has_value());
    EXPECT_EQ(ms(first.wrap(pts(200), pts(100)).height), ms(pts(80)));
    EXPECT_EQ(ms(parts->rest->wrap(pts(200), kIndefiniteHeight).height), 0);
    EXPECT_EQ(dynamic_cast<const ContainerFlowable*>(parts->rest.get()), nullptr);
}

TEST(ContainerGridRowSplit, EmptyCellGoesOnBesideTheCutWithoutCountingAsOne) {
    // The rest of a cell whose content ended on an earlier page: it fills the row on this side and leaves an empty
    // piece, but is no cut of its own (a row of such cells beside one that refuses still moves whole).
    ContainerFlowable c = cell();
    c.children.clear();
    c.padding = all_sides(0);
    GridRowSplitResult parts = c.split_grid_row(pts(200), pts(30));
    ASSERT_TRUE(parts.has_value());
    EXPECT_FALSE(parts->flag);
    EXPECT_EQ(ms(parts->fits->wrap(pts(200), pts(30)).height), ms(pts(30)));
    EXPECT_EQ(ms(parts->rest->wrap(pts(200), kIndefiniteHeight).height), 0);
    // A spacer standing for an empty track answers the same way.
    GridRowSplitResult spacer = Spacer(Pt{}, BreakProperties{}).split_grid_row(pts(200), pts(30));
    ASSERT_TRUE(spacer.has_value());
    EXPECT_FALSE(spacer->flag);
    EXPECT_TRUE(spacer->fits->is_spacer() && spacer->rest->is_spacer());
}

TEST(ContainerGridRowSplit, OwnSplitComesFirst) {
    std::vector<std::unique_ptr<StubChild>> v;
    v.push_back(stub("a", 40));
    v.push_back(stub("b", 40));
    const ContainerFlowable c = container(kids(std::move(v)));
    GridRowSplitResult parts = c.split_grid_row(pts(200), pts(50));
    ASSERT_TRUE(parts.has_value());
    EXPECT_TRUE(parts->flag);
    EXPECT_EQ(as_container(parts->fits).children.size(), 1u);
    EXPECT_EQ(as_container(parts->rest).children.size(), 1u);
}

TEST(ContainerGridRowSplit, CloneModeKeepsDecorations) {
    ContainerFlowable c = cell();
    c.decorate_each_fragment = true;
    GridRowSplitResult parts = c.split_grid_row(pts(200), pts(30));
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(as_container(parts->fits).padding[2], abs_len(5));
    EXPECT_EQ(as_container(parts->rest).padding[0], abs_len(5));
}

TEST(ContainerGridRowSplit, TraceLine) {
    const ContainerFlowable c = cell();
    // The container's own split traces first; the fallback's line comes last.
    const std::string trace = traced(only_split(), [&] { (void)c.split_grid_row(pts(200), pts(30)); });
    const std::size_t at = trace.find("container grid-row fragment");
    ASSERT_NE(at, std::string::npos) << trace;
    EXPECT_EQ(trace.substr(at),
              "container grid-row fragment width=Pt(I32F32(858993459200)) available=Pt(I32F32(128849018880)) "
              "natural=Size { width: Pt(I32F32(858993459200)), height: Pt(I32F32(257698037760)) }\n");
    // No trace when the fallback is not tried.
    EXPECT_EQ(traced(only_split(), [&] { (void)c.split_grid_row(pts(200), pts(0)); }).find("grid-row"),
              std::string::npos);
}

}  // namespace
