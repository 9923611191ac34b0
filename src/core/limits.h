#pragma once

// Limits of a whole render, above any one module's.

#include <cstddef>

namespace quirewell::core {

// The peak memory one render may reach, as a function of its input (the HTML and CSS texts as UTF-8): at most
// kMaxRenderBytesPerInputByte bytes per input byte plus kRenderMemorySlackBytes, the slack covering the
// interpreter, the module, the built-in fonts and style sheet and the PDF of a one-page document. Every stage
// must keep what it holds proportional to the input (shared style records, flowables without per-property
// copies, pages released once written), and no document shape may multiply it: deep nesting, long runs of
// siblings, many rules or many @page names. bench/growth_pairs.py renders each such shape at two sizes and
// checks the peak resident set size against this bound.
inline constexpr std::size_t kMaxRenderBytesPerInputByte = 200;
inline constexpr std::size_t kRenderMemorySlackBytes = std::size_t{64} << 20;

}  // namespace quirewell::core
