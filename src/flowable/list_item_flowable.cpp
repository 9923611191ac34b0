#include "flowable/list_item_flowable.h"

#include <utility>

#include "core/result.h"

namespace quirewell::flowable {

static_assert(kind_matches_table<ListItemFlowable>());

namespace {

using core::pt_max;
using core::pt_min;

// Two CSS pixels and one CSS pixel in points: the lift and the tolerance of an alignment overflow.
constexpr Pt kAlignmentLift = core::pt_from_milli(1500);
constexpr Pt kAlignmentTolerance = core::pt_from_milli(750);

}  // namespace

ListItemFlowable::ListItemFlowable(OptionalPt marker_line_height, BreakProperties break_properties,
                                   FlowablePtr marker, FlowablePtr body, Pt marker_gap, MarkerPosition position)
    : marker_line_height_(marker_line_height),
      break_properties_(break_properties),
      marker_(std::move(marker)),
      body_(std::move(body)),
      marker_gap_(marker_gap),
      marker_inside_(position == MarkerPosition::Inside) {
    QW_CHECK(marker_ && body_);
}

ListItemPlacement ListItemFlowable::place(Pt avail_w, Pt body_budget) const {
    ListItemPlacement p;
    const Size marker_size = marker_->wrap(avail_w, kUnboundedHeight);
    p.marker_width = marker_size.width;
    if (const OptionalPt natural = marker_->natural_width()) {
        p.marker_width = pt_max(p.marker_width, pt_min(*natural, avail_w));
    }
    p.body_width = marker_inside_ ? pt_max(avail_w - p.marker_width - marker_gap_, Pt::from_int(1)) : avail_w;
    const Pt body_height = body_->wrap(p.body_width, body_budget).height;
    const Pt mh = marker_size.height;
    const OptionalPt mb = marker_->first_baseline(p.marker_width);
    const OptionalPt bb = body_->first_baseline(p.body_width);

    if (continuation_) {
        // The marker was drawn with an earlier fragment: only the body's height and baseline count.
        p.height = body_height;
        p.first_baseline = bb;
        return p;
    }

    const Pt marker_box_height = marker_line_height_ ? pt_max(mh, *marker_line_height_) : mh;
    const Pt natural_height = pt_max(marker_box_height, body_height);
    if (mb && bb) {
        Pt common = pt_max(*mb, *bb);
        p.marker_offset = common - *mb;
        p.body_offset = common - *bb;
        const Pt aligned = common + pt_max(pt_max(mh - *mb, body_height - *bb), Pt{});
        if (aligned > natural_height) {
            // The aligned pair would be taller than its taller child: lift both by two CSS pixels and let the
            // item grow by at most one.
            p.marker_offset -= kAlignmentLift;
            p.body_offset -= kAlignmentLift;
            common -= kAlignmentLift;
            p.height = pt_min(aligned, natural_height + kAlignmentTolerance);
        } else {
            p.height = natural_height;
        }
        p.first_baseline = common;
    } else {
        // No alignment: the marker is centred in its line box; its own baseline is reported as it gave it.
        p.marker_offset = core::pt_div_int(marker_box_height - mh, 2);
        p.height = natural_height;
        p.first_baseline = mb ? mb : bb;
    }
    return p;
}

Size ListItemFlowable::wrap(Pt avail_w, Pt avail_h) const { return Size{avail_w, place(avail_w, avail_h).height}; }

OptionalPt ListItemFlowable::first_baseline(Pt avail_w) const {
    return place(avail_w, kUnboundedHeight).first_baseline;
}

SplitResult ListItemFlowable::split(Pt avail_w, Pt avail_h) const {
    const ListItemPlacement p = place(avail_w, avail_h);
    SplitResult body_parts = body_->split(p.body_width, avail_h - p.body_offset);
    if (!body_parts) return std::nullopt;
    QW_CHECK(body_parts->fits && body_parts->rest);
    auto first = std::make_unique<ListItemFlowable>(*this);
    first->body_ = std::move(body_parts->fits);
    auto rest = std::make_unique<ListItemFlowable>(*this);
    rest->body_ = std::move(body_parts->rest);
    rest->continuation_ = true;
    return SplitParts{std::move(first), std::move(rest)};
}

void ListItemFlowable::draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    const ListItemPlacement p = place(avail_w, avail_h);
    const Pt marker_x = marker_inside_ ? x : x - p.marker_width - marker_gap_;
    const Pt body_x = marker_inside_ ? x + p.marker_width + marker_gap_ : x;
    if (!continuation_) marker_->draw(canvas, marker_x, y + p.marker_offset, p.marker_width, avail_h);
    body_->draw(canvas, body_x, y + p.body_offset, p.body_width, avail_h);
}

FootnoteList ListItemFlowable::footnotes() const {
    FootnoteList out = continuation_ ? FootnoteList{} : marker_->footnotes();
    for (FootnoteEntry& entry : body_->footnotes()) out.push_back(std::move(entry));
    return out;
}

}  // namespace quirewell::flowable
