#pragma once

// The wrappers of positioned elements.
//
// AbsolutePositionedFlowable carries an element whose position is absolute or fixed. In the flow it takes no
// room: it measures (0, 0), cannot split and is out of flow. Drawn at its static position, it resolves its
// insets, width and height against a containing block (the canvas's innermost `containing_blocks` entry, or the
// page when there is none or the box is fixed), measures its child once and draws it at the resulting rectangle;
// it records nothing of its own. A box anchored to the bottom of its containing block can be carried to the last
// fragment of a split container (extract_bottom_anchored); a carried box is nudged down by half its first line.
//
// RelativePositionedFlowable lays out as its child; only its draws move, by the offset resolved from its insets
// against each draw's own available size (left wins over right, top over bottom; a positive top moves down).
//
// Both answer footnotes with their child's entries, so a footnote call inside a positioned box keeps its body.

#include <cstdint>
#include <string_view>
#include <utility>

#include "core/css_length.h"
#include "flowable/flowable_kind.h"

namespace quirewell::flowable {

using core::CssLength;

// What the builders take from the element's computed style (story building fills it).
struct PositionedStyle {
    BreakProperties break_properties;
    CssLength left, top, right, bottom;  // Auto: not set
    CssLength width, height;             // Auto: not set (absolute boxes only)
    Pt font_size = Pt::from_int(12);
    Pt root_font_size = Pt::from_int(12);
    std::int32_t z_index = 0;
    bool fixed = false;               // position: fixed (absolute boxes only)
    bool has_grid_placement = false;  // any grid line, start number or named area is given (absolute boxes only)
    Pt line_height = core::line_height_normal(Pt::from_int(12));  // the element's used line height
};

class AbsolutePositionedFlowable final : public FlowableKind<AbsolutePositionedFlowable> {
public:
    static constexpr std::string_view kTypeName = "quirewell::flowable::AbsolutePositionedFlowable";

    // Story building's make_absolute_positioned once it has the content (the element's one flowable, or its items
    // grouped into one ContainerFlowable): drops the content's text decoration, keeps a derived_copy_72 copy as
    // the alternate child for a bottom-anchored box of auto height whose line height lies strictly between a
    // whole CSS pixel and a pixel and a half, and takes the fields from the style. `content` must not be null.
    static std::unique_ptr<AbsolutePositionedFlowable> make(FlowablePtr content, const PositionedStyle& style);

    // The fields as given; `alternate_child` may be null.
    AbsolutePositionedFlowable(const PositionedStyle& style, FlowablePtr child, FlowablePtr alternate_child);

    const Flowable& child() const { return *child_; }
    const Flowable* alternate_child() const { return alternate_child_.get(); }
    bool fixed() const { return fixed_; }
    bool bottom_anchor_carried() const { return bottom_anchor_carried_; }

    // Not fixed, no vertical inset and an auto height: the box stands at its static position in the flow, and
    // when it is taller than the room below that position its content continues on the next page.
    bool at_static_position() const;
    // The width its content is laid out at in an area avail_w wide (the insets and width as the draw resolves
    // them, with that area as the containing block), and its content's height there.
    Pt static_width(Pt avail_w) const;
    Pt static_height(Pt avail_w) const;
    // The cut of a box at its static position: its content cut at avail_h, each piece in a copy of the box
    // (the rest stands at the static position of the fragment that continues the flow). Absent for other boxes
    // and when the content cannot be cut there. The owned form moves the content's children into the pieces.
    SplitResult split_static(Pt avail_w, Pt avail_h) const;
    SplitResult split_static_owned(Pt avail_w, Pt avail_h) &&;

    // The placement at the static position (x, y); the available size plays no part.
    void draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    FootnoteList footnotes() const override { return child_->footnotes(); }
    void draw_stretched(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override {
        draw(canvas, x, y, avail_w, avail_h);
    }
    void draw_with_stretch(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h, bool stretch) const override {
        draw(canvas, x, y, avail_w, avail_h);
    }
    void draw_with_extent_and_stretch(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt extent, Pt avail_h,
                                      bool stretch) const override {
        draw(canvas, x, y, avail_w, avail_h);
    }
    void draw_full_height(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override {
        draw(canvas, x, y, avail_w, avail_h);
    }
    void draw_in_box(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h, Pt origin) const override {
        draw(canvas, x, y, avail_w, avail_h);
    }
    bool is_out_of_flow() const override { return true; }
    bool uses_local_containing_block() const override { return uses_local_containing_block_; }
    bool contains_out_of_flow() const override { return true; }
    // Not fixed, top auto and bottom set.
    bool is_bottom_anchored() const override;
    // A bottom-anchored box: (nothing left, one carried copy); otherwise (a copy, nothing).
    BottomAnchoredExtraction extract_bottom_anchored() const override;
    // The used size for an available size, always present; the insets play no part.
    OptionalPtPair positioned_size(Pt containing_w, Pt containing_h) const override;
    bool is_positioned() const override { return true; }
    std::int32_t z_index() const override { return z_index_; }
    BreakProperties break_properties() const override { return break_properties_; }
    bool is_fixed_position() const override { return fixed_; }

private:
    SplitResult rewrap(SplitResult parts) const;

    BreakProperties break_properties_;
    CssLength left_, top_, right_, bottom_, width_, height_;
    FlowableBox child_;
    FlowableBox alternate_child_;
    Pt font_size_;
    Pt root_font_size_;
    std::int32_t z_index_ = 0;
    bool fixed_ = false;
    bool uses_local_containing_block_ = false;
    bool bottom_anchor_carried_ = false;
};

class RelativePositionedFlowable final : public FlowableKind<RelativePositionedFlowable> {
public:
    static constexpr std::string_view kTypeName = "quirewell::flowable::RelativePositionedFlowable";

    // Story building's make_relative_positioned once it has the content; element conversion's fixed nudge of
    // generated content uses the same constructor. Reads the break properties, the four insets, the font sizes
    // and the z-index of the style. `child` must not be null.
    RelativePositionedFlowable(const PositionedStyle& style, FlowablePtr child);

    const Flowable& child() const { return *child_; }
    // (dx, dy) for a draw with that available size: percentages of max(0, avail_w) and max(0, avail_h).
    std::pair<Pt, Pt> relative_position_offset(Pt avail_w, Pt avail_h) const;

    Size wrap(Pt avail_w, Pt avail_h) const override { return child_->wrap(avail_w, avail_h); }
    SplitResult split(Pt avail_w, Pt avail_h) const override;
    void draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    // The child's size at the shifted position.
    Rect placed_rect(Pt x, Pt y, Pt avail_w, Pt avail_h, Pt w, Pt h) const override;
    FootnoteList footnotes() const override { return child_->footnotes(); }
    void draw_stretched(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    QW_FLOWABLE_FORWARD_BOX_QUERIES(child_)
    Size wrap_item(Pt avail_w, Pt avail_h) const override { return child_->wrap_item(avail_w, avail_h); }
    Size wrap_item_with_extent(Pt avail_w, Pt extent, Pt avail_h) const override {
        return child_->wrap_item_with_extent(avail_w, extent, avail_h);
    }
    void draw_with_stretch(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h, bool stretch) const override;
    void draw_with_extent_and_stretch(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt extent, Pt avail_h,
                                      bool stretch) const override;
    void draw_full_height(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    OptionalPt natural_width() const override { return child_->natural_width(); }
    // The child's plain draw at the shifted position; the extra length is dropped.
    void draw_in_box(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h, Pt origin) const override;
    QW_FLOWABLE_FORWARD_INTRINSIC_WIDTHS(child_)
    QW_FLOWABLE_FORWARD_HEIGHTS_AND_BASELINES(child_)
    OptionalPt inline_baseline(Pt avail_w) const override { return child_->last_baseline(avail_w); }
    OptionalPt last_line_baseline() const override { return child_->last_line_baseline(); }
    OptionalPtPair box_extents(Pt containing_w) const override { return child_->box_extents(containing_w); }
    bool is_out_of_flow() const override { return child_->is_out_of_flow(); }
    bool contains_out_of_flow() const override { return child_->contains_out_of_flow(); }
    bool contains_replaced() const override { return child_->contains_replaced(); }
    bool is_replaced() const override { return child_->is_replaced(); }
    bool is_monolithic() const override { return child_->is_monolithic(); }
    bool content_fits_fixed_height(Pt w, Pt h) const override { return child_->content_fits_fixed_height(w, h); }
    OptionalPt max_unbreakable_width(Pt containing_w) const override {
        return child_->max_unbreakable_width(containing_w);
    }
    OptionalPtPair positioned_size(Pt containing_w, Pt containing_h) const override {
        return child_->positioned_size(containing_w, containing_h);
    }
    bool is_positioned() const override { return true; }
    std::int32_t z_index() const override { return z_index_; }
    BreakProperties break_properties() const override { return break_properties_; }
    bool has_percent_height() const override { return true; }
    // The two parts of split, the flag set.
    GridRowSplitResult split_grid_row(Pt avail_w, Pt avail_h) const override;
    FlowablePtr derived_copy_76() const override { return rewrap(child_->derived_copy_76()); }
    FlowablePtr derived_copy_77() const override { return rewrap(child_->derived_copy_77()); }

private:
    FlowablePtr rewrap(FlowablePtr child) const;

    BreakProperties break_properties_;
    CssLength left_, top_, right_, bottom_;
    FlowableBox child_;
    Pt font_size_;
    Pt root_font_size_;
    std::int32_t z_index_ = 0;
};

}  // namespace quirewell::flowable
