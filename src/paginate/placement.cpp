#include "paginate/placement.h"

#include <utility>

#include "flowable/container_flowable.h"

namespace quirewell::paginate {

namespace {

// Not placed: the flowable goes back unchanged.
PlacementDecision refuse(FlowablePtr flowable, PlacementTrace trace) {
    trace.outcome = std::uint8_t(PlacementOutcome::NotPlaced);
    return PlacementDecision{PlacementOutcome::NotPlaced, std::move(flowable), std::move(trace)};
}

bool avoids_page_break_inside(flowable::BreakCode code) {
    return code == flowable::BreakCode::Avoid || code == flowable::BreakCode::AvoidPage;
}

}  // namespace

void record_page_area_marker(const FrameState& frame, const Flowable& flowable, Canvas& canvas, Pt y, Pt width,
                             Pt height) {
    canvas.mark_html_page_area(frame.rect);
    // The frame is the page area that fragment decorations of split block boxes read while this flowable draws.
    canvas.container_stack_b.push_back(std::make_unique<flowable::PageAreaRecord>(frame.rect));
    // The page area is the containing block of absolutely positioned boxes without a positioned ancestor
    // (positioned boxes push their own above it while they draw).
    canvas.containing_blocks.push_back(frame.rect);
    flowable.draw(canvas, frame.rect.x, y, width, height);
    if (!canvas.containing_blocks.empty()) canvas.containing_blocks.pop_back();
    if (!canvas.container_stack_b.empty()) canvas.container_stack_b.pop_back();
}

// Footnote areas are not laid out yet: a flowable's footnotes take no height here and are neither drawn nor
// deferred.
PlacementDecision decide_flowable_placement(FrameState& frame, FlowablePtr flowable, Canvas& canvas) {
    const Rect& rect = frame.rect;
    PlacementTrace trace;
    trace.avail_w = rect.width;
    trace.frame = rect;
    trace.cursor_y_before = frame.cursor_y;

    const Pt remaining = (rect.height - frame.cursor_y) - frame.footnote_reserve;
    if (remaining <= Pt{}) {
        trace.reason = kReasonNoRemainingHeight;
        return refuse(std::move(flowable), std::move(trace));
    }
    trace.avail_h = remaining;

    const flowable::BreakCode inside = flowable->break_properties().break_inside;
    const Size wrapped = flowable->wrap(rect.width, remaining);
    trace.wrapped_w = wrapped.width;
    trace.wrapped_h = wrapped.height;
    const Pt avail = core::pt_max(Pt{}, remaining);
    const bool fits = wrapped.height <= avail;
    const bool replaced = flowable->is_replaced();
    const bool frame_used = frame.cursor_y > Pt{};

    if (frame_used && rect.height >= wrapped.height && !fits) {
        if (replaced) {
            trace.reason = kReasonMonolithicReplacedMove;
            return refuse(std::move(flowable), std::move(trace));
        }
        if (avoids_page_break_inside(inside)) {
            trace.reason = kReasonAvoidPageMove;
            return refuse(std::move(flowable), std::move(trace));
        }
    }

    const Pt top = rect.y + frame.cursor_y;
    // Draws `drawn` at the cursor with the content height `room`, records `box` and sets the cursor to `cursor`.
    auto place = [&](const Flowable& drawn, Pt room, const Rect& box, Pt cursor, std::string_view reason,
                     PlacementOutcome outcome, FlowablePtr handed_back) {
        record_page_area_marker(frame, drawn, canvas, top, rect.width, room);
        canvas.mark_bbox(box);
        frame.cursor_y = cursor;
        trace.placed = box;
        trace.reason = reason;
        trace.outcome = std::uint8_t(outcome);
        return PlacementDecision{outcome, std::move(handed_back), std::move(trace)};
    };
    if (fits) {
        return place(*flowable, avail, Rect{rect.x, top, wrapped.width, wrapped.height},
                     frame.cursor_y + wrapped.height, kReasonFits, PlacementOutcome::Placed, nullptr);
    }

    // A box that fits but for its bottom margin stays: a margin that adjoins a break is truncated, and the
    // frame is full after it.
    if (const flowable::OptionalPtPair extents = flowable->box_extents(rect.width);
        extents && extents->second > Pt{} && wrapped.height - extents->second <= avail) {
        return place(*flowable, avail, Rect{rect.x, top, wrapped.width, wrapped.height - extents->second},
                     rect.height, kReasonFits, PlacementOutcome::Placed, nullptr);
    }

    // The flowable is given up to its split: a container moves its children into the fragments instead of
    // copying every later child on every page. Once the parts exist the flowable is no longer whole, so a first
    // part that does not fit the frame is placed all the same: refusing here would lose the flowable.
    // A metadata wrapper around a container is given up the same way.
    const bool taken = flowable::split_takes(*flowable);
    if (flowable::SplitResult parts = flowable::split_taking(flowable, rect.width, remaining)) {
        const Pt avail2 = core::pt_max(Pt{}, remaining);
        const Size first = parts->fits->wrap(rect.width, avail2);
        if ((first.height > Pt{} && first.height <= avail2) || taken) {
            return place(*parts->fits, avail2, Rect{rect.x, top, first.width, first.height},
                         frame.cursor_y + first.height, kReasonSplitToFit, PlacementOutcome::Split,
                         std::move(parts->rest));
        }
    }

    if (frame_used) {
        trace.reason = kReasonUnsplittableOverflow;
        return refuse(std::move(flowable), std::move(trace));
    }
    // An empty frame, and a box whose first child can be neither placed nor cut (a monolithic child, a box taller
    // than the page by its min-height): placed whole, everything after that child would be drawn below the page
    // and lost. Cut the box after that child instead; the child overflows the frame and the rest goes on.
    if (flowable::SplitResult parts = [&] {
            const flowable::ForcedProgress force(true);
            return flowable::split_taking(flowable, rect.width, remaining);
        }()) {
        const Size first = parts->fits->wrap(rect.width, remaining);
        return place(*parts->fits, remaining, Rect{rect.x, top, first.width, first.height},
                     core::pt_max(rect.height, frame.cursor_y + first.height), kReasonSplitToFit,
                     PlacementOutcome::Split, std::move(parts->rest));
    }
    return place(*flowable, remaining, Rect{rect.x, top, rect.width, remaining}, rect.height, kReasonForcedFullFrame,
                 PlacementOutcome::Placed, nullptr);
}

}  // namespace quirewell::paginate
