#include "font/shaped_words.h"

#include <cstring>

#include "core/text.h"
#include "font/limits.h"
#include "font/registry.h"
#include "font/shaped_glyphs.h"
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
// holding a letter from U+0041 on and no longer than a kept word may be.
bool latin_words(std::string_view text) {
    bool letter = false;
    std::size_t word_start = 0, i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            if (i > word_start && !letter) return false;
            letter = false;
            word_start = ++i;
            continue;
        }
        std::uint32_t c = static_cast<unsigned char>(text[i]);
        if (c - 0x21u <= 0x7Eu - 0x21u) {
            // Printable ASCII, the bulk of Latin text: a Latin character itself.
            ++i;
            if (i - word_start > kMaxShapedWordBytes) return false;
            letter = letter || c >= 0x41;
            continue;
        }
        if (c < 0x80) {
            ++i;
        } else {
            const core::DecodedChar d = core::decode_utf8_at(text, i);
            i += d.length;
            c = std::uint32_t(d.code_point);  // an invalid byte decodes as U+FFFD, which is no Latin character
        }
        if (!latin_char(c) || i - word_start > kMaxShapedWordBytes) return false;
        letter = letter || c >= 0x41;
    }
    return i == word_start || letter;
}

// Calls fn with the cache key: font index (4 bytes), switches (1 byte), then the word. A short word's key is
// built on the stack, so that a hit allocates nothing.
template <typename Fn>
auto with_key(std::uint32_t font_index, sfnt::RunFlags flags, std::string_view word, Fn&& fn) {
    char head[5];
    std::memcpy(head, &font_index, 4);
    head[4] = char((flags.kerning == sfnt::Kerning::On ? 1 : 0) | (flags.ligatures == sfnt::Ligatures::On ? 2 : 0));
    char small[5 + kMaxShapedWordBytes];
    if (word.size() <= kMaxShapedWordBytes) {
        std::memcpy(small, head, 5);
        if (!word.empty()) std::memcpy(small + 5, word.data(), word.size());
        return fn(std::string_view(small, 5 + word.size()));
    }
    std::string key(head, 5);
    key.append(word);
    return fn(std::string_view(key));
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

// Shapes a word the cache lacks and stores it; null when shaping fails. The cache lock is not held while
// shaping: two threads may shape one word, and the first insert wins (both are equal).
SharedShapedWord shape_and_keep(const FontRegistry& registry, std::uint32_t font_index, std::string_view word,
                                sfnt::RunFlags flags) {
    const RegisteredFont& font = registry.fonts()[font_index];
    auto shaped = shaping::shape_text(*font.data, 0, word, flags);
    if (!shaped) return nullptr;
    auto made = std::make_shared<ShapedWord>();
    made->units_per_em = shaped->units_per_em;
    for (const auto& g : shaped->glyphs) made->advance_total = sat_add(made->advance_total, g.x_advance);
    auto run = std::make_shared<core::ShapedGlyphs>();
    run->font = font.data->data();
    run->shaping = core::TextShaping{flags.kerning == sfnt::Kerning::On, flags.ligatures == sfnt::Ligatures::On};
    run->units_per_em = shaped->units_per_em;
    run->glyphs = shaped->glyphs;
    made->run = std::move(run);
    made->glyphs = std::move(shaped->glyphs);
    SharedShapedWord frozen = std::move(made);
    with_key(font_index, flags, word, [&](std::string_view key) {
        registry.with_word_cache([&](ShapedWordCache& cache) { cache.insert(std::string(key), frozen); });
        return 0;
    });
    return frozen;
}

struct Piece {
    std::uint32_t offset = 0, length = 0;
    SharedShapedWord word;
};

// The words and single spaces of the text in order, each with its shaped word: all looked up under one lock
// (a line asks for some thirty), the missing ones shaped after it. False when one fails to shape.
bool shaped_pieces(const FontRegistry& registry, std::uint32_t font_index, std::string_view text,
                   sfnt::RunFlags flags, std::vector<Piece>& pieces) {
    pieces.clear();
    for (std::size_t i = 0; i < text.size();) {
        std::size_t end = i + 1;
        if (text[i] != ' ') {
            end = text.find(' ', i);
            if (end == std::string_view::npos) end = text.size();
        }
        pieces.push_back(Piece{std::uint32_t(i), std::uint32_t(end - i), nullptr});
        i = end;
    }
    bool missing = false;
    registry.with_word_cache([&](ShapedWordCache& cache) {
        SharedShapedWord space;
        for (Piece& piece : pieces) {
            const std::string_view word = text.substr(piece.offset, piece.length);
            if (word == " " && space) {
                piece.word = space;
                continue;
            }
            piece.word = with_key(font_index, flags, word, [&](std::string_view key) { return cache.find(key); });
            if (word == " ") space = piece.word;
            missing = missing || !piece.word;
        }
    });
    if (!missing) return true;
    for (Piece& piece : pieces) {
        if (piece.word) continue;
        piece.word = shape_and_keep(registry, font_index, text.substr(piece.offset, piece.length), flags);
        if (!piece.word) return false;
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

namespace {

// The pieces buffer of this thread's shaping calls, taken while a call runs and given back after (a call nested
// inside another finds it empty and grows its own), so a line allocates no piece list once it has grown. The
// pieces' words are let go before it is given back.
thread_local std::vector<Piece> t_pieces;

struct PiecesBuffer {
    std::vector<Piece> pieces = std::move(t_pieces);
    ~PiecesBuffer() {
        pieces.clear();
        t_pieces = std::move(pieces);
    }
};

// shape_registered_text on the road road_of gave the text.
std::optional<shaping::ShapedText> shape_on_road(const FontRegistry& registry, std::uint32_t font_index,
                                                 std::string_view text, sfnt::RunFlags flags, Road road) {
    if (road != Road::Whole) {
        PiecesBuffer buffer;
        std::vector<Piece>& pieces = buffer.pieces;
        if (shaped_pieces(registry, font_index, text, flags, pieces)) {
            shaping::ShapedText out;
            std::size_t count = 0;
            for (const Piece& piece : pieces) count += piece.word->glyphs.size();
            out.glyphs.reserve(count);
            for (const Piece& piece : pieces) {
                out.units_per_em = piece.word->units_per_em;
                // Each word's glyphs copied as a block, then their clusters moved to the word's place.
                const std::size_t first = out.glyphs.size();
                out.glyphs.insert(out.glyphs.end(), piece.word->glyphs.begin(), piece.word->glyphs.end());
                if (piece.offset != 0) {
                    for (std::size_t k = first; k < out.glyphs.size(); ++k) out.glyphs[k].cluster += piece.offset;
                }
            }
            return out;
        }
        if (road == Road::Word) return std::nullopt;  // the word itself failed to shape
    }
    return shaping::shape_text(*registry.fonts()[font_index].data, 0, text, flags);
}

}  // namespace

std::optional<shaping::ShapedText> shape_registered_text(const FontRegistry& registry, std::uint32_t font_index,
                                                         std::string_view text, sfnt::RunFlags flags) {
    if (font_index >= registry.fonts().size()) return std::nullopt;
    return shape_on_road(registry, font_index, text, flags, road_of(registry, font_index, text));
}

std::optional<ShapedAdvance> shaped_advance(const FontRegistry& registry, std::uint32_t font_index,
                                            std::string_view text, sfnt::RunFlags flags) {
    if (font_index >= registry.fonts().size()) return std::nullopt;
    const Road road = road_of(registry, font_index, text);
    if (road != Road::Whole) {
        PiecesBuffer buffer;
        std::vector<Piece>& pieces = buffer.pieces;
        if (shaped_pieces(registry, font_index, text, flags, pieces)) {
            ShapedAdvance out;
            for (const Piece& piece : pieces) {
                out.total = sat_add(out.total, piece.word->advance_total);
                out.units_per_em = piece.word->units_per_em;
                out.any_glyph = out.any_glyph || !piece.word->glyphs.empty();
            }
            return out;
        }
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

std::optional<ShapedAdvance> shaped_word_advance(const FontRegistry& registry, std::uint32_t font_index,
                                                 std::string_view word, sfnt::RunFlags flags) {
    if (font_index >= registry.fonts().size() || word.empty() || word.size() > kMaxShapedWordBytes) return std::nullopt;
    if (word != " " && word.find(' ') != std::string_view::npos) return std::nullopt;
    SharedShapedWord shaped;
    with_key(font_index, flags, word, [&](std::string_view key) {
        registry.with_word_cache([&](ShapedWordCache& cache) { shaped = cache.find(key); });
        return 0;
    });
    if (!shaped) shaped = shape_and_keep(registry, font_index, word, flags);
    if (!shaped) return std::nullopt;
    return ShapedAdvance{shaped->advance_total, shaped->units_per_em, !shaped->glyphs.empty()};
}

bool takes_shaped_words(const FontRegistry& registry, std::uint32_t font_index, std::string_view text) {
    return font_index < registry.fonts().size() && road_of(registry, font_index, text) != Road::Whole;
}

namespace {

sfnt::RunFlags run_flags_of(core::TextShaping shaping) {
    return sfnt::RunFlags{shaping.kerning ? sfnt::Kerning::On : sfnt::Kerning::Off,
                          shaping.ligatures ? sfnt::Ligatures::On : sfnt::Ligatures::Off};
}

core::SharedShapedGlyphs frozen_run(const void* font, core::TextShaping shaping, shaping::ShapedText shaped) {
    auto run = std::make_shared<core::ShapedGlyphs>();
    run->font = font;
    run->shaping = shaping;
    run->units_per_em = shaped.units_per_em;
    run->glyphs = std::move(shaped.glyphs);
    return run;
}

}  // namespace

core::SharedShapedGlyphs registered_shaped_glyphs(const FontRegistry& registry, std::uint32_t font_index,
                                                  std::string_view text, core::TextShaping shaping) {
    if (font_index >= registry.fonts().size()) return nullptr;
    const RegisteredFont& font = registry.fonts()[font_index];
    const sfnt::RunFlags flags = run_flags_of(shaping);
    const Road road = road_of(registry, font_index, text);
    if (road == Road::Word) {
        // A word drawn alone (inline content is drawn word by word) is the measured word's own run.
        SharedShapedWord word;
        with_key(font_index, flags, text, [&](std::string_view key) {
            registry.with_word_cache([&](ShapedWordCache& cache) { word = cache.find(key); });
            return 0;
        });
        if (!word) word = shape_and_keep(registry, font_index, text, flags);
        return word ? word->run : nullptr;
    }
    auto shaped = shape_on_road(registry, font_index, text, flags, road);
    if (!shaped) return nullptr;
    return frozen_run(font.data->data(), shaping, std::move(*shaped));
}

core::SharedShapedGlyphs program_shaped_glyphs(std::span<const std::uint8_t> program, std::string_view text,
                                               core::TextShaping shaping) {
    auto shaped = shaping::shape_text(program, 0, text, run_flags_of(shaping));
    if (!shaped) return nullptr;
    return frozen_run(program.data(), shaping, std::move(*shaped));
}

}  // namespace quirewell::font
