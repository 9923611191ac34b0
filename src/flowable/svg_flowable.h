#pragma once

// SvgFlowable: an SVG picture in a box (an inline svg element, an img whose source is SVG, an SVG list marker).
// It keeps the SVG text and the drawing prepared for its box size; drawn at another size (object-fit, a split
// fragment) it prepares the drawing again, once per size, in a cache shared by all its copies. The drawing is
// painted directly, or through a keyed form when a blend mode, the always-form switch or a size the cache could
// not serve asks for one, or as its raster fallback image; it is always clipped to its box. After drawing it
// marks where each authored fragment (an element with a data-qw-id) landed. Layout is the image flowable's.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "flowable/flowable_kind.h"
#include "flowable/image_flowable.h"
#include "svg/svg_compile.h"
#include "svg/svg_document.h"
#include "svg/svg_painter.h"

namespace quirewell::flowable {

// The most recent drawing prepared for a size other than the flowable's own; shared by a flowable's copies.
struct SvgLoadCache {
    std::mutex lock;
    svg::SharedPreparedSvg entry;  // null until the first load
    // The text the SVG sits in, so that a drawing prepared at another size keeps the fonts of the first one.
    std::optional<svg::SvgTextContext> text_context;
};

class SvgFlowable final : public FlowableKind<SvgFlowable>, public ReplacedBox {
public:
    static constexpr std::string_view kTypeName = "quirewell::flowable::SvgFlowable";

    std::shared_ptr<const std::string> svg_source;  // never null once built
    svg::SharedPreparedSvg loaded;                  // prepared for (width, height) when built; never null
    std::shared_ptr<SvgLoadCache> load_cache;       // null: draws at another size scale the loaded form
    std::shared_ptr<const svg::SvgImageSources> image_sources;  // hrefs of image elements resolved; null: none
    bool raster_fallback = false;
    bool always_form = false;
    std::uint8_t svg_drawing = 0;  // the story's drawing switch, carried for the painters that read it

    // A flowable for `source` prepared at (width, height) with `text_context` (kept in the cache for the
    // preparations at other sizes), with a fresh cache; every other field at its default.
    static std::unique_ptr<SvgFlowable> make(std::string source, Pt width, Pt height, bool raster_fallback,
                                             const svg::SvgTextContext* text_context = nullptr);

    Size wrap(Pt avail_w, Pt avail_h) const override;
    QW_FLOWABLE_WRAP_VARIANTS_FROM_WRAP
    SplitResult split(Pt avail_w, Pt avail_h) const override;
    GridRowSplitResult split_grid_row(Pt avail_w, Pt avail_h) const override;
    void draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    QW_FLOWABLE_DRAW_VARIANTS_FROM_DRAW
    FlowablePtr scaled_to_fit(Pt w, Pt h) const override;
    OptionalPt natural_width() const override { return width; }
    OptionalPt min_content_width(Pt) const override { return width; }
    OptionalPt max_content_width(Pt) const override { return width; }
    bool contains_replaced() const override { return true; }
    bool is_replaced() const override { return true; }
    bool is_monolithic() const override { return true; }
    BreakProperties break_properties() const override { return breaks; }

private:
    // The drawing for a drawn size of (w, h): the loaded one, the cached one, or a new load stored in the cache.
    svg::SharedPreparedSvg drawing_for(Pt w, Pt h) const;
};

}  // namespace quirewell::flowable
