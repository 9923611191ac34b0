#pragma once

// Generated-content values: the content property, counter lists of counter-reset / -increment / -set, quote
// keywords, counter-name rules and the url() / attr() argument readers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "style/list_style.h"

namespace quirewell::style {

struct SpecifiedStyle;

struct ContentItem {
    enum class Kind : std::uint8_t {
        Literal, Attr, Url, Leader, Counter, Counters, TargetText, TargetCounter, OpenQuote, CloseQuote, NoOpenQuote,
        NoCloseQuote
    };
    Kind kind = Kind::Literal;
    std::string text;       // Literal text, attribute name, URL, leader pattern
    std::string name;       // counter name
    std::string separator;  // Counters
    ListStyleType style{ListStyleKind::Decimal, {}, {}};
    friend bool operator==(const ContentItem&, const ContentItem&) = default;
};

struct ContentValue {
    enum class Kind : std::uint8_t { Normal, None, PlainText, Items, Inherit, Initial };
    Kind kind = Kind::Normal;
    std::string text;                // PlainText
    std::vector<ContentItem> items;  // Items
    friend bool operator==(const ContentValue&, const ContentValue&) = default;
};

struct CounterEntry {
    std::string name;
    std::int32_t value = 0;
    bool reversed = false;
    bool implicit_value = false;
    friend bool operator==(const CounterEntry&, const CounterEntry&) = default;
};

std::optional<ContentValue> parse_content_property(std::string_view value);
// Reads a counter list into the slot of `property` ("counter-reset", "counter-increment" or "counter-set").
bool parse_counter_reset_increment(std::string_view property, std::string_view value, SpecifiedStyle& style);
std::optional<ContentItem::Kind> parse_quote_keyword(std::string_view text);
bool is_counter_name_allowed(std::string_view name);
std::optional<std::string> read_url_argument(std::string_view args);
std::optional<std::string> read_attr_argument(std::string_view args);

}  // namespace quirewell::style
