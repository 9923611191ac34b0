#include "flowable/word_width_memo.h"

#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/string_key_hash.h"
#include "font/fallback.h"
#include "font/measure.h"
#include "font/registry.h"
#include "font/shaped_words.h"

namespace quirewell::flowable {

namespace {

// Bounds of the memo: a document in a few faces and sizes holds a few thousand distinct words; beyond the bounds
// a context (or the whole memo) starts again empty, which costs measuring, never a different width.
constexpr std::size_t kMaxContexts = 32;
constexpr std::size_t kMaxWordsPerContext = 1u << 14;
constexpr std::size_t kMaxRememberedWordBytes = 64;
// Style records answered last: body text and its bold and italic words alternate.
constexpr std::size_t kRecentAnswers = 4;

}  // namespace


struct WordWidthContext {
    SharedFontRegistry registry;  // held, so its address names no other registry while the widths are kept
    std::uint32_t face = 0;
    std::int64_t size = 0;
    bool kerning = false;
    bool ligatures = false;
    std::int64_t letter_spacing = 0;
    std::int64_t word_spacing = 0;
    std::uint16_t units_per_em = 0;  // the face's, as its shaped words give it (0 until one is shaped)
    core::StringKeyMap<RememberedWord> widths;
};

namespace {

// The context a style record and registry led to. Both are held, so their addresses name no other style or
// registry while the answer is remembered.
struct Answer {
    SharedTextStyle style;
    SharedFontRegistry registry;
    std::shared_ptr<WordWidthContext> context;  // may be null: no memo for that style
    bool valid = false;
};

// One thread's memo, in one thread-local record (each thread-local costs a lookup in a loaded module).
struct Memo {
    std::vector<std::shared_ptr<WordWidthContext>> contexts;
    std::array<Answer, kRecentAnswers> recent;
    std::size_t next = 0;
};
thread_local Memo memo;

std::shared_ptr<WordWidthContext> find_context(Memo& m, const ParagraphText& paragraph) {
    const core::TextStyle& style = paragraph.style;
    if (!paragraph.font_registry || style.small_caps) return nullptr;
    const FontChain chain = resolve_font_chain(paragraph.font_registry.get(), style);
    if (!chain.primary_face || (!chain.ranges.empty() && chain.ranges[0])) return nullptr;
    const std::uint32_t face = *chain.primary_face;
    const std::int64_t size = style.font_size.thousandths();
    const std::int64_t letter = style.letter_spacing.thousandths();
    const std::int64_t word = style.word_spacing.thousandths();
    for (const auto& c : m.contexts) {
        if (c->registry.get() == paragraph.font_registry.get() && c->face == face && c->size == size &&
            c->kerning == style.kerning && c->ligatures == style.standard_ligatures && c->letter_spacing == letter &&
            c->word_spacing == word) {
            return c;
        }
    }
    if (m.contexts.size() >= kMaxContexts) m.contexts.clear();
    auto made = std::make_shared<WordWidthContext>();
    made->registry = paragraph.font_registry;
    made->face = face;
    made->size = size;
    made->kerning = style.kerning;
    made->ligatures = style.standard_ligatures;
    made->letter_spacing = letter;
    made->word_spacing = word;
    m.contexts.push_back(made);
    return made;
}

}  // namespace

const std::shared_ptr<WordWidthContext>& word_width_context(const ParagraphText& paragraph) {
    Memo& m = memo;
    for (const Answer& a : m.recent) {
        if (a.valid && &a.style.get() == &paragraph.style.get() && a.registry == paragraph.font_registry) {
            return a.context;
        }
    }
    Answer& slot = m.recent[m.next];
    m.next = (m.next + 1) % kRecentAnswers;
    slot.valid = false;
    slot.context = find_context(m, paragraph);
    slot.style = paragraph.style;
    slot.registry = paragraph.font_registry;
    slot.valid = true;
    return slot.context;
}

RememberedWord remembered_word(WordWidthContext& context, const ParagraphText& paragraph, std::string_view word) {
    if (const auto it = context.widths.find(word); it != context.widths.end()) return it->second;
    RememberedWord out;
    out.width = text_run_width(paragraph, word);
    // Only a word the primary face measures alone is the same width in every paragraph of this context.
    const bool plain = word.size() <= kMaxRememberedWordBytes && word.find('\t') == std::string_view::npos &&
                       !strip_soft_hyphens(word) &&
                       font::registered_font_covers_text(context.registry->fonts()[context.face], word);
    if (!plain) return out;
    const sfnt::RunFlags flags{context.kerning ? sfnt::Kerning::On : sfnt::Kerning::Off,
                               context.ligatures ? sfnt::Ligatures::On : sfnt::Ligatures::Off};
    if (const auto shaped = font::shaped_word_advance(*context.registry, context.face, word, flags)) {
        if (context.units_per_em == 0) context.units_per_em = shaped->units_per_em;
        if (shaped->units_per_em == context.units_per_em) {
            out.units = shaped->total;
            out.summable = true;
            out.any_glyph = shaped->any_glyph;
        }
    }
    if (context.widths.size() >= kMaxWordsPerContext) context.widths.clear();
    context.widths.emplace(std::string(word), out);
    return out;
}

core::Pt remembered_word_width(WordWidthContext& context, const ParagraphText& paragraph, std::string_view word) {
    return remembered_word(context, paragraph, word).width;
}

std::optional<core::Pt> summed_line_width(const WordWidthContext& context, const ParagraphText& paragraph,
                                          std::string_view text, std::int64_t units, bool any_glyph) {
    if (context.units_per_em == 0) return std::nullopt;
    const core::TextStyle& style = paragraph.style;
    const sfnt::RunFlags flags{context.kerning ? sfnt::Kerning::On : sfnt::Kerning::Off,
                               context.ligatures ? sfnt::Ligatures::On : sfnt::Ligatures::Off};
    const auto width = font::width_of_shaped_words(*context.registry, context.face, style.font_size, text, flags,
                                                   units, context.units_per_em, any_glyph);
    if (!width) return std::nullopt;
    return apply_letter_spacing(style, *width, text);
}

void release_word_width_memo() { memo = Memo{}; }

}  // namespace quirewell::flowable
