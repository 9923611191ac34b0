#pragma once

// Form layers and mask coverage: a defined form painted into a private, fully transparent layer, placed in a box
// exactly as DrawForm places it, and the mask layers of a masked form folded into one coverage value per pixel.
// Both run nested executions on the caller's tables and never touch the caller's target.
//
// A layer covers a window of the target (a rectangle of its pixels): the whole target when the effect may reach
// anywhere, or only the part a form and its effect can touch, which is all a filtered or masked form changes.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/paint_records.h"
#include "raster/executor.h"

namespace quirewell::raster {

// A rectangle of target pixels, half-open.
struct LayerWindow {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
};

// The window that holds the device box of a form placed at (x, y, width, height) (measured from the top of a
// space `space_height` points high) under `state`, grown by `margin` pixels on every side (and one for
// anti-aliasing) and cut to the target. Nothing when the box is not finite or the window is empty.
std::optional<LayerWindow> form_window(const PixelBuffer& target, const RasterMatrix& base, const RasterState& state,
                                       const RasterForm& form, core::Pt x, core::Pt y, core::Pt width,
                                       core::Pt height, float space_height, double margin);

// The placement of DrawForm: the form's space scaled into the box (a factor of 1 for a side not above 0) and
// moved to it, then the state's transform.
RasterMatrix form_placement(const RasterState& state, const RasterForm& form, core::Pt x, core::Pt y, core::Pt width,
                            core::Pt height, float space_height);

// `form` painted into a transparent layer of `window`'s size with Normal blending, at full opacity unless
// `full_opacity` is false (then with the state's opacities); the state's
// colours, clip, line settings and font carry over. Nothing when the window is empty or larger than a buffer may
// be, or when the form is already being run further up; an error of the nested execution (or "out of memory")
// is returned unchanged.
core::Result<std::optional<PixelBuffer>, RasterError> render_form_layer(const LayerWindow& window, float space_height,
                                                                       const RasterForm& form, core::Pt x, core::Pt y,
                                                                       core::Pt width, core::Pt height,
                                                                       const RasterMatrix& base,
                                                                       const RasterState& state, RasterCall& call,
                                                                       bool full_opacity = true);

// The coverage (0..1 per window pixel) of mask layers, visited from the last to the first: each layer's form is
// painted in the box and read through its mode (alpha, or the Rec. 709 luminance of the premultiplied samples),
// and folded into the layers below it through its composite. Layers naming no defined form are skipped; nothing
// when no layer was painted.
core::Result<std::optional<std::vector<float>>, RasterError> evaluate_mask_coverage(
    const LayerWindow& window, float space_height, std::span<const core::CompiledMaskLayer> layers, core::Pt x,
    core::Pt y, core::Pt width, core::Pt height, const RasterMatrix& base, const RasterState& state,
    RasterCall& call);

// One mask composite: `n` the new layer's value, `o` the coverage below it; the result clamped to 0..1.
float composite_mask_coverage(core::MaskComposite composite, float n, float o);

}  // namespace quirewell::raster
