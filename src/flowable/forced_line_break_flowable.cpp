/*
 * Checks at compile time that ForcedLineBreakFlowable matches the kind table.
 */
#include "flowable/forced_line_break_flowable.h"

namespace quirewell::flowable {

static_assert(kind_matches_table<ForcedLineBreakFlowable>());

}  // namespace quirewell::flowable
