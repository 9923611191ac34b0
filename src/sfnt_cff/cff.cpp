/*
 * Decodes the two compact outline tables into byte ranges, charset, FDSelect and variation data.
 * Both table parsers walk the same path: read_cff_index splits the table into entries,
 * parse_cff_dict turns a DICT into operator entries, and the offsets found there lead to the
 * charstrings, the Font DICTs and their Private data. Order matters because the leading structures
 * carry no offsets of their own, so each starts where the one before it ended. Failure travels
 * upwards as nullopt, so one broken structure normally rejects the whole table. At run time
 * glyph_local_subrs and cff2_region_scalars look things up in the finished record and rely on the
 * checks made while parsing.
 */
#include "sfnt_cff/cff.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace quirewell::sfnt_cff {

namespace {

using sfnt::BeBytes;

// Codes in the form parse_cff_dict stores them. Two-byte operators keep the escape byte 12 in the
// high byte, so 12 30 becomes 0x0C1E.
constexpr std::uint16_t kOpCharset = 15, kOpCharStrings = 17, kOpPrivate = 18, kOpSubrs = 19, kOpVstore = 24,
                        kOpCharstringType = 0x0C06, kOpRos = 0x0C1E, kOpFdArray = 0x0C24, kOpFdSelect = 0x0C25;

// Searches from the back, so when an operator is repeated the later entry wins. The pointer refers
// into `entries` and lasts only as long as that vector is left alone.
const DictEntry* find_last(const std::vector<DictEntry>& entries, std::uint16_t op) {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->op == op) return &*it;
    }
    return nullptr;
}

// DICT operands are kept as floats, so each one used as an offset or size must first prove to be a
// finite whole number in range. Without this test the later cast to an integer could be undefined.
bool integral_in(float v, double lo, double hi) {
    return std::isfinite(v) && std::floor(v) == v && double(v) >= lo && double(v) <= hi;
}

// Private takes exactly two operands, size first and then offset. A wrong count or an unusable
// number gives nullopt, which read_local_subrs treats as a DICT without Private data.
std::optional<std::pair<std::uint32_t, std::uint32_t>> dict_private_range(const std::vector<DictEntry>& entries) {
    const DictEntry* e = find_last(entries, kOpPrivate);
    if (e == nullptr || e->operands.size() != 2) return std::nullopt;
    for (float v : e->operands) {
        if (!integral_in(v, 0, 2147483648.0)) return std::nullopt;
    }
    // A float cannot hold 2147483647 and rounds it up to 2147483648. The range test therefore
    // admits that value, and the minimum brings it back to 2147483647.
    auto as_u32 = [](float v) { return std::uint32_t(std::min<double>(v, 2147483647.0)); };
    return std::pair{as_u32(e->operands[0]), as_u32(e->operands[1])};  // (size, offset)
}

// The local subroutines of one DICT: nothing inside (no Private or no usable Subrs), or failure of the table.
bool read_local_subrs(sfnt::BeBytes table, const std::vector<DictEntry>& dict, int count_width, std::optional<RangeList>& out) {
    // Cleared first, so the early successful returns leave "no local subroutines" and not a value
    // from an earlier call.
    out.reset();
    const auto range = dict_private_range(dict);
    if (!range) return true;
    const auto [size, offset] = *range;
    // From here on, a range outside the table or unreadable data fails the table. A missing or
    // unusable Subrs operand, by contrast, only leaves `out` empty.
    if (!table.fits(offset, size)) return false;
    auto priv = parse_cff_dict(table.bytes.subspan(offset, size));
    if (!priv) return false;
    const DictEntry* subrs = find_last(*priv, kOpSubrs);
    if (subrs == nullptr || subrs->operands.empty()) return true;
    const float v = subrs->operands.back();
    if (!std::isfinite(v) || v < 0 || std::floor(v) != v || v > 4294967295.0f) return true;
    // The Subrs offset counts from the start of the Private DICT, not of the table: Private at
    // 1000 with Subrs 40 puts the INDEX at 1040. The sum is made in 64 bits so it cannot wrap
    // before it is compared with the table size.
    const std::uint64_t at = std::uint64_t(offset) + std::uint64_t(v);
    if (at > table.size()) return false;
    auto index = read_cff_index(table, std::size_t(at), count_width);
    if (!index) return false;
    out = std::move(index->first);
    return true;
}

// Expands FDSelect to one Font DICT number per glyph, for `n` glyphs and `k` Font DICTs. Either
// all n numbers come back, each below k, or nothing does, so a caller can index its list of DICTs
// directly.
std::optional<std::vector<std::uint32_t>> parse_fd_select(sfnt::BeBytes t, std::size_t offset, std::size_t n, std::size_t k) {
    if (!t.fits(offset, 1)) return std::nullopt;
    // The filler is larger than a real DICT number can be, so a glyph that no range had set would
    // fail the final check against k.
    std::vector<std::uint32_t> out(n, 0xFFFFFFFFu);
    const std::uint8_t format = t.u8(offset);
    if (format == 0) {
        if (!t.fits(offset + 1, n)) return std::nullopt;
        for (std::size_t g = 0; g < n; ++g) out[g] = t.u8(offset + 1 + g);
    } else if (format == 3 || format == 4) {
        const bool wide = format == 4;
        // Format 3 uses a 2-byte count and 3-byte records (first glyph, DICT byte); format 4 uses
        // a 4-byte count and 6-byte records (4-byte first glyph, 2-byte DICT). The closing
        // sentinel is as wide as the count, which is why count_size is added again in the size
        // check below.
        const std::size_t count_size = wide ? 4 : 2, rec_size = wide ? 6 : 3;
        if (!t.fits(offset + 1, count_size)) return std::nullopt;
        const std::size_t ranges = wide ? t.u32(offset + 1) : t.u16(offset + 1);
        if (ranges == 0) return std::nullopt;
        const std::size_t recs = offset + 1 + count_size;
        // The division comes first so that the multiplication cannot wrap where size_t is 32 bits
        // wide and pass the bounds check with a small product.
        if (ranges > (SIZE_MAX - recs) / rec_size || !t.fits(recs, rec_size * ranges + count_size)) return std::nullopt;
        auto first_of = [&](std::size_t r) -> std::uint64_t {
            return wide ? t.u32(recs + rec_size * r) : t.u16(recs + rec_size * r);
        };
        const std::size_t sentinel_at = recs + rec_size * ranges;
        const std::uint64_t sentinel = wide ? t.u32(sentinel_at) : t.u16(sentinel_at);
        // Starting at glyph 0 and ending at n, with each range running to the start of the next,
        // means there can be no gap. With n = 5, ranges (0, DICT 1) and (3, DICT 0) and sentinel
        // 5, the result is 1 1 1 0 0.
        if (first_of(0) != 0 || sentinel != n) return std::nullopt;
        for (std::size_t r = 0; r < ranges; ++r) {
            const std::uint64_t first = first_of(r), next = r + 1 < ranges ? first_of(r + 1) : sentinel;
            // Equal starts are accepted as an empty range. A decreasing start is refused, and the
            // bound on next keeps the writes below inside `out`.
            if (first > next || next > n) return std::nullopt;
            const std::uint32_t fd = wide ? t.u16(recs + rec_size * r + 4) : t.u8(recs + rec_size * r + 2);
            for (std::uint64_t g = first; g < next; ++g) out[std::size_t(g)] = fd;
        }
    } else {
        return std::nullopt;
    }
    for (std::uint32_t fd : out) {
        if (fd >= k) return std::nullopt;
    }
    return out;
}

// The two predefined charsets a Top DICT names by offset 1 (Expert) and 2 (Expert Subset): the SIDs of the
// glyphs in order, .notdef first. A font holds the first n of them.
constexpr std::array<std::uint16_t, 166> kExpertCharset = {
    0, 1, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 13, 14, 15, 99, 239, 240, 241, 242, 243, 244, 245,
    246, 247, 248, 27, 28, 249, 250, 251, 252, 253, 254, 255, 256, 257, 258, 259, 260, 261, 262, 263, 264, 265,
    266, 109, 110, 267, 268, 269, 270, 271, 272, 273, 274, 275, 276, 277, 278, 279, 280, 281, 282, 283, 284,
    285, 286, 287, 288, 289, 290, 291, 292, 293, 294, 295, 296, 297, 298, 299, 300, 301, 302, 303, 304, 305,
    306, 307, 308, 309, 310, 311, 312, 313, 314, 315, 316, 317, 318, 158, 155, 163, 319, 320, 321, 322, 323,
    324, 325, 326, 150, 164, 169, 327, 328, 329, 330, 331, 332, 333, 334, 335, 336, 337, 338, 339, 340, 341,
    342, 343, 344, 345, 346, 347, 348, 349, 350, 351, 352, 353, 354, 355, 356, 357, 358, 359, 360, 361, 362,
    363, 364, 365, 366, 367, 368, 369, 370, 371, 372, 373, 374, 375, 376, 377, 378};
constexpr std::array<std::uint16_t, 87> kExpertSubsetCharset = {
    0, 1, 231, 232, 235, 236, 237, 238, 13, 14, 15, 99, 239, 240, 241, 242, 243, 244, 245, 246, 247, 248, 27,
    28, 249, 250, 251, 253, 254, 255, 256, 257, 258, 259, 260, 261, 262, 263, 264, 265, 266, 109, 110, 267, 268,
    269, 270, 272, 300, 301, 302, 305, 314, 315, 158, 155, 163, 320, 321, 322, 323, 324, 325, 326, 150, 164,
    169, 327, 328, 329, 330, 331, 332, 333, 334, 335, 336, 337, 338, 339, 340, 341, 342, 343, 344, 345, 346};

// Gives one SID (or CID) per glyph, for `n` glyphs. Offsets 0, 1 and 2 are not positions but
// select predefined charsets; a larger offset points to a charset stored in the table. A charset
// that cannot supply exactly n values yields nothing. The callers pass n of at least 1.
std::optional<std::vector<std::uint16_t>> parse_cff_charset(sfnt::BeBytes t, std::size_t offset, std::size_t n) {
    std::vector<std::uint16_t> out;
    if (offset == 0) {
        // The charset chosen by offset 0 is simply SIDs 0 to 228 in order, so it can name at most
        // 229 glyphs.
        if (n > 229) return std::nullopt;
        for (std::size_t g = 0; g < n; ++g) out.push_back(std::uint16_t(g));
        return out;
    }
    if (offset == 1 || offset == 2) {
        const std::span<const std::uint16_t> predefined =
            offset == 1 ? std::span<const std::uint16_t>(kExpertCharset) : std::span<const std::uint16_t>(kExpertSubsetCharset);
        if (n > predefined.size()) return std::nullopt;
        out.assign(predefined.begin(), predefined.begin() + std::ptrdiff_t(n));
        return out;
    }
    if (!t.fits(offset, 1)) return std::nullopt;
    out.reserve(n);
    // Glyph 0 is .notdef and is not stored in the table, which is why format 0 holds n - 1 values
    // and its first value belongs to glyph 1.
    out.push_back(0);
    const std::uint8_t format = t.u8(offset);
    std::size_t at = offset + 1;
    if (format == 0) {
        if (n > 0 && !t.fits(at, 2 * (n - 1))) return std::nullopt;
        for (std::size_t g = 1; g < n; ++g) out.push_back(t.u16(at + 2 * (g - 1)));
        return out;
    }
    if (format != 1 && format != 2) return std::nullopt;
    // Formats 1 and 2 differ only in the width of the count that follows the first SID. That count
    // excludes the first glyph: first 34 with left 2 yields 34, 35 and 36.
    const std::size_t left_size = format == 1 ? 1 : 2;
    while (out.size() < n) {
        if (!t.fits(at, 2 + left_size)) return std::nullopt;
        const std::uint32_t first = t.u16(at);
        const std::uint32_t left = format == 1 ? t.u8(at + 2) : t.u16(at + 2);
        at += 2 + left_size;
        // A range that would run past the last glyph is an error and is not cut short. Since
        // out.size() is below n here, the subtraction cannot wrap.
        if (std::size_t(left) + 1 > n - out.size()) return std::nullopt;
        for (std::uint32_t k = 0; k <= left; ++k) {
            if (first + k > 65535) return std::nullopt;
            out.push_back(std::uint16_t(first + k));
        }
    }
    return out;
}

}  // namespace

// An INDEX is a count of `w` bytes, an offset size, count + 1 offsets and then the data. Entry i
// lies between offsets i and i + 1, so the last offset also gives the position after the INDEX.
// That position is returned because the caller needs it to find the next structure.
std::optional<std::pair<RangeList, std::size_t>> read_cff_index(sfnt::BeBytes t, std::size_t offset, int w) {
    if (!t.fits(offset, std::size_t(w))) return std::nullopt;
    const std::uint64_t count = w == 2 ? t.u16(offset) : t.u32(offset);
    // An empty INDEX consists of the count alone, with no offset size or offsets, so the next
    // structure begins right after the count.
    if (count == 0) return std::pair{RangeList{}, offset + std::size_t(w)};
    if (!t.fits(offset + w, 1)) return std::nullopt;
    const std::size_t off_size = t.u8(offset + w);
    if (off_size < 1 || off_size > 4) return std::nullopt;
    if (count + 1 > 0xFFFFFFFFull || (count + 1) * off_size > 0xFFFFFFFFull) return std::nullopt;
    // Stored offsets start at 1, hence a base one byte early. For an INDEX at 10 with w = 2, two
    // entries and 1-byte offsets 1, 4, 6, base is 15; the entries are [16, 19) and [19, 21), and
    // the next structure starts at 21.
    const std::uint64_t base = std::uint64_t(offset) + w + off_size * (count + 1);  // the byte before the data
    if (base + 1 > t.size()) return std::nullopt;
    auto read_off = [&](std::uint64_t i) -> std::uint64_t {
        std::uint64_t v = 0;
        const std::size_t at = offset + w + 1 + std::size_t(i) * off_size;
        for (std::size_t k = 0; k < off_size; ++k) v = v << 8 | t.u8(at + k);
        return v;
    };
    // This check must precede both the reads and the reserve: it proves that the table really
    // holds count + 1 offsets, so a huge declared count cannot cause a huge allocation.
    if (!t.fits(offset + w + 1, std::size_t((count + 1) * off_size))) return std::nullopt;
    RangeList out;
    out.reserve(std::size_t(count));
    std::uint64_t previous = read_off(0);
    if (previous != 1) return std::nullopt;
    for (std::uint64_t i = 1; i <= count; ++i) {
        const std::uint64_t next = read_off(i);
        // Offsets may repeat, which gives an empty entry, but may not go back. Because they never
        // decrease, the single check after the loop on the last end bounds all entries.
        if (next == 0 || next < previous) return std::nullopt;
        out.emplace_back(std::size_t(base + previous), std::size_t(base + next));
        previous = next;
    }
    if (base + previous > t.size()) return std::nullopt;
    return std::pair{std::move(out), std::size_t(base + previous)};
}

// A DICT is a run of operands followed by the operator that takes them. Operands pile up until an
// operator byte arrives, which then receives the whole pile, even an empty one. Truncated numbers
// and operands left without an operator reject the DICT.
std::optional<std::vector<DictEntry>> parse_cff_dict(std::span<const std::uint8_t> bytes) {
    const sfnt::BeBytes b(bytes);
    std::vector<DictEntry> out;
    std::vector<float> operands;
    std::size_t i = 0;
    while (i < b.size()) {
        const std::uint8_t b0 = b.u8(i);
        if (b0 <= 27 || b0 == 31) {
            std::uint16_t op = b0;
            if (b0 == 12) {
                if (i + 1 >= b.size()) return std::nullopt;
                // The escape byte 12 means that the real operator is in the next byte. The extra
                // step here, with the one below, moves past both bytes.
                op = std::uint16_t(0x0C00 + b.u8(i + 1));
                ++i;
            }
            if (b0 == 28 || b0 == 29 || b0 == 30) {
                // operands, handled below
            } else {
                out.push_back(DictEntry{op, std::move(operands)});
                // A moved-from vector has an unspecified content, so it is cleared before the next
                // operator's operands are collected.
                operands.clear();
                ++i;
                continue;
            }
        }
        // One-byte integers are centred on 139: byte 32 is -107, 139 is 0 and 246 is 107.
        if (b0 >= 32 && b0 <= 246) {
            operands.push_back(float(int(b0) - 139));
            i += 1;
        } else if (b0 >= 247 && b0 <= 250) {
            if (!b.fits(i, 2)) return std::nullopt;
            // Two-byte forms carry on where the one-byte form stops: 247 0 is 108 and 250 255 is
            // 1131. The next branch mirrors this, from -108 for 251 0 down to -1131 for 254 255.
            operands.push_back(float((int(b0) - 247) * 256 + b.u8(i + 1) + 108));
            i += 2;
        } else if (b0 >= 251 && b0 <= 254) {
            if (!b.fits(i, 2)) return std::nullopt;
            operands.push_back(float(-(int(b0) - 251) * 256 - b.u8(i + 1) - 108));
            i += 2;
        } else if (b0 == 28) {
            if (!b.fits(i, 3)) return std::nullopt;
            operands.push_back(float(b.i16(i + 1)));
            i += 3;
        } else if (b0 == 29) {
            if (!b.fits(i, 5)) return std::nullopt;
            operands.push_back(float(std::int32_t(b.u32(i + 1))));
            i += 5;
        } else if (b0 == 255) {
            if (!b.fits(i, 5)) return std::nullopt;
            // A signed 16.16 fixed-point number: the bits 0x00018000 are 98304, and scaled by 2 to
            // the power -16 that is 1.5.
            operands.push_back(float(double(std::int32_t(b.u32(i + 1))) * 0x1p-16));
            i += 5;
        } else if (b0 == 30) {
            // A real number is packed as two characters per byte and spelled out as text before
            // conversion. The bytes E2 A2 5F after the 30 give "-2.25", with the nibble F as the
            // end mark.
            std::string text;
            ++i;
            bool done = false;
            while (!done) {
                if (i >= b.size()) return std::nullopt;
                const std::uint8_t byte = b.u8(i++);
                // When the end mark is the high nibble, the low nibble is padding and is not
                // looked at. `i` has already moved past this byte.
                for (int half = 0; half < 2 && !done; ++half) {
                    const int nibble = half == 0 ? byte >> 4 : byte & 0x0F;
                    if (nibble <= 9) text.push_back(char('0' + nibble));
                    else if (nibble == 0xA) text.push_back('.');
                    else if (nibble == 0xB) text.push_back('E');
                    else if (nibble == 0xC) text += "E-";
                    else if (nibble == 0xE) text.push_back('-');
                    else if (nibble == 0xF) done = true;
                    else return std::nullopt;
                }
            }
            float v = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
            // The whole text must convert. An empty number, a second decimal point or a value
            // outside the float range rejects the DICT.
            if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
            operands.push_back(v);
        } else {
            return std::nullopt;  // bytes 22..27 and 31 are operators above; nothing else remains
        }
    }
    if (!operands.empty()) return std::nullopt;
    return out;
}

// Takes the last operand of the last entry with this operator. A missing operator, an empty
// operand list and an unusable number all look the same to the caller, so one that must tell them
// apart has to search for the entry as well.
std::optional<std::uint32_t> dict_offset_operand(const std::vector<DictEntry>& entries, std::uint16_t op) {
    const DictEntry* e = find_last(entries, op);
    if (e == nullptr || e->operands.empty()) return std::nullopt;
    const float v = e->operands.back();
    if (!integral_in(v, 0, 2147483648.0)) return std::nullopt;
    return std::uint32_t(std::min<double>(v, 2147483647.0));
}

// Reads the store at `offset`, which starts with a 2-byte length; the offsets inside it count from
// the byte after that length. Region scalars are worked out here once, for the default instance,
// so that no axis coordinates are needed later.
std::optional<Cff2VariationStore> parse_cff2_variation_store(sfnt::BeBytes t, std::size_t offset) {
    if (!t.fits(offset, 2)) return std::nullopt;
    const std::size_t declared = t.u16(offset);
    // A declared length of 0 is taken as "up to the end of the table". The subtraction cannot
    // wrap, since the first check proved that the two length bytes exist.
    std::size_t length = declared == 0 ? t.size() - offset - 2 : declared;
    if (declared != 0 && !t.fits(offset + 2, declared)) return std::nullopt;
    const sfnt::BeBytes s = t.sub(offset + 2, length);
    if (s.size() < 8 || s.u16(0) != 1) return std::nullopt;
    const std::size_t data_count = s.u16(6);
    if (s.size() < 8 + 4 * data_count) return std::nullopt;
    const std::uint64_t regions_at = s.u32(2);
    if (regions_at > 0xFFFFFFFDull || regions_at + 4 > s.size()) return std::nullopt;
    const std::size_t axes = s.u16(std::size_t(regions_at)), regions = s.u16(std::size_t(regions_at) + 2);
    // Keeps the product 6 * axes * regions within 32 bits: 6 * 715827882 is 4294967292, while one
    // more would pass 4294967295.
    if (std::uint64_t(axes) * regions >= 715827883ull) return std::nullopt;
    if (!s.fits(std::size_t(regions_at) + 4, 6 * axes * regions)) return std::nullopt;
    Cff2VariationStore store;
    store.region_scalars.reserve(regions);
    for (std::size_t r = 0; r < regions; ++r) {
        float scalar = 1.0f;
        for (std::size_t a = 0; a < axes; ++a) {
            const std::size_t at = std::size_t(regions_at) + 4 + 6 * (r * axes + a);
            const std::int16_t start = s.i16(at), peak = s.i16(at + 2), end = s.i16(at + 4);
            // At the default instance each coordinate is 0. An axis leaves the scalar alone when
            // its peak is 0 or its triple is invalid (out of order, or spanning 0 with a non-zero
            // peak). In the other cases 0 lies outside the range or on its edge, so one such axis
            // makes the region 0: start 0, peak 16384, end 16384 contributes nothing.
            const bool unrestricted = start > peak || peak > end || peak == 0 || (start < 0 && end > 0);
            if (!unrestricted) scalar = 0.0f;
        }
        store.region_scalars.push_back(scalar);
    }
    for (std::size_t d = 0; d < data_count; ++d) {
        const std::size_t at = s.u32(8 + 4 * d);
        if (!s.fits(at, 6)) return std::nullopt;
        const std::size_t count = s.u16(at + 4);
        if (!s.fits(at + 6, 2 * count)) return std::nullopt;
        std::vector<std::uint32_t> indices;
        indices.reserve(count);
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint16_t index = s.u16(at + 6 + 2 * k);
            // Establishes the rule cff2_region_scalars depends on: stored indices are below the
            // number of regions, so it can look them up without a check.
            if (index >= regions) return std::nullopt;
            indices.push_back(index);
        }
        store.data_region_indices.push_back(std::move(indices));
    }
    return store;
}

std::optional<std::vector<float>> cff2_region_scalars(const Cff2VariationStore& store, std::size_t vsindex) {
    // A font without variation data has an empty store, and index 0 then means "no regions" and
    // not an error. Other indices beyond the list give nothing.
    if (store.data_region_indices.empty() && vsindex == 0) return std::vector<float>{};
    if (vsindex >= store.data_region_indices.size()) return std::nullopt;
    std::vector<float> out;
    for (std::uint32_t r : store.data_region_indices[vsindex]) out.push_back(store.region_scalars[r]);
    return out;
}

const RangeList* glyph_local_subrs(const std::vector<std::optional<RangeList>>& fd_local_subrs,
                                   const std::optional<std::vector<std::uint32_t>>& fd_select, std::uint16_t glyph) {
    // Without FDSelect, or for a glyph past its end, DICT 0 is used. The result points into
    // `fd_local_subrs`, so that vector must outlive it; nullptr means that the DICT has no local
    // subroutines.
    std::size_t fd = 0;
    if (fd_select && glyph < fd_select->size()) fd = (*fd_select)[glyph];
    if (fd < fd_local_subrs.size() && fd_local_subrs[fd]) return &*fd_local_subrs[fd];
    return nullptr;
}

// Follows the chain of Name, Top DICT, String and global subroutine INDEXes, then the offsets in
// the Top DICT. The record's ranges refer to the borrowed table bytes, so those must stay alive as
// long as the record is used.
std::optional<CffTable> parse_cff_table(const sfnt::SfntTableDirectory& dir) {
    if (!dir.has(sfnt::make_tag("CFF "))) return std::nullopt;
    const sfnt::BeBytes t = dir.table(sfnt::make_tag("CFF "));
    if (t.size() < 3 || t.u8(0) != 1) return std::nullopt;
    const std::size_t header = t.u8(2);
    if (header < 4 || header > t.size()) return std::nullopt;
    auto names = read_cff_index(t, header, 2);
    if (!names) return std::nullopt;
    auto tops = read_cff_index(t, names->second, 2);
    // Only a table with a single font is accepted, so entry 0 below is sure to exist.
    if (!tops || tops->first.size() != 1) return std::nullopt;
    // The strings themselves are not kept. The INDEX is read because its end is the only way to
    // find the global subroutines.
    auto strings = read_cff_index(t, tops->second, 2);
    if (!strings) return std::nullopt;
    auto globals = read_cff_index(t, strings->second, 2);
    if (!globals) return std::nullopt;
    const ByteRange top_range = tops->first[0];
    auto top = parse_cff_dict(t.bytes.subspan(top_range.first, top_range.second - top_range.first));
    if (!top) return std::nullopt;
    // A missing type operator is accepted, since the format's default is type 2; an explicit other
    // type cannot be run by a Type 2 interpreter.
    if (const DictEntry* type = find_last(*top, kOpCharstringType); type && !type->operands.empty()) {
        if (type->operands.back() != 2.0f) return std::nullopt;
    }
    const auto cs_offset = dict_offset_operand(*top, kOpCharStrings);
    if (!cs_offset) return std::nullopt;
    auto charstrings = read_cff_index(t, *cs_offset, 2);
    // At most 65535 charstrings, so each glyph number fits the 16-bit index that glyph_local_subrs
    // takes.
    if (!charstrings || charstrings->first.empty() || charstrings->first.size() > 65535) return std::nullopt;
    const std::size_t n = charstrings->first.size();
    CffTable out;
    out.table = t;
    out.charstrings = std::move(charstrings->first);
    out.global_subrs = std::move(globals->first);
    // Without a charset operator the offset is 0, which selects the predefined charset and its
    // limit of 229 glyphs.
    auto charset = parse_cff_charset(t, dict_offset_operand(*top, kOpCharset).value_or(0), n);
    if (!charset) return std::nullopt;
    out.charset = std::move(*charset);
    // The ROS operator marks a CID-keyed font. Its Private data hangs off the Font DICTs and not
    // the Top DICT, so both FDArray and FDSelect are required.
    if (find_last(*top, kOpRos) != nullptr) {
        const auto fd_array = dict_offset_operand(*top, kOpFdArray), fd_select = dict_offset_operand(*top, kOpFdSelect);
        if (!fd_array || !fd_select) return std::nullopt;
        auto fonts = read_cff_index(t, *fd_array, 2);
        if (!fonts || fonts->first.empty()) return std::nullopt;
        for (const ByteRange& r : fonts->first) {
            auto dict = parse_cff_dict(t.bytes.subspan(r.first, r.second - r.first));
            if (!dict) return std::nullopt;
            std::optional<RangeList> subrs;
            if (!read_local_subrs(t, *dict, 2, subrs)) return std::nullopt;
            // An empty value is stored too, because FDSelect numbers index this list by position;
            // skipping a DICT would shift those after it.
            out.fd_local_subrs.push_back(std::move(subrs));
        }
        auto select = parse_fd_select(t, *fd_select, n, fonts->first.size());
        if (!select) return std::nullopt;
        out.fd_select = std::move(*select);
    } else {
        // A font that is not CID-keyed acts as one Font DICT, number 0, which is what
        // glyph_local_subrs picks when there is no FDSelect.
        std::optional<RangeList> subrs;
        if (!read_local_subrs(t, *top, 2, subrs)) return std::nullopt;
        out.fd_local_subrs.push_back(std::move(subrs));
    }
    return out;
}

// The CFF2 layout drops the Name, Top DICT and String INDEXes: the header states the length of a
// bare Top DICT, and the global subroutines follow it directly. INDEX counts are 4 bytes wide
// here, including those of the local subroutines.
std::optional<Cff2Table> parse_cff2_table(const sfnt::SfntTableDirectory& dir) {
    if (!dir.has(sfnt::make_tag("CFF2"))) return std::nullopt;
    const sfnt::BeBytes t = dir.table(sfnt::make_tag("CFF2"));
    if (t.size() < 5 || t.u8(0) != 2) return std::nullopt;
    const std::size_t header = t.u8(2), top_length = t.u16(3);
    if (header < 5 || !t.fits(header, top_length)) return std::nullopt;
    auto top = parse_cff_dict(t.bytes.subspan(header, top_length));
    if (!top) return std::nullopt;
    auto globals = read_cff_index(t, header + top_length, 4);
    if (!globals) return std::nullopt;
    const auto cs_offset = dict_offset_operand(*top, kOpCharStrings);
    if (!cs_offset) return std::nullopt;
    auto charstrings = read_cff_index(t, *cs_offset, 4);
    if (!charstrings || charstrings->first.empty() || charstrings->first.size() > 65535) return std::nullopt;
    const std::size_t n = charstrings->first.size();
    Cff2Table out;
    out.table = t;
    out.charstrings = std::move(charstrings->first);
    out.global_subrs = std::move(globals->first);
    // The operator is searched for separately so that a store with an unusable offset is an error,
    // while a font without one keeps the empty store.
    if (find_last(*top, kOpVstore) != nullptr) {
        const auto vstore = dict_offset_operand(*top, kOpVstore);
        if (!vstore) return std::nullopt;
        auto store = parse_cff2_variation_store(t, *vstore);
        if (!store) return std::nullopt;
        out.variation_store = std::move(*store);
    }
    std::size_t fd_count = 1;
    if (const auto fd_array = dict_offset_operand(*top, kOpFdArray)) {
        auto fonts = read_cff_index(t, *fd_array, 4);
        if (!fonts || fonts->first.empty()) return std::nullopt;
        fd_count = fonts->first.size();
        for (const ByteRange& r : fonts->first) {
            auto dict = parse_cff_dict(t.bytes.subspan(r.first, r.second - r.first));
            if (!dict) return std::nullopt;
            std::optional<RangeList> subrs;
            if (!read_local_subrs(t, *dict, 4, subrs)) return std::nullopt;
            out.fd_local_subrs.push_back(std::move(subrs));
        }
    } else {
        // One empty entry keeps the list in step with fd_count, which is 1 in this case.
        out.fd_local_subrs.emplace_back();
    }
    if (const auto fd_select = dict_offset_operand(*top, kOpFdSelect)) {
        auto select = parse_fd_select(t, *fd_select, n, fd_count);
        if (!select) return std::nullopt;
        out.fd_select = std::move(*select);
    } else if (fd_count != 1) {
        return std::nullopt;
    }
    return out;
}

}  // namespace quirewell::sfnt_cff
