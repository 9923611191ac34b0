#pragma once

// Small sequence helpers that other modules call from one place each: counting the elements of a run that match
// any selector of a list, finding the next table region of a trace, and flattening nested lists in order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

namespace quirewell::core {

// The number of elements of `run` for which matches(element, selector) holds for at least one selector, tried
// in list order and stopping at the first match (an element matching two selectors counts once).
template <typename Run, typename Selectors, typename Matches>
std::size_t count_matching_any(const Run& run, const Selectors& selectors, Matches matches) {
    std::size_t count = 0;
    for (const auto& element : run) {
        for (const auto& selector : selectors) {
            if (matches(element, selector)) {
                ++count;
                break;
            }
        }
    }
    return count;
}

// True when a text region belongs to a table: its own tag is exactly "TH" or "TD", or one of the tags enclosing
// it is exactly "TR", "TH", "TD" or "TABLE" (compared as stored: lower-case names do not match).
template <typename Tags>
bool is_table_region(const std::optional<std::string_view>& own_tag, const Tags& enclosing_tags) {
    if (own_tag && (*own_tag == "TH" || *own_tag == "TD")) return true;
    for (const auto& tag : enclosing_tags) {
        const std::string_view t(tag);
        if (t == "TR" || t == "TH" || t == "TD" || t == "TABLE") return true;
    }
    return false;
}

// Advances `pos` to the next record for which is_table(record) holds and returns it, leaving `pos` just behind
// it; nothing (with `pos` at `end`) when no record is taken.
template <typename It, typename IsTable>
std::optional<It> next_table_region(It& pos, It end, IsTable is_table) {
    for (; pos != end; ++pos) {
        if (is_table(*pos)) return pos++;
    }
    return std::nullopt;
}

// Ordinary flattening: for each outer element in order, inner_of(outer) gives its list, whose items are passed
// to visit(outer_index, item) in order. Outer elements with empty lists yield nothing.
template <typename Outer, typename InnerOf, typename Visit>
void for_each_flattened(const Outer& outer, InnerOf inner_of, Visit visit) {
    std::size_t index = 0;
    for (const auto& o : outer) {
        for (const auto& item : inner_of(o)) visit(index, item);
        ++index;
    }
}

// The items of every inner list, outer order first, as one list (children's footnotes, for example).
template <typename Outer, typename InnerOf>
auto flatten(const Outer& outer, InnerOf inner_of) {
    using Item = std::decay_t<decltype(*std::begin(inner_of(*std::begin(outer))))>;
    std::vector<Item> out;
    for_each_flattened(outer, inner_of, [&](std::size_t, const auto& item) { out.push_back(item); });
    return out;
}

// One revert-layer flag per property of a specified style (the positions are the property parsers' shared
// order), set when a declaration of that property had the CSS-wide keyword revert-layer.
struct RevertLayerFlags {
    static constexpr std::size_t kCount = 116;
    std::array<bool, kCount> flags{};

    // True when no flag is set. Tested for every specified style, so the record is compared as whole words.
    bool none_set() const;
};

}  // namespace quirewell::core
