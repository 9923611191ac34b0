#pragma once

// Glyph outlines: the one representation every outline source produces (TrueType 'glyf' glyphs read here,
// 'CFF ' and 'CFF2' glyphs through the charstring interpreter) and every consumer reads. Segments are in font
// units with y up; TrueType glyphs give MoveTo, LineTo, QuadTo and Close, CFF glyphs MoveTo, LineTo, CurveTo
// and Close. A composite glyph nests at most 31 levels below the top glyph and never refers to itself.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "sfnt/sfnt.h"

namespace quirewell::sfnt_outline {

struct MoveTo {
    float x, y;
    friend bool operator==(const MoveTo&, const MoveTo&) = default;
};
struct LineTo {
    float x, y;
    friend bool operator==(const LineTo&, const LineTo&) = default;
};
struct QuadTo {
    float cx, cy, x, y;
    friend bool operator==(const QuadTo&, const QuadTo&) = default;
};
struct CurveTo {
    float c1x, c1y, c2x, c2y, x, y;
    friend bool operator==(const CurveTo&, const CurveTo&) = default;
};
struct Close {
    friend bool operator==(const Close&, const Close&) = default;
};
using OutlineSegment = std::variant<MoveTo, LineTo, QuadTo, CurveTo, Close>;

// The glyph's control box in font units.
struct GlyphRect {
    std::int16_t x_min = 0, y_min = 0, x_max = 0, y_max = 0;
    friend bool operator==(const GlyphRect&, const GlyphRect&) = default;
};

// Appends the outline of glyph `glyph` to `segments` and returns its box; nothing when the glyph has no usable
// outline (a failed TrueType glyph appends nothing; a CFF glyph that failed part-way keeps what it appended).
std::optional<GlyphRect> glyph_outline(const sfnt::SfntTableDirectory& dir, std::uint16_t glyph,
                                       std::vector<OutlineSegment>& segments);

}  // namespace quirewell::sfnt_outline
