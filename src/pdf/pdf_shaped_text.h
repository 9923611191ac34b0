#pragma once

// Shaped text for composite fonts: a run shaped with the engine's shaper and written as one TJ operator of
// two-byte glyph ids with position adjustments, together with the text each glyph stands for (for the
// ToUnicode map and the subset). The results are immutable and shared, so the per-document cache of the page
// content emitter and the compiled-flow overrides hand them out without copying.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/pt.h"
#include "sfnt/run_flags.h"
#include "shaping/shape.h"

namespace quirewell::pdf {

// One ready show: the operator bytes (ending in a line feed) and the glyph texts of the glyphs it shows.
// `missing` lists, in order, the cluster texts the font has no glyph for; each stands in `show` as a "<0000>"
// placeholder (with its advance), which the page content emitter replaces by a code of the font's own.
struct PreparedShow {
    std::shared_ptr<const std::string> show;
    std::shared_ptr<const std::map<std::uint16_t, std::string>> glyph_texts;
    std::shared_ptr<const std::vector<std::string>> missing = nullptr;
};

// True for characters that draw nothing by design (default-ignorable code points, controls, and the shaping
// switches U+F0000 and U+F0001): a font without a glyph for them loses nothing.
bool draws_nothing(char32_t c);

// v × 1000 / d (d = 0 counts as 1), rounded half away from zero at the fifth decimal, as a PDF number.
std::string format_decimal_1e8(std::int64_t v, std::uint16_t d);

// The text shaped with the font (face 0 of `font_bytes`) as "[<0024> -12.5 <0025>] TJ\n", kerning and ligatures
// as `flags` say. Every character of the text is shown (private-use characters included); a cluster the font
// has no glyph for is a "<0000>" placeholder listed in `missing`, unless every character of it draws nothing
// (then it is left out, as before). Nothing when the font cannot be read, shaping fails or no glyph with a
// non-zero id comes out.
std::optional<PreparedShow> write_shaped_tj_text(std::span<const std::uint8_t> font_bytes, std::string_view text,
                                                sfnt::RunFlags flags = {});
// The same show for `text` already shaped with that font (clusters are byte offsets into `text`).
std::optional<PreparedShow> shaped_tj_text(std::span<const std::uint8_t> font_bytes, std::string_view text,
                                           const shaping::ShapedText& shaped);

// The key of a show in the per-document cache: font key, 0x00, the size in thousandths of a point, 0x00, text.
std::string shaped_show_cache_key(std::string_view font_key, core::Pt font_size, std::string_view text);

}  // namespace quirewell::pdf
