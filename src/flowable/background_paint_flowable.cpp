// BackgroundPaintFlowable: a gradient in a fixed box.

#include "flowable/background_paint_flowable.h"

#include "paint/gradient_paint.h"

namespace quirewell::flowable {

using paint::paint_gradient;

// Clamping happens only here, so code that later assigns the public width or height must keep them
// non-negative; -5 passed in is stored as 0.
BackgroundPaintFlowable::BackgroundPaintFlowable(BreakProperties breaks, style::CssGradient gradient_value,
                                                 Pt width_value, Pt height_value,
                                                 std::optional<core::SharedText> role_value, bool visible_value,
                                                 core::BlendMode blend)
    : break_properties_value(std::move(breaks)),
      gradient(std::move(gradient_value)),
      width(core::pt_max(width_value, Pt{})),
      height(core::pt_max(height_value, Pt{})),
      role(std::move(role_value)),
      visible(visible_value),
      blend_mode(blend) {}

// The available size goes unused: the gradient fills the stored width and height, the same box
// wrap reports.
void BackgroundPaintFlowable::draw(Canvas& canvas, Pt x, Pt y, Pt, Pt) const {
    // Leaving before the tag opens keeps an empty tag out of the output; wrap ignores visibility,
    // so a hidden box still takes up its space.
    if (!visible) return;
    if (role) canvas.begin_tag(role->view(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, false);
    if (blend_mode != core::BlendMode::Normal) {
        // The saved state confines the blend mode to this gradient; without the restore, later
        // drawing would inherit it.
        canvas.save_state();
        canvas.set_blend_mode(blend_mode);  // records only a change
        paint_gradient(canvas, x, y, width, height, gradient);
        canvas.restore_state();
    } else {
        paint_gradient(canvas, x, y, width, height, gradient);
    }
    // Closed after the restore, so the saved state nests wholly inside the tag.
    if (role) canvas.end_tag();
}

}  // namespace quirewell::flowable
