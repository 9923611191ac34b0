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

#include <optional>
#include <string_view>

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

class ListItemFlowable final : public FlowableKind<ListItemFlowable> {
public:
    static constexpr std::string_view kTypeName = "quirewell::flowable::ListItemFlowable";

    // How the marker sits: outside (hanging left of the box) or inside (a column at the item's left edge).
    enum class MarkerPosition : std::uint8_t { Outside, Inside };

    ListItemFlowable(OptionalPt marker_line_height, BreakProperties break_properties, FlowablePtr marker,
                     FlowablePtr body, Pt marker_gap, MarkerPosition position);

    OptionalPt marker_line_height() const { return marker_line_height_; }
    const Flowable& marker() const { return *marker_; }
    const Flowable& body() const { return *body_; }
    Pt marker_gap() const { return marker_gap_; }
    bool marker_inside() const { return marker_inside_; }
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
    OptionalPt first_baseline(Pt avail_w) const override;
    OptionalPt last_baseline(Pt avail_w) const override { return first_baseline(avail_w); }
    OptionalPt inline_baseline(Pt avail_w) const override { return first_baseline(avail_w); }
    BreakProperties break_properties() const override { return break_properties_; }
    // The marker's footnotes, then the body's: a call in an item's text brings its body to the item's page.
    FootnoteList footnotes() const override;

    // The marker (unless this is a continuation), then the body, at their placed positions; both receive the
    // item's whole avail_h as their height.
    void draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    QW_FLOWABLE_DRAW_VARIANTS_FROM_DRAW

private:
    OptionalPt marker_line_height_;
    BreakProperties break_properties_;
    FlowableBox marker_;
    FlowableBox body_;
    Pt marker_gap_;
    bool marker_inside_ = false;
    bool continuation_ = false;
};

}  // namespace quirewell::flowable
