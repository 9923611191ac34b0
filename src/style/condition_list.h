#pragma once

// The one reader of the condition grammar that @media, @supports and @container share: "or" and "and" lists at
// the top level, a leading "not", and parenthesised groups, nested up to kMaxConditionDepth. What a leaf means,
// and how a list combines its items, is the caller's: a Reader supplies
//   using Value = ...;                                      what a condition reads as
//   Value fail();                                           unreadable text (and a nesting deeper than the limit)
//   Value any_of(const std::vector<std::string_view>& items, std::uint32_t depth);  an "or" list (2+ items)
//   Value all_of(const std::vector<std::string_view>& items, std::uint32_t depth);  an "and" list (2+ items)
//   Value negate(std::string_view rest, std::uint32_t depth);  the text after a leading "not"
//   std::optional<Value> function(std::string_view text);   a whole-text function such as selector(...)
//   Value bare(std::string_view text);                      text that is not parenthesised
//   bool nests(std::string_view inner);                     whether a group's inside is itself a condition
//   Value leaf(std::string_view inner);                     the inside of a group that is not a condition
// and reads list items and negated text with read_condition(item, depth, reader), so evaluation can stop early.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "css_syntax/css_scan.h"
#include "style/media_query.h"

namespace quirewell::style {

template <typename Reader>
typename Reader::Value read_condition(std::string_view raw, std::uint32_t depth, Reader& reader) {
    if (depth > kMaxConditionDepth) return reader.fail();
    const std::string_view text = css_syntax::trim_unicode(raw);
    if (text.empty()) return reader.fail();
    auto ors = split_top_level_keyword(text, "or");
    if (!ors) return reader.fail();
    if (ors->size() >= 2) return reader.any_of(*ors, depth + 1);
    auto ands = split_top_level_keyword(text, "and");
    if (!ands) return reader.fail();
    if (ands->size() >= 2) return reader.all_of(*ands, depth + 1);
    if (keyword_at(text, 0, "not")) return reader.negate(text.substr(3), depth + 1);
    if (auto value = reader.function(text)) return std::move(*value);
    auto inside = strip_outer_parens(text);
    if (!inside) return reader.bare(text);
    const std::string_view inner = css_syntax::trim_unicode(*inside);
    const TriState has_and = has_top_level_keyword(inner, "and");
    if (has_and == TriState::Undecided) return reader.fail();
    const TriState has_or = has_top_level_keyword(inner, "or");
    if (has_or == TriState::Undecided) return reader.fail();
    if (has_and == TriState::True || has_or == TriState::True || starts_with_not(inner) ||
        strip_outer_parens(inner).has_value() || reader.nests(inner))
        return read_condition(inner, depth + 1, reader);
    return reader.leaf(inner);
}

// The usual meaning of "and" and "not" over three-valued results: "and" stops at the first item that is not
// True and gives it; "not" swaps True and False and keeps Undecided.
template <typename Reader>
TriState all_true(const std::vector<std::string_view>& items, std::uint32_t depth, Reader& reader) {
    for (std::string_view item : items) {
        const TriState r = read_condition(item, depth, reader);
        if (r != TriState::True) return r;
    }
    return TriState::True;
}
template <typename Reader>
TriState negated(std::string_view rest, std::uint32_t depth, Reader& reader) {
    const TriState r = read_condition(rest, depth, reader);
    if (r == TriState::Undecided) return r;
    return r == TriState::True ? TriState::False : TriState::True;
}

}  // namespace quirewell::style
