// The line memo of column containers and flex-wrap rows cut between pages (FlexLineMemo): what the rest fragments
// of a long container share so that each page costs the items it shows. A rest is measured on every page, against
// no height limit (its box lays out what is left) and against the room of the page (the cut asks whether it fits);
// without the memo both measured every item still to come, so a container over P pages cost P times its items.
//
// Against a definite height a column or a flex-wrap row is as high as that height (the layout shares it out), so its
// wrap needs only the forced breaks inside it; against no limit its height is its lines' heights summed, which the
// first rest works out for all the lines still to come and leaves in the memo for the later ones.

#include <algorithm>

#include "flowable/flex_flowable.h"
#include "flowable/flex_internal.h"
#include "flowable/layout_span.h"

namespace quirewell::flowable::flex_detail {

namespace {

using core::pt_add;

bool column_memo_applies(const FlexFlowable& flex) {
    const FlexLineMemo* memo = flex.line_memo.get();
    return memo != nullptr && memo->column && flex.main_axis_vertical && flex.line_memo_head <= 1 &&
           flex.line_memo_line <= memo->line_count &&
           flex.items.size() == std::size_t(flex.line_memo_head) + (memo->line_count - flex.line_memo_line);
}

bool forced_between(const Flowable& earlier, const Flowable& later) {
    return is_forced_break(earlier.break_properties().break_after) ||
           is_forced_break(later.break_properties().break_before);
}

// The forced breaks between consecutive items in flow, counted over every item of the container.
std::uint32_t count_column_breaks(const FlexFlowable& flex) {
    std::uint32_t breaks = 0;
    const Flowable* previous = nullptr;
    for (const FlexItem& item : flex.items) {
        if (item.child->is_out_of_flow()) continue;
        if (previous != nullptr && forced_between(*previous, *item.child)) ++breaks;
        previous = item.child.get();
    }
    return breaks;
}

// Fills the memo's breaks from the container's own memo line on, read from its items (once for the whole chain of
// rests: the later ones start further on).
void learn_column_breaks(const FlexFlowable& flex, FlexLineMemo& memo) {
    const std::uint32_t line = flex.line_memo_line;
    const std::uint32_t head = flex.line_memo_head;
    const std::size_t count = memo.line_count - line;
    std::vector<std::uint32_t> breaks(count + 1, 0);
    std::vector<std::uint32_t> next(count + 1, memo.line_count);
    const Flowable* next_child = nullptr;  // the child of the item in flow at next[k + 1]
    for (std::size_t k = count; k-- > 0;) {
        const Flowable& child = *flex.items[head + k].child;
        breaks[k] = breaks[k + 1];
        next[k] = next[k + 1];
        if (child.is_out_of_flow()) continue;
        if (next_child != nullptr && forced_between(child, *next_child)) ++breaks[k];
        next[k] = line + std::uint32_t(k);
        next_child = &child;
    }
    std::lock_guard<std::mutex> lock(memo.mutex);
    if (memo.breaks_first <= line) return;
    memo.breaks_first = line;
    memo.breaks_from = std::move(breaks);
    memo.next_in_flow = std::move(next);
}

std::uint32_t memo_column_breaks(const FlexFlowable& flex) {
    FlexLineMemo& memo = *flex.line_memo;
    const std::uint32_t line = flex.line_memo_line;
    bool known = false;
    {
        std::lock_guard<std::mutex> lock(memo.mutex);
        known = memo.breaks_first <= line;
    }
    if (!known) learn_column_breaks(flex, memo);
    std::uint32_t breaks = 0;
    std::uint32_t next = memo.line_count;
    {
        std::lock_guard<std::mutex> lock(memo.mutex);
        breaks = memo.breaks_from[line - memo.breaks_first];
        next = memo.next_in_flow[line - memo.breaks_first];
    }
    // The part of an item cut on the page before, and the first item in flow after it.
    if (flex.line_memo_head > 0 && next < memo.line_count) {
        const Flowable& head = *flex.items.front().child;
        const Flowable& after = *flex.items[flex.line_memo_head + (next - line)].child;
        if (!head.is_out_of_flow() && forced_between(head, after)) ++breaks;
    }
    return breaks;
}

bool unbounded_key(Pt avail_h) { return layout_key(avail_h) == layout_key(kUnboundedHeight); }

// The height of a column against an indefinite height from the memo's sums: its own parts measured, then the
// items after them summed, and the gaps between all of them; absent when the memo does not know the sizes.
std::optional<Pt> memo_column_height(const FlexFlowable& flex, Pt avail_w, Pt avail_h) {
    FlexLineMemo& memo = *flex.line_memo;
    std::optional<Pt> sum =
        memo_entries_sum(memo.mutex, memo.entries, layout_key(avail_w), layout_key(avail_h), flex.line_memo_line);
    if (!sum) return std::nullopt;
    for (std::uint32_t p = 0; p < flex.line_memo_head; ++p)
        sum = pt_add(*sum, flex_column_item_size(flex, p, avail_w, avail_h));
    const std::size_t n = flex.items.size();
    if (n > 1) sum = pt_add(*sum, times(flex_vertical_gap(flex, avail_h), std::int64_t(n) - 1));
    return sum;
}

// The height of a flex-wrap row against no height limit: its own first line (the part of an item cut on the page
// before) measured, the memo's sums of the lines after it, and the gaps between them.
std::optional<Pt> memo_row_height(const FlexFlowable& flex, Pt avail_w, Pt avail_h) {
    FlexLineMemo& memo = *flex.line_memo;
    std::optional<Pt> sum =
        memo_entries_sum(memo.mutex, memo.entries, layout_key(avail_w), layout_key(avail_h), flex.line_memo_line);
    if (!sum) return std::nullopt;
    if (flex.line_memo_head > 0) {
        static const std::optional<std::vector<Pt>> no_columns;
        sum = pt_add(*sum, flex_layout_line(flex, {0}, avail_w, avail_h, &no_columns).cross_size);
    }
    const std::size_t rows = flex_row_memo_line_count(flex);
    return rows > 1 ? pt_add(*sum, times(flex_vertical_gap(flex, avail_h), std::int64_t(rows) - 1)) : *sum;
}

}  // namespace

bool flex_row_memo_applies(const FlexFlowable& flex, Pt avail_w) {
    const FlexLineMemo* memo = flex.line_memo.get();
    return memo != nullptr && !memo->column && !flex.main_axis_vertical && flex.multi_line && !flex.column_count &&
           !flex.auto_fill && flex.line_memo_head <= 1 && flex.line_memo_line <= memo->line_count &&
           flex.line_memo_head + (memo->line_count - flex.line_memo_line) > 0 && memo->width == avail_w &&
           flex.items.size() == flex.line_memo_head + std::size_t(memo->line_start.back() -
                                                                  memo->line_start[flex.line_memo_line]);
}

std::size_t flex_row_memo_line_count(const FlexFlowable& flex) {
    return flex.line_memo_head + std::size_t(flex.line_memo->line_count - flex.line_memo_line);
}

std::vector<std::uint32_t> flex_row_memo_line(const FlexFlowable& flex, std::size_t k) {
    const std::uint32_t head = flex.line_memo_head;
    if (k < head) return {std::uint32_t(k)};
    const FlexLineMemo& memo = *flex.line_memo;
    const std::size_t line = flex.line_memo_line + (k - head);
    const std::uint32_t base = memo.line_start[flex.line_memo_line];
    std::vector<std::uint32_t> out;
    out.reserve(memo.line_start[line + 1] - memo.line_start[line]);
    for (std::uint32_t i = memo.line_start[line]; i < memo.line_start[line + 1]; ++i) out.push_back(head + (i - base));
    return out;
}

// With the layout trace on, the breaks are counted over the items again, as the memo's check.
std::uint32_t flex_column_breaks(const FlexFlowable& flex) {
    return column_memo_applies(flex) && !layout_trace_active() ? memo_column_breaks(flex) : count_column_breaks(flex);
}

std::uint32_t flex_row_breaks(const FlexFlowable& flex, Pt avail_w) {
    if (flex_row_memo_applies(flex, avail_w) && !layout_trace_active()) {
        std::uint32_t breaks = flex.line_memo->breaks_from[flex.line_memo_line];
        // The row's own first line, and the memo's line after it.
        if (flex.line_memo_head > 0 && flex_row_memo_line_count(flex) > 1 &&
            flex_rows_force_break(flex, flex_row_memo_line(flex, 0), flex_row_memo_line(flex, 1)))
            ++breaks;
        return breaks;
    }
    std::uint32_t breaks = 0;
    const std::vector<std::vector<std::uint32_t>> lines = flex_partition_lines(flex, avail_w, kUnboundedHeight);
    for (std::size_t k = 1; k < lines.size(); ++k)
        if (flex_rows_force_break(flex, lines[k - 1], lines[k])) ++breaks;
    return breaks;
}

std::optional<Pt> flex_wrap_height_without_layout(const FlexFlowable& flex, Pt avail_w, Pt avail_h) {
    if (flex.main_axis_vertical) {
        std::optional<Pt> height;
        if (flex_definite(avail_h)) {
            height = avail_h;
        } else if (column_memo_applies(flex)) {
            height = memo_column_height(flex, avail_w, avail_h);
        }
        if (!height) return std::nullopt;
        return forced_break_pages(*height, avail_h, flex.multi_line ? 0 : flex_column_breaks(flex));
    }
    if (!flex.multi_line || flex.column_count || flex.auto_fill) return std::nullopt;
    if (flex_definite(avail_h)) return forced_break_pages(avail_h, avail_h, flex_row_breaks(flex, avail_w));
    if (!unbounded_key(avail_h) || !flex_row_memo_applies(flex, avail_w)) return std::nullopt;
    const std::optional<Pt> height = memo_row_height(flex, avail_w, avail_h);
    return height ? std::optional<Pt>(forced_break_pages(*height, avail_h, flex_row_breaks(flex, avail_w)))
                  : std::nullopt;
}

void flex_line_memo_store(const FlexFlowable& flex, const FlexLayout& layout, Pt avail_h) {
    // Against a definite height the layout shares it out among the items: the memo keeps natural sizes only.
    if (!flex.line_memo || layout.item_count != flex.items.size() || flex_definite(avail_h)) return;
    FlexLineMemo& memo = *flex.line_memo;
    const std::uint32_t line = flex.line_memo_line;
    FlexLineMemo::Entry entry;
    entry.key_width = layout.key_width;
    entry.key_height = layout.key_height;
    entry.first_line = line;
    if (column_memo_applies(flex)) {
        if (layout.kind != FlexLayoutKind::ColumnLine || layout.column_sizes.size() != flex.items.size()) return;
        const std::size_t head = flex.line_memo_head;
        const std::size_t n = flex.items.size() - head;
        entry.height_from.assign(n + 1, Pt{});
        for (std::size_t k = n; k-- > 0;)
            entry.height_from[k] = pt_add(entry.height_from[k + 1], layout.column_sizes[head + k].height);
    } else {
        // Only the layout against no height limit partitions the lines as the memo does.
        const std::size_t head = flex.line_memo_head;
        if (layout.kind != FlexLayoutKind::RowLines || layout.key_height != layout_key(kUnboundedHeight) ||
            memo.column || head > 1 || line > memo.line_count || layout.key_width != layout_key(memo.width) ||
            layout.rows.size() != head + (memo.line_count - line) ||
            (head > 0 && layout.rows.front().item_indices != std::vector<std::uint32_t>{0}))
            return;
        const std::size_t n = layout.rows.size() - head;
        entry.height_from.assign(n + 1, Pt{});
        for (std::size_t k = n; k-- > 0;)
            entry.height_from[k] = pt_add(entry.height_from[k + 1], layout.rows[head + k].row_height);
    }
    memo_entries_store(memo.mutex, memo.entries, std::move(entry));
}

std::shared_ptr<FlexLineMemo> flex_make_row_line_memo(const FlexFlowable& flex,
                                                      const std::vector<std::vector<std::uint32_t>>& lines,
                                                      Pt avail_w) {
    auto memo = std::make_shared<FlexLineMemo>();
    const std::size_t n = lines.size();
    memo->width = avail_w;
    memo->line_count = std::uint32_t(n);
    memo->line_start.reserve(n + 1);
    for (const std::vector<std::uint32_t>& line : lines) {
        if (line.empty() || (!memo->line_start.empty() && line.front() <= memo->line_start.back())) return nullptr;
        memo->line_start.push_back(line.front());
    }
    memo->line_start.push_back(std::uint32_t(flex.items.size()));
    memo->breaks_first = 0;
    memo->breaks_from.assign(n + 1, 0);
    for (std::size_t k = n; k-- > 0;)
        memo->breaks_from[k] =
            memo->breaks_from[k + 1] + (k + 1 < n && flex_rows_force_break(flex, lines[k], lines[k + 1]) ? 1 : 0);
    return memo;
}

void flex_hand_on_column_memo(const FlexFlowable& flex, FlexFlowable& rest, std::size_t from, std::uint32_t head) {
    std::shared_ptr<FlexLineMemo> memo;
    std::uint64_t line = 0;
    if (column_memo_applies(flex)) {
        if (from < flex.line_memo_head) return;
        memo = flex.line_memo;
        line = std::uint64_t(flex.line_memo_line) + (from - flex.line_memo_head);
    } else {
        if (flex.items.size() >= UINT32_MAX) return;
        memo = std::make_shared<FlexLineMemo>();
        memo->column = true;
        memo->line_count = std::uint32_t(flex.items.size());
        line = from;
    }
    if (line > memo->line_count) return;
    rest.line_memo = std::move(memo);
    rest.line_memo_line = std::uint32_t(line);
    rest.line_memo_head = head;
}

}  // namespace quirewell::flowable::flex_detail
