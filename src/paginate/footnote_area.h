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
void draw_footnote_area(FrameState& frame, const flowable::FootnoteList& entries, Pt height, Canvas& canvas);

}  // namespace quirewell::paginate
