/*
 * Turns engine failures into the texts callers see. engine_error_display holds the wording for
 * each kind, and engine_error_to_error wraps its result as a core value error. An errno value
 * passes through system_error_text into an Io error, whose stored text has no prefix; "io error: "
 * is added only on display.
 */
#include "engine/engine_error.h"

#include <cstring>

namespace quirewell::engine {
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
    // Reached only for a kind outside the enumeration, which is then worded as an I/O error.
    return "io error: " + error.text;
}

core::Error engine_error_to_error(const EngineError& error) { return core::Error::value(engine_error_display(error)); }

std::string system_error_text(int errnum) {
    // strerror_r in its GNU form may return a static string instead of filling the buffer.
    char buffer[256] = {};
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    // This form returns the message pointer, so the result is read from there and not from buffer.
    return std::string(strerror_r(errnum, buffer, sizeof buffer));
#else
    // This form returns a status, and nonzero means no usable message, so the number itself is
    // reported.
    if (strerror_r(errnum, buffer, sizeof buffer) != 0) return "Unknown error " + std::to_string(errnum);
    return std::string(buffer);
#endif
}

EngineError io_error_from_errno(int errnum) { return EngineError::io(system_error_text(errnum)); }

std::string pdf_profile_name_list() {
    std::string out;
    // The cast needs the enumerators to run from 0 to kPdfProfileCount - 1 without gaps.
    for (int i = 0; i < kPdfProfileCount; ++i) {
        if (i > 0) out += ", ";
        out += pdf_profile_name(static_cast<PdfProfile>(i));
    }
    return out;
}

std::string image_decode_error_display(const ImageDecodeError& error) {
    return "invalid image at byte " + std::to_string(error.offset) + ": " + error.message;
}

}  // namespace quirewell::engine
