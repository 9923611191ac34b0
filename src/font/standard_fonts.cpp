#include "font/standard_fonts.h"

#include <algorithm>
#include <array>
#include <optional>

#include "core/canvas.h"
#include "font/registry.h"

namespace quirewell::font {

namespace {

constexpr std::array<std::string_view, 14> kStandardNames = {
    "courier",     "courier-bold",   "courier-oblique", "courier-boldoblique", "helvetica",
    "helvetica-bold", "helvetica-oblique", "helvetica-boldoblique", "times-roman", "times-bold",
    "times-italic", "times-bolditalic", "symbol",      "zapfdingbats"};

// WinAnsiEncoding characters outside Latin-1, ascending.
constexpr std::array<std::uint32_t, 27> kWinAnsiExtra = {338,  339,  352,  353,  376,  381,  382,  402,  710,
                                                         732,  8211, 8212, 8216, 8217, 8218, 8220, 8221, 8222,
                                                         8224, 8225, 8226, 8230, 8240, 8249, 8250, 8364, 8482};

}  // namespace

bool is_standard_font_name(std::string_view name) {
    const std::string n = normalize_font_name(name);
    return std::find(kStandardNames.begin(), kStandardNames.end(), n) != kStandardNames.end();
}

bool standard_font_covers(std::string_view n, std::uint32_t c) {
    const bool standard = n.starts_with("helvetica") || n.starts_with("times-") || n.starts_with("courier") ||
                          n == "zapfdingbats" || n == "symbol";
    if (!standard) return false;
    return c < 256 || std::binary_search(kWinAnsiExtra.begin(), kWinAnsiExtra.end(), c);
}

SharedName resolve_font_variant(const FontRegistry* registry, const SharedName& family, std::uint16_t weight,
                                bool italic) {
    const bool bold = weight >= 700;
    if (!bold && !italic) return family;
    const std::string& text = family ? *family : std::string();
    const std::string n = normalize_font_name(text);
    struct Variants {
        std::string_view base, bold, italic, both;
    };
    static constexpr Variants kTable[] = {
        {"helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique"},
        {"times-roman", "Times-Bold", "Times-Italic", "Times-BoldItalic"},
        {"courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique"},
    };
    for (const Variants& v : kTable) {
        if (n == v.base) {
            const std::string_view pick = bold && italic ? v.both : bold ? v.bold : v.italic;
            return std::make_shared<const std::string>(pick);
        }
    }
    if (registry != nullptr) {
        static constexpr std::string_view kBoldItalic[] = {" Bold Italic", " BoldItalic", "-BoldItalic", " Italic Bold"};
        static constexpr std::string_view kBold[] = {" Bold", " SemiBold", " Semibold", "-Bold"};
        static constexpr std::string_view kItalic[] = {" Italic", " Oblique", "-Italic"};
        auto try_list = [&](std::span<const std::string_view> suffixes) -> std::optional<std::string> {
            for (std::string_view suffix : suffixes) {
                std::string candidate = text + std::string(suffix);
                if (registry->lookup(candidate) != nullptr) return candidate;
            }
            return std::nullopt;
        };
        std::optional<std::string> found;
        if (bold && italic) found = try_list(kBoldItalic);
        if (!found && bold) found = try_list(kBold);
        if (!found && italic) found = try_list(kItalic);
        if (found) return std::make_shared<const std::string>(std::move(*found));
    }
    return family;
}

void record_font_fallback_reason(core::Canvas& canvas, const FontRegistry& registry, std::string_view requested,
                                 std::string_view used, std::string_view resolved) {
    if (requested == used && used == resolved) return;
    canvas.meta_value("font.requested_name", std::string(requested));
    const bool known =
        requested == resolved || registry.lookup(requested) != nullptr || is_standard_font_name(requested);
    std::string_view reason;
    if (used == resolved) {
        reason = known ? "variant_resolution" : "unregistered_primary_fallback";
    } else {
        reason = known ? "glyph_fallback" : "unregistered_primary_glyph_fallback";
    }
    canvas.meta("font.fallback_reason", reason);
}

}  // namespace quirewell::font
