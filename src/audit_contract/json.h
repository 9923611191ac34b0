#pragma once

// The audit contract's own strict JSON reader (RFC 8259, no extensions): one UTF-8 text in, a value tree or the
// first error with its byte offset out. It reads the embedded registries and nothing the user supplies, but it is
// written for hostile text all the same: a single forward pass, nesting bounded, every error a value.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.h"

namespace quirewell::audit_contract {

// Arrays and objects nested deeper than this fail with "nesting limit exceeded" at the opening bracket. The
// registries nest five levels; the bound only keeps a hostile text from exhausting the stack.
inline constexpr std::size_t kJsonNestingLimit = 512;

// A number as read: an integer without fraction or exponent keeps its exact value when it fits 64 bits.
struct JsonNumber {
    enum class Kind { Unsigned, Signed, Float };
    Kind kind = Kind::Unsigned;
    std::uint64_t u = 0;  // Kind::Unsigned
    std::int64_t i = 0;   // Kind::Signed
    double f = 0.0;       // Kind::Float
};

struct JsonValue;
using JsonArray = std::vector<JsonValue>;
// Members ordered by the keys' bytes (std::string compares as unsigned bytes); a repeated key keeps the later value.
using JsonObject = std::map<std::string, JsonValue, std::less<>>;

struct JsonNull {};

struct JsonValue {
    std::variant<JsonNull, bool, JsonNumber, std::string, JsonArray, JsonObject> v;

    bool is_null() const { return std::holds_alternative<JsonNull>(v); }
    const bool* as_bool() const { return std::get_if<bool>(&v); }
    const JsonNumber* as_number() const { return std::get_if<JsonNumber>(&v); }
    const std::string* as_string() const { return std::get_if<std::string>(&v); }
    const JsonArray* as_array() const { return std::get_if<JsonArray>(&v); }
    const JsonObject* as_object() const { return std::get_if<JsonObject>(&v); }
};

// The first error of a parse: a byte offset into the text and one of the reader's fixed messages.
struct ParseError {
    std::size_t offset = 0;
    std::string message;
};

// "ParseError { offset: 3, message: \"expected a JSON value\" }": the form appended to a registry's fatal message.
std::string format_parse_error(const ParseError& error);

// Reads one whole document: a root value with optional whitespace around it.
core::Result<JsonValue, ParseError> parse_json_document(std::string_view text);

// The member named exactly `key` when `value` is an object that has it; nullptr otherwise. Never fails.
const JsonValue* json_object_get(const JsonValue& value, std::string_view key);

}  // namespace quirewell::audit_contract
