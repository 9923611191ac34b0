#pragma once

// Pixel buffers: what every raster operation paints into. A buffer holds RGBA8 samples row-major from the top,
// colour premultiplied by alpha (the colour bytes are the straight colour times alpha / 255); only the PNG
// encoding step below converts to straight alpha, and it does so on a copy. Buffers are plain values owned by one
// execution on one thread. Creating one checks the size against kMaxRasterPixels before allocating and turns an
// allocation failure into an error, so neither a huge page nor an exhausted heap ends the process.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/pt.h"
#include "core/result.h"
#include "image/blur.h"

namespace quirewell::raster {

// The one RGBA8 image record, shared with the image module's blurs: data (width x height x 4 bytes), width, height.
using PixelBuffer = image::PixelBuffer;

// A raster failure; the engine maps the kinds onto its own error of the same names.
struct RasterError {
    enum class Kind { InvalidConfiguration, Asset };
    Kind kind = Kind::Asset;
    std::string message;

    static RasterError invalid_configuration(std::string m) { return {Kind::InvalidConfiguration, std::move(m)}; }
    static RasterError asset(std::string m) { return {Kind::Asset, std::move(m)}; }
    // The asset error every failed allocation becomes.
    static RasterError out_of_memory() { return asset("out of memory"); }
};

// Success, or the error that stopped an operation (only a failed allocation, for the painting operations).
using RasterStatus = core::Result<void, RasterError>;

// How a new buffer starts: every byte 255 (opaque white) or every byte 0 (fully transparent).
enum class PixelFill : std::uint8_t { OpaqueWhite, Transparent };

// A width x height buffer filled as asked. Fails before allocating with the asset error
// "png encode failed: PNG dimensions exceed the image limit" above kMaxRasterPixels, and with "out of memory"
// when the allocation fails. A zero width or height gives an empty buffer.
core::Result<PixelBuffer, RasterError> make_pixel_buffer(std::uint32_t width, std::uint32_t height, PixelFill fill);

// The pixel count of a length of `pt_milli` thousandths of a point at `dpi`: pt_milli x dpi / 72000 rounded half
// away from zero. Fails (invalid configuration) with "dpi must be > 0", "pixel conversion overflow: ...",
// "invalid non-positive pixel dimension ..." or "pixel dimension out of range: ...".
core::Result<std::uint32_t, RasterError> pt_milli_to_pixels(std::int64_t pt_milli, std::uint32_t dpi);

// Thousandths of a point of `length` for the pixel conversion: (raw x 1000 + 2^31) >> 32, halves upward, exact
// for every Pt. Never fails.
std::int64_t raster_pt_milli(core::Pt length);

// The straight-alpha form of premultiplied samples, written to `out` (same length as `premultiplied`): alpha 0
// gives (0, 0, 0, 0), alpha 255 copies, otherwise each colour is min(255, (c x 255 + a / 2) / a).
void unpremultiply_rgba(std::span<const std::uint8_t> premultiplied, std::span<std::uint8_t> out);

// The PNG bytes of a finished page buffer: converts a copy to straight alpha and encodes it as 8-bit RGBA. The
// buffer is not changed. Fails with the asset error "png encode failed: " + "PNG dimensions exceed the image
// limit", "RGBA buffer length does not match dimensions" or the encoder's message.
core::Result<std::vector<std::uint8_t>, RasterError> encode_page_buffer_png(const PixelBuffer& buffer);

}  // namespace quirewell::raster
