#pragma once

// The fourteen standard PDF fonts beside the registered ones: which names are standard, which family a bold or
// italic style turns into, and why a run ended up in another font than the style asked for (two Meta records
// on the page's canvas, read back by the font resolution trace).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quirewell::core {
class Canvas;
}

namespace quirewell::font {

class FontRegistry;

using SharedName = std::shared_ptr<const std::string>;

struct StandardFontMetrics;

// The normalised name is exactly one of the fourteen standard font names.
bool is_standard_font_name(std::string_view name);

// The metrics of the standard font the name (normalised) is exactly, or nullptr.
const StandardFontMetrics* standard_font_metrics(std::string_view name);

// The standard font a family name stands for when no font of that name is registered: "Times" and "Times New
// Roman" give "Times-Roman", "Arial" gives "Helvetica", "Courier New" gives "Courier", and each of the fourteen
// names gives itself in its PostScript spelling; any other name gives nothing.
std::optional<std::string_view> standard_font_for_family(std::string_view family);

// The family to use for a weight (bold from 700) and slant. A family the registry does not hold that stands for
// a standard font (standard_font_for_family) is first replaced by that font. A registered family (faces that
// share a typographic family name) gives the face FontRegistry::match_face picks, by its primary name, or the
// family itself when that is the face the family name looks up. Otherwise: the standard variants of
// Helvetica, Times-Roman and Courier, else the first registered conventional variant name ("{} Bold",
// "{} Italic", ...), else the family itself (the same shared string when nothing was replaced).
SharedName resolve_font_variant(const FontRegistry* registry, const SharedName& family, std::uint16_t weight,
                                bool italic);

// Appends "font.requested_name" and "font.fallback_reason" Meta records unless requested, used and resolved
// are all equal.
void record_font_fallback_reason(core::Canvas& canvas, const FontRegistry& registry, std::string_view requested,
                                 std::string_view used, std::string_view resolved);

// A standard font's coverage: every code point below 256 and the 27 WinAnsi characters above it. Names are
// standard here when the normalised text begins with "helvetica", "times-" or "courier", or is exactly
// "zapfdingbats" or "symbol".
bool standard_font_covers(std::string_view normalised_name, std::uint32_t c);

}  // namespace quirewell::font
