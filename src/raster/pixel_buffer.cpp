#include "raster/pixel_buffer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "image/png_writer.h"
#include "parallel/parallel.h"
#include "raster/limits.h"

namespace quirewell::raster {

namespace {

std::string limit_message() { return "png encode failed: PNG dimensions exceed the image limit"; }

// Rows a worker converts and filters at a time: a band's straight-alpha rows (plus the row above) stay in its
// cache between the conversion and the filter, and a page of a few hundred rows still splits across the workers.
constexpr std::uint32_t kEncodeBandRows = 16;

struct RowBand {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
};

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
    const std::uint8_t* in = premultiplied.data();
    std::uint8_t* to = out.data();
    std::size_t i = 0;
    while (i < n) {
        // Most of a page is opaque: runs of opaque pixels are copied whole (the conversion leaves them unchanged).
        std::size_t run = i;
        while (run < n && in[run + 3] == 255) run += 4;
        if (run > i) {
            std::memcpy(to + i, in + i, run - i);
            i = run;
            continue;
        }
        const std::uint32_t a = in[i + 3];
        if (a == 0) {
            to[i] = to[i + 1] = to[i + 2] = to[i + 3] = 0;
        } else {
            for (std::size_t c = 0; c < 3; ++c) {
                const std::uint32_t v = in[i + c];
                to[i + c] = std::uint8_t(std::min<std::uint32_t>(255, (v * 255 + a / 2) / a));
            }
            to[i + 3] = std::uint8_t(a);
        }
        i += 4;
    }
}

core::Result<std::vector<std::uint8_t>, RasterError> encode_page_buffer_png(const PixelBuffer& buffer) {
    const std::uint64_t pixels = std::uint64_t(buffer.width) * buffer.height;
    if (pixels > 0xFFFF'FFFFu || pixels > kMaxRasterPixels) return RasterError::asset(limit_message());
    if (buffer.data.size() != pixels * 4) {
        return RasterError::asset("png encode failed: RGBA buffer length does not match dimensions");
    }
    const auto length = image::png_filtered_length(buffer.width, buffer.height);
    if (!length.ok()) return RasterError::asset("png encode failed: " + length.error().message);
    try {
        // Each band converts its rows and the row above to straight alpha in a buffer of its own and filters its
        // rows into their place in the filtered data: no copy of the whole page is made, the bands write disjoint
        // bytes, and a row's filter depends only on the row and the one above, so the data is the same for any
        // worker count. Left uninitialised: every byte is written by exactly one band, and the pages fault in on
        // the workers that write them rather than on one thread zero-filling them.
        const std::size_t row = std::size_t(buffer.width) * 4;
        const auto filtered = std::make_unique_for_overwrite<std::uint8_t[]>(length.value());
        std::vector<RowBand> bands;
        bands.reserve(buffer.height / kEncodeBandRows + 1);
        for (std::uint32_t y = 0; y < buffer.height; y += std::min(kEncodeBandRows, buffer.height - y)) {
            bands.push_back(RowBand{y, y + std::min(kEncodeBandRows, buffer.height - y)});
        }
        const std::span<const std::uint8_t> premultiplied(buffer.data);
        const std::span<std::uint8_t> out(filtered.get(), length.value());
        (void)parallel::parallel_balanced_map(
            std::span<const RowBand>(bands), 1, [&](std::size_t, const RowBand& band) {
                const std::uint32_t first = band.start == 0 ? 0 : band.start - 1;
                std::vector<std::uint8_t> straight(std::size_t(band.end - first) * row);
                unpremultiply_rgba(premultiplied.subspan(std::size_t(first) * row, straight.size()), straight);
                const std::span<const std::uint8_t> rows(straight);
                for (std::uint32_t y = band.start; y < band.end; ++y) {
                    const auto cur = rows.subspan(std::size_t(y - first) * row, row);
                    const auto up =
                        y == 0 ? std::span<const std::uint8_t>() : rows.subspan(std::size_t(y - 1 - first) * row, row);
                    image::filter_png_row(cur, up, out.subspan(std::size_t(y) * (row + 1), row + 1));
                }
                return true;
            });
        auto png = image::encode_png_filtered(out, buffer.width, buffer.height);
        if (!png.ok()) return RasterError::asset("png encode failed: " + png.error().message);
        return std::move(png).value();
    } catch (const std::bad_alloc&) {
        return RasterError::out_of_memory();
    }
}

}  // namespace quirewell::raster
