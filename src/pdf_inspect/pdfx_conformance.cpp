/*
 * Checks a parsed PDF against a fixed set of PDF/X-4 rules, plus PDF/VT-1 ones on request, and
 * reports each broken rule as a code. check_pdfx_pdfvt_conformance goes from the file version and
 * catalog to the XMP packet, then compares the XMP values with the Info dictionary, and ends with
 * the output intent, active content and page geometry. The XMP values read early are the reference
 * for the later comparisons, so that order matters. A broken rule does not stop the checks, except
 * a missing catalog, and the codes are sorted at the end.
 */
#include "pdf_inspect/pdfx_conformance.h"

#include <algorithm>

#include "core/text.h"
#include "core/utf8.h"
#include "icc/icc_profile.h"
#include "pdf_identity/pdf_identity.h"
#include "pdf_inspect/inspect_readers.h"
#include "pdf_reader/filters.h"
#include "xml/xml_parser.h"

namespace quirewell::pdf_inspect {

namespace {

// Direct nesting beyond this depth counts as active content, so a structure too deep to scan is
// reported rather than passed.
constexpr std::uint32_t kMaxActiveContentDepth = 64;

// The mere presence of one of these keys is enough, whatever its value.
constexpr std::string_view kForbiddenKeys[] = {"JavaScript", "JS", "AA", "OpenAction", "AcroForm",
                                               "EmbeddedFiles", "OPI", "Ref"};
// These are matched as the name under an S key, where PDF stores the action type. JavaScript is in
// both lists because it can appear as a key or as an action type.
constexpr std::string_view kForbiddenActions[] = {"Sound", "Movie", "Launch", "ImportData", "SubmitForm",
                                                  "JavaScript"};

bool blank(const std::optional<std::string>& text) {
    return !text || core::trim_unicode_white_space(*text).empty();
}

// A valid XMP date: exactly "YYYY-MM-DDTHH:MM:SSZ" with a real Gregorian date and UTC time.
bool valid_xmp_date(const std::optional<std::string>& text) {
    return text && text->size() == 20 && pdf_identity::parse_document_timestamp(*text).ok();
}

// Absent equals only absent.
bool differ(const std::optional<std::string>& a, const std::optional<std::string>& b) { return a != b; }

// The profile must decode, parse as ICC and have as many components as the stream's N says: a
// four-component CMYK profile with N 3 fails.
bool output_intent_profile_valid(const pr::PdfObjectMap& objects, const pr::PdfDictionary& intent) {
    const pr::PdfObject* value = resolve_once(objects, intent.get("DestOutputProfile"));
    const pr::PdfStream* stream = value == nullptr ? nullptr : value->if_stream();
    if (stream == nullptr) return false;
    auto data = pr::decode_stream_filters(*stream);
    if (!data.ok()) return false;
    auto profile = icc::parse_icc_profile(data.value());
    if (!profile.ok()) return false;
    const pr::PdfObject* n = stream->dict.get("N");
    return n != nullptr && n->if_integer() != nullptr && *n->if_integer() == profile.value().components;
}

// Shared edges count as inside, so a box equal to its container passes.
bool inside(const PageBox& a, const PageBox& b) {
    return b.x0 <= a.x0 && b.y0 <= a.y0 && a.x1 <= b.x1 && a.y1 <= b.y1;
}

// Touching is not outside: if the bleed box ends at x = 600, an annotation starting at 600 still
// fails and one starting at 601 passes.
bool strictly_outside(const PageBox& r, const PageBox& b) {
    return r.x1 < b.x0 || r.x0 > b.x1 || r.y1 < b.y0 || r.y0 > b.y1;
}

}  // namespace

// True means forbidden content was found or the depth limit was passed. References are not
// followed: the caller runs this on each object of the file, so their targets are scanned on their
// own and reference cycles cannot cause endless recursion.
bool scan_active_content(const pr::PdfObject& object, std::uint32_t depth) {
    if (depth > kMaxActiveContentDepth) return true;
    if (const pr::PdfArray* array = object.if_array()) {
        return std::any_of(array->begin(), array->end(),
                           [&](const pr::PdfObject& item) { return scan_active_content(item, depth + 1); });
    }
    const pr::PdfDictionary* dict = object.if_dictionary();
    if (const pr::PdfStream* stream = object.if_stream()) {
        // In a stream dictionary F points to data in an external file. The test is limited to
        // streams, since F has other meanings in ordinary dictionaries.
        if (stream->dict.contains("F")) return true;
        dict = &stream->dict;
    }
    if (dict == nullptr) return false;
    for (std::string_view key : kForbiddenKeys) {
        if (dict->contains(key)) return true;
    }
    if (const pr::PdfObject* s = dict->get("S")) {
        for (std::string_view action : kForbiddenActions) {
            if (s->is_name(action)) return true;
        }
    }
    for (const auto& [key, value] : *dict) {
        // Document-part metadata has freely chosen keys, so one that happens to be called Ref or
        // JS must not count as a construct.
        if (key == "DPM") continue;
        if (scan_active_content(value, depth + 1)) return true;
    }
    return false;
}

PdfxConformanceReport check_pdfx_pdfvt_conformance(const pr::PdfDocument& document, bool pdfvt) {
    PdfxConformanceReport report;
    std::vector<std::string> found;
    // Adds the common prefix, so "trailer_id" is reported as "pdfx_trailer_id".
    const auto push = [&](std::string_view code) { found.push_back("pdfx_" + std::string(code)); };
    const pr::PdfObjectMap& objects = document.objects;

    if (document.version != "1.6") push("requires_pdf16");
    if (document.trailer.contains("Encrypt")) push("encryption_forbidden");
    const pr::PdfDictionary* catalog = resolve_dict_entry(objects, document.trailer, "Root");
    if (catalog == nullptr) {
        // Replaces whatever was found so far: without a catalog this is the single finding, and
        // xmp_modify_date stays unset.
        report.findings = {"pdfx_missing_catalog"};
        return report;
    }
    // The catalog entry is optional, but it overrides the header version when present, so it has
    // to agree with it.
    if (const pr::PdfObject* version = catalog->get("Version")) {
        if (!version->is_name("1.6")) push("catalog_version");
    }
    {
        const pr::PdfObject* metadata = resolve_once(objects, catalog->get("Metadata"));
        const pr::PdfStream* stream = metadata == nullptr ? nullptr : metadata->if_stream();
        if (stream == nullptr || stream->dict.contains("Filter")) push("metadata_missing_or_filtered");
    }

    std::optional<xml::XmlDocument> parsed;
    {
        const std::vector<std::uint8_t> bytes = catalog_metadata_bytes(document).value_or(std::vector<std::uint8_t>{});
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // Text that is not UTF-8 is given an empty error instead of being parsed, so both causes
        // end in the same finding.
        auto xml = core::is_valid_utf8(text) ? xml::parse_xml(text)
                                             : core::Result<xml::XmlDocument, xml::XmlError>(xml::XmlError{"", 0});
        if (xml.ok()) {
            parsed = std::move(xml).value();
        } else {
            push("metadata_invalid_xml");
        }
    }
    const xml::XmlDocument* packet = parsed ? &*parsed : nullptr;
    const auto property = [&](std::string_view ns, std::string_view local) {
        return xmp_property_text(packet, ns, local);
    };

    // Comparing with a filled optional makes an absent property fail just like a wrong one.
    if (property(xmp_ns::kPdfxid, "GTS_PDFXVersion") != std::optional<std::string>("PDF/X-4")) push("xmp_profile_claim");
    if (pdfvt && property(xmp_ns::kPdfvtid, "GTS_PDFVTVersion") != std::optional<std::string>("PDF/VT-1")) {
        push("xmp_vt_profile_claim");
    }
    const std::optional<std::string> title = property(xmp_ns::kDc, "title");
    if (blank(title)) push("title_required");
    for (std::string_view name : {"DocumentID", "InstanceID", "VersionID", "RenditionClass"}) {
        if (blank(property(xmp_ns::kXmpMM, name))) push("missing_" + std::string(name));
    }
    const std::optional<std::string> create_date = property(xmp_ns::kXmp, "CreateDate");
    const std::optional<std::string> modify_date = property(xmp_ns::kXmp, "ModifyDate");
    const std::optional<std::string> metadata_date = property(xmp_ns::kXmp, "MetadataDate");
    if (!valid_xmp_date(create_date)) push("invalid_CreateDate");
    if (!valid_xmp_date(modify_date)) push("invalid_ModifyDate");
    if (!valid_xmp_date(metadata_date)) push("invalid_MetadataDate");
    // Kept exactly as found, even when the date check above rejected it.
    report.xmp_modify_date = modify_date;
    const std::optional<std::string> trapped = property(xmp_ns::kPdf, "Trapped");
    // Only a definite answer passes: "Unknown" or an absent property is a finding.
    if (trapped != std::optional<std::string>("True") && trapped != std::optional<std::string>("False")) {
        push("trapping_status");
    }

    // The Info dictionary is optional, but what it holds must agree with the XMP. A title or
    // trapping status present on one side only is a mismatch, while a date is compared only if
    // Info has its key.
    if (const pr::PdfDictionary* info = resolve_dict_entry(objects, document.trailer, "Info")) {
        if (differ(dict_get_text(*info, "Title"), title)) push("info_title_mismatch");
        std::optional<std::string> info_trapped;
        // Trapped counts only as a PDF name; a string value is treated as absent.
        if (const pr::PdfObject* value = info->get("Trapped"); value != nullptr && value->if_name() != nullptr) {
            info_trapped = value->if_name()->bytes;
        }
        if (differ(info_trapped, trapped)) push("info_trapped_mismatch");
        // Only a date that passed the twenty-character test above gives an expected Info date: the timestamp
        // parser's other words ("current", "source-date-epoch") name the clock or the environment, not the file.
        const std::pair<std::string_view, const std::optional<std::string>*> dates[] = {
            {"CreationDate", &create_date}, {"ModDate", &modify_date}};
        bool date_mismatch = false;
        for (const auto& [key, xmp] : dates) {
            if (!info->contains(key)) continue;
            // Stays empty when the XMP date is invalid, so a readable Info date then counts as a
            // mismatch.
            std::optional<std::string> expected;
            if (valid_xmp_date(*xmp)) expected = pdf_identity::pdf_date_from_digits(**xmp);
            if (differ(dict_get_text(*info, key), expected)) date_mismatch = true;
        }
        if (date_mismatch) push("info_date_mismatch");
    }

    if (pdfvt) {
        const std::optional<std::string> vt_date = property(xmp_ns::kPdfvtid, "GTS_PDFVTModDate");
        if (!modify_date || !vt_date || *modify_date != *vt_date) push("vt_mod_date_mismatch");
    }

    {
        const pr::PdfObject* id = document.trailer.get("ID");
        const pr::PdfArray* ids = id == nullptr ? nullptr : id->if_array();
        // The file identifier must be exactly two strings of 16 bytes each.
        const bool ok = ids != nullptr && ids->size() == 2 && std::all_of(ids->begin(), ids->end(), [](const auto& item) {
                            return item.if_string() != nullptr && item.if_string()->bytes.size() == 16;
                        });
        if (!ok) push("trailer_id");
    }

    {
        const std::vector<const pr::PdfDictionary*> intents = pdfx_output_intents(objects, catalog->get("OutputIntents"));
        // With several intents the count is reported, and the first one is still checked below.
        if (intents.size() != 1) push("output_intent_count");
        if (!intents.empty()) {
            const pr::PdfDictionary& first = *intents.front();
            if (blank(dict_get_text(first, "OutputConditionIdentifier"))) push("output_intent_identifier");
            if (!output_intent_profile_valid(objects, first)) push("invalid_output_intent_icc");
        }
    }

    // Covers the whole object map, so an object no page refers to counts as well. One hit is
    // enough, since the finding carries no location.
    for (const auto& [id, object] : objects) {
        if (scan_active_content(object, 0)) {
            push("forbidden_construct");
            break;
        }
    }

    bool bad_boxes = false;
    bool annotation_in_print_area = false;
    for (const auto& [number, page_id] : document.page_ids()) {
        const auto it = objects.find(page_id);
        const pr::PdfDictionary* page = it == objects.end() ? nullptr : it->second.if_dictionary();
        if (page == nullptr) continue;
        const std::optional<PageBox> media = dict_get_rect(*page, "MediaBox");
        // Missing boxes fall back along a chain: crop to media, bleed to crop, and trim to the art
        // box. Trim has no further default, so a page with neither TrimBox nor ArtBox is reported.
        const std::optional<PageBox> crop = dict_get_rect(*page, "CropBox") ? dict_get_rect(*page, "CropBox") : media;
        const std::optional<PageBox> bleed = dict_get_rect(*page, "BleedBox") ? dict_get_rect(*page, "BleedBox") : crop;
        const std::optional<PageBox> trim = dict_get_rect(*page, "TrimBox") ? dict_get_rect(*page, "TrimBox")
                                                                             : dict_get_rect(*page, "ArtBox");
        // The boxes must nest as trim in bleed in crop in media. Having both TrimBox and ArtBox is
        // an error even when they nest correctly.
        if (!media || !trim || !crop || !inside(*crop, *media) || !bleed || !inside(*bleed, *crop) ||
            !inside(*trim, *bleed) || (page->contains("TrimBox") && page->contains("ArtBox"))) {
            bad_boxes = true;
        }
        // Skips only the annotation search once one was found; the box checks above still run for
        // the later pages.
        if (annotation_in_print_area) continue;
        const pr::PdfObject* annots = resolve_once(objects, page->get("Annots"));
        const pr::PdfArray* list = annots == nullptr ? nullptr : annots->if_array();
        if (list == nullptr) continue;
        for (const pr::PdfObject& item : *list) {
            const pr::PdfObject* annotation = resolve_once(objects, &item);
            const pr::PdfDictionary* dict = annotation == nullptr ? nullptr : annotation->if_dictionary();
            const std::optional<PageBox> rect = dict == nullptr ? std::nullopt : dict_get_rect(*dict, "Rect");
            // An annotation without a readable rectangle, or on a page without a bleed box, cannot
            // be shown to lie outside the print area and so counts as inside it.
            if (!rect || !bleed || !strictly_outside(*rect, *bleed)) {
                annotation_in_print_area = true;
                break;
            }
        }
    }
    if (bad_boxes) push("invalid_page_boxes");
    if (annotation_in_print_area) push("annotation_in_print_area");

    // Findings come out in byte order, not in the order of the checks, so uppercase sorts first:
    // pdfx_invalid_ModifyDate comes before pdfx_invalid_page_boxes.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    report.findings = std::move(found);
    return report;
}

}  // namespace quirewell::pdf_inspect
