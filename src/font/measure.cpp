/*
 * Turns a text, a font and a size into one advance width. A name is resolved to a registry index
 * first; without one, the standard widths or the flat estimate answer and nothing is cached. With
 * one, the shared width cache is asked, and on a miss the fast table or the shaper supplies the
 * width, which is then stored. Entry points that try the fast table first skip the cache when it
 * applies. Table and shaper advances are summed in font units and converted once, at the end.
 */
#include "font/measure.h"

#include <algorithm>

#include "core/text.h"
#include "font/registry.h"
#include "font/standard_font_data.h"
#include "font/standard_fonts.h"
#include "font/shaped_words.h"

namespace quirewell::font {

namespace {

// Calls fn(c) for each character; an invalid byte reads as U+FFFD.
template <typename Fn>
void for_each_char(std::string_view text, Fn&& fn) {
    std::size_t i = 0;
    while (i < text.size()) {
        const core::DecodedChar d = core::decode_utf8_at(text, i);
        i += d.length;
        if (!fn(std::uint32_t(d.code_point))) return;
    }
}

// Characters that code page 1252 puts at 0x80..0x9F, by code (0 where it has none).
constexpr std::uint32_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

// Whether the registry's fast table stands in for the shaper in this font: it does when the font has no
// OpenType layout tables (the shaper then keeps cmap glyphs, hmtx advances and legacy kerning, as the table
// does) or when measurement does not shape text of the fast range at all.
bool fast_table_is_exact(const FontRegistry& registry, const RegisteredFont& font) {
    return !registry.shape_beyond_fast_range() || !font.has_layout_tables;
}

bool inside_fast_range(const FontFaceInfo& face, std::string_view text) {
    // Bytes below 0x80 are characters of the range themselves; anything else needs decoding.
    bool inside = true;
    // The walk stops at the first character outside the range, so the last answer written holds
    // for the whole text. An empty text makes no call and counts as inside.
    for_each_char(text, [&](std::uint32_t c) {
        inside = c >= face.fast_first && c <= face.fast_last;
        return inside;
    });
    return inside;
}

std::int64_t sat_add(std::int64_t a, std::int64_t b) {
    if (b > 0 && a > INT64_MAX - b) return INT64_MAX;
    if (b < 0 && a < INT64_MIN - b) return INT64_MIN;
    return a + b;
}

}  // namespace

core::Pt font_units_to_pt(std::int64_t total, core::Pt size, std::uint16_t units_per_em) {
    if (total <= 0) return core::Pt{};
    total = std::min<std::int64_t>(total, 2147483647);
    const std::int64_t upem = units_per_em <= 1 ? 1 : units_per_em;
    const core::Int128 p = core::Int128(size.thousandths()) * total;
    const core::Int128 abs_p = p < 0 ? -p : p;
    // Adding half the divisor to the magnitude rounds halves away from zero, for a negative size
    // too. At 12 pt, 1229 units of 2048 give (14748000 + 1024) / 2048 = 7201 thousandths.
    core::Int128 q = (abs_p + upem / 2) / upem;
    if (p < 0) q = -q;
    return core::pt_from_milli(q);
}

core::Pt estimate_text_width(core::Pt size, std::string_view text) {
    const float per_char_f = core::pt_to_f32(size) * 0.6f;
    core::Pt per_char = core::pt_from_f32(per_char_f);
    // The floor holds per character, not per text: at 1 pt the 0.6 becomes 1, so five characters
    // take 5 pt. An empty text still gives 0.
    if (per_char < core::Pt::from_int(1)) per_char = core::Pt::from_int(1);
    std::int64_t n = 0;
    for_each_char(text, [&](std::uint32_t) {
        ++n;
        return true;
    });
    return core::pt_from_milli(core::Int128(per_char.thousandths()) * n);
}

core::Pt standard_text_width(const StandardFontMetrics& font, core::Pt size, std::string_view text) {
    std::int64_t total = 0;
    for_each_char(text, [&](std::uint32_t c) {
        if (c == 0x2264 || c == 0x2265) {
            // The sign is written as two characters, so both widths count; '<' + 2 is '>', which
            // picks the first one for U+2265.
            total += font.widths['<' + (c == 0x2265 ? 2 : 0)] + font.widths['='];
            return true;
        }
        std::uint32_t code = '?';
        // Code and character agree in these ranges. U+0080 to U+009F are left out because code
        // page 1252 has other characters there, so they end as "?".
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            code = c;
        } else {
            for (std::uint32_t i = 0; i < 32; ++i) {
                // The position in the table gives the code: U+2019 stands at 18, so it is measured
                // as 0x92. A character that is not found keeps the "?".
                if (kCp1252High[i] != 0 && kCp1252High[i] == c) code = 0x80 + i;
            }
        }
        total += font.widths[code];
        return true;
    });
    return font_units_to_pt(total, size, 1000);
}

core::Pt fast_table_width(const FontFaceInfo& face, core::Pt size, std::string_view text) {
    if (text.empty()) return core::Pt{};
    std::int64_t total = 0;
    std::uint16_t previous = 0;
    bool first = true;
    const bool kerning = !face.pair_kerning.empty();
    for_each_char(text, [&](std::uint32_t c) {
        // A character outside the table keeps glyph 0 and the default advance, and still takes
        // part as glyph 0 in the kerning pairs on both sides.
        std::uint16_t glyph = 0, advance = face.default_advance;
        if (c >= face.fast_first && c <= face.fast_last) {
            glyph = face.fast_glyph_ids[c - face.fast_first];
            advance = face.fast_advances[c - face.fast_first];
        }
        total = sat_add(total, advance);
        if (!first && kerning) total = sat_add(total, face.kerning(previous, glyph));
        previous = glyph;
        first = false;
        return true;
    });
    return font_units_to_pt(total, size, face.units_per_em);
}

namespace {

// measure_text_width of a registered font.
core::Pt measure_registered(const FontRegistry& registry, std::uint32_t index, core::Pt size,
                            std::string_view text, sfnt::RunFlags flags) {
    // The view borrows the text, so a hit copies no string; the owned key is built only after a
    // miss.
    const WidthKeyView key{size.thousandths(), text, index, flags};
    std::optional<core::Pt> cached;
    registry.with_width_cache([&](SharedWidthCache& cache) { cached = cache.find(key); });
    if (cached) return *cached;
    const RegisteredFont& f = registry.fonts()[index];
    // The table's kerning cannot be switched off, so it is the first choice only with both
    // switches on.
    bool use_fast = flags.all_on() && fast_table_is_exact(registry, f);
    // With shaping beyond the range switched off, the table measures these texts whole, and
    // characters outside it take the default advance. With it on, one such character sends the
    // whole text to the shaper.
    if (use_fast && registry.shape_beyond_fast_range()) use_fast = inside_fast_range(f.face, text);
    core::Pt width;
    if (use_fast) {
        width = fast_table_width(f.face, size, text);
    } else {
        // The cache lock is not held while shaping: two threads may compute one key, the first insert wins.
        // Shaped words are kept, so the line drawn later is put together from them instead of shaped again.
        const auto shaped = shaped_advance(registry, index, text, flags);
        if (!shaped || !shaped->any_glyph) {
            width = fast_table_width(f.face, size, text);
        } else {
            width = font_units_to_pt(shaped->total, size, shaped->units_per_em);
        }
    }
    const WidthKey stored{key.size_milli, std::string(text), key.font_index, flags};
    registry.with_width_cache([&](SharedWidthCache& cache) { cache.insert(stored, width); });
    return width;
}

}  // namespace

core::Pt measure_text_width(const FontRegistry& registry, std::string_view font_name, core::Pt size,
                            std::string_view text, sfnt::RunFlags flags) {
    const auto index = registry.index_of(font_name);
    // The registry is asked first, so a font registered under a standard name is measured by its
    // own data. The flags play no part for unregistered names.
    if (!index) {
        if (const StandardFontMetrics* standard = standard_font_metrics(font_name)) {
            return standard_text_width(*standard, size, text);
        }
        return estimate_text_width(size, text);
    }
    return measure_registered(registry, *index, size, text, flags);
}

core::Pt measure_registered_text_width(const FontRegistry& registry, std::uint32_t font_index, core::Pt size,
                                       std::string_view text, sfnt::RunFlags flags) {
    const RegisteredFont& f = registry.fonts()[font_index];
    if (flags.all_on() && fast_table_is_exact(registry, f) && inside_fast_range(f.face, text)) {
        return fast_table_width(f.face, size, text);
    }
    return measure_registered(registry, font_index, size, text, flags);
}

std::optional<core::Pt> width_of_shaped_words(const FontRegistry& registry, std::uint32_t font_index, core::Pt size,
                                              std::string_view text, sfnt::RunFlags flags, std::int64_t total,
                                              std::uint16_t units_per_em, bool any_glyph) {
    // Without a glyph, measure_registered falls back to the fast table, so the total would not be
    // the same width.
    if (font_index >= registry.fonts().size() || !any_glyph) return std::nullopt;
    // Where the fast table may stand in for the shaper, it measures across the spaces (kerning included).
    if (flags.all_on() && fast_table_is_exact(registry, registry.fonts()[font_index])) return std::nullopt;
    if (!takes_shaped_words(registry, font_index, text)) return std::nullopt;
    // Rounding happens once for the whole sum, as in measure_registered. Word by word it could
    // drift: at 1 pt with 2048 units per em, two advances of 1 unit round to 0 each, but together
    // to 1 thousandth.
    return font_units_to_pt(total, size, units_per_em);
}

core::Pt measure_text_width_fast_first(const FontRegistry& registry, std::string_view font_name, core::Pt size,
                                       std::string_view text, sfnt::RunFlags flags) {
    if (flags.all_on()) {
        const RegisteredFont* f = registry.lookup(font_name);
        if (f && fast_table_is_exact(registry, *f) && inside_fast_range(f->face, text)) {
            return fast_table_width(f->face, size, text);
        }
    }
    return measure_text_width(registry, font_name, size, text, flags);
}

std::optional<core::Pt> fast_table_width_by_index(const FontRegistry& registry, std::uint32_t font_index,
                                                  core::Pt size, std::string_view text, sfnt::RunFlags flags) {
    if (!flags.all_on() || font_index >= registry.fonts().size()) return std::nullopt;
    if (!fast_table_is_exact(registry, registry.fonts()[font_index])) return std::nullopt;
    const FontFaceInfo& face = registry.fonts()[font_index].face;
    // This is stricter than measure_registered: a character outside the range gives nothing even
    // when shaping beyond it is switched off. An empty text passes and gives a width of 0.
    if (!inside_fast_range(face, text)) return std::nullopt;
    return fast_table_width(face, size, text);
}

}  // namespace quirewell::font
