#pragma once

// The executor's three commands that work on whole images instead of single paths: a form painted through a
// filter, a form painted through its mask layers, and a filter applied to what is already painted under a
// (rounded) rectangle. Each renders into private buffers covering the part of the target the effect can reach,
// processes them and composites the result back with the state's clip and blend mode. Sizes that do not fit and
// filter failures draw nothing for the command; an error of a nested execution, or a buffer that cannot be
// allocated ("out of memory"), ends the execution.

#include "core/draw_command.h"
#include "raster/executor.h"

namespace quirewell::raster {

RasterStatus draw_filtered_form(RasterExecution& exec, RasterCall& call, const core::cmd::DrawFilteredForm& c);
RasterStatus draw_masked_form(RasterExecution& exec, RasterCall& call, const core::cmd::DrawMaskedForm& c);
RasterStatus apply_backdrop_filter(RasterExecution& exec, RasterCall& call, const core::cmd::ApplyBackdropFilter& c);

// Whether a filter changes nothing: identity colour factors and opacity, no blur, no shadows, no operations.
bool is_identity_filter(const core::PaintFilterSpec& filter);

// How far outside a form's box its filter may paint, in device pixels of a form placed with the scales `sx`,
// `sy` (and `s` for lengths): its blurs' and shadows' reaches; infinity for an SVG program, which may fill its
// whole region.
double filter_reach_pixels(const core::PaintFilterSpec& filter, float sx, float sy, float s);

}  // namespace quirewell::raster
