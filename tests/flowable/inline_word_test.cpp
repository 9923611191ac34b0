// A compact word of inline text answers as the records it stands for (reading marker, CSS line box, paragraph or
// collapsible space), whichever words of whichever texts and shapes were asked before it on the thread.
#include "flowable/inline_word.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/canvas.h"
#include "core/draw_command.h"
#include "dejavu_registry.h"
#include "flowable/paragraph.h"

namespace quirewell::flowable {
namespace {

using core::Pt;

Paragraph prototype(const SharedFontRegistry& fonts, Pt size) {
    Paragraph p = Paragraph(std::string()).set_font_registry(fonts).set_structure_role("Span");
    core::TextStyle style;
    style.font_family = core::SharedText(std::string(fonts->fonts()[0].name));
    style.font_size = size;
    style.line_height = size + Pt::from_int(3);
    p.content.style = style;
    p.content.line_cache = nullptr;
    p.memoise_style_metrics();
    return p;
}

// Every answer of one flowable that depends on its text, style, space or wrappers, as text.
std::string answers(const Flowable& f) {
    std::string out;
    auto pt = [&](OptionalPt v) {
        out += v ? std::to_string(v->thousandths()) : "-";
        out += ' ';
    };
    for (const Pt w : {Pt::from_int(500), Pt::from_int(14)}) {
        const Size size = f.wrap(w, Pt::from_int(500));
        pt(size.width);
        pt(size.height);
        pt(f.first_baseline(w));
        pt(f.last_baseline(w));
        pt(f.inline_baseline(w));
        pt(f.x_height(w));
        if (const OptionalPtPair ad = f.font_ascent_descent(w)) {
            pt(ad->first);
            pt(ad->second);
        }
        out += f.is_multiline(w) ? "multi " : "single ";
        out += f.split(w, Pt::from_int(20)) ? "splits " : "whole ";
    }
    pt(f.natural_width());
    pt(f.min_content_width(Pt::from_int(100)));
    pt(f.max_unbreakable_width(Pt::from_int(100)));
    pt(f.last_line_baseline());
    out += f.is_collapsible_space() ? "space " : "text ";
    // Answered by the compact word without its records: they must still agree with them.
    out += f.is_leader() ? "leader " : "-leader ";
    out += f.is_replaced() ? "replaced " : "-replaced ";
    out += f.is_positioned() ? "positioned " : "-positioned ";
    out += f.has_complex_layout() ? "complex " : "simple ";
    out += std::to_string(f.z_index()) + " " + std::to_string(f.footnotes().size()) + " ";
    pt(f.forced_break_line_height());
    out += f.has_text_decoration() ? "decorated " : "plain ";
    for (const auto& [key, value] : f.meta_attributes()) out += key + "=" + value + " ";
    core::Canvas canvas(Pt::from_int(500), Pt::from_int(500));
    f.draw(canvas, Pt::from_int(10), Pt::from_int(20), Pt::from_int(500), Pt::from_int(500));
    for (const core::DrawCommand& c : canvas.commands()) core::append_text_form(out, c);
    return out;
}

TEST(InlineWord, AnswersAsTheRecordsItStandsFor) {
    const auto registry = test_fonts::dejavu_registry();
    if (!registry) GTEST_SKIP() << "DejaVu Sans is not installed";
    const SharedFontRegistry fonts = registry;
    const auto marker = std::make_shared<const MetaPairs>(MetaPairs{{"qw.reading.layout", "inline"}});
    const auto space = std::make_shared<const CollapsibleSpaceMetrics>(
        CollapsibleSpaceMetrics{Pt::from_int(8), Pt::from_int(2), Pt::from_int(3), Pt::from_int(12), Pt::from_int(9),
                                Pt::from_int(9), Pt::from_int(5)});
    const auto small = std::make_shared<const Paragraph>(prototype(fonts, Pt::from_int(10)));
    const auto large = std::make_shared<const Paragraph>(prototype(fonts, Pt::from_int(20)));
    // Two texts of one style (their words are rebound by text alone) and one of another style.
    const InlineWordRunRef a = make_inline_word_run(small, space, marker, "Wolf AVA overwhelmingly");
    const InlineWordRunRef b = make_inline_word_run(small, space, marker, "To x");
    const InlineWordRunRef c = make_inline_word_run(large, space, marker, "Type Wolf");
    Paragraph upright = prototype(fonts, Pt::from_int(10));
    upright.content.style.edit().writing_mode = core::WritingMode::VerticalRl;  // a complex layout
    upright.memoise_style_metrics();
    const InlineWordRunRef d =
        make_inline_word_run(std::make_shared<const Paragraph>(std::move(upright)), space, marker, "Up");
    // Letter-spaced, and letter-spaced otherwise on a first line: the spacing owed after a word is that of the
    // style its metrics are taken from.
    Paragraph spaced = prototype(fonts, Pt::from_int(10));
    spaced.content.style.edit().letter_spacing = core::pt_from_milli(1500);
    const InlineWordRunRef e =
        make_inline_word_run(std::make_shared<const Paragraph>(spaced), space, marker, "Spaced out");
    FirstLineStyle first_line;
    first_line.style = spaced.content.style.get();
    first_line.style.letter_spacing = core::pt_from_milli(2250);
    spaced.content.first_line_style = CountedPtr<const FirstLineStyle>::make(first_line);
    spaced.memoise_style_metrics();
    const InlineWordRunRef f =
        make_inline_word_run(std::make_shared<const Paragraph>(std::move(spaced)), space, marker, "First line");

    std::vector<InlineWordFlowable> words;
    auto add = [&](InlineWordFlowable word, int shape) {
        if (shape >= 1) word.mark();
        if (shape == 2) word.set_line_box(false, false, true);
        if (shape == 3) word.set_line_box(true, true, false);
        words.push_back(std::move(word));
    };
    for (int shape = 0; shape < 4; ++shape) {
        add(InlineWordFlowable::word(a, 0, 4), shape);
        add(InlineWordFlowable::space(a), shape);
        add(InlineWordFlowable::word(a, 5, 3), shape);
        add(InlineWordFlowable::word(b, 0, 2), shape);
        add(InlineWordFlowable::word(c, 0, 4), shape);
        add(InlineWordFlowable::word(c, 5, 4), shape);    // a word of `a` in another style
        add(InlineWordFlowable::word(a, 9, 14), shape);  // wider than the narrow width: it breaks
        add(InlineWordFlowable::space(c), shape);
        add(InlineWordFlowable::word(d, 0, 2), shape);
        add(InlineWordFlowable::word(e, 0, 6), shape);
        add(InlineWordFlowable::word(e, 6, 0), shape);  // an empty word owes nothing
        add(InlineWordFlowable::word(f, 6, 4), shape);
    }
    std::vector<std::string> expected;
    for (const InlineWordFlowable& word : words) expected.push_back(answers(*word.materialise()));
    // Forward, backward and by stride, so every word is asked right after words of other texts and shapes.
    for (std::size_t pass = 0; pass < 3; ++pass) {
        for (std::size_t k = 0; k < words.size(); ++k) {
            const std::size_t i = pass == 0 ? k : pass == 1 ? words.size() - 1 - k : (k * 5) % words.size();
            SCOPED_TRACE(::testing::Message() << "pass " << pass << " item " << i);
            EXPECT_EQ(answers(words[i]), expected[i]);
            EXPECT_EQ(answers(*words[i].clone_box()), expected[i]);
        }
    }
    release_inline_word_chains();
    EXPECT_EQ(answers(words.front()), expected.front());
}

// The line layout's one question per item answers what the records the item stands for answer to each question
// alone, asked in any order, for words and spaces of texts that share a word paragraph but not their spaces.
TEST(InlineWord, LineAnswersAreTheRecordsAnswers) {
    const auto registry = test_fonts::dejavu_registry();
    if (!registry) GTEST_SKIP() << "DejaVu Sans is not installed";
    const SharedFontRegistry fonts = registry;
    const auto marker = std::make_shared<const MetaPairs>(MetaPairs{{"qw.reading.layout", "inline"}});
    auto metrics = [](int width) {
        return std::make_shared<const CollapsibleSpaceMetrics>(
            CollapsibleSpaceMetrics{Pt::from_int(width), Pt::from_int(2), Pt::from_int(3), Pt::from_int(12),
                                    Pt::from_int(9), Pt::from_int(9), Pt::from_int(5)});
    };
    const auto word = std::make_shared<const Paragraph>(prototype(fonts, Pt::from_int(10)));
    const InlineWordRunRef narrow = make_inline_word_run(word, metrics(3), marker, "Wolf overwhelmingly");
    const InlineWordRunRef wide = make_inline_word_run(word, metrics(8), marker, "Wolf AVA");
    std::vector<InlineWordFlowable> items;
    for (int shape = 0; shape < 3; ++shape) {
        for (InlineWordFlowable item : {InlineWordFlowable::word(narrow, 0, 4), InlineWordFlowable::space(narrow),
                                        InlineWordFlowable::word(narrow, 5, 14), InlineWordFlowable::word(wide, 0, 4),
                                        InlineWordFlowable::space(wide), InlineWordFlowable::word(wide, 5, 3)}) {
            if (shape >= 1) item.mark();
            if (shape == 2) item.set_line_box(true, false, true);
            items.push_back(std::move(item));
        }
    }
    auto text = [](OptionalPt v) { return v ? std::to_string(v->thousandths()) : std::string("-"); };
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t k = 0; k < items.size(); ++k) {
            const InlineWordFlowable& item = items[pass == 0 ? k : items.size() - 1 - k];
            const FlowablePtr records = item.materialise();
            for (const Pt w : {Pt::from_int(500), Pt::from_int(14)}) {
                SCOPED_TRACE(::testing::Message() << "pass " << pass << " item " << k << " width " << text(w));
                const InlineItemAnswers got = item.line_answers(w);
                const Size size = records->wrap(w, kUnboundedHeight);
                EXPECT_EQ(got.wrapped.width, size.width);
                EXPECT_EQ(got.wrapped.height, size.height);
                EXPECT_EQ(text(got.x_height), text(records->x_height(w)));
                EXPECT_EQ(text(got.natural_width), text(got.x_height ? records->natural_width() : std::nullopt));
                EXPECT_EQ(text(got.letter_spacing), text(records->last_line_baseline()));
                EXPECT_EQ(text(got.last_baseline), text(records->last_baseline(w)));
                EXPECT_EQ(text(got.inline_baseline), text(records->inline_baseline(w)));
                EXPECT_EQ(got.font_metrics, records->font_ascent_descent(w));
            }
        }
    }
    release_inline_word_chains();
}

// Texts whose words agree in everything but their text share one word paragraph; any difference keeps them apart.
TEST(InlineWord, SharedWordParagraphOnlyForEqualPrototypes) {
    const SharedFontRegistry fonts = test_fonts::dejavu_registry();
    const Paragraph plain = prototype(fonts, Pt::from_int(10));
    Paragraph same = plain;
    same.content.text = "other text";
    same.content.width_cache = std::make_shared<LockedCache<TextWidthCache>>();
    Paragraph continued = plain;
    continued.content.continuation = true;
    Paragraph widows = plain;
    widows.breaks.edit().widows = 5;
    Paragraph shifted = plain;
    shifted.offsets.edit().draw_y = Pt::from_int(1);

    const std::shared_ptr<const Paragraph> first = shared_word_paragraph(plain).word;
    EXPECT_TRUE(first->text().empty());
    EXPECT_EQ(first->content.line_cache, nullptr);
    EXPECT_EQ(shared_word_paragraph(same).word, first);
    for (const Paragraph* other : {&continued, &widows, &shifted}) EXPECT_NE(shared_word_paragraph(*other).word, first);
    release_inline_word_chains();
}

// Words made by the slab's worth, freed in an interleaved order and made again each keep a slot of their own: no
// two live words share one, and every word keeps its text.
TEST(InlineWord, SlabsHandOutDistinctSlotsAndTakeThemBack) {
    const auto word = std::make_shared<const Paragraph>(Paragraph(std::string()));
    const InlineWordRunRef run = make_inline_word_run(word, nullptr, nullptr, "abcdefghijklmnopqrstuvwxyz");
    auto make = [&](std::size_t i) {
        return std::make_unique<InlineWordFlowable>(InlineWordFlowable::word(run, i % 20, i % 7));
    };
    auto expect_intact = [&](const std::vector<std::unique_ptr<InlineWordFlowable>>& words,
                             const std::vector<std::size_t>& made_as) {
        std::set<const void*> slots;
        for (std::size_t k = 0; k < words.size(); ++k) {
            if (!words[k]) continue;
            EXPECT_TRUE(slots.insert(words[k].get()).second) << "slot handed out twice";
            EXPECT_EQ(words[k]->text(),
                      std::string_view("abcdefghijklmnopqrstuvwxyz").substr(made_as[k] % 20, made_as[k] % 7));
        }
    };
    constexpr std::size_t kWords = 20000;  // several slabs
    std::vector<std::unique_ptr<InlineWordFlowable>> words;
    std::vector<std::size_t> made_as;
    for (std::size_t i = 0; i < kWords; ++i) {
        words.push_back(make(i));
        made_as.push_back(i);
    }
    for (std::size_t i = 1; i < kWords; i += 2) words[i].reset();
    for (std::size_t i = 1; i < kWords; i += 4) {
        words[i] = make(i + 3);
        made_as[i] = i + 3;
    }
    expect_intact(words, made_as);
    for (std::size_t i = kWords; i-- > 0;) words[i].reset();
    // Again after every slab emptied (one is kept, the others given back).
    words.clear();
    made_as.clear();
    for (std::size_t i = 0; i < kWords / 2; ++i) {
        words.push_back(make(i + 5));
        made_as.push_back(i + 5);
    }
    expect_intact(words, made_as);
}

}  // namespace
}  // namespace quirewell::flowable
