// Box resolution, width limits, the edge margin search, the child layout with its margin collapsing, floats and
// clearance, the forced-break estimate and the height rules of ContainerFlowable.

#include "flowable/container_flowable.h"

#include <algorithm>
#include <cmath>

#include "core/result.h"
#include "flowable/container_flowable_internal.h"
#include "flowable/css_line_box.h"
#include "flowable/float_anchor.h"
#include "flowable/float_flowable.h"
#include "flowable/float_shelf.h"
#include "flowable/kind_cast.h"
#include "flowable/meta_flowable.h"
#include "flowable/paragraph.h"
#include "flowable/table_flowable.h"

namespace quirewell::flowable {

using core::pt_from_f32;
using core::pt_from_milli;
using core::pt_max;
using core::pt_min;
using core::pt_to_f32;
using core::pt_to_milli;
using core::resolve_length;

namespace {

// The caches of a paragraph that keep nothing once it is measured: the width cache (given back after its lines
// were filled) and a line cache whose entries its readers alone hold. Each is made again when the paragraph is
// laid out on its page, which lays it out again anyway.
void release_paragraph_caches(const Flowable& child) {
    const Flowable* inner = &child;
    if (const auto* line_box = kind_cast<CssLineBoxFlowable>(inner)) inner = line_box->child.get();
    const auto* paragraph = inner != nullptr ? kind_cast<Paragraph>(inner) : nullptr;
    if (paragraph == nullptr) return;
    const ParagraphText& text = paragraph->content;
    auto* lines = text.line_cache.made();
    if (lines == nullptr) return;
    bool plain = false;
    lines->with([&](const LineLayoutCache& cache) { plain = cache.keeps_only_unheld(); });
    if (!plain) return;
    text.line_cache.drop_if_unshared();
    text.width_cache.drop_if_unshared();
}

// A calc() whose percentage coefficient is not exactly 0 (a NaN coefficient counts as not 0).
bool is_calc_with_percent(const CssLength& length) {
    const auto* calc = length.get_if<CssLength::Calc>();
    return calc != nullptr && !(calc->value.percent == 0.0f);
}

// Percentages, and calc() with a percentage part, count as auto against an indefinite height.
bool percent_against_indefinite(const CssLength& length, Pt reference) {
    return is_indefinite_height(reference) && (length.is<CssLength::Percent>() || is_calc_with_percent(length));
}

enum class IntrinsicKind : std::uint8_t { Min, Max, Fit };

// The largest min-content or max-content answer of the in-flow children for `cw`; absent as soon as one child has
// none. 0 without in-flow children.
OptionalPt largest_child_answer(const ContainerFlowable& c, bool max_content, Pt cw) {
    Pt best;
    for (const FlowablePtr& child : c.children) {
        if (child->is_out_of_flow()) continue;
        const OptionalPt answer = max_content ? child->max_content_width(cw) : child->min_content_width(cw);
        if (!answer) return std::nullopt;
        if (!(*answer < best)) best = *answer;
    }
    return best;
}

OptionalPt intrinsic_keyword_width(const ContainerFlowable& c, IntrinsicKind kind, Pt cw, Pt available) {
    switch (kind) {
        case IntrinsicKind::Min:
            return largest_child_answer(c, false, cw);
        case IntrinsicKind::Max:
            return largest_child_answer(c, true, cw);
        case IntrinsicKind::Fit: {
            const OptionalPt low = largest_child_answer(c, false, cw);
            if (!low) return std::nullopt;
            const OptionalPt high = largest_child_answer(c, true, cw);
            if (!high) return std::nullopt;
            return pt_min(*high, pt_max(*low, available));
        }
    }
    return std::nullopt;
}

// Paddings and border widths never go below 0: CSS forbids negative values, and calc() results clamp to the
// property's range. Margins keep their sign.
Pt non_negative(Pt v) { return pt_max(Pt{}, v); }

}  // namespace

void release_child_layout(const Flowable& child, ReleasedAnswers answers) {
    const Flowable* inner = &child;
    while (const auto* meta = kind_cast<MetaFlowable>(inner)) inner = &meta->child();
    const auto* box = kind_cast<ContainerFlowable>(inner);
    if (box == nullptr) return;
    if (ContainerLayoutCache* cache = box->layout_cache.made()) {
        cache->release_layout();
        if (answers == ReleasedAnswers::Too || !cache->keeps_answers()) box->layout_cache.drop_if_unshared();
    }
    if (box->children.size() != 1) return;
    release_paragraph_caches(*box->children.front());
    // A drawn table's box (the shrink-to-fit box of every auto-width table) gives up the table's layout too. A
    // measured one keeps it: the draw would lay the whole table out again.
    if (answers == ReleasedAnswers::Too) {
        if (const auto* table = kind_cast<TableFlowable>(box->children.front().get())) table->release_layout_cache();
    }
}

// ---- Width limits ----

std::optional<Pt> ContainerFlowable::resolve_width_limit(const CssLength& length, Pt cw) const {
    if (is_auto_like(length)) return std::nullopt;
    if (length.is<CssLength::Content>() || length.is<CssLength::MaxContent>()) {
        return intrinsic_keyword_width(*this, IntrinsicKind::Max, cw, cw);
    }
    if (length.is<CssLength::MinContent>()) return intrinsic_keyword_width(*this, IntrinsicKind::Min, cw, cw);
    if (length.is<CssLength::FitContent>()) return intrinsic_keyword_width(*this, IntrinsicKind::Fit, cw, cw);
    return pt_max(Pt{}, resolve_length(length, cw, font_size, root_font_size));
}

// ---- Edge margin search ----

EdgeMarginTrims ContainerFlowable::edge_margin_trims(Pt w, Pt border_top, Pt border_bottom, Pt padding_top,
                                                     Pt padding_bottom) const {
    EdgeMarginTrims trims;
    if (formatting_root || overflow_x != kOverflowVisible || overflow_y != kOverflowVisible) return trims;
    const std::size_t n = children.size();
    // The one child asked for its extents so far: a lone in-flow child is asked once for both edges, so the
    // search down a chain of single children stays linear in its depth.
    std::optional<std::pair<std::size_t, OptionalPtPair>> asked;
    if (border_top == Pt{} && padding_top == Pt{}) {
        for (std::size_t i = 0; i < n; ++i) {
            const Flowable& child = *children[i];
            if (child.is_out_of_flow()) continue;
            // Clearance separates the child's margin from the container's.
            if (child.clear_side() == kNoClearance) {
                asked.emplace(i, child.box_extents(w));
                if (asked->second) trims.top = EdgeTrim{std::uint32_t(i), asked->second->first};
            }
            break;
        }
    }
    bool bottom_allowed = is_auto_like(height);
    if (bottom_allowed && !is_auto_like(min_height)) {
        bottom_allowed = !min_height.is<CssLength::Percent>() && !is_calc_with_percent(min_height) &&
                         resolve_length(min_height, kIndefiniteHeight, font_size, root_font_size) <= Pt{};
    }
    if (bottom_allowed && border_bottom == Pt{} && padding_bottom == Pt{}) {
        for (std::size_t i = n; i-- > 0;) {
            const Flowable& child = *children[i];
            if (child.is_out_of_flow()) continue;
            const OptionalPtPair extents = asked && asked->first == i ? asked->second : child.box_extents(w);
            if (extents) trims.bottom = EdgeTrim{std::uint32_t(i), extents->second};
            break;
        }
    }
    return trims;
}

// ---- Box resolution ----

ResolvedBox ContainerFlowable::resolve_box(Pt cw) const {
    const std::int64_t key = layout_key(cw);
    if (std::optional<ResolvedBox> known = layout_cache->find_box(key)) return *known;
    ResolvedBox box = resolve_box_uncached(cw);
    layout_cache->store_box(key, box);
    return box;
}

ResolvedBox ContainerFlowable::resolve_box_uncached(Pt cw) const {
    ResolvedBox box;
    auto r = [&](const CssLength& length) { return resolve_length(length, cw, font_size, root_font_size); };
    // Borders, paddings and gutters left at their default records are four zeros each (the common box): they
    // resolve to zero without asking each length.
    const bool zero_borders = border_width.is_default();
    const bool zero_insets = padding.is_default() && cold_.is_default();
    for (std::size_t i = 0; i < 4; ++i) {
        box.margin[i] = r(margin[i]);
        if (!zero_borders) box.border[i] = non_negative(r(border_width[i]));
        if (!zero_insets)
            box.padding[i] = non_negative(r(padding[i])) + non_negative(r(cold().scrollbar_gutter[i]));
    }
    const Pt extras = box.border[1] + box.border[3] + box.padding[1] + box.padding[3];
    // Taken one term at a time so that each step saturates in a known order.
    Pt fill = cw;
    for (const Pt term : {box.margin[3], box.margin[1], box.border[3], box.border[1], box.padding[3],
                          box.padding[1]}) {
        fill = fill - term;
    }
    fill = pt_max(Pt{}, fill);
    const bool border_box = box_sizing == 1;

    // A derived content width (from a keyword, auto or the aspect ratio) and an authored one take different
    // roads through the limits.
    std::optional<Pt> derived;
    std::optional<Pt> authored;
    if (width.is<CssLength::MinContent>() || width.is<CssLength::MaxContent>() || width.is<CssLength::FitContent>()) {
        const IntrinsicKind kind = width.is<CssLength::MinContent>()   ? IntrinsicKind::Min
                                   : width.is<CssLength::MaxContent>() ? IntrinsicKind::Max
                                                                       : IntrinsicKind::Fit;
        derived = intrinsic_keyword_width(*this, kind, cw, fill).value_or(fill);
    } else if (width.is<CssLength::Auto>()) {
        derived = fill;
        const bool ratio_usable = aspect_ratio && std::isfinite(*aspect_ratio) && *aspect_ratio > 0.0f;
        const bool height_definite = !is_auto_like(height) && !height.is<CssLength::Percent>() &&
                                     !is_calc_with_percent(height);
        if (ratio_usable && height_definite) {
            const Pt h = pt_max(Pt{}, resolve_length(height, kIndefiniteHeight, font_size, root_font_size));
            const float product = pt_to_f32(h) * *aspect_ratio;
            if (std::isinf(product)) {
                derived = Pt{};
            } else {
                const Pt v = pt_from_f32(product);
                derived = border_box ? pt_max(Pt{}, v - extras) : v;
            }
        }
    } else {
        authored = r(width);
    }

    const std::optional<Pt> max_limit = resolve_width_limit(max_width, cw);
    const std::optional<Pt> min_limit = resolve_width_limit(min_width, cw);
    if (authored && border_box) {
        // The limits clamp the border box itself, which may end up narrower than the borders and paddings.
        Pt u = pt_max(Pt{}, *authored - extras) + extras;
        if (max_limit) u = pt_min(u, *max_limit);
        if (min_limit) u = pt_max(u, *min_limit);
        box.content_width = pt_max(Pt{}, u - extras);
        box.border_box_width = u;
    } else {
        Pt c = authored ? pt_max(Pt{}, *authored) : *derived;
        if (max_limit) c = pt_min(c, border_box ? *max_limit - extras : *max_limit);
        if (min_limit) c = pt_max(c, border_box ? *min_limit - extras : *min_limit);
        box.content_width = pt_max(Pt{}, c);
        box.border_box_width = box.content_width + extras;
    }

    const bool left_auto = margin[3].is<CssLength::Auto>();
    const bool right_auto = margin[1].is<CssLength::Auto>();
    if (left_auto && right_auto) {
        const std::int64_t free = pt_to_milli(pt_max(Pt{}, cw - box.border_box_width));
        box.margin[1] = pt_from_milli(free / 2);  // the odd thousandth goes to the left
        box.margin[3] = pt_from_milli(free - free / 2);
    } else if (right_auto) {
        box.margin[1] = pt_max(Pt{}, cw - box.border_box_width - box.margin[3]);
    } else if (left_auto) {
        box.margin[3] = pt_max(Pt{}, cw - box.border_box_width - box.margin[1]);
    }

    const EdgeMarginTrims trims =
        edge_margin_trims(box.content_width, box.border[0], box.border[2], box.padding[0], box.padding[2]);
    if (trims.top) box.margin[0] = collapse_margins(box.margin[0], trims.top->margin);
    // A fragment that goes on after an unforced break between two children starts at the top of a new frame:
    // the margin that adjoins the break (its first child's, collapsed through its cut top edge) is truncated.
    if (starts_at_sibling_break && !decorate_each_fragment && !is_forced_break(own_break_properties->break_before)) {
        box.margin[0] = Pt{};
    }
    // The first part of a sliced box ends at the break: the margin its last child collapses through its cut bottom
    // edge adjoins the break and is truncated, so the raise to the fragment's least outer height carries the
    // border box itself down to the foot of the frame.
    if (trims.bottom && !(min_outer_height() && !decorate_each_fragment)) {
        box.margin[2] = collapse_margins(box.margin[2], trims.bottom->margin);
    }
    return box;
}

bool resolves_without_children_given_none_in_flow(const ContainerFlowable& c) {
    return !(c.width.is<CssLength::MinContent>() || c.width.is<CssLength::MaxContent>() ||
             c.width.is<CssLength::FitContent>() || c.aspect_ratio);
}

bool resolves_without_children(const ContainerFlowable& c) {
    if (!resolves_without_children_given_none_in_flow(c)) return false;
    for (const FlowablePtr& child : c.children) {
        if (!child->is_out_of_flow()) return false;
    }
    return true;
}

bool cut_edges_already_clear(const ContainerFlowable& c) {
    const CssLength zero = CssLength::absolute(Pt{});
    for (const std::size_t side : {std::size_t(0), std::size_t(2)}) {
        if (!(c.margin[side] == zero) || !(c.border_width[side] == zero) || !(c.padding[side] == zero)) return false;
    }
    return !c.cold().own_side_margins;
}

// ---- Height rules ----

HeightBasis ContainerFlowable::height_basis(const ResolvedBox& box, Pt avail_h) const {
    const bool border_box = box_sizing == 1;
    HeightBasis basis;
    auto explicit_height = [&](Pt h) {
        basis.is_auto = false;
        if (border_box) {
            // Summed only here: an auto height (nearly every box, asked several times a page) never reads it.
            const Pt vertical_extras = box.border[0] + box.padding[0] + box.border[2] + box.padding[2];
            basis.border_box_spec = h;
            basis.child_available_height = pt_max(Pt{}, h - vertical_extras);
        } else {
            basis.child_available_height = h;
        }
    };
    if (!is_auto_like(height) && !percent_against_indefinite(height, avail_h)) {
        explicit_height(pt_max(Pt{}, resolve_length(height, avail_h, font_size, root_font_size)));
        return basis;
    }
    // An auto width qualifies too: the box's resolved width (the containing block's for a block in normal flow,
    // the layout's for a flex or grid item) is known here, and a hero `aspect-ratio: 16 / 9` box with no height
    // of its own would otherwise be only as tall as its text (or empty). The intrinsic keywords do not qualify.
    const bool width_qualifies = (width.is<CssLength::Auto>() || !is_auto_like(width)) &&
                                 !width.is<CssLength::Content>() && !width.is<CssLength::MinContent>() &&
                                 !width.is<CssLength::MaxContent>() && !width.is<CssLength::FitContent>();
    if (aspect_ratio && width_qualifies) {
        const Pt base = border_box ? box.border_box_width : box.content_width;
        const float inverse = 1.0f / *aspect_ratio;
        const float product = inverse * pt_to_f32(base);
        Pt hh;
        if (std::isfinite(inverse) && std::isfinite(product)) hh = pt_max(Pt{}, pt_from_f32(product));
        explicit_height(hh);
        return basis;
    }
    basis.is_auto = true;
    basis.child_available_height = kIndefiniteHeight;
    return basis;
}

FinalHeights ContainerFlowable::final_heights(const ResolvedBox& box, const HeightBasis& basis, Pt flow_height,
                                              Pt avail_h) const {
    const Pt vertical_extras = box.border[0] + box.padding[0] + box.border[2] + box.padding[2];
    Pt used;
    bool grown_past_ratio = false;
    if (basis.is_auto) {
        used = flow_height;
        if (const ContainerCold& clamp = cold(); clamp.line_clamp) {
            const Pt cap = pt_from_milli(core::Int128(*clamp.line_clamp) * pt_to_milli(clamp.clamp_line_height));
            if (cap > Pt{}) used = pt_min(used, cap);
        }
    } else {
        used = basis.child_available_height;
        // A height that comes from the aspect ratio is a preferred height: content that needs more room (text in
        // a square card) makes the box taller rather than spilling over what follows, unless the box clips.
        const bool from_ratio = aspect_ratio && std::isfinite(*aspect_ratio) && *aspect_ratio > 0.0f &&
                                is_auto_like(height);
        if (from_ratio && overflow_x == kOverflowVisible && overflow_y == kOverflowVisible && flow_height > used) {
            used = flow_height;
            grown_past_ratio = true;
        }
    }
    auto limit = [&](const CssLength& length) -> std::optional<Pt> {
        if (is_auto_like(length) || percent_against_indefinite(length, avail_h)) return std::nullopt;
        return pt_max(Pt{}, resolve_length(length, avail_h, font_size, root_font_size));
    };
    const std::optional<Pt> max_limit = limit(max_height);
    const std::optional<Pt> min_limit = limit(min_height);
    Pt border_box_height;
    if (box_sizing == 1) {
        Pt bb = basis.border_box_spec && !grown_past_ratio ? *basis.border_box_spec : used + vertical_extras;
        if (max_limit && bb > *max_limit) {
            bb = *max_limit;
            used = pt_max(Pt{}, bb - vertical_extras);
        }
        if (min_limit && bb < *min_limit) {
            bb = *min_limit;
            used = pt_max(Pt{}, bb - vertical_extras);
        }
        border_box_height = bb;
    } else {
        if (max_limit && used > *max_limit) used = *max_limit;
        if (min_limit && used < *min_limit) used = *min_limit;
        border_box_height = used + vertical_extras;
    }
    if (min_outer_height()) {
        const Pt need = *min_outer_height() - box.margin[0] - box.margin[2];
        if (border_box_height < need) {
            border_box_height = need;
            used = pt_max(Pt{}, need - vertical_extras);
        }
    }

    // An empty box lets its own top and bottom margins collapse through it.
    bool empty = (is_auto_like(height) || basis.is_auto) && !formatting_root &&
                 overflow_x == kOverflowVisible && overflow_y == kOverflowVisible && box.border[0] == Pt{} &&
                 box.padding[0] == Pt{} && box.border[2] == Pt{} && box.padding[2] == Pt{} && used == Pt{};
    if (empty && !is_auto_like(min_height)) {
        empty = !percent_against_indefinite(min_height, avail_h) &&
                resolve_length(min_height, avail_h, font_size, root_font_size) <= Pt{};
    }
    // The children are asked only where the answer changes the height: where the margins collapse to other than
    // their sum (a box of nothing but floats has no in-flow child, and its rest is measured on every page with
    // every float still ahead).
    // (Each sum rounds to thousandths, which makes it the costly step here: the collapse is summed only for an
    // empty box, since a level of a deep nest is measured several times on every page.)
    const Pt summed = border_box_height + box.margin[0] + box.margin[2];
    if (!empty) return FinalHeights{used, border_box_height, summed};
    const Pt collapsed = border_box_height + collapse_margins(box.margin[0], box.margin[2]);
    if (collapsed == summed) empty = false;
    for (std::size_t i = 0; empty && i < children.size(); ++i) empty = children[i]->is_out_of_flow();
    const Pt outer = empty ? collapsed : summed;
    return FinalHeights{used, border_box_height, outer};
}

// ---- Forced-break estimate ----

namespace {

// The forced-break events an in-flow child adds while measuring: its own break after, and from the second
// in-flow child on a forced break before it or a change of named page from the previous one. The estimate counts
// every event but the last child's break after.
std::uint32_t forced_break_events(const BreakProperties& bp, const BreakProperties* previous) {
    std::uint32_t events = is_forced_break(bp.break_after) ? 1 : 0;
    if (previous != nullptr && (is_forced_break(bp.break_before) || !same_named_page(*previous, bp))) ++events;
    return events;
}

}  // namespace

// What the counted forced breaks add to an auto height while measuring: one page height each, and a little more,
// so that a box whose content is nothing but margins and forced breaks (empty paragraphs that each end a page)
// never fits its page: with exactly a page added, the margin truncated at the page foot or the small fit
// tolerance of a split would let it fit, and the forced break inside it would be lost with the page it makes.
Pt forced_break_extra(std::uint32_t count, Pt avail_h) {
    constexpr Pt kDefaultPageHeight = Pt::from_int(792);
    constexpr std::int64_t kBreakSlackMilli = 2'000;  // above the split's 1.5 pt tolerance
    if (count == 0) return Pt{};
    Pt page = avail_h;
    if (is_indefinite_height(avail_h)) {
        page = kDefaultPageHeight;
    } else if ((avail_h.raw() >> 32) < 1) {
        page = Pt::from_int(1);
    }
    return pt_from_milli(core::Int128(pt_to_milli(page) + kBreakSlackMilli) * count);
}

namespace {

// Terms of the flow walk at or beyond this size make a layout not simple: sums of a few of them stay far inside
// the fixed-point range, so they are exact in any order.
constexpr std::int64_t kSimpleFlowLimitMilli = std::int64_t(1) << 36;  // about 68.7 million points

bool within_simple_limit(Pt v) {
    const std::int64_t m = pt_to_milli(v);
    return m < kSimpleFlowLimitMilli && m > -kSimpleFlowLimitMilli;
}

}  // namespace

// ---- The child layout ----

ContainerLayout ContainerFlowable::layout(Pt avail_w, Pt avail_h, bool account_forced_breaks) const {
    return layout_walk(avail_w, avail_h, account_forced_breaks, nullptr);
}

namespace {

// The finished record of a layout from its walk: the heights settled for `avail_h` with the estimate added
// while measuring, and in `plain_border_box_height` the border-box height without the estimate.
void finish_layout(const ContainerFlowable& c, const ResolvedBox& box, const HeightBasis& basis, Pt avail_w,
                   Pt avail_h, ContainerLayout& out, Pt* plain_border_box_height) {
    const Pt walked = out.walked_height;
    Pt y = walked;
    if (out.counted_breaks && basis.is_auto && out.in_flow_count >= 2) {
        y = y + forced_break_extra(out.forced_breaks, avail_h);
    }
    const FinalHeights heights = c.final_heights(box, basis, y, avail_h);
    out.margin = box.margin;
    out.border = box.border;
    out.padding = box.padding;
    out.width_key = layout_key(avail_w);
    out.height_key = layout_key(avail_h);
    out.content_width = box.content_width;
    out.flow_height = y;
    out.border_box_width = box.border_box_width;
    out.content_height = heights.content_height;
    out.border_box_height = heights.border_box_height;
    out.outer_width = box.border_box_width + box.margin[1] + box.margin[3];
    out.outer_height = heights.outer_height;
    out.child_available_height = basis.child_available_height;
    if (plain_border_box_height) {
        *plain_border_box_height = walked == y ? heights.border_box_height
                                               : c.final_heights(box, basis, walked, avail_h).border_box_height;
    }
}

}  // namespace

namespace {
std::optional<std::pair<ResolvedBox, HeightBasis>> same_child_room(const ContainerFlowable& c,
                                                                   const ContainerLayout& known, Pt avail_w,
                                                                   Pt avail_h);
}  // namespace

OptionalPt ContainerFlowable::out_of_flow_reach(Pt avail_w, Pt avail_h) const {
    if (overflow_x != kOverflowVisible || overflow_y != kOverflowVisible) return std::nullopt;
    // A box of unfixed height reaches past itself only through what its walk found below it (floats, positioned
    // boxes, the reach of its children), and at another height that gives its children the same room its last
    // layout's walk answers: none there is none here. A parent asks this of every child it measures, just after a
    // wrap that may have answered from that layout without making one at this height.
    if (!has_fixed_height(height)) {
        // A measure cut short at this size stopped only where nothing it passed reached out: what is still to come
        // starts below the room, and a caller asks only to compare with it.
        if (layout_cache->find_short(layout_key(avail_w), layout_key(avail_h))) return std::nullopt;
        const std::shared_ptr<const ContainerLayout> known = layout_cache->latest();
        if (known && !known->float_reach &&
            ((known->width_key == layout_key(avail_w) && known->height_key == layout_key(avail_h)) ||
             same_child_room(*this, *known, avail_w, avail_h))) {
            return std::nullopt;
        }
    }
    const std::shared_ptr<const ContainerLayout> l = layout_cached_shared(avail_w, avail_h);
    const Pt top = l->margin[0] + l->border[0] + l->padding[0];
    OptionalPt reach;
    if (l->float_reach) reach = top + *l->float_reach;
    if (has_fixed_height(height)) {
        const Pt flow = top + l->flow_height;
        if (!reach || flow > *reach) reach = flow;
    }
    if (!reach || *reach <= l->outer_height) return std::nullopt;
    return reach;
}

Pt ContainerFlowable::layout_for_split(Pt avail_w, Pt avail_h, const RestOrigin* origin) const {
    Pt plain;
    if (origin) {
        if (std::optional<ContainerLayout> derived = layout_from_origin(*origin, avail_w, avail_h)) {
            // The derived record is the measuring one; the plain height differs only by the estimate.
            const ResolvedBox box = resolve_box(avail_w);
            const HeightBasis basis = height_basis(box, avail_h);
            finish_layout(*this, box, basis, avail_w, avail_h, *derived, &plain);
            layout_cache->store(std::move(*derived));
            return plain;
        }
    }
    layout_cache->store(layout_walk(avail_w, avail_h, true, &plain));
    return plain;
}

namespace {

// The box and height basis of `c` at the size when its children get the room they got in `known`, a measuring
// layout of `c` at the same width: the walk then collects the same answer from every child.
std::optional<std::pair<ResolvedBox, HeightBasis>> same_child_room(const ContainerFlowable& c,
                                                                   const ContainerLayout& known, Pt avail_w,
                                                                   Pt avail_h) {
    if (!known.counted_breaks || known.width_key != layout_key(avail_w)) return std::nullopt;
    if (known.children.size() != c.children.size()) return std::nullopt;
    const ResolvedBox box = c.resolve_box(avail_w);
    const HeightBasis basis = c.height_basis(box, avail_h);
    if (basis.child_available_height != known.child_available_height || box.content_width != known.content_width) {
        return std::nullopt;
    }
    return std::pair{box, basis};
}

}  // namespace

std::optional<ContainerLayout> ContainerFlowable::relayout_height(const ContainerLayout& known, Pt avail_w,
                                                                   Pt avail_h) const {
    const auto room = same_child_room(*this, known, avail_w, avail_h);
    if (!room) return std::nullopt;
    ContainerLayout out = known;
    finish_layout(*this, room->first, room->second, avail_w, avail_h, out, nullptr);
    return out;
}

std::optional<RelayoutCheck> relayout_check(const ContainerFlowable& c, const ContainerLayout& known, Pt avail_w,
                                            Pt avail_h) {
    // A box whose height, min-height and max-height are all auto (and which has no aspect ratio) gives its children
    // the indefinite height at any available height, and its final heights do not read the available height
    // either, unless counted forced breaks add page heights. Its box depends on the width alone, so at the known
    // layout's width key (the key under which the cache answers a wrap at the same height) the known layout's size
    // is the answer, and resolving the box and working its heights out again are spared: each level of a nest of
    // boxes cut at a page end is asked this at two heights on every page.
    if (is_auto_like(c.height) && is_auto_like(c.min_height) && is_auto_like(c.max_height) && !c.aspect_ratio &&
        known.counted_breaks && known.width_key == layout_key(avail_w) &&
        known.children.size() == c.children.size() && known.child_available_height == kIndefiniteHeight &&
        !(known.in_flow_count >= 2 && known.forced_breaks > 0)) {
        return RelayoutCheck{Size{known.outer_width, known.outer_height}, true};
    }
    const auto room = same_child_room(c, known, avail_w, avail_h);
    if (!room) return std::nullopt;
    const auto& [box, basis] = *room;
    // The same steps as finish_layout, for the two lengths a wrap answers; it keeps `known` when every field it
    // sets but the height key comes out as there.
    Pt y = known.walked_height;
    if (known.counted_breaks && basis.is_auto && known.in_flow_count >= 2) {
        y = y + forced_break_extra(known.forced_breaks, avail_h);
    }
    const FinalHeights heights = c.final_heights(box, basis, y, avail_h);
    RelayoutCheck out{Size{box.border_box_width + box.margin[1] + box.margin[3], heights.outer_height}, false};
    out.keeps = y == known.flow_height && box.margin == known.margin && box.border == known.border &&
                box.padding == known.padding && box.border_box_width == known.border_box_width &&
                heights.content_height == known.content_height &&
                heights.border_box_height == known.border_box_height && heights.outer_height == known.outer_height;
    return out;
}

bool relayout_keeps(const ContainerFlowable& c, const ContainerLayout& known, Pt avail_w, Pt avail_h) {
    const std::optional<RelayoutCheck> check = relayout_check(c, known, avail_w, avail_h);
    return check && check->keeps;
}

std::optional<Size> relayout_size(const ContainerFlowable& c, const ContainerLayout& known, Pt avail_w, Pt avail_h) {
    const std::optional<RelayoutCheck> check = relayout_check(c, known, avail_w, avail_h);
    if (!check) return std::nullopt;
    return check->size;
}

namespace {

// The trims of child i from the edge trims.
Pt top_trim_of(const EdgeMarginTrims& trims, std::size_t i) {
    return trims.top && trims.top->index == i ? trims.top->margin : Pt{};
}
Pt bottom_trim_of(const EdgeMarginTrims& trims, std::size_t i) {
    return trims.bottom && trims.bottom->index == i ? trims.bottom->margin : Pt{};
}

}  // namespace

namespace {

// Lists of unsized children at least this long get a summary of what they reach (UnsizedReach): shorter ones are
// read child by child at about the cost of building one.
constexpr std::size_t kSummarizedUnsized = 32;

// The summary of what `l`'s unsized children reach from each of them on, in `l`'s coordinates; none for a short
// list, or when a term lies outside the range where sums are exact in any order.
UnsizedReach summarize_unsized_reach(const ContainerLayout& l) {
    const std::size_t k = l.unsized_children.size();
    if (k < kSummarizedUnsized) return {};
    auto entries = std::make_shared<std::vector<UnsizedReach::Entry>>(k);
    UnsizedReach::Entry acc;
    for (std::size_t j = k; j-- > 0;) {
        const std::uint32_t p = l.unsized_children[j];
        if (p >= l.children.size()) return {};
        const auto [record, run_shift] = l.children.stored(p);
        if (record.reach_below) {
            if (!within_simple_limit(record.flow_after) || !within_simple_limit(run_shift) ||
                !within_simple_limit(*record.reach_below)) {
                return {};
            }
            const Pt at = (record.flow_after + run_shift) + *record.reach_below;
            acc.reach = acc.has_reach ? pt_max(acc.reach, at) : at;
            acc.has_reach = true;
        }
        acc.any_float = acc.any_float || record.is_float;
        acc.any_drop = acc.any_drop || record.float_drop != Pt{};
        (*entries)[j] = acc;
    }
    UnsizedReach out;
    out.entries = std::move(entries);
    return out;
}

// Takes over the narrowed copies of the parent's tail children (see RestOrigin), which stand beside the same floats
// as they did there: a contiguous tail shares the parent's run, the few narrowed head children of a parent that
// continued another layout are copied into `own`. False when the copies do not carry over: the tail's floats did
// not stay in place, or the tail is not one run of the parent.
bool carry_narrowed(const ContainerLayout& parent, const RestOrigin& origin, std::size_t head_n,
                    std::size_t skipped_in_range, std::shared_ptr<NarrowedChildren>& own, NarrowedLookup& out) {
    if (parent.narrowed.empty()) return true;
    const std::size_t front = origin.tail_front;
    const std::size_t back = origin.tail_back;
    if (!origin.in_place || skipped_in_range != 0) return !parent.narrowed.any_in(front, back + 1);
    // Child i here is child i - shift of the parent.
    const std::int64_t shift = std::int64_t(head_n) - std::int64_t(front);
    const std::size_t from = head_n;
    const std::size_t to = head_n + (back - front) + 1;
    if (parent.narrowed.own && !parent.narrowed.run) {
        out.run = parent.narrowed.own;
        out.run_shift = shift;
        out.run_from = from;
        out.run_to = to;
        return true;
    }
    if (parent.narrowed.own) {
        const auto& ps = parent.narrowed.own->positions;
        for (auto it = std::lower_bound(ps.begin(), ps.end(), front); it != ps.end() && *it <= back; ++it) {
            if (!own) own = std::make_shared<NarrowedChildren>();
            own->positions.push_back(std::uint32_t(std::int64_t(*it) + shift));
            own->copies.push_back(parent.narrowed.own->copies[std::size_t(it - ps.begin())]);
        }
    }
    if (parent.narrowed.run) {
        out.run = parent.narrowed.run;
        out.run_shift = parent.narrowed.run_shift + shift;
        const std::int64_t lo = std::max<std::int64_t>(std::int64_t(parent.narrowed.run_from), std::int64_t(front));
        const std::int64_t hi = std::min<std::int64_t>(std::int64_t(parent.narrowed.run_to), std::int64_t(back) + 1);
        out.run_from = std::size_t(std::max<std::int64_t>(lo + shift, 0));
        out.run_to = std::size_t(std::max<std::int64_t>(hi + shift, std::int64_t(out.run_from)));
    }
    return true;
}

}  // namespace

std::optional<ContainerLayout> ContainerFlowable::layout_from_origin(const RestOrigin& origin, Pt avail_w,
                                                                     Pt avail_h) const {
    const ContainerLayout* parent = origin.parent.get();
    // What in-flow children reach is known only as the parent's maximum, which the tail cannot take apart.
    if (parent == nullptr || !parent->simple_flow || !parent->counted_breaks || parent->inflow_reach) {
        return std::nullopt;
    }
    // With floats among the parent's children a clearance in the tail may have moved a child there.
    if (parent->has_floats && parent->children.size() > origin.tail_front &&
        parent->children[origin.tail_front].clear_floor) {
        return std::nullopt;
    }
    if (parent->width_key != layout_key(avail_w)) return std::nullopt;
    const std::size_t n = children.size();
    // The fragment's children in front of the trailing out-of-flow ones: the head, then the tail.
    const std::size_t head_n = origin.head + origin.head_extra;
    const std::size_t in_flow = head_n + origin.tail_count;
    if (origin.head == 0 || in_flow > n) return std::nullopt;
    const ResolvedBox box = resolve_box(avail_w);
    const HeightBasis basis = height_basis(box, avail_h);
    const Pt cw = box.content_width;
    const Pt child_h = basis.child_available_height;
    if (cw != parent->content_width || child_h != parent->child_available_height) return std::nullopt;
    const std::size_t parent_n = parent->children.size();
    // The tail's positions: front to back in the parent but the skipped ones. A contiguous run (the usual case:
    // out-of-flow children gather at the end of a rest fragment) is taken as a whole.
    std::size_t skipped_in_range = 0;
    if (origin.tail_count > 0) {
        if (origin.tail_front > origin.tail_back || origin.tail_back >= parent_n ||
            origin.before_tail >= origin.tail_front) {
            return std::nullopt;
        }
        for (const std::uint32_t p : origin.skipped) {
            if (p >= origin.tail_front && p <= origin.tail_back) ++skipped_in_range;
        }
        if (std::size_t(origin.tail_back - origin.tail_front) + 1 != origin.tail_count + skipped_in_range) {
            return std::nullopt;
        }
        // Every tail child has a size in the parent: the ends are checked here, the ones between when the tail is
        // not one run (a run of a simple layout between two sized children has only sized children unless the
        // parent lists an unsized one there). In place, the unsized ones are the tail's floats and static boxes.
        if ((!origin.in_place && !parent->children[origin.tail_front].size) ||
            !parent->children[origin.tail_back].size) {
            return std::nullopt;
        }
        const auto& unsized = parent->unsized_children;
        const auto inside = std::lower_bound(unsized.begin(), unsized.end(), origin.tail_front);
        if (!origin.in_place && skipped_in_range == 0 && inside != unsized.end() && *inside <= origin.tail_back) {
            return std::nullopt;
        }
    }

    ContainerLayout out;
    // The lists of children without a size get at most the head's, the tail's floats and static boxes and the
    // trailing out-of-flow children: reserved at once, since the rest of a long box of floats (the innermost box
    // of a deep nest holds every later float) would otherwise grow them step by step on every page.
    {
        std::size_t unsized_bound = head_n + (n - std::min(n, in_flow));
        if (origin.in_place && origin.tail_count > 0) {
            const auto& unsized = parent->unsized_children;
            unsized_bound += std::size_t(std::upper_bound(unsized.begin(), unsized.end(), origin.tail_back) -
                                         std::lower_bound(unsized.begin(), unsized.end(), origin.tail_front));
        }
        // (Short lists grow as before: most fragments have none, and a reservation would cost them one.)
        if (unsized_bound >= 16) {
            out.unsized_children.reserve(unsized_bound);
            out.unsized_in_place.reserve(unsized_bound);
        }
    }
    std::size_t unsized_in_tail = 0;
    UnsizedReach shared_reach;
    auto reach_to = [&](Pt bottom) { out.float_reach = out.float_reach ? pt_max(*out.float_reach, bottom) : bottom; };
    const EdgeMarginTrims trims = edge_margin_trims(cw, box.border[0], box.border[2], box.padding[0], box.padding[2]);
    if ((trims.top && trims.top->index >= n) || (trims.bottom && trims.bottom->index >= n)) return std::nullopt;
    // The tail children's top trims are 0 (the top trim is the first in-flow child's, a head child), and of their
    // bottom trims only the last one's may differ from 0.
    if (trims.top && trims.top->index >= head_n) return std::nullopt;
    if (trims.bottom && origin.tail_count > 0 && trims.bottom->index >= head_n &&
        trims.bottom->index + 1 != in_flow) {
        return std::nullopt;
    }
    // The head walks as the layout walks. The fragment has no float (its box's floats stayed with the first
    // fragment, and the parent layout has none), so clearance only keeps a child below the top.
    Pt y;
    bool collapse_ok = false;
    Pt previous_bottom;
    std::uint32_t events = 0;
    BreakProperties previous_bp;
    BreakProperties last_bp;
    std::size_t head_in_flow = 0;
    bool head_floats = false;
    // The head's floats shorten the lines of the head children beside them, as in the walk.
    FloatShelf head_shelf(cw, Pt{});
    std::shared_ptr<NarrowedChildren> narrowed;
    for (std::size_t i = 0; i < head_n; ++i) {
        const Flowable& child = *children[i];
        if (child.is_out_of_flow()) {
            // A float or static box of the head: it adds nothing to the flow.
            if (!origin.in_place || !splits_out_of_flow(child) || float_anchor_of(child)) return std::nullopt;
            ChildRecord record{std::nullopt, top_trim_of(trims, i), bottom_trim_of(trims, i), y, events, false,
                               std::nullopt, std::nullopt, Pt{}};
            if (const OptionalFloatPlacement placement = child.float_placement(cw, child_h)) {
                head_shelf.place(placement->side, placement->size, y, placement->clear);
                record.reach_below = pt_max(placement->size.height, Pt{});
                record.is_float = true;
                reach_to(y + *record.reach_below);
                head_floats = true;
                out.has_floats = true;
            } else if (const OptionalPt r = flowable::out_of_flow_reach(child, cw, child_h)) {
                record.reach_below = *r;
                reach_to(y + *r);
            }
            out.children.push_back(record);
            out.unsized_children.push_back(std::uint32_t(i));
            out.unsized_in_place.push_back(flows_with_siblings(child) ? 1 : 0);
            continue;
        }
        ++head_in_flow;
        std::optional<Pt> cleared_at;
        // Clearance below a float of the head is the walk's to find.
        if (child.clear_side() <= 2 && head_floats) return std::nullopt;
        if (child.clear_side() <= 2) {
            cleared_at = y;
            y = pt_max(y, Pt{});
            collapse_ok = false;
        }
        const OptionalPtPair extents = child.box_extents(cw);
        if (extents && collapse_ok) {
            const Pt overlap = margin_overlap(previous_bottom, extents->first);
            if (!within_simple_limit(overlap)) return std::nullopt;
            y = y - overlap;
        }
        const BreakProperties bp = child.break_properties();
        events += forced_break_events(bp, i == 0 ? nullptr : &previous_bp);
        previous_bp = bp;
        last_bp = bp;
        const Flowable* measured = &child;
        if (const Pt top = y - top_trim_of(trims, i); head_shelf.reaches_below(top)) {
            if (FlowablePtr copy = narrowed_beside_floats(child, cw, child_h, head_shelf.bands_below(top))) {
                if (!narrowed) narrowed = std::make_shared<NarrowedChildren>();
                narrowed->positions.push_back(std::uint32_t(i));
                narrowed->copies.push_back(std::shared_ptr<const Flowable>(std::move(copy)));
                measured = narrowed->copies.back().get();
            }
        }
        const Size size = measured->wrap(cw, child_h);
        if (!within_simple_limit(size.height)) return std::nullopt;
        if (const OptionalPt r = flowable::out_of_flow_reach(*measured, cw, child_h)) {
            // Floats that reach below the child run beside the children after it: the full walk places them.
            if (*r > size.height) {
                FloatBands found;
                escaping_float_bands(*measured, cw, child_h, kEscapingFloatDepth, found);
                if (!found.empty()) return std::nullopt;
            }
            reach_to(y - top_trim_of(trims, i) + *r);
            out.inflow_reach = true;
        }
        ChildRecord record{size, top_trim_of(trims, i), bottom_trim_of(trims, i), Pt{}, 0, false, cleared_at,
                           std::nullopt, Pt{}};
        y = y + size.height - record.top_trim - record.bottom_trim;
        if (!within_simple_limit(y)) return std::nullopt;
        collapse_ok = extents.has_value();
        if (extents) previous_bottom = extents->second;
        record.flow_after = y;
        record.breaks_through = events;
        out.children.push_back(record);
    }
    if (head_in_flow != origin.head) return std::nullopt;
    // The tail adds what it added in the parent's walk: the same children, each after the same neighbour, so its
    // records are the parent's moved by one shift. Only the edge trims can differ: the parent's top trim belongs
    // to its first in-flow child, which is never in the tail, and the bottom trim of the last child is the
    // fragment's own.
    if (origin.tail_count > 0) {
        const ChildRecord base = parent->children[origin.before_tail];
        const Pt shift = y - base.flow_after;
        // Clearance in the tail moved no child in the parent's walk (no float there, and it met every clearance
        // at or below 0) and moves none here: the same children add the same.
        if (const std::optional<Pt> floor = parent->children[origin.tail_front].clear_floor) {
            if (*floor < Pt{} || *floor + shift < Pt{}) return std::nullopt;
        }
        const std::uint32_t breaks_shift = events - base.breaks_through;
        const std::size_t last = in_flow - 1;
        const ChildRecord last_parent = parent->children[origin.tail_back];
        const Pt trim_change = last_parent.bottom_trim - bottom_trim_of(trims, last);
        if (!within_simple_limit(trim_change)) return std::nullopt;
        if (skipped_in_range == 0) {
            out.children.append_shifted(parent->children, origin.tail_front, origin.tail_back, shift, breaks_shift);
        } else {
            std::size_t k = 0;
            for (std::uint32_t p = origin.tail_front; p < origin.tail_back; ++p) {
                while (k < origin.skipped.size() && origin.skipped[k] < p) ++k;
                if (k < origin.skipped.size() && origin.skipped[k] == p) continue;
                const ChildRecord r = parent->children[p];
                if (!r.size && !origin.in_place) return std::nullopt;
                out.children.append_shifted(parent->children, p, p + 1, shift, breaks_shift);
            }
        }
        if (!carry_narrowed(*parent, origin, head_n, skipped_in_range, narrowed, out.narrowed)) return std::nullopt;
        ChildRecord last_record = last_parent;
        last_record.top_trim = Pt{};
        last_record.bottom_trim = bottom_trim_of(trims, last);
        last_record.flow_after = y + (last_parent.flow_after - base.flow_after) + trim_change;
        last_record.breaks_through = events + (last_parent.breaks_through - base.breaks_through);
        if (last_record.clear_floor) last_record.clear_floor = *last_record.clear_floor + shift;
        out.children.push_back(last_record);
        y = last_record.flow_after;
        events = last_record.breaks_through;
        last_bp = children[last]->break_properties();
        if (origin.in_place) {
            // The tail's floats and static boxes, at their places among the fragment's children (the skipped
            // children are not there).
            const auto& unsized = parent->unsized_children;
            if (parent->unsized_in_place.size() != unsized.size()) return std::nullopt;
            const auto first = std::lower_bound(unsized.begin(), unsized.end(), origin.tail_front);
            const auto last = std::upper_bound(first, unsized.end(), origin.tail_back);
            std::size_t k = 0;
            std::size_t skipped_before = 0;
            // No skipped child among them (the usual case): they keep their order and spacing, so the lists are
            // copied whole and the records only read for what the floats reach. (The innermost box of a deep
            // nest of floats holds every later float, and its rest takes them over on every page.)
            const bool none_skipped =
                std::none_of(origin.skipped.begin(), origin.skipped.end(),
                             [&](std::uint32_t p) { return p >= origin.tail_front && p <= origin.tail_back; });
            // What tail child p reaches, from where it stands now: it is the parent's child, measured there at
            // this width and height, so its record says how far it reaches. False when it does not carry over.
            auto take_reach = [&](std::uint32_t p) {
                const auto [record, run_shift] = parent->children.stored(p);
                if (record.float_drop != Pt{}) return false;
                const Pt at = (record.flow_after + run_shift) + shift;
                if (record.reach_below) reach_to(at + *record.reach_below);
                if (record.is_float) out.has_floats = true;
                return true;
            };
            if (none_skipped) {
                const std::size_t from = std::size_t(first - unsized.begin());
                const std::size_t count = std::size_t(last - first);
                const std::size_t base = out.unsized_children.size();
                out.unsized_children.resize(base + count);
                // Each position moves by head_n - tail_front (it is at least tail_front, so the unsigned sum
                // is exact); plain loops over the lists' storage.
                const std::uint32_t move = std::uint32_t(head_n) - origin.tail_front;
                std::uint32_t* const to = out.unsized_children.data() + base;
                for (std::size_t m = 0; m < count; ++m) to[m] = first[m] + move;
                const std::size_t in_place_base = out.unsized_in_place.size();
                out.unsized_in_place.resize(in_place_base + count);
                std::copy(parent->unsized_in_place.begin() + from, parent->unsized_in_place.begin() + (from + count),
                          out.unsized_in_place.data() + in_place_base);
                unsized_in_tail += count;
                // The tail's floats are the last of the parent's: what they reach is the parent's summary of
                // them, moved, and this layout shares it when they are its last unsized children too.
                const UnsizedReach::Entry* summary =
                    count > 0 && last == unsized.end() ? parent->unsized_reach.from_index(from) : nullptr;
                if (summary) {
                    if (summary->any_drop) return std::nullopt;
                    if (summary->has_reach) {
                        const Pt moved = summary->reach + parent->unsized_reach.shift;
                        if (!within_simple_limit(moved) || !within_simple_limit(shift)) return std::nullopt;
                        reach_to(moved + shift);
                    }
                    if (summary->any_float) out.has_floats = true;
                    if (n == in_flow) {
                        shared_reach.entries = parent->unsized_reach.entries;
                        shared_reach.begin = base;
                        shared_reach.from = parent->unsized_reach.from + (from - parent->unsized_reach.begin);
                        shared_reach.shift = parent->unsized_reach.shift + shift;
                    }
                } else {
                    for (auto it = first; it != last; ++it) {
                        if (!take_reach(*it)) return std::nullopt;
                    }
                }
            }
            for (auto it = none_skipped ? last : first; it != last; ++it) {
                while (k < origin.skipped.size() && origin.skipped[k] < *it) {
                    if (origin.skipped[k] >= origin.tail_front) ++skipped_before;
                    ++k;
                }
                if (k < origin.skipped.size() && origin.skipped[k] == *it) continue;
                const std::size_t index = head_n + (*it - origin.tail_front) - skipped_before;
                out.unsized_children.push_back(std::uint32_t(index));
                out.unsized_in_place.push_back(parent->unsized_in_place[std::size_t(it - unsized.begin())]);
                ++unsized_in_tail;
                if (!take_reach(*it)) return std::nullopt;
            }
        }
    }
    // Out-of-flow children only after the in-flow ones; they add nothing to the flow.
    for (std::size_t i = in_flow; i < n; ++i) {
        const Flowable& child = *children[i];
        if (!child.is_out_of_flow()) return std::nullopt;
        ChildRecord record{std::nullopt, top_trim_of(trims, i), bottom_trim_of(trims, i), y, events, false,
                           std::nullopt, std::nullopt, Pt{}};
        if (const OptionalFloatPlacement placement = child.float_placement(cw, child_h)) {
            if (!origin.in_place || float_anchor_of(child)) return std::nullopt;
            record.reach_below = pt_max(placement->size.height, Pt{});
            record.is_float = true;
            reach_to(y + *record.reach_below);
            out.has_floats = true;
        } else if (const OptionalPt r = flowable::out_of_flow_reach(child, cw, child_h)) {
            record.reach_below = *r;
            reach_to(y + *r);
        }
        out.children.push_back(record);
        out.unsized_children.push_back(std::uint32_t(i));
        out.unsized_in_place.push_back(flows_with_siblings(child) ? 1 : 0);
    }
    if (formatting_root) y = pt_max(y, out.has_floats && out.float_reach ? *out.float_reach : Pt{});
    if (!within_simple_limit(y)) return std::nullopt;
    out.narrowed.own = std::move(narrowed);
    // The head's clearance floors take in the tail's.
    out.children.lower_head_floors(head_n);
    out.unsized_reach = shared_reach.entries ? std::move(shared_reach) : summarize_unsized_reach(out);
    out.walked_height = y;
    out.in_flow_count = std::uint32_t(in_flow - unsized_in_tail - origin.head_extra);
    out.counted_breaks = true;
    out.forced_breaks = events - (is_forced_break(last_bp.break_after) ? 1 : 0);
    out.simple_flow = true;
    finish_layout(*this, box, basis, avail_w, avail_h, out, nullptr);
    return out;
}

std::optional<Pt> lay_out_moved_floats(const ContainerFlowable& rest, const ContainerLayout& parent, std::size_t from,
                                       Pt top, Pt avail_w, Pt avail_h) {
    const std::size_t parent_n = parent.children.size();
    const std::size_t n = rest.children.size();
    if (rest.formatting_root || from == 0 || from >= parent_n || n != parent_n - from) return std::nullopt;
    // The box's walk met no in-flow child: every float stood at flow position 0 and nothing narrowed.
    if (!parent.counted_breaks || parent.in_flow_count != 0 || !parent.has_floats || !parent.float_reach ||
        parent.inflow_reach || !parent.narrowed.empty() || parent.width_key != layout_key(avail_w) ||
        parent.unsized_children.size() != parent_n || parent.unsized_in_place.size() != parent_n) {
        return std::nullopt;
    }
    if (!within_simple_limit(top) || !within_simple_limit(*parent.float_reach) || *parent.float_reach < top) {
        return std::nullopt;
    }
    const ResolvedBox box = rest.resolve_box(avail_w);
    const HeightBasis basis = rest.height_basis(box, avail_h);
    if (box.content_width != parent.content_width || basis.child_available_height != parent.child_available_height) {
        return std::nullopt;
    }
    // The box's layout says every child is a float in place, recorded at flow position 0 with no trim, break or
    // drop, since its walk met no in-flow child (nor does the rest's: no edge margin to trim either). The rest's
    // children are the box's from `from` on, in order: its records are the box's, shared, and its lists of
    // unsized children (0 to n - 1, every one in place) the first n entries of the box's.
    if (!parent.floats_only) return std::nullopt;
    ContainerLayout out;
    out.children.append_shifted(parent.children, from, parent_n, Pt{}, 0);
    out.unsized_children.assign_prefix(parent.unsized_children, n);
    out.unsized_in_place.assign_prefix(parent.unsized_in_place, n);
    out.floats_only = true;
    out.has_floats = true;
    // What stood before the first moved float ended at or above its top, which the floats after it never stand
    // above: the box's lowest bottom is one of theirs.
    out.float_reach = *parent.float_reach - top;
    out.walked_height = Pt{};
    out.in_flow_count = 0;
    out.counted_breaks = true;
    out.forced_breaks = 0;
    out.simple_flow = true;
    Pt plain;
    finish_layout(rest, box, basis, avail_w, avail_h, out, &plain);
    rest.layout_cache->store(std::move(out));
    return plain;
}

std::optional<ContainerLayout> ContainerFlowable::layout_from_lineage(Pt avail_w, Pt avail_h) const {
    const std::optional<LayoutLineage> entry = layout_cache->find_lineage(layout_key(avail_w));
    if (!entry || entry->own_from >= children.size()) return std::nullopt;
    const std::size_t tail_count = children.size() - (std::size_t(entry->own_from) + 1);
    if (tail_count == 0) return std::nullopt;
    // The children from own_from on are the lineage box's from mapped_from on: the head is this box's children up
    // to own_from, walked afresh, and the tail the lineage layout's records of the rest, moved.
    RestOrigin origin;
    origin.parent = entry->layout;
    origin.head = std::size_t(entry->own_from) + 1;
    origin.before_tail = entry->mapped_from;
    origin.tail_count = tail_count;
    origin.tail_front = entry->mapped_from + 1;
    const std::uint64_t back = std::uint64_t(entry->mapped_from) + tail_count;
    if (back >= entry->layout->children.size()) return std::nullopt;
    origin.tail_back = std::uint32_t(back);
    return layout_from_origin(origin, avail_w, avail_h);
}

bool flows_with_siblings(const Flowable& child) {
    return !child.is_fixed_position() && !child.is_bottom_anchored() && splits_out_of_flow(child);
}

ContainerLayout ContainerFlowable::layout_walk(Pt avail_w, Pt avail_h, bool account_forced_breaks,
                                               Pt* plain_border_box_height, ShortWalk* short_walk) const {
    const ResolvedBox box = resolve_box(avail_w);
    const HeightBasis basis = height_basis(box, avail_h);
    const std::size_t n = children.size();
    ContainerLayout out;
    PackedChildRecords records;
    records.reserve(n);
    const Pt cw = box.content_width;
    if (short_walk) short_walk->content_width = cw;
    const Pt child_h = basis.child_available_height;
    const EdgeMarginTrims trims = edge_margin_trims(cw, box.border[0], box.border[2], box.padding[0], box.padding[2]);
    QW_CHECK(!trims.top || trims.top->index < n);
    QW_CHECK(!trims.bottom || trims.bottom->index < n);

    Pt y;
    bool collapse_ok = false;
    bool simple = true;
    Pt previous_bottom;
    FloatShelf floats(cw, Pt{});
    std::shared_ptr<NarrowedChildren> narrowed;
    std::uint32_t in_flow = 0;
    std::uint32_t events = 0;
    BreakProperties previous_bp;
    // Every child so far a float in place at flow position 0 (see ContainerLayout::floats_only).
    bool floats_only = n > 0;
    auto reach_to = [&](Pt bottom) { out.float_reach = out.float_reach ? pt_max(*out.float_reach, bottom) : bottom; };
    // Records child i without a size: it adds nothing to the flow, and reaches `reach_below` below where it stands.
    auto unsized = [&](std::size_t i, std::optional<Pt> reach_below, bool is_float) {
        ChildRecord record{std::nullopt, top_trim_of(trims, i), bottom_trim_of(trims, i), y,
                           account_forced_breaks ? events : 0, false, std::nullopt, std::nullopt, Pt{}};
        record.reach_below = reach_below;
        record.is_float = is_float;
        records.push_back(record);
        out.unsized_children.push_back(std::uint32_t(i));
        const bool in_place = flows_with_siblings(*children[i]);
        out.unsized_in_place.push_back(in_place ? 1 : 0);
        floats_only = floats_only && is_float && in_place && y == Pt{} && record.top_trim == Pt{} &&
                      record.bottom_trim == Pt{};
    };
    AnchoredFloats anchored;
    // Floats of the in-flow children that reach below them (a short paragraph's floated picture): bands in the
    // walk's coordinates, which the children after them run beside and clear.
    FloatBands escaping;
    Pt escaping_left_bottom, escaping_right_bottom;
    // The outer height finish_layout gives a walk that ends at flow position `flow` after the children so far (a
    // lower bound of the whole walk's for a walk that may stop early).
    auto outer_after = [&](Pt flow) {
        const bool last_after = is_forced_break(previous_bp.break_after);
        if (account_forced_breaks && in_flow >= 2) {
            flow = flow + forced_break_extra(events - (last_after ? 1 : 0), avail_h);
        }
        return final_heights(box, basis, flow, avail_h).outer_height;
    };
    for (std::size_t i = 0; i < n; ++i) {
        const Flowable& child = *children[i];
        if (OptionalFloatPlacement placement = child.float_placement(cw, child_h)) {
            // A float that followed text stands at the line of its marker, not at the paragraph's top.
            Pt cursor = y;
            const std::optional<std::uint32_t> anchor = float_anchor_of(child);
            if (anchor) cursor = anchored.cursor(children, i, *anchor, placement->size.width, floats, y, cw, child_h);
            const FloatShelf::Spot spot = floats.place(placement->side, placement->size, cursor, placement->clear);
            anchored.placed(spot, placement->side, placement->size, anchor.has_value());
            reach_to(spot.top + pt_max(placement->size.height, Pt{}));
            out.has_floats = true;
            unsized(i, pt_max(placement->size.height, Pt{}) + (cursor - y), true);
            records.set_last_float_drop(cursor - y);
            floats_only = floats_only && cursor == y;
            continue;
        }
        if (child.is_out_of_flow()) {
            const OptionalPt r = flowable::out_of_flow_reach(child, cw, child_h);
            if (r) reach_to(y + *r);
            unsized(i, r, false);
            continue;
        }
        const std::uint8_t clear = child.clear_side();
        std::optional<Pt> cleared_at;
        if (clear <= 2) {
            const Pt target = clearance_target(clear, pt_max(floats.left_bottom(), escaping_left_bottom),
                                               pt_max(floats.right_bottom(), escaping_right_bottom));
            cleared_at = y;
            y = pt_max(y, target);
            collapse_ok = false;
        }
        const OptionalPtPair extents = child.box_extents(cw);
        if (extents && collapse_ok) {
            const Pt overlap = margin_overlap(previous_bottom, extents->first);
            simple = simple && within_simple_limit(overlap);
            y = y - overlap;
        }
        if (account_forced_breaks) {
            const BreakProperties bp = child.break_properties();
            events += forced_break_events(bp, in_flow == 0 ? nullptr : &previous_bp);
            previous_bp = bp;
        }
        ++in_flow;
        floats_only = false;
        // A child beside a float is measured (and later drawn and cut) as a copy whose lines are shortened to
        // the room beside the float; the child itself keeps its place and its width.
        const Flowable* measured = &child;
        const Pt top = y - top_trim_of(trims, i);
        const FloatBands beside = anchored.take_bands(top);
        const bool escaping_beside = pt_max(escaping_left_bottom, escaping_right_bottom) > top;
        if (floats.reaches_below(top) || !beside.empty() || escaping_beside) {
            FloatBands bands = floats.reaches_below(top) ? floats.bands_below(top) : FloatBands{};
            for (const FloatBand& band : beside) add_float_band(bands, band);
            if (escaping_beside) {
                for (const FloatBand& band : escaping) {
                    if (band.bottom > top) add_float_band(bands, FloatBand{band.top - top, band.bottom - top,
                                                                           band.left, band.right});
                }
            }
            if (FlowablePtr copy = narrowed_beside_floats(child, cw, child_h, bands)) {
                if (!narrowed) narrowed = std::make_shared<NarrowedChildren>();
                narrowed->positions.push_back(std::uint32_t(i));
                narrowed->copies.push_back(std::shared_ptr<const Flowable>(std::move(copy)));
                measured = narrowed->copies.back().get();
            }
        }
        Size size;
        if (short_walk && ShortWalk::asks(*measured)) {
            // The child's height past which this box is taller than its limit, with a point to spare, and what
            // the children after it may take back (where known: a child that answers lower than that leaves a
            // walk that cannot stop, which is what working it out now would cost).
            const Pt base = y - top_trim_of(trims, i) - bottom_trim_of(trims, i);
            const Pt ahead = short_walk->held_back(*this, i + 1, avail_h, false);
            size = short_walk->wrap_child(*measured, cw, child_h,
                                          short_walk->limit + ahead - outer_after(base) + Pt::from_int(1));
        } else {
            size = measured->wrap(cw, child_h);
        }
        // Asked while the child's layout is still cached.
        if (const OptionalPt r = flowable::out_of_flow_reach(*measured, cw, child_h)) {
            reach_to(y - top_trim_of(trims, i) + *r);
            out.inflow_reach = true;
            if (*r > size.height) {
                FloatBands found;
                escaping_float_bands(*measured, cw, child_h, kEscapingFloatDepth, found);
                for (const FloatBand& band : found) {
                    const FloatBand placed{top + band.top, top + band.bottom, band.left, band.right};
                    add_float_band(escaping, placed);
                    if (band.left > Pt{}) escaping_left_bottom = pt_max(escaping_left_bottom, placed.bottom);
                    if (band.right > Pt{}) escaping_right_bottom = pt_max(escaping_right_bottom, placed.bottom);
                }
            }
        }
        if (i >= kKeptChildLayouts) release_child_layout(*measured);
        ChildRecord record{size, top_trim_of(trims, i), bottom_trim_of(trims, i), Pt{}, 0, false, cleared_at,
                           std::nullopt, Pt{}};
        simple = simple && within_simple_limit(size.height) && within_simple_limit(record.top_trim) &&
                 within_simple_limit(record.bottom_trim);
        y = y + size.height - record.top_trim - record.bottom_trim;
        simple = simple && within_simple_limit(y);
        collapse_ok = extents.has_value();
        if (extents) previous_bottom = extents->second;
        record.flow_after = y;
        record.breaks_through = account_forced_breaks ? events : 0;
        records.push_back(record);
        if (short_walk && (short_walk->child_cut || short_walk->may_stop) &&
            short_walk->stop_here(*this, outer_after(y), i + 1, avail_h, out)) {
            break;
        }
    }
    // Each record's clearance floor takes in the later children's.
    std::optional<Pt> floor;
    for (std::size_t i = records.size(); i-- > 0;) {
        PackedOptionalPt& own = records.clear_floor(i);
        if (own) floor = floor ? pt_min(*floor, *own) : *own;
        own = floor;
    }
    out.floats_only = floats_only && records.size() == n;
    out.children.adopt(std::move(records));
    out.narrowed.own = std::move(narrowed);
    if (formatting_root) y = pt_max(y, pt_max(floats.left_bottom(), floats.right_bottom()));
    out.walked_height = y;
    out.in_flow_count = in_flow;
    out.counted_breaks = account_forced_breaks;
    // The estimate leaves out the last in-flow child's break after.
    const bool last_breaks_after = account_forced_breaks && in_flow > 0 && is_forced_break(previous_bp.break_after);
    out.forced_breaks = events - (last_breaks_after ? 1 : 0);
    out.simple_flow = simple && within_simple_limit(y);
    finish_layout(*this, box, basis, avail_w, avail_h, out, plain_border_box_height);
    return out;
}

}  // namespace quirewell::flowable
