// A block box that is one cell of a grid row being cut between frames. The box's own split comes first; when it
// refuses, a box whose height follows its content still moves as a whole into one piece, with an empty piece
// (the same box, without children and without the decorations of its cut edge) standing in for it on the other
// side, so the row's other cells can be cut while this one keeps its content together. A box of fixed height
// that fits stays whole at its own height.

#include "core/debug_text.h"
#include "flowable/container_flowable.h"
#include "flowable/debug_trace.h"
#include "flowable/spacer.h"

namespace quirewell::flowable {

namespace {

enum class Cut { Bottom, Top };

// A piece of a cell: the decorations of its cut edge gone (unless they repeat on every fragment), breaks that
// the row already took reset, the given least outer height, a cache and footnote count of its own.
std::unique_ptr<ContainerFlowable> finish_grid_row_piece(std::unique_ptr<ContainerFlowable> piece, Cut cut,
                                                         OptionalPt least_height, std::uint32_t footnotes) {
    if (!piece->decorate_each_fragment) {
        if (cut == Cut::Bottom) {
            clear_bottom_cut_edge(*piece);
        } else {
            clear_top_cut_edge(*piece, true);
        }
    }
    piece->own_break_properties.edit().break_before = BreakCode::Auto;
    if (cut == Cut::Bottom) piece->own_break_properties.edit().break_after = BreakCode::Auto;
    piece->set_min_outer_height(least_height);
    piece->layout_cache = std::make_shared<ContainerLayoutCache>();
    piece->set_footnote_count(footnotes);
    return piece;
}

}  // namespace

GridRowSplitResult ContainerFlowable::split_grid_row(Pt avail_w, Pt avail_h) const {
    if (SplitResult parts = split(avail_w, avail_h))
        return GridRowSplit{std::move(parts->fits), std::move(parts->rest), true};
    if (!(avail_h > Pt{})) return std::nullopt;
    const bool fixed = has_fixed_height(height);
    // The same key as the container split's whole-box layout, so this usually finds the one-entry cache filled.
    const std::shared_ptr<const ContainerLayout> whole = layout_cached_shared(avail_w, kIndefiniteHeight);
    const Size natural{whole->outer_width, whole->outer_height};
    if (fixed) {
        // A box of fixed height that fits stays whole on this side of the cut, at its own height; refusing it
        // would move its whole row, and every other cell with it, to the next frame. Nothing of it is left for
        // the next frame, so the other piece is an empty spacer (a copy would paint the box a second time).
        if (!(natural.height > Pt{}) || natural.height > avail_h) return std::nullopt;
        return GridRowSplit{boxed_clone_with_fresh_cache(), std::make_unique<Spacer>(Pt{}, BreakProperties{}), true};
    }
    if (debug_traces().split) {
        std::string line = "container grid-row fragment width=";
        core::append_debug(line, avail_w);
        line += " available=";
        core::append_debug(line, avail_h);
        line += " natural=";
        core::append_debug(line, natural);
        write_debug_trace(line);
    }
    const std::uint32_t footnotes = footnote_count();
    if (!(natural.height > Pt{})) {
        // An empty cell (most often the rest of one whose content ended on an earlier page) goes on beside the
        // cut: it fills the row on this side and leaves an empty piece for the other. It is no cut of its own, so
        // a row whose other cells cannot be cut either still moves as a whole.
        return GridRowSplit{finish_grid_row_piece(boxed_copy(true), Cut::Bottom, avail_h, footnotes),
                            finish_grid_row_piece(boxed_copy(false), Cut::Top, std::nullopt, 0), false};
    }
    const bool fits = avail_h >= natural.height;
    // The first piece fills what is left of the row in this frame, content or not.
    std::unique_ptr<ContainerFlowable> first = boxed_copy(fits);
    std::unique_ptr<ContainerFlowable> rest = boxed_copy(!fits);
    first = finish_grid_row_piece(std::move(first), Cut::Bottom, avail_h, fits ? footnotes : 0);
    rest = finish_grid_row_piece(std::move(rest), Cut::Top, std::nullopt, fits ? 0 : footnotes);
    return GridRowSplit{std::move(first), std::move(rest), fits};
}

}  // namespace quirewell::flowable
