#pragma once

// A flowable's footnotes read from the front, only as far as a question needs them. footnotes() copies every
// entry of a subtree, and a split or a pagination step that asks it of what is still ahead on every page copies and
// measures every later footnote each time: the square of the document's length when the answer is settled by the
// first few. These readers walk block containers, metadata wrappers and flex containers child by child (skipping
// what a container knows to hold no footnotes) and stop as soon as the answer is known.

#include <functional>
#include <optional>

#include "flowable/flowable.h"

namespace quirewell::flowable {

// Appends the footnotes of `flowable`, in the order footnotes() gives them, to `out` one entry at a time until
// `enough` (asked after each entry with the list so far) answers true; returns whether it did. Borrows `enough`
// for the call.
bool read_footnotes_until(const Flowable& flowable, FootnoteList& out,
                          const std::function<bool(const FootnoteList&)>& enough);

// The first entry footnotes() would give, or nothing when the flowable has none.
std::optional<FootnoteEntry> first_footnote(const Flowable& flowable);

// The footnotes of a child a split weighs against the room left, after the footnotes `placed` of what the
// fragment holds already: every entry, or the front part whose room both alone and after `placed` is known to pass
// `limit` (or has reached its area's maximum height, beyond which later entries add nothing). A caller whose
// decisions read only whether those two rooms exceed `limit` decides the same with this part as with the whole.
FootnoteList footnotes_weighed_up_to(const Flowable& child, const FootnoteList& placed, Pt width, Pt limit);

}  // namespace quirewell::flowable
