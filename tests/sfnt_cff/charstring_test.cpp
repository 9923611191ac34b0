/*
 * Checks the CFF charstring interpreter and the table readers beneath it with fonts assembled in
 * memory. Glyph programs are written as raw bytes, wrapped by cff_table and build_font, parsed
 * back through parse_sfnt_tables and parse_cff_table, and drawn by cff_glyph_path into a sink that
 * turns path calls into text. Tests then compare that text and the success flag, so an expected
 * failure can also pin how far drawing got. The last two tests skip the font and feed bytes
 * straight to the INDEX, DICT and variation store readers.
 */
#include "sfnt_cff/charstring.h"

#include <gtest/gtest.h>

#include <string>

#include "cff_builder.h"

namespace quirewell::sfnt_cff {
namespace {

using font::test::Bytes;
using font::test::cff_table;
using font::test::index_of;

// Writes the path as one string so a whole outline compares in a single check. Coordinates are cut
// to int, so a fractional error would not show, and a curve keeps only its end point: its control
// points go unchecked.
class Recorder : public PathSink {
public:
    void move_to(float x, float y) override { text += "M" + std::to_string(int(x)) + "," + std::to_string(int(y)) + " "; }
    void line_to(float x, float y) override { text += "L" + std::to_string(int(x)) + "," + std::to_string(int(y)) + " "; }
    void curve_to(float, float, float, float, float x, float y) override {
        text += "C" + std::to_string(int(x)) + "," + std::to_string(int(y)) + " ";
    }
    void close() override { text += "Z "; }
    std::string text;
};

// The path is filled in even when ok is false; it then holds what was drawn before the error.
struct GlyphRun {
    bool ok;
    std::string path;
};

// The charstring under test becomes glyph 1, because glyph 0 is taken by a bare endchar (14).
GlyphRun run_glyph(const Bytes& charstring, const std::vector<Bytes>& subrs = {}, const std::vector<Bytes>& gsubrs = {}) {
    const Bytes font = font::test::build_font({{"CFF ", cff_table({Bytes{14}, charstring}, subrs, gsubrs)}});
    auto dir = sfnt::parse_sfnt_tables(font, 0);
    EXPECT_TRUE(dir.ok());
    auto table = parse_cff_table(dir.value());
    EXPECT_TRUE(table);
    if (!table) return {false, ""};
    Recorder sink;
    const bool ok = cff_glyph_path(*table, 1, sink).has_value();
    return {ok, sink.text};
}

// The one-byte operand form stores v + 139, so num(-107) is byte 32 and num(107) is byte 246.
// Values outside that range would land on operator bytes or on prefixes of longer number forms.
Bytes num(int v) { return Bytes{std::uint8_t(v + 139)}; }  // -107..107
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(Charstring, OperatorsWidthsAndHints) {
    struct Case {
        const char* name;
        Bytes code;
        bool ok;
        std::string path;
    };
    // The hintmask case pushes 18 operands, which hstemhm (18) takes as 9 pairs; 9 stems need 9
    // mask bits, hence two bytes. Were they not skipped, 0xFF would be read as the start of a
    // number. In the flex1 case the first five deltas sum to (10, 10); as dx is not greater than
    // dy, the last operand 5 is a y step and x returns to the start, giving (0, 15).
    const Case cases[] = {
        {"moveto and endchar close the contour", cat({num(10), num(20), {21}, {14}}), true, "M10,20 Z "},
        {"rmoveto with three arguments takes a width", cat({num(50), num(1), num(2), {21}, num(5), num(0), {5}, {14}}),
         true, "M1,2 L6,2 Z "},
        {"an odd hstem after the width is an error",
         cat({num(50), num(1), num(2), {21}, num(1), num(2), num(3), {1}, {14}}), false, "M1,2 "},
        {"hintmask after 9 stems skips two bytes",
         cat({num(0), num(1), num(2), num(3), num(4), num(5), num(6), num(7), num(8), num(9), num(10), num(11), num(12),
              num(13), num(14), num(15), num(16), num(17), {18}, {19, 0xFF, 0xFF}, num(1), num(1), {21}, {14}}),
         true, "M1,1 Z "},
        {"a lineto before any moveto", cat({num(1), num(1), {5}, {14}}), false, ""},
        {"empty rlineto and rrcurveto draw nothing", cat({num(1), num(1), {21}, {5}, {8}, {14}}), true, "M1,1 Z "},
        {"dotsection is an error", cat({num(1), num(1), {21}, {12, 0}, {14}}), false, "M1,1 "},
        {"a byte after endchar", cat({num(1), num(1), {21}, {14}, num(1)}), false, "M1,1 Z "},
        {"no endchar", cat({num(1), num(1), {21}}), false, "M1,1 "},
        {"flex1 with equal distances takes dy6",
         cat({num(0), num(0), {21}, num(10), num(10), num(0), num(0), num(0), num(0), num(0), num(0), num(0), num(0),
              num(5), {12, 37}, {14}}),
         true, "M0,0 C10,10 C0,15 Z "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GlyphRun r = run_glyph(c.code);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.path, c.path);
    }
}

TEST(Charstring, StackAndDepthLimits) {
    Bytes full;
    for (int i = 0; i < 48; ++i) full.push_back(139);
    EXPECT_FALSE(run_glyph(cat({full, num(1), {14}})).ok);  // the 49th operand
    // Subroutine k calls k + 1; the last draws and returns. Biased number of subr 0 is -107.
    auto chain = [](int levels) {
        std::vector<Bytes> subrs;
        // The operand is the target minus the bias of 107: subroutine 0 pushes -106 to reach
        // subroutine 1. With levels 1 the loop adds nothing and only the drawing subroutine
        // remains.
        for (int k = 0; k + 1 < levels; ++k) subrs.push_back(cat({num(k + 1 - 107), {10}, {11}}));
        subrs.push_back(cat({num(1), num(1), {21}, {11}}));
        return subrs;
    };
    // The charstring itself is depth 0; ten nested calls reach depth 10, eleven reach 11.
    EXPECT_TRUE(run_glyph(cat({num(-107), {10}, {14}}), chain(10)).ok);
    EXPECT_FALSE(run_glyph(cat({num(-107), {10}, {14}}), chain(11)).ok);
    EXPECT_FALSE(run_glyph(cat({{10}, {14}}), chain(1)).ok);               // callsubr with an empty stack
    EXPECT_FALSE(run_glyph(cat({num(-107), {10}, {14}})).ok);              // no local subroutines
    // A subroutine ending in endchar finishes the glyph when the call is the last byte.
    EXPECT_TRUE(run_glyph(cat({num(-107), {10}}), {cat({num(2), num(2), {21}, {14}})}).ok);
    // A global subroutine that calls itself stops at the depth limit instead of recursing forever.
    EXPECT_FALSE(run_glyph(cat({num(-107), {29}, {14}}), {}, {cat({num(-107), {29}, {11}})}).ok);
}

// An endchar with four operands composes two glyphs: accent offset x and y, then the standard
// codes of base and accent. Both codes must resolve to glyphs in the charset, or the glyph fails.
TEST(Charstring, AccentedGlyphNeedsItsComponents) {
    // bchar 65 ("A") maps to SID 34, which no glyph of this two-glyph ISOAdobe charset has.
    EXPECT_FALSE(run_glyph(cat({num(0), num(0), num(65), num(66), {14}})).ok);
}

TEST(CffTable, ExpertCharsetsLocateAccentComponents) {
    // In both expert charsets comma (standard code 44, SID 13) and period (46, SID 15) are glyphs 8 + k, where
    // k is 4 in Expert and 0 in Expert Subset. The last glyph composes period over comma with seac.
    const Bytes comma = cat({num(1), num(2), {21}, num(3), num(0), {5}, {14}});
    const Bytes period = cat({num(4), num(5), {21}, num(0), num(6), {5}, {14}});
    // The accent, period, is shifted by (10, 20); the base, comma, stays in place.
    const Bytes accented = cat({num(10), num(20), num(44), num(46), {14}});
    struct Case {
        const char* name;
        std::int32_t charset;
        std::size_t comma_glyph;
        std::size_t glyphs;
        bool table_ok;
    };
    // The glyph counts sit on both sides of each charset's length, 166 and 87 with .notdef
    // included. One glyph more has no SID to take, so parsing the table must fail.
    const Case cases[] = {
        {"Expert", 1, 12, 20, true},          {"Expert Subset", 2, 8, 20, true},
        {"Expert, all 166 glyphs", 1, 12, 166, true}, {"Expert, 167 glyphs", 1, 12, 167, false},
        {"Expert Subset, all 87", 2, 8, 87, true},    {"Expert Subset, 88 glyphs", 2, 8, 88, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> glyphs(c.glyphs, Bytes{14});
        glyphs[c.comma_glyph] = comma;
        glyphs[c.comma_glyph + 2] = period;
        glyphs.back() = accented;
        const Bytes font = font::test::build_font({{"CFF ", cff_table(glyphs, {}, {}, c.charset)}});
        auto dir = sfnt::parse_sfnt_tables(font, 0);
        ASSERT_TRUE(dir.ok());
        auto table = parse_cff_table(dir.value());
        ASSERT_EQ(table.has_value(), c.table_ok);
        if (!table) continue;
        ASSERT_EQ(table->charset.size(), c.glyphs);
        EXPECT_EQ(table->charset[c.comma_glyph], 13);
        EXPECT_EQ(table->charset[c.comma_glyph + 2], 15);
        Recorder sink;
        ASSERT_TRUE(cff_glyph_path(*table, std::uint16_t(c.glyphs - 1), sink).has_value());
        // Comma comes first, unshifted. Period starts at (4 + 10, 5 + 20) = (14, 25) and its line
        // rises 6 to y 31.
        EXPECT_EQ(sink.text, "M1,2 L4,2 Z M14,25 L14,31 Z ");
    }
}

TEST(CffTable, IndexAndDictErrors) {
    const Bytes good = cff_table({Bytes{14}}, {}, {});
    sfnt::BeBytes table(good);
    // Offset 4 is just past the CFF header, where the Name INDEX with its single entry begins; 2
    // is the width of the count field.
    auto index = read_cff_index(table, 4, 2);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->first.size(), 1u);
    const Bytes empty{0, 0};
    EXPECT_EQ(read_cff_index(sfnt::BeBytes(empty), 0, 2)->second, 2u);
    // INDEX offsets count from the byte before the data, so the first must be 1; here it is 0.
    const Bytes zero_first{0, 1, 1, 0, 1, 'x'};
    EXPECT_FALSE(read_cff_index(sfnt::BeBytes(zero_first), 0, 2));
    const Bytes bad_real{30, 0x1D, 0xF0, 1};  // nibble 0xd
    EXPECT_FALSE(parse_cff_dict(bad_real));
    // The nibbles read 1, a (decimal point), 5, f (end); the final byte 1 is the operator that
    // takes the number.
    const Bytes real{30, 0x1A, 0x5F, 1};  // 1.5
    auto dict = parse_cff_dict(real);
    ASSERT_TRUE(dict);
    EXPECT_EQ(dict->at(0).operands.at(0), 1.5f);
    // Byte 139 is the operand 0, with no operator after it to claim it.
    const Bytes leftover{139};
    EXPECT_FALSE(parse_cff_dict(leftover));
}

TEST(Cff2Store, RegionScalars) {
    Bytes store;
    font::test::be16(store, 0);      // length 0: to the end of the table
    font::test::be16(store, 1);      // format
    font::test::be32(store, 12);     // region list
    font::test::be16(store, 1);      // one ItemVariationData
    // Offsets count from the format field, after the length: 12 header bytes, 4 for the axis and
    // region counts, then 2 regions of 6 bytes put the variation data at 28.
    font::test::be32(store, 12 + 4 + 6 * 2);
    // Region list: 1 axis, 2 regions: (0, 1, 1) -> 0; (-1, 0.5, 1) -> 1.
    font::test::be16(store, 1);
    font::test::be16(store, 2);
    // Start, peak and end are 2.14 fixed point, so 0x4000 is 1 and 0x2000 is 0.5.
    for (int v : {0, 0x4000, 0x4000, -0x4000, 0x2000, 0x4000}) font::test::be16(store, std::uint16_t(v));
    font::test::be16(store, 0);
    font::test::be16(store, 0);
    font::test::be16(store, 2);
    font::test::be16(store, 1);
    font::test::be16(store, 0);
    auto parsed = parse_cff2_variation_store(sfnt::BeBytes(store), 0);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->region_scalars, (std::vector<float>{0.0f, 1.0f}));
    // The variation data lists its regions as 1, 0, so the store's scalars {0, 1} come back
    // swapped.
    EXPECT_EQ(*cff2_region_scalars(*parsed, 0), (std::vector<float>{1.0f, 0.0f}));
    EXPECT_FALSE(cff2_region_scalars(*parsed, 1));
    // A store with no data gives an empty list for index 0, not an error.
    EXPECT_TRUE(cff2_region_scalars(Cff2VariationStore{}, 0)->empty());
}

}  // namespace
}  // namespace quirewell::sfnt_cff
