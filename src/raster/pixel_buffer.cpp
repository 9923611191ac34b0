#include "raster/pixel_buffer.h"

#include <algorithm>
#include <new>
#include <string>

#include "image/png_writer.h"
#include "raster/limits.h"

namespace quirewell::raster {

namespace {

std::string limit_message() { return "png encode failed: PNG dimensions exceed the image limit"; }

}  // namespace

core::Result<PixelBuffer, RasterError> make_pixel_buffer(std::uint32_t width, std::uint32_t height, PixelFill fill) {
    const std::uint64_t pixels = std::uint64_t(width) * height;
    if (pixels > kMaxRasterPixels) return RasterError::asset(limit_message());
    PixelBuffer buffer;
    buffer.width = width;
    buffer.height = height;
    try {
        buffer.data.assign(std::size_t(pixels) * 4, fill == PixelFill::OpaqueWhite ? 255 : 0);
    } catch (const std::bad_alloc&) {
        return RasterError::out_of_memory();
    }
    return buffer;
}

core::Result<std::uint32_t, RasterError> pt_milli_to_pixels(std::int64_t pt_milli, std::uint32_t dpi) {
    if (dpi == 0) return RasterError::invalid_configuration("dpi must be > 0");
    const __int128 p = __int128(pt_milli) * dpi;
    const __int128 q = p >= 0 ? (p + 36000) / 72000 : (p - 36000) / 72000;
    const std::string tail = "pt_milli=" + std::to_string(pt_milli) + " dpi=" + std::to_string(dpi);
    // |p| < 2^96, so neither the sum nor the quotient overflows 128 bits; the 64-bit bound is the one that counts.
    if (q > __int128(INT64_MAX) || q < __int128(INT64_MIN)) {
        return RasterError::invalid_configuration("pixel conversion overflow: " + tail);
    }
    const std::int64_t pixels = std::int64_t(q);
    if (pixels <= 0) {
        return RasterError::invalid_configuration("invalid non-positive pixel dimension " + std::to_string(pixels) +
                                                  " for " + tail);
    }
    if (pixels > 4'294'967'295LL) {
        return RasterError::invalid_configuration("pixel dimension out of range: " + std::to_string(pixels) +
                                                  " for " + tail);
    }
    return std::uint32_t(pixels);
}

std::int64_t raster_pt_milli(core::Pt length) {
    // An arithmetic shift of the exact 96-bit product: the nearest thousandth with halves going up.
    return std::int64_t((__int128(length.raw()) * 1000 + (__int128(1) << 31)) >> 32);
}

void unpremultiply_rgba(std::span<const std::uint8_t> premultiplied, std::span<std::uint8_t> out) {
    const std::size_t n = std::min(premultiplied.size(), out.size()) / 4 * 4;
    for (std::size_t i = 0; i < n; i += 4) {
        const std::uint32_t a = premultiplied[i + 3];
        if (a == 0) {
            out[i] = out[i + 1] = out[i + 2] = out[i + 3] = 0;
            continue;
        }
        for (std::size_t c = 0; c < 3; ++c) {
            const std::uint32_t v = premultiplied[i + c];
            out[i + c] = a == 255 ? std::uint8_t(v) : std::uint8_t(std::min<std::uint32_t>(255, (v * 255 + a / 2) / a));
        }
        out[i + 3] = std::uint8_t(a);
    }
}

core::Result<std::vector<std::uint8_t>, RasterError> encode_page_buffer_png(const PixelBuffer& buffer) {
    const std::uint64_t pixels = std::uint64_t(buffer.width) * buffer.height;
    if (pixels > 0xFFFF'FFFFu || pixels > kMaxRasterPixels) return RasterError::asset(limit_message());
    if (buffer.data.size() != pixels * 4) {
        return RasterError::asset("png encode failed: RGBA buffer length does not match dimensions");
    }
    std::vector<std::uint8_t> straight;
    try {
        straight.resize(buffer.data.size());
    } catch (const std::bad_alloc&) {
        return RasterError::out_of_memory();
    }
    unpremultiply_rgba(buffer.data, straight);
    auto png = image::encode_png_rgba(straight, buffer.width, buffer.height);
    if (!png.ok()) return RasterError::asset("png encode failed: " + png.error().message);
    return std::move(png).value();
}

}  // namespace quirewell::raster
