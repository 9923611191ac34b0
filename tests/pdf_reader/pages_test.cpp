/*
 * Builds small PDF documents in memory and checks page order, inherited page attributes, joined
 * page content, text string decoding and character code lookup. Most documents come from pairs of
 * object number and PDF text, which are parsed straight into the object map. Stream objects and
 * very deep structures are put into the map directly. Failures are checked by their full display
 * text, so the wording of a message is part of what these tests hold fixed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "pdf_reader/filters.h"
#include "pdf_reader/limits.h"
#include "pdf_reader/pdf_document.h"
#include "pdf_reader/pdf_lexer.h"
#include "pdf_reader/to_unicode.h"

namespace pn = quirewell::pdf_reader;

namespace {

// A text that does not parse records a non-fatal failure and yields a default object, so the
// calling test still runs on to its own checks. The error is read only when the check fails,
// because gtest evaluates the streamed part only then.
pn::PdfObject parse(std::string_view text) {
    pn::PdfLexer lexer({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    auto object = pn::parse_pdf_object(lexer, 0);
    EXPECT_TRUE(object.ok()) << object.error().display();
    return object.ok() ? std::move(object).value() : pn::PdfObject();
}

// Only the data is filled in. The stream names no filter, so page content receives these bytes as
// they are.
pn::PdfObject content_stream(std::string_view data) {
    pn::PdfStream stream;
    stream.data.assign(data.begin(), data.end());
    return pn::PdfObject(std::move(stream));
}

// A document from (number, PDF text) pairs with Root 1 0 R.
pn::PdfDocument document_of(std::initializer_list<std::pair<std::uint32_t, std::string_view>> objects) {
    // Each object gets generation 0, and a number given twice keeps its last text. Root is set
    // even when no object 1 is listed, which is how a test gets a document with a lost catalog.
    pn::PdfDocument doc;
    for (const auto& [number, text] : objects) doc.objects[{number, 0}] = parse(text);
    doc.trailer.set_reference("Root", 1);
    // The map is ordered by object number, so its last key holds the highest one. The empty case
    // is split off because an empty map has no last element to read.
    doc.max_object_number = doc.objects.empty() ? 0 : doc.objects.rbegin()->first.number;
    return doc;
}

// Returns the object numbers in page order and checks on the way that the page indexes run 1, 2, 3
// without a gap. No pages gives an empty vector.
std::vector<std::uint32_t> page_numbers(const pn::PdfDocument& doc) {
    std::vector<std::uint32_t> out;
    std::uint32_t expected = 1;
    for (const auto& [index, id] : doc.page_ids()) {
        EXPECT_EQ(index, expected++);
        out.push_back(id.number);
    }
    return out;
}

}  // namespace

TEST(PdfPageTree, OrderDuplicatesAndCycles) {
    // The walk takes page 3, then goes down through 4 to page 5 and through 6 to page 7. Object 6
    // has no Type, so its Kids alone make it a tree node. The second 3 is dropped as a duplicate,
    // the inline page has no object id to list, both references back to 2 are cycles, and object 9
    // does not exist.
    auto doc = document_of({{1, "<< /Pages 2 0 R >>"},
                            {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 3 0 R << /Type /Page >> 2 0 R 9 0 R] >>"},
                            {3, "<< /Type /Page >>"},
                            {4, "<< /Type /Pages /Kids [5 0 R 6 0 R 2 0 R] >>"},
                            {5, "<< /Type /Page >>"},
                            {6, "<< /Kids [7 0 R] >>"},
                            {7, "<< /Type /Page >>"}});
    EXPECT_EQ(page_numbers(doc), (std::vector<std::uint32_t>{3, 5, 7}));
}

TEST(PdfPageTree, FallsBackToTheTypeScan) {
    // Pages names object 99, which is absent, so the objects are searched for Type Page instead.
    // The result is in object number order, 2 before 4, although 4 is listed first here. Object 3
    // is left out because its Type is Pages.
    auto broken = document_of({{1, "<< /Pages 99 0 R >>"}, {4, "<< /Type /Page >>"}, {2, "<< /Type /Page >>"},
                               {3, "<< /Type /Pages >>"}});
    EXPECT_EQ(page_numbers(broken), (std::vector<std::uint32_t>{2, 4}));
    // A page without Type is no page, and the scan finds nothing either.
    auto untyped = document_of({{1, "<< /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [3 0 R] >>"}, {3, "<< >>"}});
    EXPECT_TRUE(untyped.page_ids().empty());
    // A Root reached through a chain of references.
    auto chained = document_of({{1, "8 0 R"}, {8, "<< /Pages 2 0 R >>"}, {2, "<< /Kids [3 0 R] >>"}, {3, "<< /Type /Page >>"}});
    EXPECT_EQ(page_numbers(chained), (std::vector<std::uint32_t>{3}));
}

TEST(PdfPageTree, DeepTreesUseNoRecursion) {
    // Filled by hand because document_of needs a fixed list, while this chain is generated.
    pn::PdfDocument doc;
    const std::uint32_t depth = 100000;
    doc.objects[{1, 0}] = parse("<< /Pages 2 0 R >>");
    // The last pass has n = 99999 and names object 100000, the page set below, so the walk goes
    // down through 99,998 nodes with one kid each.
    for (std::uint32_t n = 2; n < depth; ++n)
        doc.objects[{n, 0}] = parse("<< /Kids [" + std::to_string(n + 1) + " 0 R] >>");
    doc.objects[{depth, 0}] = parse("<< /Type /Page >>");
    doc.trailer.set_reference("Root", 1);
    EXPECT_EQ(page_numbers(doc), (std::vector<std::uint32_t>{depth}));
}

TEST(PdfPageTree, InheritedAttributes) {
    // Page 4 reaches the attributes on 2 by climbing through 3. The other objects each stop the
    // climb in a different way: 5 has no parent, 6 and 7 are parents of each other, the Parent of
    // 8 is an integer, and 10 is a string.
    auto doc = document_of({{1, "<< /Pages 2 0 R >>"},
                            {2, "<< /MediaBox [0 0 1 1] /Resources 9 0 R >>"},
                            {3, "<< /Parent 2 0 R >>"},
                            {4, "<< /Parent 3 0 R /Type /Page >>"},
                            {5, "<< /Type /Page >>"},
                            {6, "<< /Parent 7 0 R >>"},
                            {7, "<< /Parent 6 0 R >>"},
                            {8, "<< /Parent 5 >>"},
                            {10, "(not a dictionary)"}});
    auto box = pn::page_media_box(doc, {4, 0});
    ASSERT_TRUE(box.ok()) << box.error().display();
    EXPECT_EQ(box.value()->if_array()->size(), 4u);
    auto resources = pn::page_resources_dict(doc, {4, 0});
    ASSERT_TRUE(resources.ok());
    // Object 9 is not in the document, so following the reference here would give a missing object
    // error instead.
    EXPECT_EQ(*resources.value()->if_reference(), (pn::PdfObjectId{9, 0}));  // returned as stored
    EXPECT_EQ(pn::page_media_box(doc, {5, 0}).error().display(), "PDF object is not a dictionary key");
    EXPECT_EQ(pn::page_media_box(doc, {6, 0}).error().display(), "PDF parse error: cycle in PDF page tree");
    EXPECT_EQ(pn::page_media_box(doc, {8, 0}).error().display(), "PDF object is not a reference");
    EXPECT_EQ(pn::page_media_box(doc, {10, 0}).error().display(), "PDF object is not a dictionary");
    EXPECT_EQ(pn::page_media_box(doc, {11, 0}).error().display(), "missing PDF object 11 0");

    // 256 ancestors are climbed; the 257th is not.
    for (const std::uint32_t ancestors : {256u, 257u}) {
        SCOPED_TRACE(ancestors);
        pn::PdfDocument chain;
        // Objects 1 up to ancestors each point to the next number, and the box is on the object
        // after them. With 256 it sits on object 257, exactly 256 steps above the page, and with
        // 257 it is one step further.
        for (std::uint32_t n = 1; n <= ancestors; ++n)
            chain.objects[{n, 0}] = parse("<< /Parent " + std::to_string(n + 1) + " 0 R >>");
        chain.objects[{ancestors + 1, 0}] = parse("<< /MediaBox [0 0 5 5] >>");
        auto found = pn::page_media_box(chain, {1, 0});
        if (ancestors == 256) {
            EXPECT_TRUE(found.ok());
        } else {
            EXPECT_EQ(found.error().display(), "PDF parse error: PDF page-tree inheritance limit exceeded");
        }
    }
}

TEST(PdfPageContent, JoinsStreamsWithLineFeeds) {
    // Objects 4 and 5 are streams and cannot be written as parsed text here, so they are added
    // below. Page 8 holds the plain integer 5, not a reference to stream 5.
    auto doc = document_of({{3, "<< /Contents [4 0 R 5 0 R] >>"}, {6, "<< /Contents 4 0 R >>"}, {7, "<< >>"},
                            {8, "<< /Contents 5 >>"}, {9, "<< /Contents [4 0 R 99 0 R] >>"}, {10, "[1]"}});
    doc.objects[{4, 0}] = content_stream("q");
    doc.objects[{5, 0}] = content_stream("Q\n");
    // Folds both outcomes into one string, the content or the error text, so that each page below
    // needs a single comparison.
    auto text = [&](std::uint32_t page) {
        auto content = doc.page_content({page, 0});
        return content.ok() ? std::string(content.value().begin(), content.value().end()) : content.error().display();
    };
    // "q" gains a line feed, while "Q\n" already ends in one and gets no second. Without the added
    // byte, the last token of one stream could run into the first token of the next.
    EXPECT_EQ(text(3), "q\nQ\n");
    EXPECT_EQ(text(6), "q\n");
    // A page without Contents is an empty page, not an error.
    EXPECT_EQ(text(7), "");
    EXPECT_EQ(text(8), "PDF object is not a content stream");
    // One missing stream fails the whole page. The "q\n" already available from stream 4 is not
    // returned as a partial result.
    EXPECT_EQ(text(9), "missing PDF object 99 0");
    EXPECT_EQ(text(10), "PDF object is not a dictionary");
    EXPECT_EQ(text(11), "missing PDF object 11 0");
}

TEST(PdfPageContent, NestingLimit) {
    // Arrays nested n deep around a stream reference: reference hops and array levels count together.
    for (const std::uint32_t levels : {255u, 256u}) {
        SCOPED_TRACE(levels);
        pn::PdfDocument doc;
        pn::PdfObject contents = pn::PdfObject::reference(4);
        // Each pass wraps the previous value in a one-element array, so the reference ends up
        // innermost. With 255 arrays the reference is step 256 and still passes, while with 256
        // arrays it is step 257 and fails.
        for (std::uint32_t i = 0; i < levels; ++i) contents = pn::PdfObject(pn::PdfArray{contents});
        pn::PdfDictionary page;
        page.set("Contents", std::move(contents));
        doc.objects[{3, 0}] = pn::PdfObject(std::move(page));
        doc.objects[{4, 0}] = content_stream("x");
        auto content = doc.page_content({3, 0});
        if (levels == 255) {
            EXPECT_TRUE(content.ok());
        } else {
            EXPECT_EQ(content.error().display(), "PDF parse error: content reference nesting limit exceeded");
        }
    }
}

TEST(PdfPageTree, NoPageIsASuccessOnlyForASoundEmptyTree) {
    struct Case {
        const char* what;
        pn::PdfDocument doc;
        std::size_t pages;  // SIZE_MAX: fails
    };
    // Zero pages count as success only in the first row, where the tree is intact and Kids is an
    // empty array. In the failing rows the catalog, the tree or a kid is lost or unusable, so an
    // empty result would hide the damage.
    const Case cases[] = {
        {"empty Kids", document_of({{1, "<< /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [] /Count 0 >>"}}), 0},
        {"one page", document_of({{1, "<< /Pages 2 0 R >>"}, {2, "<< /Kids [3 0 R] >>"}, {3, "<< /Type /Page >>"}}),
         1},
        {"lost catalog", document_of({{2, "<< /Type /Pages /Kids [] >>"}}), SIZE_MAX},
        {"lost page tree", document_of({{1, "<< /Pages 2 0 R >>"}}), SIZE_MAX},
        {"page tree not a dictionary", document_of({{1, "<< /Pages 2 0 R >>"}, {2, "[]"}}), SIZE_MAX},
        {"Kids naming lost pages", document_of({{1, "<< /Pages 2 0 R >>"}, {2, "<< /Kids [3 0 R] /Count 1 >>"}}),
         SIZE_MAX},
        {"Kids not an array", document_of({{1, "<< /Pages 2 0 R >>"}, {2, "<< /Kids 3 /Count 1 >>"}}), SIZE_MAX},
        {"untyped kid", document_of({{1, "<< /Pages 2 0 R >>"}, {2, "<< /Kids [3 0 R] >>"}, {3, "<< >>"}}),
         SIZE_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto pages = c.doc.readable_page_ids();
        if (c.pages == SIZE_MAX) {
            ASSERT_FALSE(pages.ok());
            EXPECT_EQ(pages.error().display(), "PDF parse error: no readable page in the PDF page tree");
        } else {
            ASSERT_TRUE(pages.ok()) << pages.error().display();
            EXPECT_EQ(pages.value().size(), c.pages);
            // On success the list must equal that of page_ids, so the two calls cannot drift apart
            // in order or numbering.
            EXPECT_EQ(pages.value(), c.doc.page_ids());
        }
    }
}

TEST(PdfPageContent, RepeatedStreamsAreCapped) {
    // One stream named many times: the joined content is capped at kMaxPageContent, and the repeats are budgeted
    // per byte of the file, so a small file cannot make one page need gigabytes.
    struct Case {
        std::size_t stream_bytes;
        std::size_t uses;
        std::size_t source_size;
        std::string error;  // empty: the content reads, the stream joined `uses` times
    };
    // The allowance for repeats grows with the file size and has a fixed part, which is all that
    // remains when source_size is 0.
    const std::size_t budget_600k = pn::kRepeatedContentBytesPerFileByte * 600'000 + pn::kRepeatedContentBytesExtra;
    // Nine uses of 64 MiB come to 576 MiB, and the 1 GiB source size keeps the repeat budget from
    // failing first. The second row asks for 500 MB from a 600,000 byte file. The third asks for 5
    // MB with only the fixed part to draw on, and the last stays at 500,000 bytes and passes.
    const Case cases[] = {
        {64u << 20, 9, std::size_t{1} << 30, "PDF stream error: decoded stream exceeds safety limit"},
        {5000, 100'000, 600'000,
         "PDF stream error: page content repeats its streams beyond " + std::to_string(budget_600k) + " bytes"},
        {5000, 1000, 0, "PDF stream error: page content repeats its streams beyond " +
                            std::to_string(pn::kRepeatedContentBytesExtra) + " bytes"},
        {5000, 100, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uses);
        pn::PdfDocument doc;
        doc.source_size = c.source_size;
        // The body ends in a line feed so that joining adds no byte, which makes the expected size
        // exactly stream_bytes times uses. A stream_bytes of 0 would wrap around in the
        // subtraction.
        std::string body(c.stream_bytes - 1, 'x');
        body += '\n';
        pn::PdfStream stream;
        stream.data.assign(body.begin(), body.end());
        doc.objects[{4, 0}] = pn::PdfObject(std::move(stream));
        // The stream is stored once and only the reference is repeated, so the document itself
        // stays small.
        pn::PdfArray refs(c.uses, pn::PdfObject::reference(4, 0));
        pn::PdfDictionary page;
        page.set("Contents", pn::PdfObject(std::move(refs)));
        doc.objects[{3, 0}] = pn::PdfObject(std::move(page));
        auto content = doc.page_content({3, 0});
        if (c.error.empty()) {
            ASSERT_TRUE(content.ok()) << content.error().display();
            EXPECT_EQ(content.value().size(), c.stream_bytes * c.uses);
        } else {
            ASSERT_FALSE(content.ok());
            EXPECT_EQ(content.error().display(), c.error);
        }
    }
}

TEST(PdfTextString, Encodings) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    using namespace std::string_literals;
    // The leading bytes choose the encoding: FE FF or FF FE for UTF-16, EF BB BF for UTF-8,
    // otherwise one byte per character. An odd last byte in UTF-16 is dropped, and an incomplete
    // EF BB mark is read as two characters. Strings with zero bytes need the s suffix or an
    // explicit length, because a plain literal would end at the first zero.
    const Case cases[] = {{"\xFE\xFF\x00\x41\x00\x42"s, "AB"},
                          {"\xFF\xFE\x41\x00\x42\x00"s, "AB"},
                          {std::string("\xFE\xFF\x00\x41\x00", 5), "A"},
                          {"\xFE\xFF", ""},
                          {"\xEF\xBB\xBF\x41", "A"},
                          {"\x80", "\u2022"},
                          {"\xA0", "\u20AC"},
                          {"\x09", "\uFFFD"},
                          {"\xEF\xBB", "\u00EF\u00BB"},
                          {"", ""},
                          {std::string("\xFE\xFF\xD8\x3D\xDE\x00\x00\x00", 8), std::string("\U0001F600\0", 5)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        auto text = pn::decode_pdf_text_string(pn::PdfObject::string(c.bytes));
        ASSERT_TRUE(text.ok()) << text.error().display();
        EXPECT_EQ(text.value(), c.text);
    }
    // D800 is the first half of a surrogate pair with nothing after it. This is an error, unlike
    // the undefined single byte 0x09 above, which becomes U+FFFD.
    EXPECT_EQ(pn::decode_pdf_text_string(pn::PdfObject::string("\xFE\xFF\xD8\x00"s)).error().display(),
              "PDF parse error: invalid UTF-16BE PDF string");
    // Once the UTF-8 mark is seen, bad bytes fail. There is no fallback to reading one byte per
    // character.
    EXPECT_EQ(pn::decode_pdf_text_string(pn::PdfObject::string("\xEF\xBB\xBF\xFF")).error().display(),
              "PDF parse error: invalid UTF-8 PDF string");
    EXPECT_EQ(pn::decode_pdf_text_string(pn::PdfObject::name("x")).error().display(), "PDF object is not a string");
}

TEST(ToUnicodeCMap, Lookup) {
    pn::ToUnicodeCMap cmap;
    cmap.chars[pn::ToUnicodeCMap::key(2, 3)] = "A";
    // A range holding UTF-16 units gives the text of its first code, and later codes add their
    // distance to the last unit. A range holding strings has one string per code instead.
    cmap.ranges.push_back({0x20, 0x7E, 1, std::vector<std::uint16_t>{0x0041}});
    cmap.ranges.push_back({0x01, 0x03, 1, std::vector<std::string>{"x", "y"}});
    cmap.ranges.push_back({0x10, 0x11, 1, std::vector<std::uint16_t>{0x0041, 0xFFFF}});
    cmap.ranges.push_back({0x30, 0x30, 1, std::vector<std::uint16_t>{0xD83D, 0xDE00}});
    cmap.ranges.push_back({0x40, 0x40, 1, std::vector<std::string>{}});  // covers 0x40 and gives nothing
    EXPECT_EQ(cmap.lookup(2, 3), "A");
    EXPECT_EQ(cmap.lookup(1, 3), std::nullopt);
    // 0x25 lies 5 above the start 0x20, and 0x41 + 5 = 0x46, which is "F". The next line asks for
    // the same code with 2 as first argument and finds nothing, because that must match the third
    // member of the range.
    EXPECT_EQ(cmap.lookup(1, 0x25), "F");
    EXPECT_EQ(cmap.lookup(2, 0x25), std::nullopt);
    // Code 2 is at offset 1 from the start and takes the second string. Code 3 is within the range
    // too, but offset 2 has no string.
    EXPECT_EQ(cmap.lookup(1, 2), "y");
    EXPECT_EQ(cmap.lookup(1, 3), std::nullopt);  // the later range alone decides
    EXPECT_EQ(cmap.lookup(1, 0x11), std::string("A") + std::string("\0", 1));  // 0xFFFF + 1 wraps to 0
    EXPECT_EQ(cmap.lookup(1, 0x30), "\U0001F600");
    EXPECT_EQ(cmap.lookup(1, 0x40), std::nullopt);
    EXPECT_EQ(cmap.lookup(1, 0x7F), std::nullopt);
    // A range added after earlier lookups is still found. Its lone surrogate becomes U+FFFD here,
    // not an error as in text strings.
    cmap.ranges.push_back({0x50, 0x50, 1, std::vector<std::uint16_t>{0xD83D}});
    EXPECT_EQ(cmap.lookup(1, 0x50), "\uFFFD");
}
