/*
 * Checks the widths, heights and baselines a container reports about itself before it is laid out
 * for drawing. Stub children carry fixed answers, so each expected value is the children's answer
 * plus the box's borders, paddings and margins, or a declared size in place of that answer. The
 * tables build a fresh box per row, set a few fields and compare one or two answers; an empty
 * optional means the box cannot tell. Counters inside the stubs, shared by pointer, show which
 * children were asked and how often. The last test places children through margin collapsing to
 * find baselines.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "container_stubs.h"
#include "flowable/container_flowable.h"

namespace {

using namespace quirewell::flowable;
using namespace quirewell::flowable::testing;
using quirewell::core::CalcLength;

// With this value in box_sizing a declared size already holds borders and paddings; the rows with
// 0 add them on top.
constexpr std::uint8_t kBorderBox = 1;

// The horizontal sides of the worked examples: right and left margins 3 and 7, borders 13 and 19, paddings 29
// and 37 (98 of borders and paddings, 10 of margins).
ContainerFlowable sided(std::vector<FlowablePtr> children = {}) {
    ContainerFlowable c = container(std::move(children));
    c.margin = sides(0, 3, 0, 7);
    c.border_width = sides(0, 13, 0, 19);
    c.padding = sides(0, 29, 0, 37);
    return c;
}

// The child is 10 pt tall, and its three widths can differ, so a result shows which of them the
// container asked for. An empty optional makes the child give no answer, which is different from
// answering 0.
std::unique_ptr<StubChild> widths(OptionalPt min, OptionalPt max, OptionalPt natural) {
    auto c = stub("w", 10);
    c->min_content = min;
    c->max_content = max;
    c->natural = natural;
    return c;
}

TEST(ContainerIntrinsic, NaturalWidthWays) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The fixed rows add 98 for borders and paddings and 10 for margins: 20 + 98 + 10 = 128. Under
    // border box the declared 20 is first raised to 98, giving 108, while 500 is enough and gives
    // 510. The ratio product is not raised that way: 3 x 10 = 30 under border box gives 30 + 10 =
    // 40, and under content box 30 + 98 + 10 = 138. A percent width yields no answer even where a
    // ratio and a fixed height are at hand.
    const struct {
        const char* label;
        CssLength width;
        std::uint8_t sizing;
        std::optional<float> ratio;
        CssLength height;
        bool with_sides;
        OptionalPt expected;
    } cases[] = {
        {"fixed, content box", abs_len(20), 0, {}, CssLength::Auto{}, true, pts(128)},
        {"fixed, border box raised to the sides", abs_len(20), kBorderBox, {}, CssLength::Auto{}, true, pts(108)},
        {"fixed, border box wider than the sides", abs_len(500), kBorderBox, {}, CssLength::Auto{}, true, pts(510)},
        {"percent width has none", CssLength::percent(0.5f), 0, 2.0f, abs_len(50), true, std::nullopt},
        {"calc without percent is fixed", CssLength::Calc{CalcLength{pts(40), 0.0f, 0, 0}}, 0, {},
         CssLength::Auto{}, false, pts(40)},
        {"calc with percent has none", CssLength::Calc{CalcLength{pts(40), 0.25f, 0, 0}}, 0, {}, CssLength::Auto{},
         false, std::nullopt},
        {"negative width counts 0", abs_len(-50), 0, {}, CssLength::Auto{}, true, pts(108)},
        {"aspect ratio 2 of 50", CssLength::Auto{}, 0, 2.0f, abs_len(50), false, pts(100)},
        {"aspect ratio 1/3 of 7 to thousandths", CssLength::Auto{}, 0, 1.0f / 3.0f, abs_len(7), false,
         quirewell::core::pt_from_milli(2333)},
        {"aspect ratio under border box", CssLength::Auto{}, kBorderBox, 3.0f, abs_len(10), true, pts(40)},
        {"aspect ratio under content box", CssLength::Auto{}, 0, 3.0f, abs_len(10), true, pts(138)},
        {"NaN ratio gives 0", CssLength::Auto{}, 0, nan, abs_len(10), true, pts(108)},
        {"percent height falls back to children", CssLength::Auto{}, 0, 2.0f, CssLength::percent(0.5f), false,
         pts(100)},
    };
    for (const auto& t : cases) {
        std::vector<FlowablePtr> children;
        // The child answers 1 for its content widths and 100 for its natural width, so the 100
        // expected in the percent-height row can come only from the natural width.
        children.push_back(widths(pts(1), pts(1), pts(100)));
        ContainerFlowable c = t.with_sides ? sided(std::move(children)) : container(std::move(children));
        c.width = t.width;
        c.box_sizing = t.sizing;
        c.aspect_ratio = t.ratio;
        c.height = t.height;
        EXPECT_EQ(c.natural_width(), t.expected) << t.label;
    }
}

TEST(ContainerIntrinsic, ContentWidthsGatherInFlowChildren) {
    auto oof = widths(pts(900), pts(900), pts(900));
    oof->out_of_flow = true;
    // The counter is taken by pointer before the child moves into the list, so it can still be
    // read once the container owns the child.
    const auto oof_asked = oof->widths_asked;
    std::vector<std::unique_ptr<StubChild>> list;
    list.push_back(std::move(oof));
    list.push_back(widths(pts(60), pts(100), pts(100)));
    list.push_back(widths(pts(-5), pts(70), pts(70)));
    const ContainerFlowable c = sided(kids(std::move(list)));
    EXPECT_EQ(c.max_content_width(pts(400)), pts(208));  // 100 + 98 + 10
    // The widest in-flow minimum counts, not the sum: max(60, -5) + 98 + 10 = 168. The out-of-flow
    // 900 takes no part and is not even asked for.
    EXPECT_EQ(c.min_content_width(pts(400)), pts(168));
    EXPECT_EQ(c.natural_width(), pts(208));
    EXPECT_EQ(*oof_asked, 0);

    // An absent answer stops the walk: the third child is never asked.
    std::vector<std::unique_ptr<StubChild>> gap;
    gap.push_back(widths(pts(10), pts(10), pts(10)));
    // One child without an answer leaves the whole box without one; the 10 already gathered from
    // the first child is not returned.
    gap.push_back(widths(std::nullopt, std::nullopt, std::nullopt));
    gap.push_back(widths(pts(10), pts(10), pts(10)));
    const auto third_asked = gap[2]->widths_asked;
    const ContainerFlowable g = container(kids(std::move(gap)));
    EXPECT_EQ(g.max_content_width(pts(400)), std::nullopt);
    EXPECT_EQ(*third_asked, 0);

    // A negative left margin: 100 + 98 + 3 - 50 in the children way.
    std::vector<std::unique_ptr<StubChild>> one;
    one.push_back(widths(pts(100), pts(100), pts(100)));
    ContainerFlowable n = sided(kids(std::move(one)));
    n.margin[3] = abs_len(-50);
    EXPECT_EQ(n.natural_width(), pts(151));
}

// A fit-content box asks each child for both content widths, which without the memo doubles the work at every
// level. The content widths pass the containing width down unchanged, so the leaf is asked once per distinct width:
// the one its chain of ancestors was asked at, and each level's own containing width when that level lays out.
TEST(ContainerIntrinsic, NestedFitContentAsksTheLeafOncePerWidth) {
    constexpr int kDepth = 40;
    auto leaf = widths(pts(170), pts(170), pts(170));
    const auto asked = leaf->widths_asked;
    FlowablePtr inner = std::move(leaf);
    for (int depth = 0; depth < kDepth; ++depth) {
        std::vector<FlowablePtr> children;
        children.push_back(std::move(inner));
        auto box = std::make_unique<ContainerFlowable>(std::move(children), pts(12), pts(12));
        box->width = CssLength::FitContent{};
        box->padding = sides(0, 1, 0, 1);
        inner = std::move(box);
    }
    const Size size = inner->wrap(pts(500), kIndefiniteHeight);
    // Each of the 40 levels adds 1 pt of padding on both sides, 80 in all, around the leaf's 170.
    // The 500 on offer is more than the boxes need, so each takes its max-content width.
    EXPECT_EQ(size.width, pts(170 + 80));
    // The boxes are asked at 500, then at 248, 246 and so on down to 172, and the leaf lies in
    // 170: 41 distinct widths with two questions each, so at most 82. Doubling per level would
    // come to 2^40.
    EXPECT_LE(*asked, 2 * (kDepth + 1));  // min and max content per distinct width
}

TEST(ContainerIntrinsic, WidthContributions) {
    // Margins 10 and 20 (M = 30), borders and paddings 7 (P = 7): the extras are 37.
    auto box = [](std::uint8_t sizing, OptionalPt min, OptionalPt max) {
        std::vector<FlowablePtr> children;
        children.push_back(widths(min, max, max));
        ContainerFlowable c = container(std::move(children));
        c.margin = sides(0, 10, 0, 20);
        c.border_width = sides(0, 2, 0, 1);
        c.padding = sides(0, 3, 0, 1);
        c.box_sizing = sizing;
        return c;
    };
    // A declared limit is itself the contribution, not a cap on the content: max 100 gives 100 +
    // 37 = 137 although the child's widest is 80. Under border box only the margins are added, 100
    // + 30 = 130, and a limit of 5 is first raised to the sides' 7. The automatic minimum is the
    // smaller of content and declared width, min(43, 30) + 37 = 67. Fit-content holds the
    // containing width between 13 + 37 = 50 and 263 + 37 = 300, so 200 stays 200, 20 becomes 50
    // and 500 becomes 300.
    const struct {
        const char* label;
        std::uint8_t sizing;
        CssLength max_width;
        CssLength min_width;
        CssLength width;
        Pt cw;
        OptionalPt inner_min, inner_max;
        OptionalPt expected_max, expected_min;
    } cases[] = {
        {"max 100 content box", 0, abs_len(100), CssLength::Auto{}, CssLength::Auto{}, pts(400), pts(43), pts(80),
         pts(137), pts(80)},
        {"max 100 border box", kBorderBox, abs_len(100), abs_len(40), CssLength::Auto{}, pts(400), pts(43), pts(80),
         pts(130), pts(70)},
        {"max 5 border box raised to the sides", kBorderBox, abs_len(5), abs_len(40), CssLength::Auto{}, pts(400),
         pts(43), pts(80), pts(37), pts(70)},
        {"max -50 counts 0", 0, abs_len(-50), abs_len(40), CssLength::Auto{}, pts(400), pts(43), pts(80), pts(37),
         pts(77)},
        {"auto max has none; auto min limited by width 30", 0, CssLength::Auto{}, CssLength::Auto{}, abs_len(30),
         pts(400), pts(43), pts(80), std::nullopt, pts(67)},
        {"auto min limited by border-box width 10", kBorderBox, CssLength::Inherit{}, CssLength::Auto{},
         abs_len(10), pts(400), pts(43), pts(80), std::nullopt, pts(40)},
        {"fit-content at 200", 0, CssLength::FitContent{}, CssLength::Auto{}, CssLength::Auto{}, pts(200), pts(13),
         pts(263), pts(200), pts(50)},
        {"fit-content at 20", 0, CssLength::FitContent{}, CssLength::Auto{}, CssLength::Auto{}, pts(20), pts(13),
         pts(263), pts(50), pts(50)},
        {"fit-content at 500", 0, CssLength::FitContent{}, CssLength::Auto{}, CssLength::Auto{}, pts(500), pts(13),
         pts(263), pts(300), pts(50)},
        {"percent max of the containing width", 0, CssLength::percent(0.5f), CssLength::Auto{}, CssLength::Auto{},
         pts(400), pts(43), pts(80), pts(237), pts(80)},
    };
    for (const auto& t : cases) {
        ContainerFlowable c = box(t.sizing, t.inner_min, t.inner_max);
        c.max_width = t.max_width;
        c.min_width = t.min_width;
        c.width = t.width;
        EXPECT_EQ(c.max_content_contribution(t.cw), t.expected_max) << t.label;
        EXPECT_EQ(c.min_content_contribution(t.cw), t.expected_min) << t.label;
    }
    ContainerFlowable clipped = box(0, pts(43), pts(80));
    // A box that clips horizontally may shrink below its content, so its automatic minimum drops
    // the child's 43 and keeps just the extras of 37.
    clipped.overflow_x = 1;
    EXPECT_EQ(clipped.min_content_contribution(pts(400)), pts(37));
    // The automatic minimum needs the child's min-content width; without it there is no answer,
    // not a 0.
    EXPECT_EQ(box(0, std::nullopt, pts(80)).min_content_contribution(pts(400)), std::nullopt);
}

TEST(ContainerIntrinsic, ContentHeights) {
    // Margins 1 and 2, borders 4 and 8, paddings 16 and 32: P = 60, M = 3. Children 40, (1000 out of flow), 25.
    auto box = [](std::uint8_t sizing) {
        std::vector<std::unique_ptr<StubChild>> list;
        list.push_back(stub("a", 40));
        list.push_back(stub("b", 1000));
        list.back()->out_of_flow = true;
        list.push_back(stub("c", 25));
        ContainerFlowable c = container(kids(std::move(list)));
        c.margin = sides(1, 0, 2, 0);
        c.border_width = sides(4, 0, 8, 0);
        c.padding = sides(16, 0, 32, 0);
        c.box_sizing = sizing;
        return c;
    };
    const Pt cw = pts(400), ch = pts(700);
    // The automatic minimum is the in-flow sum 40 + 25 = 65 plus 60 and 3, which is 128; the 1000
    // out of flow is left out. A declared height caps it: min(65, 50) + 63 = 113, and a border-box
    // height of 10 leaves no content room, so 63 remains. Percentages refer to the containing
    // height of 700, not to the width: 70 + 63 = 133. Without a maximum there is no answer for it.
    const struct {
        const char* label;
        std::uint8_t sizing;
        CssLength min_height, max_height, height;
        OptionalPt expected_min, expected_max;
    } cases[] = {
        {"auto min; max 100 content box", 0, CssLength::Auto{}, abs_len(100), CssLength::Auto{}, pts(128), pts(163)},
        {"max 100 border box", kBorderBox, CssLength::Auto{}, abs_len(100), CssLength::Auto{}, pts(128), pts(103)},
        {"max min-content counts 0", 0, CssLength::Auto{}, CssLength::MinContent{}, CssLength::Auto{}, pts(128),
         pts(63)},
        {"height 50 limits the automatic minimum", 0, CssLength::Auto{}, CssLength::Auto{}, abs_len(50), pts(113),
         std::nullopt},
        {"border-box height 10", kBorderBox, CssLength::Auto{}, CssLength::Auto{}, abs_len(10), pts(63),
         std::nullopt},
        {"percent min of the containing height", 0, CssLength::percent(0.1f), CssLength::Auto{}, CssLength::Auto{},
         pts(133), std::nullopt},
    };
    for (const auto& t : cases) {
        ContainerFlowable c = box(t.sizing);
        c.min_height = t.min_height;
        c.max_height = t.max_height;
        c.height = t.height;
        EXPECT_EQ(c.min_content_height(cw, ch), t.expected_min) << t.label;
        EXPECT_EQ(c.max_content_height(cw, ch), t.expected_max) << t.label;
    }
    ContainerFlowable clipped = box(0);
    // As with widths, clipping on this axis takes the content out of the automatic minimum and
    // leaves 60 + 3.
    clipped.overflow_y = 1;
    EXPECT_EQ(clipped.min_content_height(cw, ch), pts(63));
}

// Baselines are measured from the top of the outer box, each child placed where the layout places it.
TEST(ContainerBaselines, ChildrenPlacedByTheLayoutWalk) {
    // A child of height 18 (bottom margin 8) without a baseline, then one whose top margin 12 collapses with it
    // and whose baseline lies 17 below its outer top (5 below its border top): 10 + max(8, 12) + 5.
    auto siblings = [] {
        std::vector<std::unique_ptr<StubChild>> list;
        // The wrapped height of 18 includes the 8 pt bottom margin. The margins 8 and 12 overlap
        // by 8, so the second child's outer top lies at 18 - 8 = 10 and its baseline at 10 + 17 =
        // 27.
        list.push_back(stub("a", 18));
        list.back()->extents = PtPair{pts(0), pts(8)};
        list.push_back(stub("b", 30));
        list.back()->extents = PtPair{pts(12), pts(0)};
        list.back()->baseline = pts(17);
        return kids(std::move(list));
    };
    EXPECT_EQ(container(siblings()).first_baseline(pts(400)), pts(27));
    // Both searches skip the child without a baseline, so first and last meet at the same one.
    EXPECT_EQ(container(siblings()).last_baseline(pts(400)), pts(27));

    // A box whose first child's top margin collapses through its top, nested once more: the margin counts once.
    auto nested = [](double outer_border) {
        std::vector<std::unique_ptr<StubChild>> list;
        list.push_back(stub("text", 20));
        list.back()->baseline = pts(10);
        auto inner = std::make_unique<ContainerFlowable>(kids(std::move(list)), pts(12), pts(12));
        inner->margin = sides(12, 0, 12, 0);
        std::vector<FlowablePtr> children;
        children.push_back(std::move(inner));
        ContainerFlowable outer = container(std::move(children));
        // With a border of 0 nothing separates the outer top edge from the inner margin, so the
        // two collapse; 1 pt is enough to hold the inner margin inside.
        outer.border_width = all_sides(outer_border);
        return outer;
    };
    EXPECT_EQ(nested(0).first_baseline(pts(400)), pts(22));  // the collapsed margin 12, then 10
    EXPECT_EQ(nested(1).first_baseline(pts(400)), pts(23));  // border 1, the inner margin 12, then 10
    EXPECT_EQ(nested(0).last_baseline(pts(400)), pts(22));
}

}  // namespace
