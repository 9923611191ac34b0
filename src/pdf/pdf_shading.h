#pragma once

// Gradient shadings of page content: the content digests that decide when a shading (and other content) is
// written once and reused, the split of a transparent gradient into an opaque colour ramp and a grey alpha
// ramp, the shading and function objects of axial and radial gradients, and the mask layers that can be carried
// as vector content of a luminosity soft mask. Everything here is pure: it returns texts and records, and the
// emitter numbers and writes the objects.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/draw_command.h"
#include "core/paint_records.h"
#include "core/pt.h"

namespace quirewell::pdf {

// SipHash-1-3 with the zero key over the bytes preceded by their length (u32, little-endian).
std::uint64_t stable_content_hash(std::string_view bytes);
// The digest as 16 lower-case hexadecimal digits.
std::string hex_digest(std::uint64_t digest);

// The key of a shading drawn in a space of flip height `height`: equal shadings at equal heights share it.
std::uint64_t shading_content_key(const core::Shading& shading, core::Pt height);

// Whether two shadings are the same bit for bit (kind, flags, geometry and stops; 0.0 and -0.0 differ).
bool identical_shadings(const core::Shading& a, const core::Shading& b);

// Whether a stop's alpha is below 0.9999999, so the gradient needs a soft mask.
bool shading_is_transparent(const core::Shading& shading);
// The opaque colour ramp CSS shows for a transparent gradient (premultiplied interpolation, 128 samples per
// interval) and the ramp of its alphas as grey levels; geometry and flags unchanged.
core::Shading transparent_shading_color_ramp(const core::Shading& shading);
core::Shading transparent_shading_alpha_ramp(const core::Shading& shading);

// The objects of one shading: function texts then the shading dictionary, numbered consecutively from the first
// number given; `shading` is the number of the dictionary and `next` the next free number.
struct GradientShadingObjects {
    std::vector<std::string> bodies;
    std::uint32_t shading = 0;
    std::uint32_t next = 0;
};
struct ShadingFunctionObjects {
    std::vector<std::string> bodies;
    std::uint32_t function = 0;
    std::uint32_t next = 0;
};
// Exponential functions per pair of neighbouring stops (offsets clamped and sorted, ends padded to 0 and 1),
// stitched when there is more than one pair.
ShadingFunctionObjects write_shading_function(std::span<const core::ShadingStop> stops, std::uint32_t first, bool cmyk);
// The shading of a gradient with coordinates flipped by `height`: axial type 2, radial type 3, a hard-stop
// radial as a type 1 distance function, a conic as an axial stand-in (conic fans are painted by the emitter).
GradientShadingObjects write_gradient_shading(const core::Shading& shading, std::uint32_t first, core::Pt height,
                                              bool cmyk);

// Whether some ShadingFill of the list has two neighbouring stops at one offset with different values.
bool has_hard_gradient_stop(std::span<const core::DrawCommand> commands);
// The commands of a mask layer as vector content of a luminosity mask (gradients turned into grey ramps of their
// alpha), or nothing when the layer paints with anything but shading fills.
std::optional<core::CommandList> vector_mask_commands(std::span<const core::DrawCommand> commands);

}  // namespace quirewell::pdf
