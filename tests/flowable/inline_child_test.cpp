/*
 * Checks how draw_inline_child hands a line's extent to the child it draws. The extent is not an
 * argument of draw but a value of the thread, set for the duration of the call and put back
 * afterwards, also when calls nest or the child throws. A probe flowable reads that value from
 * inside its draw, and the tests compare it with what is published before and after. The last test
 * covers the origin, which matters to leaders.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "fake_flowables.h"
#include "flowable/inline_child.h"
#include "flowable/leader_flowable.h"

namespace {

using namespace quirewell::flowable;
using namespace quirewell::flowable::testing;
using quirewell::core::Canvas;

// Records the thread's inline line extent seen while drawing, and can fail the draw.
class ExtentProbe final : public FlowableKind<ExtentProbe> {
public:
    static constexpr std::string_view kTypeName = "test::ExtentProbe";
    // Mutable because draw is const. It is read before the nested child draws, so it holds the
    // probe's own extent.
    mutable std::optional<Pt> seen;
    bool fail = false;
    const Flowable* nested = nullptr;
    void draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override {
        seen = current_inline_line_extent();
        if (nested) draw_inline_child(*nested, canvas, x, y, avail_w, avail_h, Pt{}, pts(40));
        if (fail) throw std::runtime_error("draw failed");
    }
};

TEST(InlineChild, PublishesTheLineExtentWhileTheChildDraws) {
    Canvas canvas(pts(600), pts(800));
    EXPECT_FALSE(current_inline_line_extent().has_value());
    const ExtentProbe probe;
    draw_inline_child(probe, canvas, pts(1), pts(2), pts(3), pts(4), Pt{}, pts(250));
    EXPECT_EQ(probe.seen, pts(250));
    EXPECT_FALSE(current_inline_line_extent().has_value());
    draw_inline_child(probe, canvas, pts(1), pts(2), pts(3), pts(4), Pt{}, pts(-5));
    EXPECT_EQ(probe.seen, Pt{});  // a negative extent is published as 0
}

TEST(InlineChild, NestedContextsRestoreInStackOrder) {
    Canvas canvas(pts(600), pts(800));
    const ExtentProbe inner;
    ExtentProbe outer;
    outer.nested = &inner;
    draw_inline_child(outer, canvas, pts(1), pts(2), pts(3), pts(4), Pt{}, pts(100));
    EXPECT_EQ(inner.seen, pts(40));
    EXPECT_EQ(outer.seen, pts(100));
    EXPECT_FALSE(current_inline_line_extent().has_value());
}

TEST(InlineChild, RestoredWhenTheDrawFails) {
    Canvas canvas(pts(600), pts(800));
    ExtentProbe failing;
    failing.fail = true;
    EXPECT_THROW(draw_inline_child(failing, canvas, pts(1), pts(2), pts(3), pts(4), Pt{}, pts(100)),
                 std::runtime_error);
    // The probe throws while its extent is published, so the reset has to happen during unwinding.
    EXPECT_FALSE(current_inline_line_extent().has_value());
}

TEST(InlineChild, LeadersGetTheOriginOtherChildrenPlainDraw) {
    auto text = std::make_shared<FakeLeaderText>();
    text->char_width = pts(3);
    const LeaderFlowable leader(BreakProperties{}, quirewell::core::TextStyle{}, Pt{}, ".", text);
    Canvas canvas(pts(600), pts(800));
    // With 3 pt characters counted from origin 0, the dots start at 12, the first multiple of 3
    // from x = 10 on, leaving 98 of 100 pt. The plain box below ignores its origin of 3 and stays
    // at 10.
    draw_inline_child(leader, canvas, pts(10), pts(0), pts(100), pts(14), Pt{}, pts(300));
    auto box = FakeBox::make("word", pts(20), pts(10));
    draw_inline_child(*box, canvas, pts(10), pts(0), pts(100), pts(14), pts(3), pts(300));
    EXPECT_EQ(meta_lines(canvas), (std::vector<std::string>{"paragraph: " + std::string(31, '.') + "|12000 0 98000 14000",
                                                            "word: 10000 0 100000 14000"}));
}

}  // namespace
