#pragma once

// Plan item geometry: the area a list of drawing commands covers on its page, as an estimate for the plan's
// records and placement metadata. It follows the current transform, paths, rectangles, images, forms, text, glyph
// runs and the layout's bbox facts (untransformed), and ignores clipping, stroke widths (except synthetic bold) and the
// contents of nested forms. All interpretation is in 32-bit floats, in page space (y downward).

#include <array>
#include <optional>

#include "core/draw_command.h"
#include "core/geometry.h"
#include "core/pt.h"

namespace quirewell::font {
class FontRegistry;
}

namespace quirewell::engine {

// [a, b, c, d, e, f]: maps (x, y) to (a x + c y + e, b x + d y + f).
using PlanMatrix = std::array<float, 6>;

// The page-space matrix of a Translate, CssTransformOrigin, Scale, Rotate or ConcatMatrix on a page of
// `page_height`; nothing for every other kind.
std::optional<PlanMatrix> transform_command_matrix(const core::DrawCommand& command, core::Pt page_height);

// The bounding box of what `commands` draw on a page of `page_height`; nothing when no command contributes.
// Text widths come from `fonts` (borrowed). Never fails.
std::optional<core::Rect> plan_item_bboxes(const core::CommandList& commands, core::Pt page_height,
                                           const font::FontRegistry& fonts);

}  // namespace quirewell::engine
