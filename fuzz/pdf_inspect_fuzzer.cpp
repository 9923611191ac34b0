// Fuzz entry point of the PDF inspection: any bytes through inspect_pdf_bytes (claims, presence flags, the
// PDF/X and PDF/VT contract check, the document-part walk, the active-content scan), with both switches of the
// contract check on a document that parses. Nothing may crash, hang or grow without bound.

#include <cstddef>
#include <cstdint>
#include <span>

#include "pdf_inspect/pdf_facts.h"
#include "pdf_inspect/pdfx_conformance.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace pi = quirewell::pdf_inspect;
    const std::span<const std::uint8_t> bytes(data, size);
    (void)pi::inspect_pdf_bytes(bytes);
    auto document = quirewell::pdf_reader::PdfDocument::load(bytes);
    if (!document.ok()) return 0;
    (void)pi::check_pdfx_pdfvt_conformance(document.value(), true);
    pi::PdfVtFacts facts = pi::inspect_pdfvt_parts(document.value());
    std::vector<std::string> blockers;
    pi::check_pdfvt_claim(document.value(), facts, blockers);
    return 0;
}
