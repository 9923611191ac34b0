#include "font/shaped_words.h"

#include <cstring>

#include "core/text.h"
#include "font/limits.h"
#include "font/registry.h"
#include "font/space_context.h"

namespace quirewell::font {

namespace {

std::int64_t sat_add(std::int64_t a, std::int64_t b) {
    if (b > 0 && a > INT64_MAX - b) return INT64_MAX;
    if (b < 0 && a < INT64_MIN - b) return INT64_MIN;
    return a + b;
}

bool latin_char(std::uint32_t c) { return (c >= 0x21 && c <= 0x7E) || (c >= 0xA1 && c <= 0x24F && c != 0xAD); }

// Whether the text may be shaped word by word (see the header): Latin characters and spaces only, every word
// holding a letter from U+0041 on.
bool latin_words(std::string_view text) {
    bool in_word = false, letter = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const core::DecodedChar d = core::decode_utf8_at(text, i);
        i += d.length;
        const auto c = std::uint32_t(d.code_point);
        if (c == 0x20) {
            if (in_word && !letter) return false;
            in_word = letter = false;
            continue;
        }
        // An invalid byte decodes as U+FFFD, which is no Latin character.
        if (!latin_char(c)) return false;
        in_word = true;
        letter = letter || c >= 0x41;
    }
    return !in_word || letter;
}

// The cache key: font index (4 bytes), switches (1 byte), then the word. Built in a per-thread buffer so that a
// hit allocates nothing.
std::string_view shaped_word_key(std::uint32_t font_index, sfnt::RunFlags flags, std::string_view word) {
    thread_local std::string key;
    key.clear();
    char head[5];
    std::memcpy(head, &font_index, 4);
    head[4] = char((flags.kerning == sfnt::Kerning::On ? 1 : 0) | (flags.ligatures == sfnt::Ligatures::On ? 2 : 0));
    key.append(head, 5);
    key.append(word);
    return key;
}

bool face_may_split(const FontRegistry& registry, std::uint32_t font_index) {
    bool splits = false;
    registry.with_word_cache([&](ShapedWordCache& cache) {
        std::vector<std::int8_t>& known = cache.splits_at_spaces();
        if (known.size() <= font_index) known.resize(registry.fonts().size(), -1);
        if (known[font_index] < 0) {
            const RegisteredFont& font = registry.fonts()[font_index];
            known[font_index] = face_splits_at_spaces(font.directory, font.cmap) ? 1 : 0;
        }
        splits = known[font_index] == 1;
    });
    return splits;
}

// The shaped word from the cache, shaped and stored on a miss; null when shaping fails.
SharedShapedWord cached_word(const FontRegistry& registry, std::uint32_t font_index, std::string_view word,
                             sfnt::RunFlags flags) {
    const std::string_view key = shaped_word_key(font_index, flags, word);
    SharedShapedWord found;
    registry.with_word_cache([&](ShapedWordCache& cache) { found = cache.find(key); });
    if (found) return found;
    // The lock is not held while shaping: two threads may shape one word, the first insert wins (both equal).
    const RegisteredFont& font = registry.fonts()[font_index];
    auto shaped = shaping::shape_text(*font.data, 0, word, flags);
    if (!shaped) return nullptr;
    auto made = std::make_shared<ShapedWord>();
    made->units_per_em = shaped->units_per_em;
    for (const auto& g : shaped->glyphs) made->advance_total = sat_add(made->advance_total, g.x_advance);
    made->glyphs = std::move(shaped->glyphs);
    SharedShapedWord frozen = std::move(made);
    std::string stored(shaped_word_key(font_index, flags, word));
    registry.with_word_cache([&](ShapedWordCache& cache) { cache.insert(std::move(stored), frozen); });
    return frozen;
}

// Calls piece(offset, word) for each word and each single space of the text, in order; stops with false when
// piece does.
template <typename Piece>
bool each_piece(std::string_view text, Piece&& piece) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            if (!piece(i, text.substr(i, 1))) return false;
            ++i;
            continue;
        }
        std::size_t end = text.find(' ', i);
        if (end == std::string_view::npos) end = text.size();
        if (!piece(i, text.substr(i, end - i))) return false;
        i = end;
    }
    return true;
}

enum class Road : std::uint8_t { Word, Words, Whole };

Road road_of(const FontRegistry& registry, std::uint32_t font_index, std::string_view text) {
    if (text.empty()) return Road::Whole;
    const bool spaced = text.find(' ') != std::string_view::npos;
    if (!spaced) return text.size() <= kMaxShapedWordBytes ? Road::Word : Road::Whole;
    return latin_words(text) && face_may_split(registry, font_index) ? Road::Words : Road::Whole;
}

}  // namespace

std::size_t ShapedWordKeyHash::operator()(std::string_view key) const noexcept {
    return std::hash<std::string_view>{}(key);
}

SharedShapedWord ShapedWordCache::find(std::string_view key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : it->second;
}

void ShapedWordCache::insert(std::string key, SharedShapedWord word) {
    if (entries_.find(key) != entries_.end()) return;
    order_.push_back(key);
    entries_.emplace(std::move(key), std::move(word));
    while (entries_.size() > kShapedWordCacheLimit && !order_.empty()) {
        entries_.erase(order_.front());
        order_.pop_front();
    }
}

std::optional<shaping::ShapedText> shape_registered_text(const FontRegistry& registry, std::uint32_t font_index,
                                                         std::string_view text, sfnt::RunFlags flags) {
    if (font_index >= registry.fonts().size()) return std::nullopt;
    const Road road = road_of(registry, font_index, text);
    if (road == Road::Word) {
        const SharedShapedWord word = cached_word(registry, font_index, text, flags);
        if (!word) return std::nullopt;
        return shaping::ShapedText{word->glyphs, word->units_per_em};
    }
    if (road == Road::Words) {
        shaping::ShapedText out;
        out.glyphs.reserve(text.size());
        const bool whole = each_piece(text, [&](std::size_t offset, std::string_view piece) {
            const SharedShapedWord word = cached_word(registry, font_index, piece, flags);
            if (!word) return false;
            out.units_per_em = word->units_per_em;
            for (shaping::PositionedGlyph g : word->glyphs) {
                g.cluster += std::uint32_t(offset);
                out.glyphs.push_back(g);
            }
            return true;
        });
        if (whole) return out;
    }
    return shaping::shape_text(*registry.fonts()[font_index].data, 0, text, flags);
}

std::optional<ShapedAdvance> shaped_advance(const FontRegistry& registry, std::uint32_t font_index,
                                            std::string_view text, sfnt::RunFlags flags) {
    if (font_index >= registry.fonts().size()) return std::nullopt;
    const Road road = road_of(registry, font_index, text);
    if (road != Road::Whole) {
        ShapedAdvance out;
        const bool whole = each_piece(text, [&](std::size_t, std::string_view piece) {
            const SharedShapedWord word = cached_word(registry, font_index, piece, flags);
            if (!word) return false;
            out.total = sat_add(out.total, word->advance_total);
            out.units_per_em = word->units_per_em;
            out.any_glyph = out.any_glyph || !word->glyphs.empty();
            return true;
        });
        if (whole) return out;
        if (road == Road::Word) return std::nullopt;  // the word itself failed to shape
    }
    auto shaped = shaping::shape_text(*registry.fonts()[font_index].data, 0, text, flags);
    if (!shaped) return std::nullopt;
    ShapedAdvance out;
    out.units_per_em = shaped->units_per_em;
    out.any_glyph = !shaped->glyphs.empty();
    for (const auto& g : shaped->glyphs) out.total = sat_add(out.total, g.x_advance);
    return out;
}

}  // namespace quirewell::font
