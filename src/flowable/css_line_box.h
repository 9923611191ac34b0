#pragma once

// CssLineBoxFlowable: a wrapper around exactly one child (most often a Paragraph or a list item) that lays out
// exactly like the child, but draws a single-line child shifted along y so that its last baseline lands on the
// CSS pixel grid (0.75 pt), optionally after adding the amount by which the child's inline baseline lies below
// its last baseline. Every copy, split part and derived copy is a new line box around a new child with the same
// flags (except derived_copy_70 and derived_copy_71, which set one flag each).
//
// With the baseline debug trace on (flowable/debug_trace.h), each snapped draw writes one trace line:
//   css line baseline y=.. baseline=.. top_overflow=.. absolute=.. round=true|false snapped=.. phase=..
// with every length in the debug form Pt(I32F32(raw)).

#include <string>
#include <string_view>

#include "flowable/flowable_kind.h"

namespace quirewell::flowable {

class CssLineBoxFlowable final : public FlowableKind<CssLineBoxFlowable> {
public:
    static constexpr std::string_view kTypeName = "quirewell::flowable::CssLineBoxFlowable";

    // Built directly from its four fields; the flags are, in order, round_to_nearest, passthrough and
    // ignore_top_overflow.
    CssLineBoxFlowable(FlowablePtr child, bool round_to_nearest, bool passthrough, bool ignore_top_overflow);

    FlowableBox child;
    bool round_to_nearest = false;     // snap to the nearest pixel (else down to a pixel)
    bool passthrough = false;          // draw the child where it is
    bool ignore_top_overflow = false;  // leave the inline baseline's overflow out of the target
    // Set around a list item, whose box is a block box: the child's collapsible margins are the line box's, so
    // a block's margins inside the item collapse through the item's edges. Off, the line box has none.
    bool block_margins = false;

    // ---- own operations ----
    Size wrap(Pt avail_w, Pt avail_h) const override { return child->wrap(avail_w, avail_h); }
    Size wrap_item(Pt avail_w, Pt avail_h) const override { return child->wrap(avail_w, avail_h); }
    Size wrap_item_with_extent(Pt avail_w, Pt, Pt avail_h) const override { return child->wrap(avail_w, avail_h); }
    SplitResult split(Pt avail_w, Pt avail_h) const override;
    // The same split for a line box its owner gives up: the child is split with split_taking, so a list item or
    // block inside moves its content into the parts instead of copying it. A refused split leaves it whole.
    SplitResult split_owned(Pt avail_w, Pt avail_h) &&;
    // The child's margin pair with `block_margins` set, absent otherwise.
    OptionalPtPair box_extents(Pt containing_w) const override;
    GridRowSplitResult split_grid_row(Pt avail_w, Pt avail_h) const override;
    void draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    QW_FLOWABLE_DRAW_VARIANTS_FROM_DRAW
    SplitResult without_footnotes(Pt avail_w) const override;
    BottomAnchoredExtraction extract_bottom_anchored() const override;
    FlowablePtr derived_copy_70() const override;
    FlowablePtr derived_copy_71() const override;
    FlowablePtr derived_copy_72() const override;
    FlowablePtr derived_copy_73(Pt length) const override;
    FlowablePtr without_text_decoration() const override;

    // ---- passed to the child ----
    FootnoteList footnotes() const override { return child->footnotes(); }
    OptionalMargins margins(Pt containing_w) const override { return child->margins(containing_w); }
    Pt horizontal_extras(Pt containing_w) const override { return child->horizontal_extras(containing_w); }
    Pt clamp_width(Pt width, Pt containing_w) const override { return child->clamp_width(width, containing_w); }
    Pt clamp_height(Pt height, Pt containing_w, Pt containing_h) const override {
        return child->clamp_height(height, containing_w, containing_h);
    }
    OptionalPt natural_width() const override { return child->natural_width(); }
    bool is_collapsible_space() const override { return child->is_collapsible_space(); }
    OptionalPt min_content_width(Pt w) const override { return child->min_content_width(w); }
    OptionalPt max_content_width(Pt w) const override { return child->max_content_width(w); }
    OptionalPt min_content_contribution(Pt w) const override { return child->min_content_contribution(w); }
    OptionalPt max_content_contribution(Pt w) const override { return child->max_content_contribution(w); }
    OptionalPt first_baseline(Pt w) const override { return child->first_baseline(w); }
    OptionalPt last_baseline(Pt w) const override { return child->last_baseline(w); }
    OptionalPt inline_baseline(Pt w) const override { return child->inline_baseline(w); }
    OptionalPt x_height(Pt w) const override { return child->x_height(w); }
    OptionalPtPair font_ascent_descent(Pt w) const override { return child->font_ascent_descent(w); }
    OptionalPt last_line_baseline() const override { return child->last_line_baseline(); }
    bool is_out_of_flow() const override { return child->is_out_of_flow(); }
    bool uses_local_containing_block() const override { return child->uses_local_containing_block(); }
    bool contains_out_of_flow() const override { return child->contains_out_of_flow(); }
    bool is_bottom_anchored() const override { return child->is_bottom_anchored(); }
    OptionalPt first_line_extent(Pt w) const override { return child->first_line_extent(w); }
    bool contains_replaced() const override { return child->contains_replaced(); }
    bool is_replaced() const override { return child->is_replaced(); }
    bool is_monolithic() const override { return child->is_monolithic(); }
    bool content_fits_fixed_height(Pt w, Pt h) const override { return child->content_fits_fixed_height(w, h); }
    OptionalPt max_unbreakable_width(Pt w) const override { return child->max_unbreakable_width(w); }
    OptionalPtPair positioned_size(Pt w, Pt h) const override { return child->positioned_size(w, h); }
    bool is_positioned() const override { return child->is_positioned(); }
    std::int32_t z_index() const override { return child->z_index(); }
    BreakProperties break_properties() const override { return child->break_properties(); }
    bool has_complex_layout() const override { return child->has_complex_layout(); }
    bool has_text_decoration() const override { return child->has_text_decoration(); }
    bool is_fixed_position() const override { return child->is_fixed_position(); }

private:
    FlowablePtr around(FlowablePtr new_child) const;
};

// What the snapped draw of a single-line child computes; all lengths on whole thousandths.
struct LineBoxSnap {
    Pt top_overflow;  // inline baseline − last baseline when positive, else 0
    Pt absolute;      // y + last baseline
    Pt snapped;       // the target on the pixel grid
    Pt phase;         // snapped − absolute: how far the child moves down
};
LineBoxSnap css_line_box_snap(Pt y, Pt last_baseline, OptionalPt inline_baseline, bool round_to_nearest,
                              bool ignore_top_overflow);
// The trace line (without a line feed) of one snapped draw.
std::string css_line_box_debug_line(Pt y, Pt last_baseline, const LineBoxSnap& snap, bool round_to_nearest);

}  // namespace quirewell::flowable
