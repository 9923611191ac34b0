#pragma once

// Small helpers shared by the flex layout, split and draw files; no other module includes this header.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "flowable/flex_flowable.h"

namespace quirewell::flowable::flex_detail {

// length × count on the thousandths grid, saturated.
Pt times(Pt length, std::int64_t count);
// Auto, Inherit or Initial.
bool auto_like(const CssLength& length);
// items[index]; an index past the list is an internal fault.
const FlexItem& item_at(const FlexFlowable& flex, std::uint32_t index);
// The child's margins, or four zero lengths when it has none.
Margins margins_or_zero(const Flowable& child, Pt containing_w);
// Whether the child has a negative left or right margin at `containing_w` (auto margins count as 0).
bool has_negative_inline_margin(const Flowable& child, Pt containing_w);
// Half a length in thousandths, ties away from zero.
Pt half(Pt length);
// The item's alignment code: its own, or the container's align-items for auto.
std::uint8_t item_align(const FlexFlowable& flex, const FlexItem& item);
// Whether the render that runs this layout writes QUIREWELL_SPLIT_DEBUG lines (read once per render).
bool split_debug_on();
// Hands one QUIREWELL_SPLIT_DEBUG line (a trailing line feed is dropped) to the render's trace sink.
void write_flex_trace(std::string_view line);
// The debug forms of lengths and sizes in the diagnostic lines: Pt(I32F32(raw)) and Size { width: .., height: .. }.
std::string debug_pt(Pt length);
std::string debug_size(Size size);
std::string debug_pt_list(const std::vector<Pt>& list);
// The least outer width a flex row may shrink an item to (defined with the box's intrinsic widths): the item's
// min-content contribution, except that a box with an authored width and an auto min-width (overflow visible)
// goes down to its content's min-content width when that is smaller, as flex layout's automatic minimum has it.
OptionalPt flex_item_minimum(const Flowable& child, Pt containing_w);
// The heights of the memo's rows `first`… summed, from an entry of the given layout keys; absent when none knows.
std::optional<Pt> grid_memo_sum(GridRowMemo& memo, std::int64_t key_width, std::int64_t key_height,
                                std::uint32_t first);
// Stores the row heights of `layout`, a layout of a fragment whose first `head` rows are its own and whose later
// rows are the memo's rows `first`…, as sums from every row on.
void grid_memo_store(GridRowMemo& memo, std::uint32_t first, std::uint32_t head, const FlexLayout& layout);

}  // namespace quirewell::flowable::flex_detail
