#pragma once

#include "core/pt.h"

namespace quirewell::paginate {

// The four page margins, in this order.
struct PageMargins {
    core::Pt top;
    core::Pt right;
    core::Pt bottom;
    core::Pt left;
    friend bool operator==(const PageMargins&, const PageMargins&) = default;
};

}  // namespace quirewell::paginate
