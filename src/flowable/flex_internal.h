#pragma once

// Small helpers shared by the flex layout, split and draw files; no other module includes this header.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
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
// A container whose height is given (its own, a stretch from its parent, or its height limits): its layout's
// height is its own, and the room past its items is its to share out. Otherwise a definite height it is laid out
// against is the page's room where the container is cut, which its items do not grow into.
inline bool height_is_imposed(const FlexFlowable& flex) { return flex.definite_height || flex.has_height_limits; }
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

// Whether the natural, min-content and max-content widths and the content contributions of `flowable` are the
// same at every containing width: no margin, padding, border, width, width limit, gap or basis in its subtree
// refers to that width, and every flowable in it is of a kind known to read the width only through those. Kept
// per box and per flex container, so asking each box of a chain costs one walk of the chain. An answer kept for
// any containing width then serves every containing width (the intrinsic memos of both kinds use it).
bool intrinsic_widths_ignore_containing_width(const Flowable& flowable);

// The key an intrinsic answer that is the same at every containing width is kept under.
inline constexpr std::int64_t kAnyContainingWidthKey = INT64_MIN + 1;
// Whether a flex item is a box whose width refers to its containing block (a percentage, or a calc() with one):
// its width then follows from the container's width rather than from its content.
bool flex_item_width_refers_to_container(const Flowable& child);
// Whether a flex basis is a percentage of the container's main size (or a calc() with one).
bool flex_basis_refers_to_container(const CssLength& basis);
// Whether a flex item's automatic minimum main size is its content's: a box with min-height auto whose content
// is not clipped or scrolled, or an item that is no box.
bool flex_item_minimum_is_its_content(const Flowable& child);
// A memo's heights of lines `first`… summed, from its entry of the given layout keys; absent when none knows.
std::optional<Pt> memo_entries_sum(std::mutex& mutex, const std::vector<GridRowMemo::Entry>& entries,
                                   std::int64_t key_width, std::int64_t key_height, std::uint32_t first);
// Keeps `entry` (its lines from first_line on) among `entries`: it replaces an entry of the same keys that knows
// fewer lines, else the oldest of four.
void memo_entries_store(std::mutex& mutex, std::vector<GridRowMemo::Entry>& entries, GridRowMemo::Entry entry);
// A page for every forced break between the lines: what a forced break inside the container adds to its height.
Pt forced_break_pages(Pt height, Pt avail_h, std::uint32_t breaks);

// ---- The line memo of columns and flex-wrap rows (flex_line_memo.cpp) ----

// The forced breaks between the items in flow of a column container (from its line memo when it has one).
std::uint32_t flex_column_breaks(const FlexFlowable& flex);
// The forced breaks between the lines of a flex-wrap row at `avail_w`, the lines partitioned against no height
// limit (from its line memo when it holds that width's lines).
std::uint32_t flex_row_breaks(const FlexFlowable& flex, Pt avail_w);
// The wrap height of a column container or a flex-wrap row when it is known without laying the items out: the
// available height when it is definite (the layout takes all of it), else the sums of the line memo; absent
// otherwise. Forced breaks included.
std::optional<Pt> flex_wrap_height_without_layout(const FlexFlowable& flex, Pt avail_w, Pt avail_h);
// Keeps the line heights of `layout` (made for `flex` against `avail_h`, at its keys) in the container's line memo.
void flex_line_memo_store(const FlexFlowable& flex, const FlexLayout& layout, Pt avail_h);
// The line memo of a flex-wrap row's `lines` (every line of it, partitioned at `avail_w` against no height limit).
std::shared_ptr<FlexLineMemo> flex_make_row_line_memo(const FlexFlowable& flex,
                                                      const std::vector<std::vector<std::uint32_t>>& lines, Pt avail_w);
// Whether the row memo of `flex` holds its lines at `avail_w`; then the row has flex_row_memo_line_count lines
// and line k holds the items flex_row_memo_line(flex, k) (its own first line, item 0 alone, when it has a head).
bool flex_row_memo_applies(const FlexFlowable& flex, Pt avail_w);
std::size_t flex_row_memo_line_count(const FlexFlowable& flex);
std::vector<std::uint32_t> flex_row_memo_line(const FlexFlowable& flex, std::size_t k);

// Hands the line memo of `flex` (a column's, made now when it has none) on to `rest`, a rest fragment whose items
// are `head` parts of its own, then the items of `flex` from `from` on.
void flex_hand_on_column_memo(const FlexFlowable& flex, FlexFlowable& rest, std::size_t from, std::uint32_t head);

// The heights of the memo's rows `first`… summed, from an entry of the given layout keys; absent when none knows.
std::optional<Pt> grid_memo_sum(GridRowMemo& memo, std::int64_t key_width, std::int64_t key_height,
                                std::uint32_t first);
// Stores the row heights of `layout`, a layout of a fragment whose first `head` rows are its own and whose later
// rows are the memo's rows `first`…, as sums from every row on.
void grid_memo_store(GridRowMemo& memo, std::uint32_t first, std::uint32_t head, const FlexLayout& layout);

}  // namespace quirewell::flowable::flex_detail
