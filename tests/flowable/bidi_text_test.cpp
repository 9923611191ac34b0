// Bidirectional line runs and their drawing, small caps, vertical columns and outline point mapping.

#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

#include "core/canvas.h"
#include "text_points.h"
#include "flowable/bidi.h"
#include "flowable/bidi_line.h"
#include "paint/glyph_outline_point.h"
#include "flowable/inline_bidi.h"
#include "flowable/paragraph.h"
#include "flowable/paragraph_paint.h"
#include "flowable/small_caps.h"
#include "flowable/vertical_text.h"
#include "dejavu_registry.h"

namespace quirewell::flowable {
namespace {

using paint::MappedPoint;
using paint::OutlinePointMapping;
using paint::map_glyph_outline_point;

using core::Pt;

using namespace text_points;

// Text commands and state changes as "text@x,y" (thousandths), "size=N", "origin(x,y,inv)" and "rotate(+|-)".
std::vector<std::string> drawn(const core::Canvas& canvas) {
    // Command kinds other than the four below are dropped, so the expected lists need not mention
    // them. The canvas order is kept, so a comparison checks the sequence as well as the values.
    std::vector<std::string> out;
    for (const core::DrawCommand& c : canvas.commands()) {
        if (const auto* s = c.get_if<core::cmd::DrawString>()) {
            // Coordinates are raw thousandths of a point, so x 10 pt prints as 10000. The text is
            // copied with its directional controls, which is why expected strings of directed runs
            // carry them too.
            out.push_back(s->text + "@" + std::to_string(s->x.thousandths()) + "," +
                          std::to_string(s->y.thousandths()));
        } else if (const auto* f = c.get_if<core::cmd::SetFontSize>()) {
            out.push_back("size=" + std::to_string(f->size.thousandths()));
        } else if (const auto* o = c.get_if<core::cmd::CssTransformOrigin>()) {
            out.push_back("origin(" + std::to_string(o->x.thousandths()) + "," + std::to_string(o->y.thousandths()) +
                          (o->inverse ? ",end)" : ",begin)"));
        } else if (const auto* r = c.get_if<core::cmd::Rotate>()) {
            // Just the sign of the angle is kept, so a test tells the two turns apart but does not
            // check how far the text is turned.
            out.push_back(r->angle > 0 ? "rotate(+)" : "rotate(-)");
        }
    }
    return out;
}

// U+202D and U+202E open a left-to-right and a right-to-left override, and U+202C closes the
// innermost one. The drawing tests expect a directed run to reach the canvas inside such a pair.
const std::string kLro = "\u202D";
const std::string kRlo = "\u202E";
const std::string kPop = "\u202C";
// Builds the string a left-to-right run is drawn as, and rtl does the same for the other
// direction. A run on the plain path is drawn bare, so its expected text must not go through these
// helpers.
std::string ltr(const std::string& s) { return kLro + s + kPop; }
std::string rtl(const std::string& s) { return kRlo + s + kPop; }

// ---- the runs of one line ----

struct RunCase {
    const char* name;
    std::string text;
    core::Direction direction;
    UnicodeBidi mode;
    // The runs stand in visual order from left to right, while the text inside a run stays in
    // logical order. An rtl of nullopt marks the plain path, where no direction was resolved.
    std::vector<LineRun> runs;
};

// Feeds one line per case to bidi_line_runs and compares text, direction and embedding level run
// by run. An even level reads left to right and an odd one right to left, so rtl and level have to
// agree wherever a direction is set.
TEST(BidiLineRuns, VisualOrderLevelsAndDirections) {
    using D = core::Direction;
    using M = UnicodeBidi;
    const std::string hebrew = "\u05D0\u05D1\u05D2";
    const std::string arabic_digits = "\u0661\u0662\u0663";
    // In the right-to-left paragraph case the paragraph level is 1. The Hebrew letters and the
    // space before them resolve to 1 and "abc" rises to the next even level, 2. Reversing for
    // display puts " " plus the Hebrew first and "abc" second. An override opens a further level
    // above the paragraph: from 1 the next odd level is 3, and from 0 the next even level for
    // isolate-override is 2.
    const RunCase cases[] = {
        {"empty text: the plain path", "", D::Rtl, M::BidiOverride, {{"", std::nullopt, 0}}},
        {"latin only: the plain path", "abc def", D::Ltr, M::Normal, {{"abc def", std::nullopt, 0}}},
        {"Hebrew inside Latin", "abc " + hebrew + " def", D::Ltr, M::Normal,
         {{"abc ", false, 0}, {hebrew, true, 1}, {" def", false, 0}}},
        {"right-to-left paragraph", "abc " + hebrew, D::Rtl, M::Normal, {{" " + hebrew, true, 1}, {"abc", false, 2}}},
        {"Arabic-Indic digits alone stay plain", "abc " + arabic_digits, D::Ltr, M::Normal,
         {{"abc " + arabic_digits, std::nullopt, 0}}},
        {"ASCII in a right-to-left paragraph", "abc", D::Rtl, M::Normal, {{"abc", false, 2}}},
        {"override makes every run right-to-left", "abc def", D::Rtl, M::BidiOverride, {{"abc def", true, 3}}},
        {"isolate-override wraps like bidi-override", "ab", D::Ltr, M::IsolateOverride, {{"ab", false, 2}}},
        {"embed takes the bidi path for Latin", "abc", D::Ltr, M::Embed, {{"abc", false, 0}}},
        {"isolate too", "abc", D::Ltr, M::Isolate, {{"abc", false, 0}}},
        {"plaintext takes the level from Hebrew", hebrew + " abc", D::Ltr, M::Plaintext,
         {{"abc", false, 2}, {hebrew + " ", true, 1}}},
        {"plaintext without a strong character", "123", D::Rtl, M::Plaintext, {{"123", false, 0}}},
        {"marks stay in the run text", "\u200F" + hebrew, D::Ltr, M::Normal, {{"\u200F" + hebrew, true, 1}}},
        {"explicit controls leave the runs", "a\u202E" + std::string("bc") + "\u202C", D::Ltr, M::Normal,
         {{"a", false, 0}, {"bc", true, 1}}},
        {"every paragraph of a line is drawn", hebrew + "\u2029xy " + hebrew, D::Ltr, M::Normal,
         {{hebrew, true, 1}, {"\u2029", false, 0}, {"xy ", false, 0}, {hebrew, true, 1}}},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        core::TextStyle style;
        style.direction = c.direction;
        // The style stores unicode-bidi as a plain byte, so the enumerator has to be cast here.
        style.unicode_bidi = std::uint8_t(c.mode);
        const std::vector<LineRun> got = bidi_line_runs(style, c.text);
        // The loop below indexes both vectors by the same i, so a differing count must end the
        // test before an element past the end is read.
        ASSERT_EQ(got.size(), c.runs.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].text, c.runs[i].text);
            EXPECT_EQ(got[i].rtl, c.runs[i].rtl);
            EXPECT_EQ(got[i].level, c.runs[i].level);
        }
    }
}

// Checks the classification of single code points first, then how a text is cut into paragraphs
// and given a level per byte.
TEST(BidiLineRuns, ClassesAndParagraphLevels) {
    EXPECT_EQ(bidi_class(U'a'), BidiClass::L);
    EXPECT_EQ(bidi_class(U'\u05D0'), BidiClass::R);
    EXPECT_EQ(bidi_class(U'\u0628'), BidiClass::AL);
    EXPECT_EQ(bidi_class(U'\u0661'), BidiClass::AN);
    EXPECT_EQ(bidi_class(U'\u2029'), BidiClass::B);
    EXPECT_EQ(bidi_class(U'\u2067'), BidiClass::RLI);
    EXPECT_EQ(bidi_class_name(BidiClass::NSM), "NSM");
    // Levels are per byte: the two bytes of a Hebrew letter share its level.
    const BidiAnalysis a = analyze_bidi_text("a\u05D0\u2029b", std::nullopt);
    // The bytes are 1 for "a", 2 for the Hebrew letter and 3 for U+2029, six in total. The
    // separator belongs to the paragraph it ends, so the first one covers [0, 6) and "b" opens the
    // second at byte 6.
    ASSERT_EQ(a.paragraphs.size(), 2u);
    EXPECT_EQ(a.paragraphs[0].begin, 0u);
    EXPECT_EQ(a.paragraphs[0].end, 6u);
    EXPECT_EQ(a.paragraphs[0].level, 0);
    EXPECT_EQ(a.paragraphs[1].begin, 6u);
    // Compares the first three bytes: "a" at level 0 and both bytes of the Hebrew letter at 1. The
    // levels of the separator and of "b" are left unchecked.
    EXPECT_EQ((std::vector<std::uint8_t>(a.levels.begin(), a.levels.begin() + 3)), (std::vector<std::uint8_t>{0, 1, 1}));
}

TEST(BidiLineRuns, HostileNestingStaysLinearAndLosesNoText) {
    // 100,000 nested embeddings and isolates around letters: the algorithm caps the depth at 125, and the runs
    // hold every letter once and no control.
    std::string text;
    // Collects the letters without the controls, so that its size is the number of bytes the runs
    // should hold at the end.
    std::string letters;
    // The six openers mix embeddings, isolates and overrides of both directions. No closing
    // control is ever added, so the nesting just keeps growing.
    const char* controls[] = {"\u202B", "\u2067", "\u202D", "\u2066", "\u202E", "\u202A"};
    for (int i = 0; i < 100000; ++i) {
        text += controls[i % 6];
        // True for i = 0, 1000 up to 99000, which makes 100 letter pairs. Most of them lie far
        // deeper than the depth cap.
        if (i % 1000 == 0) {
            text += "x\u05D0";
            letters += "x\u05D0";
        }
    }
    core::TextStyle style;
    std::size_t x = 0, alef = 0;
    std::size_t bytes = 0;
    for (const LineRun& run : bidi_line_runs(style, text)) {
        bytes += run.text.size();
        for (std::size_t pos = 0; pos < run.text.size(); ++pos) {
            // Counting bytes is enough for "x", since in UTF-8 an ASCII byte cannot be part of a
            // longer sequence.
            if (run.text[pos] == 'x') ++x;
        }
        // The search resumes one byte further, on the second byte of the letter just found. That
        // byte cannot start a match, so no letter is counted twice.
        for (std::size_t pos = run.text.find("\u05D0"); pos != std::string::npos; pos = run.text.find("\u05D0", pos + 1)) ++alef;
        // One more than the depth cap of 125, because a left-to-right letter inside an odd level
        // is raised to the next even one, here 126.
        EXPECT_LE(run.level, 126);
    }
    EXPECT_EQ(x, 100u);
    EXPECT_EQ(alef, 100u);
    // 100 "x" of one byte and 100 Hebrew letters of two make 300 bytes. With both counts right, an
    // equal total leaves no room for a stray control character.
    EXPECT_EQ(bytes, letters.size());
}

// Lays boxes out in logical order and asks inline_visual_positions where each one moves for
// display. The result keeps the order of the input, so an entry is the new x of the box at the
// same index.
TEST(InlineVisualOrder, BoxesReversedByLevel) {
    struct Case {
        const char* name;
        core::Direction direction;
        std::vector<std::pair<std::string, std::int64_t>> boxes;  // text (empty: an object) and width
        // Without a value, the function is expected to report that the boxes can stay where they
        // were laid out.
        std::optional<std::vector<std::int64_t>> xs;               // visual x of each box, in the given order
    };
    const std::string alef = "\u05D0\u05D1\u05D2";
    const std::string dalet = "\u05D3\u05D4\u05D5";
    // In the second case the Hebrew stretch is box 2 to box 4, from 12 to 34. Turned around, the
    // later word goes to 12, the space to 22 and the first word to 24. The space after it lies
    // between Hebrew and Latin, takes the level of the block and stays at 34. Latin in a
    // right-to-left block does return positions, although they equal the ones it came with.
    const Case cases[] = {
        {"latin stays as laid out", core::Direction::Ltr, {{"abc", 10}, {" ", 2}, {"def", 10}}, std::nullopt},
        {"Hebrew words inside Latin turn around", core::Direction::Ltr,
         {{"abc", 10}, {" ", 2}, {alef, 10}, {" ", 2}, {dalet, 10}, {" ", 2}, {"def", 10}},
         std::vector<std::int64_t>{0, 10, 24, 22, 12, 34, 36}},
        {"Latin in a right-to-left block keeps its order", core::Direction::Rtl,
         {{"abc", 10}, {" ", 2}, {"def", 10}}, std::vector<std::int64_t>{0, 10, 12}},
        {"an object between Hebrew words moves with them", core::Direction::Rtl,
         {{alef, 10}, {"", 5}, {dalet, 10}}, std::vector<std::int64_t>{15, 10, 0}},
        {"a single box is left alone", core::Direction::Rtl, {{alef, 10}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<InlineBidiBox> boxes;
        // Running left edge of the next box; it starts at 0 and grows by each width, so the boxes
        // touch without gaps.
        Pt x;
        for (const auto& [text, width] : c.boxes) {
            // An empty string stands for an object such as an image, so the second field is
            // derived from it instead of being listed in the case.
            boxes.push_back(InlineBidiBox{text, text.empty(), x, whole_pts(width)});
            x = x + whole_pts(width);
        }
        const auto got = inline_visual_positions(boxes, c.direction);
        // Both must agree before either is read: the lines below dereference got and c.xs, and the
        // continue depends on the two being empty together.
        ASSERT_EQ(got.has_value(), c.xs.has_value());
        if (!got) continue;
        std::vector<std::int64_t> xs;
        // The widths are whole points, so the expected positions are whole as well and the
        // division drops nothing from them.
        for (Pt v : *got) xs.push_back(v.thousandths() / 1000);
        EXPECT_EQ(xs, *c.xs);
    }
}

// ---- drawing a line in visual order (no registry: 0.6 em per character, 6 pt at 10 pt) ----

TEST(BidiLineDrawing, RunsFollowEachOtherFromX) {
    struct Case {
        const char* name;
        std::string text;
        core::Direction direction;
        std::vector<std::string> drawn;
    };
    const std::string hebrew = "\u05D0\u05D1\u05D2";
    // A line placed at y 100 with 10 pt text has its baseline at 110. In the three-run case "abc "
    // takes 4 characters of 6 pt, so the Hebrew starts at 10 + 24 = 34. Its three letters take 18,
    // so " def" starts at 52. Widths count characters, not bytes: the Hebrew run is six bytes
    // long.
    const Case cases[] = {
        {"plain text keeps no direction", "abc", core::Direction::Ltr, {"abc@10000,110000"}},
        {"three runs", "abc " + hebrew + " def", core::Direction::Ltr,
         {ltr("abc ") + "@10000,110000", rtl(hebrew) + "@34000,110000", ltr(" def") + "@52000,110000"}},
        {"right-to-left paragraph", "abc " + hebrew, core::Direction::Rtl,
         {rtl(" " + hebrew) + "@10000,110000", ltr("abc") + "@34000,110000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::TextStyle style;
        style.font_size = whole_pts(10);
        style.direction = c.direction;
        core::Canvas canvas = page();
        analyze_bidi_paragraph(ParagraphText::make(c.text, style, nullptr), canvas, whole_pts(10), whole_pts(100), c.text);
        EXPECT_EQ(drawn(canvas), c.drawn);
    }
}

// Goes through Paragraph::draw instead of the line functions, so breaking, justifying and
// reordering are exercised together.
TEST(BidiLineDrawing, JustifiedBidiLinePaintedWhole) {
    // A justified right-to-left paragraph of several words: each line is one run per direction change, never a
    // string per word, and the words of the line stay in one string.
    const std::string word = "\u05E9\u05DC\u05D5\u05DD";
    std::string text;
    // Twelve words of four letters. At 6 pt per character a word is 24 pt, so three words with two
    // spaces take 84 of the 100 pt and a fourth no longer fits.
    for (int i = 0; i < 12; ++i) text += (i ? " " : "") + word;
    core::TextStyle style;
    style.font_size = whole_pts(10);
    style.direction = core::Direction::Rtl;
    Paragraph p(text);
    p.content.style = style;
    p.text_align = std::uint8_t(LineAlign::Justify);
    core::Canvas canvas = page();
    p.draw(canvas, whole_pts(0), whole_pts(0), whole_pts(100), whole_pts(800));
    std::vector<std::string> texts;
    for (const core::DrawCommand& c : canvas.commands()) {
        if (const auto* s = c.get_if<core::cmd::DrawString>()) texts.push_back(s->text);
    }
    // Makes sure that the text really wrapped and that the loop below has something to check; with
    // no strings drawn it would pass without testing anything.
    ASSERT_GE(texts.size(), 2u);
    for (const std::string& t : texts) {
        SCOPED_TRACE(t);
        // Searching backwards from position 0 can match at the start alone, so this is a prefix
        // test: each string must open with the right-to-left override.
        EXPECT_EQ(t.rfind(kRlo, 0), 0u);
        EXPECT_NE(t.find(word + " " + word), std::string::npos);  // whole lines, not words
    }
}

// ---- small caps ----

TEST(SmallCaps, RunsAndReducedSizes) {
    struct Case {
        const char* text;
        std::vector<std::pair<std::string, bool>> runs;
    };
    const Case cases[] = {
        {"", {}},
        {"ABC 123", {{"ABC 123", false}}},
        {"Hello", {{"H", false}, {"ELLO", true}}},
        {"a\u00DFb", {{"ASSB", true}}},
        {"\u03B1\u0431 X", {{"\u0391\u0411", true}, {" X", false}}},
        {"\u00AA\u00B5\u00A9", {{"\u00AA\u039C", true}, {"\u00A9", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::pair<std::string, bool>> got;
        for (const SmallCapsRun& r : split_small_caps_runs(c.text)) got.emplace_back(r.text, r.reduced);
        EXPECT_EQ(got, c.runs);
    }
    // The expected sizes agree with 0.7 of the font size rounded to the nearest 0.75 pt. 12 pt
    // gives 8.4 and then 8.25, while 16 pt gives 11.2 and goes up to 11.25.
    const std::pair<std::int64_t, std::int64_t> sizes[] = {{12000, 8250}, {10000, 6750}, {16000, 11250}, {1000, 750}};
    for (const auto& [size, reduced] : sizes) EXPECT_EQ(small_caps_font_size(milli(size)).thousandths(), reduced);
}

// Width and drawing must use the same runs and reduced size, or text set in small caps would not
// fill the space measured for it.
TEST(SmallCaps, MeasuredAndDrawnAlike) {
    // No registry: 0.6 em per character. A at 12 pt (7.2) and B at 8.25 pt (4.95).
    core::TextStyle style;
    style.small_caps = true;
    EXPECT_EQ(text_run_width(ParagraphText::make("Ab", style, nullptr), "Ab").thousandths(), 12150);
    style.letter_spacing = whole_pts(1);  // each run spaced on its own: nothing between A and b
    EXPECT_EQ(text_run_width(ParagraphText::make("Ab", style, nullptr), "Ab").thousandths(), 12150);
    // Letter spacing has to go again before the longer runs below, whose expected positions
    // contain no extra space between letters.
    style.letter_spacing = Pt{};
    // U+00AA upper-cases to itself and is still lowercase: measured once at the reduced size, not forever.
    EXPECT_EQ(text_run_width(ParagraphText::make("\u00AA", style, nullptr), "\u00AA").thousandths(), 4950);

    // From x 10, H takes 7.2 and ELLO starts at 17.2. Four letters of 4.95 add 19.8, which puts "
    // W" at 37, and its 14.4 puts ORLD at 51.4. The baseline stays at 112 for both sizes, and that
    // is what the 3.75 of lowering is for.
    core::Canvas canvas = page();
    const ParagraphText p = ParagraphText::make("Hello World", style, nullptr);
    layout_inline_runs(p, canvas, whole_pts(10), whole_pts(100), "Hello World", std::nullopt);
    // H at 12 pt; ELLO at 8.25 pt lowered by 3.75; " W" at 12 pt; ORLD reduced again; the canvas ends at 12.
    EXPECT_EQ(drawn(canvas), (std::vector<std::string>{"H@10000,112000", "size=8250", "ELLO@17200,112000",
                                                       "size=12000", " W@37000,112000", "size=8250",
                                                       "ORLD@51400,112000", "size=12000"}));
}

// ---- vertical writing ----

TEST(VerticalText, CjkRunsFollowModeAndOrientation) {
    struct Case {
        const char* name;
        std::string text;
        core::WritingMode mode;
        core::TextOrientation orientation;
        // The number is 1 for a run of upright characters and 0 for one that is set sideways.
        std::vector<std::pair<std::string, int>> runs;
    };
    using W = core::WritingMode;
    using O = core::TextOrientation;
    // The sideways writing modes win over text-orientation, even over upright. With mixed
    // orientation the character decides, and the "table edges" case probes neighbouring blocks:
    // U+30FC is upright while U+31F0 is not. The horizontal case shows that the split itself does
    // not depend on the text being vertical.
    const Case cases[] = {
        {"empty", "", W::VerticalRl, O::Mixed, {}},
        {"ideographs then letters", "\u6F22\u5B57ab", W::VerticalRl, O::Mixed, {{"\u6F22\u5B57", 1}, {"ab", 0}}},
        {"letters around an ideograph", "ab\u6F22cd", W::VerticalLr, O::Mixed, {{"ab", 0}, {"\u6F22", 1}, {"cd", 0}}},
        {"sideways modes override upright", "\u6F22a", W::SidewaysRl, O::Upright, {{"\u6F22a", 0}}},
        {"upright everything", "a\u6F22", W::VerticalRl, O::Upright, {{"a\u6F22", 1}}},
        {"sideways everything", "a\u6F22", W::VerticalRl, O::Sideways, {{"a\u6F22", 0}}},
        {"table edges", "\u3000\u30FC\uFF0C\u3190\u31F0\u4DC0\uFF61", W::VerticalRl, O::Mixed,
         {{"\u3000\u30FC\uFF0C", 1}, {"\u3190\u31F0\u4DC0\uFF61", 0}}},
        {"supplementary planes", "\U00020000\U0001F600\U0001FB00", W::VerticalRl, O::Mixed,
         {{"\U00020000\U0001F600", 1}, {"\U0001FB00", 0}}},
        {"horizontal text still classified", "\u6F22a", W::HorizontalTb, O::Mixed, {{"\u6F22", 1}, {"a", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::TextStyle style;
        style.writing_mode = c.mode;
        style.text_orientation = c.orientation;
        std::vector<std::pair<std::string, int>> got;
        // Mode and orientation come from the style of the paragraph, while the text to split is
        // the second argument. The paragraph's own text can therefore stay empty.
        for (const CjkRun& r : split_cjk_runs(ParagraphText::make("", style, nullptr), c.text)) {
            got.emplace_back(r.text, r.upright);
        }
        EXPECT_EQ(got, c.runs);
    }
}

TEST(VerticalText, MetricsWithoutFontsAndWithoutVerticalTables) {
    struct Case {
        std::int64_t size;
        bool snap;
        std::int64_t advance;
    };
    // Without fonts the advance is one em, so 12 pt gives 12. At 0.5 pt it stops at a floor of 1
    // pt, and 12.3 pt becomes 12 once the style is marked as computed.
    const Case cases[] = {{12000, false, 12000}, {500, false, 1000}, {12300, true, 12000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        core::TextStyle style;
        style.font_size = milli(c.size);
        style.from_computed_style = c.snap;
        const VerticalGlyphMetrics m = vertical_glyph_metrics(ParagraphText::make("", style, nullptr), U'\u6F22');
        EXPECT_EQ(m.advance.thousandths(), c.advance);
        EXPECT_EQ(m.offset_y, Pt{});
        EXPECT_EQ(m.offset_x, Pt{});
    }
    // DejaVu Sans has no vhea/vmtx: its ascent and descent give the advance, centred on the em.
    auto registry = test_fonts::dejavu_registry();
    // The cases above need no font and have run by now, so skipping here loses just the DejaVu
    // part.
    if (!registry) GTEST_SKIP() << "DejaVu Sans is not installed";
    core::TextStyle style;
    // Taking the family name from the registry itself makes sure that the lookup finds this font
    // and does not fall back to the metrics checked above.
    style.font_family = core::SharedText(registry->fonts()[0].name);
    const ParagraphText p = ParagraphText::make("", style, registry);
    const VerticalGlyphMetrics m = vertical_glyph_metrics(p, U'A');
    // ascent 0.928 em and descent 0.236 em at 12 pt: 11.136 + 2.832 = 13.968, half the overflow 0.984.
    EXPECT_NEAR(double(m.advance.thousandths()), 13968.0, 2.0);
    // The overflow over the em is 13.968 - 12 = 1.968, and half of it with a minus sign centres
    // the glyph. The tolerance of two thousandths allows for rounding of the scaled font metrics.
    EXPECT_NEAR(double(m.offset_y.thousandths()), -984.0, 2.0);
}

// Each string of lines is one column. Upright characters are drawn one by one, while a sideways
// run is drawn whole after a turn about the centre of the square at its start.
TEST(VerticalText, ColumnsFromTheRightOrTheLeft) {
    // x 100, width 200, 10 pt text (6 pt per character, vertical advance 10), pitch 14.4, y0 0.
    struct Case {
        const char* name;
        core::WritingMode mode;
        Pt width;
        std::vector<std::string> lines;
        std::vector<std::string> drawn;
    };
    using W = core::WritingMode;
    const std::string kan = "\u6F22";
    const std::string ji = "\u5B57";
    // In the first case the column's left edge is 300 - 14.4 = 285.6 and its centre 292.8, so a
    // character 6 pt wide starts at 289.8. Two characters of advance 10 bring the pen to y 20. The
    // square of the sideways run is 14.4 wide, so the turn is about y 27.2, and "ab" is drawn from
    // the column's edge with its baseline at 30. The second column lies one pitch further left,
    // hence 275.4.
    const Case cases[] = {
        {"vertical-rl: ideographs then a sideways run", W::VerticalRl, whole_pts(200), {kan + ji + "ab"},
         {kan + "@289800,10000", ji + "@289800,20000", "origin(292800,27200,begin)", "rotate(+)",
          "origin(292800,27200,end)", "ab@285600,30000"}},
        {"vertical-lr starts at the left", W::VerticalLr, whole_pts(200), {kan + ji + "ab"},
         {kan + "@104200,10000", ji + "@104200,20000", "origin(107200,27200,begin)", "rotate(+)",
          "origin(107200,27200,end)", "ab@100000,30000"}},
        {"an empty column still takes its place", W::VerticalRl, whole_pts(200), {"", kan},
         {kan + "@275400,10000"}},
        // Columns the box has no room for go on leftwards past x at the same pitch, never over each other.
        {"columns that do not fit go on past the left edge", W::VerticalRl, whole_pts(30), {kan, kan, kan},
         {kan + "@119800,10000", kan + "@105400,10000", kan + "@91000,10000"}},
        // Sideways-lr reads bottom to top: the run turns the other way and starts at the foot of the column
        // (column length 300: its square's top at 300 - 14.4).
        {"sideways-lr turns the other way from the foot", W::SidewaysLr, whole_pts(200), {"ab", "cd"},
         {"origin(107200,292800,begin)", "rotate(-)", "origin(107200,292800,end)", "ab@100000,295600",
          "origin(121600,292800,begin)", "rotate(-)", "origin(121600,292800,end)", "cd@114400,295600"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::TextStyle style;
        style.font_size = whole_pts(10);
        style.line_height = milli(14400);
        // The explicit line height of 14.4 is to set the column pitch, so the flag for the normal
        // line height has to be turned off with it.
        style.line_height_normal = false;
        style.writing_mode = c.mode;
        core::Canvas canvas = page();
        draw_vertical_columns(ParagraphText::make("", style, nullptr), canvas, whole_pts(100), Pt{}, c.width, whole_pts(300), c.lines,
                              Pt{});
        EXPECT_EQ(drawn(canvas), c.drawn);
    }
}

// Order matters here: a shadow recorded after its text would be painted over it.
TEST(VerticalText, ShadowsComeBeforeEachPiece) {
    // A sharp shadow 2 pt right and down: each upright character and the sideways run is drawn twice, the
    // shadow copy first at the offset, then the text itself.
    core::TextStyle style;
    style.font_size = whole_pts(10);
    style.line_height = milli(14400);
    style.line_height_normal = false;
    style.writing_mode = core::WritingMode::VerticalRl;
    core::BoxShadow shadow;
    shadow.offset_x = core::CssLength::absolute(whole_pts(2));
    shadow.offset_y = core::CssLength::absolute(whole_pts(2));
    style.text_shadow.push_back(shadow);
    core::Canvas canvas = page();
    const std::string kan = "\u6F22";
    draw_vertical_columns(ParagraphText::make("", style, nullptr), canvas, whole_pts(100), Pt{}, whole_pts(200), whole_pts(300),
                          {kan + "ab"}, Pt{});
    std::vector<std::string> texts;
    for (const std::string& d : drawn(canvas)) {
        // Keeps the text entries alone; origin and rotate entries contain no "@", so the turns of
        // the sideways run drop out of the comparison.
        if (d.find('@') != std::string::npos) texts.push_back(d);
    }
    // The ideograph sits at 289.8, 10 and its shadow 2 pt further both ways, at 291.8, 12. The
    // sideways run starts one advance lower, at y 20, so its shadow lands at 22.
    EXPECT_EQ(texts, (std::vector<std::string>{kan + "@291800,12000", kan + "@289800,10000", "ab@287600,22000",
                                               "ab@285600,20000"}));
}

TEST(VerticalText, ParagraphDrawsItsText) {
    // A vertical paragraph used to record only its markers: its words now reach the canvas.
    core::TextStyle style;
    style.writing_mode = core::WritingMode::VerticalRl;
    Paragraph p("Vertical words here");
    p.content.style = style;
    core::Canvas canvas = page();
    // The paragraph is drawn before the test calls wrap, so draw has to work without an earlier
    // call to wrap by its user.
    p.draw(canvas, whole_pts(0), whole_pts(0), whole_pts(300), whole_pts(150));
    std::string all;
    for (const core::DrawCommand& c : canvas.commands()) {
        // The separator keeps two drawn pieces from joining into a word by accident, so each word
        // searched for below must lie within one piece.
        if (const auto* s = c.get_if<core::cmd::DrawString>()) all += s->text + "|";
    }
    EXPECT_NE(all.find("Vertical"), std::string::npos);
    EXPECT_NE(all.find("here"), std::string::npos);
    const Size size = p.wrap(whole_pts(300), whole_pts(150));
    EXPECT_GT(size.height, Pt{});
}

// ---- outline points ----

TEST(GlyphOutlinePoint, ScaleFlipPlaceAndShear) {
    // Maps points from font units, with y up, to the page, with y down. Whole thousandths are
    // compared, so small float errors vanish in the rounding.
    struct Case {
        float slant, x, y;
        std::int64_t mx, my;
    };
    // With scale 0.012 and origin 50, 100, x becomes 50 + (x + slant * y) * 0.012 and y becomes
    // 100 - y * 0.012. For slant 0.2 and the point 1000, 1000 that is 50 + 1200 * 0.012 = 64.4 and
    // 100 - 12 = 88. On the baseline y is 0, so the slant moves nothing there.
    const Case cases[] = {
        {0.0f, 0, 0, 50000, 100000},       {0.0f, 1000, 0, 62000, 100000},    {0.0f, 0, 1000, 50000, 88000},
        {0.0f, 500, 700, 56000, 91600},    {0.2f, 0, 1000, 52400, 88000},     {0.2f, 1000, 1000, 64400, 88000},
        {0.2f, 1000, 0, 62000, 100000},    {-0.25f, 0, 1000, 47000, 88000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " slant " + std::to_string(c.slant));
        const MappedPoint p = map_glyph_outline_point(OutlinePointMapping{whole_pts(50), whole_pts(100), 0.012f, c.slant}, c.x, c.y);
        EXPECT_EQ(p.x.thousandths(), c.mx);
        EXPECT_EQ(p.y.thousandths(), c.my);
    }
    const float inf = std::numeric_limits<float>::infinity();
    // A scale that is not finite has no usable product, so the point falls back to the origin of
    // the mapping.
    EXPECT_EQ(map_glyph_outline_point(OutlinePointMapping{whole_pts(50), whole_pts(100), inf, 0.2f}, 300, 400),
              (MappedPoint{whole_pts(50), whole_pts(100)}));
    // 0.0005 as a float lies just above the half thousandth.
    EXPECT_EQ(map_glyph_outline_point(OutlinePointMapping{Pt{}, Pt{}, 0.0005f, 0.0f}, 1, 0).x.thousandths(), 1);
}

}  // namespace
}  // namespace quirewell::flowable
