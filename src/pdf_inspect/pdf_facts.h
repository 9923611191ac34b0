#pragma once

// What an existing PDF file is and claims: its header version, pages, size and encryption, the conformance
// profiles it claims (PDF/A, PDF/UA, PDF/X-4, PDF/VT-1, WTPDF, tagged), presence flags, the reasons it falls
// short of what it claims (seed blockers), the PDF/X contract verdict and its PDF/VT document parts. The file is
// never changed, and once it parses nothing fails: every finding is a flag, a count or a code.
//
// Claims are byte searches over the raw file (an XMP packet in a compressed stream claims nothing). Presence
// flags are the raw searches or a key of a parsed dictionary, so files that keep their catalog and font
// descriptors in object streams report them too.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_inspect/pdf_vt_parts.h"
#include "pdf_reader/pdf_document.h"

namespace quirewell::pdf_inspect {

namespace pr = pdf_reader;

enum class PdfInspectCode : std::uint8_t { ParseFailed, EncryptedUnsupported, EmptyOrNoPages, IoError };

// "PDF_PARSE_FAILED", "PDF_ENCRYPTED_UNSUPPORTED", "PDF_EMPTY_OR_NO_PAGES" or "PDF_IO_ERROR".
std::string_view pdf_inspect_code_text(PdfInspectCode code);

struct PdfInspectError {
    PdfInspectCode code = PdfInspectCode::ParseFailed;
    std::string message;
    // "{code}: {message}".
    std::string display() const;
};

struct PdfFactWarning {
    std::string code;
    std::string message;
};

struct PdfFacts {
    std::string pdf_version;
    std::uint32_t page_count = 0;
    std::uint32_t file_size_bytes = 0;
    bool encrypted = false;
    std::vector<PdfFactWarning> warnings;  // produced empty; the reports still publish it
    std::vector<std::string> claims;       // sorted, each once
    bool metadata_present = false;
    bool output_intent_present = false;
    bool struct_tree_root_present = false;
    bool mark_info_present = false;
    bool lang_present = false;
    std::uint32_t embedded_font_count = 0;
    bool embedded_files_present = false;
    bool pdf_declaration_present = false;
    std::vector<std::string> seed_blockers;  // in production order
    std::optional<bool> pdfx_contract_valid;
    std::optional<std::string> document_timestamp;
    PdfVtFacts vt;
};

// Reads the regular file at `path` (PDF_IO_ERROR with the system's text otherwise) and inspects its bytes.
core::Result<PdfFacts, PdfInspectError> inspect_pdf_file(const std::string& path);
// Parses and inspects the bytes; PDF_PARSE_FAILED with the reader's display text when they do not parse.
core::Result<PdfFacts, PdfInspectError> inspect_pdf_bytes(std::span<const std::uint8_t> bytes);
// Every fact but the version, page count, size, encryption and warnings, from the raw bytes and their parse.
PdfFacts inspect_pdf_document(std::span<const std::uint8_t> bytes, const pr::PdfDocument& document);

// Why the file cannot serve for page composition: encrypted, then no pages. Empty when it can.
std::vector<PdfInspectCode> composition_issues(const PdfFacts& facts);

}  // namespace quirewell::pdf_inspect
