#pragma once

// PDF syntax for read objects, and the two walkers over object trees that pruning and renumbering use.
// The serialiser counts one nesting level per array and per dictionary, as the parser does, and stops at the
// same limit, so every object that loads can be written back.

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_reader/pdf_document.h"
#include "pdf_reader/pdf_object.h"

namespace quirewell::pdf_reader {

// Appends `object` at nesting `depth` (0 at top level). Fails with Parse "PDF serialization nesting limit
// exceeded" when a value would sit deeper than kMaxObjectNesting; what was appended before stays.
PdfResult<void> serialize_pdf_object(std::vector<std::uint8_t>& out, const PdfObject& object, std::uint32_t depth);
// "<<", " /Key value" per entry in key order, " " when there was an entry, ">>"; values at `depth`.
PdfResult<void> serialize_pdf_dictionary(std::vector<std::uint8_t>& out, const PdfDictionary& dict,
                                         std::uint32_t depth);
// "/" and the name's bytes, with # escapes for delimiters, '#' and bytes outside 0x21 to 0x7E.
void serialize_pdf_name(std::vector<std::uint8_t>& out, std::string_view name);
// A 32-bit real with seven decimals, trailing zeros and point removed, "-0" as "0", non-finite as "0".
std::string format_pdf_real(float value);

// Appends every reference inside `object` (arrays in order, dictionary and stream-dictionary values in key
// order) to the back of `queue`. Stream data is not looked at.
void collect_object_references(const PdfObject& object, std::deque<PdfObjectId>& queue);
// Replaces each reference that `map` holds by its mapped id; other references are kept or become null.
void remap_object_references(PdfObject& object, const std::map<PdfObjectId, PdfObjectId>& map,
                             UnmappedReference unmapped = UnmappedReference::Keep);

}  // namespace quirewell::pdf_reader
