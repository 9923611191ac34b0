#pragma once

// Image XObjects: images read from data: URIs or local files and encoded for PDF (JPEG passed through as
// /DCTDecode, everything else as zlib /FlateDecode samples with an alpha soft mask when some pixel is not
// opaque), written once per key and, with reuse on, once per content.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/draw_command.h"
#include "core/image_asset.h"
#include "core/result.h"
#include "pdf/pdf_writer.h"

namespace quirewell::pdf {

// PNG, JPEG or other, by a media type when there is one (a case-sensitive substring "png", "jpeg" or "jpg"),
// else by the signature.
enum class ImageKind : std::uint8_t { Png, Jpeg, Other };
ImageKind image_kind(std::span<const std::uint8_t> bytes, std::optional<std::string_view> media_type);

// How a PNG reaches the file: its own compressed rows with the PNG predictors where the PDF can read them
// (Stored), or always decoded and written as RGB samples (Samples: for profiles that convert image colours).
enum class PngData : std::uint8_t { Stored, Samples };

// The image of encoded bytes: a JPEG passed through as /DCTDecode (with the colour space of its components)
// once its structure is checked; a PNG without transparency, interlacing or 16-bit samples (grey, RGB or a
// palette), once it decodes, as its own IDAT data (FlateDecode with /Predictor 15: /DeviceGray, /DeviceRGB or
// /Indexed); anything else decoded and written as FlateDecode RGB with an alpha soft mask when some pixel is not
// opaque. Nothing when the bytes cannot be decoded.
std::optional<ImageXObject> encode_image_stream(std::span<const std::uint8_t> bytes,
                                                std::optional<std::string_view> media_type = std::nullopt,
                                                PngData png = PngData::Stored);
// The image a drawing command names: its registered image when it has one (the bytes read in place), else what
// its resource id names: a data: URI, else a local file (refused where the asset context forbids files). Every
// failure (missing, unreadable, undecodable) is the one outcome nothing.
std::optional<ImageXObject> register_image_source(std::string_view resource_id,
                                                  const core::ImageAsset* image = nullptr,
                                                  PngData png = PngData::Stored);

// The key under which the writer remembers the image object of a drawing command: a registered image's id
// (in a space of its own, so no reference text can name it), else the resource id.
std::string image_object_key(const core::cmd::DrawImage& draw);

// An image drawn through a source clip: the whole source when the clip keeps all of it, else only the pixels
// under the clip (re-encoded as FlateDecode RGB with an alpha soft mask where needed).
struct CroppedImage {
    enum class Kind : std::uint8_t { Missing, Uncropped, Cropped };
    Kind kind = Kind::Missing;
    ImageXObject image;
    ImageCrop crop;
};
CroppedImage crop_image_source(std::string_view resource_id, const core::ImageAsset* image,
                               const core::ImageSourceClip& clip, core::Pt width,
                               core::Pt height, PngData png = PngData::Stored);

// An image of premultiplied RGBA pixels (un-premultiplied, FlateDecode RGB, an alpha soft mask when some pixel
// is not opaque); nothing when the size is zero, too large or does not match the buffer.
std::optional<ImageXObject> write_rgb_flate_image(std::uint32_t width, std::uint32_t height,
                                                  std::span<const std::uint8_t> rgba);

// A 64-bit hash of the image's size, colour space, bits, filter, decode array, decode parameters, data and
// soft-mask data: the key under which written images are found again (a hit is compared whole). Never written to
// the file.
std::uint64_t image_content_hash(const ImageXObject& image);

// The resource name ("Im{n}") of the image under `key`, writing it (soft mask first) on first use. With
// reuse_identical_resources an image whose content equals an earlier one, byte for byte, shares its name.
core::Result<std::string> write_image_xobject(PdfWriter& writer, const std::string& key, ImageXObject image);

}  // namespace quirewell::pdf
