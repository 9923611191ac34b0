// Word widths remembered across paragraphs never change a layout: every style that measures differently lays its
// text out exactly as it does with nothing remembered, whatever was measured before it on the thread.
#include "flowable/word_width_memo.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dejavu_registry.h"
#include "flowable/line_layout.h"
#include "flowable/paragraph.h"
#include "flowable/text_line.h"

namespace quirewell::flowable {
namespace {

using core::Pt;

struct Case {
    const char* name;
    std::function<void(core::TextStyle&)> edit;
    bool registered = true;  // false: measured without a registry (estimated widths)
};

TEST(WordWidthMemo, LayoutsMatchFreshOnesWhateverWasMeasuredBefore) {
    const auto registry = test_fonts::dejavu_registry();
    if (!registry) GTEST_SKIP() << "DejaVu Sans is not installed";
    const SharedFontRegistry fonts = registry;
    // Kerned pairs, a soft hyphen, a non-ASCII word, a word the face lacks and a repeated word.
    const std::string text =
        "Wolf AVA overwhelmingly To x co\u00ADoperate na\u00EFve \u4E2D\u6587 Wolf AVA Type yesterday Wolf";
    const Case cases[] = {
        {"base", [](core::TextStyle&) {}},
        {"larger", [](core::TextStyle& s) { s.font_size = Pt::from_int(13); }},
        {"letter-spacing", [](core::TextStyle& s) { s.letter_spacing = Pt::from_int(1); }},
        {"word-spacing", [](core::TextStyle& s) { s.word_spacing = Pt::from_int(2); }},
        {"no kerning", [](core::TextStyle& s) { s.kerning = false; }},
        {"no ligatures", [](core::TextStyle& s) { s.standard_ligatures = false; }},
        {"small caps", [](core::TextStyle& s) { s.small_caps = true; }},
        {"unregistered family", [](core::TextStyle& s) { s.font_family = core::SharedText(std::string("Nope")); }},
        {"no registry", [](core::TextStyle&) {}, false},
    };
    auto paragraph = [&](const Case& c) {
        core::TextStyle style;
        style.font_family = core::SharedText(std::string(fonts->fonts()[0].name));
        style.font_size = Pt::from_int(11);
        c.edit(style);
        return ParagraphText::make(text, std::move(style), c.registered ? fonts : nullptr);
    };
    const Pt widths[] = {Pt::from_int(70), Pt::from_int(150)};
    // What each case answers on its own: its lines at both widths and each word's natural width.
    auto answers = [&](const Case& c) {
        std::vector<std::string> out;
        for (const Pt width : widths) {
            const ParagraphText p = paragraph(c);  // fresh caches: only the thread's memo carries over
            for (const LineRecord& line : *layout_paragraph_text(p, width)) {
                out.push_back(line.text + " " + std::to_string(line.width.thousandths()) + " " +
                              std::to_string(line.extent.thousandths()));
            }
        }
        const ParagraphText p = paragraph(c);
        for (const std::string_view word : {"Wolf", "AVA", "na\u00EFve", "\u4E2D\u6587", "co\u00ADoperate"}) {
            const std::optional<Pt> w = single_word_natural_width(p, word);
            out.push_back(std::string(word) + " " + (w ? std::to_string(w->thousandths()) : "-"));
            out.push_back("run " + std::to_string(text_run_width(p, word).thousandths()));
        }
        return out;
    };
    std::vector<std::vector<std::string>> alone;
    for (const Case& c : cases) {
        release_word_line_layouts();
        alone.push_back(answers(c));
    }
    // Then one after another, forwards and backwards, with everything measured before still remembered.
    release_word_line_layouts();
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t k = 0; k < std::size(cases); ++k) {
            const std::size_t i = pass == 0 ? k : std::size(cases) - 1 - k;
            SCOPED_TRACE(::testing::Message() << cases[i].name << " pass " << pass);
            EXPECT_EQ(answers(cases[i]), alone[i]);
        }
    }
    release_word_line_layouts();
}

// A line's width is summed from its remembered words where the whole line would be measured as those words: it is
// always the width the line's text measures whole, in a paragraph with nothing remembered.
TEST(WordWidthMemo, LineWidthsAreThoseOfTheWholeLines) {
    const auto registry = test_fonts::dejavu_registry();
    if (!registry) GTEST_SKIP() << "DejaVu Sans is not installed";
    const SharedFontRegistry fonts = registry;
    const char* const texts[] = {
        "Wolf AVA To. Type yesterday Wolf LT Wave, Tower. AVATAR",      // kerned pairs inside words
        "office fluffy affine fjord efficient ffi fl",                  // ligatures
        "na\u00EFve caf\u00E9 \u00C5ngstr\u00F6m \u0141\u00F3d\u017A Wolf",  // Latin beyond ASCII
        "12 345 Wolf 6789 (x) -- AVA",                                  // words with no letter: shaped whole
        "Wolf\u00A0AVA To\u00A0Type Wolf AVA",                          // no-break spaces
        "x Pneumonoultramicroscopicsilicovolcanoconiosisandmoreletterstoo Wolf AVA",  // a word past 64 bytes
        "co\u00ADoperate Wolf \u4E2D\u6587 AVA",                          // soft hyphen, a face without the word
    };
    const Case styles[] = {
        {"base", [](core::TextStyle&) {}},
        {"no kerning", [](core::TextStyle& s) { s.kerning = false; }},
        {"no ligatures", [](core::TextStyle& s) { s.standard_ligatures = false; }},
        {"letter-spacing", [](core::TextStyle& s) { s.letter_spacing = core::pt_from_milli(700); }},
        {"word-spacing", [](core::TextStyle& s) { s.word_spacing = Pt::from_int(3); }},
        {"odd size", [](core::TextStyle& s) { s.font_size = core::pt_from_milli(10'333); }},
    };
    release_word_line_layouts();
    for (const Case& c : styles) {
        for (const char* text : texts) {
            for (const Pt width : {Pt::from_int(60), Pt::from_int(140), Pt::from_int(600)}) {
                SCOPED_TRACE(::testing::Message() << c.name << " | " << text << " | " << width.thousandths());
                auto paragraph = [&]() {
                    core::TextStyle style;
                    style.font_family = core::SharedText(std::string(fonts->fonts()[0].name));
                    style.font_size = Pt::from_int(11);
                    c.edit(style);
                    return ParagraphText::make(text, std::move(style), fonts);
                };
                const ParagraphText laid = paragraph();
                for (const LineRecord& line : *layout_paragraph_text(laid, width)) {
                    SCOPED_TRACE(line.text);
                    const ParagraphText fresh = paragraph();
                    EXPECT_EQ(line.width, text_run_width(fresh, line.text));
                }
            }
        }
    }
    release_word_line_layouts();
}

}  // namespace
}  // namespace quirewell::flowable
