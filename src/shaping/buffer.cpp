/*
 * Turns characters into glyph records and puts combining marks into the order the font lookups
 * expect. One path keeps a character whole if the font maps it and splits it only as a fallback;
 * the other splits it whenever the font has the parts and otherwise tells the caller that it did
 * nothing. Records made from one character share its cluster. Mark reordering works on the
 * codepoints already in the buffer, so it has to run after the records are appended.
 */
#include <algorithm>

#include "shaping/shaping_internal.h"
#include "unicode_data/unicode_data.h"

namespace quirewell::shaping {

namespace {

bool in_range(std::uint32_t c, std::uint32_t a, std::uint32_t b) { return c >= a && c <= b; }

void append_plain(const FontTables& t, std::uint32_t c, std::uint32_t cluster, GlyphBuffer& buffer) {
    ShapingGlyph g;
    g.codepoint = c;
    g.cluster = cluster;
    g.glyph_id = t.glyph_of(c);
    buffer.push_back(g);
}

// The combining class marks are sorted by. Hebrew points (classes 10 to 26) are permuted into the order fonts
// expect them in (shin and sin dots, dagesh and rafe first, then the vowels, meteg last), the order the
// OpenType Hebrew fonts' mark positioning was built for; every other class is Unicode's.
std::uint8_t sort_class(std::uint32_t c) {
    static constexpr std::uint8_t kHebrew[17] = {22, 15, 16, 17, 23, 18, 19, 20, 21, 14, 24, 12, 25, 13, 10, 11, 26};
    const std::uint8_t cls = unicode_data::combining_class(c);
    // Class 24 reads entry 14 and sorts as 10, ahead of class 10, which sorts as 22. The table
    // permutes 10 to 26 among themselves, so Hebrew marks keep their place relative to all other
    // classes.
    return cls >= 10 && cls <= 26 ? kHebrew[cls - 10] : cls;
}

bool all_mapped(const GlyphBuffer& scratch) {
    return std::all_of(scratch.begin(), scratch.end(), [](const ShapingGlyph& g) { return g.glyph_id != 0; });
}

}  // namespace

// Appends at least one record for any character. Parts are built in a scratch buffer and copied
// over only if every one has a glyph, so a half-supported decomposition gives a single record for
// the whole character, not a mix of real and missing glyphs.
void append_char_glyphs(const FontTables& t, std::uint32_t c, std::uint32_t cluster, GlyphBuffer& buffer,
                        std::uint32_t depth) {
    if (depth > kMaxDecompositionDepth || t.maps(c)) {
        append_plain(t, c, cluster, buffer);
        return;
    }
    // Hangul syllables are split by arithmetic: 588 is 21 vowels times 28 trailing slots, and slot
    // 0 means no trailing consonant. U+D55C gives s = 10588, hence U+1112, U+1161 and U+11AB.
    if (c >= 0xAC00 && c <= 0xD7A3) {
        const std::uint32_t s = c - 0xAC00;
        GlyphBuffer scratch;
        append_char_glyphs(t, 0x1100 + s / 588, cluster, scratch, depth + 1);
        append_char_glyphs(t, 0x1161 + (s % 588) / 28, cluster, scratch, depth + 1);
        if (s % 28 != 0) append_char_glyphs(t, 0x11A7 + s % 28, cluster, scratch, depth + 1);
        if (all_mapped(scratch)) {
            buffer.append(scratch);
            return;
        }
        append_plain(t, c, cluster, buffer);
        return;
    }
    // These four have canonical decompositions but stay whole even when unmapped;
    // append_decomposed refuses them as well.
    if (c == 0x0931 || c == 0x09DC || c == 0x09DD || c == 0x0B94) {
        append_plain(t, c, cluster, buffer);
        return;
    }
    const auto parts = unicode_data::canonical_decomposition(c);
    if (!parts.empty()) {
        GlyphBuffer scratch;
        for (std::uint32_t p : parts) append_char_glyphs(t, p, cluster, scratch, depth + 1);
        if (all_mapped(scratch)) {
            buffer.append(scratch);
            return;
        }
        append_plain(t, c, cluster, buffer);
        return;
    }
    // Thai and Lao AM have only a compatibility decomposition, so the lookup above finds nothing
    // for them. U+0E33 becomes U+0E4D then U+0E32, written directly without the all_mapped check.
    if (c == 0x0E33 || c == 0x0EB3) {
        append_plain(t, c == 0x0E33 ? 0x0E4D : 0x0ECD, cluster, buffer);
        append_char_glyphs(t, c == 0x0E33 ? 0x0E32 : 0x0EB2, cluster, buffer, depth + 1);
        return;
    }
    append_plain(t, c, cluster, buffer);
}

bool is_mark_char(std::uint32_t c) {
    // No combining mark lies below U+0300, and this also keeps out the soft hyphen, a format
    // character the list below does not name.
    if (c < 0x0300) return false;
    // is_transparent covers Mn, Me and Cf; the format characters of the Cf part are not marks.
    if (unicode_data::is_spacing_mark(c)) return true;
    if (!unicode_data::is_transparent(c)) return false;
    return !(in_range(c, 0x0600, 0x0605) || c == 0x061C || c == 0x06DD || c == 0x070F || c == 0x0890 ||
             c == 0x0891 || c == 0x08E2 || c == 0x180E || in_range(c, 0x200B, 0x200F) || in_range(c, 0x202A, 0x202E) ||
             in_range(c, 0x2060, 0x206F) || c == 0xFEFF || in_range(c, 0xFFF9, 0xFFFB) || c == 0x110BD ||
             c == 0x110CD || in_range(c, 0x13430, 0x1343F) || in_range(c, 0x1BCA0, 0x1BCA3) ||
             in_range(c, 0x1D173, 0x1D17A) || c == 0xE0001 || in_range(c, 0xE0020, 0xE007F));
}

bool append_decomposed(const FontTables& t, std::uint32_t c, std::uint32_t cluster, GlyphBuffer& buffer,
                       std::uint32_t depth) {
    if (depth > kMaxDecompositionDepth || c == 0x0931 || c == 0x09DC || c == 0x09DD || c == 0x0B94) return false;
    const auto parts = unicode_data::canonical_decomposition(c);
    if (parts.empty() || parts.size() > 2) return false;
    const bool has_second = parts.size() == 2;
    // Checked before the recursion writes anything, so a false return leaves the buffer untouched
    // and the caller can append the character another way.
    if (has_second && !t.maps(parts[1])) return false;
    if (!append_decomposed(t, parts[0], cluster, buffer, depth + 1)) {
        if (!t.maps(parts[0])) return false;
        append_plain(t, parts[0], cluster, buffer);
    }
    if (has_second) append_plain(t, parts[1], cluster, buffer);
    return true;
}

void reorder_combining_marks(GlyphBuffer& buffer) {
    std::size_t c = 0;
    while (c < buffer.size()) {
        const bool starter = unicode_data::combining_class(buffer[c].codepoint) == 0;
        const std::size_t begin = starter ? c + 1 : c;
        std::size_t end = begin;
        while (end < buffer.size() && unicode_data::combining_class(buffer[end].codepoint) != 0) ++end;
        if (end == begin) {
            c = begin > c ? begin : c + 1;
            continue;
        }
        std::uint32_t cluster = buffer[c].cluster;
        // The base counts towards the minimum: a base in cluster 4 with marks in 5 and 6 puts both
        // marks in 4, so sorting them cannot leave clusters out of order.
        for (std::size_t i = c; i < end; ++i) cluster = std::min(cluster, buffer[i].cluster);
        for (std::size_t i = begin; i < end; ++i) buffer[i].cluster = cluster;
        if (end - begin >= 2) {
            // Stable, because marks of equal class stack in text order and swapping them would
            // change the meaning.
            std::stable_sort(buffer.begin() + std::ptrdiff_t(begin), buffer.begin() + std::ptrdiff_t(end),
                             [](const ShapingGlyph& a, const ShapingGlyph& b) {
                                 return sort_class(a.codepoint) < sort_class(b.codepoint);
                             });
        }
        c = end;
    }
}

}  // namespace quirewell::shaping
