#pragma once

#include <cstddef>
#include <cstdint>

namespace quirewell::paginate {

// The page build gives up ("flowable cannot fit on any page: ...") when it starts this many pages in a row without
// placing anything, or splits an item this many times in a row without its remainder getting smaller: such an
// item would fill pages for ever.
inline constexpr std::uint32_t kMaxUnplacedPageStarts = 3;

// How many wrappers and first children a page break looks through for the element it is owned by, when the box
// being split has no owner metadata of its own: twice the parser's nesting bound, one wrapper per element.
inline constexpr std::size_t kMaxBreakOwnerDepth = 1024;

}  // namespace quirewell::paginate
