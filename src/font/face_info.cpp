/*
 * Condenses a parsed font directory into one flat record of metrics, character tables and kerning.
 * The em size and scale are read first because the later conversions need them, and the glyph ids
 * are filled before the kerning step, which keeps only pairs of those glyphs. Table lengths are
 * checked before fixed offsets are read. The kerning map hashes its keys with a seed drawn once
 * per process.
 */
#include "font/face_info.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace quirewell::font {

namespace {

// The static is initialised once, on the first call, even when threads race for it. The seed must
// not change afterwards, or keys already placed in a map would no longer be found.
std::uint64_t process_hash_seed() {
    static const std::uint64_t seed = [] {
        std::random_device device;
        return (std::uint64_t(device()) << 32) ^ device();
    }();
    return seed;
}

}  // namespace

// The shifts bring high bits, which hold the left glyph, down to the low ones, and the
// multiplications spread low bits upwards. Each step is reversible, so different keys keep
// different 64-bit values.
std::size_t GlyphPairHash::operator()(std::uint32_t key) const noexcept {
    std::uint64_t x = key ^ process_hash_seed();
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    x ^= x >> 33;
    return std::size_t(x);
}

// With 2048 units per em the scale is 0.48828125, so 1490 gives 727.54 and returns 728.
std::int16_t to_milli_em(std::int32_t v, float scale) {
    const float product = float(v) * scale;
    // A NaN would fail both range tests below and reach the integer cast, which is undefined for
    // it. Infinities are caught by those tests.
    if (std::isnan(product)) return 0;
    const float rounded = std::round(product);  // halves away from zero
    std::int64_t i;
    if (rounded >= 2147483647.0f) i = INT32_MAX;
    else if (rounded <= -2147483648.0f) i = INT32_MIN;
    else i = std::int64_t(rounded);
    return std::int16_t(std::clamp<std::int64_t>(i, -32768, 32767));
}

LoadedFace load_font_face(const sfnt::SfntTableDirectory& dir) {
    LoadedFace out;
    FontFaceInfo& f = out.face;
    const sfnt::BeBytes head = dir.table(sfnt::make_tag("head")), hhea = dir.table(sfnt::make_tag("hhea")),
                  maxp = dir.table(sfnt::make_tag("maxp")), post = dir.table(sfnt::make_tag("post"));
    const bool has_os2 = dir.has(sfnt::make_tag("OS/2"));
    const sfnt::BeBytes os2 = dir.table(sfnt::make_tag("OS/2"));

    f.units_per_em = sfnt::units_per_em_of(dir);
    const float scale = 1000.0f / float(f.units_per_em);

    const sfnt::CharMap cmap = sfnt::CharMap::of(dir);
    f.uses_symbol_cmap = cmap.symbol.has_value();
    // A missing or short maxp gives 0, and the loop then stores glyph ids but no advances or
    // widths. An id at or above the count is likewise kept without metrics.
    const std::uint16_t num_glyphs = maxp.size() >= 6 ? maxp.u16(4) : 0;
    for (int k = 32; k <= 255; ++k) {
        const std::uint16_t g = cmap.glyph(std::uint32_t(k)).value_or(0);
        f.fast_glyph_ids[k - 32] = g;
        if (g == 0 || g >= num_glyphs) continue;
        const auto advance = sfnt::hmtx_advance(dir, g);
        if (!advance) continue;
        f.fast_advances[k - 32] = *advance;
        // Adding half the divisor rounds to nearest: an advance of 1366 at 2048 units gives
        // (1366000 + 1024) / 2048 = 667, where plain division would give 666. The cap below covers
        // a large advance over a small em.
        const std::uint64_t w = (std::uint64_t(*advance) * 1000 + f.units_per_em / 2) / f.units_per_em;
        f.fast_widths[k - 32] = std::uint16_t(std::min<std::uint64_t>(w, 65535));
    }
    f.default_width = f.fast_widths[0];
    f.default_advance = f.fast_advances[0];

    if (head.size() >= 44) {
        f.bbox_x_min = to_milli_em(head.i16(36), scale);
        f.bbox_y_min = to_milli_em(head.i16(38), scale);
        f.bbox_x_max = to_milli_em(head.i16(40), scale);
        f.bbox_y_max = to_milli_em(head.i16(42), scale);
    }

    // Vertical metrics: typo metrics when OS/2 asks for them (version 4+, USE_TYPO_METRICS), else hhea with the
    // OS/2 values as fallbacks for zeros.
    const bool use_typo = has_os2 && os2.size() >= 64 && os2.u16(0) >= 4 && (os2.u16(62) & 0x80) != 0;
    // `need` is the field's offset plus its two bytes; a table shorter than that reads as 0.
    auto os2_i16 = [&](std::size_t at, std::size_t need) -> std::int16_t {
        return os2.size() >= need ? os2.i16(at) : std::int16_t(0);
    };
    std::int16_t ascent = 0, descent = 0;
    std::int32_t gap = 0;
    const std::int16_t hhea_asc = hhea.size() >= 6 ? hhea.i16(4) : 0, hhea_desc = hhea.size() >= 8 ? hhea.i16(6) : 0;
    if (use_typo) {
        ascent = os2_i16(68, 70);
        descent = os2_i16(70, 72);
        gap = os2_i16(72, 74);
    } else if (has_os2) {
        // Ascent and descent fall back separately: hhea, then the OS/2 typo value, then the win
        // value, moving on when one is zero or out of reach.
        if (hhea.size() >= 6 && hhea_asc != 0) ascent = hhea_asc;
        else if (os2.size() >= 70 && os2.i16(68) != 0) ascent = os2.i16(68);
        else if (os2.size() >= 76) ascent = std::int16_t(std::min<std::uint16_t>(os2.u16(74), 32767));
        // The win descent is an unsigned distance below the baseline, so it is capped and negated:
        // 420 becomes -420 and 40000 becomes -32767.
        if (hhea.size() >= 8 && hhea_desc != 0) descent = hhea_desc;
        else if (os2.size() >= 72 && os2.i16(70) != 0) descent = os2.i16(70);
        else if (os2.size() >= 78) descent = std::int16_t(-std::int32_t(std::min<std::uint16_t>(os2.u16(76), 32767)));
        // The hhea gap is used only when both hhea values are non-zero. Otherwise the typo gap
        // applies if a typo ascent or descent is non-zero, and failing that the gap stays 0.
        if (hhea.size() >= 8 && hhea_asc != 0 && hhea_desc != 0) {
            gap = hhea.size() >= 10 ? hhea.i16(8) : 0;
        } else if (os2.size() >= 74 && (os2.i16(68) != 0 || os2.i16(70) != 0)) {
            gap = os2.i16(72);
        }
    } else {
        ascent = hhea_asc;
        descent = hhea_desc;
        gap = hhea.size() >= 10 ? hhea.i16(8) : 0;
    }
    f.ascent_units = ascent;
    f.descent_units = descent;
    f.ascent = to_milli_em(ascent, scale);
    f.descent = to_milli_em(descent, scale);
    f.line_gap = to_milli_em(gap, scale);
    // The cap height field exists from OS/2 version 2 on. Without it the scaled ascent stands in,
    // so this line must follow the one that sets f.ascent.
    f.cap_height = (has_os2 && os2.size() >= 90 && os2.u16(0) >= 2) ? to_milli_em(os2.i16(88), scale) : f.ascent;

    if (post.size() >= 12) {
        f.has_underline = true;
        f.underline_position = to_milli_em(post.i16(8), scale);
        f.underline_thickness = to_milli_em(post.i16(10), scale);
    }
    if (has_os2) {
        f.has_strikeout = true;
        if (os2.size() >= 28) f.strikeout_size = to_milli_em(os2.i16(26), scale);
        if (os2.size() >= 30) f.strikeout_position = to_milli_em(os2.i16(28), scale);
    }
    if (post.size() >= 8) {
        // The angle is signed 16.16 fixed point: 0xFFF40000 is -786432, which times 2^-16 gives
        // -12 degrees.
        const double angle = std::round(double(std::int32_t(post.u32(4))) * 0x1p-16);
        f.italic_angle = std::int16_t(std::clamp(angle, -32768.0, 32767.0));
    }
    if (has_os2 && os2.size() >= 6) {
        const std::uint16_t w = os2.u16(4);
        // A weight outside 1 to 1000 leaves the default of 400.
        if (w >= 1 && w <= 1000) f.weight_class = w;
    }
    f.is_fixed_pitch = post.size() >= 16 && post.u32(12) != 0;

    if (dir.table(sfnt::make_tag("kern")).size() >= 2) {
        // Usually every pair is listed: only the listed pairs of two fast glyphs are looked up, each once, which
        // gives the same table as asking for all 224 x 224 pairs at a fraction of the cost (and never more).
        constexpr std::uint8_t kNoSlot = 0xFF;
        static_assert(kFastCount < kNoSlot);
        std::vector<std::uint8_t> slot(std::size_t{1} << 16, kNoSlot);  // a fast glyph's first place
        // Going backwards lets the lowest index win when several characters share a glyph. Glyph 0
        // gets no slot, so pairs with unmapped characters are ignored.
        for (int a = kFastCount - 1; a >= 0; --a) {
            if (f.fast_glyph_ids[a] != 0) slot[f.fast_glyph_ids[a]] = std::uint8_t(a);
        }
        std::vector<bool> asked(std::size_t{kFastCount} * kFastCount, false);
        const bool listed = sfnt::legacy_kern_listed_pairs(dir, [&](std::uint16_t g1, std::uint16_t g2) {
            if (slot[g1] == kNoSlot || slot[g2] == kNoSlot) return;
            // Slots 33 and 54 give 33 * 224 + 54 = 7446, a dense index into `asked`.
            const std::size_t pair = std::size_t(slot[g1]) * kFastCount + slot[g2];
            if (asked[pair]) return;
            // Marked before the lookup, so a repeated pair is skipped even when its value was zero
            // and left no map entry.
            asked[pair] = true;
            const std::int16_t v = sfnt::legacy_kern_value(dir, g1, g2);
            if (v != 0) f.pair_kerning[std::uint32_t(g1) << 16 | g2] = v;
        });
        // Runs only when the listing returned false. Characters that share a glyph produce the
        // same key again, which rewrites the same value.
        for (int a = 0; a < kFastCount && !listed; ++a) {
            const std::uint16_t g1 = f.fast_glyph_ids[a];
            if (g1 == 0) continue;
            for (int b = 0; b < kFastCount; ++b) {
                const std::uint16_t g2 = f.fast_glyph_ids[b];
                if (g2 == 0) continue;
                const std::int16_t v = sfnt::legacy_kern_value(dir, g1, g2);
                if (v != 0) f.pair_kerning[std::uint32_t(g1) << 16 | g2] = v;
            }
        }
    }
    out.is_cff = dir.has(sfnt::make_tag("CFF ")) || dir.has(sfnt::make_tag("CFF2"));
    return out;
}

}  // namespace quirewell::font
