/*
 * Derives the rectangles and corner radii of a box's border, padding and content edges from its
 * border box. The shrink and grow functions all go through paired, which matches each radius with
 * a side and stops at zero. box_edge_rect and corner_radii_for_box take the same edge value, so
 * calling both with one edge gives a matching outline.
 */
#include "paint/corner_radii.h"

namespace quirewell::paint {

namespace {

using core::pt_add;
using core::pt_max;
using core::pt_sub;

Pt floor_zero(Pt v) { return pt_max(Pt{}, v); }

// Applies `op` to each radius with the amount of its paired side.
template <typename Op>
CornerRadii paired(const CornerRadii& r, const SideWidths& s, Op op) {
    // Horizontal radii go with the left or right side, vertical ones with the top or bottom. A 10
    // by 10 top-left corner shrunk by left 4 and top 12 becomes 6 by 0.
    return {floor_zero(op(r.top_left_x, s.left)),       floor_zero(op(r.top_left_y, s.top)),
            floor_zero(op(r.top_right_x, s.right)),     floor_zero(op(r.top_right_y, s.top)),
            floor_zero(op(r.bottom_right_x, s.right)),  floor_zero(op(r.bottom_right_y, s.bottom)),
            floor_zero(op(r.bottom_left_x, s.left)),    floor_zero(op(r.bottom_left_y, s.bottom))};
}

}  // namespace

// One positive component is enough, even if the corner's other component is 0.
bool has_positive_radius(const CornerRadii& r) {
    return r.top_left_x > Pt{} || r.top_left_y > Pt{} || r.top_right_x > Pt{} || r.top_right_y > Pt{} ||
           r.bottom_right_x > Pt{} || r.bottom_right_y > Pt{} || r.bottom_left_x > Pt{} || r.bottom_left_y > Pt{};
}

CornerRadii shrink_corner_radii(const CornerRadii& radii, const SideWidths& widths) {
    return paired(radii, widths, pt_sub);
}

CornerRadii grow_corner_radii(const CornerRadii& radii, const SideWidths& amounts) {
    return paired(radii, amounts, pt_add);
}

CornerRadii shrink_corner_radii_evenly(const CornerRadii& radii, Pt distance) {
    return paired(radii, even_sides(distance), pt_sub);
}

CornerRadii grow_corner_radii_evenly(const CornerRadii& radii, Pt distance) {
    return paired(radii, even_sides(distance), pt_add);
}

Rect box_edge_rect(BoxEdge edge, Rect box, const SideWidths& b, Pt padding_top, Pt padding_left, Pt content_width,
                   Pt content_height) {
    switch (edge) {
        case BoxEdge::Border:
            return Rect{box.x, box.y, floor_zero(box.width), floor_zero(box.height)};
        case BoxEdge::Padding:
            // Only the size is floored. Width 100 with borders 10 and 20 leaves 70; borders wider
            // than the box leave 0, yet the origin still moves by the left and top borders.
            return Rect{box.x + b.left, box.y + b.top, floor_zero((box.width - b.left) - b.right),
                        floor_zero((box.height - b.top) - b.bottom)};
        case BoxEdge::Content:
            break;
    }
    // The content size is the caller's, not worked out from the box; only the origin is derived.
    return Rect{(box.x + b.left) + padding_left, (box.y + b.top) + padding_top, floor_zero(content_width),
                floor_zero(content_height)};
}

CornerRadii corner_radii_for_box(BoxEdge edge, const CornerRadii& radii, const SideWidths& b, const SideWidths& p) {
    switch (edge) {
        case BoxEdge::Border:
            return radii;
        case BoxEdge::Padding:
            return shrink_corner_radii(radii, b);
        case BoxEdge::Content:
            break;
    }
    // Border and padding are added per side and then taken off once: radius 10 with border 4 and
    // padding 3 leaves 3.
    return shrink_corner_radii(radii, {b.top + p.top, b.right + p.right, b.bottom + p.bottom, b.left + p.left});
}

}  // namespace quirewell::paint
