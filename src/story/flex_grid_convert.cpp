// Flex and grid container conversion. Every child (the children of a display: contents child in its place) becomes
// one entry; flex entries are ordered by `order` and then by source position (::before first, ::after last);
// grid entries are placed into cells (explicit lines and spans clamped to the implicit grid CSS allows, named
// areas, auto-placement in row or column flow, dense packing) and become one item per cell.

#include "story/flex_grid_convert.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "flowable/container_flowable.h"
#include "flowable/expanded_width_flowable.h"
#include "flowable/flex_flowable.h"
#include "flowable/overlay_flowable.h"
#include "flowable/spacer.h"
#include "story/box_style.h"
#include "story/grid_tracks.h"
#include "story/limits.h"

namespace quirewell::story {

namespace {

using core::CssLength;
using core::Pt;
using flowable::FlexFlowable;
using flowable::FlexItem;
using flowable::FlowablePtr;
using flowable::GridBreadth;
using flowable::GridTrack;
using style::ComputedStyle;
using style::Display;

// The lines of the implicit grid CSS allows; no line number or span reaches past them.
constexpr std::int64_t kLineLimit = kGridLineLimit;
// Every cell of the grid is one item (a Spacer when empty), so rows reached by explicit lines and spans are
// also limited by the cells they would make: at most this many cells past the items themselves.
constexpr std::int64_t kGridCellLimit = 100'000;

struct Entry {
    std::optional<CssLength> basis;
    FlowablePtr flowable;
    std::int64_t sort_major = 0;
    std::uint32_t source_key = 0;
    float grow = 0.0f;
    float shrink = 1.0f;
    std::uint8_t align_self = flowable::kAlignAuto;
    std::uint8_t justify_self = flowable::kAlignAuto;
    std::int32_t z_index = 0;
    // Grid only.
    std::uint32_t cell = 0;
    std::uint32_t column_span = 1;
    std::uint32_t row_span = 1;
};

constexpr float kPercentEpsilon = std::numeric_limits<float>::epsilon();  // 2^-23

bool auto_like(const CssLength& l) {
    return l.is<CssLength::Auto>() || l.is<CssLength::Inherit>() || l.is<CssLength::Initial>();
}

std::uint8_t self_code(style::AlignSelf a) {
    return a == style::AlignSelf::Auto ? flowable::kAlignAuto : std::uint8_t(std::uint8_t(a) - 1);
}

// All items of one child as one flowable: the only one, or a container around several.
FlowablePtr one_flowable(std::vector<StoryItem> items, const ComputedStyle& style) {
    std::vector<FlowablePtr> flowables = items_to_flowables(std::move(items), std::nullopt, false, true, false);
    if (flowables.empty()) return nullptr;
    if (flowables.size() == 1) return std::move(flowables.front());
    auto box = std::make_unique<flowable::ContainerFlowable>(std::move(flowables), style.font_size,
                                                             style.root_font_size);
    box->visible = style.visibility == core::Visibility::Visible;
    return box;
}

// An entry from the items of one source; nothing when they give no flowable.
std::optional<Entry> make_entry(std::vector<StoryItem> items, const ComputedStyle& container, std::uint32_t key) {
    if (items.empty()) return std::nullopt;
    Entry e;
    e.grow = 0.0f;
    e.shrink = items.front().flex_shrink();
    std::int32_t order = items.front().order;
    for (const StoryItem& item : items) {
        e.grow = std::max(e.grow, item.flex_grow() > 0.0f ? item.flex_grow() : 0.0f);
        if (!std::isnan(item.flex_shrink()) && (std::isnan(e.shrink) || item.flex_shrink() > e.shrink))
            e.shrink = item.flex_shrink();
        order = std::min(order, item.order);
        if (!e.basis && item.flex_basis() && !auto_like(*item.flex_basis())) e.basis = item.flex_basis();
    }
    e.sort_major = order;
    e.source_key = key;
    e.flowable = one_flowable(std::move(items), container);
    if (!e.flowable) return std::nullopt;
    e.z_index = e.flowable->z_index();
    return e;
}

std::uint32_t child_key(std::uint32_t child_index) {
    const std::uint64_t key = (std::uint64_t(child_index) + 1) * 1024;
    return key >= 4294967295u ? 4294967295u : std::uint32_t(key);
}

struct ItemSizing {
    float grow = 0.0f;
    std::optional<CssLength> basis;
};

// How an item in column `column` is sized by its track: fr tracks grow by their factor from the item's definite
// basis or the track's minimum length, fixed tracks give their length, content-sized tracks their content
// keyword, all-auto tracks grow equally from the item's basis; a column past the track list takes the equal share
// of the width.
ItemSizing track_item_sizing(const std::vector<GridTrack>& tracks, std::uint32_t column,
                             const std::optional<CssLength>& item_basis, const std::optional<CssLength>& equal_share) {
    const bool inside = column < tracks.size();
    const GridTrackSize size = grid_track_at(tracks, column, inside ? std::nullopt : equal_share, item_basis);
    if (inside && size.flex > 0.0f && tracks[column].max.kind == GridBreadth::Kind::Fr) {
        if (item_basis && !auto_like(*item_basis)) return {size.flex, item_basis};
        return {size.flex, size.length};
    }
    return {size.flex, size.length};
}

// calc((100% - gap * (columns - 1)) / columns), `gap` being the gap between the grid's physical columns.
std::optional<CssLength> equal_column_share(const CssLength& gap, std::uint32_t columns) {
    if (columns <= 1) return CssLength::percent(1.0f);
    core::CalcLength calc;
    calc.percent = 1.0f / float(columns);
    const float k = -float(columns - 1) / float(columns);
    if (const auto* a = gap.get_if<CssLength::Absolute>()) {
        calc.abs = core::pt_from_f32(core::pt_to_f32(a->value) * k);
    } else if (const auto* e = gap.get_if<CssLength::Em>()) {
        calc.em = e->value * k;
    } else if (const auto* r = gap.get_if<CssLength::Rem>()) {
        calc.rem = r->value * k;
    } else if (const auto* p = gap.get_if<CssLength::Percent>()) {
        calc.percent += p->value * k;
    }
    return CssLength(CssLength::Calc{calc});
}

// ---- Grid tracks and placement ----

GridBreadth breadth_of(const style::GridTrackBreadth& b) {
    GridBreadth out;
    switch (b.kind) {
        case style::GridTrackBreadth::Kind::Auto: out.kind = GridBreadth::Kind::Auto; break;
        case style::GridTrackBreadth::Kind::Length: out.kind = GridBreadth::Kind::Length; break;
        case style::GridTrackBreadth::Kind::Flex: out.kind = GridBreadth::Kind::Fr; break;
        case style::GridTrackBreadth::Kind::MinContent: out.kind = GridBreadth::Kind::MinContent; break;
        case style::GridTrackBreadth::Kind::MaxContent: out.kind = GridBreadth::Kind::MaxContent; break;
        case style::GridTrackBreadth::Kind::FitContent: out.kind = GridBreadth::Kind::FitContent; break;
    }
    out.fr = b.flex;
    out.length = b.length;
    return out;
}

GridTrack track_of(const style::GridTrackSize& t) { return GridTrack{breadth_of(t.min), breadth_of(t.max)}; }

// The column tracks: the template with repeat(auto-fill | auto-fit, …) expanded for the container's definite
// width. A width that depends on the containing block is not known here: the tracks are then counted for the
// 612 pt of a letter page, and `width_pending` tells that layout may count them again for the real width.
struct ColumnTemplate {
    std::vector<style::GridTrackSize> tracks;
    bool width_pending = false;
};

ColumnTemplate column_template(const ComputedStyle& s, std::uint32_t element_children) {
    if (auto expanded = expand_auto_repeat_columns(s, element_children)) return {std::move(*expanded), false};
    const auto& repeat = s.rare().grid_template_columns_repeat;
    if (!repeat || repeat->tracks.empty()) return {s.rare().grid_template_columns, false};
    ComputedStyle assumed = s;
    assumed.width = CssLength::absolute(Pt::from_int(612));
    if (auto expanded = expand_auto_repeat_columns(assumed, element_children)) return {std::move(*expanded), true};
    return {s.rare().grid_template_columns, false};
}

// The auto-fill pattern for layout to count against the real width: each track with the length that counts it
// and the grow and basis its items take.
std::shared_ptr<const flowable::GridAutoFill> deferred_auto_fill(const ComputedStyle& s, std::size_t item_count) {
    const auto& repeat = s.rare().grid_template_columns_repeat;
    flowable::GridAutoFill fill;
    for (const style::GridTrackSize& t : repeat->tracks) {
        fill.pattern.push_back(track_of(t));
        if (t.min.kind == style::GridTrackBreadth::Kind::Length) {
            fill.pattern_lengths.push_back(t.min.length);
        } else if (t.max.kind == style::GridTrackBreadth::Kind::Length) {
            fill.pattern_lengths.push_back(t.max.length);
        } else {
            return nullptr;
        }
    }
    for (std::uint32_t c = 0; c < fill.pattern.size(); ++c) {
        const ItemSizing sizing = track_item_sizing(fill.pattern, c, std::nullopt, std::nullopt);
        fill.grow.push_back(sizing.grow);
        fill.basis.push_back(sizing.basis);
    }
    fill.auto_fit = repeat->mode == 1;
    fill.item_count = std::uint32_t(std::min<std::size_t>(item_count, UINT32_MAX));
    for (const auto& t : s.rare().grid_template_rows) fill.template_rows.push_back(track_of(t));
    for (const auto& t : s.rare().grid_auto_rows) fill.auto_rows.push_back(track_of(t));
    return std::make_shared<const flowable::GridAutoFill>(std::move(fill));
}

// Cells taken so far, as a set of cell indices; auto-placement walks from a cursor.
struct Occupancy {
    std::uint32_t columns = 1;
    std::unordered_set<std::uint64_t> taken;
    std::uint64_t cursor = 0;
    std::uint64_t largest = 0;

    bool free(std::uint64_t row, std::uint64_t col, std::uint64_t rows, std::uint64_t cols) const {
        if (col + cols > columns) return false;
        for (std::uint64_t r = row; r < row + rows; ++r)
            for (std::uint64_t c = col; c < col + cols; ++c)
                if (taken.count(r * columns + c)) return false;
        return true;
    }
    void take(std::uint64_t row, std::uint64_t col, std::uint64_t rows, std::uint64_t cols) {
        for (std::uint64_t r = row; r < row + rows; ++r)
            for (std::uint64_t c = col; c < col + cols; ++c) {
                taken.insert(r * columns + c);
                largest = std::max(largest, r * columns + c);
            }
    }
};

// Places an item: explicit positions where given, else the first free area from the cursor (from the start
// when dense). Returns the cell of its top-left corner.
std::uint64_t place(Occupancy& occ, const GridAxisSpan& col, const GridAxisSpan& row, bool dense) {
    const std::uint64_t cols = std::min<std::uint64_t>(std::uint64_t(col.span), occ.columns);
    const std::uint64_t rows = std::uint64_t(row.span);
    if (col.start && row.start) {
        const std::uint64_t c = std::min<std::uint64_t>(std::uint64_t(*col.start), occ.columns - cols);
        occ.take(std::uint64_t(*row.start), c, rows, cols);
        return std::uint64_t(*row.start) * occ.columns + c;
    }
    if (row.start) {
        const std::uint64_t r = std::uint64_t(*row.start);
        for (std::uint64_t c = 0; c + cols <= occ.columns; ++c) {
            if (occ.free(r, c, rows, cols)) {
                occ.take(r, c, rows, cols);
                return r * occ.columns + c;
            }
        }
        occ.take(r, 0, rows, cols);
        return r * occ.columns;
    }
    std::uint64_t pos = dense ? 0 : occ.cursor;
    if (col.start) {
        const std::uint64_t c = std::min<std::uint64_t>(std::uint64_t(*col.start), occ.columns - cols);
        std::uint64_t r = pos / occ.columns + (pos % occ.columns > c ? 1 : 0);
        while (!occ.free(r, c, rows, cols)) ++r;
        occ.take(r, c, rows, cols);
        if (!dense) occ.cursor = r * occ.columns + c + cols;
        return r * occ.columns + c;
    }
    for (;; ++pos) {
        const std::uint64_t r = pos / occ.columns;
        const std::uint64_t c = pos % occ.columns;
        if (occ.free(r, c, rows, cols)) {
            occ.take(r, c, rows, cols);
            if (!dense) occ.cursor = pos + cols;
            return pos;
        }
    }
}

std::uint32_t clamp_cell(std::uint64_t cell) { return std::uint32_t(std::min<std::uint64_t>(cell, UINT32_MAX)); }

// Row flow: items with both lines explicit first, then the others from a cursor moving along the rows (from the
// start for each item when dense). Out-of-flow items take cells of their own, neither taking nor avoiding the
// in-flow items' cells. Sets each entry's cell; returns the largest cell taken.
std::uint64_t place_in_row_flow(std::vector<Entry>& entries, const std::vector<std::size_t>& order,
                                const std::vector<GridAxisSpan>& col_spans, std::vector<GridAxisSpan>& row_spans,
                                std::uint32_t columns, bool dense) {
    const std::int64_t row_limit = std::max<std::int64_t>(1, kGridCellLimit / std::int64_t(columns));
    for (GridAxisSpan& r : row_spans) {
        r.span = std::min(r.span, row_limit);
        if (r.start) r.start = std::min(*r.start, row_limit - 1);
    }
    Occupancy occ;
    occ.columns = columns;
    std::vector<std::uint8_t> done(entries.size(), 0);
    for (std::size_t i : order) {
        if (col_spans[i].start && row_spans[i].start) {
            entries[i].cell = clamp_cell(place(occ, col_spans[i], row_spans[i], dense));
            done[i] = 1;
        }
    }
    for (std::size_t i : order) {
        if (done[i]) continue;
        if (entries[i].flowable->is_out_of_flow()) {
            Occupancy own;
            own.columns = columns;
            entries[i].cell = clamp_cell(place(own, col_spans[i], row_spans[i], false));
            continue;
        }
        entries[i].cell = clamp_cell(place(occ, col_spans[i], row_spans[i], dense));
    }
    return occ.largest;
}

// Column flow is row flow with the axes exchanged: `rows` plays the fixed column count, and the columns grow
// as the cursor moves down each column and on to the next. The transposed cells are mapped back to the grid's
// row-major cells once the column count is known (raised in `columns`). Returns the largest cell taken.
std::uint64_t place_in_column_flow(std::vector<Entry>& entries, const std::vector<std::size_t>& order,
                                   std::vector<GridAxisSpan>& col_spans, std::vector<GridAxisSpan>& row_spans,
                                   std::uint32_t rows, std::uint32_t& columns, bool dense) {
    const std::int64_t col_limit =
        std::max<std::int64_t>(1, std::min<std::int64_t>(kLineLimit, kGridCellLimit / std::int64_t(rows)));
    for (GridAxisSpan& c : col_spans) {
        c.span = std::min(c.span, col_limit);
        if (c.start) c.start = std::min(*c.start, col_limit - 1);
    }
    for (GridAxisSpan& r : row_spans) r.span = std::min<std::int64_t>(r.span, rows);
    std::vector<std::uint64_t> transposed(entries.size(), 0);
    Occupancy occ;
    occ.columns = rows;
    std::vector<std::uint8_t> done(entries.size(), 0);
    for (std::size_t i : order) {
        if (col_spans[i].start && row_spans[i].start) {
            transposed[i] = place(occ, row_spans[i], col_spans[i], dense);
            done[i] = 1;
        }
    }
    for (std::size_t i : order) {
        if (done[i]) continue;
        if (entries[i].flowable->is_out_of_flow()) {
            Occupancy own;
            own.columns = rows;
            transposed[i] = place(own, row_spans[i], col_spans[i], false);
            continue;
        }
        transposed[i] = place(occ, row_spans[i], col_spans[i], dense);
    }
    std::uint64_t wanted = columns;
    for (std::size_t i = 0; i < entries.size(); ++i)
        wanted = std::max<std::uint64_t>(wanted, transposed[i] / rows + std::uint64_t(col_spans[i].span));
    columns = std::uint32_t(std::min<std::uint64_t>(wanted, std::uint64_t(col_limit)));
    auto to_cell = [&](std::uint64_t t) {
        const std::uint64_t col = std::min<std::uint64_t>(t / rows, columns - 1);
        return (t % rows) * columns + col;
    };
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i].cell = clamp_cell(to_cell(transposed[i]));
    std::uint64_t largest = 0;
    for (const std::uint64_t t : occ.taken) largest = std::max(largest, to_cell(t));
    return largest;
}

// A grid in a vertical writing mode, placed on its own axes, turned onto the page's: its rows stand side by
// side (the first at the block start, on the right in vertical-rl, where the container's main_reversed puts it)
// and its columns are stacked down the page. Cell (row r, column c) of a grid with C columns becomes cell
// c x R + r of a grid with R columns, R being the rows the items reach (at least `explicit_rows`, which stand on
// the page even when empty), and each entry's column and row spans change places. `columns` becomes R; returns
// the last cell of the transposed grid.
std::uint64_t transpose_to_vertical(std::vector<Entry>& entries, std::vector<GridAxisSpan>& col_spans,
                                    std::vector<GridAxisSpan>& row_spans, std::uint32_t& columns, std::uint64_t largest,
                                    std::uint64_t explicit_rows) {
    const std::uint64_t c_count = std::max<std::uint32_t>(columns, 1);
    // Empty explicit rows make cells here (they are columns on the page), so they are held to the cell limit.
    const std::uint64_t cap = std::max<std::uint64_t>(1, std::uint64_t(kGridCellLimit) / c_count);
    std::uint64_t rows = std::max<std::uint64_t>(largest / c_count + 1, std::min(explicit_rows, cap));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::uint64_t reach =
            entries[i].cell / c_count + std::uint64_t(std::max<std::int64_t>(row_spans[i].span, 1));
        rows = std::max(rows, std::min(reach, 2 * cap));
    }
    rows = std::min<std::uint64_t>(rows, std::uint64_t(kLineLimit));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::uint64_t r = std::min<std::uint64_t>(entries[i].cell / c_count, rows - 1);
        const std::uint64_t c = entries[i].cell % c_count;
        entries[i].cell = clamp_cell(c * rows + r);
        std::swap(col_spans[i], row_spans[i]);
    }
    columns = std::uint32_t(rows);
    return rows * c_count - 1;
}

bool percent_free(const CssLength& l) {
    if (l.is<CssLength::Percent>()) return false;
    if (const auto* c = l.get_if<CssLength::Calc>()) return std::fabs(c->value.percent) <= kPercentEpsilon;
    return true;
}

// The width of a vertical grid whose width is automatic: in a vertical writing mode the width is the grid's
// block size, which follows its content, the tracks standing side by side and the gaps between them. Known here
// only when every such track has a length that needs no containing block; absent otherwise (the grid then takes
// the width its parent offers) and for other box sizings, whose padding and borders count in the width.
std::optional<Pt> vertical_grid_width(const ComputedStyle& style, const std::vector<GridTrack>& tracks,
                                      const CssLength& gap) {
    if (!auto_like(style.width) || style.box_sizing != style::BoxSizing::ContentBox || tracks.empty())
        return std::nullopt;
    if (!percent_free(gap)) return std::nullopt;
    Pt sum;
    for (const GridTrack& t : tracks) {
        const std::optional<CssLength> fixed = t.max_length();
        if (!fixed || !percent_free(*fixed)) return std::nullopt;
        sum = core::pt_add(
            sum, core::pt_max(Pt{}, core::resolve_length(*fixed, Pt{}, style.font_size, style.root_font_size)));
    }
    const Pt g = core::pt_max(Pt{}, core::resolve_length(gap, Pt{}, style.font_size, style.root_font_size));
    return core::pt_add(sum, core::pt_from_milli(core::Int128(g.thousandths()) * core::Int128(tracks.size() - 1)));
}

std::unique_ptr<FlexFlowable> build_flex_box(const ComputedStyle& style, std::vector<Entry> entries,
                                             std::vector<std::shared_ptr<const ComputedStyle>> entry_styles,
                                             std::uint32_t element_children);

std::vector<Entry> clone_entries(const std::vector<Entry>& entries) {
    std::vector<Entry> out;
    out.reserve(entries.size());
    for (const Entry& e : entries) {
        Entry copy;
        copy.basis = e.basis;
        copy.flowable = e.flowable->clone_box();
        copy.sort_major = e.sort_major;
        copy.source_key = e.source_key;
        copy.grow = e.grow;
        copy.shrink = e.shrink;
        copy.align_self = e.align_self;
        copy.justify_self = e.justify_self;
        copy.z_index = e.z_index;
        copy.cell = e.cell;
        copy.column_span = e.column_span;
        copy.row_span = e.row_span;
        out.push_back(std::move(copy));
    }
    return out;
}

// A grid with repeat(auto-fill | auto-fit, …) columns, a width its containing block gives and items placed by
// their lines or spans: it keeps the container's style and its entries, and converts them again for each width
// layout offers, the width standing in for the container's.
class PlacedAutoFillGrid final : public flowable::GridRebuilder {
public:
    PlacedAutoFillGrid(const ComputedStyle& style, const std::vector<Entry>& entries,
                       std::vector<std::shared_ptr<const ComputedStyle>> entry_styles, std::uint32_t element_children)
        : style_(style),
          entries_(clone_entries(entries)),
          entry_styles_(std::move(entry_styles)),
          element_children_(element_children) {}

    std::unique_ptr<FlexFlowable> grid_for(Pt avail_w) const override {
        ComputedStyle sized = style_;
        sized.width = CssLength::absolute(core::pt_max(Pt{}, avail_w));
        return build_flex_box(sized, clone_entries(entries_), entry_styles_, element_children_);
    }

private:
    ComputedStyle style_;
    std::vector<Entry> entries_;
    std::vector<std::shared_ptr<const ComputedStyle>> entry_styles_;
    std::uint32_t element_children_;
};

// The flex box of a container from its entries (in source order, ::before first and ::after last) and the
// styles of the element children among them (null for the others).
std::unique_ptr<FlexFlowable> build_flex_box(const ComputedStyle& style, std::vector<Entry> entries,
                                             std::vector<std::shared_ptr<const ComputedStyle>> entry_styles,
                                             std::uint32_t element_children) {
    const bool grid = style.display == Display::Grid || style.display == Display::InlineGrid;
    const bool vertical = style.writing_mode != core::WritingMode::HorizontalTb;
    const bool rtl = style.direction == core::Direction::Rtl;
    const bool rl_blocks =
        style.writing_mode == core::WritingMode::VerticalRl || style.writing_mode == core::WritingMode::SidewaysRl;
    bool is_column = false;
    bool main_reversed = false;
    bool cross_reversed = false;
    const style::FlexDirection dir = style.flex_direction;
    if (grid) {
        main_reversed = vertical ? rl_blocks : rtl;
        cross_reversed = vertical && rtl;
    } else if (!vertical) {
        is_column = dir == style::FlexDirection::Column || dir == style::FlexDirection::ColumnReverse;
        if (dir == style::FlexDirection::Row) main_reversed = rtl;
        if (dir == style::FlexDirection::RowReverse) main_reversed = !rtl;
        if (dir == style::FlexDirection::ColumnReverse) main_reversed = true;
        cross_reversed = is_column && rtl;
    } else {
        is_column = dir == style::FlexDirection::Row || dir == style::FlexDirection::RowReverse;
        if (dir == style::FlexDirection::Row) main_reversed = rtl;
        if (dir == style::FlexDirection::RowReverse) main_reversed = !rtl;
        if (dir == style::FlexDirection::Column) main_reversed = rl_blocks;
        if (dir == style::FlexDirection::ColumnReverse) main_reversed = !rl_blocks;
        cross_reversed = is_column ? rl_blocks : rtl;
    }

    std::vector<FlexItem> items;
    std::vector<std::int32_t> paint_orders;
    std::uint32_t columns = 1;
    std::vector<GridTrack> column_tracks;
    std::vector<GridTrack> row_tracks;
    std::shared_ptr<const flowable::GridAutoFill> auto_fill;
    if (!grid) {
        std::vector<std::size_t> order(entries.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            if (entries[a].sort_major != entries[b].sort_major) return entries[a].sort_major < entries[b].sort_major;
            return entries[a].source_key < entries[b].source_key;
        });
        items.reserve(entries.size());
        for (std::size_t i : order) {
            Entry& e = entries[i];
            FlexItem item;
            item.basis = e.basis;
            item.child = flowable::FlowableBox(std::move(e.flowable));
            item.grow = e.grow;
            item.shrink = e.shrink;
            item.align_self = e.align_self;
            items.push_back(std::move(item));
            paint_orders.push_back(e.z_index);
        }
    } else {
        // In a vertical writing mode the grid's columns run down the page; their repeat(auto-fill) would count
        // against a height, so the template is taken as written.
        ColumnTemplate column_template_info = vertical ? ColumnTemplate{style.rare().grid_template_columns, false}
                                                       : column_template(style, element_children);
        const std::vector<style::GridTrackSize>& templ = column_template_info.tracks;
        // Rows stand side by side in a vertical writing mode: their repeat(auto-fill) counts against a definite
        // width (the grid's block size; without one the pattern is taken once).
        std::optional<std::vector<style::GridTrackSize>> expanded_rows;
        if (vertical) expanded_rows = expand_auto_repeat_tracks(style, element_children, GridAxis::Rows);
        const std::vector<style::GridTrackSize>& template_rows =
            expanded_rows ? *expanded_rows : style.rare().grid_template_rows;
        const std::vector<style::GridTrackSize>& auto_cols = style.rare().grid_auto_columns;
        std::int64_t explicit_cols = std::int64_t(templ.size());
        for (const auto& row : style.rare().grid_template_areas)
            explicit_cols = std::max<std::int64_t>(explicit_cols, std::int64_t(row.size()));
        // The columns: the explicit ones, widened for items placed past them (within the line limit).
        std::int64_t wanted = std::max<std::int64_t>(explicit_cols, 1);
        std::vector<GridAxisSpan> col_spans(entries.size()), row_spans(entries.size());
        const std::int64_t explicit_rows =
            std::max<std::int64_t>(std::int64_t(template_rows.size()),
                                   std::int64_t(style.rare().grid_template_areas.size()));
        const auto column_names =
            grid_axis_line_names(style.rare().grid_template_columns_line_names, style.rare().grid_template_areas,
                                 GridAxis::Columns, std::uint32_t(std::min<std::int64_t>(explicit_cols, kLineLimit)));
        const auto row_names =
            grid_axis_line_names(style.rare().grid_template_rows_line_names, style.rare().grid_template_areas,
                                 GridAxis::Rows, std::uint32_t(std::min<std::int64_t>(explicit_rows, kLineLimit)));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (!entry_styles[i]) continue;
            const ComputedStyle& cs = *entry_styles[i];
            col_spans[i] = resolve_grid_axis(cs.rare().grid_column_start_line, cs.rare().grid_column_end_line,
                                             explicit_cols, column_names);
            row_spans[i] =
                resolve_grid_axis(cs.rare().grid_row_start_line, cs.rare().grid_row_end_line, explicit_rows, row_names);
            const std::int64_t end = col_spans[i].start.value_or(0) + col_spans[i].span;
            wanted = std::max(wanted, std::min<std::int64_t>(end, kLineLimit));
        }
        columns = std::uint32_t(wanted);
        const bool dense = (style.grid_auto_flow & 2) != 0;
        // Items placed with explicit rows and columns first, then the others in order-modified document order.
        std::vector<std::size_t> order(entries.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return entries[a].sort_major < entries[b].sort_major;
        });
        // Cells all auto-placed one by one in row flow lie in order from the first, whatever the column count:
        // such a grid can count its auto-fill columns again at layout, for the width it really gets.
        if (column_template_info.width_pending && !vertical && (style.grid_auto_flow & 1) == 0 &&
            style.rare().grid_template_areas.empty()) {
            bool in_order = true;
            for (std::size_t i = 0; i < entries.size() && in_order; ++i) {
                in_order = !col_spans[i].start && !row_spans[i].start && col_spans[i].span == 1 &&
                           row_spans[i].span == 1 && !entries[i].flowable->is_out_of_flow();
            }
            if (in_order) auto_fill = deferred_auto_fill(style, entries.size());
        }
        // Items that name their lines or span cells land where the column count puts them: such a grid is
        // converted again, from copies of its entries, for the width it gets at layout.
        if (column_template_info.width_pending && !auto_fill) {
            flowable::GridAutoFill fill;
            fill.rebuild = std::make_shared<const PlacedAutoFillGrid>(style, entries, entry_styles, element_children);
            auto_fill = std::make_shared<const flowable::GridAutoFill>(std::move(fill));
        }
        std::uint64_t largest = 0;
        if ((style.grid_auto_flow & 1) == 0) {
            largest = place_in_row_flow(entries, order, col_spans, row_spans, columns, dense);
        } else {
            // Column flow: the rows are fixed and auto-placed items fill them column by column, adding columns.
            // Without row tracks or areas that is one row, as CSS has it (not the rows row flow would make).
            const std::uint64_t r = style.grid_rows.value_or(0);
            const std::uint32_t rows = std::uint32_t(std::clamp<std::uint64_t>(
                std::max<std::uint64_t>(r, style.rare().grid_template_areas.size()), 1, std::uint64_t(kLineLimit)));
            largest = place_in_column_flow(entries, order, col_spans, row_spans, rows, columns, dense);
        }
        // The tracks that stand side by side on the page (the engine's column tracks) and those stacked down it.
        const std::vector<style::GridTrackSize>* across = &templ;
        const std::vector<style::GridTrackSize>* across_auto = &auto_cols;
        const std::vector<style::GridTrackSize>* down = &template_rows;
        const std::vector<style::GridTrackSize>* down_auto = &style.rare().grid_auto_rows;
        if (vertical) {
            largest = transpose_to_vertical(entries, col_spans, row_spans, columns, largest,
                                            std::uint64_t(std::max<std::int64_t>(explicit_rows, 1)));
            std::swap(across, down);
            std::swap(across_auto, down_auto);
        }
        for (std::uint32_t c = 0; c < columns; ++c) {
            if (c < across->size()) {
                column_tracks.push_back(track_of((*across)[c]));
            } else if (!across_auto->empty()) {
                column_tracks.push_back(track_of((*across_auto)[(c - across->size()) % across_auto->size()]));
            } else {
                column_tracks.push_back(GridTrack::auto_track());
            }
        }
        // Spans, and each entry's share of its column.
        const std::optional<CssLength> equal_share = equal_column_share(vertical ? style.row_gap : style.gap, columns);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            Entry& e = entries[i];
            const std::uint32_t cs = std::uint32_t(std::min<std::int64_t>(col_spans[i].span, columns));
            const std::uint32_t rs = std::uint32_t(row_spans[i].span);
            e.column_span = cs;
            e.row_span = rs;
            if (entry_styles[i] && (cs > 1 || rs > 1)) {
                // The item is drawn over the cells it spans: the grid's layout hands it the per-column share of
                // the spanned columns' widths and the gaps between them, which the multiplier turns back into the
                // whole, and the height of the spanned rows and their gaps.
                e.flowable = std::make_unique<flowable::ExpandedWidthFlowable>(
                    std::move(e.flowable), Pt{}, Pt{}, std::int32_t(std::min<std::uint32_t>(cs, INT32_MAX)), cs, rs);
            }
            const ItemSizing sizing = track_item_sizing(column_tracks, e.cell % columns, e.basis, equal_share);
            e.grow = sizing.grow;
            e.basis = sizing.basis;
            e.shrink = 0.0f;
        }
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            if (a.cell != b.cell) return a.cell < b.cell;
            return a.source_key < b.source_key;
        });
        for (const Entry& e : entries) largest = std::max<std::uint64_t>(largest, e.cell);
        const std::uint64_t cells = std::uint64_t(columns) * (largest / columns + 1);
        std::size_t next = 0;
        items.reserve(std::size_t(cells));
        for (std::uint64_t cell = 0; cell < cells; ++cell) {
            std::size_t end = next;
            while (end < entries.size() && entries[end].cell == cell) ++end;
            FlexItem item;
            if (end == next) {
                item.child = flowable::FlowableBox(std::make_unique<flowable::Spacer>(Pt{}, flowable::BreakProperties{}));
                const ItemSizing sizing =
                    track_item_sizing(column_tracks, std::uint32_t(cell % columns), std::nullopt, equal_share);
                item.grow = sizing.grow;
                item.basis = sizing.basis;
                paint_orders.push_back(0);
            } else {
                Entry& first = entries[next];
                item.basis = first.basis;
                item.grow = first.grow;
                item.shrink = first.shrink;
                item.align_self = first.align_self;
                item.justify_self = first.justify_self;
                if (end - next == 1) {
                    item.child = flowable::FlowableBox(std::move(first.flowable));
                    paint_orders.push_back(first.z_index);
                } else {
                    std::vector<flowable::OverlayLayer> layers;
                    for (std::size_t k = next; k < end; ++k)
                        layers.push_back(flowable::OverlayLayer{std::move(entries[k].flowable), entries[k].z_index});
                    item.child = flowable::FlowableBox(std::make_unique<flowable::OverlayFlowable>(std::move(layers)));
                    paint_orders.push_back(0);
                }
            }
            items.push_back(std::move(item));
            next = end;
        }
        const std::vector<style::GridTrackSize>& rows = *down;
        const std::vector<style::GridTrackSize>& auto_rows = *down_auto;
        for (const auto& t : rows) row_tracks.push_back(track_of(t));
        const std::uint64_t row_count = cells / columns;
        while (!auto_rows.empty() && row_tracks.size() < row_count)
            row_tracks.push_back(track_of(auto_rows[(row_tracks.size() - rows.size()) % auto_rows.size()]));
    }

    const CssLength gap = vertical ? style.row_gap : style.gap;
    const bool multi_line = grid || style.flex_wrap != style::FlexWrap::NoWrap;
    // The constructor starts every item at the container's justify-items; a grid item's own justify-self is
    // put back after it.
    std::vector<std::uint8_t> justify_selfs;
    if (grid) {
        justify_selfs.reserve(items.size());
        for (const FlexItem& item : items) justify_selfs.push_back(item.justify_self);
    }
    auto flex = std::make_unique<FlexFlowable>(
        std::move(items), is_column, flowable::JustifyContent(std::uint8_t(style.justify_content)),
        flowable::AlignItems(std::uint8_t(style.align_items)), flowable::AlignContent(std::uint8_t(style.align_content)),
        gap, multi_line, style.font_size, style.root_font_size);
    for (std::size_t i = 0; i < flex->items.size() && i < paint_orders.size(); ++i)
        flex->items.mutable_at(i).paint_order = paint_orders[i];
    for (std::size_t i = 0; i < flex->items.size() && i < justify_selfs.size(); ++i)
        if (justify_selfs[i] != flowable::kAlignAuto) flex->items.mutable_at(i).justify_self = justify_selfs[i];
    flex->main_reversed = main_reversed;
    flex->cross_reversed = cross_reversed;
    flex->wrap_reverse = !grid && style.flex_wrap == style::FlexWrap::WrapReverse;
    flex->inline_level = style.display == Display::InlineFlex;
    flex->inline_grid = style.display == Display::InlineGrid;
    flex->vertical_gap = vertical ? style.gap : style.row_gap;
    flex->horizontal_gap = vertical ? style.row_gap : style.gap;
    flex->definite_height = !auto_like(style.height);
    flex->has_height_limits = !auto_like(style.min_height) || !auto_like(style.max_height);
    flex->justify_items = std::uint8_t(style.justify_items);
    if (grid) {
        flex->column_count = columns;
        flex->column_tracks = std::move(column_tracks);
        flex->row_tracks = std::move(row_tracks);
        flex->auto_fill = std::move(auto_fill);
    }
    flex->reset_cache();
    return flex;
}

}  // namespace

std::vector<StoryItem> convert_flex_grid_container(const ComputedStyle& style, std::vector<FlexChildItems> children,
                                                   std::vector<StoryItem> before, std::vector<StoryItem> after,
                                                   std::string element_label) {
    const bool grid = style.display == Display::Grid || style.display == Display::InlineGrid;
    const bool vertical = style.writing_mode != core::WritingMode::HorizontalTb;
    std::vector<Entry> entries;
    entries.reserve(children.size() + 2);
    std::vector<std::shared_ptr<const ComputedStyle>> entry_styles;  // grid placement reads the child's lines
    auto push = [&](std::optional<Entry> e, std::shared_ptr<const ComputedStyle> s) {
        if (!e) return;
        entries.push_back(std::move(*e));
        entry_styles.push_back(std::move(s));
    };
    push(make_entry(std::move(before), style, 0), nullptr);
    for (FlexChildItems& child : children) {
        const std::uint32_t key = child_key(child.child_index);
        std::optional<Entry> e = make_entry(std::move(child.items), style, key);
        if (e && child.style) {
            e->align_self = self_code(child.style->align_self);
            e->justify_self = self_code(child.style->justify_self);
            e->z_index = child.style->z_index;
        }
        push(std::move(e), child.style);
    }
    push(make_entry(std::move(after), style, 4294967295u), nullptr);

    std::uint32_t element_children = 0;
    for (const FlexChildItems& child : children) element_children += child.style ? 1 : 0;
    std::unique_ptr<FlexFlowable> flex =
        build_flex_box(style, std::move(entries), std::move(entry_styles), element_children);
    if (!element_label.empty()) flex->element_label = std::make_shared<const std::string>(std::move(element_label));

    std::optional<Pt> vertical_width;
    if (grid && vertical) vertical_width = vertical_grid_width(style, flex->column_tracks, flex->horizontal_gap);

    std::vector<StoryItem> content;
    content.push_back(StoryItem::block(std::move(flex)));
    if (vertical_width) {
        ComputedStyle sized = style;
        sized.width = CssLength::absolute(*vertical_width);
        return wrap_block_box_item(std::move(content), sized, std::nullopt);
    }
    return wrap_block_box_item(std::move(content), style, std::nullopt);
}

}  // namespace quirewell::story
