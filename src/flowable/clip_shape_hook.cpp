// The clip step of the block container's painting. Clip paths and clip rectangles are not painted yet: the step
// records nothing, and the conversion reports the clip-path as a known loss.

#include "flowable/effect_group.h"

namespace quirewell::flowable {

bool build_clip_shape_path(Canvas&, const ContainerFlowable&, Pt, Pt, const ContainerLayout&) { return false; }

}  // namespace quirewell::flowable
