#pragma once

// Small keyword and string readers: caption-side, hyphenate-character (auto or a quoted string), the quoted CSS
// string at the start of a text, the "with" keyword search of shape() commands, and the number-or-absolute-length
// value of the page rules' line-height.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/pt.h"

namespace quirewell::style {

enum class CaptionSide : std::uint8_t { Top, Bottom };

// "top" and "initial" give Top, "bottom" Bottom; the caller trims and lower-cases first.
std::optional<CaptionSide> parse_caption_side(std::string_view text);

struct AutoOrString {
    struct Auto {
        friend bool operator==(Auto, Auto) = default;
    };
    struct Invalid {
        friend bool operator==(Invalid, Invalid) = default;
    };
    std::variant<Auto, std::string, Invalid> value;
    friend bool operator==(const AutoOrString&, const AutoOrString&) = default;
};
// "auto" (any case) or one quoted string with nothing but white space after it.
AutoOrString parse_auto_or_string(std::string_view text);

// A quoted string after leading white space: its contents (a backslash makes the next character literal) and the
// text after the closing quote, untrimmed. Nothing without an opening quote or a closing one.
std::optional<std::pair<std::string, std::string_view>> parse_quoted_string_prefix(std::string_view text);

// A cursor over a list of texts, for find_with_keyword.
struct TextCursor {
    std::span<const std::string_view> texts;
    std::size_t position = 0;
};
// The index (from the cursor's start) of the first text equal to "with" (any case), leaving the cursor after it;
// nothing, with the cursor at the end, when there is none.
std::optional<std::size_t> find_with_keyword(TextCursor& cursor);

// A non-negative plain number, or an absolute length in points.
struct NumberOrAbsoluteLength {
    struct Length {
        core::Pt value;
        friend bool operator==(Length, Length) = default;
    };
    struct Number {
        float value = 0;
        friend bool operator==(Number, Number) = default;
    };
    std::variant<Length, Number> value;
    friend bool operator==(const NumberOrAbsoluteLength&, const NumberOrAbsoluteLength&) = default;
};
std::optional<NumberOrAbsoluteLength> parse_number_or_absolute_length(std::string_view text);

}  // namespace quirewell::style
