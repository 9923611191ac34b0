/*
 * Works out how many repetitions of a leader's text fill a given room and where they start, then
 * checks that the flowable draws them as one paragraph. leader_fill turns a position, a width, an
 * origin and the width of one repetition into a count, a start and a remaining width. The flowable
 * tests share a fixture whose fake text layout sets the character width and records each paragraph
 * spec, so the expected figures can be worked out by hand.
 */
#include <gtest/gtest.h>

#include "fake_flowables.h"
#include "flowable/leader_flowable.h"

namespace {

using namespace quirewell::flowable;
using namespace quirewell::flowable::testing;
using quirewell::core::Canvas;
using quirewell::core::TextStyle;

TEST(LeaderFill, PhaseCountAndStart) {
    struct Case {
        const char* what;
        double x, w, origin, repetition;
        LeaderFill expected;
    };
    // Repetitions start at multiples of their width from the origin. With x 10, origin 0 and width
    // 3, the next multiple is 12, which leaves 98 pt; 32 repetitions fit and one fewer is drawn.
    // When a single one fits, as with x 100, room 13 and width 7 (start 105, 8 pt left), the shift
    // is dropped and it is drawn at x with the full room.
    const Case cases[] = {
        {"phase 2, 32 fit, 31 drawn", 10, 100, 0, 3, {31, pts(12), pts(98)}},
        {"aligned to x", 10, 100, 10, 3, {32, pts(10), pts(100)}},
        {"x left of the origin", 5, 20, 10, 3, {5, pts(7), pts(18)}},
        {"one repetition fits after the phase", 100, 13, 0, 7, {1, pts(100), pts(13)}},
        {"negative offset with a fraction", 5, 20, 10.5, 3, {4, pts(7.5), pts(17.5)}},
        {"narrower than one repetition", 0, 2, 0, 3, {1, Pt{}, pts(2)}},
        {"two fit after the phase: one drawn, aligned", 1, 8.5, 0, 3, {1, pts(3), pts(6.5)}},
        {"zero-width text counts as 0.001 pt", 0, 0.5, 0, 0, {499, Pt{}, pts(0.5)}},
        {"no room", 10, 0, 0, 3, {0, Pt{}, Pt{}}},
        {"negative room", 10, -4, 0, 3, {0, Pt{}, Pt{}}},
        {"room below a thousandth", 10, 0.0004, 0, 3, {0, Pt{}, Pt{}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(leader_fill(pts(c.x), pts(c.w), pts(c.origin), pts(c.repetition)), c.expected);
    }
}

TEST(LeaderFill, CountSaturatesAt32Bits) {
    const LeaderFill fill = leader_fill(Pt{}, pts(1e9), Pt{}, Pt{});
    // 1e9 pt at the 0.001 pt minimum would be 1e12 repetitions. The number that fits is capped at
    // the 32-bit maximum first and then reduced by one, so the subtraction still shows in the
    // result.
    EXPECT_EQ(fill.count, 4294967295u - 1);
}

struct LeaderFixture : ::testing::Test {
    std::shared_ptr<FakeLeaderText> text = std::make_shared<FakeLeaderText>();
    TextStyle style;
    Canvas canvas{pts(600), pts(800)};

    LeaderFlowable leader(std::string leader_text, double char_width = 3) {
        // The fake layout is shared with the leaders made earlier in the same test, so a new width
        // here changes their measurements too.
        text->char_width = pts(char_width);
        BreakProperties props;
        props.widows = 4;
        return LeaderFlowable(props, style, pts(2.5), std::move(leader_text), text);
    }
};

TEST_F(LeaderFixture, DrawsTheRepeatedTextThroughOneParagraph) {
    const LeaderFlowable dots = leader(".");
    // The last argument is the origin. With 0 instead of x the dots start at 12 pt, as in the
    // first case of the fill table; records are in thousandths of a point.
    dots.draw_in_box(canvas, pts(10), pts(40), pts(100), pts(14), Pt{});
    EXPECT_EQ(meta_lines(canvas), std::vector<std::string>{"paragraph: " + std::string(31, '.') + "|12000 40000 98000 14000"});
    // One paragraph measured the text, one drew the repetitions; both carry the leader's settings.
    ASSERT_EQ(text->specs.size(), 2u);
    EXPECT_EQ(text->specs[0].text, ".");
    EXPECT_EQ(text->specs[1].paragraph_setting, pts(2.5));
    EXPECT_EQ(text->specs[1].break_properties.widows, 4u);
    EXPECT_FALSE(text->specs[1].css_pixel);
}

TEST_F(LeaderFixture, DrawVariantsUseXAsOriginExceptDrawInBox) {
    const LeaderFlowable dots = leader(". ", 1.5);  // repetition width 3 pt
    dots.draw(canvas, pts(10), Pt{}, pts(100), pts(14));
    dots.draw_stretched(canvas, pts(10), Pt{}, pts(100), pts(14));
    dots.draw_with_stretch(canvas, pts(10), Pt{}, pts(100), pts(14), true);
    dots.draw_with_extent_and_stretch(canvas, pts(10), Pt{}, pts(100), pts(50), pts(14), true);
    dots.draw_full_height(canvas, pts(10), Pt{}, pts(100), pts(14));
    const std::vector<std::string> lines = meta_lines(canvas);
    ASSERT_EQ(lines.size(), 5u);
    for (const std::string& line : lines) EXPECT_EQ(line, lines[0]);
    // An origin of 0 would give 12000 and 98000 here, so this record shows that these variants
    // measure the phase from x.
    EXPECT_EQ(lines[0].substr(lines[0].find('|')), "|10000 0 100000 14000");  // phase 0: 32 drawn from x
    EXPECT_EQ(lines[0].size(), std::string("paragraph: ").size() + 32 * 2 + std::string("|10000 0 100000 14000").size());
}

TEST_F(LeaderFixture, NothingWithoutTextOrRoom) {
    leader("").draw(canvas, Pt{}, Pt{}, pts(100), pts(14));
    leader(".").draw(canvas, Pt{}, Pt{}, Pt{}, pts(14));
    leader(".").draw_in_box(canvas, Pt{}, Pt{}, pts(-5), pts(14), Pt{});
    EXPECT_TRUE(canvas.commands().empty());
}

TEST_F(LeaderFixture, WrapIsTheLineHeightForAnySize) {
    // The style is changed before the leader is built, because the helper hands it over at
    // construction.
    style.line_height = pts(14.4);
    EXPECT_EQ(leader(".").wrap(pts(5), pts(1)), (Size{Pt{}, pts(14.4)}));
    EXPECT_EQ(leader(".").wrap_item_with_extent(pts(500), pts(3), pts(900)), (Size{Pt{}, pts(14.4)}));
    // A negative line height is clamped to zero instead of giving a negative size.
    style.line_height = pts(-2);
    EXPECT_EQ(leader(".").wrap(pts(5), pts(1)), Size{});
}

TEST_F(LeaderFixture, QueriesComeFromTheLeaderParagraph) {
    const LeaderFlowable dots = leader(".");
    EXPECT_TRUE(dots.is_leader());
    EXPECT_EQ(dots.natural_width(), Pt{});
    EXPECT_EQ(dots.min_content_width(pts(10)), Pt{});
    EXPECT_EQ(dots.first_baseline(pts(10)), pts(10));
    EXPECT_EQ(dots.last_baseline(pts(10)), pts(10));
    EXPECT_EQ(dots.inline_baseline(pts(10)), pts(8));
    EXPECT_EQ(dots.x_height(pts(10)), pts(5));
    EXPECT_EQ(dots.font_ascent_descent(pts(10)), (PtPair{pts(9), pts(3)}));
    // The reset comes after the leader was built, so the missing value shows that baselines are
    // asked of the layout at each query and not kept from construction.
    text->baseline.reset();
    EXPECT_FALSE(dots.first_baseline(pts(10)).has_value());
    EXPECT_EQ(dots.break_properties().widows, 4u);
}

TEST_F(LeaderFixture, CopiesShareTheTextLayout) {
    const LeaderFlowable dots = leader("-");
    const FlowablePtr copy = dots.clone_box();
    const auto& copied = static_cast<const LeaderFlowable&>(*copy);
    EXPECT_EQ(copied.text_layout().get(), text.get());
    EXPECT_EQ(copied.text(), "-");
    // The layout is shared between copies, but the string is not: each copy owns its characters.
    EXPECT_NE(copied.text().data(), dots.text().data());
}

TEST(LeaderCssPixelFlag, LineHeightGrid) {
    TextStyle style;
    style.from_computed_style = true;
    style.line_height = Pt::from_int(18);  // 24 CSS pixels
    EXPECT_FALSE(leader_uses_css_pixel_flag(style));
    // 14.4 pt is 19.2 CSS pixels of 0.75 pt, so it falls between whole pixels and sets the flag;
    // 18 pt falls on one and does not.
    style.line_height = milli(14400);
    EXPECT_TRUE(leader_uses_css_pixel_flag(style));
    style.from_computed_style = false;  // the default style never sets it
    EXPECT_FALSE(leader_uses_css_pixel_flag(style));
    style.from_computed_style = true;
    style.line_height = milli(-750);
    EXPECT_FALSE(leader_uses_css_pixel_flag(style));
}

}  // namespace
