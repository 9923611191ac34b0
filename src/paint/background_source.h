#pragma once

// What the layer painters need to know about an image before they draw it: whether it is SVG (then its text,
// drawn as vectors) and its intrinsic size in points (CSS pixels of 0.75 pt). The painters run on the drawing
// thread and never touch the filesystem: story building has registered every reference that resolves to a
// picture and the layer carries the handle, read here without decoding anything but a raster header. A layer
// made without a story (no handle) may still carry a data: URI, read from its text; any other reference has no
// intrinsic size and is not drawn.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/geometry.h"
#include "core/image_asset.h"

namespace quirewell::paint {

struct LayerImageSource {
    std::optional<std::string> svg_text;  // present when the reference holds an SVG document
    std::optional<core::Size> intrinsic;  // both sides positive when present
};

// The payload of a data: URI ("data:" + header + "," + payload; ";base64" anywhere in the header decodes the
// payload as standard base64 with strict padding, otherwise the bytes are taken as written). Nothing for any
// other text or a payload that does not decode.
std::optional<std::vector<std::uint8_t>> data_uri_bytes(std::string_view reference);

// Standard base64 with strict padding decoded; nothing on any other byte or a bad length.
std::optional<std::vector<std::uint8_t>> base64_payload_bytes(std::string_view payload);

// The SVG text or the PNG/JPEG pixel size (times 0.75) of a data: URI reference. SVG is recognised by an
// "svg" media type or by text whose first markup is an svg element.
LayerImageSource layer_image_source(std::string_view reference);

// The same for a registered image: SVG by an "svg" media type or by its text; else its pixel size (read from
// its header when the registry did not).
LayerImageSource layer_image_source(const core::ImageAsset& image);

// The standard base64 of `bytes` with "=" padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);

// The intrinsic size of an SVG document: its root svg element's width and height (plain or "px" numbers, both
// positive), else its viewBox's width and height; times 0.75. Nothing when neither gives a size.
std::optional<core::Size> svg_intrinsic_size(std::string_view svg_text);

}  // namespace quirewell::paint
