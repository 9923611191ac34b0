#pragma once

// Filtered forms in PDF page content: PDF has no operator for a CSS filter, so the form is drawn through its
// filter by the display-list rasteriser at 300 dpi and the picture is embedded as an image (RGB with an alpha
// soft mask) where the form would stand; so is a masked form that holds a filtered form, mask and all. Equal pictures share one image object through their content-hash key.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/draw_command.h"
#include "core/pt.h"
#include "core/result.h"
#include "pdf/pdf_writer.h"
#include "raster/form_raster.h"

namespace quirewell::pdf {

// The resolution of pictures of forms: one pixel is 0.24 pt.
inline constexpr std::uint32_t kFormPictureDpi = 300;

// Whether a picture at pixel position (x, y) and of size (width, height) on the 300 dpi grid falls on whole
// multiples of 25 pixels (6 pt): both sizes multiples of 25 and both positions within 1e-5 of an integer that is
// one (negative ones included). False for positions that are not finite.
bool aligned_to_25_grid(double x, double y, std::uint32_t width, std::uint32_t height);

// The content that draws `form` through `draw`'s filter as a picture, in a content stream whose space is
// `space_height` points high (y measured down from its top): "q", the placement matrix, "/Im… Do" and "Q".
// Nothing when nothing of it is visible. The rasteriser's failure is the error "filtered form rasterization
// failed: " followed by its message; a sink error while the image is written is returned as it is.
core::Result<std::optional<std::string>> filtered_form_picture(PdfWriter& writer, const FormDefinition& form,
                                                               const core::cmd::DrawFilteredForm& draw,
                                                               core::Pt space_height);

// What pictures of forms draw text and images with: the engine's font registry, the page-image switch and
// base64 images.
raster::FormRasterContext picture_context(const PdfWriter& writer);

// The forms the page defined, under the names the page uses for them, for a picture that draws them by name.
std::vector<raster::DocumentForm> picture_document_forms(const PdfWriter& writer);

// One mask layer of a masked form with the form that paints it.
struct MaskedLayerForm {
    const core::CompiledMaskLayer* layer = nullptr;
    const FormDefinition* form = nullptr;
};

// The content that draws `form` through its mask `layers` as one picture (for a masked form that holds a filtered
// form, which a soft mask over vector content cannot show), placed as above. Nothing when nothing is visible;
// the rasteriser's failure is the error "filtered masked form rasterization failed: " and its message.
core::Result<std::optional<std::string>> masked_form_picture(PdfWriter& writer, const FormDefinition& form,
                                                             std::span<const MaskedLayerForm> layers,
                                                             const core::cmd::DrawMaskedForm& draw,
                                                             core::Pt space_height);

}  // namespace quirewell::pdf
