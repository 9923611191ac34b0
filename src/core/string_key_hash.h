#pragma once

// A hash for maps keyed by std::string that are searched by std::string_view: with std::equal_to<> as the key
// equality, a lookup hashes and compares the caller's text without building a string.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quirewell::core {

struct StringKeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

// An unordered map from strings, searched by string_view.
template <typename V>
using StringKeyMap = std::unordered_map<std::string, V, StringKeyHash, std::equal_to<>>;

}  // namespace quirewell::core
