// The CSS line box wrapper: lays out like its child, draws a single-line child on the CSS pixel grid.

#include "flowable/css_line_box.h"

#include "core/debug_text.h"
#include "flowable/container_flowable.h"
#include "flowable/debug_trace.h"
#include "flowable/kind_glue.h"
#include "flowable/text_run.h"

namespace quirewell::flowable {

static_assert(kind_matches_table<CssLineBoxFlowable>());

CssLineBoxFlowable::CssLineBoxFlowable(FlowablePtr child_flowable, bool round, bool pass, bool ignore_top)
    : child(std::move(child_flowable)), round_to_nearest(round), passthrough(pass), ignore_top_overflow(ignore_top) {}

// Copies all four settings of this box onto a new child. The constructor takes only three flags,
// so block_margins has to be set afterwards; without that, the parts of a split list item would
// answer box_extents with nothing and their margins would no longer collapse.
FlowablePtr CssLineBoxFlowable::around(FlowablePtr new_child) const {
    auto box = std::make_unique<CssLineBoxFlowable>(std::move(new_child), round_to_nearest, passthrough,
                                                    ignore_top_overflow);
    box->block_margins = block_margins;
    return box;
}

OptionalPtPair CssLineBoxFlowable::box_extents(Pt containing_w) const {
    if (!block_margins) return std::nullopt;
    return child->box_extents(containing_w);
}

SplitResult CssLineBoxFlowable::split(Pt avail_w, Pt avail_h) const {
    SplitResult parts = child->split(avail_w, avail_h);
    if (!parts) return std::nullopt;
    return SplitParts{around(std::move(parts->fits)), around(std::move(parts->rest))};
}

SplitResult CssLineBoxFlowable::split_owned(Pt avail_w, Pt avail_h) && {
    // split_taking works on a FlowablePtr it may take content from, so the child leaves its box
    // for the length of the call. Until the reassignment below, this line box has no child, and
    // none of the queries it forwards may run.
    FlowablePtr taken = std::move(child).release();
    SplitResult parts = split_taking(taken, avail_w, avail_h);
    child = FlowableBox(std::move(taken));  // whole again after a refusal; what is left of it after a split
    if (!parts) return std::nullopt;
    return SplitParts{around(std::move(parts->fits)), around(std::move(parts->rest))};
}

// Goes through this class's own split, so the parts in the row result are line boxes too.
GridRowSplitResult CssLineBoxFlowable::split_grid_row(Pt avail_w, Pt avail_h) const {
    return grid_row_split_from(split(avail_w, avail_h));
}

SplitResult CssLineBoxFlowable::without_footnotes(Pt avail_w) const {
    SplitResult parts = child->without_footnotes(avail_w);
    if (!parts) return std::nullopt;
    // Either part may be null and then stays null: a line box around no child would dereference
    // nothing on its first forwarded call.
    if (parts->fits) parts->fits = around(std::move(parts->fits));
    if (parts->rest) parts->rest = around(std::move(parts->rest));
    return parts;
}

BottomAnchoredExtraction CssLineBoxFlowable::extract_bottom_anchored() const {
    BottomAnchoredExtraction inner = child->extract_bottom_anchored();
    BottomAnchoredExtraction out;
    if (inner.flowable) out.flowable = around(std::move(inner.flowable));
    out.anchored.reserve(inner.anchored.size());
    // Each extracted box gets its own line box, so it keeps the same snapping flags once it is
    // drawn apart from the main content.
    for (FlowablePtr& box : inner.anchored) out.anchored.push_back(around(std::move(box)));
    return out;
}

FlowablePtr CssLineBoxFlowable::derived_copy_70() const {
    // Built by hand because around would carry over the current round_to_nearest, while this copy
    // forces it to true; block_margins must therefore be copied here as well.
    auto box = std::make_unique<CssLineBoxFlowable>(child->derived_copy_70(), true, passthrough, ignore_top_overflow);
    box->block_margins = block_margins;
    return box;
}

FlowablePtr CssLineBoxFlowable::derived_copy_71() const {
    auto box = std::make_unique<CssLineBoxFlowable>(child->derived_copy_71(), round_to_nearest, passthrough, true);
    box->block_margins = block_margins;
    return box;
}

FlowablePtr CssLineBoxFlowable::derived_copy_72() const { return around(child->derived_copy_72()); }
FlowablePtr CssLineBoxFlowable::derived_copy_73(Pt length) const { return around(child->derived_copy_73(length)); }
FlowablePtr CssLineBoxFlowable::without_text_decoration() const { return around(child->without_text_decoration()); }

// Works in whole thousandths, with a pixel being 750. For y = 10 pt and a last baseline of 9.3 pt,
// absolute is 19300: rounding to nearest gives 19500 and a phase of 0.2 pt, rounding down gives
// 18750 and a phase of -0.55 pt. An inline baseline of 9.6 pt adds 300, so even rounding down
// reaches 19500, unless ignore_top_overflow is set.
LineBoxSnap css_line_box_snap(Pt y, Pt last_baseline, OptionalPt inline_baseline, bool round_to_nearest,
                              bool ignore_top_overflow) {
    const std::int64_t base = last_baseline.thousandths();
    std::int64_t top = 0;
    // An absent inline baseline, or one level with or above the last baseline, adds nothing.
    if (inline_baseline && inline_baseline->thousandths() > base) top = inline_baseline->thousandths() - base;
    const std::int64_t absolute = (y + last_baseline).thousandths();
    const std::int64_t target = ignore_top_overflow ? absolute : absolute + top;
    // When rounding down, a target of zero or less stays as it is; rounding to nearest applies
    // whatever the sign.
    std::int64_t snapped = target;
    if (round_to_nearest) {
        snapped = px_nearest_milli(target);
    } else if (target > 0) {
        snapped = px_floor_milli(target);
    }
    // The phase is measured from absolute, not from target, so an overflow that was added becomes
    // part of the shift.
    return {core::pt_from_milli(top), core::pt_from_milli(absolute), core::pt_from_milli(snapped),
            core::pt_from_milli(snapped - absolute)};
}

std::string css_line_box_debug_line(Pt y, Pt last_baseline, const LineBoxSnap& snap, bool round_to_nearest) {
    std::string line = "css line baseline y=";
    core::append_debug(line, y);
    line += " baseline=";
    core::append_debug(line, last_baseline);
    line += " top_overflow=";
    core::append_debug(line, snap.top_overflow);
    line += " absolute=";
    core::append_debug(line, snap.absolute);
    line += round_to_nearest ? " round=true snapped=" : " round=false snapped=";
    core::append_debug(line, snap.snapped);
    line += " phase=";
    core::append_debug(line, snap.phase);
    return line;
}

void CssLineBoxFlowable::draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    if (passthrough || child->is_multiline(avail_w)) {
        child->draw(canvas, x, y, avail_w, avail_h);
        return;
    }
    const OptionalPt base = child->last_baseline(avail_w);
    // A child without a baseline has nothing to align, so it is drawn unshifted and writes no
    // trace line.
    if (!base) {
        child->draw(canvas, x, y, avail_w, avail_h);
        return;
    }
    const LineBoxSnap snap =
        css_line_box_snap(y, *base, child->inline_baseline(avail_w), round_to_nearest, ignore_top_overflow);
    if (debug_traces().baseline) write_debug_trace(css_line_box_debug_line(y, *base, snap, round_to_nearest));
    // Only y moves. The measured size never includes the phase, so content placed after this box
    // stays where layout put it.
    child->draw(canvas, x, y + snap.phase, avail_w, avail_h);
}

}  // namespace quirewell::flowable
