// Footnote calls and records, the first-letter split, and footnotes found in a built story.
#include <gtest/gtest.h>

#include <string>

#include "flowable/paragraph.h"
#include "story/first_letter.h"
#include "story/footnote_convert.h"
#include "story/text_convert.h"
#include "story_fixture.h"

namespace quirewell::story {
namespace {

using core::Pt;

// The first piece takes any leading spaces, the punctuation before the letter, the letter, and the
// punctuation right after it: "  ...A, then" splits into "  ...A," and " then". Text with no
// letter, such as spaces, dots or nothing, gives no split at all.
TEST(FirstLetter, SplitTakesPunctuationAroundTheLetter) {
    struct Case {
        std::string_view text;
        std::optional<std::string_view> letter;
        std::string_view rest;
    };
    // The curly quotes and accented letters take more than one byte in UTF-8, so these cases also
    // show that the cut falls between characters and not inside one.
    const Case cases[] = {
        {"Hello world", "H", "ello world"},
        {"\u201cQuoted\u201d word", "\u201cQ", "uoted\u201d word"},
        {"  ...A, then", "  ...A,", " then"},
        {"I. One", "I.", " One"},
        {"\u00e9t\u00e9", "\u00e9", "t\u00e9"},
        {"   ", std::nullopt, ""},
        {"...", std::nullopt, ""},
        {"", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<FirstLetterSplit> split = split_first_letter(c.text);
        ASSERT_EQ(split.has_value(), c.letter.has_value());
        // Without a split there is nothing to compare, so the rest given for those cases is not
        // looked at.
        if (!split) continue;
        EXPECT_EQ(split->letter, *c.letter);
        EXPECT_EQ(split->rest, c.rest);
        // Joined again, the two pieces must give the input back, so no character is dropped or
        // repeated at the cut.
        EXPECT_EQ(split->letter + split->rest, std::string(c.text));
    }
}

// The letter style starts as a copy of the block's and one property is changed, so that property
// alone decides whether a cap is made. With identical styles the paragraph keeps its whole text.
// Otherwise the first letter moves out of the text into the cap.
TEST(FirstLetter, AppliesOnlyWhenItChangesTheLook) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, as the lambdas in the table capture nothing.
        void (*change)(style::ComputedStyle&);
        std::optional<std::string_view> cap;  // none: no cap, the text whole
        std::string_view rest;
        // Not compared when no cap is expected, because the loop moves on before reaching it.
        std::uint32_t lines;
    };
    // The uppercase case expects the cap's text already transformed to "L" while the rest stays in
    // lower case. In the last case the second number is 0, yet the cap still occupies one line.
    const Case cases[] = {
        {"identical", [](style::ComputedStyle&) {}, std::nullopt, "lorem ipsum", 0},
        {"colour", [](style::ComputedStyle& s) { s.color = core::Color{1.0f, 0.0f, 0.0f}; }, "l", "orem ipsum", 1},
        {"uppercase", [](style::ComputedStyle& s) { s.text_transform = style::TextTransform::Uppercase; }, "L",
         "orem ipsum", 1},
        {"initial-letter 3", [](style::ComputedStyle& s) { s.rare().initial_letter = style::InitialLetterValue{3, 3}; },
         "l", "orem ipsum", 3},
        {"sink 0", [](style::ComputedStyle& s) { s.rare().initial_letter = style::InitialLetterValue{2, 0}; }, "l",
         "orem ipsum", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        style::ComputedStyle block;
        block.font_size = Pt::from_int(12);
        style::ComputedStyle letter = block;
        c.change(letter);
        flowable::Paragraph p = make_text_paragraph("lorem ipsum", block, "P", nullptr);
        // A null pointer stands for a pseudo-element without a style, here the first line. The
        // paragraph is changed in place, so it is made anew for each case.
        apply_first_letter_and_line(p, block, &letter, nullptr);
        if (!c.cap) {
            EXPECT_EQ(p.drop_cap(), nullptr);
            EXPECT_EQ(p.text(), "lorem ipsum");
            continue;
        }
        ASSERT_NE(p.drop_cap(), nullptr);
        EXPECT_EQ(p.drop_cap()->text, *c.cap);
        EXPECT_EQ(p.text(), c.rest);
        EXPECT_EQ(p.drop_cap()->line_count, c.lines);
        EXPECT_GT(p.drop_cap()->inset, Pt{});
        // A cap that spans several lines needs larger type to fill them. A cap on one line may
        // keep the block's size, as when only the colour differs, so it is not checked.
        if (c.lines > 1) {
            EXPECT_GT(p.drop_cap()->style.font_size, block.font_size);
        }
    }
}

// The counterpart for the first line: a style equal to the block's is not stored, so a null
// first_line_style means that the line looks like the others.
TEST(FirstLine, KeptOnlyWhenItChangesTheLook) {
    style::ComputedStyle block;
    block.font_size = Pt::from_int(12);
    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed);
        style::ComputedStyle line = block;
        if (changed) line.text_transform = style::TextTransform::Uppercase;
        flowable::Paragraph p = make_text_paragraph("lorem ipsum", block, "P", nullptr);
        apply_first_letter_and_line(p, block, nullptr, &line);
        EXPECT_EQ(p.content.first_line_style != nullptr, changed);
        EXPECT_EQ(p.text(), "lorem ipsum");  // the transform is the first line's, applied where it is laid out
    }
}

// A default call is set at four fifths of the element's size: 12pt gives 9.6pt and 13.33pt gives
// 10.664pt. The fractional line height flag is set when the result is not a whole number of
// points, so 15pt, which gives exactly 12pt, leaves it off.
TEST(FootnoteCall, DefaultCallIsFourFifthsOnTheBaseline) {
    struct Case {
        std::int64_t element_milli;
        std::int64_t call_milli;
        bool fractional;
    };
    const Case cases[] = {{12'000, 9'600, true}, {15'000, 12'000, false}, {13'330, 10'664, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element_milli);
        style::ComputedStyle style;
        style.font_size = core::pt_from_milli(c.element_milli);
        const StoryItem item = compile_footnote_call("1", style, style.font_size, FootnoteCall::Default, nullptr);
        ASSERT_EQ(item.form, StoryItem::Form::Inline);
        EXPECT_EQ(item.align, InlineVerticalAlign::baseline());
        const auto* p = dynamic_cast<const flowable::Paragraph*>(item.flowable.get());
        // The cast gives null for any other kind of flowable, so this has to hold before the
        // paragraph is read.
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->style().font_size.thousandths(), c.call_milli);
        EXPECT_TRUE(p->style().line_height_normal);
        EXPECT_TRUE(p->content.no_wrap);
        EXPECT_FALSE(p->content.preserve_spaces);
        EXPECT_FALSE(p->structure_role);
        EXPECT_EQ(p->fractional_line_height, c.fractional);
    }
}

// A styled call is not scaled: it stays at 8pt, neither four fifths of its own size nor of the
// element's 12pt. Of white-space: pre only the ban on wrapping survives, since spaces are not
// preserved. The super alignment moves the call off the baseline.
TEST(FootnoteCall, StyledCallKeepsItsSizeAndTheElementsSuperShift) {
    style::ComputedStyle call;
    call.font_size = Pt::from_int(8);
    call.white_space = style::WhiteSpace::Pre;
    call.vertical_align.kind = style::VerticalAlign::Kind::Super;
    const StoryItem item = compile_footnote_call("a", call, Pt::from_int(12), FootnoteCall::Styled, nullptr);
    const auto* p = dynamic_cast<const flowable::Paragraph*>(item.flowable.get());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->style().font_size, Pt::from_int(8));
    EXPECT_FALSE(p->content.preserve_spaces);
    EXPECT_TRUE(p->content.no_wrap);
    EXPECT_FALSE(item.align == InlineVerticalAlign::baseline());
}

// Lengths below zero become 0, and a missing thickness or spacing becomes 0 too. The maximum
// height keeps the difference between the two: missing stays missing, which is no limit, while
// -1pt becomes a limit of 0. Without an explicit flag the separator is visible when its thickness
// is above zero. An explicit flag wins either way, so 2pt with false is hidden and no thickness
// with true is visible.
TEST(FootnoteEntry, SettingsAreCopiedWithNegativeLengthsRaised) {
    struct Case {
        FootnoteSettings settings;
        std::optional<std::int64_t> max_milli;
        std::int64_t thickness_milli;
        std::int64_t spacing_milli;
        bool visible;
    };
    const Case cases[] = {
        {{}, std::nullopt, 0, 0, false},
        {{Pt::from_int(1), Pt::from_int(4), Pt::from_int(100), std::nullopt, std::nullopt}, 100'000, 1'000, 4'000,
         true},
        {{Pt::from_int(-2), Pt::from_int(-3), Pt::from_int(-1), std::nullopt, std::nullopt}, 0, 0, 0, false},
        {{Pt::from_int(2), std::nullopt, std::nullopt, std::nullopt, false}, std::nullopt, 2'000, 0, false},
        {{std::nullopt, std::nullopt, std::nullopt, std::nullopt, true}, std::nullopt, 0, 0, true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // These cases have no names, so a failure is traced by the index in the table.
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        const flowable::FootnoteEntry e =
            make_footnote_entry(c.settings, std::make_unique<flowable::Paragraph>("body"), 1, 9);
        EXPECT_EQ(e.area_max_height.has_value(), c.max_milli.has_value());
        // Only a maximum that is expected has a number to compare; the line above has already
        // checked whether one is there.
        if (c.max_milli) {
            EXPECT_EQ(e.area_max_height->thousandths(), *c.max_milli);
        }
        EXPECT_EQ(e.separator_thickness.thousandths(), c.thickness_milli);
        EXPECT_EQ(e.area_spacing.thousandths(), c.spacing_milli);
        EXPECT_EQ(e.separator_visible, c.visible);
        EXPECT_EQ(e.policy, flowable::FootnotePolicy::Line);
        EXPECT_EQ(e.display, flowable::FootnoteDisplay::Block);  // an unknown code takes the first
        ASSERT_TRUE(e.body);
    }
}

// The footnote entries of a story in document order, with their bodies' texts when they are paragraphs.
std::vector<std::string> footnote_texts(const Story& story) {
    // Only the top-level flowables are visited. A footnote deeper inside a box is counted only if
    // that box's footnotes() reports it.
    std::vector<std::string> out;
    for (const FlowablePtr& f : story)
        for (const flowable::FootnoteEntry& e : f->footnotes()) {
            // A body that is not a paragraph is recorded as "<box>", so for those entries the test
            // checks their number and kind but not their text.
            const auto* p = dynamic_cast<const flowable::Paragraph*>(e.body.get());
            out.push_back(p != nullptr ? std::string(p->text()) : std::string("<box>"));
        }
    return out;
}

// The counter runs through the whole document and does not restart in the div, so an increment of
// 2 gives 2, 4 and 6. The number and the body's text share one paragraph by default, while a
// marker with its own content makes the body another kind of flowable. An ordinary float produces
// no entry.
TEST(FootnoteElements, NumberedByTheFootnoteCounter) {
    struct Case {
        std::string_view css;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {".f { float: footnote }", {"1. One", "2. Two", "3. Three"}},
        {".f { float: footnote; counter-increment: footnote 2 }", {"2. One", "4. Two", "6. Three"}},
        {".f { float: footnote } .f::footnote-marker { content: '(' counter(footnote, lower-alpha) ') ' }",
         {"<box>", "<box>", "<box>"}},
        {".f { float: footnote; text-transform: uppercase }", {"1. ONE", "2. TWO", "3. THREE"}},
        {".f { float: left }", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.css);
        // Two calls share a paragraph and the third sits in a div on another element, so numbering
        // has to carry on across blocks and tags.
        const testing::StyledHtml doc(
            "<p>a<span class=f>One</span> b<span class=f>Two</span></p><div>c<b class=f>Three</b></div>", c.css);
        // The context holds a pointer into doc, so doc has to stay alive while the story is built.
        const StoryBuildContext context{&doc.context, nullptr};
        EXPECT_EQ(footnote_texts(build_story(*doc.document, context)), c.texts);
    }
}

}  // namespace
}  // namespace quirewell::story
