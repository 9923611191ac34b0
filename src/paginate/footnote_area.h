#pragma once

// The footnote area of a frame: the footnotes of a placed flowable are set at the bottom of the same frame, right
// after it, above the areas earlier placements drew there. Only the first entry of a list speaks for the area
// (maximum height, rule, gap). Footnotes that do not fit under the maximum height are deferred to the next page.

#include "paginate/page_template.h"

namespace quirewell::paginate {

struct FootnotePartition {
    flowable::FootnoteList fitting;
    flowable::FootnoteList deferred;
};

// Copies of the entries split at the first that does not fit: without a maximum height (on the first entry) all
// fit; otherwise each entry is accepted while its policy is Line or Block, or the area of the accepted entries and
// it stays within the maximum; the first refused entry and every later one are deferred, keeping their order.
FootnotePartition partition_footnotes(const flowable::FootnoteList& entries, Pt width);

// The area's height for the entries: what footnotes_height measures. The area is never cut to the maximum height:
// entries accepted past it by their Line or Block policy keep their measured height.
Pt footnote_area_height(const flowable::FootnoteList& entries, Pt width);

// Draws the area of `height` for the entries above the frame's footnote reserve (clipped to it), with the first
// entry's rule, the bodies in their lines, and grows the reserve by `height`. Nothing for no entries or height 0.
// The area goes under the frame's carried area (see carry_footnote_area), which stays on top of the page's notes.
void draw_footnote_area(FrameState& frame, const flowable::FootnoteList& entries, Pt height, Canvas& canvas);

// The entries of an area taller than the `room` it has (the frame's height below the placed content, less its
// reserve), cut so that nothing is drawn outside the frame: whole lines while they fit, then the first block body
// that does not is split at the room left and its rest carried, with every later entry, to the next page. A
// block body that cannot be split at any frame's height (a box taller than the frame) and is the first of the
// area is drawn whole from the top of the room, running past the frame's foot (`overflows`): the page cuts it
// off, which the pagination's loss check reports. `frame_height` is the height of an empty frame.
struct FootnoteCut {
    flowable::FootnoteList drawn;
    flowable::FootnoteList carried;
    Pt height;  // the area height of `drawn`
    bool overflows = false;
};
FootnoteCut cut_footnotes(flowable::FootnoteList entries, Pt width, Pt room, Pt frame_height);

// Draws the area of `height` with its top at `top` (a frame coordinate), clipped to it, and grows the frame's
// reserve by `height`: the place of an area that runs past the frame's foot.
void draw_footnote_area_at(FrameState& frame, const flowable::FootnoteList& entries, Pt top, Pt height,
                           Canvas& canvas);

// Keeps the area of the notes carried over from an earlier page for the top of the frame's notes: the reserve grows
// by `height` at once, and the area is drawn by draw_carried_footnotes above the areas placed after it, so the
// carried notes come before the page's own.
void carry_footnote_area(FrameState& frame, flowable::FootnoteList entries, Pt height);

// Draws the frame's carried area, if any, at the top of its notes; called once the frame is done.
void draw_carried_footnotes(FrameState& frame, Canvas& canvas);

}  // namespace quirewell::paginate
