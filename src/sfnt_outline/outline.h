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

// A face's TrueType outline tables, looked up once per face rather than once per glyph. Borrows the font bytes.
struct TrueTypeGlyphTables {
    sfnt::BeBytes maxp, head, loca, glyf;
    bool has_loca = false, has_glyf = false;
    static TrueTypeGlyphTables of(const sfnt::SfntTableDirectory& dir);
};

// One point of a TrueType contour in font units.
struct ContourPoint {
    float x = 0, y = 0;
    bool on_curve = false;
};

// Working storage of TrueType outline reading, kept by a caller that draws many glyphs so that a glyph allocates
// nothing once the storage has grown: the points of all contours in order, where each contour ends, the flags of
// the simple glyph being read and the chain of composite glyphs being expanded.
struct GlyphOutlineScratch {
    std::vector<ContourPoint> points;
    std::vector<std::size_t> contour_ends;  // one past each contour's last point
    std::vector<std::uint8_t> flags;
    std::vector<std::uint16_t> visited;
};

// The TrueType outline of `glyph` appended to `segments` (MoveTo, LineTo, QuadTo, Close in font units); its box,
// or nothing (and nothing appended) when the glyph has no usable outline. The same result as glyph_outline for a
// face with 'glyf' and 'loca'.
std::optional<GlyphRect> truetype_glyph_outline(const TrueTypeGlyphTables& tables, std::uint16_t glyph,
                                                std::vector<OutlineSegment>& segments, GlyphOutlineScratch& scratch);

// Appends the outline of glyph `glyph` to `segments` and returns its box; nothing when the glyph has no usable
// outline (a failed TrueType glyph appends nothing; a CFF glyph that failed part-way keeps what it appended).
std::optional<GlyphRect> glyph_outline(const sfnt::SfntTableDirectory& dir, std::uint16_t glyph,
                                       std::vector<OutlineSegment>& segments);

}  // namespace quirewell::sfnt_outline
