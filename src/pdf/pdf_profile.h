#pragma once

// The document-level options of the PDF writer and everything decided by the conformance profile alone: the
// profile names, the effective PDF version, the profile facts, the profile contract that runs before a single
// byte is written, and the output intent dictionary. The engine converts its constructor options into
// PdfDocumentOptions; the writer keeps the record whole for its lifetime.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.h"

namespace quirewell::pdf {

enum class PdfProfile {
    None, Pdfa1a, Pdfa1b, Pdfa2a, Pdfa2b, Pdfa2u, Pdfa3a, Pdfa3b, Pdfa3u, Pdfa4, Pdfa4e, Pdfa4f, Pdfx4,
    Pdfua1, Pdfua2, Pdfvt1, Wtpdf1r, Wtpdf1a, Tagged,
};
inline constexpr int kPdfProfileCount = 19;

enum class PdfVersion { V1_6, V1_7, V2_0 };

struct OutputIntent {
    std::vector<std::uint8_t> icc;
    std::string identifier;
    std::optional<std::string> info;
    std::uint8_t components = 3;
    friend bool operator==(const OutputIntent&, const OutputIntent&) = default;
};

// Document part metadata of PDF/VT: a value is text, integer, real, boolean, list or dictionary; dictionaries
// iterate in ascending byte order of their keys.
struct DpmValue;
using DpmMap = std::map<std::string, DpmValue>;
struct DpmValue {
    std::variant<std::string, std::int64_t, double, bool, std::vector<DpmValue>, DpmMap> value;
};

struct PdfVtDocument {
    std::string id;
    DpmMap metadata;
};
struct PdfVtRecord {
    std::string id;
    DpmMap metadata;
    std::vector<PdfVtDocument> documents;
};
struct PdfVtJob {
    std::string id;
    DpmMap metadata;
    std::vector<PdfVtRecord> records;
};

struct PdfDocumentOptions {
    std::optional<OutputIntent> output_intent;
    std::optional<std::string> document_lang;
    std::optional<std::string> document_title;
    std::optional<std::string> document_timestamp;  // normalised "YYYY-MM-DDTHH:MM:SSZ"
    std::optional<PdfVtJob> pdf_vt_job;
    std::uint32_t compress_min_bytes = 128;      // shorter streams are never compressed
    bool reuse_identical_resources = false;      // share image XObjects by content
    bool embed_registered_fonts = false;         // registered fonts become composite Type0 fonts
    bool raster_switch = false;                  // handed to the form rasterisers
    bool text_shaping = true;                    // shape composite-font text, as measurement does
    bool cmyk = false;                           // colours written as DeviceCMYK
    bool compress_streams = true;
    bool compression_compact = false;            // effort 64 for queued pages instead of the throughput mode
    PdfVersion pdf_version = PdfVersion::V1_7;
    PdfProfile pdf_profile = PdfProfile::None;
};

// "none", "pdfa1a", ..., "tagged".
std::string_view pdf_profile_name(PdfProfile profile);
// "1.6", "1.7" or "2.0".
std::string_view pdf_version_text(PdfVersion version);

// The version a profile writes: pdfa4*, pdfua2 and wtpdf1* always write 2.0, pdfx4 and pdfvt1 always 1.6; the
// others keep the requested version.
PdfVersion effective_pdf_version(PdfProfile profile, PdfVersion requested);

// Profile facts.
bool profile_is_tagged(PdfProfile profile);            // marked content and a structure tree are written
bool profile_has_page_boxes(PdfProfile profile);       // pdfx4, pdfvt1
bool profile_has_pdf_declaration(PdfProfile profile);  // wtpdf1r, wtpdf1a
bool profile_requires_output_intent(PdfProfile profile);
bool profile_requires_embedded_fonts(PdfProfile profile);  // all but none and tagged
bool profile_hashes_output(PdfProfile profile);        // pdfx4, pdfvt1: a SHA-256 document identity
// pdfa1a, pdfa1b: PDF 1.4 based, so no transparency (soft masks, constant alpha below 1, blend modes other than
// Normal, transparency groups) and no OpenType font programs; fonts with CFF outlines are embedded as bare CFF.
bool profile_is_pdfa1(PdfProfile profile);

// The invalid-input error "PDF_PROFILE_CONTRACT_VIOLATION: " + the profile's name + ": " + reason.
core::Error profile_contract_violation(PdfProfile profile, std::string_view reason);
// The contract violation of a drawing that needs transparency under PDF/A-1; `feature` names what the document
// uses ("opacity 0.5", "blend mode Multiply", "an image with an alpha channel", ...).
core::Error transparency_forbidden(PdfProfile profile, std::string_view feature);

// True when every character is allowed by the XML 1.0 Char production (tab, LF, CR, U+0020..U+D7FF,
// U+E000..U+FFFD, U+10000..U+10FFFF); invalid UTF-8 is not allowed. The empty text is allowed.
bool is_xml10_text(std::string_view text);

// The profile contract over the options with the effective version, in the order of its rules; the first
// failure is returned as a ValueError carrying the rule's message. Beyond the base rules: PDF/A-1, -2, -3 and
// PDF/UA-1 refuse version 2.0, which their standards do not allow; title and language must be XML 1.0 text for
// every profile that writes an XMP packet; a written output intent's ICC profile must parse and match its
// component count under every profile that writes one. pdfx4 and pdfvt1 also need an intent whose component count
// is that of the device colours written (4 with color_space "cmyk", 3 otherwise).
core::Result<void> check_pdf_profile_contract(const PdfDocumentOptions& options);

// The PDF/VT job checks shared with the option reader; messages carry their "PDF_VT_JOB_INVALID: " prefix.
core::Result<void> validate_pdf_vt_job(const PdfVtJob& job);
// An invalid-input error "PDF_VT_JOB_INVALID: " + message.
core::Error pdf_vt_job_invalid(std::string_view message);

// The body of the /OutputIntent dictionary referring to the ICC stream object `icc_object`.
std::string format_output_intent(const OutputIntent& intent, std::uint32_t icc_object, PdfProfile profile);

}  // namespace quirewell::pdf
