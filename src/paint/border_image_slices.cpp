// The nine regions of a raster border image cut out of its pixels once per border image.

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>

#include "paint/background_source.h"
#include "paint/border_image.h"
#include "image/image.h"
#include "image/png_writer.h"

namespace quirewell::paint {

namespace {

// A pixel edge of a slice: floor or ceiling for small images (so a region never loses a partly covered pixel),
// nearest for larger ones; clamped to [0, limit]. Nothing for a non-finite value.
std::optional<std::uint32_t> pixel_edge(float v, bool small, bool upper, std::uint32_t limit) {
    // Converting a NaN or an infinity to an integer is undefined, so it is stopped here and the
    // caller leaves the region unprepared.
    if (!std::isfinite(v)) return std::nullopt;
    // For edges at 10.3, a small image takes 10 as a lower edge and 11 as an upper one, so
    // neighbouring regions may share a pixel. A larger image rounds both to 10, so neighbours meet
    // without overlap.
    const float r = small ? (upper ? std::ceil(v) : std::floor(v)) : std::round(v);
    return std::uint32_t(std::clamp(r, 0.0f, float(limit)));
}

}  // namespace

PreparedSlices prepare_border_image_slices(const CssImage& source, Pt iw, Pt ih,
                                           const std::array<std::pair<Pt, Pt>, 3>& columns,
                                           const std::array<std::pair<Pt, Pt>, 3>& rows) {
    // Regions start out unprepared, and each early return or skipped region leaves them so.
    // gradient_slice_source then draws the whole source under a clip instead.
    PreparedSlices out{};
    const auto* image = std::get_if<CssImage::Image>(&source.value);
    if (image == nullptr) return out;
    // Owns the bytes decoded from a data: URI. It is declared outside the branch because the span
    // below points into it until decoding is done.
    std::optional<std::vector<std::uint8_t>> written;
    std::span<const std::uint8_t> bytes;
    if (image->image) {
        bytes = image->image->data();
    } else {
        written = data_uri_bytes(image->source);
        if (!written) return out;
        bytes = *written;
    }
    auto decoded = image::decode_image(bytes);
    if (!decoded.ok()) return out;
    const image::DecodedImage& pixels = decoded.value();
    const std::uint32_t w = pixels.width, h = pixels.height;
    if (w == 0 || h == 0) return out;
    const bool small = std::max(w, h) < 64;
    const float fw = core::pt_to_f32(iw), fh = core::pt_to_f32(ih);
    // Pixels are stored row by row with four bytes each. The index is widened before multiplying
    // so that it does not overflow 32 bits.
    auto at = [&](std::uint32_t x, std::uint32_t y) { return &pixels.pixels[(std::size_t(y) * w + x) * 4]; };
    for (std::size_t row = 0; row < 3; ++row) {
        for (std::size_t col = 0; col < 3; ++col) {
            const float cx = core::pt_to_f32(columns[col].first), cl = core::pt_to_f32(columns[col].second);
            const float ry = core::pt_to_f32(rows[row].first), rl = core::pt_to_f32(rows[row].second);
            // Turns image points into pixels. In an image 90 points and 120 pixels wide, an offset
            // of 30 points is pixel 40.
            const auto x0 = pixel_edge(cx / fw * float(w), small, false, w);
            const auto x1 = pixel_edge((cx + cl) / fw * float(w), small, true, w);
            const auto y0 = pixel_edge(ry / fh * float(h), small, false, h);
            const auto y1 = pixel_edge((ry + rl) / fh * float(h), small, true, h);
            // A region that is empty or has an unusable edge is skipped. This also keeps the
            // widths and heights computed below above zero.
            if (!x0 || !x1 || !y0 || !y1 || *x0 >= *x1 || *y0 >= *y1) continue;
            const std::uint8_t* first = at(*x0, *y0);
            if (first[3] != 255) continue;
            bool uniform = true;
            // Compares all four channels with the first pixel and leaves both loops at the first
            // difference.
            for (std::uint32_t y = *y0; y < *y1 && uniform; ++y)
                for (std::uint32_t x = *x0; x < *x1 && uniform; ++x) uniform = std::equal(first, first + 4, at(x, y));
            PreparedSlice& slice = out[row][col];
            if (uniform) {
                slice.color = core::Color{float(first[0]) / 255.0f, float(first[1]) / 255.0f, float(first[2]) / 255.0f};
                continue;
            }
            const std::uint32_t cw = *x1 - *x0, ch = *y1 - *y0;
            std::vector<std::uint8_t> crop(std::size_t(cw) * ch * 4);
            // Rows are copied one at a time because the crop is cw pixels wide while the source
            // rows are w pixels apart.
            for (std::uint32_t y = 0; y < ch; ++y)
                std::copy_n(at(*x0, *y0 + y), std::size_t(cw) * 4, crop.data() + std::size_t(y) * cw * 4);
            auto png = image::encode_png_rgba(crop, cw, ch);
            // If encoding fails the slice stays empty and the region is still drawn from the whole
            // source, so the error need not be reported.
            if (png.ok()) {
                slice.image = core::make_image_asset(
                    std::make_shared<const core::ImageBytes>(std::move(png).value()), "image/png",
                    core::ImageFormat::Png, cw, ch);
            }
        }
    }
    return out;
}

}  // namespace quirewell::paint
