#pragma once
// The table model: one table's rows, cells, column records and layout cache, shared by reference count between
// all fragments (TableFlowable) of the table. A fragment holds only what differs between fragments (which rows it
// shows, whether header and footer rows repeat) and the table box's own style values.
//
// A model is changed only while its table is built, through the copy-on-write setters of TableFlowable: a model
// still shared with another fragment is cloned first, so no fragment ever sees another's changes. Afterwards it
// is read by any number of threads without a lock; the only state that changes later is the once-filled layout
// cache and the per-cell text caches, each behind its own lock.
//
// Table sizing works in signed 64-bit thousandths of a point ("milli" values); only final widths and heights
// become Pt again. Remainders of an even or proportional split go out one thousandth at a time, lowest column or
// row first.
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/css_length.h"
#include "core/geometry.h"
#include "core/locked_cache.h"
#include "core/paint_records.h"
#include "core/text_style.h"
#include "flowable/flowable.h"
#include "flowable/flowable_kind.h"
#include "flowable/inline_layout.h"
#include "flowable/memo_mutex.h"
#include "flowable/shared_value.h"
#include "flowable/text_line.h"

namespace quirewell::flowable {

// The column width algorithm of a table; debug names "Auto" and "Fixed".
enum class TableLayout : std::uint8_t { Auto = 0, Fixed = 1 };
std::string_view debug_name(TableLayout layout);

// Border style bytes of the table records: 0..7 are core::BorderStyle (Solid .. Outset), 8 none, 9 hidden.
inline constexpr std::uint8_t kBorderStyleNone = 8;
inline constexpr std::uint8_t kBorderStyleHidden = 9;

using FourLengths4 = std::array<core::CssLength, 4>;  // top, right, bottom, left

// One box's border as the collapsed-border rules read it; widths stay unresolved with their em and rem bases.
struct BorderSpec {
    FourLengths4 border_widths{core::CssLength::absolute(Pt{}), core::CssLength::absolute(Pt{}),
                               core::CssLength::absolute(Pt{}), core::CssLength::absolute(Pt{})};
    std::array<core::Color, 4> border_colors{};
    Pt font_size = Pt::from_int(12);
    Pt root_font_size = Pt::from_int(12);
    std::array<bool, 4> border_hidden{};
    std::array<std::uint8_t, 4> border_styles{};
};

// A column group's border, with whether this column is the group's first or last.
struct ColumnGroupBorder : BorderSpec {
    bool first_column = false;
    bool last_column = false;
};

// The width of a col or colgroup element (absent for auto, inherit and initial) with its em and rem bases.
struct ColumnWidthHint {
    std::optional<core::CssLength> width;
    Pt font_size = Pt::from_int(12);
    Pt root_font_size = Pt::from_int(12);
};

// The header-semantics record of a table, row group, row or cell element. Keys are 1-based positions of nodes in
// document pre-order. Immutable once shared; a holder that needs a change (row_span_end) copies it.
using TableSemanticNode = core::TableSemanticNode;  // the record the tag commands carry
using SharedTableSemanticNode = std::shared_ptr<const TableSemanticNode>;

// The diagnostic text form: "TableSemanticNode { table_key: 3, cell_key: Some(5), ... }".
std::string debug_text(const TableSemanticNode& node);

// The text caches of one cell, shared by every copy of the cell (fragments, model clones, worker threads), behind
// one lock: no caller holds one while asking the other, and a lock is forty bytes of every cell of tables nested
// thousands deep.
struct TableCellCaches {
    struct Held {
        TextWidthCache widths;
        LineLayoutCache lines;
    };
    core::LockedCache<Held> held;
};

// One box's four border sides as the cells keep their row's and row group's: widths (unresolved), colours,
// hidden flags and style bytes, top, right, bottom, left.
struct BorderSides {
    FourLengths4 widths{core::CssLength::absolute(Pt{}), core::CssLength::absolute(Pt{}),
                        core::CssLength::absolute(Pt{}), core::CssLength::absolute(Pt{})};
    std::array<core::Color, 4> colors{};
    std::array<bool, 4> hidden{};
    std::array<std::uint8_t, 4> styles{};
    friend bool operator==(const BorderSides&, const BorderSides&) = default;
};
using SharedBorderSides = std::shared_ptr<const BorderSides>;
// The record of no border (zero widths), shared.
const SharedBorderSides& default_border_sides();
// The same record as a value.
inline const BorderSides& no_border_sides() { return *default_border_sides(); }

// The default text style, one shared record (cells of equal style share one record too).
const std::shared_ptr<const core::TextStyle>& default_table_text_style();

// One cell's own box edges, top, right, bottom, left: its padding and its own border (widths unresolved,
// colours, alphas, hidden flags and style bytes). Cells of equal edges share one record (SharedValue): most cells
// of a table have the same, and the edges are 200 bytes a cell where the record is one pointer.
struct CellEdges {
    FourLengths4 padding{core::CssLength::absolute(Pt{}), core::CssLength::absolute(Pt{}),
                         core::CssLength::absolute(Pt{}), core::CssLength::absolute(Pt{})};
    FourLengths4 border_widths{core::CssLength::absolute(Pt{}), core::CssLength::absolute(Pt{}),
                               core::CssLength::absolute(Pt{}), core::CssLength::absolute(Pt{})};
    std::array<core::Color, 4> border_colors{};
    std::array<float, 4> border_alphas{1.0f, 1.0f, 1.0f, 1.0f};
    std::array<bool, 4> border_hidden{};
    std::array<std::uint8_t, 4> border_styles{};
    friend bool operator==(const CellEdges&, const CellEdges&) = default;
};
// No padding and no border.
const CellEdges& default_cell_edges();
using SharedCellEdges = SharedValue<CellEdges, &default_cell_edges>;

struct TableCellData;
using TableRowData = std::vector<TableCellData>;

// One cell of the grid, or a span placeholder (`skip`) standing for a cell that spans down from an earlier row.
struct TableCellData {
    // text
    std::string text;
    std::shared_ptr<const core::TextStyle> text_style = default_table_text_style();  // never null; shared by cells
    Pt line_height;
    InlineVerticalAlign vertical_align;
    SharedFontRegistry font_registry;
    // nested content: replaces the text when present
    FlowableBox content;
    // box: the padding and the own border, read through the accessors below and changed through edges.edit()
    SharedCellEdges edges;
    const FourLengths4& padding() const { return edges->padding; }
    const FourLengths4& border_widths() const { return edges->border_widths; }
    const std::array<core::Color, 4>& border_colors() const { return edges->border_colors; }
    const std::array<float, 4>& border_alphas() const { return edges->border_alphas; }
    const std::array<bool, 4>& border_hidden() const { return edges->border_hidden; }
    const std::array<std::uint8_t, 4>& border_styles() const { return edges->border_styles; }
    core::OptionalBox<core::CssLength> width;  // em base: text_style.font_size; boxed: few cells set one
    Pt min_height;
    Pt root_font_size = Pt::from_int(12);
    std::optional<core::Color> background;
    std::shared_ptr<const core::BoxShadow> box_shadow;  // the first box shadow; null: none (rare, so kept apart)
    // the row's and the row group's borders, shared by every cell of the row and of the group
    SharedBorderSides row_borders = default_border_sides();
    SharedBorderSides group_borders = default_border_sides();
    const FourLengths4& row_border_widths() const { return row_borders->widths; }
    const FourLengths4& group_border_widths() const { return group_borders->widths; }
    // grid
    std::uint32_t col_span = 1;  // 0 counts as 1
    std::uint32_t row_span = 1;
    bool skip = false;
    bool row_collapsed = false;  // read on a row's first cell
    bool first_row_in_group = false;
    bool last_row_in_group = false;
    // flags
    bool empty_cells = true;  // empty-cells: show
    bool positioned = false;
    bool overflow_clip = false;
    // The one-byte fields of text and box, side by side rather than each padded to eight bytes.
    std::uint8_t h_align = 0;      // 0 left, 1 center, 2 right, 3 justify
    bool no_wrap = false;          // lines break only at line feeds
    bool break_anywhere = false;   // spaces kept: lines break after them, inside a word only when it is too wide
    bool half_point_lift = false;  // nested content is lifted half a point when drawn
    bool paints_box = true;
    // tagging
    core::SharedText structure_role;  // "TH" or "TD"; empty for placeholders
    core::OptionalBox<std::string> scope;  // boxed: only header cells have one
    core::OptionalBox<core::SharedText> owner_id;  // boxed: few cells have one
    SharedTableSemanticNode semantics;
    // caches, shared by all copies; null for a cell built without text (nested content, an empty cell, a span
    // placeholder of such a cell): its widths and lines are worked out directly, and the record would be 160
    // bytes of every level of tables nested thousands deep
    std::shared_ptr<TableCellCaches> caches = std::make_shared<TableCellCaches>();

    // The values a cell is built from; the rest keep the defaults above (row span 1, min height 0, no width, no
    // content, no semantics, no owner id, not a placeholder, painting its box).
    struct Init {
        std::string text;
        std::shared_ptr<const core::TextStyle> text_style;  // null: the default text style
        std::uint8_t h_align = 0;
        InlineVerticalAlign vertical_align;
        FourLengths4 padding;
        std::optional<core::Color> background;
        FourLengths4 border_widths;
        std::array<core::Color, 4> border_colors{};
        std::array<float, 4> border_alphas{1.0f, 1.0f, 1.0f, 1.0f};
        std::array<bool, 4> border_hidden{};
        std::array<std::uint8_t, 4> border_styles{};
        std::shared_ptr<const core::BoxShadow> box_shadow;
        core::SharedText structure_role;
        std::optional<std::string> scope;
        Pt root_font_size = Pt::from_int(12);
        std::uint32_t col_span = 1;
        SharedFontRegistry font_registry;
        bool break_anywhere = false;
        bool no_wrap = false;
    };
    // A cell with its line height: the style's, raised to the first family's ascender - descender + line gap when
    // the style's line height is normal and the registry knows the family. Without text it has no caches.
    static TableCellData make(Init init);
};

// The placeholder of a carried cell: its text style, padding, own borders, alignment and flags, without text,
// content, background, shadow, role, scope, owner id or width; span 1, min height 0, not painted, `skip` set.
// Shares the carried cell's font registry and caches.
TableCellData make_span_placeholder(const TableCellData& carried);

// A range [start, end) of row indexes.
struct RowRange {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    friend bool operator==(const RowRange&, const RowRange&) = default;
};

// The first layout computed for a model: its key, the column widths, and per row the height and cell lines.
// Rows are the header rows, then the model's rows; `body_row_offsets` holds prefix sums of the model's row heights
// (one more entry than rows) so that any fragment's height is two lookups.
struct TableLayoutCache {
    std::int64_t avail_width_milli = 0;
    TableLayout layout = TableLayout::Auto;
    std::vector<Pt> column_widths;  // its length is the key's column count
    std::vector<Pt> row_heights;
    std::vector<std::vector<SharedLineLayout>> cell_lines;
    std::size_t header_count = 0;
    Pt header_height;
    std::vector<Pt> body_row_offsets;
};

// A cell written at most once: the first caller that finds it empty fills it while competing callers wait; a
// fill that throws leaves it empty. Copies start empty.
class TableLayoutCacheCell {
public:
    TableLayoutCacheCell() = default;
    TableLayoutCacheCell(const TableLayoutCacheCell&) {}
    TableLayoutCacheCell& operator=(const TableLayoutCacheCell&) {
        clear();
        return *this;
    }
    std::shared_ptr<const TableLayoutCache> get() const;
    template <typename Fill>
    std::shared_ptr<const TableLayoutCache> get_or_fill(Fill&& fill) const {
        std::lock_guard<MemoMutex> lock(mutex_);
        if (!value_) value_ = std::make_shared<const TableLayoutCache>(fill());
        return value_;
    }
    void clear();

private:
    mutable MemoMutex mutex_;
    mutable std::shared_ptr<const TableLayoutCache> value_;
};

// What the fragments of a collapsed-border table share, first filled for one available width. Collapsed borders
// make a row's height depend on the rows next to it, so the heights kept are those the whole table gives (header
// rows, then the model's rows); a fragment takes them for every row whose neighbours are the same and measures
// only the rows at the ends of its header, body and footer runs. The outer side borders that narrow the inner
// width are kept per row in max trees, so a fragment's inner width is three range queries.
struct CollapsedTableLayout {
    std::int64_t avail_width_milli = 0;  // key: the fragment's available width, with the column count and layout
    std::uint32_t columns = 1;
    TableLayout layout = TableLayout::Auto;
    bool usable = false;  // false when a header row holds a cell spanning rows
    // Cells span rows: a fragment takes the kept heights of the rows between its runs' first and last groups
    // of rows joined by spans, and lays those groups out again (a row then depends on the rows its cells span).
    bool spans = false;
    std::size_t header_count = 0;
    std::vector<Pt> left_tree;        // max trees over the rows (leaves at [rows, 2 × rows))
    std::vector<Pt> right_tree;
    std::vector<Pt> edge_right_tree;
    std::int64_t inner_width_milli = 0;  // the whole table's inner width, for which the rows were measured
    std::vector<Pt> column_widths;
    std::vector<Pt> row_heights;
    std::vector<Pt> row_offsets;  // prefix sums of row_heights, one more entry than rows
};

// What the fragments of a separate-border table with cells spanning rows share for one set of column widths and
// row spacing: every model row's height as the whole table gives it (header rows aside). A cell spanning rows
// spreads its extra height over the rows it spans only, so a fragment whose runs of rows begin and end where no
// span crosses gives its rows these heights too, and a long table cut over many pages lays its rows out once
// rather than once per page for every row still to come.
struct SpanRowLayout {
    std::vector<Pt> widths;  // key, with the spacing
    std::int64_t spacing_milli = 0;
    Pt header_height;  // the header rows' heights summed (when they span none)
    std::vector<Pt> row_heights;
    std::vector<Pt> row_offsets;  // prefix sums of row_heights, one more entry than rows
};

// Where the cells spanning rows of a model cross between rows: what decides whether a fragment's rows lay out as
// they do in the whole table.
struct SpanCrossings {
    bool header_plain = false;       // no header row holds a cell spanning rows or a placeholder
    std::vector<std::uint8_t> open;  // open[g] (g <= rows): a span from a model row before g reaches row g
};

// The outer side borders of a collapsed-border table without cells spanning rows, per model row, for one set of
// column widths: the widest left and right border of each row (header rows, then the model's rows) in max trees,
// so the natural and min-content widths of any fragment read them in a few range queries.
struct OuterSideTrees {
    std::vector<Pt> widths;  // key
    std::int64_t spacing_milli = 0;  // unused: 0
    std::vector<Pt> left_tree;   // leaves at [rows, 2 x rows)
    std::vector<Pt> right_tree;
};

// The few latest records of type T filled for a key of column widths and spacing, the newest first (fragments on
// pages of different widths ask for a few keys in turn). Copies start empty.
template <typename T, std::size_t kKept>
class RecentByWidths {
public:
    RecentByWidths() = default;
    RecentByWidths(const RecentByWidths&) {}
    RecentByWidths& operator=(const RecentByWidths&) {
        clear();
        return *this;
    }
    template <typename Fill>
    std::shared_ptr<const T> get_or_fill(const std::vector<Pt>& widths, std::int64_t spacing_milli,
                                         Fill&& fill) const {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (const std::shared_ptr<const T>& known : values_)
                if (known->spacing_milli == spacing_milli && known->widths == widths) return known;
        }
        auto value = std::make_shared<const T>(fill());
        std::lock_guard<std::mutex> lock(mutex_);
        values_.insert(values_.begin(), value);
        if (values_.size() > kKept) values_.pop_back();
        return value;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        values_.clear();
    }

private:
    mutable std::mutex mutex_;
    mutable std::vector<std::shared_ptr<const T>> values_;
};

// Records made on first use behind one pointer, for memos only long tables fill: a table that never asks for them
// (most tables, and every level of deeply nested ones) pays the pointer, not their locks and lists. The first
// callers race to install theirs and the losers use the winner's. Copies start empty; reset() and assignment
// must not meet a concurrent get().
template <typename T>
class LazyRecords {
public:
    LazyRecords() = default;
    LazyRecords(const LazyRecords&) {}
    LazyRecords& operator=(const LazyRecords&) {
        reset();
        return *this;
    }
    ~LazyRecords() { delete value_.load(std::memory_order_acquire); }
    const T& get() const {
        T* known = value_.load(std::memory_order_acquire);
        if (known) return *known;
        auto fresh = std::make_unique<T>();
        if (value_.compare_exchange_strong(known, fresh.get(), std::memory_order_acq_rel, std::memory_order_acquire))
            return *fresh.release();
        return *known;
    }
    const T* operator->() const { return &get(); }
    void reset() { delete value_.exchange(nullptr, std::memory_order_acq_rel); }

private:
    mutable std::atomic<T*> value_{nullptr};
};

// A shared record written at most once: the first caller that finds it empty fills it while competing callers
// wait; a fill that throws leaves it empty. Copies start empty.
template <typename T>
class SharedOnceCell {
public:
    SharedOnceCell() = default;
    SharedOnceCell(const SharedOnceCell&) {}
    SharedOnceCell& operator=(const SharedOnceCell&) {
        std::lock_guard<MemoMutex> lock(mutex_);
        value_.reset();
        return *this;
    }
    template <typename Fill>
    std::shared_ptr<const T> get_or_fill(Fill&& fill) const {
        std::lock_guard<MemoMutex> lock(mutex_);
        if (!value_) value_ = std::make_shared<const T>(fill());
        return value_;
    }
    void clear() {
        std::lock_guard<MemoMutex> lock(mutex_);
        value_.reset();
    }

private:
    mutable MemoMutex mutex_;
    mutable std::shared_ptr<const T> value_;
};

// A small value worked out at most once per holder, kept in one atomic word: a shared record would cost a heap block
// and a lock for four bytes, and every level of tables nested thousands deep asks for two such values. Callers
// racing on an empty cell may each work the value out; it depends only on what the holder holds, so they store the
// same one. Copies start empty.
template <typename T>
class InlineOnceValue {
    static_assert(sizeof(T) <= 4 && std::is_trivially_copyable_v<T>);

public:
    InlineOnceValue() = default;
    InlineOnceValue(const InlineOnceValue&) {}
    InlineOnceValue& operator=(const InlineOnceValue&) {
        clear();
        return *this;
    }
    template <typename Fill>
    T get_or_fill(Fill&& fill) const {
        std::uint64_t word = word_.load(std::memory_order_acquire);
        if ((word & kFilled) == 0) {
            const T value = fill();
            std::uint32_t bits = 0;
            std::memcpy(&bits, &value, sizeof(T));
            word = kFilled | bits;
            word_.store(word, std::memory_order_release);
        }
        T out;
        const auto bits = std::uint32_t(word);
        std::memcpy(&out, &bits, sizeof(T));
        return out;
    }
    void clear() { word_.store(0, std::memory_order_release); }

private:
    static constexpr std::uint64_t kFilled = std::uint64_t{1} << 32;
    mutable std::atomic<std::uint64_t> word_{0};
};

// `widths` as a shared record: one of the last few this thread made when it holds the same widths, else a new one.
// Nested tables and the tables of one shape measure to the same widths, and each memo of each would otherwise keep
// a record of its own (two blocks of 80 bytes a level of tables nested thousands deep).
std::shared_ptr<const std::vector<Pt>> share_recent_widths(std::vector<Pt> widths);

// The column widths of the latest width pass with its key (inner width in thousandths, columns, layout, border
// model): the fragments of a table that cannot use the layout cache measure at one width, and the pass reads the
// whole model. Replaced when another key is asked for; copies start empty.
class ColumnWidthMemo {
public:
    // A width in thousandths, then the column count, the layout and the border model in one word (see key()):
    // a model holds two memos, and every level of tables nested thousands deep a model.
    using Key = std::array<std::int64_t, 2>;
    static Key key(std::int64_t width_milli, std::uint32_t columns, std::uint8_t layout, std::uint8_t border_model) {
        return {width_milli, std::int64_t(columns) | std::int64_t(layout) << 32 | std::int64_t(border_model) << 40};
    }
    ColumnWidthMemo() = default;
    ColumnWidthMemo(const ColumnWidthMemo&) {}
    ColumnWidthMemo& operator=(const ColumnWidthMemo&) {
        clear();
        return *this;
    }
    template <typename Fill>
    std::shared_ptr<const std::vector<Pt>> get_or_fill(const Key& key, Fill&& fill) const {
        {
            std::lock_guard<MemoMutex> lock(mutex_);
            if (value_ && key_ == key) return value_;
        }
        std::shared_ptr<const std::vector<Pt>> value = share_recent_widths(fill());
        std::lock_guard<MemoMutex> lock(mutex_);
        key_ = key;
        value_ = value;
        return value;
    }
    void clear() {
        std::lock_guard<MemoMutex> lock(mutex_);
        value_.reset();
    }

private:
    mutable MemoMutex mutex_;
    mutable Key key_{};
    mutable std::shared_ptr<const std::vector<Pt>> value_;
};

// A list most tables leave empty, in the room of one pointer: the list is held on the heap only while it has
// entries. Read like the list (size, empty, [], iteration), replaced by assigning a std::vector; copies are deep.
// A model holds seven such lists, and three pointers each would be 112 bytes more of every level of tables
// nested thousands deep.
template <typename T>
class RareList {
public:
    RareList() = default;
    RareList(const RareList& other) : p_(other.p_ ? std::make_unique<std::vector<T>>(*other.p_) : nullptr) {}
    RareList(RareList&&) noexcept = default;
    RareList& operator=(const RareList& other) {
        if (this != &other) p_ = other.p_ ? std::make_unique<std::vector<T>>(*other.p_) : nullptr;
        return *this;
    }
    RareList& operator=(RareList&&) noexcept = default;
    RareList& operator=(std::vector<T> list) {
        p_ = list.empty() ? nullptr : std::make_unique<std::vector<T>>(std::move(list));
        return *this;
    }

    std::size_t size() const { return p_ ? p_->size() : 0; }
    bool empty() const { return size() == 0; }
    decltype(auto) operator[](std::size_t i) const { return std::as_const(*p_)[i]; }
    auto begin() const { return p_ ? std::as_const(*p_).begin() : typename std::vector<T>::const_iterator{}; }
    auto end() const { return p_ ? std::as_const(*p_).end() : typename std::vector<T>::const_iterator{}; }

private:
    std::unique_ptr<std::vector<T>> p_;  // null: empty
};

using RowMarkers = std::vector<std::pair<std::string, std::string>>;

struct TableModel {
    std::vector<TableRowData> header_rows;
    std::vector<TableRowData> rows;  // body rows, then footer rows
    // Per row (readers take a row past a list's end for the default) and per column; set through the
    // TableFlowable setters.
    RareList<RowMarkers> row_markers;
    RareList<BreakProperties> row_breaks;
    RareList<std::optional<RowRange>> row_keep_ranges;
    RareList<ColumnWidthHint> column_widths;
    RareList<std::optional<BorderSpec>> column_borders;
    RareList<std::optional<ColumnGroupBorder>> column_group_borders;
    RareList<bool> collapsed_columns;
    TableLayoutCacheCell layout_cache;
    // The column minimums of the min-content query (table_column_minimums), keyed by column count and border
    // model: a shrink-to-fit wrapper asks for them at every width it is laid out at, and they depend on neither.
    ColumnWidthMemo minimum_memo;
    // The columns' unwrapped widths of the natural-width query, keyed by column count and border model: every
    // fragment of a split table asks for them, and they read every row of the model, not the fragment's rows.
    ColumnWidthMemo natural_memo;
    // table_column_count and has_row_spans of the whole model, which every fragment of a split table reads on
    // every page (TableFlowable::columns and spans_rows).
    InlineOnceValue<std::uint32_t> column_count_memo;
    InlineOnceValue<bool> row_spans_memo;
    // Running counts over `rows`, so a fragment counts its rows and forced breaks without walking its range:
    // real[i] counts the shown rows among rows [0, i) (not row-collapsed); forced[i] counts the forced breaks
    // between rows j and j + 1 for j < i.
    struct RowCounts {
        std::vector<std::uint32_t> real;
        std::vector<std::uint32_t> forced;
    };
    SharedOnceCell<RowCounts> row_counts_memo;
    // The memos of tables that cells spanning rows, collapsed borders or a specified height keep off the layout
    // cache, made on first use.
    struct SpanMemos {
        // The column widths of fragments measured without the layout cache (table_fragment.cpp).
        ColumnWidthMemo width_memo;
        SharedOnceCell<CollapsedTableLayout> collapsed_layout;
        RecentByWidths<SpanRowLayout, 4> span_layouts;
        SharedOnceCell<SpanCrossings> span_crossings;
        // The column widths a collapsed-border fragment's natural width lays out at (the same for every fragment:
        // the natural width is the model's), and the outer side borders for those widths and for the column
        // minimums.
        ColumnWidthMemo natural_layout_memo;
        RecentByWidths<OuterSideTrees, 4> outer_side_trees;
    };
    LazyRecords<SpanMemos> span_memos;

    // A copy of every list with an empty layout cache; nested cell content is cloned, the cells' font registry
    // and text caches stay shared.
    TableModel clone() const { return *this; }
};

// The column count every reader uses: the widest row (sum of max(col_span, 1); a row without cells counts 1) or
// the longest per-column list, at least 1.
std::uint32_t table_column_count(const TableModel& model);

// The process-wide table identity counter; the first table gets 1.
std::uint32_t next_table_id();

}  // namespace quirewell::flowable
