#include "paginate/placement.h"

#include <optional>
#include <utility>

#include "flowable/container_flowable.h"
#include "flowable/float_flowable.h"
#include "flowable/footnote_continuation_flowable.h"
#include "flowable/meta_flowable.h"
#include "paginate/footnote_area.h"

namespace quirewell::paginate {

namespace {

// Not placed: the flowable goes back unchanged.
PlacementDecision refuse(FlowablePtr flowable, PlacementTrace trace) {
    trace.outcome = std::uint8_t(PlacementOutcome::NotPlaced);
    return PlacementDecision{PlacementOutcome::NotPlaced, std::move(flowable), std::move(trace)};
}

// Out-of-flow content that runs past the frame by no more than this still counts as fitting, as the container
// split lets a float end that far below its frame.
constexpr Pt kReachTolerance = core::pt_from_milli(1500);

bool avoids_page_break_inside(flowable::BreakCode code) {
    return code == flowable::BreakCode::Avoid || code == flowable::BreakCode::AvoidPage;
}

// How far the content at the start of `flowable` runs past its box: down the chain of first in-flow children to
// the first box of fixed height whose flow overflows it (a box of fixed height fits its page; only its content
// runs on). The layouts asked are the ones the measure and the split of this attempt made.
Pt leading_overflow(const Flowable& flowable, Pt width, Pt height) {
    const Flowable* f = &flowable;
    for (;;) {
        if (const auto* meta = dynamic_cast<const flowable::MetaFlowable*>(f)) {
            f = &meta->child();
            continue;
        }
        const auto* box = dynamic_cast<const flowable::ContainerFlowable*>(f);
        if (box == nullptr) return Pt{};
        if (const flowable::OptionalPt flow = box->fragmented_flow_height(width, height)) {
            return core::pt_max(Pt{}, *flow - box->wrap(width, height).height);
        }
        const Flowable* first = box->first_in_flow_child();
        if (first == nullptr) return Pt{};
        // The room the box's layout gives its children, without the layout: a measure cut short made none.
        const flowable::ResolvedBox resolved = box->resolve_box(width);
        height = box->height_basis(resolved, height).child_available_height;
        width = resolved.content_width;
        f = first;
    }
}

// How far down the content of `flowable` reaches: a box cut at a page's foot takes the rest of the frame, while
// its in-flow content ends where its last child does (itself cut, maybe, the same way).
Pt content_extent(const Flowable& flowable, Pt width, Pt height) {
    const Pt whole = flowable.wrap(width, height).height;
    const Flowable* f = &flowable;
    while (const auto* meta = dynamic_cast<const flowable::MetaFlowable*>(f)) f = &meta->child();
    const auto* box = dynamic_cast<const flowable::ContainerFlowable*>(f);
    if (box == nullptr) return whole;
    const std::shared_ptr<const flowable::ContainerLayout> l = box->layout_cached_shared(width, height);
    Pt extent = whole - core::pt_max(Pt{}, l->content_height - l->flow_height);
    if (const Flowable* last = box->last_in_flow_child()) {
        const Pt child_height = last->wrap(l->content_width, l->child_available_height).height;
        const Pt inner = content_extent(*last, l->content_width, l->child_available_height);
        if (inner < child_height) extent = extent - (child_height - inner);
    }
    return core::pt_max(Pt{}, core::pt_min(whole, extent));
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

namespace {

// The footnotes a flowable (or a first part) would bring into the frame: those that fit under the area's maximum,
// their area height, and those deferred to the next page.
struct FrameFootnotes {
    FootnotePartition parts;
    Pt height;
};

FrameFootnotes frame_footnotes(const Flowable& flowable, Pt width) {
    FrameFootnotes out;
    const flowable::FootnoteList own = flowable.footnotes();
    if (own.empty()) return out;
    out.parts = partition_footnotes(own, width);
    out.height = footnote_area_height(out.parts.fitting, width);
    return out;
}

}  // namespace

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
    // Floats and statically placed absolute boxes take no room in the flow, but what they draw must find room on
    // the page too: a flowable whose such content runs past the frame is cut like one that is too tall.
    const flowable::OptionalPt reach = flowable::out_of_flow_reach(*flowable, rect.width, remaining);
    const flowable::FrameHeightScope frame_height(rect.height);
    trace.extent_h = reach ? core::pt_max(wrapped.height, *reach) : wrapped.height;
    trace.wrapped_w = wrapped.width;
    trace.wrapped_h = wrapped.height;
    // The whole flowable's footnotes matter only when it could fit whole: a story's body is offered again on
    // every page, and collecting every footnote still ahead each time would cost the square of its length.
    std::optional<FrameFootnotes> whole_notes;
    auto notes_of_whole = [&]() -> FrameFootnotes& {
        if (!whole_notes) whole_notes = frame_footnotes(*flowable, rect.width);
        return *whole_notes;
    };
    auto avail_beside_notes = [&] { return core::pt_max(Pt{}, remaining - notes_of_whole().height); };
    const bool fits = wrapped.height <= remaining && wrapped.height <= avail_beside_notes() &&
                      (!reach || *reach <= remaining + kReachTolerance);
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
    // Its footnotes go into the frame's footnote area (what fits) and the frame's deferred list (the rest).
    // The area goes under the content's foot: an area taller than the frame has there is cut to it, and what it
    // leaves out goes on to the next page first.
    auto place = [&](const Flowable& drawn, Pt room, const Rect& box, Pt cursor, std::string_view reason,
                     PlacementOutcome outcome, FlowablePtr handed_back, FrameFootnotes footnotes) {
        record_page_area_marker(frame, drawn, canvas, top, rect.width, room);
        canvas.mark_bbox(box);
        frame.cursor_y = cursor;
        Pt content_bottom = (box.y - rect.y) + box.height;
        Pt notes_room = (rect.height - content_bottom) - frame.footnote_reserve;
        const bool carried = dynamic_cast<const flowable::FootnoteContinuationFlowable*>(&drawn) != nullptr;
        if (footnotes.height > notes_room) {
            // A cut box reaches down to the frame's foot; the notes go under what it holds.
            // Less the bottom margin that collapses through it: one at a break is truncated.
            Pt extent = content_extent(drawn, rect.width, room);
            if (const flowable::OptionalPtPair margins = drawn.box_extents(rect.width))
                extent = core::pt_max(Pt{}, extent - core::pt_max(Pt{}, margins->second));
            content_bottom = (box.y - rect.y) + core::pt_min(box.height, extent);
            notes_room = (rect.height - content_bottom) - frame.footnote_reserve;
            // Content that reaches the frame's foot or runs past it is cut off there anyway: the notes keep the
            // frame's foot, over it, and only an area taller than the frame is cut.
            if (content_bottom >= rect.height) notes_room = rect.height - frame.footnote_reserve;
        }
        if (footnotes.height > notes_room) {
            FootnoteCut cut = cut_footnotes(std::move(footnotes.parts.fitting), rect.width, notes_room, rect.height);
            if (cut.overflows) {
                draw_footnote_area_at(frame, cut.drawn, rect.y + content_bottom, cut.height, canvas);
            } else if (carried) {
                carry_footnote_area(frame, std::move(cut.drawn), cut.height);
            } else {
                draw_footnote_area(frame, cut.drawn, cut.height, canvas);
            }
            for (flowable::FootnoteEntry& entry : cut.carried) frame.deferred_footnotes.push_back(std::move(entry));
        } else if (carried) {
            carry_footnote_area(frame, std::move(footnotes.parts.fitting), footnotes.height);
        } else {
            draw_footnote_area(frame, footnotes.parts.fitting, footnotes.height, canvas);
        }
        for (flowable::FootnoteEntry& entry : footnotes.parts.deferred) {
            frame.deferred_footnotes.push_back(std::move(entry));
        }
        trace.placed = box;
        trace.reason = reason;
        trace.outcome = std::uint8_t(outcome);
        return PlacementDecision{outcome, std::move(handed_back), std::move(trace)};
    };
    if (fits) {
        return place(*flowable, avail_beside_notes(), Rect{rect.x, top, wrapped.width, wrapped.height},
                     frame.cursor_y + wrapped.height, kReasonFits, PlacementOutcome::Placed, nullptr,
                     std::move(notes_of_whole()));
    }

    // A box that fits but for its bottom margin stays: a margin that adjoins a break is truncated, and the
    // frame is full after it.
    if (const flowable::OptionalPtPair extents = flowable->box_extents(rect.width);
        !reach && extents && extents->second > Pt{} && wrapped.height - extents->second <= remaining &&
        wrapped.height - extents->second <= avail_beside_notes()) {
        const Pt avail = avail_beside_notes();
        return place(*flowable, avail, Rect{rect.x, top, wrapped.width, wrapped.height - extents->second},
                     rect.height, kReasonFits, PlacementOutcome::Placed, nullptr, std::move(notes_of_whole()));
    }

    // The flowable is given up to its split: a container moves its children into the fragments instead of
    // copying every later child on every page. Once the parts exist the flowable is no longer whole, so a first
    // part that does not fit the frame is placed all the same: refusing here would lose the flowable.
    // A metadata wrapper around a container is given up the same way.
    const bool taken = flowable::split_takes(*flowable);
    trace.leading_overflow = leading_overflow(*flowable, rect.width, remaining);
    if (flowable::SplitResult parts = flowable::split_taking(flowable, rect.width, remaining)) {
        FrameFootnotes first_notes = frame_footnotes(*parts->fits, rect.width);
        const Pt avail2 = core::pt_max(Pt{}, remaining - first_notes.height);
        const Size first = parts->fits->wrap(rect.width, avail2);
        // A float cut at the top of the story measures nothing in the flow: its first piece's content counts.
        const Pt first_extent =
            core::pt_max(first.height, flowable::out_of_flow_reach(*parts->fits, rect.width, avail2).value_or(Pt{}));
        if ((first_extent > Pt{} && first_extent <= avail2) || taken) {
            return place(*parts->fits, avail2, Rect{rect.x, top, first.width, first.height},
                         frame.cursor_y + first.height, kReasonSplitToFit, PlacementOutcome::Split,
                         std::move(parts->rest), std::move(first_notes));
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
        FrameFootnotes first_notes = frame_footnotes(*parts->fits, rect.width);
        return place(*parts->fits, remaining, Rect{rect.x, top, first.width, first.height},
                     core::pt_max(rect.height, frame.cursor_y + first.height), kReasonSplitToFit,
                     PlacementOutcome::Split, std::move(parts->rest), std::move(first_notes));
    }
    // Forced into the empty frame: its footnotes are drawn as far as they fit and deferred otherwise, never
    // dropped with it.
    return place(*flowable, remaining, Rect{rect.x, top, rect.width, remaining}, rect.height, kReasonForcedFullFrame,
                 PlacementOutcome::Placed, nullptr, std::move(notes_of_whole()));
}

}  // namespace quirewell::paginate
