#pragma once

// TextFonts: what text painting asks of the fonts a run of text is set in. The layout's font fallback answers
// (it chose the fonts when it measured the line), so decoration painting finds the ink of the very glyphs the
// line shows without knowing how fallback chains are built or cached.

#include <string_view>
#include <vector>

#include "core/pt.h"
#include "core/text_style.h"
#include "font/fallback.h"
#include "font/registry.h"

namespace quirewell::paint {

class TextFonts {
public:
    virtual ~TextFonts() = default;
    // The registry every font named below belongs to.
    virtual const font::FontRegistry& registry() const = 0;
    // The registered face of the style's primary font (the first of its fallback chain); null when it is none.
    virtual const font::RegisteredFont* primary_font(const core::TextStyle& style) const = 0;
    // The runs of `text` in the style, each in the font fallback sets it in, in text order.
    virtual std::vector<font::FontRun> font_runs(const core::TextStyle& style, std::string_view text) const = 0;
};

// The synthetic bold stroke width for a font size: max(size × 0.03125 in single precision, 0.25 pt).
core::Pt synthetic_bold_stroke_width(core::Pt font_size);

}  // namespace quirewell::paint
