// Options that name a mode or point at a resource: PDF profile, colour space, layout strategy, output intent,
// paginated-context ops, the document timestamp, and the profile contract check over the writer options.

#include "engine/options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "assets/base64.h"
#include "engine/limits.h"
#include "engine/text_util.h"
#include "icc/icc_profile.h"

namespace quirewell::engine {
namespace {

constexpr const char* kProfileTypeMessage =
    "pdf_profile must be a string like 'pdfua1', 'pdfua2', 'pdfa2a', 'pdfa2u', 'pdfa4', 'pdfa4e', 'pdfa4f', "
    "'pdfvt1', 'wtpdf1r', 'wtpdf1a', 'tagged', or 'pdfx4'";
constexpr const char* kTimestampMessage = "expected current, source-date-epoch, or YYYY-MM-DDTHH:MM:SSZ (UTC)";

// Reads a whole regular file of at most `limit` bytes, as font and asset files are read. The open does not
// block (a FIFO without a writer is refused at once, not waited for); a directory fails with the text of EISDIR,
// a FIFO, device or socket with "not a regular file (...)", a larger file with the text of EFBIG, and any other
// failure with the operating system's text.
core::Result<std::vector<std::uint8_t>> read_whole_file(const std::string& path, std::size_t limit) {
    if (path.find('\0') != std::string::npos) return core::Error::value(system_error_text(ENOENT));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return core::Error::value(system_error_text(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return core::Error::value(system_error_text(errno));
    if (S_ISDIR(info.st_mode)) return core::Error::value(system_error_text(EISDIR));
    if (!S_ISREG(info.st_mode)) {
        return core::Error::value(S_ISFIFO(info.st_mode) ? "not a regular file (a FIFO)"
                                                         : "not a regular file (a device or special file)");
    }
    if (static_cast<std::uint64_t>(info.st_size) > limit) return core::Error::value(system_error_text(EFBIG));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::uint8_t buffer[65536];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return core::Error::value(system_error_text(errno));
        }
        if (got == 0) break;
        // The file may grow while it is read: the limit holds for what is read, not only for the stat size.
        if (static_cast<std::size_t>(got) > limit - bytes.size()) return core::Error::value(system_error_text(EFBIG));
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
}

bool is_leap(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int days_in_month(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// Seconds since 1970 as "YYYY-MM-DDTHH:MM:SSZ"; fails past the year 9999.
core::Result<std::string> format_timestamp(std::uint64_t seconds) {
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
    while (days >= static_cast<std::uint64_t>(days_in_month(year, month))) {
        days -= days_in_month(year, month);
        ++month;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", year, month, static_cast<int>(days) + 1,
                  static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
    return std::string(text);
}

core::Result<std::string> read_source_date_epoch() {
    const char* raw = std::getenv("SOURCE_DATE_EPOCH");
    if (raw == nullptr) return core::Error::value("SOURCE_DATE_EPOCH is not set");
    const std::string_view text(raw);
    if (!all_ascii_digits(text)) return core::Error::value("SOURCE_DATE_EPOCH must be nonnegative integer seconds");
    std::uint64_t value = 0;
    for (char c : text) {
        if (__builtin_mul_overflow(value, 10u, &value) ||
            __builtin_add_overflow(value, static_cast<std::uint64_t>(c - '0'), &value)) {
            return core::Error::value("SOURCE_DATE_EPOCH is out of range");
        }
    }
    return format_timestamp(value);
}

int digits_at(std::string_view text, std::size_t pos, std::size_t count) {
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) value = value * 10 + (text[pos + i] - '0');
    return value;
}

}  // namespace

std::optional<PdfProfile> parse_pdf_profile_name(std::string_view text) {
    const std::string name = ascii_lower(trim_white_space(text));
    if (name.empty() || name == "none") return PdfProfile::None;
    struct Family {
        PdfProfile profile;
        std::string_view stem;  // for the five standard forms: "a1a" gives pdfa1a, pdfa-1a, pdfa_1a, pdf/a-1a, ...
    };
    static constexpr Family kFiveForm[] = {
        {PdfProfile::Pdfa1a, "a1a"}, {PdfProfile::Pdfa1b, "a1b"}, {PdfProfile::Pdfa2a, "a2a"},
        {PdfProfile::Pdfa2b, "a2b"}, {PdfProfile::Pdfa2u, "a2u"}, {PdfProfile::Pdfa3a, "a3a"},
        {PdfProfile::Pdfa3b, "a3b"}, {PdfProfile::Pdfa3u, "a3u"}, {PdfProfile::Pdfa4, "a4"},
        {PdfProfile::Pdfa4e, "a4e"}, {PdfProfile::Pdfa4f, "a4f"}, {PdfProfile::Pdfx4, "x4"},
    };
    for (const Family& f : kFiveForm) {
        const std::string letter(f.stem.substr(0, 1));
        const std::string rest(f.stem.substr(1));
        if (name == "pdf" + letter + rest || name == "pdf" + letter + "-" + rest || name == "pdf" + letter + "_" + rest ||
            name == "pdf/" + letter + "-" + rest || name == "pdf/" + letter + rest) {
            return f.profile;
        }
        if (f.profile == PdfProfile::Pdfa2b && (name == "a" || name == "pdfa" || name == "pdf/a")) return f.profile;
    }
    struct Alias {
        std::string_view name;
        PdfProfile profile;
    };
    static constexpr Alias kAliases[] = {
        {"pdfua1", PdfProfile::Pdfua1},    {"pdfua-1", PdfProfile::Pdfua1},   {"pdf/ua-1", PdfProfile::Pdfua1},
        {"ua", PdfProfile::Pdfua1},        {"pdfua", PdfProfile::Pdfua1},     {"pdf/ua", PdfProfile::Pdfua1},
        {"pdfua2", PdfProfile::Pdfua2},    {"pdfua-2", PdfProfile::Pdfua2},   {"pdf/ua-2", PdfProfile::Pdfua2},
        {"pdfvt1", PdfProfile::Pdfvt1},    {"pdfvt-1", PdfProfile::Pdfvt1},   {"pdf/vt-1", PdfProfile::Pdfvt1},
        {"vt", PdfProfile::Pdfvt1},        {"pdfvt", PdfProfile::Pdfvt1},     {"pdf/vt", PdfProfile::Pdfvt1},
        {"wtpdf1r", PdfProfile::Wtpdf1r},  {"wtpdf-1r", PdfProfile::Wtpdf1r}, {"wtpdf_1r", PdfProfile::Wtpdf1r},
        {"wt1r", PdfProfile::Wtpdf1r},     {"wt-1r", PdfProfile::Wtpdf1r},    {"wtpdf1a", PdfProfile::Wtpdf1a},
        {"wtpdf-1a", PdfProfile::Wtpdf1a}, {"wtpdf_1a", PdfProfile::Wtpdf1a}, {"wt1a", PdfProfile::Wtpdf1a},
        {"wt-1a", PdfProfile::Wtpdf1a},    {"tagged", PdfProfile::Tagged},
    };
    for (const Alias& a : kAliases) {
        if (a.name == name) return a.profile;
    }
    return std::nullopt;
}

core::Result<std::optional<PdfProfile>> parse_pdf_profile(const HostValue* value) {
    if (value == nullptr || value->is_none()) return std::optional<PdfProfile>{};
    if (!value->is_str()) return core::Error::value(kProfileTypeMessage);
    if (auto profile = parse_pdf_profile_name(value->text)) return std::optional<PdfProfile>{*profile};
    return core::Error::value("Invalid pdf_profile: " + value->text + ". Expected one of: " + pdf_profile_name_list());
}

core::Result<bool> parse_color_space(std::string_view text) {
    const std::string folded = ascii_lower(trim_white_space(text));
    if (folded == "rgb" || folded == "srgb") return false;
    if (folded == "cmyk") return true;
    return core::Error::value("unsupported color_space: " + std::string(text) + " (expected 'rgb' or 'cmyk')");
}

core::Result<LayoutStrategy> parse_layout_strategy(std::string_view text) {
    const std::string folded = ascii_lower(trim_white_space(text));
    if (folded == "eager") return LayoutStrategy::Eager;
    if (folded == "lazy") return LayoutStrategy::Lazy;
    return core::Error::value("invalid layout_strategy '" + std::string(text) + "' (expected 'eager' or 'lazy')");
}

core::Result<std::optional<OutputIntent>> parse_output_intent(const std::optional<std::string>& icc,
                                                              const std::optional<std::string>& identifier,
                                                              const std::optional<std::string>& info,
                                                              std::optional<std::uint8_t> components) {
    if (!components && !icc && !identifier && !info) return std::optional<OutputIntent>{};
    if (!icc) return core::Error::value("output intent parameters require output_intent_icc (path or data URI)");
    OutputIntent intent;
    const std::string& source = *icc;
    if (source.compare(0, 5, "data:") != 0) {
        auto bytes = read_whole_file(source, kMaxIccProfileBytes);
        if (!bytes) return core::Error::value("failed to read output_intent_icc path " + source + ": " + bytes.error().message);
        intent.icc = std::move(bytes.value());
    } else {
        const std::size_t comma = source.find(',');
        if (comma == std::string::npos) return core::Error::value("output_intent_icc data URI is missing payload");
        const std::string_view header = std::string_view(source).substr(0, comma);
        const std::string_view payload = std::string_view(source).substr(comma + 1);
        if (header.find("base64") != std::string_view::npos) {
            auto decoded = assets::base64_decode(payload);
            if (!decoded) {
                return core::Error::value("failed to decode base64 output_intent_icc data URI: " +
                                          decoded.error().to_string());
            }
            intent.icc = std::move(decoded.value());
        } else {
            intent.icc.assign(payload.begin(), payload.end());
        }
    }
    if (intent.icc.empty()) return core::Error::value("output_intent_icc resolved to empty bytes");
    intent.components = components.value_or(3);
    if (intent.components != 1 && intent.components != 3 && intent.components != 4) {
        return core::Error::value("output_intent_components must be one of 1, 3, or 4 (got " +
                                  std::to_string(intent.components) + ")");
    }
    // Keep the identifier text alive while the trimmed view into it is used.
    const std::string identifier_text = identifier.value_or("Custom");
    const std::string_view trimmed = trim_white_space(identifier_text);
    if (trimmed.empty()) return core::Error::value("output_intent_identifier cannot be empty");
    intent.identifier = std::string(trimmed);
    intent.info = info;
    return std::optional<OutputIntent>{std::move(intent)};
}

std::optional<PaginatedContextOp> parse_paginated_context_op(std::string_view text) {
    const std::string folded = ascii_lower(trim_white_space(text));
    if (folded.empty()) return std::nullopt;
    if (folded == "every") return PaginatedContextOp{PaginatedContextOp::Kind::Every, 0};
    if (folded == "count") return PaginatedContextOp{PaginatedContextOp::Kind::Count, 0};
    if (folded == "sum") return PaginatedContextOp{PaginatedContextOp::Kind::Sum, 2};
    if (folded.compare(0, 4, "sum:") == 0) {
        std::uint32_t scale = 0;
        // A sum is written with exactly `scale` fraction digits; scales beyond kMaxPageDataSumScale would ask for
        // gigabytes of zeros, so they are refused when the option is read.
        if (parse_plus_u32(trim_white_space(std::string_view(folded).substr(4)), scale) &&
            scale <= kMaxPageDataSumScale) {
            return PaginatedContextOp{PaginatedContextOp::Kind::Sum, scale};
        }
    }
    return std::nullopt;
}

core::Result<std::string> parse_document_timestamp(std::string_view text) {
    if (text == "current") {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
        if (seconds < 0) return core::Error::value("clock precedes the Unix epoch");
        return format_timestamp(static_cast<std::uint64_t>(seconds));
    }
    if (text == "source-date-epoch") return read_source_date_epoch();
    if (text.size() != 20) return core::Error::value(kTimestampMessage);
    for (std::size_t i = 0; i < 20; ++i) {
        const char c = text[i];
        const char expected = i == 4 || i == 7 ? '-' : i == 10 ? 'T' : i == 13 || i == 16 ? ':' : i == 19 ? 'Z' : 0;
        if (expected != 0 ? c != expected : (c < '0' || c > '9')) return core::Error::value(kTimestampMessage);
    }
    const int year = digits_at(text, 0, 4), month = digits_at(text, 5, 2), day = digits_at(text, 8, 2);
    const int hour = digits_at(text, 11, 2), minute = digits_at(text, 14, 2), second = digits_at(text, 17, 2);
    if (year == 0 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
        minute > 59 || second > 59) {
        return core::Error::value("invalid Gregorian calendar date or UTC time");
    }
    return std::string(text);
}

core::Result<void> check_pdf_profile_contract(const PdfWriterOptions& options) {
    PdfProfile profile = options.pdf_profile;
    if (options.pdf_vt_job) {
        if (profile != PdfProfile::Pdfvt1) {
            return core::Error::value("PDF_VT_JOB_INVALID: pdf_vt_job requires the pdfvt1 profile");
        }
        QW_TRY(validate_pdf_vt_job(*options.pdf_vt_job));
    } else {
        switch (profile) {
            case PdfProfile::None: case PdfProfile::Pdfua1: case PdfProfile::Pdfua2: case PdfProfile::Wtpdf1r:
            case PdfProfile::Wtpdf1a: case PdfProfile::Tagged:
                return {};
            default:
                break;
        }
    }
    const std::string name(pdf_profile_name(profile));
    if (!options.output_intent) return core::Error::value(name + " requires output_intent");
    const OutputIntent& intent = *options.output_intent;
    if (intent.icc.empty()) return core::Error::value(name + " output intent ICC profile cannot be empty");
    if (intent.components != 1 && intent.components != 3 && intent.components != 4) {
        return core::Error::value(name + " output intent n_components must be one of 1, 3, or 4 (got " +
                                  std::to_string(intent.components) + ")");
    }
    if (trim_white_space(intent.identifier).empty()) {
        return core::Error::value(name + " output intent identifier cannot be empty");
    }
    if (profile != PdfProfile::Pdfx4 && profile != PdfProfile::Pdfvt1) return {};
    const auto violation = [&](const char* reason) {
        return core::Error::value("PDF_PROFILE_CONTRACT_VIOLATION: " + name + ": " + reason);
    };
    auto icc_info = icc::parse_icc_profile(intent.icc);
    if (!icc_info) return violation(("ICC_PROFILE_INVALID: " + icc_info.error().message).c_str());
    if (icc_info.value().components != intent.components) {
        return violation("output_intent components do not match the ICC color space");
    }
    if (!options.document_title || trim_white_space(*options.document_title).empty()) {
        return violation("requires non-empty document title");
    }
    for (unsigned char c : *options.document_title) {
        if (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) return violation("document title contains characters forbidden in XML 1.0");
    }
    const std::string& title = *options.document_title;
    for (std::size_t i = 0; i + 2 < title.size(); ++i) {  // U+FFFE and U+FFFF are EF BF BE / EF BF BF
        if (static_cast<unsigned char>(title[i]) == 0xEF && static_cast<unsigned char>(title[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(title[i + 2]) == 0xBE || static_cast<unsigned char>(title[i + 2]) == 0xBF)) {
            return violation("document title contains characters forbidden in XML 1.0");
        }
    }
    if (!options.document_timestamp) {
        return violation("requires explicit document_timestamp (UTC date, current, or source-date-epoch)");
    }
    return {};
}

}  // namespace quirewell::engine
