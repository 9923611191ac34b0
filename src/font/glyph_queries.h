#pragma once

// Questions about one glyph or run of a registered font: the advance of a glyph id, the outline of a glyph id,
// the extent and glyph id of a character, and the shaped glyphs of a run with their outlines. Each resolves the
// family with FontRegistry::lookup and reads the font's tables; only character extents are kept between calls.

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sfnt/run_flags.h"
#include "sfnt_outline/outline.h"

namespace quirewell::font {

class FontRegistry;

struct GlyphAdvance {
    std::uint16_t advance = 0;  // font units; 0 when hmtx cannot give it
    std::uint16_t units_per_em = 1000;
};
struct GlyphOutline {
    std::vector<sfnt_outline::OutlineSegment> segments;
    std::uint16_t units_per_em = 1000;
    std::uint16_t advance = 0;
};
struct GlyphExtent {
    std::int16_t x_min = 0, x_max = 0, y_max = 0;
    std::uint16_t units_per_em = 1000;
};
// The extents char_outline found, per (font index, character): the style asks for the x and H of a font for
// every element, and reading an outline costs far more than the answer. At most kCharExtentMemoLimit entries;
// beyond that answers are computed and not kept.
class CharExtentMemo {
public:
    // Null when the pair was never stored; else the stored answer (which may be "no extent").
    const std::optional<GlyphExtent>* find(std::uint32_t font_index, std::uint32_t c) const {
        auto it = entries_.find(std::uint64_t(font_index) << 32 | c);
        return it == entries_.end() ? nullptr : &it->second;
    }
    void insert(std::uint32_t font_index, std::uint32_t c, std::optional<GlyphExtent> extent);

private:
    std::unordered_map<std::uint64_t, std::optional<GlyphExtent>> entries_;
};

struct ShapedGlyph {
    std::vector<sfnt_outline::OutlineSegment> outline;
    std::int32_t x_advance = 0, y_advance = 0, x_offset = 0, y_offset = 0;
    std::uint16_t glyph_id = 0;
    std::uint16_t units_per_em = 1;  // never below 1
};

std::optional<GlyphAdvance> glyph_advance(const FontRegistry& registry, std::string_view name, std::uint16_t glyph);
std::optional<GlyphOutline> glyph_outline_by_id(const FontRegistry& registry, std::string_view name,
                                                std::uint16_t glyph);
std::optional<GlyphExtent> char_outline(const FontRegistry& registry, std::string_view name, std::uint32_t c);
// 0 when the font or the character is missing.
std::uint16_t glyph_id_for_char(const FontRegistry& registry, std::string_view name, std::uint32_t c);
std::optional<std::vector<ShapedGlyph>> shape_run_to_glyphs(const FontRegistry& registry, std::string_view name,
                                                            std::string_view text, sfnt::RunFlags flags = {});

}  // namespace quirewell::font
