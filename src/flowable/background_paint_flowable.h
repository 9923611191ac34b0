#pragma once

// BackgroundPaintFlowable: a box of fixed size whose whole content is one CSS gradient (a list marker whose
// list-style-image is a gradient). It measures as its box, never splits, and paints the gradient into the box at
// its drawing position, under its blend mode and inside its structure tag when it has them.

#include <optional>
#include <string_view>

#include "core/paint_records.h"
#include "core/text_style.h"
#include "flowable/flowable_kind.h"
#include "style/gradient.h"

namespace quirewell::flowable {

class BackgroundPaintFlowable final : public FlowableKind<BackgroundPaintFlowable> {
public:
    static constexpr std::string_view kTypeName = "quirewell::flowable::BackgroundPaintFlowable";

    // Negative sizes count as 0.
    BackgroundPaintFlowable(BreakProperties breaks, style::CssGradient gradient, Pt width, Pt height,
                            std::optional<core::SharedText> role, bool visible, core::BlendMode blend_mode);

    BreakProperties break_properties_value;
    style::CssGradient gradient;
    Pt width;
    Pt height;
    std::optional<core::SharedText> role;  // absent: untagged
    bool visible = true;
    core::BlendMode blend_mode = core::BlendMode::Normal;

    // (width, height) whatever the available size.
    Size wrap(Pt avail_w, Pt avail_h) const override { return Size{width, height}; }
    QW_FLOWABLE_WRAP_VARIANTS_FROM_WRAP
    OptionalPt natural_width() const override { return width; }
    OptionalPt min_content_width(Pt) const override { return width; }
    OptionalPt max_content_width(Pt) const override { return width; }
    BreakProperties break_properties() const override { return break_properties_value; }

    // Nothing when not visible; otherwise the tag (when there is a role), the gradient over (x, y, width, height)
    // inside a saved state with the blend mode when it is not normal, and the end of the tag.
    void draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    QW_FLOWABLE_DRAW_VARIANTS_FROM_DRAW
};

}  // namespace quirewell::flowable
