/*
 * Tests the loading of PDF files built in memory, from the header down to single streams,
 * cross-reference sections and object streams. The helpers assemble text whose offsets and lengths
 * are right; a test then spoils one detail and checks either the exact error or what could still
 * be recovered. Some tests load whole documents and look at objects, trailer and warnings, while
 * others call one reading step directly. Because the offsets are computed from the text, an edit
 * in place must keep the length of what it replaces, unless nothing after it is located by offset.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flate/zlib_compress.h"
#include "pdf_reader/limits.h"
#include "pdf_reader/pdf_document.h"
#include "pdf_reader/pdf_reader.h"

namespace pn = quirewell::pdf_reader;

namespace {

// The span borrows the characters, so the text must outlive whatever reads through it. A temporary
// string is good only until the end of the full expression that makes it.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Table offsets have a fixed width, so 15 at width 10 becomes "0000000015". The value must not
// have more digits than the width: the subtraction is unsigned and would wrap to a huge count of
// zeros.
std::string padded(std::size_t value, std::size_t width) {
    std::string digits = std::to_string(value);
    return std::string(width - digits.size(), '0') + digits;
}

// A classic file from object bodies ("1 0 obj ... endobj" each), with a correct table and `trailer_extra` keys.
struct Built {
    std::string text;
    // Index i belongs to the i-th body, so object n is found at offsets[n - 1].
    std::vector<std::size_t> offsets;
    // Byte position of the xref keyword, which is also the number written after startxref.
    std::size_t xref = 0;
};

// Each position is noted just before its body is appended. The two header lines take 9 + 6 bytes,
// so the first object lies at 15 and its entry reads "0000000015 00000 n ". The table is one run
// from 0, so the bodies must be numbered 1, 2, 3 and so on in the order given; a gap would put
// every later entry under the wrong number.
Built build_pdf(const std::vector<std::string>& objects, std::string_view trailer_extra = "/Root 1 0 R") {
    Built built;
    built.text = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    for (const std::string& object : objects) {
        built.offsets.push_back(built.text.size());
        built.text += object + "\n";
    }
    built.xref = built.text.size();
    built.text += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : built.offsets) built.text += padded(offset, 10) + " 00000 n \n";
    built.text += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " " + std::string(trailer_extra) +
                  " >>\nstartxref\n" + std::to_string(built.xref) + "\n%%EOF\n";
    return built;
}

// The smallest tree with a page: the catalog leads to the page list, that to page object 3, and
// its contents are object 4. Tests copy the list and replace single bodies by index, which is the
// object number minus one.
const std::vector<std::string> kSimple = {
    "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj",
    "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj",
    "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R >> endobj",
    "4 0 obj << /Length 5 >>\nstream\nBT ET\nendstream endobj",
};

// A failed load is recorded with EXPECT, because ASSERT can't be used in a function that returns a
// value. The caller then goes on with an empty document, so its own checks fail as well.
pn::PdfDocument load_ok(std::string_view text) {
    auto document = pn::PdfDocument::load(bytes_of(text));
    EXPECT_TRUE(document.ok()) << document.error().display();
    return document.ok() ? std::move(document).value() : pn::PdfDocument{};
}

// Gives a fixed word for a file that loads, so a missing error shows up as a text mismatch instead
// of a read of an error that isn't there.
std::string load_error(std::string_view text) {
    auto document = pn::PdfDocument::load(bytes_of(text));
    return document.ok() ? "(loaded)" : document.error().display();
}

// Looks under generation 0 only. An object of another kind yields a marker text, which fails the
// comparison without following a null pointer.
std::string stream_data(const pn::PdfDocument& document, std::uint32_t number) {
    const pn::PdfStream* stream = document.objects.at({number, 0}).if_stream();
    if (stream == nullptr) return "(not a stream)";
    return std::string(stream->data.begin(), stream->data.end());
}

}  // namespace

// The 15 bytes put before the header make every offset in the file 15 less than its position in
// the buffer. All four objects must be found all the same, and the version is read from where the
// header really starts. Page numbers in the result count from 1.
TEST(PdfLoad, ClassicFile) {
    const Built built = build_pdf(kSimple);
    const pn::PdfDocument document = load_ok("garbage before\n" + built.text);
    EXPECT_EQ(document.version, "1.7");
    EXPECT_EQ(document.objects.size(), 4u);
    EXPECT_EQ(document.max_object_number, 4u);
    EXPECT_EQ(stream_data(document, 4), "BT ET");
    EXPECT_EQ(*document.trailer.get("Root")->if_reference(), (pn::PdfObjectId{1, 0}));
    const auto pages = document.page_ids();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages.at(1), (pn::PdfObjectId{3, 0}));
}

TEST(PdfLoad, HeaderAndVersion) {
    EXPECT_EQ(load_error("no header"), "PDF parse error: missing PDF header");
    EXPECT_EQ(load_error("%PDF-"), "PDF parse error: empty PDF version");
    EXPECT_EQ(load_error("%PDF-\xff\xfe\n"), "PDF parse error: invalid PDF version");
    // A trailer alone is not enough: a file without one indirect object is an error, not an empty
    // document.
    EXPECT_EQ(load_error("%PDF-1.4\ntrailer << /Size 1 >>\n%%EOF"), "PDF parse error: PDF contains no indirect objects");
    std::string odd = build_pdf(kSimple).text;
    // Swaps "1.7" for three other characters, so the table offsets still hold. The version is kept
    // as text and need not be a number.
    odd.replace(5, 3, "abc");
    EXPECT_EQ(load_ok(odd).version, "abc");
}

TEST(PdfLoad, StreamFraming) {
    struct Case {
        std::string_view name;
        std::string object;
        std::string data;
        // True only where a usable Length was given and missed endstream. A missing or negative
        // Length is handled by the search too, but does not count as a repair.
        bool length_repaired = false;
    };
    // In the case without a length, the first endstream is followed by "cd" and not by endobj, so
    // it belongs to the data. The line end before the closing endstream is cut off, whether it is
    // one byte or two. In "length long", 8 bytes from the start of the data cover "abcde", the
    // line feed and "en", which lands inside the keyword itself.
    const Case cases[] = {
        {"crlf", "1 0 obj << /Length 5 >>\nstream\r\nabcde\nendstream\nendobj", "abcde"},
        {"lone cr", "1 0 obj << /Length 5 >>\nstream\rabcde\nendstream\nendobj", "abcde"},
        {"no length", "1 0 obj << >>\nstream\nab endstream cd\r\nendstream\nendobj", "ab endstream cd"},
        {"empty", "1 0 obj << >>\nstream\r\nendstream\nendobj", ""},
        {"negative length", "1 0 obj << /Length -4 >>\nstream\nxy\nendstream endobj", "xy"},
        // A Length that misses endstream: the data is framed by the endstream that follows it.
        {"length short", "1 0 obj << /Length 3 >>\nstream\nabcde\nendstream\nendobj", "abcde", true},
        {"length zero", "1 0 obj << /Length 0 >>\nstream\nabcde\nendstream\nendobj", "abcde", true},
        {"length long", "1 0 obj << /Length 8 >>\nstream\nabcde\nendstream\nendobj", "abcde", true},
        {"length past the end", "1 0 obj << /Length 99 >>\nstream\nabcde\nendstream\nendobj", "abcde", true},
        {"length overflow", "1 0 obj << /Length 4294967295 >>\nstream\nab\r\nendstream\nendobj", "ab", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = pn::read_indirect_object(bytes_of(c.object), 0, std::nullopt);
        ASSERT_TRUE(read.ok()) << read.error().display();
        const pn::PdfStream* stream = read.value().object.if_stream();
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(std::string(stream->data.begin(), stream->data.end()), c.data);
        // The end lies just past endobj, also after a repair, so a reader can go on from there.
        EXPECT_EQ(read.value().end, c.object.size());
        EXPECT_EQ(read.value().length_repaired, c.length_repaired);
    }
    // An endstream with no endobj after it does not close a stream, hence "unterminated" in the
    // third case. The number cases sit just outside their types: 4294967296 is 2^32, and 70000 is
    // above 65535, the largest 16-bit generation.
    struct Failure {
        std::string object;
        std::string message;
    };
    // Without an endstream to fall back on, a Length that misses is reported as such.
    const Failure failures[] = {
        {"1 0 obj << /Length 3 >>\nstream\nabcde\nendobj", "stream length does not reach endstream"},
        {"1 0 obj << /Length 99 >>\nstream\nabcde\nendobj", "truncated PDF stream"},
        {"1 0 obj << >>\nstream\nabcde\nendstream\n", "unterminated PDF stream"},
        {"12 0 obj 5", "object 12 0 is missing endobj"},
        {"1 70000 obj 5 endobj", "object generation outside range"},
        {"4294967296 0 obj 5 endobj", "object number outside range"},
        {"1 0 ob 5 endobj", "expected obj at byte 0"},
        {"", "expected unsigned PDF integer"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.object);
        auto read = pn::read_indirect_object(bytes_of(f.object), 0, std::nullopt);
        ASSERT_FALSE(read.ok());
        // Compares the bare message; the "PDF parse error: " prefix seen in other tests is added
        // by display().
        EXPECT_EQ(read.error().message, f.message);
    }
}

TEST(PdfLoad, FindEndstreamIndexAgreesWithTheSearch) {
    // The texts vary what stands between endstream and endobj: blanks, comments ended by a line
    // feed or a carriage return, keywords hidden inside a comment, and a longer word that merely
    // begins with endobj.
    const std::string texts[] = {
        "endstream endobj",
        "xendstream endobj endstream\n%c\nendobj",
        "a endstream%endstream endobj\n endobj endstream",
        "endstream%x\n%y\r  endobj endstream % endobj\nendobjx endstream endobj",
        "(endstream) endobj",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // Built once per text and then asked for every start, so its answers must not depend on
        // building it anew for each query.
        pn::EndstreamIndex index(bytes_of(text));
        // Runs one past the size, so that a start at the end and one beyond it are compared too.
        for (std::size_t start = 0; start <= text.size() + 1; ++start) {
            SCOPED_TRACE(start);
            EXPECT_EQ(index.find(start), pn::find_endstream(bytes_of(text), start));
        }
    }
}

TEST(PdfLoad, IndirectLengthIsReadAgain) {
    // The data holds "endstream" followed by endobj, so the first read (without a length) stops early.
    std::vector<std::string> objects = kSimple;
    // The data is "ab", a line feed, "endstream", a blank and "endobj": 2 + 1 + 9 + 1 + 6 = 19
    // bytes, the value of object 5. If the reference were not followed, the stream would hold just
    // "ab".
    objects[3] = "4 0 obj << /Length 5 0 R >>\nstream\nab\nendstream endobj\nendstream\nendobj";
    objects.push_back("5 0 obj 19 endobj");
    const pn::PdfDocument document = load_ok(build_pdf(objects).text);
    EXPECT_EQ(stream_data(document, 4), "ab\nendstream endobj");

    // A Length chain that loops keeps the data found by the search.
    objects[3] = "4 0 obj << /Length 5 0 R >>\nstream\nabc\nendstream\nendobj";
    // Objects 5 and 6 refer to each other, so following them must stop without ever reaching a
    // number. The load still succeeds.
    objects[4] = "5 0 obj 6 0 R endobj";
    objects.push_back("6 0 obj 5 0 R endobj");
    EXPECT_EQ(stream_data(load_ok(build_pdf(objects).text), 4), "abc");
}

TEST(PdfLoad, RepairsFromTheScan) {
    Built built = build_pdf(kSimple);
    // Entry 3 points at object 2: repaired from the scan.
    std::string wrong = built.text;
    // The heading "xref\n0 5\n" is 9 bytes and each entry 20. Entry 0 is the free one, so skipping
    // three entries lands on object 3.
    const std::size_t entry3 = built.xref + std::string("xref\n0 5\n").size() + 3 * 20;
    wrong.replace(entry3, 10, padded(built.offsets[1], 10));
    pn::PdfDocument repaired = load_ok(wrong);
    // The page list names object 3, so one page here shows that the object was recovered and not
    // just dropped.
    EXPECT_EQ(repaired.page_ids().size(), 1u);

    EXPECT_EQ(repaired.warnings.count, 1u);

    // Without the object anywhere, it is left out with a warning; the rest of the file loads.
    std::string missing = built.text;
    // The search can't hit the "3 0 R" in the page list, which comes earlier. The new header is
    // also 7 bytes long, so the other entries stay right and only object 3 fails.
    const std::size_t at = missing.find("3 0 obj");
    missing.replace(at, 7, "9 0 obj");
    pn::PdfDocument partial = load_ok(missing);
    EXPECT_FALSE(partial.objects.contains({3, 0}));
    EXPECT_EQ(stream_data(partial, 4), "BT ET");
    ASSERT_EQ(partial.warnings.texts.size(), 1u);
    EXPECT_EQ(partial.warnings.texts[0], "xref expected object 3 0 at byte " + std::to_string(built.offsets[2]) +
                                             ", found 9 0 (object dropped)");

    // No startxref: the scan and the last trailer.
    std::string no_start = built.text.substr(0, built.text.find("startxref"));
    // The table is still in the text, but nothing says where it begins. Finding the page needs
    // Root, which comes from the trailer.
    EXPECT_EQ(load_ok(no_start).page_ids().size(), 1u);
    // A startxref that points into a line.
    std::string bad_start = built.text;
    // Adding 10 steps over "startxref" and its line feed to the number. Byte 1 lies inside the
    // header line, where no cross-reference section can start. The text grows shorter only after
    // the table, so the offsets in it stay true.
    bad_start.replace(bad_start.find("startxref\n") + 10, std::to_string(built.xref).size(), "1");
    EXPECT_EQ(load_ok(bad_start).objects.size(), 4u);
    // A truncated table.
    std::string truncated = built.text.substr(0, built.xref + 30) + "\ntrailer << /Root 1 0 R >>\nstartxref\n" +
                            std::to_string(built.xref) + "\n%%EOF";
    // The cut at 30 bytes keeps the 9-byte heading, the whole 20-byte entry 0 and a single digit
    // of entry 1, so the table promises five entries and delivers one.
    EXPECT_EQ(load_ok(truncated).objects.size(), 4u);
}

TEST(PdfLoad, ManyEntriesAtOneObjectAreRefusedByTheirHeaders) {
    // Entries 2 to 2001 all point at object 1, a 1 MB string: each is a problem found from the header alone, and
    // each is left out once the scan cannot find it elsewhere.
    const std::string big = "1 0 obj (" + std::string(1 << 20, 'x') + ") endobj\n";
    std::string text = "%PDF-1.4\n" + big;
    const std::size_t xref = text.size();
    text += "xref\n0 2002\n0000000000 65535 f \n";
    // The header line is 9 bytes long, so offset 9 is right for object 1 and wrong for the 2000
    // entries after it. Reading the full string for each of them would go over about 2 GB.
    for (int i = 0; i < 2001; ++i) text += "0000000009 00000 n \n";
    text += "trailer << /Size 2002 >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF";
    const pn::PdfDocument document = load_ok(text);
    EXPECT_EQ(document.objects.size(), 1u);
    EXPECT_EQ(document.warnings.count, 2000u);
    // The count goes on past the limit while the stored texts stop at it, so a broken file can't
    // fill memory with messages. Code that needs the number of problems must use the count.
    ASSERT_EQ(document.warnings.texts.size(), pn::kMaxLoadWarnings);
    EXPECT_EQ(document.warnings.texts[0], "xref expected object 2 0 at byte 9, found 1 0 (object dropped)");
}

TEST(PdfLoad, RepairedStreamWithAnIndirectLengthKeepsTheScannedCopy) {
    // Object 4 has an indirect Length and a wrong offset in the table: the scan repairs it, and it is not read
    // again at the offset that failed.
    std::vector<std::string> objects = kSimple;
    objects[3] = "4 0 obj << /Length 5 0 R >>\nstream\nBT ET\nendstream\nendobj";
    objects.push_back("5 0 obj 5 endobj");
    Built built = build_pdf(objects);
    std::string text = built.text;
    // Same reckoning as for entry 3 above: a 9-byte heading, then four entries of 20 bytes. With
    // six entries the heading is still 9 bytes long.
    const std::size_t entry4 = built.xref + std::string("xref\n0 6\n").size() + 4 * 20;
    // Three bytes into "4 0 obj" is the blank before "obj", so no object header can be read there.
    // A second read at this offset, once the Length is known, would fail and lose the good copy.
    text.replace(entry4, 10, padded(built.offsets[3] + 3, 10));
    const pn::PdfDocument document = load_ok(text);
    EXPECT_EQ(stream_data(document, 4), "BT ET");
}

TEST(PdfLoad, ScanKeepsTheLaterCopy) {
    // With no startxref the objects come from the scan. Files are extended at their end, so the
    // last copy of a number is the current one.
    const std::string text = "%PDF-1.4\n3 0 obj (first) endobj\n3 0 obj (second) endobj\ntrailer << /Size 4 >>";
    const pn::PdfDocument document = load_ok(text);
    EXPECT_EQ(document.objects.at({3, 0}).if_string()->bytes, "second");
    EXPECT_EQ(*document.trailer.get("Size")->if_integer(), 4);
}

TEST(PdfXref, ClassicSectionsAndPrev) {
    // Newest section (at startxref) marks 2 free and moves 3; the older one (through Prev) has 1, 2, 3.
    const Built built = build_pdf(kSimple);
    std::string text = built.text;
    const std::size_t newer = text.size();
    text += "xref\n2 2\n0000000000 00001 f \n" + padded(built.offsets[2], 10) +
            " 00000 n \ntrailer\n<< /Prev " + std::to_string(built.xref) + " /Size 5 /Extra 1 >>\n";
    pn::ReadContext context(bytes_of(text));
    pn::XrefMap entries;
    pn::PdfDictionary trailer;
    // Holds the section offsets already read, which is what lets a looping Prev chain end.
    std::unordered_set<std::size_t> visited;
    auto chain = pn::read_xref_chain(context, newer, entries, trailer, visited);
    ASSERT_TRUE(chain.ok()) << chain.error().display();
    // The chain is read from newest to oldest and the first entry for a number stays. The free
    // entry must therefore be kept in the map: if it were skipped, the older section would bring
    // object 2 back.
    EXPECT_EQ(entries.at(2).kind, pn::XrefKind::Free);
    EXPECT_EQ(entries.at(1), pn::XrefEntry::in_use(std::uint32_t(built.offsets[0]), 0));
    EXPECT_EQ(*trailer.get("Size")->if_integer(), 5);
    // Root stands only in the older trailer and Extra only in the newer one, so the result is a
    // union of both.
    EXPECT_TRUE(trailer.contains("Root"));
    EXPECT_TRUE(trailer.contains("Extra"));

    // A Prev that points back at the section itself ends the chain quietly.
    const std::string loop = "%PDF-1.4\nxref\n0 1\n0000000000 65535 f \ntrailer << /Prev 9 /Size 1 >>";
    pn::ReadContext loop_context(bytes_of(loop));
    // The chain adds to what it is given. The entries for objects 0 to 4 from the first file would
    // otherwise spoil the count of one below.
    entries.clear();
    trailer = {};
    visited.clear();
    ASSERT_TRUE(pn::read_xref_chain(loop_context, 9, entries, trailer, visited).ok());
    EXPECT_EQ(entries.size(), 1u);
}

TEST(PdfXref, ClassicErrors) {
    struct Case {
        std::string table;
        std::string message;
    };
    // The limits are each passed by one: 65536 for a generation, 4294967296 for an offset or a
    // first object number. In the overflow case the first number, 4294967295, still fits, and it
    // is the second entry that would need 2^32.
    const Case cases[] = {
        {"xref\n0 1\n0000000000 65535 nn \ntrailer << >>", "invalid xref entry status"},
        {"xref\n0 1\n0000000000 65536 n \ntrailer << >>", "xref generation outside range"},
        {"xref\n0 1\n4294967296 00000 n \ntrailer << >>", "xref offset outside range"},
        {"xref\n4294967296 1\ntrailer << >>", "xref object number outside range"},
        {"xref\n4294967295 2\n0 0 n 0 0 n\ntrailer << >>", "xref object number overflow"},
        {"xref\n0 x\ntrailer << >>", "expected unsigned PDF integer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        const std::string text = "%PDF-1.4\n" + c.table;
        pn::ReadContext context(bytes_of(text));
        pn::XrefMap entries;
        pn::PdfDictionary trailer;
        std::unordered_set<std::size_t> visited;
        auto chain = pn::read_xref_chain(context, 9, entries, trailer, visited);
        ASSERT_FALSE(chain.ok());
        // The outer error names the kind of section and its byte, then repeats the inner error in
        // full, which is why the prefix appears twice.
        EXPECT_EQ(chain.error().display(), "PDF parse error: classic xref at byte 9: PDF parse error: " + c.message);
    }
    // An empty section is valid; XRefStm naming the table itself is refused.
    const std::string empty = "%PDF-1.4\nxref\ntrailer << /XRefStm 9 >>";
    pn::ReadContext context(bytes_of(empty));
    pn::XrefMap entries;
    pn::PdfDictionary trailer;
    std::unordered_set<std::size_t> visited;
    EXPECT_EQ(pn::read_xref_chain(context, 9, entries, trailer, visited).error().display(),
              "PDF parse error: XRefStm points to its own table");
    const std::string beyond = "%PDF-1.4\n";
    pn::ReadContext beyond_context(bytes_of(beyond));
    visited.clear();
    // Byte 500 is past the 9 bytes of the file. Where the word xref is not found, the section is
    // taken for a stream object, so the complaint is about a missing object number.
    EXPECT_EQ(pn::read_xref_chain(beyond_context, 500, entries, trailer, visited).error().display(),
              "PDF parse error: xref stream at byte 500: PDF parse error: expected unsigned PDF integer");
}

namespace {

// An xref stream object "n 0 obj" with the given W, Index and raw rows (unfiltered).
std::string xref_stream(std::uint32_t number, std::string_view keys, const std::string& rows) {
    // The Length counts the rows alone, not the line feed before endstream. Rows may hold zero
    // bytes, so they are passed as a string that knows its size.
    return std::to_string(number) + " 0 obj << /Type /XRef " + std::string(keys) + " /Length " +
           std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\n";
}

// Reads at offset 0, so the object must open the text. The rows are added to the caller's map,
// which is why callers clear it between reads.
pn::PdfResult<pn::PdfDictionary> read_stream_section(const std::string& object, pn::XrefMap& section) {
    pn::ReadContext context(bytes_of(object));
    return pn::read_xref_stream(context, 0, section);
}

}  // namespace

TEST(PdfXref, StreamRows) {
    pn::XrefMap section;
    // The size is given because the bytes include zeros, at which a plain literal would end. The
    // widths 1, 2 and 1 make four-byte rows, high byte first: the first is type 1 with 0x0010,
    // thus offset 16 and generation 0, and the second is type 2 with stream 7 and index 3.
    const std::string rows("\x01\x00\x10\x00" "\x02\x00\x07\x03" "\x00\x00\x00\x00" "\x03\x00\x00\x00", 16);
    auto dict = read_stream_section(xref_stream(9, "/W [1 2 1] /Size 4 /Root 1 0 R", rows), section);
    ASSERT_TRUE(dict.ok()) << dict.error().display();
    EXPECT_EQ(section.at(0), pn::XrefEntry::in_use(16, 0));
    EXPECT_EQ(section.at(1), pn::XrefEntry::compressed(7, 3));
    EXPECT_EQ(section.at(2), pn::XrefEntry::free());
    EXPECT_EQ(section.count(3), 0u);  // type 3 adds nothing

    section.clear();
    // A type width of 0 leaves the type out, and it then counts as 1. The second three-byte row
    // gives offset 6.
    const std::string typeless("\x00\x05\x00" "\x00\x06\x00", 6);
    ASSERT_TRUE(read_stream_section(xref_stream(9, "/W [0 2 1] /Size 2", typeless), section).ok());
    EXPECT_EQ(section.at(1), pn::XrefEntry::in_use(6, 0));

    section.clear();
    const std::string twice("\x01\x00\x01" "\x01\x00\x02" "\x01\x00\x03", 9);
    ASSERT_TRUE(read_stream_section(xref_stream(9, "/W [1 2 0] /Size 9 /Index [5 2 5 1]", twice), section).ok());
    // The Index pairs assign the three rows to objects 5, 6 and 5 again. Within one section the
    // later row wins, the reverse of the rule between sections in a chain. The generation has
    // width 0 and reads as 0.
    EXPECT_EQ(section.at(5), pn::XrefEntry::in_use(3, 0));
    EXPECT_EQ(section.at(6), pn::XrefEntry::in_use(2, 0));

    struct Failure {
        std::string keys;
        std::string rows;
        std::string message;
    };
    // Rows are empty in all cases but one, so these messages also show that the keys are checked
    // before the amount of data. The exception has 7 bytes where two rows of 4 need 8.
    const Failure failures[] = {
        {"/W [1 9 1] /Size 1", "", "PDF parse error: xref field width exceeds 64 bits"},
        {"/W [1 2] /Size 1", "", "PDF parse error: xref W must contain three widths"},
        {"/W [1 -2 1] /Size 1", "", "PDF parse error: invalid xref W entry"},
        {"/W [1 2 1] /Size 1 /Index [0]", "", "PDF parse error: xref Index has odd length"},
        {"/W [1 2 1] /Size 2", std::string("\x01\x00\x01\x00\x01\x00\x01", 7), "PDF parse error: truncated xref stream"},
        {"/W [0 0 0] /Size 1", "", "PDF parse error: zero-width xref entries"},
        {"/W [1 2 1] /Size -1", "", "PDF parse error: invalid xref Size"},
        {"/W [1 2 1]", "", "PDF object is not a dictionary key"},
        {"/W 5 /Size 1", "", "PDF object is not an array"},
        {"/W [1 2 1] /Size 1 /Index [4294967295 2]", "", "PDF parse error: xref Index range overflow"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.keys);
        section.clear();
        auto result = read_stream_section(xref_stream(9, f.keys, f.rows), section);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().display(), f.message);
    }
    // Index given as a dictionary counts as absent.
    section.clear();
    const std::string one("\x01\x00\x01\x00", 4);
    // Without a usable Index the rows cover the numbers from 0 up to Size - 1, here just object 0.
    ASSERT_TRUE(read_stream_section(xref_stream(9, "/W [1 2 1] /Size 1 /Index << >>", one), section).ok());
    EXPECT_EQ(section.count(0), 1u);
}

TEST(PdfXref, StreamTrailerMerge) {
    pn::PdfDictionary trailer;
    trailer.set("Root", pn::PdfObject::reference(1));
    pn::PdfLexer lexer(bytes_of("<< /Type /XRef /W [1 2 1] /Index [0 1] /Length 4 /Filter /FlateDecode "
                                "/DecodeParms << >> /Root 9 0 R /Prev 10 /Size 5 /Info 2 0 R >>"));
    auto dict = pn::parse_pdf_dictionary(lexer, 0);
    ASSERT_TRUE(dict.ok());
    pn::merge_stream_trailer(trailer, dict.value());
    std::string keys;
    for (const auto& [key, value] : trailer) keys += key + " ";
    // Keys that describe the stream itself, such as W, Index and Filter, must not leak into the
    // trailer. A key already present stays, so Root is still object 1. The expected text is in
    // alphabetical order and relies on the dictionary being walked that way.
    EXPECT_EQ(keys, "Info Prev Root Size ");
    EXPECT_EQ(*trailer.get("Root")->if_reference(), (pn::PdfObjectId{1, 0}));
}

namespace {

// A file whose objects 2 and 3 live in object stream 5, indexed by a cross-reference stream.
std::string object_stream_file(std::string_view header_override = {}, std::string_view object3 = {}) {
    // The first dictionary and the blank after it take 42 bytes, which is the offset given for
    // object 3 in the header below. Changing this text means changing both numbers.
    std::string body = "<< /Type /Pages /Kids [3 0 R] /Count 1 >> << /Type /Page /Parent 2 0 R >>";
    if (!object3.empty()) body = body.substr(0, 42) + std::string(object3);
    std::string header = "2 0 3 42 ";
    if (!header_override.empty()) header = std::string(header_override);
    const std::string objstm_data = header + body;
    const auto compressed = quirewell::flate::zlib_compress(bytes_of(objstm_data));
    std::string text = "%PDF-1.5\n";
    const std::size_t catalog = text.size();
    text += "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n";
    const std::size_t objstm = text.size();
    // First is taken from the header actually used, so an override of another length still points
    // at the start of the first object.
    text += "5 0 obj << /Type /ObjStm /N 2 /First " + std::to_string(header.size()) + " /Filter /FlateDecode /Length " +
            std::to_string(compressed.size()) + " >>\nstream\n" + std::string(compressed.begin(), compressed.end()) +
            "\nendstream\nendobj\n";
    const std::size_t xref = text.size();
    // Two bytes, high one first, to match the middle width of 2. Values must stay below 65536,
    // which this small file does.
    auto be16 = [](std::size_t v) { return std::string{char(v >> 8), char(v & 0xFF)}; };
    // One row for each object from 0 to 6. Objects 2 and 3 are type 2: their second field is the
    // number of the object stream, 5, and the last one their index in it. A zero byte is built
    // with an explicit size, since a literal would give an empty string and shift the rest of the
    // row.
    std::string rows;
    rows += std::string("\x00", 1) + be16(0) + std::string("\x00", 1);
    rows += "\x01" + be16(catalog) + std::string("\x00", 1);
    rows += "\x02" + be16(5) + std::string("\x00", 1);
    rows += "\x02" + be16(5) + "\x01";
    rows += std::string("\x00", 1) + be16(0) + std::string("\x00", 1);
    rows += "\x01" + be16(objstm) + std::string("\x00", 1);
    rows += "\x01" + be16(xref) + std::string("\x00", 1);
    text += xref_stream(6, "/W [1 2 1] /Size 7 /Root 1 0 R", rows);
    text += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return text;
}

}  // namespace

TEST(PdfObjectStreams, LoadThroughTheXrefStream) {
    const pn::PdfDocument document = load_ok(object_stream_file());
    EXPECT_TRUE(document.objects.at({2, 0}).if_dictionary()->get("Type")->is_name("Pages"));
    EXPECT_TRUE(document.objects.at({3, 0}).if_dictionary()->get("Type")->is_name("Page"));
    EXPECT_EQ(document.page_ids().size(), 1u);
    // W belongs to the cross-reference stream, whose dictionary doubles as the trailer here; Root
    // from the same dictionary has to survive.
    EXPECT_FALSE(document.trailer.contains("W"));
    EXPECT_TRUE(document.trailer.contains("Root"));

    // A header that names another object at index 1: object 3 is left out, the rest loads.
    const pn::PdfDocument mismatch = load_ok(object_stream_file("2 0 4 42 "));
    EXPECT_TRUE(mismatch.objects.contains({2, 0}));
    EXPECT_FALSE(mismatch.objects.contains({3, 0}));
    ASSERT_EQ(mismatch.warnings.texts.size(), 1u);
    EXPECT_EQ(mismatch.warnings.texts[0], "xref maps object 3 to object stream 5 index 1, whose header names object 4");

    // A member that does not parse (nested past the limit) costs only itself.
    const pn::PdfDocument deep = load_ok(object_stream_file({}, std::string(300, '[') + std::string(300, ']')));
    EXPECT_TRUE(deep.objects.contains({2, 0}));
    EXPECT_FALSE(deep.objects.contains({3, 0}));
    ASSERT_EQ(deep.warnings.texts.size(), 1u);
    EXPECT_EQ(deep.warnings.texts[0],
              "object 3 in object stream 5 dropped: PDF parse error: PDF object nesting limit exceeded");
}

TEST(PdfObjectStreams, HeaderChecks) {
    // Parses the keys without checking for failure, so each case must give a well-formed
    // dictionary; only its values may be wrong.
    auto stream_of = [](std::string keys, std::string data) {
        pn::PdfLexer lexer(bytes_of(keys));
        pn::PdfStream stream{pn::parse_pdf_dictionary(lexer, 0).value(), {}};
        stream.data.assign(data.begin(), data.end());
        return stream;
    };
    struct Case {
        std::string keys;
        std::string data;
        std::string message;
    };
    // Five pairs need at least 19 bytes with their separators, more than a First of 10 allows. In
    // the second case First is 4 but two pairs take 8, so the index would run into the objects. In
    // the third, one byte follows First and offset 9 lies beyond it.
    const Case cases[] = {
        {"<< /N 5 /First 10 >>", "1 0 2 1 3 2 4 3 5 4", "object stream N exceeds its header capacity"},
        {"<< /N 2 /First 4 >>", "1 0 2 1 (a) (b)", "object stream index overlaps object data"},
        {"<< /N 1 /First 4 >>", "1 9 5", "object stream offset outside data"},
        {"<< /N 1 /First 40 >>", "1 0", "object stream First outside data"},
        {"<< /N -1 /First 4 >>", "1 0", "invalid object stream N"},
        {"<< /N 1 >>", "1 0", "a dictionary key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        auto parsed = pn::parse_object_stream(stream_of(c.keys, c.data));
        ASSERT_FALSE(parsed.ok());
        // For a wrong type or a missing key the message is only the varying part; display() makes
        // it "PDF object is not a dictionary key".
        EXPECT_EQ(parsed.error().message, c.message);
    }
    // The header is 4 + 4 + 4 + 5 = 17 bytes long, and each member with its blank takes 4, which
    // gives the offsets 0, 4, 8 and 12.
    auto ok = pn::parse_object_stream(stream_of("<< /N 4 /First 17 >>", "1 0 2 4 3 8 4 12 (a) (b) (c) (d)"));
    ASSERT_TRUE(ok.ok()) << ok.error().display();
    EXPECT_EQ(ok.value().size(), 4u);
}

TEST(PdfObjectStreams, OverlappingMembersAreLostAlone) {
    // Objects may not share bytes (equal offsets, or an object starting inside the one before): the later member
    // is never parsed and fails alone, the others keep their values.
    const std::string cases[] = {"1 0 2 0 3 10 ((((x)))) (c)", "1 0 2 1 3 10 ((((x)))) (c)"};
    for (const std::string& data : cases) {
        SCOPED_TRACE(data);
        pn::PdfLexer lexer(bytes_of("<< /N 3 /First 13 >>"));
        pn::PdfStream stream{pn::parse_pdf_dictionary(lexer, 0).value(), {}};
        stream.data.assign(data.begin(), data.end());
        auto parsed = pn::parse_object_stream(stream);
        // The call as a whole succeeds and a lost member carries its own error, so a caller must
        // look at each member's error before using its object.
        ASSERT_TRUE(parsed.ok()) << parsed.error().display();
        ASSERT_EQ(parsed.value().size(), 3u);
        EXPECT_EQ(parsed.value()[0].object.if_string()->bytes, "(((x)))");
        ASSERT_TRUE(parsed.value()[1].error.has_value());
        // At offset 0 or 1 there is a well-formed string, so parsing the second member would have
        // worked. The error can come only from the check for shared bytes.
        EXPECT_EQ(parsed.value()[1].error->message, "object stream objects overlap");
        EXPECT_EQ(parsed.value()[2].object.if_string()->bytes, "c");
    }
}

TEST(PdfObjectStreams, RepairPathPrefersDirectObjects) {
    pn::PdfObjectMap objects;
    pn::PdfLexer lexer(bytes_of("<< /Type /ObjStm /N 2 /First 8 >>"));
    pn::PdfStream stream{pn::parse_pdf_dictionary(lexer, 0).value(), {}};
    const std::string data = "7 0 8 4 (a) (b)";
    stream.data.assign(data.begin(), data.end());
    // The stream is handed over as an ordinary object in the map, and its members are added to
    // that same map.
    objects[{5, 0}] = pn::PdfObject(stream);
    objects[{7, 0}] = pn::PdfObject::string("direct");
    pn::LoadWarnings warnings;
    pn::load_object_stream_objects(objects, nullptr, warnings);
    // A member whose number is already taken is passed over silently; it is not a problem worth a
    // warning.
    EXPECT_EQ(warnings.count, 0u);
    EXPECT_EQ(objects.at({7, 0}).if_string()->bytes, "direct");
    EXPECT_EQ(objects.at({8, 0}).if_string()->bytes, "b");
}

TEST(PdfLoad, MissingFileIsAnIoError) {
    auto document = pn::load_pdf_file("/nonexistent/dir/file.pdf");
    ASSERT_FALSE(document.ok());
    EXPECT_EQ(document.error().kind, pn::PdfErrorKind::Io);
    // A search backwards from position 0 can match only at the very start, so this tests the
    // prefix. The rest of the text is left unchecked.
    EXPECT_EQ(document.error().display().rfind("I/O error: ", 0), 0u);
}
