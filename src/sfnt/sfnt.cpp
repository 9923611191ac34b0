/*
 * Reads the table directory of a font or of one face in a collection, and answers questions from
 * the tables: names, character to glyph, advance widths, pair kerning and units per em. It can
 * also write a directory back out as a font file. A directory comes from read_sfnt_directory, or
 * from parse_sfnt_tables when the basic tables must be present and plausible, and the other
 * functions take that directory and look tables up by tag. The tables are views into the caller's
 * bytes, so those bytes must outlive the directory and the records, subtables and maps taken from
 * it. Malformed data in a lookup gives an empty or default answer, not an error.
 */
#include "sfnt/sfnt.h"

#include <algorithm>
#include <cstring>

#include "core/utf8.h"

namespace quirewell::sfnt {

namespace {

constexpr std::uint32_t kTagTtcf = 0x74746366;  // 'ttcf'

bool known_sfnt_version(std::uint32_t v) {
    return v == 0x00010000 || v == 0x4F54544F /* OTTO */ || v == 0x74727565 /* true */ || v == 0x74797031 /* typ1 */;
}

}  // namespace

namespace {
bool same_tag(const Tag& a, const Tag& b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3]; }
}  // namespace

// A missing table and a present but empty one both come back with size 0, so callers that must
// tell them apart ask has() as well.
BeBytes SfntTableDirectory::table(const Tag& tag) const {
    for (const SfntTable& t : tables) {
        if (same_tag(t.tag, tag)) return t.data;
    }
    return BeBytes{};
}

bool SfntTableDirectory::has(const Tag& tag) const {
    for (const SfntTable& t : tables) {
        if (same_tag(t.tag, tag)) return true;
    }
    return false;
}

// Finds the face's directory and turns each 16-byte record into a tag and a view. A plain font
// accepts only face 0, while a collection picks the start offset from its face list. A bad range
// is fatal for a core table. Other tables are left out and their tags kept in `dropped`, so one
// damaged optional table does not cost the whole font.
core::Result<SfntTableDirectory, SfntError> read_sfnt_directory(std::span<const std::uint8_t> bytes,
                                                                std::uint32_t face_index) {
    const BeBytes b(bytes);
    std::size_t start = 0;
    if (b.size() >= 4 && b.u32(0) == kTagTtcf) {
        // The 12 bytes are the tag, the version and the face count, and the count is read at
        // offset 8 just below.
        if (b.size() < 12) return SfntError::Malformed;
        if (face_index >= b.u32(8)) return SfntError::FaceIndexOutOfRange;
        // The list of 32-bit face offsets follows the 12-byte header, so face 2 has its entry at
        // 12 + 2 * 4 = 20.
        const std::size_t entry = 12 + std::size_t(face_index) * 4;
        if (!b.fits(entry, 4)) return SfntError::Malformed;
        start = b.u32(entry);
    } else if (face_index != 0) {
        return SfntError::FaceIndexOutOfRange;
    }
    if (!b.fits(start, 4) || !known_sfnt_version(b.u32(start))) return SfntError::UnknownFormat;
    if (!b.fits(start + 4, 2)) return SfntError::Malformed;
    const std::size_t count = b.u16(start + 4);
    // One check covers the 12-byte header and all the records, so the loop can use the unchecked
    // readers. It also limits the reserve to a count the data can really hold.
    if (!b.fits(start, 12 + 16 * count)) return SfntError::Malformed;
    SfntTableDirectory dir;
    dir.sfnt_version = b.u32(start);
    dir.tables.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t rec = start + 12 + 16 * i;
        Tag tag;
        std::memcpy(tag.data(), bytes.data() + rec, 4);
        // A tag may occur only once. The dropped tags are searched too, so a repeat is refused
        // even when the first record with that tag had a bad range.
        for (const SfntTable& seen : dir.tables) {
            if (same_tag(seen.tag, tag)) return SfntError::Malformed;
        }
        for (const Tag& seen : dir.dropped) {
            if (same_tag(seen, tag)) return SfntError::Malformed;
        }
        // Table offsets count from the start of the whole file and not from `start`, which lets
        // faces of a collection share tables. Both values are held in 64 bits so that their sum
        // cannot wrap past the range check.
        const std::uint64_t offset = b.u32(rec + 8), length = b.u32(rec + 12);
        if (offset + length > 0xFFFFFFFFull || offset + length > b.size()) {
            if (is_core_table(tag)) return SfntError::Malformed;
            dir.dropped.push_back(tag);
            continue;
        }
        dir.tables.push_back(SfntTable{tag, b.sub(std::size_t(offset), std::size_t(length))});
    }
    return dir;
}

// Adds the checks that make a directory usable as a font: head, hhea and maxp exist and have their
// minimum sizes, head carries its magic number, units per em lie in 16 to 16384, and the glyph
// count is not zero. An absent table gives MissingTable, while a short or implausible one gives
// BadTable.
core::Result<SfntTableDirectory, SfntError> parse_sfnt_tables(std::span<const std::uint8_t> bytes,
                                                              std::uint32_t face_index) {
    QW_TRY_ASSIGN(SfntTableDirectory dir, read_sfnt_directory(bytes, face_index));
    const BeBytes head = dir.table(make_tag("head")), hhea = dir.table(make_tag("hhea")),
                  maxp = dir.table(make_tag("maxp"));
    if (!dir.has(make_tag("head")) || !dir.has(make_tag("hhea")) || !dir.has(make_tag("maxp"))) {
        return SfntError::MissingTable;
    }
    if (head.size() < 54 || hhea.size() < 36 || maxp.size() < 6 || head.u32(12) != 0x5F0F3CF5 ||
        head.u16(18) < 16 || head.u16(18) > 16384 || maxp.u16(4) == 0) {
        return SfntError::BadTable;
    }
    return dir;
}

// The tables whose bad range makes read_sfnt_directory refuse the font. Tags are compared with all
// four bytes, so the trailing space in "CFF " counts.
bool is_core_table(const Tag& tag) {
    static constexpr std::array<Tag, 12> kCore = {
        make_tag("cmap"), make_tag("head"), make_tag("hhea"), make_tag("hmtx"), make_tag("maxp"), make_tag("name"),
        make_tag("OS/2"), make_tag("post"), make_tag("glyf"), make_tag("loca"), make_tag("CFF "), make_tag("CFF2")};
    for (const Tag& core : kCore) {
        if (same_tag(core, tag)) return true;
    }
    return false;
}

// Lays out the header, the records and then the table data in the order of dir.tables. Each table
// starts on a 4-byte boundary and its record stores the unpadded length. Gives nothing when the
// table count does not fit 16 bits or the file size does not fit 32 bits.
std::optional<std::vector<std::uint8_t>> write_sfnt(const SfntTableDirectory& dir) {
    const std::size_t count = dir.tables.size();
    if (count > 0xFFFF) return std::nullopt;
    std::uint64_t total = 12 + 16 * std::uint64_t(count);
    // Each size is rounded up to a multiple of 4, so a 5-byte table takes 8 bytes.
    for (const SfntTable& table : dir.tables) total += (std::uint64_t(table.data.size()) + 3) / 4 * 4;
    if (total > 0xFFFFFFFFull) return std::nullopt;
    std::vector<std::uint8_t> out(12 + 16 * count, 0);
    out.reserve(std::size_t(total));
    put_u32(out.data(), dir.sfnt_version);
    // numTables, then searchRange, entrySelector and rangeShift from the largest power of two <= numTables.
    std::uint16_t power = 1, selector = 0;
    // For 10 tables, power ends at 8 and selector at 3, which gives a search range of 128 and a
    // range shift of 160 - 128 = 32.
    while (count > 0 && std::size_t(power) * 2 <= count) {
        power = std::uint16_t(power * 2);
        ++selector;
    }
    const std::uint16_t search_range = count == 0 ? 0 : std::uint16_t(power * 16);
    const std::uint16_t fields[4] = {std::uint16_t(count), search_range, selector,
                                     std::uint16_t(count * 16 - search_range)};
    for (int i = 0; i < 4; ++i) put_u16(out.data() + 4 + 2 * i, fields[i]);
    // Sums big-endian 32-bit words modulo 2^32. A short last word is filled with zero bytes, so
    // the bytes 1, 2, 3 count as 0x01020300.
    auto checksum = [&](std::size_t from, std::size_t length) {
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < length; i += 4) {
            std::uint32_t word = 0;
            for (std::size_t k = 0; k < 4; ++k) word = word << 8 | (i + k < length ? out[from + i + k] : 0);
            sum += word;
        }
        return sum;
    };
    std::optional<std::size_t> head_at;
    for (std::size_t i = 0; i < count; ++i) {
        const SfntTable& table = dir.tables[i];
        const std::size_t position = out.size();
        out.insert(out.end(), table.data.bytes.begin(), table.data.bytes.end());
        while (out.size() % 4 != 0) out.push_back(0);
        // The field must be cleared before the record's checksum is taken below, because the
        // source bytes may still hold the adjustment of another file. The position is kept for the
        // final patch.
        if (same_tag(table.tag, make_tag("head")) && table.data.size() >= 12) {
            head_at = position;
            put_u32(out.data() + position + 8, 0);  // checkSumAdjustment counts as 0 in the head's own sum
        }
        // This pointer is taken only after the table has been appended, since growing the vector
        // could move its storage.
        std::uint8_t* entry = out.data() + 12 + 16 * i;
        std::memcpy(entry, table.tag.data(), 4);
        put_u32(entry + 4, checksum(position, table.data.size()));
        put_u32(entry + 8, std::uint32_t(position));
        put_u32(entry + 12, std::uint32_t(table.data.size()));
    }
    // This has to come last: the sum covers the whole file, with every record filled in and the
    // adjustment still 0. With the difference stored, the words of the file add up to 0xB1B0AFBA.
    if (head_at) put_u32(out.data() + *head_at + 8, 0xB1B0AFBAu - checksum(0, out.size()));
    return out;
}

// Collects the name records whose string lies inside the table. A single bad record is skipped and
// the rest are kept, but a record array that does not fit gives an empty list. The strings stay
// undecoded; decode_name_record turns them into UTF-8.
std::vector<NameRecord> name_records(const SfntTableDirectory& dir) {
    std::vector<NameRecord> out;
    const BeBytes name = dir.table(make_tag("name"));
    if (name.size() < 6) return out;
    const std::size_t count = name.u16(2), string_offset = name.u16(4);
    if (!name.fits(6, 12 * count) || string_offset > name.size()) return out;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t r = 6 + 12 * i;
        const std::uint16_t platform = name.u16(r);
        if (platform >= 5) continue;
        // A record's string offset counts from the string storage area, not from the start of the
        // table.
        const std::size_t length = name.u16(r + 8), offset = string_offset + name.u16(r + 10);
        if (!name.fits(offset, length)) continue;
        out.push_back(NameRecord{name.sub(offset, length), std::uint8_t(platform), name.u16(r + 2), name.u16(r + 4),
                                 name.u16(r + 6)});
    }
    return out;
}

// Decodes UTF-16BE to UTF-8 for platform 0 and for platform 3 with encodings 0 and 1. Other
// encodings, an odd byte length or an unpaired surrogate give nothing, never a partly decoded
// string.
std::optional<std::string> decode_name_record(const NameRecord& record) {
    const bool accepted = record.platform_id == 0 || (record.platform_id == 3 && record.encoding_id <= 1);
    if (!accepted || record.string.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(record.string.size());
    const BeBytes s = record.string;
    for (std::size_t i = 0; i < s.size(); i += 2) {
        std::uint32_t unit = s.u16(i);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 4 > s.size()) return std::nullopt;
            const std::uint32_t low = s.u16(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of
            // i below skips the low half, which has been used here.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return std::nullopt;
        }
        core::append_utf8(out, unit);
    }
    return out;
}

// Lists the subtables that have a known format and lie wholly inside the table, in record order.
// That order matters, because the lookups take the first subtable that has a glyph. Each view is
// cut to the subtable's own stated length, so cmap_lookup cannot read into a neighbour.
std::vector<CmapSubtable> cmap_subtables(const SfntTableDirectory& dir) {
    std::vector<CmapSubtable> out;
    const BeBytes cmap = dir.table(make_tag("cmap"));
    if (cmap.size() < 4) return out;
    const std::size_t count = cmap.u16(2);
    if (!cmap.fits(4, 8 * count)) return out;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t r = 4 + 8 * i;
        const std::uint16_t platform = cmap.u16(r), encoding = cmap.u16(r + 2);
        const std::size_t offset = cmap.u32(r + 4);
        if (platform > 4 || !cmap.fits(offset, 2)) continue;
        const std::uint16_t format = cmap.u16(offset);
        if (format > 14) continue;
        std::uint64_t length = 0;
        // The length field depends on the format: 16 bits at offset 2 for the older formats, 32
        // bits at offset 4 for 8 to 13, and 32 bits at offset 2 for 14. A `continue` in here moves
        // on to the next record.
        switch (format) {
            case 0: case 2: case 4: case 6:
                if (!cmap.fits(offset, 4)) continue;
                length = cmap.u16(offset + 2);
                break;
            case 8: case 10: case 12: case 13:
                if (!cmap.fits(offset, 8)) continue;
                length = cmap.u32(offset + 4);
                break;
            case 14:
                if (!cmap.fits(offset, 6)) continue;
                length = cmap.u32(offset + 2);
                break;
            default:
                continue;
        }
        if (!cmap.fits(offset, std::size_t(length))) continue;
        out.push_back(CmapSubtable{cmap.sub(offset, std::size_t(length)), encoding, std::uint8_t(platform)});
    }
    return out;
}

// Platform 0 counts with any encoding, platform 3 with encoding 1. Platform 3 with encoding 10
// counts only if its data is in format 12 or 13, the two formats that map ranges of 32-bit
// characters.
bool is_unicode_subtable(const CmapSubtable& s) {
    if (s.platform_id == 0) return true;
    if (s.platform_id != 3) return false;
    if (s.encoding_id == 1) return true;
    if (s.encoding_id == 10 && s.data.size() >= 2) {
        const std::uint16_t format = s.data.u16(0);
        return format == 12 || format == 13;
    }
    return false;
}

// Looks up one character code in a subtable, which must start at its format field. Formats without
// a case here, such as 8 and 14, give nothing. Glyph 0 means "not mapped" and is also returned as
// nothing, so a caller can go on to its next subtable.
std::optional<std::uint16_t> cmap_lookup(BeBytes t, std::uint32_t c) {
    if (t.size() < 2) return std::nullopt;
    const std::uint16_t format = t.u16(0);
    std::uint32_t glyph = 0;
    switch (format) {
        case 0:
            if (c > 0xFFFF || !t.fits(6 + std::size_t(c), 1)) return std::nullopt;
            glyph = t.u8(6 + c);
            break;
        case 2: {
            if (c > 0xFFFF) return std::nullopt;
            // The high byte picks one of 256 16-bit keys that start at offset 6. A key is the byte
            // offset of an 8-byte subheader, which is why it must divide by 8. The subheaders
            // begin after the keys, at 6 + 512 = 518, so key 8 leads to offset 526.
            const std::size_t key_at = 6 + 2 * std::size_t(c >> 8);
            if (!t.fits(key_at, 2)) return std::nullopt;
            const std::uint16_t key = t.u16(key_at);
            if (key % 8 != 0) return std::nullopt;
            const std::size_t sub = 518 + std::size_t(key);
            if (!t.fits(sub, 8)) return std::nullopt;
            const std::uint16_t first = t.u16(sub), count = t.u16(sub + 2);
            const std::int16_t delta = t.i16(sub + 4);
            const std::uint16_t range_offset = t.u16(sub + 6);
            const std::uint32_t low = c & 0xFF;
            if (low < first || low >= std::uint32_t(first) + count) return std::nullopt;
            // The range offset counts from its own position, sub + 6, and not from the start of
            // the subtable.
            const std::size_t at = sub + 6 + range_offset + 2 * std::size_t(low - first);
            if (!t.fits(at, 2)) return std::nullopt;
            glyph = t.u16(at);
            // The delta applies only to non-zero entries, since 0 must go on meaning a missing
            // glyph.
            if (glyph != 0) glyph = (glyph + std::uint16_t(delta)) & 0xFFFF;
            break;
        }
        case 4: {
            if (c > 0xFFFF || t.size() < 14) return std::nullopt;
            const std::size_t seg2 = t.u16(6), segs = seg2 / 2;
            // Four parallel arrays of seg2 bytes each, with a 2-byte pad after the first. With 3
            // segments seg2 is 6, and the arrays start at 14, 22, 28 and 34. Checking that the
            // last one fits covers the three before it.
            const std::size_t ends = 14, starts = 16 + seg2, deltas = 16 + 2 * seg2, ranges = 16 + 3 * seg2;
            if (!t.fits(ranges, seg2)) return std::nullopt;
            std::size_t lo = 0, hi = segs;
            // Finds the first segment whose end is not below c, which relies on ends in ascending
            // order. If c is also below that segment's start, it falls in a gap and has no glyph.
            while (lo < hi) {
                const std::size_t mid = (lo + hi) / 2;
                if (t.u16(ends + 2 * mid) < c) lo = mid + 1; else hi = mid;
            }
            if (lo == segs) return std::nullopt;
            const std::uint16_t start = t.u16(starts + 2 * lo);
            if (c < start) return std::nullopt;
            const std::uint16_t delta = t.u16(deltas + 2 * lo), range_offset = t.u16(ranges + 2 * lo);
            if (range_offset == 0) {
                // The delta is added modulo 65536, so an unsigned value can act as a negative one:
                // 0x41 + 0xFFC4 = 0x10005, which becomes glyph 5.
                glyph = (c + delta) & 0xFFFF;
            } else {
                // The offset counts from the segment's own range-offset word. With ranges at 34,
                // segment 1, an offset of 4 and c two past the start, the glyph is read at 34 + 2
                // + 4 + 4 = 44.
                const std::size_t at = ranges + 2 * lo + range_offset + 2 * std::size_t(c - start);
                if (!t.fits(at, 2)) return std::nullopt;
                glyph = t.u16(at);
                if (glyph != 0) glyph = (glyph + delta) & 0xFFFF;
            }
            break;
        }
        case 6: {
            if (c > 0xFFFF || t.size() < 10) return std::nullopt;
            const std::uint32_t first = t.u16(6), count = t.u16(8);
            if (c < first || c - first >= count) return std::nullopt;
            const std::size_t at = 10 + 2 * std::size_t(c - first);
            if (!t.fits(at, 2)) return std::nullopt;
            glyph = t.u16(at);
            break;
        }
        case 10: {
            if (t.size() < 20) return std::nullopt;
            const std::uint32_t first = t.u32(12), count = t.u32(16);
            if (c < first || c - first >= count) return std::nullopt;
            const std::size_t at = 20 + 2 * std::size_t(c - first);
            if (!t.fits(at, 2)) return std::nullopt;
            glyph = t.u16(at);
            break;
        }
        case 12: case 13: {
            if (t.size() < 16) return std::nullopt;
            // The stated group count is cut to what the data can hold, so a table with too large a
            // count is still searched over its whole groups.
            const std::size_t groups = std::min<std::size_t>(t.u32(12), (t.size() - 16) / 12);
            std::size_t lo = 0, hi = groups;
            while (lo < hi) {
                const std::size_t mid = (lo + hi) / 2;
                if (t.u32(16 + 12 * mid + 4) < c) lo = mid + 1; else hi = mid;
            }
            if (lo == groups) return std::nullopt;
            const std::size_t g = 16 + 12 * lo;
            const std::uint32_t start = t.u32(g), start_glyph = t.u32(g + 8);
            if (c < start) return std::nullopt;
            // Format 12 counts up through a group: with start 0x1F600 and start glyph 100, 0x1F602
            // gives 102. Format 13 gives the same glyph to the whole group. The sum is made in 64
            // bits so that a large start glyph cannot wrap round to a small, valid-looking one.
            if (format == 12) {
                const std::uint64_t sum = std::uint64_t(start_glyph) + (c - start);
                if (sum > 0xFFFFFFFFull) return std::nullopt;
                if (sum > 65535) return std::nullopt;
                glyph = std::uint32_t(sum);
            } else {
                glyph = start_glyph;
            }
            break;
        }
        default:
            return std::nullopt;
    }
    if (glyph == 0 || glyph > 65535) return std::nullopt;
    return std::uint16_t(glyph);
}

// Tries the Unicode subtables in table order and returns the first glyph found. Symbol subtables
// are not consulted; CharMap::glyph does that.
std::optional<std::uint16_t> cmap_has_char(const SfntTableDirectory& dir, std::uint32_t c) {
    for (const CmapSubtable& s : cmap_subtables(dir)) {
        if (!is_unicode_subtable(s)) continue;
        if (auto g = cmap_lookup(s.data, c)) return g;
    }
    return std::nullopt;
}

// Gives the symbol subtable (platform 3, encoding 0) only when the font has no Unicode subtable at
// all. If there are several, the last one wins, as in CharMap::of.
std::optional<CmapSubtable> select_cmap_subtable(const SfntTableDirectory& dir) {
    std::optional<CmapSubtable> symbol;
    for (const CmapSubtable& s : cmap_subtables(dir)) {
        if (is_unicode_subtable(s)) return std::nullopt;
        if (s.platform_id == 3 && s.encoding_id == 0) symbol = s;
    }
    return symbol;
}

// Gathers the subtables once so that repeated lookups need not walk the cmap again. `symbol` is
// set only if `unicode` stays empty, so at most one of the two is in use.
CharMap CharMap::of(const SfntTableDirectory& dir) {
    CharMap map;
    std::optional<BeBytes> symbol;
    for (const CmapSubtable& s : cmap_subtables(dir)) {
        if (is_unicode_subtable(s)) {
            map.unicode.push_back(s.data);
        } else if (s.platform_id == 3 && s.encoding_id == 0) {
            symbol = s.data;
        }
    }
    if (map.unicode.empty()) map.symbol = symbol;
    return map;
}

std::optional<std::uint16_t> CharMap::unicode_glyph(std::uint32_t c) const {
    for (const BeBytes& s : unicode) {
        if (auto g = cmap_lookup(s, c)) return g;
    }
    return std::nullopt;
}

// Surrogates and values above 0x10FFFF are not looked up as Unicode, but a symbol subtable is
// still tried with them.
std::optional<std::uint16_t> CharMap::glyph(std::uint32_t c) const {
    const bool scalar = c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
    if (scalar) {
        if (auto g = unicode_glyph(c)) return g;
    }
    if (symbol) {
        if (auto g = cmap_lookup(*symbol, c)) return g;
        // Symbol fonts often place their characters from 0xF000 upwards, so 0x41 is tried as it is
        // and then as 0xF041.
        if (auto g = cmap_lookup(*symbol, 0xF000 + c)) return g;
    }
    return std::nullopt;
}

// Parses the font on each call and looks only at face 0. Data that does not parse counts as not
// having the character.
bool font_data_has_char(std::span<const std::uint8_t> bytes, std::uint32_t c) {
    auto dir = parse_sfnt_tables(bytes, 0);
    if (!dir.ok()) return false;
    return CharMap::of(dir.value()).glyph(c).has_value();
}

// Gives the advance width in font units, or nothing for a glyph number outside the font or a table
// that is missing or too short.
std::optional<std::uint16_t> hmtx_advance(const SfntTableDirectory& dir, std::uint16_t g) {
    const BeBytes maxp = dir.table(make_tag("maxp")), hhea = dir.table(make_tag("hhea"));
    if (maxp.size() < 6 || g >= maxp.u16(4) || hhea.size() < 36 || !dir.has(make_tag("hmtx"))) return std::nullopt;
    const std::uint16_t metrics = hhea.u16(34);
    if (metrics == 0) return std::nullopt;
    // Only the first `metrics` glyphs have a 4-byte entry of their own, and later glyphs share the
    // last advance. With 3 entries, glyph 10 reads entry 2 at offset 8.
    const std::size_t index = std::min<std::size_t>(g, metrics - 1);
    const BeBytes hmtx = dir.table(make_tag("hmtx"));
    if (!hmtx.fits(4 * index, 2)) return std::nullopt;
    return hmtx.u16(4 * index);
}

// Reads a class-based kerning value. `t` must start at the subtable's own header and `header` is
// that header's size, because the stored offsets count from the start of the subtable.
std::optional<std::int16_t> kern_class_value(BeBytes t, std::size_t header, std::uint16_t left,
                                             std::uint16_t right) {
    if (!t.fits(0, header + 8)) return std::nullopt;
    const std::size_t left_table = t.u16(header + 2), right_table = t.u16(header + 4), array = t.u16(header + 6);
    auto class_of = [&](std::size_t at, std::uint16_t g) -> std::uint32_t {
        if (!t.fits(at, 4)) return 0;
        const std::uint16_t first = t.u16(at), count = t.u16(at + 2);
        if (g < first || g - first >= count) return 0;
        const std::size_t v = at + 4 + 2 * std::size_t(g - first);
        if (!t.fits(v, 2)) return 0;
        return t.u16(v);
    };
    // The classes are byte offsets, not indexes: the left one already includes the start of the
    // value array, and the right one is added to it. With the array at 40 and 6-byte rows, left 46
    // and right 4 read the value at 50.
    const std::uint32_t lc = class_of(left_table, left), rc = class_of(right_table, right);
    // A left glyph outside the class table gets 0, which falls below the array and so means no
    // kerning. A right glyph outside it also gets 0 and uses the first column.
    if (lc < array) return std::nullopt;
    const std::size_t at = std::size_t(lc) + rc;
    if (!t.fits(at, 2)) return std::nullopt;
    return t.i16(at);
}

namespace {

// Binary search over 6-byte pair entries, which must be sorted by left and then right glyph. The
// two glyphs are compared as one 32-bit key, so left 5 and right 9 search for 0x00050009.
std::optional<std::int16_t> kern_format0(BeBytes t, std::size_t header, std::uint16_t left, std::uint16_t right) {
    if (!t.fits(header, 8)) return std::nullopt;
    const std::size_t pairs = t.u16(header);
    if (!t.fits(header + 8, 6 * pairs)) return std::nullopt;
    const std::uint32_t key = std::uint32_t(left) << 16 | right;
    std::size_t lo = 0, hi = pairs;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        const std::uint32_t k = t.u32(header + 8 + 6 * mid);
        if (k == key) return t.i16(header + 8 + 6 * mid + 4);
        if (k < key) lo = mid + 1; else hi = mid;
    }
    return std::nullopt;
}

// Kerning through one-byte classes. After the 6-byte header come the values, a left class for each
// glyph, a right class for each glyph, and the index grid. The grid is last, so its range check
// covers the arrays before it.
std::optional<std::int16_t> kern_format3(BeBytes t, std::size_t h, std::uint16_t left, std::uint16_t right) {
    if (!t.fits(h, 6)) return std::nullopt;
    const std::size_t glyphs = t.u16(h), values = t.u8(h + 2), left_classes = t.u8(h + 3), right_classes = t.u8(h + 4);
    if (left >= glyphs || right >= glyphs || values == 0 || left_classes == 0 || right_classes == 0) return std::nullopt;
    const std::size_t value_at = h + 6, left_at = value_at + 2 * values, right_at = left_at + glyphs,
                      index_at = right_at + glyphs;
    if (!t.fits(index_at, left_classes * right_classes)) return std::nullopt;
    const std::size_t lc = t.u8(left_at + left), rc = t.u8(right_at + right);
    if (lc >= left_classes || rc >= right_classes) return std::nullopt;
    // The grid is stored row by row for the left classes: with 4 right classes, left class 2 and
    // right class 1 read cell 2 * 4 + 1 = 9. That cell holds an index into the values, not the
    // kerning itself.
    const std::size_t index = t.u8(index_at + lc * right_classes + rc);
    if (index >= values) return std::nullopt;
    return t.i16(value_at + 2 * index);
}

}  // namespace

namespace {

// Calls fn(format, subtable, header size) for every subtable of a 'kern' table that kerning applies (horizontal,
// not cross-stream; the OpenType and the Apple forms), in table order.
template <typename Fn>
void for_each_applied_kern_subtable(const BeBytes& kern, Fn&& fn) {
    if (kern.size() < 2) return;
    // The first 16 bits tell the two forms apart: 0 is the OpenType header with 16-bit counts and
    // lengths, anything else is read as the Apple header with 32-bit ones.
    if (kern.u16(0) == 0) {
        if (kern.size() < 4) return;
        const std::size_t count = kern.u16(2);
        std::size_t at = 4;
        for (std::size_t i = 0; i < count; ++i) {
            if (!kern.fits(at, 6)) break;
            std::size_t length = kern.u16(at + 2);
            // A lone subtable takes the rest of the table, since its 16-bit length can be too
            // small for it. With 10921 pairs it needs 6 + 8 + 65526 = 65540 bytes, which would be
            // stored as 4.
            if (count == 1) length = kern.size() - at;
            // The minimum length also makes `at` move forward on every round. After a bad length
            // the next subtable cannot be found, so the walk ends and keeps what it has already
            // passed on.
            if (length < 6 || !kern.fits(at, length)) break;
            const std::uint16_t coverage = kern.u16(at + 4);
            // Bit 0 marks horizontal kerning and bit 2 cross-stream; the format number is in the
            // high byte.
            if ((coverage & 0x01) && !(coverage & 0x04)) fn(coverage >> 8, kern.sub(at, length), std::size_t{6});
            at += length;
        }
    } else {
        if (kern.size() < 8) return;
        const std::size_t count = kern.u32(4);
        std::size_t at = 8;
        for (std::size_t i = 0; i < count; ++i) {
            if (!kern.fits(at, 8)) break;
            const std::size_t length = kern.u32(at);
            if (length < 8 || !kern.fits(at, length)) break;
            const std::uint8_t coverage = kern.u8(at + 4), format = kern.u8(at + 5);
            // In this form the two top bits mark vertical and cross-stream subtables, so a value
            // below 0x40 has neither. The header is 8 bytes long here, against 6 in the other
            // form.
            if (coverage < 0x40) fn(int(format), kern.sub(at, length), std::size_t{8});
            at += length;
        }
    }
}

}  // namespace

// Adds up the values of all applied subtables that know the pair; one without a value adds
// nothing. The total is limited to 16 bits at the end, so 30000 + 5000 gives 32767 and does not
// wrap to a negative value.
std::int16_t legacy_kern_value(const SfntTableDirectory& dir, std::uint16_t left, std::uint16_t right) {
    const BeBytes kern = dir.table(make_tag("kern"));
    if (kern.size() < 2) return 0;
    std::int64_t sum = 0;
    auto add = [&](std::optional<std::int16_t> v) {
        if (v) sum = std::clamp<std::int64_t>(sum + *v, INT32_MIN, INT32_MAX);
    };
    const bool apple = kern.u16(0) != 0;
    for_each_applied_kern_subtable(kern, [&](int format, const BeBytes& sub, std::size_t header) {
        if (format == 0) add(kern_format0(sub, header, left, right));
        else if (format == 2) add(kern_class_value(sub, header, left, right));
        else if (format == 3 && apple) add(kern_format3(sub, header, left, right));
    });
    return std::int16_t(std::clamp<std::int64_t>(sum, -32768, 32767));
}

// Calls `pair` for each pair listed in the format 0 subtables. Returns false, without a single
// call, if a class-based subtable applies, because its pairs are not written out one by one. A
// font without kerning returns true with no calls, and a pair found in several subtables is
// reported each time.
bool legacy_kern_listed_pairs(const SfntTableDirectory& dir,
                              const std::function<void(std::uint16_t, std::uint16_t)>& pair) {
    const BeBytes kern = dir.table(make_tag("kern"));
    const bool apple = kern.size() >= 2 && kern.u16(0) != 0;
    bool listed = true;
    // This pass only looks at formats. It must finish before any pair is reported, since a
    // class-based subtable may come after a listed one.
    for_each_applied_kern_subtable(kern, [&](int format, const BeBytes& sub, std::size_t header) {
        if (format == 2 || (format == 3 && apple)) listed = false;
    });
    if (!listed) return false;
    for_each_applied_kern_subtable(kern, [&](int format, const BeBytes& sub, std::size_t header) {
        if (format != 0 || !sub.fits(header, 8)) return;
        const std::size_t pairs = sub.u16(header);
        if (!sub.fits(header + 8, 6 * pairs)) return;  // such a subtable gives no value
        for (std::size_t k = 0; k < pairs; ++k) {
            const std::size_t at = header + 8 + 6 * k;
            pair(sub.u16(at), sub.u16(at + 2));
        }
    });
    return true;
}

// Falls back to 1000 when head is absent or too short, and turns a stored 0 into 1, so the result
// is never zero even for a directory that did not go through parse_sfnt_tables.
std::uint16_t units_per_em_of(const SfntTableDirectory& dir) {
    const BeBytes head = dir.table(make_tag("head"));
    if (head.size() < 20) return 1000;
    const std::uint16_t u = head.u16(18);
    return u <= 1 ? 1 : u;
}

}  // namespace quirewell::sfnt
