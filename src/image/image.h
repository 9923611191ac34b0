#pragma once

// The values every raster-image consumer sees, and the decoding entries that choose between the PNG reader and
// the JPEG decoder. All decoders return straight-alpha RGBA8 images or an ImageError, never a partial image.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "jpeg/jpeg_decoder.h"

namespace quirewell::image {

// A decoding or encoding failure: a fixed message and the input position where it was found (0 where no
// position applies).
struct ImageError {
    std::string message;
    std::size_t offset = 0;

    // "invalid image at byte {offset}: {message}"
    std::string display() const;
};

enum class ImageKind { Png, Jpeg };

// The colour layout of the source before expansion to RGBA.
enum class SourceLayout : std::uint8_t { Gray = 0, GrayAlpha = 1, Rgb = 2, Rgba = 3, Cmyk = 4 };

// Bytes the decoders write in full; resizing does not zero-fill them (jpeg::UninitialisedAllocator).
using PixelBytes = jpeg::PixelBytes;

struct DecodedImage {
    PixelBytes pixels;  // 4 x width x height bytes: R, G, B, A rows, top first, straight alpha
    std::uint32_t width = 0;           // at least 1
    std::uint32_t height = 0;          // at least 1
    std::optional<std::uint8_t> adobe_transform;  // JPEG with an Adobe APP14 segment only
    SourceLayout source_layout = SourceLayout::Rgba;
};

struct ImageHeaderInfo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Decodes PNG or JPEG bytes, chosen by signature; anything else is "unrecognized image signature" at 0.
core::Result<DecodedImage, ImageError> decode_image(std::span<const std::uint8_t> bytes);

// Decodes bytes the caller already knows the kind of; the signature is not looked at here, so a mismatched kind
// fails inside the chosen decoder.
core::Result<DecodedImage, ImageError> decode_image_bytes(std::span<const std::uint8_t> bytes, ImageKind kind);

// Reads only the dimensions of a PNG (its IHDR, validated in full) or a JPEG (its first frame header).
core::Result<ImageHeaderInfo, ImageError> probe_image_header(std::span<const std::uint8_t> bytes);

}  // namespace quirewell::image
