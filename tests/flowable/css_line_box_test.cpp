/*
 * Checks how a line box shifts its child vertically so that the child's last baseline lands on a
 * grid of 0.75 pt. The arithmetic is tested directly through css_line_box_snap, and the same
 * numbers are then expected from a drawn box, whose stub child records the y it was given. That y
 * must be the box's own y plus the computed phase. Other tests cover the debug line, the children
 * that must not be shifted, and how the box's flags survive copying and splitting.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/canvas.h"
#include "text_points.h"
#include "flowable/css_line_box.h"
#include "flowable/paragraph.h"
#include "trace_recorder.h"

namespace quirewell::flowable {
namespace {

using core::Pt;

using namespace text_points;

// A child with chosen baselines whose draw records Meta {"drawn", y in thousandths}.
class LineChild final : public FlowableKind<LineChild> {
public:
    static constexpr std::string_view kTypeName = "test::LineChild";
    // Without a value here, the box draws the child at its own y.
    OptionalPt last;
    // An inline baseline greater than the last baseline yields a top overflow of the difference; a
    // smaller one yields zero.
    OptionalPt inline_base;
    bool multiline = false;
    bool splits = false;

    OptionalPt last_baseline(Pt) const override { return last; }
    OptionalPt inline_baseline(Pt) const override { return inline_base; }
    bool is_multiline(Pt) const override { return multiline; }
    void draw(Canvas& canvas, Pt, Pt y, Pt, Pt) const override {
        canvas.meta("drawn", std::to_string(y.thousandths()));
    }
    SplitResult split(Pt, Pt) const override {
        if (!splits) return std::nullopt;
        // Both parts are full copies of the child, enough to see whether the box wraps each of
        // them again.
        return SplitParts{clone_box(), clone_box()};
    }
};

std::unique_ptr<LineChild> child(OptionalPt last, OptionalPt inline_base) {
    auto c = std::make_unique<LineChild>();
    c->last = last;
    c->inline_base = inline_base;
    return c;
}

// Returns the y of the first recorded child draw. The word "none" cannot equal a number, so a
// child that was never drawn fails the comparison.
std::string drawn_y(const core::Canvas& canvas) {
    for (const core::DrawCommand& c : canvas.commands()) {
        if (const auto* m = c.get_if<core::cmd::Meta>(); m != nullptr && m->key == "drawn") return m->value;
    }
    return "none";
}

// The target is y + last baseline, plus the top overflow unless that is ignored. It goes down to a
// multiple of 750 thousandths, or to the nearest one with round set, and the phase is the result
// minus the absolute baseline. In the second row the overflow is 12000 - 10000 = 2000, the target
// 112000, the result 149 * 750 = 111750 and the phase 1750.
TEST(CssLineBox, SnapsTheLastBaseline) {
    struct Case {
        std::int64_t y, last, inline_base;
        bool round, ignore_top;
        std::int64_t top_overflow, absolute, snapped, phase;
    };
    // In the fifth row 110625 is exactly 147.5 steps, and the half goes up to 148 * 750 = 111000.
    // The sixth row's negative target is left as it is without rounding, while the seventh rounds
    // the same target to -90000.
    const Case cases[] = {
        {100000, 10000, 8000, false, false, 0, 110000, 109500, -500},
        {100000, 10000, 12000, false, false, 2000, 110000, 111750, 1750},
        {100000, 10000, 12000, false, true, 2000, 110000, 109500, -500},
        {100000, 10000, 8000, true, false, 0, 110000, 110250, 250},
        {100625, 10000, 8000, true, false, 0, 110625, 111000, 375},
        {-100200, 10000, 8000, false, false, 0, -90200, -90200, 0},
        {-100200, 10000, 8000, true, false, 0, -90200, -90000, 200},
        {-3000, 0, 5000, false, false, 5000, -3000, 1500, 4500},
        {10000, -5000, -3000, false, false, 2000, 5000, 6750, 1750},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.y << " " << c.last << " " << c.inline_base << " " << c.round);
        const LineBoxSnap snap = css_line_box_snap(milli(c.y), milli(c.last), milli(c.inline_base), c.round,
                                                   c.ignore_top);
        EXPECT_EQ(snap.top_overflow.thousandths(), c.top_overflow);
        EXPECT_EQ(snap.absolute.thousandths(), c.absolute);
        EXPECT_EQ(snap.snapped.thousandths(), c.snapped);
        EXPECT_EQ(snap.phase.thousandths(), c.phase);

        // The box must move its child by the phase and by nothing else, whichever flags are set.
        CssLineBoxFlowable box(child(milli(c.last), milli(c.inline_base)), c.round, false, c.ignore_top);
        core::Canvas canvas(Pt::from_int(600), Pt::from_int(800));
        box.draw(canvas, Pt{}, milli(c.y), Pt::from_int(100), Pt::from_int(100));
        EXPECT_EQ(drawn_y(canvas), std::to_string(c.y + c.phase));
    }
}

// With a zero last baseline and no inline baseline the target is y itself. Going down, 749 falls
// to 0 and 750 stays, but -10 is not moved to -750. When rounding, a half goes away from zero:
// -375 gives -750 and -374 gives 0.
TEST(CssLineBox, GridEdges) {
    struct Case {
        std::int64_t target;
        bool round;
        std::int64_t snapped;
    };
    const Case cases[] = {{0, false, 0}, {-10, false, -10}, {749, false, 0}, {750, false, 750},
                          {-375, true, -750}, {-374, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(css_line_box_snap(milli(c.target), Pt{}, std::nullopt, c.round, false).snapped.thousandths(),
                  c.snapped);
    }
}

TEST(CssLineBox, DebugLineIsByteExact) {
    // The line prints raw fixed-point values with 32 fraction bits, so 100 pt appears as 100 *
    // 2^32 = 429496729600 and the phase of -0.5 as -2147483648.
    const LineBoxSnap snap = css_line_box_snap(Pt::from_int(100), Pt::from_int(10), Pt::from_int(8), false, false);
    EXPECT_EQ(css_line_box_debug_line(Pt::from_int(100), Pt::from_int(10), snap, false),
              "css line baseline y=Pt(I32F32(429496729600)) baseline=Pt(I32F32(42949672960)) "
              "top_overflow=Pt(I32F32(0)) absolute=Pt(I32F32(472446402560)) round=false "
              "snapped=Pt(I32F32(470298918912)) phase=Pt(I32F32(-2147483648))");

    // The line is written only while the baseline trace is on, and never from the unmoved paths.
    auto draw_all = [&] {
        core::Canvas canvas(Pt::from_int(600), Pt::from_int(800));
        // Of these three boxes only the first is snapped. The second has passthrough set and the
        // third child has no baselines, so neither may add a line to the trace.
        CssLineBoxFlowable(child(Pt::from_int(10), Pt::from_int(12)), false, false, true)
            .draw(canvas, Pt{}, Pt::from_int(100), Pt::from_int(100), Pt::from_int(100));
        CssLineBoxFlowable(child(Pt::from_int(10), Pt::from_int(12)), false, true, false)
            .draw(canvas, Pt{}, Pt::from_int(100), Pt::from_int(100), Pt::from_int(100));
        CssLineBoxFlowable(child(std::nullopt, std::nullopt), false, false, false)
            .draw(canvas, Pt{}, Pt::from_int(100), Pt::from_int(100), Pt::from_int(100));
    };
    EXPECT_EQ(flowable::testing::traced(core::DebugTraces{true, true, false}, draw_all), "");
    const std::string err = flowable::testing::traced(flowable::testing::only_baseline(), draw_all);
    // top_overflow is printed even when it stays out of the target.
    EXPECT_EQ(err,
              "css line baseline y=Pt(I32F32(429496729600)) baseline=Pt(I32F32(42949672960)) "
              "top_overflow=Pt(I32F32(8589934592)) absolute=Pt(I32F32(472446402560)) round=false "
              "snapped=Pt(I32F32(470298918912)) phase=Pt(I32F32(-2147483648))\n");
}

// A multiline child, a child without a last baseline and a box with passthrough set each keep the
// y they were given. The y of 100123 is off the grid: with a last baseline of 10000, a snap would
// have drawn the child at 99500.
TEST(CssLineBox, UnmovedChildren) {
    auto multi = child(Pt::from_int(10), Pt::from_int(8));
    multi->multiline = true;
    const std::pair<FlowablePtr, bool> boxes[] = {
        {std::make_unique<CssLineBoxFlowable>(std::move(multi), false, false, false), false},
        {std::make_unique<CssLineBoxFlowable>(child(std::nullopt, Pt::from_int(8)), false, false, false), false},
        {std::make_unique<CssLineBoxFlowable>(child(Pt::from_int(10), Pt::from_int(8)), false, true, false), false},
    };
    for (const auto& [box, unused] : boxes) {
        core::Canvas canvas(Pt::from_int(600), Pt::from_int(800));
        box->draw(canvas, Pt{}, milli(100123), Pt::from_int(100), Pt::from_int(100));
        EXPECT_EQ(drawn_y(canvas), "100123");
    }
}

TEST(CssLineBox, CopiesSplitsAndForwarding) {
    // Only passthrough is on here. Each copy must keep it and have one more flag on:
    // round_to_nearest in the first, ignore_top_overflow in the second.
    const CssLineBoxFlowable box(child(Pt::from_int(10), Pt::from_int(8)), false, true, false);
    const FlowablePtr copy70 = box.derived_copy_70();
    const auto& c70 = dynamic_cast<const CssLineBoxFlowable&>(*copy70);
    EXPECT_TRUE(c70.round_to_nearest);
    EXPECT_TRUE(c70.passthrough);
    EXPECT_FALSE(c70.ignore_top_overflow);
    const FlowablePtr copy71 = box.derived_copy_71();
    const auto& c71 = dynamic_cast<const CssLineBoxFlowable&>(*copy71);
    EXPECT_FALSE(c71.round_to_nearest);
    EXPECT_TRUE(c71.passthrough);
    EXPECT_TRUE(c71.ignore_top_overflow);
    EXPECT_EQ(box.type_name(), "quirewell::flowable::CssLineBoxFlowable");
    // The child does not split, so neither does the box.
    EXPECT_FALSE(box.split(Pt::from_int(100), Pt::from_int(100)));

    auto splitting = child(Pt::from_int(10), Pt::from_int(8));
    splitting->splits = true;
    const CssLineBoxFlowable parent(std::move(splitting), true, false, true);
    const SplitResult parts = parent.split(Pt::from_int(100), Pt::from_int(100));
    ASSERT_TRUE(parts);
    // Each part must again be a line box with the parent's flags, directly around a piece of the
    // child; otherwise the baseline after a break would be snapped by other rules. The reference
    // cast throws if a part is of another type.
    for (const FlowablePtr* part : {&parts->fits, &parts->rest}) {
        const auto& b = dynamic_cast<const CssLineBoxFlowable&>(**part);
        EXPECT_TRUE(b.round_to_nearest);
        EXPECT_TRUE(b.ignore_top_overflow);
        EXPECT_EQ(b.child->type_name(), "test::LineChild");
    }

    // Around a paragraph: sizes and baselines are the paragraph's own.
    const CssLineBoxFlowable text(std::make_unique<Paragraph>("a\nb"), false, false, false);
    // The line break gives two lines of 14.4 pt, 28.8 in total, and the box adds no height. It
    // still answers false to is_multiline.
    EXPECT_EQ(text.wrap(Pt::from_int(100), Pt::from_int(100)).height, milli(28800));
    EXPECT_EQ(text.first_baseline(Pt::from_int(100)), milli(10800));
    EXPECT_EQ(text.break_properties().orphans, 2u);
    EXPECT_FALSE(text.is_multiline(Pt::from_int(100)));
}

}  // namespace
}  // namespace quirewell::flowable
