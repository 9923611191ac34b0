#pragma once

// Font-relative lengths of a finished style: ex, ch, cap, lh and rlh turned into points once the element's font,
// size and line height are known, leaving percentages, em and rem for layout.

#include <optional>

#include "core/css_length.h"
#include "core/pt.h"
#include "style/computed_style.h"

namespace quirewell::font {
class FontRegistry;
}

namespace quirewell::style {

// The size of one of each font-relative unit for one style.
struct FontRelativeUnits {
    Pt x_height;          // 1ex
    Pt zero_advance;      // 1ch
    Pt cap_height;        // 1cap
    Pt line_height;       // 1lh
    Pt root_line_height;  // 1rlh
};

// The units of `style`: x-height, zero advance and cap height from the style's font when the registry knows it
// (else 0.5, 0.6 and 0.7 times the font size), the used line height and the root line height.
FontRelativeUnits font_relative_unit_context(const ComputedStyle& style, const font::FontRegistry* fonts);

// sum + ex, ch, cap, lh and rlh of `length` times their units, in that order: each term a single-precision
// product (a non-finite coefficient or product adds nothing), each addition on the thousandths grid, saturating.
Pt add_font_relative_terms(Pt sum, const core::FontRelativeLength& length, const FontRelativeUnits& units);

// A FontRelative length as the simplest other length: Absolute, Percent, Em, Rem or Calc. Anything else is
// returned unchanged.
CssLength reduce_font_relative_length(const FontRelativeUnits& units, const CssLength& length);

// Reduces the style's box lengths (sizes, margins, paddings, border widths, insets, text-indent, outline, flex
// basis, gaps, column rule width), a tab-size length and every custom property length. Lengths elsewhere keep
// their font-relative form for their own resolvers.
void resolve_font_relative_lengths(ComputedStyle& style, const font::FontRegistry* fonts);

// Points of a computed length where no percentage base exists: Absolute, Em, Rem and a Calc without a
// percentage; nothing for anything else.
std::optional<Pt> css_length_to_points(const CssLength& length, const ComputedStyle& style);

}  // namespace quirewell::style
