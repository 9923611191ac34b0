#pragma once

// Painting a compiled SVG (svg_document.h) onto a Canvas, and the forms an SVG drawing becomes. The node list is
// already styled and in document space; painting only shifts it by a drawing origin and turns each node into
// canvas commands in list order. Node coordinates are rounded to thousandths of a point before the origin (also
// rounded to thousandths) is added, so a drawing painted at two origins differs by exactly the origin. Colours,
// widths, caps, joins and font sizes are recorded only when they change against the canvas's graphics state.
// Every SaveState recorded here is matched by a RestoreState. Nothing fails.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/canvas.h"
#include "core/geometry.h"
#include "core/pt.h"
#include "core/image_asset.h"
#include "svg/svg_document.h"
#include "svg/svg_viewport.h"

namespace quirewell::svg {

// What an image href draws: a registered image (its id is the drawing command's resource id), or a source text
// as the page writer reads it (a data: URI).
struct SvgImageSource {
    std::string source;
    core::ImageHandle image;
    SvgImageSource(core::ImageHandle registered) : source(registered ? registered->id : std::string()),
                                                   image(std::move(registered)) {}
    SvgImageSource(std::string text) : source(std::move(text)) {}
    SvgImageSource(const char* text) : source(text) {}
};

// The drawable source of each image href that is not a data: URI, made by whoever knows the engine's assets
// (the story resolves hrefs against the bundle only). An href without an entry is not drawn: a document never makes
// the page writer read a path of its choosing.
using SvgImageSources = std::unordered_map<std::string, SvgImageSource>;

// Records `nodes` onto `canvas` with the drawing's (0, 0) at (origin_x, origin_y). Groups under a mask clip to
// its outline (a mask that paints nothing hides the group); groups with a filter become an isolated form keyed
// "svg-effect:<16 hex digits>" drawn through the filter over the whole page.
void paint_svg_document(std::span<const SvgNode> nodes, core::Canvas& canvas, core::Pt origin_x, core::Pt origin_y);
// The same, drawing image hrefs through `sources` (null: data: URIs only).
void paint_svg_document(std::span<const SvgNode> nodes, core::Canvas& canvas, core::Pt origin_x, core::Pt origin_y,
                        const SvgImageSources* sources);

// The commands of `prepared` drawn on a private canvas of its size: clipped to (0, 0, width, height), then its
// raster fallback as one image (smoothed unless `no_interpolation`) when it has one, else its nodes.
core::CommandList record_svg_document(const PreparedSvg& prepared, bool no_interpolation,
                                      const SvgImageSources* sources = nullptr);

enum class FormBlend : bool { Off, On };

// The name of the form a drawing becomes: "svg" (or "svg-blend"), a colon and a SipHash-1-3 (zero key), in
// lowercase hexadecimal without leading zeros, over the source, the size in thousandths, the text hash and, with
// a raster fallback, the smoothing switch. Equal drawings give equal keys in every process.
std::string svg_form_key(std::string_view source, const PreparedSvg& prepared, bool no_interpolation,
                         FormBlend blend);

}  // namespace quirewell::svg
