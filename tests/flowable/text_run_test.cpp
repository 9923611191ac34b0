/*
 * Checks where text lands and what it leaves on the canvas: alignment offsets, baselines, line
 * metrics, pixel rounding and the commands a run turns into. The tables hold integer thousandths
 * of a point, which go in through milli() and are compared through thousandths(), so a rounding
 * slip of one unit fails. Tests that draw take a new canvas from page() and read its command list
 * afterwards. The DejaVuRuns tests need an installed font and are skipped without it; the others
 * do with a null or empty registry, or with none.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/canvas.h"
#include "text_points.h"
#include "flowable/flowable_kind.h"
#include "flowable/glyph_run.h"
#include "flowable/inline_child.h"
#include "flowable/text_run.h"
#include "font/registry.h"
#include "dejavu_registry.h"

namespace quirewell::flowable {
namespace {

using core::Pt;

using namespace text_points;

// The leftover is available minus width. Align 1 shifts by half of it, 2 by the whole of it, 0 and
// 3 by nothing. With 3 available and width 0, half is 1.5, which becomes 2. A negative leftover
// gives 0, so text that is too wide runs out on the right.
TEST(TextRunGeometry, AlignmentOffsets) {
    struct Case {
        std::uint8_t align;
        std::int64_t available, width, offset;
    };
    const Case cases[] = {
        {1, 100000, 40001, 30000},  // 59999 / 2 = 29999.5 rounds away from zero
        {2, 100000, 40001, 59999},
        {1, 3, 0, 2},
        {1, 100000, 120000, 0},  // wider than available: the left edge
        {2, 100000, 120000, 0},
        {0, 100000, 40000, 0},
        {3, 100000, 40000, 0},
    };
    for (const Case& c : cases) {
        // The cast matters: streamed as a std::uint8_t the alignment would print as a control
        // character instead of a number.
        SCOPED_TRACE(::testing::Message() << int(c.align) << " " << c.available << " " << c.width);
        EXPECT_EQ(text_run_geometry(c.align, milli(c.available), milli(c.width)).thousandths(), c.offset);
    }
}

// Picks out the values of one key in command order and ignores other commands, so comparing the
// whole vector checks the number and order of records as well as their text.
std::vector<std::string> meta_values(const core::Canvas& canvas, std::string_view key) {
    std::vector<std::string> out;
    for (const core::DrawCommand& c : canvas.commands()) {
        if (const auto* m = c.get_if<core::cmd::Meta>(); m != nullptr && m->key == key) out.push_back(m->value);
    }
    return out;
}

TEST(CompiledTextConstraint, RecordsOnlyWhileCompiling) {
    core::Canvas canvas = page();
    const Pt x = milli(147625);
    record_compiled_text_constraint(canvas, x, milli(451500), milli(300250), milli(300250), Pt{}, Pt{}, true, 1);
    EXPECT_TRUE(canvas.commands().empty());
    {
        // The lifetime of this object switches recording on; the inner braces end it before the
        // last call, which therefore leaves no third record.
        ScopedCompilingFlow compiling;
        record_compiled_text_constraint(canvas, x, milli(451500), milli(300250), milli(300250), Pt{}, Pt{}, true, 1);
        // Negative widths are written as 0; x and the spacings keep their sign; an inline extent replaces the
        // available width in the fourth field.
        record_compiled_text_constraint(canvas, milli(-5), milli(-1), milli(-2), milli(-3), milli(-250), milli(500),
                                        false, 3);
    }
    record_compiled_text_constraint(canvas, x, milli(1), milli(1), milli(1), Pt{}, Pt{}, true, 0);
    // The fields are x, the available width, the two widths, the two spacings, the flag and a
    // letter for the alignment, with an extra width in fourth place. No inline child is being
    // drawn here, so that place repeats the available width: 451500 in the first record, and 0 in
    // the second, where -1 was raised to 0.
    EXPECT_EQ(meta_values(canvas, "qw.compile.text.constraint"),
              (std::vector<std::string>{"147625:451500:300250:451500:300250:0:0:1:c", "-5:0:0:0:0:-250:500:0:j"}));
}

// Draws the constraint from inside an inline child, where the line's extent is published.
class ConstraintChild final : public FlowableKind<ConstraintChild> {
public:
    static constexpr std::string_view kTypeName = "test::ConstraintChild";
    // Passes on the x and width it was drawn with, so the record shows what draw_inline_child
    // handed down; the two widths of 1000 are fixed and differ from the extents used in the test.
    void draw(Canvas& canvas, Pt x, Pt, Pt avail_w, Pt) const override {
        record_compiled_text_constraint(canvas, x, avail_w, milli(1000), milli(1000), Pt{}, Pt{}, true, 2);
    }
};

TEST(CompiledTextConstraint, InlineExtentFillsTheFourthField) {
    core::Canvas canvas = page();
    ScopedCompilingFlow compiling;
    ConstraintChild child;
    // The last argument is the published extent. 7000 replaces the 5000 of available width in the
    // fourth field, while the second field keeps 5000. The negative extent of the next call is
    // written as 0 and does not fall back to 5000.
    draw_inline_child(child, canvas, milli(10), Pt{}, milli(5000), milli(5000), Pt{}, milli(7000));
    draw_inline_child(child, canvas, milli(10), Pt{}, milli(5000), milli(5000), Pt{}, milli(-7000));
    EXPECT_EQ(meta_values(canvas, "qw.compile.text.constraint"),
              (std::vector<std::string>{"10:5000:1000:7000:1000:0:0:1:r", "10:5000:1000:0:1000:0:0:1:r"}));
}

// Without CSS, half the leading is added to the 9600 ascent: a 14400 box gives 9600 + 1200 =
// 10800. With CSS the ascent is 9750 and a pixel is 750. A 13500 box has two pixels of leading, so
// 9750 + 750 = 10500. A 14250 box has three, and the baseline goes half a pixel above the exact
// 10875, to 10500. The flag is true in the rows where half the leading is one or three whole
// pixels.
TEST(LineBoxBaseline, TwelvePointTable) {
    struct Case {
        bool css;
        std::int64_t box, baseline;
        bool odd_leading;
    };
    const Case cases[] = {
        {false, 14400, 10800, false}, {false, 13500, 10350, false}, {true, 14400, 10575, false},
        {true, 13500, 10500, true},   {true, 14250, 10500, false},  {true, 16500, 12000, true},
        {true, 12750, 9750, false},   {true, 12000, 9750, false},   {true, 11250, 9000, false},
        {true, 10000, 8375, false},   {true, 0, 3750, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.css << " " << c.box);
        core::TextStyle style;
        style.from_computed_style = c.css;
        EXPECT_EQ(baseline_in_line_box(style, nullptr, milli(c.box)).thousandths(), c.baseline);
        EXPECT_EQ(table_cell_text_metrics(style, nullptr, milli(c.box)), c.odd_leading);
    }
}

// The null registry makes the ascent an estimate of 0.8 of the font size. For size 10000 in a
// 10311 box, half of the 311 leading is 155.5, rounded to 156, and 8000 + 156 gives 8156.
TEST(LineBoxBaseline, BaselinesOfOtherSizesAndBoxes) {
    struct Case {
        std::int64_t size, box, baseline;
        bool css;
    };
    const Case cases[] = {
        {12000, 20000, 13600, false},  // 9.6 + (20 − 12) / 2
        {10000, 10000, 8000, false},   // no leading
        {10000, 10311, 8156, false},   // the odd thousandth of a leading goes above
        {0, 10000, 5000, false},       // no ascent: half the box
        {0, 10000, 5000, true},        // ... also when the leading is no whole number of pixels
        {0, 9750, 4875, true},         // thirteen pixels of leading: the baseline stays on a half pixel
        {1500, 1500, 1500, true},      // 2 px type set solid: the ascent's 2 px down, as browsers put it, not 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size << " " << c.box << " " << c.css);
        core::TextStyle style;
        style.font_size = milli(c.size);
        style.from_computed_style = c.css;
        EXPECT_EQ(baseline_in_line_box(style, nullptr, milli(c.box)).thousandths(), c.baseline);
    }
}

// The estimate is 0.8 of the size above the baseline and 0.2 below. With CSS the two parts are
// rounded to whole pixels separately, so their sum can differ from the size: 10000 gives 8250 +
// 2250 = 10500, and 16000 gives 12750 + 3000 = 15750.
TEST(LineBoxBaseline, LineMetricsWithoutRegistry) {
    struct Case {
        std::int64_t size;
        bool css;
        std::int64_t ascent, descent;
    };
    const Case cases[] = {
        {12000, false, 9600, 2400}, {12000, true, 9750, 2250}, {10000, false, 8000, 2000},
        {10000, true, 8250, 2250},  {16000, false, 12800, 3200}, {16000, true, 12750, 3000},
        {11000, true, 9000, 2250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size << " " << c.css);
        core::TextStyle style;
        style.font_size = milli(c.size);
        style.from_computed_style = c.css;
        const auto [a, d] = paragraph_line_metrics(style, nullptr);
        EXPECT_EQ(a.thousandths(), c.ascent);
        EXPECT_EQ(d.thousandths(), c.descent);
    }
}

// A pixel is 750 thousandths. Nearest and half round ties away from zero: 375 goes to 750 and -375
// to -750, and half of -375 is -188. Floor goes down for negative values too, from -293 to -750.
// In the ceiling column the negative rows expect the value back unchanged.
TEST(PixelRounding, Table) {
    struct Case {
        std::int64_t v, nearest, ceil, floor, half;
    };
    const Case cases[] = {
        {9600, 9750, 9750, 9000, 4800},  {375, 750, 750, 0, 188},      {-375, -750, -375, -750, -188},
        {1125, 1500, 1500, 750, 563},    {374, 0, 750, 0, 187},        {2400, 2250, 3000, 2250, 1200},
        {1, 0, 750, 0, 1},               {-500, -750, -500, -750, -250}, {10350, 10500, 10500, 9750, 5175},
        {-726, -750, -726, -750, -363},  {311, 0, 750, 0, 156},        {-293, 0, -293, -750, -147},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(px_nearest_milli(c.v), c.nearest);
        EXPECT_EQ(px_ceil_milli(c.v), c.ceil);
        EXPECT_EQ(px_floor_milli(c.v), c.floor);
        EXPECT_EQ(half_milli(c.v), c.half);
    }
}

// Holds the registry and the name of its first font. A skip raised in SetUp keeps the test body
// from running, so the tests can use both members without checking them.
class DejaVuRuns : public ::testing::Test {
protected:
    void SetUp() override {
        auto registry = test_fonts::dejavu_registry();
        if (!registry) GTEST_SKIP() << "fonts-dejavu-core is not installed";
        // The local pointer is empty after this move, so the name below has to be read through
        // registry_.
        registry_ = std::move(registry);
        name_ = registry_->fonts()[0].name;
    }
    std::shared_ptr<font::FontRegistry> registry_;
    std::string name_;
};

TEST_F(DejaVuRuns, TextLandsOnTheBaseline) {
    // A plain run at (100, 200) in 12 pt: the command's y is the baseline, one font size below the em box top.
    core::Canvas canvas = page();
    core::TextStyle style;
    draw_font_run(canvas, registry_.get(), style, name_, name_, Pt::from_int(100), Pt::from_int(200), "Hello");
    ASSERT_EQ(canvas.commands().size(), 1u);
    const auto* s = canvas.commands()[0].get_if<core::cmd::DrawString>();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->x, Pt::from_int(100));
    EXPECT_EQ(s->y, Pt::from_int(212));
    EXPECT_EQ(s->text, "Hello");
}

// Bold wraps the string in a saved state with a line width and a text rendering mode, and italic
// swaps the string command for a transformed one; the two combine. Joining the command names into
// one string checks kinds, order and number together.
TEST_F(DejaVuRuns, SyntheticBoldAndItalic) {
    struct Case {
        std::uint16_t weight;
        core::FontStyleKind slant;
        bool synthesis;
        const char* expected;  // the drawing commands by name
    };
    const Case cases[] = {
        {400, core::FontStyleKind::Normal, true, "DrawString"},
        {700, core::FontStyleKind::Normal, true,
         "SaveState SetLineWidth SetTextRenderingMode DrawString RestoreState SetTextRenderingMode"},
        {400, core::FontStyleKind::Italic, true, "DrawStringTransformed"},
        {700, core::FontStyleKind::Italic, true,
         "SaveState SetLineWidth SetTextRenderingMode DrawStringTransformed RestoreState SetTextRenderingMode"},
        // Without synthesis neither is applied.
        {700, core::FontStyleKind::Italic, false, "DrawString"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        core::Canvas canvas = page();
        core::TextStyle style;
        style.font_weight = c.weight;
        style.font_style.kind = c.slant;
        style.font_synthesis = c.synthesis;
        draw_inline_text_run(canvas, registry_.get(), style, name_, Pt::from_int(10), Pt::from_int(20), "ab");
        std::string names;
        for (const core::DrawCommand& cmd : canvas.commands()) {
            if (!names.empty()) names += ' ';
            names += core::command_name(cmd);
        }
        EXPECT_EQ(names, c.expected);
        // These checks run just for commands that are present; the comparison of names above is
        // what makes sure the right ones are.
        for (const core::DrawCommand& cmd : canvas.commands()) {
            if (const auto* t = cmd.get_if<core::cmd::DrawStringTransformed>()) {
                EXPECT_EQ(t->y, Pt::from_int(800 - 32));  // the baseline, measured up from the page bottom
                // Italic leans by a quarter unit for each unit of height. An Oblique style has its
                // shear worked out from its angle instead, see StrokeWidthAndShear.
                EXPECT_FLOAT_EQ(t->m10, 0.25f);
            }
            if (const auto* w = cmd.get_if<core::cmd::SetLineWidth>()) {
                EXPECT_EQ(w->width.thousandths(), 375);
            }
            // The plain string keeps its y measured down from the page top: 20 plus the 12 point
            // size.
            if (const auto* s = cmd.get_if<core::cmd::DrawString>()) {
                EXPECT_EQ(s->y, Pt::from_int(32));
            }
        }
    }
}

// The style asks for bold and italic, but the registry holds no face of this name, so one plain
// string command is expected.
TEST(GlyphRun, StandardFontsGetNoSynthesis) {
    core::Canvas canvas = page();
    core::TextStyle style;
    style.font_weight = 700;
    style.font_style.kind = core::FontStyleKind::Italic;
    font::FontRegistry empty;
    draw_inline_text_run(canvas, &empty, style, "Helvetica", Pt{}, Pt{}, "x");
    ASSERT_EQ(canvas.commands().size(), 1u);
    EXPECT_TRUE(canvas.commands()[0].is<core::cmd::DrawString>());
}

// The width is 1/32 of the font size at 12 and 20 points. At 7 points that would be 219, yet 250
// is expected, so small type does not follow the plain ratio.
TEST(GlyphRun, StrokeWidthAndShear) {
    EXPECT_EQ(synthetic_bold_stroke_width(Pt::from_int(12)).thousandths(), 375);
    EXPECT_EQ(synthetic_bold_stroke_width(Pt::from_int(20)).thousandths(), 625);
    EXPECT_EQ(synthetic_bold_stroke_width(Pt::from_int(7)).thousandths(), 250);
    core::TextStyle style;
    // Angles are in hundredths of a degree and the shear is their tangent, which grows without
    // bound towards 90 degrees; hence the clamp. The tangent of 89 degrees is about 57.29, and a
    // negative angle leans the other way.
    style.font_style = {core::FontStyleKind::Oblique, 9000};  // 90 degrees is clamped to 89
    EXPECT_NEAR(synthetic_slant_shear(style), 57.29, 0.01);
    style.font_style = {core::FontStyleKind::Oblique, -1000};
    EXPECT_NEAR(synthetic_slant_shear(style), -0.1763, 0.0001);
}

// The rows sit on both sides of the limits within a 750 pixel: 94 and 563 move left by 25, while
// 0, 95 and 562 stay. -1 counts as 749 of the pixel before it and moves to -26. A style that is
// not from CSS keeps its x in the same rows.
TEST(GlyphRun, PixelNudgeOfCssStrings) {
    struct Case {
        std::int64_t x, drawn;
    };
    const Case cases[] = {{1, -24}, {95, 95}, {562, 562}, {750, 750}, {563, 538}, {-1, -26}, {94, 69}, {0, 0}};
    core::TextStyle css;
    css.from_computed_style = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(nudged_string_x(css, milli(c.x)).thousandths(), c.drawn);
        EXPECT_EQ(nudged_string_x(core::TextStyle{}, milli(c.x)).thousandths(), c.x);
    }
}

}  // namespace
}  // namespace quirewell::flowable
