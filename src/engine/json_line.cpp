/*
 * Formats numbers and assembles single-line JSON objects. Each member method lets key write the
 * comma and escaped name, appends its value to one shared text and returns the object, so the
 * order of chained calls is the order of members. Repeated names are not detected. The append
 * functions also serve callers that build a line by hand.
 */
#include "engine/json_line.h"

#include <charconv>
#include <cmath>

#include "core/json_text.h"

namespace quirewell::engine {

std::string json_number(double value) {
    if (!std::isfinite(value)) return "null";
    // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308,
    // so ec needs no check.
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end);
}

void append_json_millis(std::string& out, double ms) {
    if (!std::isfinite(ms)) {
        out += "null";
        return;
    }
    // The largest finite double has 309 integer digits in fixed notation; the point, three decimals and a sign
    // fit easily in the rest.
    char buffer[400];
    // A tiny negative time keeps its sign: -0.0001 becomes -0.000, which is still valid JSON.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, ms, std::chars_format::fixed, 3);
    if (ec != std::errc{}) {  // cannot happen with this buffer; keep the line valid JSON all the same
        out += "null";
        return;
    }
    out.append(buffer, end);
}

void append_json_doc_id(std::string& out, std::optional<std::uint32_t> doc_id) {
    if (!doc_id) {
        out += "null";
        return;
    }
    char buffer[16];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, *doc_id);
    out.append(buffer, end);
}

void JsonLine::key(std::string_view name) {
    // The text starts as "{", so a length above 1 means a member is already there and needs a
    // comma after it.
    if (text_.size() > 1) text_.push_back(',');
    text_.push_back('"');
    core::append_json_escaped(text_, name);
    text_ += "\":";
}

JsonLine& JsonLine::str(std::string_view name, std::string_view value) {
    key(name);
    text_.push_back('"');
    core::append_json_escaped(text_, value);
    text_.push_back('"');
    return *this;
}

JsonLine& JsonLine::num(std::string_view name, double value) {
    key(name);
    text_ += json_number(value);
    return *this;
}

JsonLine& JsonLine::millis(std::string_view name, double value) {
    key(name);
    append_json_millis(text_, value);
    return *this;
}

JsonLine& JsonLine::uint(std::string_view name, std::uint64_t value) {
    key(name);
    text_ += std::to_string(value);
    return *this;
}

JsonLine& JsonLine::boolean(std::string_view name, bool value) {
    key(name);
    text_ += value ? "true" : "false";
    return *this;
}

JsonLine& JsonLine::null(std::string_view name) {
    key(name);
    text_ += "null";
    return *this;
}

// The text goes in unescaped and unchecked; an empty one would leave the key without a value and
// break the line.
JsonLine& JsonLine::raw(std::string_view name, std::string_view json) {
    key(name);
    text_ += json;
    return *this;
}

}  // namespace quirewell::engine
