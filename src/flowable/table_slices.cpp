// SlicedRowsFlowable: the header again, the next window of rows cut across pages, then the rows after them.
#include "flowable/table_slices.h"

#include <memory>
#include <utility>
#include <vector>

#include "flowable/container_flowable.h"

namespace quirewell::flowable {

static_assert(kind_matches_table<SlicedRowsFlowable>());

using core::pt_add;
using core::pt_sub;

namespace {

// Two windows tiling `window` at `h` below its top, the cut where it falls: for an empty frame whose room holds
// no whole line of the window (a line taller than the page), so that the rows still move on. Each line is drawn
// by the window holding its baseline, so none is lost or doubled.
SplitParts cut_window_at(const CompiledFragmentSurfaceFlowable& window, Pt h) {
    auto first = std::make_unique<CompiledFragmentSurfaceFlowable>(window);
    first->visible_height = h;
    first->break_properties_value.break_before = BreakCode::Auto;
    first->break_properties_value.break_after = BreakCode::Auto;
    auto second = std::make_unique<CompiledFragmentSurfaceFlowable>(window);
    second->offset = pt_add(window.offset, h);
    second->visible_height = pt_sub(window.visible_height, h);
    second->break_properties_value.break_before = BreakCode::Auto;
    return SplitParts{std::move(first), std::move(second)};
}

// The pieces of one page stacked in a box of no style (`like` gives its font sizes; null for a single piece).
FlowablePtr stacked(std::vector<FlowablePtr> parts, const TableFlowable* like) {
    if (parts.size() == 1) return std::move(parts.front());
    const Pt size = like ? like->font_size : Pt::from_int(12);
    return std::make_unique<ContainerFlowable>(std::move(parts), size, like ? like->root_font_size : size);
}

// The rows after the window as a fragment of their own on a later page: with the header when it follows them.
std::unique_ptr<TableFlowable> on_a_later_page(const TableFlowable& after) {
    auto out = std::make_unique<TableFlowable>(after);
    out->include_header = after.header_follows;
    out->header_follows = false;
    return out;
}

}  // namespace

SlicedRowsFlowable::SlicedRowsFlowable(std::optional<TableFlowable> header_value,
                                       CompiledFragmentSurfaceFlowable window_value,
                                       std::optional<TableFlowable> after_value,
                                       std::optional<TableFlowable> footer_value)
    : header(std::move(header_value)),
      window(std::move(window_value)),
      after(std::move(after_value)),
      footer(std::move(footer_value)) {}

Size SlicedRowsFlowable::wrap(Pt avail_w, Pt avail_h) const {
    Pt height = window.visible_height;
    if (header) height = pt_add(height, header->wrap(avail_w, avail_h).height);
    if (after) height = pt_add(height, after->wrap(avail_w, std::max(pt_sub(avail_h, height), Pt{})).height);
    return Size{avail_w, height};
}

SplitResult SlicedRowsFlowable::split(Pt avail_w, Pt avail_h) const {
    const Pt header_h = header ? header->wrap(avail_w, avail_h).height : Pt{};
    const Pt footer_h = footer ? footer->wrap(avail_w, avail_h).height : Pt{};
    const Pt below_header = pt_sub(avail_h, header_h);
    // The last window holds the table's own footer; every window a page cuts ends with the footer again.
    if (!after && window.visible_height <= below_header) return std::nullopt;
    const Pt room = pt_sub(below_header, footer_h);
    auto page_of = [&](FlowablePtr shown, bool with_footer) {
        std::vector<FlowablePtr> page;
        if (header) page.push_back(std::make_unique<TableFlowable>(*header));
        page.push_back(std::move(shown));
        if (with_footer && footer) page.push_back(std::make_unique<TableFlowable>(*footer));
        return page;
    };
    const TableFlowable* like = header ? &*header : footer ? &*footer : after ? &*after : nullptr;
    if (window.visible_height > room) {
        const bool forcing = ForcedProgress::active();
        SplitResult pieces = room > Pt{} ? window.split(avail_w, room) : std::nullopt;
        if (!pieces && forcing && room > Pt{}) pieces = cut_window_at(window, room);
        // A header and footer taller than the page leave no room: the window goes on without them.
        if (!pieces && forcing && room <= Pt{} && avail_h > Pt{}) {
            pieces = window.split(avail_w, avail_h);
            if (!pieces && avail_h < window.visible_height) pieces = cut_window_at(window, avail_h);
            if (!pieces) return std::nullopt;
            auto& piece = static_cast<CompiledFragmentSurfaceFlowable&>(*pieces->rest);
            auto rest = std::make_unique<SlicedRowsFlowable>(header, std::move(piece), after, footer);
            return SplitParts{std::move(pieces->fits), std::move(rest)};
        }
        if (!pieces) return std::nullopt;
        auto& piece = static_cast<CompiledFragmentSurfaceFlowable&>(*pieces->rest);
        auto rest = std::make_unique<SlicedRowsFlowable>(header, std::move(piece), after, footer);
        return SplitParts{stacked(page_of(std::move(pieces->fits), true), like), std::move(rest)};
    }
    // The window fits: the rows after it follow on the same page, as far as they go (their first part ends
    // with the footer again).
    const Pt left = pt_sub(below_header, window.visible_height);
    if (after->wrap(avail_w, left).height <= left) return std::nullopt;
    SplitResult parts;
    if (left > Pt{}) {
        const ForcedProgress not_at_top(false);
        parts = after->split(avail_w, left);
    }
    if (!parts) {
        return SplitParts{stacked(page_of(std::make_unique<CompiledFragmentSurfaceFlowable>(window), true), like),
                          on_a_later_page(*after)};
    }
    std::vector<FlowablePtr> page = page_of(std::make_unique<CompiledFragmentSurfaceFlowable>(window), false);
    page.push_back(std::move(parts->fits));
    return SplitParts{stacked(std::move(page), like), std::move(parts->rest)};
}

GridRowSplitResult SlicedRowsFlowable::split_grid_row(Pt avail_w, Pt avail_h) const {
    SplitResult parts = split(avail_w, avail_h);
    if (!parts) return std::nullopt;
    return GridRowSplit{std::move(parts->fits), std::move(parts->rest), true};
}

void SlicedRowsFlowable::draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    Pt top = y;
    if (header) {
        const Pt h = header->wrap(avail_w, avail_h).height;
        header->draw(canvas, x, top, avail_w, h);
        top = pt_add(top, h);
    }
    window.draw(canvas, x, top, avail_w, window.visible_height);
    top = pt_add(top, window.visible_height);
    if (after) {
        const Pt left = std::max(pt_sub(pt_add(y, avail_h), top), Pt{});
        after->draw(canvas, x, top, avail_w, after->wrap(avail_w, left).height);
    }
}

BreakProperties SlicedRowsFlowable::break_properties() const {
    BreakProperties out = window.break_properties();
    if (after) out.break_after = after->break_properties().break_after;
    return out;
}

FootnoteList SlicedRowsFlowable::footnotes() const {
    FootnoteList out = window.footnotes();
    if (after) {
        FootnoteList more = after->footnotes();
        for (FootnoteEntry& e : more) out.push_back(std::move(e));
    }
    return out;
}

}  // namespace quirewell::flowable
