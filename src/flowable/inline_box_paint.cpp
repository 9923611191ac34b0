/*
 * Walks a line's placed items, turns the chain of decorated boxes around each item into fragments,
 * and paints those once the walk has finished. Edges and offsets given as percentages are resolved
 * by the `_at` functions at the containing width; the walk uses the same functions as lead_at and
 * trail_at, so the painted edges agree with the room those two report. Beside this stands the
 * copy-on-write handle to an item's InlineItemBoxes: copies share one counted node, and edit()
 * gives a handle its own node before anything is written.
 */
#include "flowable/inline_box_paint.h"

#include <atomic>
#include <vector>

namespace quirewell::flowable {

struct InlineItemBoxesRef::Node {
    // Starts at 1 for the handle that creates the node, so creating one needs no increment.
    std::atomic<std::uint32_t> references{1};
    InlineItemBoxes value;
};

InlineItemBoxesRef::InlineItemBoxesRef(InlineItemBoxes value) : node_(new Node{{1}, std::move(value)}) {}

InlineItemBoxesRef::InlineItemBoxesRef(const InlineItemBoxesRef& other) noexcept : node_(other.node_) {
    // Relaxed order is enough: the source handle keeps the node alive during the copy, and nothing
    // is read on the strength of this increment.
    if (node_ != nullptr) node_->references.fetch_add(1, std::memory_order_relaxed);
}

InlineItemBoxesRef::~InlineItemBoxesRef() {
    // The handle that drops the last reference must see what other threads did with the node
    // before it deletes it, hence acquire as well as release.
    if (node_ != nullptr && node_->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete node_;
}

// An empty handle gets a new default value, a shared one a copy, so other handles keep the old
// value. Fetch the reference again after copying the handle: writing through an earlier one would
// change the copy too.
InlineItemBoxes& InlineItemBoxesRef::edit() {
    if (node_ == nullptr) {
        node_ = new Node{};
    } else if (node_->references.load(std::memory_order_acquire) != 1) {
        *this = InlineItemBoxesRef(node_->value);
    }
    return node_->value;
}

const InlineItemBoxes& InlineItemBoxesRef::operator*() const {
    static const InlineItemBoxes none;
    return node_ != nullptr ? node_->value : none;
}

namespace {

// One box's part of a line while the line is walked.
struct InlineBoxFragment {
    const InlineBoxDecoration* box = nullptr;
    Pt left;
    Pt right;
    Pt baseline;
    bool starts = false;        // the box begins on this line: its left edge is drawn
    bool ends = false;          // the box ends on this line: its right edge is drawn
    bool own_baseline = false;  // the baseline is that of an item directly inside the box
    Pt dx;                      // the relative offsets of the box and the boxes around it
    Pt dy;
};

void paint_fragment(Canvas& canvas, const InlineBoxFragment& fragment, Pt x, Pt containing_w) {
    const InlineBoxDecoration& box = *fragment.box;
    // A box without paint still needs its fragment during the walk, because the boxes inside it
    // inherit its offsets from there.
    if (!box.paints) return;
    // With the baseline at 100, ascent 8, descent 3, and padding 2 and border 1 on both sides, the
    // box runs from 89 to 106.
    const Pt top = fragment.baseline + fragment.dy - box.font_ascent - box.paddings[0] - box.borders[0];
    const Pt bottom = fragment.baseline + fragment.dy + box.font_descent + box.paddings[2] + box.borders[2];
    const Rect rect{x + fragment.left + fragment.dx, top, core::pt_max(fragment.right - fragment.left, Pt{}),
                    core::pt_max(bottom - top, Pt{})};
    paint::BoxDecorationGeometry geometry;
    geometry.box = rect;
    geometry.borders = box.borders;
    geometry.paddings = box.paddings;
    geometry.paddings[3] = box.padding_left_at(containing_w);
    geometry.paddings[1] = box.padding_right_at(containing_w);
    // A box running over three lines has its left border and padding on the first, its right ones
    // on the last and neither on the middle one.
    if (!fragment.starts) geometry.borders[3] = geometry.paddings[3] = Pt{};
    if (!fragment.ends) geometry.borders[1] = geometry.paddings[1] = Pt{};
    geometry.content_extent = rect.height;
    paint::paint_box_decorations(canvas, box.paint, geometry, rect, paint::CornerRadii{});
}

// How many boxes around one item the width-relative lengths are looked for in: the painted depth.
constexpr std::size_t kMaxShareDepth = kMaxPaintedInlineBoxDepth;

Pt share_at(const InlineBoxDecoration& box, const core::CssLength InlineBoxDecoration::WidthShares::*length, Pt w,
            Pt at_zero) {
    if (!box.shares) return at_zero;
    const core::CssLength& l = (*box.shares).*length;
    if (l.is<core::CssLength::Auto>()) return at_zero;
    return box.paint.resolve(l, core::pt_max(w, Pt{}));
}

}  // namespace

Pt InlineBoxDecoration::padding_left_at(Pt w) const {
    return core::pt_max(share_at(*this, &WidthShares::padding_left, w, paddings[3]), Pt{});
}
Pt InlineBoxDecoration::padding_right_at(Pt w) const {
    return core::pt_max(share_at(*this, &WidthShares::padding_right, w, paddings[1]), Pt{});
}
Pt InlineBoxDecoration::start_edge_at(Pt w) const {
    if (!shares) return start_edge();
    // Only the padding is held at zero or above; a negative margin passes through and can make the
    // whole edge negative.
    return share_at(*this, &WidthShares::margin_left, w, margin_left) + borders[3] + padding_left_at(w);
}
Pt InlineBoxDecoration::end_edge_at(Pt w) const {
    if (!shares) return end_edge();
    return share_at(*this, &WidthShares::margin_right, w, margin_right) + borders[1] + padding_right_at(w);
}
Pt InlineBoxDecoration::offset_x_at(Pt w) const {
    if (!shares || shares->offset_x.is<core::CssLength::Auto>()) return offset_x;
    const Pt resolved = paint.resolve(shares->offset_x, core::pt_max(w, Pt{}));
    return shares->offset_from_right ? -resolved : resolved;
}

// `lead` already holds the edges at width 0, so only the growth is added: a left padding of 10% at
// width 200 adds 20. The chain runs outwards from the item, and its first `starts` boxes are the
// ones that begin here.
Pt lead_at(const InlineItemBoxes& edges, Pt w) {
    if (!edges.width_shares) return edges.lead;
    Pt lead = edges.lead;
    std::size_t i = 0;
    for (const InlineBoxDecoration* b = edges.box.get(); b != nullptr && i < edges.starts && i < kMaxShareDepth;
         b = b->parent.get(), ++i)
        lead = lead + (b->start_edge_at(w) - b->start_edge());
    return lead;
}

Pt trail_at(const InlineItemBoxes& edges, Pt w) {
    if (!edges.width_shares) return edges.trail;
    Pt trail = edges.trail;
    std::size_t i = 0;
    for (const InlineBoxDecoration* b = edges.box.get(); b != nullptr && i < edges.ends && i < kMaxShareDepth;
         b = b->parent.get(), ++i)
        trail = trail + (b->end_edge_at(w) - b->end_edge());
    return trail;
}

// Unlike lead_at, this counts boxes that neither start nor end at the item, since a relative
// offset moves everything inside its box.
Pt dx_at(const InlineItemBoxes& edges, Pt w) {
    if (!edges.width_shares) return edges.dx;
    Pt dx = edges.dx;
    std::size_t i = 0;
    for (const InlineBoxDecoration* b = edges.box.get(); b != nullptr && i < kMaxShareDepth; b = b->parent.get(), ++i)
        dx = dx + (b->offset_x_at(w) - b->offset_x);
    return dx;
}

bool line_has_inline_boxes(std::span<const InlineItem> items, std::span<const InlineBox> boxes) {
    for (const InlineBox& box : boxes)
        if (items[box.item_index].boxes) return true;
    return false;
}

void paint_inline_box_fragments(Canvas& canvas, std::span<const InlineItem> items, std::span<const InlineBox> boxes,
                                std::span<const Pt> baselines, Pt x, Pt containing_w) {
    std::vector<InlineBoxFragment> fragments;  // in the order they open: an outer box before the boxes inside it
    // Indices rather than pointers, because `fragments` may reallocate as it grows.
    std::vector<std::size_t> open;             // fragments of the boxes around the last item, outermost first
    std::array<const InlineBoxDecoration*, kMaxPaintedInlineBoxDepth> chain{};
    for (std::size_t k = 0; k < boxes.size(); ++k) {
        const InlineBox& placed = boxes[k];
        const InlineItemBoxes& around = *items[placed.item_index].boxes;
        std::size_t depth = 0;
        for (const InlineBoxDecoration* b = around.box.get(); b != nullptr && depth < chain.size(); b = b->parent.get())
            chain[depth++] = b;
        // The boxes the previous item shares with this one stay open; the others close.
        std::size_t common = 0;
        // `chain` runs innermost first and `open` outermost first, hence the reversed index. Going
        // from an item in A > B to one in A > C keeps A, closes B and opens C; an item without
        // boxes closes them all.
        while (common < open.size() && common < depth && fragments[open[common]].box == chain[depth - 1 - common])
            ++common;
        open.resize(common);
        for (std::size_t j = common; j < depth; ++j) {
            InlineBoxFragment fragment;
            fragment.box = chain[depth - 1 - j];
            fragment.left = placed.x;
            fragment.right = placed.x + placed.width;
            fragment.baseline = baselines[k];
            // Used only before the push_back below, which may invalidate it.
            const InlineBoxFragment* outer = j == 0 ? nullptr : &fragments[open[j - 1]];
            fragment.dx = (outer != nullptr ? outer->dx : Pt{}) + fragment.box->offset_x_at(containing_w);
            fragment.dy = (outer != nullptr ? outer->dy : Pt{}) + fragment.box->offset_y;
            fragments.push_back(fragment);
            open.push_back(fragments.size() - 1);
        }
        // From the item outwards: each box that starts here has its padding, border and margin left of the
        // boxes inside it; a box that does not reaches past all the starting ones.
        const Pt outer_left = placed.x - lead_at(around, containing_w);
        const Pt outer_right = placed.x + placed.width + trail_at(around, containing_w);
        Pt inner_left = placed.x;
        Pt inner_right = placed.x + placed.width;
        for (std::size_t i = 0; i < depth; ++i) {
            const InlineBoxDecoration& box = *chain[i];
            InlineBoxFragment& fragment = fragments[open[depth - 1 - i]];
            Pt left = outer_left;
            if (i < around.starts) {
                left = inner_left - box.padding_left_at(containing_w) - box.borders[3];
                // What remains of the start edge is the margin, which lies outside the painted
                // box. From an inner left of 100 with padding 4, border 1 and margin 5, this box
                // is painted from 95 and the next one outwards begins at 90.
                inner_left = left - (box.start_edge_at(containing_w) - box.padding_left_at(containing_w) - box.borders[3]);
                fragment.starts = true;
            }
            Pt right = outer_right;
            if (i < around.ends) {
                right = inner_right + box.padding_right_at(containing_w) + box.borders[1];
                inner_right = right + (box.end_edge_at(containing_w) - box.padding_right_at(containing_w) - box.borders[1]);
                fragment.ends = true;
            }
            // Items come in logical order but may sit anywhere along the line, so the extent grows
            // both ways.
            fragment.left = core::pt_min(fragment.left, left);
            fragment.right = core::pt_max(fragment.right, right);
            // Until an item directly inside the box turns up, the fragment uses the baseline of
            // the item that opened it, which may belong to a nested box; the first direct item
            // then settles it.
            if (i == 0 && !fragment.own_baseline) {
                fragment.baseline = baselines[k];
                fragment.own_baseline = true;
            }
        }
    }
    // Extents and baselines can change up to the last item, so painting waits until here.
    for (const InlineBoxFragment& fragment : fragments) paint_fragment(canvas, fragment, x, containing_w);
}

}  // namespace quirewell::flowable
