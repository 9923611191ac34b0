/*
 * Parses the CSS content property and the counter properties into style structures. Values are
 * first cut into components; parse_content_property turns each into an item and hands functions to
 * function_item, which relies on the small argument readers above it. A component that cannot be
 * read rejects the whole value, except that an unusable counter style only falls back to a
 * default. parse_counter_reset_increment writes to the style after the entire list has been read,
 * so a false return leaves the style as it was.
 */
#include "style/content_values.h"

#include <cmath>
#include <limits>
#include <unordered_set>

#include "css_syntax/css_scan.h"
#include "css_syntax/value_tokens.h"
#include "style/specified_style.h"

namespace quirewell::style {

using css_syntax::ascii_iequals;
using css_syntax::ascii_lower;
using css_syntax::decode_utf8;
using css_syntax::is_unicode_space;
using css_syntax::split_top_level_commas;
using css_syntax::tokenize_value_components;
using css_syntax::trim_unicode;
using css_syntax::ValueComponent;

// Nothing for any other word, which makes parse_content_property reject the whole value.
std::optional<ContentItem::Kind> parse_quote_keyword(std::string_view text) {
    const std::string lower = ascii_lower(text);
    if (lower == "open-quote") return ContentItem::Kind::OpenQuote;
    if (lower == "close-quote") return ContentItem::Kind::CloseQuote;
    if (lower == "no-open-quote") return ContentItem::Kind::NoOpenQuote;
    if (lower == "no-close-quote") return ContentItem::Kind::NoCloseQuote;
    return std::nullopt;
}

// These words have a meaning as a whole property value, so they cannot name a counter, in any
// letter case.
bool is_counter_name_allowed(std::string_view name) {
    if (name.empty()) return false;
    const std::string lower = ascii_lower(name);
    return lower != "none" && lower != "unset" && lower != "revert" && lower != "inherit" && lower != "initial" &&
           lower != "revert-layer";
}

// Accepts one quoted string, or unquoted text without whitespace: url("a b.png") gives its text,
// url(a b.png) gives nothing.
std::optional<std::string> read_url_argument(std::string_view args) {
    const std::string_view trimmed = trim_unicode(args);
    auto comps = tokenize_value_components(trimmed);
    if (!comps) return std::nullopt;
    if (comps->size() == 1 && (*comps)[0].is_string()) return (*comps)[0].text;
    // Tested after the quoted form, so url("") yields an empty text while url() is refused.
    if (trimmed.empty()) return std::nullopt;
    // Steps by code point, not by byte, so that spaces outside ASCII are found too.
    for (std::size_t p = 0; p < trimmed.size();) {
        auto [cp, len] = decode_utf8(trimmed, p);
        if (is_unicode_space(cp)) return std::nullopt;
        p += len;
    }
    return std::string(trimmed);
}

// The first identifier is the attribute name, in lower case; what follows it is ignored, so
// attr(DATA-X string) gives "data-x".
std::optional<std::string> read_attr_argument(std::string_view args) {
    auto comps = tokenize_value_components(args);
    if (!comps) return std::nullopt;
    for (const auto& c : *comps)
        if (c.is_ident()) return ascii_lower(c.text);
    return std::nullopt;
}

namespace {

// The first part of a counter()/target-counter() argument: one allowed identifier.
std::optional<std::string> counter_name(std::string_view part) {
    auto name = css_syntax::parse_single_custom_ident(trim_unicode(part));
    if (!name || !is_counter_name_allowed(*name)) return std::nullopt;
    return name;
}

// A style that is absent, empty or unknown gives decimal instead of an error, so "counter(item, )"
// still numbers its item.
ListStyleType style_or_decimal(const std::vector<std::string>& parts, std::size_t index) {
    if (index < parts.size()) {
        const std::string_view part = trim_unicode(parts[index]);
        if (!part.empty())
            if (auto type = parse_list_style_type(part)) return *type;
    }
    return ListStyleType{ListStyleKind::Decimal, {}, {}};
}

// "attr(name)" as the whole first part of target-text() / target-counter().
std::optional<std::string> target_attr(std::string_view part) {
    // The part must be a single component, so anything before or after attr(...) refuses it.
    auto comps = tokenize_value_components(trim_unicode(part));
    if (!comps || comps->size() != 1 || !(*comps)[0].is_function() || ascii_lower((*comps)[0].text) != "attr")
        return std::nullopt;
    return read_attr_argument((*comps)[0].args);
}

// Raw split keeping empty parts, so "counter(item, )" still sees its (empty) second part.
std::vector<std::string> split_args(std::string_view args) { return split_top_level_commas(args); }

// Each branch fills only the fields its kind uses: `text` holds the URL, attribute name or leader
// pattern, `name` the counter. An unknown function gives nothing, and with it the whole content
// value is refused.
std::optional<ContentItem> function_item(const ValueComponent& f) {
    const std::string name = ascii_lower(f.text);
    ContentItem item;
    if (name == "url") {
        auto url = read_url_argument(f.args);
        if (!url) return std::nullopt;
        item.kind = ContentItem::Kind::Url;
        item.text = std::move(*url);
        return item;
    }
    if (name == "attr") {
        auto attr = read_attr_argument(f.args);
        if (!attr) return std::nullopt;
        item.kind = ContentItem::Kind::Attr;
        item.text = std::move(*attr);
        return item;
    }
    if (name == "leader") {
        auto comps = tokenize_value_components(trim_unicode(f.args));
        if (!comps || comps->size() != 1) return std::nullopt;
        const auto& c = (*comps)[0];
        item.kind = ContentItem::Kind::Leader;
        // An empty string fails this test and is no identifier either, so it ends in the refusal
        // below. The keywords are stored as their pattern, which leaves a dotted leader equal to
        // one written as ".".
        if (c.is_string() && !c.text.empty()) {
            item.text = c.text;
        } else if (c.is_ident()) {
            const std::string word = ascii_lower(c.text);
            if (word == "dotted") item.text = ".";
            else if (word == "solid") item.text = "_";
            else if (word == "space") item.text = " ";
            else return std::nullopt;
        } else {
            return std::nullopt;
        }
        return item;
    }
    if (name == "counter" || name == "counters") {
        const auto parts = split_args(f.args);
        if (parts.empty()) return std::nullopt;
        auto counter = counter_name(parts[0]);
        if (!counter) return std::nullopt;
        item.name = std::move(*counter);
        if (name == "counter") {
            item.kind = ContentItem::Kind::Counter;
            item.style = style_or_decimal(parts, 1);
            return item;
        }
        // counters() needs a separator, and it must be exactly one string. That moves the style to
        // the third argument: counters(item, ".", upper-roman) has it at index 2, counter(item,
        // upper-roman) at index 1.
        if (parts.size() < 2) return std::nullopt;
        auto sep = tokenize_value_components(trim_unicode(parts[1]));
        if (!sep || sep->size() != 1 || !(*sep)[0].is_string()) return std::nullopt;
        item.kind = ContentItem::Kind::Counters;
        item.separator = (*sep)[0].text;
        item.style = style_or_decimal(parts, 2);
        return item;
    }
    if (name == "target-text") {
        const auto parts = split_args(f.args);
        if (parts.empty()) return std::nullopt;
        auto attr = target_attr(parts[0]);
        if (!attr) return std::nullopt;
        if (parts.size() > 1) {
            const std::string which = ascii_lower(trim_unicode(parts[1]));
            if (which != "before" && which != "after" && which != "content" && which != "first-letter")
                return std::nullopt;
        }
        item.kind = ContentItem::Kind::TargetText;
        item.text = std::move(*attr);
        return item;
    }
    if (name == "target-counter") {
        const auto parts = split_args(f.args);
        if (parts.size() < 2) return std::nullopt;
        auto attr = target_attr(parts[0]);
        if (!attr) return std::nullopt;
        auto counter = counter_name(parts[1]);
        if (!counter) return std::nullopt;
        item.kind = ContentItem::Kind::TargetCounter;
        item.text = std::move(*attr);
        item.name = std::move(*counter);
        // A style that cannot be read leaves the item's default in place and does not refuse the
        // function.
        if (parts.size() > 2)
            if (auto type = parse_counter_style_argument(parts[2])) item.style = *type;
        return item;
    }
    return std::nullopt;
}

}  // namespace

// Tries the value as a single keyword first, then reads it as a list of items.
std::optional<ContentValue> parse_content_property(std::string_view value) {
    auto comps = tokenize_value_components(value);
    if (!comps) return std::nullopt;
    ContentValue out;
    // Keywords count only when they stand alone. In a longer value "none" reaches the loop below,
    // is no quote keyword and rejects the value.
    if (comps->size() == 1 && (*comps)[0].is_ident()) {
        const std::string word = ascii_lower((*comps)[0].text);
        if (word == "none") { out.kind = ContentValue::Kind::None; return out; }
        if (word == "normal") { out.kind = ContentValue::Kind::Normal; return out; }
        if (word == "inherit") { out.kind = ContentValue::Kind::Inherit; return out; }
        // The content property is not inherited, so "unset" means the same as "initial" here; the
        // two revert keywords are folded into it as well.
        if (word == "initial" || word == "unset" || word == "revert" || word == "revert-layer") {
            out.kind = ContentValue::Kind::Initial;
            return out;
        }
    }
    std::vector<ContentItem> items;
    for (const auto& c : *comps) {
        if (c.is_ident()) {
            auto quote = parse_quote_keyword(c.text);
            if (!quote) return std::nullopt;
            ContentItem item;
            item.kind = *quote;
            items.push_back(std::move(item));
        } else if (c.is_string()) {
            ContentItem item;
            item.kind = ContentItem::Kind::Literal;
            item.text = c.text;
            items.push_back(std::move(item));
        } else if (c.is_delim('/')) {
            continue;
        } else if (c.is_function()) {
            auto item = function_item(c);
            if (!item) return std::nullopt;
            items.push_back(std::move(*item));
        } else {
            return std::nullopt;
        }
    }
    // A value that produced no item is refused, whereas a lone "" is one literal and becomes an
    // empty PlainText.
    if (items.empty()) return std::nullopt;
    bool all_literal = true;
    for (const auto& item : items) all_literal = all_literal && item.kind == ContentItem::Kind::Literal;
    // Strings alone are joined without a gap: "a" "b" becomes "ab". One item of another kind keeps
    // the whole list, its literals included, in order.
    if (all_literal) {
        out.kind = ContentValue::Kind::PlainText;
        for (const auto& item : items) out.text += item.text;
    } else {
        out.kind = ContentValue::Kind::Items;
        out.items = std::move(items);
    }
    return out;
}

namespace {

// A number component that is integral and within the signed 32-bit range ("2.0" reads as 2).
std::optional<std::int32_t> integral_number(const ValueComponent& c) {
    if (!c.is_number()) return std::nullopt;
    // The number must cover the entire text, because strtod alone would stop early at trailing
    // characters and would also accept forms such as "inf" or hexadecimal.
    auto end = css_syntax::scan_number_prefix(c.text);
    if (!end || *end != c.text.size()) return std::nullopt;
    std::string text = c.text;
    if (!text.empty() && text[0] == '+') text.erase(0, 1);
    char* stop = nullptr;
    const double v = std::strtod(text.c_str(), &stop);
    // The range is tested before the cast, since converting a double outside the int32 range is
    // undefined. 1.5 fails the floor test, 2147483648 the upper bound.
    if (!std::isfinite(v) || v != std::floor(v) || v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(v);
}

}  // namespace

// Reads a list of names, each with an optional integer. `property` is compared exactly and must be
// in lower case; it selects the fallback value and the target field.
bool parse_counter_reset_increment(std::string_view property, std::string_view value, SpecifiedStyle& style) {
    const std::int32_t fallback = property == "counter-increment" ? 1 : 0;
    const std::string_view trimmed = trim_unicode(value);
    const std::string lower = ascii_lower(trimmed);
    std::vector<CounterEntry> entries;
    // These keywords skip the reading and leave the list empty, and the empty list is still stored
    // below, replacing what the field held.
    if (!(lower == "none" || lower == "unset" || lower == "initial" || lower == "revert" || lower == "revert-layer")) {
        auto comps = tokenize_value_components(trimmed);
        if (!comps) return false;
        for (std::size_t i = 0; i < comps->size();) {
            const auto& c = (*comps)[i];
            // Commas are passed over, so "a 1, b 2" reads like "a 1 b 2".
            if (c.is_delim(',')) {
                ++i;
                continue;
            }
            CounterEntry entry;
            if (c.is_ident()) {
                entry.name = c.text;
            } else if (c.is_function() && ascii_lower(c.text) == "reversed") {
                auto name = css_syntax::parse_single_custom_ident(trim_unicode(c.args));
                if (!name) return false;
                entry.name = std::move(*name);
                entry.reversed = true;
            } else {
                return false;
            }
            // Covers both forms, so reversed(none) is refused like a plain "none".
            if (!is_counter_name_allowed(entry.name)) return false;
            ++i;
            if (i < comps->size()) {
                // A number belongs to the name before it: "chapter 3 section" gives chapter 3,
                // then section with the fallback. A refused number such as 1.5 is not consumed, so
                // the next round finds neither a name nor a function there and returns false.
                if (auto n = integral_number((*comps)[i])) {
                    entry.value = *n;
                    ++i;
                    entries.push_back(std::move(entry));
                    continue;
                }
            }
            entry.value = fallback;
            // Tells a reversed counter without a number apart from one explicitly set to the same
            // value as the fallback.
            entry.implicit_value = entry.reversed;
            entries.push_back(std::move(entry));
        }
    }
    if (property == "counter-reset") {
        // Keep the last occurrence of each name, in the order of those last occurrences.
        std::vector<CounterEntry> kept;
        std::unordered_set<std::string> seen;
        // Walking backwards meets the last occurrence first, and the second reversal restores the
        // written order: "a 1 b 2 a 3" is collected as a 3, b 2 and stored as b 2, a 3. The set
        // copies the name before the entry is moved away.
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            if (seen.insert(it->name).second) kept.push_back(std::move(*it));
        entries.assign(std::make_move_iterator(kept.rbegin()), std::make_move_iterator(kept.rend()));
        style.counter_reset = std::move(entries);
    } else if (property == "counter-increment") {
        // Repeated names stay here, so "a 1 a 2" keeps both increments.
        style.counter_increment = std::move(entries);
    } else {
        // Any other property name lands here, also with its repeated names kept.
        style.counter_set = std::move(entries);
    }
    return true;
}

}  // namespace quirewell::style
