/*
 * Turns timestamp options into normalised UTC text and derives PDF identifiers by hashing document
 * facts. The clock and the SOURCE_DATE_EPOCH value both end in format_timestamp, while a fixed
 * date is checked field by field and returned unchanged. Of the two identifier schemes,
 * pdf_document_id runs its own 64-bit hash over the facts, and derive_document_identity continues
 * a SHA-256 state handed in by the caller. No state is kept between calls, so equal inputs give
 * equal identifiers.
 */
#include "pdf_identity/pdf_identity.h"

#include <chrono>
#include <cstdio>

namespace quirewell::pdf_identity {
namespace {

constexpr const char* kTimestampMessage = "expected current, source-date-epoch, or YYYY-MM-DDTHH:MM:SSZ (UTC)";

bool is_leap(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// `month` must be 1 to 12, since it indexes the table unchecked. February 2000 gives 29 and
// February 1900 gives 28.
int days_in_month(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// The caller must already have checked that the `count` characters exist and are ASCII digits.
int digits_at(std::string_view text, std::size_t pos, std::size_t count) {
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) value = value * 10 + (text[pos + i] - '0');
    return value;
}

// The length prefix keeps neighbouring facts apart: "ab" then "c" hashes differently from "a" then
// "bc", and an empty fact still adds eight zero bytes.
void feed(audit_contract::Sha256State& state, std::span<const std::uint8_t> bytes) {
    std::uint8_t length[8];
    const std::uint64_t n = bytes.size();
    for (int i = 0; i < 8; ++i) length[i] = std::uint8_t(n >> (56 - 8 * i));
    audit_contract::sha256_update(state, length);
    audit_contract::sha256_update(state, bytes);
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::string_view default_document_date() { return "1970-01-01T00:00:00Z"; }

core::Result<std::string> format_timestamp(std::uint64_t seconds) {
    // The limit is the first second of the year 10000; it keeps the year at four digits and bounds
    // the year loop below.
    if (seconds >= 253402300800ull) return core::Error::value("timestamp must be within years 1970 through 9999");
    std::uint64_t days = seconds / 86400;
    const std::uint64_t rest = seconds % 86400;
    int year = 1970;
    while (true) {
        const int year_days = is_leap(year) ? 366 : 365;
        if (days < static_cast<std::uint64_t>(year_days)) break;
        days -= year_days;
        ++year;
    }
    int month = 1;
    // For 951782400 seconds, or 11016 days, the years 1970 to 1999 take 10957 days and leave 59.
    // January takes 31, and the remaining 28 is below February's 29, so the result is 2000-02-29.
    while (days >= static_cast<std::uint64_t>(days_in_month(year, month))) {
        days -= days_in_month(year, month);
        ++month;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", year, month, static_cast<int>(days) + 1,
                  static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
    return std::string(text);
}

core::Result<std::string> timestamp_from_source_date_epoch(const char* raw) {
    if (raw == nullptr) return core::Error::value("SOURCE_DATE_EPOCH is not set");
    const std::string_view text(raw);
    bool digits = !text.empty();
    for (char c : text) digits = digits && c >= '0' && c <= '9';
    if (!digits) return core::Error::value("SOURCE_DATE_EPOCH must be nonnegative integer seconds");
    std::uint64_t value = 0;
    for (char c : text) {
        // Both steps are checked because a long digit string would otherwise wrap round to a
        // plausible date. A value that fits in 64 bits but lies past the year 9999 is refused by
        // format_timestamp instead.
        if (__builtin_mul_overflow(value, 10u, &value) ||
            __builtin_add_overflow(value, static_cast<std::uint64_t>(c - '0'), &value)) {
            return core::Error::value("SOURCE_DATE_EPOCH is out of range");
        }
    }
    return format_timestamp(value);
}

core::Result<std::string> parse_document_timestamp(std::string_view text, const char* source_date_epoch) {
    if (text == "current") {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
        if (seconds < 0) return core::Error::value("clock precedes the Unix epoch");
        return format_timestamp(static_cast<std::uint64_t>(seconds));
    }
    if (text == "source-date-epoch") return timestamp_from_source_date_epoch(source_date_epoch);
    if (text.size() != 20) return core::Error::value(kTimestampMessage);
    for (std::size_t i = 0; i < 20; ++i) {
        const char c = text[i];
        // Zero marks a position that must hold a digit. The length test above is what makes
        // indexing up to 19 valid.
        const char expected = i == 4 || i == 7 ? '-' : i == 10 ? 'T' : i == 13 || i == 16 ? ':' : i == 19 ? 'Z' : 0;
        if (expected != 0 ? c != expected : (c < '0' || c > '9')) return core::Error::value(kTimestampMessage);
    }
    const int year = digits_at(text, 0, 4), month = digits_at(text, 5, 2), day = digits_at(text, 8, 2);
    const int hour = digits_at(text, 11, 2), minute = digits_at(text, 14, 2), second = digits_at(text, 17, 2);
    // The month tests must stay ahead of days_in_month, which would otherwise index outside its
    // table. Years 0001 to 1969 pass here although format_timestamp cannot produce them, and a
    // leap second (60) is refused.
    if (year == 0 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
        minute > 59 || second > 59) {
        return core::Error::value("invalid Gregorian calendar date or UTC time");
    }
    return std::string(text);
}

std::string pdf_date_from_digits(std::string_view date) {
    std::string out = "D:";
    // "2024-03-05T06:07:08Z" becomes "D:20240305060708Z": the input's own Z is dropped with the
    // punctuation and one is added back.
    for (char c : date) {
        if (c >= '0' && c <= '9') out.push_back(c);
    }
    out.push_back('Z');
    return out;
}

std::string pdf_document_id(std::string_view profile_name, std::string_view version, const std::optional<std::string>& lang,
                            const std::optional<std::string>& title, std::uint32_t page_count,
                            std::uint32_t highest_object, std::uint64_t xref_offset) {
    // Any fixed start works; this one is not the usual offset basis so the ids do not collide with plain FNV-1a.
    std::uint64_t state = 0x51756972'6557656Cull;
    auto byte = [&state](std::uint8_t b) { state = (state ^ b) * 0x100000001B3ull; };
    auto text = [&](std::string_view t) {
        for (char c : t) byte(static_cast<std::uint8_t>(c));
        // The byte 0xFF does not occur in valid UTF-8, so the separator cannot be mistaken for
        // part of such a text.
        byte(0xFF);
    };
    text(profile_name);
    text(version);
    if (lang) text(*lang);
    if (title) text(*title);
    text(std::to_string(page_count));
    text(std::to_string(highest_object));
    text(std::to_string(xref_offset));
    const std::uint64_t h1 = state;
    // The hash carries on from h1 rather than restarting, so the order of these steps fixes both
    // halves of the identifier.
    text("secondary");
    const std::uint64_t h2 = state;
    char out[40];
    std::snprintf(out, sizeof out, "%016llX%016llX", static_cast<unsigned long long>(h1),
                  static_cast<unsigned long long>(h2));
    return std::string(out, 32);
}

std::string identity_uuid(std::span<const std::uint8_t> digest) {
    // A digest shorter than 16 bytes leaves the remaining bytes zero.
    std::uint8_t b[16] = {};
    for (std::size_t i = 0; i < 16 && i < digest.size(); ++i) b[i] = digest[i];
    // The low four bits survive, so 0x3C becomes 0x8C; the next line keeps six bits, so 0xFF
    // becomes 0xBF.
    b[6] = std::uint8_t((b[6] & 0x0F) | 0x80);
    b[8] = std::uint8_t((b[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "uuid:";
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(kHex[b[i] >> 4]);
        out.push_back(kHex[b[i] & 0xF]);
    }
    return out;
}

PdfDocumentIdentity derive_document_identity(audit_contract::Sha256State state, const IdentityFacts& facts,
                                             std::string_view date) {
    // The order of the six facts is part of the result: swapping two calls would change the
    // identifiers of existing documents.
    feed(state, bytes_of(facts.profile_name));
    feed(state, bytes_of(facts.lang));
    feed(state, bytes_of(facts.title));
    feed(state, facts.icc);
    feed(state, bytes_of(facts.identifier));
    feed(state, bytes_of(facts.info));
    // Digest 1 is finished on a copy so that `state` can go on to digest 2. The `date` argument
    // enters after this point, so it affects the instance and trailer identifiers but not the
    // document identifier.
    audit_contract::Sha256State first = state;
    const auto digest1 = audit_contract::sha256_finalize(first);
    audit_contract::sha256_update(state, bytes_of(date));
    audit_contract::sha256_update(state, bytes_of("quirewell-pdf-instance-v1"));
    const auto digest2 = audit_contract::sha256_finalize(state);
    PdfDocumentIdentity identity;
    identity.date = std::string(date);
    identity.document_id = identity_uuid(digest1);
    identity.instance_id = identity_uuid(digest2);
    // The trailer identifier uses the same 16 bytes as the instance identifier, but in upper case
    // and without the version and variant bits forced in.
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (int i = 0; i < 16; ++i) {
        identity.trailer_id.push_back(kHex[digest2[i] >> 4]);
        identity.trailer_id.push_back(kHex[digest2[i] & 0xF]);
    }
    return identity;
}

}  // namespace quirewell::pdf_identity
