#pragma once

// The plain pieces of the font resolution trace: which fonts a document's text asked for and was drawn with (the
// pages walked with the forms they draw), and how each resolves for the PDF (registered font, standard font or
// the viewer's substitute) and for the raster preview (registered font, a host system font or nothing).

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/document.h"
#include "raster/system_fonts.h"

namespace quirewell::font {
class FontRegistry;
}

namespace quirewell::engine {

struct FontUsageKey {
    std::string requested_name;  // the pending "font.requested_name", else the current font
    std::string resolved_name;   // the current font
    std::optional<std::string> fallback_reason;
    // By requested, then resolved name (bytes), then reason (absent first).
    friend bool operator<(const FontUsageKey& a, const FontUsageKey& b) {
        return std::tie(a.requested_name, a.resolved_name, a.fallback_reason) <
               std::tie(b.requested_name, b.resolved_name, b.fallback_reason);
    }
};
struct FontUsage {
    std::optional<std::string> sample_text;
    std::uint32_t text_draw_count = 0;
    std::uint32_t transformed_text_draw_count = 0;
    std::uint32_t glyph_run_count = 0;
};
using FontUsageMap = std::map<FontUsageKey, FontUsage>;

// Adds the text draws and glyph runs of one page (forms drawn by reference walked in place, once per draw; a
// form that draws itself is not walked again) to `usage`.
void collect_font_usage(std::span<const core::DrawCommand> page, FontUsageMap& usage);

// The name trimmed of white space, then of leading and trailing double quotes, then of single quotes.
std::string_view clean_font_name(std::string_view name);
// One of the 14 standard PDF font names, ignoring ASCII case.
bool is_standard_pdf_font(std::string_view name);

// What the engine's registry knows of a font name.
struct RegisteredFontInfo {
    std::string family;            // the name it is registered under
    std::string source_identifier;  // its path or asset name
    std::optional<std::string> file_name;
    bool cff = false;
    std::string_view registered_as;  // "directory", "file", "bundle" or "bytes"
};
std::optional<RegisteredFontInfo> registered_font_info(const font::FontRegistry& registry, std::string_view name);

// The raster preview's host font for a family value: each candidate through the process cache (a cached failure
// counts as a miss), matched on the host when not cached and stored; nothing when no candidate matches.
std::optional<raster::RasterFontResolutionEntry> resolve_raster_trace_font(std::string_view family_value);

}  // namespace quirewell::engine
