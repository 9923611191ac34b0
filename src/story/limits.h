#pragma once
// Limits of story building.
#include <cstddef>
#include <cstdint>

namespace quirewell::story {

// The longest representation of a counter value, in code points: a symbolic style repeats its symbol
// (value - 1) / symbols + 1 times and a pad can ask for four billion copies, so a longer text falls back to
// decimal (CSS Counter Styles lets a user agent bound both this way).
inline constexpr std::size_t kMaxCounterRepresentation = 60;

// The style attribute of an inline svg element is read for its width and height only up to this size; a longer
// one counts as no declarations.
inline constexpr std::size_t kMaxSvgStyleAttributeBytes = std::size_t(64) << 20;

// Table spans, bounded as HTML bounds them, so hostile markup (colspan="100000") cannot allocate huge column
// lists: colspan and col/colgroup span at most 1000, rowspan at most 65534.
inline constexpr std::uint32_t kMaxTableColumnSpan = 1000;
inline constexpr std::uint32_t kMaxTableRowSpan = 65534;
// Grid columns one table places cells in: a cell starting at or past this column is dropped, and spans stop at
// it. Far beyond any printable table, and it bounds every per-column list of the width pass.
inline constexpr std::uint32_t kMaxTableColumns = 10000;
// Span placeholders one table holds: a cell spanning many rows of many empty rows would otherwise make rows x
// columns records. Past the bound, cells stop spanning down.
inline constexpr std::uint64_t kMaxTableSpanPlaceholders = 100000;

// Grid lines one axis may have: CSS Grid's implicit grid runs from line -10,000 to 10,000, so no line number,
// span or line-name list reaches past this many lines.
inline constexpr std::uint32_t kGridLineLimit = 10000;
// Repetitions of repeat(auto-fill | auto-fit, …): a pattern a thousandth of a point wide stops here.
inline constexpr std::uint32_t kGridAutoRepeatLimit = 4096;

}  // namespace quirewell::story
