#pragma once

// The adapter of the outside font subsetter (HarfBuzz's hb-subset), used for fonts with CFF or CFF2 outlines.
// One call: a font program and the glyphs used in, the subset program and its glyph map out. The subsetter
// renumbers glyphs (ascending by old id, glyph 0 first) and may keep a few more than asked (components of
// accented CFF glyphs); the map says exactly which. Layout tables are dropped: the program is for drawing.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

namespace quirewell::font_subset {

struct SubsetProgram {
    std::vector<std::uint8_t> program;
    std::vector<std::uint16_t> old_glyph_ids;  // by subset glyph id: the glyph id in the full font
};

// Subsets face 0 of `font` to the glyphs in `glyphs` (glyph 0 is always kept). `unicodes`, when given, are code
// points whose cmap entries the subset keeps (their glyphs are then kept too). Nothing when the subsetter fails.
std::optional<SubsetProgram> subset_font_program(std::span<const std::uint8_t> font,
                                                 const std::set<std::uint16_t>& glyphs,
                                                 std::span<const std::uint32_t> unicodes = {});

}  // namespace quirewell::font_subset
