#pragma once

// Drawing one child of an inline formatting context. Leaders are drawn through draw_in_box so that they align
// to the context's origin; every other child through its plain draw. While the child draws, the width of the
// line being drawn is published to the calling thread: glyph-run drawing takes it as the width of the text
// constraints it records for that child's runs. The value is per thread and nests in stack order.

#include <optional>

#include "flowable/flowable.h"

namespace quirewell::flowable {

// The calling thread's inline line extent: present only inside draw_inline_child.
std::optional<Pt> current_inline_line_extent();

// Publishes max(0, line_extent) as the thread's line extent, draws the child (draw_in_box with `origin` for a
// leader, draw otherwise), and puts the previous value back, also when the draw ends with an internal fault.
void draw_inline_child(const Flowable& child, Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h, Pt origin,
                       Pt line_extent);

}  // namespace quirewell::flowable
