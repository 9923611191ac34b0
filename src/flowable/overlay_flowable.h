#pragma once

// OverlayFlowable: several grid items placed in one grid slot, drawn over one another at the same place in
// painting order (the grid builder sorts the layers by paint group and z-index first). The overlay measures as
// the largest of its layers, never splits, and is the containing block of the layers that are out of flow and
// ask for a local one: it pushes its own rectangle (x, y, max(0, w), max(0, h)) on the canvas's
// containing_blocks around each such layer's draw. Footnote calls inside a layer reach pagination through
// footnotes.

#include <cstdint>
#include <string_view>
#include <vector>

#include "flowable/flowable_kind.h"

namespace quirewell::flowable {

struct OverlayLayer {
    FlowableBox child;
    std::int32_t z_index = 0;
};

class OverlayFlowable final : public FlowableKind<OverlayFlowable> {
public:
    static constexpr std::string_view kTypeName = "quirewell::flowable::OverlayFlowable";

    explicit OverlayFlowable(std::vector<OverlayLayer> layers);

    const std::vector<OverlayLayer>& layers() const { return layers_; }

    // Component-wise maximum of the layers' wraps, from (0, 0).
    Size wrap(Pt avail_w, Pt avail_h) const override;
    QW_FLOWABLE_WRAP_VARIANTS_FROM_WRAP
    void draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    FootnoteList footnotes() const override;
    // Every layer through its draw_stretched.
    void draw_stretched(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    // draw_stretched for the layers when the flag is set, else draw.
    void draw_with_stretch(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h, bool stretch) const override;
    void draw_with_extent_and_stretch(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt extent, Pt avail_h,
                                      bool stretch) const override {
        draw_with_stretch(canvas, x, y, avail_w, avail_h, stretch);
    }
    void draw_full_height(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override {
        draw(canvas, x, y, avail_w, avail_h);
    }
    void draw_in_box(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h, Pt origin) const override {
        draw(canvas, x, y, avail_w, avail_h);
    }
    // The largest of the layers' natural widths (at least 0); absent as soon as one layer has none. The
    // min-content and max-content widths answer the same.
    OptionalPt natural_width() const override;
    OptionalPt min_content_width(Pt containing_w) const override { return natural_width(); }
    OptionalPt max_content_width(Pt containing_w) const override { return natural_width(); }

private:
    void draw_layers(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h, bool stretched) const;

    std::vector<OverlayLayer> layers_;
};

}  // namespace quirewell::flowable
