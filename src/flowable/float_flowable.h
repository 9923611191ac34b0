#pragma once

// FloatFlowable: the wrapper story building puts around the content of a floated element. The block container
// asks it for its side and size (float_placement) and places it; otherwise it passes most questions to its child.
//
// A float takes no room in the flow (it measures (0, 0), is out of flow and cannot split); every draw places the
// child inside the available width on its side: the child's wrapped width clamped to [0, available width], at x
// for a left float and flush with the right edge for a right float, with its own wrapped height (0 when
// negative). Footnote calls inside a float reach pagination through footnotes.

#include <cstdint>
#include <string_view>

#include "flowable/flowable_kind.h"

namespace quirewell::flowable {

enum class FloatSide : std::uint8_t { Left = 0, Right = 1 };

class FloatFlowable final : public FlowableKind<FloatFlowable> {
public:
    static constexpr std::string_view kTypeName = "quirewell::flowable::FloatFlowable";

    // Story building's make_float: the element's one flowable, or its items grouped into one ContainerFlowable
    // from the element's style. `child` must not be null.
    FloatFlowable(FlowablePtr child, FloatSide side);

    const Flowable& child() const { return *child_; }
    FloatSide side() const { return side_; }

    // The child at its side, drawn with (used width, wrapped height); stretch flags and extents change nothing.
    void draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    QW_FLOWABLE_DRAW_VARIANTS_FROM_DRAW
    FootnoteList footnotes() const override { return child_->footnotes(); }
    OptionalPt natural_width() const override { return child_->natural_width(); }
    OptionalPt min_content_width(Pt containing_w) const override { return child_->natural_width(); }
    OptionalPt max_content_width(Pt containing_w) const override { return child_->natural_width(); }
    bool is_out_of_flow() const override { return true; }
    bool contains_out_of_flow() const override { return true; }
    bool is_caption() const override { return child_->is_caption(); }
    // (side, the child's wrap at the available size).
    OptionalFloatPlacement float_placement(Pt avail_w, Pt avail_h) const override;
    BreakProperties break_properties() const override { return child_->break_properties(); }
    MetaAttributes meta_attributes() const override { return child_->meta_attributes(); }

private:
    FlowableBox child_;
    FloatSide side_ = FloatSide::Left;
};

}  // namespace quirewell::flowable
