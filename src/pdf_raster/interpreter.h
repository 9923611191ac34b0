#pragma once

// The content interpreter: the operations of one page or form turned into the engine's drawing commands. Points
// are mapped through the current transformation into top-down page space; colours become RGB at the operator
// that sets them; text becomes glyph runs or text pieces; Do draws forms (by recursion) and images. Malformed
// operations are passed over; only an XObject that cannot be drawn fails the walk.

#include <cstdint>
#include <optional>
#include <map>
#include <set>
#include <tuple>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/draw_command.h"
#include "core/geometry.h"
#include "core/pt.h"
#include "core/result.h"
#include "pdf_raster/content_ops.h"
#include "pdf_raster/resources.h"
#include "pdf_reader/pdf_document.h"

namespace quirewell::pdf_raster {

// The interpreter's graphics and text state; q pushes a copy, Q pops one.
struct PdfGraphicsState {
    std::optional<PdfColourSpace> fill_space = PdfColourSpace{DeviceColourSpace{DeviceFamily::Gray}};
    std::optional<PdfColourSpace> stroke_space = PdfColourSpace{DeviceColourSpace{DeviceFamily::Gray}};
    core::Matrix ctm;
    core::Pt font_size = core::Pt::from_int(12);
    core::Matrix text_matrix;
    core::Matrix line_matrix;
    std::uint8_t render_mode = 0;
    float leading = 0;
    float char_spacing = 0;
    float word_spacing = 0;
    float horizontal_scale = 1;
    float rise = 0;
    float fill_alpha = 1;
    float stroke_alpha = 1;
    float fill_alpha_factor = 1;
    float stroke_alpha_factor = 1;
    std::optional<std::string> font_resource;
    std::string font_name = "Helvetica";
    // The last fill colour set (what a stencil-mask image paints); black until one is set.
    core::Color fill_colour;
    // Line state as written (user space); recorded scaled by the CTM at each painting operator.
    float line_width = 1;
    float miter_limit = 10;
    std::vector<float> dash;
    float dash_phase = 0;
};

struct PdfObjectIdHash {
    std::size_t operator()(const pdf_reader::PdfObjectId& id) const {
        return std::hash<std::uint64_t>()((std::uint64_t(id.number) << 16) ^ id.generation);
    }
};

// Per call: each image XObject's file, built once however often it is drawn and shared by every command that
// draws it (stencil masks once per fill colour).
struct ImageUriCache {
    std::unordered_map<pdf_reader::PdfObjectId, core::ImageHandle, PdfObjectIdHash> images;
    std::map<std::tuple<std::uint32_t, std::uint16_t, float, float, float>, core::ImageHandle> stencils;
};
// Per page: the forms on the current nesting path.
using ActiveFormSet = std::set<pdf_reader::PdfObjectId>;

// Distinct forms nest at most this deep; a deeper Do draws nothing.
inline constexpr std::size_t kMaxPdfFormNesting = 64;
// Saved states one stream may hold; beyond, q and its matching Q are only counted.
inline constexpr std::size_t kMaxPdfStateStack = 256;

// What one interpretation shares with the forms it draws.
struct PdfInterpretContext {
    const pdf_reader::PdfDocument& document;
    core::CommandList& commands;
    ActiveFormSet& active_forms;
    ImageUriCache& images;
    FontProgramCache& programs;
    float page_height = 0;
    float page_width = 0;
    // Operations the forms of one page may still run: a form drawn twice by a form drawn twice, 64 deep, would
    // otherwise run 2^64 times.
    std::uint64_t form_operations_left = std::uint64_t(1) << 24;
    std::uint32_t form_draws_left = 1u << 14;
    // Transparency groups drawn as isolated forms so far, for their resource names.
    std::uint32_t groups = 0;
};

// Interprets `operations` with `resources`, changing `state` in place and appending to context.commands. Fails only
// with the XObject painter's "pdf raster error: ..." errors; the commands appended before stay.
core::Result<void> interpret_pdf_content(PdfInterpretContext& context, const std::vector<ContentOperation>& operations,
                                         const PdfRasterResources& resources, PdfGraphicsState& state);

// The text matrix moved by `tx` along its own x axis.
void advance_text_matrix(PdfGraphicsState& state, float tx);
// An Integer (to the nearest float) or a Real.
std::optional<float> pdf_object_number(const pdf_reader::PdfObject& object);
// The scale of lengths under `m`: the square root of |det| of its linear part.
float matrix_length_scale(const core::Matrix& m);

// Colours (also used by images and shading-free paints).
core::Color cmyk_to_rgb(float c, float m, float y, float k);
std::optional<PdfColourSpace> resolve_colour_space_name(const PdfRasterResources& resources, std::string_view name);
std::optional<core::Color> colour_from_components(const std::vector<float>& components,
                                                  const std::optional<PdfColourSpace>& space);
// Handles the colour operators; false when `op` is not one of them.
bool run_colour_operator(const ContentOperation& operation, PdfGraphicsState& state,
                         const PdfRasterResources& resources, core::CommandList& commands);
// Handles the text operators; false when `op` is not one of them.
bool run_text_operator(const ContentOperation& operation, PdfGraphicsState& state,
                       const PdfRasterResources& resources, PdfInterpretContext& context);

// Draws the XObject `id` (Do): a form by interpretation, clipped to its BBox, between SaveState and RestoreState;
// an image as a unit-box DrawImage under its matrix.
core::Result<void> draw_pdf_xobject(PdfInterpretContext& context, pdf_reader::PdfObjectId id,
                                    const PdfRasterResources& resources, const PdfGraphicsState& state);
PdfRasterResources merge_form_resources(const PdfRasterResources& enclosing, const PdfRasterResources& own);
std::optional<core::Matrix> read_form_matrix(const pdf_reader::PdfDocument& document, const pdf_reader::PdfObject& value);

}  // namespace quirewell::pdf_raster
