#pragma once

// Shaped text of registered fonts, put together from shaped words. Measuring a line shapes it, and drawing it
// shaped it a second time; text is made of few distinct words, so shaping each distinct word once and keeping
// it serves both. A line is assembled from its words only where that gives exactly the glyphs the shaper gives
// the whole line:
//   - the face's lookups never touch the space glyph (face_splits_at_spaces, decided once per face);
//   - the text is Latin: every character a space or in U+0021..U+007E or U+00A1..U+024F (no soft hyphen), so
//     there are no marks, no right-to-left runs and no default-ignorable characters to reach across a space;
//   - every word holds a letter from U+0041 on, so each word and the whole line are shaped as the same script,
//     and no word is longer than kMaxShapedWordBytes (the cache's bound on what it keeps).
// Any other text is shaped whole, as before. A text without spaces is a word itself and is kept whole.
//
// The cache is the registry's (see FontRegistry::with_word_cache): at most kShapedWordCacheLimit words, first in,
// first out, each one immutable and shared, so a reader keeps its words alive after they leave the cache.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sfnt/run_flags.h"
#include "shaping/shape.h"

namespace quirewell::font {

class FontRegistry;

// One shaped word: glyphs with clusters counted from the word's first byte, and the sum of their advances.
struct ShapedWord {
    std::vector<shaping::PositionedGlyph> glyphs;
    std::int64_t advance_total = 0;  // font units
    std::uint16_t units_per_em = 1000;
    // The same glyphs as the run a text command of this word alone carries (see shaped_glyphs.h): shared, so a
    // word drawn on its own costs no copy.
    core::SharedShapedGlyphs run;
};
using SharedShapedWord = std::shared_ptr<const ShapedWord>;

struct ShapedWordKeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const noexcept;
};

class ShapedWordCache {
public:
    // The word under `key` (font index, switches and word bytes), or null.
    SharedShapedWord find(std::string_view key) const;
    // Keeps the first word stored for a key.
    void insert(std::string key, SharedShapedWord word);
    std::size_t size() const { return entries_.size(); }
    // Per face: -1 not yet decided, 0 shaped whole, 1 may be assembled from words.
    std::vector<std::int8_t>& splits_at_spaces() { return splits_; }

private:
    std::unordered_map<std::string, SharedShapedWord, ShapedWordKeyHash, std::equal_to<>> entries_;
    std::deque<std::string> order_;
    std::vector<std::int8_t> splits_;
};

// The glyphs the shaper gives `text` in registered font `font_index` (face 0 of its bytes), as
// shaping::shape_text would return them: from cached words where the rules above allow, else shaped whole.
// Nothing when the index is not registered or shaping fails.
std::optional<shaping::ShapedText> shape_registered_text(const FontRegistry& registry, std::uint32_t font_index,
                                                         std::string_view text, sfnt::RunFlags flags = {});

struct ShapedAdvance {
    std::int64_t total = 0;  // font units, summed without saturation checks beyond 64 bits
    std::uint16_t units_per_em = 1000;
    bool any_glyph = false;
};
// The sum of the x advances of shape_registered_text's glyphs, without building the glyph list.
std::optional<ShapedAdvance> shaped_advance(const FontRegistry& registry, std::uint32_t font_index,
                                            std::string_view text, sfnt::RunFlags flags = {});
// The advance `word` (no space in it, or a single space) adds to a text assembled from shaped words: the word
// shaped alone, as the cache keeps it. Nothing when it is longer than a kept word or fails to shape. Summed over
// a line's words and spaces, it is the total shaped_advance gives the line when the line takes the words' road
// (see width_of_shaped_words in measure.h).
std::optional<ShapedAdvance> shaped_word_advance(const FontRegistry& registry, std::uint32_t font_index,
                                                 std::string_view word, sfnt::RunFlags flags = {});
// Whether shaped_advance gives `text` as the sum of its words and single spaces shaped alone.
bool takes_shaped_words(const FontRegistry& registry, std::uint32_t font_index, std::string_view text);

}  // namespace quirewell::font
