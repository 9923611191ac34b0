#pragma once

// The rules the engine applies to its own PDF/X-4 (and, with the switch on, PDF/VT-1) output, checked on a read
// PDF file. Every rule the file breaks is a finding "pdfx_<code>"; the check never fails.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pdf_reader/pdf_document.h"

namespace quirewell::pdf_inspect {

namespace pr = pdf_reader;

struct PdfxConformanceReport {
    std::vector<std::string> findings;          // sorted bytewise, each text once
    std::optional<std::string> xmp_modify_date;  // xmp:ModifyDate as the packet holds it
};

PdfxConformanceReport check_pdfx_pdfvt_conformance(const pr::PdfDocument& document, bool pdfvt);

// Whether `object` holds active or external content: scripts, automatic actions, forms, embedded or external
// files, image proxies (DPM metadata is not searched). Anything nested deeper than 64 levels counts as such
// content. References are not followed.
bool scan_active_content(const pr::PdfObject& object, std::uint32_t depth);

}  // namespace quirewell::pdf_inspect
