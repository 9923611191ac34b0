/*
 * Builds small PDF object graphs in memory from PDF syntax and checks what the inspector reports
 * about their document-part tree, reuse hints and metadata. Most tree and claim tests start from
 * the sound document of four_pages, damage it or add one object, and run inspect_pdfvt_parts;
 * check_pdfvt_claim then needs the facts of that run. The tree cases flatten the facts into short
 * texts with flags and ranges, so one comparison covers the whole outcome. The last tests feed
 * parsed values straight to the converter and the small readers.
 */
#include "pdf_inspect/pdf_vt_parts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "pdf_inspect/inspect_readers.h"
#include "pdf_reader/pdf_lexer.h"

namespace quirewell::pdf_inspect {
namespace {

namespace pn = pdf_reader;

// A syntax error is recorded as a test failure, but EXPECT does not stop the test, so a default
// object is returned to keep the caller going. The lexer reads the caller's characters in place.
pn::PdfObject parse(std::string_view text) {
    pn::PdfLexer lexer({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    auto object = pn::parse_pdf_object(lexer, 0);
    EXPECT_TRUE(object.ok()) << object.error().display();
    return object.ok() ? std::move(object).value() : pn::PdfObject();
}

// Four pages (objects 10 to 13); the DPart root 4, its node 5 with two leaves 6 (pages 1-2) and 7 (pages 3-4).
pn::PdfDocument four_pages() {
    pn::PdfDocument doc;
    doc.version = "1.6";
    doc.objects[{1, 0}] = parse("<< /Type /Catalog /Pages 2 0 R /DPartRoot 4 0 R >>");
    doc.objects[{2, 0}] = parse("<< /Type /Pages /Kids [10 0 R 11 0 R 12 0 R 13 0 R] /Count 4 >>");
    // The pages' DPart entries must agree with the leaves' Start and End below: 10 and 11 point to
    // leaf 6, 12 and 13 to leaf 7. A case that changes one side alone breaks the tree.
    for (std::uint32_t n = 10; n < 14; ++n) {
        doc.objects[{n, 0}] = parse("<< /Type /Page /Parent 2 0 R /DPart " + std::string(n < 12 ? "6" : "7") + " 0 R >>");
    }
    // RecordLevel counts from zero along the name list: node 5 at level 0 is Job, and leaves 6 and
    // 7 at level 1 are Document, which makes them the records.
    doc.objects[{4, 0}] = parse("<< /Type /DPartRoot /NodeNameList [/Job /Document] /RecordLevel 1 /DPartRootNode 5 0 R >>");
    doc.objects[{5, 0}] = parse("<< /Type /DPart /Parent 4 0 R /DParts [6 0 R 7 0 R] /DPM << /Quirewell << /ID (job) >> >> >>");
    doc.objects[{6, 0}] = parse("<< /Type /DPart /Parent 5 0 R /Start 10 0 R /End 11 0 R >>");
    doc.objects[{7, 0}] = parse("<< /Type /DPart /Parent 5 0 R /Start 12 0 R /End 13 0 R >>");
    doc.trailer.set_reference("Root", 1);
    return doc;
}

// Parses value as PDF syntax and replaces or adds one entry. The object must already be a
// dictionary of generation 0, because the pointer from if_dictionary is used unchecked.
void set(pn::PdfDocument& doc, std::uint32_t number, std::string_view key, std::string_view value) {
    doc.objects[{number, 0}].if_dictionary()->set(key, parse(value));
}

// The flags in report order as a text of 0 and 1: root, node, page DParts, root node, parent, name list, leaf,
// page range, graph, DPM.
std::string flags(const PdfVtFacts& f) {
    std::string out;
    for (bool b : {f.dpart_root_present, f.dpart_present, f.page_dpart_present, f.pdfvt_dpart_root_node_valid,
                   f.pdfvt_dpart_parent_valid, f.pdfvt_dpart_node_name_list_valid, f.pdfvt_dpart_leaf_valid,
                   f.pdfvt_dpart_page_range_valid, f.pdfvt_dpart_graph_valid, f.pdfvt_dpm_valid}) {
        out += b ? '1' : '0';
    }
    return out;
}

// One "object:name:first-last " item per part in report order, with "-" for an absent page. Node 5
// has neither page, so it reads "5:Job:--- ", where the middle hyphen is the separator.
std::string ranges(const PdfVtFacts& f) {
    std::string out;
    for (const PdfVtPart& p : f.pdfvt_parts) {
        out += std::to_string(p.object_id) + ":" + p.name + ":" + (p.first_page ? std::to_string(*p.first_page) : "-") +
               "-" + (p.last_page ? std::to_string(*p.last_page) : "-") + " ";
    }
    return out;
}

TEST(PdfVtParts, TreeShapes) {
    struct Case {
        const char* name;
        std::function<void(pn::PdfDocument&)> mutate;
        std::string flags;
        std::string parts;
    };
    // The ninth digit, the graph flag, is 1 only for the sound tree: each defect clears it along
    // with the flag of its own rule. In the gap case page 12 lies in no leaf's range, so digits 8
    // and 9 are 0. Parts are still listed for a damaged tree as far as they can be reached.
    const Case cases[] = {
        {"sound tree", nullptr, "1111111111", "5:Job:--- 6:Document:1-2 7:Document:3-4 "},
        {"direct DPartRoot", [](auto& d) { set(d, 1, "DPartRoot", "<< /Type /DPartRoot >>"); }, "0000000000", ""},
        {"root of another Type", [](auto& d) { set(d, 4, "Type", "/Catalog"); }, "0111111101",
         "5:Job:--- 6:Document:1-2 7:Document:3-4 "},
        {"gap: pages 1-2 and 4", [](auto& d) { set(d, 7, "Start", "13 0 R"); }, "1111111001",
         "5:Job:--- 6:Document:1-2 7:Document:4-4 "},
        {"leaf with Start only covers one page",
         [](auto& d) { d.objects[{7, 0}].if_dictionary()->erase("End"); set(d, 13, "DPart", "6 0 R"); }, "1111111001",
         "5:Job:--- 6:Document:1-2 7:Document:3-3 "},
        {"end before start", [](auto& d) { set(d, 7, "Start", "13 0 R"); set(d, 7, "End", "12 0 R"); }, "1111111001",
         "5:Job:--- 6:Document:1-2 7:Document:--- "},
        {"node twice", [](auto& d) { set(d, 5, "DParts", "[6 0 R 6 0 R 7 0 R]"); }, "1111010101",
         "5:Job:--- 6:Document:1-2 7:Document:3-4 "},
        {"intermediate node with Start", [](auto& d) { set(d, 5, "Start", "10 0 R"); }, "1111110101",
         "5:Job:--- 6:Document:1-2 7:Document:3-4 "},
        {"wrong parent", [](auto& d) { set(d, 7, "Parent", "4 0 R"); }, "1111011101",
         "5:Job:--- 6:Document:1-2 7:Document:3-4 "},
        {"65 names keep naming", [](auto& d) {
             std::string names = "[/Job /Document";
             // Adds N2 to N64, 63 names, for 65 in all. The name-list flag drops, yet the nodes
             // keep their names, unlike the next case, where an empty name leaves them all
             // unnamed.
             for (int i = 2; i < 65; ++i) names += " /N" + std::to_string(i);
             set(d, 4, "NodeNameList", names + "]");
         }, "1111101101", "5:Job:--- 6:Document:1-2 7:Document:3-4 "},
        {"an empty name drops the list", [](auto& d) { set(d, 4, "NodeNameList", "[/Job /]"); }, "1111101101",
         "5::--- 6::1-2 7::3-4 "},
        {"RecordLevel 2 of two names", [](auto& d) { set(d, 4, "RecordLevel", "2"); }, "1111101101",
         "5:Job:--- 6:Document:1-2 7:Document:3-4 "},
        {"DPM an integer", [](auto& d) { set(d, 5, "DPM", "7"); }, "1111111100", "5:Job:--- 6:Document:1-2 7:Document:3-4 "},
        {"DPM holding a null", [](auto& d) { set(d, 5, "DPM", "<< /A null >>"); }, "1111111100",
         "5:Job:--- 6:Document:1-2 7:Document:3-4 "},
        {"dangling DPM", [](auto& d) { set(d, 5, "DPM", "99 0 R"); }, "1111111100",
         "5:Job:--- 6:Document:1-2 7:Document:3-4 "},
        {"page without DPart", [](auto& d) { d.objects[{12, 0}].if_dictionary()->erase("DPart"); }, "1101111001",
         "5:Job:--- 6:Document:1-2 7:Document:3-4 "},
        {"missing leaf", [](auto& d) { d.objects.erase({7, 0}); }, "1101110001", "5:Job:--- 6:Document:1-2 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pn::PdfDocument doc = four_pages();
        // An empty function, made from nullptr, stands for no change. The document is rebuilt for
        // each case, so changes do not pile up.
        if (c.mutate) c.mutate(doc);
        const PdfVtFacts facts = inspect_pdfvt_parts(doc);
        EXPECT_EQ(flags(facts), c.flags);
        EXPECT_EQ(ranges(facts), c.parts);
    }
}

TEST(PdfVtParts, CountsAndMetadata) {
    const PdfVtFacts facts = inspect_pdfvt_parts(four_pages());
    EXPECT_EQ(facts.pdfvt_record_level, std::optional<std::uint32_t>(1));
    EXPECT_EQ(facts.pdfvt_record_count, 2u);
    EXPECT_EQ(facts.pdfvt_document_count, 2u);
    // Only node 5 has a DPM.
    EXPECT_EQ(facts.pdfvt_dpm_node_count, 1u);
    EXPECT_EQ(facts.pdfvt_parts[0].id, std::optional<std::string>("job"));
    // Part 1 is leaf 6. It does not take over the ID or the metadata of its parent, node 5.
    EXPECT_FALSE(facts.pdfvt_parts[1].id.has_value());
    EXPECT_TRUE(facts.pdfvt_parts[1].metadata.empty());
}

TEST(PdfVtParts, ClaimChecks) {
    struct Case {
        const char* xobject;
        bool valid;
    };
    // The rows pin these rules: a Global or Stream scope needs a nonempty GTS_Env, the scope must
    // be a name and not a string, and an encapsulated image needs an Intent or to be an image
    // mask, while a form needs neither.
    const Case cases[] = {
        {"<< /Type /XObject /GTS_Scope /SingleUse >>", true},
        {"<< /Type /XObject /GTS_Scope /Record >>", true},  // the root has a RecordLevel
        {"<< /Type /XObject /GTS_Scope /Global >>", false},
        {"<< /Type /XObject /GTS_Scope /Global /GTS_Env (env) >>", true},
        {"<< /Type /XObject /GTS_Scope /Stream /GTS_Env <> >>", false},
        {"<< /Type /XObject /GTS_Scope /Page >>", false},
        {"<< /Type /XObject /GTS_Scope (File) >>", false},
        {"<< /Type /XObject /Subtype /Image /GTS_Encapsulated true >>", false},
        {"<< /Type /XObject /Subtype /Image /GTS_Encapsulated true /Intent /Perceptual >>", true},
        {"<< /Type /XObject /Subtype /Image /GTS_Encapsulated true /ImageMask true >>", true},
        {"<< /Type /XObject /Subtype /Form /GTS_Encapsulated true >>", true},
        {"<< /Subtype /Image /GTS_Scope /Page >>", true},  // not an XObject: not counted
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xobject);
        pn::PdfDocument doc = four_pages();
        // No page refers to object 20, so its hints are found only because the check goes through
        // the document's objects and not through page resources.
        doc.objects[{20, 0}] = pn::PdfObject(pn::PdfStream{*parse(c.xobject).if_dictionary(), {}});
        PdfVtFacts facts = inspect_pdfvt_parts(doc);
        std::vector<std::string> blockers;
        // Sets pdfvt_reuse_hints_valid in facts and appends to blockers. The vectors are compared
        // whole, so the order counts too: the reuse hint comes before the date mismatch.
        check_pdfvt_claim(doc, facts, blockers);
        EXPECT_EQ(facts.pdfvt_reuse_hints_valid, std::optional<bool>(c.valid));
        // No metadata packet: the dates are absent and so mismatch.
        std::vector<std::string> expected;
        if (!c.valid) expected.push_back("pdfvt_invalid_reuse_hint");
        expected.push_back("pdfvt_mod_date_mismatch");
        EXPECT_EQ(blockers, expected);
    }
}

TEST(PdfVtParts, DpmConversion) {
    struct Row {
        std::string object;
        bool converts;
    };
    // The second argument of convert_dpm_value is the depth of the value passed in, here 0, so 19
    // nested lists end at depth 18. One bad value anywhere inside makes the whole conversion fail.
    const Row rows[] = {
        {"<< /A [1 2.5 true /N (s)] /B << >> >>", true},
        {"<< /A null >>", false},
        {"<< /A 3 0 R >>", false},
        {"<< /#FF 1 >>", false},  // a key that is not UTF-8
        {"<< /A <FEFFD800> >>", false},  // an unpaired surrogate
        {std::string(19, '[') + std::string(19, ']'), true},  // the innermost list at depth 18
        {std::string(20, '[') + std::string(20, ']'), false},  // at depth 19
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.object);
        EXPECT_EQ(convert_dpm_value(parse(row.object), 0).has_value(), row.converts);
    }
    // The doubled backslashes leave the octal escapes to the PDF lexer: the bytes FE FF 00 78 are
    // UTF-16 with its byte order mark and become "x". In the name, #C3#A9 already spells UTF-8.
    auto value = convert_dpm_value(parse("<< /Z 1 /A (\\376\\377\\000x) /M /caf#C3#A9 >>"), 0);
    ASSERT_TRUE(value.has_value());
    const auto& map = std::get<DpmValue::Map>(value->value);
    // Entries come out sorted by key, not in source order: Z, A, M becomes A, M, Z.
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map[0].first, "A");
    EXPECT_EQ(std::get<std::string>(map[0].second.value), "x");
    EXPECT_EQ(std::get<std::string>(map[1].second.value), "caf\xC3\xA9");
    EXPECT_EQ(std::get<std::int64_t>(map[2].second.value), 1);
}

TEST(InspectReaders, SmallReaders) {
    const auto bytes = [](std::string_view text) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    };
    // Either quote character may enclose the value.
    EXPECT_EQ(find_quoted_value(bytes("a x='1' x=\"2\""), "x="), std::optional<std::string>("1"));
    EXPECT_EQ(find_quoted_value(bytes("x= x=\"2\""), "x="), std::nullopt);  // only the first occurrence counts
    // An empty value counts as found; a missing closing quote, no quote at all or invalid UTF-8
    // gives nullopt.
    EXPECT_EQ(find_quoted_value(bytes("x=\"\""), "x="), std::optional<std::string>(""));
    EXPECT_EQ(find_quoted_value(bytes("x=\"open"), "x="), std::nullopt);
    EXPECT_EQ(find_quoted_value(bytes("x="), "x="), std::nullopt);
    EXPECT_EQ(find_quoted_value(bytes("x=\"\xFF\""), "x="), std::nullopt);

    // B has its corners swapped and is refused, not reordered. C has three numbers. D has four
    // elements, but the last is the reference 1 0 R, which the reader has no object map to follow.
    const pn::PdfDictionary boxes = *parse("<< /A [0 0 612 792] /B [612 792 0 0] /C [0 0 1] /D [0 0 1 1 0 R] "
                                            "/E [0.5 0 1 1.5] >>").if_dictionary();
    EXPECT_TRUE(dict_get_rect(boxes, "A").has_value());
    EXPECT_FALSE(dict_get_rect(boxes, "B").has_value());
    EXPECT_FALSE(dict_get_rect(boxes, "C").has_value());
    EXPECT_FALSE(dict_get_rect(boxes, "D").has_value());
    EXPECT_FLOAT_EQ(dict_get_rect(boxes, "E")->y1, 1.5f);

    pn::PdfObjectMap objects;
    objects[{1, 0}] = parse("<< /K 1 >>");
    objects[{2, 0}] = parse("1 0 R");
    const pn::PdfDictionary trailer = *parse("<< /Root 2 0 R /Info 1 0 R /Direct << >> /Gone 9 0 R >>").if_dictionary();
    EXPECT_EQ(resolve_dict_entry(objects, trailer, "Root"), nullptr);  // a reference to a reference
    EXPECT_NE(resolve_dict_entry(objects, trailer, "Info"), nullptr);
    // A direct dictionary needs no lookup, while /Gone names an object the map does not hold and
    // gives null.
    EXPECT_NE(resolve_dict_entry(objects, trailer, "Direct"), nullptr);
    EXPECT_EQ(resolve_dict_entry(objects, trailer, "Gone"), nullptr);

    // The hexadecimal string is UTF-16 for U+00E9 and comes back as the UTF-8 bytes C3 A9. A name
    // is not taken as text.
    const pn::PdfDictionary info = *parse("<< /T <FEFF00E9> /N /Name >>").if_dictionary();
    EXPECT_EQ(dict_get_text(info, "T"), std::optional<std::string>("\xC3\xA9"));
    EXPECT_EQ(dict_get_text(info, "N"), std::nullopt);

    // The check gets the entry alone, without an object map, so the reference in /R counts as no
    // string whatever it points to.
    const pn::PdfDictionary env = *parse("<< /S (x) /H <41> /E () /N /x /I 1 /R 3 0 R >>").if_dictionary();
    for (const auto& [key, expected] : std::initializer_list<std::pair<const char*, bool>>{
             {"S", true}, {"H", true}, {"E", false}, {"N", false}, {"I", false}, {"R", false}, {"Missing", false}}) {
        EXPECT_EQ(is_nonempty_string_entry(env.require(key)), expected) << key;
    }

    pn::PdfDocument doc;
    doc.objects[{1, 0}] = parse("<< /Metadata 3 0 R >>");
    // The catalog does lead to this stream, so the empty result comes from its filter: the raw
    // bytes 1 and 2 are not handed out undecoded.
    doc.objects[{3, 0}] = pn::PdfObject(pn::PdfStream{*parse("<< /Filter /JBIG2Decode >>").if_dictionary(), {1, 2}});
    doc.trailer.set_reference("Root", 1);
    EXPECT_FALSE(catalog_metadata_bytes(doc).has_value());  // an unsupported filter
}

}  // namespace
}  // namespace quirewell::pdf_inspect
