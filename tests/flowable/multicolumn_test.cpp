#include "flowable/multicolumn_flowable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "command_text.h"
#include "fake_flowables.h"
#include "trace_recorder.h"

namespace {

using namespace quirewell::flowable;
using quirewell::core::CssLength;
using quirewell::flowable::testing::draw_record;
using quirewell::flowable::testing::meta_lines;
using quirewell::flowable::testing::milli;
using quirewell::flowable::testing::pts;
using quirewell::testing_text::commands_text;

// A block of a fixed height that fills the available width. With `line` set it splits at whole lines (at least
// one line in each part); with `split_above` it splits anywhere, but only at heights above that length.
class Block final : public FlowableKind<Block> {
public:
    static constexpr std::string_view kTypeName = "test::Block";
    std::string name = "b";
    Pt height;
    Pt line;
    OptionalPt split_above;
    OptionalPt trailing;
    bool monolithic = false;
    bool complex = false;
    BreakProperties breaks;
    int footnote_count = 0;
    std::shared_ptr<std::vector<std::int64_t>> wraps;  // avail_h of every wrap, in thousandths
    std::shared_ptr<int> splits;                       // counts the splits of this block and its copies

    static std::unique_ptr<Block> make(std::string name, double h) {
        auto b = std::make_unique<Block>();
        b->name = std::move(name);
        b->height = pts(h);
        return b;
    }
    Size wrap(Pt avail_w, Pt avail_h) const override {
        if (wraps) wraps->push_back(avail_h.thousandths());
        return Size{avail_w, height};
    }
    SplitResult split(Pt avail_w, Pt avail_h) const override {
        if (splits) ++*splits;
        Pt first;
        if (split_above) {
            if (avail_h <= *split_above || avail_h >= height) return std::nullopt;
            first = avail_h;
        } else {
            if (line <= Pt{}) return std::nullopt;
            const std::int64_t k = avail_h.thousandths() / line.thousandths();
            first = milli(k * line.thousandths());
            if (k < 1 || first >= height) return std::nullopt;
        }
        auto a = std::make_unique<Block>(*this);
        a->height = first;
        a->name = name + ".1";
        auto b = std::make_unique<Block>(*this);
        b->height = height - first;
        b->name = name + ".2";
        return SplitParts{std::move(a), std::move(b)};
    }
    OptionalPtPair box_extents(Pt containing_w) const override {
        if (!trailing) return std::nullopt;
        return PtPair{Pt{}, *trailing};
    }
    bool is_monolithic() const override { return monolithic; }
    bool has_complex_layout() const override { return complex; }
    BreakProperties break_properties() const override { return breaks; }
    FootnoteList footnotes() const override {
        FootnoteList out(footnote_count);
        for (FootnoteEntry& e : out) e.body = Block::make(name + ".note", 1);
        return out;
    }
    void draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override {
        canvas.meta(name, draw_record(x, y, avail_w, avail_h));
    }
};

MultiColumnStyle columns_style(std::uint32_t count, double gap, ColumnFill fill = ColumnFill::Balance) {
    MultiColumnStyle s;
    s.column_count = count;
    s.column_count_auto = false;
    s.column_gap_normal = false;
    s.column_gap = CssLength::absolute(pts(gap));
    s.column_fill = fill;
    return s;
}

std::vector<FlowablePtr> blocks(const std::vector<double>& heights) {
    std::vector<FlowablePtr> out;
    for (std::size_t i = 0; i < heights.size(); ++i) out.push_back(Block::make("c" + std::to_string(i), heights[i]));
    return out;
}

std::vector<Size> heights_as_sizes(const std::vector<double>& heights) {
    std::vector<Size> out;
    for (double h : heights) out.push_back(Size{pts(100), pts(h)});
    return out;
}

template <typename Pieces>
std::string names(const Pieces& pieces) {
    std::string out;
    for (const FlowablePtr& p : pieces) out += (out.empty() ? "" : " ") + std::string(static_cast<const Block&>(*p).name);
    return out;
}

TEST(ColumnGeometry, CountWidthAndGap) {
    struct Case {
        const char* name;
        MultiColumnStyle style;
        double available;
        std::uint32_t count;
        std::int64_t width_milli;
    };
    auto by_width = [](double width, double gap, std::uint32_t count, bool count_auto) {
        MultiColumnStyle s = columns_style(count, gap);
        s.column_count_auto = count_auto;
        s.column_width = CssLength::absolute(pts(width));
        return s;
    };
    MultiColumnStyle normal = columns_style(3, 0);
    normal.column_gap_normal = true;
    normal.font_size = pts(12);
    MultiColumnStyle negative = columns_style(2, -5);
    const Case cases[] = {
        {"three columns", columns_style(3, 10), 500, 3, 160'000},
        {"normal gap is 1em", normal, 500, 3, 158'667},
        {"thirds round", columns_style(3, 0), 100, 3, 33'333},
        {"thirds round up", columns_style(3, 0), 100.001, 3, 33'334},
        {"width decides count", by_width(150, 10, 1, true), 500, 3, 160'000},
        {"count caps width's count", by_width(150, 10, 2, false), 500, 2, 245'000},
        {"too wide: one column", by_width(600, 10, 1, true), 500, 1, 500'000},
        {"zero width, zero gap", by_width(0, 0, 1, true), 500, 256, 1'953},
        {"zero width, 10pt gap", by_width(0, 10, 1, true), 500, 51, 0},
        {"count above 256", columns_style(300, 0), 512, 256, 2'000},
        {"negative gap is 0", negative, 100, 2, 50'000},
        {"gaps wider than the box", columns_style(3, 60), 100, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MultiColumnFlowable box({}, c.style, false);
        const ColumnGeometry g = column_geometry(box, pts(c.available));
        EXPECT_EQ(g.column_count, c.count);
        EXPECT_EQ(g.column_width.thousandths(), c.width_milli);
    }
}

TEST(AssignColumnFragments, GreedyByAverageAndStored) {
    struct Case {
        const char* name;
        std::vector<double> heights;
        std::uint32_t columns;
        std::vector<std::uint32_t> expected;
    };
    const Case cases[] = {
        {"last piece never opens a column", {10, 10, 10, 30}, 2, {0, 0, 0, 0}},
        {"tall first piece", {30, 10, 10, 10}, 2, {0, 1, 1, 1}},
        {"even", {10, 10, 10, 10}, 2, {0, 0, 1, 1}},
        {"seven in four", {15, 15, 15, 15, 15, 15, 15}, 4, {0, 0, 1, 1, 2, 2, 2}},
        {"fewer pieces than columns", {50, 60}, 3, {0, 1}},
        {"none", {}, 2, {}},
    };
    const MultiColumnFlowable box({}, columns_style(2, 0), false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(assign_column_fragments(box, heights_as_sizes(c.heights), c.columns), c.expected);
    }
    // A stored assignment of matching length wins, clamped to the last column.
    auto part = box.with_content(blocks({1, 1, 1}), std::vector<std::uint32_t>{0, 5, 1}, nullptr);
    EXPECT_EQ(assign_column_fragments(*part, heights_as_sizes({1, 1, 1}), 2), (std::vector<std::uint32_t>{0, 1, 1}));
}

// The column starts worked out by bisection on running sums (how a box measures its rest from the kept heights)
// are those of the greedy walk, for heights with ties, zero-height pieces, one huge piece and few pieces to spare.
TEST(AssignColumnFragments, StartsFromRunningSumsMatchTheGreedyWalk) {
    const MultiColumnFlowable box({}, columns_style(2, 0), false);
    std::uint64_t seed = 12345;
    auto next = [&seed](std::uint64_t bound) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return (seed >> 33) % bound;
    };
    for (int round = 0; round < 3000; ++round) {
        const std::uint32_t columns = std::uint32_t(1 + next(5));
        std::vector<double> heights(next(24));
        for (double& h : heights) {
            const std::uint64_t kind = next(10);
            h = kind < 3 ? 0.0 : kind < 5 ? 10.0 : kind == 9 && round % 7 == 0 ? 1e6 : double(next(40000)) / 1000;
        }
        const std::vector<Size> sizes = heights_as_sizes(heights);
        const std::vector<std::uint32_t> walked = assign_column_fragments(box, sizes, columns);
        std::vector<quirewell::core::Int128> sums{0};
        for (const Size& size : sizes) sums.push_back(sums.back() + quirewell::core::pt_to_milli(size.height));
        const std::vector<std::size_t> starts =
            assigned_column_starts([&](std::size_t i) { return sums[i]; }, sizes.size(), columns);
        ASSERT_EQ(starts.size(), columns);
        std::vector<std::uint32_t> from_starts(sizes.size());
        for (std::uint32_t c = 0; c < columns; ++c)
            for (std::size_t j = starts[c]; j < sizes.size() && (c + 1 == columns || j < starts[c + 1]); ++j)
                from_starts[j] = c;
        ASSERT_EQ(from_starts, walked) << "round " << round;
    }
}

TEST(AssignColumnFragments, SequentialFillByWidth) {
    const MultiColumnFlowable box({}, columns_style(2, 0, ColumnFill::Auto), false);
    auto widths = [](std::vector<double> w) {
        std::vector<Size> out;
        for (double v : w) out.push_back(Size{pts(v), pts(1)});
        return out;
    };
    EXPECT_EQ(assign_column_fragments_by_width(box, widths({10, 10, 10, 10}), 2, pts(25)),
              (std::vector<std::uint32_t>{0, 0, 1, 1}));
    EXPECT_EQ(assign_column_fragments_by_width(box, widths({10, 10, 10, 10, 10}), 2, pts(15)),
              (std::vector<std::uint32_t>{0, 1, 1, 1, 1}));
}

TEST(FillColumnFragment, PlacesPushesSplitsAndHonoursBreaks) {
    const Pt w = pts(100);
    {
        auto f = fill_column_fragment(blocks({40, 40}), 2, w, pts(50), MonolithicCheck::Off);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->assignment, (std::vector<std::uint32_t>{0, 1}));
        EXPECT_TRUE(f->rest.empty());
    }
    {
        auto f = fill_column_fragment(blocks({40, 40, 40}), 2, w, pts(50), MonolithicCheck::Off);
        ASSERT_TRUE(f);
        EXPECT_EQ(names(f->rest), "c2");
        const MultiColumnFlowable templ({}, columns_style(2, 0), false);
        auto chain = build_column_fragment_chain(templ, blocks({40, 40, 40}), 2, w, pts(50));
        ASSERT_TRUE(chain && chain->pending_remainder());
        EXPECT_EQ(names(chain->pending_remainder()->children()), "c2");
        EXPECT_EQ(*chain->pending_remainder()->stored_assignment(), (std::vector<std::uint32_t>{0}));
        EXPECT_EQ(build_column_fragment_chain(templ, {}, 2, w, pts(50)), nullptr);
    }
    {
        // break-before column at the top of an empty column does not skip a column.
        auto children = blocks({10, 10});
        static_cast<Block&>(*children[0]).breaks.break_before = BreakCode::Column;
        static_cast<Block&>(*children[1]).breaks.break_before = BreakCode::Column;
        auto f = fill_column_fragment(std::move(children), 2, w, pts(50), MonolithicCheck::Off);
        EXPECT_EQ(f->assignment, (std::vector<std::uint32_t>{0, 1}));
    }
    {
        // break-inside avoid moves a piece that fits an empty column instead of splitting it.
        auto children = blocks({30, 40});
        auto& second = static_cast<Block&>(*children[1]);
        second.line = pts(10);
        second.breaks.break_inside = BreakCode::Avoid;
        auto f = fill_column_fragment(std::move(children), 2, w, pts(50), MonolithicCheck::Off);
        EXPECT_EQ(names(f->placed), "c0 c1");
        EXPECT_EQ(f->assignment, (std::vector<std::uint32_t>{0, 1}));
    }
    {
        // break-before avoid takes the previous piece along to the next column when both fit there.
        auto children = blocks({10, 20, 25});
        static_cast<Block&>(*children[2]).breaks.break_before = BreakCode::Avoid;
        auto f = fill_column_fragment(std::move(children), 2, w, pts(50), MonolithicCheck::Off);
        EXPECT_EQ(f->assignment, (std::vector<std::uint32_t>{0, 1, 1}));
    }
    {
        // A split lines piece is cut at the column end and its rest opens the next column.
        auto children = blocks({30, 40});
        static_cast<Block&>(*children[1]).line = pts(10);
        auto f = fill_column_fragment(std::move(children), 2, w, pts(50), MonolithicCheck::Off);
        EXPECT_EQ(names(f->placed), "c0 c1.1 c1.2");
        EXPECT_EQ(f->assignment, (std::vector<std::uint32_t>{0, 0, 1}));
    }
    // A first piece taller than a column that cannot split: nothing.
    EXPECT_FALSE(fill_column_fragment(blocks({60}), 2, w, pts(50), MonolithicCheck::Off));
}

TEST(BalanceColumns, BisectsFromTheTotalDownToTheAverageAndCaches) {
    auto children = blocks({20, 20, 20, 20});
    auto wraps = std::make_shared<std::vector<std::int64_t>>();
    static_cast<Block&>(*children[0]).wraps = wraps;
    const MultiColumnFlowable box(std::move(children), columns_style(2, 0), false);
    EXPECT_EQ(balance_columns(box, 2, pts(100), pts(1000)), nullptr);  // whole children lay out as well
    std::vector<std::int64_t> probes;
    for (std::int64_t h : *wraps)
        if (probes.empty() || probes.back() != h) probes.push_back(h);
    // Measured in the tallest column a page can hold, then probed from the total down to the average.
    const std::vector<std::int64_t> expected = {14'400'000, 80'000, 60'000, 50'000, 45'000, 42'500, 41'250,
                                                40'625,    40'312, 40'156, 40'078, 40'039, 40'019, 40'009,
                                                40'004,    40'002, 40'001, 40'000};
    EXPECT_EQ(probes, expected);
    // The same key again: answered from the cache without measuring, also by a clone.
    const std::size_t before = wraps->size();
    EXPECT_EQ(balance_columns(box, 2, pts(100), pts(1000)), nullptr);
    auto clone = box.clone_box();
    EXPECT_EQ(balance_columns(static_cast<const MultiColumnFlowable&>(*clone), 2, pts(100), pts(1000)), nullptr);
    EXPECT_EQ(wraps->size(), before);
    // Another height is the same search: the remembered answer, kept only when its columns fit that height.
    EXPECT_EQ(balance_columns(box, 2, pts(100), pts(30)), nullptr);
    EXPECT_EQ(wraps->size(), before);
}

TEST(BalanceColumns, OneSplittableChildFillsBothColumns) {
    std::vector<FlowablePtr> children;
    auto text = Block::make("p", 100);
    text->line = pts(10);
    children.push_back(std::move(text));
    const MultiColumnFlowable box(std::move(children), columns_style(2, 10), false);
    const SharedBalanceCandidate layout = balance_columns(box, 2, pts(100), pts(1000));
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->height, pts(50));
    EXPECT_EQ(balance_columns(box, 2, pts(100), pts(50)), layout);  // the same shared answer
    EXPECT_EQ(balance_columns(box, 2, pts(100), pts(49.999)), nullptr);  // its columns do not fit
    EXPECT_EQ(layout->assignments, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(box.wrap(pts(210), pts(1000)), (Size{pts(210), pts(50)}));

    // Taller than the frame: the child is cut between the columns of the frame and continues in the next one.
    SplitResult parts = box.split(pts(210), pts(30));
    ASSERT_TRUE(parts);
    const auto& first = static_cast<const MultiColumnFlowable&>(*parts->fits);
    const auto& rest = static_cast<const MultiColumnFlowable&>(*parts->rest);
    EXPECT_EQ(*first.stored_assignment(), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(first.wrap(pts(210), pts(30)).height, pts(30));
    EXPECT_EQ(rest.wrap(pts(210), pts(1000)).height, pts(20));  // 40 pt left, balanced over two columns
}

TEST(BalanceColumns, RefinementTraceLines) {
    std::vector<FlowablePtr> children;
    auto head = Block::make("a", 30);
    head->monolithic = true;
    children.push_back(std::move(head));
    auto picky = Block::make("b", 50);
    picky->split_above = pts(20);
    children.push_back(std::move(picky));
    const MultiColumnFlowable box(std::move(children), columns_style(2, 0), false);
    SharedBalanceCandidate layout;
    const std::string text = quirewell::flowable::testing::traced(
        quirewell::flowable::testing::only_split(), [&] { layout = balance_columns(box, 2, pts(100), pts(1000)); });
    // The first search keeps both children whole at 50 pt (spread 20 pt); the column start of the second child
    // finds a split at 20.001 pt, whose candidate is no more even (20.002 pt), so there is no balanced layout.
    const std::string expected =
        "balanced split probe cursor=Pt(I32F32(128849018880)) remaining=Pt(I32F32(85899345920)) "
        "range=(Pt(I32F32(85903640887)),Pt(I32F32(214744069833))) original=Pt(I32F32(214748364800)) "
        "high_valid=true\n"
        "balanced split probe minimum=Pt(I32F32(85903640887))\n"
        "balanced split candidate height=Pt(I32F32(214752659767)) fragments=3 assignments=[0, 0, 1] "
        "sizes=[Size { width: Pt(I32F32(429496729600)), height: Pt(I32F32(128849018880)) }, "
        "Size { width: Pt(I32F32(429496729600)), height: Pt(I32F32(85903640887)) }, "
        "Size { width: Pt(I32F32(429496729600)), height: Pt(I32F32(128844723913)) }] "
        "types=[\"test::Block\", \"test::Block\", \"test::Block\"]\n"
        "balanced split candidate spread=Pt(I32F32(85907935855)) preferred=Pt(I32F32(85899345920))\n";
    EXPECT_EQ(text, expected);
    EXPECT_EQ(layout, nullptr);
    // Without the trace on, nothing is written.
    const MultiColumnFlowable again(box);
    EXPECT_EQ(quirewell::flowable::testing::traced(quirewell::core::DebugTraces{},
                                                   [&] { (void)balance_columns(again, 2, pts(100), pts(999)); }),
              "");
}

TEST(MultiColumnSplit, FillsTheFrameColumnByColumn) {
    struct Case {
        const char* name;
        std::vector<double> heights;
        double line;  // 0: children cannot split
        std::vector<double> trailing;  // 0: none
        std::uint32_t columns;
        std::vector<std::uint32_t> first;  // empty: no split
        std::size_t rest;
    };
    const Case cases[] = {
        {"fits", {30, 30, 30}, 0, {}, 2, {}, 0},
        {"two of four", {60, 60, 60, 60}, 0, {}, 2, {0, 1}, 2},
        {"four of five", {40, 40, 40, 40, 40}, 0, {}, 2, {0, 0, 1, 1}, 1},
        {"exact column height", {100, 100, 100}, 0, {}, 2, {0, 1}, 1},
        // A trailing margin falls at the column end: the 50 ends column 0 at 100 without its margin.
        {"margin at column end", {60, 50, 30, 60}, 0, {0, 10, 0, 0}, 2, {}, 0},
        {"trimmed in a fresh column", {50, 120, 10}, 0, {0, 30, 0}, 2, {0, 1}, 1},
        {"too tall even trimmed", {50, 120, 10}, 0, {0, 10, 0}, 2, {0}, 2},
        {"first child fits no column", {150, 10}, 0, {}, 2, {}, 0},
        {"three columns", {60, 60, 60, 60}, 0, {}, 3, {0, 1, 2}, 1},
        // Children of 10 pt lines are cut at the column ends: the frame's columns are full.
        {"lines cut at column ends", {60, 60, 60, 60}, 10, {}, 2, {0, 0, 1, 1, 1}, 1},
        {"one long child", {350}, 10, {}, 3, {0, 1, 2}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto children = blocks(c.heights);
        for (FlowablePtr& child : children) static_cast<Block&>(*child).line = pts(c.line);
        for (std::size_t i = 0; i < c.trailing.size(); ++i)
            if (c.trailing[i] > 0) static_cast<Block&>(*children[i]).trailing = pts(c.trailing[i]);
        const MultiColumnFlowable box(std::move(children), columns_style(c.columns, 0), false);
        const Pt width = pts(100.0 * c.columns);
        SplitResult parts = box.split(width, pts(100));
        if (c.first.empty()) {
            EXPECT_FALSE(parts);
            continue;
        }
        ASSERT_TRUE(parts);
        const auto& first = static_cast<const MultiColumnFlowable&>(*parts->fits);
        const auto& rest = static_cast<const MultiColumnFlowable&>(*parts->rest);
        EXPECT_EQ(*first.stored_assignment(), c.first);
        EXPECT_EQ(rest.children().size(), c.rest);
        EXPECT_FALSE(rest.stored_assignment());
        // The first part measures at most the frame, its columns as they were cut.
        EXPECT_LE(first.wrap(width, pts(100)).height, pts(100));
    }
}

TEST(MultiColumnSplit, ABoxWithoutColumnWidthKeepsEveryHeightItIsAskedForInTurn) {
    // Gaps wider than the box leave its two columns no width: pagination's cuts of it are kept in its cell. Down
    // a chain of such boxes each is asked at a dozen heights and more in turn; a cell that kept a fixed number
    // dropped each cut before it came round again, and every request cut the content (and all below it) again.
    auto child = Block::make("c", 1000);
    child->line = pts(10);
    child->splits = std::make_shared<int>(0);
    const std::shared_ptr<int> splits = child->splits;
    std::vector<FlowablePtr> children;
    children.push_back(std::move(child));
    const MultiColumnFlowable box(std::move(children), columns_style(2, 200), false);
    ASSERT_EQ(column_geometry(box, pts(100)).column_width, Pt{});
    std::vector<int> per_round;
    std::vector<std::string> first_round;
    for (int round = 0; round < 3; ++round) {
        const int before = *splits;
        for (int k = 0; k < 12; ++k) {
            SplitResult parts = box.split(pts(100), pts(100 + 10 * k));
            ASSERT_TRUE(parts);
            const auto& rest = static_cast<const MultiColumnFlowable&>(*parts->rest);
            const std::string seen = names(static_cast<const MultiColumnFlowable&>(*parts->fits).children()) +
                                     " | " + names(rest.children());
            // A kept cut is the same cut.
            if (round == 0) first_round.push_back(seen);
            else EXPECT_EQ(seen, first_round[std::size_t(k)]) << round << ' ' << k;
        }
        per_round.push_back(*splits - before);
    }
    EXPECT_GT(per_round[0], 0);
    // The second round cuts again at most what the first round's cell had dropped, and the cell keeps each cut
    // asked for again: the third round cuts nothing.
    EXPECT_LE(per_round[1], per_round[0]);
    EXPECT_EQ(per_round[2], 0);
}

TEST(MultiColumnSplit, ForcedBreaksChainsAndOneChild) {
    {
        auto children = blocks({10, 10, 10, 10});
        static_cast<Block&>(*children[1]).breaks.break_before = BreakCode::Page;
        const MultiColumnFlowable box(std::move(children), columns_style(2, 0), false);
        SplitResult parts = box.split(pts(200), Pt{});  // a forced break splits even with no room
        ASSERT_TRUE(parts);
        // The rest is laid out on its own, not in the columns the whole box would give it.
        const auto& rest = static_cast<const MultiColumnFlowable&>(*parts->rest);
        EXPECT_EQ(static_cast<const MultiColumnFlowable&>(*parts->fits).children().size(), 1u);
        EXPECT_EQ(rest.children().size(), 3u);
        EXPECT_FALSE(rest.stored_assignment());
    }
    {
        // The part before a break that does not fit the frame is cut in its columns: each column holds what the
        // height allows, and the rest starts with what did not fit, the break still ahead of it.
        auto children = blocks({40, 40, 40, 40, 40, 40, 10});
        static_cast<Block&>(*children[6]).breaks.break_before = BreakCode::Page;
        const MultiColumnFlowable box(std::move(children), columns_style(2, 0), false);
        SplitResult parts = box.split(pts(200), pts(80));
        ASSERT_TRUE(parts);
        const auto& first = static_cast<const MultiColumnFlowable&>(*parts->fits);
        const auto& rest = static_cast<const MultiColumnFlowable&>(*parts->rest);
        EXPECT_EQ(*first.stored_assignment(), (std::vector<std::uint32_t>{0, 0, 1, 1}));
        EXPECT_LE(first.wrap(pts(200), pts(80)).height, pts(80));
        EXPECT_EQ(rest.children().size(), 3u);
        SplitResult next = rest.split(pts(200), pts(80));
        ASSERT_TRUE(next);
        // Both before the break fit the next frame: they balance there, one in each column.
        const auto& second = static_cast<const MultiColumnFlowable&>(*next->fits);
        EXPECT_EQ(second.children().size(), 2u);
        EXPECT_FALSE(second.stored_assignment());
        EXPECT_EQ(second.wrap(pts(200), pts(80)).height, pts(40));
        EXPECT_EQ(static_cast<const MultiColumnFlowable&>(*next->rest).children().size(), 1u);
    }
    {
        auto children = blocks({10, 10});
        static_cast<Block&>(*children[0]).breaks.break_before = BreakCode::Page;
        static_cast<Block&>(*children[1]).breaks.break_after = BreakCode::Page;
        const MultiColumnFlowable box(std::move(children), columns_style(2, 0), false);
        EXPECT_FALSE(box.split(pts(200), pts(100)));
    }
    {
        const MultiColumnFlowable box(blocks({100, 100, 100, 100, 100}), columns_style(2, 0, ColumnFill::Auto), false);
        SplitResult parts = box.split(pts(200), pts(100));
        ASSERT_TRUE(parts);
        const auto& first = static_cast<const MultiColumnFlowable&>(*parts->fits);
        const auto& rest = static_cast<const MultiColumnFlowable&>(*parts->rest);
        EXPECT_EQ(first.children().size(), 2u);
        EXPECT_EQ(first.pending_remainder(), nullptr);
        EXPECT_EQ(rest.children().size(), 2u);
        ASSERT_NE(rest.pending_remainder(), nullptr);
        EXPECT_EQ(rest.pending_remainder()->children().size(), 1u);
        // A link of a chain splits into itself and its remainder; it measures as the sum of its fragments.
        EXPECT_EQ(rest.wrap(pts(200), pts(100)).height, pts(200));
        EXPECT_TRUE(rest.split(pts(200), pts(100)));
    }
    {
        MultiColumnStyle vertical = columns_style(2, 0);
        vertical.writing_mode = quirewell::core::WritingMode::VerticalRl;
        const MultiColumnFlowable box(blocks({100, 100, 100}), vertical, false);
        EXPECT_FALSE(box.split(pts(200), pts(100)));
    }
}

TEST(MultiColumnWrap, TallestColumnAndTrailingMargins) {
    MultiColumnStyle s = columns_style(2, 0, ColumnFill::Auto);  // no balancing: the box's own assignment
    EXPECT_EQ(MultiColumnFlowable(blocks({10, 10, 10, 30}), s, false).wrap(pts(200), pts(1000)).height, pts(60));
    auto children = blocks({30, 10, 10});
    static_cast<Block&>(*children[0]).trailing = pts(5);
    static_cast<Block&>(*children[1]).trailing = pts(3);
    static_cast<Block&>(*children[2]).trailing = pts(4);
    EXPECT_EQ(MultiColumnFlowable(std::move(children), s, false).wrap(pts(200), pts(1000)).height, pts(25));
    auto even = blocks({10, 10, 10, 10});
    for (FlowablePtr& c : even) static_cast<Block&>(*c).trailing = pts(2);
    const MultiColumnFlowable plain(std::move(even), s, false);
    EXPECT_EQ(plain.wrap(pts(200), pts(1000)).height, pts(20));
    std::vector<FlowablePtr> copies;
    for (const FlowablePtr& c : plain.children()) copies.push_back(c->clone_box());
    auto cut = plain.with_content(std::move(copies), std::vector<std::uint32_t>{0, 0, 1, 1}, nullptr);
    EXPECT_EQ(cut->wrap(pts(200), pts(1000)).height, pts(18));

    MultiColumnStyle vertical = columns_style(2, 0);
    vertical.writing_mode = quirewell::core::WritingMode::VerticalRl;
    std::vector<FlowablePtr> bands;
    for (double h : {40.0, 50.0}) {
        auto b = Block::make("v", h);
        bands.push_back(std::move(b));
    }
    // Children fill the width they are given (500 pt): one per band; the second band starts 150 pt down.
    const Size size = MultiColumnFlowable(std::move(bands), vertical, false).wrap(pts(500), pts(300));
    EXPECT_EQ(size, (Size{pts(500), pts(200)}));
}

TEST(MultiColumnDraw, PiecesAtTheirColumnsLeftToRightAndRightToLeft) {
    for (const auto direction : {quirewell::core::Direction::Ltr, quirewell::core::Direction::Rtl}) {
        SCOPED_TRACE(direction == quirewell::core::Direction::Rtl ? "rtl" : "ltr");
        MultiColumnStyle s = columns_style(3, 10);  // 50, 60, 40 do not balance: one child per column
        s.direction = direction;
        auto children = blocks({50, 60, 40});
        static_cast<Block&>(*children[1]).complex = true;
        const MultiColumnFlowable box(std::move(children), s, false);
        Canvas canvas(pts(600), pts(800));
        box.draw(canvas, pts(10), pts(20), pts(320), pts(300));
        const bool rtl = direction == quirewell::core::Direction::Rtl;
        const std::vector<std::string> expected = {
            std::string("c0: ") + (rtl ? "230000" : "10000") + " 20000 100000 50000",
            "c1: 120000 20000 100000 300000",  // complex layout: the whole column height
            std::string("c2: ") + (rtl ? "10000" : "230000") + " 20000 100000 40000",
        };
        EXPECT_EQ(meta_lines(canvas), expected);
    }
    // Overflow columns of a column-fill auto chain: the next fragment continues to the right, tops at y.
    const MultiColumnFlowable chain(blocks({100, 100, 100, 100}), columns_style(2, 10, ColumnFill::Auto), false);
    Canvas canvas(pts(600), pts(800));
    chain.draw(canvas, pts(10), pts(0), pts(210), pts(100));
    EXPECT_EQ(meta_lines(canvas), (std::vector<std::string>{"c0: 10000 0 100000 100000", "c1: 120000 0 100000 100000",
                                                            "c2: 230000 0 100000 100000",
                                                            "c3: 340000 0 100000 100000"}));
}

TEST(MultiColumnDraw, DrawnAtItsMeasuredHeightKeepsTheMeasuredColumns) {
    // Both parts of the child end their columns with a 5 pt trailing margin, which the measurement leaves out:
    // a container then draws the box 45 pt high, below the 50 pt of its balanced columns.
    std::vector<FlowablePtr> children;
    auto text = Block::make("p", 100);
    text->line = pts(10);
    text->trailing = pts(5);
    children.push_back(std::move(text));
    const MultiColumnFlowable box(std::move(children), columns_style(2, 10), false);
    const Size measured = box.wrap(pts(210), kUnboundedHeight);
    EXPECT_EQ(measured.height, pts(45));
    Canvas canvas(pts(600), pts(800));
    box.draw(canvas, Pt{}, Pt{}, pts(210), measured.height);
    EXPECT_EQ(meta_lines(canvas), (std::vector<std::string>{"p.1: 0 0 100000 50000", "p.2: 110000 0 100000 50000"}));
}

TEST(MultiColumnFootnotes, ChildrenEntriesInOrder) {
    auto children = blocks({10, 10, 10});
    static_cast<Block&>(*children[0]).footnote_count = 1;
    static_cast<Block&>(*children[2]).footnote_count = 2;
    const MultiColumnFlowable box(std::move(children), columns_style(2, 0), false);
    const FootnoteList notes = box.footnotes();
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(static_cast<const Block&>(*notes[0].body).name, "c0.note");
    EXPECT_EQ(static_cast<const Block&>(*notes[2].body).name, "c2.note");
    EXPECT_TRUE(MultiColumnFlowable(blocks({10}), columns_style(2, 0), false).footnotes().empty());
}

// ---- rules ----

struct RuleCase {
    const char* name;
    BorderStyle style;
    double rule;
    double x, y, w, h;
    double column_width, gap;
    std::uint32_t columns;
    std::vector<std::string> expected;  // commands after the fill colour
};

std::vector<std::string> rule_commands(const RuleCase& c, RuleOrientation orientation) {
    MultiColumnStyle s = columns_style(c.columns, c.gap);
    s.has_column_rule = true;
    s.column_rule_style = c.style;
    s.column_rule_width = CssLength::absolute(pts(c.rule));
    s.column_rule_color = Color{1, 0, 0};
    const MultiColumnFlowable box({}, s, false);
    Canvas canvas(pts(1000), pts(1000));
    const std::size_t start = canvas.commands().size();
    // Content in every column: a gap beside an empty column gets no rule.
    std::vector<ColumnPiece> filled;
    for (std::uint32_t i = 0; i < c.columns; ++i) filled.push_back({nullptr, Size{pts(1), pts(1)}, i});
    draw_column_rules(box, canvas, orientation, pts(c.x), pts(c.y), pts(c.w), pts(c.h),
                      ColumnGeometry{pts(c.column_width), c.columns, pts(c.gap)}, filled);
    std::vector<std::string> out = commands_text(canvas, start);
    if (!out.empty()) {
        EXPECT_EQ(out.front(), "SetFillColor");
        out.erase(out.begin());
    }
    return out;
}

TEST(ColumnRules, EveryStyleInTheMiddleOfEveryGap) {
    std::vector<std::string> dashes3;
    for (int k = 0; k <= 10; ++k)
        dashes3.push_back("DrawRect 113.25 " + quirewell::testing_text::pt_text(pts(9.4 * k)) + " 3 6");
    const RuleCase cases[] = {
        {"solid", BorderStyle::Solid, 2, 10, 20, 320, 300, 100, 10, 3,
         {"DrawRect 114 20 2 300", "DrawRect 224 20 2 300"}},
        {"fractions", BorderStyle::Solid, 2.5, 10.3, 0, 320, 10, 100.2, 10.1, 3,
         {"DrawRect 114.3 0 2.5 10", "DrawRect 224.6 0 2.5 10"}},
        {"half thousandth rounds away", BorderStyle::Solid, 2, 0, 0, 300, 10, 100, 10.001, 2,
         {"DrawRect 104.001 0 2 10"}},
        {"dashed, 3 pt", BorderStyle::Dashed, 3, 10, 0, 210, 100, 100, 10, 2, dashes3},
        {"double, 1 pt", BorderStyle::Double, 1, 10, 0, 210, 10, 100, 10, 2,
         {"DrawRect 114.5 0 0.333 10", "DrawRect 115.166 0 0.333 10"}},
        {"double below 0.003 pt is solid", BorderStyle::Double, 0.002, 0, 0, 210, 10, 100, 10, 2,
         {"DrawRect 104.999 0 0.002 10"}},
        {"groove is solid", BorderStyle::Groove, 2, 10, 20, 210, 300, 100, 10, 2, {"DrawRect 114 20 2 300"}},
        {"dotted", BorderStyle::Dotted, 3, 10, 20, 210, 100, 100, 10, 2,
         {"SaveState", "SetStrokeColor", "SetLineWidth 3", "SetLineCap 1", "SetDash [0 6] 0", "MoveTo 115 20",
          "LineTo 115 120", "Stroke", "RestoreState"}},
        {"no height", BorderStyle::Solid, 2, 10, 20, 210, 0, 100, 10, 2, {}},
        {"one column", BorderStyle::Solid, 2, 10, 20, 210, 100, 210, 10, 1, {}},
        {"zero width", BorderStyle::Solid, 0, 10, 20, 210, 100, 100, 10, 2, {}},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rule_commands(c, RuleOrientation::Horizontal), c.expected);
    }
}

TEST(ColumnRules, DashedCountsAndPixelSnapping) {
    const RuleCase one = {"1 pt", BorderStyle::Dashed, 1, 10, 0, 210, 100, 100, 10, 2, {}};
    const std::vector<std::string> lines = rule_commands(one, RuleOrientation::Horizontal);
    ASSERT_EQ(lines.size(), 33u);
    EXPECT_EQ(lines[0], "DrawRect 114.75 0 0.75 2");
    EXPECT_EQ(lines[1], "DrawRect 114.75 3.063 0.75 2");
    EXPECT_EQ(lines[2], "DrawRect 114.75 6.125 0.75 2");
    EXPECT_EQ(lines[3], "DrawRect 114.75 9.188 0.75 2");
    EXPECT_EQ(lines[32], "DrawRect 114.75 98 0.75 2");
    const RuleCase narrow = {"0.2 pt", BorderStyle::Dashed, 0.2, 10, 0, 210, 10, 100, 10, 2, {}};
    for (const std::string& line : rule_commands(narrow, RuleOrientation::Horizontal))
        EXPECT_NE(line.find(" 0 0.4"), std::string::npos) << line;  // every rectangle 0 wide
    const RuleCase short_rule = {"4 pt in 5", BorderStyle::Dashed, 4, 10, 0, 210, 5, 100, 10, 2, {}};
    EXPECT_EQ(rule_commands(short_rule, RuleOrientation::Horizontal), (std::vector<std::string>{"DrawRect 113.25 0 3.75 5"}));
    const RuleCase hairline = {"0.001 pt", BorderStyle::Dashed, 0.001, 10, 0, 210, 20, 100, 10, 2, {}};
    EXPECT_EQ(rule_commands(hairline, RuleOrientation::Horizontal).size(), 4096u);
}

TEST(ColumnRules, HorizontalBandsInVerticalWritingModes) {
    const RuleCase solid = {"solid", BorderStyle::Solid, 2, 10, 20, 400, 330, 100, 10, 3, {}};
    EXPECT_EQ(rule_commands(solid, RuleOrientation::Vertical),
              (std::vector<std::string>{"DrawRect 10 124 400 2", "DrawRect 10 234 400 2"}));
    const RuleCase dashed = {"dashed", BorderStyle::Dashed, 2, 10, 20, 400, 210, 100, 10, 2, {}};
    EXPECT_EQ(rule_commands(dashed, RuleOrientation::Vertical),
              (std::vector<std::string>{"SaveState", "SetStrokeColor", "SetLineWidth 2", "SetDash [4 2] 0",
                                        "MoveTo 10 125", "LineTo 410 125", "Stroke", "RestoreState"}));
}

TEST(ColumnRules, OneColumnFragmentsAndReplacedContentPaintNone) {
    MultiColumnStyle s = columns_style(2, 10);
    s.has_column_rule = true;
    s.column_rule_width = CssLength::absolute(pts(2));
    auto rules_of = [&](const MultiColumnFlowable& box, const std::vector<ColumnPiece>& pieces) {
        Canvas canvas(pts(1000), pts(1000));
        const std::size_t start = canvas.commands().size();
        draw_column_rules(box, canvas, RuleOrientation::Horizontal, Pt{}, Pt{}, pts(210), pts(100),
                          ColumnGeometry{pts(100), 2, pts(10)}, pieces);
        return canvas.commands().size() - start;
    };
    const std::vector<ColumnPiece> both{{nullptr, Size{pts(1), pts(1)}, 0}, {nullptr, Size{pts(1), pts(1)}, 1}};
    const MultiColumnFlowable plain({}, s, false);
    EXPECT_EQ(rules_of(plain, both), 1u);  // black is already the fill colour: the rectangle alone
    // A gap beside a column without content (or with only empty pieces) gets no rule.
    EXPECT_EQ(rules_of(plain, {}), 0u);
    EXPECT_EQ(rules_of(plain, {{nullptr, Size{pts(1), pts(1)}, 0}, {nullptr, Size{pts(1), Pt{}}, 1}}), 0u);
    const MultiColumnFlowable replaced({}, s, true);
    EXPECT_EQ(rules_of(replaced, {}), 0u);
    auto one_column = plain.with_content(blocks({1, 1, 1}), std::vector<std::uint32_t>{1, 1, 1}, nullptr);
    EXPECT_EQ(rules_of(*one_column, both), 0u);
    auto two_columns = plain.with_content(blocks({1, 1, 1}), std::vector<std::uint32_t>{0, 1, 1}, nullptr);
    EXPECT_EQ(rules_of(*two_columns, both), 1u);
}

}  // namespace
