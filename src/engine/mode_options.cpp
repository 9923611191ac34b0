// Options that name a mode or point at a resource: PDF profile, colour space, layout strategy, output intent,
// paginated-context ops.

#include "engine/options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/base64.h"
#include "engine/limits.h"
#include "core/text.h"
#include "engine/text_util.h"

namespace quirewell::engine {
namespace {

// Turns option texts into enum values, flags and small records, and reports what it cannot match
// as an error or an empty optional. The name parsers first trim Unicode white space and fold ASCII
// case, then compare against fixed words. A PDF profile passes through two layers: one sorts out
// absent, non-string and unknown host values, the other matches the text alone. The output intent
// is the one option here that may touch the file system, loading its ICC bytes from a path or
// taking them from a data URI. The parsers keep no state between calls, so their order does not
// matter.
constexpr const char* kProfileTypeMessage =
    "pdf_profile must be a string like 'pdfua1', 'pdfua2', 'pdfa2a', 'pdfa2u', 'pdfa4', 'pdfa4e', 'pdfa4f', "
    "'pdfvt1', 'wtpdf1r', 'wtpdf1a', 'tagged', or 'pdfx4'";

// Reads a whole regular file of at most `limit` bytes, as font and asset files are read. The open does not
// block (a FIFO without a writer is refused at once, not waited for); a directory fails with the text of EISDIR,
// a FIFO, device or socket with "not a regular file (...)", a larger file with the text of EFBIG, and any other
// failure with the operating system's text.
core::Result<std::vector<std::uint8_t>> read_whole_file(const std::string& path, std::size_t limit) {
    // c_str() ends at the first NUL for the system call, so without this check a path with an
    // embedded NUL would open a different, shorter path.
    if (path.find('\0') != std::string::npos) return core::Error::value("path contains a NUL byte");
    // O_CLOEXEC keeps the descriptor out of programs the process may start meanwhile; O_NOCTTY
    // keeps a terminal named by the path from becoming the controlling terminal before the type
    // check refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return core::Error::value(system_error_text(errno));
    // Closes the descriptor on each return below. It is declared after the failure check, so it
    // never holds -1, and the error returns build their text from errno before this destructor's
    // close can change it.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    // Asks the open descriptor, not the path, so the type and size belong to the very file that is
    // read even if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0) return core::Error::value(system_error_text(errno));
    if (S_ISDIR(info.st_mode)) return core::Error::value(system_error_text(EISDIR));
    if (!S_ISREG(info.st_mode)) {
        return core::Error::value(S_ISFIFO(info.st_mode) ? "not a regular file (a FIFO)"
                                                         : "not a regular file (a device or special file)");
    }
    // Refusing on the reported size comes before the reserve, which therefore never asks for more
    // than `limit` bytes.
    if (static_cast<std::uint64_t>(info.st_size) > limit) return core::Error::value(system_error_text(EFBIG));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::uint8_t buffer[65536];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            // A signal interrupted the read before it delivered data, so repeating it loses
            // nothing.
            if (errno == EINTR) continue;
            return core::Error::value(system_error_text(errno));
        }
        // End of file decides the length, not the stat size: a file that shrank meanwhile gives
        // fewer bytes and no error.
        if (got == 0) break;
        // The file may grow while it is read: the limit holds for what is read, not only for the stat size.
        if (static_cast<std::size_t>(got) > limit - bytes.size()) return core::Error::value(system_error_text(EFBIG));
        // Runs only after the check above, so bytes.size() never exceeds `limit` and the unsigned
        // subtraction there cannot wrap.
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
}

}  // namespace

std::optional<PdfProfile> parse_pdf_profile_name(std::string_view text) {
    const std::string name = core::ascii_lower(core::trim_unicode_white_space(text));
    // Blank text is a valid choice of no profile, distinct from the nullopt that reports an
    // unknown name.
    if (name.empty() || name == "none") return PdfProfile::None;
    struct Family {
        PdfProfile profile;
        std::string_view stem;  // for the five standard forms: "a1a" gives pdfa1a, pdfa-1a, pdfa_1a, pdf/a-1a, ...
    };
    // The first character of a stem is the family letter and the remainder the part and level; the
    // loop splits them there to place the separator.
    static constexpr Family kFiveForm[] = {
        {PdfProfile::Pdfa1a, "a1a"}, {PdfProfile::Pdfa1b, "a1b"}, {PdfProfile::Pdfa2a, "a2a"},
        {PdfProfile::Pdfa2b, "a2b"}, {PdfProfile::Pdfa2u, "a2u"}, {PdfProfile::Pdfa3a, "a3a"},
        {PdfProfile::Pdfa3b, "a3b"}, {PdfProfile::Pdfa3u, "a3u"}, {PdfProfile::Pdfa4, "a4"},
        {PdfProfile::Pdfa4e, "a4e"}, {PdfProfile::Pdfa4f, "a4f"}, {PdfProfile::Pdfx4, "x4"},
    };
    for (const Family& f : kFiveForm) {
        const std::string letter(f.stem.substr(0, 1));
        const std::string rest(f.stem.substr(1));
        // For the stem "x4" this accepts "pdfx4", "pdfx-4", "pdfx_4", "pdf/x-4" and "pdf/x4"; an
        // underscore after the slash form is not accepted.
        if (name == "pdf" + letter + rest || name == "pdf" + letter + "-" + rest || name == "pdf" + letter + "_" + rest ||
            name == "pdf/" + letter + "-" + rest || name == "pdf/" + letter + rest) {
            return f.profile;
        }
        // A bare family name selects PDF/A-2b. It cannot collide with the spellings above, since
        // each of those has a part number after the letter.
        if (f.profile == PdfProfile::Pdfa2b && (name == "a" || name == "pdfa" || name == "pdf/a")) return f.profile;
    }
    struct Alias {
        std::string_view name;
        PdfProfile profile;
    };
    // Names outside the five-form scheme, compared whole. Entries must be lower case, because the
    // input has already been folded.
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

// An empty optional means the option was not given, while the text "none" gives an optional
// holding PdfProfile::None, so a caller can tell "leave as is" from "switch off".
core::Result<std::optional<PdfProfile>> parse_pdf_profile(const HostValue* value) {
    if (value == nullptr || value->is_none()) return std::optional<PdfProfile>{};
    if (!value->is_str()) return core::Error::value(kProfileTypeMessage);
    if (auto profile = parse_pdf_profile_name(value->text)) return std::optional<PdfProfile>{*profile};
    return core::Error::value("Invalid pdf_profile: " + value->text + ". Expected one of: " + pdf_profile_name_list());
}

core::Result<bool> parse_color_space(std::string_view text) {
    const std::string folded = core::ascii_lower(core::trim_unicode_white_space(text));
    if (folded == "rgb" || folded == "srgb") return false;
    if (folded == "cmyk") return true;
    return core::Error::value("unsupported color_space: " + std::string(text) + " (expected 'rgb' or 'cmyk')");
}

// Blank text is an error here, unlike in the profile parser; " Lazy " is accepted, and the message
// quotes the text as given, before trimming and folding.
core::Result<LayoutStrategy> parse_layout_strategy(std::string_view text) {
    const std::string folded = core::ascii_lower(core::trim_unicode_white_space(text));
    if (folded == "eager") return LayoutStrategy::Eager;
    if (folded == "lazy") return LayoutStrategy::Lazy;
    return core::Error::value("invalid layout_strategy '" + std::string(text) + "' (expected 'eager' or 'lazy')");
}

core::Result<std::optional<OutputIntent>> parse_output_intent(const std::optional<std::string>& icc,
                                                              const std::optional<std::string>& identifier,
                                                              const std::optional<std::string>& info,
                                                              std::optional<std::uint8_t> components) {
    // A component count alone counts as a parameter, so giving 4 without an ICC source fails on
    // the next check instead of being ignored.
    if (!components && !icc && !identifier && !info) return std::optional<OutputIntent>{};
    if (!icc) return core::Error::value("output intent parameters require output_intent_icc (path or data URI)");
    OutputIntent intent;
    const std::string& source = *icc;
    // compare() clips to the length of a shorter string, so a source under five characters is
    // simply treated as a path. The prefix is case-sensitive: "DATA:" is a path too.
    if (source.compare(0, 5, "data:") != 0) {
        auto bytes = read_whole_file(source, kMaxIccProfileBytes);
        if (!bytes) return core::Error::value("failed to read output_intent_icc path " + source + ": " + bytes.error().message);
        intent.icc = std::move(bytes.value());
    } else {
        // The first comma ends the header; later commas belong to the payload.
        const std::size_t comma = source.find(',');
        if (comma == std::string::npos) return core::Error::value("output_intent_icc data URI is missing payload");
        const std::string_view header = std::string_view(source).substr(0, comma);
        const std::string_view payload = std::string_view(source).substr(comma + 1);
        if (header.find("base64") != std::string_view::npos) {
            auto decoded = core::base64_decode(payload);
            if (!decoded) {
                return core::Error::value("failed to decode base64 output_intent_icc data URI: " +
                                          decoded.error().to_string());
            }
            intent.icc = std::move(decoded.value());
        } else {
            intent.icc.assign(payload.begin(), payload.end());
        }
    }
    // Covers both sources: an empty file and a URI such as "data:," both end here.
    if (intent.icc.empty()) return core::Error::value("output_intent_icc resolved to empty bytes");
    // An absent count means 3. The count is checked against the permitted values but not against
    // the ICC bytes.
    intent.components = components.value_or(3);
    if (intent.components != 1 && intent.components != 3 && intent.components != 4) {
        return core::Error::value("output_intent_components must be one of 1, 3, or 4 (got " +
                                  std::to_string(intent.components) + ")");
    }
    // Keep the identifier text alive while the trimmed view into it is used.
    const std::string identifier_text = identifier.value_or("Custom");
    const std::string_view trimmed = core::trim_unicode_white_space(identifier_text);
    // "Custom" replaces only an absent identifier; one that is given but blank is refused.
    if (trimmed.empty()) return core::Error::value("output_intent_identifier cannot be empty");
    intent.identifier = std::string(trimmed);
    intent.info = info;
    return std::optional<OutputIntent>{std::move(intent)};
}

std::optional<PaginatedContextOp> parse_paginated_context_op(std::string_view text) {
    const std::string folded = core::ascii_lower(core::trim_unicode_white_space(text));
    if (folded.empty()) return std::nullopt;
    if (folded == "every") return PaginatedContextOp{PaginatedContextOp::Kind::Every, 0};
    if (folded == "count") return PaginatedContextOp{PaginatedContextOp::Kind::Count, 0};
    // A plain "sum" means two fraction digits, the same as "sum:2".
    if (folded == "sum") return PaginatedContextOp{PaginatedContextOp::Kind::Sum, 2};
    // The scale is trimmed on its own: " SUM: 3 " folds to "sum: 3", the part after the colon
    // becomes "3", and the result is Sum with scale 3.
    if (folded.compare(0, 4, "sum:") == 0) {
        std::uint32_t scale = 0;
        // A sum is written with exactly `scale` fraction digits; scales beyond kMaxPageDataSumScale would ask for
        // gigabytes of zeros, so they are refused when the option is read.
        if (parse_plus_u32(core::trim_unicode_white_space(std::string_view(folded).substr(4)), scale) &&
            scale <= kMaxPageDataSumScale) {
            return PaginatedContextOp{PaginatedContextOp::Kind::Sum, scale};
        }
    }
    // Unknown words, unreadable scales and scales over the limit all give the same empty result,
    // so the caller has to word the error.
    return std::nullopt;
}

}  // namespace quirewell::engine
