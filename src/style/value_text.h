#pragma once

// Text splitters and small number readers shared by the value parsers of colours, gradients, images, shapes,
// transforms and filters. Every function is pure; results are views into the input unless they are numbers or
// lists of owned strings. "Trim" removes Unicode White_Space at both ends; ASCII white space is tab, LF, FF, CR
// and space.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "css_syntax/value_tokens.h"

namespace quirewell::style {

using css_syntax::split_css_components;
using css_syntax::split_top_level_commas;

// One to four values spread over four sides or corners as CSS margins are: a gives a a a a, a b gives a b a b,
// a b c gives a b c b; nothing for no value or more than four.
template <typename T>
std::optional<std::array<T, 4>> expand_four_values(const std::vector<T>& v) {
    switch (v.size()) {
        case 1: return std::array<T, 4>{v[0], v[0], v[0], v[0]};
        case 2: return std::array<T, 4>{v[0], v[1], v[0], v[1]};
        case 3: return std::array<T, 4>{v[0], v[1], v[2], v[1]};
        case 4: return std::array<T, 4>{v[0], v[1], v[2], v[3]};
        default: return std::nullopt;
    }
}

// The two trimmed parts around the first "/" outside parentheses and square brackets (quotes are not special);
// nothing when there is no such "/" or either part is empty.
std::optional<std::pair<std::string_view, std::string_view>> split_once_top_level_slash(std::string_view text);

// The trimmed text between `name_with_paren` (lower case, e.g. "linear-gradient(") and its balancing ")", found
// at its first case-insensitive occurrence anywhere in `text`; text around the call is ignored. Nothing when the
// name does not occur or its parenthesis is never closed.
std::optional<std::string_view> extract_function_arguments(std::string_view text, std::string_view name_with_paren);

// Pieces between `separator` characters at parenthesis depth 0 (quotes not special), trimmed. A piece before a
// separator is kept even when empty; the last piece only when it is not empty. An empty text gives no piece.
std::vector<std::string_view> split_top_level_on(std::string_view text, char separator);

// Components separated by any Unicode white space outside parentheses (quotes not special), trimmed, no empties.
std::vector<std::string_view> split_css_components_unicode(std::string_view text);

// The trimmed text read whole as a decimal number (optional sign, digits, fraction, exponent); nothing when it
// does not read or is not finite.
std::optional<float> parse_decimal(std::string_view text);

// "N%" (any number of trailing "%") as N / 100, unclamped; nothing without "%" or when N does not read.
std::optional<float> parse_percentage_fraction(std::string_view text);

// The identifier-like keyword of `text` lower-cased (ASCII), trimmed first.
std::string lower_trimmed(std::string_view text);

}  // namespace quirewell::style
