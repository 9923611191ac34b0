#pragma once

// A soft mask as a picture: one 8-bit coverage sample per pixel, rows from the top (0 hides, 255 shows fully).

#include <cstdint>
#include <vector>

namespace quirewell::raster {

struct SoftMaskImage {
    std::vector<std::uint8_t> samples;  // width x height bytes
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

}  // namespace quirewell::raster
