#pragma once

// The SVG compiler's entries: SVG source text in, the compiled node list (svg_document.h) out. Reading never
// reports errors: XML that is not well formed, or that has no svg element, gives an empty list; a value that does
// not read falls back to its default; a reference that does not resolve drops only the effect it names. Expansion
// is bounded (svg/limits.h): nesting depth and a per-document budget of emitted nodes and pattern tiles.

#include <memory>
#include <optional>
#include <string_view>

#include "core/pt.h"
#include "core/text_style.h"
#include "svg/svg_document.h"

namespace quirewell::font {
class FontRegistry;
}

namespace quirewell::svg {

// The text an SVG sits in (an inline svg element): its text style gives the root's font settings, and the
// registry (optional) resolves faces and measures text.
struct SvgTextContext {
    core::TextStyle text_style;
    std::shared_ptr<const font::FontRegistry> font_registry;  // may be null
};

// Compiles `source` for a drawing of width x height points. Never fails; problems give fewer nodes or none.
SvgNodes parse_svg_document(std::string_view source, core::Pt width, core::Pt height,
                            const SvgTextContext* text_context);
// The same, saying in `expansion_cut` whether the expansion budget or the node limit left part of it undrawn.
SvgNodes parse_svg_document(std::string_view source, core::Pt width, core::Pt height,
                            const SvgTextContext* text_context, bool& expansion_cut);

enum class RasterFallback : bool { Off, On };

// Compiles `source` for one drawing size into a shared, immutable PreparedSvg: the nodes, the hash of their text
// nodes and the authoring fragments; with the fallback On, also the raster fallback when one can be made. Never
// fails: a source that does not compile prepares with no nodes.
SharedPreparedSvg load_svg_image(std::string_view source, core::Pt width, core::Pt height,
                                 const SvgTextContext* text_context, RasterFallback raster);

// The raster fallback of a drawing as a PNG image ("image/png", its pixel size set), or a null handle when none
// can be made.
core::ImageHandle rasterize_svg_to_png(std::string_view source, core::Pt width, core::Pt height,
                                                const SvgTextContext* text_context);

}  // namespace quirewell::svg
