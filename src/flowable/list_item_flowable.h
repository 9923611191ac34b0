#pragma once

// ListItemFlowable: one list item, a marker flowable (bullet, number, image or "Lbl" paragraph) set beside a body
// flowable (the item's content, "LBody", or an empty Spacer), with the marker's first baseline aligned to the
// body's. Outside markers hang left of the item's box and the body keeps the full width; inside markers take a
// column of their own and the body is narrowed by the marker width and the gap.
//
// The item keeps no layout cache: wrap, first_baseline, split and draw all run the same placement and measure
// both children again, always in the order marker wrap, marker natural_width, body wrap, marker first_baseline,
// body first_baseline. The item records nothing of its own on the canvas; everything comes from the children.
//
// An item taller than its frame splits its body: the marker stays with the first fragment, the remainder is a
// continuation that keeps the marker's column (so an inside body keeps its width) without drawing or measuring
// the marker's height, and both fragments keep the item's break properties.
//
// The body may be given as a ListBodySource instead of a flowable: the item then builds the body whenever an
// operation needs it and drops it when the operation returns, keeping only the placements it worked out (the
// last two). A long list is measured whole before its first page is drawn; an item that keeps only its source
// holds a few hundred bytes where its built body holds a flowable per word. The parts of a split hold built
// bodies.

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "flowable/float_bands.h"
#include "flowable/flowable_kind.h"

namespace quirewell::flowable {

// Where the placement puts marker and body for an available width and a body height budget.
struct ListItemPlacement {
    Pt marker_width;       // mw: the marker's wrapped width, widened towards its natural width
    Pt body_width;         // bw
    Pt marker_offset;      // downward from the item's top edge; -1.5 pt after an alignment overflow
    Pt body_offset;
    Pt height;             // the item's height
    OptionalPt first_baseline;
    friend bool operator==(const ListItemPlacement&, const ListItemPlacement&) = default;
};

// What builds the body of a list item on demand. Every build gives an equal body (same layout, same drawing);
// the body holds no footnote calls. Shared, never changed after it is made.
class ListBodySource {
public:
    virtual ~ListBodySource() = default;
    // A fresh body, owned by the caller; never null.
    virtual FlowablePtr build() const = 0;
    // True when the body's size and baselines depend on the width alone, whatever height it is offered (a box
    // of automatic height holding lines), so that it splits only where it does not fit whole: the item then
    // answers from a placement worked out for the same width, and refuses a split of a body that fits without
    // building it.
    virtual bool sized_by_width() const { return false; }
};
using SharedListBodySource = std::shared_ptr<const ListBodySource>;

class ListItemFlowable final : public FlowableKind<ListItemFlowable> {
public:
    static constexpr std::string_view kTypeName = "quirewell::flowable::ListItemFlowable";

    // How the marker sits: outside (hanging left of the box) or inside (a column at the item's left edge).
    enum class MarkerPosition : std::uint8_t { Outside, Inside };

    ListItemFlowable(OptionalPt marker_line_height, BreakProperties break_properties, FlowablePtr marker,
                     FlowablePtr body, Pt marker_gap, MarkerPosition position);
    // The same with a body built on demand from `body_source` (never null).
    ListItemFlowable(OptionalPt marker_line_height, BreakProperties break_properties, FlowablePtr marker,
                     SharedListBodySource body_source, Pt marker_gap, MarkerPosition position);

    OptionalPt marker_line_height() const { return marker_line_height_; }
    const Flowable& marker() const { return *marker_; }
    // The body the item holds; only for an item whose body is not built on demand.
    const Flowable& body() const;
    // True when the body is built on demand (see build_body).
    bool body_on_demand() const { return on_demand_.get() != nullptr; }
    // The item's body, built afresh when it is built on demand, otherwise a copy; owned by the caller.
    FlowablePtr build_body() const;
    Pt marker_gap() const { return marker_gap_; }
    bool marker_inside() const { return marker_inside_; }
    // Sets the marker at the item's right (an item whose lines start at the right, direction rtl): an outside
    // marker hangs right of the box, an inside one takes a column at its right edge.
    void set_marker_at_right() { marker_right_ = true; }
    bool marker_at_right() const { return marker_right_; }
    // True for the remainder of a split item: the marker was drawn with an earlier fragment.
    bool is_continuation() const { return continuation_; }

    // The placement for avail_w with the body height budget `body_budget` (avail_h in wrap, split and draw;
    // 1000000000 pt in first_baseline).
    ListItemPlacement place(Pt avail_w, Pt body_budget) const;

    // (avail_w, item height): the width is always the available width.
    Size wrap(Pt avail_w, Pt avail_h) const override;
    QW_FLOWABLE_WRAP_VARIANTS_FROM_WRAP
    // The body split at the height left below its offset; absent when the body cannot split.
    SplitResult split(Pt avail_w, Pt avail_h) const override;
    // The same split for an item its owner gives up: the body is split with split_taking, so a block body moves
    // its children into the parts instead of being copied. A refused split leaves the item whole; after a split
    // only the parts hold the body's content.
    SplitResult split_owned(Pt avail_w, Pt avail_h) &&;
    // True when split_owned gives the body up on success (the body is held, not built on demand, and
    // split_taking gives it up).
    bool split_moves_body() const;
    // The margins of a block body that collapse through the item's edges: the body's top margin when the body
    // starts at the item's top beside an outside marker (or on a continuation), its bottom margin when the
    // body ends at the item's bottom, 0 otherwise. Absent when the body has no such margins (a body built on
    // demand holds lines only).
    OptionalPtPair box_extents(Pt containing_w) const override;
    OptionalPt first_baseline(Pt avail_w) const override;
    OptionalPt last_baseline(Pt avail_w) const override { return first_baseline(avail_w); }
    OptionalPt inline_baseline(Pt avail_w) const override { return first_baseline(avail_w); }
    BreakProperties break_properties() const override { return break_properties_; }
    // The body's intrinsic widths, with an inside marker's column and gap added (an outside marker hangs outside
    // the box and adds nothing); absent when the body's answer is. Builds a body built on demand once per call.
    OptionalPt natural_width() const override;
    OptionalPt min_content_width(Pt containing_w) const override;
    OptionalPt max_content_width(Pt containing_w) const override;
    // The marker's footnotes, then the body's: a call in an item's text brings its body to the item's page.
    FootnoteList footnotes() const override;

    // A copy whose body's lines are shortened beside the float `bands` (measured from the item's top edge and
    // content box, float_bands.h), with the marker moved along with the line it stands beside: an outside marker
    // hangs left of where that line starts, as an inside one starts it. Absent when nothing changes.
    FlowablePtr beside_floats(Pt avail_w, Pt avail_h, const FloatBands& bands) const;

    // The marker (unless this is a continuation), then the body, at their placed positions; both receive the
    // item's whole avail_h as their height.
    void draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    QW_FLOWABLE_DRAW_VARIANTS_FROM_DRAW

private:
    // `measure` of the body, plus the inside marker's column and gap (see natural_width).
    template <typename Measure>
    OptionalPt with_marker_column(Measure measure) const;
    // The source of a body built on demand, and the placements worked out from it, newest first; the lock
    // guards the placements against concurrent queries. Only items with such a body allocate one.
    struct OnDemandBody {
        struct Placed {
            Pt avail_w;
            Pt body_budget;
            ListItemPlacement placement;
            Pt body_height;
        };
        SharedListBodySource source;
        std::mutex mutex;
        std::array<std::optional<Placed>, 2> placed;
    };
    // Owns at most one OnDemandBody; a copy takes the source and the placements worked out so far.
    class OnDemandHolder {
    public:
        OnDemandHolder() = default;
        explicit OnDemandHolder(SharedListBodySource source);
        OnDemandHolder(const OnDemandHolder& other);
        OnDemandHolder& operator=(const OnDemandHolder& other);
        OnDemandHolder(OnDemandHolder&&) noexcept = default;
        OnDemandHolder& operator=(OnDemandHolder&&) noexcept = default;
        OnDemandBody* get() const { return body_.get(); }
        void reset() { body_.reset(); }

    private:
        std::unique_ptr<OnDemandBody> body_;
    };

    // The placement with `body`; `body_height`, when given, receives the body's wrapped height.
    ListItemPlacement place_with(const Flowable& body, Pt avail_w, Pt body_budget, Pt* body_height = nullptr) const;
    // The placement worked out before for these arguments (only for a body built on demand; any budget will do
    // for a source sized by width), with the body's height; remember keeps one and returns its placement.
    std::optional<OnDemandBody::Placed> remembered(Pt avail_w, Pt body_budget) const;
    ListItemPlacement remember(Pt avail_w, Pt body_budget, ListItemPlacement placement, Pt body_height) const;
    SplitResult split_with(const Flowable& body, Pt avail_w, Pt avail_h) const;
    // The two parts around the halves of a split body: the marker copied, the body halves taken.
    SplitParts parts_around(SplitParts body_parts) const;

    // The box_extents answer for one width. The parent asks for it on every layout, and working it out lays the
    // body out at an unbounded height, which would evict the body's layout for the height the parent offers (and
    // so, down nested items, lay each one out again per level). A copy starts empty: its body may differ.
    class ExtentsMemo {
    public:
        ExtentsMemo() = default;
        ExtentsMemo(const ExtentsMemo&) {}
        ExtentsMemo& operator=(const ExtentsMemo&) { return *this; }
        std::optional<OptionalPtPair> find(Pt width) const;
        void store(Pt width, OptionalPtPair extents) const;

    private:
        mutable std::mutex mutex_;
        mutable std::optional<std::pair<Pt, OptionalPtPair>> entry_;
    };

    OptionalPt marker_line_height_;
    BreakProperties break_properties_;
    FlowableBox marker_;
    FlowableBox body_;
    Pt marker_gap_;
    bool marker_inside_ = false;
    bool continuation_ = false;
    bool marker_right_ = false;
    // How far right the marker stands of its place: the width a float takes beside the marker's line.
    Pt marker_shift_;
    OnDemandHolder on_demand_;
    ExtentsMemo extents_memo_;
    // The first baseline for one width, shared with the item's copies (they hold equal children): a parent asks
    // for it on every wrap, and working it out asks the body for its own, which down a chain of nested items
    // would walk the rest of the chain once per level. The parts of a split start a memo of their own.
    struct BaselineMemo {
        std::mutex mutex;
        std::optional<std::pair<Pt, OptionalPt>> entry;
    };
    std::shared_ptr<BaselineMemo> baseline_memo_ = std::make_shared<BaselineMemo>();
};

}  // namespace quirewell::flowable
