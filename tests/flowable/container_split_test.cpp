#include <gtest/gtest.h>

#include "container_stubs.h"
#include "flowable/container_flowable.h"
#include "parallel/parallel.h"
#include "trace_recorder.h"

namespace {

using namespace quirewell::flowable;
using namespace quirewell::flowable::testing;
using quirewell::core::CalcLength;

const ContainerFlowable& as_container(const FlowablePtr& f) { return static_cast<const ContainerFlowable&>(*f); }

std::vector<std::string> child_names(const ContainerFlowable& c) {
    std::vector<std::string> out;
    for (const FlowablePtr& child : c.children) {
        if (const auto* s = dynamic_cast<const StubChild*>(child.get())) out.push_back(s->name);
    }
    return out;
}

// Runs the split with the split trace on and returns (result, the lines written).
std::pair<SplitResult, std::string> split_with_debug(const ContainerFlowable& c, Pt w, Pt h) {
    SplitResult result;
    std::string lines = traced(only_split(), [&] { result = c.split(w, h); });
    return {std::move(result), std::move(lines)};
}

std::string raw(double points) { return std::to_string(pts(points).raw()); }

ContainerFlowable column(std::initializer_list<double> heights) {
    std::vector<std::unique_ptr<StubChild>> v;
    char name = 'a';
    for (const double h : heights) v.push_back(stub(std::string(1, name++), h));
    return container(kids(std::move(v)));
}

// The tests adjust a child after building the box; the box's cache is still empty then.
StubChild& child_at(ContainerFlowable& c, std::size_t i) {
    return const_cast<StubChild&>(static_cast<const StubChild&>(*c.children[i]));
}

// ---- Helpers ----

TEST(ContainerSplitHelpers, DefiniteLengthForSplit) {
    const ContainerFlowable c = container();
    const Pt indefinite = kIndefiniteHeight;
    struct Row {
        const char* name;
        CssLength length;
        Pt avail;
        std::optional<double> expected;
    };
    const Row rows[] = {
        {"50% of indefinite", CssLength::percent(0.5f), indefinite, std::nullopt},
        {"50% of 200", CssLength::percent(0.5f), pts(200), 100},
        {"calc with percent, indefinite", CssLength::Calc{CalcLength{pts(5), 0.5f}}, indefinite, std::nullopt},
        {"calc without percent", CssLength::Calc{CalcLength{pts(5), 0.0f}}, indefinite, 5},
        {"-5", abs_len(-5), pts(200), 0},
        {"auto", CssLength::Auto{}, pts(200), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<Pt> got = definite_length_for_split(c, row.length, row.avail);
        ASSERT_EQ(got.has_value(), row.expected.has_value());
        if (got) {
            EXPECT_EQ(ms(*got), ms(pts(*row.expected)));
        }
    }
    EXPECT_EQ(forced_break_page_side(BreakCode::Column), BreakCode::Page);
    EXPECT_EQ(forced_break_page_side(BreakCode::Always), BreakCode::Page);
    EXPECT_EQ(forced_break_page_side(BreakCode::Verso), BreakCode::Verso);
    EXPECT_EQ(forced_break_page_side(BreakCode::Left), BreakCode::Left);
}

TEST(ContainerSplitHelpers, ClonesAndGeometry) {
    const ContainerFlowable c = column({10, 20, 30});
    std::vector<FlowablePtr> out;
    extend_with_clones(out, c.children, 1, 1);
    EXPECT_TRUE(out.empty());
    extend_with_clones(out, c.children, 1, 3);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(static_cast<const StubChild&>(*out[0]).name, "b");
    const std::array<Pt, 4> b{pts(1), pts(2), pts(3), pts(4)};
    const FragmentGeometry g1 = build_fragment_geometry(c, pts(100), pts(500), b, b);
    const FragmentGeometry g2 = build_fragment_geometry(c, pts(100), pts(500), b, b);
    EXPECT_EQ(g1, g2);
    EXPECT_EQ(ms(g1.full_height), 60'000);
    EXPECT_EQ(g1.offset, Pt{});
    EXPECT_EQ(c.layout_cache->misses(), 1u);  // the second request hits
}

TEST(ContainerDerivedCopies, CachePolicyAndLengthOverride) {
    ContainerFlowable c = column({10});
    c.wrap(pts(100), pts(500));
    const FlowablePtr snapped = c.derived_copy_76();
    EXPECT_EQ(as_container(snapped).layout_cache, c.layout_cache);
    EXPECT_TRUE(as_container(snapped).snap_x_to_css_pixel);
    const FlowablePtr item = c.derived_copy_69();
    EXPECT_NE(as_container(item).layout_cache, c.layout_cache);
    EXPECT_TRUE(as_container(item).formatting_root);
    EXPECT_NE(as_container(c.derived_copy_70()).layout_cache, c.layout_cache);

    c.fragment_geometry = FragmentGeometry{{}, pts(5), pts(100), {}, {}};
    EXPECT_EQ(ms(as_container(c.with_length_override(pts(20))).fragment_geometry->full_height), 120'000);
    EXPECT_EQ(ms(as_container(c.with_length_override(pts(-20))).fragment_geometry->full_height), 100'000);
    c.fragment_geometry.reset();
    EXPECT_FALSE(as_container(c.with_length_override(pts(20))).fragment_geometry);
}

// A child that takes itself out as a bottom-anchored box.
class AnchoredStub final : public FlowableKind<AnchoredStub> {
public:
    static constexpr std::string_view kTypeName = "test::AnchoredStub";
    BottomAnchoredExtraction extract_bottom_anchored() const override {
        BottomAnchoredExtraction out;
        out.anchored.push_back(clone_box());
        return out;
    }
};

TEST(ContainerDerivedCopies, ExtractBottomAnchored) {
    std::vector<FlowablePtr> inner_children;
    inner_children.push_back(std::make_unique<AnchoredStub>());
    inner_children.push_back(stub("kept", 10));
    std::vector<FlowablePtr> outer_children;
    outer_children.push_back(std::make_unique<ContainerFlowable>(container(std::move(inner_children))));
    outer_children.push_back(std::make_unique<AnchoredStub>());
    ContainerFlowable outer = container(std::move(outer_children));
    BottomAnchoredExtraction got = outer.extract_bottom_anchored();
    ASSERT_TRUE(got.flowable);
    EXPECT_EQ(got.anchored.size(), 2u);
    const ContainerFlowable& copy = as_container(got.flowable);
    ASSERT_EQ(copy.children.size(), 1u);
    EXPECT_EQ(as_container(copy.children[0]).children.size(), 1u);
    EXPECT_NE(copy.layout_cache, outer.layout_cache);
    outer.absolute_containing_block = true;
    got = outer.extract_bottom_anchored();
    EXPECT_TRUE(got.anchored.empty());
    EXPECT_EQ(as_container(got.flowable).layout_cache, outer.layout_cache);
    EXPECT_TRUE(container().extract_bottom_anchored().anchored.empty());
}

// ---- Whole-box split ----

ContainerFlowable tall_fixed_box(std::uint8_t sizing) {
    ContainerFlowable c = container();
    c.box_sizing = sizing;
    // Either way the content box is 850 pt high.
    c.height = abs_len(sizing == 1 ? 919 : 850);
    c.margin = sides(10, 0, 5, 0);
    c.padding = sides(40, 0, 6, 0);
    c.border_width = sides(20, 0, 3, 0);
    return c;
}

TEST(ContainerWholeBoxSplit, ContentBoxCut) {
    const ContainerFlowable c = tall_fixed_box(0);
    const SplitResult parts = c.split(pts(300), pts(700));
    ASSERT_TRUE(parts);
    const ContainerFlowable& first = as_container(parts->fits);
    const ContainerFlowable& rest = as_container(parts->rest);
    EXPECT_EQ(first.height, abs_len(630));
    EXPECT_EQ(rest.height, abs_len(220));
    ASSERT_TRUE(rest.fragment_geometry);
    EXPECT_EQ(ms(first.fragment_geometry->offset), 0);
    EXPECT_EQ(ms(rest.fragment_geometry->offset), 690'000);
    EXPECT_EQ(ms(rest.fragment_geometry->full_height), 919'000);
    // Cut edges lose their decorations; the kept ones stay.
    EXPECT_EQ(first.margin[2], abs_len(0));
    EXPECT_EQ(first.padding[2], abs_len(0));
    EXPECT_EQ(first.margin[0], abs_len(10));
    EXPECT_EQ(rest.margin[0], abs_len(0));
    EXPECT_EQ(rest.border_width[0], abs_len(0));
    EXPECT_EQ(rest.padding[2], abs_len(6));
    EXPECT_NE(first.layout_cache, c.layout_cache);
    EXPECT_NE(rest.layout_cache, first.layout_cache);
    // The first fragment fits the frame exactly.
    EXPECT_EQ(ms(first.wrap(pts(300), pts(700)).height), 700'000);
}

TEST(ContainerWholeBoxSplit, BorderBoxAndCloneMode) {
    const SplitResult parts = tall_fixed_box(1).split(pts(300), pts(700));
    ASSERT_TRUE(parts);
    EXPECT_EQ(as_container(parts->fits).height, abs_len(690));
    EXPECT_EQ(as_container(parts->rest).height, abs_len(229));

    ContainerFlowable clone_mode = tall_fixed_box(0);
    clone_mode.decorate_each_fragment = true;
    const SplitResult cloned = clone_mode.split(pts(300), pts(700));
    ASSERT_TRUE(cloned);
    EXPECT_FALSE(as_container(cloned->fits).fragment_geometry);
    EXPECT_FALSE(as_container(cloned->rest).fragment_geometry);
    EXPECT_EQ(as_container(cloned->fits).margin[2], abs_len(0));
}

TEST(ContainerWholeBoxSplit, FallThroughs) {
    // No room below the top edges: W = 0, and the box geometry refuses.
    EXPECT_FALSE(tall_fixed_box(0).split(pts(300), pts(70)));
    // A negative top margin that makes W larger than the frame.
    ContainerFlowable negative = tall_fixed_box(0);
    negative.margin[0] = abs_len(-100);
    negative.padding[0] = abs_len(0);
    negative.border_width[0] = abs_len(0);
    const SplitResult walked = negative.split(pts(300), pts(700));
    EXPECT_FALSE(walked);  // no children: the walk refuses
}

TEST(ContainerWholeBoxSplit, ChildrenEndingAtTheCut) {
    // Content box 630 pt of a 850 pt box in a 700 pt frame; the children end exactly at 630.
    ContainerFlowable c = column({600, 30});
    c.height = abs_len(850);
    c.margin = sides(10, 0, 0, 0);
    c.padding = sides(40, 0, 0, 0);
    c.border_width = sides(20, 0, 0, 0);
    SplitResult parts = c.split(pts(300), pts(700));
    ASSERT_TRUE(parts);
    EXPECT_EQ(child_names(as_container(parts->fits)), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(as_container(parts->rest).children.empty());
    // One thousandth more and the children are walked.
    child_at(c, 1).size.height = pts(30.001);
    c.layout_cache = std::make_shared<ContainerLayoutCache>();
    parts = c.split(pts(300), pts(700));
    ASSERT_TRUE(parts);
    EXPECT_EQ(child_names(as_container(parts->fits)), (std::vector<std::string>{"a"}));
    // A containing block, an out-of-flow child or clone mode walks the children instead; here they all fit the
    // 700 pt frame, so the walk refuses.
    for (int variant = 0; variant < 4; ++variant) {
        SCOPED_TRACE(variant);
        ContainerFlowable c2 = column({600, 30});
        c2.height = abs_len(850);
        if (variant == 1) c2.absolute_containing_block = true;
        if (variant == 2) c2.decorate_each_fragment = true;
        if (variant == 3) {
            auto abs = stub("abs", 5);
            abs->out_of_flow = true;
            c2.children.push_back(std::move(abs));
        }
        parts = c2.split(pts(300), pts(700));
        EXPECT_EQ(parts.has_value(), variant == 0);
        if (parts) {
            EXPECT_EQ(as_container(parts->rest).height, abs_len(150));
        }
    }
}

TEST(ContainerWholeBoxSplit, FixedHeightKinds) {
    const struct {
        const char* name;
        CssLength height;
        bool fixed;
    } rows[] = {{"calc 0%", CssLength::Calc{CalcLength{pts(300), 0.0f}}, true},
                {"calc 50%", CssLength::Calc{CalcLength{pts(300), 0.5f}}, false},
                {"calc NaN", CssLength::Calc{CalcLength{pts(300), std::nanf("")}}, false},
                {"min-content", CssLength::MinContent{}, true},
                {"content", CssLength::Content{}, true},
                {"percent", CssLength::percent(0.5f), false},
                {"auto", CssLength::Auto{}, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(has_fixed_height(row.height), row.fixed);
    }
}

// ---- The child walk ----

TEST(ContainerSplitWalk, EverythingFitsRefuses) {
    const auto [parts, lines] = split_with_debug(column({100, 200, 300}), pts(300), pts(700));
    EXPECT_FALSE(parts);
    EXPECT_NE(lines.find("container split enter children=3 avail=(Pt(I32F32(" + raw(300) + ")),Pt(I32F32(" +
                         raw(700) + "))) content=(Pt(I32F32(" + raw(300) + ")),Pt(I32F32(" + raw(700) + ")))\n"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("container split rejected placed=3 remaining=0\n"), std::string::npos) << lines;
}

TEST(ContainerSplitWalk, MoveWholeOrCut) {
    ContainerFlowable c = column({100, 200, 500, 10});
    SplitResult parts = c.split(pts(300), pts(700));
    ASSERT_TRUE(parts);
    EXPECT_EQ(child_names(as_container(parts->fits)), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(child_names(as_container(parts->rest)), (std::vector<std::string>{"c", "d"}));
    EXPECT_TRUE(as_container(parts->rest).starts_at_sibling_break);
    EXPECT_EQ(as_container(parts->rest).own_break_properties->break_before, BreakCode::Auto);

    child_at(c, 2).split_at = pts(400);
    parts = c.split(pts(300), pts(700));
    ASSERT_TRUE(parts);
    EXPECT_EQ(child_names(as_container(parts->fits)), (std::vector<std::string>{"a", "b", "c.1"}));
    EXPECT_EQ(child_names(as_container(parts->rest)), (std::vector<std::string>{"c.2", "d"}));
    EXPECT_FALSE(as_container(parts->rest).starts_at_sibling_break);
}

TEST(ContainerSplitWalk, SiblingMarginsCollapseAsInTheLayout) {
    // 50 pt children with 10 pt top and bottom margins (c without a bottom margin): the gaps collapse to 10 pt,
    // so a, b and c take 130 pt, as the layout places them, and the fragment holds three of them in 135 pt.
    ContainerFlowable c = column({50, 50, 50, 50});
    for (std::size_t i = 0; i < 4; ++i) child_at(c, i).extents = PtPair{pts(10), pts(10)};
    child_at(c, 2).extents = PtPair{pts(10), Pt{}};  // no bottom margin to truncate at the break
    SplitResult parts = c.split(pts(300), pts(135));
    ASSERT_TRUE(parts);
    EXPECT_EQ(child_names(as_container(parts->fits)), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_LE(parts->fits->wrap(pts(300), pts(135)).height, pts(135));
    // Clearance keeps the margins apart, and so does a neighbour that answers no extents.
    child_at(c, 2).clear = 2;
    parts = c.split(pts(300), pts(135));
    ASSERT_TRUE(parts);
    EXPECT_EQ(child_names(as_container(parts->fits)), (std::vector<std::string>{"a", "b"}));
    child_at(c, 2).clear = kNoClearance;
    child_at(c, 1).extents.reset();
    parts = c.split(pts(300), pts(135));
    ASSERT_TRUE(parts);
    EXPECT_EQ(child_names(as_container(parts->fits)), (std::vector<std::string>{"a", "b"}));
}

TEST(ContainerSplitAssembly, TopMarginAfterAnUnforcedBreakIsTruncated) {
    // b (50 pt, 12 of them its top margin) does not fit after a and moves on: at the top of the next frame its
    // margin adjoins the break and is truncated, unless the break was forced.
    const struct {
        const char* name;
        BreakCode before;
        double rest_height;
    } rows[] = {{"unforced", BreakCode::Auto, 58}, {"forced", BreakCode::Page, 70}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ContainerFlowable c = column({50, 50, 20});
        child_at(c, 1).extents = PtPair{pts(12), Pt{}};
        child_at(c, 1).breaks.break_before = row.before;
        const SplitResult parts = c.split(pts(300), pts(60));
        ASSERT_TRUE(parts);
        EXPECT_EQ(child_names(as_container(parts->rest)), (std::vector<std::string>{"b", "c"}));
        EXPECT_EQ(parts->rest->wrap(pts(300), kIndefiniteHeight).height, pts(row.rest_height));
    }
}

TEST(ContainerSplitWalk, BottomMarginAtTheBreakIsTruncated) {
    // b is 50 pt high with a 10 pt bottom margin; after a (40) 45 pt are left: its box fits, its margin does not.
    // An empty `first` means the split refuses: everything stays, and the parent truncates the margin it shares.
    const struct {
        const char* name;
        double bottom_margin;
        bool last;
        double box_bottom_padding;
        BreakCode after;
        std::vector<std::string> first;
    } rows[] = {{"margin truncated", 10, false, 0, BreakCode::Auto, {"a", "b"}},
                {"margin too small to help", 4, false, 0, BreakCode::Auto, {"a"}},
                {"last child, margin leaves the box", 10, true, 0, BreakCode::Auto, {}},
                {"last child, box has bottom padding", 10, true, 1, BreakCode::Auto, {"a"}},
                {"avoid after the child", 10, false, 0, BreakCode::Avoid, {"a"}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ContainerFlowable c = row.last ? column({40, 50}) : column({40, 50, 20});
        c.padding = sides(0, 0, row.box_bottom_padding, 0);
        child_at(c, 1).extents = PtPair{Pt{}, pts(row.bottom_margin)};
        child_at(c, 1).breaks.break_after = row.after;
        const SplitResult parts = c.split(pts(300), pts(85));
        if (row.first.empty()) {
            EXPECT_FALSE(parts);
            continue;
        }
        ASSERT_TRUE(parts);
        EXPECT_EQ(child_names(as_container(parts->fits)), row.first);
        // The first fragment never grows past the frame.
        EXPECT_LE(parts->fits->wrap(pts(300), pts(85)).height, pts(85));
    }
}

TEST(ContainerSplitWalk, ForcedBreaksAndPageNames) {
    struct Row {
        const char* name;
        BreakProperties a, b;
        bool cuts;
        BreakCode kind;
    };
    const BreakCode A = BreakCode::Auto;
    const Row rows[] = {
        {"before page", breaks_of(A, A), breaks_of(BreakCode::Page, A), true, BreakCode::Page},
        {"before always", breaks_of(A, A), breaks_of(BreakCode::Always, A), true, BreakCode::Always},
        {"after always", breaks_of(A, BreakCode::Always), breaks_of(A, A), true, BreakCode::Page},
        {"after all", breaks_of(A, BreakCode::All), breaks_of(A, A), true, BreakCode::Page},
        {"after left", breaks_of(A, BreakCode::Left), breaks_of(A, A), true, BreakCode::Left},
        {"after page, before left", breaks_of(A, BreakCode::Page), breaks_of(BreakCode::Left, A), true,
         BreakCode::Left},
        {"before column", breaks_of(A, A), breaks_of(BreakCode::Column, A), false, A},
        {"before region", breaks_of(A, A), breaks_of(BreakCode::Region, A), false, A},
        {"names A, none", breaks_of(A, A, 7), breaks_of(A, A), true, BreakCode::Page},
        {"names A, B", breaks_of(A, A, 7), breaks_of(A, A, 8), true, BreakCode::Page},
        {"names A, A", breaks_of(A, A, 7), breaks_of(A, A, 7), false, A},
        {"first before page", breaks_of(BreakCode::Page, A), breaks_of(A, A), false, A},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ContainerFlowable c = column({100, 100});
        child_at(c, 0).breaks = row.a;
        child_at(c, 1).breaks = row.b;
        const SplitResult parts = c.split(pts(300), pts(700));
        ASSERT_EQ(parts.has_value(), row.cuts);
        if (!parts) continue;
        EXPECT_EQ(as_container(parts->rest).own_break_properties->break_before, row.kind);
        EXPECT_TRUE(as_container(parts->rest).starts_at_sibling_break);
        EXPECT_EQ(child_names(as_container(parts->rest)), (std::vector<std::string>{"b"}));
    }
    // A forced break after the last child leaves nothing for the rest: refused.
    ContainerFlowable last = column({100, 100});
    child_at(last, 1).breaks = breaks_of(A, BreakCode::Page);
    EXPECT_FALSE(last.split(pts(300), pts(700)));
}

TEST(ContainerSplitWalk, MonolithicChildren) {
    ContainerFlowable c = column({100, 200, 500});
    child_at(c, 2).monolithic = true;
    auto [parts, lines] = split_with_debug(c, pts(300), pts(700));
    ASSERT_TRUE(parts);
    EXPECT_EQ(child_names(as_container(parts->rest)), (std::vector<std::string>{"c"}));
    EXPECT_EQ(lines.find("child index=2"), std::string::npos) << lines;  // no per-child line
    // Taller than any fragment: offered to its split.
    ContainerFlowable tall = column({100, 750});
    child_at(tall, 1).monolithic = true;
    child_at(tall, 1).split_at = pts(500);
    parts = tall.split(pts(300), pts(700));
    ASSERT_TRUE(parts);
    EXPECT_EQ(child_names(as_container(parts->fits)), (std::vector<std::string>{"a", "b.1"}));
}

TEST(ContainerSplitWalk, OverflowTolerance) {
    const struct {
        double over;
        bool placed;
    } rows[] = {{1, true}, {1.5, true}, {1.6, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.over);
        ContainerFlowable c = column({600, 100 + row.over, 10});
        child_at(c, 1).fits_fixed = true;
        const SplitResult parts = c.split(pts(300), pts(700));
        ASSERT_TRUE(parts);
        const ContainerFlowable& first = as_container(parts->fits);
        EXPECT_EQ(first.children.size(), row.placed ? 2u : 1u);
        // A child placed by the tolerance fixes the first fragment's height to what it used of the frame.
        if (row.placed) {
            EXPECT_EQ(first.height, abs_len(700));
        }
    }
    // A single in-flow child gets no tolerance unless the box starts at a sibling break.
    ContainerFlowable single = column({701});
    child_at(single, 0).fits_fixed = true;
    child_at(single, 0).split_at = pts(300);
    SplitResult parts = single.split(pts(300), pts(700));
    ASSERT_TRUE(parts);
    EXPECT_EQ(child_names(as_container(parts->fits)), (std::vector<std::string>{"a.1"}));
}

TEST(ContainerSplitWalk, BreakInsideAvoid) {
    // break-inside codes: 1 avoid, 2 avoid-page, 3 avoid-column.
    const struct {
        const char* name;
        std::uint8_t inside;
        double height;
        std::vector<std::string> first;
    } rows[] = {
        {"avoid, fits a fragment: moved whole", 1, 650, {"a"}},
        {"avoid-page, fits a fragment: moved whole", 2, 650, {"a"}},
        {"avoid, taller than a fragment: split", 1, 750, {"a", "b.1"}},
        {"avoid-column counts as auto", 3, 650, {"a", "b.1"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ContainerFlowable c = column({100, row.height});
        child_at(c, 1).breaks.break_inside = BreakCode(row.inside);
        child_at(c, 1).split_at = pts(300);
        const SplitResult parts = c.split(pts(300), pts(700));
        ASSERT_TRUE(parts);
        EXPECT_EQ(child_names(as_container(parts->fits)), row.first);
    }
}

TEST(ContainerSplitWalk, CollapsedTopMarginDebugLine) {
    ContainerFlowable c = column({712, 10});
    child_at(c, 0).extents = PtPair{pts(12), pts(0)};
    child_at(c, 0).split_at = pts(600);
    const auto [parts, lines] = split_with_debug(c, pts(300), pts(700));
    ASSERT_TRUE(parts);
    // The box's top margin is the collapsed 12 pt, so 688 pt are left for content; the first child is wrapped
    // with that room plus its own 12 pt margin and is still offered to its split.
    EXPECT_NE(lines.find("container split child index=0 name=test::StubChild page_name=None remaining=Pt(I32F32(" +
                         raw(688) + ")) collapsed_top=Pt(I32F32(" + raw(12) + ")) wrapped=Size { width: Pt(I32F32(" +
                         raw(50) + ")), height: Pt(I32F32(" + raw(712) + ")) } monolithic=false split=true\n"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("container split return first="), std::string::npos);
    // A top padding keeps the margins apart.
    ContainerFlowable padded = c.clone_with_fresh_cache();
    padded.padding = sides(1, 0, 0, 0);
    const auto [p2, l2] = split_with_debug(padded, pts(300), pts(700));
    EXPECT_NE(l2.find("collapsed_top=Pt(I32F32(0))"), std::string::npos) << l2;
}

TEST(ContainerSplitWalk, AvoidBacktracking) {
    const struct {
        const char* name;
        double b_height;
        std::vector<std::string> first;
    } rows[] = {{"group fits: B moves with C", 200, {"a"}}, {"group too tall: C walks on", 300, {"a", "b", "c.1"}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ContainerFlowable c = column({100, row.b_height, 450});
        child_at(c, 1).breaks.break_after = BreakCode::Avoid;
        child_at(c, 2).split_at = pts(100);
        const SplitResult parts = c.split(pts(300), pts(700));
        ASSERT_TRUE(parts);
        EXPECT_EQ(child_names(as_container(parts->fits)), row.first);
    }
    // Every boundary avoid: the group empties the first fragment and the split refuses.
    // The group height counts each overlap of neighbouring margins once (720 less 20 and 20).
    ContainerFlowable all = column({100, 200, 420});
    child_at(all, 0).breaks.break_after = BreakCode::Avoid;
    child_at(all, 1).breaks.break_after = BreakCode::Avoid;
    child_at(all, 0).extents = PtPair{pts(0), pts(20)};
    child_at(all, 1).extents = PtPair{pts(20), pts(20)};
    child_at(all, 2).extents = PtPair{pts(20), pts(0)};
    EXPECT_FALSE(all.split(pts(300), pts(700)));
}

TEST(ContainerSplitWalk, FootnotesTravelWithTheirChild) {
    auto note = [](double height) {
        FootnoteEntry e;
        e.body = stub("note", height);
        return e;
    };
    ContainerFlowable c = column({200, 100, 340, 20});
    child_at(c, 0).notes.push_back(note(30));
    child_at(c, 1).notes.push_back(note(20));
    // 200 + 30, then 100 + 20, leaves 350 of 700: the third child (340 + its own 20 note) does not fit.
    child_at(c, 2).notes.push_back(note(20));
    const SplitResult parts = c.split(pts(300), pts(700));
    ASSERT_TRUE(parts);
    EXPECT_EQ(child_names(as_container(parts->fits)), (std::vector<std::string>{"a", "b"}));
    // Without the third child's note it fits.
    child_at(c, 2).notes.clear();
    const SplitResult fits = c.split(pts(300), pts(700));
    ASSERT_TRUE(fits);
    EXPECT_EQ(child_names(as_container(fits->fits)), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(ContainerSplitWalk, ChildCutInFrontOfItsFootnoteLine) {
    auto note = [](double height) {
        FootnoteEntry e;
        e.body = stub("note", height);
        e.policy = FootnotePolicy::Line;
        return e;
    };
    // 200 placed leaves 500; the second child (340 + a 200 note) does not fit, but its part in front of the
    // calling line (120, no note) does: that part is placed and the rest, note and all, goes on.
    ContainerFlowable c = column({200, 340, 20});
    child_at(c, 1).notes.push_back(note(200));
    child_at(c, 1).cut_before_note = pts(120);
    const SplitResult parts = c.split(pts(300), pts(700));
    ASSERT_TRUE(parts);
    EXPECT_EQ(child_names(as_container(parts->fits)), (std::vector<std::string>{"a", "b.1"}));
    EXPECT_EQ(child_names(as_container(parts->rest)), (std::vector<std::string>{"b.2", "c"}));
    // A first part that does not fit either: the child moves whole to the next fragment.
    child_at(c, 1).cut_before_note = pts(560);
    const SplitResult moved = c.split(pts(300), pts(700));
    ASSERT_TRUE(moved);
    EXPECT_EQ(child_names(as_container(moved->fits)), (std::vector<std::string>{"a"}));
}

// ---- Assembly ----

TEST(ContainerSplitAssembly, HeightsOfTheFragments) {
    struct Row {
        const char* name;
        void (*setup)(ContainerFlowable&);
        CssLength first_height, rest_height, first_min, rest_min;
    };
    const Row rows[] = {
        {"content-box 500 cut at 300",
         [](ContainerFlowable& c) { c.height = abs_len(500); },
         CssLength::Auto{}, abs_len(200), CssLength::Auto{}, abs_len(200)},
        {"border-box 500, margin 50",
         [](ContainerFlowable& c) {
             c.box_sizing = 1;
             c.height = abs_len(500);
             c.margin = sides(50, 0, 0, 0);
         },
         CssLength::Auto{}, abs_len(200), CssLength::Auto{}, abs_len(200)},
        {"min-height 400, auto height", [](ContainerFlowable& c) { c.min_height = abs_len(400); }, CssLength::Auto{},
         CssLength::Auto{}, CssLength::Auto{}, abs_len(100)},
        {"height 500, min 450",
         [](ContainerFlowable& c) {
             c.height = abs_len(500);
             c.min_height = abs_len(450);
         },
         CssLength::Auto{}, abs_len(200), CssLength::Auto{}, abs_len(200)},
        {"height 500, min 450, clone",
         [](ContainerFlowable& c) {
             c.height = abs_len(500);
             c.min_height = abs_len(450);
             c.decorate_each_fragment = true;
         },
         CssLength::Auto{}, abs_len(200), abs_len(450), abs_len(450)},
        {"min-height 50% of the frame", [](ContainerFlowable& c) { c.min_height = CssLength::percent(0.5f); },
         CssLength::Auto{}, CssLength::Auto{}, CssLength::Auto{}, abs_len(0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Two children of 250 in a 300 pt frame: the second is cut at 50.
        ContainerFlowable c = column({250, 250});
        child_at(c, 1).split_at = pts(10);
        c.aspect_ratio = 2.0f;
        row.setup(c);
        const Pt avail = row.name == std::string("border-box 500, margin 50") ? pts(350) : pts(300);
        const SplitResult parts = c.split(pts(300), avail);
        ASSERT_TRUE(parts);
        const ContainerFlowable& first = as_container(parts->fits);
        const ContainerFlowable& rest = as_container(parts->rest);
        EXPECT_EQ(first.height, row.first_height) << quirewell::core::debug_text(first.height.get());
        EXPECT_EQ(rest.height, row.rest_height) << quirewell::core::debug_text(rest.height.get());
        EXPECT_EQ(first.min_height, row.first_min) << quirewell::core::debug_text(first.min_height.get());
        EXPECT_EQ(rest.min_height, row.rest_min) << quirewell::core::debug_text(rest.min_height.get());
        EXPECT_EQ(first.aspect_ratio.has_value(), !has_fixed_height(c.height));
        EXPECT_EQ(ms(*first.min_outer_height()), ms(avail));
        EXPECT_FALSE(rest.min_outer_height());
    }
}

TEST(ContainerSplitAssembly, CutEdgesAndBreaks) {
    ContainerFlowable c = column({250, 250});
    child_at(c, 1).split_at = pts(10);
    c.margin = all_sides(5);
    c.border_width = all_sides(2);
    c.padding = all_sides(3);
    c.cold().border_radius = {abs_len(1), abs_len(2), abs_len(3), abs_len(4), abs_len(5), abs_len(6), abs_len(7), abs_len(8)};
    c.own_break_properties.edit().break_before = BreakCode::Page;
    c.own_break_properties.edit().break_after = BreakCode::Right;
    c.starts_at_sibling_break = true;
    SplitResult parts = c.split(pts(300), pts(300));
    ASSERT_TRUE(parts);
    const ContainerFlowable& first = as_container(parts->fits);
    const ContainerFlowable& rest = as_container(parts->rest);
    EXPECT_EQ(first.margin, sides(5, 5, 0, 5));
    EXPECT_EQ(first.border_width, sides(2, 2, 0, 2));
    EXPECT_EQ(first.padding, sides(3, 3, 0, 3));
    EXPECT_EQ(rest.margin, sides(0, 5, 5, 5));
    EXPECT_EQ(rest.padding, sides(0, 3, 3, 3));
    EXPECT_EQ(first.cold().border_radius,
              (std::array<CssLength, 8>{abs_len(1), abs_len(2), abs_len(0), abs_len(0), abs_len(5), abs_len(6),
                                        abs_len(0), abs_len(0)}));
    EXPECT_EQ(rest.cold().border_radius,
              (std::array<CssLength, 8>{abs_len(0), abs_len(0), abs_len(3), abs_len(4), abs_len(0), abs_len(0),
                                        abs_len(7), abs_len(8)}));
    EXPECT_EQ(first.own_break_properties->break_before, BreakCode::Auto);
    EXPECT_EQ(first.own_break_properties->break_after, BreakCode::Auto);
    EXPECT_EQ(rest.own_break_properties->break_before, BreakCode::Auto);
    EXPECT_EQ(rest.own_break_properties->break_after, BreakCode::Right);
    // The first part loses the forced break, so it no longer counts as starting at a break between children:
    // it keeps the margin after the forced break that the split measured it with.
    EXPECT_FALSE(first.starts_at_sibling_break);
    EXPECT_FALSE(rest.starts_at_sibling_break);
    // After an unforced break the margin is truncated in the split and in the first part alike.
    c.own_break_properties.edit().break_before = BreakCode::Auto;
    parts = c.split(pts(300), pts(300));
    ASSERT_TRUE(parts);
    EXPECT_TRUE(as_container(parts->fits).starts_at_sibling_break);
    c.own_break_properties.edit().break_before = BreakCode::Page;

    c.decorate_each_fragment = true;
    parts = c.split(pts(300), pts(300));
    ASSERT_TRUE(parts);
    EXPECT_EQ(as_container(parts->fits).margin, all_sides(5));
    EXPECT_EQ(as_container(parts->rest).padding, all_sides(3));
    EXPECT_FALSE(as_container(parts->fits).fragment_geometry);
}

TEST(ContainerSplitAssembly, FirstFragmentReachesTheFootOfItsRoom) {
    // A box with a 5 pt margin, 2 pt border and 3 pt padding all round, cut in a 250 pt frame after its second
    // child: a (100) and b (100, 10 pt margins, collapsing with a's) take 190 of the 240 pt content room, c does
    // not fit. The first fragment takes the whole room: its border box reaches the frame's foot, 245 pt below
    // the top margin. b's bottom margin, which collapses through the cut edge once its padding and border are
    // gone, adjoins the break and is truncated; a footnote that a placed child calls keeps the room of its area
    // free below the box; a cloned box keeps its own bottom margin.
    const struct {
        const char* name;
        bool note;
        bool clone;
        double outer;
        double border_box;
    } rows[] = {{"slice", false, false, 250, 245},
                {"slice, a footnote of 30 pt", true, false, 220, 215},
                {"clone", false, true, 250, 240}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ContainerFlowable c = column({100, 100, 100});
        c.margin = all_sides(5);
        c.border_width = all_sides(2);
        c.padding = all_sides(3);
        c.decorate_each_fragment = row.clone;
        child_at(c, 0).extents = PtPair{Pt{}, pts(10)};
        child_at(c, 1).extents = PtPair{pts(10), pts(10)};
        if (row.note) {
            FootnoteEntry e;
            e.body = stub("note", 30);
            child_at(c, 0).notes.push_back(std::move(e));
        }
        const SplitResult parts = c.split(pts(300), pts(250));
        ASSERT_TRUE(parts);
        const ContainerFlowable& first = as_container(parts->fits);
        EXPECT_EQ(child_names(first), (std::vector<std::string>{"a", "b"}));
        const ContainerLayout laid_out = first.layout_cached(pts(300), pts(250));
        EXPECT_EQ(ms(laid_out.outer_height), ms(pts(row.outer)));
        EXPECT_EQ(ms(laid_out.border_box_height), ms(pts(row.border_box)));
        EXPECT_EQ(ms(first.wrap(pts(300), pts(250)).height), ms(pts(row.outer)));
    }
}

TEST(ContainerSplitAssembly, FragmentOffsets) {
    // 500 pt frame, top margin 100; the rest fragment lays out to a 600 pt border box.
    ContainerFlowable c = column({300, 600});
    c.margin = sides(100, 0, 0, 0);
    c.border_width = sides(0, 1, 0, 1);  // keeps the rest fragment's border box its own
    SplitResult parts = c.split(pts(300), pts(500));
    ASSERT_TRUE(parts);
    const auto& g1 = *as_container(parts->fits).fragment_geometry;
    const auto& g2 = *as_container(parts->rest).fragment_geometry;
    EXPECT_EQ(ms(g1.offset), 0);
    EXPECT_EQ(ms(g2.offset), 400'000);
    EXPECT_EQ(ms(g1.full_height), 1'000'000);
    EXPECT_EQ(ms(g2.full_height), 1'000'000);

    c.fragment_geometry = FragmentGeometry{c.cold().border_radius, pts(30), pts(5000), {}, {}};
    parts = c.split(pts(300), pts(500));
    ASSERT_TRUE(parts);
    EXPECT_EQ(ms(as_container(parts->fits).fragment_geometry->offset), 30'000);
    EXPECT_EQ(ms(as_container(parts->rest).fragment_geometry->offset), 430'000);
    EXPECT_EQ(ms(as_container(parts->rest).fragment_geometry->full_height), 1'030'000);
}

TEST(ContainerSplitAssembly, OutOfFlowChildren) {
    ContainerFlowable c = column({250, 250});
    auto add = [&](const char* name, bool fixed, bool anchored) {
        auto s = stub(name, 5);
        s->out_of_flow = true;
        s->fixed_position = fixed;
        s->bottom_anchored = anchored;
        c.children.push_back(std::move(s));
    };
    add("fixed", true, false);
    add("anchored", false, true);
    add("plain", false, false);
    const SplitResult parts = c.split(pts(300), pts(300));
    ASSERT_TRUE(parts);
    EXPECT_EQ(child_names(as_container(parts->fits)), (std::vector<std::string>{"a", "fixed", "plain"}));
    EXPECT_EQ(child_names(as_container(parts->rest)), (std::vector<std::string>{"b", "fixed", "anchored"}));
}

// A box whose overflow is not visible splits like any other.
TEST(ContainerSplitAssembly, OverflowHiddenBoxSplits) {
    ContainerFlowable c = column({250, 250});
    c.overflow_y = 1;
    c.overflow_x = 1;
    const SplitResult parts = c.split(pts(300), pts(300));
    ASSERT_TRUE(parts);
    EXPECT_EQ(child_names(as_container(parts->fits)), (std::vector<std::string>{"a"}));
    EXPECT_EQ(child_names(as_container(parts->rest)), (std::vector<std::string>{"b"}));
}

// A nest as deep as the HTML parser allows lays out, splits and draws on a worker's 2 MiB stack.
TEST(ContainerDepth, NestAtTheParserBound) {
    constexpr int kDepth = 512;
    bool done = false;
    quirewell::parallel::ThreadScope scope;
    scope.spawn([&] {
        std::vector<FlowablePtr> leaves;
        leaves.push_back(stub("a", 400));
        leaves.push_back(stub("b", 400));
        FlowablePtr nest = std::make_unique<ContainerFlowable>(container(std::move(leaves)));
        for (int i = 1; i < kDepth; ++i) {
            std::vector<FlowablePtr> one;
            one.push_back(std::move(nest));
            ContainerFlowable outer = container(std::move(one));
            outer.margin = sides(0.5, 0, 0.5, 0);  // collapses through every level
            outer.background_color = Color{0.5f, 0.5f, 0.5f};
            nest = std::make_unique<ContainerFlowable>(std::move(outer));
        }
        const Size size = nest->wrap(pts(500), pts(700));
        EXPECT_EQ(ms(size.height), 801'000);
        const SplitResult parts = nest->split(pts(500), pts(700));
        ASSERT_TRUE(parts);
        Canvas canvas(pts(600), pts(800));
        parts->fits->draw(canvas, Pt{}, Pt{}, pts(500), pts(700));
        parts->rest->draw(canvas, Pt{}, Pt{}, pts(500), pts(700));
        EXPECT_EQ(drawn_children(canvas).size(), 2u);
        done = true;
    });
    scope.join();
    EXPECT_TRUE(done);
}

}  // namespace

// The split lays the rest fragment out once for its geometry and keeps the measuring layout of that walk in the
// fragment's cache: pagination's next wrap at the same size is a hit, and it answers what a fresh layout answers,
// the page height each forced break between the rest's children adds included.
TEST(ContainerSplitRest, RestLayoutIsCachedAtTheSplitSize) {
    struct Row {
        const char* name;
        std::size_t forced_before;  // child index with break-before: page; 0 for none
    };
    const Row rows[] = {{"no forced break", 0}, {"forced break inside the rest", 4}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ContainerFlowable c = column({40, 40, 40, 40, 40, 40});
        c.background_color = quirewell::core::Color{};  // a decorated box carries whole-box geometry
        if (row.forced_before != 0) child_at(c, row.forced_before).breaks.break_before = BreakCode::Page;
        SplitResult parts = c.split(pts(100), pts(100));
        ASSERT_TRUE(parts);
        const ContainerFlowable& rest = as_container(parts->rest);
        ASSERT_TRUE(rest.fragment_geometry);
        const auto hits = rest.layout_cache->hits();
        const auto misses = rest.layout_cache->misses();
        const Size cached = rest.wrap(pts(100), pts(100));
        EXPECT_EQ(rest.layout_cache->hits(), hits + 1);
        EXPECT_EQ(rest.layout_cache->misses(), misses);
        const ContainerFlowable fresh = rest.clone_with_fresh_cache();
        EXPECT_EQ(rest.layout_cached(pts(100), pts(100)), fresh.layout_cached(pts(100), pts(100)));
        EXPECT_EQ(ms(cached.height), ms(fresh.layout(pts(100), pts(100), true).outer_height));
        // The geometry still counts the rest's height without the forced-break extra.
        const Pt plain = fresh.layout(pts(100), pts(100), false).border_box_height;
        EXPECT_EQ(ms(rest.fragment_geometry->full_height - rest.fragment_geometry->offset), ms(plain));
    }
}
