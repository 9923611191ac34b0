#include "flowable/inline_box_paint.h"

#include <atomic>
#include <vector>

namespace quirewell::flowable {

struct InlineItemBoxesRef::Node {
    std::atomic<std::uint32_t> references{1};
    InlineItemBoxes value;
};

InlineItemBoxesRef::InlineItemBoxesRef(InlineItemBoxes value) : node_(new Node{{1}, std::move(value)}) {}

InlineItemBoxesRef::InlineItemBoxesRef(const InlineItemBoxesRef& other) noexcept : node_(other.node_) {
    if (node_ != nullptr) node_->references.fetch_add(1, std::memory_order_relaxed);
}

InlineItemBoxesRef::~InlineItemBoxesRef() {
    if (node_ != nullptr && node_->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete node_;
}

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

void paint_fragment(Canvas& canvas, const InlineBoxFragment& fragment, Pt x) {
    const InlineBoxDecoration& box = *fragment.box;
    if (!box.paints) return;
    const Pt top = fragment.baseline + fragment.dy - box.font_ascent - box.paddings[0] - box.borders[0];
    const Pt bottom = fragment.baseline + fragment.dy + box.font_descent + box.paddings[2] + box.borders[2];
    const Rect rect{x + fragment.left + fragment.dx, top, core::pt_max(fragment.right - fragment.left, Pt{}),
                    core::pt_max(bottom - top, Pt{})};
    paint::BoxDecorationGeometry geometry;
    geometry.box = rect;
    geometry.borders = box.borders;
    geometry.paddings = box.paddings;
    if (!fragment.starts) geometry.borders[3] = geometry.paddings[3] = Pt{};
    if (!fragment.ends) geometry.borders[1] = geometry.paddings[1] = Pt{};
    geometry.content_extent = rect.height;
    paint::paint_box_decorations(canvas, box.paint, geometry, rect, paint::CornerRadii{});
}

}  // namespace

bool line_has_inline_boxes(std::span<const InlineItem> items, std::span<const InlineBox> boxes) {
    for (const InlineBox& box : boxes)
        if (items[box.item_index].boxes) return true;
    return false;
}

void paint_inline_box_fragments(Canvas& canvas, std::span<const InlineItem> items, std::span<const InlineBox> boxes,
                                std::span<const Pt> baselines, Pt x) {
    std::vector<InlineBoxFragment> fragments;  // in the order they open: an outer box before the boxes inside it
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
        while (common < open.size() && common < depth && fragments[open[common]].box == chain[depth - 1 - common])
            ++common;
        open.resize(common);
        for (std::size_t j = common; j < depth; ++j) {
            InlineBoxFragment fragment;
            fragment.box = chain[depth - 1 - j];
            fragment.left = placed.x;
            fragment.right = placed.x + placed.width;
            fragment.baseline = baselines[k];
            const InlineBoxFragment* outer = j == 0 ? nullptr : &fragments[open[j - 1]];
            fragment.dx = (outer != nullptr ? outer->dx : Pt{}) + fragment.box->offset_x;
            fragment.dy = (outer != nullptr ? outer->dy : Pt{}) + fragment.box->offset_y;
            fragments.push_back(fragment);
            open.push_back(fragments.size() - 1);
        }
        // From the item outwards: each box that starts here has its padding, border and margin left of the
        // boxes inside it; a box that does not reaches past all the starting ones.
        const Pt outer_left = placed.x - around.lead;
        const Pt outer_right = placed.x + placed.width + around.trail;
        Pt inner_left = placed.x;
        Pt inner_right = placed.x + placed.width;
        for (std::size_t i = 0; i < depth; ++i) {
            const InlineBoxDecoration& box = *chain[i];
            InlineBoxFragment& fragment = fragments[open[depth - 1 - i]];
            Pt left = outer_left;
            if (i < around.starts) {
                left = inner_left - box.paddings[3] - box.borders[3];
                inner_left = left - box.margin_left;
                fragment.starts = true;
            }
            Pt right = outer_right;
            if (i < around.ends) {
                right = inner_right + box.paddings[1] + box.borders[1];
                inner_right = right + box.margin_right;
                fragment.ends = true;
            }
            fragment.left = core::pt_min(fragment.left, left);
            fragment.right = core::pt_max(fragment.right, right);
            if (i == 0 && !fragment.own_baseline) {
                fragment.baseline = baselines[k];
                fragment.own_baseline = true;
            }
        }
    }
    for (const InlineBoxFragment& fragment : fragments) paint_fragment(canvas, fragment, x);
}

}  // namespace quirewell::flowable
