#pragma once

#include <cstdint>

namespace quirewell::paginate {

// The page build gives up ("flowable cannot fit on any page: ...") when it starts this many pages in a row without
// placing anything, or splits an item this many times in a row without its remainder getting smaller: such an
// item would fill pages for ever.
inline constexpr std::uint32_t kMaxUnplacedPageStarts = 3;

}  // namespace quirewell::paginate
