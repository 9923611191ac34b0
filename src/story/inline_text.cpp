#include "story/inline_text.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "story/text_convert.h"
#include "core/text.h"
#include "flowable/container_flowable.h"
#include "flowable/flex_flowable.h"
#include "flowable/forced_line_break_flowable.h"
#include "flowable/inline_block_layout_flowable.h"
#include "flowable/inline_word.h"
#include "flowable/kind_cast.h"
#include "flowable/line_layout.h"
#include "flowable/meta_flowable.h"
#include "flowable/paragraph.h"
#include "flowable/table_flowable.h"
#include "unicode_data/unicode_data.h"

namespace quirewell::story {

using core::Pt;
using flowable::InlineVerticalAlign;
using story::StoryItem;

namespace {

// The metrics of one space in the prototype's style, from the answers the prototype keeps. A words' prototype
// serves as well as a fresh one-space paragraph: they differ only in indent and alignment, which no space metric
// reads, and its answers are already worked out.
flowable::CollapsibleSpaceMetrics space_metrics_of(const flowable::Paragraph& prototype) {
    const Pt any = Pt::from_int(100000);
    flowable::CollapsibleSpaceMetrics m;
    m.width = core::pt_max(flowable::text_run_width(prototype.content, " "), Pt{});
    m.height = core::pt_max(flowable::line_height_for_style(prototype.registry(), prototype.content.style), Pt{});
    m.baseline = prototype.first_baseline(any).value_or(m.height);
    m.inline_baseline = prototype.inline_baseline(any).value_or(m.baseline);
    m.x_height = prototype.x_height(any).value_or(Pt{});
    if (auto ad = prototype.font_ascent_descent(any)) {
        m.font_ascent = ad->first;
        m.font_descent = ad->second;
    } else {
        m.font_ascent = m.baseline;
        m.font_descent = m.height - m.baseline < Pt{} ? Pt{} : m.height - m.baseline;
    }
    return m;
}

// The pairs of the reading-layout marker of block and of inline items, shared by every marker.
const flowable::SharedMetaPairs& reading_pairs(StoryItem::Form form) {
    return flowable::reading_layout_pairs(form == StoryItem::Form::Block);
}

}  // namespace

flowable::CollapsibleSpaceMetrics measure_inline_text_item(const core::TextStyle& style,
                                                           const flowable::SharedFontRegistry& fonts) {
    flowable::Paragraph p = flowable::Paragraph(std::string(" ")).set_font_registry(fonts);
    p.content.style = style;
    return space_metrics_of(p);
}

namespace {

bool wraps_at_spaces(const style::ComputedStyle& style) {
    return (style.white_space == style::WhiteSpace::Normal || style.white_space == style::WhiteSpace::PreLine) &&
           style.text_wrap_mode != style::TextWrapMode::NoWrap;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether a line may break after the hyphen-minus at `i`: it follows a letter and comes before more of the word
// that is neither a digit nor another hyphen ("text-bottom" breaks; "-5", "3-4", "a-5" and "a--b" do not).
bool breaks_after_hyphen(std::string_view text, std::size_t i) {
    if (text[i] != '-' || i == 0 || i + 1 >= text.size()) return false;
    const char before = text[i - 1];
    const char after = text[i + 1];
    return is_ascii_alnum(before) && !is_ascii_digit(before) && after != ' ' && after != '\n' && after != '-' &&
           !is_ascii_digit(after);
}

// Whether a line may break after the question mark at `i` of `text`.
bool breaks_after_question_mark(std::string_view text, std::size_t i) {
    return text[i] == '?' && i + 1 < text.size() &&
           flowable::may_break_after_question_mark(core::decode_utf8_at(text, i + 1).code_point);
}

// The paragraph every word of one text node is copied from. Words carry no indent and no alignment of their own:
// the first line's indent is the element's strut, and a word's box is exactly as wide as the word.
flowable::Paragraph word_prototype(const style::ComputedStyle& style, const flowable::SharedFontRegistry& fonts) {
    flowable::Paragraph p = make_text_paragraph(std::string(), style, "Span", fonts);
    p.content.style.edit().text_indent = core::CssLength::absolute(Pt{});
    p.content.style.edit().text_indent_hanging = false;
    p.content.style.edit().text_indent_each_line = false;
    p.text_align = std::uint8_t(flowable::LineAlign::Left);
    p.text_align_last = flowable::kNoAlignLast;
    share_text_style(p.content.style);
    // Every word asks the same baselines and font metrics of the style: worked out once, shared by the copies
    // (and by the next texts of the style, whose shared word holds them already).
    p.style_metrics = flowable::shared_style_metrics(p);
    if (!p.style_metrics) p.memoise_style_metrics();
    return p;
}

// The word prototypes of the styles whose texts were converted last on this thread, while a WordPrototypeScope is
// open. A block's texts alternate between a few styles (its own, its bold and italic words) and every text node of
// a style made the same prototype again, a text style and a paragraph record each time. A prototype follows from
// the style's values and the registry alone, so the key is a copy of the style compared by value: a style record
// freed meanwhile and another made at its address cannot be mistaken for it. The address of the record an entry
// matched last only says which entry to compare first (the texts of one style record follow each other, and the
// other entries mostly differ late in the record); the comparison decides. A caller that holds the record shared
// lets the entry keep it: a frozen record kept alive is found again by identity, without comparing (a full
// comparison costs about a third of what it saves).
struct PrototypeEntry {
    std::unique_ptr<const style::ComputedStyle> style;
    flowable::SharedFontRegistry fonts;
    std::optional<flowable::Paragraph> prototype;
    const style::ComputedStyle* seen = nullptr;  // never dereferenced
    style::SharedComputedStyle owner;            // a record equal to `style`, kept alive; null when none was given
};
struct WordPrototypes {
    static constexpr std::size_t kEntries = 8;
    std::array<PrototypeEntry, kEntries> entries;
    std::size_t next = 0;  // the entry replaced next
    std::uint32_t scopes = 0;
};
thread_local WordPrototypes word_prototypes;

// The word prototype of `style`: a remembered one while a scope is open (its glyph report step taken again), else
// one made into `made`. The reference is valid until the next call on this thread.
const flowable::Paragraph& word_prototype_of(const style::ComputedStyle& style,
                                             const flowable::SharedFontRegistry& fonts,
                                             const style::SharedComputedStyle* owner,
                                             std::optional<flowable::Paragraph>& made) {
    WordPrototypes& memo = word_prototypes;
    if (memo.scopes == 0) return made.emplace(word_prototype(style, fonts));
    if (owner != nullptr && owner->get() != &style) owner = nullptr;
    const auto matches = [&](const PrototypeEntry& entry) {
        return entry.style && entry.fonts == fonts && *entry.style == style;
    };
    PrototypeEntry* found = nullptr;
    for (std::size_t k = 0; owner != nullptr && found == nullptr && k < WordPrototypes::kEntries; ++k) {
        const PrototypeEntry& entry = memo.entries[k];
        if (entry.owner.get() == &style && entry.style && entry.fonts == fonts) found = &memo.entries[k];
    }
    for (std::size_t k = 0; found == nullptr && k < WordPrototypes::kEntries; ++k) {
        if (memo.entries[k].seen == &style && matches(memo.entries[k])) found = &memo.entries[k];
    }
    for (std::size_t k = 0; found == nullptr && k < WordPrototypes::kEntries; ++k) {
        if (memo.entries[k].seen != &style && matches(memo.entries[k])) found = &memo.entries[k];
    }
    if (found != nullptr) {
        found->seen = &style;
        if (owner != nullptr) found->owner = *owner;
        // What making it again would report: an empty text has no glyphs, but an ellipsis style reports its "…".
        record_text_glyphs(fonts, found->prototype->content.style, std::string_view());
        return *found->prototype;
    }
    PrototypeEntry& entry = memo.entries[memo.next];
    entry.style.reset();  // no key without its prototype, should making it throw
    entry.prototype.emplace(word_prototype(style, fonts));
    entry.style = std::make_unique<const style::ComputedStyle>(style);
    entry.fonts = fonts;
    entry.seen = &style;
    entry.owner = owner != nullptr ? *owner : nullptr;
    memo.next = (memo.next + 1) % WordPrototypes::kEntries;
    return *entry.prototype;
}

}  // namespace

WordPrototypeScope::WordPrototypeScope() { ++word_prototypes.scopes; }

WordPrototypeScope::~WordPrototypeScope() {
    if (--word_prototypes.scopes == 0) word_prototypes = WordPrototypes{};
}

std::vector<StoryItem> convert_text_nodes(std::string_view raw, const style::ComputedStyle& style,
                                          InlineVerticalAlign align, const flowable::SharedFontRegistry& fonts,
                                          const style::SharedComputedStyle* owner) {
    std::vector<StoryItem> items;
    std::string text = normalize_whitespace(raw, style.white_space);
    if (text.empty()) return items;
    auto push = [&](flowable::FlowablePtr flowable) {
        items.push_back(StoryItem::inline_item(std::move(flowable), align));
    };
    if (preserves_spaces(style.white_space)) {
        text = apply_text_transform(text, style.text_transform);
        if (text.find('\n') == std::string::npos) {
            push(std::make_unique<flowable::Paragraph>(make_text_paragraph(std::move(text), style, "Span", fonts)));
            return mark_reading_layout(std::move(items));
        }
        // A preserved line feed is a forced line break in the element's line: a text of a line feed alone (between
        // two inline elements) breaks the line there rather than vanishing between them.
        const Pt break_height = flowable::line_height_for_style(fonts.get(), text_style_from_computed(style));
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            if (end > start)
                push(std::make_unique<flowable::Paragraph>(
                    make_text_paragraph(text.substr(start, end - start), style, "Span", fonts)));
            if (end == text.size()) break;
            push(std::make_unique<flowable::ForcedLineBreakFlowable>(break_height));
            start = end + 1;
        }
        return mark_reading_layout(std::move(items));
    }

    const bool leading = text.front() == ' ';
    const bool trailing = text.back() == ' ';
    const std::size_t first = text.find_first_not_of(' ');
    // The text without its edge spaces, read in place (a text-transform writes it anew).
    std::string_view core = first == std::string::npos
                                ? std::string_view()
                                : std::string_view(text).substr(first, text.find_last_not_of(' ') - first + 1);
    // The paragraph every word is copied from, when the text wraps at its spaces.
    std::optional<flowable::Paragraph> made;
    const flowable::Paragraph* prototype =
        wraps_at_spaces(style) ? &word_prototype_of(style, fonts, owner, made) : nullptr;
    const bool has_core = !core.empty();
    std::string transformed;
    if (has_core && style.text_transform != style::TextTransform::None) {
        transformed = apply_text_transform(core, style.text_transform);
        core = transformed;
    }
    // Every space of one text node has the same metrics: measured once, when the first one is needed.
    std::shared_ptr<const flowable::CollapsibleSpaceMetrics> space;
    // The words and spaces of a text that wraps at its spaces are compact items over one shared run.
    flowable::InlineWordRunRef run;
    if (prototype) {
        // Texts of one style share the word paragraph, its width cache and the space metrics.
        flowable::SharedInlineWord& shared = flowable::shared_word_paragraph(*prototype);
        if (!shared.space && (leading || trailing || core.find(' ') != std::string::npos)) {
            shared.space = std::make_shared<const flowable::CollapsibleSpaceMetrics>(space_metrics_of(*prototype));
        }
        space = shared.space;
        run = flowable::make_inline_word_run(shared.word, shared.space, reading_pairs(StoryItem::Form::Inline), core);
    }
    auto push_space = [&] {
        if (run) {
            push(std::make_unique<flowable::InlineWordFlowable>(flowable::InlineWordFlowable::space(run)));
            return;
        }
        if (!space) {
            space = std::make_shared<const flowable::CollapsibleSpaceMetrics>(
                prototype ? space_metrics_of(*prototype) : measure_inline_text_item(element_text_style(style), fonts));
        }
        push(std::make_unique<flowable::CollapsibleSpaceFlowable>(space));
    };
    if (leading) push_space();
    if (has_core) {
        // A word and a space per space of the text, at most.
        items.reserve(items.size() + 2 * std::size_t(std::count(core.begin(), core.end(), ' ')) + 3);
        if (!wraps_at_spaces(style)) {
            push(std::make_unique<flowable::Paragraph>(make_text_paragraph(std::string(core), style, "Span", fonts)));
        } else {
            std::optional<Pt> break_height;
            std::size_t start = 0;
            auto push_word = [&](std::size_t from, std::size_t to) {
                if (to - from <= flowable::InlineWordFlowable::kMaxWordBytes && to <= UINT32_MAX) {
                    push(std::make_unique<flowable::InlineWordFlowable>(flowable::InlineWordFlowable::word(
                        run, std::uint32_t(from), std::uint32_t(to - from))));
                    return;
                }
                // A copy shares the prototype's width cache (keyed by the text, so shared safely across one
                // style). It keeps no line cache: the prototype's is keyed by the width alone, and one of each
                // word's own, with the line it holds, cost more than the word until the page was drawn. Its
                // layouts go to the thread's word slots instead.
                auto word = std::make_unique<flowable::Paragraph>(*prototype);
                word->content.text.assign(core, from, to - from);
                word->content.line_cache = nullptr;
                push(std::move(word));
            };
            // Between two characters of a word where the style lets lines break without a space (CJK text,
            // word-break break-all): the word is cut into items there, with no space between them.
            const core::TextStyle& word_style = prototype->content.style;
            const bool break_everywhere = word_style.word_break == core::WordBreak::BreakAll ||
                                          word_style.word_break == core::WordBreak::Anywhere ||
                                          word_style.line_break == core::LineBreak::Anywhere;
            char32_t previous = 0;  // the character before i within the current word; 0 at a word's start
            for (std::size_t i = 0; i <= core.size(); ++i) {
                const bool end = i == core.size();
                const auto byte = end ? 0u : static_cast<unsigned char>(core[i]);
                if (!end && (byte & 0xC0) != 0x80 && byte != ' ' && byte != '\n') {
                    char32_t c = byte;
                    if (byte >= 0x80 || previous >= 0x80 || break_everywhere) {
                        c = char32_t(core::decode_utf8_at(core, i).code_point);
                        if (i > start && previous != 0 && flowable::may_break_between_characters(word_style, previous, c)) {
                            push_word(start, i);
                            start = i;
                        }
                    }
                    previous = c;
                }
                if (!end && (breaks_after_hyphen(core, i) || breaks_after_question_mark(core, i))) {
                    // A line may break after the hyphen of a hyphenated word and after the "?" of a URL's query:
                    // the parts are items of their own.
                    push_word(start, i + 1);
                    start = i + 1;
                    continue;
                }
                if (!end && core[i] != ' ' && core[i] != '\n') continue;
                if (i > start) push_word(start, i);
                if (!end && core[i] == ' ') {
                    push_space();
                } else if (!end) {
                    if (!break_height) {
                        break_height = flowable::line_height_for_style(fonts.get(), text_style_from_computed(style));
                    }
                    push(std::make_unique<flowable::ForcedLineBreakFlowable>(*break_height));
                }
                start = i + 1;
                previous = 0;
            }
        }
    }
    if (trailing && (has_core || !leading)) push_space();
    return mark_reading_layout(std::move(items));
}

namespace {

// The text and style of the paragraph an item shows, looking through reading and owner markers (a compact word
// shows its run's paragraph and its own text); no style for anything else.
struct ShownText {
    const core::TextStyle* style = nullptr;
    std::string_view text;
};
ShownText paragraph_of(const flowable::Flowable& f) {
    const flowable::Flowable* at = &f;
    while (const auto* meta = flowable::kind_cast<flowable::MetaFlowable>(at)) at = &meta->child();
    if (const auto* word = flowable::kind_cast<flowable::InlineWordFlowable>(at)) {
        if (word->is_space() || word->has_line_box()) return {};
        return {&word->run().word->style(), word->text()};
    }
    const auto* paragraph = flowable::kind_cast<flowable::Paragraph>(at);
    if (paragraph == nullptr) return {};
    return {&paragraph->style(), paragraph->text()};
}

// Text answers the letter-spacing owed after its last character; spaces, breaks and boxes do not.
bool is_text_piece(const StoryItem& item) {
    return item.form == StoryItem::Form::Inline && !item.flowable->is_collapsible_space() &&
           !item.flowable->forced_break_line_height() && item.flowable->last_line_baseline().has_value();
}

// Ideographs, kana and the other scripts that break between characters: from U+2E80 on, below the surrogates
// and the compatibility forms.
bool breaks_without_space(char32_t c) { return c >= 0x2E80 && c < 0xD800; }

// Whether the item is a box laid out as one unit in its line (an inline-block, inline flex box or inline table),
// looking through metadata: a line may break before and after it, as beside a picture, even where no space
// separates it from its neighbours (a row of thumbnails written without spaces between them).
bool is_atomic_box(const flowable::Flowable& f) {
    const flowable::Flowable* at = &f;
    while (const auto* meta = flowable::kind_cast<flowable::MetaFlowable>(at)) at = &meta->child();
    return flowable::kind_cast<flowable::ContainerFlowable>(at) != nullptr ||
           flowable::kind_cast<flowable::FlexFlowable>(at) != nullptr ||
           flowable::kind_cast<flowable::TableFlowable>(at) != nullptr;
}

// Whether the text items a and b, side by side, form one word.
bool glued(const StoryItem& a, const StoryItem& b) {
    if (is_atomic_box(*a.flowable) || is_atomic_box(*b.flowable)) return false;
    const ShownText left = paragraph_of(*a.flowable);
    const ShownText right = paragraph_of(*b.flowable);
    const bool has_left = left.style != nullptr;
    const bool has_right = right.style != nullptr;
    // Across the seam, the break opportunities of the text on its left.
    if (has_left && has_right && !left.text.empty() && !right.text.empty() &&
        flowable::may_break_between_characters(*left.style, core::last_utf8_char(left.text),
                                               core::first_utf8_char(right.text)))
        return false;
    if (has_left && breaks_without_space(core::last_utf8_char(left.text))) return false;
    // After the hyphen of a hyphenated word ("text-" and "bottom", within one text or across a seam).
    if (has_left && has_right && !left.text.empty() && left.text.back() == '-' && !right.text.empty() &&
        !is_ascii_digit(right.text.front()) && right.text.front() != '-')
        return false;
    // After a question mark ("search?" and "q=1").
    if (has_left && has_right && !left.text.empty() && left.text.back() == '?' && !right.text.empty() &&
        flowable::may_break_after_question_mark(core::first_utf8_char(right.text)))
        return false;
    if (has_right && breaks_without_space(core::first_utf8_char(right.text))) return false;
    return true;
}

constexpr std::string_view kJoiner = "\u200D";

// The joining type of the last (or first) character of `text` that is not transparent to cursive joining (a
// haraka or another mark); nothing when there is none or it does not join.
std::optional<std::uint8_t> edge_joining_type(std::string_view text, bool last) {
    std::size_t pos = last ? text.size() : 0;
    while (last ? pos > 0 : pos < text.size()) {
        std::size_t start = pos;
        if (last) {
            --start;
            while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        }
        const core::DecodedChar d = core::decode_utf8_at(text, start);
        const auto type = unicode_data::joining_type(d.code_point);
        if (!(type == 7 || (!type && unicode_data::is_transparent(d.code_point)))) return type;
        pos = last ? start : start + (d.length == 0 ? 1 : d.length);
    }
    return std::nullopt;
}

// Whether the letters on the two sides of a seam inside a word join: the left one joins the letter after it
// (dual or left joining) and the right one the letter before it (dual, right joining, ALAPH, DALATH RISH).
bool joins_across(std::string_view left, std::string_view right) {
    const auto before = edge_joining_type(left, true);
    const auto after = edge_joining_type(right, false);
    return before && after && (*before == 1 || *before == 3) && (*after >= 2 && *after <= 5);
}

// Whether add_joiners can give the item's text joiners: a compact word or a bare paragraph.
bool takes_joiners(const StoryItem& item) {
    if (const auto* word = dynamic_cast<const flowable::InlineWordFlowable*>(item.flowable.get())) {
        return !word->is_space() && !word->has_line_box();
    }
    return dynamic_cast<const flowable::Paragraph*>(item.flowable.get()) != nullptr;
}

// The item showing its text with a zero width joiner before and (or) after it, so that each piece of a word
// cut by elements is shaped and measured with the joined forms the whole word gives its letters. Items of other
// kinds stay as they are.
void add_joiners(StoryItem& item, bool before, bool after) {
    auto joined = [&](std::string_view text) {
        return std::string(before ? kJoiner : "") + std::string(text) + std::string(after ? kJoiner : "");
    };
    if (const auto* word = dynamic_cast<const flowable::InlineWordFlowable*>(item.flowable.get())) {
        const flowable::InlineWordRun& run = word->run();
        const std::string text = joined(word->text());
        auto piece = flowable::InlineWordFlowable::word(flowable::make_inline_word_run(run.word, run.space, run.marker,
                                                                                       text),
                                                        0, std::uint32_t(text.size()));
        if (word->marked()) piece.mark();
        item.flowable = std::make_unique<flowable::InlineWordFlowable>(std::move(piece));
    } else if (const auto* paragraph = dynamic_cast<const flowable::Paragraph*>(item.flowable.get())) {
        item.flowable = std::make_unique<flowable::Paragraph>(paragraph->with_text_and_style(
            joined(paragraph->text()), paragraph->style(), paragraph->content.continuation));
    }
}

}  // namespace

std::vector<StoryItem> keep_touching_text_together(std::vector<StoryItem> items) {
    // Most lists glue nothing (a body of block paragraphs): they stay as they are rather than being copied.
    bool any_glued = false;
    bool left_is_text = !items.empty() && is_text_piece(items.front());  // each item asked once
    for (std::size_t i = 1; i < items.size() && !any_glued; ++i) {
        const bool right_is_text = is_text_piece(items[i]);
        any_glued = left_is_text && right_is_text && glued(items[i - 1], items[i]);
        left_is_text = right_is_text;
    }
    if (!any_glued) return items;
    std::vector<StoryItem> out;
    out.reserve(items.size());
    std::size_t i = 0;
    while (i < items.size()) {
        std::size_t j = i + 1;
        if (is_text_piece(items[i])) {
            while (j < items.size() && is_text_piece(items[j]) && glued(items[j - 1], items[j])) ++j;
        }
        if (j - i == 1) {
            out.push_back(std::move(items[i]));
            i = j;
            continue;
        }
        // Letters that join across a seam: each side shaped alone would take its unjoined forms.
        std::vector<std::pair<bool, bool>> joiners(j - i);
        bool any_joiner = false;
        for (std::size_t k = i; k + 1 < j; ++k) {
            const ShownText left = paragraph_of(*items[k].flowable), right = paragraph_of(*items[k + 1].flowable);
            if (left.style != nullptr && right.style != nullptr && takes_joiners(items[k]) &&
                takes_joiners(items[k + 1]) && joins_across(left.text, right.text)) {
                joiners[k - i].second = joiners[k + 1 - i].first = any_joiner = true;
            }
        }
        if (any_joiner) {
            for (std::size_t k = i; k < j; ++k) {
                if (joiners[k - i].first || joiners[k - i].second) {
                    add_joiners(items[k], joiners[k - i].first, joiners[k - i].second);
                }
            }
        }
        // Glued pieces of which one has a first-line form glue in that form too (the others as they are).
        bool restyled = false;
        for (std::size_t k = i; k < j; ++k) restyled = restyled || has_first_line_form(items[k]);
        std::vector<flowable::InlineItem> word;
        std::vector<flowable::InlineItem> first_line_word;
        word.reserve(j - i);
        if (restyled) first_line_word.reserve(j - i);
        for (std::size_t k = i; k < j; ++k) {
            if (restyled) {
                FlowablePtr piece = take_first_line_form(items[k]);
                if (!piece) piece = items[k].flowable->clone_box();
                first_line_word.push_back(flowable::InlineItem{std::move(piece), items[k].align, items[k].boxes});
            }
            word.push_back(flowable::InlineItem{std::move(items[k].flowable), items[k].align, std::move(items[k].boxes)});
        }
        out.push_back(StoryItem::inline_item(
            std::make_unique<flowable::InlineBlockLayoutFlowable>(std::move(word), std::nullopt, true, true, false),
            InlineVerticalAlign::baseline()));
        if (restyled)
            set_first_line_form(out.back(), std::make_unique<flowable::InlineBlockLayoutFlowable>(
                                                std::move(first_line_word), std::nullopt, true, true, false));
        i = j;
    }
    return out;
}

std::vector<StoryItem> mark_reading_layout(std::vector<StoryItem> items) {
    for (StoryItem& item : items) {
        const flowable::SharedMetaPairs& pairs = reading_pairs(item.form);
        // A compact word of inline text carries its marker: it is marked in place when the marker is its run's.
        if (auto* word = flowable::kind_cast<flowable::InlineWordFlowable>(item.flowable.get());
            word != nullptr && !word->marked() && !word->has_line_box() && word->run().marker == pairs) {
            word->mark();
            continue;
        }
        item.flowable = std::make_unique<flowable::MetaFlowable>(std::move(item.flowable), pairs);
    }
    return items;
}

}  // namespace quirewell::story
