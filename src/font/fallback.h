#pragma once

// Per-character font choice. split_font_runs picks a font for every character of a text (the style's chain
// first, then every registered font, then the primary) and cuts the text into runs that share a font;
// record_missing_glyphs fills the glyph report with the non-ASCII characters no registered font renders.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "font/glyph_report.h"
#include "font/standard_fonts.h"

namespace quirewell::font {

class FontRegistry;

struct FontRun {
    std::string text;  // the run's characters in text order
    SharedName font;   // a chain name as passed, or a registered font's primary name
};

using CodeRanges = std::shared_ptr<const std::vector<std::pair<std::uint32_t, std::uint32_t>>>;  // inclusive

struct RegisteredFont;

// Whether every character of a non-empty text is one of the font's fast-table characters (U+0020..U+00FF) that
// its cmap maps: such a text is one font run in that font whenever the font leads the chain without a range list.
bool registered_font_covers_text(const RegisteredFont& font, std::string_view text);

// A registered font covers what its cmap maps; a standard font name its WinAnsi repertoire; anything else
// nothing.
bool font_supports_char(const FontRegistry& registry, std::string_view name, std::uint32_t c);

// The runs of `text`: their texts concatenate to the input (invalid UTF-8 bytes become U+FFFD), none is empty,
// and neighbours never name equal fonts. `ranges` runs parallel to the chain (primary, then fallbacks) and
// restricts an entry to its code point ranges when present.
std::vector<FontRun> split_font_runs(const FontRegistry& registry, const SharedName& primary,
                                     std::span<const SharedName> fallbacks, std::span<const CodeRanges> ranges,
                                     std::string_view text);

// Adds the non-ASCII characters of `text` that neither a registered chain font nor any registered font covers.
// Records nothing when no chain entry is registered.
void record_missing_glyphs(const FontRegistry& registry, const SharedName& primary,
                           std::span<const SharedName> fallbacks, std::string_view text, GlyphReport& report);

}  // namespace quirewell::font
