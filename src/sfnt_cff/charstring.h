#pragma once

// Type 2 charstrings ('CFF ') and CFF2 charstrings (with blend and vsindex) turned into path segments and the
// glyph's control box in font units. The interpreter writes to a PathSink, so the outline reader and the
// rasteriser share every operator, argument rule and limit: depth 10 for subroutine calls and accent
// components, 48 (CFF) or 513 (CFF2) stack operands, every read inside the charstring. Hints are only counted
// so hint masks can be skipped; widths in charstrings are recognised and dropped.

#include <cstdint>
#include <optional>
#include <vector>

#include "sfnt_cff/cff.h"

namespace quirewell::sfnt_cff {

// Receives the path of one glyph in font units (y up).
class PathSink {
public:
    virtual ~PathSink() = default;
    virtual void move_to(float x, float y) = 0;
    virtual void line_to(float x, float y) = 0;
    virtual void curve_to(float x1, float y1, float x2, float y2, float x3, float y3) = 0;
    virtual void close() = 0;
};

struct GlyphBounds {
    bool present = false;
    float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    void add(float x, float y);
};

enum class CharstringResult : std::uint8_t { Ended = 0, Finished = 1, Error = 2 };

// Interprets glyph `glyph` of a parsed table into `sink`; the control box, or nothing when the glyph has no
// usable outline (a 'CFF ' glyph must finish with endchar, a CFF2 glyph must not fail; the box must be finite
// and inside the 16-bit range). Segments already sent are never withdrawn.
std::optional<GlyphBounds> cff_glyph_path(const CffTable& table, std::uint16_t glyph, PathSink& sink);
std::optional<GlyphBounds> cff2_glyph_path(const Cff2Table& table, std::uint16_t glyph, PathSink& sink);

}  // namespace quirewell::sfnt_cff
