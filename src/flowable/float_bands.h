#pragma once

// FloatBands: the room that floats take beside the lines of an in-flow box. A float takes no room in the block
// flow (the boxes after it keep their place and their width), but the line boxes beside it are shortened to the
// space left between the floats, as browsers do: the block container that places the floats hands each in-flow
// child that stands beside one a copy of itself whose lines know the bands (narrowed_beside_floats), and the
// paragraph's line filler shortens each line that overlaps a band vertically.
//
// A band is given in the coordinates of the box it is handed to: `top` and `bottom` from the top edge of its
// margin box (a paragraph: of its first line), `left` and `right` the widths taken from its content box's left and
// right edges.

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "core/pt.h"
#include "flowable/counted_ptr.h"

namespace quirewell::flowable {

struct FloatBand {
    core::Pt top;
    core::Pt bottom;
    core::Pt left;
    core::Pt right;
    friend bool operator==(const FloatBand&, const FloatBand&) = default;
};
using FloatBands = std::vector<FloatBand>;
using SharedFloatBands = CountedPtr<const FloatBands>;

// More bands than this beside one box (a hostile stack of tiny floats) are merged into the last one, which then
// covers them all, so a line never compares more than this many bands.
inline constexpr std::size_t kMaxFloatBands = 64;

// Adds `band` unless an equal band is there already (handing a box the same floats twice changes nothing), and
// drops bands that take no width or no height.
void add_float_band(FloatBands& bands, const FloatBand& band);
// The widths taken from the left and from the right beside the vertical range [top, bottom): the widest band of
// each side that overlaps it.
std::pair<core::Pt, core::Pt> float_insets_between(const FloatBands& bands, core::Pt top, core::Pt bottom);
// The bands as seen from a box whose top stands `dy` below and whose content box is `left_edge` and
// `right_edge` inside the edges they were measured from; bands that end at or above the new top are dropped.
FloatBands shift_float_bands(const FloatBands& bands, core::Pt dy, core::Pt left_edge, core::Pt right_edge);
// Whether any band overlaps [top, bottom).
bool float_bands_overlap(const FloatBands& bands, core::Pt top, core::Pt bottom);

}  // namespace quirewell::flowable
