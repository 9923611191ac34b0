#pragma once

// The named character reference table (generated into entities_data.cpp by tools/gen_entities.py).

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quirewell::html_dom {

// One named reference: its name (ASCII letters and digits, with or without a final semicolon) and the one or
// two code points it stands for (`second` is 0 when there is only one).
struct NamedCharacterReference {
    std::string_view name;
    std::uint32_t first;
    std::uint32_t second;
};

inline constexpr std::size_t kNamedCharacterReferenceCount = 2231;
// Sorted in ascending bytewise order of name, without duplicates.
extern const NamedCharacterReference kNamedCharacterReferences[kNamedCharacterReferenceCount];

}  // namespace quirewell::html_dom
