#pragma once

// @font-face blocks to FontFaceRule records: the family, the names of the fonts that provide it (the file-name
// stem of a url() source or the name of a local() source; nothing is fetched), and the weight, stretch and style
// ranges, size adjustment and Unicode ranges.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text_style.h"
#include "css_syntax/css_rules.h"

namespace quirewell::style {

enum class FontFaceStyle : std::uint8_t { Normal = 0, Italic = 1, Oblique = 2 };

struct FontFaceRule {
    std::string family;  // normalised, never empty
    std::vector<std::shared_ptr<const std::string>> sources;
    std::optional<std::shared_ptr<const std::vector<std::pair<std::uint32_t, std::uint32_t>>>> unicode_ranges;
    // The same ranges in the form text styles carry, built once here so that every style choosing this face
    // shares one list.
    std::optional<core::SharedUnicodeRanges> text_ranges;
    std::int64_t size_adjust = std::int64_t(1) << 32;  // signed 32.32 fixed point
    std::uint16_t weight_min = 400, weight_max = 400;
    std::uint16_t stretch_min = 1000, stretch_max = 1000;  // tenths of a percent
    FontFaceStyle style = FontFaceStyle::Normal;
};

std::optional<FontFaceRule> parse_font_face_rule(const std::vector<css_syntax::CssDeclaration>& declarations);
std::optional<std::uint16_t> parse_font_stretch_keyword(std::string_view text);
std::optional<std::string> read_font_name_argument(std::string_view args);
// The weights of a value, one white-space separated word at a time (unreadable words skipped).
std::vector<std::uint16_t> font_weights(std::string_view value);
std::optional<std::string> first_value_word(std::string_view value);
// Trims, strips surrounding double quotes then apostrophes, lower-cases ASCII.
std::string normalize_font_name(std::string_view name);

}  // namespace quirewell::style
