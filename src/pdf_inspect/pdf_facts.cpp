/*
 * Collects facts about a PDF from two sources, a search of its raw bytes and a walk over its
 * parsed objects, and derives conformance claims and blockers from them. Control runs from
 * inspect_pdf_file through inspect_pdf_bytes to inspect_pdf_document. There the order matters:
 * presence flags come first, claims are built from flags and byte matches, and blockers compare
 * the claims with the flags. The PDF/X and PDF/VT checks run last, when a claim calls for them.
 * Blockers are recorded in the facts and are not returned as errors.
 */
#include "pdf_inspect/pdf_facts.h"

#include <algorithm>
#include <limits>

#include "pdf_inspect/pdfx_conformance.h"

namespace quirewell::pdf_inspect {

namespace {

// Nesting of direct values the presence walk descends; the reader's own nesting bound is far below it.
constexpr std::uint32_t kMaxPresenceDepth = 512;

std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The raw byte sequences the presence flags and claims look for, found in one pass per distinct first byte
// instead of one pass per sequence: the searches are plain (no tokens, case-sensitive), so a sequence is found
// exactly when some position holding its first byte starts it.
class RawSearch {
public:
    // Needles must not be empty, since their first byte is read unchecked. The needle views are
    // stored, so their text must outlive this object; `hay` is used only during construction.
    RawSearch(std::string_view hay, std::vector<std::string_view> needles) : needles_(std::move(needles)) {
        counts_.assign(needles_.size(), 0);
        std::string firsts;
        for (std::string_view needle : needles_) {
            if (firsts.find(needle.front()) == std::string::npos) firsts.push_back(needle.front());
        }
        // The sequences used below begin with one of four bytes ('/', '<', 'p' or 'h'), so the
        // file is scanned four times rather than once for each sequence.
        for (char first : firsts) {
            for (std::size_t at = hay.find(first); at != std::string_view::npos; at = hay.find(first, at + 1)) {
                const std::string_view rest = hay.substr(at);
                for (std::size_t i = 0; i < needles_.size(); ++i) {
                    // This is a prefix test with no check of what follows, so "/FontFile" also
                    // counts "/FontFile2" and "/FontFile3". A needle listed twice gets two equal
                    // counts.
                    if (needles_[i].front() == first && rest.starts_with(needles_[i])) ++counts_[i];
                }
            }
        }
    }
    bool contains(std::string_view needle) const { return count(needle) > 0; }
    std::uint64_t count(std::string_view needle) const {
        for (std::size_t i = 0; i < needles_.size(); ++i) {
            if (needles_[i] == needle) return counts_[i];
        }
        // A sequence that was not given to the constructor reads as zero even when the file
        // contains it, so a new search below must also be added to the needle list.
        return 0;
    }

private:
    std::vector<std::string_view> needles_;
    std::vector<std::uint64_t> counts_;
};

// The keys the presence flags look for in parsed dictionaries, and the font descriptors holding a program.
struct ParsedPresence {
    bool metadata = false, output_intents = false, struct_tree_root = false, mark_info = false, lang = false,
         embedded_files = false;
    std::uint64_t font_programs = 0;

    void visit_dictionary(const pr::PdfDictionary& dict) {
        metadata = metadata || dict.contains("Metadata");
        output_intents = output_intents || dict.contains("OutputIntents");
        struct_tree_root = struct_tree_root || dict.contains("StructTreeRoot");
        mark_info = mark_info || dict.contains("MarkInfo");
        lang = lang || dict.contains("Lang");
        embedded_files = embedded_files || dict.contains("EmbeddedFiles");
        // A dictionary counts once even if it holds several of these keys.
        if (dict.contains("FontFile") || dict.contains("FontFile2") || dict.contains("FontFile3")) ++font_programs;
    }

    // Every dictionary inside `object`, direct values only (references are other objects, visited on their own).
    void visit(const pr::PdfObject& object, std::uint32_t depth) {
        // Values nested deeper than the limit are skipped without an error, which bounds the
        // recursion.
        if (depth > kMaxPresenceDepth) return;
        if (const pr::PdfArray* array = object.if_array()) {
            for (const pr::PdfObject& item : *array) visit(item, depth + 1);
            return;
        }
        // Stream dictionaries are included, so keys attached to a stream are seen as well.
        const pr::PdfDictionary* dict = object.if_dictionary_or_stream_dict();
        if (dict == nullptr) return;
        visit_dictionary(*dict);
        for (const auto& [key, value] : *dict) visit(value, depth + 1);
    }
};

// A row with an empty `second` needs only `first`. The rows of kSingleClaims are built this way,
// and their second part is never searched for.
struct ClaimRow {
    std::string_view claim;
    std::string_view first;
    std::string_view second;
};

// Both parts must occur somewhere in the raw bytes, but not necessarily together. The match is
// exact: an attribute in single quotes, or a property written as an element, does not count.
constexpr ClaimRow kPdfaClaims[] = {
    {"pdfa1a", "pdfaid:part=\"1\"", "pdfaid:conformance=\"A\""},
    {"pdfa1b", "pdfaid:part=\"1\"", "pdfaid:conformance=\"B\""},
    {"pdfa2a", "pdfaid:part=\"2\"", "pdfaid:conformance=\"A\""},
    {"pdfa2b", "pdfaid:part=\"2\"", "pdfaid:conformance=\"B\""},
    {"pdfa2u", "pdfaid:part=\"2\"", "pdfaid:conformance=\"U\""},
    {"pdfa3a", "pdfaid:part=\"3\"", "pdfaid:conformance=\"A\""},
    {"pdfa3b", "pdfaid:part=\"3\"", "pdfaid:conformance=\"B\""},
    {"pdfa3u", "pdfaid:part=\"3\"", "pdfaid:conformance=\"U\""},
    {"pdfa4", "pdfaid:part=\"4\"", "pdfaid:rev=\"2020\""},
    {"pdfa4e", "pdfaid:part=\"4\"", "pdfaid:conformance=\"E\""},
    {"pdfa4f", "pdfaid:part=\"4\"", "pdfaid:conformance=\"F\""},
};

constexpr ClaimRow kSingleClaims[] = {
    {"pdfua1", "pdfuaid:part=\"1\"", {}},
    {"pdfua2", "pdfuaid:part=\"2\"", {}},
    {"pdfx4", "<pdfxid:GTS_PDFXVersion>PDF/X-4</pdfxid:GTS_PDFXVersion>", {}},
    {"pdfvt1", "pdfvtid:GTS_PDFVTVersion=\"PDF/VT-1\"", {}},
    {"wtpdf1r", "http://pdfa.org/declarations/wtpdf#reuse1.0", {}},
    {"wtpdf1a", "http://pdfa.org/declarations/wtpdf#accessibility1.0", {}},
};

// True when at least one of the names was claimed, not when all of them were.
bool has_claim(const std::vector<std::string>& claims, std::initializer_list<std::string_view> names) {
    return std::any_of(claims.begin(), claims.end(), [&](const std::string& claim) {
        return std::find(names.begin(), names.end(), claim) != names.end();
    });
}

}  // namespace

std::string_view pdf_inspect_code_text(PdfInspectCode code) {
    switch (code) {
        case PdfInspectCode::ParseFailed: return "PDF_PARSE_FAILED";
        case PdfInspectCode::EncryptedUnsupported: return "PDF_ENCRYPTED_UNSUPPORTED";
        case PdfInspectCode::EmptyOrNoPages: return "PDF_EMPTY_OR_NO_PAGES";
        case PdfInspectCode::IoError: return "PDF_IO_ERROR";
    }
    // Reached when `code` holds a value outside the four enumerators, which is then reported as a
    // parse failure.
    return "PDF_PARSE_FAILED";
}

std::string PdfInspectError::display() const { return std::string(pdf_inspect_code_text(code)) + ": " + message; }

PdfFacts inspect_pdf_document(std::span<const std::uint8_t> bytes, const pr::PdfDocument& document) {
    PdfFacts facts;
    // This has to be filled before check_pdfvt_claim reads it at the end of the function.
    facts.vt = inspect_pdfvt_parts(document);

    std::vector<std::string_view> needles = {"/Metadata", "/OutputIntents", "/StructTreeRoot", "/MarkInfo", "/Lang",
                                             "/FontFile", "/EmbeddedFiles", "<pdfd:declarations>",
                                             "pdfaid:conformance="};
    // PDF/A rows share their first parts, so the list holds repeats. These are harmless, because
    // equal needles get equal counts and the first is returned.
    for (const ClaimRow& row : kPdfaClaims) needles.insert(needles.end(), {row.first, row.second});
    for (const ClaimRow& row : kSingleClaims) needles.push_back(row.first);
    const RawSearch raw(as_text(bytes), std::move(needles));
    const auto contains = [&raw](std::string_view needle) { return raw.contains(needle); };
    ParsedPresence parsed;
    for (const auto& [id, object] : document.objects) parsed.visit(object, 0);
    // Either source is enough for this flag and those below. The byte search also sees text
    // outside the parsed objects, such as the trailer, which the walk does not visit.
    facts.metadata_present = contains("/Metadata") || parsed.metadata;
    facts.output_intent_present = contains("/OutputIntents") || parsed.output_intents;
    facts.struct_tree_root_present = contains("/StructTreeRoot") || parsed.struct_tree_root;
    facts.mark_info_present = contains("/MarkInfo") || parsed.mark_info;
    facts.lang_present = contains("/Lang") || parsed.lang;
    // The larger count is taken, not the sum, because both sources can see the same font: 3 raw
    // matches and 5 parsed descriptors give 5. Each count is clamped before the cast, since
    // 4294967296 would otherwise become 0.
    facts.embedded_font_count = std::max<std::uint32_t>(
        static_cast<std::uint32_t>(std::min<std::uint64_t>(raw.count("/FontFile"), std::numeric_limits<std::uint32_t>::max())),
        static_cast<std::uint32_t>(std::min<std::uint64_t>(parsed.font_programs, std::numeric_limits<std::uint32_t>::max())));
    facts.embedded_files_present = contains("/EmbeddedFiles") || parsed.embedded_files;
    facts.pdf_declaration_present = contains("<pdfd:declarations>");

    std::vector<std::string>& claims = facts.claims;
    const bool any_conformance = contains("pdfaid:conformance=");
    for (const ClaimRow& row : kPdfaClaims) {
        if (!contains(row.first) || !contains(row.second)) continue;
        // The plain pdfa4 claim gives way to any conformance attribute. Part 4 with revision 2020
        // and conformance "F" yields pdfa4f alone, not pdfa4 as well.
        if (row.claim == "pdfa4" && any_conformance) continue;
        claims.emplace_back(row.claim);
    }
    for (const ClaimRow& row : kSingleClaims) {
        if (contains(row.first)) claims.emplace_back(row.claim);
    }
    // "tagged" stands for structure without a PDF/UA claim. It must be added before the sort below
    // to take its place in the order.
    if (facts.struct_tree_root_present && facts.mark_info_present && !has_claim(claims, {"pdfua1", "pdfua2"})) {
        claims.emplace_back("tagged");
    }
    // std::unique removes only adjacent repeats, so the sort has to come first; it also makes the
    // claim order independent of the tables.
    std::sort(claims.begin(), claims.end());
    claims.erase(std::unique(claims.begin(), claims.end()), claims.end());

    std::vector<std::string>& blockers = facts.seed_blockers;
    // The list names every PDF/A claim together with PDF/X-4 and PDF/VT-1; PDF/UA and WTPDF claims
    // do not ask for an output intent.
    if (has_claim(claims, {"pdfa1a", "pdfa1b", "pdfa2a", "pdfa2b", "pdfa2u", "pdfa3a", "pdfa3b", "pdfa3u", "pdfa4",
                           "pdfa4e", "pdfa4f", "pdfx4", "pdfvt1"}) &&
        !facts.output_intent_present) {
        blockers.emplace_back("profile_requires_output_intent");
    }
    if (has_claim(claims, {"pdfa4f"}) && !facts.embedded_files_present) {
        blockers.emplace_back("pdfa4f_missing_embedded_files");
    }
    // The prefix says which family of claims needs the structure. A file claiming both pdfa1a and
    // pdfua1 without a language gets pdfa_missing_lang and pdfua_missing_lang.
    const auto structure = [&](std::string_view prefix) {
        if (!facts.struct_tree_root_present) blockers.push_back(std::string(prefix) + "_missing_struct_tree_root");
        if (!facts.mark_info_present) blockers.push_back(std::string(prefix) + "_missing_mark_info");
        if (!facts.lang_present) blockers.push_back(std::string(prefix) + "_missing_lang");
    };
    if (has_claim(claims, {"pdfa1a", "pdfa2a", "pdfa3a"})) structure("pdfa");
    // WTPDF claims are held to the same structure rules and report under the pdfua prefix.
    if (has_claim(claims, {"pdfua1", "pdfua2", "wtpdf1r", "wtpdf1a"})) structure("pdfua");
    if (has_claim(claims, {"wtpdf1r", "wtpdf1a"}) && !facts.pdf_declaration_present) {
        blockers.emplace_back("wtpdf_missing_pdf_declaration");
    }
    const bool pdfvt = has_claim(claims, {"pdfvt1"});
    // A PDF/VT claim runs the PDF/X check even without a pdfx4 claim, and with both claims it runs
    // once. With neither, the two facts set in this block keep their initial values.
    if (pdfvt || has_claim(claims, {"pdfx4"})) {
        PdfxConformanceReport report = check_pdfx_pdfvt_conformance(document, pdfvt);
        facts.pdfx_contract_valid = report.findings.empty();
        // Only the date is moved out of the report; its findings are still needed for the next
        // line.
        facts.document_timestamp = std::move(report.xmp_modify_date);
        blockers.insert(blockers.end(), report.findings.begin(), report.findings.end());
    }
    if (pdfvt) check_pdfvt_claim(document, facts.vt, blockers);
    return facts;
}

// The version, page count, encryption flag and file size are set here, after inspect_pdf_document
// returns. A caller that uses that function directly has to fill them in itself.
core::Result<PdfFacts, PdfInspectError> inspect_pdf_bytes(std::span<const std::uint8_t> bytes) {
    using R = core::Result<PdfFacts, PdfInspectError>;
    auto document = pr::PdfDocument::load(bytes);
    if (!document.ok()) return R(PdfInspectError{PdfInspectCode::ParseFailed, document.error().display()});
    const pr::PdfDocument& doc = document.value();
    PdfFacts facts = inspect_pdf_document(bytes, doc);
    facts.pdf_version = doc.version;
    facts.page_count = static_cast<std::uint32_t>(doc.page_ids().size());
    // Encryption is recorded as a fact and does not fail the inspection; composition_issues turns
    // it into an issue.
    facts.encrypted = doc.trailer.contains("Encrypt");
    // Sizes past 32 bits are clamped, so a 5 GiB file reports 4294967295 rather than a small
    // wrapped number.
    facts.file_size_bytes = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(bytes.size(), std::numeric_limits<std::uint32_t>::max()));
    return R(std::move(facts));
}

// A file that cannot be read gives IoError, while one that is read but does not load gives
// ParseFailed.
core::Result<PdfFacts, PdfInspectError> inspect_pdf_file(const std::string& path) {
    using R = core::Result<PdfFacts, PdfInspectError>;
    auto bytes = pr::read_pdf_file(path);
    if (!bytes.ok()) return R(PdfInspectError{PdfInspectCode::IoError, bytes.error().message});
    return inspect_pdf_bytes(bytes.value());
}

// Both issues can be returned together, encryption first, and an empty list means neither applies.
// Read and parse failures do not appear here, because they produce no facts to examine.
std::vector<PdfInspectCode> composition_issues(const PdfFacts& facts) {
    std::vector<PdfInspectCode> issues;
    if (facts.encrypted) issues.push_back(PdfInspectCode::EncryptedUnsupported);
    if (facts.page_count == 0) issues.push_back(PdfInspectCode::EmptyOrNoPages);
    return issues;
}

}  // namespace quirewell::pdf_inspect
