/*
 * Checks what gets painted around a paragraph's text: underlines and line-throughs, text shadows,
 * emphasis marks and drop caps. The tests build their input by hand, without a font registry, so
 * character widths and baselines follow from the font size and the expected positions can be
 * worked out on paper. After a paint call the canvas commands are reduced to short strings and
 * compared in order, since the order decides what covers what. Where colour, opacity or saved
 * state matters, the tests look at the commands themselves.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_text.h"
#include "text_points.h"
#include "core/canvas.h"
#include "flowable/drop_cap_paint.h"
#include "paint/emphasis_marks.h"
#include "flowable/paragraph.h"
#include "flowable/paragraph_paint.h"
#include "flowable/text_shadow.h"

namespace quirewell::flowable {
namespace {

using core::Pt;
using paint::emphasis_geometry;
using paint::EmphasisGeometry;
using paint::skips_emphasis_mark;
using Lines = std::vector<std::string>;

using namespace text_points;

// Text, decoration and form commands in order, as "text@x,baseline", "line x y length", "form ..." entries.
Lines painted(const core::Canvas& canvas, std::size_t from = 0) {
    // Rectangles, colours and state changes leave no entry, so a match here says nothing about
    // them. Passing a start index skips the commands before it.
    Lines out;
    const core::CommandList list = canvas.commands().list();
    for (std::size_t i = from; i < list.size(); ++i) {
        const core::DrawCommand& c = list[i];
        if (const auto* s = c.get_if<core::cmd::DrawString>()) {
            out.push_back(s->text + "@" + testing_text::pt_text(s->x) + "," + testing_text::pt_text(s->y));
        } else if (const auto* m = c.get_if<core::cmd::MoveTo>(); m && i + 1 < list.size()) {
            // A decoration is a MoveTo with its LineTo right behind it, hence the look at the next
            // command. The length is the difference in x, and the y of the end point is not
            // reported. A MoveTo that closes the list has no follower and adds nothing.
            if (const auto* l = list[i + 1].get_if<core::cmd::LineTo>())
                out.push_back("line " + testing_text::pt_text(m->x) + " " + testing_text::pt_text(m->y) + " " +
                              testing_text::pt_text(l->x - m->x));
        } else if (const auto* f = c.get_if<core::cmd::DrawFilteredForm>()) {
            out.push_back("form " + testing_text::pt_text(f->x) + "," + testing_text::pt_text(f->y) + " " +
                          testing_text::pt_text(f->width) + "x" + testing_text::pt_text(f->height));
        }
    }
    return out;
}

TEST(LinePainting, DecorationsAroundEachVariant) {
    // No registry: 0.6 em per character, 6 pt at 10 pt. Underline and line-through on, program style: underline
    // at baseline + 1, line-through at baseline − 3.
    struct Case {
        std::string name;
        std::string text;
        core::TextJustify justify;
        std::uint8_t align;
        std::int64_t available, offset, letter_spacing;
        Lines expected;
    };
    // In each case the underline comes before the text and the line-through after it, so one lies
    // behind the glyphs and the other over them. The spread rows fill their space exactly: "cc"
    // starts at 68 and ends at 80 = 14 + 66, and "d" starts at 64 and ends at 70 = 10 + 60. In the
    // last row a character's step is 6 + 7.5 = 13.5, and the space is drawn as a string of its
    // own.
    const Case cases[] = {
        // Whole: the line's width plus the letter-spacing after its last character.
        {"whole", "ab cd", core::TextJustify::Auto, 0, 300000, 0, 1500,
         {"line 10 111 31.5", "ab cd@10,110", "line 10 107 31.5"}},
        // Words spread over E = 70 − 4: gap (18 + 12) / 2 = 15; decorations from x0 over E, no text.
        {"inter-word", "aa bb cc", core::TextJustify::InterWord, 3, 70000, 4000, 0,
         {"line 14 111 66", "aa@14,110", "bb@41,110", "cc@68,110", "line 14 107 66"}},
        // Characters spread: five characters, R = 60 − 30 = 30, gap 7.5 → 7.5 thousandths rounded up.
        {"inter-character", "ab cd", core::TextJustify::InterCharacter, 3, 60000, 0, 0,
         {"line 10 111 60", "a@10,110", "b@23.5,110", " @37,110", "c@50.5,110", "d@64,110", "line 10 107 60"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::TextStyle style;
        style.font_size = whole_pts(10);
        style.text_decoration_underline = style.text_decoration_line_through = true;
        style.text_justify = c.justify;
        style.letter_spacing = milli(c.letter_spacing);
        Paragraph p(c.text);
        p.content.style = style;
        LineRecord record;
        record.text = c.text;
        // The width is that of the bare characters, 5 × 6 = 30 for "ab cd"; the painter itself has
        // to add the letter-spacing to reach 31.5.
        record.width = record.extent = whole_pts(6 * std::int64_t(c.text.size()));
        record.offset = milli(c.offset);
        core::Canvas canvas = page();
        paint_paragraph_line(p, canvas, PaintedLine{&record, whole_pts(10), milli(c.available), whole_pts(10) + milli(c.offset),
                                                    whole_pts(100), c.align});
        EXPECT_EQ(painted(canvas), c.expected);
    }
}

TEST(LinePainting, DecorationOffsetMovesOnlyTheLines) {
    core::TextStyle style;
    style.font_size = whole_pts(10);
    style.text_decoration_underline = true;
    Paragraph p("ab");
    p.content.style = style;
    // The underline goes from 111 to 116, while the text keeps its baseline at 110.
    p.offsets.edit().decoration = whole_pts(5);
    LineRecord record;
    record.text = "ab";
    record.width = record.extent = whole_pts(12);
    core::Canvas canvas = page();
    paint_paragraph_line(p, canvas, PaintedLine{&record, whole_pts(10), whole_pts(100), whole_pts(10), whole_pts(100), 0});
    EXPECT_EQ(painted(canvas), (Lines{"line 10 116 12", "ab@10,110"}));
}

TEST(TextShadows, SharpAndBlurredCopies) {
    core::TextStyle style;
    style.font_size = whole_pts(12);
    core::BoxShadow blurred;
    blurred.offset_x = core::CssLength::absolute(whole_pts(2));
    blurred.offset_y = core::CssLength::absolute(whole_pts(3));
    blurred.blur = core::CssLength::absolute(whole_pts(4));
    blurred.color = {{0.0f, 0.0f, 1.0f}, 0.5f};
    core::BoxShadow sharp;
    // Half an em of the 12 pt type is 6 pt, which puts the sharp copy at x = 106.
    sharp.offset_x = core::CssLength::em(0.5f);
    sharp.offset_y = core::CssLength::percent(0.5f);  // a bare percentage resolves to 0
    // A blur of 0.010 pt still counts as sharp, so this shadow is drawn as plain text and not as a
    // form.
    sharp.blur = core::CssLength::absolute(milli(10));
    sharp.color = {{1.0f, 0.0f, 0.0f}, 2.0f};
    // Shadows are painted from the last to the first, which leaves the first one listed on top.
    style.text_shadow = {sharp, blurred};
    const ParagraphText text = ParagraphText::make("ab", style, nullptr);
    core::Canvas canvas = page();
    // With three commands already there, the form's definition lands at index 3, and the indexes
    // used below rest on that.
    for (int i = 0; i < 3; ++i) canvas.push(core::cmd::SaveState{});
    // The blurred form starts at 100 + 2 − 6.75 = 95.25 and 200 + 3 − 6.75 = 196.25. It measures
    // 50 + 2 × 6.75 + 3 = 66.5 by 12 + 2 × 6.75 = 25.5.
    draw_text_shadows(ShadowedText{text, Pt{}}, canvas, whole_pts(100), whole_pts(200), "ab", whole_pts(50));
    // The last shadow first: the blurred form (66.5 × 25.5, its copy at 6.75 inside), then the sharp copy.
    EXPECT_EQ(painted(canvas), (Lines{"form 95.25,196.25 66.5x25.5", "ab@106,212"}));
    const auto* define = canvas.commands()[3].get_if<core::cmd::DefineForm>();
    ASSERT_NE(define, nullptr);
    // Finding the prefix at position 0 means the name starts with it. It holds the shadow's place
    // in thousandths of a point, 102000 and 203000; the digest behind it is left out of the
    // comparison.
    EXPECT_EQ(define->resource_id.rfind("text-shadow:3:102000:203000:", 0), 0u) << define->resource_id;
    // The form's own commands are replayed on a canvas so that painted can read them. That canvas
    // is static because the lambda returns its address, and it is assigned anew to start without
    // earlier commands. Inside the form the baseline is 6.75 + 12 = 18.75.
    EXPECT_EQ(painted(*[&] {
                  static core::Canvas form = page();
                  form = page();
                  for (const core::DrawCommand& c : define->commands) form.push(c);
                  return &form;
              }()),
              (Lines{"ab@6.75,18.75"}));
    const auto* draw = canvas.commands()[4].get_if<core::cmd::DrawFilteredForm>();
    ASSERT_NE(draw, nullptr);
    // The filter's radius is half the CSS blur: 4 pt gives 2 pt.
    EXPECT_EQ(draw->filter->blur_radius, whole_pts(2));
    EXPECT_FLOAT_EQ(draw->filter->opacity, 0.5f);
    EXPECT_TRUE(draw->css_shadow);
    // The sharp copy: its own saved state, red, opacity clamped to 1.
    EXPECT_EQ(testing_text::command_text(canvas.commands()[5]), "SaveState");
    EXPECT_EQ(testing_text::command_text(canvas.commands()[6]), "SetFillColor");
    EXPECT_EQ(testing_text::command_text(canvas.commands()[7]), "SetOpacity 1 1");

    // The same shadow drawn for another text gets another form name: the digest covers the form's content.
    core::Canvas other = page();
    // Position, style and command count repeat those of the first canvas, so the drawn text alone
    // can make the names differ.
    for (int i = 0; i < 3; ++i) other.push(core::cmd::SaveState{});
    draw_text_shadows(ShadowedText{text, Pt{}}, other, whole_pts(100), whole_pts(200), "cd", whole_pts(50));
    EXPECT_NE(other.commands()[3].get_if<core::cmd::DefineForm>()->resource_id, define->resource_id);
}

TEST(TextShadows, BlurThresholdsAndInvisibleShadows) {
    struct Case {
        std::int64_t blur;
        float alpha;
        std::string text;
        Lines expected;
    };
    // The padding fits 3 × sigma + 0.75 with a floor of 2: sigma 0.5 gives 2.25, and 0.006 is
    // raised to 2. An alpha of 0.001 or an empty text paints nothing at all.
    const Case cases[] = {
        {10, 1.0f, "a", {"a@0,12"}},                   // 0.010 pt is sharp
        {11, 1.0f, "a", {"form -2,-2 14.2x16"}},       // sigma 0.006, pad 2: 7.2 + 4 + 3 by 12 + 4
        {1000, 1.0f, "a", {"form -2.25,-2.25 14.7x16.5"}},  // sigma 0.5, pad 2.25
        {0, 0.001f, "a", {}},
        {0, 1.0f, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blur);
        core::TextStyle style;
        core::BoxShadow shadow;
        shadow.blur = core::CssLength::absolute(milli(c.blur));
        shadow.color.alpha = c.alpha;
        style.text_shadow = {shadow};
        const ParagraphText text = ParagraphText::make(c.text, style, nullptr);
        core::Canvas canvas = page();
        draw_text_shadows(ShadowedText{text, Pt{}}, canvas, Pt{}, Pt{}, c.text, milli(7200));
        EXPECT_EQ(painted(canvas), c.expected);
    }
}

TEST(EmphasisMarks, GeometryOfTheMarks) {
    struct Case {
        std::int64_t size;
        bool under, css;
        std::int64_t mark, dy;
    };
    // Sizes are in thousandths of a point. The mark is half the text size, with a half rounded up:
    // 39741 / 2 = 19870.5 becomes 19871. The css flag changes the offset above the text, −6429
    // against −6750, but not the one below.
    for (const Case& c : {Case{12000, false, false, 6000, -6429}, Case{12000, true, false, 6000, 14571},
                          Case{12000, false, true, 6000, -6750}, Case{12000, true, true, 6000, 14571},
                          Case{39741, true, false, 19871, 48256}}) {
        const EmphasisGeometry g = emphasis_geometry(milli(c.size), c.under, c.css);
        EXPECT_EQ(g.mark_size, c.mark) << c.size;
        EXPECT_EQ(g.dy, c.dy) << c.size << c.under << c.css;
    }
    // No-break spaces, the tab and the line separator get no mark. U+200B does, as Unicode does
    // not count it as white space.
    for (char32_t c : {U'\u00A0', U'\u3000', U'\t', U'\u0085', U' ', U'\u2028', U'\u202F'}) EXPECT_TRUE(skips_emphasis_mark(c));
    for (char32_t c : {U'\u200B', U'a', U'\u4E2D'}) EXPECT_FALSE(skips_emphasis_mark(c));
}

TEST(EmphasisMarks, OneCentredMarkPerCharacter) {
    // 7.2 pt per character at 12 pt; the mark (6 pt type) is 3.6 pt wide, so it sits 1.8 pt into each cell.
    core::TextStyle style;
    style.text_emphasis = true;
    style.text_emphasis_color = {0.0f, 0.5f, 0.0f};
    const ParagraphText text = ParagraphText::make("ab c", style, nullptr);
    core::Canvas canvas = page();
    draw_emphasis_marks(text, canvas, whole_pts(10), whole_pts(100), "ab c");
    // The space gets no mark but still takes its 7.2 pt, so "c" has its mark at 10 + 3 × 7.2 + 1.8
    // = 33.4. The marks' baseline is 100 − 6.429 + 6 = 99.571.
    EXPECT_EQ(painted(canvas), (Lines{"\u2022@11.8,99.571", "\u2022@19,99.571", "\u2022@33.4,99.571"}));
    const Lines all = testing_text::commands_text(canvas);
    EXPECT_EQ(all.front(), "SaveState");
    EXPECT_EQ(all[1], "SetFillColor");
    EXPECT_EQ(all[2], "SetFontSize 6");

    core::Canvas empty = page();
    // An empty text still saves and restores the state, and the text's own size is set again after
    // the restore.
    draw_emphasis_marks(text, empty, whole_pts(10), whole_pts(100), "");
    EXPECT_EQ(testing_text::commands_text(empty), (Lines{"SaveState", "SetFillColor", "SetFontSize 6", "RestoreState",
                                                          "SetFontSize 12"}));
}

TEST(DropCap, SitsOnTheLastLineItSpans) {
    // No registry: line height 14.4 and baseline 10.8 for the paragraph's 12 pt; a 10 pt cap.
    struct Case {
        std::uint32_t lines;
        std::string baseline;
    };
    // A count of 0 acts like 1: the baseline is 20 + 10.8 = 30.8. Three lines add two line
    // heights, 20 + 2 × 14.4 + 10.8 = 59.6. The text offset of −2 moves the cap from 10 to 8.
    for (const Case& c : {Case{0, "30.8"}, Case{1, "30.8"}, Case{3, "59.6"}}) {
        Paragraph p("body");
        DropCap cap;
        cap.style.font_size = whole_pts(10);
        cap.text = "W";
        cap.line_count = c.lines;
        cap.text_offset = whole_pts(-2);
        p.set_drop_cap(cap);
        core::Canvas canvas = page();
        draw_drop_cap(p, canvas, whole_pts(10), whole_pts(20));
        EXPECT_EQ(painted(canvas), (Lines{"W@8," + c.baseline})) << c.lines;
    }
    Paragraph p("body");
    DropCap cap;
    cap.style.font_size = whole_pts(10);
    cap.text = "W";
    cap.line_count = 1;
    // The inset gives the background its width of 15 and leaves the letter at x = 10.
    cap.inset = whole_pts(15);
    cap.background = core::Color{1.0f, 1.0f, 0.0f};
    cap.opacity = 0.5f;
    p.set_drop_cap(cap);
    core::Canvas canvas = page();
    draw_drop_cap(p, canvas, whole_pts(10), whole_pts(20));
    // The background spans the cap style's ascent and descent (8 and 2) around its baseline.
    const Lines all = testing_text::commands_text(canvas);
    // Seven commands are compared at the front and two at the end; with at least nine, the ranges
    // stay inside the list and do not overlap.
    ASSERT_GE(all.size(), 9u);
    // The background has a saved state of its own, closed before the cap's font size is set. Its
    // top is 30.8 − 8 = 22.8 and its height 8 + 2 = 10.
    EXPECT_EQ(Lines(all.begin(), all.begin() + 7),
              (Lines{"SaveState", "SaveState", "SetFillColor", "SetOpacity 0.5 0.5", "DrawRect 10 22.8 15 10",
                     "RestoreState", "SetFontSize 10"}));
    EXPECT_EQ(Lines(all.end() - 2, all.end()), (Lines{"RestoreState", "SetFontSize 12"}));
    EXPECT_EQ(painted(canvas), (Lines{"W@10,30.8"}));
}

}  // namespace
}  // namespace quirewell::flowable
