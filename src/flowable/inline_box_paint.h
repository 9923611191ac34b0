#pragma once

// The decorations of inline boxes: an inline element with a background, borders, padding or margins is not a
// flowable of its own (its words are items of the line among their neighbours); each item inside it points at
// the element's InlineBoxDecoration, whose parent is the enclosing decorated inline element. The line layout
// gives the element's start edge (margin, border, padding) room before its first item and its end edge after
// its last one (InlineItemBoxes::lead and trail), and every line paints, under its content, one fragment of each
// box it holds part of: from the leftmost to the rightmost of those items, as tall as the box's font content
// area plus its vertical padding and borders. A fragment draws its left border only where the box starts and
// its right border only where it ends (box-decoration-break: slice).

#include <array>
#include <cstddef>
#include <memory>
#include <span>

#include "flowable/inline_layout.h"
#include "paint/box_paint.h"

namespace quirewell::flowable {

struct InlineBoxDecoration {
    paint::BoxPaint paint;
    std::array<Pt, 4> borders{};   // top, right, bottom, left; resolved
    std::array<Pt, 4> paddings{};  // the same sides
    Pt margin_left;
    Pt margin_right;
    Pt font_ascent;   // the content area above the baseline
    Pt font_descent;  // and below it
    Pt offset_x;      // the box's own relative offset (position: relative), positive right
    Pt offset_y;      // and down
    bool paints = false;  // anything to paint (a background, a border, a shadow)
    // The enclosing decorated inline box; story building sets it once that element is converted.
    std::shared_ptr<const InlineBoxDecoration> parent;

    Pt start_edge() const { return margin_left + borders[3] + paddings[3]; }
    Pt end_edge() const { return margin_right + borders[1] + paddings[1]; }

    // The horizontal lengths given as fractions of the containing block's width (percentages of the left and
    // right padding and margins, a relative left or right offset in percent): resolved at the width the lines
    // are laid out at. The resolved fields above hold their values at width 0. Null for a box without any.
    struct WidthShares {
        core::CssLength padding_left, padding_right, margin_left, margin_right, offset_x;
        bool offset_from_right = false;  // offset_x is `right` (moves left)
    };
    std::shared_ptr<const WidthShares> shares;
    // The left and right padding, the start and end edges and the relative offset at containing width `w`.
    Pt padding_left_at(Pt w) const;
    Pt padding_right_at(Pt w) const;
    Pt start_edge_at(Pt w) const;
    Pt end_edge_at(Pt w) const;
    Pt offset_x_at(Pt w) const;
};

// The room before and after an item and its horizontal offset at containing width `w`: `lead`, `trail` and `dx`
// with the width-relative lengths of the boxes around it resolved (the plain fields when none has any).
Pt lead_at(const InlineItemBoxes& edges, Pt w);
Pt trail_at(const InlineItemBoxes& edges, Pt w);
Pt dx_at(const InlineItemBoxes& edges, Pt w);

// How many boxes around one item a line paints at most (the innermost ones): nested boxes beyond it are painted
// where fewer boxes surround their items, so a hostile nesting costs each item a bounded walk.
inline constexpr std::size_t kMaxPaintedInlineBoxDepth = 32;

// Whether any of `boxes` (one line's placed items) has an inline box around it.
bool line_has_inline_boxes(std::span<const InlineItem> items, std::span<const InlineBox> boxes);

// Paints the fragments of the inline boxes of one line, outer boxes first: `boxes` are the line's placed items in
// logical order (their x from the line's left at `x`), `baselines` the page position of each box's baseline.
// `containing_w` is the width percentages of the boxes' edges refer to.
void paint_inline_box_fragments(Canvas& canvas, std::span<const InlineItem> items, std::span<const InlineBox> boxes,
                                std::span<const Pt> baselines, Pt x, Pt containing_w);

}  // namespace quirewell::flowable
