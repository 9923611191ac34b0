#pragma once

// The text of one page of an existing PDF as chunks in content-stream order, cut where the font changes. The
// page-text report and the reading-order trace of PDF files are built from these chunks. Positioning operators
// never add spaces or line breaks: the chunks say in which order a reader meets the text, not where it stands.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "pdf_raster/resources.h"
#include "pdf_reader/pdf_document.h"

namespace quirewell::pdf_raster {

// One chunk's text (UTF-8, untrimmed), or the error that ended the page.
using PageTextItem = std::variant<std::string, pdf_reader::PdfError>;

// The chunks of page `page_number` (from 1, in the order of PdfDocument::page_ids). Never fails as a whole: a
// page that cannot be read gives exactly one error item and no texts ("page N not found", "text extraction
// failed: …", or the page content's own error).
std::vector<PageTextItem> extract_page_text_chunks(const pdf_reader::PdfDocument& document,
                                                   std::uint32_t page_number);
// The same for a page already looked up in PdfDocument::page_ids (a walk over every page numbers them once,
// where asking by number would walk the page tree again for each page), with the embedded font programs kept
// in `programs` across the pages of one document.
std::vector<PageTextItem> page_text_chunks(const pdf_reader::PdfDocument& document, pdf_reader::PdfObjectId page,
                                           FontProgramCache& programs);

}  // namespace quirewell::pdf_raster
