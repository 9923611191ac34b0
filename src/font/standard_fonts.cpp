/*
 * Maps font names onto the fourteen standard PDF fonts and chooses the face that a family, weight
 * and slant call for. Names are compared in the form normalize_font_name gives them, so lookup
 * keys are kept in lower case and results in PostScript spelling. resolve_font_variant asks the
 * registry for a matching face first, then the standard variants, then registered names with style
 * suffixes. record_font_fallback_reason notes on the canvas when the outcome differs from the
 * request.
 */
#include "font/standard_fonts.h"

#include <algorithm>
#include <array>
#include <optional>

#include "core/canvas.h"
#include "font/registry.h"
#include "font/standard_font_data.h"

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

// Folds the table name to lower case letter by letter while comparing, as the stored names keep
// their capitals: the T of Times-Roman matches t. The length test comes first and keeps m.name[i]
// in range. Null when no name matches.
const StandardFontMetrics* standard_font_metrics(std::string_view name) {
    const std::string n = normalize_font_name(name);
    for (const StandardFontMetrics& m : kStandardFontMetrics) {
        if (m.name.size() != n.size()) continue;
        bool equal = true;
        for (std::size_t i = 0; i < n.size() && equal; ++i) {
            const char c = m.name[i];
            equal = (c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) == n[i];
        }
        if (equal) return &m;
    }
    return nullptr;
}

// Gives the PostScript spelling of a standard font. The fonts' own names are tried before the
// aliases, so "arial" reaches the alias table and yields Helvetica. An unknown family yields
// nothing.
std::optional<std::string_view> standard_font_for_family(std::string_view family) {
    if (const StandardFontMetrics* m = standard_font_metrics(family)) return m->name;
    // The names documents use for the faces the standard fonts are metric twins of.
    static constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
        {"times", "Times-Roman"}, {"times new roman", "Times-Roman"}, {"timesnewroman", "Times-Roman"},
        {"arial", "Helvetica"},   {"courier new", "Courier"},          {"couriernew", "Courier"},
    };
    const std::string n = normalize_font_name(family);
    for (const auto& [alias, standard] : kAliases) {
        if (n == alias) return standard;
    }
    return std::nullopt;
}

// Compares `n` as given, so the caller must pass it in lower case. Codes below 256 pass without a
// search; higher ones rely on the ascending order of kWinAnsiExtra: 8364 is found, 8365 is not.
bool standard_font_covers(std::string_view n, std::uint32_t c) {
    const bool standard = n.starts_with("helvetica") || n.starts_with("times-") || n.starts_with("courier") ||
                          n == "zapfdingbats" || n == "symbol";
    if (!standard) return false;
    return c < 256 || std::binary_search(kWinAnsiExtra.begin(), kWinAnsiExtra.end(), c);
}

SharedName resolve_font_variant(const FontRegistry* registry, const SharedName& family_in, std::uint16_t weight,
                                bool italic) {
    SharedName family = family_in;
    // A registered family keeps its name, even one that is also an alias. Otherwise Arial becomes
    // Helvetica here, which lets the variant table below find it by its base name.
    if (family && (registry == nullptr || registry->lookup(*family) == nullptr)) {
        if (auto standard = standard_font_for_family(*family); standard && *standard != *family) {
            family = std::make_shared<const std::string>(*standard);
        }
    }
    if (registry != nullptr && family) {
        // A registered family: its faces are chosen by weight and slant, not by the order they came in.
        if (const auto index = registry->match_face(*family, weight, italic)) {
            // When the family name already leads to the chosen face, the caller's shared string
            // serves and no new one is made.
            if (registry->index_of(*family) == index) return family;
            return std::make_shared<const std::string>(registry->fonts()[*index].name);
        }
    }
    const bool bold = weight >= 700;
    if (!bold && !italic) return family;
    // A null family is treated as an empty name from here on; binding the temporary to the
    // reference keeps it alive to the end of the function.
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
        // The bases are the regular faces, so a family given as Helvetica-Bold matches no row and
        // is not styled a second time.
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
        // The closest style goes first: a bold italic request without such a face settles for a
        // bold one, then for an italic one.
        if (bold && italic) found = try_list(kBoldItalic);
        if (!found && bold) found = try_list(kBold);
        if (!found && italic) found = try_list(kItalic);
        if (found) return std::make_shared<const std::string>(std::move(*found));
    }
    return family;
}

// `resolved` is the face chosen for the request and `used` the one that supplied the glyphs. If
// they agree, the change came from choosing the face: Helvetica resolved to Helvetica-Bold gives
// "variant_resolution". If they differ, another font stepped in for glyphs. Nothing is written
// when all three names agree.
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
