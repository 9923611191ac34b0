#pragma once

// Reproducible document dates and file identifiers. The document date comes from the document_timestamp option
// ("current", "source-date-epoch" or a fixed "YYYY-MM-DDTHH:MM:SSZ"), normalised once; the trailer /ID is a
// digest of document facts, and files that keep a running SHA-256 of their output get a SHA-256 based identity
// (XMP document and instance ids, dates) instead of a random one.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "audit_contract/sha256.h"
#include "core/result.h"

namespace quirewell::pdf_identity {

// "1970-01-01T00:00:00Z", the date of every document without a timestamp option.
std::string_view default_document_date();

// "current" (the wall clock), "source-date-epoch" (the SOURCE_DATE_EPOCH variable, whose value the caller read
// from the environment and passes as `source_date_epoch`, null when unset) or exactly "YYYY-MM-DDTHH:MM:SSZ" with
// a valid Gregorian date and UTC time; the normalised text, or the parser's message.
core::Result<std::string> parse_document_timestamp(std::string_view text, const char* source_date_epoch = nullptr);
// Whole seconds since the Unix epoch as "YYYY-MM-DDTHH:MM:SSZ"; fails past the year 9999.
core::Result<std::string> format_timestamp(std::uint64_t seconds);
// The SOURCE_DATE_EPOCH variable as a normalised timestamp, from the value of the variable (null when unset).
core::Result<std::string> timestamp_from_source_date_epoch(const char* value);

// "D:" + every ASCII digit of the date text + "Z".
std::string pdf_date_from_digits(std::string_view date);

// The identifier of files without a SHA-256 identity: 64-bit FNV-1a over the facts (0xFF separators), then over
// "secondary"; 32 upper-case hexadecimal digits. Optional texts add nothing when absent, a separator when empty.
std::string pdf_document_id(std::string_view profile_name, std::string_view version, const std::optional<std::string>& lang,
                            const std::optional<std::string>& title, std::uint32_t page_count,
                            std::uint32_t highest_object, std::uint64_t xref_offset);

// "uuid:" + the first 16 digest bytes as a version-8, RFC 4122 variant UUID in lower-case hex.
std::string identity_uuid(std::span<const std::uint8_t> digest);

struct PdfDocumentIdentity {
    std::string date;
    std::string document_id;  // "uuid:..."
    std::string instance_id;  // "uuid:..."
    std::string trailer_id;   // 32 upper-case hex digits
};

// The identity from the running digest of the output so far: the six facts (each an 8-byte big-endian length
// and its bytes) finish digest 1; the date and "quirewell-pdf-instance-v1" then finish digest 2.
struct IdentityFacts {
    std::string_view profile_name, lang, title;
    std::span<const std::uint8_t> icc;
    std::string_view identifier, info;
};
PdfDocumentIdentity derive_document_identity(audit_contract::Sha256State state, const IdentityFacts& facts,
                                             std::string_view date);

}  // namespace quirewell::pdf_identity
