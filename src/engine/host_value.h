#pragma once

// A read-only snapshot of a host (Python) value, so the option parsers can inspect the loosely typed
// constructor items without knowing the host exists. The boundary builds it; the parsers only read it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quirewell::engine {

struct HostValue {
    enum class Kind { None, Bool, Int, Float, Str, List, Dict, Other };

    Kind kind = Kind::None;
    // The host's type name ("int", "tuple", a subclass name, ...): used where a message or rule depends on it.
    std::string type_name;
    bool bool_value = false;
    // Int: the value when it fits a signed 64-bit integer; absent for larger magnitudes.
    std::optional<std::int64_t> int_value;
    // Any kind: what the host's float conversion gives (ints, floats, bools, objects with __float__ or
    // __index__); absent when that conversion fails. Never set for str.
    std::optional<double> float_value;
    // Str: the UTF-8 text. A str without a UTF-8 form (lone surrogates) is captured as Other instead.
    std::string text;
    // List: the items; Dict: the entries in the dict's own order.
    std::vector<HostValue> items;
    std::vector<std::pair<HostValue, HostValue>> entries;
    // Set when the snapshot did not list this container's items: it is nested deeper than the snapshot keeps, or
    // its items did not fit the value budget. Its items and entries are then empty; a parser that reads them
    // refuses the option instead.
    bool truncated = false;

    bool is_none() const { return kind == Kind::None; }
    // bool is a subclass of int on the host, so an int test accepts both.
    bool is_int() const { return kind == Kind::Int || kind == Kind::Bool; }
    bool is_str() const { return kind == Kind::Str; }
    bool is_dict() const { return kind == Kind::Dict; }
    bool is_list() const { return kind == Kind::List; }

    // The entry whose key is a str equal to `key`, or null.
    const HostValue* find(std::string_view key) const;

    // Declared here and defaulted after the class, with find and the factories: clang 14 with libstdc++ 12
    // otherwise instantiates the entries' pair type while it needs HostValue's own destructor, and rejects the
    // cycle.
    HostValue() = default;
    HostValue(const HostValue&);
    HostValue(HostValue&&) noexcept;
    HostValue& operator=(const HostValue&);
    HostValue& operator=(HostValue&&) noexcept;
    ~HostValue();

    static HostValue none();
    static HostValue str(std::string text);
    static HostValue integer(std::int64_t value);
    static HostValue real(double value);
    static HostValue boolean(bool value);
    static HostValue dict(std::vector<std::pair<HostValue, HostValue>> entries);
    static HostValue list(std::vector<HostValue> items);
    static HostValue other(std::string type_name);
};

inline HostValue::HostValue(const HostValue&) = default;
inline HostValue::HostValue(HostValue&&) noexcept = default;
inline HostValue& HostValue::operator=(const HostValue&) = default;
inline HostValue& HostValue::operator=(HostValue&&) noexcept = default;
inline HostValue::~HostValue() = default;

inline const HostValue* HostValue::find(std::string_view key) const {
    for (const auto& [k, v] : entries) {
        if (k.kind == Kind::Str && k.text == key) return &v;
    }
    return nullptr;
}

inline HostValue HostValue::none() { return HostValue{}; }

inline HostValue HostValue::str(std::string text) {
    HostValue v;
    v.kind = Kind::Str;
    v.type_name = "str";
    v.text = std::move(text);
    return v;
}

inline HostValue HostValue::integer(std::int64_t value) {
    HostValue v;
    v.kind = Kind::Int;
    v.type_name = "int";
    v.int_value = value;
    v.float_value = static_cast<double>(value);
    return v;
}

inline HostValue HostValue::real(double value) {
    HostValue v;
    v.kind = Kind::Float;
    v.type_name = "float";
    v.float_value = value;
    return v;
}

inline HostValue HostValue::boolean(bool value) {
    HostValue v;
    v.kind = Kind::Bool;
    v.type_name = "bool";
    v.bool_value = value;
    v.int_value = value ? 1 : 0;
    v.float_value = value ? 1.0 : 0.0;
    return v;
}

inline HostValue HostValue::dict(std::vector<std::pair<HostValue, HostValue>> entries) {
    HostValue v;
    v.kind = Kind::Dict;
    v.type_name = "dict";
    v.entries = std::move(entries);
    return v;
}

inline HostValue HostValue::list(std::vector<HostValue> items) {
    HostValue v;
    v.kind = Kind::List;
    v.type_name = "list";
    v.items = std::move(items);
    return v;
}

inline HostValue HostValue::other(std::string type_name) {
    HostValue v;
    v.kind = Kind::Other;
    v.type_name = std::move(type_name);
    return v;
}

// Depth below the top value to which the boundary copies nested containers. Deeper containers become
// `truncated` leaves; every option that nests has its own smaller depth limit, so none reads that far.
inline constexpr int kHostValueMaxDepth = 40;
// Values copied per constructor call, over all its raw items, every value counted (a dict entry is two, a flat
// list's items too); a container whose items do not fit what is left of the budget becomes a `truncated` leaf
// without being listed, so a huge container is refused in time and memory independent of its size.
inline constexpr std::size_t kHostValueMaxNodes = std::size_t{1} << 20;

// The ValueError text of an option that reads a `truncated` container.
inline std::string too_many_values_message(std::string_view option) {
    return std::string(option) + " is nested too deeply or holds more than the " + std::to_string(kHostValueMaxNodes) +
           " values one PdfEngine.new call may pass";
}

}  // namespace quirewell::engine
