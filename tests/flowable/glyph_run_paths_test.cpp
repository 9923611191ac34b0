/*
 * Checks which drawing commands text runs turn into, from plain strings to glyph runs, stroked
 * glyph runs and sheared outlines. Each test registers a fixture face and DejaVu Sans, draws into
 * a new canvas and compares the recorded commands as text lines. The expected numbers follow from
 * the fixture's glyph widths in units of a thousandth of the font size. When the fonts can't be
 * set up, the tests skip instead of failing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "command_text.h"
#include "text_points.h"
#include "core/canvas.h"
#include "flowable/glyph_run.h"
#include "flowable/shaped_run.h"
#include "font/registry.h"

namespace quirewell::flowable {
namespace {

using core::Pt;
using Lines = std::vector<std::string>;

using namespace text_points;

// A CFF face whose U+4E2D, U+6587 and U+3042 are 1000-unit squares and whose A is 600 units wide
// (tools/make_cjk_cff_fixture.py), beside DejaVu Sans.
struct Fonts {
    std::shared_ptr<font::FontRegistry> registry = std::make_shared<font::FontRegistry>();
    std::string cjk, dejavu;
};
// Answers nothing when DejaVu Sans is absent or the registry doesn't end up with exactly two
// faces; callers must test the result before using it.
std::optional<Fonts> fonts() {
    const std::filesystem::path fixture = std::filesystem::path(QW_SOURCE_DIR) / "tests/fixtures/font/cjk-cff-squares.otf";
    const char* dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(dejavu)) return std::nullopt;
    Fonts f;
    // Registration order matters: the fixture goes first because its name is read from index 0
    // below and DejaVu's from index 1.
    f.registry->register_font_file(fixture.string(), font::FontOrigin::ConfiguredFile);
    f.registry->register_font_file(dejavu, font::FontOrigin::ConfiguredFile);
    if (f.registry->fonts().size() != 2) return std::nullopt;
    f.cjk = f.registry->fonts()[0].name;
    f.dejavu = f.registry->fonts()[1].name;
    return f;
}

// Spells out run commands in full, position first and then one bracket per glyph, and leaves the
// remaining kinds to the shared command_text().
std::string glyph_run_text(const core::DrawCommand& c) {
    std::string out;
    if (const auto* g = c.get_if<core::cmd::DrawGlyphRun>()) {
        out = "GlyphRun " + testing_text::pt_text(g->x) + " " + testing_text::pt_text(g->y);
        for (const auto& [ax, ay] : g->advances) out += " (" + testing_text::pt_text(ax) + "," + testing_text::pt_text(ay) + ")";
    } else if (const auto* b = c.get_if<core::cmd::DrawSyntheticBoldGlyphRun>()) {
        out = "BoldRun " + testing_text::pt_text(b->x) + " " + testing_text::pt_text(b->y) + " stroke " +
              testing_text::pt_text(b->stroke_width);
        // Offsets are read at the index of the advance, so a run must carry as many offsets as
        // advances.
        for (std::size_t i = 0; i < b->advances.size(); ++i)
            out += " (" + testing_text::pt_text(b->advances[i].first) + "," + testing_text::pt_text(b->advances[i].second) +
                   ";" + testing_text::pt_text(b->offsets[i].first) + "," + testing_text::pt_text(b->offsets[i].second) + ")";
    } else if (const auto* s = c.get_if<core::cmd::DrawString>()) {
        out = "String " + s->text + " " + testing_text::pt_text(s->x) + " " + testing_text::pt_text(s->y);
    } else if (const auto* m = c.get_if<core::cmd::SetTextRenderingMode>()) {
        out = "Mode " + std::to_string(m->mode);
    } else {
        out = testing_text::command_text(c);
    }
    return out;
}

Lines all_text(const core::Canvas& canvas) {
    Lines out;
    for (const core::DrawCommand& c : canvas.commands()) out.push_back(glyph_run_text(c));
    return out;
}

TEST(CjkGlyphRuns, FallbackCffRunsBecomeGlyphRuns) {
    auto f = fonts();
    if (!f) GTEST_SKIP() << "DejaVu Sans is not installed";
    core::TextStyle css;
    css.from_computed_style = true;
    core::Canvas canvas = page();
    // The face drawn with differs from the one requested, which makes this a fallback run. At 12
    // pt the baseline is 200 + 12 = 212 and a 1000-unit square advances 12 pt. Text mode 3 paints
    // nothing, so the string recorded after the glyphs adds text without ink.
    draw_font_run(canvas, f->registry.get(), css, f->cjk, f->dejavu, Pt::from_int(100), Pt::from_int(200),
                  "\u4E2D\u6587");
    EXPECT_EQ(all_text(canvas), (Lines{"GlyphRun 100 212 (12,0) (12,0)", "SaveState", "Mode 3",
                                       "String \u4E2D\u6587 100 212", "RestoreState", "Mode 0"}));

    struct Case {
        std::string name;
        bool css;
        std::string font, requested, text;
    };
    // Each row changes one condition of the draw above. A single unsuitable character, such as the
    // A after U+4E2D, is enough to keep the whole run from becoming a glyph run.
    const Case plain[] = {
        {"requested font", true, f->cjk, f->cjk, "\u4E2D\u6587"},
        {"not CSS", false, f->cjk, f->dejavu, "\u4E2D\u6587"},
        {"a Latin letter among them", true, f->cjk, f->dejavu, "\u4E2DA"},
        {"a TrueType face", true, f->dejavu, f->cjk, "\u4E2D"},
        {"Hangul compatibility jamo", true, f->cjk, f->dejavu, "\u3131"},
        {"a character without a glyph", true, f->cjk, f->dejavu, "\u4E2D\u4E00"},
    };
    for (const Case& c : plain) {
        SCOPED_TRACE(c.name);
        core::TextStyle style;
        style.from_computed_style = c.css;
        core::Canvas other = page();
        draw_font_run(other, f->registry.get(), style, c.font, c.requested, Pt::from_int(100), Pt::from_int(200),
                      c.text);
        // rfind() from position 0 can match only at the start of the line, so this is a prefix
        // test.
        for (const std::string& line : all_text(other)) EXPECT_EQ(line.rfind("GlyphRun", 0), std::string::npos);
    }
}

TEST(ShapedRuns, UprightSyntheticBold) {
    auto f = fonts();
    if (!f) GTEST_SKIP() << "DejaVu Sans is not installed";
    struct Case {
        // In thousandths of a point, so 9001 is the smallest size above 9 pt.
        std::int64_t size;
        std::string expected;
    };
    // At 12 pt the square advances 12 and the A 0.6 × 12 = 7.2. At 9.001 pt the A would be 5.4006,
    // which rounds to 5.401. The baseline is 200 plus the size, with 0.12 more at 9 pt and below
    // and from 30 pt up, so 8 pt gives 208.12 and 9.001 pt gives plain 209.001.
    const Case cases[] = {
        {12000, "BoldRun 100 212 stroke 0.375 (12,0;0,0) (7.2,0;0,0)"},
        {8000, "BoldRun 100 208.12 stroke 0 (8,0;0,0) (4.8,0;0,0)"},     // no stroke at 9 pt and below
        {9000, "BoldRun 100 209.12 stroke 0 (9,0;0,0) (5.4,0;0,0)"},
        {9001, "BoldRun 100 209.001 stroke 0.375 (9.001,0;0,0) (5.401,0;0,0)"},
        {30000, "BoldRun 100 230.12 stroke 0.375 (30,0;0,0) (18,0;0,0)"},  // 30 pt and up drop 0.12 pt
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        core::TextStyle style;
        style.font_size = milli(c.size);
        core::Canvas canvas = page();
        // The same 0.375 pt stroke is passed for each size, so the zero strokes expected at 8 and
        // 9 pt are the function's own choice.
        ASSERT_TRUE(draw_shaped_run(canvas, *f->registry, style, f->cjk, Pt::from_int(100), Pt::from_int(200),
                                    "\u4E2DA", {}, milli(375), 0.0f));
        const Lines lines = all_text(canvas);
        ASSERT_EQ(lines.size(), 3u);  // black on black: no stroke colour to set
        EXPECT_EQ(lines[0], "SaveState");
        EXPECT_EQ(lines[1], c.expected);
        EXPECT_EQ(lines[2], "RestoreState");
    }
    // An unknown font must fail before anything is recorded; otherwise a stray SaveState would be
    // left on the canvas.
    core::Canvas none = page();
    EXPECT_FALSE(draw_shaped_run(none, *f->registry, core::TextStyle{}, "No Such Font", Pt{}, Pt{}, "a", {}, Pt{}, 0.0f));
    EXPECT_TRUE(none.commands().empty());
}

TEST(ShapedRuns, ShearedOutlines) {
    auto f = fonts();
    if (!f) GTEST_SKIP() << "DejaVu Sans is not installed";
    core::TextStyle style;
    core::Canvas canvas = page();
    // Red fill differs from the black stroke, so a stroke colour has to be set here, unlike in the
    // upright test.
    canvas.set_fill_color({1.0f, 0.0f, 0.0f});
    // Taken after the fill colour, so that command stays out of the comparison.
    const std::size_t mark = canvas.commands().size();
    // At 12 pt, 50 units are 0.6 pt and 550 are 6.6, so the bottom corners lie at 100.6 - 0.125 =
    // 100.475 and 106.475, on y = 212 - 0.175 = 211.825. The top is 8.4 higher at 203.425, and
    // sliding 2.1 right puts its corners at 102.575 and 108.575.
    ASSERT_TRUE(draw_shaped_run(canvas, *f->registry, style, f->cjk, Pt::from_int(100), Pt::from_int(200), "A", {},
                                milli(375), 0.25f));
    // The square (50, 0)-(550, 700) at 12 pt: biases 0.125 and 0.175; the top edge slides 0.25 × 8.4 = 2.1 right.
    EXPECT_EQ(testing_text::commands_text(canvas, mark),
              (Lines{"SaveState", "SetStrokeColor", "SetLineWidth 0.375", "MoveTo 100.475 211.825",
                     "LineTo 106.475 211.825", "LineTo 108.575 203.425", "LineTo 102.575 203.425", "ClosePath",
                     "#" + std::to_string(core::DrawCommand(core::cmd::FillStroke{}).index()), "RestoreState"}));
}

TEST(ShapedRuns, CssBoldSlantedRunsDrawOutlinesUnderInvisibleText) {
    auto f = fonts();
    if (!f) GTEST_SKIP() << "DejaVu Sans is not installed";
    core::TextStyle style;
    style.from_computed_style = true;
    // Weight and slant are both needed for the outline path; the cases at the end take away one
    // condition each.
    style.font_weight = 700;
    style.font_style.kind = core::FontStyleKind::Italic;
    core::Canvas canvas = page();
    draw_inline_text_run(canvas, f->registry.get(), style, f->cjk, Pt::from_int(10), Pt::from_int(20), "A");
    const Lines lines = all_text(canvas);
    // The checks below index back five lines from the end, which would run out of range on a
    // shorter list.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "SaveState");
    EXPECT_EQ(lines[1], "SetLineWidth 0.375");
    // The fixture's A is a single square, so its outline closes exactly once.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "ClosePath"), 1);
    // The invisible slanted string after the outlines, the rendering mode re-recorded after its state ends.
    EXPECT_EQ(Lines(lines.end() - 5, lines.end() - 3), (Lines{"SaveState", "Mode 3"}));
    // Third from the end is the string between its mode and the restore; it is checked by command
    // type, not by text.
    EXPECT_NE(canvas.commands()[canvas.commands().size() - 3].get_if<core::cmd::DrawStringTransformed>(), nullptr);
    EXPECT_EQ(Lines(lines.end() - 2, lines.end()), (Lines{"RestoreState", "Mode 0"}));

    // Upright bold, a slot placeholder or a program style keep a stroked string (mode 2) and no outlines.
    struct Case {
        bool css, italic;
        std::string text;
    };
    // In order, the cases drop the slant, replace the text with a placeholder and drop the
    // computed style, while the weight stays bold.
    for (const Case& c : {Case{true, false, "A"}, Case{true, true, "{{total}}"}, Case{false, true, "A"}}) {
        SCOPED_TRACE(c.text);
        core::TextStyle s = style;
        s.from_computed_style = c.css;
        s.font_style.kind = c.italic ? core::FontStyleKind::Italic : core::FontStyleKind::Normal;
        core::Canvas other = page();
        draw_inline_text_run(other, f->registry.get(), s, f->cjk, Pt::from_int(10), Pt::from_int(20), c.text);
        const Lines drawn = all_text(other);
        // Mode 2 fills and strokes the glyphs, so the weight comes from the string itself.
        EXPECT_NE(std::find(drawn.begin(), drawn.end(), "Mode 2"), drawn.end());
        EXPECT_EQ(std::find(drawn.begin(), drawn.end(), "ClosePath"), drawn.end());
    }
}

}  // namespace
}  // namespace quirewell::flowable
