#pragma once

// Escaping of text for the inside of a JSON string literal, shared by the CSS and HTML diagnostic records.

#include <string>
#include <string_view>

namespace quirewell::core {

// `text` escaped for the inside of a JSON string literal (no surrounding quotes): quotation mark and backslash
// escaped, LF, CR, tab, backspace and form feed in their short forms (\n \r \t \b \f), every other control
// character below U+0020 as \u00XX; all other bytes are copied.
std::string json_escape_short(std::string_view text);

// `text` escaped for the inside of a JSON string literal for the log records: quotation mark and backslash
// escaped, every control character U+0000-U+001F written as \u00XX; all other bytes copied.
std::string json_escape(std::string_view text);

}  // namespace quirewell::core
