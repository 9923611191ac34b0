#pragma once

// Value parsers and handlers of the text layout properties: white space and wrapping, breaking and hyphenation,
// alignment and indentation, spacing and text-transform, bidi and writing modes, vertical alignment, the underline
// offset and quotes.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "style/specified_style.h"

namespace quirewell::style {

// Deferred texts of the two shorthands start with these markers, so the cascade knows which parser to re-run.
inline constexpr std::string_view kWhiteSpaceShorthandMarker = "__quirewell_white_space_shorthand__:";
inline constexpr std::string_view kTextWrapShorthandMarker = "__quirewell_text_wrap_shorthand__:";

// (WhiteSpace 0..6, TextWrapMode 0..1), or nothing; a value holding var() is invalid here.
std::optional<std::pair<std::uint8_t, std::uint8_t>> parse_white_space(std::string_view text);
// Keyword parsers: their code, or 0xFF.
std::uint8_t parse_white_space_collapse(std::string_view text);
std::uint8_t parse_text_wrap_mode(std::string_view text);
std::uint8_t parse_text_wrap_style(std::string_view text);
// (TextWrapMode, TextWrapStyle), or nothing.
std::optional<std::pair<std::uint8_t, std::uint8_t>> parse_text_wrap_shorthand(std::string_view text);
std::uint8_t parse_hyphens(std::string_view text);
std::uint8_t parse_line_break(std::string_view text);
std::uint8_t parse_text_justify(std::string_view text);
std::uint8_t parse_text_align_last(std::string_view text);
std::uint8_t parse_text_transform(std::string_view text);
std::optional<TextIndent> parse_text_indent(std::string_view text);
std::optional<TabSizeValue> parse_tab_size(std::string_view text);
std::optional<VerticalAlign> parse_vertical_align(std::string_view text);
std::optional<TextUnderlineOffset> parse_text_underline_offset(std::string_view text);
std::optional<QuotesValue> parse_quotes(std::string_view text);

// Handlers by property; each returns true when the declaration was stored, deferred or (writing-mode) accepted.
bool parse_white_space_property(std::string_view value, SpecifiedStyle& style);
bool parse_white_space_collapse_property(std::string_view value, SpecifiedStyle& style);
bool parse_text_wrap_property(std::string_view value, SpecifiedStyle& style);
bool parse_text_wrap_mode_property(std::string_view value, SpecifiedStyle& style);
bool parse_text_wrap_style_property(std::string_view value, SpecifiedStyle& style);
bool parse_word_break_property(std::string_view value, SpecifiedStyle& style);
bool parse_overflow_wrap_property(std::string_view value, SpecifiedStyle& style);
bool parse_line_break_property(std::string_view value, SpecifiedStyle& style);
bool parse_hyphens_property(std::string_view value, SpecifiedStyle& style);
bool parse_hyphenate_character_property(std::string_view value, SpecifiedStyle& style);
bool parse_text_align_property(std::string_view value, SpecifiedStyle& style);
bool parse_text_align_last_property(std::string_view value, SpecifiedStyle& style);
bool parse_text_justify_property(std::string_view value, SpecifiedStyle& style);
bool parse_text_indent_property(std::string_view value, SpecifiedStyle& style);
bool parse_spacing_property(std::string_view folded_name, std::string_view value, SpecifiedStyle& style);
bool parse_tab_size_property(std::string_view value, SpecifiedStyle& style);
bool parse_text_transform_property(std::string_view value, SpecifiedStyle& style);
bool parse_unicode_bidi_property(std::string_view value, SpecifiedStyle& style);
bool parse_writing_mode_property(std::string_view value, SpecifiedStyle& style);
bool parse_text_orientation_property(std::string_view value, SpecifiedStyle& style);
bool parse_vertical_align_property(std::string_view value, SpecifiedStyle& style);
bool parse_text_underline_offset_property(std::string_view value, SpecifiedStyle& style);

}  // namespace quirewell::style
