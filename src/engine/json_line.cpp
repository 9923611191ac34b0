#include "engine/json_line.h"

#include <charconv>
#include <cmath>

namespace quirewell::engine {

std::string json_number(double value) {
    if (!std::isfinite(value)) return "null";
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end);
}

void JsonLine::key(std::string_view name) {
    if (text_.size() > 1) text_.push_back(',');
    text_.push_back('"');
    text_ += json_escape(name);
    text_ += "\":";
}

JsonLine& JsonLine::str(std::string_view name, std::string_view value) {
    key(name);
    text_.push_back('"');
    text_ += json_escape(value);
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
    if (!std::isfinite(value)) {
        text_ += "null";
        return *this;
    }
    char buffer[512];  // enough for the largest finite double in fixed notation
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    if (ec != std::errc{}) {
        text_ += "null";
        return *this;
    }
    text_.append(buffer, end);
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

JsonLine& JsonLine::raw(std::string_view name, std::string_view json) {
    key(name);
    text_ += json;
    return *this;
}

}  // namespace quirewell::engine
