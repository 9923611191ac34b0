#pragma once

// Image XObjects: images read from data: URIs or local files and encoded for PDF (JPEG passed through as
// /DCTDecode, everything else as zlib /FlateDecode samples with an alpha soft mask when some pixel is not
// opaque), written once per key and, with reuse on, once per content.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"
#include "pdf/pdf_writer.h"

namespace quirewell::pdf {

// The image of PNG or JPEG bytes, or nothing when they cannot be decoded.
std::optional<ImageXObject> encode_image_stream(std::span<const std::uint8_t> bytes);
// The image a resource id names: a data: URI, else a local file (refused where the asset context forbids
// files). Every failure (missing, unreadable, undecodable) is the one outcome nothing.
std::optional<ImageXObject> register_image_source(std::string_view resource_id);

// SipHash-1-3 (zero keys) over the image's size, colour space, bits, filter, decode array, data and soft-mask data.
std::uint64_t image_content_hash(const ImageXObject& image);

// The resource name ("Im{n}") of the image under `key`, writing it (soft mask first) on first use. With
// reuse_identical_resources an image whose content equals an earlier one, byte for byte, shares its name.
core::Result<std::string> write_image_xobject(PdfWriter& writer, const std::string& key, ImageXObject image);

}  // namespace quirewell::pdf
