#pragma once

// Lazy filters that yield copies of the items of a list, a map or a page's command list that pass a membership
// test, one item per call of next(); nothing is computed ahead of the caller and the sources are never changed.
// Each borrows its sources, which must outlive it. Texts compare byte for byte unless stated otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/draw_command.h"

namespace quirewell::core {

// The texts of a list that are not keys of a map (every text when the map is empty), in list order: the
// compiled slots that no binding column fills.
template <typename Map>
class ListNamesNotInMap {
public:
    ListNamesNotInMap(std::span<const std::string> list, const Map& map) : list_(list), map_(map) {}
    std::optional<std::string> next() {
        while (position_ < list_.size()) {
            const std::string& text = list_[position_++];
            if (map_.empty() || !map_.contains(text)) return text;
        }
        return std::nullopt;
    }

private:
    std::span<const std::string> list_;
    const Map& map_;
    std::size_t position_ = 0;
};

// The keys of a map, in the map's own iteration order, that equal no text of a list (every key when the list is
// empty): the binding columns that name no compiled slot. The list is indexed once, so the walk stays linear.
template <typename Map>
class MapKeysNotInList {
public:
    MapKeysNotInList(const Map& map, std::span<const std::string> list)
        : position_(map.begin()), end_(map.end()), listed_(list.begin(), list.end()) {}
    std::optional<std::string> next() {
        while (position_ != end_) {
            const std::string& key = (position_++)->first;
            if (!listed_.contains(std::string_view(key))) return key;
        }
        return std::nullopt;
    }

private:
    typename Map::const_iterator position_;
    typename Map::const_iterator end_;
    std::unordered_set<std::string_view> listed_;
};

// The tokens of one side of a grid shorthand other than "auto-flow" and "dense" (ASCII case folded), in order.
class GridTokensWithoutFlowKeywords {
public:
    explicit GridTokensWithoutFlowKeywords(std::span<const std::string> tokens) : tokens_(tokens) {}
    std::optional<std::string> next();

private:
    std::span<const std::string> tokens_;
    std::size_t position_ = 0;
};

// The commands of a page, in order, except the DrawString and DrawStringTransformed commands whose text holds a
// slot placeholder naming one of `bound_slots`; with no bound slots every command passes.
class CommandsWithoutBoundSlots {
public:
    CommandsWithoutBoundSlots(std::span<const DrawCommand> commands,
                              const std::unordered_set<std::string>& bound_slots)
        : commands_(commands), bound_slots_(bound_slots) {}
    std::optional<DrawCommand> next();

private:
    bool passes(const DrawCommand& command) const;

    std::span<const DrawCommand> commands_;
    const std::unordered_set<std::string>& bound_slots_;
    std::size_t position_ = 0;
};

}  // namespace quirewell::core
