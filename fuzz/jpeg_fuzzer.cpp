// Fuzz entry point of the JPEG decoder: samples and colour-converted pixels, and the sniffing image entry.

#include <cstddef>
#include <cstdint>
#include <span>

#include "image_native/image.h"
#include "jpeg_native/jpeg_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    (void)quirewell::jpeg_native::decode_jpeg(bytes);
    (void)quirewell::image_native::probe_image_header(bytes);
    return 0;
}
