/*
 * Paints a coloured band behind a child flowable and keeps that band on copies derived from the
 * child. Drawing wraps the child to learn its size, turns that into a rectangle, fills it, then
 * draws the child at its own unrounded position. Derived and split children pass through rewrap,
 * which carries the band's settings over.
 */
#include "flowable/inline_background_flowable.h"

#include <utility>

#include "core/result.h"

namespace quirewell::flowable {

static_assert(kind_matches_table<InlineBackgroundFlowable>());

namespace {

constexpr std::int64_t kCssPixelMilli = 750;

// The nearest multiple of 750 thousandths, ties away from zero.
Pt round_to_css_px(Pt value) {
    const std::int64_t m = value.thousandths();
    const std::int64_t magnitude = m < 0 ? -m : m;
    // Half a pixel is added to the magnitude before the division truncates: 1124 gives 750, 1125
    // gives 1500, and -1125 gives -1500.
    const std::int64_t rounded = (magnitude + kCssPixelMilli / 2) / kCssPixelMilli * kCssPixelMilli;
    return core::pt_from_milli(m < 0 ? -rounded : rounded);
}

// Up to the next multiple of 750 thousandths (the value is not negative).
Pt ceil_to_css_px(Pt value) {
    const std::int64_t m = value.thousandths();
    return core::pt_from_milli(core::Int128(m + kCssPixelMilli - 1) / kCssPixelMilli * kCssPixelMilli);
}

}  // namespace

InlineBackgroundFlowable::InlineBackgroundFlowable(BreakProperties break_properties, FlowablePtr child,
                                                   Pt band_height, Pt band_shift, Color color,
                                                   bool snap_to_css_pixels)
    : break_properties_(std::move(break_properties)),
      child_(std::move(child)),
      band_height_(band_height),
      band_shift_(band_shift),
      color_(color),
      snap_to_css_pixels_(snap_to_css_pixels) {
    // Tests the member because the parameter has been moved from; the forwarding methods
    // dereference child_ without a null test.
    QW_CHECK(child_);
}

Rect InlineBackgroundFlowable::band(Pt x, Pt y, Size child_size) const {
    Pt height = core::pt_max(band_height_, Pt{});
    // Raised before the edges are rounded, or a thin band could vanish: from 100 to 200
    // thousandths both edges round to 0, while from 100 to 850 they give 0 and 750.
    if (snap_to_css_pixels_) height = ceil_to_css_px(height);
    const Pt top = y + core::pt_div_int(child_size.height - height, 2) + band_shift_;
    if (!snap_to_css_pixels_) return Rect{x, top, child_size.width, height};
    const Pt left = round_to_css_px(x);
    // The far edge is rounded, not the width, so bands laid end to end meet at the same rounded
    // edge.
    const Pt right = round_to_css_px(x + child_size.width);
    const Pt upper = round_to_css_px(top);
    const Pt lower = round_to_css_px(top + height);
    return Rect{left, upper, right - left, lower - upper};
}

void InlineBackgroundFlowable::draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    const Rect rect = band(x, y, child_->wrap(avail_w, avail_h));
    canvas.set_fill_color(color_);
    canvas.fill_rect(rect.x, rect.y, rect.width, rect.height);
    child_->draw(canvas, x, y, avail_w, avail_h);
}

SplitResult InlineBackgroundFlowable::without_footnotes(Pt avail_w) const {
    SplitResult parts = child_->without_footnotes(avail_w);
    if (!parts) return std::nullopt;
    // Each part gets its own band, sized from that part when it is drawn.
    return SplitParts{rewrap(std::move(parts->fits)), rewrap(std::move(parts->rest))};
}

FlowablePtr InlineBackgroundFlowable::rewrap(FlowablePtr child) const {
    if (!child) return nullptr;  // a child without the adjusted copy: the caller draws the original
    return std::make_unique<InlineBackgroundFlowable>(break_properties_, std::move(child), band_height_, band_shift_,
                                                      color_, snap_to_css_pixels_);
}

}  // namespace quirewell::flowable
