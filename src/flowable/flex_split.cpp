// Splitting a flex container between frames: item by item in a single column, item by item at the same height
// in a single-line row, and line by line in a multi-line row (flex-wrap lines or grid rows), cutting inside the
// straddling line when a fixed row, a grid row or a lone item allows it. split never changes the container:
// every fragment is a new container over the items it keeps (shared with the source, never copied: see
// SharedList) or the parts of a cut item, with a fresh cache. A grid's rest fragments also share the heights of
// the rows still to come (GridRowMemo), so a page measures only the rows it shows. A grid of definite height that
// its box fitted to the box's height cuts its rows at the shares of that height they take (grid_fitted_rows.h).
// split_owned of a single-line row moves the items and the cut items' children into the fragments instead.

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/result.h"
#include "flowable/flex_flowable.h"
#include "flowable/flex_internal.h"
#include "flowable/footnote_measure.h"
#include "flowable/grid_fitted_rows.h"
#include "flowable/spacer.h"

namespace quirewell::flowable {

using core::pt_add;
using core::pt_max;
using core::pt_sub;
using namespace flex_detail;

namespace {

// ---- Fragment builders ----

// The source's items are not copied: a fragment of a tall container is made on every page, and shares the items
// it keeps with the source (SharedList).
std::unique_ptr<FlexFlowable> make_fragment(const FlexFlowable& source, SharedList<FlexItem> items) {
    return FlexFlowable::with_items(source, std::move(items));
}

using ItemList = SharedList<FlexItem>;
using TrackList = SharedList<GridTrack>;

void clone_items(std::vector<FlexItem>& out, const ItemList& items, std::size_t first, std::size_t end) {
    end = std::min(end, items.size());
    if (first >= end) return;
    out.reserve(out.size() + (end - first));
    out.insert(out.end(), items.begin() + std::ptrdiff_t(first), items.begin() + std::ptrdiff_t(end));  // the copy shares the item's child
}

FlexItem part_item(const FlexItem& from, FlowablePtr part, bool keep_basis) {
    FlexItem item;
    item.basis = keep_basis ? from.basis : std::nullopt;
    item.child = SharedFlowableBox(std::move(part));
    item.grow = from.grow;
    item.shrink = from.shrink;
    item.paint_order = from.paint_order;
    item.align_self = from.align_self;
    item.justify_self = from.justify_self;
    return item;
}

TrackList track_slice(const TrackList& tracks, std::uint64_t first, std::uint64_t end) {
    first = std::min<std::uint64_t>(first, tracks.size());
    end = std::min<std::uint64_t>(std::max(end, first), tracks.size());
    return tracks.slice(std::size_t(first), std::size_t(end));
}

SplitParts fragment_pair(std::unique_ptr<FlexFlowable> first, std::unique_ptr<FlexFlowable> rest) {
    first->first_row = 0;
    rest->first_row = 0;
    return SplitParts{std::move(first), std::move(rest)};
}

// A cut inside a fixed row (or inside the n fixed rows one item spans): the parts take lengths `a` and `b`.
SplitResult split_fixed_row(const FlexFlowable& flex, Pt avail_w, std::uint32_t item_index, std::size_t line,
                            std::uint32_t n, FlowablePtr first_part, FlowablePtr second_part, Pt a, Pt b) {
    if (!(a > Pt{}) || !(b > Pt{}) || item_index >= flex.items.size()) return std::nullopt;
    const FlexItem& item = flex.items[item_index];
    if (n >= 2 && item_align(flex, item) == std::uint8_t(AlignItems::Stretch) && item.child->has_auto_height()) {
        const OptionalMargins m = item.child->margins(avail_w);
        if (!m || (m->top && m->bottom)) {
            const Pt used = pt_add(first_part->wrap(avail_w, a).height, second_part->wrap(avail_w, b).height);
            const Pt extra = pt_sub(pt_add(a, b), used);
            if (extra > Pt{}) {
                first_part = first_part->with_length_override(extra);
                second_part = second_part->with_length_override(extra);
            }
        }
    }
    std::vector<FlexItem> first_items;
    clone_items(first_items, flex.items, 0, item_index);
    first_items.push_back(part_item(item, std::move(first_part), true));
    std::vector<FlexItem> head;
    head.push_back(part_item(item, std::move(second_part), true));
    auto first = make_fragment(flex, std::move(first_items));
    auto rest = make_fragment(flex, ItemList::joined(std::move(head), flex.items, std::size_t(item_index) + n));
    first->row_tracks = track_slice(flex.row_tracks, flex.first_row, std::uint64_t(flex.first_row) + line);
    first->row_tracks.push_back(GridTrack::fixed(a));
    rest->row_tracks = TrackList::joined({GridTrack::fixed(b)}, flex.row_tracks,
                                         std::size_t(std::uint64_t(flex.first_row) + line + n));
    return fragment_pair(std::move(first), std::move(rest));
}

// A grid row whose items were each cut by their children: the first parts close the first fragment in a row of
// the remaining height, the second parts open the rest fragment.
SplitResult split_grid_row(const FlexFlowable& flex, Pt avail_w, const std::vector<std::uint32_t>& row,
                           std::size_t line, std::vector<FlowablePtr> firsts, std::vector<FlowablePtr> seconds,
                           const std::vector<Pt>& column_widths, Pt remaining) {
    if (row.empty() || firsts.size() != row.size() || seconds.size() != row.size() || !(remaining > Pt{}))
        return std::nullopt;
    for (std::size_t k = 1; k < row.size(); ++k)
        if (row[k] != row[k - 1] + 1) return std::nullopt;
    if (row.back() >= flex.items.size()) return std::nullopt;
    std::vector<FlexItem> first_items;
    clone_items(first_items, flex.items, 0, row.front());
    for (std::size_t k = 0; k < row.size(); ++k)
        first_items.push_back(part_item(flex.items[row[k]], std::move(firsts[k]), true));
    std::vector<FlexItem> rest_items;
    for (std::size_t k = 0; k < row.size(); ++k)
        rest_items.push_back(part_item(flex.items[row[k]], std::move(seconds[k]), true));
    auto first = make_fragment(flex, std::move(first_items));
    auto rest = make_fragment(flex, ItemList::joined(std::move(rest_items), flex.items, std::size_t(row.back()) + 1));
    first->row_tracks.clear();
    for (std::size_t k = 0; k < line; ++k) {
        const std::uint64_t r = std::uint64_t(flex.first_row) + k;
        first->row_tracks.push_back(r < flex.row_tracks.size() ? flex.row_tracks[r] : GridTrack::auto_track());
    }
    first->row_tracks.push_back(GridTrack::fixed(remaining));
    rest->row_tracks = TrackList::joined({GridTrack::auto_track()}, flex.row_tracks,
                                         std::size_t(std::uint64_t(flex.first_row) + line + 1));
    if (flex.column_count && *flex.column_count == column_widths.size()) {
        first->fixed_column_widths = column_widths;
        rest->fixed_column_widths = column_widths;
    }
    first->first_row = 0;
    rest->first_row = 0;
    if (split_debug_on()) {
        const Size a = first->wrap(avail_w, kUnboundedHeight);
        const Size b = rest->wrap(avail_w, kUnboundedHeight);
        const std::string text = "flex grid-row fragments first=" + debug_size(a) + " second=" + debug_size(b) +
                                 " first_tracks=" + std::to_string(first->row_tracks.size()) +
                                 " second_tracks=" + std::to_string(rest->row_tracks.size()) +
                                 " columns=" + debug_pt_list(column_widths) + "\n";
        write_flex_trace(text);
    }
    return SplitParts{std::move(first), std::move(rest)};
}

// ---- The three cuts ----

Pt split_gap(const FlexFlowable& flex, Pt avail_h) { return flex_vertical_gap(flex, avail_h); }

SplitResult column_cut(const FlexFlowable& flex, Pt avail_w, Pt avail_h) {
    if (flex.items.empty()) return std::nullopt;
    const Pt gap = split_gap(flex, avail_h);
    std::vector<FlexItem> first;
    std::vector<FlexItem> rest;
    ItemList rest_list;  // the rest's parts, then the items after them, shared
    const bool forcing = ForcedProgress::active();
    std::size_t rest_from = 0;
    std::uint32_t rest_head = 0;
    auto take_rest = [&](std::size_t from) {
        rest_from = from;
        rest_head = std::uint32_t(rest.size());
        rest_list = ItemList::joined(std::move(rest), flex.items, from);
    };
    Pt remaining = avail_h;
    FootnoteList fragment_notes;  // the footnotes of the items taken whole, in order
    const std::size_t n = flex.items.size();
    for (std::size_t i = 0; i < n; ++i) {
        const FlexItem& item = flex.items[i];
        const BreakProperties breaks = item.child->break_properties();
        if (is_forced_break(breaks.break_before) && !first.empty()) {
            take_rest(i);
            break;
        }
        const Size size = item.child->wrap(avail_w, remaining);
        // The footnotes an item calls are set in the same frame, so it is taken whole only when it fits together
        // with them. Only an item that fits by its height is asked: a taller one is cut by its own split, which
        // keeps its calls beside their footnotes, and reading every footnote of a long item on each of its pages
        // would cost the square of its length.
        Pt growth;
        FootnoteList combined;
        if (size.height <= remaining) {
            const FootnoteList own = item.child->footnotes();
            if (!own.empty()) growth = footnote_growth(fragment_notes, own, avail_w, combined);
        }
        if (pt_add(size.height, growth) > remaining) {
            SplitResult parts;
            {
                const ForcedProgress nested(forcing && first.empty());  // the first item only
                parts = item.child->split(avail_w, remaining);
            }
            if (parts) {
                first.push_back(part_item(item, std::move(parts->fits), false));
                rest.push_back(part_item(item, std::move(parts->rest), false));
                take_rest(i + 1);
            } else if (forcing && first.empty()) {
                // Nothing fits at the top of an empty frame: the item goes whole, overflowing, and the cut comes
                // after it. Moving the whole container instead would draw every item after it below the page.
                first.push_back(item);
                take_rest(i + 1);
            } else {
                take_rest(i);
            }
            break;
        }
        first.push_back(item);
        remaining = pt_max(Pt{}, pt_sub(remaining, pt_add(size.height, growth)));
        if (!combined.empty()) fragment_notes = std::move(combined);
        if (i + 1 < n) {
            if (is_forced_break(breaks.break_after)) {
                take_rest(i + 1);
                break;
            }
            remaining = pt_max(Pt{}, pt_sub(remaining, gap));
        }
    }
    if (first.empty() || rest_list.empty()) return std::nullopt;
    auto rest_fragment = make_fragment(flex, std::move(rest_list));
    // The rest measures and cuts what is left from the memo of the items after its own parts.
    flex_hand_on_column_memo(flex, *rest_fragment, rest_from, rest_head);
    return SplitParts{make_fragment(flex, std::move(first)), std::move(rest_fragment)};
}

// The child of item i cut at the size: with `owned` (the container's own items, given up by its owner) by the
// moving split, which leaves the child whole when it refuses and hollow when it cuts.
SplitResult cut_item_child(const FlexFlowable& flex, ItemList* owned, std::size_t i, Pt avail_w,
                           Pt avail_h) {
    if (owned == nullptr) return flex.items[i].child->split(avail_w, avail_h);
    FlowablePtr child = std::move(owned->mutable_at(i).child).release();
    SplitResult parts = split_taking(child, avail_w, avail_h);
    owned->mutable_at(i).child = SharedFlowableBox(std::move(child));
    return parts;
}

// The one item of a single-line row: its child's own cut, whether or not the item fits.
SplitResult single_item_cut(const FlexFlowable& flex, Pt avail_w, Pt avail_h, ItemList* owned) {
    const FlexItem& item = flex.items.front();
    SplitResult parts = cut_item_child(flex, owned, 0, avail_w, avail_h);
    if (!parts) return std::nullopt;
    std::vector<FlexItem> first;
    first.push_back(part_item(item, std::move(parts->fits), true));
    std::vector<FlexItem> rest;
    rest.push_back(part_item(item, std::move(parts->rest), true));
    return SplitParts{make_fragment(flex, std::move(first)), make_fragment(flex, std::move(rest))};
}

// The empty slot an item leaves in a fragment of a cut row: nothing to draw, the item's flex settings, and (from
// the fragment's frozen sizes) its width.
FlexItem empty_slot(const FlexItem& from) {
    return part_item(from, std::make_unique<Spacer>(Pt{}, BreakProperties{}), true);
}

// A single-line row taller than the space left, cut item by item at the same height: an item that fits goes
// whole into the first fragment and leaves an empty slot in the rest, a taller one is split by its child (its
// parts take its place in both), and one that cannot split moves to the rest, leaving an empty slot in the
// first. Both fragments keep the row's used widths, so every item stays where it was across the cut. Nothing
// when the row fits or when nothing of it can be placed here (the container then moves whole). One item keeps
// the cut of its child, asked whether or not the item fits. With `owned` (the container's own items, given up by
// its owner) the items move into the fragments and the cut items' children are split by the moving split, so a
// row cut on every page does not copy everything still to come each time; nothing is taken unless the cut
// succeeds (an item's split is only made where it cuts, and a cut always succeeds).
SplitResult row_cut_at(const FlexFlowable& flex, Pt avail_w, Pt avail_h, ItemList* owned) {
    const std::size_t n = flex.items.size();
    if (n == 0) return std::nullopt;
    if (n == 1) return single_item_cut(flex, avail_w, avail_h, owned);
    const FlexLayout layout = flex.layout_cached(avail_w, kUnboundedHeight);
    const FlexLineSizes& sizes = layout.row_line;
    if (layout.kind != FlexLayoutKind::RowLine || sizes.main_sizes.size() != n || sizes.item_sizes.size() != n ||
        sizes.inner_sizes.size() != n || sizes.with_extent.size() != n)
        return std::nullopt;
    if (!(sizes.cross_size > avail_h)) return std::nullopt;
    std::vector<FlexItem> first;
    std::vector<FlexItem> rest;
    first.reserve(n);
    rest.reserve(n);
    auto first_frozen = std::make_shared<FlexFrozenRow>();
    auto rest_frozen = std::make_shared<FlexFrozenRow>();
    first_frozen->key_width = layout_key(avail_w);
    rest_frozen->key_width = first_frozen->key_width;
    auto keep = [&](FlexFrozenRow& frozen, std::size_t i) {
        frozen.main_sizes.push_back(sizes.main_sizes[i]);
        frozen.inner_sizes.push_back(sizes.inner_sizes[i]);
        frozen.with_extent.push_back(sizes.with_extent[i]);
    };
    // Whole items are only copied or moved once the cut is known to succeed: a slot of `first` or `rest` holding
    // an empty child stands for item `whole_to_first[k]` or `whole_to_rest[k]` until then.
    std::vector<std::pair<std::size_t, std::size_t>> whole_to_first;  // (slot, item)
    std::vector<std::pair<std::size_t, std::size_t>> whole_to_rest;
    auto whole = [&](std::vector<FlexItem>& out, std::vector<std::pair<std::size_t, std::size_t>>& pending,
                     std::size_t i) {
        pending.emplace_back(out.size(), i);
        out.emplace_back();
    };
    bool placed = false;
    for (std::size_t i = 0; i < n; ++i) {
        const FlexItem& item = flex.items[i];
        if (item.child->is_out_of_flow()) {
            // Positioned out of the row: drawn once, with the first fragment.
            whole(first, whole_to_first, i);
            keep(*first_frozen, i);
            continue;
        }
        const Pt height = sizes.item_sizes[i].height;
        if (height <= avail_h) {
            whole(first, whole_to_first, i);
            rest.push_back(empty_slot(item));
            placed = placed || height > Pt{};
        } else {
            // Cut at the width the item is drawn at.
            const bool extent = flex_item_needs_extent(flex.items, std::uint32_t(i), sizes.item_sizes[i].width,
                                                       sizes.inner_sizes[i], avail_w);
            if (SplitResult parts = cut_item_child(flex, owned, i, extent ? sizes.main_sizes[i] : sizes.inner_sizes[i],
                                                   avail_h)) {
                first.push_back(part_item(item, std::move(parts->fits), true));
                rest.push_back(part_item(item, std::move(parts->rest), true));
                placed = true;
            } else {
                first.push_back(empty_slot(item));
                whole(rest, whole_to_rest, i);
            }
        }
        keep(*first_frozen, i);
        keep(*rest_frozen, i);
    }
    if (!placed) return std::nullopt;
    auto fill = [&](std::vector<FlexItem>& out, const std::vector<std::pair<std::size_t, std::size_t>>& pending) {
        for (const auto& [slot, i] : pending) {
            if (owned != nullptr) out[slot] = std::move(owned->mutable_at(i));
            else out[slot] = flex.items[i];  // the copy shares the item's child
        }
    };
    fill(first, whole_to_first);
    fill(rest, whole_to_rest);
    auto first_fragment = make_fragment(flex, std::move(first));
    auto rest_fragment = make_fragment(flex, std::move(rest));
    first_fragment->frozen_row = std::move(first_frozen);
    rest_fragment->frozen_row = std::move(rest_frozen);
    return SplitParts{std::move(first_fragment), std::move(rest_fragment)};
}

// How finely row_cut looks for the cut of a row that fits by its height but not beside its notes: the search
// halves the span between a cut that fits with its notes and one that does not down to this length.
constexpr Pt kNoteCutResolution = core::pt_from_milli(250);

// A single-line row cut so that the part placed fits together with the footnotes its items call. A row taller
// than the room is cut at the room (row_cut_at: a cut item's own split keeps its calls beside their notes). A
// row that fits by its height but not with its notes (its parent asks for a cut only then) is cut lower: at the
// highest cut whose first part and that part's notes fit the room, found by halving between the cut where the
// row and all its notes would fit and the row's height. The trial cuts copy only what fits in the room; the cut
// chosen is then made with `owned` when given.
SplitResult row_cut(const FlexFlowable& flex, Pt avail_w, Pt avail_h, ItemList* owned) {
    if (flex.items.size() < 2) return row_cut_at(flex, avail_w, avail_h, owned);
    const FlexLayout layout = flex.layout_cached(avail_w, kUnboundedHeight);
    const Pt cross = layout.row_line.cross_size;
    if (layout.kind != FlexLayoutKind::RowLine || cross > avail_h) return row_cut_at(flex, avail_w, avail_h, owned);
    const Pt all_notes = footnote_measure(flex.footnotes(), avail_w);
    if (!(pt_add(cross, all_notes) > avail_h) || !(avail_h > all_notes)) return std::nullopt;
    // A first part measures the height it was cut at (its cut items' parts fill it), and what it holds can reach
    // that far: the height and the part's notes must fit the room.
    auto fits_with_notes = [&](const SplitParts& parts, Pt cut) {
        return !(pt_add(cut, footnote_measure(parts.fits->footnotes(), avail_w)) > avail_h);
    };
    Pt low = pt_sub(avail_h, all_notes);  // fits with its notes whenever it cuts
    SplitResult best = row_cut_at(flex, avail_w, low, nullptr);
    if (!best) return std::nullopt;
    Pt high = cross;  // the whole row: does not fit with its notes
    while (pt_sub(high, low) > kNoteCutResolution) {
        const Pt mid = core::pt_from_milli(low.thousandths() + (high.thousandths() - low.thousandths()) / 2);
        SplitResult trial = row_cut_at(flex, avail_w, mid, nullptr);
        if (trial && fits_with_notes(*trial, mid)) {
            low = mid;
            best = std::move(trial);
        } else {
            high = mid;
        }
    }
    if (owned == nullptr) return best;
    return row_cut_at(flex, avail_w, low, owned);
}

bool flexible_column(const FlexFlowable& flex, std::size_t c) {
    if (c >= flex.column_tracks.size()) return false;
    const GridBreadth& max = flex.column_tracks[c].max;
    return max.kind == GridBreadth::Kind::Fr && std::isfinite(max.fr) && max.fr > 0.0f;
}

// The column widths every fragment of a split grid keeps: the stored ones, or those of the full row whose
// inflexible columns are widest.
std::optional<std::vector<Pt>> frozen_widths(const FlexFlowable& flex, const std::vector<std::vector<std::uint32_t>>& lines,
                                             Pt avail_w) {
    const std::uint32_t n = *flex.column_count;
    if (flex.fixed_column_widths) {
        if (flex.fixed_column_widths->size() == n) return flex.fixed_column_widths;
        return std::nullopt;
    }
    std::optional<std::vector<Pt>> best;
    Pt best_sum;
    const std::optional<std::vector<Pt>> columns = flex_grid_column_sizes(flex, avail_w);
    for (const std::vector<std::uint32_t>& line : lines) {
        if (line.size() != n) continue;
        FlexLineSizes sizes = flex_layout_line(flex, line, avail_w, kUnboundedHeight, &columns);
        Pt sum;
        for (std::size_t c = 0; c < n; ++c)
            if (!flexible_column(flex, c)) sum = pt_add(sum, sizes.main_sizes[c]);
        if (!best || sum > best_sum) {
            best = std::move(sizes.main_sizes);
            best_sum = sum;
        }
    }
    return best;
}

// Whether the rest fragments of `flex` cut at whole rows measure every row as `flex` does and as each other do:
// a grid whose items each fill one column, its column widths frozen by the cut. Reads every item once.
bool rows_measured_alike(const FlexFlowable& flex, const std::optional<std::vector<Pt>>& frozen) {
    if (!flex.column_count || !frozen || !flex.multi_line || flex.main_axis_vertical || flex.auto_fill) return false;
    return std::all_of(flex.items.begin(), flex.items.end(),
                       [](const FlexItem& item) { return item.child->grid_column_span() < 2; });
}

// A memo for the rows of `flex` (`lines`, every row of it): the forced breaks between them, where its row tracks
// turn all auto and whether items span rows, read once here for every fragment the memo is handed to.
std::shared_ptr<GridRowMemo> make_row_memo(const FlexFlowable& flex,
                                           const std::vector<std::vector<std::uint32_t>>& lines) {
    auto memo = std::make_shared<GridRowMemo>();
    const std::size_t n = lines.size();
    memo->line_count = std::uint32_t(n);
    memo->breaks_from.assign(n + 1, 0);
    for (std::size_t k = n; k-- > 0;)
        memo->breaks_from[k] = memo->breaks_from[k + 1] + (k + 1 < n && flex_rows_force_break(flex, lines[k], lines[k + 1]) ? 1 : 0);
    for (std::size_t r = flex.row_tracks.size(); r-- > flex.first_row;) {
        if (!flex.row_tracks[r].all_auto()) {
            memo->auto_tracks_from = std::uint32_t(r - flex.first_row + 1);
            break;
        }
    }
    memo->row_spans = std::any_of(flex.items.begin(), flex.items.end(),
                                  [](const FlexItem& item) { return item.child->grid_row_span() >= 2; });
    if (flex.definite_height) grid_memo_fit_sums(*memo, flex);
    return memo;
}

// Whether an item of the rows before row `line` spans rows past it (only the rows before it are read).
bool span_crosses(const FlexFlowable& flex, const std::vector<std::vector<std::uint32_t>>& made, std::size_t line) {
    for (std::size_t j = 0; j < line && j < made.size(); ++j)
        for (const std::uint32_t index : made[j])
            if (j + std::uint64_t(item_at(flex, index).child->grid_row_span()) > line) return true;
    return false;
}

// The rows of a grid, made as far as they are asked for: a cut looks only at the rows up to the one it falls in. So
// are the lines of a flex-wrap row whose line memo holds them at the width; other rows are partitioned whole.
class GridLines {
public:
    GridLines(const FlexFlowable& flex, Pt avail_w, bool lazy) : flex_(flex) {
        if (flex_row_memo_applies(flex, avail_w)) {
            memo_ = true;
            count_ = flex_row_memo_line_count(flex);
            return;
        }
        if (!lazy || !flex.column_count || !flex.multi_line) {
            lines_ = flex_partition_lines(flex, avail_w, kUnboundedHeight);
            count_ = lines_.size();
            return;
        }
        columns_ = std::max<std::uint32_t>(*flex.column_count, 1);
        count_ = (flex.items.size() + columns_ - 1) / columns_;
    }
    std::size_t size() const { return count_; }
    const std::vector<std::uint32_t>& operator[](std::size_t i) {
        while (lines_.size() <= i && lines_.size() < count_) {
            if (memo_) {
                lines_.push_back(flex_row_memo_line(flex_, lines_.size()));
                continue;
            }
            const std::uint32_t start = std::uint32_t(lines_.size()) * columns_;
            const std::uint32_t end = std::uint32_t(std::min<std::uint64_t>(std::uint64_t(start) + columns_,
                                                                            flex_.items.size()));
            std::vector<std::uint32_t> line;
            line.reserve(end - start);
            for (std::uint32_t k = start; k < end; ++k) line.push_back(k);
            lines_.push_back(std::move(line));
        }
        return lines_[i];
    }
    // Every row (made now when it was not yet).
    const std::vector<std::vector<std::uint32_t>>& all() {
        if (count_ > 0) (*this)[count_ - 1];
        return lines_;
    }
    // The rows made so far (all of them when the container is not cut lazily).
    const std::vector<std::vector<std::uint32_t>>& made() const { return lines_; }

private:
    const FlexFlowable& flex_;
    bool memo_ = false;  // the lines come from the row's line memo
    std::vector<std::vector<std::uint32_t>> lines_;
    std::size_t count_ = 0;
    std::uint32_t columns_ = 1;
};

// Whether the first item of a rest fragment of a flex-wrap row (the part of an item cut alone in its line) stays
// alone in its line, as the greedy partition puts it: the lines after it are then those of the row it came from.
bool head_stands_alone(const FlexFlowable& rest, Pt avail_w) {
    if (rest.items.size() < 2) return true;
    const Pt first = flex_line_partition_size(rest, 0, avail_w, kUnboundedHeight);
    const Pt second = flex_line_partition_size(rest, 1, avail_w, kUnboundedHeight);
    return pt_add(pt_add(first, flex_horizontal_gap(rest, avail_w)), second) > avail_w;
}

// Hands a flex-wrap row's line memo (made now from its lines, every line of it, when it holds none for the width)
// on to `rest`, a fragment whose items are `head` (0 or 1) parts of its own, a line alone, then the items of the
// row's lines from line `next` on.
void hand_on_line_memo(const FlexFlowable& flex, FlexFlowable& rest, Pt avail_w, GridLines& lines, std::size_t next,
                       std::uint32_t head) {
    if (flex.column_count || flex.main_axis_vertical) return;
    std::shared_ptr<FlexLineMemo> memo;
    std::uint64_t line = next;
    if (flex_row_memo_applies(flex, avail_w)) {
        if (next < flex.line_memo_head) return;
        memo = flex.line_memo;
        line = std::uint64_t(flex.line_memo_line) + (next - flex.line_memo_head);
    } else {
        memo = flex_make_row_line_memo(flex, lines.all(), avail_w);
    }
    if (!memo || line > memo->line_count || (head == 0 && line == memo->line_count)) return;
    if (head > 0 && !head_stands_alone(rest, avail_w)) return;
    rest.line_memo = std::move(memo);
    rest.line_memo_line = std::uint32_t(line);
    rest.line_memo_head = head;
}

SplitResult line_cut(const FlexFlowable& flex, Pt avail_w, Pt avail_h) {
    if (flex.items.empty()) return std::nullopt;
    // A fragment with a row memo holds items of one column each in frozen columns: its rows are made as the cut
    // reaches them, and the memo knows whether items span rows.
    const bool alike = flex.row_memo != nullptr && flex.fixed_column_widths.has_value();
    GridLines lines(flex, avail_w, alike);
    const bool grid = flex.column_count.has_value();
    std::optional<std::vector<Pt>> frozen;
    static const std::vector<std::vector<std::uint32_t>> no_lines;
    if (grid && *flex.column_count > 0)
        frozen = frozen_widths(flex, flex.fixed_column_widths ? no_lines : lines.all(), avail_w);
    const bool debug = split_debug_on();
    if (debug) {
        const std::string columns =
            flex.column_count ? "Some(" + std::to_string(*flex.column_count) + ")" : std::string("None");
        const std::string text = "flex row split items=" + std::to_string(flex.items.size()) +
                                 " lines=" + std::to_string(lines.size()) + " columns=" + columns + " avail=(" +
                                 debug_pt(avail_w) + "," + debug_pt(avail_h) +
                                 ") row_tracks=" + std::to_string(flex.row_tracks.size()) + "\n";
        write_flex_trace(text);
    }
    const Pt gap = split_gap(flex, avail_h);
    auto fixed_length = [&](std::size_t line) -> std::optional<Pt> {
        const std::uint64_t r = std::uint64_t(flex.first_row) + line;
        if (r >= flex.row_tracks.size()) return std::nullopt;
        std::optional<CssLength> length = flex.row_tracks[r].max_length();
        if (!length) return std::nullopt;
        return pt_max(Pt{}, core::resolve_length(*length, kUnboundedHeight, flex.font_size, flex.root_font_size));
    };
    // The rest keeps (or starts) the memo of its rows' heights, so the next page's fragment measures only the rows
    // it shows: the rest opens with `head` rows of its own (the second parts of a row cut in two), then row `next`
    // of this container. A cut inside the rows of a span hands none on: the rest sizes its rows without the span.
    auto hand_on_memo = [&](FlexFlowable& rest, std::size_t next, std::uint32_t head) {
        std::shared_ptr<GridRowMemo> memo = flex.row_memo;
        std::uint64_t line = next;
        if (memo) {
            line = std::uint64_t(flex.row_memo_line) + next - flex.row_memo_head;
        } else if (rows_measured_alike(flex, frozen)) {
            memo = make_row_memo(flex, lines.all());
        }
        if (!memo || line > memo->line_count) return;
        if (memo->row_spans && (head > 0 || span_crosses(flex, lines.made(), next))) return;
        rest.row_memo = std::move(memo);
        rest.row_memo_line = std::uint32_t(line);
        rest.row_memo_head = head;
    };
    // A grid fitted to its box: the heights of the rows placed so far, which the first fragment keeps.
    std::optional<GridFitShares> fit;
    std::vector<Pt> placed;
    auto keep_heights = [&](SplitResult pair, std::size_t rows) -> SplitResult {
        if (fit && pair && pair->fits && pair->fits->type_name() == FlexFlowable::kTypeName) {
            const std::ptrdiff_t kept = std::ptrdiff_t(std::min(rows, placed.size()));
            grid_freeze_rows(static_cast<FlexFlowable&>(*pair->fits),
                             std::vector<Pt>(placed.begin(), placed.begin() + kept));
        }
        return pair;
    };
    // The rest of a cut inside row `line`: its first row is its own.
    auto hand_on_after_row = [&](SplitResult pair, std::size_t line) -> SplitResult {
        if (pair && pair->rest && pair->rest->type_name() == FlexFlowable::kTypeName)
            hand_on_memo(static_cast<FlexFlowable&>(*pair->rest), line + 1, 1);
        return keep_heights(std::move(pair), line);
    };
    // The least height of row `line` when its track is not of one length (0 for none).
    auto row_least = [&](std::size_t line) -> Pt {
        const std::uint64_t r = std::uint64_t(flex.first_row) + line;
        return r < flex.row_tracks.size() ? grid_row_minimum(flex, flex.row_tracks[r], kUnboundedHeight) : Pt{};
    };
    // Cut before line i: whole lines on either side, each fragment with its slice of the row tracks.
    auto cut_before = [&](std::size_t i) -> SplitResult {
        if (i == 0) return std::nullopt;
        const std::size_t split_item = lines[i].front();
        auto first = make_fragment(flex, flex.items.slice(0, split_item));
        auto rest = make_fragment(flex, flex.items.slice(split_item, flex.items.size()));
        first->row_tracks = track_slice(flex.row_tracks, flex.first_row, std::uint64_t(flex.first_row) + i);
        rest->row_tracks = track_slice(flex.row_tracks, std::uint64_t(flex.first_row) + i, flex.row_tracks.size());
        if (frozen) {
            first->fixed_column_widths = frozen;
            rest->fixed_column_widths = frozen;
        }
        hand_on_memo(*rest, i, 0);
        hand_on_line_memo(flex, *rest, avail_w, lines, i, 0);
        return keep_heights(fragment_pair(std::move(first), std::move(rest)), i);
    };
    // A grid with items spanning rows sizes its rows before the cut is looked for, since a spanning item's
    // height is spread over the rows it covers, later ones included. Only the rows that can reach this frame
    // are sized: rows grow and never shrink, so once their own heights overflow the frame the cut lies among
    // them, and a run of rows that no item crosses at its end is sized the same alone as with all the others.
    // Frozen column widths replace what the items would ask for, so they need not be read.
    const std::optional<std::vector<Pt>> columns = grid && !flex_grid_columns_frozen(flex)
                                                       ? flex_grid_column_sizes(flex, avail_w)
                                                       : std::optional<std::vector<Pt>>();
    // A grid of definite height fitted to its box shares the height its rows leave free as the box's layout does.
    // A rest that reads a memo takes the heights of the rows still to come from it (the first rest of a grid
    // measures them once and leaves them there).
    if (grid && flex.fitted_height) {
        fit = grid_fit_shares(flex, avail_w, lines.size(), alike ? flex.row_memo.get() : nullptr, flex.row_memo_line,
                              flex.row_memo_head, &columns);
    }
    const Pt row_gap = fit ? fit->gap : gap;
    std::vector<FlexRowLine> span_rows;
    const bool row_spans = alike ? flex.row_memo->row_spans
                                 : grid && std::any_of(flex.items.begin(), flex.items.end(), [](const FlexItem& item) {
                                       return item.child->grid_row_span() >= 2;
                                   });
    if (grid && row_spans) {
        std::vector<std::uint8_t> fixed_rows;
        std::vector<Pt> minimums;
        Pt own_total;
        std::uint64_t reach = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            FlexLineSizes sizes = flex_layout_line(flex, lines[i], avail_w, kUnboundedHeight, &columns);
            const std::optional<Pt> fixed = fixed_length(i);
            const Pt least = fixed ? Pt{} : row_least(i);
            Pt own = fixed ? *fixed : least;
            for (std::size_t p = 0; p < lines[i].size(); ++p) {
                const Flowable& child = *item_at(flex, lines[i][p]).child;
                const std::uint32_t span = child.grid_row_span();
                reach = std::max<std::uint64_t>(reach, i + std::uint64_t(std::max<std::uint32_t>(span, 1)));
                if (!fixed && span < 2 && !child.is_spacer()) own = pt_max(own, sizes.item_sizes[p].height);
            }
            fixed_rows.push_back(fixed ? 1 : 0);
            minimums.push_back(least);
            span_rows.push_back(FlexRowLine{fixed ? *fixed : pt_max(sizes.cross_size, least), lines[i],
                                            std::move(sizes.main_sizes), std::move(sizes.inner_sizes),
                                            std::move(sizes.item_sizes)});
            own_total = pt_add(own_total, i > 0 ? pt_add(gap, own) : own);
            if (own_total > avail_h && reach <= i + 1) break;
        }
        grid_fit_spanning_items(flex, span_rows, fixed_rows, gap, &minimums);
    }
    Pt remaining = avail_h;
    FootnoteList fragment_notes;  // the footnotes of the lines placed whole, in order
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::uint32_t>& line = lines[i];
        if (i > 0 && flex_rows_force_break(flex, lines[i - 1], line)) return cut_before(i);
        const std::optional<Pt> fixed = fixed_length(i);
        const bool sized = i < span_rows.size();
        FlexLineSizes sizes;
        if (!sized) {
            sizes = flex_layout_line(flex, line, avail_w, kUnboundedHeight, &columns);
        } else {
            sizes.main_sizes = span_rows[i].main_sizes;
            sizes.inner_sizes = span_rows[i].inner_sizes;
            sizes.item_sizes = span_rows[i].item_sizes;
        }
        Pt height = fixed ? *fixed : sized ? span_rows[i].row_height : pt_max(sizes.cross_size, row_least(i));
        if (fit) height = pt_add(height, grid_fit_share(flex, *fit, i));
        if (debug) {
            std::string list = "[";
            for (std::size_t k = 0; k < line.size(); ++k) list += (k ? ", " : "") + std::to_string(line[k]);
            const std::string text = "flex row split line=" + std::to_string(i) + " items=" + list +
                                     "] height=" + debug_pt(height) + " remaining=" + debug_pt(remaining) + "\n";
            write_flex_trace(text);
        }
        // An item spanning fixed rows of a one-column grid, followed by its spacers.
        if (grid && *flex.column_count == 1 && line.size() == 1) {
            const std::uint32_t span = item_at(flex, line[0]).child->grid_row_span();
            if (span >= 2 && std::uint64_t(line[0]) + span <= flex.items.size()) {
                bool ok = true;
                Pt total;
                for (std::uint32_t k = 0; k < span && ok; ++k) {
                    if (k > 0 && !flex.items[line[0] + k].child->is_spacer()) ok = false;
                    const std::optional<Pt> f = fixed_length(i + k);
                    if (!f) ok = false;
                    else total = pt_add(total, *f);
                }
                if (ok) {
                    total = pt_add(total, times(gap, std::int64_t(span) - 1));
                    if (remaining > Pt{} && remaining < total) {
                        if (SplitResult parts = item_at(flex, line[0]).child->split_spanned_rows(avail_w, remaining))
                            return keep_heights(split_fixed_row(flex, avail_w, line[0], i, span, std::move(parts->fits),
                                                                std::move(parts->rest), remaining,
                                                                pt_sub(total, remaining)),
                                                i);
                    }
                }
            }
        }
        // A line that fits by its height stays only with room for the footnotes its items call below it. A lone
        // item of a flexible line is offered its own cut, which keeps its calls beside their notes; any other line
        // moves on. At the top of an empty frame the first line stays regardless, so the cut makes progress.
        if (height <= remaining) {
            FootnoteList combined;
            Pt growth;
            for (const std::uint32_t index : line) {
                const FootnoteList own = item_at(flex, index).child->footnotes();
                if (own.empty()) continue;
                const FootnoteList before = combined.empty() ? fragment_notes : std::move(combined);
                growth = pt_add(growth, footnote_growth(before, own, avail_w, combined));
            }
            if (!(pt_add(height, growth) > remaining) || (i == 0 && ForcedProgress::active())) {
                remaining = pt_max(Pt{}, pt_sub(pt_sub(remaining, pt_add(height, growth)), row_gap));
                if (fit) placed.push_back(height);
                if (!combined.empty()) fragment_notes = std::move(combined);
                continue;
            }
            if (grid || fixed || line.size() != 1) return cut_before(i);
        }
        // A line inside the rows of an item that began on an earlier line: the item cannot end at the cut, so
        // its rows move together, unless they begin the container (then nothing earlier could stay behind).
        if (!span_rows.empty()) {
            if (std::optional<std::size_t> start = grid_span_start_covering(flex, lines.made(), i); start && *start > 0)
                return cut_before(*start);
        }
        // The straddling line.
        if (grid && !fixed && line.size() >= 2 && remaining > Pt{}) {
            std::vector<FlowablePtr> firsts;
            std::vector<FlowablePtr> seconds;
            bool all = true;
            bool real_cut = false;
            const std::uint32_t columns = std::max<std::uint32_t>(*flex.column_count, 1);
            for (std::size_t p = 0; p < line.size() && all; ++p) {
                const FlexItem& item = item_at(flex, line[p]);
                Pt width;
                if (item.child->grid_column_span() >= 2) {
                    width = sizes.inner_sizes[p];
                } else if (frozen) {
                    width = (*frozen)[line[p] % columns];
                } else {
                    width = sizes.main_sizes[p];
                }
                if (debug) {
                    const std::string text = "flex grid-row fragment item=" + std::to_string(line[p]) +
                                             " width=" + debug_pt(width) + " basis=" + debug_pt(sizes.inner_sizes[p]) +
                                             " remaining=" + debug_pt(remaining) + "\n";
                    write_flex_trace(text);
                }
                GridRowSplitResult parts = item.child->split_grid_row(width, remaining);
                if (!parts) {
                    all = false;
                    break;
                }
                real_cut = real_cut || parts->flag;
                firsts.push_back(std::move(parts->fits));
                seconds.push_back(std::move(parts->rest));
            }
            if (all && real_cut) {
                const std::vector<Pt> widths = frozen ? *frozen : sizes.main_sizes;
                if (SplitResult pair = split_grid_row(flex, avail_w, line, i, std::move(firsts), std::move(seconds),
                                                      widths, remaining))
                    return hand_on_after_row(std::move(pair), i);
            }
        } else if (line.size() == 1 && remaining > Pt{}) {
            const FlexItem& item = item_at(flex, line[0]);
            SplitResult parts = item.child->split(avail_w, remaining);
            if (!parts && debug) {
                const std::string text = "flex row split unsplittable line=" + std::to_string(i) +
                                         " natural=" + debug_size(item.child->wrap(avail_w, kUnboundedHeight)) +
                                         " fixed_track=" + (fixed ? "true" : "false") + "\n";
                write_flex_trace(text);
            }
            if (fixed) {
                // An item that cannot split moves whole with its row: cloning it into both fragments would show
                // its content twice.
                if (parts)
                    return hand_on_after_row(split_fixed_row(flex, avail_w, line[0], i, 1, std::move(parts->fits),
                                                             std::move(parts->rest), remaining,
                                                             pt_sub(*fixed, remaining)),
                                             i);
            } else if (parts && grid) {
                std::vector<FlowablePtr> firsts;
                firsts.push_back(std::move(parts->fits));
                std::vector<FlowablePtr> seconds;
                seconds.push_back(std::move(parts->rest));
                const std::vector<Pt> widths = frozen ? *frozen : sizes.main_sizes;
                return hand_on_after_row(split_grid_row(flex, avail_w, line, i, std::move(firsts), std::move(seconds),
                                                        widths, remaining),
                                         i);
            } else if (parts && i == 0) {
                std::vector<FlexItem> first;
                first.push_back(part_item(item, std::move(parts->fits), true));
                std::vector<FlexItem> rest;
                rest.push_back(part_item(item, std::move(parts->rest), true));
                auto rest_fragment =
                    make_fragment(flex, ItemList::joined(std::move(rest), flex.items, std::size_t(line[0]) + 1));
                hand_on_line_memo(flex, *rest_fragment, avail_w, lines, 1, 1);
                return SplitParts{make_fragment(flex, std::move(first)), std::move(rest_fragment)};
            }
        }
        return cut_before(i);
    }
    return std::nullopt;
}

}  // namespace

SplitResult FlexFlowable::split(Pt avail_w, Pt avail_h) const {
    if (auto_fill) {
        const std::shared_ptr<const FlexFlowable> settled = with_columns_for(avail_w);
        if (!fitted_height) return settled->split(avail_w, avail_h);
        FlexFlowable fitted(*settled);  // the settled copy keeps the height its box fitted this grid to
        fitted.fitted_height = fitted_height;
        return fitted.split(avail_w, avail_h);
    }
    if (!(avail_h > Pt{})) return std::nullopt;
    if (main_axis_vertical) return multi_line ? std::nullopt : column_cut(*this, avail_w, avail_h);
    if (!multi_line) return row_cut(*this, avail_w, avail_h, nullptr);
    return line_cut(*this, avail_w, avail_h);
}

bool FlexFlowable::split_moves_items() const { return !auto_fill && !main_axis_vertical && !multi_line; }

SplitResult FlexFlowable::split_owned(Pt avail_w, Pt avail_h) && {
    if (!split_moves_items()) return split(avail_w, avail_h);
    if (!(avail_h > Pt{})) return std::nullopt;
    return row_cut(*this, avail_w, avail_h, &items);
}

}  // namespace quirewell::flowable
