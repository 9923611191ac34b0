#include "flowable/footnote_continuation_flowable.h"

namespace quirewell::flowable {

static_assert(kind_matches_table<FootnoteContinuationFlowable>());

BreakProperties FootnoteContinuationFlowable::break_properties() const {
    BreakProperties properties;
    properties.break_before = BreakCode::Page;
    properties.break_after = BreakCode::Page;
    return properties;
}

}  // namespace quirewell::flowable
