#pragma once

// FlexFlowable: the layout object of flex containers (display flex and inline-flex), of grid containers (laid
// out as rows of column tracks: every cell is one item, `column_count` items to a row) and of table rows laid
// out as flex rows.
//
// Layout works on sizes only. For an available width and height, flex_layout divides the items into lines,
// sizes every item on both axes and sizes the lines and the container; the result (a FlexLayout) is kept in a
// one-entry cache shared by the container and its clones, keyed by the available size in whole thousandths of
// a point. Positions are worked out only when the container draws, from those sizes, the gaps and the alignment
// codes; the items then draw in paint order. Split never edits a container: it builds new ones sharing the
// items they keep (SharedList), cut between lines, inside a grid row, or item by item in a single column or a single-line row;
// only split_owned, on a single-line row its owner gives up, moves the items into the fragments instead.
//
// Conventions: an available height is definite when it is above 0 and below 1,000,000,000 pt (kUnboundedHeight);
// lengths are Pt arithmetic on the thousandths grid (sums saturate); grow and shrink shares are single
// precision, each turned into a Pt by rounding its thousandths half away from zero. The sizes the layout hands
// to drawing are outer sizes, margins included: margins that are lengths never move an item (the child draws
// them inside the box it is given), only auto margins, alignment and the free-space distribution do.
//
// QUIREWELL_SPLIT_DEBUG, when present in the environment (any value, also empty), makes the line cut, the
// grid-row builder and the row-line draw write diagnostic lines to standard error.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/css_length.h"
#include "flowable/container_flowable.h"
#include "flowable/flowable.h"
#include "flowable/flowable_kind.h"
#include "flowable/grid_shared_list.h"

namespace quirewell::flowable {

using core::CssLength;

// Alignment codes as the container and its items store them (bytes). 255 in an item means "the container's".
enum class AlignItems : std::uint8_t { FlexStart = 0, FlexEnd = 1, Center = 2, Stretch = 3, FirstBaseline = 4, LastBaseline = 5 };
enum class JustifyContent : std::uint8_t {
    FlexStart = 0, FlexEnd = 1, Center = 2, SafeCenter = 3, SpaceBetween = 4, SpaceAround = 5, SpaceEvenly = 6
};
enum class AlignContent : std::uint8_t {
    FlexStart = 0, FlexEnd = 1, Center = 2, Stretch = 3, SpaceBetween = 4, SpaceAround = 5, SpaceEvenly = 6
};
inline constexpr std::uint8_t kAlignAuto = 255;

// One breadth of a grid track: auto, a length, an fr factor, min-content, max-content or fit-content(limit).
struct GridBreadth {
    enum class Kind : std::uint8_t { Auto = 0, Length = 1, Fr = 2, MinContent = 3, MaxContent = 4, FitContent = 5 };
    Kind kind = Kind::Auto;
    float fr = 0.0f;
    CssLength length;  // Length and FitContent (the limit)
    friend bool operator==(const GridBreadth&, const GridBreadth&) = default;
};

// A grid track's sizing function: the minimum breadth, then the maximum.
struct GridTrack {
    GridBreadth min;
    GridBreadth max;
    // The maximum breadth's length when it is of the length kind; absent otherwise.
    std::optional<CssLength> max_length() const;
    bool all_auto() const { return min.kind == GridBreadth::Kind::Auto && max.kind == GridBreadth::Kind::Auto; }
    static GridTrack fixed(Pt length);
    static GridTrack auto_track() { return GridTrack{}; }
    friend bool operator==(const GridTrack&, const GridTrack&) = default;
};

// One item of a flex container: its child and what the flex algorithms read of it.
struct FlexItem {
    std::optional<CssLength> basis;  // absent: no basis (auto)
    SharedFlowableBox child;  // shared by copies of the container
    float grow = 0.0f;    // never negative (NaN stored as 0)
    float shrink = 0.0f;  // never negative (NaN stored as 0)
    std::int32_t paint_order = 0;
    std::uint8_t align_self = kAlignAuto;
    std::uint8_t justify_self = kAlignAuto;
};

enum class FlexLayoutKind : std::uint32_t { RowLine = 0, RowLines = 1, ColumnLine = 2, ColumnLines = 3 };

// The sizes of one line of a row container: one entry per position of the line.
struct FlexLineSizes {
    std::vector<Pt> main_sizes;   // the horizontal space the line gives the item
    std::vector<Pt> inner_sizes;  // the width the item is drawn at when it needs no extent
    std::vector<Size> item_sizes;  // what the item's measuring returned
    Pt cross_size;                 // the largest item height (0 for an empty line)
    // Single-line rows only: 1 where the item was measured with its extent (wrap_item_with_extent), 0 where it
    // was measured by plain wrap at its width.
    std::vector<std::uint8_t> with_extent;
};

// The used main sizes of a single-line row cut between pages, kept by both fragments (and theirs in turn): every
// item, and the empty slot of an item that ended before the cut, keeps the width and place it had in the whole
// row, whatever the parts left on later pages would ask for. Used while the available width is the cut's.
struct FlexFrozenRow {
    std::int64_t key_width = 0;  // layout_key of the available width of the cut
    std::vector<Pt> main_sizes;  // one per item of the fragment
    std::vector<Pt> inner_sizes;
    std::vector<std::uint8_t> with_extent;
};

struct FlexRowLine {
    Pt row_height;
    std::vector<std::uint32_t> item_indices;
    std::vector<Pt> main_sizes;
    std::vector<Pt> inner_sizes;
    std::vector<Size> item_sizes;
};

struct FlexLine {
    Pt cross_size;  // the line's width: its widest item
    std::vector<std::uint32_t> item_indices;
    std::vector<Size> sizes;  // (width, height) per index
};

// The sizes of the items of a column line: (measured width, main size) per position, and the widest width.
struct FlexColumnSizes {
    std::vector<Size> item_sizes;
    Pt max_width;
};

// What flex_layout computes. Only the fields of `kind` are filled: RowLine uses `row_line`, RowLines `rows`
// and `height`, ColumnLine `column_sizes` and `height`, ColumnLines `lines` and `height`.
struct FlexLayout {
    std::optional<std::uint32_t> line_count;
    FlexLayoutKind kind = FlexLayoutKind::RowLine;
    FlexLineSizes row_line;
    std::vector<FlexRowLine> rows;
    std::vector<Size> column_sizes;
    std::vector<FlexLine> lines;
    Pt height;
    std::uint32_t item_count = 0;
    std::int64_t key_width = 0;
    std::int64_t key_height = 0;
};

// The layout cache of a container and its clones: the most recent layout behind a mutex that is never held
// while layout code runs.
struct FlexLayoutCache {
    std::mutex mutex;
    std::optional<FlexLayout> layout;
    // The container's natural, min-content and max-content widths, the last two per containing width: a row
    // nested in rows is asked for them by every layout of every row around it, and each answer walks every level
    // below it. A handful of containing widths are kept (the oldest answer gives way).
    struct IntrinsicEntry {
        std::int64_t width_key = 0;
        Pt answer;
        std::uint8_t kind = 0;
        bool has_answer = false;
    };
    static constexpr std::size_t kIntrinsicEntries = 8;
    IntrinsicEntry intrinsic[kIntrinsicEntries];
    std::uint8_t intrinsic_count = 0;
    std::uint8_t intrinsic_next = 0;
    std::optional<OptionalPt> natural;
    // Whether those widths are the same at every containing width: 0 not known yet, 1 yes, 2 no.
    std::uint8_t widths_ignore_containing_width = 0;
};

// The heights of the rows of a grid cut between pages at whole rows, shared by the rest fragments cut from it in
// turn, so that measuring what is left on each page does not measure every row still to come again. Made only for
// grids whose rows are measured alike in every fragment (items filling one column each, the column widths frozen
// by the cut; a row's height is then its own items' or its track's, or, with items spanning rows, the spread of
// the spans that lie inside the fragment, which a cut never crosses while the memo is handed on); rows are counted
// from the first row of the grid the memo was made for. A few available sizes are kept, each with the sums of the
// heights from every row on; the forced breaks between the rows and the row tracks' kinds are the same for every
// size and known from the start.
struct GridRowMemo {
    struct Entry {
        std::int64_t key_width = 0;
        std::int64_t key_height = 0;
        std::uint32_t first_line = 0;  // the sums are known from this row on
        std::vector<Pt> height_from;   // height_from[k]: the heights of rows k… summed (one past the last: 0)
    };
    std::mutex mutex;
    std::uint32_t line_count = 0;
    std::vector<std::uint32_t> breaks_from;  // breaks_from[k]: forced breaks before rows k+1… (line_count + 1)
    // The first row from which every row track is auto: the fragments from there on snap their height to the
    // pixel grid as a grid of auto rows does.
    std::uint32_t auto_tracks_from = 0;
    // Whether items span rows: a cut inside the rows of a span hands no memo on (the rows after it would be
    // sized without the span).
    bool row_spans = false;
    // Grids of definite height: fr_from[k] the finite positive fr factors of rows k… summed from the last row back,
    // stretch_from[k] how many of them have an auto maximum (line_count + 1 each; empty for other grids).
    std::vector<float> fr_from;
    std::vector<std::uint32_t> stretch_from;
    std::vector<Entry> entries;  // at most four, the oldest replaced first
};

// The lines of a column container (every item a line of its own) or of a flex-wrap row container cut between
// pages, shared by the rest fragments cut from it in turn, so that measuring and cutting what is left on each page
// reads the items the page shows, not every item still to come. Lines and items are counted from the first of the
// container the memo was made for. A row memo holds the line partition at the width of the cut (every rest it is
// handed to opens on one of its lines); both learn, from the first rest that works them out, the forced breaks
// between the lines from every line on and, for a few available sizes, the heights of the lines summed from every
// line on.
struct FlexLineMemo {
    using Entry = GridRowMemo::Entry;
    std::mutex mutex;
    bool column = false;
    Pt width;                              // rows: the available width the lines were partitioned at
    std::uint32_t line_count = 0;
    std::vector<std::uint32_t> line_start;  // rows: the first item of every line, then the item count
    // The forced breaks between lines k… (breaks_from[k - breaks_first], up to line_count) and, for columns, the
    // first item in flow from item k on (line_count when none), known from line breaks_first on.
    std::uint32_t breaks_first = UINT32_MAX;
    std::vector<std::uint32_t> breaks_from;
    std::vector<std::uint32_t> next_in_flow;
    std::vector<Entry> entries;  // at most four, the oldest replaced first
};

class FlexFlowable;

// Converts a grid again for the width layout offers it: the conversion places the items, and where they land
// depends on the column count when they name their lines or span cells. Kept by reference count and never
// changed after it is built; grid_for may run on any layout thread.
class GridRebuilder {
public:
    virtual ~GridRebuilder() = default;
    // The grid with its columns counted against `avail_w` (never null, no auto-fill of its own).
    virtual std::unique_ptr<FlexFlowable> grid_for(Pt avail_w) const = 0;
};

// A grid whose columns are repeat(auto-fill | auto-fit, …) of tracks of known lengths, in a box whose width
// is only known at layout: its items are cells in order (all auto-placed, one cell each), and the column count
// is settled for each available width, as many repetitions of the pattern as fit with the gaps between them.
struct GridAutoFill {
    std::vector<GridTrack> pattern;               // the repeated tracks
    std::vector<CssLength> pattern_lengths;       // each track's length for counting: its minimum, else its maximum
    std::vector<float> grow;                      // each pattern track's grow factor for its items
    std::vector<std::optional<CssLength>> basis;  // each pattern track's basis for its items
    bool auto_fit = false;                        // repetitions beyond the items' are dropped
    std::uint32_t item_count = 0;                 // the cells that hold content; later items are spacers
    std::vector<GridTrack> template_rows;
    std::vector<GridTrack> auto_rows;
    // Set for grids whose items are placed by their lines or spans: the whole grid is converted again for each
    // width, and the fields above are not used.
    std::shared_ptr<const GridRebuilder> rebuild;
};

// The column count of an auto-fill grid at `avail_w`: floor((w + gap) / (pattern + gap)) repetitions, at
// least 1 and at most 4,096 (and 10,000 tracks), auto-fit stopping at the repetitions the items fill.
std::uint32_t grid_auto_fill_repetitions(const GridAutoFill& fill, Pt avail_w, Pt gap, Pt font_size, Pt root_font_size);

// The cross offset of an item in its line, and whether it is stretched to the line.
struct FlexCrossOffset {
    Pt offset;
    bool stretch = false;
};

class FlexFlowable final : public FlowableKind<FlexFlowable> {
public:
    static constexpr std::string_view kTypeName = "quirewell::flowable::FlexFlowable";

    // Takes the items (grow and shrink floored at 0, NaN as 0; paint order 0; justify_self auto), the axis, the
    // alignment codes, one gap for both axes, the line mode and the em and rem bases. Every other setting takes
    // its default (see the fields); the container gets a fresh, empty layout cache.
    FlexFlowable(SharedList<FlexItem> items, bool main_axis_vertical, JustifyContent justify_content,
                 AlignItems align_items, AlignContent align_content, CssLength gap, bool multi_line, Pt font_size,
                 Pt root_font_size);
    FlexFlowable(const FlexFlowable& other) = default;  // shares the layout cache
    FlexFlowable& operator=(const FlexFlowable&) = default;
    // A container with every setting of `source` and the given items instead of its own (which are not copied),
    // with a fresh, empty layout cache.
    static std::unique_ptr<FlexFlowable> with_items(const FlexFlowable& source, SharedList<FlexItem> items);

    CssLength vertical_gap;    // between lines of a row container, between items of a column container
    CssLength horizontal_gap;  // between items of a row line, between lines of a column container
    std::optional<std::uint32_t> column_count;  // grids only; a present 0 counts as 1
    Pt font_size;
    Pt root_font_size;
    // Shared with the fragments cut from the container (see SharedList): a cut copies none of them.
    SharedList<FlexItem> items;
    std::vector<GridTrack> column_tracks;
    SharedList<GridTrack> row_tracks;  // row k of this container uses entry first_row + k
    std::optional<std::vector<Pt>> fixed_column_widths;  // set on the fragments of a split grid
    std::shared_ptr<FlexLayoutCache> layout_cache;
    std::uint32_t first_row = 0;
    bool main_axis_vertical = false;
    bool main_reversed = false;
    bool cross_reversed = false;
    bool multi_line = false;
    bool wrap_reverse = false;
    bool definite_height = false;
    bool has_height_limits = false;
    bool inline_level = false;
    // An inline-level grid (display: inline-grid): it stands in its line on its first row's baseline.
    bool inline_grid = false;
    std::uint8_t align_items = 3;
    std::uint8_t justify_items = 3;
    std::uint8_t justify_content = 0;
    std::uint8_t align_content = 0;
    // Set on grids whose auto-fill columns wait for the available width; every width-taking operation then
    // works on a copy with its columns settled (with_columns_for).
    std::shared_ptr<const GridAutoFill> auto_fill;
    // Set on the fragments of a cut single-line row (see FlexFrozenRow); null otherwise.
    std::shared_ptr<const FlexFrozenRow> frozen_row;
    // The element the container was made for ("div.row", "section#main"), named in loss records; may be null.
    std::shared_ptr<const std::string> element_label;
    // Set on the rest fragments of a grid cut between pages when every fragment measures its rows alike (see
    // GridRowMemo). The container's first `row_memo_head` rows (0, or 1 after a cut inside a row: the second parts
    // of that row) are its own; its row `row_memo_head` is the memo's row `row_memo_line`. Never copied to other
    // fragments.
    std::shared_ptr<GridRowMemo> row_memo;
    std::uint32_t row_memo_line = 0;
    std::uint32_t row_memo_head = 0;
    // Set on the rest fragments of a column container or a flex-wrap row cut between pages (see FlexLineMemo): the
    // container's first `line_memo_head` items (0, or 1 in a column after a cut inside an item: its second part)
    // are its own; after them its items are the memo's from line `line_memo_line` on. Never copied to fragments.
    std::shared_ptr<FlexLineMemo> line_memo;
    std::uint32_t line_memo_line = 0;
    std::uint32_t line_memo_head = 0;
    // Set on the copy of a grid of definite height that its box fitted to the box's content height (scaled_to_fit):
    // a cut gives its rows the heights they take in that height, not their content's. Never copied to fragments.
    std::optional<Pt> fitted_height;

    // Replaces the layout cache with a fresh, empty one (after a setting changed).
    void reset_cache() {
        layout_cache = std::make_shared<FlexLayoutCache>();
        auto_fill_cache_ = std::make_shared<AutoFillCache>();
        row_memo.reset();
        line_memo.reset();
    }
    bool is_grid() const { return column_count.has_value(); }

    // The layout for the available size, from the cache when its keys match, else computed and stored. The
    // caller owns the copy.
    FlexLayout layout_cached(Pt avail_w, Pt avail_h) const;

    Size wrap(Pt avail_w, Pt avail_h) const override;
    SplitResult split(Pt avail_w, Pt avail_h) const override;
    // The split of a container its owner gives up: for a single-line row (split_moves_items) the same fragments
    // as split, but the items move into them and a cut item's child is split by split_taking, so a row cut on
    // every page does not copy the rest of every item each time. On success the container is left hollow and
    // must only be destroyed; a refused split leaves it whole. Other containers split as split does.
    SplitResult split_owned(Pt avail_w, Pt avail_h) &&;
    // Whether split_owned gives the container up on success: a single-line row without auto-fill columns.
    bool split_moves_items() const;
    void draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    // Every item's footnotes, in item order.
    FootnoteList footnotes() const override;
    // Calls `visit` with the child of each item that may hold footnotes, in item order, until it answers true;
    // returns whether it did. footnotes() reads the same children, so a reader that needs only the first few
    // entries stops without copying the rest.
    bool visit_footnote_items(const std::function<bool(const Flowable&)>& visit) const;
    QW_FLOWABLE_DRAW_VARIANTS_FROM_DRAW
    QW_FLOWABLE_WRAP_VARIANTS_FROM_WRAP
    OptionalPt min_content_width(Pt containing_w) const override;
    OptionalPt max_content_width(Pt containing_w) const override;
    // The shrink-to-fit width of a flex container whose items all have one: the sum of the items' natural widths
    // (or fixed bases) and the gaps for a row, the widest for a column. None for grids, for percentage gaps and
    // bases, and when an item has none; a flex or inline-block parent then measures the container at its width.
    OptionalPt natural_width() const override;
    // natural_width without the memo.
    OptionalPt natural_width_uncached() const;
    // The default record: the container's own breaks are its outer box's.
    BreakProperties break_properties() const override { return BreakProperties{}; }
    bool has_complex_layout() const override { return true; }
    // An inline-level row container (inline-flex) stands in its line on its first item's first baseline, the
    // item being at the container's top; other containers have none of their own.
    OptionalPt first_baseline(Pt avail_w) const override;
    OptionalPt last_baseline(Pt avail_w) const override { return first_baseline(avail_w); }
    GridRowSplitResult split_grid_row(Pt avail_w, Pt avail_h) const override;
    // A grid of definite height, rows of a row container: a copy that knows its box is `h` high (fitted_height),
    // so that its cuts size fr rows and rows stretched by align-content as the whole box does. Null otherwise.
    FlowablePtr scaled_to_fit(Pt w, Pt h) const override;
    // A clone with definite_height set and a fresh cache: the container is drawn stretched by its parent.
    FlowablePtr derived_copy_78() const override;

    // The grid with its auto-fill columns settled for `avail_w`: the items cut back to the cells with content,
    // sized by their column's track and padded with spacers to whole rows, the row tracks extended to them.
    // Cached for the last width; shared with the caller.
    std::shared_ptr<const FlexFlowable> with_columns_for(Pt avail_w) const;

private:
    FlexFlowable(const FlexFlowable& source, SharedList<FlexItem> items_in);
    struct AutoFillCache {
        std::mutex mutex;
        std::int64_t key = 0;
        std::shared_ptr<const FlexFlowable> grid;
    };
    // Footnote entries in the items, counted on first use (the answer "none" then costs nothing).
    FootnoteTally footnote_tally_;
    // The positions in the item store of the items that hold footnotes, made once for the store and shared by
    // the fragments that share it: a rest answers footnotes() from the items it holds that have some, instead of
    // reading every item still to come on each page.
    // The index only watches its store: holding it would make the store shared, and a single-line row that moves
    // its items into its fragments would then copy them, and clone every item it cuts, on every page.
    struct FootnoteIndex {
        std::weak_ptr<std::vector<FlexItem>> store;
        std::vector<std::uint32_t> positions;
    };
    class FootnoteIndexSlot {
    public:
        FootnoteIndexSlot() = default;
        FootnoteIndexSlot(const FootnoteIndexSlot& other) : index_(other.get()) {}
        FootnoteIndexSlot& operator=(const FootnoteIndexSlot& other) {
            if (this != &other) set(other.get());
            return *this;
        }
        std::shared_ptr<const FootnoteIndex> get() const {
            std::lock_guard<std::mutex> lock(mutex_);
            return index_;
        }
        void set(std::shared_ptr<const FootnoteIndex> index) const {
            std::lock_guard<std::mutex> lock(mutex_);
            index_ = std::move(index);
        }

    private:
        mutable std::mutex mutex_;
        mutable std::shared_ptr<const FootnoteIndex> index_;
    };
    FootnoteIndexSlot footnote_index_;
    // The index for the store of `items`, made when the slot holds none for it.
    std::shared_ptr<const FootnoteIndex> footnote_index() const;
    std::shared_ptr<AutoFillCache> auto_fill_cache_ = std::make_shared<AutoFillCache>();
};

// ---- The layout steps (flex_layout.cpp, flex_line.cpp) ----

// The layout of `flex` for the available size; `definite_height` is the container's flag (or true for a
// fresh grid layout with height limits). Never fails.
FlexLayout flex_layout(const FlexFlowable& flex, Pt avail_w, Pt avail_h, bool definite_height);
// The lines of a row container: all items (single line), chunks of column_count (grid) or greedy flex-wrap.
std::vector<std::vector<std::uint32_t>> flex_partition_lines(const FlexFlowable& flex, Pt avail_w, Pt avail_h);
// The width item `index` takes in the greedy line partition of a flex-wrap row.
Pt flex_line_partition_size(const FlexFlowable& flex, std::uint32_t index, Pt avail_w, Pt avail_h);
// Whether a forced page break separates two consecutive lines.
bool flex_rows_force_break(const FlexFlowable& flex, const std::vector<std::uint32_t>& earlier,
                           const std::vector<std::uint32_t>& later);
// The positions (counted from `first_position`) of the lines whose grid row has an auto maximum breadth.
std::vector<std::uint32_t> flex_auto_row_positions(const FlexFlowable& flex, std::size_t line_count,
                                                   std::uint32_t first_position);
// An item's basis as a width for the available width; absent for auto-like lengths or missing content widths.
OptionalPt flex_resolve_basis(const FlexFlowable& flex, std::uint32_t index, const CssLength& basis, Pt avail_w);
// The container's min-content (max_content false) or max-content width; absent when an item has none.
OptionalPt flex_intrinsic_width(const FlexFlowable& flex, Pt avail_w, bool max_content);
// One grid item spanning rows, as the row sizing sees it: the first row it covers (counted in the container),
// the number of rows it spans and the height of its content.
struct GridRowSpanItem {
    std::size_t first_row = 0;
    std::uint32_t span = 2;
    Pt height;
};
// Grows `heights` (one per row) until every spanning item's height fits the rows it covers and the `gap`s
// between them: items with fewer rows first; a row grows only when `growable`; an item's excess goes in equal
// shares (the last row the remainder) to the covered growable rows that are not yet `sized` by an item of
// their own, else to all covered growable rows. Spans past the last row are cut there.
void grid_distribute_row_spans(std::vector<Pt>& heights, const std::vector<std::uint8_t>& growable,
                               std::vector<std::uint8_t> sized, std::vector<GridRowSpanItem> spans, Pt gap);
// The grid rows of `rows` (row_height set, one `fixed` flag per row) with their spanning items' heights spread
// over the rows they cover instead of counting toward their first row only. Answers false, changing nothing,
// when no item spans rows.
// `minimums` (one per row, or null) are the rows' least heights (grid_row_minimum).
bool grid_fit_spanning_items(const FlexFlowable& flex, std::vector<FlexRowLine>& rows,
                             const std::vector<std::uint8_t>& fixed, Pt gap, const std::vector<Pt>* minimums = nullptr);
// The least height of a grid row whose track is not of one length: its minimum breadth when that is a length
// (minmax(2em, auto)); a percentage counts 0 against an indefinite height; 0 for any other minimum.
Pt grid_row_minimum(const FlexFlowable& flex, const GridTrack& track, Pt avail_h);
// The first line before `line` holding an item whose rows reach `line`; absent when none does.
std::optional<std::size_t> grid_span_start_covering(const FlexFlowable& flex,
                                                    const std::vector<std::vector<std::uint32_t>>& lines,
                                                    std::size_t line);
// The column widths a grid's items give its auto columns (flex_layout_line's `columns`); absent when its tracks
// are not all lengths or auto or no item spans auto columns only. The same for every line of the grid.
std::optional<std::vector<Pt>> flex_grid_column_sizes(const FlexFlowable& flex, Pt avail_w);
// Whether a grid's fragment has frozen column widths, one per column: they then stand for every line's widths.
bool flex_grid_columns_frozen(const FlexFlowable& flex);
// The sizes of one line of a row container (grid mode when column_count is present). A caller sizing many lines of
// a grid passes flex_grid_column_sizes(flex, avail_w) as `columns`, computed once; without it each line computes
// them again, reading every item of the grid.
FlexLineSizes flex_layout_line(const FlexFlowable& flex, const std::vector<std::uint32_t>& indices, Pt avail_w,
                               Pt avail_h, const std::optional<std::vector<Pt>>* columns = nullptr);
// Fits `sizes` (one per position) into the items' content contributions keeping their total at `target`.
void flex_resolve_flexible_lengths(const FlexFlowable& flex, const std::vector<std::uint32_t>& positions,
                                   std::vector<Pt>& sizes, Pt target, Pt width);
// The main size of item `index` of a column container before any free space is shared out: its basis clamped, or
// the height it measures.
Pt flex_column_item_size(const FlexFlowable& flex, std::uint32_t index, Pt width, Pt height);
// The main (vertical) sizes of a run of items of a column container, with their measured widths.
FlexColumnSizes flex_resolve_main_sizes(const FlexFlowable& flex, const std::vector<std::uint32_t>& positions,
                                        Pt width, Pt height);

// ---- Item helpers ----

FlexCrossOffset flex_cross_offset(Pt line_cross, Pt item_cross, bool start_is_length, bool end_is_length,
                                  std::uint8_t align);
Pt flex_item_baseline(const FlexFlowable& flex, std::uint32_t index, Pt outer_w, Pt outer_h, Pt main,
                      Pt natural_w, Pt containing_w, bool last);
bool flex_item_needs_extent(const SharedList<FlexItem>& items, std::uint32_t index, Pt outer_w, Pt natural_w,
                            Pt containing_w);
Pt flex_item_inner_width(const SharedList<FlexItem>& items, std::uint32_t index, Pt outer_w, Pt containing_w);

// The thousandths of `length` rounded to the nearest whole CSS pixel (750), halves away from zero.
Pt snap_to_css_pixel(Pt length);
// The vertical gap against an available height: a percentage (or calc percentage part) counts 0 when the
// height is indefinite; never negative.
Pt flex_vertical_gap(const FlexFlowable& flex, Pt avail_h);
Pt flex_horizontal_gap(const FlexFlowable& flex, Pt avail_w);
bool flex_definite(Pt avail_h);

}  // namespace quirewell::flowable
