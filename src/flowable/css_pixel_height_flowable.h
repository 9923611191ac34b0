#pragma once

// CssPixelHeightFlowable: a wrapper around exactly one child that reports the child's measured height rounded to
// whole CSS pixels (0.75 pt, halves away from zero), so content stacked below it starts on the pixel grid, and
// never hands a negative height to the child's drawing. The width is the child's. Split parts, derived copies and
// footnote-free copies are new wrappers around new children.
//
// Footnote calls inside the child are passed on (footnotes, and without_footnotes rewrapped): list conversion puts
// every item of a top-level list inside one of these, and pagination collects footnote bodies only through that
// operation, so answering "none" here would lose every footnote in a list.

#include <string_view>

#include "flowable/flowable_kind.h"

namespace quirewell::flowable {

// The height rounded to the nearest whole CSS pixel (a multiple of 750 thousandths), halves away from zero.
Pt css_pixel_height(Pt height);

class CssPixelHeightFlowable final : public FlowableKind<CssPixelHeightFlowable> {
public:
    static constexpr std::string_view kTypeName = "quirewell::flowable::CssPixelHeightFlowable";

    // `child` must not be null.
    explicit CssPixelHeightFlowable(FlowablePtr child);

    const Flowable& child() const { return *child_; }

    // ---- own operations ----
    Size wrap(Pt avail_w, Pt avail_h) const override;
    Size wrap_item(Pt avail_w, Pt avail_h) const override;
    Size wrap_item_with_extent(Pt avail_w, Pt extent, Pt avail_h) const override;
    SplitResult split(Pt avail_w, Pt avail_h) const override;
    // The same split for a wrapper its owner gives up: the child is split with split_taking, so a list moves its
    // items into the parts instead of copying every item still to come. A refused split leaves the wrapper whole.
    SplitResult split_owned(Pt avail_w, Pt avail_h) &&;
    GridRowSplitResult split_grid_row(Pt avail_w, Pt avail_h) const override;
    // Every draw passes the height clamped at 0 (not rounded); draw_in_box drops its extra length.
    void draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    void draw_in_box(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h, Pt origin) const override;
    void draw_stretched(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    void draw_full_height(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    void draw_with_stretch(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h, bool stretch) const override;
    void draw_with_extent_and_stretch(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt extent, Pt avail_h,
                                      bool stretch) const override;
    FootnoteList footnotes() const override { return child_->footnotes(); }
    SplitResult without_footnotes(Pt avail_w) const override;
    // A copy around the child's clone, and no extracted boxes.
    BottomAnchoredExtraction extract_bottom_anchored() const override { return {clone_box(), {}}; }
    FlowablePtr derived_copy_70() const override { return around(child_->derived_copy_70()); }
    FlowablePtr derived_copy_71() const override { return around(child_->derived_copy_71()); }
    FlowablePtr derived_copy_72() const override { return around(child_->derived_copy_72()); }
    // The child of this wrapper is out of flow (not anything inside it).
    bool contains_out_of_flow() const override { return child_->is_out_of_flow(); }

    // ---- passed to the child ----
    bool has_auto_height() const override { return child_->has_auto_height(); }
    QW_FLOWABLE_FORWARD_BOX_QUERIES(child_)
    OptionalPt natural_width() const override { return child_->natural_width(); }
    QW_FLOWABLE_FORWARD_INTRINSIC_WIDTHS(child_)
    QW_FLOWABLE_FORWARD_HEIGHTS_AND_BASELINES(child_)
    OptionalPt inline_baseline(Pt w) const override { return child_->inline_baseline(w); }
    OptionalPt x_height(Pt w) const override { return child_->x_height(w); }
    OptionalPtPair font_ascent_descent(Pt w) const override { return child_->font_ascent_descent(w); }
    OptionalPt last_line_baseline() const override { return child_->last_line_baseline(); }
    OptionalPtPair box_extents(Pt w) const override { return child_->box_extents(w); }
    bool is_out_of_flow() const override { return child_->is_out_of_flow(); }
    bool uses_local_containing_block() const override { return child_->uses_local_containing_block(); }
    OptionalPt first_line_extent(Pt w) const override { return child_->first_line_extent(w); }
    bool contains_replaced() const override { return child_->contains_replaced(); }
    bool is_replaced() const override { return child_->is_replaced(); }
    bool is_monolithic() const override { return child_->is_monolithic(); }
    bool content_fits_fixed_height(Pt w, Pt h) const override { return child_->content_fits_fixed_height(w, h); }
    OptionalPt max_unbreakable_width(Pt w) const override { return child_->max_unbreakable_width(w); }
    OptionalPtPair positioned_size(Pt w, Pt h) const override { return child_->positioned_size(w, h); }
    bool is_positioned() const override { return child_->is_positioned(); }
    OptionalFloatPlacement float_placement(Pt w, Pt h) const override { return child_->float_placement(w, h); }
    std::uint8_t clear_side() const override { return child_->clear_side(); }
    std::int32_t z_index() const override { return child_->z_index(); }
    BreakProperties break_properties() const override { return child_->break_properties(); }
    bool has_percent_height() const override { return child_->has_percent_height(); }
    bool is_fixed_position() const override { return child_->is_fixed_position(); }
    MetaAttributes meta_attributes() const override { return child_->meta_attributes(); }

private:
    FlowablePtr around(FlowablePtr new_child) const;
    FlowableBox child_;
};

}  // namespace quirewell::flowable
