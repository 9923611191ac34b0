/*
 * Resolves a font name in the registry and answers from that font's tables. An unregistered name
 * gives an empty result, or 0 where a plain glyph id is returned. Character extents take a longer
 * path: the memo is asked first, a miss reads the outline between two separate memo accesses, and
 * the second access stores the answer.
 */
#include "font/glyph_queries.h"

#include "font/limits.h"
#include "font/registry.h"
#include "shaping/shape.h"

namespace quirewell::font {

// Empty means the name is not registered; a glyph whose advance cannot be read still gets a
// result, with advance 0.
std::optional<GlyphAdvance> glyph_advance(const FontRegistry& registry, std::string_view name, std::uint16_t glyph) {
    const RegisteredFont* f = registry.lookup(name);
    if (f == nullptr) return std::nullopt;
    return GlyphAdvance{sfnt::hmtx_advance(f->directory, glyph).value_or(0), sfnt::units_per_em_of(f->directory)};
}

std::optional<GlyphOutline> glyph_outline_by_id(const FontRegistry& registry, std::string_view name,
                                                std::uint16_t glyph) {
    const RegisteredFont* f = registry.lookup(name);
    if (f == nullptr) return std::nullopt;
    GlyphOutline out;
    // A glyph that yields no outline gives an empty result here, even if its advance is readable.
    if (!sfnt_outline::glyph_outline(f->directory, glyph, out.segments)) return std::nullopt;
    out.units_per_em = sfnt::units_per_em_of(f->directory);
    out.advance = sfnt::hmtx_advance(f->directory, glyph).value_or(0);
    return out;
}

void CharExtentMemo::insert(std::uint32_t font_index, std::uint32_t c, std::optional<GlyphExtent> extent) {
    // A full memo drops new answers and evicts nothing.
    if (entries_.size() >= kCharExtentMemoLimit) return;
    // The font index fills the high 32 bits, so equal characters of different fonts stay apart. An
    // existing entry is left as it is.
    entries_.try_emplace(std::uint64_t(font_index) << 32 | c, extent);
}

namespace {

// `f` must not be null. The segments are only a by-product of getting the bounding rectangle and
// are discarded.
std::optional<GlyphExtent> read_char_extent(const RegisteredFont* f, std::uint32_t c) {
    const auto glyph = f->cmap.glyph(c);
    if (!glyph) return std::nullopt;
    std::vector<sfnt_outline::OutlineSegment> segments;
    const auto rect = sfnt_outline::glyph_outline(f->directory, *glyph, segments);
    if (!rect) return std::nullopt;
    return GlyphExtent{rect->x_min, rect->x_max, rect->y_max, sfnt::units_per_em_of(f->directory)};
}

}  // namespace

std::optional<GlyphExtent> char_outline(const FontRegistry& registry, std::string_view name, std::uint32_t c) {
    const auto index = registry.index_of(name);
    if (!index) return std::nullopt;
    // The outer optional tells whether the memo knew the pair, the inner one whether the character
    // has an extent. The value is copied inside the callback, so no pointer into the memo is used
    // after it ends.
    std::optional<std::optional<GlyphExtent>> known;
    registry.with_extent_memo([&](CharExtentMemo& memo) {
        if (const auto* found = memo.find(*index, c)) known = *found;
    });
    if (known) return *known;
    const std::optional<GlyphExtent> extent = read_char_extent(&registry.fonts()[*index], c);
    // Empty answers are stored too, which spares a repeated search for a character without an
    // extent. Two callers that miss together both compute it, and the first insert stays.
    registry.with_extent_memo([&](CharExtentMemo& memo) { memo.insert(*index, c, extent); });
    return extent;
}

std::uint16_t glyph_id_for_char(const FontRegistry& registry, std::string_view name, std::uint32_t c) {
    const RegisteredFont* f = registry.lookup(name);
    if (f == nullptr) return 0;
    // The fast table holds the cmap's glyph of every character in its range.
    if (c >= f->face.fast_first && c <= f->face.fast_last) return f->face.fast_glyph_ids[c - f->face.fast_first];
    return f->cmap.glyph(c).value_or(0);
}

std::optional<std::vector<ShapedGlyph>> shape_run_to_glyphs(const FontRegistry& registry, std::string_view name,
                                                            std::string_view text, sfnt::RunFlags flags) {
    const RegisteredFont* f = registry.lookup(name);
    if (f == nullptr) return std::nullopt;
    auto shaped = shaping::shape_text(*f->data, 0, text, flags);
    if (!shaped) return std::nullopt;
    // Values 0 and 1 both become 1, so the result can serve as a divisor.
    const std::uint16_t units = shaped->units_per_em >= 2 ? shaped->units_per_em : 1;
    std::vector<ShapedGlyph> out;
    out.reserve(shaped->glyphs.size());
    // Output keeps the shaper's glyph order, and a glyph that occurs twice has its outline read
    // twice.
    for (const auto& g : shaped->glyphs) {
        ShapedGlyph s;
        // A glyph without outline keeps an empty one; a CFF glyph that failed part-way keeps what it appended.
        (void)sfnt_outline::glyph_outline(f->directory, g.glyph_id, s.outline);
        s.x_advance = g.x_advance;
        s.y_advance = g.y_advance;
        s.x_offset = g.x_offset;
        s.y_offset = g.y_offset;
        s.glyph_id = g.glyph_id;
        s.units_per_em = units;
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace quirewell::font
