#include "image/png_writer.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "flate/zlib_compress.h"
#include "image/limits.h"
#include "image/png_reader.h"

namespace quirewell::image {

namespace {

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v >> 24));
    out.push_back(std::uint8_t(v >> 16));
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

inline std::uint8_t paeth_predict(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc) return std::uint8_t(a);
    if (pb <= pc) return std::uint8_t(b);
    return std::uint8_t(c);
}

// Sum of |byte as signed 8-bit|: the usual "minimum sum of absolute differences" heuristic.
inline std::uint64_t filter_score(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t score = 0;
    for (std::uint8_t b : bytes) score += std::uint64_t(std::abs(int(std::int8_t(b))));
    return score;
}

}  // namespace

void write_png_chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data) {
    put_be32(out, std::uint32_t(data.size()));
    const std::size_t type_at = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    put_be32(out, png_crc32(std::span<const std::uint8_t>(out).subspan(type_at)));
}

core::Result<std::vector<std::uint8_t>, ImageError> encode_png_rgba(std::span<const std::uint8_t> pixels,
                                                                    std::uint32_t width, std::uint32_t height) {
    const std::uint64_t count = std::uint64_t(width) * height;
    if (count > 0xFFFFFFFFu || count > kMaxImagePixels) return ImageError{"PNG dimensions exceed the image limit", 0};
    if (width == 0 || height == 0) return ImageError{"PNG dimensions must be nonzero", 0};
    if (pixels.size() != count * 4) return ImageError{"RGBA buffer length does not match dimensions", 0};
    if (width > 0x3FFFFFFF) return ImageError{"PNG row length overflow", 0};
    const std::uint64_t filtered_length = std::uint64_t(height) * (4 * std::uint64_t(width) + 1);
    if (filtered_length > 0xFFFFFFFFu) return ImageError{"PNG filtered data length overflow", 0};

    const std::size_t row = std::size_t(width) * 4;
    std::vector<std::uint8_t> filtered(static_cast<std::size_t>(filtered_length));
    std::array<std::vector<std::uint8_t>, 5> candidates;
    for (auto& c : candidates) c.resize(row);
    const std::vector<std::uint8_t> zero_row(row, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* cur = pixels.data() + std::size_t(y) * row;
        const std::uint8_t* up = y == 0 ? zero_row.data() : cur - row;
        for (std::size_t i = 0; i < row; ++i) {
            const int x = cur[i];
            const int a = i >= 4 ? cur[i - 4] : 0;
            const int b = up[i];
            const int c = i >= 4 ? up[i - 4] : 0;
            candidates[0][i] = std::uint8_t(x);
            candidates[1][i] = std::uint8_t(x - a);
            candidates[2][i] = std::uint8_t(x - b);
            candidates[3][i] = std::uint8_t(x - ((a + b) >> 1));
            candidates[4][i] = std::uint8_t(x - paeth_predict(a, b, c));
        }
        std::size_t best = 0;
        std::uint64_t best_score = filter_score(candidates[0]);
        for (std::size_t f = 1; f < 5; ++f) {
            const std::uint64_t score = filter_score(candidates[f]);
            if (score < best_score) {  // strictly smaller: ties keep the lower filter type
                best = f;
                best_score = score;
            }
        }
        std::uint8_t* dst = filtered.data() + std::size_t(y) * (row + 1);
        dst[0] = std::uint8_t(best);
        std::memcpy(dst + 1, candidates[best].data(), row);
    }

    const std::vector<std::uint8_t> compressed = flate::zlib_compress(filtered, kPngCompressionEffort);
    static constexpr std::uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<std::uint8_t> out(std::begin(kSignature), std::end(kSignature));
    out.reserve(compressed.size() + 57 + 12 * (compressed.size() / kPngIdatChunkSize));
    std::uint8_t ihdr[13] = {};
    for (int i = 0; i < 4; ++i) {
        ihdr[i] = std::uint8_t(width >> (24 - 8 * i));
        ihdr[4 + i] = std::uint8_t(height >> (24 - 8 * i));
    }
    ihdr[8] = 8;   // bit depth
    ihdr[9] = 6;   // RGBA
    write_png_chunk(out, "IHDR", ihdr);
    const std::span<const std::uint8_t> z(compressed);
    for (std::size_t at = 0; at < z.size(); at += kPngIdatChunkSize) {
        write_png_chunk(out, "IDAT", z.subspan(at, std::min(kPngIdatChunkSize, z.size() - at)));
    }
    write_png_chunk(out, "IEND", {});
    return out;
}

}  // namespace quirewell::image
