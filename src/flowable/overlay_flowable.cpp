/*
 * Measures and paints a stack of child boxes that share one position. Measuring, painting and
 * collecting footnotes walk layers_ in its stored order, so that order decides which layer ends up
 * on top. The public draw methods differ just in the stretch flag they hand to draw_layers, which
 * keeps the containing-block handling in one place.
 */
#include "flowable/overlay_flowable.h"

#include <utility>

#include "core/result.h"
#include "flowable/kind_glue.h"

namespace quirewell::flowable {

static_assert(kind_matches_table<OverlayFlowable>());

OverlayFlowable::OverlayFlowable(std::vector<OverlayLayer> layers) : layers_(std::move(layers)) {
    // The other methods dereference child without testing it.
    for (const OverlayLayer& layer : layers_) QW_CHECK(layer.child);
}

Size OverlayFlowable::wrap(Pt avail_w, Pt avail_h) const {
    Size size;
    for (const OverlayLayer& layer : layers_) {
        // Each layer is offered the full space, not what earlier layers left: 40x10 and 20x30 give
        // 40x30.
        const Size layer_size = layer.child->wrap(avail_w, avail_h);
        size.width = core::pt_max(size.width, layer_size.width);
        size.height = core::pt_max(size.height, layer_size.height);
    }
    return size;
}

void OverlayFlowable::draw_layers(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h, bool stretched) const {
    for (const OverlayLayer& layer : layers_) {
        const Flowable& child = *layer.child;
        const bool pushed = child.is_out_of_flow() && child.uses_local_containing_block();
        if (pushed) {
            // Only the pushed rectangle is clamped at zero; the child still receives avail_w and
            // avail_h as given.
            canvas.containing_blocks.push_back(
                Rect{x, y, core::pt_max(avail_w, Pt{}), core::pt_max(avail_h, Pt{})});
        }
        if (stretched) {
            child.draw_stretched(canvas, x, y, avail_w, avail_h);
        } else {
            child.draw(canvas, x, y, avail_w, avail_h);
        }
        // Popped before the next layer, which must not see this rectangle; pop_back on an empty
        // vector would be undefined.
        if (pushed && !canvas.containing_blocks.empty()) canvas.containing_blocks.pop_back();
    }
}

void OverlayFlowable::draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    draw_layers(canvas, x, y, avail_w, avail_h, false);
}
void OverlayFlowable::draw_stretched(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    draw_layers(canvas, x, y, avail_w, avail_h, true);
}
void OverlayFlowable::draw_with_stretch(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h, bool stretch) const {
    draw_layers(canvas, x, y, avail_w, avail_h, stretch);
}

FootnoteList OverlayFlowable::footnotes() const {
    FootnoteList all;
    for (const OverlayLayer& layer : layers_) append_footnotes(all, *layer.child);
    return all;
}

OptionalPt OverlayFlowable::natural_width() const {
    Pt widest;
    for (const OverlayLayer& layer : layers_) {
        const OptionalPt width = layer.child->natural_width();
        // One unknown width makes the maximum unknown, whatever the other layers answer; with no
        // layers the result is zero, not absent.
        if (!width) return std::nullopt;
        widest = core::pt_max(widest, *width);
    }
    return widest;
}

}  // namespace quirewell::flowable
