#pragma once

// BoxPaintTable: one shared, immutable BoxPaint per distinct painting style. Story building hands every box's
// completed record to the table and keeps what it returns, so the boxes of equal style (the cells of a long table,
// the paragraphs of a long text) hold one record between them, and painting reads it in place instead of copying
// the style values out of the box each time.
//
// Records are grouped by a digest of their scalar values and list lengths; a new record is compared (operator==)
// with the few most recently added records of its group only, so a document of many styles that share a digest
// costs a bounded number of comparisons per box. A record that matches none of them is added: two equal records
// may then exist, which costs memory but never changes what is painted.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/counted_ptr.h"
#include "paint/box_paint.h"

namespace quirewell::paint {

// A shared painting record, held through one pointer: every box holds one.
using SharedBoxPaint = core::CountedPtr<const BoxPaint>;

class BoxPaintTable {
public:
    // The shared record equal to `paint`: one already held, or a copy of `paint`, now held. The record returned
    // last is tried first: boxes come in runs of one style (the paragraphs of a text, the cells of a row).
    SharedBoxPaint share(const BoxPaint& paint);
    // How many distinct records the table holds.
    std::size_t size() const { return count_; }

    // How many of a group's latest records a new one is compared with.
    static constexpr std::size_t kProbe = 4;

private:
    std::unordered_map<std::uint64_t, std::vector<SharedBoxPaint>> groups_;
    SharedBoxPaint last_;  // what share returned last; null before the first
    std::uint64_t last_digest_ = 0;         // the digest of last_
    std::size_t count_ = 0;
};

// The one shared record of defaults (font sizes 0): what a box holds before its style is copied in.
const SharedBoxPaint& default_box_paint();

}  // namespace quirewell::paint
