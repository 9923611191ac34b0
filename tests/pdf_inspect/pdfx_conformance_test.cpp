/*
 * Builds a small document in memory, spoils something in it and checks which findings the
 * conformance check reports, then runs the active-content scan over single objects.
 * good_document() is the sound base, and a case's mutation changes it through set_entry(),
 * with_xmp() or direct access to the object table. The findings are compared as a whole list, so a
 * case fails on an extra finding as well as on a missing one. Mutations address objects by number
 * and replace exact XMP texts, so the base document, the packet in xmp() and the cases have to
 * change together.
 */
#include "pdf_inspect/pdfx_conformance.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "pdf_reader/pdf_lexer.h"

namespace quirewell::pdf_inspect {
namespace {

namespace pn = pdf_reader;

// A parse failure is recorded as a test failure and a default object comes back, so the running
// test goes on to its other checks. The error text is read on failure only, because EXPECT_TRUE
// does not evaluate its streamed part when the check holds.
pn::PdfObject parse_object(std::string_view text) {
    pn::PdfLexer lexer({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    auto object = pn::parse_pdf_object(lexer, 0);
    EXPECT_TRUE(object.ok()) << object.error().display();
    return object.ok() ? std::move(object).value() : pn::PdfObject();
}

// `dict` has to parse to a dictionary, because the pointer from if_dictionary() is used unchecked.
// The bytes are stored as given: no Length is added, and a Filter entry encodes nothing, so the
// caller passes data that is already encoded.
pn::PdfObject stream(std::string_view dict, std::string_view data) {
    pn::PdfStream s{*parse_object(dict).if_dictionary(), std::vector<std::uint8_t>(data.begin(), data.end())};
    return pn::PdfObject(std::move(s));
}

// A minimal valid v4.3 display profile (header and two tags) in the data colour space `space`.
std::string icc_profile(const char* space) {
    // The size is the 128-byte header with the 4-byte tag count, two tag entries of 12 bytes, then
    // 12 and 20 bytes of tag data: 188 in all. The zero fill stands for every field not written
    // below.
    std::string b(132 + 24 + 12 + 20, '\0');
    // ICC numbers are big-endian, so the highest byte goes first: 188 is written as 00 00 00 BC.
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = char((v >> (24 - 8 * i)) & 0xFF);
    };
    // Exactly four bytes are replaced, so the string keeps its length; a shorter signature needs
    // padding, as in "RGB ".
    const auto put4 = [&](std::size_t at, const char* text) { b.replace(at, 4, text, 4); };
    put32(0, std::uint32_t(b.size()));
    // The major version is byte 8 and the minor version is the high half of byte 9, so 4 and 0x30
    // read as 4.3.
    b[8] = 4;
    b[9] = 0x30;
    put4(12, "mntr");
    put4(16, space);
    put4(20, "XYZ ");
    put4(36, "acsp");
    put32(128, 2);
    // An entry is signature, offset and size. The first data block starts at 132 + 24 = 156 and
    // takes 12 bytes, the second starts at 168 and takes 20, which ends at the file size of 188; a
    // change to one size moves all that follows.
    put4(132, "desc"), put32(136, 156), put32(140, 12), put4(156, "text");
    put4(144, "wtpt"), put32(148, 168), put32(152, 20), put4(168, "text");
    return b;
}

// Encodes for ASCIIHexDecode, whose data ends with ">": "<x" becomes "3C78>". The loop variable is
// unsigned so that a byte from 0x80 up cannot give a negative index.
std::string hex(std::string_view data) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : data) out += {digits[c >> 4], digits[c & 15]};
    return out + ">";
}

// The same moment as D:20240305080910Z in the Info dictionary of good_document(). Several cases
// spell this text out in full to replace it, so a new value has to be carried into them too.
constexpr std::string_view kDate = "2024-03-05T08:09:10Z";

// An XMP packet that meets every rule; `replace` swaps one of its texts.
std::string xmp(std::string_view from = {}, std::string_view to = {}) {
    std::string text = std::string(R"(<x:xmpmeta xmlns:x="adobe:ns:meta/">
<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmp:CreateDate="DATE" xmp:ModifyDate="DATE" xmp:MetadataDate="DATE"/>
  <rdf:Description rdf:about="" xmlns:xmpMM="http://ns.adobe.com/xap/1.0/mm/" xmpMM:DocumentID="uuid:1" xmpMM:InstanceID="uuid:2" xmpMM:VersionID="1" xmpMM:RenditionClass="default"/>
  <rdf:Description rdf:about="" xmlns:pdf="http://ns.adobe.com/pdf/1.3/" pdf:Trapped="False"/>
  <rdf:Description rdf:about="" xmlns:pdfxid="http://www.npes.org/pdfx/ns/id/"><pdfxid:GTS_PDFXVersion>PDF/X-4</pdfxid:GTS_PDFXVersion></rdf:Description>
  <rdf:Description rdf:about="" xmlns:pdfvtid="http://www.npes.org/pdfvt/ns/id/" pdfvtid:GTS_PDFVTVersion="PDF/VT-1" pdfvtid:GTS_PDFVTModDate="DATE"/>
  <rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/">
    <dc:title>
      <rdf:Alt><rdf:li xml:lang="x-default">Title</rdf:li></rdf:Alt>
    </dc:title>
  </rdf:Description>
</rdf:RDF></x:xmpmeta>)");
    // The dates are filled in before `from` is searched, so a caller names the real date and not
    // the placeholder. The loop ends because kDate does not itself contain "DATE".
    for (std::size_t at = text.find("DATE"); at != std::string::npos; at = text.find("DATE")) text.replace(at, 4, kDate);
    if (!from.empty()) {
        // The first match alone is replaced, so `from` needs enough context to be unique: the bare
        // date would hit CreateDate. A text that is not found fails the test, as the case would
        // otherwise run on the unchanged packet.
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
    }
    return text;
}

// A one-page PDF/X-4 (and PDF/VT-1) document that meets every rule.
pn::PdfDocument good_document() {
    // The cases rely on these numbers: 1 catalog, 2 page tree, 3 page, 4 XMP packet, 5 output
    // intent, 6 ICC profile, 7 Info dictionary.
    pn::PdfDocument doc;
    doc.version = "1.6";
    doc.objects[{1, 0}] = parse_object("<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R /OutputIntents [5 0 R] >>");
    doc.objects[{2, 0}] = parse_object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    // The trim box lies inside the bleed box, and the bleed box has its left edge at x = 0. The
    // annotation cases use that edge: a Rect ending at x = 0 still counts as touching the print
    // area, one ending at -0.5 does not.
    doc.objects[{3, 0}] = parse_object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /BleedBox [0 0 200 200] "
                                "/TrimBox [10 10 190 190] >>");
    doc.objects[{4, 0}] = stream("<< /Type /Metadata /Subtype /XML >>", xmp());
    doc.objects[{5, 0}] = parse_object("<< /Type /OutputIntent /S /GTS_PDFX /OutputConditionIdentifier (sRGB) "
                                "/DestOutputProfile 6 0 R >>");
    doc.objects[{6, 0}] = stream("<< /N 3 >>", icc_profile("RGB "));
    // Title, trapping status and both dates repeat what the XMP packet says. A change on one side
    // alone brings a mismatch finding.
    doc.objects[{7, 0}] = parse_object("<< /Title (Title) /Trapped /False /CreationDate (D:20240305080910Z) "
                                "/ModDate (D:20240305080910Z) >>");
    doc.trailer.set_reference("Root", 1);
    doc.trailer.set_reference("Info", 7);
    // Both strings hold 16 bytes, 32 hex digits in the first and 16 characters in the second; the
    // case with 15 characters shows that a shorter one is refused.
    doc.trailer.set("ID", parse_object("[<00112233445566778899AABBCCDDEEFF> (0123456789abcdef)]"));
    // Cases that add objects 8, 9 or 20 to 29 leave this at 7, and the scripts in 20 to 29 are
    // expected to be found all the same.
    doc.max_object_number = 7;
    return doc;
}

using Mutation = std::function<void(pn::PdfDocument&)>;

// The object has to exist and be a dictionary already, since the pointer is used unchecked. An
// existing entry under `key` gets the new value.
void set_entry(pn::PdfDocument& doc, std::uint32_t number, std::string_view key, std::string_view value) {
    doc.objects[{number, 0}].if_dictionary()->set(key, parse_object(value));
}

// The texts are captured by value because the mutation runs long after the arguments are gone. The
// packet is built anew from xmp(), so an earlier change to object 4 is lost and two of these
// mutations do not add up.
Mutation with_xmp(std::string from, std::string to) {
    return [from, to](pn::PdfDocument& doc) { doc.objects[{4, 0}] = stream("<< /Type /Metadata >>", xmp(from, to)); };
}

// An empty `mutate` leaves the base document as it is. `findings` is the complete expected list in
// byte order, with one entry per rule however often the rule is broken.
struct Case {
    const char* name;
    Mutation mutate;
    bool pdfvt;
    std::vector<std::string> findings;
};

// Some rules hide others. Without a catalog the report holds pdfx_missing_catalog alone, even with
// version 1.4 and an Encrypt key. A missing or malformed packet counts as if every XMP value were
// absent, hence the long lists. A blank value counts as missing, and a blank title also differs
// from the Info title, which gives two findings.
TEST(PdfxConformance, EachRuleOnItsOwn) {
    // Captured by reference in the case below, so it has to outlive `cases`. The data there is
    // really hex encoded, which lets the packet be decoded and leaves the filter itself as the one
    // finding.
    const std::string filtered = "<< /Type /Metadata /Filter /ASCIIHexDecode >>";
    const std::vector<Case> cases = {
        {"sound file", nullptr, false, {}},
        {"sound file with the PDF/VT rules", nullptr, true, {}},
        {"header 1.7, catalog Version 1.6", [](auto& d) { d.version = "1.7"; set_entry(d, 1, "Version", "/1.6"); }, false,
         {"pdfx_requires_pdf16"}},
        {"catalog Version 1.7", [](auto& d) { set_entry(d, 1, "Version", "/1.7"); }, false, {"pdfx_catalog_version"}},
        {"Encrypt key", [](auto& d) { d.trailer.set("Encrypt", pn::PdfObject()); }, false, {"pdfx_encryption_forbidden"}},
        {"no catalog drops the header findings",
         [](auto& d) { d.version = "1.4"; d.trailer.set("Encrypt", pn::PdfObject()); d.trailer.erase("Root"); }, true,
         {"pdfx_missing_catalog"}},
        {"Root is a reference to a reference",
         [](auto& d) { d.objects[{9, 0}] = parse_object("1 0 R"); d.trailer.set_reference("Root", 9); }, false,
         {"pdfx_missing_catalog"}},
        // A filtered packet is still read for the XMP rules.
        {"filtered XMP", [&](auto& d) { d.objects[{4, 0}] = stream(filtered, hex(xmp())); }, false,
         {"pdfx_metadata_missing_or_filtered"}},
        {"empty Filter array",
         [](auto& d) { d.objects[{4, 0}] = stream("<< /Filter [] >>", xmp()); }, false,
         {"pdfx_metadata_missing_or_filtered"}},
        {"no Metadata", [](auto& d) { d.objects[{1, 0}].if_dictionary()->erase("Metadata"); }, false,
         {"pdfx_info_date_mismatch", "pdfx_info_title_mismatch", "pdfx_info_trapped_mismatch",
          "pdfx_invalid_CreateDate", "pdfx_invalid_MetadataDate", "pdfx_invalid_ModifyDate",
          "pdfx_metadata_invalid_xml", "pdfx_metadata_missing_or_filtered", "pdfx_missing_DocumentID",
          "pdfx_missing_InstanceID", "pdfx_missing_RenditionClass", "pdfx_missing_VersionID",
          "pdfx_title_required", "pdfx_trapping_status", "pdfx_xmp_profile_claim"}},
        {"packet that is not XML", with_xmp("</rdf:RDF>", ""), false,
         {"pdfx_info_date_mismatch", "pdfx_info_title_mismatch", "pdfx_info_trapped_mismatch",
          "pdfx_invalid_CreateDate", "pdfx_invalid_MetadataDate", "pdfx_invalid_ModifyDate",
          "pdfx_metadata_invalid_xml", "pdfx_missing_DocumentID", "pdfx_missing_InstanceID",
          "pdfx_missing_RenditionClass", "pdfx_missing_VersionID", "pdfx_title_required", "pdfx_trapping_status",
          "pdfx_xmp_profile_claim"}},
        {"PDF/X version as an attribute too",
         with_xmp("xmlns:pdfxid=\"http://www.npes.org/pdfx/ns/id/\"",
                  "xmlns:pdfxid=\"http://www.npes.org/pdfx/ns/id/\" pdfxid:GTS_PDFXVersion=\"PDF/X-4\""),
         false, {"pdfx_xmp_profile_claim"}},
        {"PDF/VT version wrong", with_xmp("PDF/VT-1", "PDF/VT-2"), true, {"pdfx_xmp_vt_profile_claim"}},
        {"PDF/VT version wrong, rules off", with_xmp("PDF/VT-1", "PDF/VT-2"), false, {}},
        {"blank title", with_xmp(">Title<", ">  <"), false, {"pdfx_info_title_mismatch", "pdfx_title_required"}},
        {"two x-default titles",
         with_xmp("<rdf:li xml:lang=\"x-default\">Title</rdf:li>",
                  "<rdf:li xml:lang=\"x-default\">Title</rdf:li><rdf:li xml:lang=\"x-default\">Other</rdf:li>"),
         false, {"pdfx_info_title_mismatch", "pdfx_title_required"}},
        {"title of another language only", with_xmp("x-default", "de"), false,
         {"pdfx_info_title_mismatch", "pdfx_title_required"}},
        {"blank VersionID", with_xmp("xmpMM:VersionID=\"1\"", "xmpMM:VersionID=\" \""), false, {"pdfx_missing_VersionID"}},
        {"leap day", [](auto& d) {
             // The packet dates all move to 29 February together, the PDF/VT one included, because
             // this case runs with the PDF/VT rules on. The bare dictionary also shows that a
             // missing Type and Subtype bring no finding.
             d.objects[{4, 0}] = stream("<< >>", [] {
                 std::string x = xmp();
                 for (std::size_t at = x.find(kDate); at != std::string::npos; at = x.find(kDate)) {
                     x.replace(at, kDate.size(), "2024-02-29T12:00:00Z");
                 }
                 return x;
             }());
             // The Info dates have to follow the packet, or the case would report
             // pdfx_info_date_mismatch instead of showing that the leap day is accepted.
             set_entry(d, 7, "CreationDate", "(D:20240229120000Z)");
             set_entry(d, 7, "ModDate", "(D:20240229120000Z)");
         }, true, {}},
        {"no leap day in 2023", with_xmp("xmp:CreateDate=\"2024-03-05T08:09:10Z\"", "xmp:CreateDate=\"2023-02-29T12:00:00Z\""),
         false, {"pdfx_info_date_mismatch", "pdfx_invalid_CreateDate"}},
        {"offset instead of Z", with_xmp("xmp:MetadataDate=\"2024-03-05T08:09:10Z\"", "xmp:MetadataDate=\"2024-03-05T08:09:10+00:00\""),
         false, {"pdfx_invalid_MetadataDate"}},
        {"Info without dates never mismatches dates",
         [](auto& d) {
             // The mutation is called at once on `d`, so the Info dictionary can be changed in the
             // same case. An invalid CreateDate would also be a mismatch if the Info dictionary
             // had dates, as the 2023 case shows.
             with_xmp("xmp:CreateDate=\"2024-03-05T08:09:10Z\"", "xmp:CreateDate=\"soon\"")(d);
             d.objects[{7, 0}] = parse_object("<< /Title (Title) /Trapped /False >>");
         }, false, {"pdfx_invalid_CreateDate"}},
        {"Info date with an offset", [](auto& d) { set_entry(d, 7, "ModDate", "(D:20240305080910+00'00')"); }, false,
         {"pdfx_info_date_mismatch"}},
        // The timestamp words name the clock or the environment, never a date of the file.
        {"ModifyDate source-date-epoch",
         [](auto& d) {
             with_xmp("xmp:ModifyDate=\"2024-03-05T08:09:10Z\"", "xmp:ModifyDate=\"source-date-epoch\"")(d);
             // This is second 0, the value the loop below gives SOURCE_DATE_EPOCH. If the check
             // turned the word into that time, the two dates would agree; the expected mismatch
             // shows that it does not.
             set_entry(d, 7, "ModDate", "(D:19700101000000Z)");
         }, false, {"pdfx_info_date_mismatch", "pdfx_invalid_ModifyDate"}},
        {"Trapped True both ways",
         [](auto& d) { with_xmp("pdf:Trapped=\"False\"", "pdf:Trapped=\"True\"")(d); set_entry(d, 7, "Trapped", "/True"); },
         false, {}},
        {"Trapped true in lower case", with_xmp("pdf:Trapped=\"False\"", "pdf:Trapped=\"true\""), false,
         {"pdfx_info_trapped_mismatch", "pdfx_trapping_status"}},
        {"Info Trapped as a string", [](auto& d) { set_entry(d, 7, "Trapped", "(False)"); }, false,
         {"pdfx_info_trapped_mismatch"}},
        {"Info Trapped Unknown", [](auto& d) { set_entry(d, 7, "Trapped", "/Unknown"); }, false, {"pdfx_info_trapped_mismatch"}},
        {"Info title differs", [](auto& d) { set_entry(d, 7, "Title", "<FEFF005400690074006C0065002E>"); }, false,
         {"pdfx_info_title_mismatch"}},
        {"Info title in UTF-16", [](auto& d) { set_entry(d, 7, "Title", "<FEFF005400690074006C0065>"); }, false, {}},
        {"VT date differs", with_xmp("pdfvtid:GTS_PDFVTModDate=\"2024-03-05T08:09:10Z\"", "pdfvtid:GTS_PDFVTModDate=\"2024-03-05T08:09:11Z\""),
         true, {"pdfx_vt_mod_date_mismatch"}},
        {"no ID", [](auto& d) { d.trailer.erase("ID"); }, false, {"pdfx_trailer_id"}},
        {"ID of 15 bytes", [](auto& d) { d.trailer.set("ID", parse_object("[(0123456789abcde) (0123456789abcdef)]")); }, false,
         {"pdfx_trailer_id"}},
        {"ID through a reference",
         [](auto& d) { d.objects[{9, 0}] = parse_object("[(0123456789abcdef) (0123456789abcdef)]"); d.trailer.set_reference("ID", 9); },
         false, {"pdfx_trailer_id"}},
        {"two PDF/X intents and another",
         [](auto& d) {
             d.objects[{8, 0}] = parse_object("<< /S /GTS_PDFA1 >>");
             // Two of the three intents are GTS_PDFX: object 5 and the inline one. The inline one
             // has neither identifier nor profile, yet the wrong count is the only finding
             // expected.
             set_entry(d, 1, "OutputIntents", "[8 0 R 5 0 R << /S /GTS_PDFX >>]");
         }, false, {"pdfx_output_intent_count"}},
        {"no intents", [](auto& d) { set_entry(d, 1, "OutputIntents", "9 0 R"); }, false, {"pdfx_output_intent_count"}},
        {"blank identifier", [](auto& d) { set_entry(d, 5, "OutputConditionIdentifier", "( )"); }, false,
         {"pdfx_output_intent_identifier"}},
        {"profile N wrong", [](auto& d) { d.objects[{6, 0}] = stream("<< /N 4 >>", icc_profile("RGB ")); }, false,
         {"pdfx_invalid_output_intent_icc"}},
        {"CMYK profile", [](auto& d) { d.objects[{6, 0}] = stream("<< /N 4 >>", icc_profile("CMYK")); }, false, {}},
        {"profile not a profile", [](auto& d) { d.objects[{6, 0}] = stream("<< /N 3 >>", "icc"); }, false,
         {"pdfx_invalid_output_intent_icc"}},
        {"OpenAction destination", [](auto& d) { set_entry(d, 1, "OpenAction", "[3 0 R /Fit]"); }, false,
         {"pdfx_forbidden_construct"}},
        {"many scripts", [](auto& d) {
             // Nothing refers to these ten objects, so finding them means the check goes through
             // the object table and not just down from the catalog. Ten scripts still give one
             // finding.
             for (std::uint32_t n = 20; n < 30; ++n) d.objects[{n, 0}] = parse_object("<< /S /JavaScript /JS (x) >>");
         }, false, {"pdfx_forbidden_construct"}},
        {"inherited MediaBox only",
         [](auto& d) { d.objects[{3, 0}].if_dictionary()->erase("MediaBox"); set_entry(d, 2, "MediaBox", "[0 0 200 200]"); },
         false, {"pdfx_invalid_page_boxes"}},
        {"ArtBox instead of TrimBox",
         [](auto& d) { d.objects[{3, 0}].if_dictionary()->erase("TrimBox"); set_entry(d, 3, "ArtBox", "[10 10 190 190]"); },
         false, {}},
        {"TrimBox and ArtBox", [](auto& d) { set_entry(d, 3, "ArtBox", "[10 10 190 190]"); }, false, {"pdfx_invalid_page_boxes"}},
        {"trim outside bleed", [](auto& d) { set_entry(d, 3, "TrimBox", "[10 10 210 190]"); }, false, {"pdfx_invalid_page_boxes"}},
        {"swapped trim corners", [](auto& d) { set_entry(d, 3, "TrimBox", "[190 190 10 10]"); }, false, {"pdfx_invalid_page_boxes"}},
        {"annotation on the bleed edge", [](auto& d) { set_entry(d, 3, "Annots", "[<< /Rect [-10 50 0 60] >>]"); }, false,
         {"pdfx_annotation_in_print_area"}},
        {"annotation outside the bleed box", [](auto& d) { set_entry(d, 3, "Annots", "[<< /Rect [-10 50 -0.5 60] >>]"); }, false, {}},
        {"annotation without Rect", [](auto& d) { set_entry(d, 3, "Annots", "[<< /Subtype /Link >>]"); }, false,
         {"pdfx_annotation_in_print_area"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for every case, so that a date taken from the environment would show up as a wrong
        // result. A failed EXPECT does not leave the loop body, so the variable is removed again
        // below.
        setenv("SOURCE_DATE_EPOCH", "0", 1);
        // Each case gets its own document, so no mutation reaches the next case.
        pn::PdfDocument doc = good_document();
        // Calling an empty std::function throws, and the sound cases have no mutation.
        if (c.mutate) c.mutate(doc);
        const PdfxConformanceReport report = check_pdfx_pdfvt_conformance(doc, c.pdfvt);
        EXPECT_EQ(report.findings, c.findings);
        unsetenv("SOURCE_DATE_EPOCH");
    }
}

// xmp_modify_date carries the text of the packet even when it is no valid date, so "tomorrow"
// comes back unchanged.
TEST(PdfxConformance, ModifyDateIsReportedAsWritten) {
    pn::PdfDocument doc = good_document();
    EXPECT_EQ(check_pdfx_pdfvt_conformance(doc, false).xmp_modify_date, std::optional<std::string>(std::string(kDate)));
    with_xmp("xmp:ModifyDate=\"2024-03-05T08:09:10Z\"", "xmp:ModifyDate=\"tomorrow\"")(doc);
    EXPECT_EQ(check_pdfx_pdfvt_conformance(doc, false).xmp_modify_date, std::optional<std::string>("tomorrow"));
    // Object 4 still holds "tomorrow", but without a catalog there is no way to the packet and the
    // field stays empty.
    doc.trailer.erase("Root");
    EXPECT_FALSE(check_pdfx_pdfvt_conformance(doc, false).xmp_modify_date.has_value());
}

TEST(ActiveContent, Scan) {
    // n nested arrays: the outermost at depth 0, the innermost at depth n - 1.
    const auto nested = [](std::size_t n, std::string_view inner) {
        return std::string(n, '[') + std::string(inner) + std::string(n, ']');
    };
    struct Row {
        std::string object;
        bool active;
    };
    // A key such as JS, OpenAction or AcroForm is enough, whatever its value, while S counts only
    // with certain names: Launch does, URI and the string (JavaScript) do not. Keys below DPM are
    // the file's own data and do not count. A reference is not followed, since the scan gets no
    // document. Nesting beyond the depth limit is reported as active, so content too deep to look
    // at does not pass.
    const Row rows[] = {
        {"<< /Type /Annot /A << /S /URI /URI (http://x) >> >>", false},
        {"<< /Type /Annot /A << /S /JavaScript >> >>", true},
        {"<< /JS (x) >>", true},
        {"<< /OpenAction [3 0 R /Fit] >>", true},
        {"<< /S (JavaScript) >>", false},
        {"<< /S /Launch >>", true},
        {"<< /Names << /EmbeddedFiles 4 0 R >> >>", true},
        {"<< /Type /DPart /DPM << /JavaScript (x) >> >>", false},
        {"[1 2 << /AcroForm 5 0 R >>]", true},
        {"3 0 R", false},
        {nested(65, ""), false},   // an empty array at depth 64
        {nested(64, "1"), false},  // a number at depth 64
        {nested(65, "1"), true},   // a non-empty array at depth 64: its number is at depth 65
        {nested(66, ""), true},    // an empty array at depth 65
    };
    for (const Row& row : rows) {
        // Shortens the long nested rows. Their first 60 characters are all "[", so the trace alone
        // does not tell these four apart.
        SCOPED_TRACE(row.object.substr(0, 60));
        EXPECT_EQ(scan_active_content(parse_object(row.object), 0), row.active);
    }
    // The data is empty, so the dictionary decides: F in a stream dictionary names an external
    // file, which counts as active, while filter entries do not.
    pn::PdfStream external{*parse_object("<< /F (movie.mov) >>").if_dictionary(), {}};
    EXPECT_TRUE(scan_active_content(pn::PdfObject(external), 0));
    pn::PdfStream plain{*parse_object("<< /Filter /FlateDecode /DecodeParms << /Predictor 12 >> >>").if_dictionary(), {}};
    EXPECT_FALSE(scan_active_content(pn::PdfObject(plain), 0));
}

}  // namespace
}  // namespace quirewell::pdf_inspect
