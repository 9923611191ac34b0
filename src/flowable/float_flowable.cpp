#include "flowable/float_flowable.h"

#include <utility>

#include "core/result.h"
#include "flowable/clear_flowable.h"
#include "flowable/container_flowable.h"
#include "flowable/kind_cast.h"
#include "flowable/meta_flowable.h"
#include "flowable/positioned_flowable.h"
#include "flowable/spacer.h"

namespace quirewell::flowable {

static_assert(kind_matches_table<FloatFlowable>());

FloatFlowable::FloatFlowable(FlowablePtr child, FloatSide side) : child_(std::move(child)), side_(side) {
    QW_CHECK(child_);
}

namespace {

// Whether a length is a fraction of its containing block's width (a percentage, or a calc() with a percentage
// part).
bool fraction_of_area(const core::CssLength& length) {
    if (is_auto_like(length)) return false;
    const Pt font = Pt::from_int(12);
    return core::resolve_length(length, Pt::from_int(1000), font, font) != core::resolve_length(length, Pt{}, font, font);
}

// Whether the floated box is a block box whose width or width limit is a fraction of its containing block's (a
// floated picture of max-width: 50%, say): such a box is given the float's whole area to resolve it against
// again, not the width already taken of it, which would take the fraction twice.
bool width_of_area(const Flowable& child) {
    const auto* box = kind_cast<ContainerFlowable>(&child);
    if (box == nullptr) return false;
    return fraction_of_area(box->width) || fraction_of_area(box->max_width) || fraction_of_area(box->min_width);
}

}  // namespace

// The available width is clamped to 0 first, so a right float never lands left of its area; the child gets its
// used width and its own wrapped height (never negative), not the available height.
void FloatFlowable::draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    const Size wrapped = child_->wrap(avail_w, avail_h);
    const Pt available = core::pt_max(avail_w, Pt{});
    const Pt used = core::pt_min(core::pt_max(wrapped.width, Pt{}), available);
    const Pt left = side_ == FloatSide::Right ? x + available - used : x;
    child_->draw(canvas, left, y, width_of_area(*child_) ? available : used, core::pt_max(wrapped.height, Pt{}));
}

OptionalFloatPlacement FloatFlowable::float_placement(Pt avail_w, Pt avail_h) const {
    return FloatPlacement{std::uint8_t(side_), child_->wrap(avail_w, avail_h)};
}

SplitResult FloatFlowable::rewrap(SplitResult parts) const {
    if (!parts || !parts->fits || !parts->rest) return std::nullopt;
    auto first = std::make_unique<FloatFlowable>(std::move(parts->fits), side_);
    first->anchor_ = anchor_;
    return SplitParts{std::move(first), std::make_unique<FloatFlowable>(std::move(parts->rest), side_)};
}

std::optional<std::uint32_t> float_anchor_of(const Flowable& flowable) {
    const Flowable* f = &flowable;
    for (;;) {
        if (const auto* meta = kind_cast<MetaFlowable>(f)) {
            f = &meta->child();
        } else if (const auto* clear = kind_cast<ClearFlowable>(f)) {
            f = &clear->child();
        } else {
            break;
        }
    }
    const auto* floated = kind_cast<FloatFlowable>(f);
    return floated != nullptr ? floated->anchor() : std::nullopt;
}

bool set_float_anchor(Flowable& flowable, std::uint32_t ordinal) {
    // The wrappers hand out their child as const only; the caller owns the whole chain, so nothing in it is const.
    Flowable* f = &flowable;
    for (;;) {
        if (const auto* meta = kind_cast<MetaFlowable>(f)) {
            f = const_cast<Flowable*>(&meta->child());
        } else if (const auto* clear = kind_cast<ClearFlowable>(f)) {
            f = const_cast<Flowable*>(&clear->child());
        } else {
            break;
        }
    }
    auto* floated = kind_cast<FloatFlowable>(f);
    if (floated == nullptr) return false;
    floated->set_anchor(ordinal);
    return true;
}

SplitResult FloatFlowable::split_float(Pt avail_w, Pt avail_h) const {
    FlowablePtr content = child_->clone_box();
    pin_used_width(content, avail_w, avail_h);
    SplitResult parts = split_taking(content, avail_w, avail_h);
    return rewrap(std::move(parts));
}

SplitResult FloatFlowable::split_float_owned(Pt avail_w, Pt avail_h) && {
    FlowablePtr content = std::move(child_).release();
    pin_used_width(content, avail_w, avail_h);
    // The owner drops this float once it is cut, so its content may become the rest itself; the hollow float
    // then holds an empty spacer, so that it still answers (with nothing) until it is dropped.
    SplitResult parts = split_taking_whole(content, avail_w, avail_h);
    if (!content) content = std::make_unique<Spacer>(Pt{}, BreakProperties{});
    child_ = FlowableBox(std::move(content));  // whole again after a refusal; what is left of it after a split
    return rewrap(std::move(parts));
}

SplitResult FloatFlowable::split_float_becoming_rest(FlowablePtr& self, Pt avail_w, Pt avail_h) {
    QW_CHECK(self.get() == this);
    FlowablePtr content = std::move(child_).release();
    pin_used_width(content, avail_w, avail_h);
    SplitResult parts = split_taking_whole(content, avail_w, avail_h);
    if (!parts || !parts->fits || !parts->rest) {
        if (!content) content = std::make_unique<Spacer>(Pt{}, BreakProperties{});
        child_ = FlowableBox(std::move(content));
        return rewrap(std::move(parts));
    }
    auto first = std::make_unique<FloatFlowable>(std::move(parts->fits), side_);
    first->anchor_ = anchor_;
    // The continuation starts at the top of its fragment, not at a marker's line.
    anchor_.reset();
    child_ = FlowableBox(std::move(parts->rest));
    return SplitParts{std::move(first), std::move(self)};
}

const Flowable& inside_flow_wrappers(const Flowable& flowable) {
    const Flowable* f = &flowable;
    for (;;) {
        if (const auto* meta = kind_cast<MetaFlowable>(f)) {
            f = &meta->child();
        } else if (const auto* clear = kind_cast<ClearFlowable>(f)) {
            f = &clear->child();
        } else if (const auto* relative = kind_cast<RelativePositionedFlowable>(f)) {
            f = &relative->child();
        } else {
            return *f;
        }
    }
}

OptionalPt out_of_flow_reach(const Flowable& flowable, Pt avail_w, Pt avail_h) {
    const Flowable* f = &inside_flow_wrappers(flowable);
    if (const auto* box = kind_cast<ContainerFlowable>(f)) return box->out_of_flow_reach(avail_w, avail_h);
    if (const auto* floated = kind_cast<FloatFlowable>(f)) {
        const Pt h = floated->child().wrap(avail_w, avail_h).height;
        return h > Pt{} ? OptionalPt(h) : std::nullopt;
    }
    if (const auto* positioned = kind_cast<AbsolutePositionedFlowable>(f);
        positioned != nullptr && positioned->at_static_position()) {
        const Pt h = positioned->static_height(avail_w);
        return h > Pt{} ? OptionalPt(h) : std::nullopt;
    }
    return std::nullopt;
}

namespace {

// The float or static absolute box inside metadata wrappers, and the innermost wrapper around it.
const Flowable* out_of_flow_core(const Flowable& flowable, const MetaFlowable** innermost_meta) {
    const Flowable* f = &flowable;
    while (const auto* meta = kind_cast<MetaFlowable>(f)) {
        if (innermost_meta) *innermost_meta = meta;
        f = &meta->child();
    }
    if (kind_cast<FloatFlowable>(f)) return f;
    if (const auto* positioned = kind_cast<AbsolutePositionedFlowable>(f);
        positioned != nullptr && positioned->at_static_position()) {
        return f;
    }
    return nullptr;
}

}  // namespace

bool splits_out_of_flow(const Flowable& flowable) { return out_of_flow_core(flowable, nullptr) != nullptr; }

SplitResult split_out_of_flow(const Flowable& flowable, Pt avail_w, Pt avail_h) {
    if (const auto* meta = kind_cast<MetaFlowable>(&flowable)) {
        SplitResult parts = split_out_of_flow(meta->child(), avail_w, avail_h);
        if (!parts) return std::nullopt;
        return SplitParts{std::make_unique<MetaFlowable>(std::move(parts->fits), meta->record()),
                          std::make_unique<MetaFlowable>(std::move(parts->rest), meta->record())};
    }
    if (const auto* floated = kind_cast<FloatFlowable>(&flowable)) return floated->split_float(avail_w, avail_h);
    if (const auto* positioned = kind_cast<AbsolutePositionedFlowable>(&flowable)) {
        return positioned->split_static(avail_w, avail_h);
    }
    return std::nullopt;
}

}  // namespace quirewell::flowable
