/*
 * Finds the height at which a float belongs when its marker sits partway through a paragraph's
 * text, and keeps the bands of floats placed ahead of that paragraph. For each float, cursor()
 * finds the next in-flow child, lays it out beside the floats already placed and turns the
 * marker's line into a flow position. The walk then reports the resulting spot through placed(),
 * which feeds both the next cursor() call and take_bands(). Bands are stored in the walk's
 * coordinates and shifted to the paragraph's top whenever they are handed out.
 */
#include "flowable/float_anchor.h"

#include <algorithm>
#include <cstdint>

#include "flowable/clear_flowable.h"
#include "flowable/css_line_box.h"
#include "flowable/css_pixel_height_flowable.h"
#include "flowable/float_flowable.h"
#include "flowable/inline_block_layout_flowable.h"
#include "flowable/kind_cast.h"
#include "flowable/meta_flowable.h"

namespace quirewell::flowable {

static_assert(kind_matches_table<FloatAnchorFlowable>());

namespace {

const InlineBlockLayoutFlowable* inline_context_in(const Flowable& flowable) {
    const Flowable* f = &flowable;
    for (;;) {
        if (const auto* meta = kind_cast<MetaFlowable>(f)) {
            f = &meta->child();
        } else if (const auto* clear = kind_cast<ClearFlowable>(f)) {
            f = &clear->child();
        } else if (const auto* line_box = kind_cast<CssLineBoxFlowable>(f)) {
            f = line_box->child.get();
        } else if (const auto* pixel = kind_cast<CssPixelHeightFlowable>(f)) {
            f = &pixel->child();
        } else {
            break;
        }
    }
    return kind_cast<InlineBlockLayoutFlowable>(f);
}

}  // namespace

OptionalPt anchored_float_top(const Flowable& paragraph, std::uint32_t ordinal, Pt float_width, const FloatBands& bands,
                              Pt avail_w, Pt avail_h) {
    const FlowablePtr narrowed = narrowed_beside_floats(paragraph, avail_w, avail_h, bands);
    // A null result from the narrowing means the paragraph itself is measured, at the same width.
    const InlineBlockLayoutFlowable* context = inline_context_in(narrowed ? *narrowed : paragraph);
    if (context == nullptr) return std::nullopt;
    const InlineLayout layout = inline_layout_through_anchor(*context, avail_w, ordinal);
    // The markers come in item order, which is the order of their numbers.
    const auto& anchors = layout.anchors;
    // The search finds the first marker not below the ordinal, so the equality test after it is
    // what rejects a missing number.
    const auto it = std::lower_bound(anchors.begin(), anchors.end(), ordinal,
                                     [](const InlineFloatAnchor& a, std::uint32_t n) { return a.ordinal < n; });
    if (it == anchors.end() || it->ordinal != ordinal) return std::nullopt;
    if (it->starts_line || float_width <= it->room) return it->line_top;
    // With a line top of 40, a height of 20 and 30 of room left, a float 50 wide gets 60, while
    // one 30 wide stays at 40.
    return it->line < layout.lines.size() ? it->line_top + layout.lines[it->line].height : layout.height;
}

Pt AnchoredFloats::cursor(std::span<const FlowablePtr> children, std::size_t i, std::uint32_t ordinal,
                          Pt float_width, const FloatShelf& shelf, Pt y, Pt avail_w, Pt avail_h) {
    // The floats in front of one paragraph share it, and so do the floats of a box with no in-flow child after
    // them: the search for it passes each child once per walk.
    std::size_t j = next_in_flow_ != SIZE_MAX && next_in_flow_ > i ? next_in_flow_ : i + 1;
    while (j < children.size() && children[j]->is_out_of_flow()) ++j;
    next_in_flow_ = j;
    if (j >= children.size()) return y;
    const Flowable& paragraph = *children[j];
    if (paragraph.clear_side() <= 2 || paragraph.box_extents(avail_w)) return y;
    if (j != target_) {
        target_ = j;
        placed_ = 0;
    }
    if (placed_ >= kMaxAnchoredFloats) return y;
    ++placed_;
    FloatBands bands = shelf.reaches_below(y) ? shelf.bands_below(y) : FloatBands{};
    // Shifted to the paragraph's top: with y at 30, a band from 10 to 50 becomes -20 to 20.
    for_each_beside([&](const FloatBand& b) { add_float_band(bands, FloatBand{b.top - y, b.bottom - y, b.left, b.right}); });
    std::erase_if(bands, [](const FloatBand& b) { return b.bottom <= Pt{}; });
    const OptionalPt top = anchored_float_top(paragraph, ordinal, float_width, bands, avail_w, avail_h);
    return top ? y + core::pt_max(*top, Pt{}) : y;
}

void AnchoredFloats::placed(const FloatShelf::Spot& spot, std::uint8_t side, core::Size size, bool anchored) {
    const Pt w = core::pt_max(size.width, Pt{});
    const Pt h = core::pt_max(size.height, Pt{});
    // The band reaches from the container's edge, so an inset of 10 and a width of 50 take 60.
    const Pt taken = spot.inset + w;
    add_beside(side == 1 ? FloatBand{spot.top, spot.top + h, Pt{}, taken} : FloatBand{spot.top, spot.top + h, taken, Pt{}});
    any_anchored_ = any_anchored_ || anchored;
}

void AnchoredFloats::add_beside(const FloatBand& band) {
    if (!first_ && beside_.empty()) {
        // What add_float_band keeps of a band added to an empty list.
        if (band.top < band.bottom && (band.left > Pt{} || band.right > Pt{})) first_ = band;
        return;
    }
    // The second band moves the first into the list ahead of it, keeping placement order.
    if (first_) {
        beside_.push_back(*first_);
        first_.reset();
    }
    add_float_band(beside_, band);
}

FloatBands AnchoredFloats::take_bands(Pt top) {
    FloatBands out;
    if (any_anchored_) {
        for_each_beside([&](const FloatBand& b) {
            if (b.bottom > top) add_float_band(out, FloatBand{b.top - top, b.bottom - top, b.left, b.right});
        });
    }
    // The state is cleared even when nothing was anchored, so no band leaks into the next
    // paragraph.
    first_.reset();
    beside_.clear();
    any_anchored_ = false;
    return out;
}

}  // namespace quirewell::flowable
