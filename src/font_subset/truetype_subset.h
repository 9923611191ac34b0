#pragma once

// TrueType subset programs for PDF embedding, built by the engine itself: glyph ids stay as they are, the glyphs
// to keep (the used ones, glyph 0 and every component of a kept composite) keep their 'glyf' data, all others
// become empty, 'loca' is rewritten, and only the tables a PDF viewer needs to render TrueType glyphs remain.
// Every step validates what it reads; any inconsistency fails the build (the caller then embeds the whole font).

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

namespace quirewell::font_subset {

struct TrueTypeSubsetProgram {
    std::vector<std::uint8_t> program;  // the subset sfnt file
    std::set<std::uint16_t> kept;       // the closed glyph set
};

// Builds the subset of a plain TrueType file (version 0x00010000, no collection) for the used glyphs.
std::optional<TrueTypeSubsetProgram> build_truetype_subset(std::span<const std::uint8_t> font,
                                                           const std::set<std::uint16_t>& used);

// numGlyphs + 1 non-decreasing offsets into 'glyf', none beyond its length; nothing when 'loca' disagrees.
std::optional<std::vector<std::uint32_t>> parse_loca(std::span<const std::uint8_t> loca, std::uint16_t num_glyphs,
                                                     bool long_offsets, std::size_t glyf_length);

// Adds the components of kept composites (and theirs) to `kept`; false on malformed glyph data.
bool close_composite_glyphs(std::span<const std::uint8_t> glyf, const std::vector<std::uint32_t>& offsets,
                            std::uint16_t num_glyphs, std::set<std::uint16_t>& kept);

}  // namespace quirewell::font_subset
