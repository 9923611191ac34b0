#pragma once

// The one escaper of every JSON text the engine writes: the debug and performance logs, the CSS and HTML
// diagnostic records and the plan and style writers. Every line it helps build parses with a standard JSON reader,
// whatever bytes a document puts into a name, a key or a message.

#include <string>
#include <string_view>

namespace quirewell::core {

// `text` escaped for the inside of a JSON string literal (no surrounding quotes): the quotation mark and the
// backslash get a backslash; line feed, carriage return and tab become \n, \r and \t; every other control
// character below U+0020 becomes \u00XX (lower-case hex); every other byte, non-ASCII UTF-8 and the solidus
// included, is copied unchanged. The result starts with room for the input plus 8 bytes.
std::string json_escape(std::string_view text);

// The same escaping, appended to `out`.
void append_json_escaped(std::string& out, std::string_view text);

}  // namespace quirewell::core
