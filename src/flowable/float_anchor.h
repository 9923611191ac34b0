#pragma once

// FloatAnchorFlowable: where a float stood among the inline content of its paragraph. Story building takes a
// float that follows text out of the line content (the block container places it) and leaves this marker in its
// place, so the line layout can say on which line the float stands and how much of that line comes before it
// (InlineLayout::anchors). The marker takes no room: it is never placed as a box, never begins or ends a line,
// and draws nothing.
//
// `ordinal` numbers the floats that left a marker in one paragraph, in document order; the float carries the
// same number (FloatFlowable::anchor).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "flowable/float_bands.h"
#include "flowable/float_shelf.h"
#include "flowable/flowable_kind.h"

namespace quirewell::flowable {

class FloatAnchorFlowable final : public FlowableKind<FloatAnchorFlowable> {
public:
    static constexpr std::string_view kTypeName = "quirewell::flowable::FloatAnchorFlowable";

    explicit FloatAnchorFlowable(std::uint32_t ordinal) : ordinal_(ordinal) {}

    std::uint32_t ordinal() const { return ordinal_; }

    // Present, 0: the marker adds nothing to a line's width.
    OptionalPt natural_width() const override { return Pt{}; }
    OptionalPt min_content_width(Pt containing_w) const override { return Pt{}; }
    OptionalPt max_content_width(Pt containing_w) const override { return Pt{}; }

private:
    std::uint32_t ordinal_ = 0;
};

// Where the float whose marker is `ordinal` stands, measured from the top of `paragraph` (an inline formatting
// context, perhaps inside line-box, pixel-height, metadata or clear wrappers), laid out at `avail_w` with its lines
// shortened beside `bands`, the floats placed before this one: the top of the line that holds the marker when the
// float's outer width `float_width` fits in the room that line leaves after the content before the marker (or
// nothing of the line comes before it), else the top of the next line. Absent when `paragraph` is no such context
// or holds no such marker.
OptionalPt anchored_float_top(const Flowable& paragraph, std::uint32_t ordinal, Pt float_width, const FloatBands& bands,
                              Pt avail_w, Pt avail_h);

// The flow positions at which a block container's walk places its anchored floats. Story building puts such
// floats in front of the paragraph that holds their markers, so each one is placed at anchored_float_top in the
// next in-flow child, laid out beside the floats placed so far. Each such float lays the paragraph out once more,
// so only the first kMaxAnchoredFloats of one paragraph are placed that way; the later ones stand at the
// paragraph's top as other floats do, which the shelf moves down to where the last placed one stands (a float
// never stands above an earlier one): a paragraph of 10,000 floats is laid out a bounded number of times.
class AnchoredFloats {
public:
    static constexpr std::size_t kMaxAnchoredFloats = 64;

    // The position for the float children[i] whose marker is `ordinal`, of outer width `float_width`, the walk
    // standing at `y` with `shelf` holding the floats placed before it: `y` itself when no paragraph after it
    // holds the marker, when that paragraph does not start at `y` (clearance or margins), or past the bound.
    Pt cursor(std::span<const FlowablePtr> children, std::size_t i, std::uint32_t ordinal, Pt float_width,
              const FloatShelf& shelf, Pt y, Pt avail_w, Pt avail_h);

    // Records where the walk placed a float standing at flow position `y` (`anchored`: at its marker's line).
    void placed(const FloatShelf::Spot& spot, std::uint8_t side, core::Size size, bool anchored);
    // The bands of the floats placed since the last in-flow child, seen from that child's top `top`, and forgets
    // them: empty unless one of them stood at its marker's line. The shelf forgets a float once a later one
    // stands below it, but the paragraph that holds the markers starts above them all and runs beside each one.
    FloatBands take_bands(Pt top);

private:
    std::size_t target_ = SIZE_MAX;
    std::size_t placed_ = 0;
    // The first in-flow child after the floats last asked about (the children's count when there is none).
    std::size_t next_in_flow_ = SIZE_MAX;
    // The bands of the floats placed since the last in-flow child, in the walk's coordinates: the first one in
    // `first_` while it is the only one (a box holding one float, as each level of a nested chain does, then
    // allocates nothing), every one in `beside_` once there are more.
    void add_beside(const FloatBand& band);
    template <typename Visit>
    void for_each_beside(Visit visit) const {
        if (first_) visit(*first_);
        for (const FloatBand& b : beside_) visit(b);
    }
    std::optional<FloatBand> first_;
    FloatBands beside_;
    bool any_anchored_ = false;
};

}  // namespace quirewell::flowable
