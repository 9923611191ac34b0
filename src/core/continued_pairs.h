#pragma once

// The marker that brackets the pairs a later fragment of a split element records again: Meta {key, "begin"}
// before the pairs, Meta {key, "end"} after them. The element's values (page data, named strings) belong to the
// page where it began, and a page that opens with such a fragment begins with content carried over from the page
// before. Part of the marker format: never change the texts.

#include <string_view>

namespace quirewell::core {

inline constexpr std::string_view kContinuedPairsMarker = "__qw_continued_pairs";
inline constexpr std::string_view kContinuedPairsBegin = "begin";
inline constexpr std::string_view kContinuedPairsEnd = "end";

}  // namespace quirewell::core
