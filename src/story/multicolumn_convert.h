#pragma once
// The multi-column side of element conversion: the MultiColumnFlowable built over the converted children of an
// element that sets columns, the cut of those children at elements spanning all columns, and the total gap
// between a number of tracks.
#include <cstdint>
#include <optional>
#include <vector>

#include "flowable/flowable.h"
#include "style/computed_style.h"

namespace quirewell::story {

// Whether the element lays its content out in columns: a column count above 1 or a column width set, on a
// block, flow-root or inline-block box.
bool sets_columns(const style::ComputedStyle& style);

// The multi-column box over `children` (owned) with the style's column settings. Its replaced-content flag is
// `replaced_known` or any child containing an image or SVG, and only for a statically positioned element.
flowable::FlowablePtr build_multicolumn_flowable(std::vector<flowable::FlowablePtr> children,
                                                 const style::ComputedStyle& style, bool replaced_known);

// The element's children in columns: one multi-column box per maximal run of children that do not span all
// columns, each spanning child by itself between them (A, S, B, C gives MC(A), S, MC(B, C)); with no spanning
// child, one box over all children (possibly none).
std::vector<flowable::FlowablePtr> wrap_in_columns(std::vector<flowable::FlowablePtr> children,
                                                   const style::ComputedStyle& style, bool replaced_known);

enum class TrackAxis : std::uint8_t { Row, Column };
// The room the column (or row) gap takes between `tracks` tracks: gap x (tracks - 1), 0 below two tracks, a
// negative gap as 0; absent for a gap with a percentage, which is known only against a size.
std::optional<core::Pt> total_track_gap(const style::ComputedStyle& style, std::uint32_t tracks, TrackAxis axis);

}  // namespace quirewell::story
