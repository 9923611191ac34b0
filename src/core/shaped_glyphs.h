#pragma once

// The shaping record of a drawn string: the switches it was shaped with and the glyphs the shaper gave it. Layout
// shapes a text once, when it measures it; the glyphs then travel on the text command to the PDF writer and the
// rasteriser, which draw them as they are. Only core types, so the shaper itself can produce them.

#include <cstdint>
#include <memory>
#include <vector>

namespace quirewell::core {

// The shaping switches of a drawn string, carried beside its text (never inside it) so that whatever draws it
// shapes it as it was measured.
struct TextShaping {
    bool kerning = true;
    bool ligatures = true;
    bool all_on() const { return kerning && ligatures; }
    friend bool operator==(TextShaping, TextShaping) = default;
};

// One glyph as the shaper placed it, in font units; `cluster` is the byte offset in the text of the glyph's
// cluster's first character.
struct ShapedGlyph {
    std::uint32_t cluster = 0;
    std::int32_t x_advance = 0, y_advance = 0, x_offset = 0, y_offset = 0;
    std::uint16_t glyph_id = 0;
    friend bool operator==(const ShapedGlyph&, const ShapedGlyph&) = default;
};

// The glyphs a string was shaped to when layout measured it, carried on its text command so the writer and the
// rasteriser draw them without shaping the text again. One buffer per run, shared by every copy of the command
// and never changed once built. `font` names the font program the run was shaped with (its bytes' address): a
// consumer uses the run only when the font it draws the string with has that address and the command's shaping
// switches equal `shaping`, and shapes the text itself otherwise. The run follows from the command's text, font
// and switches, so it takes no part in a command's equality or its text form.
struct ShapedGlyphs {
    const void* font = nullptr;  // identity only, never read through
    TextShaping shaping = {};
    std::uint16_t units_per_em = 1000;  // head unitsPerEm as stored
    std::vector<ShapedGlyph> glyphs;    // visual order, left to right
    // Whether a consumer drawing with the program at `program` and switches `switches` may use the run.
    bool fits(const void* program, TextShaping switches) const { return program == font && switches == shaping; }
};
using SharedShapedGlyphs = std::shared_ptr<const ShapedGlyphs>;

}  // namespace quirewell::core
