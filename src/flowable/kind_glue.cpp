/*
 * Small stateless helpers that merge child footnotes, adapt ordinary splits to grid rows and size
 * replaced items.
 */
#include "flowable/kind_glue.h"

#include <utility>

namespace quirewell::flowable {

void append_footnotes(FootnoteList& all, const Flowable& child) {
    FootnoteList own = child.footnotes();
    // The list is this call's own, so its entries can be moved out.
    for (FootnoteEntry& entry : own) all.push_back(std::move(entry));
}

GridRowSplitResult grid_row_split_from(SplitResult split) {
    if (!split) return std::nullopt;
    return GridRowSplit{std::move(split->fits), std::move(split->rest), true};
}

Size replaced_item_size(bool fill, Size stored, Pt avail_w, Pt avail_h) {
    if (!fill) return stored;
    const auto usable = [](Pt avail) { return avail > Pt{} && avail <= kUnboundedHeight; };
    // Each axis falls back alone: filling 200 by 0 with 50 by 40 stored gives 200 by 40.
    return Size{usable(avail_w) ? avail_w : stored.width, usable(avail_h) ? avail_h : stored.height};
}

}  // namespace quirewell::flowable
