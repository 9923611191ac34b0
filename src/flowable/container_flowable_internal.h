#pragma once

// What the container's own source files share beyond its header.

#include <optional>

#include "flowable/container_flowable.h"

namespace quirewell::flowable {

// The outer size of `c` laid out at (avail_w, avail_h), taken from `known` (a measuring layout of `c`) without
// copying its per-child records: exactly the size of c.relayout_height(known, avail_w, avail_h), and absent
// when that is absent.
std::optional<Size> relayout_size(const ContainerFlowable& c, const ContainerLayout& known, Pt avail_w, Pt avail_h);

}  // namespace quirewell::flowable
