/*
 * Parses short PDF object texts, builds documents from them and compares what the serializer, the
 * editing calls and the saver produce with exact strings. parse_object turns text into an object
 * and written turns one back, so many checks are a round trip through both. writer_document_of
 * files parsed objects in a document, and a test then sets the trailer's Root before serializing,
 * because a document without one is refused. The later tests cover whole files: cross-reference
 * offsets, stream compression and replacing a file on disk.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "pdf_reader/pdf_document.h"
#include "pdf_reader/pdf_lexer.h"
#include "pdf_reader/serializer.h"

namespace pn = quirewell::pdf_reader;
using namespace std::string_literals;

namespace {

// A parse failure is recorded without stopping the test, and a default object, which prints as
// null, stands in for the result.
pn::PdfObject parse_object(std::string_view text) {
    pn::PdfLexer lexer({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    auto object = pn::parse_pdf_object(lexer, 0);
    EXPECT_TRUE(object.ok()) << object.error().display();
    return object.ok() ? std::move(object).value() : pn::PdfObject();
}

// An error comes back as its display text in place of the bytes, so one string comparison can
// check either a successful write or a particular refusal.
std::string written(const pn::PdfObject& object) {
    std::vector<std::uint8_t> out;
    auto result = pn::serialize_pdf_object(out, object, 0);
    if (!result.ok()) return result.error().display();
    return std::string(out.begin(), out.end());
}

std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Objects get generation 0, and a number given twice keeps its last text. The trailer stays empty,
// so a caller that wants to serialize must set Root itself.
pn::PdfDocument writer_document_of(std::initializer_list<std::pair<std::uint32_t, std::string_view>> objects) {
    pn::PdfDocument doc;
    doc.version = "1.7";
    for (const auto& [number, text] : objects) doc.objects[{number, 0}] = parse_object(text);
    // Relies on the map being ordered by object number, so that its last key holds the highest
    // one.
    doc.max_object_number = doc.objects.empty() ? 0 : doc.objects.rbegin()->first.number;
    return doc;
}

}  // namespace

TEST(PdfSerializer, Values) {
    struct Case {
        pn::PdfObject object;
        std::string text;
    };
    // Reals are rounded to seven decimals with trailing zeros dropped: 1/256 is exactly
    // 0.00390625, a tie at the eighth decimal, and comes out as 0.0039062. Values that round to
    // zero lose their sign, and infinity and NaN, which PDF cannot express, become 0. Dictionary
    // keys come out sorted, so Rotate precedes Type whatever the input order. The string holding a
    // zero byte needs its explicit length of 2, since a plain literal would end at that byte.
    const Case cases[] = {
        {pn::PdfObject::real(1.5f), "1.5"},
        {pn::PdfObject::real(2.0f), "2"},
        {pn::PdfObject::real(0.1f), "0.1"},
        {pn::PdfObject::real(1e-8f), "0"},
        {pn::PdfObject::real(-1e-8f), "0"},
        {pn::PdfObject::real(-0.0f), "0"},
        {pn::PdfObject::real(1.0f / 256), "0.0039062"},
        {pn::PdfObject::real(INFINITY), "0"},
        {pn::PdfObject::real(NAN), "0"},
        {pn::PdfObject::integer(-42), "-42"},
        {pn::PdfObject(pn::PdfDictionary{}), "<<>>"},
        {parse_object("<< /Type /Page /Rotate 90 >>"), "<< /Rotate 90 /Type /Page >>"},
        {pn::PdfObject::name("A B"), "/A#20B"},
        {pn::PdfObject::name("a/b"), "/a#2Fb"},
        {pn::PdfObject::name("\xE9"), "/#E9"},
        {pn::PdfObject::name(""), "/"},
        {pn::PdfObject::string("a(b)\\"), "(a\\(b\\)\\\\)"},
        {pn::PdfObject::string(std::string("\x00\xFF", 2)), "(\\000\\377)"},
        {pn::PdfObject::string("\b\t\n\f\r"), "(\\b\\t\\n\\f\\r)"},
        {pn::PdfObject::string("\x0A\xFF", true), "<0AFF>"},
        {parse_object("[1 2 []]"), "[1 2 []]"},
        {pn::PdfObject::reference(12, 0), "12 0 R"},
        {pn::PdfObject(), "null"},
        {pn::PdfObject(true), "true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(written(c.object), c.text);
    }
}

TEST(PdfSerializer, StreamsTakeTheirLengthFromTheData) {
    pn::PdfStream stream;
    // Length points to an object that is never created, so the number 5 can only come from
    // counting the data bytes.
    stream.dict.set("Length", pn::PdfObject::reference(7));
    stream.data = {'a', 'b', 'c', 'd', 'e'};
    const pn::PdfObject object(stream);
    EXPECT_EQ(written(object), "<< /Length 5 >>\nstream\nabcde\nendstream");
    // The replacement happens in the output alone; the object in memory keeps its reference.
    EXPECT_TRUE(object.if_stream()->dict.get("Length")->is(pn::PdfKind::Reference));
}

TEST(PdfSerializer, NestingMatchesTheParser) {
    // Whatever the parser accepts at its limit is written back; one level more is refused by both.
    auto nested = [](std::size_t levels, std::string_view open, std::string_view close) {
        std::string text;
        for (std::size_t i = 0; i < levels; ++i) text += open;
        text += "1";
        for (std::size_t i = 0; i < levels; ++i) text += close;
        return text;
    };
    for (const auto& [open, close] : {std::pair{"[", "]"}, std::pair{"<</K ", ">>"}}) {
        SCOPED_TRACE(open);
        const pn::PdfObject deepest = parse_object(nested(256, open, close));
        // The innermost 1 proves that writing succeeded, since the nesting error text contains no
        // such digit.
        EXPECT_NE(written(deepest).find('1'), std::string::npos);
        // Level 257 is wrapped on as an object rather than parsed from text, because the parser
        // would reject the text before the serializer saw it.
        pn::PdfObject deeper = std::string_view(open) == "[" ? pn::PdfObject(pn::PdfArray{deepest}) : [&] {
            pn::PdfDictionary d;
            d.set("K", deepest);
            return pn::PdfObject(std::move(d));
        }();
        EXPECT_EQ(written(deeper), "PDF parse error: PDF serialization nesting limit exceeded");
    }
    // The whole loaded-and-saved path: a stream whose dictionary is nested to the parser's limit.
    std::string dict = nested(255, "<</K ", ">>");
    auto doc = writer_document_of({{1, dict}});
    // The save check needs Root to name a dictionary and no more, so the nested dictionary can
    // itself act as the catalog.
    doc.trailer.set_reference("Root", 1);
    EXPECT_TRUE(doc.serialize().ok());
}

TEST(PdfSerializer, Walkers) {
    // B is written before A here, yet the expected order 1 2 1 3 4 visits A first, because the
    // walk follows the dictionary's sorted keys. Object 1 appears twice: the collector does not
    // remove duplicates, so a caller that follows the queue has to remember what it has visited.
    const pn::PdfObject object = parse_object("[1 0 R << /B 3 0 R /A [2 0 R 1 0 R] >> 4 0 R]");
    std::deque<pn::PdfObjectId> queue;
    pn::collect_object_references(object, queue);
    std::string order;
    for (const auto& id : queue) order += std::to_string(id.number) + " ";
    EXPECT_EQ(order, "1 2 1 3 4 ");

    pn::PdfObject remapped = object;
    // Ids without an entry in the map stay as they are by default, which is why 2 and 4 survive.
    pn::remap_object_references(remapped, {{{1, 0}, {10, 0}}, {{3, 0}, {30, 0}}});
    EXPECT_EQ(written(remapped), "[10 0 R << /A [2 0 R 10 0 R] /B 30 0 R >> 4 0 R]");
    // With Null, a reference without an entry is replaced by null. Only 10 is mapped here, so 2,
    // 30 and 4 are all lost.
    pn::remap_object_references(remapped, {{{10, 0}, {1, 0}}}, pn::UnmappedReference::Null);
    EXPECT_EQ(written(remapped), "[1 0 R << /A [null 1 0 R] /B null >> null]");
}

TEST(PdfEditing, SetAndAdd) {
    pn::PdfDictionary dict;
    dict.set_name("Type", "XObject");
    dict.set_reference("Parent", 4);
    dict.set_kids({pn::PdfObject::reference(5)});
    dict.set_form_type();
    dict.set_count(3);
    dict.set_dictionary("Resources", pn::PdfDictionary{});
    // Setting a key again replaces its value, so the output has a single Type, now Form.
    dict.set("Type", pn::PdfObject::name("Form"));
    EXPECT_EQ(written(pn::PdfObject(dict)),
              "<< /Count 3 /FormType 1 /Kids [5 0 R] /Parent 4 0 R /Resources <<>> /Type /Form >>");

    pn::PdfDocument doc;
    doc.max_object_number = 12;
    // The new number is max_object_number plus one, 12 + 1 = 13, even though the document holds no
    // objects yet.
    EXPECT_EQ(doc.add_object(pn::PdfObject::integer(1)), 13u);
    EXPECT_EQ(doc.add_dictionary(dict), 14u);
    EXPECT_EQ(doc.max_object_number, 14u);
    EXPECT_TRUE(doc.objects.count({13, 0}));

    // With every number above taken, a new object takes a free number instead of replacing one.
    pn::PdfDocument full;
    full.objects[{1, 0}] = pn::PdfObject::integer(1);
    full.objects[{UINT32_MAX, 0}] = pn::PdfObject::integer(2);
    full.max_object_number = UINT32_MAX;
    // Adding one to UINT32_MAX would wrap to 0, so the lowest free number is used: 1 is held,
    // hence 2.
    EXPECT_EQ(full.add_object(pn::PdfObject::integer(3)), 2u);
    EXPECT_EQ(full.objects.size(), 3u);
}

TEST(PdfEditing, PruneAndRenumber) {
    // Objects 1 and 2 refer to each other, so the walk from Root must notice visited objects to
    // finish. Nothing refers to 3, and removing it also lowers max_object_number from 3 to 2.
    auto doc = writer_document_of({{1, "<< /A 2 0 R >>"}, {2, "[1 0 R]"}, {3, "(orphan)"}});
    doc.trailer.set_reference("Root", 1);
    doc.prune_unreachable_objects();
    EXPECT_EQ(doc.objects.size(), 2u);
    EXPECT_EQ(doc.max_object_number, 2u);

    // With no reference in the trailer there is no starting point, and pruning then keeps
    // everything instead of emptying the document.
    auto no_refs = writer_document_of({{1, "1"}, {2, "2"}});
    no_refs.prune_unreachable_objects();
    EXPECT_EQ(no_refs.objects.size(), 2u);

    auto sparse = writer_document_of({{4, "<< /Next 9 0 R /Gone 7 0 R >>"}, {9, "20 0 R"}, {20, "(x)"}});
    sparse.objects[{20, 3}] = pn::PdfObject::string("gen3");
    // Object 20 now exists only at generation 3, so a lookup by number alone or at generation 0
    // would miss it.
    sparse.objects.erase({20, 0});
    sparse.objects[{9, 0}] = pn::PdfObject::reference(20, 3);
    sparse.trailer.set_reference("Root", 9);
    // Numbers are handed out in id order from 1: 4 becomes 1, 9 becomes 2, and 20 at generation 3
    // becomes 3 at generation 0. References in objects and trailer follow, and the one to the
    // absent 7 turns into null, as it could otherwise hit an unrelated object after renumbering.
    sparse.renumber_objects(1);
    std::string ids;
    for (const auto& [id, object] : sparse.objects) ids += std::to_string(id.number) + "." + std::to_string(id.generation) + " ";
    EXPECT_EQ(ids, "1.0 2.0 3.0 ");
    EXPECT_EQ(written(sparse.objects.at({1, 0})), "<< /Gone null /Next 2 0 R >>");
    EXPECT_EQ(written(sparse.objects.at({2, 0})), "3 0 R");
    EXPECT_EQ(*sparse.trailer.get("Root")->if_reference(), (pn::PdfObjectId{2, 0}));
    EXPECT_EQ(sparse.max_object_number, 3u);

    pn::PdfDocument empty;
    empty.renumber_objects(1);
    EXPECT_EQ(empty.max_object_number, 0u);
}

TEST(PdfSave, LayoutOfTheFile) {
    // The gap between 3 and 7 forces two cross-reference subsections, "1 3" and "7 1".
    auto doc = writer_document_of({{1, "<< /Type /Catalog >>"}, {2, "(b)"}, {3, "3"}, {7, "7"}});
    doc.trailer.set_reference("Root", 1);
    // These keys describe how a loaded file stored its cross-reference data. They would be false
    // for the plain table written here, so the expected trailer has none of them.
    for (const char* key : {"Prev", "XRefStm", "Type", "W", "Index", "Length", "Filter", "DecodeParms", "F", "FFilter",
                            "FDecodeParms", "DL"})
        doc.trailer.set(key, pn::PdfObject::integer(1));
    doc.trailer.set("Info", pn::PdfObject::reference(2));
    auto bytes = doc.serialize();
    ASSERT_TRUE(bytes.ok()) << bytes.error().display();
    const std::string text = text_of(bytes.value());
    // The version line takes 9 bytes and the line of high bytes 6, so the first object starts at
    // offset 15.
    EXPECT_EQ(text.substr(0, 15), "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj"s.substr(0, 15));
    const std::size_t xref = text.find("xref\n");
    // Builds the expected table line from where the object header really stands in the output. The
    // offset is padded to ten digits, which keeps each entry at the fixed 20 bytes the format
    // demands.
    auto entry = [&](std::string_view header) {
        const std::size_t at = text.find(header);
        std::string digits = std::to_string(at);
        return std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
    };
    EXPECT_EQ(entry("1 0 obj"), "0000000015 00000 n \n");
    // Size is the highest object number plus one, 7 + 1 = 8, not the number of objects.
    EXPECT_EQ(text.substr(xref), "xref\n0 1\n0000000000 65535 f \n1 3\n" + entry("1 0 obj") + entry("2 0 obj") +
                                     entry("3 0 obj") + "7 1\n" + entry("7 0 obj") +
                                     "trailer\n<< /Info 2 0 R /Root 1 0 R /Size 8 >>\nstartxref\n" +
                                     std::to_string(xref) + "\n%%EOF\n");
    EXPECT_EQ(text.substr(15, 47), "1 0 obj\n<< /Type /Catalog >>\nendobj\n2 0 obj\n(b)");
    // The saved file loads back to the same objects.
    auto again = pn::PdfDocument::load(bytes.value());
    ASSERT_TRUE(again.ok()) << again.error().display();
    EXPECT_EQ(again.value().objects, doc.objects);

    auto generations = writer_document_of({{4, "<< >>"}});
    generations.trailer.set_reference("Root", 4);
    // A cross-reference section has one entry per object number, so generations 0 and 1 of object
    // 4 cannot both be listed.
    generations.objects[{4, 1}] = pn::PdfObject::integer(2);
    EXPECT_EQ(generations.serialize().error().display(),
              "PDF parse error: multiple generations of object 4 cannot be written in one xref section");
}

TEST(PdfSave, RefusesADocumentWithoutRoot) {
    // Nothing opens a file without a catalog, so saving one is an error, never a file that looks written.
    struct Case {
        std::string_view name;
        std::string_view root;  // empty: no Root key
        std::string message;
    };
    const std::string no_reference =
        "PDF parse error: cannot save a PDF without /Root: the trailer has no catalog reference";
    const std::string no_dictionary =
        "PDF parse error: cannot save a PDF without /Root: the trailer's Root does not name a dictionary";
    // A catalog placed directly in the trailer counts as no reference, while a reference that
    // resolves to nothing or to the number 7 gets the other message. An empty message means the
    // save must succeed.
    const Case cases[] = {
        {"absent", "", no_reference},
        {"direct value", "<< /Type /Catalog >>", no_reference},
        {"dangling reference", "9 0 R", no_dictionary},
        {"reference to a number", "2 0 R", no_dictionary},
        {"reference to the catalog", "1 0 R", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = writer_document_of({{1, "<< /Type /Catalog >>"}, {2, "7"}});
        if (!c.root.empty()) doc.trailer.set("Root", parse_object(c.root));
        auto bytes = doc.serialize();
        EXPECT_EQ(bytes.ok() ? std::string() : bytes.error().display(), c.message);
    }
    pn::PdfDocument empty;
    empty.version = "1.4";
    EXPECT_FALSE(empty.serialize().ok());
}

TEST(PdfSave, CompressStreams) {
    auto doc = writer_document_of({});
    auto add_stream = [&](std::uint32_t number, std::string data, std::string_view filter) {
        pn::PdfStream stream;
        stream.data.assign(data.begin(), data.end());
        if (!filter.empty()) stream.dict.set_name("Filter", filter);
        doc.objects[{number, 0}] = pn::PdfObject(std::move(stream));
    };
    // Stream 1 compresses well. Stream 2 is so short that the zlib framing alone would outweigh
    // it, and stream 4 has no data, so both stay unfiltered. Stream 3 holds the same bytes as
    // stream 1 but already names a filter, so its unchanged size shows that the filter key alone
    // keeps it from being compressed.
    add_stream(1, std::string(10000, 'a'), "");
    add_stream(2, "xy", "");
    add_stream(3, std::string(10000, 'a'), "DCTDecode");
    add_stream(4, "", "");
    doc.compress_streams();
    EXPECT_TRUE(doc.objects.at({1, 0}).if_stream()->dict.get("Filter")->is_name("FlateDecode"));
    EXPECT_LT(doc.objects.at({1, 0}).if_stream()->data.size(), 10000u);
    EXPECT_EQ(doc.objects.at({2, 0}).if_stream()->data.size(), 2u);
    EXPECT_FALSE(doc.objects.at({2, 0}).if_stream()->dict.contains("Filter"));
    EXPECT_EQ(doc.objects.at({3, 0}).if_stream()->data.size(), 10000u);
    EXPECT_FALSE(doc.objects.at({4, 0}).if_stream()->dict.contains("Filter"));
}

TEST(PdfSave, ReplacesAtomically) {
    // The process id keeps test processes running at the same time out of each other's directory.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qw_pdf_save_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "out.pdf").string();
    { std::ofstream(path) << "old"; }
    ::chmod(path.c_str(), 0640);
    auto doc = writer_document_of({{1, "<< >>"}});
    doc.trailer.set_reference("Root", 1);
    ASSERT_TRUE(doc.save(path).ok());
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits. The saved file must keep the 0640 of the file it
    // replaced, not take the default mode of a new file.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    auto loaded = pn::load_pdf_file(path);
    ASSERT_TRUE(loaded.ok()) << loaded.error().display();

    // A failed serialisation leaves the old file and no temporary behind.
    auto bad = writer_document_of({{4, "1"}});
    // Two generations of object 4 and a missing Root each make serialization fail.
    bad.objects[{4, 1}] = pn::PdfObject::integer(2);
    EXPECT_FALSE(bad.save(path).ok());
    EXPECT_TRUE(pn::load_pdf_file(path).ok());
    std::size_t entries = 0;
    // Each regular file adds one, so a leftover temporary in this directory would make the count
    // 2.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) entries += entry.is_regular_file();
    EXPECT_EQ(entries, 1u);

    // A target that is not a regular file is written directly.
    EXPECT_TRUE(doc.save("/dev/null").ok());
    // The directory "no" was never created, so the failure comes from the file system and must be
    // reported as Io, not as a parse error.
    auto missing = doc.save((dir / "no" / "x.pdf").string());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, pn::PdfErrorKind::Io);
    std::filesystem::remove_all(dir);
}
