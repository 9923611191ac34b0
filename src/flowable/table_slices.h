#pragma once
// SlicedRowsFlowable: what is left of a table after the first slice of rows taller than a page. It shows the
// table's header again (when the header repeats), the next window of the rows' one rendering below it, then the
// table's rows after them. Cutting it cuts the window again, or, once the window fits, cuts the rows after it and
// hands on their remainder as it is: a table of any number of such rows stays one level deep, so every page
// costs the same whatever the number of rows sliced before it.
#include <optional>
#include <string_view>

#include "flowable/compiled_fragment_surface_flowable.h"
#include "flowable/flowable_kind.h"
#include "flowable/table_flowable.h"

namespace quirewell::flowable {

class SlicedRowsFlowable final : public FlowableKind<SlicedRowsFlowable> {
public:
    static constexpr std::string_view kTypeName = "quirewell::flowable::SlicedRowsFlowable";

    // `header`: a fragment of the table showing only its header rows, drawn above every window; `after`: the
    // rows after the sliced ones, drawn without a header right below the last window (its header_follows tells
    // whether a later page shows the header again); `footer`: a fragment showing only the footer rows, drawn
    // below every window that ends a page.
    SlicedRowsFlowable(std::optional<TableFlowable> header, CompiledFragmentSurfaceFlowable window,
                       std::optional<TableFlowable> after, std::optional<TableFlowable> footer = std::nullopt);

    // The available width; the header, the window and the rows after it stacked (the repeated footer only ends
    // the pages a split cuts).
    Size wrap(Pt avail_w, Pt avail_h) const override;
    QW_FLOWABLE_WRAP_VARIANTS_FROM_WRAP
    // A window taller than the room below the header is cut there (the rest shows the header again); a window
    // that fits goes whole with as many of the rows after it as the room holds. Absent when everything fits, or
    // when not even a line of the window fits (the whole window is then cut at the frame's foot on an empty
    // frame, so that the rows always make progress).
    SplitResult split(Pt avail_w, Pt avail_h) const override;
    GridRowSplitResult split_grid_row(Pt avail_w, Pt avail_h) const override;
    void draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    QW_FLOWABLE_DRAW_VARIANTS_FROM_DRAW
    OptionalPt natural_width() const override { return window.width; }
    OptionalPt min_content_width(Pt) const override { return window.width; }
    OptionalPt max_content_width(Pt) const override { return window.width; }
    // The window's record, with the table's own break after when rows follow.
    BreakProperties break_properties() const override;
    // The window's footnotes (its top piece only), then those of the rows after it.
    FootnoteList footnotes() const override;

    std::optional<TableFlowable> header;
    CompiledFragmentSurfaceFlowable window;
    std::optional<TableFlowable> after;
    std::optional<TableFlowable> footer;
};

}  // namespace quirewell::flowable
