#pragma once

// Soft masks of masked forms with any number of mask layers: each layer's form yields an alpha value (its own
// alpha, or its luminance times its alpha) and the layers are combined bottom-up, the last layer at the bottom
// and each layer above it composited onto what lies below with its operator (the bottom layer's operator has
// nothing to act on and is ignored). The result is one /Alpha soft-mask ExtGState over a transparency group.
//
// Every operator is written with PDF's own compositing: add paints the layer over the layers below it;
// intersect paints it under a soft mask of them; subtract and destination-out use the inverse of such a mask. Exclude
// is the union of the two one-sided differences, which equals the exclusive-or only where either layer is fully
// opaque or fully clear (PDF has no additive compositing to make it exact for two partial alphas): the page content
// pictures a mask with an exclude between layers through write_soft_mask instead, and so it does any mask this
// writer cannot express.

#include <optional>
#include <span>
#include <string>

#include "core/draw_command.h"
#include "core/result.h"
#include "pdf/pdf_writer.h"
#include "raster/soft_mask_image.h"

namespace quirewell::pdf {

// One mask layer: the form id it was defined under, its definition and its mode and operator.
struct SoftMaskLayer {
    const std::string* resource_id = nullptr;
    const FormDefinition* form = nullptr;
    core::MaskMode mode = core::MaskMode::MatchSource;
    core::MaskComposite composite = core::MaskComposite::Add;
};

// The name of the /Alpha soft-mask ExtGState that combines `layers` (first layer on top) over a masked form of
// `form_width` x `form_height`, written on first use under `key`; nothing when a size is not positive or a layer
// form cannot be written (a cycle). Errors of writing objects end the call.
core::Result<std::optional<std::string>> write_layered_soft_mask(PdfWriter& writer, const std::string& key,
                                                                 std::span<const SoftMaskLayer> layers,
                                                                 core::Pt form_width, core::Pt form_height);

// The luminosity soft-mask ExtGState that shows a masked form of `form_width` x `form_height` through the coverage
// picture `mask` (0.24 pt per pixel, a DeviceGray image in a DeviceGray group), written on first use under `key`.
// The image stands with its top on the box's top edge; with `hard_rows` (a hard gradient stop) it is half a pixel
// row shorter and stands on the bottom edge, so the stop's row falls where the vector drawing puts it. Equal
// coverage shares one image. Nothing when the image cannot be built; errors of writing objects end the call.
core::Result<std::optional<std::string>> write_soft_mask(PdfWriter& writer, const std::string& key,
                                                         const raster::SoftMaskImage& mask, core::Pt form_width,
                                                         core::Pt form_height, bool hard_rows);

}  // namespace quirewell::pdf
