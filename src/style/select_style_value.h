#pragma once

// Choosing between two values of one optional style field where the later one always wins (flex layout and
// element conversion merge a declared value with an override this way).

#include <optional>

namespace quirewell::style {

// A copy of `second`, whatever `first` holds (an absent second stays absent).
template <typename T>
std::optional<T> select_style_value(const std::optional<T>& first, const std::optional<T>& second) {
    static_cast<void>(first);
    return second;
}

}  // namespace quirewell::style
