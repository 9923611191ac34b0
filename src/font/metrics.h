#pragma once

// Metrics of a registered font at a size: ascent and descent for line layout, and the x-height, cap height
// and zero advance behind the CSS units ex, cap and ch. An unregistered family gives nothing; callers then use
// their own defaults.

#include <optional>
#include <string_view>
#include <utility>

#include "core/pt.h"

namespace quirewell::font {

class FontRegistry;

struct FontMetrics {
    core::Pt x_height, zero_advance, cap_height;
};

// x-height (OS/2 sxHeight, else the top of "x" rounded up to a CSS pixel, else half the size), zero advance
// (the measured width of "0") and cap height (OS/2 sCapHeight, else the top of "H" rounded to a CSS pixel,
// else the summary's cap height, else 0.7 × size) at `size`; nothing for an unregistered family.
std::optional<FontMetrics> font_metrics_for_units(const FontRegistry& registry, std::string_view family,
                                                  core::Pt size);

// (ascent, descent) at `size`: size × hhea/OS/2 ascent (and the negated descent, never below 0) / unitsPerEm;
// nothing when the family is not registered or its ascent is below 1 unit.
std::optional<std::pair<core::Pt, core::Pt>> font_ascent_descent_at_size(const FontRegistry& registry,
                                                                         std::string_view family, core::Pt size);

}  // namespace quirewell::font
