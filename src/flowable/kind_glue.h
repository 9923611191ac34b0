#pragma once

// Glue that several kinds share beyond the copy and forwarding glue of FlowableKind: the grid-row split of kinds
// that split a grid row with their ordinary split, and the replaced sizing of image and SVG items.

#include "flowable/flowable.h"

namespace quirewell::flowable {

// Appends the child's footnote entries, in order, to `all` (the kinds that collect their children's footnotes).
void append_footnotes(FootnoteList& all, const Flowable& child);

// A grid-row split made from an ordinary split: (fits, rest, flag true), or absent when the split is absent.
GridRowSplitResult grid_row_split_from(SplitResult split);

// The size a replaced item (image, SVG) answers wrap_item_with_extent with: its stored size when its fill flag is
// clear; otherwise each available length that lies in (0, 1000000000 pt], falling back to the stored length.
// The extent plays no part.
Size replaced_item_size(bool fill, Size stored, Pt avail_w, Pt avail_h);

}  // namespace quirewell::flowable
