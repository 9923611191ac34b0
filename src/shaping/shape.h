#pragma once

// The engine's own OpenType shaper. Given one font face and a run of UTF-8 text it returns the glyphs to draw
// in visual order, each with its cluster (byte offset of the first character it came from), advances and
// offsets in font units. It picks the run's script and direction itself, rebuilds characters the font lacks
// from their canonical decompositions, applies GSUB in fixed stages chosen by script, zeroes mark advances,
// applies GPOS (or the legacy 'kern' table), resolves attachments into offsets and reverses right-to-left runs.
//
// Kerning and standard ligatures are switched by the run's flags, never by characters of the text. A table
// (GSUB or GPOS) that has neither the run's script nor DFLT contributes no features; the run then keeps its
// cmap glyphs and hmtx advances. Every read is bounds-checked; nested lookups stop at depth 8.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/shaped_glyphs.h"
#include "sfnt/run_flags.h"

namespace quirewell::shaping {

// The glyph record of the text commands, so a shaped run reaches them without a copy.
using PositionedGlyph = core::ShapedGlyph;

struct ShapedText {
    std::vector<PositionedGlyph> glyphs;  // visual order, left to right
    std::uint16_t units_per_em = 1000;    // head unitsPerEm as stored (1000 without a usable head)
};

// Shapes `text` with face `face_index` of `font_bytes`. Nothing when the face cannot be read or its layout
// tables are malformed (callers then fall back to cmap and hmtx).
std::optional<ShapedText> shape_text(std::span<const std::uint8_t> font_bytes, std::uint32_t face_index,
                                     std::string_view text, sfnt::RunFlags flags = {});

}  // namespace quirewell::shaping
