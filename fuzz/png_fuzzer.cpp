// Fuzz entry point of the PNG reader: the header probe, then the full decode.

#include <cstddef>
#include <cstdint>
#include <span>

#include "image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace img = quirewell::image;
    const std::span<const std::uint8_t> bytes(data, size);
    (void)img::probe_image_header(bytes);
    (void)img::decode_image_bytes(bytes, img::ImageKind::Png);
    return 0;
}
