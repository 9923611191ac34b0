// The float bands beside an in-flow box, and the copies of a box whose lines know them.

#include "flowable/float_bands.h"

#include <algorithm>

#include "flowable/clear_flowable.h"
#include "flowable/container_flowable.h"
#include "flowable/css_line_box.h"
#include "flowable/css_pixel_height_flowable.h"
#include "flowable/flex_flowable.h"
#include "flowable/float_flowable.h"
#include "flowable/float_shelf.h"
#include "flowable/inline_block_layout_flowable.h"
#include "flowable/kind_cast.h"
#include "flowable/list_item_flowable.h"
#include "flowable/meta_flowable.h"
#include "flowable/multicolumn_flowable.h"
#include "flowable/paragraph.h"
#include "flowable/table_flowable.h"

namespace quirewell::flowable {

using core::pt_max;

void add_float_band(FloatBands& bands, const FloatBand& band) {
    if (!(band.top < band.bottom) || (band.left <= Pt{} && band.right <= Pt{})) return;
    if (std::find(bands.begin(), bands.end(), band) != bands.end()) return;
    if (bands.size() < kMaxFloatBands) {
        bands.push_back(band);
        return;
    }
    FloatBand& last = bands.back();
    last.top = core::pt_min(last.top, band.top);
    last.bottom = pt_max(last.bottom, band.bottom);
    last.left = pt_max(last.left, band.left);
    last.right = pt_max(last.right, band.right);
}

std::pair<Pt, Pt> float_insets_between(const FloatBands& bands, Pt top, Pt bottom) {
    Pt left;
    Pt right;
    for (const FloatBand& b : bands) {
        if (!(b.top < bottom && top < b.bottom)) continue;
        left = pt_max(left, b.left);
        right = pt_max(right, b.right);
    }
    return {left, right};
}

bool float_bands_overlap(const FloatBands& bands, Pt top, Pt bottom) {
    for (const FloatBand& b : bands) {
        if (b.top < bottom && top < b.bottom) return true;
    }
    return false;
}

FloatBands shift_float_bands(const FloatBands& bands, Pt dy, Pt left_edge, Pt right_edge) {
    FloatBands out;
    for (const FloatBand& b : bands) {
        add_float_band(out, FloatBand{b.top - dy, b.bottom - dy, pt_max(Pt{}, b.left - left_edge),
                                      pt_max(Pt{}, b.right - right_edge)});
    }
    std::erase_if(out, [](const FloatBand& b) { return b.bottom <= Pt{}; });
    return out;
}

const Flowable* NarrowedChildren::find(std::size_t position) const {
    const auto it = std::lower_bound(positions.begin(), positions.end(), position);
    if (it == positions.end() || *it != position) return nullptr;
    return copies[std::size_t(it - positions.begin())].get();
}

namespace {

bool any_position_in(const NarrowedChildren& list, std::int64_t lo, std::int64_t hi) {
    if (hi <= lo || hi <= 0) return false;
    const auto it = std::lower_bound(list.positions.begin(), list.positions.end(), std::uint32_t(std::max<std::int64_t>(lo, 0)));
    return it != list.positions.end() && std::int64_t(*it) < hi;
}

}  // namespace

bool NarrowedLookup::any_in(std::size_t lo, std::size_t hi) const {
    if (own && any_position_in(*own, std::int64_t(lo), std::int64_t(hi))) return true;
    if (!run) return false;
    const std::int64_t a = std::max<std::int64_t>(std::int64_t(lo), std::int64_t(run_from));
    const std::int64_t b = std::min<std::int64_t>(std::int64_t(hi), std::int64_t(run_to));
    return any_position_in(*run, a - run_shift, b - run_shift);
}

namespace {

FlowablePtr narrowed_paragraph(const Paragraph& paragraph, const FloatBands& bands) {
    if (paragraph.placed_pieces || paragraph.style().writing_mode != core::WritingMode::HorizontalTb) return nullptr;
    FloatBands merged = paragraph.content.float_bands ? *paragraph.content.float_bands : FloatBands{};
    for (const FloatBand& band : bands) add_float_band(merged, band);
    if (merged.empty() || (paragraph.content.float_bands && merged == *paragraph.content.float_bands)) return nullptr;
    auto copy = std::make_unique<Paragraph>(paragraph);
    copy->content.float_bands = SharedFloatBands::make(std::move(merged));
    // Its lines differ from the plain paragraph's: a line cache of its own.
    copy->content.line_cache = ParagraphCacheHandle<LineLayoutCache>();
    return copy;
}

// Whether the box starts a formatting context of its own: floats outside it do not reach into it. Besides the
// flagged boxes (flow-root, inline-block, floats, positioned boxes) and clipped overflow, the box of a
// multi-column, flex or grid container or of a table (the story puts the element's content in one such flowable
// inside its box) roots one.
bool roots_formatting_context(const ContainerFlowable& box) {
    if (box.formatting_root || box.overflow_x != kOverflowVisible || box.overflow_y != kOverflowVisible) return true;
    for (const FlowablePtr& child : box.children) {
        if (kind_cast<MultiColumnFlowable>(child.get()) || kind_cast<FlexFlowable>(child.get()) ||
            kind_cast<TableFlowable>(child.get())) {
            return true;
        }
    }
    return false;
}

FlowablePtr narrowed_root(const ContainerFlowable& box, Pt avail_w, Pt avail_h, const FloatBands& bands);

// A box rooting its own formatting context that cannot stand beside the floats at its place (of a set width
// wider than the room they leave, or with no room left at all) moves down, below the floats in its way, to the
// first band edge where it fits, as browsers place such boxes: its top margin grows by the distance, so what
// follows it moves down with it. Below every float it always fits. There it is narrowed again if floats still
// reach beside it.
FlowablePtr moved_below_floats(const ContainerFlowable& box, const ContainerLayout& laid_out, Pt avail_w, Pt avail_h,
                               const FloatBands& bands) {
    const Pt top = laid_out.margin[0];
    const Pt height = pt_max(laid_out.outer_height - laid_out.margin[0] - laid_out.margin[2], core::pt_from_milli(1));
    const Pt own_left = laid_out.margin[3];
    const Pt own_right = laid_out.margin[1];
    const Pt border_box_width = laid_out.outer_width - own_left - own_right;
    std::vector<Pt> edges;
    for (const FloatBand& b : bands) {
        if (top < b.bottom) edges.push_back(b.bottom);
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    for (std::size_t k = 0; k < edges.size(); ++k) {
        const auto [inset_left, inset_right] = float_insets_between(bands, edges[k], edges[k] + height);
        if (k + 1 < edges.size() &&
            pt_max(own_left, inset_left) + border_box_width + pt_max(own_right, inset_right) > avail_w) {
            continue;
        }
        std::unique_ptr<ContainerFlowable> copy = box.boxed_copy(true);
        copy->margin[0] = CssLength::absolute(edges[k]);
        copy->layout_cache = std::make_shared<ContainerLayoutCache>();
        // Narrowed beside the floats that still reach its new place (the bands keep their frame: the copy's
        // outer top stands where the box's did).
        FlowablePtr narrowed = narrowed_root(*copy, avail_w, avail_h, bands);
        return narrowed ? std::move(narrowed) : FlowablePtr(std::move(copy));
    }
    return nullptr;
}

// A box that roots its own formatting context stands beside the floats as a whole: its border box does not
// overlap them over its height. It keeps its lines to itself, so it is not narrowed line by line: its margin on
// each side becomes the room the floats take there when that is more (a margin smaller than a float's reach is
// measured from the containing block's edge and ends inside the float, as browsers place such boxes). Narrowing
// makes the box taller, which can bring more floats beside it: the room is taken again over the new height, a
// few times at most. A box with auto side margins is left where it stands; one that does not fit beside the
// floats moves below them.
FlowablePtr narrowed_root(const ContainerFlowable& box, Pt avail_w, Pt avail_h, const FloatBands& bands) {
    if (box.margin[1].is<CssLength::Auto>() || box.margin[3].is<CssLength::Auto>()) return nullptr;
    const std::shared_ptr<const ContainerLayout> laid_out = box.layout_cached_shared(avail_w, avail_h);
    const Pt own_left = laid_out->margin[3];
    const Pt own_right = laid_out->margin[1];
    Pt top = laid_out->margin[0];
    Pt bottom = laid_out->outer_height - laid_out->margin[2];
    std::unique_ptr<ContainerFlowable> copy;
    Pt left = own_left;
    Pt right = own_right;
    for (int round = 0; round < 4; ++round) {
        const auto [inset_left, inset_right] = float_insets_between(bands, top, pt_max(bottom, top + core::pt_from_milli(1)));
        const Pt want_left = pt_max(own_left, inset_left);
        const Pt want_right = pt_max(own_right, inset_right);
        if (want_left <= left && want_right <= right) break;
        left = pt_max(left, want_left);
        right = pt_max(right, want_right);
        if (!(left + right < avail_w)) return moved_below_floats(box, *laid_out, avail_w, avail_h, bands);
        copy = box.boxed_copy(true);
        if (!copy->cold().own_side_margins) {
            copy->cold().own_side_margins = std::array{box.margin[1], box.margin[3]};
        }
        copy->margin[3] = CssLength::absolute(left);
        copy->margin[1] = CssLength::absolute(right);
        copy->layout_cache.renew();
        const std::shared_ptr<const ContainerLayout> narrowed = copy->layout_cached_shared(avail_w, avail_h);
        // A box of a set width keeps it: it fits beside the floats or moves below them.
        if (narrowed->outer_width > avail_w) return moved_below_floats(box, *laid_out, avail_w, avail_h, bands);
        top = narrowed->margin[0];
        bottom = narrowed->outer_height - narrowed->margin[2];
    }
    return copy;
}

// A box whose in-flow children stand beside the bands: each child that overlaps them is narrowed in turn, from
// where it stands in the box's layout, moved down by what the children narrowed before it grew.
FlowablePtr narrowed_container(const ContainerFlowable& box, Pt avail_w, Pt avail_h, const FloatBands& bands) {
    if (roots_formatting_context(box)) return narrowed_root(box, avail_w, avail_h, bands);
    const std::shared_ptr<const ContainerLayout> laid_out = box.layout_cached_shared(avail_w, avail_h);
    const ContainerLayout& l = *laid_out;
    if (l.children.size() != box.children.size()) return nullptr;
    const FloatBands inner = shift_float_bands(bands, l.margin[0] + l.border[0] + l.padding[0],
                                               l.margin[3] + l.border[3] + l.padding[3],
                                               l.margin[1] + l.border[1] + l.padding[1]);
    if (inner.empty()) return nullptr;
    Pt lowest;
    for (const FloatBand& b : inner) lowest = pt_max(lowest, b.bottom);
    const Pt cw = l.content_width;
    const Pt child_h = l.child_available_height;
    std::vector<std::pair<std::size_t, FlowablePtr>> replaced;
    Pt grown;
    for (std::size_t i = 0; i < box.children.size(); ++i) {
        const ChildRecord record = l.children[i];
        if (!record.size) continue;
        const Pt top = record.flow_after - record.size->height + record.bottom_trim + grown;
        if (!(top < lowest)) break;
        if (!float_bands_overlap(inner, top, top + record.size->height)) continue;
        FlowablePtr narrowed =
            narrowed_beside_floats(*box.children[i], cw, child_h, shift_float_bands(inner, top, Pt{}, Pt{}));
        if (!narrowed) continue;
        grown = grown + (narrowed->wrap(cw, child_h).height - record.size->height);
        replaced.emplace_back(i, std::move(narrowed));
    }
    if (replaced.empty()) return nullptr;
    std::unique_ptr<ContainerFlowable> copy = box.boxed_copy(false);
    copy->children.reserve(box.children.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < box.children.size(); ++i) {
        if (next < replaced.size() && replaced[next].first == i) {
            copy->children.push_back(std::move(replaced[next].second));
            ++next;
        } else {
            copy->children.push_back(box.children[i]->clone_box());
        }
    }
    copy->layout_cache.renew();
    return copy;
}

}  // namespace

FlowablePtr narrowed_beside_floats(const Flowable& child, Pt avail_w, Pt avail_h, const FloatBands& bands) {
    if (bands.empty()) return nullptr;
    if (const auto* line_box = dynamic_cast<const CssLineBoxFlowable*>(&child)) {
        FlowablePtr inner = narrowed_beside_floats(*line_box->child, avail_w, avail_h, bands);
        if (!inner) return nullptr;
        auto copy = std::make_unique<CssLineBoxFlowable>(std::move(inner), line_box->round_to_nearest,
                                                         line_box->passthrough, line_box->ignore_top_overflow);
        copy->block_margins = line_box->block_margins;
        return copy;
    }
    if (const auto* pixel = dynamic_cast<const CssPixelHeightFlowable*>(&child)) {
        FlowablePtr inner = narrowed_beside_floats(pixel->child(), avail_w, avail_h, bands);
        if (!inner) return nullptr;
        return std::make_unique<CssPixelHeightFlowable>(std::move(inner));
    }
    if (const auto* meta = dynamic_cast<const MetaFlowable*>(&child)) {
        FlowablePtr inner = narrowed_beside_floats(meta->child(), avail_w, avail_h, bands);
        if (!inner) return nullptr;
        return std::make_unique<MetaFlowable>(std::move(inner), meta->record());
    }
    if (const auto* clear = dynamic_cast<const ClearFlowable*>(&child)) {
        FlowablePtr inner = narrowed_beside_floats(clear->child(), avail_w, avail_h, bands);
        if (!inner) return nullptr;
        return std::make_unique<ClearFlowable>(std::move(inner), clear->clear());
    }
    if (const auto* paragraph = dynamic_cast<const Paragraph*>(&child)) return narrowed_paragraph(*paragraph, bands);
    if (const auto* context = dynamic_cast<const InlineBlockLayoutFlowable*>(&child)) {
        return context->beside_floats(bands);
    }
    if (const auto* item = dynamic_cast<const ListItemFlowable*>(&child)) {
        return item->beside_floats(avail_w, avail_h, bands);
    }
    if (const auto* box = dynamic_cast<const ContainerFlowable*>(&child)) {
        return narrowed_container(*box, avail_w, avail_h, bands);
    }
    return nullptr;
}

}  // namespace quirewell::flowable

namespace quirewell::flowable {

namespace {

constexpr std::size_t kMaxEscapingFloats = 64;

// escaping_float_bands for a block box: its own floats placed again as its layout placed them, then those of
// its in-flow children, `depth` levels down.
void add_escaping_bands(const ContainerFlowable& box, Pt avail_w, Pt avail_h, int depth, std::size_t& budget,
                        FloatBands& out);

// The box inside `child`'s flow wrappers, searched while the budget of boxes looked into lasts.
void escaping_into(const Flowable& child, Pt avail_w, Pt avail_h, int depth, std::size_t& budget, FloatBands& out) {
    if (budget == 0) return;
    --budget;
    if (const auto* box = kind_cast<ContainerFlowable>(&inside_flow_wrappers(child)))
        add_escaping_bands(*box, avail_w, avail_h, depth, budget, out);
}

void add_escaping_bands(const ContainerFlowable& box, Pt avail_w, Pt avail_h, int depth, std::size_t& budget,
                        FloatBands& out) {
    // A box that roots a formatting context keeps its floats. (The box of a multi-column, flex or grid container
    // or a table holds that flowable alone: a box of many children is not searched for one.)
    if (box.formatting_root || box.overflow_x != kOverflowVisible || box.overflow_y != kOverflowVisible) return;
    if (box.children.size() <= 2 && roots_formatting_context(box)) return;
    const std::shared_ptr<const ContainerLayout> laid_out = box.layout_cached_shared(avail_w, avail_h);
    const ContainerLayout& l = *laid_out;
    if ((!l.has_floats && !l.inflow_reach) || l.children.size() != box.children.size()) return;
    const Pt content_top = l.margin[0] + l.border[0] + l.padding[0];
    const Pt left_edge = l.margin[3] + l.border[3] + l.padding[3];
    const Pt right_edge = l.margin[1] + l.border[1] + l.padding[1];
    const Pt bottom = l.outer_height;  // the floats below the box's margin edge run beside what follows it
    auto add_seen = [&](const FloatBands& seen, Pt at) {
        // `seen` measured from `at` (content coordinates) and the content box's edges.
        for (const FloatBand& b : seen) {
            const Pt top = content_top + at + b.top;
            const Pt end = content_top + at + b.bottom;
            if (!(end > bottom)) continue;
            add_float_band(out, FloatBand{top, end, b.left > Pt{} ? b.left + left_edge : Pt{},
                                          b.right > Pt{} ? b.right + right_edge : Pt{}});
        }
    };
    // Past a bound on the floats placed again and the children looked into, nothing is looked for: a box of
    // thousands of floats side by side is asked this on every page its rest continues on.
    if (l.has_floats && l.unsized_children.size() <= kMaxEscapingFloats) {
        FloatShelf shelf(l.content_width, Pt{});
        for (const std::uint32_t i : l.unsized_children) {
            const ChildRecord record = l.children[i];
            if (!record.is_float) continue;
            const OptionalFloatPlacement placement = box.children[i]->float_placement(l.content_width,
                                                                                      l.child_available_height);
            if (!placement) continue;
            shelf.place(placement->side, placement->size, record.flow_after + record.float_drop, placement->clear);
        }
        add_seen(shelf.bands_below(Pt{}), Pt{});
    }
    if (l.inflow_reach && depth > 0) {
        // The last children only: a float further up that reaches below the box is a rare shape.
        const std::size_t n = box.children.size();
        for (std::size_t i = n > kMaxEscapingFloats ? n - kMaxEscapingFloats : 0; i < n; ++i) {
            const ChildRecord record = l.children[i];
            if (!record.size) continue;
            const Pt child_top = record.flow_after - record.size->height + record.bottom_trim;
            FloatBands inner;
            escaping_into(l.child(box.children, i), l.content_width, l.child_available_height, depth - 1, budget,
                          inner);
            add_seen(inner, child_top);
        }
    }
}

}  // namespace

void escaping_float_bands(const Flowable& child, Pt avail_w, Pt avail_h, int depth, FloatBands& out) {
    // At most this many boxes are looked into for one child, however its levels nest and branch.
    std::size_t budget = kMaxEscapingFloats;
    escaping_into(child, avail_w, avail_h, depth, budget, out);
}

}  // namespace quirewell::flowable
