/*
 * Checks content and footnote body once at construction, so drawing and footnote collection use
 * them without testing again.
 */
#include "flowable/footnote_call_flowable.h"

#include <utility>

#include "core/result.h"

namespace quirewell::flowable {

static_assert(kind_matches_table<FootnoteCallFlowable>());

FootnoteCallFlowable::FootnoteCallFlowable(FootnoteEntry entry, FlowablePtr inner, Pt call_offset)
    : entry_(std::move(entry)), inner_(std::move(inner)), call_offset_(call_offset) {
    // Tests the members, because the parameters have already been moved from.
    QW_CHECK(inner_ && entry_.body);
}

FootnoteList FootnoteCallFlowable::footnotes() const {
    FootnoteList list;
    list.push_back(entry_);
    return list;
}

void FootnoteCallFlowable::draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    // With y 100 and offset -4, the content is drawn at 96.
    inner_->draw(canvas, x, core::pt_add(y, call_offset_), avail_w, avail_h);
}

}  // namespace quirewell::flowable
