/*
 * Wraps one child so that its measured height comes out in whole CSS pixels. The three measuring
 * methods pass the child's size through on_pixel_grid, while splitting and footnote removal rewrap
 * their results with around, so the parts are measured on the grid too. Drawing does no rounding:
 * it only raises a negative height to zero. The child is the sole state, and split_owned is the
 * one method that takes it out and puts it back.
 */
#include "flowable/css_pixel_height_flowable.h"

#include "flowable/container_flowable.h"
#include "flowable/kind_glue.h"
#include "flowable/text_run.h"

namespace quirewell::flowable {

static_assert(kind_matches_table<CssPixelHeightFlowable>());

namespace {

Size on_pixel_grid(Size size) { return {size.width, css_pixel_height(size.height)}; }
Pt not_negative(Pt h) { return h < Pt{} ? Pt{} : h; }

}  // namespace

// With 750 thousandths to a pixel, 10.1 pt is 13.47 pixels and becomes 9.75 pt, while 10.125 pt is
// exactly 13.5 and becomes 10.5 pt. A height under half a pixel, such as 0.3 pt, becomes 0.
Pt css_pixel_height(Pt height) { return core::pt_from_milli(px_nearest_milli(height.thousandths())); }

CssPixelHeightFlowable::CssPixelHeightFlowable(FlowablePtr child) : child_(std::move(child)) {}

FlowablePtr CssPixelHeightFlowable::around(FlowablePtr new_child) const {
    return std::make_unique<CssPixelHeightFlowable>(std::move(new_child));
}

Size CssPixelHeightFlowable::wrap(Pt avail_w, Pt avail_h) const { return on_pixel_grid(child_->wrap(avail_w, avail_h)); }
Size CssPixelHeightFlowable::wrap_item(Pt avail_w, Pt avail_h) const {
    return on_pixel_grid(child_->wrap_item(avail_w, avail_h));
}
Size CssPixelHeightFlowable::wrap_item_with_extent(Pt avail_w, Pt extent, Pt avail_h) const {
    return on_pixel_grid(child_->wrap_item_with_extent(avail_w, extent, avail_h));
}

SplitResult CssPixelHeightFlowable::split(Pt avail_w, Pt avail_h) const {
    SplitResult parts = child_->split(avail_w, avail_h);
    if (!parts) return std::nullopt;
    // Each part rounds its own height, so the parts need not add up to the whole: 10 pt measures
    // 9.75 pt, but two halves of 5 pt measure 5.25 pt each.
    return SplitParts{around(std::move(parts->fits)), around(std::move(parts->rest))};
}

SplitResult CssPixelHeightFlowable::split_owned(Pt avail_w, Pt avail_h) && {
    // The wrapper has no child until the reassignment below, so nothing may query it in between.
    FlowablePtr child = std::move(child_).release();
    SplitResult parts = split_taking(child, avail_w, avail_h);
    child_ = FlowableBox(std::move(child));  // whole again after a refusal; what is left of it after a split
    if (!parts) return std::nullopt;
    return SplitParts{around(std::move(parts->fits)), around(std::move(parts->rest))};
}

GridRowSplitResult CssPixelHeightFlowable::split_grid_row(Pt avail_w, Pt avail_h) const {
    return grid_row_split_from(split(avail_w, avail_h));
}

SplitResult CssPixelHeightFlowable::without_footnotes(Pt avail_w) const {
    SplitResult parts = child_->without_footnotes(avail_w);
    if (!parts) return std::nullopt;
    // A null part stays null, because a wrapper needs a child.
    if (parts->fits) parts->fits = around(std::move(parts->fits));
    if (parts->rest) parts->rest = around(std::move(parts->rest));
    return parts;
}

void CssPixelHeightFlowable::draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    child_->draw(canvas, x, y, avail_w, not_negative(avail_h));
}
void CssPixelHeightFlowable::draw_in_box(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h, Pt) const {
    // Ends in the child's plain draw, whereas the variants below call the child's method of the
    // same name.
    child_->draw(canvas, x, y, avail_w, not_negative(avail_h));
}
void CssPixelHeightFlowable::draw_stretched(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    child_->draw_stretched(canvas, x, y, avail_w, not_negative(avail_h));
}
void CssPixelHeightFlowable::draw_full_height(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    child_->draw_full_height(canvas, x, y, avail_w, not_negative(avail_h));
}
void CssPixelHeightFlowable::draw_with_stretch(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h,
                                               bool stretch) const {
    child_->draw_with_stretch(canvas, x, y, avail_w, not_negative(avail_h), stretch);
}
void CssPixelHeightFlowable::draw_with_extent_and_stretch(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt extent,
                                                          Pt avail_h, bool stretch) const {
    // Only the available height is clamped; the extent reaches the child unchanged.
    child_->draw_with_extent_and_stretch(canvas, x, y, avail_w, extent, not_negative(avail_h), stretch);
}

}  // namespace quirewell::flowable
