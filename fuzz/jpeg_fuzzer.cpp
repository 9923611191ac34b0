// Fuzz entry point of the JPEG decoder: samples and colour-converted pixels, and the sniffing image entry.

#include <cstddef>
#include <cstdint>
#include <span>

#include "image/image.h"
#include "jpeg/jpeg_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    (void)quirewell::jpeg::decode_jpeg(bytes);
    (void)quirewell::image::probe_image_header(bytes);
    return 0;
}
