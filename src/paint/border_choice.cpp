// The painter of a block box's borders, chosen once from its four sides: the uniform painters for alike sides,
// the side painters otherwise (clipped to the rounded ring, which rounds their straight quadrilaterals), and the
// opacity of a shared alpha below 1.

#include <cmath>
#include <string>

#include "paint/border_paint.h"
#include "paint/form_ops.h"
#include "paint/rounded_path.h"

namespace quirewell::paint {

namespace {

// The even-odd clip to the ring between the border box and the padding box, both with fine rounded corners.
void clip_to_border_ring(Canvas& canvas, const Rect& box, const SideWidths& widths, const CornerRadii& radii) {
    build_rounded_box_path(canvas, box.x, box.y, box.width, box.height, radii, CornerForm::Fine);
    const Pt iw = (box.width - widths.left) - widths.right;
    const Pt ih = (box.height - widths.top) - widths.bottom;
    if (iw > Pt{} && ih > Pt{}) {
        build_rounded_box_path(canvas, box.x + widths.left, box.y + widths.top, iw, ih,
                               shrink_corner_radii(radii, widths), CornerForm::Fine);
    }
    canvas.clip_path(true);
}

enum class Painter : std::uint8_t { UniformSolidRing, Uniform, UniformDouble, Ring3d, Sides };

void run(Canvas& canvas, Painter painter, const Rect& box, const BoxBorders& b, const CornerRadii& radii,
         bool rounded) {
    switch (painter) {
        case Painter::UniformSolidRing:
            paint_uniform_solid_border(canvas, box, b.widths, b.colors[0], radii);
            return;
        case Painter::Uniform:
            paint_uniform_border(canvas, box, b.widths.top, b.colors[0], b.styles[0], radii);
            return;
        case Painter::UniformDouble:
            paint_uniform_double_border(canvas, box, b.widths.top, b.colors[0], radii);
            return;
        case Painter::Ring3d:
            paint_border_ring(canvas, box, b.widths.top, b.colors[0], b.styles[0], radii);
            return;
        case Painter::Sides:
            break;
    }
    if (!rounded) {
        paint_border_sides(canvas, box, b.widths, b.colors, b.styles, std::nullopt);
        return;
    }
    canvas.save_state();
    clip_to_border_ring(canvas, box, b.widths, radii);
    paint_border_sides(canvas, box, b.widths, b.colors, b.styles, radii);
    canvas.restore_state();
}


}  // namespace

void paint_container_borders(Canvas& canvas, const Rect& box, const BoxBorders& b, const CornerRadii& radii) {
    const SideWidths& w = b.widths;
    if (w.top <= Pt{} && w.right <= Pt{} && w.bottom <= Pt{} && w.left <= Pt{}) return;
    const bool rounded = has_positive_radius(radii);
    bool shared = true;
    for (std::size_t s = 1; s < 4; ++s) shared = shared && std::fabs(b.alphas[0] - b.alphas[s]) <= 1e-6f;
    if (!shared) {
        if (rounded) {
            canvas.save_state();
            clip_to_border_ring(canvas, box, w, radii);
        }
        paint_box_borders(canvas, box, w, b.colors, b.alphas, b.styles,
                          rounded ? std::optional<CornerRadii>(radii) : std::nullopt);
        if (rounded) canvas.restore_state();
        return;
    }
    const float alpha = std::fmin(1.0f, std::fmax(0.0f, b.alphas[0]));
    // Fully transparent sides (`border: 1px solid transparent` is common) show nothing: record nothing for them
    // rather than paint at opacity 0.
    if (alpha <= 0.0f) return;
    const bool same_style = b.styles[0] == b.styles[1] && b.styles[0] == b.styles[2] && b.styles[0] == b.styles[3];
    const bool same_color = b.colors[0] == b.colors[1] && b.colors[0] == b.colors[2] && b.colors[0] == b.colors[3];
    const bool same_width = w.top == w.right && w.top == w.bottom && w.top == w.left;
    const BorderStyle style = b.styles[0];
    Painter painter = Painter::Sides;
    if (same_style && same_color) {
        if (style == BorderStyle::Solid && rounded) {
            painter = Painter::UniformSolidRing;
        } else if (style == BorderStyle::Solid && same_width) {
            painter = Painter::Uniform;
        } else if (same_width && rounded) {
            if (style == BorderStyle::Dotted || style == BorderStyle::Dashed) {
                painter = Painter::Uniform;
            } else if (style == BorderStyle::Double) {
                painter = Painter::UniformDouble;
            } else {
                painter = Painter::Ring3d;
            }
        }
    }
    if (alpha >= 1.0f) {
        run(canvas, painter, box, b, radii, rounded);
        return;
    }
    // The side painters lay pieces that overlap (full-length bands, corner squares, four clipped passes of a
    // ring); under one opacity their overlaps would blend twice and show darker corners. They paint opaque into
    // an isolated group drawn at the alpha. A single path or non-overlapping strokes take the opacity directly.
    if (painter != Painter::Sides && painter != Painter::Ring3d) {
        canvas.save_state();
        canvas.set_opacity(alpha, alpha);
        run(canvas, painter, box, b, radii, rounded);
        canvas.restore_state();
        return;
    }
    core::CommandList commands = record_form_commands(box.width, box.height, [&](Canvas& group) {
        const Rect local{Pt{}, Pt{}, box.width, box.height};
        clip_to_border_ring(group, local, w, radii);
        run(group, painter, local, b, radii, rounded);
    });
    std::string key = form_key("border-alpha", canvas, {box.x, box.y});
    canvas.define_isolated_form(key, box.width, box.height, std::move(commands));
    canvas.save_state();
    canvas.set_opacity(alpha, alpha);
    canvas.draw_form(box.x, box.y, box.width, box.height, std::move(key));
    canvas.restore_state();
}

}  // namespace quirewell::paint
