#pragma once

// FloatFlowable: the wrapper story building puts around the content of a floated element. The block container
// asks it for its side and size (float_placement) and places it; otherwise it passes most questions to its child.
//
// A float takes no room in the flow (it measures (0, 0), is out of flow and cannot split); every draw places the
// child inside the available width on its side: the child's wrapped width clamped to [0, available width], at x
// for a left float and flush with the right edge for a right float, with its own wrapped height (0 when
// negative). Footnote calls inside a float reach pagination through footnotes.
//
// A float still continues on the next page when it is taller than the room below it: the container that holds
// it, and pagination for a float at the top of the story, ask out_of_flow_reach how far its content reaches and
// cut it with split_out_of_flow (or split_taking), where the room ends as a block is cut (a float that avoids
// breaks inside moves whole to the next page instead). Both pieces are floats on the same side, so the continuation
// keeps its side; a shrink-to-fit box keeps the width the whole box had. The same holds for an absolutely
// positioned box at its static position (no vertical inset, auto height, not fixed).

#include <cstdint>
#include <optional>
#include <string_view>

#include "flowable/float_bands.h"
#include "flowable/flowable_kind.h"

namespace quirewell::flowable {

enum class FloatSide : std::uint8_t { Left = 0, Right = 1 };

class FloatFlowable final : public FlowableKind<FloatFlowable> {
public:
    static constexpr std::string_view kTypeName = "quirewell::flowable::FloatFlowable";

    // Story building's make_float: the element's one flowable, or its items grouped into one ContainerFlowable
    // from the element's style. `child` must not be null.
    FloatFlowable(FlowablePtr child, FloatSide side);

    const Flowable& child() const { return *child_; }
    FloatSide side() const { return side_; }
    // The number of the marker story building left where the float stood among its paragraph's inline content
    // (float_anchor.h), absent for a float placed where it stands among its siblings. The first piece of a cut
    // keeps it; the continuation starts at the top of its fragment.
    std::optional<std::uint32_t> anchor() const { return anchor_; }
    void set_anchor(std::uint32_t ordinal) { anchor_ = ordinal; }

    // The cut of the floated box at the available size, both pieces floats on the same side; absent when the
    // box cannot be cut there. The owned form moves the box's children into the pieces (split_taking).
    SplitResult split_float(Pt avail_w, Pt avail_h) const;
    SplitResult split_float_owned(Pt avail_w, Pt avail_h) &&;
    // The owned cut of a float its owner gives up whole: `self` owns this float, which becomes the rest itself
    // around its box's rest (the first piece alone is a new float, keeping the anchor); on success `self` is
    // empty and the float is the parts' rest. A refused cut leaves the float whole.
    SplitResult split_float_becoming_rest(FlowablePtr& self, Pt avail_w, Pt avail_h);

    // The child at its side, drawn with (used width, wrapped height); stretch flags and extents change nothing.
    void draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    QW_FLOWABLE_DRAW_VARIANTS_FROM_DRAW
    FootnoteList footnotes() const override { return child_->footnotes(); }
    OptionalPt natural_width() const override { return child_->natural_width(); }
    OptionalPt min_content_width(Pt containing_w) const override { return child_->natural_width(); }
    OptionalPt max_content_width(Pt containing_w) const override { return child_->natural_width(); }
    bool is_out_of_flow() const override { return true; }
    bool contains_out_of_flow() const override { return true; }
    bool is_caption() const override { return child_->is_caption(); }
    // (side, the child's wrap at the available size).
    OptionalFloatPlacement float_placement(Pt avail_w, Pt avail_h) const override;
    BreakProperties break_properties() const override { return child_->break_properties(); }
    MetaAttributes meta_attributes() const override { return child_->meta_attributes(); }

private:
    SplitResult rewrap(SplitResult parts) const;

    FlowableBox child_;
    FloatSide side_ = FloatSide::Left;
    std::optional<std::uint32_t> anchor_;
};

// The anchor of the float inside `flowable` (looking through metadata and clear wrappers), absent for every other
// flowable and for a float without one.
std::optional<std::uint32_t> float_anchor_of(const Flowable& flowable);
// Gives the float inside `flowable` (through the same wrappers) the anchor `ordinal`; false when it holds none.
bool set_float_anchor(Flowable& flowable, std::uint32_t ordinal);

// How far below its top edge the content of `flowable` reaches when it is drawn at the top of an area of
// (avail_w, avail_h), counting the floats and statically placed absolute boxes it holds, which take no room in the
// flow: absent when that content ends within the flowable's own wrapped height (or it holds none). Looks through
// the metadata, clear and relative-position wrappers; a block container answers from its layout.
OptionalPt out_of_flow_reach(const Flowable& flowable, Pt avail_w, Pt avail_h);

// The cut of an out-of-flow box that continues past the frame (a float, or an absolute box at its static
// position, each perhaps inside metadata wrappers): absent for every other flowable and when the box cannot be
// cut there. The content is cut at avail_h below the box's top.
SplitResult split_out_of_flow(const Flowable& flowable, Pt avail_w, Pt avail_h);

// Whether `flowable` is such a box (looking through metadata wrappers).
bool splits_out_of_flow(const Flowable& flowable);

// A copy of the in-flow box `child`, laid out at (avail_w, avail_h), whose line boxes beside the float `bands`
// (float_bands.h, from the child's top edge) are shortened to the room beside the floats: a paragraph's own lines,
// and in a block container (not one that roots its own formatting context) the lines of each child beside them,
// through metadata and clear wrappers. The box itself keeps its width. Absent when nothing in it changes.
FlowablePtr narrowed_beside_floats(const Flowable& child, Pt avail_w, Pt avail_h, const FloatBands& bands);

// What `flowable` holds inside metadata, clearance and relative-offset wrappers (an offset moves the drawing alone).
const Flowable& inside_flow_wrappers(const Flowable& flowable);

// The floats inside the in-flow box `child` (one that does not root its own formatting context), laid out at
// (avail_w, avail_h), that reach below its margin box: as bands from its top edge, their widths taken from its
// margin box's edges, added to `out`. A float of a short paragraph runs beside the boxes after the paragraph.
// Floats of its in-flow children are looked for `depth` levels down.
void escaping_float_bands(const Flowable& child, Pt avail_w, Pt avail_h, int depth, FloatBands& out);

}  // namespace quirewell::flowable
