#pragma once

// The trail pagination leaves: a layout event for every placement attempt and a transition event for every
// move of the flow to another frame or page, each recorded as a "__qw_pagination_event" Meta marker on the page
// being recorded. Transitions also go to the debug log as "jit.page_break" records with a counter.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/canvas.h"
#include "core/geometry.h"
#include "core/pt.h"
#include "core/diagnostics.h"
#include "flowable/flowable.h"

namespace quirewell::paginate {

// What a layout event reports of one placement attempt.
struct PlacementTrace {
    std::optional<core::Rect> placed;  // the box recorded as drawn; absent when nothing was placed
    std::string_view reason;           // one of the seven reason names of the placement decision
    core::Pt avail_w;
    core::Pt avail_h;                  // the frame's remaining height, never negative
    core::Rect frame;
    core::Pt cursor_y_before;
    core::Pt wrapped_w;
    core::Pt wrapped_h;
    // wrapped_h, or how far below the cursor the flowable's floats and static absolute boxes reach when that is
    // lower: what must shrink from one split to the next for the flowable to get placed at all.
    core::Pt extent_h;
    // Split outcomes: how far the content at the start of the flowable runs past the fixed-height box it stands in
    // (0 when none does). While such a box's overflow is carried from page to page its rest keeps its height, and
    // so does the flowable holding it: this is what shrinks instead.
    core::Pt leading_overflow;
    std::uint8_t outcome = 0;  // 0 placed, 1 split, 2 not placed
};

// "|owner_selector_b64=…|…" for the seven "qw.owner." keys found in `pairs` (first match of each, exact keys),
// values in unpadded base64url; empty when none is present.
std::string encode_owner_metadata(const flowable::MetaAttributes& pairs);

// The owner pairs a move to another frame or page is recorded with: `own` (the pairs of the flowable being
// placed) when they name an owner, else those of the first content `next` (what the next frame or page starts
// with; may be null) begins with that names one, looked up through wrappers and the first children of boxes. A
// box without owner metadata of its own, such as a plain `body` split by a forced break before one of its
// children, so hands the break to the element the next page starts with instead of recording none.
flowable::MetaAttributes break_owner(const flowable::MetaAttributes& own, const flowable::Flowable* next);

// One layout event on the current page of `canvas`. `overflow_severity` absent is written "none".
struct LayoutEvent {
    std::uint32_t source_order = 0;
    std::uint32_t segment_index = 0;
    std::string_view type_name;
    const flowable::MetaAttributes* owner = nullptr;  // borrowed; null means no pairs
    std::uint32_t frame_index = 0;
    bool is_last_frame = false;
    bool placed_on_page_before = false;
    std::optional<std::string_view> overflow_severity;
};
void record_pagination_event(core::Canvas& canvas, const LayoutEvent& event, const PlacementTrace& trace);

// One transition event on the current page of `canvas`; with a debug log also its "jit.page_break" line and one
// count of "jit.page_break.trigger".
struct TransitionEvent {
    std::optional<std::uint32_t> document_index;
    std::uint32_t from_page = 0;
    std::uint32_t to_page = 0;
    std::uint32_t from_frame = 0;
    std::uint32_t to_frame = 0;
    std::string_view reason;
    std::string_view type_name;
    const flowable::MetaAttributes* owner = nullptr;  // borrowed; null means no pairs
    std::uint32_t source_order = 0;
    std::uint32_t segment_index = 0;
};
void record_page_break_event(core::Canvas& canvas, core::DiagnosticsSink* debug_log,
                             const TransitionEvent& event);

}  // namespace quirewell::paginate
