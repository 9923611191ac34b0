// The flex container record: construction, the shared one-entry layout cache, wrap, the intrinsic widths, the
// footnotes of its items and the copies its parents ask for.

#include "flowable/flex_flowable.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "flowable/container_flowable_internal.h"
#include "flowable/debug_trace.h"
#include "flowable/flex_internal.h"
#include "flowable/layout_span.h"

namespace quirewell::flowable {

static_assert(kind_matches_table<FlexFlowable>());

using namespace flex_detail;

namespace flex_detail {

// The render reads the switch once; layout never reads the environment (another thread may change it).
bool split_debug_on() { return debug_traces().split; }

void write_flex_trace(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    write_debug_trace(line);
}

std::string debug_pt(Pt length) {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, length.raw()).ptr;
    return "Pt(I32F32(" + std::string(buffer, end) + "))";
}

std::string debug_size(Size size) {
    return "Size { width: " + debug_pt(size.width) + ", height: " + debug_pt(size.height) + " }";
}

std::string debug_pt_list(const std::vector<Pt>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out += ", ";
        out += debug_pt(list[i]);
    }
    return out + "]";
}

}  // namespace flex_detail

namespace {

float factor(float f) { return f > 0.0f ? f : 0.0f; }  // negative and NaN factors count 0

// Whether the memo's sums stand for this container's rows: a grid cut at whole rows, laid out in rows.
bool memo_applies(const FlexFlowable& flex) {
    return flex.row_memo && flex.is_grid() && flex.multi_line && !flex.main_axis_vertical && !flex.auto_fill &&
           flex.row_memo_head <= 1 && flex.row_memo_line + (flex.row_memo_head > 0 ? 0 : 1) <= flex.row_memo->line_count;
}

// The items of the container's first row.
std::vector<std::uint32_t> head_row_items(const FlexFlowable& flex) {
    const std::uint32_t columns = std::max<std::uint32_t>(flex.column_count.value_or(1), 1);
    std::vector<std::uint32_t> row;
    for (std::uint32_t i = 0; i < columns && i < flex.items.size(); ++i) row.push_back(i);
    return row;
}

// The height of the container's own first row, as the layout of all its rows sizes it (its track's length, else
// its tallest item), and whether its track is auto.
std::pair<Pt, bool> head_row_height(const FlexFlowable& flex, const std::vector<std::uint32_t>& row, Pt avail_w,
                                    Pt avail_h) {
    const std::uint64_t r = flex.first_row;
    if (r < flex.row_tracks.size()) {
        if (std::optional<CssLength> fixed = flex.row_tracks[r].max_length())
            return {core::pt_max(Pt{}, core::resolve_length(*fixed, avail_h, flex.font_size, flex.root_font_size)),
                    false};
        if (!flex.row_tracks[r].all_auto()) {
            static const std::optional<std::vector<Pt>> none;
            return {core::pt_max(flex_layout_line(flex, row, avail_w, avail_h, &none).cross_size,
                                 grid_row_minimum(flex, flex.row_tracks[r], flex.definite_height ? avail_h : kUnboundedHeight)),
                    false};
        }
    }
    static const std::optional<std::vector<Pt>> none;
    return {flex_layout_line(flex, row, avail_w, avail_h, &none).cross_size, true};
}

// The wrap height of `flex` from its memo: its rows' heights and gaps (snapped as the layout snaps a grid of auto
// rows), or the available height of a grid of definite height, plus a page for every forced break between its
// rows; absent when the memo does not know the size.
std::optional<Pt> memo_height(const FlexFlowable& flex, Pt avail_w, Pt avail_h) {
    GridRowMemo& memo = *flex.row_memo;
    const std::uint32_t first = flex.row_memo_line;
    const std::uint32_t head = flex.row_memo_head;
    std::uint32_t breaks = memo.breaks_from[first];
    std::vector<std::uint32_t> head_row;
    if (head > 0) {
        // The container's own first row, and a forced break between it and the memo's rows.
        head_row = head_row_items(flex);
        if (first < memo.line_count && !head_row.empty() && head_row.back() + 1u < flex.items.size()) {
            std::vector<std::uint32_t> next;
            const std::uint32_t columns = std::max<std::uint32_t>(flex.column_count.value_or(1), 1);
            for (std::uint32_t i = head_row.back() + 1; i < flex.items.size() && next.size() < columns; ++i) next.push_back(i);
            if (flex_rows_force_break(flex, head_row, next)) ++breaks;
        }
    }
    // A grid of definite height laid out against a definite height is that high, whatever its rows.
    if (flex.definite_height && flex_definite(avail_h)) return forced_break_pages(avail_h, avail_h, breaks);
    const std::int64_t kw = layout_key(avail_w);
    const std::int64_t kh = layout_key(avail_h);
    const std::uint32_t rows = head + memo.line_count - first;
    const std::optional<Pt> known = grid_memo_sum(memo, kw, kh, first);
    if (!known) return std::nullopt;
    Pt sum = *known;
    bool auto_tracks = first >= memo.auto_tracks_from;
    if (head > 0) {
        const auto [height, auto_track] = head_row_height(flex, head_row, avail_w, avail_h);
        sum = core::pt_add(sum, height);
        auto_tracks = auto_tracks && auto_track;
    }
    Pt height = rows > 1 ? core::pt_add(sum, times(flex_vertical_gap(flex, avail_h), rows - 1)) : sum;
    if (auto_tracks) height = snap_to_css_pixel(height);
    return forced_break_pages(height, avail_h, breaks);
}

// Stores the row heights of a layout of all of `flex`'s rows as sums from every row on.
void memo_store(const FlexFlowable& flex, const FlexLayout& layout) {
    grid_memo_store(*flex.row_memo, flex.row_memo_line, flex.row_memo_head, layout);
}

}  // namespace

namespace flex_detail {

Pt forced_break_pages(Pt height, Pt avail_h, std::uint32_t breaks) {
    if (breaks == 0) return height;
    const Pt page = avail_h >= kUnboundedHeight ? Pt::from_int(792) : avail_h < Pt::from_int(1) ? Pt::from_int(1)
                                                                                                : avail_h;
    return core::pt_add(height, times(page, breaks));
}

std::optional<Pt> memo_entries_sum(std::mutex& mutex, const std::vector<GridRowMemo::Entry>& entries,
                                   std::int64_t key_width, std::int64_t key_height, std::uint32_t first) {
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const GridRowMemo::Entry& e) {
        return e.key_width == key_width && e.key_height == key_height && e.first_line <= first;
    });
    if (it == entries.end() || first - it->first_line >= it->height_from.size()) return std::nullopt;
    return it->height_from[first - it->first_line];
}

void memo_entries_store(std::mutex& mutex, std::vector<GridRowMemo::Entry>& entries, GridRowMemo::Entry entry) {
    std::lock_guard<std::mutex> lock(mutex);
    for (GridRowMemo::Entry& e : entries) {
        if (e.key_width == entry.key_width && e.key_height == entry.key_height) {
            if (e.first_line > entry.first_line) e = std::move(entry);
            return;
        }
    }
    if (entries.size() >= 4) entries.erase(entries.begin());
    entries.push_back(std::move(entry));
}

std::optional<Pt> grid_memo_sum(GridRowMemo& memo, std::int64_t key_width, std::int64_t key_height,
                                std::uint32_t first) {
    return memo_entries_sum(memo.mutex, memo.entries, key_width, key_height, first);
}

void grid_memo_store(GridRowMemo& memo, std::uint32_t first, std::uint32_t head, const FlexLayout& layout) {
    if (first > memo.line_count || layout.rows.size() != std::size_t(head) + (memo.line_count - first)) return;
    GridRowMemo::Entry entry;
    entry.key_width = layout.key_width;
    entry.key_height = layout.key_height;
    entry.first_line = first;
    const std::size_t n = layout.rows.size() - head;
    entry.height_from.assign(n + 1, Pt{});
    for (std::size_t k = n; k-- > 0;)
        entry.height_from[k] = core::pt_add(entry.height_from[k + 1], layout.rows[head + k].row_height);
    memo_entries_store(memo.mutex, memo.entries, std::move(entry));
}

}  // namespace flex_detail

FlexFlowable::FlexFlowable(SharedList<FlexItem> items_in, bool main_axis_vertical_in, JustifyContent justify,
                           AlignItems align, AlignContent content, CssLength gap, bool multi_line_in, Pt font_size_in,
                           Pt root_font_size_in)
    : vertical_gap(gap),
      horizontal_gap(gap),
      font_size(font_size_in),
      root_font_size(root_font_size_in),
      items(std::move(items_in)),
      layout_cache(std::make_shared<FlexLayoutCache>()),
      main_axis_vertical(main_axis_vertical_in),
      multi_line(multi_line_in),
      align_items(std::uint8_t(align)),
      justify_content(std::uint8_t(justify)),
      align_content(std::uint8_t(content)) {
    for (FlexItem& item : items.owned()) {
        item.grow = factor(item.grow);
        item.shrink = factor(item.shrink);
        item.paint_order = 0;
        item.justify_self = kAlignAuto;
    }
}

// Every field but the items and the caches, which a fragment must not share: a change of fields here must follow
// the class.
FlexFlowable::FlexFlowable(const FlexFlowable& source, SharedList<FlexItem> items_in)
    : FlowableKind<FlexFlowable>(source),
      vertical_gap(source.vertical_gap),
      horizontal_gap(source.horizontal_gap),
      column_count(source.column_count),
      font_size(source.font_size),
      root_font_size(source.root_font_size),
      items(std::move(items_in)),
      column_tracks(source.column_tracks),
      row_tracks(source.row_tracks),
      fixed_column_widths(source.fixed_column_widths),
      layout_cache(std::make_shared<FlexLayoutCache>()),
      first_row(source.first_row),
      main_axis_vertical(source.main_axis_vertical),
      main_reversed(source.main_reversed),
      cross_reversed(source.cross_reversed),
      multi_line(source.multi_line),
      wrap_reverse(source.wrap_reverse),
      definite_height(source.definite_height),
      has_height_limits(source.has_height_limits),
      inline_level(source.inline_level),
      inline_grid(source.inline_grid),
      align_items(source.align_items),
      justify_items(source.justify_items),
      justify_content(source.justify_content),
      align_content(source.align_content),
      auto_fill(source.auto_fill),
      frozen_row(source.frozen_row),
      element_label(source.element_label) {
    // A fragment holds the source's items or parts of them: none of them has a footnote when the source has none,
    // so the rest of a long container is not read item by item for footnotes on every page.
    if (std::optional<std::uint32_t> known = source.footnote_tally_.known(); known && *known == 0)
        footnote_tally_.set(0);
    footnote_index_ = source.footnote_index_;
}

std::unique_ptr<FlexFlowable> FlexFlowable::with_items(const FlexFlowable& source, SharedList<FlexItem> items) {
    return std::unique_ptr<FlexFlowable>(new FlexFlowable(source, std::move(items)));
}

FlexLayout FlexFlowable::layout_cached(Pt avail_w, Pt avail_h) const {
    const std::int64_t kw = layout_key(avail_w);
    const std::int64_t kh = layout_key(avail_h);
    {
        std::lock_guard<std::mutex> lock(layout_cache->mutex);
        if (layout_cache->layout && layout_cache->layout->key_width == kw && layout_cache->layout->key_height == kh)
            return *layout_cache->layout;
    }
    // Computed without the lock: two threads that miss together both compute, and the later store wins.
    FlexLayout fresh = flex_layout(*this, avail_w, avail_h, definite_height);
    {
        std::lock_guard<std::mutex> lock(layout_cache->mutex);
        layout_cache->layout = fresh;
    }
    return fresh;
}

Size FlexFlowable::wrap(Pt avail_w, Pt avail_h) const {
    if (auto_fill) return with_columns_for(avail_w)->wrap(avail_w, avail_h);
    const LayoutSpanStart start = start_layout_span();
    if (items.empty()) {
        record_layout_span(kSpanFlexWrap, start);
        return Size{};
    }
    const bool memo = memo_applies(*this) && !layout_trace_active();
    if (memo) {
        if (std::optional<Pt> height = memo_height(*this, avail_w, avail_h)) {
            record_layout_span(kSpanFlexWrap, start);
            return Size{avail_w, *height};
        }
    }
    // A column or a flex-wrap row against a definite height takes all of it, and the line memo of a rest knows the
    // height of what is left: neither needs the items laid out (drawing lays them out when it comes to them).
    if (!layout_trace_active()) {
        if (std::optional<Pt> height = flex_wrap_height_without_layout(*this, avail_w, avail_h)) {
            record_layout_span(kSpanFlexWrap, start);
            return Size{avail_w, *height};
        }
    }
    const FlexLayout layout = layout_cached(avail_w, avail_h);
    Pt height = layout.kind == FlexLayoutKind::RowLine ? layout.row_line.cross_size : layout.height;
    std::int64_t breaks = 0;
    if (line_memo) flex_line_memo_store(*this, layout, avail_h);
    if (main_axis_vertical && !multi_line) {
        breaks = flex_column_breaks(*this);
    } else if (!main_axis_vertical && multi_line) {
        if (memo && row_memo_head == 0) {
            breaks = row_memo->breaks_from[row_memo_line];
            if (!(definite_height && flex_definite(avail_h))) memo_store(*this, layout);
        } else {
            if (memo && !(definite_height && flex_definite(avail_h))) memo_store(*this, layout);
            breaks = flex_row_breaks(*this, avail_w);
        }
    }
    // A forced break inside the container pushes what follows to the next page: count a page for each.
    height = forced_break_pages(height, avail_h, std::uint32_t(std::min<std::int64_t>(breaks, UINT32_MAX)));
    if (layout_trace_active()) {
        if (layout.line_count) {
            record_layout_counts("layout.flex.counts", {{"items", std::uint64_t(items.size())},
                                                        {"lines", std::uint64_t(*layout.line_count)}});
        } else {
            record_layout_counts("layout.flex.counts", {{"items", std::uint64_t(items.size())}});
        }
    }
    record_layout_span(kSpanFlexWrap, start);
    return Size{avail_w, height};
}

std::shared_ptr<const FlexFlowable::FootnoteIndex> FlexFlowable::footnote_index() const {
    const std::shared_ptr<std::vector<FlexItem>>& store = items.store();
    if (!store) return nullptr;
    if (std::shared_ptr<const FootnoteIndex> kept = footnote_index_.get(); kept && kept->store.lock() == store)
        return kept;
    auto index = std::make_shared<FootnoteIndex>();
    index->store = store;
    // Counted, not collected: a single-line row moves its items into a new store on every page, and copying every
    // footnote of its items to see whether there are any would cost the page all the notes still ahead.
    for (std::size_t i = 0; i < store->size(); ++i) {
        if (child_footnote_count(*(*store)[i].child) > 0) index->positions.push_back(std::uint32_t(i));
    }
    footnote_index_.set(index);
    return index;
}

bool FlexFlowable::visit_footnote_items(const std::function<bool(const Flowable&)>& visit) const {
    if (std::optional<std::uint32_t> known = footnote_tally_.known(); known && *known == 0) return false;
    // The items of the list's own head (the pieces of cut items), then those of its run of the shared store that
    // hold footnotes, in item order.
    for (std::size_t i = 0; i < items.head_size(); ++i)
        if (visit(*items[i].child)) return true;
    if (const std::shared_ptr<const FootnoteIndex> index = footnote_index()) {
        const std::size_t first = items.store_first();
        const std::size_t end = first + items.store_count();
        const auto from = std::lower_bound(index->positions.begin(), index->positions.end(), first);
        for (auto at = from; at != index->positions.end() && *at < end; ++at)
            if (visit(*(*items.store())[*at].child)) return true;
    }
    return false;
}

FootnoteList FlexFlowable::footnotes() const {
    if (std::optional<std::uint32_t> known = footnote_tally_.known(); known && *known == 0) return {};
    FootnoteList out;
    visit_footnote_items([&out](const Flowable& child) {
        FootnoteList entries = child.footnotes();
        for (FootnoteEntry& e : entries) out.push_back(std::move(e));
        return false;
    });
    footnote_tally_.set(out.size());
    return out;
}

namespace {

// The memoised min-content (`max_content` false) or max-content width at `containing_w`, computed on a miss
// without the lock held.
OptionalPt memoised_intrinsic_width(const FlexFlowable& flex, Pt containing_w, bool max_content) {
    FlexLayoutCache& cache = *flex.layout_cache;
    const std::int64_t key = flex_detail::intrinsic_widths_ignore_containing_width(flex)
                                 ? flex_detail::kAnyContainingWidthKey
                                 : layout_key(containing_w);
    const std::uint8_t kind = max_content ? 1 : 0;
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        for (std::size_t i = 0; i < cache.intrinsic_count; ++i) {
            const FlexLayoutCache::IntrinsicEntry& e = cache.intrinsic[i];
            if (e.kind == kind && e.width_key == key) return e.has_answer ? OptionalPt(e.answer) : OptionalPt();
        }
    }
    const OptionalPt answer = flex_intrinsic_width(flex, containing_w, max_content);
    const FlexLayoutCache::IntrinsicEntry entry{key, answer.value_or(Pt{}), kind, answer.has_value()};
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (cache.intrinsic_count < FlexLayoutCache::kIntrinsicEntries) {
        cache.intrinsic[cache.intrinsic_count++] = entry;
    } else {
        cache.intrinsic[cache.intrinsic_next] = entry;
        cache.intrinsic_next = std::uint8_t((cache.intrinsic_next + 1) % FlexLayoutCache::kIntrinsicEntries);
    }
    return answer;
}

}  // namespace

OptionalPt FlexFlowable::min_content_width(Pt containing_w) const {
    if (auto_fill) return with_columns_for(containing_w)->min_content_width(containing_w);
    return memoised_intrinsic_width(*this, containing_w, false);
}

OptionalPt FlexFlowable::max_content_width(Pt containing_w) const {
    if (auto_fill) return with_columns_for(containing_w)->max_content_width(containing_w);
    return memoised_intrinsic_width(*this, containing_w, true);
}

OptionalPt FlexFlowable::natural_width() const {
    {
        std::lock_guard<std::mutex> lock(layout_cache->mutex);
        if (layout_cache->natural) return *layout_cache->natural;
    }
    const OptionalPt answer = natural_width_uncached();
    std::lock_guard<std::mutex> lock(layout_cache->mutex);
    layout_cache->natural = answer;
    return answer;
}

OptionalPt FlexFlowable::natural_width_uncached() const {
    // A grid sizes its tracks against the available width; a percentage gap refers to it.
    if (is_grid() || auto_fill || frozen_row) return std::nullopt;
    const auto fixed = [](const CssLength& l) {
        return l.is<CssLength::Absolute>() || l.is<CssLength::Em>() || l.is<CssLength::Rem>();
    };
    if (!fixed(horizontal_gap)) return std::nullopt;
    Pt largest;
    core::Int128 sum = 0;
    std::int64_t in_flow = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const FlexItem& item = items[i];
        if (item.child->is_out_of_flow()) continue;
        OptionalPt w;
        // A zero basis (flex: 1) shares out free space; the item's content still asks for its own width.
        const bool zero_basis = item.basis && item.basis->is<CssLength::Absolute>() &&
                                item.basis->get_if<CssLength::Absolute>()->value == Pt{};
        if (item.basis && !auto_like(*item.basis) && !zero_basis) {
            if (!fixed(*item.basis)) return std::nullopt;
            w = flex_resolve_basis(*this, std::uint32_t(i), *item.basis, Pt{});
        } else {
            w = item.child->natural_width();
        }
        if (!w) return std::nullopt;
        largest = pt_max(largest, *w);
        sum += pt_max(Pt{}, *w).thousandths();
        ++in_flow;
    }
    if (main_axis_vertical) return largest;
    if (in_flow > 1) sum += core::Int128(flex_horizontal_gap(*this, Pt{}).thousandths()) * (in_flow - 1);
    return core::pt_from_milli(sum);
}

FlowablePtr FlexFlowable::scaled_to_fit(Pt /*w*/, Pt h) const {
    if (!is_grid() || !definite_height || !multi_line || main_axis_vertical || !flex_definite(h)) return nullptr;
    auto copy = std::make_unique<FlexFlowable>(*this);
    copy->fitted_height = h;
    return copy;
}

GridRowSplitResult FlexFlowable::split_grid_row(Pt avail_w, Pt avail_h) const {
    SplitResult parts = split(avail_w, avail_h);
    if (!parts) return std::nullopt;
    return GridRowSplit{std::move(parts->fits), std::move(parts->rest), true};
}

FlowablePtr FlexFlowable::derived_copy_78() const {
    auto copy = std::make_unique<FlexFlowable>(*this);
    copy->definite_height = true;
    copy->reset_cache();  // the settled copies of an auto-fill grid carry the flag too
    return copy;
}

OptionalPt FlexFlowable::first_baseline(Pt avail_w) const {
    if (inline_grid && column_count && !main_axis_vertical && !items.empty()) {
        // The first row's baseline: that of its first item, which stands at the row's top.
        const FlexLayout layout = layout_cached(avail_w, kUnboundedHeight);
        if (layout.rows.empty() || layout.rows.front().item_indices.empty() || layout.rows.front().main_sizes.empty())
            return std::nullopt;
        const std::uint32_t first = layout.rows.front().item_indices.front();
        if (first >= items.size()) return std::nullopt;
        return items[first].child->first_baseline(layout.rows.front().main_sizes.front());
    }
    if (!inline_level || main_axis_vertical || column_count || items.empty() || wrap_reverse || cross_reversed)
        return std::nullopt;
    return items.front().child->first_baseline(avail_w);
}

}  // namespace quirewell::flowable
