// The height a fragment of a sliced, fixed-height block box really needs. Such a fragment keeps the box's fixed
// height, but its flow (its own margins, borders and paddings around the in-flow content it was given) may run
// past it; multi-column layout takes the larger of this height and the fragment's wrapped height.

#include "flowable/container_flowable.h"

#include "core/debug_text.h"
#include "flowable/debug_trace.h"

namespace quirewell::flowable {

OptionalPt ContainerFlowable::fragmented_flow_height(Pt avail_w, Pt avail_h) const {
    if (!has_fixed_height(height)) return std::nullopt;
    if (!fragment_geometry) return std::nullopt;
    const std::shared_ptr<const ContainerLayout> l = layout_cached_shared(avail_w, avail_h);
    const Pt total = l->margin[0] + l->border[0] + l->padding[0] + l->flow_height + l->padding[2] + l->border[2] +
                     l->margin[2];
    if (debug_traces().split) {
        std::string line = "container fragmented flow wrapped=";
        core::append_debug(line, l->outer_height);
        line += " flow_content=";
        core::append_debug(line, l->flow_height);
        line += " flow_total=";
        core::append_debug(line, total);
        write_debug_trace(line);
    }
    if (total > l->outer_height) return total;
    return std::nullopt;
}

}  // namespace quirewell::flowable
