#pragma once

// ExpandedWidthFlowable: lets one child lay out wider, and taller, than the slot its parent places it in. Grid
// items spanning several tracks and captions of tables with an absolute width use it.
//
// Every width handed to the child is expanded_width(W) = W x width_multiplier + extra_width, every height
// expanded_height(H) = H + extra_height (an unbounded height of 1,000,000,000 pt or more passes unchanged); the
// child's size, margins and baselines come back unchanged. Intrinsic widths travel the other way:
// per_track_width(r) = (r - extra_width, at least 0) / multiplier. All of it is exact integer arithmetic on whole
// thousandths of a point with 128-bit products, saturating at the ends of the Pt range; the product saturates
// before the extra width is added.
//
// With the scroll debug trace on (flowable/debug_trace.h) draw_with_stretch writes the trace line
// "expanded grid draw input_width={} multiplier={} extra={} output_width={} height={}".

#include <cstdint>
#include <string_view>

#include "flowable/flowable_kind.h"

namespace quirewell::flowable {

class ExpandedWidthFlowable final : public FlowableKind<ExpandedWidthFlowable> {
public:
    static constexpr std::string_view kTypeName = "quirewell::flowable::ExpandedWidthFlowable";

    // Stores the values unchanged (the builders raise extras to 0 and spans to 1). `child` must not be null.
    ExpandedWidthFlowable(FlowablePtr child, Pt extra_width, Pt extra_height, std::int32_t width_multiplier,
                          std::uint32_t column_span, std::uint32_t row_span);

    const Flowable& child() const { return *child_; }
    Pt extra_width() const { return extra_width_; }
    Pt extra_height() const { return extra_height_; }
    std::int32_t width_multiplier() const { return width_multiplier_; }

    Pt expanded_width(Pt width) const;
    Pt expanded_height(Pt height) const;
    Pt per_track_width(Pt width) const;

    Size wrap(Pt avail_w, Pt avail_h) const override;
    SplitResult split(Pt avail_w, Pt avail_h) const override;
    void draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    void draw_stretched(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    bool has_auto_height() const override { return child_->has_auto_height(); }
    OptionalMargins margins(Pt containing_w) const override;
    Pt horizontal_extras(Pt containing_w) const override;
    Pt clamp_width(Pt width, Pt containing_w) const override;
    Pt clamp_height(Pt height, Pt containing_w, Pt containing_h) const override;
    Size wrap_item(Pt avail_w, Pt avail_h) const override;
    Size wrap_item_with_extent(Pt avail_w, Pt extent, Pt avail_h) const override;
    void draw_with_stretch(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h, bool stretch) const override;
    void draw_with_extent_and_stretch(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt extent, Pt avail_h,
                                      bool stretch) const override;
    void draw_full_height(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    OptionalPt natural_width() const override;
    // As draw; the extra length is not used.
    void draw_in_box(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h, Pt origin) const override {
        draw(canvas, x, y, avail_w, avail_h);
    }
    OptionalPt min_content_width(Pt containing_w) const override;
    OptionalPt max_content_width(Pt containing_w) const override;
    OptionalPt min_content_contribution(Pt containing_w) const override;
    OptionalPt max_content_contribution(Pt containing_w) const override;
    OptionalPt first_baseline(Pt avail_w) const override;
    OptionalPt last_baseline(Pt avail_w) const override;
    // The child's last baseline at the expanded width, not its inline baseline.
    OptionalPt inline_baseline(Pt avail_w) const override;
    OptionalPtPair box_extents(Pt containing_w) const override;
    bool is_out_of_flow() const override { return child_->is_out_of_flow(); }
    bool uses_local_containing_block() const override { return child_->uses_local_containing_block(); }
    bool contains_out_of_flow() const override { return child_->contains_out_of_flow(); }
    bool is_caption() const override { return child_->is_caption(); }
    OptionalPtPair positioned_size(Pt containing_w, Pt containing_h) const override;
    bool is_positioned() const override { return child_->is_positioned(); }
    std::int32_t z_index() const override { return child_->z_index(); }
    BreakProperties break_properties() const override { return child_->break_properties(); }
    std::uint32_t grid_row_span() const override { return row_span_; }
    std::uint32_t grid_column_span() const override { return column_span_; }
    // The child's max-content width at the unexpanded width; absent below a column span of 2.
    OptionalPt spanning_max_content_width(Pt containing_w) const override;
    // The child's ordinary split at the height received; absent below a row span of 2. Parts get extra height 0
    // and row span 1.
    SplitResult split_spanned_rows(Pt avail_w, Pt avail_h) const override;
    FlowablePtr with_length_override(Pt length) const override;
    GridRowSplitResult split_grid_row(Pt avail_w, Pt avail_h) const override;
    FootnoteList footnotes() const override { return child_->footnotes(); }
    MetaAttributes meta_attributes() const override { return child_->meta_attributes(); }

private:
    // A wrapper with this one's fields around another child, with the extra height and row span given.
    std::unique_ptr<ExpandedWidthFlowable> rewrap(FlowablePtr child, Pt extra_height, std::uint32_t row_span) const;
    std::unique_ptr<ExpandedWidthFlowable> rewrap(FlowablePtr child) const {
        return rewrap(std::move(child), extra_height_, row_span_);
    }
    // Copies (clone_box, the derived copies, extraction) are plain: the child is cloned, not adjusted.
    OptionalPt per_track(OptionalPt width) const;

    FlowableBox child_;
    Pt extra_width_;
    Pt extra_height_;
    std::int32_t width_multiplier_ = 1;
    std::uint32_t column_span_ = 1;
    std::uint32_t row_span_ = 1;
};

}  // namespace quirewell::flowable
