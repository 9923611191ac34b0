#pragma once

// The scanner of "{{ name }}" text slots of compiled documents.

#include <cstddef>
#include <string_view>
#include <vector>

namespace quirewell::core {

// One "{{ name }}" slot: start is the offset of the first opening brace, end the offset just past the closing
// braces, name a view into the scanned text (it lives no longer than the text).
struct SlotPlaceholder {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string_view name;
    friend bool operator==(const SlotPlaceholder&, const SlotPlaceholder&) = default;
};

// A name is 1 to 64 bytes of ASCII letters, digits, "-", "." and "_", after Unicode white space is trimmed from
// both ends of the text between the braces.
inline constexpr std::size_t kMaxSlotNameBytes = 64;

// The slots of a text in order. Each "{{" pairs with the first "}}" after it and the scan resumes after that
// "}}" whether or not the candidate was a name, so a rejected candidate swallows everything up to its braces.
std::vector<SlotPlaceholder> find_slot_placeholders(std::string_view text);

}  // namespace quirewell::core
