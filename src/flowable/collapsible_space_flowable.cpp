/*
 * Records a space as reading-text metadata when drawn, so words stay apart in extracted text.
 */
#include "flowable/collapsible_space_flowable.h"

#include "core/meta_keys.h"

namespace quirewell::flowable {

static_assert(kind_matches_table<CollapsibleSpaceFlowable>());

void CollapsibleSpaceFlowable::draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    canvas.meta(core::kReadingTextKey, " ");
}

}  // namespace quirewell::flowable
