/*
 * Builds small fonts in memory, byte by byte, and checks what the sfnt reader and the face loader
 * make of them. The usual path is that table bytes go through build_font, parse_sfnt_tables turns
 * the font into a directory or an error, and the cmap, kern and hmtx lookups or load_font_face
 * then read that directory. One test also writes a parsed directory out again and parses the
 * result. Another compares the face's ready-made kerning table with a pair-by-pair lookup, on
 * DejaVu fonts too where they are installed. The tests share helpers but no state, so they can run
 * in any order.
 */
#include "sfnt/sfnt.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include "font/face_info.h"
#include "font_builder.h"

namespace quirewell::font {
namespace {

using test::Bytes;
using test::be16;
using test::be32;
using test::build_font;

TEST(SfntDirectory, Errors) {
    // OpenType allows 16 to 16384 units per em, so with 8 the head table is present but its
    // content is refused.
    Bytes bad_upem = build_font({{"head", test::head_table(8)}});
    // Two things are wrong here, the same bad head and an absent hhea. MissingTable is expected,
    // so the presence of required tables has to take precedence over the contents of head; the
    // other order would report BadTable.
    Bytes no_hhea = build_font({{"head", test::head_table(8)}, {"maxp", test::maxp_table(3)}}, true);
    Bytes dup = build_font({});
    std::copy(dup.begin() + 12, dup.begin() + 16, dup.begin() + 28);  // second record takes the first's tag
    Bytes collection;
    // The collection header takes 16 bytes: tag, version, a face count of 1 and a single offset,
    // 16, which is where the font is appended. Index 0 is thus the last valid face and index 1 the
    // first invalid one.
    be32(collection, 0x74746366); be32(collection, 0x00010000); be32(collection, 1); be32(collection, 16);
    const Bytes single = build_font({});
    collection.insert(collection.end(), single.begin(), single.end());
    struct Case {
        const char* name;
        Bytes bytes;
        std::uint32_t face;
        sfnt::SfntError error;
    };
    // In the truncated case, 30 bytes hold the 12-byte header, one whole record of 16 bytes and 2
    // bytes of the next, so the directory announces more records than the data contains.
    const Case cases[] = {
        {"units per em 8", bad_upem, 0, sfnt::SfntError::BadTable},
        {"no hhea beats a bad head", no_hhea, 0, sfnt::SfntError::MissingTable},
        {"duplicate tag", dup, 0, sfnt::SfntError::Malformed},
        {"face 1 of a single font", single, 1, sfnt::SfntError::FaceIndexOutOfRange},
        {"face index equal to the count", collection, 1, sfnt::SfntError::FaceIndexOutOfRange},
        {"unknown version", build_font({}, false, 0x12345678), 0, sfnt::SfntError::UnknownFormat},
        {"truncated directory", Bytes(single.begin(), single.begin() + 30), 0, sfnt::SfntError::Malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dir = sfnt::parse_sfnt_tables(c.bytes, c.face);
        ASSERT_FALSE(dir.ok());
        EXPECT_EQ(dir.error(), c.error);
    }
    // The unchanged font parses, so the errors above come from the edits and not from the
    // builder's default tables.
    EXPECT_TRUE(sfnt::parse_sfnt_tables(single, 0).ok());
}

// A broken directory entry costs an optional table, never the font; one for a table the font needs still fails.
TEST(SfntDirectory, BrokenOptionalTablesAreDroppedAndTheRestWrittenAnew) {
    const Bytes cmap = test::cmap_table({{3, 1, test::cmap_format4({{'A', 1}, {'B', 2}})}});
    const Bytes sound =
        build_font({{"FFTM", Bytes(12, 7)}, {"cmap", cmap}, {"fpgm", Bytes(6, 1)}, {"gasp", Bytes(8, 2)}});
    // Records in tag order: FFTM 0, cmap 1, fpgm 2, gasp 3, head 4, hhea 5, maxp 6.
    auto entry = [](Bytes& b, std::size_t record, std::size_t field, std::uint32_t value) {
        // Writes a big-endian 32-bit value into a directory record. Records start at byte 12 and
        // take 16 bytes each: tag at 0, checksum at 4, offset at 8, length at 12. The offset of
        // record 2 is therefore at 12 + 32 + 8 = 52.
        for (int k = 0; k < 4; ++k) b[12 + 16 * record + field + k] = std::uint8_t(value >> (24 - 8 * k));
    };
    Bytes broken = sound;
    entry(broken, 0, 8, std::uint32_t(broken.size()) + 100);  // FFTM starts past the end
    entry(broken, 2, 8, 0xFFFFFFF0u);                          // fpgm: offset + length passes 2^32
    entry(broken, 3, 12, 0xFFFFFFFFu);                         // gasp: length 0xFFFFFFFF
    auto dir = sfnt::parse_sfnt_tables(broken, 0);
    ASSERT_TRUE(dir.ok());
    std::vector<std::string> dropped, kept;
    // A tag is four characters with no terminating null, so the length must be given. The order of
    // both lists matters as well, since they are compared element by element with tags in
    // directory order.
    for (const auto& tag : dir.value().dropped) dropped.emplace_back(tag.data(), 4);
    for (const auto& table : dir.value().tables) kept.emplace_back(table.tag.data(), 4);
    EXPECT_EQ(dropped, (std::vector<std::string>{"FFTM", "fpgm", "gasp"}));
    EXPECT_EQ(kept, (std::vector<std::string>{"cmap", "head", "hhea", "maxp"}));
    EXPECT_EQ(sfnt::cmap_has_char(dir.value(), 'B'), 2);

    // Written anew: a sound font of the kept tables, byte for byte, whose checksums add up.
    const auto rewritten = sfnt::write_sfnt(dir.value());
    ASSERT_TRUE(rewritten);
    auto again = sfnt::parse_sfnt_tables(*rewritten, 0);
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(again.value().dropped.empty());
    // The loop below indexes both directories by position, so a difference in size has to end the
    // test here.
    ASSERT_EQ(again.value().tables.size(), dir.value().tables.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        SCOPED_TRACE(kept[i]);
        const auto& was = dir.value().tables[i].data.bytes;
        const auto& now = again.value().tables[i].data.bytes;
        EXPECT_EQ(again.value().tables[i].tag, dir.value().tables[i].tag);
        // head holds checkSumAdjustment, which depends on the whole file and so changes when
        // tables are dropped. Its bytes can't be expected to match.
        if (kept[i] != "head") {
            EXPECT_TRUE(std::equal(was.begin(), was.end(), now.begin(), now.end()));
        }
    }
    std::uint32_t sum = 0;
    // Unsigned addition wraps modulo 2^32, as sfnt checksums require. Stepping by whole words
    // relies on the writer padding the file to a multiple of 4 bytes.
    for (std::size_t i = 0; i < rewritten->size(); i += 4) sum += sfnt::BeBytes(*rewritten).u32(i);
    EXPECT_EQ(sum, 0xB1B0AFBAu);  // the whole font, head's checkSumAdjustment included
    // searchRange is 16 times the largest power of two not above the table count, here 16 * 4. It
    // sits at byte 6, after the 4-byte version and the 2-byte count.
    EXPECT_EQ(sfnt::BeBytes(*rewritten).u16(6), 64u);  // searchRange for 4 tables

    for (std::size_t core : {std::size_t(1), std::size_t(4)}) {  // cmap, head
        SCOPED_TRACE(core);
        // Each round starts from the sound font again, so that exactly one record is broken and
        // the error can be put down to that table.
        Bytes bad = sound;
        entry(bad, core, 12, 0xFFFFFFFFu);
        auto refused = sfnt::parse_sfnt_tables(bad, 0);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), sfnt::SfntError::Malformed);
    }
}

TEST(SfntCmap, FormatsAndSymbolFallback) {
    const Bytes f4 = test::cmap_format4({{0x41, 5}, {0x263A, 7}});
    Bytes f12;
    // A format 12 subtable of 28 bytes: a 16-byte header and one 12-byte group. The group maps
    // 0x1F600 to 0x1F60F onto glyphs from 100 up, so 0x1F605 gives 100 + 5 = 105 and 0x1F610 is
    // the first character past it.
    be16(f12, 12); be16(f12, 0); be32(f12, 28); be32(f12, 0); be32(f12, 1);
    be32(f12, 0x1F600); be32(f12, 0x1F60F); be32(f12, 100);
    // Format 0 is a 6-byte header followed by one glyph byte for each of 256 codes. The format
    // field is already zero, and the length 262 is stored as bytes 1 and 6.
    Bytes f0(6 + 256, 0);
    f0[2] = std::uint8_t((6 + 256) >> 8);
    f0[3] = std::uint8_t((6 + 256) & 0xFF);
    f0[6 + 0x42] = 9;
    const Bytes unicode = build_font({{"cmap", test::cmap_table({{3, 1, f4}, {3, 10, f12}, {1, 0, f0}})}});
    auto dir = sfnt::parse_sfnt_tables(unicode, 0);
    ASSERT_TRUE(dir.ok());
    EXPECT_EQ(sfnt::cmap_has_char(dir.value(), 0x41), 5);
    EXPECT_EQ(sfnt::cmap_has_char(dir.value(), 0x263A), 7);
    EXPECT_EQ(sfnt::cmap_has_char(dir.value(), 0x1F605), 105);
    EXPECT_FALSE(sfnt::cmap_has_char(dir.value(), 0x42));  // only in the Macintosh subtable
    EXPECT_FALSE(sfnt::cmap_has_char(dir.value(), 0x1F610));
    // Asking the subtable directly does find glyph 9, so the miss for 0x42 above is due to the
    // choice of subtable and not to the lookup in it.
    EXPECT_EQ(sfnt::cmap_lookup(sfnt::BeBytes(f0), 0x42), 9);
    EXPECT_FALSE(sfnt::cmap_lookup(sfnt::BeBytes(f4), 0x1F600));  // format 4 never reads past 0xFFFF
    // The result converts to false for a font with Unicode subtables and to true for the
    // symbol-only font below.
    EXPECT_FALSE(sfnt::select_cmap_subtable(dir.value()));

    // A (3,10) subtable of format 4 is not a Unicode subtable; (0,3) is.
    const Bytes wide4 = build_font({{"cmap", test::cmap_table({{3, 10, f4}})}});
    EXPECT_FALSE(sfnt::cmap_has_char(sfnt::parse_sfnt_tables(wide4, 0).value(), 0x41));
    const Bytes uni03 = build_font({{"cmap", test::cmap_table({{0, 3, f4}})}});
    EXPECT_EQ(sfnt::cmap_has_char(sfnt::parse_sfnt_tables(uni03, 0).value(), 0x41), 5);

    // Only a symbol subtable: "A" is found at 0xF041.
    const Bytes symbol = build_font({{"cmap", test::cmap_table({{3, 0, test::cmap_format4({{0xF041, 3}})}})}});
    auto sdir = sfnt::parse_sfnt_tables(symbol, 0);
    ASSERT_TRUE(sdir.ok());
    EXPECT_TRUE(sfnt::select_cmap_subtable(sdir.value()));
    EXPECT_TRUE(sfnt::font_data_has_char(symbol, 0x41));
    EXPECT_EQ(sfnt::CharMap::of(sdir.value()).glyph(0x41), 3);
    EXPECT_TRUE(load_font_face(sdir.value()).face.uses_symbol_cmap);
    // With a Unicode subtable beside it, the symbol page is never tried.
    const Bytes both = build_font(
        {{"cmap", test::cmap_table({{3, 0, test::cmap_format4({{0xF041, 3}})}, {3, 1, test::cmap_format4({{0x42, 2}})}})}});
    // The Unicode subtable maps only 0x42. Glyph 3 at 0xF041 would answer for 0x41 if the fallback
    // ran whenever a character was missing, rather than only when there is no Unicode subtable.
    EXPECT_FALSE(sfnt::font_data_has_char(both, 0x41));
}

// Builds a version 0 kern table that repeats the same pair list, in the order given, in every
// subtable. A subtable's length is 14 + 6 per pair, so one pair gives 20; above 10920 pairs the
// 16-bit length would wrap. The three binary search fields stay zero, so a lookup that relied on
// them would fail these tests.
Bytes kern_v0(const std::vector<std::tuple<std::uint16_t, std::uint16_t, std::int16_t>>& pairs, int subtables,
              std::uint16_t coverage = 0x0001) {
    Bytes b;
    be16(b, 0); be16(b, std::uint16_t(subtables));
    for (int s = 0; s < subtables; ++s) {
        be16(b, 0); be16(b, std::uint16_t(6 + 8 + 6 * pairs.size())); be16(b, coverage);
        be16(b, std::uint16_t(pairs.size())); be16(b, 0); be16(b, 0); be16(b, 0);
        for (auto& [l, r, v] : pairs) { be16(b, l); be16(b, r); be16(b, std::uint16_t(v)); }
    }
    return b;
}

TEST(SfntKern, Format0SumsClampsAndTrustsTheTableLength) {
    auto value = [](const Bytes& kern, std::uint16_t l, std::uint16_t r) {
        const Bytes font = build_font({{"kern", kern}});
        return sfnt::legacy_kern_value(sfnt::parse_sfnt_tables(font, 0).value(), l, r);
    };
    EXPECT_EQ(value(kern_v0({{1, 2, -50}, {2, 3, 40}}, 1), 1, 2), -50);
    EXPECT_EQ(value(kern_v0({{1, 2, -50}, {2, 3, 40}}, 1), 2, 3), 40);
    // Pairs are ordered: a value for (1, 2) says nothing about (2, 1), and an unlisted pair counts
    // as 0.
    EXPECT_EQ(value(kern_v0({{1, 2, -50}}, 1), 2, 1), 0);
    // -20000 twice is -40000, so the sum needs a type wider than 16 bits before it is clamped.
    EXPECT_EQ(value(kern_v0({{1, 2, -20000}}, 2), 1, 2), -32768);  // two subtables add up, then clamp
    EXPECT_EQ(value(kern_v0({{1, 2, -50}}, 1, 0x0003), 1, 2), -50); // minimum bit ignored
    EXPECT_EQ(value(kern_v0({{1, 2, -50}}, 1, 0x0005), 1, 2), 0);   // cross-stream: not applied
    Bytes wrong_length = kern_v0({{1, 2, -50}}, 1);
    // Bytes 6 and 7 follow the 4-byte table header and the 2-byte subtable version. The true
    // length is 20; 3 would not even cover the subtable's own header.
    wrong_length[6] = 0; wrong_length[7] = 3;  // a single subtable's length field is not believed
    EXPECT_EQ(value(wrong_length, 1, 2), -50);
}

// The face summary's kerning table is, by definition, legacy_kern_value of every ordered pair of fast glyphs
// that is not zero; it is built from the listed pairs only, and must not differ on real fonts nor on tables whose
// lists are unsorted, repeat a pair, kern glyphs outside the fast range or stack subtables.
std::unordered_map<std::uint32_t, std::int16_t> every_fast_pair(const sfnt::SfntTableDirectory& dir,
                                                                const FontFaceInfo& face) {
    std::unordered_map<std::uint32_t, std::int16_t> out;
    for (const std::uint16_t g1 : face.fast_glyph_ids) {
        for (const std::uint16_t g2 : face.fast_glyph_ids) {
            // Glyph 0 is the missing-glyph slot and takes no part in the table, even if a kern
            // list names it.
            if (g1 == 0 || g2 == 0) continue;
            // The key holds the left glyph in the upper 16 bits and the right one in the lower, so
            // (1, 2) becomes 0x00010002. A glyph that appears twice in the list merely rewrites
            // the same entry.
            if (const std::int16_t v = sfnt::legacy_kern_value(dir, g1, g2); v != 0) out[std::uint32_t(g1) << 16 | g2] = v;
        }
    }
    return out;
}

TEST(FaceSummary, KerningTableIsEveryFastPair) {
    // 'A' and 0xE9 both map to glyph 1, so one glyph is reached through two characters and must
    // not produce extra pairs.
    const Bytes cmap = test::cmap_table({{3, 1, test::cmap_format4({{'A', 1}, {'B', 2}, {'C', 3}, {0xE9, 1}})}});
    struct Case {
        std::string name;
        Bytes font;
    };
    // Glyph 9 in "outside" has no character, which leaves (2, 2) as the only pair. In "stacked",
    // three subtables bring (1, 2) to -60000, clamped to -32768, and (2, 1) to 90. For
    // "cross-stream" the table must be empty.
    std::vector<Case> cases = {
        {"sorted", build_font({{"cmap", cmap}, {"kern", kern_v0({{1, 2, -50}, {2, 3, 40}, {3, 1, 7}}, 1)}})},
        {"unsorted", build_font({{"cmap", cmap}, {"kern", kern_v0({{3, 1, 7}, {1, 2, -50}, {2, 3, 40}, {1, 1, 9}}, 1)}})},
        {"repeated", build_font({{"cmap", cmap}, {"kern", kern_v0({{1, 2, -50}, {1, 2, -60}, {1, 2, -70}}, 1)}})},
        {"outside", build_font({{"cmap", cmap}, {"kern", kern_v0({{1, 9, -50}, {9, 1, 40}, {2, 2, 5}}, 1)}})},
        {"stacked", build_font({{"cmap", cmap}, {"kern", kern_v0({{1, 2, -20000}, {2, 1, 30}}, 3)}})},
        {"cross-stream", build_font({{"cmap", cmap}, {"kern", kern_v0({{1, 2, -50}}, 1, 0x0005)}})},
    };
    for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSerif.ttf", "DejaVuSansMono.ttf"}) {
        const std::string path = std::string("/usr/share/fonts/truetype/dejavu/") + file;
        std::ifstream in(path, std::ios::binary);
        // A font that can't be opened is left out without a failure, so the test still runs on the
        // built cases alone.
        if (in) cases.push_back({file, Bytes(std::istreambuf_iterator<char>(in), {})});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dir = sfnt::parse_sfnt_tables(c.font, 0);
        ASSERT_TRUE(dir.ok());
        const LoadedFace loaded = load_font_face(dir.value());
        const auto want = every_fast_pair(dir.value(), loaded.face);
        // Expected values are never zero, so the loop below proves that each expected pair is
        // present, and the equal size then leaves no room for extra ones.
        EXPECT_EQ(loaded.face.pair_kerning.size(), want.size());
        for (const auto& [key, value] : want) {
            EXPECT_EQ(loaded.face.kerning(std::uint16_t(key >> 16), std::uint16_t(key)), value) << key;
        }
        // Without this, a lookup that returned 0 for everything would leave both tables empty and
        // the comparison would still pass.
        if (c.name.starts_with("DejaVuS") && c.name.find("Mono") == std::string::npos) {  // proportional faces kern
            EXPECT_FALSE(want.empty());
        }
    }
}

TEST(SfntHmtx, LastLongMetricRepeats) {
    Bytes hmtx;
    // Two long metrics of advance and side bearing, matching the count of 2 given to hhea_table.
    // Glyphs from 2 up to the last one have no advance of their own and take 600.
    be16(hmtx, 500); be16(hmtx, 0); be16(hmtx, 600); be16(hmtx, 0);
    const Bytes font = build_font({{"hmtx", hmtx}, {"hhea", test::hhea_table(800, -200, 2)}});
    auto dir = sfnt::parse_sfnt_tables(font, 0).value();
    EXPECT_EQ(sfnt::hmtx_advance(dir, 0), 500);
    EXPECT_EQ(sfnt::hmtx_advance(dir, 3), 600);
    EXPECT_FALSE(sfnt::hmtx_advance(dir, 4));  // numGlyphs is 4
}

TEST(FaceSummary, MetricsFromOs2AndPost) {
    // The values are big-endian, and fields not set here stay zero. That includes the typo
    // descender at byte 70, which sends the descent on to usWinDescent.
    Bytes os2(96, 0);
    os2[1] = 3;                            // version 3: typo metrics are not used even with bit 7
    os2[4] = 0x01; os2[5] = 0x90;          // usWeightClass 400
    os2[62] = 0; os2[63] = 0x80;           // fsSelection USE_TYPO_METRICS
    os2[68] = 0x03; os2[69] = 0x20;        // sTypoAscender 800
    os2[74] = 0x03; os2[75] = 0xE8;        // usWinAscent 1000
    os2[76] = 0x9C; os2[77] = 0x40;        // usWinDescent 40000
    os2[88] = 0x02; os2[89] = 0xBC;        // sCapHeight 700
    Bytes post(32, 0);
    // In 16.16 fixed point, 0xFFF3 is -13 and 0x8000 adds a half, giving -12.5. The loaded angle
    // is a whole number, -13.
    post[4] = 0xFF; post[5] = 0xF3; post[6] = 0x80; post[7] = 0x00;  // -12.5 degrees
    const Bytes font = build_font({{"OS/2", os2}, {"post", post}, {"hhea", test::hhea_table(0, 0, 1)},
                                   {"head", test::head_table(2048)}});
    const LoadedFace loaded = load_font_face(sfnt::parse_sfnt_tables(font, 0).value());
    const FontFaceInfo& f = loaded.face;
    EXPECT_EQ(f.ascent_units, 800);     // hhea ascender 0 -> sTypoAscender
    EXPECT_EQ(f.descent_units, -32767); // hhea and typo descenders 0 -> negated usWinDescent, capped
    // Cap height is scaled to 1000 units per em, 341.8 rounded to 342, while the ascent of 800
    // above stays in font units despite the 2048 units per em.
    EXPECT_EQ(f.cap_height, 342);       // 700 * 1000 / 2048
    EXPECT_EQ(f.italic_angle, -13);
    EXPECT_EQ(f.weight_class, 400);
    EXPECT_TRUE(f.has_strikeout);
    EXPECT_EQ(f.stem_v, 80);
    EXPECT_FALSE(loaded.is_cff);
}

}  // namespace
}  // namespace quirewell::font
