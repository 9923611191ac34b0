#pragma once

// Shaped glyph runs for text commands. Layout shapes a string once, when it measures it; these give that string's
// glyphs as one shared run (core/shaped_glyphs.h) to put on the command, so the PDF writer and the rasteriser
// draw them without shaping again. No shaper type appears here: output modules read runs through core alone.

#include <cstdint>
#include <span>
#include <string_view>

#include "core/shaped_glyphs.h"

namespace quirewell::font {

class FontRegistry;

// The glyphs of `text` in registered font `font_index` with the switches `shaping`: exactly those of
// shape_registered_text (assembled from the measured words where that is exact, else shaped whole), tagged with
// the font's program. Null when the index is not registered or shaping fails.
core::SharedShapedGlyphs registered_shaped_glyphs(const FontRegistry& registry, std::uint32_t font_index,
                                                  std::string_view text, core::TextShaping shaping = {});
// The same for face 0 of a font program that may not be registered, shaped whole; tagged with `program`'s
// address. Null when the program cannot be read or shaping fails.
core::SharedShapedGlyphs program_shaped_glyphs(std::span<const std::uint8_t> program, std::string_view text,
                                               core::TextShaping shaping = {});

}  // namespace quirewell::font
