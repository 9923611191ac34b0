#include "engine/engine_error.h"

#include <cstring>

namespace quirewell::engine {
namespace {

constexpr std::string_view kProfileNames[kPdfProfileCount] = {
    "none",   "pdfa1a", "pdfa1b", "pdfa2a", "pdfa2b", "pdfa2u", "pdfa3a",  "pdfa3b",  "pdfa3u", "pdfa4",
    "pdfa4e", "pdfa4f", "pdfx4",  "pdfua1", "pdfua2", "pdfvt1", "wtpdf1r", "wtpdf1a", "tagged",
};

template <class... F>
struct Overload : F... {
    using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

std::string engine_error_display(const EngineError& error) {
    return std::visit(
        Overload{
            [](const NoPageTemplate&) { return std::string("no page template available"); },
            [](const FlowableTooLarge& e) { return "flowable cannot fit on any page: " + e.text; },
            [](const NoDocuments&) { return std::string("no documents provided to merge"); },
            [](const InconsistentPageSizes&) { return std::string("documents have inconsistent page sizes"); },
            [](const InvalidConfiguration& e) { return "invalid configuration: " + e.text; },
            [](const AssetError& e) { return "asset error: " + e.text; },
            [](const Cancelled&) { return std::string("operation cancelled"); },
            [](const IoError& e) { return "io error: " + e.text; },
        },
        error);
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

EngineError io_error_from_errno(int errnum) { return IoError{system_error_text(errnum)}; }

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
