// Fuzz entry point of the zlib/DEFLATE reader, under a 64 MiB output limit (bombs stop at the limit).

#include <cstddef>
#include <cstdint>
#include <span>

#include "flate/inflate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto out = quirewell::flate::zlib_inflate(std::span<const std::uint8_t>(data, size), std::size_t(64) << 20);
    if (!out.ok()) (void)out.error().message();
    return 0;
}
