#pragma once

// Form operations shared by every painter that composites part of its painting as one group (opacity, blend
// modes, isolation, clip and backdrop roots, filters, masks, translucent borders of several colours): paint into
// a private canvas, turn the recorded commands into a form, and place the form on the real canvas with the
// effect around it. Form ids must be unique per document; they are built from the real canvas's
// command count and the draw position, so two groups started on one canvas never share an id.

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/canvas.h"

namespace quirewell::paint {

using core::Canvas;
using core::Pt;

// `v` in thousandths of a point, rounded to the nearest integer with halves up (floor(v * 1000 + 0.5), exact).
std::int64_t form_key_thousandths(Pt v);

// "<group>:<count>:<v0>:<v1>…": the group name, the number of commands now in `canvas`'s current list, then each
// value in thousandths (form_key_thousandths) as a signed decimal. A group at (10, 20) on an empty canvas gives
// "composite:0:10000:20000".
std::string form_key(std::string_view group, const Canvas& canvas, std::initializer_list<Pt> values);

// The commands `draw` records on a private canvas of `width` x `height`: the first page of the finished
// document, or none when it has no page. Nothing of the private canvas outlives the call.
core::CommandList record_form_commands(Pt width, Pt height, const std::function<void(Canvas&)>& draw);

}  // namespace quirewell::paint
