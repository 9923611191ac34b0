#pragma once

// The corner geometry every box painter shares: CornerRadii (a horizontal and a vertical radius for each corner,
// top-left, top-right, bottom-right, bottom-left), SideWidths (four per-side lengths, top, right, bottom, left),
// the four radius offsets and the rectangles and radii of a box's border, padding and content edges.
//
// A corner's horizontal radius pairs with the width of the left or right side it touches, its vertical radius
// with the top or bottom side. Every offset is Pt arithmetic on whole thousandths and never gives a radius below
// zero; none of them reduces radii that overlap (the rounded-box path does that each time it draws). All
// functions here are pure and allocation-free.

#include <array>
#include <cstdint>

#include "core/geometry.h"
#include "core/pt.h"

namespace quirewell::paint {

using core::Pt;
using core::Rect;

struct CornerRadii {
    Pt top_left_x;
    Pt top_left_y;
    Pt top_right_x;
    Pt top_right_y;
    Pt bottom_right_x;
    Pt bottom_right_y;
    Pt bottom_left_x;
    Pt bottom_left_y;
    friend constexpr bool operator==(const CornerRadii&, const CornerRadii&) = default;
};

struct SideWidths {
    Pt top;
    Pt right;
    Pt bottom;
    Pt left;
    friend constexpr bool operator==(const SideWidths&, const SideWidths&) = default;
};

// The four lengths of an array in side order top, right, bottom, left.
constexpr SideWidths side_widths(const std::array<Pt, 4>& sides) { return {sides[0], sides[1], sides[2], sides[3]}; }
constexpr SideWidths even_sides(Pt d) { return {d, d, d, d}; }

// True when at least one of the eight radii is above zero (negative radii count as none).
bool has_positive_radius(const CornerRadii& radii);

// Each radius less the width of its paired side, at least 0: the radii of an inner edge.
CornerRadii shrink_corner_radii(const CornerRadii& radii, const SideWidths& widths);
// Each radius plus the amount of its paired side, at least 0: the radii of an outer edge.
CornerRadii grow_corner_radii(const CornerRadii& radii, const SideWidths& amounts);
// Every radius less one distance (a negative distance grows every radius, zero ones too), at least 0.
CornerRadii shrink_corner_radii_evenly(const CornerRadii& radii, Pt distance);
// Every radius plus one distance, at least 0.
CornerRadii grow_corner_radii_evenly(const CornerRadii& radii, Pt distance);

// The border (0), padding (1) or content box (any other value).
enum class BoxEdge : std::uint8_t { Border = 0, Padding = 1, Content = 2 };
constexpr BoxEdge box_edge_from_code(std::uint8_t code) {
    return code == 0 ? BoxEdge::Border : code == 1 ? BoxEdge::Padding : BoxEdge::Content;
}

// The rectangle of the chosen edge of the border box `box`: sizes clamped at 0, positions never. The content box
// is placed from the top and left borders and paddings and sized from the laid-out content size.
Rect box_edge_rect(BoxEdge edge, Rect box, const SideWidths& borders, Pt padding_top, Pt padding_left,
                   Pt content_width, Pt content_height);
// The radii of the same edge, derived from the border-edge radii (unreduced).
CornerRadii corner_radii_for_box(BoxEdge edge, const CornerRadii& radii, const SideWidths& borders,
                                 const SideWidths& paddings);

}  // namespace quirewell::paint
