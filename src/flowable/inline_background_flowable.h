#pragma once

// InlineBackgroundFlowable: paints the background colour of an inline element behind one piece of its inline
// content: a band of the element's font height, centred vertically on the child's wrapped box (plus a shift),
// then the child on top. Everything else (measuring, baselines, intrinsic widths, the derived copies) is the
// child's, so wrapping never changes layout. With `snap_to_css_pixels` the band's height is raised to a whole
// CSS pixel (0.75 pt) and its edges rounded to the nearest pixel, ties away from zero.

#include <string_view>

#include "flowable/flowable_kind.h"

namespace quirewell::flowable {

class InlineBackgroundFlowable final : public FlowableKind<InlineBackgroundFlowable> {
public:
    static constexpr std::string_view kTypeName = "quirewell::flowable::InlineBackgroundFlowable";

    // The story builder's values: the element's break properties, the wrapped item (not null), the band height
    // (the font's ascent + descent), the band shift (-0.75 pt or 0, positive moving down), the background colour
    // and the text style's whole-pixel switch.
    InlineBackgroundFlowable(BreakProperties break_properties, FlowablePtr child, Pt band_height, Pt band_shift,
                             Color color, bool snap_to_css_pixels);

    const Flowable& child() const { return *child_; }

    // The band rectangle for a child wrapped to `child_size` drawn at (x, y).
    Rect band(Pt x, Pt y, Size child_size) const;

    Size wrap(Pt avail_w, Pt avail_h) const override { return child_->wrap(avail_w, avail_h); }
    QW_FLOWABLE_WRAP_VARIANTS_FROM_WRAP
    // The band in `color` (SetFillColor only on a change; the colour is not restored), then the child's draw.
    void draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    QW_FLOWABLE_DRAW_VARIANTS_FROM_DRAW

    OptionalPt natural_width() const override { return child_->natural_width(); }
    QW_FLOWABLE_FORWARD_INTRINSIC_WIDTHS(child_)
    OptionalPt first_baseline(Pt avail_w) const override { return child_->first_baseline(avail_w); }
    OptionalPt last_baseline(Pt avail_w) const override { return child_->last_baseline(avail_w); }
    OptionalPt inline_baseline(Pt avail_w) const override { return child_->inline_baseline(avail_w); }
    OptionalPt x_height(Pt avail_w) const override { return child_->x_height(avail_w); }
    OptionalPtPair font_ascent_descent(Pt avail_w) const override { return child_->font_ascent_descent(avail_w); }
    OptionalPt last_line_baseline() const override { return child_->last_line_baseline(); }
    OptionalPt first_line_extent(Pt avail_w) const override { return child_->first_line_extent(avail_w); }
    bool contains_replaced() const override { return child_->contains_replaced(); }
    bool is_replaced() const override { return child_->is_replaced(); }
    bool is_monolithic() const override { return child_->is_monolithic(); }
    OptionalPt max_unbreakable_width(Pt containing_w) const override {
        return child_->max_unbreakable_width(containing_w);
    }
    BreakProperties break_properties() const override { return break_properties_; }
    bool has_text_decoration() const override { return child_->has_text_decoration(); }

    FlowablePtr derived_copy_72() const override { return rewrap(child_->derived_copy_72()); }
    FlowablePtr derived_copy_73(Pt length) const override { return rewrap(child_->derived_copy_73(length)); }
    FlowablePtr without_text_decoration() const override { return rewrap(child_->without_text_decoration()); }
    // A footnote call inside the element is the child's: its footnotes, and its cut before the calling line.
    FootnoteList footnotes() const override { return child_->footnotes(); }
    SplitResult without_footnotes(Pt avail_w) const override;

private:
    FlowablePtr rewrap(FlowablePtr child) const;

    BreakProperties break_properties_;
    FlowableBox child_;
    Pt band_height_;
    Pt band_shift_;
    Color color_;
    bool snap_to_css_pixels_ = false;
};

}  // namespace quirewell::flowable
