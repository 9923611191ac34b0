/*
 * Strokes crop and cross marks over whatever an earlier painter put on the page. The painter built
 * here holds the parameters in a shared callable and passes them, for each page it runs on, to the
 * drawing routine, which keeps nothing between calls. The page box has one corner at the origin,
 * so marks lie at negative coordinates or past its width and height.
 */
#include "page_setup/printer_marks.h"

#include <functional>
#include <memory>
#include <utility>

namespace quirewell::page_setup {

namespace {

using core::Pt;

}  // namespace

void paint_printer_marks(const PrinterMarksPaint& paint, core::Canvas& canvas, const paginate::PageContext& page) {
    // Runs before the state is saved, so the marks land on top of its output.
    if (paint.previous) (*paint.previous)(canvas, page);
    const Pt b = paint.bleed;
    const Pt w = paint.page_width;
    const Pt h = paint.page_height;
    const Pt half = core::pt_div_int(b, 2);
    const Pt quarter = core::pt_div_int(b, 4);
    const Pt offset = core::pt_mul_div(b, 3, 4);
    const Pt radius = core::pt_div_int(b, 8);
    const Pt circle_width = core::pt_div_int(b, 32);
    const Pt cross_width = core::pt_div_int(b, 16);
    const Pt mid_x = core::pt_div_int(w, 2);
    const Pt mid_y = core::pt_div_int(h, 2);
    // Control point distance that makes one cubic curve approximate a quarter circle; radius 0.75
    // gives about 0.414.
    const Pt k = core::pt_from_f32(core::pt_to_f32(radius) * 0.5522848f);
    // Only extends the current path; nothing shows until a stroke, which uses the line width set
    // by then.
    auto segment = [&](Pt x0, Pt y0, Pt x1, Pt y1) {
        canvas.move_to(x0, y0);
        canvas.line_to(x1, y1);
    };

    canvas.save_state();
    canvas.push(core::cmd::BeginArtifact{std::string("Pagination")});
    canvas.set_stroke_color(core::Color{0, 0, 0});
    canvas.set_line_cap(0);
    canvas.set_line_join(0);
    if (paint.crop) {
        canvas.set_line_width(core::pt_from_milli(750));
        segment(-b, Pt{}, -half, Pt{});
        segment(w + half, Pt{}, w + b, Pt{});
        segment(-b, h, -half, h);
        segment(w + half, h, w + b, h);
        segment(Pt{}, -b, Pt{}, -half);
        segment(Pt{}, h + half, Pt{}, h + b);
        segment(w, -b, w, -half);
        segment(w, h + half, w, h + b);
        canvas.stroke();
    }
    if (paint.cross) {
        struct Mark {
            Pt cx, cy;
            bool horizontal_side;  // on the top or bottom edge: the parallel line runs across
            Pt band_from_x, band_from_y, band_to_x, band_to_y;
        };
        const Mark marks[] = {
            {mid_x, -offset, true, mid_x, -b, mid_x, -half},
            {mid_x, h + offset, true, mid_x, h + half, mid_x, h + b},
            {-offset, mid_y, false, -b, mid_y, -half, mid_y},
            {w + offset, mid_y, false, w + half, mid_y, w + b, mid_y},
        };
        for (const Mark& m : marks) {
            const Pt r = radius;
            canvas.set_line_width(circle_width);
            canvas.move_to(m.cx + r, m.cy);
            canvas.curve_to(m.cx + r, m.cy + k, m.cx + k, m.cy + r, m.cx, m.cy + r);
            canvas.curve_to(m.cx - k, m.cy + r, m.cx - r, m.cy + k, m.cx - r, m.cy);
            canvas.curve_to(m.cx - r, m.cy - k, m.cx - k, m.cy - r, m.cx, m.cy - r);
            canvas.curve_to(m.cx + k, m.cy - r, m.cx + r, m.cy - k, m.cx + r, m.cy);
            canvas.close_path();
            canvas.stroke();
            // The circle is already stroked, since one path cannot mix two line widths.
            canvas.set_line_width(cross_width);
            if (m.horizontal_side) {
                segment(m.cx - quarter, m.cy, m.cx + quarter, m.cy);
            } else {
                segment(m.cx, m.cy - quarter, m.cx, m.cy + quarter);
            }
            segment(m.band_from_x, m.band_from_y, m.band_to_x, m.band_to_y);
            canvas.stroke();
        }
    }
    // Closed before the restore so that the artifact nests inside the saved state.
    canvas.push(core::cmd::EndMarkedContent{});
    canvas.restore_state();
}

paginate::PagePainter printer_marks_painter(PrinterMarksPaint paint) {
    return std::make_shared<const std::function<void(core::Canvas&, const paginate::PageContext&)>>(
        [paint = std::move(paint)](core::Canvas& canvas, const paginate::PageContext& page) {
            paint_printer_marks(paint, canvas, page);
        });
}

}  // namespace quirewell::page_setup
