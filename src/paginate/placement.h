#pragma once

// The placement decision: one attempt to put one flowable into what is left of one frame. It measures, decides
// (fits, split, move on, or forced into an empty frame) and carries the decision out at once: what is placed is
// drawn onto the canvas and the frame's cursor advances. Moving on to another frame or page is the caller's job.

#include <cstdint>
#include <string_view>

#include "paginate/page_template.h"
#include "paginate/pagination_events.h"

namespace quirewell::paginate {

enum class PlacementOutcome : std::uint8_t { Placed = 0, Split = 1, NotPlaced = 2 };

// The reason names of the trace.
inline constexpr std::string_view kReasonNoRemainingHeight = "no_remaining_height";
inline constexpr std::string_view kReasonMonolithicReplacedMove = "monolithic_replaced_move";
inline constexpr std::string_view kReasonAvoidPageMove = "avoid_page_move";
inline constexpr std::string_view kReasonFits = "fits_in_remaining_height";
inline constexpr std::string_view kReasonSplitToFit = "split_to_fit";
inline constexpr std::string_view kReasonUnsplittableOverflow = "unsplittable_overflow";
inline constexpr std::string_view kReasonForcedFullFrame = "forced_unsplittable_full_frame";

struct PlacementDecision {
    PlacementOutcome outcome = PlacementOutcome::NotPlaced;
    FlowablePtr handed_back;  // split: the remainder; not placed: the flowable itself
    PlacementTrace trace;
};

// One attempt of `flowable` (consumed) in `frame`. Placed and split outcomes draw onto `canvas` and advance the
// frame's cursor; a not-placed outcome changes neither. Never fails: an empty frame with room left always takes
// the flowable, overflowing if it must.
PlacementDecision decide_flowable_placement(FrameState& frame, FlowablePtr flowable, Canvas& canvas);

// Draws `flowable` into the frame: the HtmlPageArea fact of the whole frame, then the draw at
// (frame x, y) with the given box while the frame is the top of the canvas's page-area stack.
void record_page_area_marker(const FrameState& frame, const Flowable& flowable, Canvas& canvas, Pt y, Pt width,
                             Pt height);

}  // namespace quirewell::paginate
