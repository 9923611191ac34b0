// Sizing inside one line: the items of a flex-wrap line or grid row (base sizes, fr fractions with freezing or
// grow and shrink, fitting into content bounds, grid column widths, measuring), the fitting loop shared with
// column containers, and the main sizes of a column line.

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/result.h"
#include "flowable/flex_flowable.h"
#include "flowable/flex_internal.h"

namespace quirewell::flowable {

using core::pt_add;
using core::pt_div_int;
using core::pt_from_f32;
using core::pt_max;
using core::pt_min;
using core::pt_sub;
using core::pt_to_f32;
using namespace flex_detail;

namespace {

constexpr float kF32Epsilon = std::numeric_limits<float>::epsilon();  // 2^-23

std::uint32_t grid_columns(const FlexFlowable& flex) { return std::max<std::uint32_t>(flex.column_count.value_or(1), 1); }

const GridTrack* column_track(const FlexFlowable& flex, std::uint32_t item_index) {
    const std::uint32_t c = item_index % grid_columns(flex);
    return c < flex.column_tracks.size() ? &flex.column_tracks[c] : nullptr;
}

// (W[c] + … + W[c+s−1] + gap × (s − 1)) / s: the per-column share of a spanned width.
Pt spanned_share(const std::vector<Pt>& widths, std::uint32_t c, std::uint32_t s, Pt gap) {
    Pt sum;
    for (std::uint32_t k = 0; k < s; ++k) sum = pt_add(sum, widths[c + k]);
    sum = pt_add(sum, times(gap, std::int64_t(s) - 1));
    return pt_div_int(sum, std::int32_t(std::min<std::uint32_t>(s, INT32_MAX)));
}

bool intrinsic_breadth(const GridBreadth& b) {
    return b.kind == GridBreadth::Kind::MinContent || b.kind == GridBreadth::Kind::MaxContent;
}

// Grids whose columns are sized by their contents (auto, min-content or max-content tracks) beside lengths and
// fr tracks, every item in one column: such a column is as wide as the widest of its items in every row, not in
// its own row only, so the rows line up (a definition list laid out as `auto 1fr` or `max-content 1fr`). An auto
// column starts at the min-content width of its items and grows towards their max-content width with the room
// the other columns leave, shared equally (the widest first held at its max-content width); the fr tracks share
// what is left by their factors, each at least as wide as the min-content width of its items, and without fr
// tracks the auto columns share what is left equally. Absent for any other grid, and for one auto column alone
// (it takes the width either way).
std::optional<std::vector<Pt>> intrinsic_column_sizes(const FlexFlowable& flex, std::uint32_t n, Pt space,
                                                      Pt avail_w) {
    bool intrinsic = false;
    std::uint32_t autos = 0;
    for (std::uint32_t c = 0; c < n; ++c) {
        const GridTrack& track = flex.column_tracks[c];
        if (track.min.kind == GridBreadth::Kind::Fr) return std::nullopt;
        if (intrinsic_breadth(track.max)) {
            intrinsic = true;
        } else if (track.all_auto()) {
            ++autos;
        } else if (track.max.kind != GridBreadth::Kind::Fr && !track.max_length()) {
            return std::nullopt;
        }
    }
    if (!intrinsic && (autos == 0 || n == 1)) return std::nullopt;
    for (const FlexItem& item : flex.items)
        if (item.child->grid_column_span() != 1) return std::nullopt;
    std::vector<Pt> size(n);
    std::vector<Pt> floor(n);
    std::vector<Pt> limit(n);  // an auto column's max-content width
    for (std::uint32_t i = 0; i < flex.items.size(); ++i) {
        const std::uint32_t c = i % n;
        const GridTrack& track = flex.column_tracks[c];
        const Flowable& child = *flex.items[i].child;
        if (track.max.kind == GridBreadth::Kind::MaxContent) {
            if (OptionalPt w = child.max_content_width(space)) size[c] = pt_max(size[c], *w);
        } else if (track.max.kind == GridBreadth::Kind::MinContent) {
            if (OptionalPt w = child.min_content_width(space)) size[c] = pt_max(size[c], *w);
        } else if (track.all_auto() ||
                   (track.max.kind == GridBreadth::Kind::Fr && track.min.kind != GridBreadth::Kind::Length)) {
            OptionalPt m = child.min_content_contribution(space);
            if (!m) m = child.min_content_width(space);
            if (m) floor[c] = pt_max(floor[c], *m);
            if (track.all_auto())
                if (OptionalPt w = child.max_content_width(space)) limit[c] = pt_max(limit[c], *w);
        }
    }
    Pt taken;
    Pt fr_floors;
    double fr_total = 0.0;
    for (std::uint32_t c = 0; c < n; ++c) {
        const GridTrack& track = flex.column_tracks[c];
        if (track.max.kind == GridBreadth::Kind::Fr) {
            if (track.min.kind == GridBreadth::Kind::Length)
                floor[c] = pt_max(Pt{}, core::resolve_length(track.min.length, avail_w, flex.font_size,
                                                             flex.root_font_size));
            fr_total += double(track.max.fr);
            fr_floors = pt_add(fr_floors, floor[c]);
            continue;
        }
        if (track.all_auto()) {
            size[c] = floor[c];
            limit[c] = pt_max(limit[c], floor[c]);
        } else if (std::optional<CssLength> fixed = track.max_length()) {
            size[c] = pt_max(Pt{}, core::resolve_length(*fixed, avail_w, flex.font_size, flex.root_font_size));
        }
        taken = pt_add(taken, size[c]);
    }
    if (autos > 0) {
        // Grow the auto columns towards their max-content widths, equally, the one with the least to go first.
        std::vector<std::uint32_t> order;
        order.reserve(autos);
        for (std::uint32_t c = 0; c < n; ++c)
            if (flex.column_tracks[c].all_auto()) order.push_back(c);
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return pt_sub(limit[a], size[a]) < pt_sub(limit[b], size[b]);
        });
        Pt room = pt_max(Pt{}, pt_sub(space, pt_add(taken, fr_floors)));
        for (std::size_t k = 0; k < order.size() && room > Pt{}; ++k) {
            const std::uint32_t c = order[k];
            const Pt share = pt_div_int(room, std::int32_t(order.size() - k));
            const Pt grow = pt_min(share, pt_sub(limit[c], size[c]));
            size[c] = pt_add(size[c], grow);
            taken = pt_add(taken, grow);
            room = pt_sub(room, grow);
        }
    }
    const Pt free = pt_max(Pt{}, pt_sub(space, taken));
    for (std::uint32_t c = 0; c < n; ++c) {
        const GridTrack& track = flex.column_tracks[c];
        if (track.max.kind != GridBreadth::Kind::Fr) continue;
        Pt share;
        if (fr_total > 0.0)
            share = pt_from_f32(float(core::pt_to_f64(free) * double(track.max.fr) / fr_total));
        size[c] = pt_max(share, floor[c]);
    }
    if (fr_total <= 0.0 && autos > 0 && free > Pt{}) {
        // Without fr tracks the auto columns stretch: they share what is left equally.
        const Pt share = pt_div_int(free, std::int32_t(autos));
        const Pt last = pt_sub(free, times(share, std::int64_t(autos) - 1));
        std::uint32_t seen = 0;
        for (std::uint32_t c = 0; c < n; ++c) {
            if (!flex.column_tracks[c].all_auto()) continue;
            ++seen;
            size[c] = pt_add(size[c], seen == autos ? last : share);
        }
    }
    return size;
}

}  // namespace

// The width of every column when every track is a length or all auto and an item spans auto columns only, or
// when columns sized by their contents stand beside lengths and fr tracks (intrinsic_column_sizes); absent
// otherwise. It reads every item of the grid, not one line's, so it is the same for each line.
std::optional<std::vector<Pt>> flex_grid_column_sizes(const FlexFlowable& flex, Pt avail_w) {
    if (!flex.column_count) return std::nullopt;
    const std::uint32_t n = grid_columns(flex);
    if (flex.column_tracks.size() < n) return std::nullopt;
    const Pt gap = flex_horizontal_gap(flex, avail_w);
    const Pt space = pt_max(Pt{}, pt_sub(avail_w, times(gap, std::int64_t(n) - 1)));
    if (std::optional<std::vector<Pt>> intrinsic = intrinsic_column_sizes(flex, n, space, avail_w)) return intrinsic;
    std::vector<Pt> size(n);
    std::vector<std::uint8_t> is_auto(n, 0);
    for (std::uint32_t c = 0; c < n; ++c) {
        const GridTrack& track = flex.column_tracks[c];
        if (std::optional<CssLength> fixed = track.max_length()) {
            size[c] = pt_max(Pt{}, core::resolve_length(*fixed, avail_w, flex.font_size, flex.root_font_size));
        } else if (track.all_auto()) {
            is_auto[c] = 1;
        } else {
            return std::nullopt;
        }
    }
    auto all_auto = [&](std::uint32_t c, std::uint32_t s) {
        for (std::uint32_t k = c; k < c + s; ++k)
            if (!is_auto[k]) return false;
        return true;
    };
    bool spanning = false;
    for (std::uint32_t i = 0; i < flex.items.size(); ++i) {
        const std::uint32_t s = flex.items[i].child->grid_column_span();
        const std::uint32_t c = i % n;
        if (s < 2 || std::uint64_t(c) + s > n || !all_auto(c, s)) continue;
        if (OptionalPt w = flex.items[i].child->spanning_max_content_width(space)) {
            size[c + s - 1] = pt_max(Pt{}, pt_max(size[c + s - 1], *w));
            spanning = true;
        }
    }
    if (!spanning) return std::nullopt;
    for (std::uint32_t i = 0; i < flex.items.size(); ++i) {
        const std::uint32_t c = i % n;
        if (flex.items[i].child->grid_column_span() != 1 || !is_auto[c]) continue;
        if (OptionalPt w = flex.items[i].child->max_content_width(space)) size[c] = pt_max(Pt{}, pt_max(size[c], *w));
    }
    Pt total;
    for (Pt s : size) total = pt_add(total, s);
    const Pt leftover = pt_sub(space, total);
    std::uint32_t autos = 0;
    for (std::uint8_t a : is_auto) autos += a;
    if (leftover > Pt{} && autos > 0) {
        const Pt share = pt_div_int(leftover, std::int32_t(autos));
        const Pt last = pt_sub(leftover, times(share, std::int64_t(autos) - 1));
        std::uint32_t seen = 0;
        for (std::uint32_t c = 0; c < n; ++c) {
            if (!is_auto[c]) continue;
            ++seen;
            size[c] = pt_add(size[c], seen == autos ? last : share);
        }
    }
    return size;
}

namespace {

// Gives every position of one line the width of its column, from flex_grid_column_sizes.
void apply_grid_column_sizes(const FlexFlowable& flex, const std::vector<Pt>& size,
                             const std::vector<std::uint32_t>& indices, Pt avail_w, std::vector<Pt>& main,
                             std::vector<Pt>& inner) {
    const std::uint32_t n = grid_columns(flex);
    const Pt gap = flex_horizontal_gap(flex, avail_w);
    for (std::size_t p = 0; p < indices.size(); ++p) {
        const std::uint32_t i = indices[p];
        const std::uint32_t c = i % n;
        const std::uint32_t s = item_at(flex, i).child->grid_column_span();
        main[p] = size[c];
        inner[p] = s >= 2 && std::uint64_t(c) + s <= n ? spanned_share(size, c, s, gap) : size[c];
    }
}


}  // namespace

bool flex_grid_columns_frozen(const FlexFlowable& flex) {
    return flex.column_count && flex.fixed_column_widths && flex.fixed_column_widths->size() == grid_columns(flex);
}

namespace {

void apply_fixed_column_widths(const FlexFlowable& flex, const std::vector<std::uint32_t>& indices, Pt avail_w,
                               std::vector<Pt>& main, std::vector<Pt>& inner) {
    if (!flex.column_count || !flex.fixed_column_widths) return;
    const std::uint32_t n = grid_columns(flex);
    const std::vector<Pt>& fixed = *flex.fixed_column_widths;
    if (fixed.size() != n) return;
    const Pt gap = flex_horizontal_gap(flex, avail_w);
    for (std::size_t p = 0; p < indices.size(); ++p) {
        const std::uint32_t i = indices[p];
        const std::uint32_t c = i % n;
        const std::uint32_t s = item_at(flex, i).child->grid_column_span();
        main[p] = fixed[c];
        inner[p] = s >= 2 && std::uint64_t(c) + s <= n ? spanned_share(fixed, c, s, gap) : fixed[c];
    }
}

// A grid item spanning s columns is handed the per-column share of the widths of the s positions it covers in
// its row (its own column and the empty cells after it) and the gaps between them; the expanded-width wrapper
// around it multiplies the share back into the whole, so columns of any widths are covered exactly.
void spread_spanned_widths(const FlexFlowable& flex, const std::vector<std::uint32_t>& indices, Pt avail_w,
                           const std::vector<Pt>& main, std::vector<Pt>& inner) {
    const Pt gap = flex_horizontal_gap(flex, avail_w);
    for (std::size_t p = 0; p < indices.size(); ++p) {
        const std::uint32_t s = item_at(flex, indices[p]).child->grid_column_span();
        if (s < 2 || std::uint64_t(p) + s > indices.size()) continue;
        if (std::uint64_t(indices[p]) + s - 1 != indices[p + s - 1]) continue;
        inner[p] = spanned_share(main, std::uint32_t(p), s, gap);
    }
}

}  // namespace

// ---- Line sizing ----

FlexLineSizes flex_layout_line(const FlexFlowable& flex, const std::vector<std::uint32_t>& indices, Pt avail_w,
                               Pt avail_h, const std::optional<std::vector<Pt>>* columns) {
    const bool grid = flex.column_count.has_value();
    const std::size_t n = indices.size();
    std::vector<Pt> main(n), inner(n), hypothetical(n);
    std::vector<std::optional<Size>> cached(n);
    std::vector<std::size_t> flexible;
    float grow_total = 0.0f;
    Pt hypothetical_total;
    auto inner_for = [&](std::uint32_t i, Pt width) {
        return grid ? width : flex_item_inner_width(flex.items, i, width, avail_w);
    };
    for (std::size_t p = 0; p < n; ++p) {
        const std::uint32_t i = indices[p];
        const FlexItem& item = item_at(flex, i);
        const Flowable& child = *item.child;
        const GridTrack* track = grid ? column_track(flex, i) : nullptr;
        OptionalPt basis;
        bool basis_done = false;
        if (track != nullptr && track->max.kind == GridBreadth::Kind::FitContent) {
            if (OptionalPt m = child.max_content_width(avail_w)) {
                OptionalPt floor = child.min_content_contribution(avail_w);
                const Pt f = floor ? *floor : child.horizontal_extras(avail_w);
                const Pt limit =
                    core::resolve_length(track->max.length, avail_w, flex.font_size, flex.root_font_size);
                basis = pt_min(*m, pt_max(Pt{}, pt_max(f, limit)));
                basis_done = true;
            }
        }
        if (!basis_done && item.basis) {
            const CssLength& b = *item.basis;
            if (!grid) {
                basis = flex_resolve_basis(flex, i, b, avail_w);
            } else if (auto_like(b)) {
            } else if (b.is<CssLength::Content>() || b.is<CssLength::MaxContent>()) {
                basis = child.max_content_width(avail_w);
            } else if (b.is<CssLength::MinContent>()) {
                basis = child.min_content_width(avail_w);
            } else if (b.is<CssLength::FitContent>()) {
                const OptionalPt lo = child.min_content_width(avail_w);
                const OptionalPt hi = child.max_content_width(avail_w);
                if (lo && hi) basis = pt_min(*hi, pt_max(*lo, avail_w));
            } else {
                basis = pt_max(Pt{}, core::resolve_length(b, avail_w, flex.font_size, flex.root_font_size));
            }
        }
        if (item.grow > 0.0f) {
            Pt d;
            if (basis) {
                d = pt_max(Pt{}, *basis);
            } else if (!grid) {
                OptionalPt natural = child.natural_width();
                d = natural ? *natural : pt_max(Pt{}, child.wrap(avail_w, avail_h).width);
            }
            if (grid && child.grid_column_span() == 1 && track != nullptr &&
                track->min.kind == GridBreadth::Kind::Auto) {
                OptionalPt m = child.min_content_contribution(avail_w);
                if (!m) m = child.min_content_width(avail_w);
                if (m) d = pt_max(d, pt_max(Pt{}, *m));
            }
            hypothetical[p] = d;
            main[p] = d;
            inner[p] = inner_for(i, d);
            flexible.push_back(p);
            grow_total += item.grow;
        } else if (basis) {
            Pt v = pt_max(Pt{}, *basis);
            if (!grid && has_negative_inline_margin(child, avail_w)) {
                // Negative margins count in the outer size, which may be negative (as in a single-line row).
                const Margins m = margins_or_zero(child, avail_w);
                v = pt_min(pt_add(v, pt_add(m.left.value_or(Pt{}), m.right.value_or(Pt{}))), avail_w);
            }
            main[p] = v;
            inner[p] = inner_for(i, v);
            if (!grid) cached[p] = child.wrap_item_with_extent(v, avail_w, avail_h);
        } else {
            OptionalPt natural = child.natural_width();
            Pt w = natural ? *natural : child.wrap(avail_w, avail_h).width;
            w = pt_max(Pt{}, pt_min(w, avail_w));
            main[p] = w;
            inner[p] = w;
            if (!grid) cached[p] = child.wrap(w, avail_h);
        }
        hypothetical_total = pt_add(hypothetical_total, main[p]);
    }
    const Pt gap = flex_horizontal_gap(flex, avail_w);
    const std::int64_t gap_count = n == 0 ? 0 : std::int64_t(n) - 1;
    const Pt space = pt_max(Pt{}, pt_sub(avail_w, times(gap, gap_count)));
    auto reset = [&](std::size_t p) {
        inner[p] = inner_for(indices[p], main[p]);
        cached[p].reset();
    };
    if (grid && !flexible.empty()) {
        // fr tracks: the free space by the factors, freezing the items whose share is below their minimum.
        Pt fixed_sum;
        Pt hypothetical_flex;
        std::vector<std::uint8_t> is_flexible(n, 0);
        for (std::size_t p : flexible) {
            is_flexible[p] = 1;
            hypothetical_flex = pt_add(hypothetical_flex, hypothetical[p]);
        }
        for (std::size_t p = 0; p < n; ++p)
            if (!is_flexible[p]) fixed_sum = pt_add(fixed_sum, main[p]);
        Pt free = pt_max(Pt{}, pt_sub(space, fixed_sum));
        if (hypothetical_flex < free) {
            std::vector<std::size_t> list = flexible;
            float g = 0.0f;
            for (;;) {
                g = 0.0f;
                for (std::size_t p : list) g += item_at(flex, indices[p]).grow;
                if (!(g > kF32Epsilon)) break;
                std::vector<std::size_t> frozen;
                for (std::size_t p : list) {
                    const Pt share = pt_from_f32(item_at(flex, indices[p]).grow / g * pt_to_f32(free));
                    if (share < hypothetical[p]) frozen.push_back(p);
                }
                if (frozen.empty()) break;
                for (std::size_t p : frozen) {
                    main[p] = hypothetical[p];
                    free = pt_sub(free, hypothetical[p]);
                    list.erase(std::find(list.begin(), list.end(), p));
                }
            }
            const float gd = std::max(g, kF32Epsilon);
            Pt given;
            for (std::size_t k = 0; k < list.size(); ++k) {
                const std::size_t p = list[k];
                if (k + 1 < list.size()) {
                    const Pt share = pt_from_f32(item_at(flex, indices[p]).grow / gd * pt_to_f32(free));
                    main[p] = pt_max(hypothetical[p], share);
                    given = pt_add(given, main[p]);
                } else {
                    main[p] = pt_max(hypothetical[p], pt_sub(free, given));
                }
            }
        }
        for (std::size_t p : flexible) reset(p);
    } else if (space >= hypothetical_total) {
        const Pt free = pt_sub(space, hypothetical_total);
        const float gd = std::max(grow_total, 1.0f);
        if (grow_total > 0.0f) {
            for (std::size_t p : flexible) {
                main[p] = pt_add(hypothetical[p],
                                 pt_from_f32(item_at(flex, indices[p]).grow / gd * pt_to_f32(free)));
                reset(p);
            }
        }
    } else {
        float s_sum = 0.0f;
        float w_sum = 0.0f;
        for (std::size_t p = 0; p < n; ++p) {
            const float s = item_at(flex, indices[p]).shrink;
            s_sum += s;
            w_sum += pt_to_f32(pt_max(Pt{}, main[p])) * s;
        }
        if (s_sum > 0.0f && w_sum > 0.0f) {
            const Pt overflow = pt_from_f32(pt_to_f32(pt_sub(hypothetical_total, space)) * std::min(s_sum, 1.0f));
            std::vector<std::size_t> shrinkable;
            for (std::size_t p = 0; p < n; ++p)
                if (item_at(flex, indices[p]).shrink > 0.0f && main[p] > Pt{}) shrinkable.push_back(p);
            Pt removed;
            for (std::size_t k = 0; k < shrinkable.size(); ++k) {
                const std::size_t p = shrinkable[k];
                if (k + 1 < shrinkable.size()) {
                    const float s = item_at(flex, indices[p]).shrink;
                    const Pt cut = pt_from_f32(pt_to_f32(main[p]) * s / w_sum * pt_to_f32(overflow));
                    const Pt next = pt_max(Pt{}, pt_sub(main[p], cut));
                    removed = pt_add(removed, pt_sub(main[p], next));
                    main[p] = next;
                } else {
                    main[p] = pt_max(Pt{}, pt_sub(main[p], pt_sub(overflow, removed)));
                }
                reset(p);
            }
        }
    }
    Pt total;
    for (Pt m : main) total = pt_add(total, m);
    const std::vector<Pt> before = main;
    flex_resolve_flexible_lengths(flex, indices, main, total, avail_w);
    for (std::size_t p = 0; p < n; ++p)
        if (main[p] != before[p]) reset(p);
    if (grid) {
        if (columns == nullptr) {
            if (std::optional<std::vector<Pt>> own = flex_grid_column_sizes(flex, avail_w))
                apply_grid_column_sizes(flex, *own, indices, avail_w, main, inner);
        } else if (*columns) {
            apply_grid_column_sizes(flex, **columns, indices, avail_w, main, inner);
        }
        apply_fixed_column_widths(flex, indices, avail_w, main, inner);
        spread_spanned_widths(flex, indices, avail_w, main, inner);
    }
    FlexLineSizes out;
    out.item_sizes.reserve(n);
    for (std::size_t p = 0; p < n; ++p) {
        const Flowable& child = *item_at(flex, indices[p]).child;
        Size size;
        if (grid) {
            Pt cell = child.grid_column_span() > 1 ? inner[p] : main[p];
            // An item aligned to its cell's start, end or centre (justify-self, or the grid's justify-items)
            // is as wide as its content, at most the cell; a stretched one fills the cell.
            const FlexItem& item = item_at(flex, indices[p]);
            const std::uint8_t jx = item.justify_self == kAlignAuto ? flex.justify_items : item.justify_self;
            if (jx <= std::uint8_t(AlignItems::Center))
                if (OptionalPt fit = child.max_content_width(cell)) cell = pt_max(Pt{}, pt_min(cell, *fit));
            size = child.wrap(cell, avail_h);
        } else if (cached[p]) {
            size = *cached[p];
        } else {
            size = child.wrap_item_with_extent(main[p], avail_w, avail_h);
        }
        out.item_sizes.push_back(size);
        out.cross_size = pt_max(out.cross_size, size.height);
    }
    out.main_sizes = std::move(main);
    out.inner_sizes = std::move(inner);
    return out;
}

// ---- Fitting into content bounds ----

namespace {

// The clamp and the fitting loop over sizes with bounds; `fixed` positions are neither clamped nor moved.
void fit_sizes(const FlexFlowable& flex, const std::vector<std::uint32_t>& positions, std::vector<Pt>& sizes,
               Pt target, const std::vector<Pt>& min_bound, const std::vector<OptionalPt>& max_bound,
               const std::vector<std::uint8_t>& fixed) {
    const std::size_t n = sizes.size();
    for (std::size_t p = 0; p < n; ++p) {
        if (fixed[p]) continue;
        sizes[p] = pt_max(sizes[p], min_bound[p]);
        if (max_bound[p]) sizes[p] = pt_min(sizes[p], *max_bound[p]);
    }
    const std::size_t passes = 3 * n + 3;
    std::vector<std::size_t> eligible;
    std::vector<float> weights;
    for (std::size_t pass = 0; pass < passes; ++pass) {
        Pt sum;
        for (Pt s : sizes) sum = pt_add(sum, s);
        const Pt free = pt_sub(target, sum);
        if (std::llabs(free.thousandths()) < 2) return;
        const bool growing = free > Pt{};
        eligible.clear();
        weights.clear();
        float total = 0.0f;
        for (std::size_t p = 0; p < n; ++p) {
            if (fixed[p]) continue;
            const FlexItem& item = item_at(flex, positions[p]);
            if (growing) {
                if (!(item.grow > 0.0f) || (max_bound[p] && !(sizes[p] < *max_bound[p]))) continue;
                eligible.push_back(p);
                weights.push_back(item.grow);
            } else {
                if (!(item.shrink > 0.0f) || !(min_bound[p] < sizes[p])) continue;
                eligible.push_back(p);
                weights.push_back(pt_to_f32(sizes[p]) * item.shrink);
            }
        }
        if (eligible.empty()) return;
        for (float w : weights) total += w;
        if (!(total > 0.0f)) return;
        if (growing) total = std::max(total, kF32Epsilon);
        const float free_f = pt_to_f32(free);
        Pt changes;
        std::int64_t moved = 0;
        for (std::size_t k = 0; k < eligible.size(); ++k) {
            const std::size_t p = eligible[k];
            Pt share;
            if (k + 1 < eligible.size()) {
                const float q = weights[k] / total;
                const float product = q * free_f;
                share = std::isfinite(q) && std::isfinite(product) ? pt_from_f32(product) : Pt{};
            } else {
                share = pt_sub(free, changes);
                if ((share > Pt{}) != growing && share != Pt{}) share = Pt{};
            }
            Pt next = pt_max(pt_add(sizes[p], share), min_bound[p]);
            if (max_bound[p]) next = pt_min(next, *max_bound[p]);
            const Pt change = pt_sub(next, sizes[p]);
            sizes[p] = next;
            changes = pt_add(changes, change);
            moved += std::llabs(change.thousandths());
        }
        if (moved == 0) return;
    }
}

// How far short of the available width the items of a shrunk row may end (float rounding of the shares).
const Pt kFullRowTolerance = core::pt_from_milli(500);

}  // namespace

void flex_resolve_flexible_lengths(const FlexFlowable& flex, const std::vector<std::uint32_t>& positions,
                                   std::vector<Pt>& sizes, Pt target, Pt width) {
    const std::size_t n = positions.size();
    if (n != sizes.size() || n == 0) return;
    std::vector<Pt> min_bound(n);
    std::vector<OptionalPt> max_bound(n);
    std::vector<std::uint8_t> fixed(n, 0);
    // A row the items fill (they were shrunk to it) may take them down to their automatic minimum; a row with
    // room to spare keeps them at least at their min-content contributions.
    const Pt gaps = times(flex_horizontal_gap(flex, width), std::int64_t(n) - 1);
    const bool full = !flex.column_count && pt_add(target, gaps) >= pt_sub(width, kFullRowTolerance);
    for (std::size_t p = 0; p < n; ++p) {
        const Flowable& child = *item_at(flex, positions[p]).child;
        const OptionalPt m = full ? flex_item_minimum(child, width) : child.min_content_contribution(width);
        min_bound[p] = pt_max(Pt{}, m.value_or(Pt{}));
        // The contribution of a box with a negative margin is clamped at 0, while its outer size may lie below
        // (margin-left: -100%): the outer size it was given stands, instead of being raised to that bound.
        if (has_negative_inline_margin(child, width)) min_bound[p] = pt_min(min_bound[p], sizes[p]);
    }
    for (std::size_t p = 0; p < n; ++p) {
        const OptionalPt m = item_at(flex, positions[p]).child->max_content_contribution(width);
        if (m) max_bound[p] = pt_max(min_bound[p], *m);
        if (flex.column_count) {
            const GridTrack* track = column_track(flex, positions[p]);
            fixed[p] = track != nullptr && track->max_length().has_value();
        }
    }
    fit_sizes(flex, positions, sizes, target, min_bound, max_bound, fixed);
}

// ---- Column main sizes ----

namespace {

// Whether a column item is stretched to the column's width: its alignment is stretch and neither side margin
// is auto.
bool stretches_across(const FlexFlowable& flex, const FlexItem& item, Pt width) {
    if (AlignItems(item_align(flex, item)) != AlignItems::Stretch) return false;
    const OptionalMargins m = item.child->margins(width);
    return !m || (m->left.has_value() && m->right.has_value());
}

}  // namespace

Pt flex_column_item_size(const FlexFlowable& flex, std::uint32_t index, Pt width, Pt height) {
    const FlexItem& item = item_at(flex, index);
    if (!item.basis || auto_like(*item.basis)) return pt_max(item.child->wrap(width, height).height, Pt{});
    // Against an indefinite height (a column of automatic height) a percentage basis refers to nothing and
    // takes the content's height, as auto does (flex: 1 is 1 1 0%), and a smaller basis leaves an item no
    // shorter than its content when its automatic minimum is its content or when it grows (the column is as
    // tall as its items' contents, and a growing item takes that room back): 0 hid a card's text below its
    // picture.
    if (!flex_definite(height)) {
        const Pt content = pt_max(item.child->wrap(width, height).height, Pt{});
        if (flex_basis_refers_to_container(*item.basis)) return content;
        Pt v = pt_max(Pt{}, core::resolve_length(*item.basis, height, flex.font_size, flex.root_font_size));
        v = item.child->clamp_height(v, width, height);
        if (v < content && (item.grow > 0.0f || flex_item_minimum_is_its_content(*item.child))) v = content;
        (void)item.child->wrap(width, v);
        return pt_max(v, Pt{});
    }
    Pt v = pt_max(Pt{}, core::resolve_length(*item.basis, height, flex.font_size, flex.root_font_size));
    v = item.child->clamp_height(v, width, height);
    (void)item.child->wrap(width, v);
    return pt_max(v, Pt{});
}

FlexColumnSizes flex_resolve_main_sizes(const FlexFlowable& flex, const std::vector<std::uint32_t>& positions,
                                        Pt width, Pt height) {
    const std::size_t n = positions.size();
    std::vector<Pt> size(n);
    for (std::size_t p = 0; p < n; ++p) size[p] = flex_column_item_size(flex, positions[p], width, height);
    if (flex_definite(height) && n > 0) {
        const Pt gap = flex_vertical_gap(flex, height);
        const Pt available = pt_sub(height, times(gap, std::int64_t(n) - 1));
        Pt sum;
        for (Pt s : size) sum = pt_add(sum, s);
        const Pt free = pt_sub(available, sum);
        const float free_f = pt_to_f32(free);
        if (sum < available) {
            float g = 0.0f;
            for (std::uint32_t i : positions) g += item_at(flex, i).grow;
            if (g > 0.0f) {
                for (std::size_t p = 0; p < n; ++p)
                    size[p] = pt_add(size[p], pt_from_f32(item_at(flex, positions[p]).grow / std::max(g, 1.0f) * free_f));
            }
        } else {
            float s_sum = 0.0f;
            float w_sum = 0.0f;
            std::vector<float> scaled(n);
            for (std::size_t p = 0; p < n; ++p) {
                const float s = item_at(flex, positions[p]).shrink;
                scaled[p] = pt_to_f32(size[p]) * s;
                s_sum += s;
                w_sum += scaled[p];
            }
            if (s_sum > 0.0f && w_sum > 0.0f) {
                const Pt applied = pt_from_f32(std::min(s_sum, 1.0f) * free_f);
                std::size_t last = n;
                for (std::size_t p = 0; p < n; ++p)
                    if (item_at(flex, positions[p]).shrink > 0.0f) last = p;
                Pt given;
                for (std::size_t p = 0; p < n; ++p) {
                    if (!(item_at(flex, positions[p]).shrink > 0.0f)) continue;
                    Pt share;
                    if (p == last) {
                        share = pt_sub(applied, given);
                        if (share > Pt{}) share = Pt{};
                    } else {
                        share = pt_from_f32(scaled[p] / w_sum * pt_to_f32(applied));
                        given = pt_add(given, share);
                    }
                    size[p] = pt_add(size[p], share);
                }
            }
        }
        Pt target;
        for (Pt s : size) target = pt_add(target, s);
        std::vector<Pt> min_bound(n);
        std::vector<OptionalPt> max_bound(n);
        for (std::size_t p = 0; p < n; ++p)
            min_bound[p] = pt_max(Pt{}, item_at(flex, positions[p]).child->min_content_height(width, height).value_or(Pt{}));
        for (std::size_t p = 0; p < n; ++p) {
            const OptionalPt m = item_at(flex, positions[p]).child->max_content_height(width, height);
            if (m) max_bound[p] = pt_max(min_bound[p], *m);
        }
        fit_sizes(flex, positions, size, target, min_bound, max_bound, std::vector<std::uint8_t>(n, 0));
    }
    FlexColumnSizes out;
    out.item_sizes.reserve(n);
    for (std::size_t p = 0; p < n; ++p) {
        const FlexItem& item = item_at(flex, positions[p]);
        Size measured = item.child->wrap(width, size[p]);
        // An item that is not stretched across the column (align-items or align-self other than stretch, or an
        // auto left or right margin) is as wide as its content, up to the column's width: a centred heading is
        // its text's width and stands in the middle, where a block box measured alone fills the whole width.
        // A box whose own width is a share of the column's (width: 100%) keeps that width.
        if (measured.width > Pt{} && !stretches_across(flex, item, width) &&
            !flex_item_width_refers_to_container(*item.child)) {
            const OptionalPt content = item.child->max_content_width(width);
            if (content && *content < measured.width) {
                const Size narrow = item.child->wrap(*content, size[p]);
                if (narrow.width <= measured.width) measured.width = narrow.width;
            }
        }
        out.item_sizes.push_back(Size{measured.width, size[p]});
        if (measured.width >= out.max_width) out.max_width = measured.width;
    }
    return out;
}

}  // namespace quirewell::flowable
