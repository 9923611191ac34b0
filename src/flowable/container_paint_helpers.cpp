#include "flowable/container_paint_helpers.h"

#include <cmath>

#include "flowable/container_flowable.h"

namespace quirewell::flowable {

void begin_tag_without_mcid(Canvas& canvas, std::string_view role) {
    canvas.begin_tag(role, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true);
}

Rect fragment_clip_rect(const Canvas& canvas, const Rect& box) {
    Rect clip = box;
    if (clip.height <= core::pt_from_milli(1) || canvas.container_stack_b.empty()) return clip;
    const auto* area = dynamic_cast<const PageAreaRecord*>(canvas.container_stack_b.back().get());
    if (area == nullptr || area->rect.y <= Pt{} || area->rect.y != clip.y) return clip;
    const Pt hair = core::pt_from_milli(1);
    clip.y = clip.y + hair;
    clip.height = clip.height - hair;
    return clip;
}

void clip_box_rect(Canvas& canvas, Pt x, Pt y, Pt width, Pt height) {
    const Rect clip = fragment_clip_rect(canvas, Rect{x, y, width, height});
    canvas.clip_rect(clip.x, clip.y, clip.width, clip.height);
}

std::optional<Pt> uniform_double_border_line_inset(const BoxBorders& b) {
    const SideWidths& w = b.widths;
    if (!(w.top > Pt{}) || w.right != w.top || w.bottom != w.top || w.left != w.top) return std::nullopt;
    for (std::size_t s = 0; s < 4; ++s) {
        if (b.styles[s] != BorderStyle::Double || !(b.colors[s] == b.colors[0])) return std::nullopt;
        if (!(std::fabs(b.alphas[s] - b.alphas[0]) <= 1e-6f)) return std::nullopt;
    }
    if (!(b.alphas[0] >= 0.999999f) || is_no_color(b.colors[0])) return std::nullopt;
    return core::pt_div_f32(w.top, 6.0f);
}

}  // namespace quirewell::flowable
