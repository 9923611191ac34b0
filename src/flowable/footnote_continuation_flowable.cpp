#include "flowable/footnote_continuation_flowable.h"

namespace quirewell::flowable {

static_assert(kind_matches_table<FootnoteContinuationFlowable>());

// The deferred footnotes open the next page, and the body text goes on above them on that page: a break after
// them would give every deferral a page of footnotes only.
BreakProperties FootnoteContinuationFlowable::break_properties() const {
    BreakProperties properties;
    properties.break_before = BreakCode::Page;
    return properties;
}

}  // namespace quirewell::flowable
