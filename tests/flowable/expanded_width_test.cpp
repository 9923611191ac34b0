// The expanded-width wrapper: the exact length helpers, what the child is given, what comes back, the splits
// and the diagnostic line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/canvas.h"
#include "fake_flowables.h"
#include "flowable/expanded_width_flowable.h"
#include "inline_fakes.h"
#include "trace_recorder.h"

namespace {

using namespace quirewell::flowable;
using namespace quirewell::flowable::testing;
using quirewell::core::Canvas;

// The top of the signed 32.32 fixed-point range, just under 2,147,483,648 pt. The tables below use
// it as the value that sums and products stop at, so they must not wrap round to a negative
// length.
const Pt kLargest = Pt::max();

// The child is a throwaway 1 by 1 box because the arithmetic under test reads only the extras and
// the multiplier, never the child.
ExpandedWidthFlowable wrapper(double extra_w, double extra_h, std::int32_t multiplier, std::uint32_t column_span = 1,
                              std::uint32_t row_span = 1) {
    return ExpandedWidthFlowable(StubItem::box("c", 1, 1), pts(extra_w), pts(extra_h), multiplier, column_span,
                                 row_span);
}

// Pins width * multiplier + extra, so 100 pt with multiplier 3 and extra 10 gives 310 pt. A
// negative width is not floored: -100 gives -290.
TEST(ExpandedWidth, ExpandedWidths) {
    struct Case {
        Pt width;
        std::int32_t multiplier;
        Pt extra;
        Pt expected;
    };
    // The last rows fix where rounding happens. The width goes to thousandths before the
    // multiplication: a hair over 100.0005 becomes 100.001 and doubles to 200.002, while
    // multiplying first would give 200.001. In the row where the product saturates, the limit
    // counts as 2,147,483,648.000, so taking off 1,000,000,000 leaves exactly 1,147,483,648.
    const Case cases[] = {
        {pts(100), 3, pts(10), pts(310)},
        {pts(33.333), 2, pts(2.5), pts(69.166)},
        {pts(-100), 3, pts(10), pts(-290)},
        {pts(100), 3, pts(7), pts(307)},
        {pts(-100), 3, pts(7), pts(-293)},
        {Pt::from_int(1'000'000'000), 1000, Pt{}, kLargest},
        {Pt::from_int(1'000'000), 2'147'483'647, Pt{}, kLargest},
        {Pt::from_int(2'000'000'000), 1, Pt::from_int(2'000'000'000), kLargest},
        // The product saturates first, then the extra width comes off.
        {Pt::from_int(1'000'000'000), 3, Pt::from_int(-1'000'000'000), Pt::from_int(1'147'483'648)},
        {Pt::from_raw(std::int64_t(1.001953125 * 4294967296.0)), 1, Pt{}, pts(1.002)},
        {Pt::from_raw(std::int64_t(1.001953125 * 4294967296.0)), 2, Pt{}, pts(2.004)},
        {Pt::from_raw(std::int64_t(100.0005 * 4294967296.0) + 1), 2, Pt{}, pts(200.002)},
    };
    for (const Case& c : cases) {
        // The label uses the raw fixed-point value, since two widths that differ by less than a
        // thousandth would look the same in points.
        SCOPED_TRACE(std::to_string(c.width.raw()) + " x" + std::to_string(c.multiplier));
        const ExpandedWidthFlowable w(StubItem::box("c", 1, 1), c.extra, Pt{}, c.multiplier, 1, 1);
        EXPECT_EQ(w.expanded_width(c.width), c.expected);
    }
}

// Heights get the extra added once, with no multiplier. A height of 1,000,000,000 pt or more
// counts as unbounded and comes back unchanged.
TEST(ExpandedWidth, ExpandedHeights) {
    struct Case {
        Pt height;
        Pt extra;
        Pt expected;
    };
    const Pt unbounded = Pt::from_int(1'000'000'000);
    // One raw unit is 2^-32 pt, so adding 2^31 raw units adds half a point. This shows that the
    // unbounded check covers values above the limit, not just the limit itself.
    const Pt above = Pt::from_raw(unbounded.raw() + (std::int64_t(1) << 31));  // 1,000,000,000.5 pt
    // The check looks at the height before the addition: 999,999,999 + 7.25 still becomes
    // 1,000,000,006.25 although the sum is past the limit. The last row shows that a large
    // negative height is an ordinary one.
    const Case cases[] = {
        {pts(200), pts(5), pts(205)},
        {pts(-20), pts(5), pts(-15)},
        {Pt::from_int(999'999'999), pts(7.25),
         Pt::from_raw(Pt::from_int(1'000'000'006).raw() + (std::int64_t(1) << 30))},  // 1,000,000,006.25 pt
        {unbounded, pts(7.25), unbounded},
        {above, pts(5), above},
        {Pt::from_int(999'999'999), pts(5), Pt::from_int(1'000'000'004)},
        {Pt::from_int(-1'000'000'000), pts(5), Pt::from_int(-999'999'995)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height.raw());
        const ExpandedWidthFlowable w(StubItem::box("c", 1, 1), Pt{}, c.extra, 1, 1, 1);
        EXPECT_EQ(w.expanded_height(c.height), c.expected);
    }
}

// The inverse of the width expansion: (answer - extra) / multiplier, so (100 - 5) / 7 gives
// 13.571. If the extra is larger than the answer the result is zero, as with 7 - 10, never a
// negative width.
TEST(ExpandedWidth, PerTrackWidths) {
    struct Case {
        Pt answer;
        double extra;
        std::int32_t multiplier;
        Pt expected;
    };
    // Quotients round to the nearest thousandth with halves going up: 0.005 / 2 is 0.0025 and
    // gives 0.003. The largest length counts as 2,147,483,648,000 thousandths, and a third of it
    // rounds up to 715,827,882,667. With a multiplier of 0 or -4 the answer comes back undivided,
    // so there is no division by zero.
    const Case cases[] = {
        {pts(10), 0, 3, pts(3.333)},
        {pts(0.005), 0, 2, pts(0.003)},
        {pts(100), 5, 7, pts(13.571)},
        {pts(7), 10, 1, Pt{}},
        {pts(50), 7, 3, pts(14.333)},
        {pts(5), 7, 3, Pt{}},
        {pts(0.003), 0, 2, pts(0.002)},
        {milli(313), 0, 3, pts(0.104)},
        {kLargest, 0, 1, kLargest},
        {kLargest, 0, 3, milli(715'827'882'667)},
        {pts(10), 0, 0, pts(10)},
        {pts(10), 0, -4, pts(10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.answer.thousandths()) + " x" + std::to_string(c.multiplier));
        EXPECT_EQ(wrapper(c.extra, 0, c.multiplier).per_track_width(c.answer), c.expected);
    }
}

// Records the lengths each operation is given and answers with fixed values.
class LengthProbe final : public FlowableKind<LengthProbe> {
public:
    static constexpr std::string_view kTypeName = "test::LengthProbe";
    // Shared so that a test can keep a handle after the probe has moved into a wrapper, and so
    // that clones of the probe write to the same log. It also lets the const operations append.
    std::shared_ptr<std::vector<std::string>> seen = std::make_shared<std::vector<std::string>>();
    // The one answer for the natural, minimum and maximum content widths. Set it to nullopt to see
    // how a wrapper passes on a child that has no answer.
    OptionalPt width_answer = pts(50);
    void note(std::string op, std::initializer_list<Pt> values) const {
        // Thousandths keep the log entries whole numbers, so 310 pt is written as 310000 and
        // strings compare exactly.
        for (const Pt v : values) op += " " + std::to_string(v.thousandths());
        seen->push_back(op);
    }
    Size wrap(Pt w, Pt h) const override {
        note("wrap", {w, h});
        return Size{pts(11), pts(22)};
    }
    Size wrap_item_with_extent(Pt w, Pt e, Pt h) const override {
        note("wrap_item_with_extent", {w, e, h});
        return Size{pts(1), pts(2)};
    }
    SplitResult split(Pt w, Pt h) const override {
        note("split", {w, h});
        return SplitParts{StubItem::box("a", 1, 1), StubItem::box("b", 1, 1)};
    }
    GridRowSplitResult split_grid_row(Pt w, Pt h) const override {
        note("split_grid_row", {w, h});
        return GridRowSplit{StubItem::box("a", 1, 1), StubItem::box("b", 1, 1), false};
    }
    void draw(Canvas&, Pt x, Pt y, Pt w, Pt h) const override { note("draw", {x, y, w, h}); }
    void draw_with_stretch(Canvas&, Pt x, Pt y, Pt w, Pt h, bool) const override {
        note("draw_with_stretch", {x, y, w, h});
    }
    Pt clamp_height(Pt v, Pt w, Pt h) const override {
        note("clamp_height", {v, w, h});
        return v;
    }
    OptionalPt natural_width() const override {
        note("natural_width", {});
        return width_answer;
    }
    OptionalPt min_content_width(Pt w) const override {
        note("min_content_width", {w});
        return width_answer;
    }
    OptionalPt max_content_width(Pt w) const override {
        note("max_content_width", {w});
        return width_answer;
    }
    OptionalPt last_baseline(Pt w) const override {
        note("last_baseline", {w});
        return pts(9);
    }
    // This and horizontal_extras leave no log entry, so a call to either is visible only through
    // its fixed answer. The 4 differs from the 9 of last_baseline so that a test can tell which
    // one was asked.
    OptionalPt inline_baseline(Pt w) const override { return pts(4); }
    Pt horizontal_extras(Pt w) const override { return pts(10); }
    FlowablePtr with_length_override(Pt length) const override {
        note("with_length_override", {length});
        return clone_box();
    }
    FootnoteList footnotes() const override {
        FootnoteList list(1);
        list[0].body = StubItem::box("note", 1, 1);
        return list;
    }
};

// Calls the wrapper once per operation with multiplier 3, extra width 10 and extra height 7, then
// compares the child's log in call order. A width of 100 therefore reaches the child as 310 and a
// height of 200 as 207, unless an operation is meant to pass it through.
TEST(ExpandedWidth, WhatTheChildIsGivenAndWhatComesBack) {
    auto probe = std::make_unique<LengthProbe>();
    // Take the handle before the move below, which leaves probe null.
    const auto seen = probe->seen;
    const ExpandedWidthFlowable w(std::move(probe), pts(10), pts(7), 3, 2, 2);
    EXPECT_EQ(w.wrap(pts(100), pts(200)), (Size{pts(11), pts(22)}));
    // The extent is expanded by the width formula as well: 200 * 3 + 10 = 610. Sizes travel back
    // from the child unchanged.
    EXPECT_EQ(w.wrap_item_with_extent(pts(100), pts(200), pts(300)), (Size{pts(1), pts(2)}));
    Canvas canvas(pts(600), pts(800));
    w.draw(canvas, pts(1), pts(2), pts(100), pts(200));
    // Ends in the same child draw as the call above; the final 99 does not reach the child.
    w.draw_in_box(canvas, pts(1), pts(2), pts(100), pts(200), pts(99));
    // Only the width is expanded here. The child sees the height as 200, not 207.
    EXPECT_EQ(w.clamp_height(pts(5), pts(100), pts(200)), pts(5));
    EXPECT_EQ(w.inline_baseline(pts(100)), pts(9));  // the child's last baseline, not its inline one
    EXPECT_EQ(w.natural_width(), pts(13.333));       // (50 - 10) / 3
    EXPECT_EQ(w.max_content_width(pts(100)), pts(13.333));
    EXPECT_EQ(w.horizontal_extras(pts(100)), Pt{});  // (10 - 10) / 3
    // The exception among the width queries: the child gets the unexpanded 100, and its 50 comes
    // back without the extra removed or a division. With both spans at 1, as further down, there
    // is no answer at all.
    EXPECT_EQ(w.spanning_max_content_width(pts(100)), pts(50));
    EXPECT_EQ(w.footnotes().size(), 1u);
    const std::vector<std::string> expected = {
        "wrap 310000 207000",
        "wrap_item_with_extent 310000 610000 307000",
        "draw 1000 2000 310000 207000",
        "draw 1000 2000 310000 207000",
        "clamp_height 5000 310000 200000",
        "last_baseline 310000",
        "natural_width",
        "max_content_width 310000",
        "max_content_width 100000",
    };
    EXPECT_EQ(*seen, expected);

    const ExpandedWidthFlowable single(std::make_unique<LengthProbe>(), pts(10), pts(7), 3, 1, 1);
    EXPECT_FALSE(single.spanning_max_content_width(pts(100)).has_value());
    auto none = std::make_unique<LengthProbe>();
    none->width_answer = std::nullopt;
    EXPECT_FALSE(ExpandedWidthFlowable(std::move(none), Pt{}, Pt{}, 2, 1, 1).min_content_width(pts(1)).has_value());
}

// Each split must return parts that are wrappers again, because the child's own parts know nothing
// of the multiplier. The three kinds of split differ in which extra height and row span the parts
// keep.
TEST(ExpandedWidth, SplitsRewrapTheParts) {
    auto probe = std::make_unique<LengthProbe>();
    const auto seen = probe->seen;
    const ExpandedWidthFlowable w(std::move(probe), pts(10), pts(7), 3, 2, 4);

    SplitResult plain = w.split(pts(100), pts(200));
    ASSERT_TRUE(plain.has_value());
    for (const FlowablePtr* part : {&plain->fits, &plain->rest}) {
        // The cast is to a reference, so a part that is not a wrapper throws and fails the test.
        const auto& p = dynamic_cast<const ExpandedWidthFlowable&>(**part);
        EXPECT_EQ(p.extra_height(), pts(7));
        EXPECT_EQ(p.grid_row_span(), 4u);
        EXPECT_EQ(p.grid_column_span(), 2u);
    }
    // Here the child's ordinary split gets the bare height of 200, without the extra 7, and the
    // first part drops to row span 1 with no extra height. The extra width stays.
    SplitResult spanned = w.split_spanned_rows(pts(100), pts(200));
    ASSERT_TRUE(spanned.has_value());
    const auto& first = dynamic_cast<const ExpandedWidthFlowable&>(*spanned->fits);
    EXPECT_EQ(first.extra_height(), Pt{});
    EXPECT_EQ(first.grid_row_span(), 1u);
    EXPECT_EQ(first.extra_width(), pts(10));
    // In between the two: the child is offered 207 and the rest keeps its row span of 4, but not
    // the extra height. The child's flag is passed through.
    GridRowSplitResult row = w.split_grid_row(pts(100), pts(200));
    ASSERT_TRUE(row.has_value());
    EXPECT_FALSE(row->flag);
    EXPECT_EQ(dynamic_cast<const ExpandedWidthFlowable&>(*row->rest).grid_row_span(), 4u);
    EXPECT_EQ(dynamic_cast<const ExpandedWidthFlowable&>(*row->rest).extra_height(), Pt{});
    // A negative length is floored, so the child is asked for 0 as the last log entry shows.
    const FlowablePtr overridden = w.with_length_override(pts(-5));
    EXPECT_EQ(dynamic_cast<const ExpandedWidthFlowable&>(*overridden).width_multiplier(), 3);
    const std::vector<std::string> expected = {"split 310000 207000", "split 310000 200000",
                                               "split_grid_row 310000 207000", "with_length_override 0"};
    EXPECT_EQ(*seen, expected);

    // With a row span of 1 there are no spanned rows to split between, so the result is empty even
    // though this child would split.
    const ExpandedWidthFlowable one_row(std::make_unique<LengthProbe>(), pts(10), pts(7), 3, 2, 1);
    EXPECT_FALSE(one_row.split_spanned_rows(pts(100), pts(200)).has_value());
    const ExpandedWidthFlowable whole(StubItem::box("c", 1, 1), pts(10), pts(7), 3, 2, 2);
    EXPECT_FALSE(whole.split(pts(100), pts(200)).has_value());
}

// The child's decoration and replaced flags are not reported by the wrapper, and
// without_text_decoration copies the wrapper with its child still decorated.
TEST(ExpandedWidth, CopiesArePlainAndReportNoChildDecorations) {
    auto child = StubItem::box("c", 1, 1);
    child->decorated = true;
    child->replaced = true;
    const ExpandedWidthFlowable w(std::move(child), pts(10), Pt{}, 1, 1, 1);
    EXPECT_FALSE(w.has_text_decoration());
    EXPECT_FALSE(w.contains_replaced());
    const FlowablePtr copy = w.without_text_decoration();
    EXPECT_TRUE(dynamic_cast<const ExpandedWidthFlowable&>(*copy).child().has_text_decoration());
}

TEST(ExpandedWidth, ScrollDebugLine) {
    // The line prints raw fixed-point values, 2^32 to the point: 100 pt is 429496729600, and the
    // output width is 100 * 3 + 7 = 307 pt. The height printed is the 50 passed in, without the
    // extra 5.
    const ExpandedWidthFlowable w(std::make_unique<LengthProbe>(), pts(7), pts(5), 3, 1, 1);
    const std::string expected =
        "expanded grid draw input_width=Pt(I32F32(429496729600)) multiplier=3 extra=Pt(I32F32(30064771072)) "
        "output_width=Pt(I32F32(1318554959872)) height=Pt(I32F32(214748364800))\n";
    // The line must come out once per draw and be identical whether or not stretching is asked
    // for.
    for (const bool stretch : {true, false}) {
        const std::string written = traced(only_scroll(), [&] {
            Canvas canvas(pts(600), pts(800));
            w.draw_with_stretch(canvas, Pt{}, Pt{}, pts(100), pts(50), stretch);
        });
        EXPECT_EQ(written, expected);
    }
    // With the middle switch off and the other two on, the same draw must write nothing.
    const std::string quiet = traced(quirewell::core::DebugTraces{true, false, true}, [&] {
        Canvas canvas(pts(600), pts(800));
        w.draw_with_stretch(canvas, Pt{}, Pt{}, pts(100), pts(50), true);
    });
    EXPECT_EQ(quiet, "");
}

}  // namespace
