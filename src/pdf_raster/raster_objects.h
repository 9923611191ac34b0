#pragma once

// Small shared pieces of reading an existing PDF's pages: following references with the reader's one bounded
// resolver, the "pdf raster error: " error forms, and three value readers.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/result.h"
#include "pdf_reader/pdf_document.h"

namespace quirewell::pdf_raster {

// Errors of the page reading road; the engine reports them as invalid configuration.
using RasterResult = core::Result<const pdf_reader::PdfObject*, core::Error>;

// `object` followed through references (the reader's resolver, bounded at 256 hops, so a cycle ends with
// "PDF reference chain limit exceeded"); a failure is "pdf raster error: " + the reader's text.
RasterResult resolve_pdf_reference(const pdf_reader::PdfDocument& document, const pdf_reader::PdfObject& object);
// The same with the error dropped.
const pdf_reader::PdfObject* resolve_pdf_reference_or_none(const pdf_reader::PdfDocument& document,
                                                           const pdf_reader::PdfObject& object);
// "pdf raster error: " + the reader error's display text.
core::Error pdf_raster_error_from(const pdf_reader::PdfError& error);
// "pdf raster error: unsupported image xobject encoding".
core::Error unsupported_image_encoding_error();

// The value under the one-byte key S, never following a reference.
const pdf_reader::PdfObject* pdf_dict_find_s(const pdf_reader::PdfDictionary* dictionary);
// Every element of an array as a number (Integer or Real); nullopt for a non-array or any other element.
std::optional<std::vector<float>> pdf_number_array(const pdf_reader::PdfObject& object);
// Big-endian 16-bit units of an even, non-empty byte string; nullopt otherwise.
std::optional<std::vector<std::uint16_t>> utf16be_units(std::span<const std::uint8_t> bytes);
// A Real, or an Integer converted to the nearest float; nullopt for anything else.
std::optional<float> pdf_number(const pdf_reader::PdfObject& object);

}  // namespace quirewell::pdf_raster
