#pragma once

// Read-only access to sfnt fonts (TrueType, OpenType and collections): the table directory of one face, the
// name records, character-to-glyph lookup through 'cmap', horizontal advances from 'hmtx' and the legacy 'kern'
// table. Everything borrows the font bytes; every read is checked against the table or the bytes, and data that
// does not fit makes a lookup absent (and the directory an error, or drops an optional table). Glyph 0 counts as
// "not mapped" everywhere.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "sfnt/be_bytes.h"

namespace quirewell::sfnt {

using Tag = std::array<char, 4>;
constexpr Tag make_tag(const char (&s)[5]) { return Tag{s[0], s[1], s[2], s[3]}; }

struct SfntTable {
    Tag tag{};
    BeBytes data;  // the table's bytes, borrowed from the font
};

// The tables of one face in directory order; tags are unique.
struct SfntTableDirectory {
    std::vector<SfntTable> tables;
    // Optional tables whose directory entry points outside the font (see parse_sfnt_tables), left out of
    // `tables`, in directory order. Empty for a sound font.
    std::vector<Tag> dropped;
    std::uint32_t sfnt_version = 0;  // 0x00010000, 'OTTO', 'true' or 'typ1'

    // The table with this tag, or an empty view when the face has none.
    BeBytes table(const Tag& tag) const;
    bool has(const Tag& tag) const;
};

enum class SfntError { FaceIndexOutOfRange, UnknownFormat, Malformed, MissingTable, BadTable };

// The table directory of face `face_index` (collections: the face's offset entry; single fonts: only 0), without
// checking which tables it holds: a duplicate tag is Malformed, and an entry that points outside the bytes is
// Malformed for a table the font needs (is_core_table) and dropped (listed in `dropped`) for any other.
core::Result<SfntTableDirectory, SfntError> read_sfnt_directory(std::span<const std::uint8_t> bytes,
                                                                std::uint32_t face_index);

// Reads the table directory of face `face_index` as read_sfnt_directory does and checks the required tables head (>= 54 bytes, magic, unitsPerEm 16..16384), hhea (>= 36) and maxp (>= 6,
// numGlyphs > 0). An entry that points outside the bytes is Malformed for a table the font needs (is_core_table);
// any other table with such an entry is dropped and listed in `dropped`, as font sanitisers do, so a stray
// 'FFTM', 'gasp' or 'fpgm' entry does not cost the whole font.
core::Result<SfntTableDirectory, SfntError> parse_sfnt_tables(std::span<const std::uint8_t> bytes,
                                                              std::uint32_t face_index);

// The tables a face cannot be read without, or that OpenType requires: 'cmap', 'head', 'hhea', 'hmtx', 'maxp',
// 'name', 'OS/2', 'post' and the outlines ('glyf', 'loca', 'CFF ', 'CFF2').
bool is_core_table(const Tag& tag);

// A standalone font of the directory's tables (in its order, each padded to 4 bytes), with a fresh table
// directory and the head checksum adjusted: how a face that had tables dropped is stored. Nothing when the
// result would not fit the 32-bit offsets of the format.
std::optional<std::vector<std::uint8_t>> write_sfnt(const SfntTableDirectory& dir);

struct NameRecord {
    BeBytes string;
    std::uint8_t platform_id = 0;
    std::uint16_t encoding_id = 0, language_id = 0, name_id = 0;
};
// The usable name records in table order (platform below 5, string inside the table); empty without 'name'.
std::vector<NameRecord> name_records(const SfntTableDirectory& dir);
// The UTF-16BE text of a Unicode (platform 0) or Windows (3, encoding 0 or 1) record; nothing for every other
// record, an odd length or an unpaired surrogate.
std::optional<std::string> decode_name_record(const NameRecord& record);

struct CmapSubtable {
    BeBytes data;  // exactly the subtable's declared length
    std::uint16_t encoding_id = 0;
    std::uint8_t platform_id = 0;
};
// The usable cmap subtables in encoding-record order.
std::vector<CmapSubtable> cmap_subtables(const SfntTableDirectory& dir);
// Whether a subtable is a Unicode one: platform 0, (3,1), or (3,10) of format 12 or 13.
bool is_unicode_subtable(const CmapSubtable& subtable);
// The glyph of code point `c` in one subtable (formats 0, 2, 4, 6, 10, 12, 13); nothing for 0 or unmapped.
std::optional<std::uint16_t> cmap_lookup(BeBytes subtable, std::uint32_t c);
// The glyph of `c` in the first Unicode subtable that maps it.
std::optional<std::uint16_t> cmap_has_char(const SfntTableDirectory& dir, std::uint32_t c);
// The symbol subtable (3,0) to use when the face has no Unicode subtable (the last one), else nothing.
std::optional<CmapSubtable> select_cmap_subtable(const SfntTableDirectory& dir);

// A face's character map prepared once: the Unicode subtables in order and the symbol subtable, so a lookup
// does not walk the cmap header again. Borrows the font bytes.
struct CharMap {
    std::vector<BeBytes> unicode;
    std::optional<BeBytes> symbol;

    static CharMap of(const SfntTableDirectory& dir);
    // Unicode subtables first (scalar values only), then the symbol subtable with c and 0xF000 + c.
    std::optional<std::uint16_t> glyph(std::uint32_t c) const;
    // Unicode subtables only.
    std::optional<std::uint16_t> unicode_glyph(std::uint32_t c) const;
};

// The coverage test of a registered font: face 0 of `bytes` maps `c` (Unicode, then the symbol page).
bool font_data_has_char(std::span<const std::uint8_t> bytes, std::uint32_t c);

// The advance width of glyph `g` from hmtx (glyphs past the last long metric repeat it); nothing when maxp,
// hhea or hmtx cannot give it.
std::optional<std::uint16_t> hmtx_advance(const SfntTableDirectory& dir, std::uint16_t g);

// The legacy 'kern' value of a glyph pair (both the OpenType and the Apple forms), 0 when none.
std::int16_t legacy_kern_value(const SfntTableDirectory& dir, std::uint16_t left, std::uint16_t right);
// When every 'kern' subtable that applies lists its pairs (format 0), calls pair(left, right) for each listed
// pair (a pair may come more than once) and returns true: only these can have a non-zero legacy_kern_value.
// False, calling nothing, when a class-based subtable applies.
bool legacy_kern_listed_pairs(const SfntTableDirectory& dir,
                              const std::function<void(std::uint16_t, std::uint16_t)>& pair);
// Format 2 class kerning of one subtable whose header is `header_size` bytes; nothing when the pair has none.
std::optional<std::int16_t> kern_class_value(BeBytes subtable, std::size_t header_size, std::uint16_t left,
                                             std::uint16_t right);

// head unitsPerEm: 1000 when head is shorter than 20 bytes, 0 and 1 read as 1.
std::uint16_t units_per_em_of(const SfntTableDirectory& dir);

}  // namespace quirewell::sfnt
