#pragma once

// Small readers shared by the PDF inspection, the document-part walk and the PDF/X checks: a dictionary reached
// through at most one reference, a page box, a quoted attribute value found by a byte search, the catalog's XMP
// packet, the text of a dictionary entry, XMP properties by namespace, and the PDF/X output intents. None of
// them fails: every problem gives an absent result.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_reader/pdf_document.h"
#include "pdf_reader/pdf_object.h"
#include "xml/xml_parser.h"

namespace quirewell::pdf_inspect {

namespace pr = pdf_reader;

// The namespaces of the XMP properties the inspection reads.
namespace xmp_ns {
inline constexpr std::string_view kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr std::string_view kDc = "http://purl.org/dc/elements/1.1/";
inline constexpr std::string_view kXmp = "http://ns.adobe.com/xap/1.0/";
inline constexpr std::string_view kXmpMM = "http://ns.adobe.com/xap/1.0/mm/";
inline constexpr std::string_view kPdf = "http://ns.adobe.com/pdf/1.3/";
inline constexpr std::string_view kPdfxid = "http://www.npes.org/pdfx/ns/id/";
inline constexpr std::string_view kPdfvtid = "http://www.npes.org/pdfvt/ns/id/";
}  // namespace xmp_ns

// A rectangle in PDF units: lower-left (x0, y0), upper-right (x1, y1).
struct PageBox {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// `value` itself, or the object one Reference names; nullptr for a dangling reference. A reference to a
// reference comes back as that second reference, which every caller then refuses as a value of the wrong kind.
const pr::PdfObject* resolve_once(const pr::PdfObjectMap& objects, const pr::PdfObject* value);

// The dictionary under `key`, directly or through one reference; nullptr when absent, dangling or another kind.
const pr::PdfDictionary* resolve_dict_entry(const pr::PdfObjectMap& objects, const pr::PdfDictionary& dict,
                                            std::string_view key);

// A direct array of four finite numbers with x0 < x1 and y0 < y1; anything else is absent (swapped corners too).
std::optional<PageBox> dict_get_rect(const pr::PdfDictionary& dict, std::string_view key);

// The quoted value right after the first occurrence of `needle` (either quote character, up to the same one),
// when it is valid UTF-8. Only the first occurrence is examined.
std::optional<std::string> find_quoted_value(std::span<const std::uint8_t> haystack, std::string_view needle);

// The decoded data of the catalog's Metadata stream (directly or through one reference); absent when there is
// no catalog, no stream or the data does not decode.
std::optional<std::vector<std::uint8_t>> catalog_metadata_bytes(const pr::PdfDocument& document);

// The text of the entry's direct value read as a PDF text string; absent for a missing key, another kind or a
// string that does not decode.
std::optional<std::string> dict_get_text(const pr::PdfDictionary& dict, std::string_view key);

// Whether a required-key lookup found a string of at least one byte (a reference is not followed).
bool is_nonempty_string_entry(const pr::PdfResult<const pr::PdfObject*>& lookup);

// The GTS_PDFX output intents of an OutputIntents value (through one reference): the array's elements, each
// through one reference, that are dictionaries whose S is the name GTS_PDFX, in array order. A missing value, a
// dangling reference or a non-array gives none.
std::vector<const pr::PdfDictionary*> pdfx_output_intents(const pr::PdfObjectMap& objects, const pr::PdfObject* value);
// The first of those among `items`; nullptr when there is none.
const pr::PdfDictionary* find_pdfx_output_intent(std::span<const pr::PdfObject> items, const pr::PdfObjectMap& objects);

// The text of the XMP property (namespace URI, local name) when the packet gives it exactly one value: attributes
// of that name on any element, and elements of that name with their text (for dc:title the x-default entries
// of its rdf:Alt). Names are matched through their xmlns declarations; unprefixed names never match. No
// packet, no value or several values give none.
std::optional<std::string> xmp_property_text(const xml::XmlDocument* packet, std::string_view namespace_uri,
                                             std::string_view local_name);

}  // namespace quirewell::pdf_inspect
