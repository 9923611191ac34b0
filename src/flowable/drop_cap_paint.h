#pragma once

// A paragraph's drop cap: its text set in the cap's own style beside the first lines, its baseline on the
// baseline of the last line it spans, with an optional background rectangle as wide as the cap's inset. Placed
// here from the paragraph's line metrics and painted by the paint module (paint/drop_cap.h) once, for a
// horizontal paragraph, after the paragraph's opening markers and before its first line.

#include "core/canvas.h"
#include "core/pt.h"

namespace quirewell::flowable {

class Paragraph;

// The cap's baseline for a paragraph whose top (after its draw offsets) is y0: y0 + (lines spanned − 1) × the
// paragraph's line height + the paragraph's baseline in that line height. Never snapped.
core::Pt drop_cap_baseline(const Paragraph& paragraph, core::Pt y0);

// Draws the paragraph's drop cap at draw position x; nothing when it has none. Leaves the canvas's fill colour
// and font size at the paragraph style's.
void draw_drop_cap(const Paragraph& paragraph, core::Canvas& canvas, core::Pt x, core::Pt y0);

}  // namespace quirewell::flowable
