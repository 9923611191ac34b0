#pragma once

// MultiColumnFlowable: a run of block-level children poured into columns of equal width (CSS multi-column
// layout). Element conversion builds one per run of non-spanning children of an element that sets columns; the
// element's own box (margins, borders, background) is the ContainerFlowable around it, so this kind paints only
// its column rules and its pieces.
//
// Lengths are Pt and every sum, difference and quotient is done on whole thousandths of a point and saturates, so
// a layout is the same on every platform and never depends on float rounding. A box is immutable once built:
// splitting and chain cutting make new boxes that carry the column of each child (stored_assignment) and the next
// fragment of a chain (pending_remainder), and the rest a page cut leaves reads on in its box's run of children
// (ColumnRun). Only a box its owner gives up to its split (split_owned) has its leading piece cut in place. The shared mutable state is the balance cache, a mutex-guarded cell that a box shares with its
// clones, so measuring and drawing the same box with the same column count, width and height balances once, and
// cutting it again at the same size cuts once, and the run's kept heights.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "core/css_length.h"
#include "core/text_style.h"
#include "paint/border_paint.h"
#include "flowable/container_flowable.h"
#include "flowable/flowable_kind.h"

namespace quirewell::flowable {

using paint::BorderStyle;

enum class ColumnFill : std::uint8_t { Balance = 0, Auto = 1, BalanceAll = 2 };

// How many columns, how wide, how far apart.
struct ColumnGeometry {
    Pt column_width;
    std::uint32_t column_count = 1;
    Pt gap;
    friend bool operator==(const ColumnGeometry&, const ColumnGeometry&) = default;
};

// One balanced layout: the column height the content was poured into, the pieces (whole children or parts of
// split ones), their sizes at that height and their columns (never decreasing). Shared read-only once built.
struct BalanceCandidate {
    Pt height;
    std::vector<FlowablePtr> fragments;
    std::vector<Size> sizes;
    std::vector<std::uint32_t> assignments;
};
using SharedBalanceCandidate = std::shared_ptr<const BalanceCandidate>;

// The one remembered answer of balance_columns, keyed by column width, available height (thousandths) and count.
struct BalanceCacheEntry {
    std::int64_t width_milli = 0;
    std::int64_t height_milli = 0;
    std::uint32_t columns = 0;
    SharedBalanceCandidate result;  // null when the answer was "no balanced layout"
};
// What MultiColumnFlowable::split is asked (made inside a balancing probe, or of a box whose columns have no
// width): the available width and height (thousandths) and the open probes its rest is cut in (counted up to one
// past kMaxBalancedRestDepth). Ordered, so that a cell finds a dropped request by bisection.
struct SplitCacheKey {
    std::int64_t width_milli = 0;
    std::int64_t height_milli = 0;
    std::uint32_t rest_depth = 0;
    friend auto operator<=>(const SplitCacheKey&, const SplitCacheKey&) = default;
};
// A remembered answer: both parts are null when it was "no split"; a caller gets copies of them.
struct SplitCacheEntry {
    SplitCacheKey key;
    std::shared_ptr<const Flowable> fits;
    std::shared_ptr<const Flowable> rest;
};
// A cell keeps its last answer, and one more for each request it is asked again after it had pushed that
// request's answer out. Each kept answer holds the fragments of its parts and every level of a deep nesting keeps
// its own, so what a cell keeps multiplies the memory of the nesting: nine in ten requests are never asked again,
// and boxes nested 2,048 deep that kept their last eight answers peaked at 83 MiB (47 MiB now). But down a chain
// of boxes nested in columns each level is asked at one height more than the level above it, in turn (up to as
// many heights as the page has lines), and a cell that kept fewer answers than it is asked for in turn dropped
// each one before it was asked for it again: every request cut the whole depth below it once more (2,048 levels
// took 16.5 s against 1.6 s for 1,024). So a cell grows to the requests that recur, and no further.
inline constexpr std::uint32_t kSplitCacheStartEntries = 1;
// A height a box with a pending remainder measured, keyed by the available size (thousandths): it adds the
// heights of every link after it, and the rest of a chain is measured on each page it reaches (at the frame's
// height and without a limit, in turn: the cache keeps the last two).
struct ChainHeightEntry {
    std::int64_t width_milli = 0;
    std::int64_t height_milli = 0;
    Pt height;
};
// The least column height balancing can find for a count and width (thousandths): asked on every measurement of a
// box whose columns cannot balance yet, and it measures the leading piece at the balancing height.
struct LeastHeightEntry {
    std::uint32_t columns = 0;
    std::int64_t width_milli = 0;
    std::int64_t least_milli = 0;
};
struct BalanceCache {
    std::mutex mutex;
    std::optional<BalanceCacheEntry> entry;
    std::optional<LeastHeightEntry> least;
    std::array<std::optional<ChainHeightEntry>, 2> chain_heights;  // newest first
    std::vector<SplitCacheEntry> splits;  // at most `capacity`, grown on the first cut kept
    std::vector<SplitCacheKey> dropped;   // the requests whose answers were pushed out, sorted
    std::uint32_t capacity = kSplitCacheStartEntries;
    std::uint32_t next_split = 0;         // once full, the entry the next kept cut replaces
};
using SharedBalanceCache = std::shared_ptr<BalanceCache>;

// One cut that made a box's leading piece: the piece is its source child in the run (the child in front of the
// run position the box reads on from) cut at these sizes in turn, the rest kept each time. A cut that moves the
// piece's content leaves nothing to go back to, and a cut whose parts the fill then refuses needs the piece whole
// again: it is made afresh from the source child by the same cuts, in the same frame height and forcing.
struct LeadCut {
    Pt width;
    Pt height;
    std::optional<Pt> frame_height;
    bool forced_progress = false;
    // This cut and every one before it were made outside balancing probes in a known frame height: another page
    // can make them again.
    bool replayable = true;
    // Released by the destructor, which lets go of a chain one link at a time (a box cut over many pages holds
    // a link per column of each, too many to release recursively).
    mutable std::shared_ptr<const LeadCut> before;
    ~LeadCut();
};
using LeadCuts = std::shared_ptr<const LeadCut>;
// The children a box was built over, shared read-only by the box, its copies and the rests pagination cuts off
// it (each rest reads the run from a later position), with what every rest would otherwise work out again over
// everything left of the run on every page: the forced page breaks between neighbours and, for the last few sizes
// the children were measured at, the running sums of their heights.
class ColumnRun {
public:
    explicit ColumnRun(std::vector<FlowablePtr> children);
    ColumnRun(const ColumnRun&) = delete;
    ColumnRun& operator=(const ColumnRun&) = delete;

    const std::vector<FlowablePtr>& children() const { return children_; }
    // The first position p >= from (1 <= p < size) with a page-forcing break between children p - 1 and p.
    std::optional<std::size_t> forced_break_from(std::size_t from) const;
    // Running sums of the children's wrapped heights (each at least 0) at width w and height h, in thousandths:
    // element i is the sum over children [base, base + i), for a base at most `from` that the run chooses; the
    // answer holds the base. Worked out once per size for the last few sizes asked.
    struct HeightSums {
        std::size_t base = 0;
        std::vector<core::Int128> sums;  // exact: many children of the largest height overflow 64 bits
    };
    std::shared_ptr<const HeightSums> height_sums(Pt w, Pt h, std::size_t from) const;

private:
    struct HeightEntry {
        std::int64_t width_milli = 0;
        std::int64_t height_milli = 0;
        std::shared_ptr<const HeightSums> sums;
    };
    std::vector<FlowablePtr> children_;
    mutable std::once_flag forced_once_;
    mutable std::vector<std::uint32_t> forced_breaks_;  // ascending; set once, under forced_once_
    mutable std::mutex mutex_;
    mutable std::vector<HeightEntry> heights_;  // at most kRunHeightSizes
    mutable std::size_t next_height_ = 0;        // once full, the entry the next size replaces
};
using SharedColumnRun = std::shared_ptr<const ColumnRun>;
inline constexpr std::size_t kRunHeightSizes = 4;

// A view of a box's children: its leading piece, when it has one, then the run from a position on. Valid while
// the box lives.
class ColumnChildren {
public:
    ColumnChildren(const FlowablePtr* lead, const std::vector<FlowablePtr>& run, std::size_t from)
        : lead_(lead), run_(&run), from_(from), end_(run.size()) {}
    std::size_t size() const { return (lead_ ? 1 : 0) + end_ - from_; }
    // The view of the first `count` children (1 <= count <= size()).
    ColumnChildren first(std::size_t count) const {
        ColumnChildren out = *this;
        out.end_ = run_position(count);
        return out;
    }
    bool empty() const { return size() == 0; }
    const FlowablePtr& operator[](std::size_t i) const {
        if (lead_) return i == 0 ? *lead_ : (*run_)[from_ + i - 1];
        return (*run_)[from_ + i];
    }
    bool has_lead() const { return lead_ != nullptr; }
    // The run position of child i >= (has_lead() ? 1 : 0).
    std::size_t run_position(std::size_t i) const { return from_ + i - (lead_ ? 1 : 0); }

    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = FlowablePtr;
        using difference_type = std::ptrdiff_t;
        using pointer = const FlowablePtr*;
        using reference = const FlowablePtr&;
        iterator() = default;
        iterator(const ColumnChildren* view, std::size_t i) : view_(view), i_(i) {}
        reference operator*() const { return (*view_)[i_]; }
        pointer operator->() const { return &(*view_)[i_]; }
        iterator& operator++() {
            ++i_;
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++i_;
            return old;
        }
        friend bool operator==(const iterator& a, const iterator& b) { return a.i_ == b.i_; }

    private:
        const ColumnChildren* view_ = nullptr;
        std::size_t i_ = 0;
    };
    iterator begin() const { return iterator(this, 0); }
    iterator end() const { return iterator(this, size()); }

private:
    const FlowablePtr* lead_;
    const std::vector<FlowablePtr>* run_;
    std::size_t from_;
    std::size_t end_;  // the run position after the last child in view
};

// The column settings of the element, copied from its computed style by element conversion.
struct MultiColumnStyle {
    core::CssLength column_width;  // Auto: not set
    core::CssLength column_gap;    // ignored when column_gap_normal
    core::CssLength column_rule_width;
    Pt font_size = Pt::from_int(12);
    Pt root_font_size = Pt::from_int(12);
    std::uint32_t column_count = 1;  // clamped to 1..256 by the constructor
    Color column_rule_color;         // the rule's colour, else the element's colour
    bool column_count_auto = true;
    core::Direction direction = core::Direction::Ltr;
    bool column_gap_normal = true;  // the used gap is 1em
    bool has_column_rule = false;   // the rule style is painted (neither none nor hidden)
    ColumnFill column_fill = ColumnFill::Balance;
    core::WritingMode writing_mode = core::WritingMode::HorizontalTb;
    BorderStyle column_rule_style = BorderStyle::Solid;
};

inline constexpr std::uint32_t kMaxColumnCount = 256;
// The tallest column balancing looks for: the largest page PDF allows (200 inches). Columns that could only be
// balanced taller never fit a frame, so a box that long (measured without a height limit, as a container
// measures its children on every page while the box is split page by page) costs one measurement of its
// children instead of a search that pours all of them on every page.
inline constexpr Pt kMaxBalancedColumnHeight = Pt::from_int(14'400);
// How many balancing probes may be open around the cut that makes a box's rest for that rest to be balanced
// itself. A search pours the content at a dozen or more heights, and a multi-column box inside it is cut at each
// of them; were each such rest balanced again, with a search of its own that cuts the boxes inside it, the work
// would multiply by the number of probes at every level of nesting. A rest cut inside a probe is balanced
// coarsely (its search stops within 1/kCoarseBalanceSteps of its range, about four probes, and whole children
// are not refined); one cut inside more probes keeps its whole children in columns of about equal height, as a
// box that balances into whole children does. Boxes the document builds, and the rests pagination cuts outside
// any probe, balance in full.
inline constexpr std::int64_t kCoarseBalanceSteps = 8;
inline constexpr std::uint32_t kMaxBalancedRestDepth = 1;

// How many balancing probes the calling thread has open (probe_column_height and probe_split_height count
// themselves in for their run).
std::uint32_t open_balance_probes();

class MultiColumnFlowable final : public FlowableKind<MultiColumnFlowable> {
public:
    static constexpr std::string_view kTypeName = "quirewell::flowable::MultiColumnFlowable";

    // A fresh box over `children` (owned). `contains_replaced_static` is the caller's decision (replaced content
    // in a statically positioned box). In the horizontal writing mode each child is replaced by its
    // derived_copy_76 (a child container marks its fragment edges). The count is clamped to 1..256.
    MultiColumnFlowable(std::vector<FlowablePtr> children, const MultiColumnStyle& style,
                        bool contains_replaced_static);
    // A copy sharing `other`'s children and balance cache.
    MultiColumnFlowable(const MultiColumnFlowable& other);
    MultiColumnFlowable& operator=(const MultiColumnFlowable&) = delete;

    // A copy of the settings (not the children) with the given children, assignment and remainder and a fresh
    // balance cache: the parts that splitting and chain cutting make.
    std::unique_ptr<MultiColumnFlowable> with_content(std::vector<FlowablePtr> children,
                                                      std::optional<std::vector<std::uint32_t>> assignment,
                                                      std::unique_ptr<MultiColumnFlowable> remainder) const;

    const MultiColumnStyle& style() const { return style_; }
    // The box's children, in order: valid while the box lives.
    ColumnChildren children() const { return ColumnChildren(lead_.get(), run_->children(), from_); }
    // The run the children after the leading piece (if any) are read from.
    const ColumnRun& run() const { return *run_; }
    const std::optional<std::vector<std::uint32_t>>& stored_assignment() const { return stored_assignment_; }
    const MultiColumnFlowable* pending_remainder() const { return pending_remainder_.get(); }
    bool contains_replaced_static() const { return contains_replaced_static_; }
    const SharedBalanceCache& balance_cache() const { return balance_cache_; }
    bool horizontal() const { return style_.writing_mode == core::WritingMode::HorizontalTb; }
    // The balancing probes that were open when this box was cut off as a rest (0 for a box the document built
    // and for every rest cut outside a probe); kept by copies.
    std::uint32_t cut_in_probes() const { return cut_in_probes_; }

    // ---- operations (multicolumn_flowable.cpp, multicolumn_split.cpp, multicolumn_draw.cpp) ----
    Size wrap(Pt avail_w, Pt avail_h) const override;
    SplitResult split(Pt avail_w, Pt avail_h) const override;
    // The split of a box its owner gives up: the same parts as split, but on the plain column fill (no forced
    // break, no column-fill auto chain, outside balancing probes) the leading piece moves into the fill and is cut
    // there in place, so a long child is not copied on every page. On success the box is left hollow and must
    // only be destroyed; a refused split leaves it whole. Any other box splits as split does.
    SplitResult split_owned(Pt avail_w, Pt avail_h) &&;
    // Whether split_owned may give the leading piece up (the box must then not be used after a successful split).
    bool split_moves_lead() const;
    void draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    // The children's footnote entries in order, then those of the pending remainder; empty at once when the
    // content holds none (counted once per box).
    FootnoteList footnotes() const override;
    QW_FLOWABLE_WRAP_VARIANTS_FROM_WRAP
    QW_FLOWABLE_DRAW_VARIANTS_FROM_DRAW
    bool contains_out_of_flow() const override;
    bool contains_replaced() const override;
    OptionalPt max_unbreakable_width(Pt containing_w) const override;
    bool forces_break_after() const override { return !horizontal(); }
    bool has_complex_layout() const override { return true; }
    bool has_column_cursor() const override { return stored_assignment_.has_value(); }
    GridRowSplitResult split_grid_row(Pt avail_w, Pt avail_h) const override;

    // Every derived copy is the plain clone.
    FlowablePtr derived_copy_76() const override { return clone_box(); }

    // The vertical-writing-mode draw: the columns are horizontal bands that divide the available height.
    void draw_vertical(Canvas& canvas, Pt x, Pt y, Pt w, Pt h) const;

private:
    MultiColumnStyle style_;
    // Shared by copies: nothing changes a box's children once it is built, so a copy of a box costs a
    // reference, not a copy of everything inside (boxes nested in boxes copied their whole depth at every
    // level each time one of them was cut or measured). A rest pagination cuts off shares the run too: its
    // children are the part of a child the cut left over (lead_), then the run from from_ on.
    SharedColumnRun run_;
    std::size_t from_ = 0;
    // Changed only by split_owned, and only while this box alone holds it.
    std::shared_ptr<FlowablePtr> lead_;
    LeadCuts lead_cuts_;  // the cuts that made lead_ from the run's child at from_ - 1
    std::optional<std::vector<std::uint32_t>> stored_assignment_;
    // Shared by copies like the children: a chain's rest is handed on page after page, and a copy of every link
    // after it on each page cost the whole chain.
    std::shared_ptr<const MultiColumnFlowable> pending_remainder_;
    SharedBalanceCache balance_cache_;
    bool contains_replaced_static_ = false;
    std::uint32_t cut_in_probes_ = 0;
    FootnoteTally footnote_tally_;

    // The split itself (split answers from the cell when it can); `rest_depth` goes to the rest.
    SplitResult cut(Pt avail_w, Pt avail_h, std::uint32_t rest_depth) const;
    // The first position k (1 <= k < size) of the children with a page-forcing break before child k or after
    // child k - 1.
    std::optional<std::size_t> forced_page_break() const;
    // The height of the columns when the children are assigned by heights at (w, h) (no stored assignment and no
    // balanced layout), from the run's kept sums: the pieces' heights are not measured one by one.
    Pt assigned_content_height(const ColumnGeometry& g, Pt avail_h) const;
    // A part with the same settings and a fresh cache over the tail of this box's children: `lead` (may be null),
    // then this box's children from index `first` on; `lead_cuts` made `lead`. First 0 keeps this box's own
    // leading piece, so `lead` must then be null.
    std::unique_ptr<MultiColumnFlowable> with_tail(FlowablePtr lead, std::size_t first,
                                                   LeadCuts lead_cuts = nullptr) const;
    // The height of the pending remainder's chain at (avail_w, avail_h), remembered in the balance cache.
    Pt chain_height(Pt avail_w, Pt avail_h) const;

    struct PartTag {};
    // The settings of `settings` without content and with a fresh cache (with_content).
    MultiColumnFlowable(PartTag, const MultiColumnFlowable& settings);
};

// ---- geometry and assignment ----

// The column count, width and gap for an available inline size `available`.
ColumnGeometry column_geometry(const MultiColumnFlowable& box, Pt available);
// One column index per measured piece, on their heights: the stored assignment when its length matches, else a
// greedy walk that opens a new column when that brings the running height nearer the average.
std::vector<std::uint32_t> assign_column_fragments(const MultiColumnFlowable& box, const std::vector<Size>& sizes,
                                                   std::uint32_t columns);
// The same on the widths of the pieces; under column-fill auto the columns fill in turn up to `limit`.
std::vector<std::uint32_t> assign_column_fragments_by_width(const MultiColumnFlowable& box,
                                                            const std::vector<Size>& sizes, std::uint32_t columns,
                                                            Pt limit);

// The first piece of every column of the assignment assign_column_fragments makes for `count` pieces whose
// heights (thousandths, each at least 0) have the running sums `prefix(i)` (the sum of the first i), in
// O(columns * log count): a column that stays empty starts at `count`.
std::vector<std::size_t> assigned_column_starts(const std::function<core::Int128(std::size_t)>& prefix,
                                                std::size_t count, std::uint32_t columns);

// The height a layout's columns take: the tallest column, each column less the trailing margin of its last piece
// when the columns differ, the layout is balanced or the box was cut with fixed columns.
Pt column_content_height(const MultiColumnFlowable& box, const std::vector<const Flowable*>& pieces,
                         const std::vector<Size>& sizes, const std::vector<std::uint32_t>& columns,
                         const ColumnGeometry& g, bool balanced);

// ---- fragments, chains and balancing (multicolumn_balance.cpp) ----

// The piece `base` cut by the cuts from `cuts` back to (not including) `stop`, oldest first; a copy of `base`
// when there are none.
FlowablePtr replay_cuts(const Flowable& base, const LeadCut* cuts, const LeadCut* stop);

// The pieces placed in one fragment with their columns, and what did not fit (in document order).
struct ColumnFragment {
    std::vector<FlowablePtr> placed;
    std::vector<std::uint32_t> assignment;
    std::vector<FlowablePtr> rest;
};
enum class MonolithicCheck : std::uint8_t { Off, On };

// Fills `columns` columns of width `w` and height `h` from `children` (consumed), honouring column breaks,
// avoid values and splits; absent when not even one piece can be placed.
std::optional<ColumnFragment> fill_column_fragment(std::vector<FlowablePtr> children, std::uint32_t columns, Pt w,
                                                   Pt h, MonolithicCheck check);
// Repeats fill_column_fragment until everything is placed and links the fragments into a chain of copies of
// `templ`; absent for no children or when some fragment can place nothing.
std::unique_ptr<MultiColumnFlowable> build_column_fragment_chain(const MultiColumnFlowable& templ,
                                                                 std::vector<FlowablePtr> children,
                                                                 std::uint32_t columns, Pt w, Pt h);
// The balanced layout of the box for `n` columns of width `w` in height `h`, or null when balancing does not
// apply, the content does not fit, or whole children lay out as well. Remembered in the box's balance cache.
SharedBalanceCandidate balance_columns(const MultiColumnFlowable& box, std::uint32_t n, Pt w, Pt h);
// Fills the columns as fill_column_fragment does from the children of a box, copying only the pieces it places:
// what did not fit is `lead` (the part of a split child, may be null) and the children from `next` on.
struct ColumnTailFragment {
    std::vector<FlowablePtr> placed;
    std::vector<std::uint32_t> assignment;
    FlowablePtr lead;
    LeadCuts lead_cuts;  // the cuts that made `lead`
    std::size_t next = 0;
    bool complete = true;  // everything was placed (lead is null and next is the child count)
};
// `lead_cuts` are the cuts that made the view's leading piece.
std::optional<ColumnTailFragment> fill_column_fragment_from(const ColumnChildren& children, std::uint32_t columns,
                                                            Pt w, Pt h, MonolithicCheck check,
                                                            const LeadCuts& lead_cuts = nullptr);
// The same fill for a box its owner gives up: its leading piece `lead`, made from `origin` by `lead_cuts`, is
// placed or cut in place (its children move into the parts), then come the children of `after`. Whenever the
// answer is no fragment or a complete one (the box does not split), `lead` is whole again on return; otherwise it
// is whole only when the fill neither placed nor cut it.
std::optional<ColumnTailFragment> fill_column_fragment_taking(FlowablePtr& lead, const LeadCuts& lead_cuts,
                                                              const Flowable& origin, const ColumnChildren& after,
                                                              std::uint32_t columns, Pt w, Pt h);
// Pours copies of `children` into n columns of width w and height h; absent when they do not all fit.
std::optional<BalanceCandidate> probe_column_height(const ColumnChildren& children, std::uint32_t n, Pt w, Pt h);
// The tallest minus the shortest of the n columns of a candidate (an empty column counts as 0).
Pt column_spread(const BalanceCandidate& candidate, std::uint32_t n);
// Whether `piece` splits at height h into two non-empty parts when its column already holds `cursor`.
bool probe_split_height(const Flowable& piece, Pt w, Pt cursor, Pt h);

// ---- rules (multicolumn_draw.cpp) ----

enum class RuleOrientation : std::uint8_t { Horizontal, Vertical };
// One piece of a draw: borrowed, with its measured size and column.
struct ColumnPiece {
    const Flowable* piece = nullptr;
    Size size;
    std::uint32_t column = 0;
};
// Paints the rules in the middle of the gaps between neighbouring columns over the box's extent (vertical lines
// in the horizontal orientation, horizontal lines in the vertical one), before any content.
void draw_column_rules(const MultiColumnFlowable& box, Canvas& canvas, RuleOrientation orientation, Pt x, Pt y, Pt w,
                       Pt h, const ColumnGeometry& g, const std::vector<ColumnPiece>& pieces);

}  // namespace quirewell::flowable
