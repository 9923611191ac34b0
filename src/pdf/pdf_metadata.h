#pragma once

// The two self-descriptions of a finished file: the Info dictionary the trailer points to and the XMP packet the
// catalog points to, where the conformance claim of the profile lives.

#include <optional>
#include <string>
#include <string_view>

#include "pdf/pdf_profile.h"
#include "pdf_identity/pdf_identity.h"

namespace quirewell::pdf {

// & < > " ' escaped for XML text and attribute values; everything else copied.
std::string escape_xml_text(std::string_view text);

// "<< /Title ... /GTS_PDFXVersion ... /CreationDate ... >>" by the profile and identity.
std::string write_info_dict(const std::optional<std::string>& title, PdfProfile profile,
                            const std::optional<pdf_identity::PdfDocumentIdentity>& identity);

// The complete packet, or nothing for the profile none.
std::optional<std::string> write_xmp_packet(PdfProfile profile, PdfVersion version,
                                            const std::optional<std::string>& lang,
                                            const std::optional<std::string>& title, std::string_view date,
                                            const std::optional<pdf_identity::PdfDocumentIdentity>& identity);

// The namespace of structure types that ISO 32000-2 defines for PDF 2.0.
inline constexpr std::string_view kPdf2StructNamespace = "http://iso.org/pdf2/ssn";

}  // namespace quirewell::pdf
