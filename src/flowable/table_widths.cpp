// The column width pass: auto layout learns every column's minimum, maximum and preferred width from all rows
// and distributes the available width between them; fixed layout reads column hints and the first row only.
// All arithmetic is in signed 64-bit thousandths of a point, with 128-bit products for proportional shares.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/env_switch.h"
#include "core/text.h"
#include "flowable/line_layout.h"
#include "flowable/table_layout.h"
#include "parallel/parallel.h"

namespace quirewell::flowable {

using core::Int128;

namespace {

// Tables with at least this many rows (header rows and rows together) are measured on worker threads.
constexpr std::size_t kParallelRowThreshold = 64;

std::int64_t milli(Pt x) { return x.thousandths(); }
Pt pt_of(std::int64_t m) { return core::pt_from_milli(m); }
std::int64_t sat_add(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
    return r;
}
std::uint32_t sat_add_u32(std::uint32_t a, std::uint32_t b) { return a > UINT32_MAX - b ? UINT32_MAX : a + b; }

// The resolved length clamped at 0, in thousandths.
std::int64_t resolved_milli(const core::CssLength& length, Pt reference, Pt font_size, Pt root) {
    const Pt v = core::resolve_length(length, reference, font_size, root);
    return v < Pt{} ? 0 : milli(v);
}

// Hands `amount` thousandths to `count` slots evenly, the first `amount mod count` one more.
template <typename Add>
void share_evenly(std::int64_t amount, std::size_t count, Add&& add) {
    if (count == 0) return;
    const std::int64_t a = amount / std::int64_t(count);
    std::int64_t r = amount - a * std::int64_t(count);
    for (std::size_t i = 0; i < count; ++i) add(i, a + (r > 0 ? 1 : 0)), r -= r > 0 ? 1 : 0;
}

// ---- debug lines ----

void append_int(std::string& out, std::int64_t v) {
    char b[24];
    out.append(b, std::to_chars(b, b + sizeof b, v).ptr);
}
void append_pt3(std::string& out, Pt v) {
    const float f = float(double(v.raw()) / 4294967296.0);
    char b[64];
    out.append(b, std::to_chars(b, b + sizeof b, f, std::chars_format::fixed, 3).ptr);
}
void append_ptr(std::string& out, const void* p) {
    char b[24];
    out += "0x";
    out.append(b, std::to_chars(b, b + sizeof b, std::uintptr_t(p), 16).ptr);
}
void append_list(std::string& out, const std::vector<std::int64_t>& v) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) out += ", ";
        append_int(out, v[i]);
    }
    out += ']';
}
void emit(const std::string& line) { std::fputs(line.c_str(), stderr); }

// ---- measuring one cell ----

struct CellMeasure {
    std::uint32_t column = 0;
    std::uint32_t span = 1;
    std::int64_t pref = 0;
    std::int64_t min = 0;
    std::int64_t max = 0;
};

// The widest word (pieces between Unicode white space, each cut after a "-" and after a query's "?" where its
// lines may break), or the whole text when none measures above 0.
Pt widest_word(const TableCellData& cell) {
    const std::string_view text = cell.text;
    Pt widest;
    bool any = false;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size()) {
            const core::DecodedChar d = core::decode_utf8_at(text, i);
            if (!core::is_unicode_white_space(d.code_point)) break;
            i += d.length;
        }
        const std::size_t start = i;
        while (i < text.size()) {
            const core::DecodedChar d = core::decode_utf8_at(text, i);
            if (core::is_unicode_white_space(d.code_point)) break;
            i += d.length;
        }
        if (i == start) break;
        const std::string_view word = text.substr(start, i - start);
        for (std::size_t from = 0, end; from < word.size(); from = end) {
            end = word_piece_end(word, from);
            widest = std::max(widest, measure_cell_text_width(cell, word.substr(from, end - from)));
        }
        any = true;
    }
    if (!any || widest == Pt{}) return measure_cell_text_width(cell, text);
    return widest;
}

// The widest run between spaces, tabs and line feeds: where text whose spaces are kept can break (its spaces
// hang at a break, so they take no room in the narrowest layout).
Pt widest_unbroken_run(const TableCellData& cell) {
    const std::string_view text = cell.text;
    Pt widest;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\n') ++i;
        if (i > start) widest = std::max(widest, measure_cell_text_width(cell, text.substr(start, i - start)));
    }
    return widest;
}

CellMeasure measure_cell(const RowMeasureContext& context, const TableCellData& cell, std::uint32_t column,
                         std::uint32_t span) {
    CellMeasure m{column, span, 0, 0, 0};
    const Pt em = cell.text_style->font_size;
    const Pt span_width = core::pt_from_milli(Int128(milli(context.approximate_column_width)) * span);
    if (cell.width) m.pref = resolved_milli(*cell.width, context.available_width, em, cell.root_font_size);
    auto resolve = [&](const core::CssLength& l) { return core::resolve_length(l, span_width, em, cell.root_font_size); };
    auto border = [&](const core::CssLength& l) {
        const Pt w = resolve(l);
        if (context.full_border_widths) return w;
        return core::pt_from_f32(float(double(w.raw()) / 4294967296.0) * 0.5f);
    };
    Pt extras = core::pt_add(resolve(cell.padding()[3]), resolve(cell.padding()[1]));
    extras = core::pt_add(extras, border(cell.border_widths()[3]));
    extras = core::pt_add(extras, border(cell.border_widths()[1]));
    Pt min_content, max_content;
    if (cell.content) {
        const Pt avail = span_width < Pt::from_int(1) ? Pt::from_int(1) : span_width;
        // Nested content (an inline element, a list, a nested table) wraps like the cell's own text: its
        // min-content width (the widest word or box) is the column's minimum, its unwrapped width the maximum.
        // Taking the unwrapped width as the minimum set a sentence inside <em> on one line past the page edge.
        const OptionalPt natural = cell.content->natural_width();
        const OptionalPt least = cell.content->min_content_width(avail);
        if (natural) {
            min_content = least ? std::min(*least, *natural) : *natural;
            // Laid out no narrower than its unwrapped width, the content answers the same whatever share the
            // column would get: a shrink-to-fit box inside (a nested table's wrapper) then takes its max-content
            // width at every level, so measuring tables nested deep lays each level out at one width instead
            // of a new one per share asked (which multiplied the work at every level).
            const Pt measure_at = std::max(avail, *natural);
            max_content = std::max(*natural, cell.content->wrap(measure_at, Pt::from_int(1'000'000'000)).width);
        } else {
            // Content without a natural width (a block sized against its container, say) would otherwise get no
            // minimum and only the rough column share: its min-content and max-content widths size the column.
            min_content = least.value_or(Pt{});
            const OptionalPt widest = cell.content->max_content_width(avail);
            max_content = std::max(min_content, widest ? *widest
                                                       : cell.content->wrap(avail, Pt::from_int(1'000'000'000)).width);
        }
    } else if (cell.no_wrap) {
        min_content = max_content = max_line_width(cell);
    } else if (cell.break_anywhere) {
        min_content = widest_unbroken_run(cell);
        max_content = max_line_width(cell);
    } else {
        min_content = widest_word(cell);
        max_content = max_line_width(cell);
    }
    m.min = milli(core::pt_add(min_content, extras));
    m.max = milli(core::pt_add(max_content, extras));
    return m;
}

void apply_measure(const CellMeasure& m, ColumnWidthAccumulator& acc) {
    raise_column_span(acc.pref, m.column, m.span, m.pref);
    raise_column_span(acc.min, m.column, m.span, m.min);
    raise_column_span(acc.max, m.column, m.span, m.max);
}

// The cells of a row with their start columns and effective spans; `skip` cells only occupy their columns.
template <typename Fn>
void place_measured_cells(std::uint32_t columns, std::span<const TableCellData> cells, Fn&& fn) {
    std::uint32_t cursor = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (cursor >= columns) break;
        const std::uint32_t span = std::max<std::uint32_t>(std::min(std::max<std::uint32_t>(cells[i].col_span, 1),
                                                                    columns - cursor), 1);
        if (!cells[i].skip) fn(i, cells[i], cursor, span);
        cursor = sat_add_u32(cursor, span);
    }
}

std::vector<CellMeasure> measure_row(const RowMeasureContext& context, std::span<const TableCellData> cells) {
    std::vector<CellMeasure> out;
    place_measured_cells(context.column_count, cells, [&](std::size_t, const TableCellData& cell, std::uint32_t c,
                                                          std::uint32_t s) {
        out.push_back(measure_cell(context, cell, c, s));
    });
    return out;
}

std::string text_preview(std::string_view text) {
    std::string out;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size() && chars < 24; ++chars) {
        const std::size_t n = core::decode_utf8_at(text, i).length;
        if (text[i] == '\n') out += "\\n";
        else out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace

void raise_column_span(std::vector<std::int64_t>& a, std::size_t c, std::uint32_t s, std::int64_t v) {
    if (v < 1 || c >= a.size()) return;
    const std::size_t e = std::min<std::size_t>(c + s, a.size());
    const std::size_t n = e - c;
    if (n == 1) {
        a[c] = std::max(a[c], v);
        return;
    }
    Int128 sum = 0;
    for (std::size_t i = c; i < e; ++i) sum += a[i];
    if (sum >= v) return;
    const Int128 d = Int128(v) - sum;
    if (sum >= 1) {
        Int128 given = 0;
        for (std::size_t i = c; i + 1 < e; ++i) {
            const Int128 share = d * a[i] / sum;
            a[i] = std::int64_t(a[i] + share);
            given += share;
        }
        a[e - 1] = std::int64_t(a[e - 1] + (d - given));
    } else {
        share_evenly(std::int64_t(d), n, [&](std::size_t i, std::int64_t q) { a[c + i] += q; });
    }
}

void table_row_width_measure(const RowMeasureContext& context, std::string_view label, std::size_t row_index,
                             std::span<const TableCellData> cells, ColumnWidthAccumulator& acc) {
    place_measured_cells(context.column_count, cells, [&](std::size_t index, const TableCellData& cell,
                                                          std::uint32_t c, std::uint32_t s) {
        const CellMeasure m = measure_cell(context, cell, c, s);
        apply_measure(m, acc);
        if (!context.verbose) return;
        std::string line = "[table.debug.widths.cell] data_ptr=";
        append_ptr(line, context.model);
        line += " row=";
        line.append(label);
        line += '#';
        append_int(line, std::int64_t(row_index));
        line += " cell=";
        append_int(line, std::int64_t(index));
        line += " col_start=";
        append_int(line, c);
        line += " span=";
        append_int(line, s);
        line += " pref_milli=";
        append_int(line, m.pref);
        line += cell.content ? " has_content=true text_len=" : " has_content=false text_len=";
        std::int64_t chars = 0;
        for (std::size_t i = 0; i < cell.text.size(); i += core::decode_utf8_at(cell.text, i).length) ++chars;
        append_int(line, chars);
        line += " text_preview=\"" + text_preview(cell.text) + "\" min_milli=";
        append_int(line, m.min);
        line += " max_milli=";
        append_int(line, m.max);
        line += " span_width_pt=";
        append_pt3(line, core::pt_from_milli(Int128(milli(context.approximate_column_width)) * s));
        line += '\n';
        emit(line);
    });
    if (!context.verbose) return;
    std::string line = "[table.debug.widths.row] data_ptr=";
    append_ptr(line, context.model);
    line += " row=";
    line.append(label);
    line += '#';
    append_int(line, std::int64_t(row_index));
    line += " min=";
    append_list(line, acc.min);
    line += " max=";
    append_list(line, acc.max);
    line += " pref=";
    append_list(line, acc.pref);
    line += '\n';
    emit(line);
}

ColumnWidthAccumulator merge_column_width_accumulators(std::vector<ColumnWidthAccumulator> results,
                                                       ColumnWidthAccumulator init, std::size_t columns) {
    for (ColumnWidthAccumulator& r : results) {
        for (std::size_t c = 0; c < columns && c < init.min.size() && c < r.min.size(); ++c) {
            init.min[c] = std::max(init.min[c], r.min[c]);
            init.max[c] = std::max(init.max[c], r.max[c]);
            init.pref[c] = std::max(init.pref[c], r.pref[c]);
        }
        r = ColumnWidthAccumulator(0);
    }
    return init;
}

bool table_debug_value_on(std::string_view value) {
    return core::env_switch_value_on(value, core::EnvSwitchRule::Affirmative);
}

bool table_debug_enabled() {
    static const bool on = core::env_switch("QUIREWELL_TABLE_DEBUG", core::EnvSwitchRule::Affirmative);
    return on;
}

bool table_debug_verbose_enabled() {
    static const bool on = core::env_switch("QUIREWELL_TABLE_DEBUG_VERBOSE", core::EnvSwitchRule::Affirmative);
    return on;
}

namespace {

void measure_all_rows(const RowMeasureContext& context, const TableModel& model, ColumnWidthAccumulator& acc) {
    const std::size_t total = model.header_rows.size() + model.rows.size();
    if (total < kParallelRowThreshold || context.verbose) {
        for (std::size_t i = 0; i < model.header_rows.size(); ++i)
            table_row_width_measure(context, "header", i, model.header_rows[i], acc);
        for (std::size_t i = 0; i < model.rows.size(); ++i)
            table_row_width_measure(context, "body", i, model.rows[i], acc);
        return;
    }
    // The workers only measure cells; the raises are applied here in row order, so spanning cells see the same
    // column arrays as in the sequential fold and the widths do not depend on the worker count.
    for (const std::vector<TableRowData>* section : {&model.header_rows, &model.rows}) {
        const auto measured = parallel::parallel_chunk_map(
            *section, [&context](std::size_t, const TableRowData& row) { return measure_row(context, row); });
        for (const std::vector<CellMeasure>& row : measured)
            for (const CellMeasure& m : row) apply_measure(m, acc);
    }
}

// Every row measured into the per-column arrays, then column hints and preferred widths as floors: the
// minimum, maximum and preferred width of each column that the auto layout distributes from.
ColumnWidthAccumulator measure_auto_columns(const RowMeasureContext& context, const TableModel& model) {
    const std::size_t n = context.column_count;
    ColumnWidthAccumulator acc(n);
    measure_all_rows(context, model, acc);
    for (std::size_t c = 0; c < std::min(n, model.column_widths.size()); ++c) {
        const ColumnWidthHint& hint = model.column_widths[c];
        if (!hint.width) continue;
        const std::int64_t h =
            resolved_milli(*hint.width, context.available_width, hint.font_size, hint.root_font_size);
        if (h == 0) continue;
        acc.min[c] = std::max(acc.min[c], h);
        acc.max[c] = std::max(acc.max[c], h);
        acc.pref[c] = std::max(acc.pref[c], h);
    }
    // A column with a width of its own (a cell's or a hint's, absolute or a share of the table) is as wide as
    // that width and its minimum ask, whatever its unwrapped content: its text wraps at the width, and the room
    // beyond goes to the other columns first. Raising its maximum to the one-line width instead let a 33% column
    // of long entries take most of the table.
    for (std::size_t c = 0; c < n; ++c) {
        if (acc.pref[c] <= 0) continue;
        acc.min[c] = std::max(acc.min[c], acc.pref[c]);
        acc.max[c] = acc.min[c];
    }
    return acc;
}

}  // namespace

std::vector<Pt> table_column_minimums(const TableModel& model, std::uint32_t columns, bool full_border_widths) {
    const std::uint32_t n = std::max<std::uint32_t>(columns, 1);
    // No width to share: percentages (of cell widths, column hints and paddings) resolve against 0, and nested
    // content is asked at the 1 pt floor of a column share.
    const RowMeasureContext context{n, Pt{}, Pt{}, full_border_widths, false, &model};
    const ColumnWidthAccumulator acc = measure_auto_columns(context, model);
    std::vector<Pt> out(n);
    for (std::size_t c = 0; c < n; ++c) {
        const bool collapsed = c < model.collapsed_columns.size() && model.collapsed_columns[c];
        out[c] = collapsed ? Pt{} : pt_of(acc.min[c]);
    }
    return out;
}

std::vector<Pt> compute_table_column_widths(const TableModel& model, Pt avail_width, std::uint32_t columns,
                                            TableLayout layout, bool full_border_widths) {
    const std::size_t n = std::max<std::uint32_t>(columns, 1);
    const std::int64_t m0 = milli(avail_width);
    const bool verbose = table_debug_enabled() && table_debug_verbose_enabled();
    const std::int64_t half = std::int64_t(n / 2);
    const std::int64_t q = m0 >= 0 ? (m0 + half) / std::int64_t(n) : -((-m0 + half) / std::int64_t(n));
    const Pt approx = pt_of(q);
    const std::int64_t A = std::max<std::int64_t>(m0, 1);
    std::vector<std::int64_t> out(n, 0);

    auto begin_line = [&](std::string_view tag, bool with_mode) {
        std::string line = "[table.debug.widths.";
        line.append(tag);
        line += "] data_ptr=";
        append_ptr(line, &model);
        if (with_mode) line += " mode=" + std::string(debug_name(layout));
        line += " columns=";
        append_int(line, std::int64_t(n));
        line += " avail_width_pt=";
        append_pt3(line, avail_width);
        line += " approx_col_pt=";
        append_pt3(line, approx);
        line += " header_rows=";
        append_int(line, std::int64_t(model.header_rows.size()));
        line += " body_rows=";
        append_int(line, std::int64_t(model.rows.size()));
        line += '\n';
        emit(line);
    };

    if (layout == TableLayout::Auto) {
        if (verbose) begin_line("begin", true);
        const RowMeasureContext context{std::uint32_t(n), approx, avail_width, full_border_widths, verbose, &model};
        const ColumnWidthAccumulator acc = measure_auto_columns(context, model);
        Int128 tmin = 0, tmax = 0;
        for (std::size_t c = 0; c < n; ++c) tmin += acc.min[c], tmax += acc.max[c];
        auto hand_out_leftover = [&](Int128 leftover) {
            for (std::size_t k = 0; leftover > 0; ++k, --leftover) out[k % n] += 1;
        };
        if (A < tmax && tmin < A) {
            const Int128 extra = Int128(A) - tmin, spread = tmax - tmin;
            Int128 given = 0;
            for (std::size_t c = 0; c < n; ++c) {
                const Int128 share = Int128(acc.max[c] - acc.min[c]) * extra / spread;
                out[c] = std::int64_t(acc.min[c] + share);
                given += share;
            }
            hand_out_leftover(extra - given);
        } else if (A < tmax) {
            out = acc.min;
        } else if (tmax > 0) {
            // The room beyond every maximum goes to the columns sized by their content, in proportion to their
            // maximums; only when there are none do the columns with widths of their own grow, in proportion
            // to those widths (two 33% columns share it evenly, whatever their content).
            std::vector<std::int64_t> weight(n, 0);
            Int128 total_weight = 0;
            for (std::size_t c = 0; c < n; ++c)
                if (acc.pref[c] <= 0) weight[c] = acc.max[c], total_weight += acc.max[c];
            // Columns sized by their content that hold nothing (the spacer cells of mail layouts) share the room
            // evenly, before the columns with widths of their own grow past them.
            if (total_weight <= 0)
                for (std::size_t c = 0; c < n; ++c) {
                    const bool collapsed = c < model.collapsed_columns.size() && model.collapsed_columns[c];
                    if (acc.pref[c] <= 0 && !collapsed) weight[c] = 1, total_weight += 1;
                }
            if (total_weight <= 0)
                for (std::size_t c = 0; c < n; ++c) weight[c] = acc.pref[c], total_weight += acc.pref[c];
            if (total_weight <= 0) weight = acc.max, total_weight = tmax;
            const Int128 surplus = Int128(A) - tmax;
            Int128 given = 0;
            for (std::size_t c = 0; c < n; ++c) {
                const Int128 share = Int128(weight[c]) * surplus / total_weight;
                out[c] = std::int64_t(acc.max[c] + share);
                given += share;
            }
            hand_out_leftover(surplus - given);
        } else {
            share_evenly(A, n, [&](std::size_t c, std::int64_t v) { out[c] = v; });
        }
        if (verbose) {
            std::string line = "[table.debug.widths.end] data_ptr=";
            append_ptr(line, &model);
            line += " mode=Auto avail_milli=";
            append_int(line, A);
            line += " total_min=";
            append_int(line, std::int64_t(tmin));
            line += " total_max=";
            append_int(line, std::int64_t(tmax));
            line += " min=";
            append_list(line, acc.min);
            line += " max=";
            append_list(line, acc.max);
            line += " pref=";
            append_list(line, acc.pref);
            line += " out=";
            append_list(line, out);
            line += '\n';
            emit(line);
        }
    } else {
        if (verbose) begin_line("fixed.begin", false);
        std::vector<std::int64_t> hinted(n, 0);
        std::vector<bool> hinted_cols(n, false);
        for (std::size_t c = 0; c < std::min(n, model.column_widths.size()); ++c) {
            const ColumnWidthHint& hint = model.column_widths[c];
            if (!hint.width) continue;
            hinted_cols[c] = true;
            hinted[c] = resolved_milli(*hint.width, avail_width, hint.font_size, hint.root_font_size);
        }
        const TableRowData* first = !model.header_rows.empty() ? &model.header_rows.front()
                                    : !model.rows.empty()      ? &model.rows.front()
                                                               : nullptr;
        if (first) {
            std::uint32_t s = 0;
            for (const TableCellData& cell : *first) {
                if (s >= n) break;
                std::uint32_t span = std::min<std::uint32_t>(std::max<std::uint32_t>(cell.col_span, 1),
                                                             std::uint32_t(n) - s);
                span = std::max<std::uint32_t>(span, 1);
                const std::size_t e = std::min<std::size_t>(n, std::size_t(s) + span);
                const std::uint32_t start = s;
                s = sat_add_u32(s, span);
                if (!cell.width) continue;
                const std::int64_t v =
                    resolved_milli(*cell.width, avail_width, cell.text_style->font_size, cell.root_font_size);
                std::int64_t have = 0;
                std::vector<std::size_t> free;
                for (std::size_t j = start; j < e; ++j) {
                    if (hinted_cols[j]) have = sat_add(have, hinted[j]);
                    else free.push_back(j);
                }
                const std::int64_t rest = std::max<std::int64_t>(sat_add(v, -have), 0);
                share_evenly(rest, free.size(), [&](std::size_t i, std::int64_t a) {
                    hinted_cols[free[i]] = true;
                    hinted[free[i]] = a;
                });
            }
        }
        std::vector<std::size_t> H, U;
        for (std::size_t c = 0; c < n; ++c) (hinted_cols[c] ? H : U).push_back(c);
        if (!H.empty()) {
            Int128 hs = 0;
            for (std::size_t j : H) hs += hinted[j];
            for (std::size_t j : H) out[j] = hinted[j];
            if (hs < A) {
                const Int128 diff = Int128(A) - hs;
                if (!U.empty()) {
                    share_evenly(std::int64_t(diff), U.size(), [&](std::size_t i, std::int64_t a) { out[U[i]] += a; });
                } else if (hs > 0) {
                    Int128 given = 0;
                    for (std::size_t j : H) {
                        const Int128 share = Int128(hinted[j]) * diff / hs;
                        out[j] += std::int64_t(share);
                        given += share;
                    }
                    for (std::size_t k = 0; given < diff; ++k, ++given) out[H[k % H.size()]] += 1;
                } else {
                    share_evenly(std::int64_t(diff), H.size(), [&](std::size_t i, std::int64_t a) { out[H[i]] += a; });
                }
            }
        } else {
            share_evenly(A, n, [&](std::size_t c, std::int64_t a) { out[c] = a; });
        }
        Int128 total = 0;
        for (std::int64_t v : out) total += v;
        if (total < A) {
            share_evenly(std::int64_t(Int128(A) - total), n, [&](std::size_t c, std::int64_t a) { out[c] += a; });
            total = 0;
            for (std::int64_t v : out) total += v;
        }
        if (verbose) {
            std::string line = "[table.debug.widths.fixed.end] data_ptr=";
            append_ptr(line, &model);
            line += " avail_milli=";
            append_int(line, A);
            line += " hinted=";
            append_list(line, hinted);
            line += " hinted_cols=[";
            for (std::size_t c = 0; c < n; ++c) line += (c ? ", " : "") + std::string(hinted_cols[c] ? "true" : "false");
            line += "] total_milli=";
            append_int(line, std::int64_t(total));
            line += " out=";
            append_list(line, out);
            line += '\n';
            emit(line);
        }
    }
    for (std::size_t c = 0; c < model.collapsed_columns.size() && c < n; ++c)
        if (model.collapsed_columns[c]) out[c] = 0;
    std::vector<Pt> widths(n);
    for (std::size_t c = 0; c < n; ++c) widths[c] = pt_of(out[c]);
    return widths;
}

}  // namespace quirewell::flowable
