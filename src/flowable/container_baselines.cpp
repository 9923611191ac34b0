// The first and last baselines of ContainerFlowable. Each in-flow child is placed where the layout puts it: the
// same flow walk as the draw (sibling margin collapsing, the margins collapsed through the box's edges, clearance
// past floats), so a first child's top margin that collapses through the box's top is counted once, not again on
// top of the box's own (collapsed) margin.

#include "flowable/container_flowable.h"

#include <memory>

#include "flowable/float_shelf.h"

namespace quirewell::flowable {

using core::pt_max;

namespace {

// Calls `visit(child, top)` for every in-flow child in order, `top` being the top of the child's outer box measured
// from the top of the container's outer box; stops when `visit` returns true.
template <typename Visit>
void walk_child_tops(const ContainerFlowable& c, Pt avail_w, Visit visit) {
    const std::shared_ptr<const ContainerLayout> laid_out = c.layout_cached_shared(avail_w, kIndefiniteHeight);
    const Pt cw = laid_out->content_width;
    const Pt child_h = laid_out->child_available_height;
    const Pt content_top = laid_out->margin[0] + laid_out->border[0] + laid_out->padding[0];
    Pt cursor = content_top;
    FloatShelf floats(cw, content_top);
    Pt previous_bottom;
    bool collapse_ok = false;
    for (std::size_t i = 0; i < c.children.size() && i < laid_out->children.size(); ++i) {
        const Flowable& child = *c.children[i];
        if (child.is_out_of_flow()) {
            if (const OptionalFloatPlacement placement = child.float_placement(cw, child_h)) {
                floats.place(placement->side, placement->size, cursor + laid_out->children[i].float_drop,
                             placement->clear);
            }
            continue;
        }
        const std::uint8_t clear = child.clear_side();
        if (clear <= 2) {
            cursor = pt_max(cursor, clearance_target(clear, floats.left_bottom(), floats.right_bottom()));
            collapse_ok = false;
        }
        const OptionalPtPair extents = child.box_extents(cw);
        if (extents && collapse_ok) cursor = cursor - margin_overlap(previous_bottom, extents->first);
        const ChildRecord record = laid_out->children[i];
        const Pt top = cursor - record.top_trim;
        if (visit(child, cw, top)) return;
        const Pt measured = record.size ? record.size->height : child.wrap(cw, child_h).height;
        cursor = top + measured - record.bottom_trim;
        collapse_ok = extents.has_value();
        if (extents) previous_bottom = extents->second;
    }
}

// The codes the two baselines are kept under among the layout cache's intrinsic answers (apart from the width
// answers' codes, which count up from 0). A baseline depends on the available width alone: the walk lays the box
// out at the indefinite height. Kept, a parent's question costs one lookup; otherwise each level of a chain of
// nested boxes whose parents ask on every wrap (list items align their marker with it) would walk the rest of
// the chain again.
constexpr std::uint8_t kFirstBaselineMemo = 0x40;
constexpr std::uint8_t kLastBaselineMemo = 0x41;

template <typename F>
OptionalPt memoised_baseline(const ContainerFlowable& c, std::uint8_t kind, Pt avail_w, F compute) {
    const std::int64_t key = layout_key(avail_w);
    if (const std::optional<OptionalPt> known = c.layout_cache->find_intrinsic(kind, key)) return *known;
    const OptionalPt answer = compute();
    c.layout_cache->store_intrinsic(kind, key, answer);
    return answer;
}

}  // namespace

OptionalPt ContainerFlowable::first_baseline(Pt avail_w) const {
    return memoised_baseline(*this, kFirstBaselineMemo, avail_w, [&] {
        OptionalPt found;
        walk_child_tops(*this, avail_w, [&](const Flowable& child, Pt cw, Pt top) {
            if (const OptionalPt b = child.first_baseline(cw)) found = top + *b;
            return found.has_value();
        });
        return found;
    });
}

OptionalPt ContainerFlowable::last_baseline(Pt avail_w) const {
    return memoised_baseline(*this, kLastBaselineMemo, avail_w, [&] {
        OptionalPt found;
        walk_child_tops(*this, avail_w, [&](const Flowable& child, Pt cw, Pt top) {
            if (const OptionalPt b = child.last_baseline(cw)) found = top + *b;
            return false;
        });
        return found;
    });
}

OptionalPt ContainerFlowable::inline_baseline(Pt avail_w) const {
    if (overflow_x == kOverflowVisible && overflow_y == kOverflowVisible) return std::nullopt;
    return wrap(avail_w, kIndefiniteHeight).height;
}

}  // namespace quirewell::flowable
