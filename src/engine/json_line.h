#pragma once

// Builds one single-line JSON object for the engine's logs: keys in the order written, no spaces. Strings go
// through the engine's one escaper (core::json_escape), so every line parses with a standard JSON reader.
// Non-finite numbers are written as null.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_text.h"

namespace quirewell::engine {

// `text` escaped for the inside of a JSON string literal (no surrounding quotes).
using core::json_escape;

// A finite number in the shortest form that reads back exactly; "null" for NaN and infinities.
std::string json_number(double value);

// Appends milliseconds in plain decimal notation (never an exponent) with exactly three digits after the point,
// correctly rounded from the binary value (ties to even, as printf does); "null" when `ms` is not finite.
void append_json_millis(std::string& out, double ms);

// Appends a document id: its decimal digits, or null when absent.
void append_json_doc_id(std::string& out, std::optional<std::uint32_t> doc_id);

class JsonLine {
public:
    JsonLine& str(std::string_view key, std::string_view value);
    JsonLine& num(std::string_view key, double value);
    // Milliseconds with exactly three decimals; null when not finite.
    JsonLine& millis(std::string_view key, double value);
    JsonLine& uint(std::string_view key, std::uint64_t value);
    JsonLine& boolean(std::string_view key, bool value);
    JsonLine& null(std::string_view key);
    // `json` must already be a complete JSON value.
    JsonLine& raw(std::string_view key, std::string_view json);
    // The finished object text, without a line end.
    std::string finish() const { return text_ + "}"; }

private:
    void key(std::string_view name);
    std::string text_ = "{";
};

}  // namespace quirewell::engine
