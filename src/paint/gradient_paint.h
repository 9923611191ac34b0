#pragma once

// CSS gradients as canvas shadings. The colour stops of a parsed gradient are placed on the gradient line of the
// box they are painted into (positions may mix fractions of the line and lengths), a repeating gradient's stops
// are copied period by period over the line, and paint_gradient records one ShadingFill (axial, radial or conic)
// clipped to the box. A repeating linear gradient made only of opaque solid bands is filled as polygons instead,
// so the bands keep sharp edges in every viewer. An image value is one DrawImage of its reference.
//
// All geometry is single precision on the f32 of the Pt inputs; the painters neither filter nor premultiply
// colours (the caller has passed the stops through the box's colour filter).

#include <optional>
#include <span>
#include <vector>

#include "core/canvas.h"
#include "core/paint_records.h"
#include "style/gradient.h"

namespace quirewell::paint {

using core::ShadingStop;
using StopPositions = std::vector<std::optional<style::GradientStopPosition>>;

// Keeps the stops (offsets non-decreasing) inside 0..1: stops outside are dropped, and a stop at 0 and at 1 is
// added with the colour the gradient has there unless one lies exactly on that end.
std::vector<ShadingStop> clip_stops_to_unit_range(std::span<const ShadingStop> stops);

// Places the stops on a gradient line of `length` points from their positions (fraction + length / line): an
// unplaced first stop goes to 0 and an unplaced last one to 1, a position below an earlier one moves up to it,
// and unplaced stops are spread evenly between their placed neighbours. Without positions, with a position count
// that differs from the stop count, with fewer than two stops or a line of at most 1e-6, a copy of the stops.
std::vector<ShadingStop> resolve_gradient_stop_positions(std::span<const ShadingStop> stops,
                                                         const StopPositions* positions, float length);

// The stops of a repeating gradient copied over 0..1 by whole periods. The number of periods is capped
// (kMaxGradientPeriods); past it the gradient is one flat stop pair of its average colour, since no output
// device could show the bands apart. A copy of the stops when the gradient does not repeat, has fewer than two
// stops, or its period is not finite or at most 1e-6 of the line.
std::vector<ShadingStop> expand_repeating_gradient_stops(std::span<const ShadingStop> stops,
                                                         const style::GradientRepeat& repeat, float length);

// True when every colour change happens at a hard stop and every stop is opaque (at least two stops).
bool stops_form_solid_bands(std::span<const ShadingStop> stops);

// Paints one image value into the box (x, y, width, height): nothing for None; one DrawImage of the reference for
// Image (interpolated, no clip); a gradient clipped to the box. Gradients with fewer than two stops record
// nothing, as do radial and conic gradients over an empty box.
void paint_gradient(core::Canvas& canvas, core::Pt x, core::Pt y, core::Pt width, core::Pt height,
                    const style::CssGradient& value);

}  // namespace quirewell::paint
