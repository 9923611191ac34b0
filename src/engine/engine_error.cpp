#include "engine/engine_error.h"

#include <cstring>

namespace quirewell::engine {
namespace {

constexpr std::string_view kProfileNames[kPdfProfileCount] = {
    "none",   "pdfa1a", "pdfa1b", "pdfa2a", "pdfa2b", "pdfa2u", "pdfa3a",  "pdfa3b",  "pdfa3u", "pdfa4",
    "pdfa4e", "pdfa4f", "pdfx4",  "pdfua1", "pdfua2", "pdfvt1", "wtpdf1r", "wtpdf1a", "tagged",
};

}  // namespace

std::string engine_error_display(const EngineError& error) {
    switch (error.kind) {
        case EngineError::Kind::NoPageTemplate: return "no page template available";
        case EngineError::Kind::FlowableTooLarge: return "flowable cannot fit on any page: " + error.text;
        case EngineError::Kind::NoDocuments: return "no documents provided to merge";
        case EngineError::Kind::InconsistentPageSizes: return "documents have inconsistent page sizes";
        case EngineError::Kind::InvalidConfiguration: return "invalid configuration: " + error.text;
        case EngineError::Kind::AssetError: return "asset error: " + error.text;
        case EngineError::Kind::Cancelled: return "operation cancelled";
        case EngineError::Kind::Io: return "io error: " + error.text;
    }
    return "io error: " + error.text;
}

core::Error engine_error_to_error(const EngineError& error) { return core::Error::value(engine_error_display(error)); }

std::string system_error_text(int errnum) {
    // strerror_r in its GNU form may return a static string instead of filling the buffer.
    char buffer[256] = {};
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    return std::string(strerror_r(errnum, buffer, sizeof buffer));
#else
    if (strerror_r(errnum, buffer, sizeof buffer) != 0) return "Unknown error " + std::to_string(errnum);
    return std::string(buffer);
#endif
}

EngineError io_error_from_errno(int errnum) { return EngineError::io(system_error_text(errnum)); }

std::string_view pdf_profile_name(PdfProfile profile) { return kProfileNames[static_cast<int>(profile)]; }

std::string pdf_profile_name_list() {
    std::string out;
    for (int i = 0; i < kPdfProfileCount; ++i) {
        if (i > 0) out += ", ";
        out += kProfileNames[i];
    }
    return out;
}

std::string image_decode_error_display(const ImageDecodeError& error) {
    return "invalid image at byte " + std::to_string(error.offset) + ": " + error.message;
}

}  // namespace quirewell::engine
