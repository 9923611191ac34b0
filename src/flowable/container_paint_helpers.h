#pragma once

// Small operations the block container's draw uses between the box painters: the group-only structure tag, the
// clip of a fragment that paints its part of a whole split box, and the inset of the background under a uniform
// double border.

#include <optional>
#include <string_view>

#include "core/canvas.h"
#include "paint/border_paint.h"

namespace quirewell::flowable {

// Records a BeginTag with the role that only groups other tagged content (no marked-content id is taken).
void begin_tag_without_mcid(Canvas& canvas, std::string_view role);

// The rectangle a fragment clips its whole-box decorations to: the fragment's border box, started 0.001 pt lower
// (and as much shorter) when it begins exactly at the top of the innermost page area below the page top, so the
// whole box's edge above the frame cannot bleed into it.
Rect fragment_clip_rect(const Canvas& canvas, const Rect& box);
// Canvas::clip_rect with fragment_clip_rect of the box.
void clip_box_rect(Canvas& canvas, Pt x, Pt y, Pt width, Pt height);

// A sixth of the border width when the four sides are Double, equally wide (above 0), opaque and of one colour
// (not the no-colour): the background colour then starts inside the outer line. Nothing otherwise.
std::optional<Pt> uniform_double_border_line_inset(const BoxBorders& borders);

}  // namespace quirewell::flowable
