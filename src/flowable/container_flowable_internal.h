#pragma once

// What the container's own source files share beyond its header.

#include <cstdint>
#include <optional>

#include "flowable/container_flowable.h"

namespace quirewell::flowable {

// The outer size of `c` laid out at (avail_w, avail_h), taken from `known` (a measuring layout of `c`) without
// copying its per-child records: exactly the size of c.relayout_height(known, avail_w, avail_h), and absent
// when that is absent.
std::optional<Size> relayout_size(const ContainerFlowable& c, const ContainerLayout& known, Pt avail_w, Pt avail_h);

// How many footnote entries one child holds: a box (also inside metadata wrappers) answers from its tally,
// anything else by collecting its entries.
std::uint64_t child_footnote_count(const Flowable& child);

// Whether a held-back child goes where it stands in the flow when its box is cut: a float, or an absolute box at
// its static position (the others keep their place at the end of the first fragment, or their own rule for fixed
// and bottom-anchored boxes).
bool flows_with_siblings(const Flowable& child);

}  // namespace quirewell::flowable
