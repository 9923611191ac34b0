/*
 * Tests the paragraph as a record and as something that is measured and cut: its copies, wrap
 * sizes, splitting into a fitting part and a rest, baselines, font metrics and intrinsic widths.
 * Most numbers follow from having no font registry, where a character is 0.6 em wide, so 7.2 pt at
 * the default 12 pt, and a line is 14.4 pt high. The split tests lay both parts out again and
 * compare lines, because a rest carries more than its text: break kinds and, where possible, the
 * lines of the cut it came from. Tests that cut after a single line lower orphans and widows
 * first.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "flowable/line_layout.h"
#include "text_points.h"
#include "flowable/paragraph.h"
#include "font/registry.h"

namespace quirewell::flowable {
namespace {

using core::Pt;

using namespace text_points;

// A paragraph whose lines are `count` newline-separated letters, each `line_height` points high.
Paragraph lines_of(std::size_t count, std::int64_t line_height_milli = 10000) {
    // The height parameter counts thousandths of a point, so the default of 10000 means 10 pt
    // lines. Each line is one letter, 7.2 pt wide, so at the widths used here nothing wraps and
    // the newlines alone decide the line count.
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text.push_back('\n');
        text.push_back(char('a' + i));
    }
    Paragraph p(text);
    p.content.style.edit().line_height = milli(line_height_milli);
    p.content.style.edit().line_height_normal = false;
    return p;
}

// The reference cast throws when the object is not a Paragraph, so a wrong type fails the test.
// The result points into the flowable, which must outlive it; that is why tests that keep the
// reference first store the copy in a local variable.
const Paragraph& as_paragraph(const FlowablePtr& f) { return dynamic_cast<const Paragraph&>(*f); }

TEST(ParagraphRecord, Defaults) {
    Paragraph p("text");
    EXPECT_EQ(p.breaks->orphans, 2u);
    EXPECT_EQ(p.breaks->widows, 2u);
    EXPECT_EQ(p.text_align, 0);
    EXPECT_EQ(p.text_align_last, 255);
    EXPECT_EQ(p.registry(), nullptr);
    EXPECT_FALSE(p.content.first_line_style);
    EXPECT_FALSE(p.drop_cap());
    EXPECT_EQ(p.type_name(), "quirewell::flowable::Paragraph");
    EXPECT_EQ(p.style().font_size, whole_pts(12));
}

TEST(ParagraphRecord, WithTextAndStyleDropsFirstLineCapAndRole) {
    Paragraph p = Paragraph("Once upon").set_structure_role("P");
    p.content.first_line_style = CountedPtr<FirstLineStyle>::make();
    p.set_drop_cap(DropCap{{}, std::nullopt, Pt{}, whole_pts(20), "O", 2, 1.0f, std::nullopt});
    p.offsets.edit().decoration = whole_pts(3);
    p.content.font_registry = std::make_shared<const font::FontRegistry>();
    // Changed text makes the drop cap, first-line style and role meaningless, so they are dropped,
    // while the registry and the offsets carry over. The last argument marks the new paragraph as
    // a continuation.
    const Paragraph q = p.with_text_and_style("x", core::TextStyle{}, true);
    EXPECT_EQ(q.text(), "x");
    EXPECT_FALSE(q.drop_cap());
    EXPECT_FALSE(q.content.drop_cap);
    EXPECT_FALSE(q.content.first_line_style);
    EXPECT_FALSE(q.structure_role);
    EXPECT_TRUE(q.content.continuation);
    EXPECT_EQ(q.content.font_registry, p.content.font_registry);
    EXPECT_EQ(q.offsets->decoration, whole_pts(3));
    // Cached lines and widths belong to the old text and style. Sharing the caches would hand the
    // new paragraph results for text it does not hold.
    EXPECT_NE(q.content.line_cache, p.content.line_cache);
    EXPECT_NE(q.content.width_cache, p.content.width_cache);
}

TEST(ParagraphRecord, ClonesShareTheirCaches) {
    Paragraph p("some words to lay out");
    const FlowablePtr copy = p.clone_box();
    (void)copy->wrap(whole_pts(50), whole_pts(100));
    EXPECT_EQ(as_paragraph(copy).content.line_cache, p.content.line_cache);
    bool found = false;
    p.content.line_cache->with([&](LineLayoutCache& cache) { found = static_cast<bool>(cache.find(50000)); });
    EXPECT_TRUE(found);
}

TEST(ParagraphRecord, DerivedCopiesAndFlags) {
    Paragraph p("a");
    p.offsets.edit().decoration = whole_pts(1);
    // derived_copy_73 moves the decoration offset only when the decoration is propagated: the
    // first copy stays at 1 pt, the second gets 1 + 2.5 = 3.5. The original keeps its 1 pt in both
    // cases.
    EXPECT_EQ(as_paragraph(p.derived_copy_73(milli(2500))).offsets->decoration, whole_pts(1));
    p.content.style.edit().decoration_propagated = true;
    EXPECT_EQ(as_paragraph(p.derived_copy_73(milli(2500))).offsets->decoration, milli(3500));

    EXPECT_FALSE(p.has_text_decoration());  // propagated, but no decoration line
    p.content.style.edit().text_decoration_underline = true;
    EXPECT_TRUE(p.has_text_decoration());
    // Stripping removes a propagated decoration as a whole: the line, the flag and the offset. A
    // paragraph with an underline of its own keeps it, and has_text_decoration answers false for
    // it, since both the flag and a line are needed.
    const FlowablePtr stripped = p.without_text_decoration();
    const Paragraph& plain = as_paragraph(stripped);
    EXPECT_FALSE(plain.content.style->text_decoration_underline);
    EXPECT_FALSE(plain.content.style->decoration_propagated);
    EXPECT_EQ(plain.offsets->decoration, Pt{});
    p.content.style.edit().decoration_propagated = false;
    EXPECT_FALSE(p.has_text_decoration());  // underline of its own
    EXPECT_TRUE(as_paragraph(p.without_text_decoration()).content.style->text_decoration_underline);

    // In horizontal text derived_copy_72 gives a draw_y of 0.75 pt whether it started at 0.75 or
    // at 5. In a vertical writing mode the 5 pt come through unchanged.
    p.offsets.edit().draw_y = milli(750);
    EXPECT_EQ(as_paragraph(p.derived_copy_72()).offsets->draw_y, milli(750));
    p.offsets.edit().draw_y = whole_pts(5);
    EXPECT_EQ(as_paragraph(p.derived_copy_72()).offsets->draw_y, milli(750));
    p.content.style.edit().writing_mode = core::WritingMode::VerticalRl;
    EXPECT_EQ(as_paragraph(p.derived_copy_72()).offsets->draw_y, whole_pts(5));
    EXPECT_TRUE(p.has_complex_layout());

    // derived_copy_70 exchanges one kind of snapping for the other: flooring the baseline is
    // turned off and the fractional line height is turned on.
    p.snap_baseline_down = true;
    const FlowablePtr flex_copy = p.derived_copy_70();
    const Paragraph& flex = as_paragraph(flex_copy);
    EXPECT_FALSE(flex.snap_baseline_down);
    EXPECT_TRUE(flex.fractional_line_height);
}

// ---- wrap and split ----

TEST(ParagraphWrap, HeightsAndWidths) {
    // Without a registry every character is 0.6 em: "abc" at 12 pt is 21.6 pt.
    Paragraph p("abc def");
    // The available height of 5 pt does not limit the result; wrap reports the 14.4 pt the line
    // needs. The width is that of the widest line, 7 × 7.2 = 50.4 or 3 × 7.2 = 21.6, but never
    // more than the available width, which is why a negative one comes back as it is.
    EXPECT_EQ(p.wrap(whole_pts(300), whole_pts(5)), (Size{milli(50400), milli(14400)}));
    EXPECT_EQ(p.wrap(whole_pts(30), whole_pts(5)), (Size{milli(21600), milli(28800)}));  // two lines
    EXPECT_EQ(p.wrap(whole_pts(-5), whole_pts(5)).width, whole_pts(-5));
    Paragraph wide("abcdef");
    wide.content.no_wrap = true;
    EXPECT_EQ(wide.wrap(whole_pts(30), whole_pts(5)).width, whole_pts(30));  // 43.2 pt reported as the available width

    // Lines of 14.4, 10 and 10 pt: the first in the first-line style, one word per line.
    Paragraph three("aaaa bbbb cccc");
    three.content.style.edit().line_height = whole_pts(10);
    three.content.style.edit().line_height_normal = false;
    auto first = CountedPtr<FirstLineStyle>::make();
    // The copy is taken after the 10 pt height was set, so the first-line style differs from the
    // paragraph in its line height alone. The total is 14.4 + 10 + 10 = 34.4.
    first->style = three.content.style;
    first->style.line_height = milli(14400);
    three.content.first_line_style = first;
    EXPECT_EQ(three.wrap(whole_pts(30), whole_pts(1)).height, milli(34400));

    Paragraph vertical = lines_of(2);
    vertical.content.style.edit().writing_mode = core::WritingMode::VerticalRl;
    vertical.content.style.edit().line_height = milli(500);
    EXPECT_EQ(vertical.wrap(whole_pts(100), whole_pts(100)).width, whole_pts(2));
    EXPECT_FALSE(vertical.split(whole_pts(100), whole_pts(5)));
}

TEST(ParagraphSplit, OrphansAndWidows) {
    struct Case {
        std::size_t lines;
        std::int64_t height;
        std::uint32_t orphans, widows;
        std::size_t first;  // 0: cannot split
    };
    // Lines are 10 pt high. In 40 pt four of five lines fit, but the one left over is short of two
    // widows, so the cut moves up to three. With 10 pt only one line fits, and two orphans refuse
    // the cut. Widows can win over orphans: three lines in 20 pt are cut after the first although
    // orphans is 2, since cutting after the second would leave a single line.
    const Case cases[] = {
        {5, 35, 2, 2, 3}, {5, 40, 2, 2, 3}, {5, 40, 2, 1, 4}, {5, 10, 2, 2, 0}, {5, 10, 1, 2, 1},
        {3, 20, 2, 2, 1}, {3, 20, 0, 0, 2}, {4, 30, 2, 3, 1}, {4, 30, 1, 5, 1}, {6, 50, 4, 4, 2},
        {3, 20, 1, 5, 1}, {3, 20, 2, 5, 0}, {4, 30, 2, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.lines << " lines in " << c.height << ", orphans " << c.orphans
                                        << ", widows " << c.widows);
        Paragraph p = lines_of(c.lines);
        p.breaks.edit().orphans = c.orphans;
        p.breaks.edit().widows = c.widows;
        const SplitResult parts = p.split(whole_pts(100), whole_pts(c.height));
        if (c.first == 0) {
            EXPECT_FALSE(parts);
            continue;
        }
        ASSERT_TRUE(parts);
        // Each part is laid out again and its lines counted, so a line lost or repeated at the cut
        // would show.
        EXPECT_EQ(layout_paragraph_text(as_paragraph(parts->fits).content, whole_pts(100))->size(), c.first);
        EXPECT_EQ(layout_paragraph_text(as_paragraph(parts->rest).content, whole_pts(100))->size(), c.lines - c.first);
    }
}

TEST(ParagraphSplit, HeightEdges) {
    Paragraph p = lines_of(5);
    p.breaks.edit().orphans = 1;
    p.breaks.edit().widows = 1;
    EXPECT_FALSE(p.split(whole_pts(100), milli(0)));  // 0.0004 pt rounds to 0 thousandths
    // The height is rounded to thousandths before lines are counted, so 29.9996 becomes 30.000 and
    // exactly three lines of 10 pt fit.
    const SplitResult parts = p.split(whole_pts(100), core::pt_from_f64(29.9996));
    ASSERT_TRUE(parts);
    EXPECT_EQ(as_paragraph(parts->fits).text(), "a\nb\nc");
    EXPECT_FALSE(lines_of(3).split(whole_pts(100), whole_pts(100)));  // everything fits
    EXPECT_FALSE(Paragraph("").split(whole_pts(100), whole_pts(100)));

    // A zero-height line ends the fitting walk.
    Paragraph zero = lines_of(3, 0);
    zero.breaks.edit().orphans = 1;
    zero.breaks.edit().widows = 1;
    // The walk stops at the first line, so no line counts as fitting and there is no cut, even
    // though three lines of height 0 would fit in 35 pt.
    EXPECT_FALSE(zero.split(whole_pts(100), whole_pts(35)));
}

TEST(ParagraphSplit, PartsKeepWhatBelongsToThem) {
    // Two lines of words at a width that fits one word each.
    Paragraph p = Paragraph("aaaa bbbb cccc").set_structure_role("P");
    p.breaks.edit().orphans = 1;
    p.breaks.edit().widows = 1;
    p.breaks.edit().break_before = BreakCode::Page;
    p.breaks.edit().break_after = BreakCode::Page;
    auto first = CountedPtr<FirstLineStyle>::make();
    first->style = p.content.style;
    p.content.first_line_style = first;
    const SplitResult parts = p.split(whole_pts(30), milli(14400));
    ASSERT_TRUE(parts);
    const Paragraph& fits = as_paragraph(parts->fits);
    const Paragraph& rest = as_paragraph(parts->rest);
    EXPECT_EQ(fits.text(), "aaaa");
    // The rest stores its lines joined by newlines, although the original had spaces there. The
    // text alone therefore does not tell a wrapped line from a forced break; the stored break
    // kinds checked below do.
    EXPECT_EQ(rest.text(), "bbbb\ncccc");
    EXPECT_TRUE(fits.content.first_line_style);
    EXPECT_FALSE(rest.content.first_line_style);
    EXPECT_FALSE(fits.content.continuation);
    EXPECT_TRUE(rest.content.continuation);
    // The forced break before the paragraph passes to neither part, since the cut must not cause
    // another page break. The one after it belongs to the paragraph's end and goes with the rest.
    EXPECT_EQ(fits.breaks->break_before, BreakCode::Auto);
    EXPECT_EQ(fits.breaks->break_after, BreakCode::Auto);
    EXPECT_EQ(rest.breaks->break_before, BreakCode::Auto);
    EXPECT_EQ(rest.breaks->break_after, BreakCode::Page);
    ASSERT_TRUE(rest.structure_role);
    EXPECT_EQ(*rest.structure_role, "P");
    EXPECT_NE(rest.content.line_cache, p.content.line_cache);
    // The rest keeps the break kinds its lines had in the whole paragraph: its lines joined at spaces.
    const SharedLineLayout lines = layout_paragraph_text(rest.content, whole_pts(30));
    ASSERT_EQ(lines->size(), 2u);
    EXPECT_EQ((*lines)[0].break_kind, BreakKind::Space);
    EXPECT_EQ((*lines)[1].break_kind, BreakKind::Space);
}

std::vector<std::string> line_texts_at(const ParagraphText& text, Pt width) {
    std::vector<std::string> out;
    for (const LineRecord& line : *layout_paragraph_text(text, width)) out.push_back(line.text);
    return out;
}

std::string numbered_words(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += (i ? " w" : "w") + std::to_string(i);
    return text;
}

TEST(ParagraphSplit, RestWrapsAfreshAtAnotherWidth) {
    Paragraph p(numbered_words(60));
    p.breaks.edit().orphans = 1;
    p.breaks.edit().widows = 1;
    const SplitResult parts = p.split(whole_pts(60), whole_pts(30));  // two lines of 14.4 pt
    ASSERT_TRUE(parts);
    const Paragraph& rest = as_paragraph(parts->rest);
    const std::vector<std::string> whole = line_texts_at(p.content, whole_pts(60));
    ASSERT_GT(whole.size(), 4u);
    // At the cut's width the rest is the whole paragraph's lines from the third on.
    EXPECT_EQ(line_texts_at(rest.content, whole_pts(60)), std::vector<std::string>(whole.begin() + 2, whole.end()));
    // At any other width its words wrap as a continued paragraph of the same words does.
    std::string left;
    // A line's text does not include the space it was broken at, so the space is put back between
    // the lines to get the words as one text again.
    for (std::size_t i = 2; i < whole.size(); ++i) left += (i > 2 ? " " : "") + whole[i];
    Paragraph fresh(left);
    // The comparison paragraph has to be a continuation as well, so that both start from the same
    // state.
    fresh.content.continuation = true;
    // The cut was made at 60. One width is narrower and one much wider; 61 still fits the same
    // eight characters of 57.6 pt, but it is not the cut's width, so the rest has to wrap again
    // there too.
    for (const Pt width : {whole_pts(40), whole_pts(61), whole_pts(200)}) {
        SCOPED_TRACE(width.thousandths());
        EXPECT_EQ(line_texts_at(rest.content, width), line_texts_at(fresh.content, width));
        // Laid out at the new width, the rest cuts into parts that wrap again in turn.
        const SplitResult again = rest.split(width, whole_pts(30));
        ASSERT_TRUE(again);
        const std::vector<std::string> lines = line_texts_at(fresh.content, width);
        EXPECT_EQ(line_texts_at(as_paragraph(again->rest).content, width),
                  std::vector<std::string>(lines.begin() + 2, lines.end()));
    }
    // The rest's first line continued after a space; so do the first lines at other widths.
    EXPECT_EQ((*layout_paragraph_text(rest.content, whole_pts(200)))[0].break_kind, BreakKind::Space);
}

TEST(ParagraphSplit, ForcedBreaksStayInARestThatWrapsAgain) {
    Paragraph p("aaaa bbbb cccc\ndddd eeee");
    p.breaks.edit().orphans = 1;
    p.breaks.edit().widows = 1;
    const SplitResult parts = p.split(whole_pts(30), milli(14400));
    ASSERT_TRUE(parts);
    const Paragraph& rest = as_paragraph(parts->rest);
    // At 30 pt each word had its own line. At 300 pt the lines that had been joined by spaces flow
    // together, while the newline before "dddd" still starts a new line.
    const SharedLineLayout wide = layout_paragraph_text(rest.content, whole_pts(300));
    ASSERT_EQ(wide->size(), 2u);
    EXPECT_EQ((*wide)[0].text, "bbbb cccc");
    EXPECT_EQ((*wide)[1].text, "dddd eeee");
    // The break kind describes the break in front of a line, so the newline that ended "bbbb cccc"
    // is recorded on the line after it.
    EXPECT_EQ((*wide)[1].break_kind, BreakKind::Newline);
    EXPECT_TRUE((*wide)[1].after_forced_break);
}

TEST(ParagraphSplit, PreservedSpacesRejoinEndToEnd) {
    Paragraph p("aaaa  bbbb  cccc  dddd");
    p.content.preserve_spaces = true;
    p.breaks.edit().orphans = 1;
    p.breaks.edit().widows = 1;
    const SplitResult parts = p.split(whole_pts(30), milli(14400));
    ASSERT_TRUE(parts);
    const Paragraph& rest = as_paragraph(parts->rest);
    const std::vector<std::string> first = line_texts_at(as_paragraph(parts->fits).content, whole_pts(30));
    ASSERT_EQ(first.size(), 1u);
    std::string whole;
    // With preserved spaces a line's text keeps the spaces at its end, so the lines join without a
    // separator; adding one would double the spaces at each break.
    for (const std::string& line : line_texts_at(rest.content, whole_pts(300))) whole += line;
    EXPECT_EQ(first[0] + whole, "aaaa  bbbb  cccc  dddd");
    EXPECT_EQ(line_texts_at(rest.content, whole_pts(300)).size(), 1u);
}

TEST(ParagraphSplit, RestsWhoseLinesCannotBeJoinedKeepThem) {
    struct Case {
        const char* name;
        std::string text;
        bool no_wrap;
        std::optional<std::uint32_t> clamp;
    };
    // The literals are split after the soft hyphen because a hexadecimal escape takes in every hex
    // digit that follows, and the letters b and d are hex digits.
    const std::vector<Case> cases = {
        {"soft hyphens", "aaaa bb\xC2\xAD" "bb cccc dd\xC2\xAD" "dd", false, std::nullopt},
        {"line clamp", "aaaa bbbb cccc dddd", false, 3u},
        {"no wrapping", "aaaa\nbbbb\ncccc", true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Paragraph p(c.text);
        p.content.no_wrap = c.no_wrap;
        p.content.style.edit().line_clamp = c.clamp;
        p.breaks.edit().orphans = 1;
        p.breaks.edit().widows = 1;
        const SplitResult parts = p.split(whole_pts(30), milli(14400));
        ASSERT_TRUE(parts);
        const Paragraph& rest = as_paragraph(parts->rest);
        // When rewrap() is false the rest keeps its lines at any width: 300 pt would hold all its
        // words in one line, yet the lines are the same as at 30 pt.
        EXPECT_FALSE(rest.content.rewrap());
        EXPECT_EQ(line_texts_at(rest.content, whole_pts(300)), line_texts_at(rest.content, whole_pts(30)));
    }
}

// A text cut page after page, in every white-space mode: each rest keeps the lines of its cut at the cut's width
// (a tail of them, shared by every rest cut from them), and they are the lines its own text lays out to there
// (every field of every line), with the size it wraps to, so a rest costs no layout. Its text and segment kinds
// are tails of the first cut's too, read in place: a copy on every page costs a long paragraph the square of its
// length.
TEST(ParagraphSplit, RestsKeepTheLinesTheirTextLaysOutTo) {
    enum Indent { None, FirstLine, EachLine };
    // The flags have defaults so that a row names only what differs. A row is read by position, so
    // its values must follow the field order.
    struct Case {
        const char* name;
        std::string text;
        bool preserve = true;
        bool no_wrap = false;
        bool break_spaces = false;
        Indent indent = None;
        bool keeps = true;  // whether the rests keep their cut's lines
    };
    std::string words;
    // The separators mix the ways a line can end. After w3 come five spaces, after w5 a newline,
    // otherwise one space. Where both conditions hold, as for w38, the spaces win.
    for (int i = 0; i < 60; ++i) words += "w" + std::to_string(i) + (i % 7 == 3 ? "     " : i % 11 == 5 ? "\n" : " ");
    std::string rows;
    for (int i = 0; i < 30; ++i) rows += "row " + std::to_string(i) + " of a longer line\n";
    std::string prose;
    // Words with hyphens can break inside, and the 91-character words are 655.2 pt wide, far more
    // than the 60 pt line, so they have to be cut between characters. The no-break space after w11
    // ties it to w12. The closing "end" keeps the text from ending in a separator.
    for (int i = 0; i < 80; ++i)
        prose += (i % 13 == 4 ? "state-of-the-art" : i % 17 == 9 ? "x" + std::string(90, 'm') : "w" + std::to_string(i)) +
                 (i % 19 == 7 ? "\n" : i % 23 == 11 ? "\xC2\xA0" : " ");
    prose += "end";
    const std::vector<Case> cases = {
        {"pre-wrap, runs of spaces hanging at line ends", words},
        {"break-spaces", words, true, false, true},
        {"a long word cut between characters", "x" + std::string(200, 'm') + " tail " + words},
        {"pre, one line a segment", rows, true, true},
        {"pre-wrap with an indent on the first line", words, true, false, false, FirstLine},
        {"pre-wrap with an indent after every forced break", words, true, false, false, EachLine, false},
        {"words, hyphens, long words, no-break spaces and forced breaks", prose, false},
        {"words with an indent on the first line", prose, false, false, false, FirstLine},
        {"words with an indent after every forced break", prose, false, false, false, EachLine, false},
        {"words that do not wrap", rows, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Paragraph p(c.text);
        p.content.preserve_spaces = c.preserve;
        p.content.no_wrap = c.no_wrap;
        p.content.break_spaces = c.break_spaces;
        if (c.indent != None) {
            p.content.style.edit().text_indent = core::CssLength::absolute(whole_pts(7));
            p.content.style.edit().text_indent_each_line = c.indent == EachLine;
        }
        // Allows the overlong words to be cut between characters; otherwise they would run past
        // the 60 pt width as single lines.
        p.content.style.edit().overflow_wrap = core::OverflowWrap::BreakWord;
        p.breaks.edit().orphans = 1;
        p.breaks.edit().widows = 1;
        const Pt width = whole_pts(60);
        // The lines of the uncut paragraph are the reference: those of the fitting parts and of
        // the last rest, put one after another in seen, must match them.
        std::vector<std::string> joined = line_texts_at(p.content, width);
        std::vector<std::string> seen;
        FlowablePtr rest = p.clone_box();
        int cuts = 0;
        std::string_view first_text;
        std::span<const std::uint8_t> first_kinds;
        // Each turn cuts off up to two lines of 14.4 pt and goes on with the rest. The rest is
        // replaced in the body before the next split runs, and the loop ends when what is left can
        // no longer be cut.
        for (SplitResult parts = rest->split(width, whole_pts(30)); parts; parts = rest->split(width, whole_pts(30))) {
            for (const std::string& line : line_texts_at(as_paragraph(parts->fits).content, width))
                seen.push_back(line);
            rest = std::move(parts->rest);
            const Paragraph& kept = as_paragraph(rest);
            // A non-null tail() means that the rest still reads its cut's lines instead of laying
            // its text out.
            EXPECT_EQ(paragraph_lines(kept.content, width).tail() != nullptr, c.keeps) << "cut " << cuts;
            const std::string_view text = kept.content.text;
            const std::span<const std::uint8_t> kinds = kept.content.segment_break_kinds();
            EXPECT_TRUE(kept.content.text.shared()) << "cut " << cuts;
            if (cuts == 0 || !c.keeps) {  // a rest laid out again is cut afresh
                first_text = text;
                first_kinds = kinds;
            } else {
                // Equal end addresses with a later start prove that this text is a suffix of the
                // first cut's buffer, not an equal copy. Comparing contents would not tell the two
                // apart. The same holds for the segment kinds below.
                EXPECT_EQ(text.data() + text.size(), first_text.data() + first_text.size()) << "cut " << cuts;
                EXPECT_TRUE(text.data() > first_text.data() && text.size() < first_text.size()) << "cut " << cuts;
                EXPECT_EQ(kinds.data() + kinds.size(), first_kinds.data() + first_kinds.size()) << "cut " << cuts;
                EXPECT_LT(kinds.size(), first_kinds.size()) << "cut " << cuts;
            }
            // The same rest without the cut's lines lays its text out afresh.
            Paragraph fresh = kept.with_text_and_style(kept.content.text, kept.content.style, true);
            // Copies the remaining rare data, so that the two paragraphs differ only in the kept
            // lines. Resetting them on the copy leaves the rest under test as it was.
            ParagraphTextRare rare = *kept.content.rare;
            rare.kept.reset();
            fresh.content.rare = SharedParagraphTextRare::make(std::move(rare));
            EXPECT_EQ(*layout_paragraph_text(kept.content, width), *layout_paragraph_text(fresh.content, width))
                << "cut " << cuts;
            EXPECT_EQ(kept.wrap(width, whole_pts(10000)), fresh.wrap(width, whole_pts(10000))) << "cut " << cuts;
            ++cuts;
        }
        // Guards against a loop that ends early and so checks little or nothing; each text has to
        // be cut at least four times.
        EXPECT_GT(cuts, 3);
        // The last rest was never split, so its lines are still missing from the collection.
        for (const std::string& line : line_texts_at(as_paragraph(rest).content, width)) seen.push_back(line);
        // A rest laid out again indents each of its lines (each follows a forced break), so it may break them
        // elsewhere; one that keeps its cut's lines prints the whole paragraph's lines.
        if (c.keeps) {
            EXPECT_EQ(seen, joined);
        }
    }
}

// ---- baselines and metrics ----

TEST(ParagraphMetrics, FirstAndLastBaselines) {
    Paragraph p("one");
    // Half of the extra 14.4 − 12 = 2.4 pt lies above the text, and the ascent is 0.8 × 12 = 9.6,
    // so the baseline is 1.2 + 9.6 = 10.8.
    EXPECT_EQ(p.first_baseline(whole_pts(100)), milli(10800));
    EXPECT_EQ(p.last_baseline(whole_pts(100)), milli(10800));
    // Three lines of 14.4 pt: 10.8 + 2 × 14.4.
    Paragraph three("a\nb\nc");
    EXPECT_EQ(three.last_baseline(whole_pts(100)), milli(39600));
    // Emphasis marks above add their extra space above every line.
    Paragraph marked("a\nb\nc\nd\ne");
    marked.content.style.edit().text_emphasis = true;
    marked.content.style.edit().line_height = whole_pts(14);
    marked.content.style.edit().line_height_normal = false;
    const auto [above, below] = text_style_vertical_metrics(nullptr, marked.content.style);
    ASSERT_GT(above, Pt{});
    ASSERT_EQ(below, Pt{});
    // A + b + H + 3 × pitch, with b = 9.6 + (14 − 12) / 2 and H = pitch = 14 + A.
    const std::int64_t a = above.thousandths();
    // Four lines stand above the fifth: the first with H and three more with the pitch. Within the
    // fifth line the space for the marks comes before its baseline, which adds the leading A + b.
    EXPECT_EQ(marked.last_baseline(whole_pts(100)), milli(a + 10600 + (14000 + a) + 3 * (14000 + a)));
    Paragraph vertical("a");
    vertical.content.style.edit().writing_mode = core::WritingMode::VerticalLr;
    EXPECT_FALSE(vertical.first_baseline(whole_pts(100)));
    EXPECT_FALSE(vertical.x_height(whole_pts(100)));
}

TEST(ParagraphMetrics, InlineBaselineOddPixelLeading) {
    Paragraph p("x");
    p.content.style.edit().line_height = whole_pts(12);
    p.content.style.edit().line_height_normal = false;
    const Pt first = *p.first_baseline(whole_pts(100));
    EXPECT_EQ(p.inline_baseline(whole_pts(100)), first);  // not snapped
    // The shift needs a computed style. The ascent and descent then take 13 + 4 = 17 pixels
    // against 16 in the 12 pt line, and the baseline moves down by one pixel of 0.75 pt. A 14.4 pt
    // line has room for both, and nothing moves.
    p.content.style.edit().from_computed_style = true;
    // a = 9.6 → 9.75, d = 2.4 → 3.0: one pixel more than the 12 pt line.
    EXPECT_EQ(p.inline_baseline(whole_pts(100)), *p.first_baseline(whole_pts(100)) + milli(750));
    p.content.style.edit().line_height = milli(14400);
    EXPECT_EQ(p.inline_baseline(whole_pts(100)), *p.first_baseline(whole_pts(100)));
}

TEST(ParagraphMetrics, XHeightAscentDescentAndExtents) {
    // Without the css flag the values are plain shares of the size: 0.5, 0.8 and 0.2. With it they
    // become whole pixels of 0.75 pt, but not all in the same way. At 12.5 pt the x-height 6.25
    // goes up to 6.75, the ascent 10 goes to the nearest pixel, 9.75, and the descent 2.5 goes up
    // to 3.
    struct Case {
        std::int64_t size;
        bool css;
        std::int64_t x_height, ascent, descent;
    };
    const Case cases[] = {
        {12000, false, 6000, 9600, 2400}, {13000, false, 6500, 10400, 2600}, {13000, true, 6750, 10500, 3000},
        {12500, true, 6750, 9750, 3000},  {12000, true, 6000, 9750, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size << " " << c.css);
        Paragraph p("x");
        p.content.style.edit().font_size = milli(c.size);
        p.content.style.edit().from_computed_style = c.css;
        EXPECT_EQ(p.x_height(whole_pts(100)), milli(c.x_height));
        EXPECT_EQ(p.font_ascent_descent(whole_pts(100)), (PtPair{milli(c.ascent), milli(c.descent)}));
    }
    Paragraph one("x");
    EXPECT_EQ(one.first_line_extent(whole_pts(100)), milli(2400));
    one.content.style.edit().line_height = whole_pts(10);
    one.content.style.edit().line_height_normal = false;
    // A 10 pt line is lower than its 12 pt text, and the extent then is 0 and not negative. Text
    // of more than one line has no such value at all.
    EXPECT_EQ(one.first_line_extent(whole_pts(100)), Pt{});
    EXPECT_FALSE(Paragraph("a\nb").first_line_extent(whole_pts(100)));

    Paragraph empty("");
    empty.content.style.edit().letter_spacing = whole_pts(2);
    EXPECT_FALSE(empty.last_line_baseline());
    Paragraph spaced("ab");
    spaced.content.style.edit().letter_spacing = whole_pts(2);
    // The result is the 2 pt of letter spacing; for an empty text there is no value, whatever the
    // spacing.
    EXPECT_EQ(spaced.last_line_baseline(), whole_pts(2));
}

TEST(ParagraphMetrics, Multiline) {
    Paragraph p("a\nb");
    // Two lines alone are not enough: the answer is true only once fractional_line_height is on,
    // and a first-line style makes it false again.
    EXPECT_FALSE(p.is_multiline(whole_pts(100)));
    p.fractional_line_height = true;
    EXPECT_TRUE(p.is_multiline(whole_pts(100)));
    p.content.first_line_style = CountedPtr<FirstLineStyle>::make();
    EXPECT_FALSE(p.is_multiline(whole_pts(100)));
}

// ---- intrinsic widths (0.6 em per character without a registry: 7.2 pt at 12 pt) ----

TEST(ParagraphWidths, NaturalAndMinContent) {
    // Collapsed spaces count as one, even at the ends: "  ab " measures as four characters, 28.8
    // pt. The natural width is the widest line between forced breaks, so "cd efg" decides with
    // 43.2. The least width is the widest piece that cannot be broken; a line may break after a
    // hyphen, so "well-known" needs five characters, 36 pt. Without wrapping the spaces are not
    // collapsed, and both widths are equal. BreakAll brings the least width down to one character.
    struct Case {
        const char* text;
        bool no_wrap, preserve;
        core::WordBreak word_break;
        std::int64_t natural, min;
    };
    const Case cases[] = {
        {"ab  cd", false, false, core::WordBreak::Normal, 36000, 14400},
        {"  ab ", false, false, core::WordBreak::Normal, 28800, 14400},
        {"ab\ncd efg", false, false, core::WordBreak::Normal, 43200, 21600},
        {"", false, false, core::WordBreak::Normal, 0, 0},
        {"\n\n", false, false, core::WordBreak::Normal, 0, 0},
        {"  ab  ", true, false, core::WordBreak::Normal, 43200, 43200},
        // Preserved spaces still let the lines wrap after them: the least width is the widest run without one.
        {" ab", false, true, core::WordBreak::Normal, 21600, 14400},
        {"abc  de", false, true, core::WordBreak::Normal, 50400, 21600},
        {"well-known fact", false, false, core::WordBreak::Normal, 108000, 36000},
        {"ab- c", false, false, core::WordBreak::Normal, 36000, 21600},
        {"ab c", false, false, core::WordBreak::BreakAll, 28800, 7200},
        {"ab c", false, true, core::WordBreak::BreakAll, 28800, 7200},
        // A no-break space stays inside its word.
        {"10\u00A0km", false, false, core::WordBreak::Normal, 36000, 36000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Paragraph p(c.text);
        p.content.no_wrap = c.no_wrap;
        p.content.preserve_spaces = c.preserve;
        p.content.style.edit().word_break = c.word_break;
        EXPECT_EQ(p.natural_width(), milli(c.natural));
        // The width passed in is 0 and does not limit the result, which equals the natural width.
        // Likewise the widest unbreakable piece equals the least width in each of these cases.
        EXPECT_EQ(p.max_content_width(Pt{}), milli(c.natural));
        EXPECT_EQ(p.min_content_width(Pt{}), milli(c.min));
        EXPECT_EQ(p.max_unbreakable_width(Pt{}), milli(c.min));
    }
}

TEST(ParagraphWidths, VerticalAndFirstLine) {
    Paragraph v("abc");
    v.content.style.edit().writing_mode = core::WritingMode::VerticalRl;
    v.content.style.edit().line_height = milli(500);
    v.content.style.edit().line_height_normal = false;
    // In vertical text the width is the line height, whatever the number of characters, and at
    // least 1 pt: 0.5 counts as 1, while 14.4 is taken as it is.
    EXPECT_EQ(v.natural_width(), whole_pts(1));
    v.content.style.edit().line_height = milli(14400);
    EXPECT_EQ(v.natural_width(), milli(14400));

    Paragraph p("ab cd");
    auto first = CountedPtr<FirstLineStyle>::make();
    first->style.font_size = whole_pts(24);
    p.content.first_line_style = first;
    EXPECT_EQ(p.natural_width(), milli(72000));  // the whole text at 24 pt
    p.set_drop_cap(DropCap{});
    EXPECT_EQ(p.natural_width(), milli(72000));  // a drop cap keeps the first line in its own style
}

}  // namespace
}  // namespace quirewell::flowable
