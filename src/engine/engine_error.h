#pragma once

// The engine's error value and the fixed texts that reach callers unchanged: EngineError with its display
// text, the canonical PdfProfile names and the image decoding error.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"
#include "pdf/pdf_profile.h"

namespace quirewell::engine {

// The engine's error: one of eight kinds, with a payload text for four of them. A kind plus a text (rather than
// a variant of payload types) keeps the value cheap to move through Result.
struct EngineError {
    enum class Kind {
        NoPageTemplate,
        FlowableTooLarge,       // text: what did not fit
        NoDocuments,
        InconsistentPageSizes,
        InvalidConfiguration,   // text: the rule that was broken
        AssetError,             // text: the asset failure
        Cancelled,
        Io,                     // text: the I/O failure's own text
    };
    Kind kind = Kind::NoPageTemplate;
    std::string text;

    static EngineError invalid_configuration(std::string t) { return {Kind::InvalidConfiguration, std::move(t)}; }
    static EngineError asset(std::string t) { return {Kind::AssetError, std::move(t)}; }
    static EngineError io(std::string t) { return {Kind::Io, std::move(t)}; }
    static EngineError flowable_too_large(std::string t) { return {Kind::FlowableTooLarge, std::move(t)}; }
    static EngineError no_documents() { return {Kind::NoDocuments, {}}; }
};

// The display text: "no page template available", "invalid configuration: " + text, "io error: " + text, ...
std::string engine_error_display(const EngineError& error);

// The boundary form of an engine error: a ValueError whose message is the display text. Cannot fail.
core::Error engine_error_to_error(const EngineError& error);

// "io error: " + the operating system's text for errno value `errnum`.
EngineError io_error_from_errno(int errnum);
// The operating system's text for errno value `errnum`, as the C library words it.
std::string system_error_text(int errnum);

// The profiles and their canonical names belong to the PDF writer.
using pdf::PdfProfile;
using pdf::kPdfProfileCount;
using pdf::pdf_profile_name;

// The nineteen canonical names joined by ", " in enumeration order.
std::string pdf_profile_name_list();

struct ImageDecodeError {
    std::string message;
    std::uint64_t offset = 0;
};
// "invalid image at byte " + offset + ": " + message.
std::string image_decode_error_display(const ImageDecodeError& error);

}  // namespace quirewell::engine
