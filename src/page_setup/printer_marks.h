#pragma once

// Printer's marks: crop marks at the four corners and cross (registration) marks at the middles of the four sides,
// drawn into the bleed around the page box when an @page rule asks for them with `marks`. Every size derives from
// the bleed, so the marks scale with it; all of them sit in one artifact of subtype "Pagination".

#include "core/canvas.h"
#include "core/pt.h"
#include "paginate/page_template.h"

namespace quirewell::page_setup {

struct PrinterMarksPaint {
    paginate::PagePainter previous;  // run first; may be empty
    core::Pt bleed;                  // at least kMarksBleed
    core::Pt page_width;
    core::Pt page_height;
    bool crop = false;
    bool cross = false;
};

// Runs the previous painter, then draws the marks inside one saved state: black butt-capped mitred strokes, crop
// marks 0.75 pt wide from the bleed edge to half the bleed from the page box, cross marks (a circle and a
// crosshair) centred three quarters of the bleed outside the middle of each side. Never fails.
void paint_printer_marks(const PrinterMarksPaint& paint, core::Canvas& canvas, const paginate::PageContext& page);

// The painter that runs paint_printer_marks with `paint` (kept shared and unchanged).
paginate::PagePainter printer_marks_painter(PrinterMarksPaint paint);

}  // namespace quirewell::page_setup
