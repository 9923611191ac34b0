/*
 * Checks how overflow codes become clipping. The codes of the two axes are first settled against
 * each other, the settled pair then turns the padding box into a clip rectangle with corner radii,
 * and the last test goes the whole way from raw codes to canvas commands. The tables share one
 * padding box, so the rectangles of the second test turn up again in the third.
 */
#include <gtest/gtest.h>

#include "paint/overflow_clip.h"

namespace {

using namespace quirewell::paint;
using quirewell::core::Pt;

Pt pts(double v) { return quirewell::core::pt_from_f64(v); }

TEST(OverflowClip, UsedCodesFollowTheOtherAxis) {
    struct Case {
        std::uint8_t x, y, used_x, used_y;
    };
    // An axis that is visible or clip beside a hidden (scrolling) one scrolls too; clip beside visible stays.
    const Case cases[] = {{0, 0, 0, 0}, {1, 0, 1, 1}, {0, 1, 1, 1}, {2, 0, 2, 0}, {0, 2, 0, 2},
                          {2, 2, 2, 2}, {2, 1, 1, 1}, {1, 2, 1, 1}, {7, 0, 1, 1}};
    // Code 7 is none of the codes named above and ends as 1, the same as hidden, taking the
    // visible axis beside it along.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.y));
        EXPECT_EQ(used_overflow(c.x, c.y), (std::array<std::uint8_t, 2>{c.used_x, c.used_y}));
    }
}

TEST(OverflowClip, RectangleAndRadiiOfEachCombination) {
    // Padding box (22, 26, 287, 489) inside borders 5 6 7 8 (top, right, bottom, left).
    const Rect padding{pts(22), pts(26), pts(287), pts(489)};
    // The four widths differ, so a mixed-up side would show: the inner top-left radii are 20 − 8 =
    // 12 across and 20 − 5 = 15 down.
    const SideWidths borders{pts(5), pts(6), pts(7), pts(8)};
    const CornerRadii round{pts(20), pts(20), pts(20), pts(20), pts(20), pts(20), pts(20), pts(20)};
    struct Case {
        const char* name;
        std::array<std::uint8_t, 2> used;
        double margin;
        CornerRadii radii;
        double x, y, w, h;
        double top_left_x, top_left_y;
    };
    // A margin of 10 moves both ends of a clipped axis: x is 22 − 10 = 12 and the width 287 + 2 ×
    // 10 = 307. Radii take the margin after losing the border, 12 + 10 = 22 and 15 + 10 = 25,
    // while a radius of 0 does not become 10.
    const Case cases[] = {
        {"hidden ignores the margin", {1, 1}, 10, round, 22, 26, 287, 489, 12, 15},
        {"clip on x grows x only", {2, 0}, 10, {}, 12, 26, 307, 489, 0, 0},
        {"clip on y grows y only", {0, 2}, 10, {}, 22, 16, 287, 509, 0, 0},
        {"a negative margin counts as 0", {2, 2}, -10, round, 22, 26, 287, 489, 12, 15},
        {"both clip: radii grow by the margins", {2, 2}, 10, round, 12, 16, 307, 509, 22, 25},
        {"square corners stay square", {2, 2}, 10, {}, 12, 16, 307, 509, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OverflowClip clip = overflow_clip_area(c.used, padding, c.radii, borders, pts(c.margin));
        EXPECT_EQ(clip.rect.x, pts(c.x));
        EXPECT_EQ(clip.rect.y, pts(c.y));
        EXPECT_EQ(clip.rect.width, pts(c.w));
        EXPECT_EQ(clip.rect.height, pts(c.h));
        EXPECT_EQ(clip.radii.top_left_x, pts(c.top_left_x));
        EXPECT_EQ(clip.radii.top_left_y, pts(c.top_left_y));
    }
}

TEST(OverflowClip, OneAxisClipsABandAndNothingElse) {
    struct Case {
        std::uint8_t x, y;
        std::vector<std::string> expected;
    };
    const Rect padding{pts(22), pts(26), pts(287), pts(489)};
    // A rectangle needs both axes, so the visible one gets a range far larger than the page, from
    // −1000000 to 1000000.
    const Case cases[] = {
        {2, 0, {"SaveState", "ClipRect 12 -1000000 307 2000000"}},
        {0, 2, {"SaveState", "ClipRect -1000000 16 2000000 509"}},
        {2, 2, {"SaveState", "ClipRect 12 16 307 509"}},
        {0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.y));
        quirewell::core::Canvas canvas(pts(600), pts(800));
        // The result is true exactly when a state was saved, which lets a caller know whether
        // there is one to restore.
        EXPECT_EQ(push_overflow_clip(canvas, c.x, c.y, padding, CornerRadii{}, SideWidths{}, pts(10)),
                  !c.expected.empty());
        std::vector<std::string> seen;
        for (const quirewell::core::DrawCommand& command : canvas.commands()) {
            if (command.is<quirewell::core::cmd::SaveState>()) seen.push_back("SaveState");
            if (const auto* r = command.get_if<quirewell::core::cmd::ClipRect>()) {
                // Integer division drops fractions of a point, so the expected values are whole
                // points.
                seen.push_back("ClipRect " + std::to_string(r->x.thousandths() / 1000) + " " +
                               std::to_string(r->y.thousandths() / 1000) + " " +
                               std::to_string(r->width.thousandths() / 1000) + " " +
                               std::to_string(r->height.thousandths() / 1000));
            }
        }
        EXPECT_EQ(seen, c.expected);
    }
}

}  // namespace
