#pragma once

// PDF/VT document parts of a read PDF file: the DPart tree under the catalog's DPartRoot walked depth first in
// document order, its shape checked against the page list, each node's DPM metadata converted, and, for files
// that claim PDF/VT, the XObject reuse hints and the PDF/VT modification date. Nothing here fails: malformed
// structure clears flags and omits records.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "pdf_reader/pdf_document.h"

namespace quirewell::pdf_inspect {

namespace pr = pdf_reader;

// A DPM metadata value. Map entries are in ascending byte order of their keys.
struct DpmValue {
    using List = std::vector<DpmValue>;
    using Map = std::vector<std::pair<std::string, DpmValue>>;
    std::variant<std::string, std::int64_t, double, bool, List, Map> value;
};

// One processed DPart node, in walk order.
struct PdfVtPart {
    std::uint32_t object_id = 0;
    std::uint32_t depth = 0;
    std::string name;                 // the node name list entry at `depth`, empty without one
    std::optional<std::string> id;    // metadata["Quirewell"]["ID"] when that is a text
    std::optional<std::uint32_t> first_page, last_page;  // 1-based, valid leaves only
    DpmValue::Map metadata;
};

struct PdfVtFacts {
    std::optional<std::uint32_t> pdfvt_record_level;
    bool dpart_root_present = false;
    bool dpart_present = false;
    bool page_dpart_present = false;
    bool pdfvt_dpart_root_node_valid = false;
    bool pdfvt_dpart_parent_valid = false;
    bool pdfvt_dpart_node_name_list_valid = false;
    bool pdfvt_dpart_leaf_valid = false;
    bool pdfvt_dpart_page_range_valid = false;
    bool pdfvt_dpart_graph_valid = false;
    bool pdfvt_dpm_valid = false;
    std::uint32_t pdfvt_record_count = 0;
    std::uint32_t pdfvt_document_count = 0;
    std::uint32_t pdfvt_dpm_node_count = 0;
    std::uint32_t pdfvt_reuse_hint_count = 0;
    std::uint32_t pdfvt_encapsulated_xobject_count = 0;
    std::optional<bool> pdfvt_mod_date_matches_xmp;
    std::optional<bool> pdfvt_reuse_hints_valid;
    std::vector<PdfVtPart> pdfvt_parts;
};

// The object a page's DPart entry references; absent when the page is missing or not a dictionary or DPart is
// missing or not a reference.
std::optional<pr::PdfObjectId> page_dpart_reference(const pr::PdfDocument& document, pr::PdfObjectId page);

// A PDF object as a DPM value: booleans, integers, finite reals, names and text strings, arrays and dictionaries
// with UTF-8 keys, at most 19 levels deep. Null, streams and references do not convert.
std::optional<DpmValue> convert_dpm_value(const pr::PdfObject& object, std::uint32_t depth);
// One dictionary entry of a DPM map at `depth` (the map's own level): the key must be valid UTF-8 and the value
// converts one level deeper. On failure `invalid` is set and nothing is returned.
std::optional<std::pair<std::string, DpmValue>> convert_dpm_dict_entry(const std::string& key,
                                                                       const pr::PdfObject& value,
                                                                       std::uint32_t depth, bool& invalid);

// The tree walk, run for every file: flags, counts and parts. The claim-dependent fields stay unset.
PdfVtFacts inspect_pdfvt_parts(const pr::PdfDocument& document);

// For files that claim PDF/VT: the reuse hints, the modification date against the XMP's, then the document-part
// blockers, appended to `blockers` in that order.
void check_pdfvt_claim(const pr::PdfDocument& document, PdfVtFacts& facts, std::vector<std::string>& blockers);

}  // namespace quirewell::pdf_inspect
