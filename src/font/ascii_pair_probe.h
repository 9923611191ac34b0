#pragma once

// The shaped ASCII pair probe of the compiled-flow TJ writer: whether the shaper treats a pair of ASCII
// characters as two plain glyphs in a font and, when it does, the first glyph's shaped advance beside its
// nominal hmtx advance. A table of 128 × 128 cells per font computes each cell once, on first use, from any
// number of threads.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "font/registry.h"

namespace quirewell::font {

struct AsciiPairProbe {
    bool present = false;
    std::int32_t first_advance = 0;             // shaped, font units
    std::uint16_t first_nominal_advance = 0;    // hmtx, 0 when it cannot be read
    std::uint16_t first_glyph = 0, second_glyph = 0;
    friend bool operator==(const AsciiPairProbe&, const AsciiPairProbe&) = default;
};

// Shapes the two characters a and b (both below 128) with the font bytes; `units_per_em` is the font record's.
AsciiPairProbe probe_ascii_pair(std::span<const std::uint8_t> font_data, std::uint16_t units_per_em, std::uint8_t a,
                                std::uint8_t b);

// The per-font probe table: each of the 16,384 cells is computed at most once, under a once-only guard.
class AsciiPairTable {
public:
    AsciiPairTable(FontBytes data, std::uint16_t units_per_em);
    // Nothing, without touching a cell, when a or b is 128 or above.
    std::optional<AsciiPairProbe> get(std::uint8_t a, std::uint8_t b) const;

private:
    struct Cell {
        std::once_flag once;
        AsciiPairProbe probe;
    };
    FontBytes data_;
    std::uint16_t units_per_em_;
    std::unique_ptr<Cell[]> cells_;
};

}  // namespace quirewell::font
