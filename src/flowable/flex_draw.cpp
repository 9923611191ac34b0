// Drawing a flex container: its layout turned into one placement per item for each of the four layout kinds
// (the free space of a line going to auto margins or to justify-content, the lines spread by align-content,
// each item aligned across its line), the placements sorted into paint order, and each item drawn through the
// draw operation its placement calls for. The container draws nothing of its own: its box belongs to the block
// container around it.

#include <algorithm>
#include <cstdio>

#include "core/result.h"
#include "flowable/flex_flowable.h"
#include "flowable/flex_internal.h"
#include "flowable/layout_losses.h"
#include "flowable/layout_span.h"

namespace quirewell::flowable {

using core::pt_add;
using core::pt_div_int;
using core::pt_max;
using core::pt_sub;
using namespace flex_detail;

namespace {

// Where one item is drawn. x and y are the top left corner; width and height are what the draw
// call receives, which in the row kinds is the line's cross size and not the item's own height.
// item_index points into flex.items. When uses_extent is set, draw passes stretched along as an
// argument instead of choosing the draw call by it.
struct FlexPlacement {
    Pt x;
    Pt y;
    Pt width;
    Pt height;
    std::uint32_t item_index = 0;
    bool stretched = false;
    bool uses_extent = false;
};

// start_offset is the distance from the container's leading edge to the first item or line.
// spacing goes between neighbours and already contains the base gap, so a caller must not add the
// gap again.
struct Distribution {
    Pt start_offset;
    Pt spacing;
};

// (m + d/2) / d on non-negative thousandths.
Pt div_count(Pt length, std::size_t count) {
    // The count is capped because pt_div_int takes a 32-bit divisor. It must not be zero: the
    // callers test it first or pass a count plus one. With rounding to nearest, 200 thousandths
    // over 3 give 67 each, so the shares can add up to slightly more or less than the length.
    return pt_div_int(length, std::int32_t(std::min<std::size_t>(count, INT32_MAX)));
}

// Turns the free space along the main axis into a start offset and a spacing. With free 30, three
// items and a gap of 5, SpaceBetween gives offset 0 and spacing 20, SpaceAround 5 and 15,
// SpaceEvenly 7.5 and 12.5. With distribute false those three pack the items at the start. Callers
// come here only when no auto margin has claimed the free space.
Distribution justify(std::uint8_t code, Pt free, std::size_t count, Pt base_gap, bool distribute) {
    const Pt free_pos = pt_max(free, Pt{});
    switch (JustifyContent(code)) {
        case JustifyContent::FlexEnd:
            // The signed value is kept, so items that are too long for the container move out past
            // its leading edge and still end flush with the trailing one.
            return {free, base_gap};
        case JustifyContent::Center:
            // Negative free space is halved too, so overflowing content sticks out equally on both
            // sides; SafeCenter below clamps it and starts at the leading edge instead.
            return {half(free), base_gap};
        case JustifyContent::SafeCenter:
            return {half(free_pos), base_gap};
        case JustifyContent::SpaceBetween:
            // The count test keeps the divisor count - 1 from becoming zero for a single item and
            // from wrapping around for an empty list.
            if (count >= 2 && distribute) return {Pt{}, pt_add(base_gap, div_count(free_pos, count - 1))};
            return {Pt{}, base_gap};
        case JustifyContent::SpaceAround:
            if (count >= 1 && distribute) {
                const Pt per = div_count(free_pos, count);
                return {half(per), pt_add(base_gap, per)};
            }
            return {Pt{}, base_gap};
        case JustifyContent::SpaceEvenly:
            if (count >= 1 && distribute) {
                const Pt per = div_count(free_pos, count + 1);
                return {per, pt_add(base_gap, per)};
            }
            return {Pt{}, base_gap};
        default:
            return {Pt{}, base_gap};
    }
}

// The counterpart of justify for whole lines. Each case uses the clamped free space, so lines that
// overflow start at the container's edge even for FlexEnd and Center. Stretch lands in the default
// case: the lines are packed from the start with the plain gap, and place_column_lines widens them
// itself.
Distribution align_lines(std::uint8_t code, Pt free, std::size_t count, Pt base_gap) {
    const Pt free_pos = pt_max(free, Pt{});
    switch (AlignContent(code)) {
        case AlignContent::FlexEnd:
            return {free_pos, base_gap};
        case AlignContent::Center:
            return {half(free_pos), base_gap};
        case AlignContent::SpaceBetween:
            if (count >= 2) return {Pt{}, pt_add(base_gap, div_count(free_pos, count - 1))};
            return {Pt{}, base_gap};
        case AlignContent::SpaceAround:
            if (count >= 1) {
                const Pt per = div_count(free_pos, count);
                return {half(per), pt_add(base_gap, per)};
            }
            return {Pt{}, base_gap};
        case AlignContent::SpaceEvenly:
            if (count >= 1) {
                const Pt per = div_count(free_pos, count + 1);
                return {per, pt_add(base_gap, per)};
            }
            return {Pt{}, base_gap};
        default:
            return {Pt{}, base_gap};
    }
}

// Tells whether the items' grow factors add up to zero, which also holds for an empty list.
// Callers pass the result to justify as distribute, so a line with growing items gets no extra
// space between them from the space-sharing values.
bool no_grow(const FlexFlowable& flex, const std::vector<std::uint32_t>& indices) {
    // Negative zero is the neutral start of a float sum, and it still compares equal to 0.0f
    // below.
    float sum = -0.0f;
    for (std::uint32_t i : indices) sum += item_at(flex, i).grow;
    return indices.empty() || sum == 0.0f;
}

// Each flag alone flips the order of the lines; set together they cancel out, hence the
// inequality.
bool mirrored_lines(const FlexFlowable& flex) { return flex.cross_reversed != flex.wrap_reverse; }

// The width a grid item covers in its row: the widths of the `span` positions from `p` on (those after the item
// are the spacers of the cells it spans) and the spacing between them; one position's width below a span of 2.
Pt spanned_area(const FlexRowLine& row, std::size_t p, std::uint32_t span, Pt spacing) {
    const std::size_t n = row.main_sizes.size();
    // The span is cut at the last position of the row. With widths 100, 50, 50, spacing 10 and p =
    // 0, a span of 2 covers 100 + 10 + 50 = 160, and a span of 9 covers the same 220 as a span of
    // 3. p must be a valid position, since main_sizes[p] is read without a test.
    const std::size_t last = span >= 2 ? std::min<std::size_t>(n - 1, p + std::size_t(span) - 1) : p;
    Pt area = row.main_sizes[p];
    for (std::size_t q = p + 1; q <= last; ++q) area = pt_add(pt_add(area, spacing), row.main_sizes[q]);
    return area;
}

// ---- RowLine ----

void place_row_line(const FlexFlowable& flex, const FlexLineSizes& sizes, Pt x, Pt y, Pt w, Pt h_gap,
                    std::vector<FlexPlacement>& out) {
    const std::size_t n = flex.items.size();
    // The three arrays are indexed by item index, out-of-flow items included, so they must be as
    // long as the item list and not as the in-flow list.
    QW_CHECK(sizes.main_sizes.size() == n && sizes.inner_sizes.size() == n && sizes.item_sizes.size() == n);
    std::vector<std::uint32_t> in_flow;
    in_flow.reserve(4);
    for (std::uint32_t i = 0; i < n; ++i)
        if (!flex.items[i].child->is_out_of_flow()) in_flow.push_back(i);
    Pt sum;
    for (Pt m : sizes.main_sizes) sum = pt_add(sum, m);
    // Counted in signed arithmetic, with the empty case apart, so that a row without in-flow items
    // has no gaps instead of minus one.
    const std::int64_t gaps = in_flow.empty() ? 0 : std::int64_t(in_flow.size()) - 1;
    const Pt free = pt_sub(w, pt_add(sum, times(h_gap, gaps)));
    std::size_t autos = 0;
    for (std::uint32_t i : in_flow) {
        const OptionalMargins m = flex.items[i].child->margins(w);
        // A side without a value is an auto margin. An item whose margins are absent as a whole
        // adds nothing to the count.
        if (m) autos += std::size_t(!m->left) + std::size_t(!m->right);
    }
    Pt share;
    Distribution d{Pt{}, h_gap};
    // Auto margins take the positive free space before justify-content gets a say. With 60 free
    // and one item auto on both sides, share is 30 and the item ends up centred. When the row
    // overflows, share is zero and the items stay at the start.
    if (autos > 0) {
        share = div_count(pt_max(free, Pt{}), autos);
    } else {
        d = justify(flex.justify_content, free, in_flow.size(), h_gap, no_grow(flex, in_flow));
    }
    const Pt r = sizes.cross_size;
    // Baseline maxima: items on the first baseline share maxF, items on the last one share the depth D.
    std::optional<Pt> max_first;
    // Both maxima start empty instead of at zero, so the first item found sets the value even if
    // its baseline is negative.
    std::optional<Pt> max_depth;
    auto baseline_of = [&](std::uint32_t i, bool last) {
        return flex_item_baseline(flex, i, sizes.item_sizes[i].width, sizes.item_sizes[i].height, sizes.main_sizes[i],
                                  sizes.inner_sizes[i], w, last);
    };
    for (std::uint32_t i : in_flow) {
        const std::uint8_t align = item_align(flex, flex.items[i]);
        if (align != std::uint8_t(AlignItems::FirstBaseline) && align != std::uint8_t(AlignItems::LastBaseline))
            continue;
        const Margins m = margins_or_zero(*flex.items[i].child, w);
        // An auto margin above or below decides the item's cross position, so the item neither
        // takes part in baseline alignment nor moves the shared baseline for the others. The
        // placing loop makes the same test first.
        if (!m.top || !m.bottom) continue;
        const bool last = align == std::uint8_t(AlignItems::LastBaseline);
        const Pt b = baseline_of(i, last);
        if (!last) {
            max_first = max_first ? pt_max(*max_first, b) : b;
        } else {
            // The depth is what lies below the item's last baseline: height 20 with the baseline
            // at 14 gives 6.
            const Pt depth = pt_max(Pt{}, pt_sub(sizes.item_sizes[i].height, b));
            max_depth = max_depth ? pt_max(*max_depth, depth) : depth;
        }
    }
    // The cursor runs from x in main-axis order even in a reversed row. Each position is mirrored
    // when it is used, so the cursor arithmetic is the same for both directions.
    Pt cursor = pt_add(x, d.start_offset);
    std::size_t placed_in_flow = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const FlexItem& item = flex.items[i];
        const std::uint8_t align = item_align(flex, item);
        const Margins m = margins_or_zero(*item.child, w);
        // An out-of-flow item is aligned as if it were alone in the container, with the size
        // positioned_size gives it or zero. It leaves by continue before the cursor moves, so it
        // takes no room, no gap and no auto-margin share from the others.
        if (item.child->is_out_of_flow()) {
            const OptionalPtPair ps = item.child->positioned_size(w, r);
            const Pt pw = ps ? ps->first : Pt{};
            const Pt ph = ps ? ps->second : Pt{};
            const Pt fm = pt_sub(w, pw);
            Pt om;
            switch (JustifyContent(flex.justify_content)) {
                case JustifyContent::FlexEnd: om = pt_max(fm, Pt{}); break;
                case JustifyContent::Center: om = half(fm); break;
                case JustifyContent::SafeCenter:
                case JustifyContent::SpaceAround:
                // For a single item the around and evenly values amount to centring, clamped so
                // that an oversized item starts at the edge. SpaceBetween falls to the default and
                // keeps offset zero.
                case JustifyContent::SpaceEvenly: om = half(pt_max(fm, Pt{})); break;
                default: break;
            }
            const Pt oc = flex_cross_offset(r, ph, m.top.has_value(), m.bottom.has_value(), align).offset;
            const Pt px = flex.main_reversed ? pt_sub(pt_sub(pt_add(x, w), om), pw) : pt_add(x, om);
            const Pt py = flex.cross_reversed ? pt_sub(pt_sub(pt_add(y, r), oc), ph) : pt_add(y, oc);
            out.push_back(FlexPlacement{px, py, pw, ph, i, false, false});
            continue;
        }
        const Size outer = sizes.item_sizes[i];
        const Pt main = sizes.main_sizes[i];
        // The cursor meets the right margin first in a reversed row, so the sides swap roles here;
        // the shares are then added on the correct side of the item after mirroring.
        const OptionalPt& leading = flex.main_reversed ? m.right : m.left;
        const OptionalPt& trailing = flex.main_reversed ? m.left : m.right;
        if (!leading) cursor = pt_add(cursor, share);
        // Mirrors the item's box inside the container. With x = 10, w = 200, the cursor at 40 and
        // main = 50, the item goes to 210 - 30 - 50 = 130 and ends at 180, as far from the right
        // edge as the cursor is from the left one.
        const Pt item_x = flex.main_reversed ? pt_sub(pt_sub(pt_add(x, w), pt_sub(cursor, x)), main) : cursor;
        FlexCrossOffset cross;
        if (!m.top || !m.bottom) {
            cross = flex_cross_offset(r, outer.height, m.top.has_value(), m.bottom.has_value(), align);
            // An item with an auto cross margin is not stretched, whatever its alignment says.
            cross.stretch = false;
        } else if (align == std::uint8_t(AlignItems::FirstBaseline)) {
            // Moves the item down until its baseline meets the lowest one: with baselines at 12
            // and 8, the second item gets offset 4.
            cross = {pt_sub(max_first.value_or(Pt{}), baseline_of(i, false)), false};
        } else if (align == std::uint8_t(AlignItems::LastBaseline)) {
            // The shared last baseline lies max_depth above the line's foot. With r = 40, a depth
            // of 6 and an own baseline at 12, the offset is 22 and the baseline falls at 34. The
            // clamp keeps the item from starting above the line.
            cross = {pt_max(Pt{}, pt_sub(pt_sub(r, max_depth.value_or(Pt{})), baseline_of(i, true))), false};
        } else {
            cross = flex_cross_offset(r, outer.height, true, true, align);
        }
        // The height used for mirroring. A stretched item of auto height fills the line, so
        // mirroring it with its own smaller height would push it out of place.
        const Pt extent = cross.stretch && item.child->has_auto_height() ? r : outer.height;
        const Pt item_y = flex.cross_reversed ? pt_sub(pt_sub(pt_add(y, r), cross.offset), extent)
                                              : pt_add(y, cross.offset);
        const bool e = flex_item_needs_extent(flex.items, i, outer.width, sizes.inner_sizes[i], w);
        // The height handed on is the line's cross size r also for items that are not stretched;
        // their own height is only used for the offset. The width is the full main size when the
        // item is drawn with an extent, otherwise its inner size.
        out.push_back(FlexPlacement{item_x, item_y, e ? main : sizes.inner_sizes[i], r, i, cross.stretch, e});
        cursor = pt_add(cursor, main);
        if (!trailing) cursor = pt_add(cursor, share);
        // Counts placed in-flow items instead of comparing i with n, so an out-of-flow item at the
        // end does not earn the last real item a gap.
        if (++placed_in_flow < in_flow.size()) cursor = pt_add(cursor, d.spacing);
    }
}

// ---- ColumnLine ----

void place_column_line(const FlexFlowable& flex, const FlexLayout& layout, Pt x, Pt y, Pt w, Pt v_gap,
                       std::vector<FlexPlacement>& out) {
    const std::size_t n = flex.items.size();
    QW_CHECK(layout.column_sizes.size() == n);
    Pt sum;
    for (const Size& s : layout.column_sizes) sum = pt_add(sum, s.height);
    const std::int64_t gaps = n == 0 ? 0 : std::int64_t(n) - 1;
    const Pt content = pt_add(sum, times(v_gap, gaps));
    // The room past the items is the container's to share out (and a reversed column starts at its foot) only
    // when its height is given: an auto-height column cut between pages meets the page's room as its height.
    const Pt h = height_is_imposed(flex) ? layout.height : pt_min(layout.height, content);
    // Without an imposed height this is zero or less, since h never exceeds content. Content of 80
    // in a page room of 300 gives h = 80 and free = 0; content of 80 in a room of 50 gives -30.
    const Pt free = pt_sub(h, content);
    std::size_t autos = 0;
    for (const FlexItem& item : flex.items) {
        // Vertical margins are resolved against the width w as well, the same value used when the
        // items are placed below.
        const OptionalMargins m = item.child->margins(w);
        if (m) autos += std::size_t(!m->top) + std::size_t(!m->bottom);
    }
    Pt share;
    Distribution d{Pt{}, v_gap};
    if (autos > 0) {
        share = div_count(pt_max(free, Pt{}), autos);
    } else {
        d = justify(flex.justify_content, free, n, v_gap, true);
    }
    Pt cursor = pt_add(y, d.start_offset);
    for (std::uint32_t i = 0; i < n; ++i) {
        const FlexItem& item = flex.items[i];
        const Size s = layout.column_sizes[i];
        const Margins m = margins_or_zero(*item.child, w);
        const OptionalPt& leading = flex.main_reversed ? m.bottom : m.top;
        const OptionalPt& trailing = flex.main_reversed ? m.top : m.bottom;
        if (!leading) cursor = pt_add(cursor, share);
        // Mirrored inside h, not layout.height, so a reversed column of auto height starts at the
        // foot of its content and not at the foot of the page's room.
        const Pt item_y = flex.main_reversed ? pt_sub(pt_sub(pt_add(y, h), pt_sub(cursor, y)), s.height) : cursor;
        const FlexCrossOffset cross =
            flex_cross_offset(w, s.width, m.left.has_value(), m.right.has_value(), item_align(flex, item));
        const Pt width = cross.stretch ? w : s.width;
        // Mirrored with the width the item is drawn with, so a stretched item stays inside the container.
        const Pt item_x = flex.cross_reversed ? pt_sub(pt_sub(pt_add(x, w), cross.offset), width)
                                              : pt_add(x, cross.offset);
        // A box whose width is a share of the column's was measured against the column's width, and is drawn
        // against it too: against its own width the share would be taken twice.
        const Pt drawn = flex_item_width_refers_to_container(*item.child) ? w : width;
        // The stretched flag stays false even for a stretched item: across a column, stretching
        // means a larger width, which is already in the placement.
        out.push_back(FlexPlacement{item_x, item_y, drawn, s.height, i, false, false});
        cursor = pt_add(cursor, s.height);
        if (!trailing) cursor = pt_add(cursor, share);
        if (i + 1 < n) cursor = pt_add(cursor, d.spacing);
    }
}

// ---- RowLines ----

void place_row_lines(const FlexFlowable& flex, const FlexLayout& layout, Pt x, Pt y, Pt w, Pt item_gap, Pt line_gap,
                     std::vector<FlexPlacement>& out) {
    const bool grid = flex.column_count.has_value();
    const std::size_t rows = layout.rows.size();
    Pt total;
    for (const FlexRowLine& row : layout.rows) total = pt_add(total, row.row_height);
    // The test on rows keeps an empty layout from adding a gap count of minus one.
    if (rows > 1) total = pt_add(total, times(line_gap, std::int64_t(rows) - 1));
    // When the height is not imposed the value is never positive, so align_lines packs the rows at
    // the top with the plain gap.
    const Pt free = height_is_imposed(flex) ? pt_sub(layout.height, total) : pt_min(pt_sub(layout.height, total), Pt{});
    const Distribution lines = align_lines(flex.align_content, free, rows, line_gap);
    // Also true for a grid without row tracks, because all_of holds on an empty list. A single
    // track that is not all auto turns the snapping off for every row.
    const bool snap = grid && std::all_of(flex.row_tracks.begin(), flex.row_tracks.end(),
                                          [](const GridTrack& t) { return t.all_auto(); });
    // Where each row starts and ends, so an item spanning rows can be handed the height of all of them.
    std::vector<Pt> row_top(rows), row_bottom(rows);
    {
        Pt at = pt_add(y, lines.start_offset);
        for (std::size_t k = 0; k < rows; ++k) {
            Pt r = layout.rows[k].row_height;
            // The height is the distance between the two snapped edges, not the row height snapped
            // by itself, so it depends on where the row lies. The clamp covers a row whose edges
            // would come out in the wrong order.
            if (snap) r = pt_max(Pt{}, pt_sub(snap_to_css_pixel(pt_add(at, r)), snap_to_css_pixel(at)));
            row_top[k] = at;
            row_bottom[k] = pt_add(at, r);
            // The step uses the unsnapped row height, so rounding does not build up from row to
            // row. The placing loop below advances the same way and must stay in step with this
            // one, since row_top and row_bottom are combined with its positions.
            at = pt_add(at, layout.rows[k].row_height);
            if (k + 1 < rows) at = pt_add(at, lines.spacing);
        }
    }
    Pt cursor_y = pt_add(y, lines.start_offset);
    for (std::size_t k = 0; k < rows; ++k) {
        const FlexRowLine& row = layout.rows[k];
        const std::size_t n = row.item_indices.size();
        QW_CHECK(row.main_sizes.size() == n && row.inner_sizes.size() == n && row.item_sizes.size() == n);
        const Pt top = cursor_y;
        Pt r = row.row_height;
        if (snap) r = pt_max(Pt{}, pt_sub(snap_to_css_pixel(pt_add(top, r)), snap_to_css_pixel(top)));
        Pt used;
        for (Pt m : row.main_sizes) used = pt_add(used, m);
        if (n > 1) used = pt_add(used, times(item_gap, std::int64_t(n) - 1));
        const Pt free = pt_sub(w, used);
        std::size_t autos = 0;
        // In a grid, auto margins act inside the item's own cell through in_cell, so they claim
        // none of the row's free space and justify-content still moves the tracks.
        if (!grid) {
            for (std::uint32_t i : row.item_indices) {
                const OptionalMargins m = item_at(flex, i).child->margins(w);
                if (m) autos += std::size_t(!m->left) + std::size_t(!m->right);
            }
        }
        Pt share;
        Distribution d{Pt{}, item_gap};
        if (autos > 0) {
            share = div_count(pt_max(free, Pt{}), autos);
        } else {
            d = justify(flex.justify_content, free, n, item_gap, true);
        }
        std::optional<Pt> max_first;
        // Starting at zero does the work of the clamp in place_row_line: an item whose last
        // baseline lies below its foot cannot make the depth negative.
        Pt max_depth;
        auto baseline_of = [&](std::size_t p, bool last) {
            return flex_item_baseline(flex, row.item_indices[p], row.item_sizes[p].width, row.item_sizes[p].height,
                                      row.main_sizes[p], row.inner_sizes[p], w, last);
        };
        for (std::size_t p = 0; p < n; ++p) {
            const FlexItem& item = item_at(flex, row.item_indices[p]);
            const std::uint8_t align = item_align(flex, item);
            if (align != std::uint8_t(AlignItems::FirstBaseline) && align != std::uint8_t(AlignItems::LastBaseline))
                continue;
            const OptionalMargins m = item.child->margins(w);
            if (m && (!m->top || !m->bottom)) continue;
            const bool last = align == std::uint8_t(AlignItems::LastBaseline);
            const Pt b = baseline_of(p, last);
            if (!last) {
                max_first = max_first ? pt_max(*max_first, b) : b;
            } else {
                max_depth = pt_max(max_depth, pt_sub(row.item_sizes[p].height, b));
            }
        }
        Pt cursor_x = pt_add(x, d.start_offset);
        for (std::size_t p = 0; p < n; ++p) {
            const std::uint32_t idx = row.item_indices[p];
            const FlexItem& item = item_at(flex, idx);
            const std::uint8_t align = item_align(flex, item);
            const Margins m = margins_or_zero(*item.child, w);
            const Pt main = row.main_sizes[p];
            const Pt inner = row.inner_sizes[p];
            const Size outer = row.item_sizes[p];
            const OptionalPt& leading = flex.main_reversed ? m.right : m.left;
            const OptionalPt& trailing = flex.main_reversed ? m.left : m.right;
            FlexCrossOffset in_cell;
            if (!grid) {
                if (!leading) cursor_x = pt_add(cursor_x, share);
            } else {
                // The item's own justify_self wins; kAlignAuto defers to the container's
                // justify_items.
                const std::uint8_t jx = item.justify_self == kAlignAuto ? flex.justify_items : item.justify_self;
                in_cell = flex_cross_offset(main, outer.width, m.left.has_value(), m.right.has_value(), jx);
            }
            // Mirrored by the whole area the item covers: a grid item spanning columns reaches from its first
            // track over the following ones, so in a mirrored row its area ends where its first track ends.
            const Pt covered = grid ? spanned_area(row, p, item.child->grid_column_span(), d.spacing) : main;
            Pt item_x = cursor_x;
            if (flex.main_reversed) item_x = pt_sub(pt_sub(pt_add(x, w), pt_sub(cursor_x, x)), covered);
            if (grid) item_x = pt_add(item_x, in_cell.offset);
            FlexCrossOffset cross;
            if (!m.top || !m.bottom) {
                cross = flex_cross_offset(r, outer.height, m.top.has_value(), m.bottom.has_value(), align);
                cross.stretch = false;
            } else if (align == std::uint8_t(AlignItems::FirstBaseline)) {
                cross = {pt_sub(max_first.value_or(Pt{}), baseline_of(p, false)), false};
            } else if (align == std::uint8_t(AlignItems::LastBaseline)) {
                cross = {pt_max(Pt{}, pt_sub(pt_sub(r, max_depth), baseline_of(p, true))), false};
            } else {
                cross = flex_cross_offset(r, outer.height, true, true, align);
            }
            Pt height = r;
            bool spans_rows = false;
            if (grid) {
                // A grid item spanning rows covers them all, and the gaps between them.
                const std::uint32_t span = item.child->grid_row_span();
                if (span >= 2) {
                    // The span is cut at the last row. Rows of 30 and 40 with a spacing of 10 give
                    // an item spanning both a height of 80.
                    const std::size_t last = std::min<std::size_t>(rows - 1, k + std::size_t(span) - 1);
                    height = pt_max(r, pt_sub(row_bottom[last], row_top[k]));
                    spans_rows = true;
                }
            }
            Pt item_y = pt_add(top, cross.offset);
            const bool auto_height = cross.stretch && item.child->has_auto_height();
            if (mirrored_lines(flex)) {
                // A stretched item spanning rows is drawn over all of them, so it is mirrored with that height.
                const Pt c = auto_height ? (spans_rows ? height : row.row_height) : outer.height;
                // Mirrored inside the whole container height. With y = 0, a layout height of 100,
                // a top of 20, no offset and c = 30, the item goes to 50 and ends at 80, 20 above
                // the foot.
                item_y = pt_sub(pt_sub(pt_add(y, layout.height), pt_sub(pt_add(top, cross.offset), y)), c);
            }
            Pt width = inner;
            bool uses_extent = false;
            // A grid item needs the extent when it stretches across its cell and its outer width
            // already reaches the track width; a flex item is judged by flex_item_needs_extent.
            const bool needs = grid ? in_cell.stretch && !(outer.width < main)
                                    : flex_item_needs_extent(flex.items, idx, outer.width, inner, w);
            if (needs) {
                uses_extent = true;
                // For an item spanning columns, main is the width of its first track alone, so the
                // inner size is kept.
                width = item.child->grid_column_span() <= 1 ? main : inner;
            } else if (grid && !in_cell.stretch && outer.width < width) {
                width = outer.width;  // aligned in its cell at its own width
            }
            out.push_back(FlexPlacement{item_x, item_y, width, height, idx, cross.stretch, uses_extent});
            cursor_x = pt_add(cursor_x, main);
            if (!grid && !trailing) cursor_x = pt_add(cursor_x, share);
            if (p + 1 < n) cursor_x = pt_add(cursor_x, d.spacing);
        }
        cursor_y = pt_add(cursor_y, row.row_height);
        if (k + 1 < rows) cursor_y = pt_add(cursor_y, lines.spacing);
    }
}

// ---- ColumnLines ----

void place_column_lines(const FlexFlowable& flex, const FlexLayout& layout, Pt x, Pt y, Pt w, Pt item_gap,
                        Pt line_gap, std::vector<FlexPlacement>& out) {
    const std::size_t count = layout.lines.size();
    std::vector<Pt> line_cross;
    // A copy of the cross sizes, because align-content Stretch widens the lines below while the
    // layout stays const.
    line_cross.reserve(count);
    Pt total;
    for (const FlexLine& line : layout.lines) {
        line_cross.push_back(line.cross_size);
        total = pt_add(total, line.cross_size);
    }
    if (count > 1) total = pt_add(total, times(line_gap, std::int64_t(count) - 1));
    const Pt free_cross = pt_max(Pt{}, pt_sub(w, total));
    const Distribution lines = align_lines(flex.align_content, free_cross, count, line_gap);
    if (AlignContent(flex.align_content) == AlignContent::Stretch && count > 0) {
        const Pt share = div_count(free_cross, count);
        // The last line takes what rounding leaves, so the lines fill the width exactly: 200
        // thousandths over three lines become 67, 67 and 66.
        const Pt last = pt_sub(free_cross, times(share, std::int64_t(count) - 1));
        for (std::size_t k = 0; k < count; ++k) line_cross[k] = pt_add(line_cross[k], k + 1 == count ? last : share);
    }
    const Pt h = layout.height;
    Pt c = pt_add(x, lines.start_offset);
    for (std::size_t k = 0; k < count; ++k) {
        const FlexLine& line = layout.lines[k];
        const std::size_t n = line.item_indices.size();
        // sizes may be longer than the list of items; the loops below read its first n entries.
        QW_CHECK(line.sizes.size() >= n);
        const Pt lc = line_cross[k];
        // Mirrors the line as a block with its widened size. The items are then mirrored inside
        // the line by the same rule, so both levels must use mirrored_lines.
        const Pt line_x = mirrored_lines(flex) ? pt_sub(pt_sub(pt_add(x, w), pt_sub(c, x)), lc) : c;
        Pt used;
        for (std::size_t p = 0; p < n; ++p) used = pt_add(used, line.sizes[p].height);
        if (n > 1) used = pt_add(used, times(item_gap, std::int64_t(n) - 1));
        const Pt free = pt_sub(h, used);
        std::size_t autos = 0;
        for (std::uint32_t i : line.item_indices) {
            const OptionalMargins m = item_at(flex, i).child->margins(w);
            if (m) autos += std::size_t(!m->top) + std::size_t(!m->bottom);
        }
        Pt share;
        Distribution d{Pt{}, item_gap};
        if (autos > 0) {
            share = div_count(pt_max(free, Pt{}), autos);
        } else {
            // Unlike place_column_line, growth is judged for each line by itself: a line with
            // growing items packs them at the start while its neighbour may still spread its own.
            d = justify(flex.justify_content, free, n, item_gap, no_grow(flex, line.item_indices));
        }
        Pt cursor = pt_add(y, d.start_offset);
        for (std::size_t p = 0; p < n; ++p) {
            const std::uint32_t idx = line.item_indices[p];
            const FlexItem& item = item_at(flex, idx);
            Pt a = line.sizes[p].width;
            const Pt b = line.sizes[p].height;
            const Margins m = margins_or_zero(*item.child, w);
            const FlexCrossOffset cross =
                flex_cross_offset(lc, a, m.left.has_value(), m.right.has_value(), item_align(flex, item));
            // Must come before item_x is computed, since mirroring subtracts the width the item
            // really covers.
            if (cross.stretch) a = lc;
            const OptionalPt& leading = flex.main_reversed ? m.bottom : m.top;
            const OptionalPt& trailing = flex.main_reversed ? m.top : m.bottom;
            if (!leading) cursor = pt_add(cursor, share);
            const Pt item_y = flex.main_reversed ? pt_sub(pt_sub(pt_add(y, h), pt_sub(cursor, y)), b) : cursor;
            const Pt item_x = mirrored_lines(flex) ? pt_sub(pt_sub(pt_add(line_x, lc), cross.offset), a)
                                                   : pt_add(line_x, cross.offset);
            const Pt drawn = flex_item_width_refers_to_container(*item.child) ? w : a;  // as in place_column_line
            out.push_back(FlexPlacement{item_x, item_y, drawn, b, idx, false, false});
            cursor = pt_add(cursor, b);
            if (!trailing) cursor = pt_add(cursor, share);
            if (p + 1 < n) cursor = pt_add(cursor, d.spacing);
        }
        c = pt_add(c, lc);
        if (k + 1 < count) c = pt_add(c, lines.spacing);
    }
}

}  // namespace

void FlexFlowable::draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    // The number of columns depends on the width, so a version of the container with its columns
    // worked out for avail_w does the drawing. This happens before the span starts, so this call
    // records none of its own.
    if (auto_fill) return with_columns_for(avail_w)->draw(canvas, x, y, avail_w, avail_h);
    const LayoutSpanStart start = start_layout_span();
    if (items.empty()) {
        record_layout_span(kSpanFlexDraw, start);
        return;
    }
    // A grid of auto height with height limits lays out afresh as if its height were imposed, outside the cache.
    const FlexLayout layout = column_count && !definite_height && has_height_limits
                                  ? flex_layout(*this, avail_w, avail_h, true)
                                  : layout_cached(avail_w, avail_h);
    const Pt h_gap = flex_horizontal_gap(*this, avail_w);
    const Pt v_gap = flex_vertical_gap(*this, avail_h);
    std::vector<FlexPlacement> placements;
    placements.reserve(items.size());
    switch (layout.kind) {
        case FlexLayoutKind::RowLine:
            place_row_line(*this, layout.row_line, x, y, avail_w, h_gap, placements);
            if (layout_losses_collected()) {
                // A row that could not be cut between pages draws its tall items past the page's foot.
                Pt lowest = y;
                for (const FlexPlacement& p : placements) {
                    if (item_at(*this, p.item_index).child->is_out_of_flow()) continue;
                    // Measured with the item's own height, because p.height is the height of the
                    // line and would hide an item that is taller. Out-of-flow items are passed
                    // over above and do not count as cut-off content.
                    lowest = pt_max(lowest, pt_add(p.y, layout.row_line.item_sizes[p.item_index].height));
                }
                report_cut_off_content(canvas, "FLEX_ROW_CUT_OFF", element_label.get(), lowest);
            }
            break;
        case FlexLayoutKind::RowLines:
            if (split_debug_on()) {
                std::vector<Pt> heights;
                heights.reserve(layout.rows.size());
                for (const FlexRowLine& row : layout.rows) heights.push_back(row.row_height);
                const std::string line = "flex row draw items=" + std::to_string(items.size()) +
                                         " lines=" + std::to_string(layout.rows.size()) +
                                         " container=" + debug_pt(layout.height) +
                                         " heights=" + debug_pt_list(heights) + "\n";
                // The whole trace line is built first and written in one call, and the work is
                // skipped unless the split debug switch is on.
                write_flex_trace(line);
            }
            place_row_lines(*this, layout, x, y, avail_w, h_gap, v_gap, placements);
            break;
        case FlexLayoutKind::ColumnLine:
            place_column_line(*this, layout, x, y, avail_w, v_gap, placements);
            break;
        case FlexLayoutKind::ColumnLines:
            place_column_lines(*this, layout, x, y, avail_w, h_gap, v_gap, placements);
            break;
    }
    if (placements.size() >= 2) {
        // Later placements are painted over earlier ones. paint_order decides first, then
        // positioned items follow the others, then the item index settles ties, because std::sort
        // does not keep the order of equal elements.
        std::sort(placements.begin(), placements.end(), [&](const FlexPlacement& a, const FlexPlacement& b) {
            const FlexItem& ia = item_at(*this, a.item_index);
            const FlexItem& ib = item_at(*this, b.item_index);
            if (ia.paint_order != ib.paint_order) return ia.paint_order < ib.paint_order;
            const bool pa = ia.child->is_positioned();
            const bool pb = ib.child->is_positioned();
            // The flags differ here, so a goes first exactly when b is the positioned one.
            if (pa != pb) return pb;
            return a.item_index < b.item_index;
        });
    }
    // True for an empty track list too, which is why the derived_copy_70 case tests for emptiness
    // itself while the derived_copy_77 case accepts a grid without row tracks.
    const bool all_auto_rows =
        std::all_of(row_tracks.begin(), row_tracks.end(), [](const GridTrack& t) { return t.all_auto(); });
    for (const FlexPlacement& p : placements) {
        const Flowable* child = item_at(*this, p.item_index).child.get();
        // first, second and third own the derived copies while child is a plain pointer to the
        // latest one. They must live until the draw call at the end of the loop body. Each copy is
        // made from the result of the step before, and a null copy leaves child as it was.
        FlowablePtr first;
        // An imposed height takes precedence: with definite_height set, the derived_copy_70 case
        // is not tried, whatever the row tracks are.
        if (column_count && definite_height) {
            first = child->derived_copy_71();
        } else if (column_count && !fixed_column_widths && !row_tracks.empty() && all_auto_rows) {
            first = child->derived_copy_70();
        }
        if (first) child = first.get();
        FlowablePtr second;
        if (column_count && all_auto_rows) second = child->derived_copy_77();
        if (second) child = second.get();
        // Reads the span from child after the two replacements above, not from the item in the
        // list.
        const bool single_column = column_count && p.uses_extent && child->grid_column_span() == 1;
        FlowablePtr third;
        if (single_column || (inline_level && !main_axis_vertical &&
                              (JustifyContent(justify_content) == JustifyContent::Center ||
                               JustifyContent(justify_content) == JustifyContent::SafeCenter)))
            third = child->derived_copy_76();
        if (third) child = third.get();
        // Tested before the axis and the stretch flag, since this call carries the stretching
        // itself. The extent is the item's own area in a grid and the container's width otherwise.
        if (p.uses_extent) {
            const Pt extent = column_count ? p.width : avail_w;
            child->draw_with_extent_and_stretch(canvas, p.x, p.y, p.width, extent, p.height, p.stretched);
        } else if (main_axis_vertical) {
            // In a column, p.height is the item's own laid-out height, unlike in a row, where it
            // is the height of the line.
            child->draw_full_height(canvas, p.x, p.y, p.width, p.height);
        } else if (p.stretched) {
            child->draw_stretched(canvas, p.x, p.y, p.width, p.height);
        } else {
            child->draw(canvas, p.x, p.y, p.width, p.height);
        }
    }
    record_layout_span(kSpanFlexDraw, start);
}

}  // namespace quirewell::flowable
