/*
 * Translates between the slot a parent measures in and the larger area the child lays out in.
 * Available and containing widths are enlarged on the way into the child, while intrinsic widths
 * it reports are reduced to a per-track share on the way out. Measuring, splitting and drawing
 * apply the same conversion, so the child is drawn at the size it was measured for. When the child
 * splits, each part is put in a new wrapper, because a bare part would be laid out at the
 * unexpanded slot width. The wrapper keeps no layout results of its own; its methods are const and
 * work from the fields set at construction.
 */
#include "flowable/expanded_width_flowable.h"

#include <string>
#include <utility>

#include "core/debug_text.h"
#include "core/result.h"
#include "flowable/debug_trace.h"

namespace quirewell::flowable {

static_assert(kind_matches_table<ExpandedWidthFlowable>());

namespace {

using core::Int128;

// Heights whose whole-point part is above this are the unbounded height and pass unchanged.
constexpr std::int64_t kLargestBoundedPoints = 999'999'999;

}  // namespace

// The multiplier and the column span are independent values. Width arithmetic uses only the
// multiplier; the span is reported to the grid and decides whether spanning_max_content_width
// answers.
ExpandedWidthFlowable::ExpandedWidthFlowable(FlowablePtr child, Pt extra_width, Pt extra_height,
                                             std::int32_t width_multiplier, std::uint32_t column_span,
                                             std::uint32_t row_span)
    : child_(std::move(child)),
      extra_width_(extra_width),
      extra_height_(extra_height),
      width_multiplier_(width_multiplier),
      column_span_(column_span),
      row_span_(row_span) {
    // Tests the member, since the parameter has already been moved from. The other methods
    // dereference child_ without a check and rely on this one.
    QW_CHECK(child_);
}

// The product saturates before the extra width is added.
Pt ExpandedWidthFlowable::expanded_width(Pt width) const {
    // With multiplier 2 and extra width 10 pt, a 100 pt slot gives a product of 200 pt and a child
    // width of 210 pt.
    const Pt product = core::pt_from_milli(Int128(width.thousandths()) * width_multiplier_);
    return core::pt_from_milli(Int128(product.thousandths()) + extra_width_.thousandths());
}

Pt ExpandedWidthFlowable::expanded_height(Pt height) const {
    // Adding the extra here would turn the unbounded height into a different number. The test
    // looks at whole points only, so 999,999,999.5 pt still counts as bounded and gets the extra.
    if ((height.raw() >> 32) > kLargestBoundedPoints) return height;
    return core::pt_from_milli(Int128(height.thousandths()) + extra_height_.thousandths());
}

// Inverse of expanded_width up to rounding: with multiplier 2 and extra width 10 pt, 210 pt gives
// back 100 pt. With multiplier 3 and no extra, 100 pt gives 33.333 pt, which expands to only
// 99.999 pt.
Pt ExpandedWidthFlowable::per_track_width(Pt width) const {
    // A multiplier below 2 divides by 1, so zero or a negative value can neither divide by zero
    // nor wrap in the unsigned division below.
    const std::int64_t divisor = width_multiplier_ >= 2 ? width_multiplier_ : 1;
    Pt difference = core::pt_from_milli(Int128(width.thousandths()) - extra_width_.thousandths());
    // Must come before the unsigned conversion, where a negative difference would become a huge
    // width.
    difference = core::pt_max(difference, Pt{});
    // Adding half the divisor first rounds to the nearest thousandth: 100.005 pt over 2 is (100005
    // + 1) / 2 = 50003, or 50.003 pt.
    const std::uint64_t n = std::uint64_t(difference.thousandths());
    // An exact half rounds up.
    return core::pt_from_milli(Int128((n + std::uint64_t(divisor / 2)) / std::uint64_t(divisor)));
}

// An absent width stays absent instead of becoming 0.
OptionalPt ExpandedWidthFlowable::per_track(OptionalPt width) const {
    if (!width) return std::nullopt;
    return per_track_width(*width);
}

// Takes ownership of the new child, which must not be null because the constructor checks it.
// Extra width, multiplier and column span carry over, so a part expands its slot width exactly as
// this wrapper does.
std::unique_ptr<ExpandedWidthFlowable> ExpandedWidthFlowable::rewrap(FlowablePtr child, Pt extra_height,
                                                                     std::uint32_t row_span) const {
    return std::make_unique<ExpandedWidthFlowable>(std::move(child), extra_width_, extra_height, width_multiplier_,
                                                   column_span_, row_span);
}

// ---- measuring and splitting ----

Size ExpandedWidthFlowable::wrap(Pt avail_w, Pt avail_h) const {
    return child_->wrap(expanded_width(avail_w), expanded_height(avail_h));
}
Size ExpandedWidthFlowable::wrap_item(Pt avail_w, Pt avail_h) const {
    return child_->wrap_item(expanded_width(avail_w), expanded_height(avail_h));
}
Size ExpandedWidthFlowable::wrap_item_with_extent(Pt avail_w, Pt extent, Pt avail_h) const {
    // The extent is expanded like the available width, so an extent equal to that width stays
    // equal to it.
    return child_->wrap_item_with_extent(expanded_width(avail_w), expanded_width(extent), expanded_height(avail_h));
}

SplitResult ExpandedWidthFlowable::split(Pt avail_w, Pt avail_h) const {
    SplitResult parts = child_->split(expanded_width(avail_w), expanded_height(avail_h));
    if (!parts) return std::nullopt;
    return SplitParts{rewrap(std::move(parts->fits)), rewrap(std::move(parts->rest))};
}

// Because the parts have row span 1, calling this again on a part returns nothing.
SplitResult ExpandedWidthFlowable::split_spanned_rows(Pt avail_w, Pt avail_h) const {
    if (row_span_ < 2) return std::nullopt;
    SplitResult parts = child_->split(expanded_width(avail_w), avail_h);
    if (!parts) return std::nullopt;
    return SplitParts{rewrap(std::move(parts->fits), Pt{}, 1), rewrap(std::move(parts->rest), Pt{}, 1)};
}

GridRowSplitResult ExpandedWidthFlowable::split_grid_row(Pt avail_w, Pt avail_h) const {
    GridRowSplitResult parts = child_->split_grid_row(expanded_width(avail_w), expanded_height(avail_h));
    if (!parts) return std::nullopt;
    // The parts drop the extra height, so later bounded heights reach their children as received,
    // but they keep the row span, unlike those of split_spanned_rows. The child's flag is passed
    // on.
    return GridRowSplit{rewrap(std::move(parts->fits), Pt{}, row_span_),
                        rewrap(std::move(parts->rest), Pt{}, row_span_), parts->flag};
}

FlowablePtr ExpandedWidthFlowable::with_length_override(Pt length) const {
    // A negative length counts as 0. The length goes to the child without the extra height being
    // taken off, and the new wrapper keeps that extra.
    return rewrap(child_->with_length_override(core::pt_max(length, Pt{})));
}

// ---- drawing ----

void ExpandedWidthFlowable::draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    // The origin is not shifted, so the additional width and height extend from the slot's right
    // and bottom edges.
    child_->draw(canvas, x, y, expanded_width(avail_w), expanded_height(avail_h));
}
void ExpandedWidthFlowable::draw_stretched(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    child_->draw_stretched(canvas, x, y, expanded_width(avail_w), expanded_height(avail_h));
}
void ExpandedWidthFlowable::draw_full_height(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    child_->draw_full_height(canvas, x, y, expanded_width(avail_w), expanded_height(avail_h));
}
void ExpandedWidthFlowable::draw_with_extent_and_stretch(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt extent,
                                                         Pt avail_h, bool stretch) const {
    child_->draw_with_extent_and_stretch(canvas, x, y, expanded_width(avail_w), expanded_width(extent),
                                         expanded_height(avail_h), stretch);
}

void ExpandedWidthFlowable::draw_with_stretch(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h,
                                              bool stretch) const {
    // Computed once so that the trace shows the very width the child is drawn with. The traced
    // height, by contrast, is the one received, before the extra is added.
    const Pt output_width = expanded_width(avail_w);
    if (debug_traces().scroll) {
        std::string line = "expanded grid draw input_width=";
        core::append_debug(line, avail_w);
        line += " multiplier=";
        core::append_debug_int(line, width_multiplier_);
        line += " extra=";
        core::append_debug(line, extra_width_);
        line += " output_width=";
        core::append_debug(line, output_width);
        line += " height=";
        core::append_debug(line, avail_h);
        write_debug_trace(line);
    }
    child_->draw_with_stretch(canvas, x, y, output_width, expanded_height(avail_h), stretch);
}

// ---- queries ----

OptionalMargins ExpandedWidthFlowable::margins(Pt containing_w) const {
    return child_->margins(expanded_width(containing_w));
}
Pt ExpandedWidthFlowable::horizontal_extras(Pt containing_w) const {
    // The child's extras are converted like an intrinsic width, extra width included: with
    // multiplier 2 and extra width 10 pt, 20 pt comes back as 5 pt, and 10 pt or less as 0.
    return per_track_width(child_->horizontal_extras(expanded_width(containing_w)));
}
Pt ExpandedWidthFlowable::clamp_width(Pt width, Pt containing_w) const {
    // Only the containing width is expanded. The width to clamp and the result pass through
    // unconverted, so both are on the child's scale, not per track.
    return child_->clamp_width(width, expanded_width(containing_w));
}
Pt ExpandedWidthFlowable::clamp_height(Pt height, Pt containing_w, Pt containing_h) const {
    // The containing height is passed as received here, whereas positioned_size expands it.
    return child_->clamp_height(height, expanded_width(containing_w), containing_h);
}
OptionalPt ExpandedWidthFlowable::natural_width() const { return per_track(child_->natural_width()); }
OptionalPt ExpandedWidthFlowable::min_content_width(Pt containing_w) const {
    // Two opposite conversions: the containing width is enlarged for the child's calculation, then
    // its answer is reduced to one track's share.
    return per_track(child_->min_content_width(expanded_width(containing_w)));
}
OptionalPt ExpandedWidthFlowable::max_content_width(Pt containing_w) const {
    return per_track(child_->max_content_width(expanded_width(containing_w)));
}
OptionalPt ExpandedWidthFlowable::min_content_contribution(Pt containing_w) const {
    return per_track(child_->min_content_contribution(expanded_width(containing_w)));
}
OptionalPt ExpandedWidthFlowable::max_content_contribution(Pt containing_w) const {
    return per_track(child_->max_content_contribution(expanded_width(containing_w)));
}
OptionalPt ExpandedWidthFlowable::first_baseline(Pt avail_w) const {
    return child_->first_baseline(expanded_width(avail_w));
}
OptionalPt ExpandedWidthFlowable::last_baseline(Pt avail_w) const {
    return child_->last_baseline(expanded_width(avail_w));
}
OptionalPt ExpandedWidthFlowable::inline_baseline(Pt avail_w) const {
    return child_->last_baseline(expanded_width(avail_w));
}
OptionalPtPair ExpandedWidthFlowable::box_extents(Pt containing_w) const {
    return child_->box_extents(expanded_width(containing_w));
}
OptionalPtPair ExpandedWidthFlowable::positioned_size(Pt containing_w, Pt containing_h) const {
    return child_->positioned_size(expanded_width(containing_w), expanded_height(containing_h));
}
OptionalPt ExpandedWidthFlowable::spanning_max_content_width(Pt containing_w) const {
    if (column_span_ < 2) return std::nullopt;
    // The result skips per_track, so it is the child's whole width across its columns and not a
    // per-track share as in max_content_width.
    return child_->max_content_width(containing_w);
}

}  // namespace quirewell::flowable
