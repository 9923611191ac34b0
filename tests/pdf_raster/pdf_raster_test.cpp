/*
 * Checks the steps from raw PDF bytes to drawable data: content operations, resolved objects,
 * colour spaces and tint tables, fonts, and the text behind shown strings. The helpers turn
 * literals into a loaded document or a single object, and render results as short strings that are
 * easy to compare. The ToUnicode and encoding tests cover the two sources of text on their own,
 * and the last test shows how a font combines them. Many expectations pin what happens to bad
 * input: whether it is dropped, clamped, replaced or reported as an error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf_raster/content_ops.h"
#include "pdf_raster/encodings.h"
#include "pdf_raster/raster_objects.h"
#include "pdf_raster/resources.h"
#include "pdf_raster/shown_text.h"
#include "pdf_raster/to_unicode_cmap.h"
#include "pdf_reader/pdf_lexer.h"

using namespace std::string_literals;
namespace qr = quirewell::pdf_raster;
namespace pr = quirewell::pdf_reader;

namespace {

// This is a view and not a copy, so the text has to outlive its use. A temporary passed within one
// expression lasts long enough.
std::span<const std::uint8_t> bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A document of the given "N 0 obj ... endobj" texts, found by the loader's scan.
pr::PdfDocument doc(const std::string& objects) {
    // The objects need no byte offsets, and the empty trailer has no Root: tests reach objects by
    // number, not through a page tree.
    const std::string text = "%PDF-1.7\n" + objects + "\ntrailer << >>\n%%EOF\n";
    auto loaded = pr::PdfDocument::load(bytes(text));
    EXPECT_TRUE(loaded.ok());
    return std::move(loaded).value();
}

// Reads one object; text after it is not looked at.
pr::PdfObject object(std::string_view text) {
    pr::PdfLexer lexer(bytes(text));
    auto parsed = pr::parse_pdf_object(lexer, 0);
    EXPECT_TRUE(parsed.ok()) << text;
    return std::move(parsed).value();
}

// Renders each operation as its name, the operand count and a space, so "72 720 Td" would give
// "Td/2 ". On an error the message is the whole result, and operations read before it do not
// appear.
std::string ops(std::string_view content) {
    auto parsed = qr::parse_page_content_operations(bytes(content));
    if (!parsed) return parsed.error().message;
    std::string out;
    for (const auto& op : parsed.value()) out += op.op + "/" + std::to_string(op.operands.size()) + " ";
    return out;
}

// std::to_string takes the bytes as integers, so 255 appears as a number and not as a character.
std::string rgb(const qr::Rgb8& c) {
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

}  // namespace

TEST(PdfRasterContent, Operations) {
    // Operands belong to the operator after them. An array or a dictionary is one operand whatever
    // it holds, which is why TJ and BDC below count 1 and 2.
    EXPECT_EQ(ops("q 1 0 0 1 72 720 cm Q"), "q/0 cm/6 Q/0 ");
    EXPECT_EQ(ops("[(Hello) -250 (World)] TJ"), "TJ/1 ");
    EXPECT_EQ(ops("/P <</MCID 3>> BDC"), "BDC/2 ");
    EXPECT_EQ(ops(""), "");
    // Operands with no operator after them are an error and are not dropped.
    EXPECT_EQ(ops("1 2 3"), "pdf raster error: PDF parse error: trailing PDF content operands");
    // The offset counts from the start of the content: the stray ")" follows the six bytes "0 0 m
    // ".
    EXPECT_EQ(ops("0 0 m ) l"), "pdf raster error: PDF parse error: invalid content token at byte 6");
    // Inline images whose data would not parse are cut out; "EI" inside the data without white space before it
    // does not end the image; "BIG" is no inline image.
    EXPECT_EQ(ops("q BI /W 2 /H 1 ID \x01)]xEI\x02 EI Q 1 0 0 RG"), "q/0 Q/0 RG/3 ");
    // The error is at byte 7, the ")", so BIG and Tj were both read as ordinary operators before
    // it.
    EXPECT_EQ(ops("BIG Tj )"), "pdf raster error: PDF parse error: invalid content token at byte 7");
    // true, false and null are operands and not operators, so d0 gets four.
    EXPECT_EQ(ops("/F1 12 Tf true false null 3 d0"), "Tf/2 d0/4 ");
    // The keyword has to stand by itself: an "x" directly before it or a "G" directly after it
    // rules it out.
    EXPECT_TRUE(qr::content_keyword_at(bytes("x BI y"), 2, "BI"));
    EXPECT_FALSE(qr::content_keyword_at(bytes("xBI y"), 1, "BI"));
    EXPECT_FALSE(qr::content_keyword_at(bytes("BIG"), 0, "BI"));
    // Integers and reals both read as float. A name and an index past the end give no value.
    std::vector<pr::PdfObject> operands = {object("1"), object("2.5"), object("/N")};
    EXPECT_EQ(qr::operand_number_at(operands, 0), 1.0f);
    EXPECT_EQ(qr::operand_number_at(operands, 1), 2.5f);
    EXPECT_FALSE(qr::operand_number_at(operands, 2));
    EXPECT_FALSE(qr::operand_number_at(operands, 3));
}

TEST(PdfRasterObjects, ResolutionAndReaders) {
    // Object 7 leads to 42 through object 8, and object 9 refers to itself.
    const pr::PdfDocument d = doc("7 0 obj 8 0 R endobj\n8 0 obj 42 endobj\n9 0 obj 9 0 R endobj\n");
    auto chain = qr::resolve_pdf_reference(d, object("7 0 R"));
    ASSERT_TRUE(chain.ok());
    EXPECT_EQ(*chain.value()->if_integer(), 42);
    EXPECT_EQ(qr::resolve_pdf_reference(d, object("10 0 R")).error().message,
              "pdf raster error: missing PDF object 10 0");
    // A cycle ends at the reader's hop limit instead of hanging.
    EXPECT_EQ(qr::resolve_pdf_reference(d, object("9 0 R")).error().message,
              "pdf raster error: PDF parse error: PDF reference chain limit exceeded");
    // An object that is no reference resolves to itself. The pointer is used within this
    // expression, while the temporary still lives.
    EXPECT_TRUE(qr::resolve_pdf_reference(d, object("/Name")).value()->is_name("Name"));
    EXPECT_EQ(qr::unsupported_image_encoding_error().message, "pdf raster error: unsupported image xobject encoding");
    // Keys are case-sensitive: S is found next to a lower-case s, and s alone gives null.
    const pr::PdfObject group = object("<< /S /Transparency /s /x >>");
    EXPECT_TRUE(qr::pdf_dict_find_s(group.if_dictionary())->is_name("Transparency"));
    EXPECT_EQ(qr::pdf_dict_find_s(object("<< /s /T >>").if_dictionary()), nullptr);
    // One element that is no number voids the whole array, while an empty array is valid and gives
    // an empty vector.
    EXPECT_EQ(qr::pdf_number_array(object("[0 1 0.5]")), (std::vector<float>{0, 1, 0.5f}));
    EXPECT_FALSE(qr::pdf_number_array(object("[0 /x]")));
    EXPECT_EQ(qr::pdf_number_array(object("[]")), std::vector<float>{});
    // The bytes are paired high byte first. The lone surrogate D83D is kept, as pairing is not
    // checked here; an odd number of bytes is refused.
    const std::uint8_t units[] = {0x00, 0x41, 0xD8, 0x3D};
    EXPECT_EQ(qr::utf16be_units(units), (std::vector<std::uint16_t>{0x0041, 0xD83D}));
    EXPECT_FALSE(qr::utf16be_units(std::span<const std::uint8_t>(units, 3)));
}

TEST(PdfRasterResources, ColourSpacesAndStates) {
    const pr::PdfDocument d = doc(
        "5 0 obj << /N 3 /Length 0 >> stream\n\nendstream endobj\n"
        "6 0 obj << /N 2 /Alternate /DeviceGray /Length 0 >> stream\n\nendstream endobj\n"
        "7 0 obj << /N 2 /Length 0 >> stream\n\nendstream endobj\n"
        "10 0 obj << /ColorSpace << /CS0 [/ICCBased 5 0 R] /CSa [/ICCBased 6 0 R] /CSb [/ICCBased 7 0 R]"
        " /CS1 [/Indexed /DeviceRGB 1 <FF000000FF00>] /CS2 [/Indexed [/Indexed /DeviceRGB 0 <000000>] 0 <00>]"
        " /CS3 /Pattern /CS4 [/DeviceN [/Cyan] /DeviceCMYK 7 0 R] /CS5 [/DeviceRGB] >>"
        " /ExtGState << /GS0 << /ca 0.5 /CA 2 >> /GS1 << /ca -1 >> /GS2 << /ca /Half >> >>"
        " /XObject << /Im0 7 0 R /Im1 << /Type /XObject >> >> >> endobj\n");
    qr::FontProgramCache programs;
    auto resources = qr::collect_pdf_resources(d, object("10 0 R"), programs);
    ASSERT_TRUE(resources.ok());
    const auto& spaces = resources.value().colour_spaces;
    EXPECT_EQ(std::get<qr::DeviceColourSpace>(spaces.at("CS0")).family, qr::DeviceFamily::Rgb);
    // Two components match no device family, so Alternate decides.
    EXPECT_EQ(std::get<qr::DeviceColourSpace>(spaces.at("CSa")).family, qr::DeviceFamily::Gray);
    // These are left out without failing the resources: an ICC profile of two components with no
    // Alternate, an Indexed space based on another Indexed one, Pattern and DeviceN. A missing
    // font object, by contrast, is an error, as the end of this test shows.
    EXPECT_EQ(spaces.count("CSb") + spaces.count("CS2") + spaces.count("CS3") + spaces.count("CS4"), 0u);
    EXPECT_EQ(std::get<qr::DeviceColourSpace>(spaces.at("CS5")).family, qr::DeviceFamily::Rgb);
    const auto& indexed = std::get<qr::IndexedColourSpace>(spaces.at("CS1"));
    EXPECT_EQ(indexed.base, qr::DeviceFamily::Rgb);
    // The highest index is 1, so there are two entries of three bytes.
    EXPECT_EQ(indexed.lookup.size(), 6u);
    const auto& states = resources.value().ext_g_states;
    // Alphas are held to the range 0 to 1, so CA 2 gives 1 and ca -1 gives 0. A value that is no
    // number, as in GS2, counts as 1, fully opaque.
    EXPECT_EQ(states.at("GS0").fill_alpha, 0.5f);
    EXPECT_EQ(states.at("GS0").stroke_alpha, 1.0f);
    EXPECT_EQ(states.at("GS1").fill_alpha, 0.0f);
    EXPECT_EQ(states.at("GS2").fill_alpha, 1.0f);
    // Im1 is a plain dictionary and no stream, so Im0 alone is kept.
    EXPECT_EQ(resources.value().xobjects.size(), 1u);
    // The conversion is not a plain complement: 64 gives 255 - 64 = 191, but 128 gives 126 where
    // the complement would be 127.
    for (auto [c, m, y, k, want] : std::vector<std::tuple<int, int, int, int, const char*>>{
             {0, 0, 0, 255, "0,0,0"}, {255, 0, 0, 0, "0,255,255"}, {128, 128, 128, 0, "126,126,126"},
             {64, 64, 64, 0, "191,191,191"}}) {
        const std::uint8_t components[] = {std::uint8_t(c), std::uint8_t(m), std::uint8_t(y), std::uint8_t(k)};
        EXPECT_EQ(rgb(*qr::device_bytes_to_rgb(qr::DeviceFamily::Cmyk, components)), want);
    }
    // A missing font object fails the resources with the reader's text.
    auto broken = qr::collect_pdf_resources(d, object("<< /Font << /F1 99 0 R >> >>"), programs);
    EXPECT_EQ(broken.error().message, "pdf raster error: missing PDF object 99 0");
}

TEST(PdfRasterResources, TintTables) {
    // The colour space becomes object 1, and `objects` can add a function stream as object 2 for
    // it to refer to. The result is empty when the space cannot be turned into a table.
    auto table = [](const std::string& space, const std::string& objects = "") {
        const pr::PdfDocument d = doc(objects + "1 0 obj " + space + " endobj\n");
        return qr::parse_separation_colour_space(d, *d.object({1, 0}).value()->if_array());
    };
    auto cmyk = table("[/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 0 0 0] /N 1 >>]");
    ASSERT_TRUE(cmyk);
    // The index is the tint: 0 gives the colour of C0 and 255 that of C1. Full cyan without black
    // is 0,255,255.
    EXPECT_EQ(rgb((*cmyk)[0]), "255,255,255");
    EXPECT_EQ(rgb((*cmyk)[255]), "0,255,255");
    // Domain, C0 and N are left out. The missing C0 counts as zero in all three components, so
    // tint 0 is black.
    auto red = table("[/Separation /Spot /DeviceRGB << /FunctionType 2 /C1 [1 0 0] >>]");
    EXPECT_EQ(rgb((*red)[255]), "255,0,0");
    EXPECT_EQ(rgb((*red)[0]), "0,0,0");
    auto steep = table("[/Separation /Spot /DeviceGray << /FunctionType 2 /N 0 >>]");
    // With the exponent 0.001, tint 1/255 gives about 0.994, or 253 to 254 of 255. A linear ramp
    // would give 1 here.
    EXPECT_GT((*steep)[1][0], 250);  // N 0 acts as 0.001
    // Without C0, C1 and N the function runs linearly from 0 to 1.
    auto ramp = table("[/Separation /Spot /DeviceGray << /FunctionType 2 >>]");
    EXPECT_EQ(rgb((*ramp)[0]), "0,0,0");
    EXPECT_EQ(rgb((*ramp)[255]), "255,255,255");
    // The two samples 0 and 255 are interpolated, so entry i is close to i; the tolerance of 1
    // allows for rounding. The s suffix keeps the zero byte, where a plain literal would end.
    auto sampled = table("[/Separation /S /DeviceGray 2 0 R]",
                         "2 0 obj << /FunctionType 0 /Size [2] /BitsPerSample 8 /Domain [0 1] /Range [0 1] /Length 2 >>"
                         " stream\n\x00\xFF\nendstream endobj\n"s);
    ASSERT_TRUE(sampled);
    for (int i : {0, 1, 128, 254, 255}) EXPECT_NEAR((*sampled)[i][0], i, 1) << i;
    // Closes the dictionary and adds two data bytes, so the cases below differ in their dictionary
    // entries only.
    const std::string stream_tail = " /Length 2 >> stream\n\x00\xFF\nendstream endobj\n"s;
    EXPECT_FALSE(table("[/Separation /S /DeviceGray 2 0 R]", "2 0 obj << /FunctionType 0 /Size [1]" + stream_tail));
    EXPECT_FALSE(table("[/Separation /S /DeviceGray 2 0 R]", "2 0 obj << /FunctionType 0" + stream_tail));
    EXPECT_FALSE(table("[/Separation /S /DeviceGray 2 0 R]",
                       "2 0 obj << /FunctionType 0 /Size [2] /BitsPerSample 32" + stream_tail));
    // Two 12-bit samples share three bytes: 00 0F FF splits into 000 and FFF. Domain and Range are
    // absent, and the table is built all the same.
    EXPECT_TRUE(table("[/Separation /S /DeviceGray 2 0 R]",
                      "2 0 obj << /FunctionType 0 /Size [2] /BitsPerSample 12 /Length 3 >> stream\n\x00\x0F\xFF\nendstream endobj\n"s));
    // A Size that claims more samples than the data holds is refused before anything is allocated.
    EXPECT_FALSE(table("[/Separation /S /DeviceGray 2 0 R]",
                       "2 0 obj << /FunctionType 0 /Size [2147483648] /Length 10 >> stream\n0123456789\nendstream endobj\n"));
    // Function type 3 gives no table, nor does a type 0 function that is a mere dictionary with no
    // sample data.
    EXPECT_FALSE(table("[/Separation /S /DeviceGray << /FunctionType 3 >>]"));
    EXPECT_FALSE(table("[/Separation /S /DeviceGray << /FunctionType 0 /Size [2] >>]"));
}

TEST(PdfRasterFonts, WidthsNamesAndMaps) {
    const pr::PdfDocument d = doc(
        "1 0 obj << /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Arial-BoldMT /Encoding /Identity-H"
        " /DescendantFonts [2 0 R] >> endobj\n"
        "2 0 obj << /Type /Font /Subtype /CIDFontType2 /DW -5 /W [1 [500 /x 600] 10 12 250 65535 [100 200]]"
        " /CIDToGIDMap 3 0 R >> endobj\n"s +
        "3 0 obj << /Length 5 >> stream\n\x00\x01\x00\x02\x07\nendstream endobj\n"s +
        "4 0 obj << /Type /Font /Subtype /TrueType /BaseFont /Body-T3-0A-B120 /FirstChar 32 /Widths [250 /a 300]"
        " /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [24 /space /A.sc 300 /B /C] >> >> endobj\n"
        "5 0 obj << /Type /Font /Subtype /Type3 /BaseFont /Body-T3-0A-B0 /FirstChar 70000"
        " /Encoding << /Differences [0 /g0041 /g0042 /notdef /g0043] >> >> endobj\n"
        "6 0 obj 7 endobj\n");
    // Takes the value without a check, so it suits references that load; the missing object 99 is
    // tested with a direct call below.
    auto load = [&](const char* ref) { return qr::load_pdf_font(d, object(ref)).value(); };
    const qr::PdfFont type0 = load("1 0 R");
    EXPECT_EQ(type0.name, "Arial-BoldMT");
    // The object and generation number are appended, so two font objects with the same base name
    // are registered under different names.
    EXPECT_EQ(type0.registration_name, "Arial-BoldMT#1.0");
    EXPECT_TRUE(type0.two_byte);
    // The negative DW is raised to 0.
    EXPECT_EQ(type0.default_width, 0.0f);
    // In "1 [500 /x 600]" the name gives no width but still uses up code 2, so 600 belongs to code
    // 3. "10 12 250" gives one width to codes 10 to 12. After 65535 the next code would not fit 16
    // bits, so 200 is dropped and does not wrap to code 0.
    const std::map<std::uint16_t, float> want = {{1, 500}, {3, 600}, {10, 250}, {11, 250}, {12, 250}, {65535, 100}};
    EXPECT_EQ(type0.widths, want);
    EXPECT_EQ(type0.glyph_map.kind, qr::PdfGlyphMap::Kind::Table);
    // Glyph numbers are two bytes, high byte first; the fifth byte is half a number and is
    // ignored.
    EXPECT_EQ(type0.glyph_map.table, (std::vector<std::uint16_t>{1, 2}));
    const qr::PdfFont simple = load("4 0 R");
    // The tail of the base name is cut off and read: B120 becomes a synthetic bold of 120.
    // engine_type3 is set although the Subtype is TrueType.
    EXPECT_EQ(simple.name, "Body");
    EXPECT_EQ(simple.synthetic_bold, 120u);
    EXPECT_TRUE(simple.engine_type3);
    EXPECT_EQ(simple.default_width, 500.0f);
    // The codes count up from FirstChar 32. The name in second place gives no width but uses up
    // code 33, so 300 belongs to 34.
    EXPECT_EQ(simple.widths, (std::map<std::uint16_t, float>{{32, 250}, {34, 300}}));
    EXPECT_EQ(simple.base_encoding, qr::PdfBaseEncoding::WinAnsi);
    // Codes 24 and 25 take their text from the glyph names. The 300 does not fit one byte, so B
    // and C are dropped and do not land on 300 - 256 = 44.
    EXPECT_EQ(simple.differences, (std::map<std::uint8_t, std::string>{{24, " "}, {25, "A"}}));
    const qr::PdfFont type3 = load("5 0 R");
    // The table covers all 256 codes. Glyph names such as g0041 give the glyph number in hex, and
    // notdef gives 0. The FirstChar of 70000 does not stop the font from loading.
    ASSERT_EQ(type3.glyph_map.table.size(), 256u);
    EXPECT_EQ(type3.glyph_map.table[0], 0x41);
    EXPECT_EQ(type3.glyph_map.table[1], 0x42);
    EXPECT_EQ(type3.glyph_map.table[2], 0);
    EXPECT_EQ(type3.glyph_map.table[3], 0x43);
    // An object that is no dictionary still loads, with a default name and zero width; an object
    // that is missing is an error.
    const qr::PdfFont integer = load("6 0 R");
    EXPECT_EQ(integer.name, "Helvetica");
    EXPECT_EQ(integer.default_width, 0.0f);
    EXPECT_EQ(qr::load_pdf_font(d, object("99 0 R")).error().message, "pdf raster error: missing PDF object 99 0");
    // A subset prefix is exactly six capital letters and a plus sign, so five letters or a digit
    // among them leave the name whole. Leading slashes, outer spaces and quotes go too.
    for (auto [raw, clean] : std::vector<std::pair<const char*, const char*>>{
             {"ABCDEF+Arial-BoldMT", "Arial-BoldMT"}, {"ABCDE+Arial", "ABCDE+Arial"}, {"AB1DEF+Arial", "AB1DEF+Arial"},
             {"//Times-Roman", "Times-Roman"}, {" 'Quoted' ", "Quoted"}}) {
        EXPECT_EQ(qr::clean_base_font_name(raw), clean);
    }
}

TEST(PdfRasterText, ToUnicodeMaps) {
    auto map = [](std::string_view text) { return qr::parse_to_unicode_cmap(bytes(text)); };
    auto m1 = map("1 beginbfchar <0003> <0041> endbfchar");
    // A lookup takes the code's length in bytes and then its value, as <03> and <0003> are
    // different codes.
    EXPECT_EQ(m1.lookup(2, 3), "A");
    EXPECT_EQ(map("1 beginbfchar <00 03> <00 41> endbfchar").lookup(2, 3), "A");
    // With the first text gone, the remaining two form the pair, so <0041> maps to <0042>.
    auto bad = map("beginbfchar <0G03> <0041> <0042> endbfchar");
    EXPECT_EQ(bad.lookup(2, 0x41), "B");  // the invalid source gives no token
    // Three bytes cannot be UTF-16, and they are read as one character each.
    EXPECT_EQ(map("beginbfchar <41> <414243> endbfchar").lookup(1, 0x41), "ABC");
    // D83D DE00 is a surrogate pair and becomes one character, U+1F600. D83D alone becomes the
    // replacement character U+FFFD.
    EXPECT_EQ(map("beginbfchar <41> <D83DDE00> <42> <D83D> endbfchar").lookup(1, 0x41), "\xF0\x9F\x98\x80");
    EXPECT_EQ(map("beginbfchar <41> <D83DDE00> <42> <D83D> endbfchar").lookup(1, 0x42), "\xEF\xBF\xBD");
    EXPECT_EQ(map("beginbfchar <0102030405> <41> endbfchar").chars.size(), 0u);
    // The array covers codes 1 to 3 with two texts, so code 3 has none. The last block adds
    // nothing, since one range runs backwards and the other has ends of different length; that
    // leaves two ranges.
    auto ranges = map("beginbfrange <20> <7E> <0020> endbfrange beginbfrange <01> <03> [<0041> <0042>] endbfrange"
                      " beginbfrange <05> <02> <0041> <0005> <05> <0041> endbfrange");
    EXPECT_EQ(ranges.lookup(1, 0x41), "A");
    EXPECT_EQ(ranges.lookup(2, 0x41), std::nullopt);
    EXPECT_EQ(ranges.lookup(1, 2), "B");
    EXPECT_EQ(ranges.lookup(1, 3), std::nullopt);
    EXPECT_EQ(ranges.ranges.size(), 2u);
    // The first range maps code c to 0x41 + c, so 0x30 gives 0x71, "q". Codes 0x40 to 0x50 belong
    // to the second range, which has a text for 0x40 alone.
    auto later = map("beginbfrange <00> <FF> <0041> <40> <50> [<0058>] endbfrange");
    EXPECT_EQ(later.lookup(1, 0x41), std::nullopt);  // the later range decides, even without an element
    EXPECT_EQ(later.lookup(1, 0x40), "X");
    EXPECT_EQ(later.lookup(1, 0x30), "q");
    EXPECT_TRUE(map("<< /Ordering (UCS) >> begincodespacerange <00> <FF> endcodespacerange").chars.empty());
    // An odd number of digits is filled up with a zero, so ABC becomes the bytes AB C0.
    EXPECT_EQ(qr::tokenize_to_unicode_cmap(bytes("<ABC>")).size(), 1u);
    EXPECT_EQ(std::get<qr::CMapHex>(qr::tokenize_to_unicode_cmap(bytes("<ABC>"))[0]).bytes, "\xAB\xC0");
}

TEST(PdfRasterText, EncodingsAndGlyphNames) {
    using E = qr::PdfBaseEncoding;
    // Code 0x80 differs between the encodings and is undefined in Standard, which makes a mix-up
    // of the tables visible.
    EXPECT_EQ(qr::base_encoding_char(E::WinAnsi, 0x80), U'\u20AC');
    EXPECT_EQ(qr::base_encoding_char(E::MacRoman, 0x80), U'\u00C4');
    EXPECT_EQ(qr::base_encoding_char(E::PdfDoc, 0x80), U'\u2022');
    EXPECT_FALSE(qr::base_encoding_char(E::Standard, 0x80));
    // 0x81 is unassigned in WinAnsi and reads as a bullet, which is why the string test below gets
    // one for that byte.
    EXPECT_EQ(qr::base_encoding_char(E::WinAnsi, 0x81), U'\u2022');
    EXPECT_EQ(qr::base_encoding_char(E::Standard, 0x27), U'\u2019');
    EXPECT_EQ(qr::base_encoding_char(E::MacExpert, 0x61), U'\uF761');
    EXPECT_EQ(qr::base_encoding_char(E::MacRoman, 0xDB), U'\u00A4');
    for (E e : {E::Standard, E::MacRoman, E::MacExpert, E::WinAnsi, E::PdfDoc}) EXPECT_FALSE(qr::base_encoding_char(e, 0x09));
    EXPECT_EQ(qr::parse_pdf_encoding_name("WinAnsiEncoding"), E::WinAnsi);
    EXPECT_FALSE(qr::parse_pdf_encoding_name("winansiencoding"));
    // The suffix .sc gives the capital of the base letter, other suffixes are dropped. After "uni"
    // come groups of four hex digits, one character each, so 00410042 is "AB" and 004 is invalid.
    // The "u" form takes one number, and surrogates, two digits or values above 10FFFF give
    // nothing. Outer spaces are ignored, and ligatures come back as separate letters.
    const std::vector<std::pair<std::string, std::optional<std::string>>> names = {
        {"A", "A"}, {"a.sc", "A"}, {"a.alt", "a"}, {"period.sc", "."}, {"foo.sc", std::nullopt},
        {"uni0041", "A"}, {"uni00410042", "AB"}, {"uni004", std::nullopt}, {"uni0041X", std::nullopt},
        {"uniD83D", std::nullopt}, {"uni00A0", " "}, {"u0041", "A"}, {"u1F600", "\xF0\x9F\x98\x80"},
        {"u110000", std::nullopt}, {"uD800", std::nullopt}, {"u41", std::nullopt}, {" space ", " "},
        {"", std::nullopt}, {"  ", std::nullopt}, {"\xFF", std::nullopt}, {".", "."}, {"fi.alt", "fi"},
        {"quotesingle.sc", "\u2019"}, {"quotedbl", "\u201D"}, {"dotlessi", "i"}, {"Aacute", std::nullopt},
        {"notdef", std::nullopt}, {"ffl", "ffl"}};
    for (const auto& [name, want] : names) EXPECT_EQ(qr::glyph_name_to_char(name), want) << name;
}

TEST(PdfRasterText, ShownStrings) {
    qr::PdfFont mapped;
    // The map holds two-byte codes and the one-byte code 41, so the strings below can mix both
    // lengths.
    mapped.to_unicode = qr::parse_to_unicode_cmap(bytes("beginbfchar <0001> <0048> <0002> <0069> <41> <0041> endbfchar"));
    mapped.two_byte = true;
    auto text = [](const char* operand, const qr::PdfFont* font) {
        const pr::PdfObject o = object(operand);
        return qr::decode_font_string_text(&o, font);
    };
    EXPECT_EQ(text("<00010002>", &mapped), "Hi");
    // H is found for 0001; the single byte left over matches nothing and becomes U+FFFD.
    EXPECT_EQ(text("<0001FF>", &mapped), "H\xEF\xBF\xBD");
    // The four unmapped bytes give one U+FFFD together, not one for each byte, and the one-byte
    // code 41 is still found after them.
    EXPECT_EQ(text("<FFFFFFFF41>", &mapped), "\xEF\xBF\xBD" "A");
    qr::PdfFont win;
    win.base_encoding = qr::PdfBaseEncoding::WinAnsi;
    win.to_unicode = qr::parse_to_unicode_cmap(bytes("beginbfchar <0001> <0048> endbfchar"));
    EXPECT_EQ(text("<4142>", &win), "AB");  // no code matched: the encoding decides
    qr::PdfFont diff;
    diff.base_encoding = qr::PdfBaseEncoding::WinAnsi;
    diff.differences[0x41] = "\u2022";
    // Differences go before the base encoding, so 41 is a bullet while 42 stays B. 09 has no
    // character and vanishes, and the space inside the hex string is ignored.
    EXPECT_EQ(text("<414209 81>", &diff), "\u2022" "B\u2022");
    qr::PdfFont two;
    two.two_byte = true;
    // Without a map the byte order mark FEFF makes the string UTF-16. With no mark, 4142 is read
    // byte by byte even in a two-byte font.
    EXPECT_EQ(text("<FEFF0041>", &two), "A");
    EXPECT_EQ(text("<4142>", &two), "AB");
    // An operand that is no string gives no value, which differs from an empty text. A null font
    // is allowed.
    EXPECT_EQ(text("/Name", &two), std::nullopt);
    EXPECT_EQ(text("(plain)", nullptr), "plain");
    std::string out;
    // A number in the array shifts the next string; a large enough negative one opens a gap and
    // counts as a space. -120 does, -100 and 50 do not.
    qr::append_tj_text(out, object("[(A) -120 (B) -100 (C) 50]"), &win);
    EXPECT_EQ(out, "A BC");
    // append_tj_text() adds to what is there, so the string is emptied before the next check.
    out.clear();
    // Strings in a nested array are read too, and a real number works as a shift like an integer.
    qr::append_tj_text(out, object("[[(A)] -200.5]"), &win);
    EXPECT_EQ(out, "A ");
}
