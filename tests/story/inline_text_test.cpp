#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "story/inline_coercion.h"
#include "story/inline_text.h"
#include "core/canvas.h"
#include "core/draw_command.h"
#include "flowable/css_line_box.h"
#include "flowable/collapsible_space_flowable.h"
#include "flowable/forced_line_break_flowable.h"
#include "flowable/inline_block_layout_flowable.h"
#include "flowable/inline_word.h"
#include "flowable/meta_flowable.h"
#include "flowable/paragraph.h"
#include "flowable/spacer.h"
#include "../flowable/dejavu_registry.h"

namespace quirewell::story {
namespace {

using core::Pt;
using flowable::InlineVerticalAlign;
using story::StoryItem;

// The records a flowable stands for: a compact word of inline text made into its marker and paragraph (or space),
// anything else copied.
flowable::FlowablePtr records_of(const flowable::Flowable& f) {
    if (const auto* word = dynamic_cast<const flowable::InlineWordFlowable*>(&f)) return word->materialise();
    return f.clone_box();
}

// The flowable inside a reading-layout marker; the marker must carry exactly `value`.
const flowable::Flowable& marked(const flowable::Flowable& f, std::string_view value) {
    const auto* meta = dynamic_cast<const flowable::MetaFlowable*>(&f);
    EXPECT_NE(meta, nullptr);
    if (meta == nullptr) return f;
    EXPECT_EQ(meta->pairs(), (flowable::MetaPairs{{"qw.reading.layout", std::string(value)}}));
    return meta->child();
}

// "_" per collapsible space, "/" per forced line break, "[text]" per paragraph.
std::string shape_of(const std::vector<StoryItem>& items) {
    std::string shape;
    for (const StoryItem& item : items) {
        const flowable::FlowablePtr held = records_of(*item.flowable);
        const flowable::Flowable& f = marked(*held, "inline");
        if (f.is_collapsible_space()) shape += '_';
        else if (f.forced_break_line_height()) shape += '/';
        else if (const auto* p = dynamic_cast<const flowable::Paragraph*>(&f)) shape += "[" + std::string(p->text()) + "]";
        else shape += '?';
    }
    return shape;
}

TEST(ConvertTextNodes, WordsSpacesAndBreaksByWhiteSpace) {
    using style::WhiteSpace;
    struct Case {
        std::string_view name;
        std::string_view text;
        WhiteSpace mode;
        style::TextTransform transform;
        std::string_view shape;
    };
    const Case cases[] = {
        {"words with white space around and between", "  one two\tthree \n", WhiteSpace::Normal,
         style::TextTransform::None, "_[one]_[two]_[three]_"},
        {"one word, no spaces", "word", WhiteSpace::Normal, style::TextTransform::None, "[word]"},
        {"white space only", " \n\t ", WhiteSpace::Normal, style::TextTransform::None, "_"},
        {"nothing", "", WhiteSpace::Normal, style::TextTransform::None, ""},
        {"punctuation stays with its word", "(a), b.", WhiteSpace::Normal, style::TextTransform::None,
         "[(a),]_[b.]"},
        {"a hyphenated word breaks after its hyphen", "text-bottom 3-4 -5 a-5", WhiteSpace::Normal,
         style::TextTransform::None, "[text-][bottom]_[3-4]_[-5]_[a-5]"},
        {"text-transform before the cut", "ab cd", WhiteSpace::Normal, style::TextTransform::Uppercase,
         "[AB]_[CD]"},
        {"pre-line: a line feed is a forced break", "a b\nc", WhiteSpace::PreLine, style::TextTransform::None,
         "[a]_[b]/[c]"},
        {"nowrap keeps its words in one paragraph", " a b ", WhiteSpace::NoWrap, style::TextTransform::None,
         "_[a b]_"},
        {"pre keeps every space in one paragraph", " a  b ", WhiteSpace::Pre, style::TextTransform::None,
         "[ a  b ]"},
        {"pre-wrap likewise", "a  b", WhiteSpace::PreWrap, style::TextTransform::None, "[a  b]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        style::ComputedStyle style;
        style.white_space = c.mode;
        style.text_transform = c.transform;
        const InlineVerticalAlign align = InlineVerticalAlign::baseline_shift(Pt::from_int(-3));
        const std::vector<StoryItem> items = convert_text_nodes(c.text, style, align, nullptr);
        EXPECT_EQ(shape_of(items), c.shape);
        for (const StoryItem& item : items) {
            EXPECT_EQ(item.form, StoryItem::Form::Inline);
            EXPECT_EQ(item.align, align);
        }
    }
}

TEST(ConvertTextNodes, CjkTextBreaksBetweenCharactersLikeAParagraph) {
    using core::LineBreak;
    using core::WordBreak;
    struct Case {
        std::string_view name;
        std::string_view text;
        WordBreak word_break;
        LineBreak line_break;
        std::string_view shape;
    };
    const Case cases[] = {
        {"ideographs break between each other", "\u4e2d\u6587\u5b57", WordBreak::Normal, LineBreak::Auto,
         "[\u4e2d][\u6587][\u5b57]"},
        {"and between an ideograph and a Latin letter", "ab\u4e2d\u6587cd", WordBreak::Normal, LineBreak::Auto,
         "[ab][\u4e2d][\u6587][cd]"},
        {"not before closing punctuation nor after opening", "\u4e2d\u3002\u300c\u6587\u300d", WordBreak::Normal,
         LineBreak::Auto, "[\u4e2d\u3002][\u300c\u6587\u300d]"},
        {"keep-all keeps the word whole", "\u4e2d\u6587 \u5b57", WordBreak::KeepAll, LineBreak::Auto,
         "[\u4e2d\u6587]_[\u5b57]"},
        {"small kana start a line unless strict", "\u30ad\u30e3", WordBreak::Normal, LineBreak::Auto,
         "[\u30ad][\u30e3]"},
        {"strict keeps small kana with the character before", "\u30ad\u30e3", WordBreak::Normal, LineBreak::Strict,
         "[\u30ad\u30e3]"},
        {"break-all breaks Latin words too", "abc de", WordBreak::BreakAll, LineBreak::Auto, "[a][b][c]_[d][e]"},
        {"Latin words alone do not break", "abc de", WordBreak::Normal, LineBreak::Auto, "[abc]_[de]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        style::ComputedStyle style;
        style.word_break = c.word_break;
        style.line_break = c.line_break;
        EXPECT_EQ(shape_of(convert_text_nodes(c.text, style, InlineVerticalAlign{}, nullptr)), c.shape);
    }
}

// The byte offsets inside `text` (a text without white space) where its items meet: where a line may break.
std::vector<std::size_t> break_offsets(const std::vector<StoryItem>& items) {
    std::vector<std::size_t> offsets;
    std::size_t at = 0;
    for (const StoryItem& item : items) {
        const flowable::FlowablePtr held = records_of(*item.flowable);
        const auto* p = dynamic_cast<const flowable::Paragraph*>(&marked(*held, "inline"));
        EXPECT_NE(p, nullptr);
        if (p == nullptr) return offsets;
        if (at > 0) offsets.push_back(at);
        at += p->text().size();
    }
    return offsets;
}

TEST(ConvertTextNodes, UrlsBreakAfterTheQueryMarkNotAfterASolidus) {
    struct Case {
        std::string_view text;
        std::vector<std::size_t> offsets;
    };
    // Where the lines of a narrow box break (the "?" cases as headless Chromium breaks them).
    const Case cases[] = {
        {"https://example.com/search?query=long&page=2", {27}},
        {"example.org/a/b/c/index.html", {}},
        {"a?b", {2}},
        {"x?1", {2}},
        {"a?(b)", {2}},
        {"a?#top", {2}},
        {"?abc", {1}},
        {"a??b", {3}},
        {"what?", {}},
        {"a?/b", {}},
        {"a?!b", {}},
        {"a?.b", {}},
        {"a?)b", {}},
        {"a?\"b\"", {}},
        {"a?-b", {}},
        {"a?|b", {}},
        {"wow!yes", {}},
        {"2023/10/12", {}},
        {"text-bottom?x", {5, 12}},
        {"a?\u00e9t\u00e9", {2}},
        {"a?\u0301b", {}},
        {"a?\u300d", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        style::ComputedStyle style;
        EXPECT_EQ(break_offsets(convert_text_nodes(c.text, style, InlineVerticalAlign{}, nullptr)), c.offsets);
    }
}

TEST(ConvertTextNodes, WordsAreSpansWithoutIndentOrLineCaches) {
    style::ComputedStyle style;
    style.text_indent = core::CssLength::absolute(Pt::from_int(20));
    style.text_align = core::TextAlign::Justify;
    const std::vector<StoryItem> items = convert_text_nodes("alpha beta", style, InlineVerticalAlign{}, nullptr);
    ASSERT_EQ(items.size(), 3u);
    const flowable::FlowablePtr held_a = records_of(*items[0].flowable);
    const flowable::FlowablePtr held_b = records_of(*items[2].flowable);
    const auto& a = dynamic_cast<const flowable::Paragraph&>(marked(*held_a, "inline"));
    const auto& b = dynamic_cast<const flowable::Paragraph&>(marked(*held_b, "inline"));
    for (const flowable::Paragraph* p : {&a, &b}) {
        ASSERT_TRUE(p->structure_role);
        EXPECT_EQ(*p->structure_role, "Span");
        EXPECT_EQ(p->content.style->text_indent, core::CssLength::absolute(Pt{}));
        EXPECT_EQ(p->text_align, std::uint8_t(flowable::LineAlign::Left));
    }
    // A line cache is keyed by width alone, so the words keep none (their layouts go to the thread's word
    // slots); the width cache is keyed by the text and is shared.
    EXPECT_EQ(a.content.line_cache, nullptr);
    EXPECT_EQ(b.content.line_cache, nullptr);
    EXPECT_EQ(a.content.width_cache, b.content.width_cache);
    // The words of one text node hold one style between them, and changing one word's style leaves the other's.
    EXPECT_EQ(&a.content.style.get(), &b.content.style.get());
    flowable::Paragraph changed = a;
    changed.content.style.edit().font_size = Pt::from_int(40);
    EXPECT_NE(&changed.content.style.get(), &b.content.style.get());
    EXPECT_EQ(b.content.style->font_size, a.content.style->font_size);
    EXPECT_NE(b.content.style->font_size, Pt::from_int(40));
    // Each word measures as itself, and again as itself after the other one.
    const Pt wide = Pt::from_int(1000);
    const Pt a_width = a.wrap(wide, wide).width;
    EXPECT_LT(a_width, flowable::Paragraph(std::string("alpha beta")).wrap(wide, wide).width);
    EXPECT_NE(b.wrap(wide, wide).width, a_width);
    EXPECT_EQ(a.wrap(wide, wide).width, a_width);
}

// Text nodes in equal styles (the words of every paragraph of a document) hold one style between them, while
// their width caches, which also group the words of one text for drawing, stay their own; a bold text does not
// take the plain style.
TEST(ConvertTextNodes, TextsInEqualStylesShareOneStyle) {
    style::ComputedStyle plain;
    style::ComputedStyle bold;
    bold.font_weight = 700;
    std::vector<flowable::FlowablePtr> held;
    auto word = [&](const std::vector<StoryItem>& items) -> const flowable::Paragraph& {
        held.push_back(records_of(*items.front().flowable));
        return dynamic_cast<const flowable::Paragraph&>(marked(*held.back(), "inline"));
    };
    const std::vector<StoryItem> one = convert_text_nodes("alpha beta", plain, InlineVerticalAlign{}, nullptr);
    const std::vector<StoryItem> strong = convert_text_nodes("gamma", bold, InlineVerticalAlign{}, nullptr);
    const std::vector<StoryItem> two = convert_text_nodes("delta", plain, InlineVerticalAlign{}, nullptr);
    EXPECT_EQ(&word(one).content.style.get(), &word(two).content.style.get());
    EXPECT_NE(word(one).content.width_cache, word(two).content.width_cache);
    EXPECT_NE(&word(one).content.style.get(), &word(strong).content.style.get());
    EXPECT_EQ(word(strong).content.style->font_weight, 700);
    EXPECT_NE(word(two).content.style->font_weight, 700);
}

// While a story build's scope is open, a text takes the word paragraph of an earlier text only when their style
// records are equal in value and their registries the same: texts in styles that differ anywhere (late fields
// such as widows included), and a style record made anew at the address of an earlier one, get words as a text
// converted alone gets them.
TEST(ConvertTextNodes, WordsOfAnEarlierTextOnlyForAnEqualStyleAndRegistry) {
    const std::shared_ptr<const font::FontRegistry> dejavu = flowable::test_fonts::dejavu_registry();
    style::ComputedStyle plain;
    style::ComputedStyle bold;
    bold.font_weight = 700;
    style::ComputedStyle spaced;
    spaced.letter_spacing = Pt::from_int(2);
    style::ComputedStyle widows;
    widows.widows = 5;
    std::optional<style::ComputedStyle> slot;  // two records at one address, one after the other
    slot.emplace();
    slot->word_spacing = Pt::from_int(3);
    const style::ComputedStyle word_spaced = *slot;
    // Records held shared, passed as their texts' owners: found again by the record, never for another registry
    // or for a record that is not the one converted.
    const style::SharedComputedStyle shared_plain = std::make_shared<const style::ComputedStyle>(plain);
    const style::SharedComputedStyle shared_bold = std::make_shared<const style::ComputedStyle>(bold);
    struct Text {
        const style::ComputedStyle* style;
        flowable::SharedFontRegistry fonts;
        const style::SharedComputedStyle* owner = nullptr;
    };
    std::vector<Text> texts = {{&plain, nullptr},
                               {shared_bold.get(), nullptr, &shared_bold},
                               {shared_plain.get(), nullptr, &shared_plain},
                               {&spaced, nullptr, &shared_plain},  // not the owner's record
                               {&widows, nullptr},
                               {shared_plain.get(), dejavu, &shared_plain},
                               {&bold, nullptr},
                               {&*slot, nullptr}};
    // What each word paragraph is made of, as its own text and the style answers it gives.
    auto word_of = [](const std::vector<StoryItem>& items) {
        const flowable::FlowablePtr held = records_of(*items.front().flowable);
        const auto& p = dynamic_cast<const flowable::Paragraph&>(marked(*held, "inline"));
        return std::make_tuple(p.content.style.get(), p.breaks, p.text_align, p.registry());
    };
    std::vector<decltype(word_of({}))> alone;
    for (const Text& t : texts) alone.push_back(word_of(convert_text_nodes("alpha beta", *t.style, {}, t.fonts)));
    {
        const WordPrototypeScope scope;
        for (std::size_t pass = 0; pass < 2; ++pass) {
            for (std::size_t i = 0; i < texts.size(); ++i) {
                SCOPED_TRACE(::testing::Message() << "pass " << pass << " text " << i);
                EXPECT_EQ(word_of(convert_text_nodes("alpha beta", *texts[i].style, {}, texts[i].fonts,
                                                     texts[i].owner)),
                          alone[i]);
            }
            slot.emplace();  // a bold record where the word-spaced one was
            slot->font_weight = 700;
            texts.back().style = &*slot;
            alone.back() = alone[1];
        }
        slot.emplace(word_spaced);
        EXPECT_EQ(std::get<0>(word_of(convert_text_nodes("gamma", *slot, {}, nullptr))).word_spacing,
                  Pt::from_int(3));
    }
    // Closed, the scope keeps nothing: a text is converted as before.
    EXPECT_EQ(word_of(convert_text_nodes("alpha beta", spaced, {}, nullptr)), alone[3]);
}

// "{...}" per glued run, the shape of its items inside.
std::string run_shape(const std::vector<StoryItem>& items) {
    std::string shape;
    for (const StoryItem& item : items) {
        if (const auto* run = dynamic_cast<const flowable::InlineBlockLayoutFlowable*>(item.flowable.get())) {
            EXPECT_TRUE(run->no_wrap());
            shape += "{";
            for (const flowable::InlineItem& inner : run->items()) {
                const flowable::FlowablePtr held = records_of(*inner.child);
                const auto* meta = dynamic_cast<const flowable::MetaFlowable*>(held.get());
                const auto* p = meta ? dynamic_cast<const flowable::Paragraph*>(&meta->child()) : nullptr;
                shape += p ? "[" + std::string(p->text()) + "]" : "?";
            }
            shape += "}";
            continue;
        }
        std::vector<StoryItem> one;
        one.push_back(StoryItem::inline_item(item.flowable->clone_box(), item.align));
        shape += shape_of(one);
    }
    return shape;
}

TEST(KeepTouchingTextTogether, RunsOfTextWithoutSpacesBecomeOneWord) {
    struct Case {
        std::string_view name;
        std::vector<std::string_view> texts;  // one text node each, side by side
        std::string_view shape;
    };
    const std::vector<Case> cases = {
        {"words across two seams", {"foo", "bar baz", "qux"}, "{[foo][bar]}_{[baz][qux]}"},
        {"spaces at the seams keep the words apart", {"a ", "b", " c"}, "[a]_[b]_[c]"},
        {"three texts in one word", {"a", "b", "c"}, "{[a][b][c]}"},
        {"a hyphen at a seam is where the word may break", {"text-", "bottom"}, "[text-][bottom]"},
        {"so is a query mark before the query", {"search?", "q=1"}, "[search?][q=1]"},
        {"but not before a solidus", {"a?", "/b"}, "{[a?][/b]}"},
        {"hyphenated parts stay apart, the seam after them glues", {"half-", "way", "s"}, "[half-]{[way][s]}"},
        {"a forced break between texts", {"a", "\n", "b"}, "[a]/[b]"},
        {"ideographs break without spaces", {"\u4e2d", "\u6587"}, "[\u4e2d][\u6587]"},
        {"one text alone", {"word"}, "[word]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        style::ComputedStyle style;
        style.white_space = style::WhiteSpace::PreLine;
        std::vector<StoryItem> items;
        for (std::string_view text : c.texts) {
            for (StoryItem& item : convert_text_nodes(text, style, InlineVerticalAlign{}, nullptr))
                items.push_back(std::move(item));
        }
        EXPECT_EQ(run_shape(keep_touching_text_together(std::move(items))), c.shape);
    }
}

// The text form of every command that paints text, in order.
std::vector<std::string> text_commands(const core::Canvas& canvas) {
    std::vector<std::string> out;
    for (const core::DrawCommand& c : canvas.commands()) {
        const std::string_view name = core::command_name(c);
        if (name.find("String") == std::string_view::npos && name.find("GlyphRun") == std::string_view::npos)
            continue;
        std::string form;
        core::append_text_form(form, c);
        out.push_back(std::move(form));
    }
    return out;
}

TEST(MixedLinesDraw, WordsOfOneTextPaintWhereTheyWerePlacedWithOneWrapperPerRun) {
    const auto registry = flowable::test_fonts::dejavu_registry();
    if (!registry) GTEST_SKIP() << "DejaVu Sans is not installed";
    const flowable::SharedFontRegistry fonts = registry;
    style::ComputedStyle style;
    style::ComputedStyle bold = style;
    bold.font_weight = 700;
    std::vector<StoryItem> items = convert_text_nodes("Kerning AVA To ", style, InlineVerticalAlign{}, fonts);
    for (StoryItem& item : convert_text_nodes("bold", bold, InlineVerticalAlign{}, fonts)) items.push_back(std::move(item));
    for (StoryItem& item : convert_text_nodes(" Ty wave after wave of words", style, InlineVerticalAlign{}, fonts))
        items.push_back(std::move(item));
    std::vector<StoryItem> lines;
    coerce_inline_item(lines, std::move(items), InlineCoercion{InlineVerticalAlign{}, &style, fonts, true});
    std::vector<flowable::InlineItem> inline_items;
    for (StoryItem& item : lines) inline_items.push_back(flowable::InlineItem{std::move(item.flowable), item.align});
    const flowable::InlineBlockLayoutFlowable context(std::move(inline_items), std::nullopt, false, true, false);
    const Pt width = Pt::from_int(120);
    const flowable::InlineLayout layout = flowable::inline_block_layout(context, width);
    ASSERT_GE(layout.lines.size(), 2u);

    // Drawn as the context draws them: runs of words together.
    core::Canvas together(Pt::from_int(600), Pt::from_int(800));
    context.draw(together, Pt::from_int(10), Pt::from_int(20), width, Pt::from_int(800));
    // Drawn one box at a time, each where its line puts it (every box here sits on the line's baseline).
    core::Canvas apart(Pt::from_int(600), Pt::from_int(800));
    Pt top = Pt::from_int(20);
    for (const flowable::InlineLine& line : layout.lines) {
        for (const flowable::InlineBox& box : line.boxes) {
            const Pt dy = *line.baseline - *box.inline_baseline;
            context.items()[box.item_index].child->draw(apart, Pt::from_int(10) + box.x, top + dy, box.width,
                                                        box.height);
        }
        top += line.height;
    }
    // The same text at the same places, word for word; drawn together, a word takes the space after it along
    // (it paints nothing, and the page's text keeps its spaces).
    std::vector<std::string> joined = text_commands(together);
    std::size_t spaced = 0;
    for (std::string& form : joined) {
        const std::size_t at = form.rfind(" \" }");
        if (at != std::string::npos && at + 4 == form.size()) {
            form.erase(at, 1);
            ++spaced;
        }
    }
    EXPECT_EQ(joined, text_commands(apart));
    // "Kerning", "AVA", "To" (the space before "bold" is drawn with it), "Ty", "wave", "after", "wave".
    EXPECT_EQ(spaced, 7u);
    EXPECT_FALSE(text_commands(together).empty());
    // One reading marker per run instead of one per word and space.
    const auto markers = [](const core::Canvas& canvas) {
        std::size_t n = 0;
        for (const core::DrawCommand& c : canvas.commands()) {
            if (const auto* meta = c.get_if<core::cmd::Meta>(); meta != nullptr && meta->key == "qw.reading.layout") ++n;
        }
        return n;
    };
    EXPECT_LT(markers(together) * 3, markers(apart));
}

TEST(MarkReadingLayout, MarksEachItemByItsForm) {
    std::vector<StoryItem> items;
    items.push_back(StoryItem::block(std::make_unique<flowable::Spacer>(Pt::from_int(5), flowable::BreakProperties{})));
    items.back().set_flex_grow(2.0f);
    items.back().order = 3;
    items.push_back(StoryItem::inline_item(
        std::make_unique<flowable::Spacer>(Pt::from_int(6), flowable::BreakProperties{}),
        InlineVerticalAlign::of(InlineVerticalAlign::Kind::Top)));
    const std::vector<StoryItem> out = mark_reading_layout(std::move(items));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].form, StoryItem::Form::Block);
    EXPECT_EQ(out[0].flex_grow(), 2.0f);
    EXPECT_EQ(out[0].order, 3);
    EXPECT_EQ(marked(*out[0].flowable, "block").wrap(Pt::from_int(100), Pt::from_int(100)).height, Pt::from_int(5));
    EXPECT_EQ(out[1].align, InlineVerticalAlign::of(InlineVerticalAlign::Kind::Top));
    EXPECT_EQ(marked(*out[1].flowable, "inline").wrap(Pt::from_int(100), Pt::from_int(100)).height, Pt::from_int(6));
    EXPECT_TRUE(mark_reading_layout({}).empty());
}

}  // namespace
}  // namespace quirewell::story
