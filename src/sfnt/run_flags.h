#pragma once

// The shaping switches of a text run. They travel beside the text, never inside it: every character of a text,
// private-use characters included, is drawn, measured and shaped as text.

#include <cstdint>

namespace quirewell::sfnt {

enum class Kerning : std::uint8_t { On, Off };
enum class Ligatures : std::uint8_t { On, Off };

struct RunFlags {
    Kerning kerning = Kerning::On;
    Ligatures ligatures = Ligatures::On;
    bool all_on() const { return kerning == Kerning::On && ligatures == Ligatures::On; }
    friend bool operator==(RunFlags, RunFlags) = default;
};

}  // namespace quirewell::sfnt
