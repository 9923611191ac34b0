/*
 * Works out a stroke width that follows the font size, 0.5 pt at 16 pt, with a 0.25 pt floor for
 * sizes up to 8 pt and non-finite products.
 */
#include "paint/text_fonts.h"

#include <cmath>

namespace quirewell::paint {

core::Pt synthetic_bold_stroke_width(core::Pt font_size) {
    const float product = core::pt_to_f32(font_size) * 0.03125f;
    const core::Pt floor = core::pt_from_milli(250);
    if (!std::isfinite(product)) return floor;
    return core::pt_max(core::pt_from_f32(product), floor);
}

}  // namespace quirewell::paint
