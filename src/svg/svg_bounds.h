#pragma once

// Read-only analyses of compiled SVG: the box a node covers and the authoring fragments (groups tagged with a
// data-qw-id) with the box each landed in.

#include <optional>
#include <string_view>
#include <vector>

#include "svg/svg_document.h"

namespace quirewell::svg {

// A box by its corners in document space, min <= max.
struct SvgBox {
    float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    friend bool operator==(const SvgBox&, const SvgBox&) = default;
};

// The box a node covers: control polygons of paths (grown by half a painted stroke, cut by the clip), image and
// text rectangles through their matrices, groups as the union of their items cut by the mask and grown by the
// filter's blur and shadows. Nothing when the node covers nothing or a coordinate is not finite.
std::optional<SvgBox> svg_node_bounds(const SvgNode& node);

// Appends, in pre-order, one fragment for each group with a source id and a box.
void collect_svg_authoring_fragments(const SvgNodes& nodes, std::vector<SvgAuthoringFragment>& out);

// Whether the source uses what the vector painter does not carry over faithfully: a pattern, filter, marker or
// mask element, or a mask or filter attribute. Source that does not parse: false.
bool svg_needs_raster_fallback(std::string_view source);

}  // namespace quirewell::svg
