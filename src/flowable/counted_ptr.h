#pragma once

// The one-pointer shared record (core/counted_ptr.h), named in this namespace for the layout records.

#include "core/counted_ptr.h"

namespace quirewell::flowable {

using core::CountedPtr;

}  // namespace quirewell::flowable
