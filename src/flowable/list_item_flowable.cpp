#include "flowable/list_item_flowable.h"

#include <utility>

#include "core/result.h"
#include "flowable/container_flowable.h"
#include "flowable/float_flowable.h"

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

ListItemFlowable::ListItemFlowable(OptionalPt marker_line_height, BreakProperties break_properties,
                                   FlowablePtr marker, SharedListBodySource body_source, Pt marker_gap,
                                   MarkerPosition position)
    : marker_line_height_(marker_line_height),
      break_properties_(break_properties),
      marker_(std::move(marker)),
      marker_gap_(marker_gap),
      marker_inside_(position == MarkerPosition::Inside),
      on_demand_(std::move(body_source)) {
    QW_CHECK(marker_ && on_demand_.get() != nullptr);
}

ListItemFlowable::OnDemandHolder::OnDemandHolder(SharedListBodySource source) {
    QW_CHECK(source != nullptr);
    body_ = std::make_unique<OnDemandBody>();
    body_->source = std::move(source);
}

ListItemFlowable::OnDemandHolder::OnDemandHolder(const OnDemandHolder& other) { *this = other; }

ListItemFlowable::OnDemandHolder& ListItemFlowable::OnDemandHolder::operator=(const OnDemandHolder& other) {
    if (this == &other) return *this;
    if (other.body_ == nullptr) {
        body_.reset();
        return *this;
    }
    auto copy = std::make_unique<OnDemandBody>();
    copy->source = other.body_->source;
    {
        const std::lock_guard<std::mutex> lock(other.body_->mutex);
        copy->placed = other.body_->placed;
    }
    body_ = std::move(copy);
    return *this;
}

const Flowable& ListItemFlowable::body() const {
    QW_CHECK(body_);
    return *body_;
}

template <typename Measure>
OptionalPt ListItemFlowable::with_marker_column(Measure measure) const {
    FlowablePtr built;
    if (on_demand_.get() != nullptr) built = build_body();
    const OptionalPt body_width = measure(built ? *built : *body_);
    if (!body_width || !marker_inside_ || continuation_) return body_width;
    const OptionalPt marker_width = marker_->natural_width();
    return marker_width ? OptionalPt(*body_width + *marker_width + marker_gap_) : body_width;
}

OptionalPt ListItemFlowable::natural_width() const {
    return with_marker_column([](const Flowable& body) { return body.natural_width(); });
}

OptionalPt ListItemFlowable::min_content_width(Pt containing_w) const {
    return with_marker_column([&](const Flowable& body) { return body.min_content_width(containing_w); });
}

OptionalPt ListItemFlowable::max_content_width(Pt containing_w) const {
    return with_marker_column([&](const Flowable& body) { return body.max_content_width(containing_w); });
}

FlowablePtr ListItemFlowable::build_body() const {
    if (const OnDemandBody* lazy = on_demand_.get()) {
        FlowablePtr built = lazy->source->build();
        QW_CHECK(built != nullptr);
        return built;
    }
    return body_->clone_box();
}

ListItemPlacement ListItemFlowable::place(Pt avail_w, Pt body_budget) const {
    if (on_demand_.get() == nullptr) return place_with(*body_, avail_w, body_budget);
    if (const std::optional<OnDemandBody::Placed> known = remembered(avail_w, body_budget)) return known->placement;
    const FlowablePtr built = build_body();
    Pt body_height;
    const ListItemPlacement p = place_with(*built, avail_w, body_budget, &body_height);
    return remember(avail_w, body_budget, p, body_height);
}

std::optional<ListItemFlowable::OnDemandBody::Placed> ListItemFlowable::remembered(Pt avail_w,
                                                                                   Pt body_budget) const {
    OnDemandBody* lazy = on_demand_.get();
    const bool any_budget = lazy->source->sized_by_width();
    const std::lock_guard<std::mutex> lock(lazy->mutex);
    for (const auto& entry : lazy->placed)
        if (entry && entry->avail_w == avail_w && (any_budget || entry->body_budget == body_budget)) return entry;
    return std::nullopt;
}

// Two threads may both miss and both build: they work out the same placement.
ListItemPlacement ListItemFlowable::remember(Pt avail_w, Pt body_budget, ListItemPlacement placement,
                                             Pt body_height) const {
    OnDemandBody* lazy = on_demand_.get();
    const std::lock_guard<std::mutex> lock(lazy->mutex);
    lazy->placed[1] = std::move(lazy->placed[0]);
    lazy->placed[0] = OnDemandBody::Placed{avail_w, body_budget, placement, body_height};
    return placement;
}

ListItemPlacement ListItemFlowable::place_with(const Flowable& body, Pt avail_w, Pt body_budget,
                                               Pt* body_height_out) const {
    ListItemPlacement p;
    const Size marker_size = marker_->wrap(avail_w, kUnboundedHeight);
    p.marker_width = marker_size.width;
    if (const OptionalPt natural = marker_->natural_width()) {
        p.marker_width = pt_max(p.marker_width, pt_min(*natural, avail_w));
    }
    p.body_width = marker_inside_ ? pt_max(avail_w - p.marker_width - marker_gap_, Pt::from_int(1)) : avail_w;
    const Pt body_height = body.wrap(p.body_width, body_budget).height;
    if (body_height_out != nullptr) *body_height_out = body_height;
    const Pt mh = marker_size.height;
    const OptionalPt mb = marker_->first_baseline(p.marker_width);
    const OptionalPt bb = body.first_baseline(p.body_width);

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
        // No alignment: the marker is centred in its line box, which starts where the body's content does (below
        // a block's top margin that collapses through the body's top); its own baseline is reported as it gave it.
        Pt lead;
        if (const OptionalPtPair extents = body.box_extents(p.body_width)) lead = pt_max(extents->first, Pt{});
        p.marker_offset = lead + core::pt_div_int(marker_box_height - mh, 2);
        p.height = pt_max(natural_height, lead + marker_box_height);
        p.first_baseline = mb ? mb : bb;
    }
    return p;
}

Size ListItemFlowable::wrap(Pt avail_w, Pt avail_h) const { return Size{avail_w, place(avail_w, avail_h).height}; }

std::optional<OptionalPtPair> ListItemFlowable::ExtentsMemo::find(Pt width) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (entry_ && entry_->first == width) return entry_->second;
    return std::nullopt;
}

void ListItemFlowable::ExtentsMemo::store(Pt width, OptionalPtPair extents) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    entry_ = std::make_pair(width, extents);
}

OptionalPtPair ListItemFlowable::box_extents(Pt containing_w) const {
    if (on_demand_.get() != nullptr) return std::nullopt;
    auto none = [](const OptionalPtPair& e) { return !e || (e->first == Pt{} && e->second == Pt{}); };
    // The body's margins first (a container keeps them with its resolved box): most bodies have none, and the
    // placement, which measures both children again, is worked out only for those that do.
    if (!marker_inside_ && none(body_->box_extents(containing_w))) return std::nullopt;
    if (const std::optional<OptionalPtPair> known = extents_memo_.find(containing_w)) return *known;
    Pt body_height;
    const ListItemPlacement p = place_with(*body_, containing_w, kUnboundedHeight, &body_height);
    const OptionalPtPair body = body_->box_extents(p.body_width);
    OptionalPtPair out;
    if (!none(body)) {
        Pt top;
        if ((!marker_inside_ || continuation_) && p.body_offset == Pt{}) top = body->first;
        Pt bottom;
        if (p.body_offset + body_height == p.height) bottom = body->second;
        out = PtPair{top, bottom};
    }
    extents_memo_.store(containing_w, out);
    return out;
}

OptionalPt ListItemFlowable::first_baseline(Pt avail_w) const {
    BaselineMemo& memo = *baseline_memo_;
    {
        const std::lock_guard<std::mutex> lock(memo.mutex);
        if (memo.entry && memo.entry->first == avail_w) return memo.entry->second;
    }
    // Two threads may both miss: they work out the same baseline.
    const OptionalPt baseline = place(avail_w, kUnboundedHeight).first_baseline;
    const std::lock_guard<std::mutex> lock(memo.mutex);
    memo.entry = std::make_pair(avail_w, baseline);
    return baseline;
}

SplitResult ListItemFlowable::split(Pt avail_w, Pt avail_h) const {
    const OnDemandBody* lazy = on_demand_.get();
    if (lazy == nullptr) return split_with(*body_, avail_w, avail_h);
    // A container offers every child a split, fitting or not: a body that fits whole below its offset refuses,
    // and one sized by width is known to fit from its placement, without building it.
    if (lazy->source->sized_by_width())
        if (const std::optional<OnDemandBody::Placed> known = remembered(avail_w, avail_h))
            if (known->body_height <= avail_h - known->placement.body_offset) return std::nullopt;
    const FlowablePtr built = build_body();
    return split_with(*built, avail_w, avail_h);
}

SplitResult ListItemFlowable::split_with(const Flowable& body, Pt avail_w, Pt avail_h) const {
    const ListItemPlacement p = place_with(body, avail_w, avail_h);
    SplitResult body_parts = body.split(p.body_width, avail_h - p.body_offset);
    if (!body_parts) return std::nullopt;
    return parts_around(std::move(*body_parts));
}

SplitResult ListItemFlowable::split_owned(Pt avail_w, Pt avail_h) && {
    if (on_demand_.get() != nullptr) return split(avail_w, avail_h);
    const ListItemPlacement p = place_with(*body_, avail_w, avail_h);
    FlowablePtr body = std::move(body_).release();
    SplitResult body_parts = split_taking(body, p.body_width, avail_h - p.body_offset);
    body_ = FlowableBox(std::move(body));  // whole again after a refusal; what is left of it after a split
    if (!body_parts) return std::nullopt;
    return parts_around(std::move(*body_parts));
}

bool ListItemFlowable::split_moves_body() const { return on_demand_.get() == nullptr && split_takes(*body_); }

SplitParts ListItemFlowable::parts_around(SplitParts body_parts) const {
    QW_CHECK(body_parts.fits && body_parts.rest);
    // The parts hold the built halves (a source describes only the whole body); only the marker is copied, so a
    // split costs the marker, not a copy of the body it replaces at once.
    const MarkerPosition position = marker_inside_ ? MarkerPosition::Inside : MarkerPosition::Outside;
    auto part = [&](FlowablePtr half) {
        auto item = std::make_unique<ListItemFlowable>(marker_line_height_, break_properties_, marker_->clone_box(),
                                                       std::move(half), marker_gap_, position);
        item->continuation_ = continuation_;
        item->marker_right_ = marker_right_;
        item->marker_shift_ = marker_shift_;
        return item;
    };
    auto first = part(std::move(body_parts.fits));
    auto rest = part(std::move(body_parts.rest));
    rest->continuation_ = true;
    return SplitParts{std::move(first), std::move(rest)};
}

void ListItemFlowable::draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    FlowablePtr built;
    if (on_demand_.get() != nullptr) built = build_body();
    const Flowable& body = built ? *built : *body_;
    std::optional<OnDemandBody::Placed> known;
    if (built) known = remembered(avail_w, avail_h);
    Pt body_height;
    const ListItemPlacement p = known ? known->placement : place_with(body, avail_w, avail_h, &body_height);
    if (built && !known) remember(avail_w, avail_h, p, body_height);
    Pt marker_x = marker_inside_ ? x : x - p.marker_width - marker_gap_;
    Pt body_x = marker_inside_ ? x + p.marker_width + marker_gap_ : x;
    if (marker_right_) {
        marker_x = marker_inside_ ? x + avail_w - p.marker_width : x + avail_w + marker_gap_;
        body_x = x;
    }
    if (!continuation_) marker_->draw(canvas, marker_x + marker_shift_, y + p.marker_offset, p.marker_width, avail_h);
    body.draw(canvas, body_x, y + p.body_offset, p.body_width, avail_h);
}

FlowablePtr ListItemFlowable::beside_floats(Pt avail_w, Pt avail_h, const FloatBands& bands) const {
    if (bands.empty()) return nullptr;
    FlowablePtr body = build_body();
    const ListItemPlacement p = place_with(*body, avail_w, avail_h);
    // The body's bands from its own top and left edge (an inside marker's column stands before it: the marker
    // starts the line, so the body's first line keeps the whole inset beside it).
    FlowablePtr narrowed = narrowed_beside_floats(*body, p.body_width, avail_h,
                                                  shift_float_bands(bands, p.body_offset, Pt{}, Pt{}));
    Pt shift;
    if (!continuation_) {
        const Pt marker_height = marker_->wrap(p.marker_width, kUnboundedHeight).height;
        const Pt top = p.marker_offset;
        const auto [left, right] = float_insets_between(bands, top, top + pt_max(marker_height, Pt::from_int(1)));
        shift = marker_right_ ? -right : left;
    }
    if (!narrowed && shift == Pt{}) return nullptr;
    const MarkerPosition position = marker_inside_ ? MarkerPosition::Inside : MarkerPosition::Outside;
    auto copy = std::make_unique<ListItemFlowable>(marker_line_height_, break_properties_, marker_->clone_box(),
                                                   narrowed ? std::move(narrowed) : std::move(body), marker_gap_,
                                                   position);
    copy->continuation_ = continuation_;
    copy->marker_right_ = marker_right_;
    copy->marker_shift_ = marker_shift_ + shift;
    return copy;
}

FootnoteList ListItemFlowable::footnotes() const {
    FootnoteList out = continuation_ ? FootnoteList{} : marker_->footnotes();
    // A body built on demand holds no footnote calls.
    if (on_demand_.get() != nullptr) return out;
    for (FootnoteEntry& entry : body_->footnotes()) out.push_back(std::move(entry));
    return out;
}

}  // namespace quirewell::flowable
