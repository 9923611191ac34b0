// The flex layout core: the choice of the layout kind, the single-line row and column kinds, the stacking of
// row lines (with grid row tracks and the free height of a definite container) and column lines, the line
// partition, the basis resolution and the container's intrinsic widths, and the item alignment helpers.

#include "flowable/flex_flowable.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/result.h"
#include "flowable/flex_internal.h"

namespace quirewell::flowable {

using core::pt_add;
using core::pt_div_int;
using core::pt_from_f32;
using core::pt_from_milli;
using core::pt_max;
using core::pt_min;
using core::pt_sub;

// ---- Shared helpers ----

std::optional<CssLength> GridTrack::max_length() const {
    // A track whose upper breadth is auto or a flexible fraction yields nothing, and
    // layout_row_lines then starts from the height its items ask for.
    if (max.kind != GridBreadth::Kind::Length) return std::nullopt;
    return max.length;
}

// Both breadths get the same length, so max_length() finds it and layout_row_lines takes the row's
// height from it instead of from the items.
GridTrack GridTrack::fixed(Pt length) {
    GridTrack track;
    track.min.kind = GridBreadth::Kind::Length;
    track.min.length = CssLength::absolute(length);
    track.max = track.min;
    return track;
}

// Zero counts as indefinite just like kUnboundedHeight: with either one, a row or a single column
// takes its height from its content instead of from avail_h.
bool flex_definite(Pt avail_h) { return avail_h > Pt{} && avail_h < kUnboundedHeight; }

// Rounds to the nearest multiple of 750 thousandths, since a CSS pixel is 0.75pt, with ties going
// away from zero. For 1000, adding 375 gives 1375 and dropping the remainder 625 leaves 750; for
// the tie 1125, the sum is exactly 1500.
Pt snap_to_css_pixel(Pt length) {
    const std::int64_t m = length.thousandths();
    if (m >= 0) {
        const std::uint64_t a = std::uint64_t(m) + 375;
        return pt_from_milli(core::Int128(a - a % 750));
    }
    // The magnitude is built from -(m + 1) with the one added back unsigned, because negating the
    // smallest 64-bit value directly would overflow. For -1125 this gives 375 + 1124 + 1 = 1500,
    // so the result is -1500, the mirror of the positive case.
    const std::uint64_t a = std::uint64_t(375) + std::uint64_t(-(m + 1)) + 1;
    return pt_from_milli(-core::Int128(a - a % 750));
}

Pt flex_horizontal_gap(const FlexFlowable& flex, Pt avail_w) {
    return pt_max(Pt{}, core::resolve_length(flex.horizontal_gap, avail_w, flex.font_size, flex.root_font_size));
}

Pt flex_vertical_gap(const FlexFlowable& flex, Pt avail_h) {
    // A local copy, so that clearing the percentage of a calc() below leaves the container's own
    // gap intact for a later call with a definite height. The absolute part of the calc() still
    // counts.
    CssLength gap = flex.vertical_gap;
    if (avail_h >= kUnboundedHeight) {
        // Against no height limit a percentage has nothing to refer to.
        if (gap.is<CssLength::Percent>()) return Pt{};
        if (auto* calc = gap.get_if<CssLength::Calc>()) calc->value.percent = 0.0f;
    }
    return pt_max(Pt{}, core::resolve_length(gap, avail_h, flex.font_size, flex.root_font_size));
}

namespace flex_detail {

Pt times(Pt length, std::int64_t count) {
    // The product is formed in 128 bits, so it cannot wrap before it is brought back into the
    // range of a Pt.
    return pt_from_milli(core::Int128(length.thousandths()) * count);
}

bool auto_like(const CssLength& length) {
    return length.is<CssLength::Auto>() || length.is<CssLength::Inherit>() || length.is<CssLength::Initial>();
}

const FlexItem& item_at(const FlexFlowable& flex, std::uint32_t index) {
    QW_CHECK(index < flex.items.size());
    return flex.items[index];
}

Margins margins_or_zero(const Flowable& child, Pt containing_w) {
    if (OptionalMargins m = child.margins(containing_w)) return *m;
    return Margins{Pt{}, Pt{}, Pt{}, Pt{}};
}

bool has_negative_inline_margin(const Flowable& child, Pt containing_w) {
    const Margins m = margins_or_zero(child, containing_w);
    return m.left.value_or(Pt{}) < Pt{} || m.right.value_or(Pt{}) < Pt{};
}

Pt half(Pt length) { return core::pt_mul_div(length, 1, 2); }

std::uint8_t item_align(const FlexFlowable& flex, const FlexItem& item) {
    return item.align_self == kAlignAuto ? flex.align_items : item.align_self;
}

}  // namespace flex_detail

using namespace flex_detail;

// ---- Item helpers ----

FlexCrossOffset flex_cross_offset(Pt line_cross, Pt item_cross, bool start_is_length, bool end_is_length,
                                  std::uint8_t align) {
    // Auto margins are looked at before the alignment and absorb only positive room. With a line
    // of 100 and an item of 60, two auto margins give 20 and an auto start margin gives 40. An
    // item of 120 stays at 0 with auto margins, but center places it at -10 and flex-end at -20,
    // so it overflows the start edge.
    const Pt free = pt_sub(line_cross, item_cross);
    if (!start_is_length && !end_is_length) return {half(pt_max(free, Pt{})), false};
    if (!start_is_length) return {pt_max(free, Pt{}), false};
    if (!end_is_length) return {Pt{}, false};
    switch (AlignItems(align)) {
        case AlignItems::FlexEnd:
        case AlignItems::LastBaseline:
            return {free, false};
        case AlignItems::Center:
            return {half(free), false};
        case AlignItems::Stretch:
            // The second value is true only here: stretching needs both margins to be lengths, so
            // an auto margin on either side turns it off.
            return {Pt{}, true};
        default:
            return {Pt{}, false};
    }
}

// Tells whether the item must be laid out at the width the line gave it rather than at its natural
// width. A basis that is not auto-like or a nonzero flex factor settles it; otherwise the widths
// are compared exactly, in thousandths, after the margins are taken out of the outer width.
bool flex_item_needs_extent(const SharedList<FlexItem>& items, std::uint32_t index, Pt outer_w, Pt natural_w,
                            Pt containing_w) {
    QW_CHECK(index < items.size());
    const FlexItem& item = items[index];
    if (item.basis && !auto_like(*item.basis)) return true;
    if (item.grow > 0.0f || item.shrink > 0.0f) return true;
    const Margins m = margins_or_zero(*item.child, containing_w);
    const Pt inner = pt_sub(pt_sub(outer_w, m.right.value_or(Pt{})), m.left.value_or(Pt{}));
    return natural_w.thousandths() != inner.thousandths();
}

Pt flex_item_inner_width(const SharedList<FlexItem>& items, std::uint32_t index, Pt outer_w, Pt containing_w) {
    QW_CHECK(index < items.size());
    const Margins m = margins_or_zero(*items[index].child, containing_w);
    // An auto margin counts as zero here. A negative margin widens the box: an outer width of -400
    // with a left margin of -600 gives an inner width of 200. The result never goes below zero,
    // even when the margins exceed the outer width.
    return pt_max(Pt{}, pt_sub(pt_sub(outer_w, m.right.value_or(Pt{})), m.left.value_or(Pt{})));
}

Pt flex_item_baseline(const FlexFlowable& flex, std::uint32_t index, Pt outer_w, Pt outer_h, Pt main,
                      Pt natural_w, Pt containing_w, bool last) {
    const FlexItem& item = item_at(flex, index);
    // The baseline has to be asked at the width the item is laid out at, since another width could
    // wrap its text into different lines.
    const Pt width = flex_item_needs_extent(flex.items, index, outer_w, natural_w, containing_w) ? main : natural_w;
    const OptionalPt b = last ? item.child->last_baseline(width) : item.child->first_baseline(width);
    if (b) return *b;
    // An item without a baseline is aligned by the bottom edge of its box: its outer height less
    // the bottom margin, and at least zero.
    const Margins m = margins_or_zero(*item.child, containing_w);
    return pt_max(Pt{}, pt_sub(outer_h, m.bottom.value_or(Pt{})));
}

// ---- Basis and intrinsic widths ----

OptionalPt flex_resolve_basis(const FlexFlowable& flex, std::uint32_t index, const CssLength& basis, Pt avail_w) {
    const Flowable& child = *item_at(flex, index).child;
    OptionalPt value;
    // No value means that the basis does not decide the width, and callers then fall back to the
    // item's natural or content width. A content keyword gives the same answer when the child
    // cannot tell the width it needs.
    if (auto_like(basis)) return std::nullopt;
    if (basis.is<CssLength::Content>() || basis.is<CssLength::MaxContent>()) {
        const OptionalPt w = child.max_content_width(avail_w);
        if (!w) return std::nullopt;
        value = snap_to_css_pixel(*w);
    } else if (basis.is<CssLength::MinContent>()) {
        const OptionalPt w = child.min_content_width(avail_w);
        if (!w) return std::nullopt;
        value = snap_to_css_pixel(*w);
    } else if (basis.is<CssLength::FitContent>()) {
        const OptionalPt lo = child.min_content_width(avail_w);
        const OptionalPt hi = child.max_content_width(avail_w);
        if (!lo || !hi) return std::nullopt;
        // Takes the available width, held between the min-content and max-content widths. With 50
        // and 200 as those bounds, 120 available gives 120, 30 gives 50 and 300 gives 200. Unlike
        // the other content keywords, the result is not snapped to a CSS pixel.
        value = pt_min(*hi, pt_max(*lo, avail_w));
    } else {
        const Pt v = pt_max(Pt{}, core::resolve_length(basis, avail_w, flex.font_size, flex.root_font_size));
        // The child's own width limits apply first; its horizontal extras are then a floor, so a
        // small basis cannot make the item narrower than those.
        value = pt_max(child.clamp_width(v, avail_w), child.horizontal_extras(avail_w));
    }
    return pt_max(*value, Pt{});
}

OptionalPt flex_intrinsic_width(const FlexFlowable& flex, Pt avail_w, bool max_content) {
    // Returning early for an empty container also keeps the count of gaps below, size() - 1, from
    // wrapping around.
    if (flex.items.empty()) return Pt{};
    if (const FlexFrozenRow* frozen = flex.frozen_row.get();
        frozen != nullptr && frozen->main_sizes.size() == flex.items.size()) {
        // A fragment of a cut row is as wide as the row it was cut from: its empty slots keep their widths.
        core::Int128 total = 0;
        std::int64_t in_flow = 0;
        for (std::size_t i = 0; i < flex.items.size(); ++i) {
            // Items out of flow take neither width nor a gap. With three slots of 100, one of them
            // out of flow, and a gap of 10, the width is 210.
            if (flex.items[i].child->is_out_of_flow()) continue;
            total += frozen->main_sizes[i].thousandths();
            ++in_flow;
        }
        if (in_flow > 1) total += core::Int128(flex_horizontal_gap(flex, avail_w).thousandths()) * (in_flow - 1);
        return pt_from_milli(total);
    }
    Pt largest;
    core::Int128 sum = 0;
    for (std::uint32_t i = 0; i < flex.items.size(); ++i) {
        const FlexItem& item = flex.items[i];
        OptionalPt w;
        // A resolvable basis stands in for the content width in both the minimum and the maximum.
        // One item whose width is unknown leaves the whole answer unknown, because a partial sum
        // would be too small.
        if (item.basis) w = flex_resolve_basis(flex, i, *item.basis, avail_w);
        if (!w) w = max_content ? item.child->max_content_width(avail_w) : item.child->min_content_width(avail_w);
        if (!w) return std::nullopt;
        largest = pt_max(largest, *w);
        sum += w->thousandths();
    }
    if (flex.main_axis_vertical) return largest;
    // A wrapping row can put each item on a line of its own, so its least width is that of its
    // widest item. Its max-content width is still the sum with the gaps, all items being on one
    // line.
    if (!max_content && flex.multi_line) return largest;
    const Pt gap = flex_horizontal_gap(flex, avail_w);
    sum += core::Int128(gap.thousandths()) * core::Int128(flex.items.size() - 1);
    return pt_from_milli(sum);
}

// ---- Line partition and row tests ----

Pt flex_line_partition_size(const FlexFlowable& flex, std::uint32_t index, Pt avail_w, Pt avail_h) {
    const FlexItem& item = item_at(flex, index);
    OptionalPt size;
    if (item.basis) size = flex_resolve_basis(flex, index, *item.basis, avail_w);
    // For an item with a basis of 600 and a left margin of -600, the size is 0, so it can share a
    // line that is already full but for the gap. Items that grow keep their plain basis here.
    if (size && item.grow == 0.0f && has_negative_inline_margin(*item.child, avail_w)) {
        // A negative margin shortens the item's outer size, which decides whether it fits the line.
        const Margins m = margins_or_zero(*item.child, avail_w);
        size = pt_add(*size, pt_add(m.left.value_or(Pt{}), m.right.value_or(Pt{})));
    }
    if (size) return *size;
    // A growing item without a resolved basis asks for no width of its own, so only the gap in
    // front of it can push it to a new line.
    if (item.grow != 0.0f) return Pt{};
    OptionalPt w = item.child->natural_width();
    if (!w) w = item.child->wrap(avail_w, avail_h).width;
    // Only this content-based size is capped at the available width; a resolved basis above may
    // exceed it.
    return pt_min(*w, avail_w);
}

std::vector<std::vector<std::uint32_t>> flex_partition_lines(const FlexFlowable& flex, Pt avail_w, Pt avail_h) {
    std::vector<std::vector<std::uint32_t>> lines;
    const std::uint32_t n = std::uint32_t(flex.items.size());
    if (n == 0) return lines;
    if (!flex.multi_line) {
        std::vector<std::uint32_t> all(n);
        for (std::uint32_t i = 0; i < n; ++i) all[i] = i;
        lines.push_back(std::move(all));
        return lines;
    }
    if (flex.column_count) {
        // With a column count, items are cut into runs by number, without measuring: seven items
        // in three columns give 0 to 2, 3 to 5, and 6 alone. A count of zero is treated as one,
        // since the loop would otherwise not advance.
        const std::uint32_t c = std::max<std::uint32_t>(*flex.column_count, 1);
        lines.reserve(n / c + 1);
        for (std::uint32_t start = 0; start < n; start += c) {
            std::vector<std::uint32_t> line;
            // The end is computed in 64 bits because a very large column count could wrap the
            // 32-bit sum. Leaving the loop at the last item likewise avoids the wrap in the step
            // of start.
            const std::uint32_t end = std::min<std::uint64_t>(std::uint64_t(start) + c, n);
            line.reserve(end - start);
            for (std::uint32_t i = start; i < end; ++i) line.push_back(i);
            lines.push_back(std::move(line));
            if (end == n) break;
        }
        return lines;
    }
    const Pt gap = flex_horizontal_gap(flex, avail_w);
    std::vector<std::uint32_t> current;
    Pt line_width;
    for (std::uint32_t i = 0; i < n; ++i) {
        const Pt size = flex_line_partition_size(flex, i, avail_w, avail_h);
        // The fit is tested only when the line already holds an item, so an item wider than the
        // container gets a line of its own and no line is empty. With 100 available, a gap of 10
        // and three items of 40, two fill 90 and the third would reach 140, so it starts the
        // second line.
        if (!current.empty()) {
            const Pt w = pt_add(line_width, gap);
            if (pt_add(w, size) > avail_w) {
                lines.push_back(std::move(current));
                current.clear();
                line_width = Pt{};
            } else {
                line_width = w;
            }
        }
        current.push_back(i);
        line_width = pt_add(line_width, size);
    }
    if (!current.empty()) lines.push_back(std::move(current));
    return lines;
}

bool flex_rows_force_break(const FlexFlowable& flex, const std::vector<std::uint32_t>& earlier,
                           const std::vector<std::uint32_t>& later) {
    // A break between two lines is forced by either side: one item of the earlier line asking for
    // a break after it, or one of the later line asking for a break before it, is enough.
    for (std::uint32_t i : earlier)
        if (is_forced_break(item_at(flex, i).child->break_properties().break_after)) return true;
    for (std::uint32_t i : later)
        if (is_forced_break(item_at(flex, i).child->break_properties().break_before)) return true;
    return false;
}

std::vector<std::uint32_t> flex_auto_row_positions(const FlexFlowable& flex, std::size_t line_count,
                                                   std::uint32_t first_position) {
    std::vector<std::uint32_t> out;
    for (std::size_t k = 0; k < line_count; ++k) {
        // Tracks are looked up by the row's place in the full track list, which first_row offsets,
        // while the positions returned do not include first_row. Rows past the end of the list
        // count as auto.
        const std::uint64_t row = std::uint64_t(flex.first_row) + first_position + k;
        if (row >= flex.row_tracks.size() || flex.row_tracks[row].max.kind == GridBreadth::Kind::Auto)
            out.push_back(std::uint32_t(first_position + k));
    }
    return out;
}

// ---- The layout kinds ----

namespace {

// The single-line row: base widths, one grow or shrink pass, fitting into content bounds, measuring.
void layout_row_line(const FlexFlowable& flex, Pt avail_w, Pt avail_h, Pt h_gap, FlexLayout& out) {
    const std::size_t n = flex.items.size();
    FlexLineSizes& sizes = out.row_line;
    sizes.main_sizes.assign(n, Pt{});
    sizes.inner_sizes.assign(n, Pt{});
    sizes.item_sizes.assign(n, Size{});
    // Items out of flow are left out of all the sums below and keep zero sizes, but the size
    // vectors stay indexed by item, so they have an entry for each one.
    std::vector<std::uint32_t> in_flow;
    in_flow.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i)
        if (!flex.items[i].child->is_out_of_flow()) in_flow.push_back(i);
    sizes.with_extent.assign(n, 0);
    if (const FlexFrozenRow* frozen = flex.frozen_row.get();
        frozen != nullptr && frozen->key_width == layout_key(avail_w) && frozen->main_sizes.size() == n &&
        frozen->inner_sizes.size() == n && frozen->with_extent.size() == n) {
        // A fragment of a cut row: the widths of the whole row, each item measured as the whole row measured it.
        Pt tallest;
        for (std::uint32_t i : in_flow) {
            const Flowable& child = *flex.items[i].child;
            sizes.main_sizes[i] = frozen->main_sizes[i];
            sizes.inner_sizes[i] = frozen->inner_sizes[i];
            sizes.with_extent[i] = frozen->with_extent[i];
            sizes.item_sizes[i] = frozen->with_extent[i] ? child.wrap_item_with_extent(sizes.main_sizes[i], avail_w, avail_h)
                                                         : child.wrap(sizes.main_sizes[i], avail_h);
            tallest = pt_max(tallest, sizes.item_sizes[i].height);
        }
        // A definite height is the cross size even when an item is taller; only otherwise does the
        // tallest item decide.
        sizes.cross_size = flex_definite(avail_h) ? avail_h : tallest;
        return;
    }
    std::vector<std::uint8_t> with_basis(n, 0);  // an item of no grow whose basis was resolved
    std::vector<std::uint8_t> negative(n, 0);
    std::vector<Pt> base(n);
    std::vector<Pt> shrink_basis(n);  // what an item's shrink factor is scaled by: its base without negative margins
    float grow_sum = 0.0f;
    Pt base_sum;
    for (std::uint32_t i : in_flow) {
        const FlexItem& item = flex.items[i];
        OptionalPt resolved;
        if (item.basis) resolved = flex_resolve_basis(flex, i, *item.basis, avail_w);
        Pt w;
        if (resolved && item.grow == 0.0f && has_negative_inline_margin(*item.child, avail_w)) {
            // A negative margin (a sidebar pulled back over the body with margin-left: -100%) counts in the
            // item's outer size, which may then be negative: the row's free space grows by it instead of the
            // other items shrinking. The box keeps its width: it is handed that outer size and takes its
            // margins back out of it.
            const Margins m = margins_or_zero(*item.child, avail_w);
            // Take a sidebar with a basis of 200 and a left margin of -600 in a row 600 wide: its
            // outer size is -400. Next to a body of 600 the bases sum to 200, which leaves 400
            // free instead of a shortage of 200.
            w = pt_min(pt_add(*resolved, pt_add(m.left.value_or(Pt{}), m.right.value_or(Pt{}))), avail_w);
            sizes.inner_sizes[i] = flex_item_inner_width(flex.items, i, w, avail_w);
            negative[i] = 1;
            shrink_basis[i] = *resolved;
        } else if (resolved) {
            w = *resolved;
            sizes.inner_sizes[i] = flex_item_inner_width(flex.items, i, w, avail_w);
        } else {
            OptionalPt natural = item.child->natural_width();
            // The child is laid out to learn its width only when it has no natural width to
            // report.
            w = natural ? *natural : pt_max(Pt{}, item.child->wrap(avail_w, avail_h).width);
            if (item.grow == 0.0f) {
                w = pt_min(w, avail_w);
                sizes.inner_sizes[i] = w;
            } else {
                sizes.inner_sizes[i] = flex_item_inner_width(flex.items, i, w, avail_w);
            }
        }
        base[i] = w;
        if (!negative[i]) shrink_basis[i] = w;
        sizes.main_sizes[i] = w;
        base_sum = pt_add(base_sum, w);
        if (item.grow == 0.0f) {
            // Measured at its final width below: a row that shrinks or clamps the item measures it there
            // anyway, and measuring at the base width first asked a nested row for a layout at one more width
            // at every level (a chain of rows nested N deep was laid out at about N widths a level).
            with_basis[i] = resolved ? 1 : 0;
        } else {
            grow_sum += item.grow;
        }
    }
    const std::int64_t gaps = in_flow.empty() ? 0 : std::int64_t(in_flow.size()) - 1;
    const Pt free = pt_sub(pt_sub(avail_w, times(h_gap, gaps)), base_sum);
    if (free >= Pt{}) {
        // Factors that sum to less than one hand out only that part of the free space: a single
        // item with grow 0.5 takes 50 of 100. Factors 1 and 3 sum to 4 and take 25 and 75.
        const float divisor = std::max(grow_sum, 1.0f);
        for (std::uint32_t i : in_flow) {
            const FlexItem& item = flex.items[i];
            if (!(item.grow > 0.0f)) continue;
            const Pt share = pt_from_f32(core::pt_to_f32(free) * item.grow / divisor);
            sizes.main_sizes[i] = pt_add(sizes.main_sizes[i], share);
        }
    } else {
        float s = 0.0f;
        float w_sum = 0.0f;
        for (std::uint32_t i : in_flow) {
            s += flex.items[i].shrink;
            w_sum += core::pt_to_f32(shrink_basis[i]) * flex.items[i].shrink;
        }
        if (s > 0.0f && w_sum > 0.0f) {
            // The free space is negative here, so the shares are negative and are added. Two items
            // with bases 200 and 200 and shrink 1 in a width of 300 give a take of -100, a first
            // share of -100 × 200 / 400 = -50, and 150 for each. Shrink factors that sum to less
            // than one remove only that part of the overflow.
            const Pt take = pt_from_f32(core::pt_to_f32(free) * std::min(s, 1.0f));
            std::uint32_t last = UINT32_MAX;
            for (std::uint32_t i : in_flow)
                if (flex.items[i].shrink > 0.0f) last = i;
            Pt given;
            for (std::uint32_t i : in_flow) {
                const FlexItem& item = flex.items[i];
                if (!(item.shrink > 0.0f)) continue;
                Pt share;
                if (i == last) {
                    // The last shrinking item takes what is left, so rounding of the earlier
                    // shares does not leave the row a few thousandths off.
                    share = pt_sub(take, given);
                } else {
                    share = pt_from_f32(core::pt_to_f32(take) * core::pt_to_f32(shrink_basis[i]) *
                                        item.shrink / w_sum);
                    given = pt_add(given, share);
                }
                // An ordinary item stops shrinking at zero. One whose outer size is already
                // negative stops at that base, because raising it to zero would undo the pull of
                // its margin.
                const Pt floor = negative[i] ? pt_min(Pt{}, base[i]) : Pt{};
                sizes.main_sizes[i] = pt_max(floor, pt_add(sizes.main_sizes[i], share));
            }
        }
    }
    // These widths are indexed by position among the items in flow, not by item index, so they
    // must be mapped back through in_flow afterwards. The target is the sum of the widths after
    // the grow or shrink pass.
    std::vector<Pt> widths;
    widths.reserve(in_flow.size());
    Pt target;
    for (std::uint32_t i : in_flow) {
        widths.push_back(sizes.main_sizes[i]);
        target = pt_add(target, sizes.main_sizes[i]);
    }
    flex_resolve_flexible_lengths(flex, in_flow, widths, target, avail_w);
    for (std::size_t k = 0; k < in_flow.size(); ++k) {
        const std::uint32_t i = in_flow[k];
        // Compared with the base after all adjustments, so an item that ends where it began keeps
        // the inner width found earlier. Only an unchanged item with neither grow nor a resolved
        // basis is measured by a plain wrap; with_extent records which call was used, so that a
        // frozen row can repeat it.
        const bool changed = widths[k] != base[i];
        sizes.main_sizes[i] = widths[k];
        if (changed) sizes.inner_sizes[i] = flex_item_inner_width(flex.items, i, widths[k], avail_w);
        const Flowable& child = *flex.items[i].child;
        if (!changed && flex.items[i].grow == 0.0f && !with_basis[i]) {
            sizes.item_sizes[i] = child.wrap(widths[k], avail_h);
            sizes.with_extent[i] = 0;
        } else {
            sizes.item_sizes[i] = child.wrap_item_with_extent(widths[k], avail_w, avail_h);
            sizes.with_extent[i] = 1;
        }
    }
    Pt tallest;
    for (std::uint32_t i : in_flow) tallest = pt_max(tallest, sizes.item_sizes[i].height);
    sizes.cross_size = flex_definite(avail_h) ? avail_h : tallest;
}

bool row_tracks_all_auto(const FlexFlowable& flex) {
    // An empty track list also counts as all auto, so a grid without explicit rows gets its height
    // snapped to a CSS pixel.
    return std::all_of(flex.row_tracks.begin(), flex.row_tracks.end(), [](const GridTrack& t) { return t.all_auto(); });
}

const GridTrack* row_track(const FlexFlowable& flex, std::size_t k) {
    const std::uint64_t row = std::uint64_t(flex.first_row) + k;
    // A row past the explicit tracks has none, and is sized by its items alone.
    return row < flex.row_tracks.size() ? &flex.row_tracks[row] : nullptr;
}

void layout_row_lines(const FlexFlowable& flex, Pt avail_w, Pt avail_h, bool definite_height, Pt v_gap,
                      FlexLayout& out) {
    const std::vector<std::vector<std::uint32_t>> lines = flex_partition_lines(flex, avail_w, avail_h);
    out.rows.reserve(lines.size());
    const bool grid = flex.column_count.has_value();
    std::vector<std::uint8_t> fixed_rows(lines.size(), 0);
    std::vector<Pt> minimums;  // the rows' least heights, when a row has one
    // Frozen column widths replace what the items would ask for, so they need not be read.
    const std::optional<std::vector<Pt>> columns =
        flex_grid_columns_frozen(flex) ? std::nullopt : flex_grid_column_sizes(flex, avail_w);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        FlexLineSizes sizes = flex_layout_line(flex, lines[k], avail_w, avail_h, &columns);
        Pt height = sizes.cross_size;
        if (const GridTrack* track = row_track(flex, k)) {
            if (std::optional<CssLength> fixed = track->max_length()) {
                // A fixed track replaces the height of the items instead of raising it, so taller
                // content overflows the row. The row is marked so that the fitting of spanning
                // items can tell it apart.
                height = pt_max(Pt{}, core::resolve_length(*fixed, avail_h, flex.font_size, flex.root_font_size));
                fixed_rows[k] = 1;
            } else if (const Pt least = grid_row_minimum(flex, *track, definite_height ? avail_h : kUnboundedHeight);
                       least > Pt{}) {
                height = pt_max(height, least);
                // The list stays empty until some row has a minimum; after that it has an entry
                // for each line, zero where there is none. Further calls to resize change nothing.
                minimums.resize(lines.size());
                minimums[k] = least;
            }
        }
        out.rows.push_back(FlexRowLine{height, lines[k], std::move(sizes.main_sizes), std::move(sizes.inner_sizes),
                                       std::move(sizes.item_sizes)});
    }
    // Must come before the total is summed, so that a row height changed for a spanning item is
    // counted in the container's height.
    if (grid) grid_fit_spanning_items(flex, out.rows, fixed_rows, v_gap, &minimums);
    Pt total;
    for (const FlexRowLine& row : out.rows) total = pt_add(total, row.row_height);
    if (out.rows.size() > 1) total = pt_add(total, times(v_gap, std::int64_t(out.rows.size()) - 1));
    // A grid whose height is not given is as tall as its rows, even when avail_h is a definite
    // page height.
    if (grid && !definite_height) {
        out.height = row_tracks_all_auto(flex) ? snap_to_css_pixel(total) : total;
    } else if (flex_definite(avail_h)) {
        out.height = avail_h;
        // Only a height the container is given (its own, a stretch, or its limits) leaves room to share among the
        // lines; an auto-height container cut between pages meets the page's room as its height, and spreading
        // that among the lines would push them down over what follows on the page (its footnotes).
        if (!out.rows.empty() && total < avail_h && (definite_height || flex.has_height_limits)) {
            const Pt free = pt_sub(avail_h, total);
            std::vector<std::pair<std::size_t, float>> fr_rows;
            float fr_sum = 0.0f;
            for (std::size_t k = 0; k < out.rows.size(); ++k) {
                const GridTrack* track = row_track(flex, k);
                // Only tracks with a flexible upper breadth take part, and they take precedence
                // over align-content. A factor that is not finite or not positive weighs nothing,
                // and if no factor is usable the stretch case below is tried instead.
                if (track == nullptr || track->max.kind != GridBreadth::Kind::Fr) continue;
                const float f = track->max.fr;
                fr_rows.emplace_back(k, f);
                if (std::isfinite(f) && f > 0.0f) fr_sum += f;
            }
            if (fr_sum > 0.0f) {
                Pt given;
                for (std::size_t j = 0; j < fr_rows.size(); ++j) {
                    const float f = std::isfinite(fr_rows[j].second) && fr_rows[j].second > 0.0f ? fr_rows[j].second
                                                                                                 : 0.0f;
                    // Shares are added on top of the height a row already has. With 90 free and
                    // factors 1 and 2, the first row gains 30 and the last gains the remaining 60,
                    // which also absorbs the rounding.
                    Pt share = j + 1 == fr_rows.size() ? pt_sub(free, given)
                                                       : pt_from_f32(core::pt_to_f32(free) * f / fr_sum);
                    if (j + 1 != fr_rows.size()) given = pt_add(given, share);
                    out.rows[fr_rows[j].first].row_height = pt_add(out.rows[fr_rows[j].first].row_height, share);
                }
            } else if (AlignContent(flex.align_content) == AlignContent::Stretch) {
                std::vector<std::uint32_t> receiving;
                if (flex.row_tracks.empty()) {
                    for (std::uint32_t k = 0; k < out.rows.size(); ++k) receiving.push_back(k);
                } else {
                    receiving = flex_auto_row_positions(flex, out.rows.size(), 0);
                }
                if (!receiving.empty()) {
                    const Pt share = pt_div_int(free, std::int32_t(std::min<std::size_t>(receiving.size(), INT32_MAX)));
                    // The division can leave a remainder, which goes to the last row so that the
                    // lines fill the height exactly: 100 among three rows gives 33.333, 33.333 and
                    // 33.334.
                    const Pt last = pt_sub(free, times(share, std::int64_t(receiving.size()) - 1));
                    for (std::size_t j = 0; j < receiving.size(); ++j) {
                        FlexRowLine& row = out.rows[receiving[j]];
                        row.row_height = pt_add(row.row_height, j + 1 == receiving.size() ? last : share);
                    }
                }
            }
        }
    } else {
        out.height = grid && row_tracks_all_auto(flex) ? snap_to_css_pixel(total) : total;
    }
    out.line_count = std::uint32_t(out.rows.size());
}

void layout_column_lines(const FlexFlowable& flex, Pt avail_w, Pt avail_h, Pt v_gap, FlexLayout& out) {
    const std::size_t n = flex.items.size();
    std::vector<std::vector<std::uint32_t>> lines;
    std::vector<std::uint32_t> current;
    Pt line_height;
    for (std::uint32_t i = 0; i < n; ++i) {
        const FlexItem& item = flex.items[i];
        Pt h;
        if (item.basis && !auto_like(*item.basis)) {
            // This first pass finds a height for each item just to decide where lines break. The
            // items' final sizes come from flex_resolve_main_sizes below, once the members of each
            // line are known.
            const Pt v =
                pt_max(Pt{}, core::resolve_length(*item.basis, avail_h, flex.font_size, flex.root_font_size));
            h = item.child->clamp_height(v, avail_w, avail_h);
        } else {
            h = pt_max(Pt{}, item.child->wrap(avail_w, avail_h).height);
        }
        // The comparison is strict, so a line that fits exactly is kept. With 100 available and a
        // gap of 10, heights 50 and 40 fill 100 and stay together, and a following 30 starts a new
        // line. An item taller than the container still gets a line, since an empty line is never
        // closed.
        if (!current.empty() && pt_add(pt_add(line_height, v_gap), h) > avail_h) {
            lines.push_back(std::move(current));
            current.clear();
            line_height = Pt{};
        }
        line_height = current.empty() ? h : pt_add(pt_add(line_height, v_gap), h);
        current.push_back(i);
    }
    if (!current.empty()) lines.push_back(std::move(current));
    out.lines.reserve(lines.size());
    for (std::vector<std::uint32_t>& line : lines) {
        FlexColumnSizes sizes = flex_resolve_main_sizes(flex, line, avail_w, avail_h);
        // The line's indexes are moved out only after its sizes have been resolved from them;
        // moving them earlier would leave nothing to resolve.
        out.lines.push_back(FlexLine{sizes.max_width, std::move(line), std::move(sizes.item_sizes)});
    }
    out.height = avail_h;
    out.line_count = std::uint32_t(out.lines.size());
}

}  // namespace

FlexLayout flex_layout(const FlexFlowable& flex, Pt avail_w, Pt avail_h, bool definite_height) {
    FlexLayout out;
    const Pt h_gap = flex_horizontal_gap(flex, avail_w);
    const Pt v_gap = flex_vertical_gap(flex, avail_h);
    if (!flex.main_axis_vertical) {
        out.kind = flex.multi_line ? FlexLayoutKind::RowLines : FlexLayoutKind::RowLine;
    } else {
        // A wrapping column can break into lines only against a definite height; without one it is
        // laid out as a single column.
        out.kind = flex.multi_line && flex_definite(avail_h) ? FlexLayoutKind::ColumnLines : FlexLayoutKind::ColumnLine;
    }
    switch (out.kind) {
        case FlexLayoutKind::RowLine:
            layout_row_line(flex, avail_w, avail_h, h_gap, out);
            // A single-line row keeps its height in row_line.cross_size; out.height is not set in
            // this case.
            out.line_count = 1;
            break;
        case FlexLayoutKind::RowLines:
            layout_row_lines(flex, avail_w, avail_h, definite_height, v_gap, out);
            break;
        case FlexLayoutKind::ColumnLine: {
            std::vector<std::uint32_t> all(flex.items.size());
            for (std::uint32_t i = 0; i < all.size(); ++i) all[i] = i;
            FlexColumnSizes sizes =
                flex_resolve_main_sizes(flex, all, avail_w, height_is_imposed(flex) ? avail_h : kUnboundedHeight);
            Pt total;
            for (const Size& s : sizes.item_sizes) total = pt_add(total, s.height);
            if (all.size() > 1) total = pt_add(total, times(v_gap, std::int64_t(all.size()) - 1));
            out.column_sizes = std::move(sizes.item_sizes);
            out.height = flex_definite(avail_h) ? avail_h : total;
            break;
        }
        case FlexLayoutKind::ColumnLines:
            layout_column_lines(flex, avail_w, avail_h, v_gap, out);
            break;
    }
    out.item_count = std::uint32_t(flex.items.size());
    // The keys record the space this layout was made for, so that a kept result can be matched to
    // a later request, as layout_row_line does with the width key of a frozen row.
    out.key_width = layout_key(avail_w);
    out.key_height = layout_key(avail_h);
    return out;
}

}  // namespace quirewell::flowable
