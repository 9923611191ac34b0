// qw-probe paint-box: one page of boxes painted by the box painters alone (borders in every style, square and
// rounded, mixed sides, translucent sides, outlines), written as a PDF and, with --png DPI, rasterised by the
// engine's own rasteriser. Outside rasterisers of the PDF are the reference for the PNGs.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/canvas.h"
#include "paint/border_paint.h"
#include "paint/corner_radii.h"
#include "pdf/pdf_writer.h"
#include "probe.h"
#include "probe_page_png.h"

namespace {

namespace core = quirewell::core;
namespace paint = quirewell::paint;
namespace pdf = quirewell::pdf;
namespace probe = quirewell::probe;
using core::Pt;

Pt pt(double v) { return core::pt_from_f64(v); }

paint::CornerRadii even_radii(double r) {
    const Pt v = pt(r);
    return {v, v, v, v, v, v, v, v};
}

// Leaves the alphas at their defaults; a caller that wants translucent sides sets them on the
// result.
paint::BoxBorders uniform(double width, core::Color colour, paint::BorderStyle style) {
    paint::BoxBorders b;
    b.widths = paint::even_sides(pt(width));
    b.colors = {colour, colour, colour, colour};
    b.styles = {style, style, style, style};
    return b;
}

core::Document paint_box_document() {
    const Pt width = pt(612), height = pt(792);
    core::Canvas canvas(width, height);
    const core::Color blue{0.1f, 0.3f, 0.8f}, red{0.85f, 0.1f, 0.1f}, green{0.1f, 0.6f, 0.2f},
        grey{0.55f, 0.55f, 0.55f}, gold{0.9f, 0.7f, 0.1f};
    // The position in this list decides both place and colour. Eight entries fill two lines of
    // four; a ninth would start a third line at y 236 and run into the rounded boxes, which begin
    // at y 256.
    constexpr std::array<paint::BorderStyle, 8> kStyles{paint::BorderStyle::Solid,  paint::BorderStyle::Dotted,
                                                     paint::BorderStyle::Dashed, paint::BorderStyle::Double,
                                                     paint::BorderStyle::Groove, paint::BorderStyle::Ridge,
                                                     paint::BorderStyle::Inset,  paint::BorderStyle::Outset};
    // Two rows of the eight styles: square corners, then rounded ones.
    for (int row = 0; row < 2; ++row) {
        for (std::size_t i = 0; i < kStyles.size(); ++i) {
            // Four boxes to a line, and i / 4 is an integer division that picks the line. For row
            // 1 and i = 5 the box lands at x = 36 + 140 = 176 and y = 36 + 220 + 100 = 356.
            const core::Rect box{pt(36 + double(i % 4) * 140), pt(36 + double(row) * 220 + double(i / 4) * 100),
                                 pt(120), pt(80)};
            // The fill is painted first and stays square, so it shows through the gaps of broken
            // styles and, in the rounded row, outside the curved corners.
            canvas.set_fill_color({0.95f, 0.95f, 0.85f});
            canvas.fill_rect(box.x, box.y, box.width, box.height);
            paint::paint_container_borders(canvas, box, uniform(10, i % 2 ? grey : blue, kStyles[i]),
                                        even_radii(row == 0 ? 0 : 18));
        }
    }
    // Mixed sides: four colours and widths on a rounded box, and a box with translucent sides.
    {
        paint::BoxBorders b;
        // All four widths and colours differ, so each corner joins two unlike sides.
        b.widths = {pt(4), pt(10), pt(16), pt(22)};
        b.colors = {red, green, blue, gold};
        b.styles = {paint::BorderStyle::Solid, paint::BorderStyle::Dashed, paint::BorderStyle::Double, paint::BorderStyle::Solid};
        // Unequal and zero radii share one box. The two largest add up to 80 pt, less than the 120
        // pt height, so the curves fit without being scaled down.
        paint::paint_container_borders(canvas, core::Rect{pt(36), pt(480), pt(200), pt(120)}, b,
                                    paint::CornerRadii{pt(30), pt(20), pt(0), pt(0), pt(40), pt(40), pt(10), pt(24)});
    }
    {
        // The red passed here is replaced on the next line; only the width and style of the
        // uniform set are kept.
        paint::BoxBorders b = uniform(14, red, paint::BorderStyle::Solid);
        b.colors = {red, green, blue, gold};
        // At alpha 0.5 a spot painted twice would be 75% covered, so overlapping sides show up as
        // darker corners.
        b.alphas = {0.5f, 0.5f, 0.5f, 0.5f};
        paint::paint_container_borders(canvas, core::Rect{pt(280), pt(480), pt(140), pt(120)}, b, even_radii(12));
    }
    // Outlines outside a box, dashed and solid, with an offset.
    canvas.set_fill_color({0.8f, 0.9f, 1.0f});
    canvas.fill_rect(pt(460), pt(500), pt(100), pt(80));
    // The outline starts 6 pt outside the filled box and is 4 pt wide, so it reaches 10 pt beyond
    // it, from x 450 to 570.
    paint::paint_outline(canvas, core::Rect{pt(460), pt(500), pt(100), pt(80)}, pt(4), pt(6), paint::BorderStyle::Dashed,
                      green, even_radii(8));
    paint::paint_outline(canvas, core::Rect{pt(460), pt(640), pt(100), pt(80)}, pt(3), pt(0), paint::BorderStyle::Solid,
                      red, even_radii(0));
    return std::move(canvas).finish();
}

// paint-box OUT.pdf [--png DPI]
int run_paint_box(probe::Args args) {
    std::optional<std::string_view> out_path;
    std::optional<std::uint32_t> png_dpi;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // A trailing --png without a value fails this test and the next one, and so ends as an
        // unexpected argument. When the option is repeated, the last value wins.
        if (args[i] == "--png" && i + 1 < args.size()) {
            png_dpi = probe::parse_png_dpi(args[++i]);
            if (!png_dpi) return probe::fail("paint-box: --png takes a resolution in dpi");
        } else if (!out_path && !args[i].starts_with("--")) {
            out_path = args[i];
        } else {
            return probe::fail("paint-box: unexpected argument " + std::string(args[i]));
        }
    }
    if (!out_path) return probe::fail("paint-box: an output file is required");
    const core::Document document = paint_box_document();
    pdf::PdfDocumentOptions options;
    options.document_title = "QuireWell box painting sample";
    pdf::HashedOutput output;
    // No font source is passed because the page holds no text.
    auto written = pdf::write_pdf_bytes(document, nullptr, options, {}, output);
    if (!written.ok()) return probe::fail(written.error().message);
    if (!probe::write_file(*out_path, output.bytes)) return probe::fail("cannot write " + std::string(*out_path));
    // The PNGs come from the same recorded document as the PDF. The PDF is already on disk by now,
    // so it remains even if this step fails and sets the exit status.
    if (png_dpi) return probe::write_page_pngs(document, std::nullopt, false, *png_dpi, *out_path);
    return 0;
}

}  // namespace

// The usage text repeats the argument rules of run_paint_box and has to change along with them.
QW_PROBE_COMMAND("paint-box", "paint-box OUT.pdf [--png DPI]   boxes in every border style as PDF (and PNG)",
                 run_paint_box);
