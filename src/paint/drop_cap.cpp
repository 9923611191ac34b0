/*
 * Paints a drop cap's background and text inside a saved canvas state, then sets the colour and
 * size for the text that follows.
 */
#include "paint/drop_cap.h"

#include <algorithm>

namespace quirewell::paint {

using core::Pt;

void paint_drop_cap(core::Canvas& canvas, Pt x, const DropCapPaint& cap, core::Color after_color, Pt after_font_size,
                    DrawTextAt draw_text) {
    canvas.save_state();
    if (cap.background) {
        // The inner state confines the background's opacity, so the cap's text is not faded with
        // it.
        canvas.save_state();
        canvas.set_fill_color(*cap.background);
        if (cap.background_opacity < 1.0f) {
            const float o = std::max(cap.background_opacity, 0.0f);
            canvas.set_opacity(o, o);
        }
        canvas.fill_rect(x, cap.baseline - cap.ascent, cap.inset, cap.ascent + cap.descent);
        canvas.restore_state();
    }
    canvas.set_fill_color(cap.color);
    canvas.set_font_size(cap.font_size);
    draw_text(canvas, cap.text_x, cap.baseline - cap.font_size);
    canvas.restore_state();
    // Must follow the restore, which would otherwise undo both settings.
    canvas.set_fill_color(after_color);
    canvas.set_font_size(after_font_size);
}

}  // namespace quirewell::paint
