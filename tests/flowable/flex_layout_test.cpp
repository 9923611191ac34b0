/*
 * Checks how a flex container sizes, places, draws and splits its items, using a stub child whose
 * measurements each test chooses. Helpers turn short specs into items and containers. The layout
 * tests call the sizing functions and compare lengths as whole thousandths of a point; the draw
 * tests run the container on a canvas and read back the text markers that the stubs leave there.
 * The split tests look at the two fragments, by item count, by child name or by where the
 * remainder draws its children.
 */
#include <gtest/gtest.h>

#include "trace_recorder.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "fake_flowables.h"
#include "flowable/container_flowable.h"
#include "flowable/flex_flowable.h"

namespace {

using namespace quirewell::flowable;
using namespace quirewell::flowable::testing;

// A flex item with chosen answers: natural width, height, margins, content contributions and heights. Every
// draw variant records Meta {name, "variant x y w h"}.
class Item final : public FlowableKind<Item> {
public:
    static constexpr std::string_view kTypeName = "test::FlexItem";
    std::string name = "i";
    OptionalPt natural;
    // The height is the same at whatever width the item is asked for, so flexing an item's width
    // in a row cannot change the line height a test expects.
    Pt height;
    OptionalMargins margin_answer;
    OptionalPt min_contribution;
    OptionalPt max_contribution;
    OptionalPt min_height;
    OptionalPt max_height;
    bool out_of_flow = false;
    // The one height at which the item can be cut; unset means it cannot be split at all.
    OptionalPt split_at;

    // Without a natural width the item fills the width it is offered, and the offered height is
    // ignored, so an item may report more height than there is room for.
    Size wrap(Pt avail_w, Pt avail_h) const override { return {natural.value_or(avail_w), height}; }
    Size wrap_item_with_extent(Pt w, Pt, Pt) const override { return {w, height}; }
    OptionalPt natural_width() const override { return natural; }
    OptionalMargins margins(Pt) const override { return margin_answer; }
    OptionalPt min_content_contribution(Pt) const override { return min_contribution; }
    OptionalPt max_content_contribution(Pt) const override { return max_contribution; }
    OptionalPt min_content_height(Pt, Pt) const override { return min_height; }
    OptionalPt max_content_height(Pt, Pt) const override { return max_height; }
    // Minimum and maximum content width are both the natural width, so a test that needs the two
    // bounds to differ sets the contribution fields instead.
    OptionalPt min_content_width(Pt) const override { return natural; }
    OptionalPt max_content_width(Pt) const override { return natural; }
    bool is_out_of_flow() const override { return out_of_flow; }
    bool has_auto_height() const override { return true; }
    // Cuts at the fixed height and nowhere else, however much room there is: an item 200 high with
    // a cut at 80 gives pieces of 80 and 120. With less room than the cut height it refuses. The
    // pieces are copies, so the item itself stays as it was.
    SplitResult split(Pt, Pt avail_h) const override {
        if (!split_at || avail_h < *split_at) return std::nullopt;
        auto a = std::make_unique<Item>(*this);
        a->height = *split_at;
        // Both pieces lose their cut height, so neither can be cut a second time.
        a->split_at.reset();
        a->name = name + ".1";
        auto b = std::make_unique<Item>(*this);
        b->height = quirewell::core::pt_sub(height, *split_at);
        b->split_at.reset();
        b->name = name + ".2";
        return SplitParts{std::move(a), std::move(b)};
    }
    // The item's name is the marker key and the variant is the first word of the value, so a test
    // can tell which child was drawn, through which entry point and where.
    void record(Canvas& c, const char* how, Pt x, Pt y, Pt w, Pt h) const {
        c.meta(name, std::string(how) + " " + draw_record(x, y, w, h));
    }
    void draw(Canvas& c, Pt x, Pt y, Pt w, Pt h) const override { record(c, "draw", x, y, w, h); }
    void draw_stretched(Canvas& c, Pt x, Pt y, Pt w, Pt h) const override { record(c, "stretched", x, y, w, h); }
    void draw_full_height(Canvas& c, Pt x, Pt y, Pt w, Pt h) const override { record(c, "full", x, y, w, h); }
    // The extent between the width and the height, and the flag at the end, are not recorded, so a
    // test cannot see them in the output.
    void draw_with_extent_and_stretch(Canvas& c, Pt x, Pt y, Pt w, Pt, Pt h, bool) const override {
        record(c, "extent", x, y, w, h);
    }
};

// Filled positionally as natural, height, grow, shrink, basis. In {-1, 10, 1, 0, 20} the item has
// no natural width, is 10 high, grows by 1, does not shrink and starts from a basis of 20. A
// reordered field would silently change the tables below.
struct Spec {
    double natural = -1;  // < 0: none
    double height = 10;
    float grow = 0;
    float shrink = 0;
    double basis = -1;  // < 0: no basis
};

FlexItem item(const Spec& s, std::string name = "i") {
    auto child = std::make_unique<Item>();
    child->name = std::move(name);
    if (s.natural >= 0) child->natural = pts(s.natural);
    child->height = pts(s.height);
    FlexItem out;
    out.child = FlowableBox(std::move(child));
    out.grow = s.grow;
    out.shrink = s.shrink;
    // A basis of 0 counts as given; a negative one leaves the item's default basis in place.
    if (s.basis >= 0) out.basis = CssLength::absolute(pts(s.basis));
    return out;
}

// Names the children i0, i1 and so on in item order. Lines and items are packed at the start, so
// sizes and positions come from the specs and the gap alone, without stretching.
FlexFlowable row(std::vector<Spec> specs, double gap = 0, bool wrap = false) {
    std::vector<FlexItem> items;
    for (std::size_t i = 0; i < specs.size(); ++i) items.push_back(item(specs[i], "i" + std::to_string(i)));
    return FlexFlowable(std::move(items), false, JustifyContent::FlexStart, AlignItems::FlexStart,
                        AlignContent::FlexStart, CssLength::absolute(pts(gap)), wrap, pts(12), pts(12));
}

// Whole thousandths compare exactly, which also lets the tables state which item receives the
// rounding remainder.
std::vector<std::int64_t> milli_list(const std::vector<Pt>& v) {
    std::vector<std::int64_t> out;
    for (Pt p : v) out.push_back(p.thousandths());
    return out;
}

// Draws on a canvas of its own and keeps the marker commands in drawing order, each as "name
// variant x y w h". Other commands are skipped, so the result has one entry per stub drawn, with
// its lengths in thousandths.
std::vector<std::string> drawn(const FlexFlowable& flex, double x, double y, double w, double h) {
    Canvas canvas(pts(2000), pts(2000));
    flex.draw(canvas, pts(x), pts(y), pts(w), pts(h));
    std::vector<std::string> out;
    for (const quirewell::core::DrawCommand& c : canvas.commands())
        if (const auto m = quirewell::core::marker_text(c)) out.push_back(m->key + " " + m->value);
    return out;
}

// Growing: 400 less 300 of items and 20 of gaps leaves 80, shared 1:1:2 as 20, 20 and 40. When the
// factors add up to less than one, only that part of the space is dealt out: 0.25 of 80 is 20
// each, and 40 stays free. Shrinking follows the same rule: factors adding up to 0.7 take 70 of an
// overflow of 100. The last item absorbs the rounding, so 66.667 twice and 66.666 make exactly
// 200.
TEST(FlexLayout, SingleRowGrowAndShrinkShares) {
    const struct {
        const char* label;
        std::vector<Spec> items;
        double avail;
        double gap;
        std::vector<std::int64_t> widths;
    } cases[] = {
        {"grow 1, 1, 2 over 80 pt", {{100, 10, 1}, {100, 10, 1}, {100, 10, 2}}, 400, 10, {120'000, 120'000, 140'000}},
        {"grow below one leaves space", {{100, 10, 0.25f}, {100, 10, 0.25f}}, 280, 0, {120'000, 120'000}},
        {"shrink 1 each, last takes the rest", {{100, 10, 0, 1}, {100, 10, 0, 1}, {100, 10, 0, 1}}, 200, 0,
         {66'667, 66'667, 66'666}},
        {"shrink 0.7/3 each", {{100, 10, 0, 0.7f / 3}, {100, 10, 0, 0.7f / 3}, {100, 10, 0, 0.7f / 3}}, 200, 0,
         {76'667, 76'667, 76'666}},
        {"shrink 0 keeps its width", {{100, 10, 0, 1}, {100, 10, 0, 0}}, 150, 0, {50'000, 100'000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const FlexFlowable flex = row(c.items, c.gap);
        const FlexLayout layout = flex_layout(flex, pts(c.avail), kUnboundedHeight, false);
        // Stops the test before the row line of some other kind of layout is read.
        ASSERT_EQ(layout.kind, FlexLayoutKind::RowLine);
        EXPECT_EQ(milli_list(layout.row_line.main_sizes), c.widths);
    }
}

// Sizes one line of a wrapping row directly. Shrinking is weighted by size times factor: 60 at 1
// and 60 at 3 share an overflow of 20 as 5 and 15. In the case that cuts past zero the weights are
// 100, 50 and 100 and the overflow is 100, so the cuts are 40, 20 and 40. The first item has just
// 10 to give and stops at 0, and the last gives up the other 30, ending at 30.
TEST(FlexLayout, LineSizingTable) {
    const struct {
        const char* label;
        std::vector<Spec> items;
        double avail;
        double gap;
        std::vector<std::int64_t> widths;
    } cases[] = {
        {"basis 20, grow 1 and 2", {{-1, 10, 1, 0, 20}, {-1, 10, 2, 0, 20}}, 100, 0, {40'000, 60'000}},
        {"grow 0.25 each", {{-1, 10, 0.25f, 0, 20}, {-1, 10, 0.25f, 0, 20}}, 100, 0, {35'000, 35'000}},
        {"gaps take their room", {{-1, 10, 1, 0, 20}, {-1, 10, 1, 0, 20}, {-1, 10, 1, 0, 20}}, 100, 10,
         {26'667, 26'667, 26'667}},
        {"shrink by size and factor", {{-1, 10, 0, 1, 60}, {-1, 10, 0, 3, 60}}, 100, 0, {55'000, 45'000}},
        {"a cut past zero moves to the last", {{-1, 10, 0, 10, 10}, {-1, 10, 0, 1, 50}, {-1, 10, 0, 1, 100}}, 60, 0,
         {0, 30'000, 30'000}},
        {"inflexible natural width capped", {{300, 10}}, 100, 0, {100'000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const FlexFlowable flex = row(c.items, c.gap, true);
        std::vector<std::uint32_t> indices;
        // The indices name the items that make up the line; here they are the whole container, so
        // no partitioning comes into the result.
        for (std::uint32_t i = 0; i < c.items.size(); ++i) indices.push_back(i);
        const FlexLineSizes sizes = flex_layout_line(flex, indices, pts(c.avail), kUnboundedHeight);
        EXPECT_EQ(milli_list(sizes.main_sizes), c.widths);
    }
}

// Tracks share the space by weight, but one whose share is below its item's minimum is held at
// that minimum and the others share what is left. With minimums 60, 10 and 10 in 100, an equal
// share of 33.333 is too small for the first, so it takes 60 and the others get 20 each. Unlike
// flex growth, weights adding up to less than one still use up the space: 0.5 and 0.25 split 100
// as 66.667 and 33.333.
TEST(FlexLayout, GridFractionsFreezeAtMinimums) {
    const struct {
        const char* label;
        std::vector<float> grow;
        std::vector<double> min_content;
        double avail;
        std::vector<std::int64_t> widths;
    } cases[] = {
        {"three fr with min-content 60, 10, 10", {1, 1, 1}, {60, 10, 10}, 100, {60'000, 20'000, 20'000}},
        {"0.5 and 0.25 share the whole space", {0.5f, 0.25f}, {0, 0}, 100, {66'667, 33'333}},
        {"minimums overflow", {1, 1}, {80, 80}, 100, {80'000, 80'000}},
        {"1fr thirds, the last takes the remainder", {1, 1, 1}, {0, 0, 0}, 10.001, {3'334, 3'334, 3'333}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<FlexItem> items;
        for (std::size_t i = 0; i < c.grow.size(); ++i) {
            FlexItem it = item({-1, 10, c.grow[i], 0, 0});
            // The cast down is valid because item() always puts an Item in the box, and writing
            // through the const_cast is valid because that object was not created const.
            static_cast<Item&>(const_cast<Flowable&>(*it.child)).min_contribution = pts(c.min_content[i]);
            items.push_back(std::move(it));
        }
        FlexFlowable flex(std::move(items), false, JustifyContent::FlexStart, AlignItems::Stretch,
                          AlignContent::FlexStart, CssLength::absolute(Pt{}), true, pts(12), pts(12));
        // The column count and the tracks are what turn this wrapping row into a grid. There is
        // one track per item, so the items fill a single grid row.
        flex.column_count = std::uint32_t(c.grow.size());
        for (const float g : c.grow) {
            GridTrack fr;
            fr.max.kind = GridBreadth::Kind::Fr;
            fr.max.fr = g;
            flex.column_tracks.push_back(fr);
        }
        std::vector<std::uint32_t> indices;
        for (std::uint32_t i = 0; i < c.grow.size(); ++i) indices.push_back(i);
        EXPECT_EQ(milli_list(flex_layout_line(flex, indices, pts(c.avail), kUnboundedHeight).main_sizes), c.widths);
    }
}

TEST(FlexLayout, FittingLoopKeepsTheTotal) {
    const struct {
        const char* label;
        std::vector<double> sizes;
        std::vector<float> grow;
        std::vector<double> max;  // < 0: none
        double target;
        std::vector<std::int64_t> expected;
    } cases[] = {
        {"thirds of 10", {0, 0, 0}, {1, 1, 1}, {-1, -1, -1}, 10, {3'333, 3'333, 3'334}},
        {"by factor", {20, 20}, {1, 2}, {-1, -1}, 100, {40'000, 60'000}},
        {"held at a maximum, the last takes the rest", {20, 20}, {1, 1}, {30, -1}, 100, {30'000, 70'000}},
        {"a second pass spreads what a bound left", {20, 20, 20}, {1, 1, 1}, {-1, -1, 21}, 90,
         {34'500, 34'500, 21'000}},
        {"a thousandth is within tolerance", {10, 10}, {1, 1}, {-1, -1}, 20.001, {10'000, 10'000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<FlexItem> items;
        std::vector<Pt> sizes;
        std::vector<std::uint32_t> positions;
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            FlexItem it = item({-1, 10, c.grow[i]});
            // Without a maximum the contribution stays unset, which means no bound rather than a
            // bound of zero.
            if (c.max[i] >= 0) static_cast<Item&>(const_cast<Flowable&>(*it.child)).max_contribution = pts(c.max[i]);
            items.push_back(std::move(it));
            sizes.push_back(pts(c.sizes[i]));
            positions.push_back(std::uint32_t(i));
        }
        FlexFlowable flex(std::move(items), false, JustifyContent::FlexStart, AlignItems::Stretch,
                          AlignContent::FlexStart, CssLength::absolute(Pt{}), false, pts(12), pts(12));
        // The sizes are both input and output: they go in as the starting lengths and are
        // overwritten with the fitted ones.
        flex_resolve_flexible_lengths(flex, positions, sizes, pts(c.target), pts(500));
        EXPECT_EQ(milli_list(sizes), c.expected);
    }
}

TEST(FlexLayout, PartitionAndColumnLines) {
    FlexFlowable wrap = row({{40}, {40}, {40}}, 10, true);
    // Two items and a gap take 90 of the 100; a third would bring the line to 140, so it starts
    // the next one.
    EXPECT_EQ(flex_partition_lines(wrap, pts(100), kUnboundedHeight),
              (std::vector<std::vector<std::uint32_t>>{{0, 1}, {2}}));
    FlexFlowable exact = row({{45}, {45}}, 10, true);
    // 45 + 10 + 45 is exactly 100: a line that fills the width to the last point is not broken.
    EXPECT_EQ(flex_partition_lines(exact, pts(100), kUnboundedHeight).size(), 1u);
    FlexFlowable grid = row({{1}, {1}, {1}, {1}, {1}, {1}, {1}}, 0, true);
    // With a column count, lines are filled by number and not by width: seven items 1 wide would
    // fit in 100 together, yet they break after every third.
    grid.column_count = 3;
    EXPECT_EQ(flex_partition_lines(grid, pts(100), kUnboundedHeight),
              (std::vector<std::vector<std::uint32_t>>{{0, 1, 2}, {3, 4, 5}, {6}}));

    // A column container with a definite height breaks into lines by the items' heights.
    std::vector<FlexItem> items;
    for (double h : {60.0, 30.0, 20.0}) items.push_back(item({50, h}));
    FlexFlowable column(std::move(items), true, JustifyContent::FlexStart, AlignItems::FlexStart,
                        AlignContent::FlexStart, CssLength::absolute(Pt{}), true, pts(12), pts(12));
    // 60 + 30 fits the height of 100 and another 20 does not, so the last item opens a second
    // line.
    const FlexLayout lines = flex_layout(column, pts(300), pts(100), false);
    ASSERT_EQ(lines.kind, FlexLayoutKind::ColumnLines);
    ASSERT_EQ(lines.lines.size(), 2u);
    EXPECT_EQ(lines.lines[0].item_indices, (std::vector<std::uint32_t>{0, 1}));
    // With no bound on the height there is nothing to break against, so the same wrapping column
    // is laid out as one line.
    EXPECT_EQ(flex_layout(column, pts(300), kUnboundedHeight, false).kind, FlexLayoutKind::ColumnLine);
}

// Heights follow the rules the row widths do. Growing from 20 and 40 in 200 leaves 140, so 70
// each; with factors of 0.25 half of that is dealt out, 35 each. Shrinking 100 and 300 into 200
// takes the overflow of 200 in proportion to size, 50 and 150; with factors of 0.25 half of it
// goes, 25 and 75.
TEST(FlexLayout, ColumnMainSizes) {
    const struct {
        const char* label;
        std::vector<double> content;
        std::vector<float> grow;
        std::vector<float> shrink;
        double avail;
        std::vector<std::int64_t> heights;
    } cases[] = {
        {"grow 1 each", {20, 40}, {1, 1}, {0, 0}, 200, {90'000, 110'000}},
        {"indefinite height keeps content", {20, 40}, {1, 1}, {0, 0}, 2'000'000'000, {20'000, 40'000}},
        {"grow 0.25 hands out half", {20, 40}, {0.25f, 0.25f}, {0, 0}, 200, {55'000, 75'000}},
        {"shrink by size", {100, 300}, {0, 0}, {1, 1}, 200, {50'000, 150'000}},
        {"shrink 0.25 each", {100, 300}, {0, 0}, {0.25f, 0.25f}, 200, {75'000, 225'000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<FlexItem> items;
        std::vector<std::uint32_t> positions;
        for (std::size_t i = 0; i < c.content.size(); ++i) {
            items.push_back(item({50, c.content[i], c.grow[i], c.shrink[i]}));
            positions.push_back(std::uint32_t(i));
        }
        FlexFlowable flex(std::move(items), true, JustifyContent::FlexStart, AlignItems::FlexStart,
                          AlignContent::FlexStart, CssLength::absolute(Pt{}), false, pts(12), pts(12));
        const FlexColumnSizes sizes = flex_resolve_main_sizes(flex, positions, pts(100), pts(c.avail));
        std::vector<std::int64_t> heights;
        for (const Size& s : sizes.item_sizes) heights.push_back(s.height.thousandths());
        EXPECT_EQ(heights, c.heights);
    }
}

// With both flags set the alignment decides: the free space of 70 goes before the item for FlexEnd
// and is halved for Center, and an item larger than its line is centred with a negative offset,
// (30 - 100) / 2 = -35.
TEST(FlexLayout, CrossOffsets) {
    const struct {
        double line, item;
        // A cleared flag lets that side take the free space and overrides the alignment: start
        // cleared pushes the item to the end, end cleared keeps it at the start, and both cleared
        // centre it even under FlexEnd. In that last state an oversized item stays at 0 instead of
        // going negative. Stretch takes effect only when both flags are set.
        bool start, end;
        AlignItems align;
        std::int64_t offset;
        bool stretch;
    } cases[] = {
        {100, 30, true, true, AlignItems::FlexStart, 0, false},
        {100, 30, true, true, AlignItems::FlexEnd, 70'000, false},
        {100, 30, true, true, AlignItems::Center, 35'000, false},
        {100, 30, true, true, AlignItems::Stretch, 0, true},
        {100, 30, true, true, AlignItems::LastBaseline, 70'000, false},
        {30, 100, true, true, AlignItems::Center, -35'000, false},
        {30, 100, false, false, AlignItems::Center, 0, false},
        {100, 30, false, true, AlignItems::Stretch, 70'000, false},
        {100, 30, true, false, AlignItems::Stretch, 0, false},
        {100, 30, false, false, AlignItems::FlexEnd, 35'000, false},
        {100, 30.001, true, true, AlignItems::Center, 35'000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.line) + " " + std::to_string(c.item) + " " + std::to_string(int(c.align)));
        const FlexCrossOffset r = flex_cross_offset(pts(c.line), pts(c.item), c.start, c.end, std::uint8_t(c.align));
        EXPECT_EQ(r.offset.thousandths(), c.offset);
        EXPECT_EQ(r.stretch, c.stretch);
    }
}

TEST(FlexDraw, ColumnJustifyPlacements) {
    // Items of 50, 60 and 70 pt in a 400 pt column with a 5 pt gap at y = 20.
    const struct {
        // The items and two gaps take 190 of the 400, leaving 210. SpaceBetween adds 105 to each
        // gap: 20 + 50 + 5 + 105 = 180. SpaceAround gives each item 70, half on either side, so
        // the first starts at 20 + 35 = 55. SpaceEvenly makes four equal parts of 52.5, so the
        // first starts at 72.5.
        JustifyContent justify;
        std::vector<double> ys;
    } cases[] = {
        {JustifyContent::FlexStart, {20, 75, 140}},    {JustifyContent::FlexEnd, {230, 285, 350}},
        {JustifyContent::Center, {125, 180, 245}},     {JustifyContent::SpaceBetween, {20, 180, 350}},
        {JustifyContent::SpaceAround, {55, 180, 315}}, {JustifyContent::SpaceEvenly, {72.5, 180, 297.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.justify));
        std::vector<FlexItem> items;
        for (double h : {50.0, 60.0, 70.0}) items.push_back(item({40, h}, "c"));
        FlexFlowable flex(std::move(items), true, c.justify, AlignItems::FlexStart, AlignContent::FlexStart,
                          CssLength::absolute(pts(5)), false, pts(12), pts(12));
        flex.definite_height = true;  // the column's own height is the 400 pt it is drawn in
        const std::vector<std::string> out = drawn(flex, 10, 20, 200, 400);
        ASSERT_EQ(out.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            const std::string y = std::to_string(std::int64_t(c.ys[i] * 1000));
            // The space after the y value keeps a longer number with the same leading digits from
            // matching.
            EXPECT_NE(out[i].find("full 10000 " + y + " "), std::string::npos) << out[i];
        }
    }
}

// FlexEnd puts each bottom edge at 5 + 40 = 45, so the item 20 high starts at 25. Reversing the
// main axis packs from the right edge at 310: 310 - 50 = 260, then 180, then 120. Reversing the
// cross axis swaps start and end, so FlexStart then gives the same positions as FlexEnd without
// it.
TEST(FlexDraw, RowLineAlignmentAndReversal) {
    // W 300, main sizes 50, 80, 60, heights 20, 30, 10 in a 40 pt line, FlexEnd, at (10, 5).
    auto make = [](bool main_reversed, bool cross_reversed, AlignItems align) {
        std::vector<FlexItem> items;
        const double widths[] = {50, 80, 60};
        const double heights[] = {20, 30, 10};
        for (int i = 0; i < 3; ++i) items.push_back(item({widths[i], heights[i]}, "r" + std::to_string(i)));
        FlexFlowable flex(std::move(items), false, JustifyContent::FlexStart, align, AlignContent::FlexStart,
                          CssLength::absolute(Pt{}), false, pts(12), pts(12));
        flex.main_reversed = main_reversed;
        flex.cross_reversed = cross_reversed;
        return flex;
    };
    const struct {
        bool main_reversed, cross_reversed;
        AlignItems align;
        std::vector<std::string> positions;
    } cases[] = {
        {false, false, AlignItems::FlexEnd, {"10000 25000", "60000 15000", "140000 35000"}},
        {true, false, AlignItems::FlexEnd, {"260000 25000", "180000 15000", "120000 35000"}},
        {false, true, AlignItems::FlexStart, {"10000 25000", "60000 15000", "140000 35000"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.main_reversed) + std::to_string(c.cross_reversed));
        const std::vector<std::string> out = drawn(make(c.main_reversed, c.cross_reversed, c.align), 10, 5, 300, 40);
        ASSERT_EQ(out.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NE(out[i].find("draw " + c.positions[i] + " "), std::string::npos)
                                               << out[i];
    }
}

// The reversed position must be worked out from the stretched width. Taking the natural 80 instead
// would put the item at x = 200 - 80 = 120, and at its stretched width of 200 it would run out to
// 320.
TEST(FlexDraw, CrossReversedStretchedColumnItemStaysInside) {
    std::vector<FlexItem> items;
    items.push_back(item({80, 20}, "s"));
    FlexFlowable flex(std::move(items), true, JustifyContent::FlexStart, AlignItems::Stretch, AlignContent::FlexStart,
                      CssLength::absolute(Pt{}), false, pts(12), pts(12));
    flex.cross_reversed = true;
    const std::vector<std::string> out = drawn(flex, 0, 0, 200, 100);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], "s full 0 0 200000 20000");
}

TEST(FlexSplit, LineCutAndColumnCut) {
    // Lines of 25, 30 and 40 pt with a 5 pt gap in 80 pt: lines 0 and 1 go first.
    std::vector<FlexItem> items;
    // Two items 90 wide cannot share a width of 100, so each one gets a line of its own and the
    // item heights are the line heights.
    for (double h : {25.0, 30.0, 40.0}) items.push_back(item({90, h}));
    FlexFlowable wrap(std::move(items), false, JustifyContent::FlexStart, AlignItems::FlexStart,
                      AlignContent::FlexStart, CssLength::absolute(pts(5)), true, pts(12), pts(12));
    SplitResult parts = wrap.split(pts(100), pts(80));
    ASSERT_TRUE(parts);
    // 25 + 5 + 30 = 60 fits in 80, while the third line would need 105.
    EXPECT_EQ(static_cast<const FlexFlowable&>(*parts->fits).items.size(), 2u);
    EXPECT_EQ(static_cast<const FlexFlowable&>(*parts->rest).items.size(), 1u);
    // The three lines and their gaps need 105, so in 200 there is nothing to cut and the split is
    // refused.
    EXPECT_FALSE(wrap.split(pts(100), pts(200)));

    // Column cut: 30, 30, 30 (splittable at 10), 10 in 80 with a 5 pt gap.
    std::vector<FlexItem> column_items;
    for (double h : {30.0, 30.0, 30.0, 10.0}) column_items.push_back(item({50, h}, "k"));
    static_cast<Item&>(const_cast<Flowable&>(*column_items[2].child)).split_at = pts(10);
    FlexFlowable column(std::move(column_items), true, JustifyContent::FlexStart, AlignItems::FlexStart,
                        AlignContent::FlexStart, CssLength::absolute(pts(5)), false, pts(12), pts(12));
    SplitResult cut = column.split(pts(100), pts(80));
    ASSERT_TRUE(cut);
    // The first two items and their gaps use 70 of the 80. The 10 left are just enough to cut the
    // third, so its pieces count on both sides: three items in the first fragment, two in the
    // rest.
    EXPECT_EQ(static_cast<const FlexFlowable&>(*cut->fits).items.size(), 3u);
    EXPECT_EQ(static_cast<const FlexFlowable&>(*cut->rest).items.size(), 2u);
}

TEST(FlexSplit, UnsplittableItemInAFixedGridRowMovesWhole) {
    // Two one-column rows: 20 pt auto and a fixed 100 pt row whose item cannot split, in 80 pt with a 5 pt gap.
    std::vector<FlexItem> items;
    items.push_back(item({50, 20}, "a"));
    items.push_back(item({50, 100}, "b"));
    FlexFlowable grid(std::move(items), false, JustifyContent::FlexStart, AlignItems::Stretch, AlignContent::FlexStart,
                      CssLength::absolute(pts(5)), true, pts(12), pts(12));
    grid.column_count = 1;
    // The first row takes its item's height of 20. After the gap 55 are left, too few for the
    // fixed row of 100.
    grid.row_tracks = {GridTrack{}, GridTrack::fixed(pts(100))};
    SplitResult parts = grid.split(pts(100), pts(80));
    ASSERT_TRUE(parts);
    const auto& first = static_cast<const FlexFlowable&>(*parts->fits);
    const auto& rest = static_cast<const FlexFlowable&>(*parts->rest);
    // Exactly one item on each side shows that the second was moved: it was neither cut nor left
    // behind as a copy in the first fragment.
    ASSERT_EQ(first.items.size(), 1u);
    ASSERT_EQ(rest.items.size(), 1u);
    EXPECT_EQ(static_cast<const Item&>(*first.items[0].child).name, "a");
    EXPECT_EQ(static_cast<const Item&>(*rest.items[0].child).name, "b");
}

TEST(FlexFlowable, RecordsCacheAndFootnotes) {
    FlexFlowable flex = row({{10, 10, -2.0f}, {10, 10}});
    // Set again after construction, so that the constructor below is certain to receive a negative
    // factor. It is that constructor which must bring the factor up to 0.
    flex.items.mutable_at(0).grow = -2.0f;
    FlexFlowable built(std::move(flex.items), false, JustifyContent::FlexStart, AlignItems::Stretch,
                       AlignContent::FlexStart, CssLength::absolute(Pt{}), false, pts(12), pts(12));
    EXPECT_EQ(built.items[0].grow, 0.0f);
    // A clone shares the cache; the stretched copy does not and has a definite height.
    auto clone = built.clone_box();
    (void)clone->wrap(pts(300), pts(400));
    // Laying out the clone fills the cache that the original reads as well, so the two must agree
    // in whatever the layout depends on.
    EXPECT_TRUE(built.layout_cache->layout.has_value());
    // Copied after the shared cache has been filled, so an empty cache in the copy shows that it
    // has its own. It needs one, since its definite height may lay out differently.
    auto copy = built.derived_copy_78();
    const auto& stretched = static_cast<const FlexFlowable&>(*copy);
    EXPECT_TRUE(stretched.definite_height);
    EXPECT_FALSE(stretched.layout_cache->layout.has_value());
    // The container reports the full width offered, although its two items are just 10 wide each.
    EXPECT_EQ(built.wrap(pts(300), pts(400)).width, pts(300));
    EXPECT_EQ(built.type_name(), "quirewell::flowable::FlexFlowable");
}

// Pins the exact text of the trace. Lengths are printed as raw fixed-point integers, the point
// value shifted left by 32 bits, which is how the expected numbers are built.
TEST(FlexDraw, SplitDebugLinesInTheirFormats) {
    FlexFlowable wrap = row({{90, 25}, {90, 30}, {90, 40}}, 0, true);
    // This gap applies between lines, giving a container height of 25 + 30 + 40 + 2 * 5 = 105. The
    // gap between items in a line stays 0.
    wrap.vertical_gap = CssLength::absolute(pts(5));
    const std::string err = quirewell::flowable::testing::traced(quirewell::flowable::testing::only_split(), [&] {
        (void)drawn(wrap, 0, 0, 100, 1'000'000'000);
        (void)wrap.split(pts(100), pts(60));
    });
    const std::string pt = "Pt(I32F32(";
    EXPECT_NE(err.find("flex row draw items=3 lines=3 container=" + pt + std::to_string(105LL << 32) + ")) heights=[" +
                       pt + std::to_string(25LL << 32) + ")), " + pt + std::to_string(30LL << 32) + ")), " + pt +
                       std::to_string(40LL << 32) + "))]\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("flex row split items=3 lines=3 columns=None avail=(" + pt + std::to_string(100LL << 32) +
                       "))," + pt + std::to_string(60LL << 32) + "))) row_tracks=0\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("flex row split line=0 items=[0] height=" + pt + std::to_string(25LL << 32) +
                       ")) remaining=" + pt + std::to_string(60LL << 32) + "))\n"),
              std::string::npos)
        << err;
}

}  // namespace

// This test stands after the unnamed namespace closes, but the helpers and using directives
// declared there are still visible in the rest of the file.
TEST(FlexSplit, SingleLineRowCutItemByItem) {
    // A row of items 300 pt wide with a 10 pt gap, cut at 80 pt. Items that fit go whole into the first fragment
    // and leave an empty slot ("-") in the rest; taller ones are split by their child (a split at 80 gives
    // "x.1" and "x.2"); one that cannot split moves to the rest. The rest fragment draws its items where the
    // whole row drew them.
    struct Piece {
        double width;
        double height;
        double split_at;  // < 0: cannot split
    };
    const struct {
        const char* label;
        std::vector<Piece> items;
        std::vector<std::string> first;  // empty: no cut
        // An empty slot is kept where an item has no piece in a fragment, so both lists are as
        // long as the row and an item keeps its index in each.
        std::vector<std::string> rest;
        std::vector<std::string> rest_drawn;  // "name x" of what the rest fragment draws
    } cases[] = {
        {"tall first", {{100, 200, 80}, {50, 20, -1}}, {"a.1", "b"}, {"a.2", "-"}, {"a.2 0"}},
        {"tall second", {{100, 20, -1}, {50, 200, 80}}, {"a", "b.1"}, {"-", "b.2"}, {"b.2 110000"}},
        {"three tall of different heights", {{60, 300, 80}, {60, 30, -1}, {60, 150, 80}}, {"a.1", "b", "c.1"},
         {"a.2", "-", "c.2"}, {"a.2 0", "c.2 140000"}},
        {"all fit", {{100, 20, -1}, {50, 80, -1}}, {}, {}, {}},
        {"unsplittable tall item moves to the rest", {{100, 20, -1}, {50, 200, -1}}, {"a", "-"}, {"-", "b"},
         {"b 110000"}},
        {"nothing placeable", {{100, 0, -1}, {50, 200, -1}}, {}, {}, {}},
    };
    auto names = [](const FlexFlowable& flex) {
        std::vector<std::string> out;
        for (const FlexItem& it : flex.items) {
            // A slot whose child is not an Item must be a spacer; anything else shows up as "?"
            // and fails the comparison.
            const auto* child = dynamic_cast<const Item*>(&*it.child);
            out.push_back(child ? child->name : it.child->is_spacer() ? "-" : "?");
        }
        return out;
    };
    // Each case is cut by the copying split and by the moving one (split_taking, as pagination cuts a row it
    // gives up): the same fragments; a refused moving split leaves the row whole.
    for (const auto& c : cases) for (const bool moving : {false, true}) {
        SCOPED_TRACE(c.label);
        SCOPED_TRACE(moving ? "moving split" : "copying split");
        std::vector<FlexItem> items;
        for (std::size_t i = 0; i < c.items.size(); ++i) {
            FlexItem it = item({c.items[i].width, c.items[i].height}, std::string(1, char('a' + i)));
            if (c.items[i].split_at >= 0)
                static_cast<Item&>(const_cast<Flowable&>(*it.child)).split_at = pts(c.items[i].split_at);
            items.push_back(std::move(it));
        }
        // Held by an owning pointer because the moving split is handed the owner itself and may
        // take the row apart.
        FlowablePtr owner = std::make_unique<FlexFlowable>(std::move(items), false, JustifyContent::FlexStart,
                                                           AlignItems::FlexStart, AlignContent::FlexStart,
                                                           CssLength::absolute(pts(10)), false, pts(12), pts(12));
        const auto& flex = static_cast<const FlexFlowable&>(*owner);
        EXPECT_TRUE(split_takes(flex));
        // The names and the layout of the whole row are taken before the cut, since a successful
        // moving split may leave nothing to measure. Once that has happened the reference to the
        // row is not read again.
        const std::vector<std::string> before = names(flex);
        const FlexLayout whole = flex_layout(flex, pts(300), kUnboundedHeight, false);
        SplitResult parts = moving ? split_taking(owner, pts(300), pts(80)) : flex.split(pts(300), pts(80));
        if (c.first.empty()) {
            EXPECT_FALSE(parts);
            EXPECT_EQ(names(flex), before);
            continue;
        }
        ASSERT_TRUE(parts);
        const auto& first = static_cast<const FlexFlowable&>(*parts->fits);
        const auto& rest = static_cast<const FlexFlowable&>(*parts->rest);
        EXPECT_EQ(names(first), c.first);
        EXPECT_EQ(names(rest), c.rest);
        // Both fragments keep the whole row's widths.
        for (const FlexFlowable* fragment : {&first, &rest}) {
            // The slots must hold their widths for the remaining items to keep their x: in the
            // case with three tall items the last starts at 60 + 10 + 60 + 10 = 140, even though
            // the middle slot is empty in the rest.
            const FlexLayout layout = flex_layout(*fragment, pts(300), kUnboundedHeight, false);
            EXPECT_EQ(milli_list(layout.row_line.main_sizes), milli_list(whole.row_line.main_sizes));
        }
        EXPECT_LE(first.wrap(pts(300), kUnboundedHeight).height, pts(80));
        std::vector<std::string> at;
        for (const std::string& d : drawn(rest, 0, 0, 300, 400)) {
            // Only the name and x are compared, the first and third words of the record; the
            // variant is read just to step over it. Spacers leave no marker, so empty slots do not
            // appear in the list.
            std::istringstream words(d);
            std::string name, how, x;
            words >> name >> how >> x;
            at.push_back(name + " " + x);
        }
        EXPECT_EQ(at, c.rest_drawn);
    }
}
