#pragma once

// Text width measurement: the advance width of a text set in one named font at one size. Four sources:
// - the published widths of the fourteen standard PDF fonts, for a standard name that is not registered, each
//   character counted as the WinAnsi code the PDF writer shows it with;
// - an estimate of 0.6 × size per character (at least 1 pt) for every other name that is not registered;
// - a registered font's fast table (characters U+0020..U+00FF with legacy pair kerning), for text with both
//   shaping switches on and no character outside that range, in a font whose text is not shaped (no GSUB and
//   no GPOS table, or shaping beyond the fast range switched off): there it is what the shaper would give;
// - the engine's shaper for all other text in a registered font, so a width is that of the shaped glyphs the
//   PDF writer draws (ligatures, GPOS kerning and mark positioning included).
// Widths of registered fonts are memoised in the registry's shared width cache (20,000 entries, first in,
// first out) under (size, text, font index, switches). Letter and word spacing are the caller's business.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/pt.h"
#include "font/face_info.h"
#include "sfnt/run_flags.h"

namespace quirewell::font {

class FontRegistry;
struct StandardFontMetrics;

// The width of `text` in `font_name` at `size`; never fails.
core::Pt measure_text_width(const FontRegistry& registry, std::string_view font_name, core::Pt size,
                            std::string_view text, sfnt::RunFlags flags = {});
// measure_text_width_fast_first for the name of registered font `font_index` (which must be registered), without
// looking the name up.
core::Pt measure_registered_text_width(const FontRegistry& registry, std::uint32_t font_index, core::Pt size,
                                       std::string_view text, sfnt::RunFlags flags = {});
// measure_registered_text_width(registry, font_index, size, text, flags) worked out from `total`, the shaped
// advances (shaped_word_advance) of text's words and single spaces added up, with `any_glyph` whether one of them
// has a glyph: nothing where that is not how `text` is measured (the fast table, or the text shaped whole).
std::optional<core::Pt> width_of_shaped_words(const FontRegistry& registry, std::uint32_t font_index, core::Pt size,
                                              std::string_view text, sfnt::RunFlags flags, std::int64_t total,
                                              std::uint16_t units_per_em, bool any_glyph);
// The same value; when the fast table applies it is computed there without the cache's lock.
core::Pt measure_text_width_fast_first(const FontRegistry& registry, std::string_view font_name, core::Pt size,
                                       std::string_view text, sfnt::RunFlags flags = {});
// The fast-table width by font index: present only for a registered index, both switches on and every
// character inside the fast table's range.
std::optional<core::Pt> fast_table_width_by_index(const FontRegistry& registry, std::uint32_t font_index,
                                                  core::Pt size, std::string_view text, sfnt::RunFlags flags = {});
// Advances of the fast table (characters outside it take the space's advance) with pair kerning.
core::Pt fast_table_width(const FontFaceInfo& face, core::Pt size, std::string_view text);
// The estimate for unregistered names: max(0.6 × size, 1 pt) per character.
core::Pt estimate_text_width(core::Pt size, std::string_view text);
// The width of `text` in a standard font: the font's widths of the WinAnsi codes the PDF writer encodes the text
// with (a character outside WinAnsi counts as "?", and U+2264 and U+2265 as "<=" and ">=").
core::Pt standard_text_width(const StandardFontMetrics& font, core::Pt size, std::string_view text);
// `total` font units at `size` with `units_per_em` (0 and 1 read as 1), in whole thousandths of a point;
// totals of 0 or below give 0, totals above 2^31 − 1 count as 2^31 − 1.
core::Pt font_units_to_pt(std::int64_t total, core::Pt size, std::uint16_t units_per_em);

}  // namespace quirewell::font
