#pragma once

// Token splitters and small parsers for CSS and SVG attribute values, and a few one-place helpers of flex layout,
// font embedding and traces. All pure; none allocates per call except where it returns a list.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/pt.h"
#include "core/result.h"

namespace quirewell::core {

// Tokens separated by Unicode white space or commas; runs of separators and separators at either end produce
// nothing. next() gives the next token or nothing.
class CommaWhitespaceTokens {
public:
    explicit CommaWhitespaceTokens(std::string_view text) : text_(text) {}
    std::optional<std::string_view> next();

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};
inline CommaWhitespaceTokens split_comma_whitespace_tokens(std::string_view text) { return CommaWhitespaceTokens(text); }

// The numbers of a viewBox-like list: separators are tab, LF, FF, CR, space and comma; each token is read as a
// single-precision float (sign, digits, fraction, exponent, and the words for infinity and not-a-number, which
// callers reject as non-finite); a token that does not parse is skipped.
class ViewboxNumberTokens {
public:
    explicit ViewboxNumberTokens(std::string_view text) : text_(text) {}
    std::optional<float> next();

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};
inline ViewboxNumberTokens viewbox_number_tokens(std::string_view text) { return ViewboxNumberTokens(text); }

// A whole text read as a single-precision float in the syntax above; nothing when any of it is left over.
std::optional<float> parse_f32(std::string_view text);

// An SVG size in CSS pixels ("100", "100px", "100 px"; trailing "px" repeats are removed) as points (0.75 pt per
// px, multiplied in single precision). Nothing for percentages, other units, zero, negatives and non-finite values.
std::optional<Pt> parse_svg_px_length(std::string_view value);

// True when every byte is an ASCII letter, digit, "_" or "-" (true for the empty text).
bool is_plain_keyword_text(std::string_view text);

// The index of the first item (walked in the order of `item_indices`) whose share of the free space,
// pt_mul_f32(free_space, factor / factor_total) in single precision, is below its limit; nothing when none is.
// An index outside `factors` or `limits` is an internal fault.
std::optional<std::size_t> flex_first_share_below_limit(std::span<const std::size_t> item_indices,
                                                        std::span<const float> factors, float factor_total,
                                                        Pt free_space, std::span<const Pt> limits);

// The glyph ids of an ascending set that are below the font's glyph count, ascending without repeats.
std::vector<std::uint16_t> glyph_ids_below_count(std::span<const std::uint16_t> ascending_ids, std::uint32_t glyph_count);

// The candidate with the greatest score, walking an ordered map in key order; among equal greatest scores the
// last in key order wins. Nothing for an empty map. Returns a pointer into the map.
template <typename Map, typename ScoreOf>
const typename Map::value_type* pick_dominant_owner(const Map& candidates, ScoreOf score_of) {
    const typename Map::value_type* best = nullptr;
    for (const auto& entry : candidates) {
        if (best == nullptr || !(score_of(best->second) > score_of(entry.second))) best = &entry;
    }
    return best;
}
template <typename Map>
const typename Map::value_type* pick_dominant_owner(const Map& candidates) {
    return pick_dominant_owner(candidates, [](const auto& score) -> const auto& { return score; });
}

}  // namespace quirewell::core
