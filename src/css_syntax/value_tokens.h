#pragma once

// Value-level tokenizing shared by the value readers: components (identifiers, strings, functions, numbers,
// delimiters), top-level comma splitting and white-space component splitting.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quirewell::css_syntax {

struct ValueComponent {
    enum class Kind : std::uint8_t { Ident, String, Function, Number, Delim };
    Kind kind = Kind::Ident;
    std::string text;  // identifier or string with escapes resolved; function name; number as written; delimiter
    std::string args;  // function: the raw text between its balanced parentheses

    bool is_ident() const { return kind == Kind::Ident; }
    bool is_string() const { return kind == Kind::String; }
    bool is_function() const { return kind == Kind::Function; }
    bool is_number() const { return kind == Kind::Number; }
    bool is_delim(char c) const { return kind == Kind::Delim && text.size() == 1 && text[0] == c; }
};

// The components of a value text in order, white space between them skipped; nothing on an unterminated
// string, a raw line break inside a string, or unbalanced parentheses. A number keeps its unit ("12px", "50%").
std::optional<std::vector<ValueComponent>> tokenize_value_components(std::string_view text);

// Pieces between top-level commas (outside quotes and parentheses), trimmed; empty pieces are left out.
std::vector<std::string> split_top_level_commas(std::string_view text);

// White-space separated components, parenthesised groups and quoted strings kept whole.
std::vector<std::string> split_css_components(std::string_view text);

// Whether a comment-free value text calls the function `name` (ASCII letters compared without case, escapes in
// the written name decoded) at any depth: "counter(x) target-counter(attr(href), page)" calls target-counter;
// the same words inside a string, or not followed at once by "(", do not. One pass over the text.
bool value_calls_function(std::string_view text, std::string_view name);

}  // namespace quirewell::css_syntax
