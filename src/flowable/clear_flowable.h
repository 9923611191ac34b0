#pragma once

// ClearFlowable: the wrapper story building puts around the content of an element that clears floats. The block
// container asks it for its side (clear_side) and moves it below the floats there; otherwise it measures, splits
// and draws as its child, and its split parts keep the clear side. Footnote calls inside it reach pagination
// through footnotes.

#include <cstdint>
#include <string_view>

#include "flowable/flowable_kind.h"

namespace quirewell::flowable {

enum class ClearSide : std::uint8_t { Left = 0, Right = 1, Both = 2 };

class ClearFlowable final : public FlowableKind<ClearFlowable> {
public:
    static constexpr std::string_view kTypeName = "quirewell::flowable::ClearFlowable";

    // Story building's make_clear, grouped like make_float. `child` must not be null.
    ClearFlowable(FlowablePtr child, ClearSide clear);

    const Flowable& child() const { return *child_; }
    ClearSide clear() const { return clear_; }

    Size wrap(Pt avail_w, Pt avail_h) const override { return child_->wrap(avail_w, avail_h); }
    // The child's split, both parts cleared on the same side.
    SplitResult split(Pt avail_w, Pt avail_h) const override;
    GridRowSplitResult split_grid_row(Pt avail_w, Pt avail_h) const override;
    void draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override {
        child_->draw(canvas, x, y, avail_w, avail_h);
    }
    Rect placed_rect(Pt x, Pt y, Pt avail_w, Pt avail_h, Pt w, Pt h) const override {
        return child_->placed_rect(x, y, avail_w, avail_h, w, h);
    }
    FootnoteList footnotes() const override { return child_->footnotes(); }
    void draw_stretched(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override {
        child_->draw_stretched(canvas, x, y, avail_w, avail_h);
    }
    bool has_auto_height() const override { return child_->has_auto_height(); }
    QW_FLOWABLE_FORWARD_BOX_QUERIES(child_)
    Size wrap_item(Pt avail_w, Pt avail_h) const override { return child_->wrap_item(avail_w, avail_h); }
    Size wrap_item_with_extent(Pt avail_w, Pt extent, Pt avail_h) const override {
        return child_->wrap_item_with_extent(avail_w, extent, avail_h);
    }
    void draw_with_stretch(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h, bool stretch) const override {
        child_->draw_with_stretch(canvas, x, y, avail_w, avail_h, stretch);
    }
    void draw_with_extent_and_stretch(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt extent, Pt avail_h,
                                      bool stretch) const override {
        child_->draw_with_extent_and_stretch(canvas, x, y, avail_w, extent, avail_h, stretch);
    }
    void draw_full_height(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override {
        child_->draw_full_height(canvas, x, y, avail_w, avail_h);
    }
    OptionalPt natural_width() const override { return child_->natural_width(); }
    // The child's plain draw at the box; the extra length is dropped.
    void draw_in_box(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h, Pt origin) const override {
        child_->draw(canvas, x, y, avail_w, avail_h);
    }
    QW_FLOWABLE_FORWARD_INTRINSIC_WIDTHS(child_)
    QW_FLOWABLE_FORWARD_HEIGHTS_AND_BASELINES(child_)
    // The child's last baseline.
    OptionalPt inline_baseline(Pt avail_w) const override { return child_->last_baseline(avail_w); }
    bool is_out_of_flow() const override { return child_->is_out_of_flow(); }
    bool contains_out_of_flow() const override { return child_->contains_out_of_flow(); }
    OptionalPtPair positioned_size(Pt containing_w, Pt containing_h) const override {
        return child_->positioned_size(containing_w, containing_h);
    }
    bool is_positioned() const override { return child_->is_positioned(); }
    OptionalFloatPlacement float_placement(Pt avail_w, Pt avail_h) const override {
        OptionalFloatPlacement placement = child_->float_placement(avail_w, avail_h);
        if (placement) placement->clear = std::uint8_t(clear_);
        return placement;
    }
    std::uint8_t clear_side() const override { return std::uint8_t(clear_); }
    std::int32_t z_index() const override { return child_->z_index(); }
    BreakProperties break_properties() const override { return child_->break_properties(); }
    bool has_percent_height() const override { return child_->has_percent_height(); }
    bool is_fixed_position() const override { return child_->is_fixed_position(); }
    MetaAttributes meta_attributes() const override { return child_->meta_attributes(); }

private:
    FlowableBox child_;
    ClearSide clear_ = ClearSide::Both;
};

}  // namespace quirewell::flowable
