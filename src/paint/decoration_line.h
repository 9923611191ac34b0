#pragma once

// Decoration line shapes: one underline, overline or line-through stroked in one of the five CSS
// text-decoration-style values, and the axis-aligned rectangle subpath that skip-ink clips and the border painters
// build their clip and fill paths from.
//
// Geometry is worked in the canvas's untransformed coordinates (y grows down the page) on whole thousandths of a
// point; points go through the canvas transform only when they are recorded, so under a rotation a wave turns with
// the text while dash lengths and line widths stay as computed. The line settings are recorded only on change
// (cap, width); SetDash is not tracked by the canvas and is recorded every time. Nothing here fills or fails.

#include "core/canvas.h"
#include "core/pt.h"
#include "core/text_style.h"

namespace quirewell::paint {

// The lengths a decoration style derives from its thickness t: each is t in single precision times a
// single-precision factor, rounded to thousandths, then raised to its minimum where it has one.
struct DecorationMetrics {
    core::Pt double_offset;  // 2 t, at least 1 pt: each line of a double decoration from the centre line
    core::Pt dot_length;     // 0.01 t, at least 0.01 pt
    core::Pt dot_gap;        // 2 t
    core::Pt dash_length;    // 3 t
    core::Pt dash_gap;       // 2 t
    core::Pt amplitude;      // 1.25 t, at least 1 pt
    core::Pt wavelength;     // 6 t, at least 6 pt
    core::Pt half_wave;      // half the wavelength
    core::Pt quarter_wave;   // half the half-wave
};
DecorationMetrics decoration_metrics(core::Pt thickness);

// Records MoveTo (x, y), LineTo (x + length, y), Stroke with whatever line settings the canvas has.
void stroke_horizontal_segment(core::Canvas& canvas, core::Pt x, core::Pt y, core::Pt length);

// Butt cap, solid dash, line width `width` (negative counts as 0), then the horizontal segment.
void stroke_solid_line(core::Canvas& canvas, core::Pt x, core::Pt y, core::Pt length, core::Pt width);

// One decoration line: y is the centre line (the middle of a double line, the axis of a wave), length runs in +x,
// thickness is every stroke's width. A thickness of 0 or less records nothing: such a line has no ink, and a
// zero-width dashed stroke would need the all-zero dash array PDF forbids. A wave of length 0 or less records
// nothing, and a wave is recorded only over the part of its length that can reach the page (a half-wave beyond
// either side of it at most), so a hostile length cannot ask for millions of curves. Afterwards the cap is butt,
// the width is the thickness and the last dash recorded is the solid one.
void draw_decoration_line(core::Canvas& canvas, core::TextDecorationStyle style, core::Pt x, core::Pt y,
                          core::Pt length, core::Pt thickness);

// Records the rectangle (x, y, width, height) as one closed subpath: MoveTo, three LineTo, ClosePath, each point
// through the canvas transform. Neither fills, strokes nor clips: callers add further subpaths, then their own
// ClipPath or fill.
void record_quad_path(core::Canvas& canvas, core::Pt x, core::Pt y, core::Pt width, core::Pt height);

}  // namespace quirewell::paint
