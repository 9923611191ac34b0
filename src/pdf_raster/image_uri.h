#pragma once

// Image XObjects as PNG or JPEG files the display-list rasteriser decodes (registered as images and drawn by
// handle): JPEG streams passed through when nothing must be applied to their pixels, every other image decoded to
// RGBA (rows starting on byte boundaries, Decode arrays, soft masks, stencil masks painted in the fill colour) and
// encoded as PNG.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/geometry.h"
#include "pdf_reader/pdf_document.h"

namespace quirewell::pdf_raster {

// Images with more pixels than this are refused before any of their data is decoded.
inline constexpr std::uint64_t kMaxPdfImagePixels = std::uint64_t(1) << 28;

// An image file: its media type ("image/png" or "image/jpeg") and its bytes.
struct PdfImageFile {
    std::string media_type;
    std::vector<std::uint8_t> bytes;
};

// The PNG or JPEG file of `image`, or nothing when it cannot be shown. `fill` is the colour a stencil mask
// (ImageMask) paints.
std::optional<PdfImageFile> pdf_image_file(const pdf_reader::PdfDocument& document, const pdf_reader::PdfStream& image,
                                           const core::Color& fill);
// Whether the image paints the fill colour (its URI then depends on the colour).
bool pdf_image_is_stencil(const pdf_reader::PdfDocument& document, const pdf_reader::PdfStream& image);
// The soft mask `object` as width x height alpha bytes (nearest-neighbour resized), or nothing.
std::optional<std::vector<std::uint8_t>> decode_pdf_smask(const pdf_reader::PdfDocument& document,
                                                          const pdf_reader::PdfObject& object, std::uint32_t width,
                                                          std::uint32_t height);
std::vector<std::uint8_t> resize_plane_nearest(std::span<const std::uint8_t> plane, std::uint32_t sw,
                                               std::uint32_t sh, std::uint32_t dw, std::uint32_t dh);

}  // namespace quirewell::pdf_raster
