// Fuzz entry point of the ICC profile reader.

#include <cstddef>
#include <cstdint>
#include <span>

#include "icc/icc_profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)quirewell::icc::parse_icc_profile(std::span<const std::uint8_t>(data, size));
    return 0;
}
