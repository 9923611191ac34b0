#pragma once

// The named colours of CSS Color Module Level 4 (both gray and grey spellings, rebeccapurple), sorted by name.

#include <array>
#include <cstdint>
#include <string_view>

namespace quirewell::style {

struct NamedColor {
    std::string_view name;
    std::uint8_t r, g, b;
};

extern const std::array<NamedColor, 148> kNamedColors;

}  // namespace quirewell::style
