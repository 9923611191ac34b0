#pragma once

// Pictures of filtered forms for a PDF page: a filter the page content cannot say is drawn here instead, over
// the part of the page's pixel grid the form's box covers (at a fixed resolution, with 8 x 8 coverage samples
// per pixel), trimmed to what is visible and handed back with its place on the page, ready to be embedded as an
// image. The drawing is one DrawFilteredForm run by the executor on a form table that holds only the form, so it
// looks like the same form in a page image.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/draw_command.h"
#include "core/paint_records.h"
#include "core/pt.h"
#include "raster/image_source.h"
#include "raster/pixel_buffer.h"
#include "raster/soft_mask_image.h"

namespace quirewell::font {
class FontRegistry;
}

namespace quirewell::raster {

// The name the filtered form is run under while it is pictured.
inline constexpr std::string_view kFilteredFormName = "__quirewell_filtered_form";

// A picture: its top-left corner on the page (points, y measured down from the top edge), its pixel size and
// its premultiplied RGBA8 rows from the top.
struct RasterizedForm {
    core::Pt x;
    core::Pt y;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// What text and images inside a pictured form are drawn with; the registry is borrowed for the call.
struct FormRasterContext {
    const font::FontRegistry* fonts = nullptr;
    bool shaping = false;
    ImageSourceAccess access;
};

// The form (`form_width` x `form_height`, `commands`) drawn through `filter` into the box (x, y, width, height)
// of a page `page_width` x `page_height` at `dpi` (raised to 72). A filter of colour functions and unblurred
// shadows only keeps a one-pixel margin around the box and is trimmed to its visible pixels and that margin; any
// other filter is cut to the box and trimmed to its visible pixels (at most what its blur reaches). Nothing when nothing is visible; fails with
// the pixel conversion's errors, "invalid filtered-form raster size {w}x{h} at {dpi} DPI" for a raster of 2^29
// pixels or more (before anything is allocated), or "out of memory".
core::Result<std::optional<RasterizedForm>, RasterError> rasterize_filtered_form(
    core::Pt page_width, core::Pt page_height, core::Pt form_width, core::Pt form_height,
    std::shared_ptr<const core::CommandList> commands, core::Pt x, core::Pt y, core::Pt width, core::Pt height,
    const core::PaintFilterSpec& filter, bool css_shadow, std::uint32_t dpi, const FormRasterContext& context);

// The name the masked form is run under while it is pictured.
inline constexpr std::string_view kMaskedFormName = "__quirewell_masked_form_source";

// One mask layer of a masked form as the caller resolved it: its form's name, box and commands.
struct ResolvedMaskLayer {
    std::string resource_id;
    core::MaskMode mode = core::MaskMode::MatchSource;
    core::MaskComposite composite = core::MaskComposite::Add;
    core::Pt width;
    core::Pt height;
    std::shared_ptr<const core::CommandList> commands;
};

// A form the document defined, which the pictured form may draw by name.
struct DocumentForm {
    std::string name;
    core::Pt width;
    core::Pt height;
    std::shared_ptr<const core::CommandList> commands;
    bool isolated = false;
};

// The form (`form_width` x `form_height`, `commands`) drawn through its mask `layers` into the box (x, y, width,
// height) of the page at `dpi` (raised to 72), with the document's `forms` at hand; trimmed to its visible pixels.
// Nothing when nothing is visible (a box off the page, no layer drawn); fails with the pixel conversion's errors,
// "invalid masked-form raster size {w}x{h} at {dpi} DPI" for a raster of 2^29 pixels or more, or "out of memory".
core::Result<std::optional<RasterizedForm>, RasterError> rasterize_masked_form(
    core::Pt page_width, core::Pt page_height, core::Pt form_width, core::Pt form_height,
    std::shared_ptr<const core::CommandList> commands, std::span<const ResolvedMaskLayer> layers,
    std::span<const DocumentForm> forms, core::Pt x, core::Pt y, core::Pt width, core::Pt height, std::uint32_t dpi,
    const FormRasterContext& context);

// The mask `layers` alone, evaluated over a box of `width` x `height` at `dpi` (raised to 72) as the executor
// evaluates a masked form's layers, each layer form filling the box, with the document's `forms` at hand (a layer
// wins over a document form of its name): one byte per pixel. Nothing when the mask hides everything (no layer
// drawn, or every sample 0); fails with the pixel conversion's errors, "invalid soft-mask raster size {w}x{h} at
// {dpi} DPI" for a raster of 2^29 pixels or more (before anything is allocated), or "out of memory".
core::Result<std::optional<SoftMaskImage>, RasterError> rasterize_soft_mask(std::span<const ResolvedMaskLayer> layers,
                                                                           std::span<const DocumentForm> forms,
                                                                           core::Pt width, core::Pt height,
                                                                           std::uint32_t dpi,
                                                                           const FormRasterContext& context);

// Whether a filter is pictured with the one-pixel margin (colour functions, possibly with unblurred shadows), and
// whether it holds a shadow then.
struct FilterMargin {
    bool simple = false;
    bool shadow = false;
};
FilterMargin filter_margin_mode(const core::PaintFilterSpec& filter);

}  // namespace quirewell::raster
