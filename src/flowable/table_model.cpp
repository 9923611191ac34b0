/*
 * Builds table cells, holds a table's rows in a model that several table objects can share, and
 * maps an object's header, body and footer ranges onto those rows. Answers worked out from the
 * model, such as its column count, are kept in memos on the model, so every object sharing it
 * reuses them. The with_ setters therefore go through own_model, which splits off a private copy
 * when the model is shared and drops the memos before anything is written. The visible-row
 * functions read only the include flags, the ranges and the model, and count visible rows in the
 * order header, body, footer.
 */
#include "flowable/table_model.h"

#include <algorithm>
#include <charconv>

#include "flowable/table_flowable.h"
#include "flowable/table_fragment_internal.h"
#include "flowable/text_line.h"
#include "font/registry.h"

namespace quirewell::flowable {

namespace {

std::atomic<std::uint32_t> g_next_table_id{1};

// A 64-bit value has at most 20 decimal digits, so the 24-byte buffer cannot run out and the
// to_chars error code need not be looked at.
void append_u64(std::string& out, std::uint64_t v) {
    char buffer[24];
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
}

// Writes "None" for an absent value and, for 42, "Some(42)".
void append_optional(std::string& out, const std::optional<std::uint64_t>& v) {
    if (!v) {
        out += "None";
        return;
    }
    out += "Some(";
    append_u64(out, *v);
    out += ')';
}

}  // namespace

std::string_view debug_name(TableLayout layout) { return layout == TableLayout::Fixed ? "Fixed" : "Auto"; }

// An absent header_cells prints as None and a present but empty one as Some([]), so the two stay
// distinct in the text.
std::string debug_text(const TableSemanticNode& node) {
    std::string out = "TableSemanticNode { table_key: ";
    append_u64(out, node.table_key);
    out += ", cell_key: ";
    append_optional(out, node.cell_key);
    out += ", row_key: ";
    append_optional(out, node.row_key);
    out += ", group_key: ";
    append_optional(out, node.group_key);
    out += ", row_span_end: ";
    append_optional(out, node.row_span_end);
    out += ", header_cells: ";
    if (!node.header_cells) {
        out += "None";
    } else {
        out += "Some([";
        for (std::size_t i = 0; i < node.header_cells->size(); ++i) {
            if (i) out += ", ";
            append_u64(out, (*node.header_cells)[i]);
        }
        out += "])";
    }
    out += ", header_issues: [";
    for (std::size_t i = 0; i < node.header_issues.size(); ++i) {
        if (i) out += ", ";
        out += '"';
        out += node.header_issues[i];
        out += '"';
    }
    out += "] }";
    return out;
}

// Built on the first call and shared from then on; initialisation of a function-local static is
// thread-safe, and it does not depend on the order in which globals are set up.
const SharedBorderSides& default_border_sides() {
    static const SharedBorderSides sides = std::make_shared<const BorderSides>();
    return sides;
}

// Returns an existing list when one of the last four made on this thread has equal contents, so
// equal widths share one allocation. Being thread_local, the ring needs no lock. A hit does not
// refresh an entry: the fifth distinct list replaces the first, however often that one was asked
// for. Callers holding a replaced list keep it alive through their own pointer.
std::shared_ptr<const std::vector<Pt>> share_recent_widths(std::vector<Pt> widths) {
    struct Recent {
        std::array<std::shared_ptr<const std::vector<Pt>>, 4> lists;
        std::size_t next = 0;
    };
    thread_local Recent recent;
    for (const std::shared_ptr<const std::vector<Pt>>& list : recent.lists)
        if (list && *list == widths) return list;
    auto made = std::make_shared<const std::vector<Pt>>(std::move(widths));
    recent.lists[recent.next] = made;
    recent.next = (recent.next + 1) % recent.lists.size();
    return made;
}

const CellEdges& default_cell_edges() {
    static const CellEdges edges;
    return edges;
}

const std::shared_ptr<const core::TextStyle>& default_table_text_style() {
    static const std::shared_ptr<const core::TextStyle> style = std::make_shared<const core::TextStyle>();
    return style;
}

// Consumes `init`: its strings, style, paddings and registry are moved out. The style must be in
// place before the line height is worked out, since that reads the cell's own style and registry,
// not those of `init`.
TableCellData TableCellData::make(Init init) {
    TableCellData cell;
    cell.text = std::move(init.text);
    // A null style leaves the one the cell was constructed with, as the style is dereferenced
    // below without a check.
    if (init.text_style) cell.text_style = std::move(init.text_style);
    cell.h_align = init.h_align;
    cell.vertical_align = init.vertical_align;
    cell.background = init.background;
    cell.edges = CellEdges{std::move(init.padding), std::move(init.border_widths), init.border_colors,
                           init.border_alphas, init.border_hidden, init.border_styles};
    cell.box_shadow = std::move(init.box_shadow);
    cell.structure_role = std::move(init.structure_role);
    cell.scope = std::move(init.scope);
    cell.root_font_size = init.root_font_size;
    cell.col_span = init.col_span;
    cell.font_registry = std::move(init.font_registry);
    cell.break_anywhere = init.break_anywhere;
    cell.no_wrap = init.no_wrap;
    if (cell.text.empty()) cell.caches.reset();

    const core::TextStyle& style = *cell.text_style;
    cell.line_height = style.line_height;
    if (style.line_height_normal && cell.font_registry) {
        // A registered font's own line spacing (ascender - descender + line gap, in thousandths of the em) can be
        // taller than the style's normal line height; the taller one wins so that no line is clipped.
        const std::optional<font::SharedName> primary = primary_font_of_style(cell.font_registry.get(), style);
        // The lookup runs only when a primary font name was found and is not null; a name the
        // registry does not know gives null and leaves the style's line height.
        if (const font::RegisteredFont* font =
                primary && *primary ? cell.font_registry->lookup(**primary) : nullptr) {
            // Descent is subtracted, so a font storing it as a negative number gains height:
            // ascent 800, descent -200 and gap 90 give 1090.
            const std::int64_t s = std::int64_t(font->face.ascent) - font->face.descent + font->face.line_gap;
            if (s > 0) {
                // The product is taken in 128 bits so that a huge font size cannot overflow it.
                // Division truncates toward zero, so adding a half of the product's own sign
                // rounds to the nearest thousandth: 12 pt is 12000, times 1090 is 13080000, giving
                // 13080, or 13.08 pt.
                const core::Int128 product = core::Int128(style.font_size.thousandths()) * s;
                const core::Int128 half = product >= 0 ? 500 : -500;
                const Pt font_height = core::pt_from_milli((product + half) / 1000);
                cell.line_height = std::max(cell.line_height, font_height);
            }
        }
    }
    return cell;
}

// Makes the cell that holds a column's place in a row which a cell from an earlier row reaches
// into. It takes over the carried cell's style, edges, borders and row flags, but not its text,
// background, shadow, role or scope. Both spans are 1, so one placeholder fills one column
// whatever the carried cell's col_span.
TableCellData make_span_placeholder(const TableCellData& carried) {
    TableCellData cell;
    cell.text_style = carried.text_style;
    cell.line_height = carried.line_height;
    cell.h_align = carried.h_align;
    cell.vertical_align = carried.vertical_align;
    cell.no_wrap = carried.no_wrap;
    cell.break_anywhere = carried.break_anywhere;
    cell.font_registry = carried.font_registry;
    cell.edges = carried.edges;
    cell.root_font_size = carried.root_font_size;
    cell.row_borders = carried.row_borders;
    cell.group_borders = carried.group_borders;
    cell.row_collapsed = carried.row_collapsed;
    cell.first_row_in_group = carried.first_row_in_group;
    cell.last_row_in_group = carried.last_row_in_group;
    cell.empty_cells = carried.empty_cells;
    cell.positioned = carried.positioned;
    cell.overflow_clip = carried.overflow_clip;
    cell.semantics = carried.semantics;
    cell.caches = carried.caches;
    cell.col_span = 1;
    cell.row_span = 1;
    cell.paints_box = false;
    cell.skip = true;
    return cell;
}

// Hands out a shared pointer taken under the lock, so a layout in use outlives a clear() on
// another thread.
std::shared_ptr<const TableLayoutCache> TableLayoutCacheCell::get() const {
    std::lock_guard<MemoMutex> lock(mutex_);
    return value_;
}

void TableLayoutCacheCell::clear() {
    std::lock_guard<MemoMutex> lock(mutex_);
    value_.reset();
}

// The widest row decides, unless one of the per-column lists is longer. A col_span of 0 counts as
// 1, so spans 2, 0 and 3 make 6 columns; with 8 column widths the answer is 8. Sums are 64-bit and
// cut to 32 bits only at the end, and the result is at least 1 even without rows.
std::uint32_t table_column_count(const TableModel& model) {
    std::uint64_t widest = 0;
    auto scan = [&widest](const std::vector<TableRowData>& rows) {
        for (const TableRowData& row : rows) {
            std::uint64_t sum = 0;
            for (const TableCellData& cell : row) sum += std::max<std::uint32_t>(cell.col_span, 1);
            widest = std::max<std::uint64_t>(widest, sum == 0 ? 1 : sum);
        }
    };
    scan(model.header_rows);
    scan(model.rows);
    widest = std::max<std::uint64_t>({widest, model.column_widths.size(), model.column_borders.size(),
                                      model.column_group_borders.size(), model.collapsed_columns.size(), 1});
    return std::uint32_t(std::min<std::uint64_t>(widest, UINT32_MAX));
}

std::uint32_t next_table_id() { return g_next_table_id.fetch_add(1, std::memory_order_seq_cst); }

// ---- TableFlowable: construction and setters ----

TableFlowable::TableFlowable(std::vector<TableRowData> rows) : model_(std::make_shared<TableModel>()) {
    table_id = next_table_id();
    const std::size_t n = rows.size();
    model_->rows = std::move(rows);
    // All rows start out as body and the footer as an empty range after them: 5 rows give a body
    // of 0 to 5 and a footer of 5 to 5. Row indices are 32-bit, hence the clamp.
    const std::uint32_t count = std::uint32_t(std::min<std::size_t>(n, UINT32_MAX));
    body_rows = {0, count};
    footer_rows = {count, count};
}

std::uint32_t TableFlowable::columns() const {
    return model_->column_count_memo.get_or_fill([&] { return table_column_count(*model_); });
}

bool TableFlowable::spans_rows() const {
    return model_->row_spans_memo.get_or_fill([&] { return table_detail::has_row_spans(*model_); });
}

// Drops the layout only when no other owner holds the model, as another table object sharing it
// could still read the layout.
void TableFlowable::release_layout_cache() const {
    if (model_.use_count() == 1) model_->layout_cache.clear();
}

// Copy on write: a shared model is cloned first, so the other owners keep theirs unchanged. The
// memos are cleared in either case, because the caller is about to change what they were computed
// from. A new memo derived from the model must be cleared here too, and the reference should be
// written through at once, before anything refills a memo.
TableModel& TableFlowable::own_model() {
    if (model_.use_count() != 1) model_ = std::make_shared<TableModel>(model_->clone());
    model_->layout_cache.clear();
    model_->minimum_memo.clear();
    model_->natural_memo.clear();
    model_->column_count_memo.clear();
    model_->row_spans_memo.clear();
    model_->row_counts_memo.clear();
    model_->span_memos.reset();
    return *model_;
}

TableFlowable& TableFlowable::with_header_rows(std::vector<TableRowData> rows) {
    own_model().header_rows = std::move(rows);
    return *this;
}

// Fitted to the model's row count: missing markers are filled with defaults and surplus ones
// dropped.
TableFlowable& TableFlowable::with_row_markers(std::vector<RowMarkers> markers) {
    TableModel& model = own_model();
    markers.resize(model.rows.size());
    model.row_markers = std::move(markers);
    return *this;
}

TableFlowable& TableFlowable::with_column_widths(std::vector<ColumnWidthHint> widths) {
    own_model().column_widths = std::move(widths);
    return *this;
}

TableFlowable& TableFlowable::with_column_borders(std::vector<std::optional<BorderSpec>> borders) {
    own_model().column_borders = std::move(borders);
    return *this;
}

TableFlowable& TableFlowable::with_column_group_borders(std::vector<std::optional<ColumnGroupBorder>> borders) {
    own_model().column_group_borders = std::move(borders);
    return *this;
}

TableFlowable& TableFlowable::with_collapsed_columns(std::vector<bool> collapsed) {
    own_model().collapsed_columns = std::move(collapsed);
    return *this;
}

namespace {

// `list` made as long as the table's `rows`, or emptied when every entry it would keep is the default: readers
// take a row past the list's end for the default, and a list per table costs each level of tables nested
// thousands deep a heap block.
template <typename T>
std::vector<T> row_list_or_none(std::vector<T> list, std::size_t rows) {
    // Resizing comes before the test, so a non-default entry past the last row does not keep the
    // list alive. A table without rows always gets an empty list.
    list.resize(rows);
    if (std::all_of(list.begin(), list.end(), [](const T& entry) { return entry == T{}; })) return {};
    return list;
}

}  // namespace

TableFlowable& TableFlowable::with_row_breaks(std::vector<BreakProperties> breaks) {
    TableModel& model = own_model();
    model.row_breaks = row_list_or_none(std::move(breaks), model.rows.size());
    return *this;
}

TableFlowable& TableFlowable::with_row_keep_ranges(std::vector<std::optional<RowRange>> ranges) {
    TableModel& model = own_model();
    model.row_keep_ranges = row_list_or_none(std::move(ranges), model.rows.size());
    return *this;
}

TableFlowable& TableFlowable::set_table_role() {
    static const core::SharedText role(std::string("Table"));
    structure_role = role;
    return *this;
}

// ---- visible rows ----

namespace {

// An inverted range counts as empty; the plain unsigned difference would wrap to a huge number.
std::uint64_t range_length(const RowRange& r) { return r.end > r.start ? r.end - r.start : 0; }

}  // namespace

// The ranges are not clamped to the model, so the count can include indices for which visible_row
// returns null.
std::size_t visible_row_count(const TableFlowable& table) {
    const TableModel& model = table.model();
    std::uint64_t n = table.include_header ? model.header_rows.size() : 0;
    n += range_length(table.body_rows);
    if (table.include_footer) n += range_length(table.footer_rows);
    return std::size_t(n);
}

// With 1 header row, body 3 to 6 and footer 9 to 10, index 0 is the header, 1 to 3 are model rows
// 3 to 5, and 4 is row 9. Null comes back past the last visible row and for a range index beyond
// the model's rows, so callers must check.
const TableRowData* visible_row(const TableFlowable& table, std::size_t i) {
    const TableModel& model = table.model();
    const std::size_t headers = table.include_header ? model.header_rows.size() : 0;
    if (i < headers) return &model.header_rows[i];
    const std::uint64_t j = i - headers;
    const std::uint64_t body = range_length(table.body_rows);
    if (j < body) {
        const std::uint64_t index = table.body_rows.start + j;
        return index < model.rows.size() ? &model.rows[index] : nullptr;
    }
    if (!table.include_footer) return nullptr;
    const std::uint64_t k = table.footer_rows.start + (j - body);
    if (k < table.footer_rows.end && k < model.rows.size()) return &model.rows[k];
    return nullptr;
}

// True when exactly one shown row is not collapsed; an empty row counts as one.
bool TableFlowable::is_monolithic() const {
    const TableModel& m = model();
    auto counts = [](const TableRowData& row) { return row.empty() || !row.front().row_collapsed; };
    std::uint64_t shown = 0;
    if (include_header)
        for (const TableRowData& row : m.header_rows) shown += counts(row);
    auto add_range = [&](const RowRange& r) {
        const std::size_t end = std::min<std::size_t>(r.end, m.rows.size());
        // Two shown rows settle the answer; a long fragment is not walked to its end.
        for (std::size_t i = std::min<std::size_t>(r.start, m.rows.size()); i < end && shown < 2; ++i)
            shown += counts(m.rows[i]);
    };
    add_range(body_rows);
    if (include_footer) add_range(footer_rows);
    // The count may have stopped early at two, so it only tells none, one and more apart; a
    // fragment with no such row is not monolithic.
    return shown == 1;
}

}  // namespace quirewell::flowable
