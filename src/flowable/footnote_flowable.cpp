/*
 * A footnote call pairs an inner flowable with one footnote record: drawing passes through to the
 * inner flowable, moved vertically by the call offset, while footnotes() answers with a list of
 * that single record.
 */
#include "flowable/footnote_flowable.h"

#include <utility>

#include "core/result.h"

namespace quirewell::flowable {

static_assert(kind_matches_table<FootnoteCallFlowable>());
static_assert(kind_matches_table<FootnoteContinuationFlowable>());

FootnoteCallFlowable::FootnoteCallFlowable(FootnoteEntry entry, FlowablePtr inner, Pt call_offset)
    : entry_(std::move(entry)), inner_(std::move(inner)), call_offset_(call_offset) {
    // The members are tested because the parameters have been moved from by now; draw()
    // dereferences inner_ without a test.
    QW_CHECK(inner_ && entry_.body);
}

FootnoteList FootnoteCallFlowable::footnotes() const {
    FootnoteList list;
    list.push_back(entry_);
    return list;
}

void FootnoteCallFlowable::draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    inner_->draw(canvas, x, core::pt_add(y, call_offset_), avail_w, avail_h);
}

BreakProperties FootnoteContinuationFlowable::break_properties() const {
    BreakProperties properties;
    properties.break_before = BreakCode::Page;
    properties.break_after = BreakCode::Page;
    return properties;
}

}  // namespace quirewell::flowable
