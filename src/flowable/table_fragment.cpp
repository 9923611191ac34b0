// Table fragments: the whole-table layout cache, wrap, split and the footnotes of cell content.
#include "flowable/table_fragment_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "flowable/compiled_fragment_surface_flowable.h"
#include "flowable/container_flowable.h"
#include "flowable/table_slices.h"
#include "parallel/parallel.h"

namespace quirewell::flowable {

using core::Int128;
using core::pt_add;
using core::pt_from_milli;
using core::pt_sub;

namespace table_detail {
namespace {

// Rows per worker group: below this a row job is too small to pay for a thread.
constexpr std::size_t kRowsPerJob = 32;

Pt times(Pt a, std::int64_t n) { return pt_from_milli(Int128(a.thousandths()) * n); }

}  // namespace

bool has_row_spans(const TableModel& model) {
    for (const auto* rows : {&model.header_rows, &model.rows})
        for (const TableRowData& row : *rows)
            for (const TableCellData& cell : row)
                if (cell.row_span > 1 || cell.skip) return true;
    return false;
}

Pt collapsed_border_allowance(const TableFlowable& table, std::span<const Pt> widths) {
    if (table.separate_borders) return Pt{};
    if (table.layout == TableLayout::Fixed) return last_row_bottom_border_width(table, widths);
    const std::array<Pt, 2> outer = outer_top_bottom_border_widths(table, widths);
    return pt_add(half_border_width(outer[0]), half_border_width(outer[1]));
}

TableLayoutCache build_table_layout_cache(const TableModel& model, Pt inner_width, std::uint32_t columns,
                                          TableLayout layout) {
    TableLayoutCache cache;
    cache.avail_width_milli = inner_width.thousandths();
    cache.layout = layout;
    cache.column_widths = compute_table_column_widths(model, inner_width, columns, layout, true);
    cache.header_count = model.header_rows.size();
    std::vector<const TableRowData*> rows;
    rows.reserve(model.header_rows.size() + model.rows.size());
    for (const TableRowData& row : model.header_rows) rows.push_back(&row);
    for (const TableRowData& row : model.rows) rows.push_back(&row);
    const std::span<const Pt> widths = cache.column_widths;
    // Row jobs of kRowsPerJob rows each: cells share their per-cell caches across workers; results come back in
    // row order, so the layout never depends on the worker count.
    std::vector<std::pair<std::size_t, std::size_t>> groups;
    for (std::size_t s = 0; s < rows.size(); s += kRowsPerJob) groups.emplace_back(s, std::min(rows.size(), s + kRowsPerJob));
    auto job = [&](std::size_t, const std::pair<std::size_t, std::size_t>& g) {
        std::vector<RowDrawLayout> out;
        out.reserve(g.second - g.first);
        for (std::size_t i = g.first; i < g.second; ++i) out.push_back(layout_table_cell_job(*rows[i], widths));
        return out;
    };
    std::vector<std::vector<RowDrawLayout>> laid;
    if (groups.size() < 2) {
        for (std::size_t i = 0; i < groups.size(); ++i) laid.push_back(job(i, groups[i]));
    } else {
        laid = parallel::parallel_chunk_map(groups, job);
    }
    cache.row_heights.reserve(rows.size());
    cache.cell_lines.reserve(rows.size());
    for (std::vector<RowDrawLayout>& group : laid)
        for (RowDrawLayout& row : group) {
            cache.row_heights.push_back(row.height);
            cache.cell_lines.push_back(std::move(row.cell_lines));
        }
    for (std::size_t i = 0; i < cache.header_count; ++i) cache.header_height = pt_add(cache.header_height, cache.row_heights[i]);
    cache.body_row_offsets.reserve(model.rows.size() + 1);
    cache.body_row_offsets.push_back(Pt{});
    for (std::size_t i = 0; i < model.rows.size(); ++i)
        cache.body_row_offsets.push_back(pt_add(cache.body_row_offsets.back(), cache.row_heights[cache.header_count + i]));
    return cache;
}

std::shared_ptr<const std::vector<Pt>> fragment_column_widths(const TableFlowable& table, const FragmentFrame& f) {
    const ColumnWidthMemo::Key key = ColumnWidthMemo::key(f.inner_width.thousandths(), f.columns,
                                                          std::uint8_t(table.layout), table.separate_borders ? 1 : 0);
    return table.model().span_memos->width_memo.get_or_fill(key, [&] {
        return compute_table_column_widths(table.model(), f.inner_width, f.columns, table.layout,
                                           table.separate_borders);
    });
}

FragmentFrame fragment_frame(const TableFlowable& table, Pt avail_width) {
    FragmentFrame f;
    const TableModel& model = table.model();
    f.columns = table.columns();
    if (table.separate_borders) {
        f.spacing_h = std::max(core::resolve_length(table.border_spacing_h, avail_width, table.font_size,
                                                    table.root_font_size), Pt{});
        f.spacing_v = std::max(core::resolve_length(table.border_spacing_v, avail_width, table.font_size,
                                                    table.root_font_size), Pt{});
    }
    std::int64_t visible = 0;
    for (std::uint32_t j = 0; j < f.columns; ++j)
        visible += !(j < model.collapsed_columns.size() && model.collapsed_columns[j]);
    const Pt spacing = visible > 0 ? times(f.spacing_h, visible + 1) : Pt{};
    const Pt avail_inner = std::max(pt_sub(avail_width, spacing), Pt{});
    if (std::optional<Pt> inner = collapsed_frame(table, avail_inner, f.columns, f.collapsed)) {
        f.inner_width = *inner;
        return f;
    }
    f.inner_width = table_inner_available_width(table, avail_inner, f.columns);
    // A specified table height stretches rows per fragment, so such tables are measured each time.
    if (!table.separate_borders || table.specified_height > Pt{} || table.spans_rows()) return f;
    std::shared_ptr<const TableLayoutCache> cache = model.layout_cache.get_or_fill(
        [&] { return build_table_layout_cache(model, f.inner_width, f.columns, table.layout); });
    if (cache->avail_width_milli == f.inner_width.thousandths() && cache->column_widths.size() == f.columns &&
        cache->layout == table.layout)
        f.cache = std::move(cache);
    return f;
}

}  // namespace table_detail

using namespace table_detail;

namespace {

bool forced_between(const TableModel& model, std::size_t before, std::size_t after) {
    const auto& b = model.row_breaks;
    if (after < b.size() && is_forced_break(b[after].break_before)) return true;
    return before < b.size() && is_forced_break(b[before].break_after);
}

const TableModel::RowCounts& row_counts(const TableModel& model) {
    return *model.row_counts_memo.get_or_fill([&] {
        TableModel::RowCounts out;
        const std::size_t n = model.rows.size();
        out.real.resize(n + 1, 0);
        out.forced.resize(n + 1, 0);
        for (std::size_t i = 0; i < n; ++i) {
            out.real[i + 1] = out.real[i] + (is_real_row(model.rows[i]) ? 1 : 0);
            out.forced[i + 1] = out.forced[i] + (i + 1 < n && forced_between(model, i, i + 1) ? 1 : 0);
        }
        return out;
    });
}

// Ranges of at most this many rows are counted row by row: the running counts would cost every small table (each
// level of tables nested thousands deep) a record and two lists for what a short walk tells.
constexpr std::size_t kRowsCountedDirectly = 16;

std::size_t real_rows(const TableModel& model, RowRange r) {
    const std::size_t end = std::min<std::size_t>(r.end, model.rows.size());
    if (r.start >= end) return 0;
    if (end - r.start <= kRowsCountedDirectly) {
        std::size_t n = 0;
        for (std::size_t i = r.start; i < end; ++i) n += is_real_row(model.rows[i]) ? 1 : 0;
        return n;
    }
    const TableModel::RowCounts& counts = row_counts(model);
    return counts.real[end] - counts.real[r.start];
}

// The forced breaks between consecutive rows of [start, end).
std::size_t forced_breaks_within(const TableModel& model, RowRange r) {
    const std::size_t end = std::min<std::size_t>(r.end, model.rows.size());
    if (r.start + 1 >= end) return 0;
    if (end - r.start <= kRowsCountedDirectly) {
        std::size_t n = 0;
        for (std::size_t i = r.start; i + 1 < end; ++i) n += forced_between(model, i, i + 1) ? 1 : 0;
        return n;
    }
    const TableModel::RowCounts& counts = row_counts(model);
    return counts.forced[end - 1] - counts.forced[r.start];
}

std::size_t real_header_rows(const TableFlowable& t) {
    if (!t.include_header) return 0;
    std::size_t n = 0;
    for (const TableRowData& row : t.model().header_rows) n += is_real_row(row);
    return n;
}

std::size_t real_footer_rows(const TableFlowable& t) {
    return t.include_footer ? real_rows(t.model(), t.footer_rows) : 0;
}


// The first row of the group holding row k, among rows from `from`: rows joined by cells spanning rows, or kept
// together by a row group that avoids breaks inside. k itself when no group reaches over it.
std::size_t group_start(const TableModel& m, std::size_t from, std::size_t k) {
    std::size_t start = from, end = from;
    for (std::size_t i = from; i < k && i < m.rows.size(); ++i) {
        if (i >= end) start = i;
        std::size_t reach = i + 1;
        for (const TableCellData& cell : m.rows[i])
            if (!cell.skip) reach = std::max<std::size_t>(reach, i + std::max<std::uint32_t>(cell.row_span, 1));
        if (i < m.row_keep_ranges.size() && m.row_keep_ranges[i] && m.row_keep_ranges[i]->start >= from)
            reach = std::max<std::size_t>(reach, m.row_keep_ranges[i]->end);
        end = std::max(end, reach);
    }
    return k < end ? start : k;
}

// Whether a header or body row of the model holds a cell spanning rows or a span placeholder (footer rows are not
// looked at).
bool header_or_body_row_spans(const TableModel& m, RowRange footer) {
    auto spans = [](const TableRowData& row) {
        for (const TableCellData& cell : row)
            if (cell.row_span > 1 || cell.skip) return true;
        return false;
    };
    for (const TableRowData& row : m.header_rows)
        if (spans(row)) return true;
    for (std::size_t i = 0; i < m.rows.size(); ++i)
        if (!(i >= footer.start && i < footer.end) && spans(m.rows[i])) return true;
    return false;
}

Pt offsets_between(const TableLayoutCache& cache, RowRange r) {
    const std::size_t n = cache.body_row_offsets.size() - 1;
    const std::size_t s = std::min<std::size_t>(r.start, n), e = std::min<std::size_t>(r.end, n);
    return s < e ? pt_sub(cache.body_row_offsets[e], cache.body_row_offsets[s]) : Pt{};
}

}  // namespace

Size TableFlowable::wrap(Pt avail_w, Pt avail_h) const {
    const FragmentFrame f = fragment_frame(*this, avail_w);
    const TableModel& m = model();
    const Pt edge = table_has_visible_cells(*this) ? times(f.spacing_v, 2) : Pt{};
    Pt height = edge;
    if (f.cache) {
        if (include_header) height = pt_add(height, f.cache->header_height);
        height = pt_add(height, offsets_between(*f.cache, body_rows));
        if (include_footer) height = pt_add(height, offsets_between(*f.cache, footer_rows));
    } else if (f.collapsed) {
        height = pt_add(height, collapsed_fragment_height(*this, *f.collapsed));
        height = pt_add(height, collapsed_border_allowance(*this, f.collapsed->column_widths));
    } else {
        const std::shared_ptr<const std::vector<Pt>> shared_widths = fragment_column_widths(*this, f);
        const std::vector<Pt>& widths = *shared_widths;
        if (const std::shared_ptr<const SpanRowLayout> spans = fragment_span_layout(*this, widths, f.spacing_v)) {
            height = pt_add(height, span_repeated_height(*this, *spans));
            height = pt_add(height, span_rows_height(*spans, body_rows.start, body_rows.end));
        } else {
            for (Pt h : layout_table_rows(*this, widths, f.spacing_v)) height = pt_add(height, h);
        }
        height = pt_add(height, collapsed_border_allowance(*this, widths));
    }
    const std::size_t n = real_header_rows(*this) + real_rows(m, body_rows) + real_footer_rows(*this);
    if (n >= 2) height = pt_add(height, times(f.spacing_v, std::int64_t(n - 1)));
    std::int64_t forced = 0;
    forced += std::int64_t(forced_breaks_within(m, body_rows));
    if (forced > 0) {
        const Pt per = avail_h >= kUnboundedHeight ? Pt::from_int(792) : std::max(avail_h, Pt::from_int(1));
        height = pt_add(height, times(per, forced));
    }
    if (table_debug_enabled())
        std::fprintf(stderr,
                     "[table.debug.wrap] id=%u data_ptr=%p cols=%u avail_width_pt=%.3f body_rows=%u "
                     "include_header=%s height_pt=%.3f\n",
                     table_id, static_cast<const void*>(&m), f.columns, double(core::pt_to_f32(avail_w)),
                     body_rows.end > body_rows.start ? body_rows.end - body_rows.start : 0u,
                     include_header ? "true" : "false", double(core::pt_to_f32(height)));
    return Size{avail_w, height};
}

namespace {

// The end of the rows kept with body row `from` by cells spanning down from it or from the rows they reach,
// and by a row group that avoids breaks inside; at most `limit`.
std::size_t leading_group_end(const TableModel& m, std::size_t from, std::size_t limit) {
    std::size_t end = from + 1;
    for (std::size_t i = from; i < end && i < limit && i < m.rows.size(); ++i) {
        for (const TableCellData& cell : m.rows[i])
            if (!cell.skip) end = std::max<std::size_t>(end, i + std::max<std::uint32_t>(cell.row_span, 1));
        if (i < m.row_keep_ranges.size() && m.row_keep_ranges[i] && m.row_keep_ranges[i]->start >= from)
            end = std::max<std::size_t>(end, m.row_keep_ranges[i]->end);
    }
    return std::min(end, limit);
}

bool avoids_page_break_inside(BreakCode code) { return code == BreakCode::Avoid || code == BreakCode::AvoidPage; }

// Whether rows [from, end) ask to stay whole: a row that avoids breaks inside, or a row group that does.
bool rows_avoid_breaks(const TableModel& m, std::size_t from, std::size_t end) {
    for (std::size_t i = from; i < end && i < m.rows.size(); ++i) {
        if (i < m.row_breaks.size() && avoids_page_break_inside(m.row_breaks[i].break_inside)) return true;
        if (i < m.row_keep_ranges.size() && m.row_keep_ranges[i]) return true;
    }
    return false;
}

}  // namespace

SplitResult TableFlowable::split(Pt avail_w, Pt avail_h) const {
    if (body_rows.start >= body_rows.end) return std::nullopt;
    const TableModel& m = model();
    const FragmentFrame f = fragment_frame(*this, avail_w);
    const std::size_t H = real_header_rows(*this), F = real_footer_rows(*this);
    const std::size_t body_count = body_rows.end - body_rows.start;
    Pt repeated, allowance;
    // Body row heights in fragment order; with the whole-table layout they are read from it as the rows are
    // reached, so a cut costs the rows before it rather than every row left.
    std::vector<Pt> body_heights;
    std::shared_ptr<const SpanRowLayout> spans;
    if (f.cache) {
        if (include_header) repeated = f.cache->header_height;
        if (include_footer) repeated = pt_add(repeated, offsets_between(*f.cache, footer_rows));
    } else if (f.collapsed) {
        CollapsedHeights heights = collapsed_fragment_heights(*this, *f.collapsed);
        repeated = heights.repeated;
        body_heights = std::move(heights.body);
        allowance = collapsed_border_allowance(*this, f.collapsed->column_widths);
    } else {
        const std::shared_ptr<const std::vector<Pt>> shared_widths = fragment_column_widths(*this, f);
        const std::vector<Pt>& widths = *shared_widths;
        spans = fragment_span_layout(*this, widths, f.spacing_v);
        if (spans) {
            repeated = span_repeated_height(*this, *spans);
        } else {
            const std::vector<Pt> heights = layout_table_rows(*this, widths, f.spacing_v);
            const std::size_t header = include_header ? m.header_rows.size() : 0;
            body_heights.reserve(body_count);
            for (std::size_t i = 0; i < heights.size(); ++i) {
                if (i >= header && i < header + body_count)
                    body_heights.push_back(heights[i]);
                else
                    repeated = pt_add(repeated, heights[i]);
            }
        }
        allowance = collapsed_border_allowance(*this, widths);
    }
    auto body_height = [&](std::size_t i) {
        if (f.cache) {
            const std::size_t at = f.cache->header_count + i;
            return at < f.cache->row_heights.size() ? f.cache->row_heights[at] : Pt{};
        }
        if (spans) return spans->row_heights[i];
        const std::size_t j = i - body_rows.start;
        return j < body_heights.size() ? body_heights[j] : Pt{};
    };
    // The first row that does not fit, or the first row after a forced break between body rows (which limits
    // the first part), whichever comes first.
    const Pt edge = table_has_visible_cells(*this) ? times(f.spacing_v, 2) : Pt{};
    Pt acc;
    std::int64_t counted = 0;
    std::size_t limit = body_rows.end;
    std::size_t k = body_rows.end;
    bool forced = false;
    for (std::size_t i = body_rows.start; i < body_rows.end; ++i) {
        if (i > body_rows.start && forced_between(m, i - 1, i)) {
            limit = k = i, forced = true;
            break;
        }
        acc = pt_add(acc, body_height(i));
        counted += i < m.rows.size() && is_real_row(m.rows[i]);
        const std::int64_t gaps = std::max<std::int64_t>(std::int64_t(H + F) + counted - 1, 0);
        const Pt candidate = pt_add(pt_add(pt_add(pt_add(repeated, edge), acc), times(f.spacing_v, gaps)), allowance);
        if (candidate > avail_h) {
            k = i;
            break;
        }
    }
    // A cut inside a row-span group moves to the group's start (unless that leaves the first part empty).
    bool keep_header = true;
    const bool group_test = forced ? (k < body_rows.end && k != limit && k > body_rows.start)
                                   : (k > body_rows.start && k < body_rows.end);
    if (group_test) {
        const std::size_t g = group_start(m, body_rows.start, k);
        if (g < k && (H > 0 || g > body_rows.start)) {
            k = g;
            keep_header = g != body_rows.start;
        }
    }
    // On an empty frame where not even the first body row fits, that row (with the rows its cells span) is
    // sliced across the pages, and the rows after it follow its last slice. Where it cannot be sliced, it is
    // placed overflowing and the cut follows it: placing the whole table instead would draw every later row below
    // the page.
    if (k == body_rows.start && ForcedProgress::active()) {
        if (SplitResult sliced = split_leading_rows_surface(
                avail_w, avail_h, leading_group_end(m, body_rows.start, body_rows.end)))
            return sliced;
        if (std::size_t(body_rows.start) + 1 < body_rows.end) k = std::size_t(body_rows.start) + 1;
    }
    // A row that could never fit whole on a page begins in the room left, right below the rows before it.
    // (A lone row with nothing shown around it is cut as a picture of itself below.)
    const bool lone_row = H == 0 && F == 0 && body_count == 1 && !header_follows;
    if (k < body_rows.end && !(forced && k == limit) && !lone_row && !ForcedProgress::active())
        if (SplitResult sliced = split_rows_in_place(avail_w, avail_h, k)) return sliced;
    if (k >= body_rows.end) return std::nullopt;
    const bool rest_header = repeat_header && keep_header && (include_header || header_follows);
    if (k == body_rows.start) {
        // A lone body row taller than the frame, with nothing shown around it, is cut as a picture of itself.
        // One that avoids breaks inside moves to the next page first, where it is cut only if it must be.
        if (lone_row && !forced && !rows_avoid_breaks(m, body_rows.start, body_rows.end))
            return split_one_row_surface(avail_w, avail_h);
        // A first part without body rows only helps when the remainder shows less than this fragment:
        // otherwise the same fragment would come back on every page.
        const bool header_only = H > 0 && !rest_header;
        if (!header_only) return std::nullopt;
    }
    auto first = std::make_unique<TableFlowable>(*this);
    auto rest = std::make_unique<TableFlowable>(*this);
    first->body_rows = {body_rows.start, std::uint32_t(k)};
    first->include_footer = include_footer && repeat_footer;
    first->footer_is_original = false;
    first->table_break_properties.edit().break_before = BreakCode::Auto;
    first->table_break_properties.edit().break_after = BreakCode::Auto;
    rest->body_rows = {std::uint32_t(k), body_rows.end};
    rest->include_header = rest_header;
    rest->header_follows = false;
    rest->header_is_original = false;
    rest->table_break_properties.edit().break_before = BreakCode::Auto;
    return SplitParts{std::move(first), std::move(rest)};
}

SplitResult TableFlowable::split_one_row_surface(Pt avail_w, Pt avail_h) const {
    if (header_or_body_row_spans(model(), footer_rows)) return std::nullopt;
    const Pt h = wrap(avail_w, kUnboundedHeight).height;
    if (avail_h <= Pt{} || avail_h >= h) return std::nullopt;
    // The row is drawn once at its full height by a copy of this fragment without the table's break record: the
    // surface takes it, so it applies to the pieces. The copy keeps its role: its tags (table, row group, row,
    // cell, paragraph) are drawn again around the lines of text each piece shows.
    auto child = std::make_unique<TableFlowable>(*this);
    child->table_break_properties = BreakProperties{};
    std::string key = "table-row-fragment:" + std::to_string(table_id) + ":" + std::to_string(avail_w.thousandths()) +
                      ":" + std::to_string(h.thousandths());
    // The pieces share one rendering by reference, so slicing costs the rendering once whatever the number of
    // pages it crosses (a table nested thousands of levels deep is one such row).
    const CompiledFragmentSurfaceFlowable surface(std::move(child), avail_w, h, std::move(key), std::nullopt,
                                                  table_break_properties);
    return surface.split(avail_w, avail_h);
}

SplitResult TableFlowable::split_rows_in_place(Pt avail_w, Pt avail_h, std::size_t k) const {
    const TableModel& m = model();
    const std::optional<Pt> frame = FrameHeightScope::current();
    if (!frame) return std::nullopt;
    const std::size_t from = group_start(m, body_rows.start, k);
    const std::size_t end = leading_group_end(m, from, body_rows.end);
    if (rows_avoid_breaks(m, from, end)) return std::nullopt;
    // The rows as they would stand at the top of a later page: below the repeated header, above the footer.
    TableFlowable alone(*this);
    alone.body_rows = {std::uint32_t(from), std::uint32_t(end)};
    alone.include_header = repeat_header && (include_header || header_follows);
    alone.include_footer = include_footer && (repeat_footer || end >= body_rows.end);
    if (alone.wrap(avail_w, kUnboundedHeight).height <= *frame) return std::nullopt;
    return split_leading_rows_surface(avail_w, avail_h, end);
}

SplitResult TableFlowable::split_leading_rows_surface(Pt avail_w, Pt avail_h, std::size_t end) const {
    const TableModel& m = model();
    const std::size_t start = body_rows.start;
    if (start >= m.rows.size() || end <= start) return std::nullopt;
    // A placeholder in the first row stands for a cell spanning down from a row shown earlier: that cell is not
    // in this fragment, so the rows cannot be drawn on their own.
    for (const TableCellData& cell : m.rows[start])
        if (cell.skip) return std::nullopt;
    const bool header_later = repeat_header && (include_header || header_follows) && !m.header_rows.empty();
    if (include_header || header_later)
        for (const TableRowData& row : m.header_rows)
            for (const TableCellData& cell : row)
                if (cell.row_span > 1 || cell.skip) return std::nullopt;
    const bool all_rows = end >= body_rows.end;
    // The leading rows (with the header when it is shown), drawn once at their full height, then cut; the footer
    // goes with the rows after them, or with the last slice when no rows follow.
    auto leading = std::make_unique<TableFlowable>(*this);
    leading->body_rows = {body_rows.start, std::uint32_t(end)};
    if (!all_rows) {
        leading->include_footer = false;
        leading->footer_is_original = false;
    }
    leading->table_break_properties = BreakProperties{};
    const Pt h = leading->wrap(avail_w, kUnboundedHeight).height;
    if (avail_h <= Pt{} || avail_h >= h) return std::nullopt;
    std::string key = "table-row-fragment:" + std::to_string(table_id) + ":" + std::to_string(avail_w.thousandths()) +
                      ":" + std::to_string(h.thousandths()) + ":rows:" + std::to_string(start) + "-" +
                      std::to_string(end);
    BreakProperties breaks = table_break_properties;
    if (!all_rows) breaks.break_after = BreakCode::Auto;
    const CompiledFragmentSurfaceFlowable surface(std::move(leading), avail_w, h, std::move(key), std::nullopt,
                                                  breaks);
    // Every page the rows cross ends with the footer again (a copy of the table with no body rows).
    std::optional<TableFlowable> footer;
    if (repeat_footer && include_footer && real_rows(m, footer_rows) > 0) {
        footer.emplace(*this);
        footer->body_rows = {std::uint32_t(end), std::uint32_t(end)};
        footer->include_header = false;
        footer->header_follows = false;
        footer->footer_is_original = false;
        footer->table_break_properties = BreakProperties{};
        footer->structure_role = {};
    }
    const Pt footer_h = footer ? footer->wrap(avail_w, avail_h).height : Pt{};
    SplitResult pieces = surface.split(avail_w, pt_sub(avail_h, footer_h));
    if (!pieces || (all_rows && !header_later && !footer)) return pieces;
    if (footer) {
        std::vector<FlowablePtr> page;
        page.push_back(std::move(pieces->fits));
        page.push_back(std::make_unique<TableFlowable>(*footer));
        pieces->fits = std::make_unique<ContainerFlowable>(std::move(page), font_size, root_font_size);
    }
    // Later slices show the header again (a copy of the table with no body rows, its rows as artifacts).
    std::optional<TableFlowable> header;
    if (header_later) {
        header.emplace(*this);
        header->body_rows = {std::uint32_t(end), std::uint32_t(end)};
        header->include_header = true;
        header->header_follows = false;
        header->header_is_original = false;
        header->include_footer = false;
        header->footer_is_original = false;
        header->table_break_properties = BreakProperties{};
        header->structure_role = {};
    }
    // The rows after the sliced ones follow the last slice on its page, without a header.
    std::optional<TableFlowable> after;
    if (!all_rows) {
        after.emplace(*this);
        after->body_rows = {std::uint32_t(end), body_rows.end};
        after->include_header = false;
        after->header_follows = header_later;
        after->header_is_original = false;
        after->table_break_properties.edit().break_before = BreakCode::Auto;
    }
    auto& window = static_cast<CompiledFragmentSurfaceFlowable&>(*pieces->rest);
    auto rest = std::make_unique<SlicedRowsFlowable>(std::move(header), std::move(window), std::move(after),
                                                     std::move(footer));
    return SplitParts{std::move(pieces->fits), std::move(rest)};
}

GridRowSplitResult TableFlowable::split_grid_row(Pt avail_w, Pt avail_h) const {
    SplitResult parts = split(avail_w, avail_h);
    if (!parts) return std::nullopt;
    return GridRowSplit{std::move(parts->fits), std::move(parts->rest), true};
}

FootnoteList TableFlowable::footnotes() const {
    FootnoteList out;
    auto add_row = [&](const TableRowData& row) {
        for (const TableCellData& cell : row) {
            if (!cell.content || cell.skip) continue;
            FootnoteList notes = cell.content->footnotes();
            for (FootnoteEntry& e : notes) out.push_back(std::move(e));
        }
    };
    const TableModel& m = model();
    if (include_header)
        for (const TableRowData& row : m.header_rows) add_row(row);
    auto add_range = [&](RowRange r) {
        for (std::size_t i = r.start; i < std::min<std::size_t>(r.end, m.rows.size()); ++i) add_row(m.rows[i]);
    };
    add_range(body_rows);
    if (include_footer) add_range(footer_rows);
    return out;
}

}  // namespace quirewell::flowable
