#pragma once
// Small pure tests the element converters consult: the physical alignment of a block's last line, whether a box
// forms a stacking context, whether an image's box is bare enough to draw the image without a box, and the size
// an SVG viewBox attribute gives.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "core/css_length.h"
#include "core/pt.h"
#include "style/computed_style.h"

namespace quirewell::story {

// Whether a length is an absolute 0 (by CssLength equality; 0 % or 0 em are not).
bool is_absolute_zero(const core::CssLength& length);

// The last-line alignment codes; absence (255 where a byte is stored) means the last line follows text-align.
enum class LastLineAlign : std::uint8_t { Left = 0, Center = 1, Right = 2, Justify = 3 };
inline constexpr std::uint8_t kLastLineFollows = 0xFF;

// The physical alignment of the last line from text-align-last, text-align and direction; nothing when the last
// line follows text-align.
std::optional<LastLineAlign> last_line_alignment(const style::ComputedStyle& style);

// True when the box forms a stacking context: sticky or fixed position, a positioned box with a z-index, opacity
// below 0.999999, an individual transform, backdrop-filter, a transform list, perspective, isolation,
// mix-blend-mode, a backdrop root, or clip-path. A filter alone does not.
bool establishes_stacking_context(const style::ComputedStyle& style);

// True when an image element's box carries nothing but its size: `width` and `height` (the used lengths of the
// image) both absolute, no limits, no margins, paddings, borders, radii, backgrounds, clips, shadows, outline,
// transforms or isolation, and full opacity.
bool is_bare_image_box(const style::ComputedStyle& style, const core::CssLength& width,
                       const core::CssLength& height);

// The width and height in points of a viewBox attribute ("min-x min-y width height" in CSS pixels, separated by
// white space or commas; pieces that are not numbers are skipped). Nothing when absent, with fewer than four
// numbers, or when the width or height is not positive and finite.
std::optional<std::pair<core::Pt, core::Pt>> parse_viewbox(std::optional<std::string_view> text);

}  // namespace quirewell::story
