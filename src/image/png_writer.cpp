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

inline int paeth_predict(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc) return a;
    if (pb <= pc) return b;
    return c;
}

// |byte as signed 8-bit|: one residual's share of the "minimum sum of absolute differences" score.
inline unsigned residual_cost(int residual) {
    const int v = int(std::int8_t(std::uint8_t(residual)));
    return unsigned(v < 0 ? -v : v);
}

bool all_zero(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] != 0) return false;
    }
    return true;
}

// The five scores in one pass over the row, without writing any candidate. `up` null stands for a row of zeros.
// A row has at most 2^30 bytes of cost at most 128 each, so 64-bit sums cannot overflow.
std::array<std::uint64_t, 5> filter_scores(const std::uint8_t* cur, const std::uint8_t* up, std::size_t n) {
    std::uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const int x = cur[i];
        const int a = i >= 4 ? cur[i - 4] : 0;
        const int b = up != nullptr ? up[i] : 0;
        const int c = up != nullptr && i >= 4 ? up[i - 4] : 0;
        s0 += residual_cost(x);
        s1 += residual_cost(x - a);
        s2 += residual_cost(x - b);
        s3 += residual_cost(x - ((a + b) >> 1));
        s4 += residual_cost(x - paeth_predict(a, b, c));
    }
    return {s0, s1, s2, s3, s4};
}

void write_filtered(int filter, const std::uint8_t* cur, const std::uint8_t* up, std::size_t n, std::uint8_t* out) {
    for (std::size_t i = 0; i < n; ++i) {
        const int x = cur[i];
        const int a = i >= 4 ? cur[i - 4] : 0;
        const int b = up != nullptr ? up[i] : 0;
        const int c = up != nullptr && i >= 4 ? up[i - 4] : 0;
        int predicted = 0;
        switch (filter) {
            case 1: predicted = a; break;
            case 2: predicted = b; break;
            case 3: predicted = (a + b) >> 1; break;
            case 4: predicted = paeth_predict(a, b, c); break;
            default: break;
        }
        out[i] = std::uint8_t(x - predicted);
    }
}

}  // namespace

void write_png_chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data) {
    put_be32(out, std::uint32_t(data.size()));
    const std::size_t type_at = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    put_be32(out, png_crc32(std::span<const std::uint8_t>(out).subspan(type_at)));
}

void filter_png_row(std::span<const std::uint8_t> cur, std::span<const std::uint8_t> up, std::span<std::uint8_t> out) {
    const std::size_t n = cur.size();
    QW_CHECK(out.size() == n + 1 && (up.empty() || up.size() == n));
    const std::uint8_t* above = up.empty() ? nullptr : up.data();
    // A row equal to the one above (blank page margins, the space between lines) has Up residuals of zero, a score
    // no other filter beats; None and Sub tie with it only when the row is all zero, and then None, the lower
    // type, wins with the same zero bytes.
    if (above == nullptr ? all_zero(cur.data(), n) : std::memcmp(cur.data(), above, n) == 0) {
        out[0] = above == nullptr || all_zero(cur.data(), n) ? 0 : 2;
        std::memset(out.data() + 1, 0, n);
        return;
    }
    const std::array<std::uint64_t, 5> scores = filter_scores(cur.data(), above, n);
    int best = 0;
    for (int f = 1; f < 5; ++f) {
        if (scores[std::size_t(f)] < scores[std::size_t(best)]) best = f;  // strictly smaller: ties keep the lower type
    }
    out[0] = std::uint8_t(best);
    write_filtered(best, cur.data(), above, n, out.data() + 1);
}

core::Result<std::size_t, ImageError> png_filtered_length(std::uint32_t width, std::uint32_t height) {
    const std::uint64_t count = std::uint64_t(width) * height;
    if (count > 0xFFFFFFFFu || count > kMaxImagePixels) return ImageError{"PNG dimensions exceed the image limit", 0};
    if (width == 0 || height == 0) return ImageError{"PNG dimensions must be nonzero", 0};
    if (width > 0x3FFFFFFF) return ImageError{"PNG row length overflow", 0};
    const std::uint64_t filtered_length = std::uint64_t(height) * (4 * std::uint64_t(width) + 1);
    if (filtered_length > 0xFFFFFFFFu) return ImageError{"PNG filtered data length overflow", 0};
    return std::size_t(filtered_length);
}

core::Result<std::vector<std::uint8_t>, ImageError> encode_png_rgba(std::span<const std::uint8_t> pixels,
                                                                    std::uint32_t width, std::uint32_t height) {
    const std::uint64_t count = std::uint64_t(width) * height;
    if (count > 0xFFFFFFFFu || count > kMaxImagePixels) return ImageError{"PNG dimensions exceed the image limit", 0};
    if (width == 0 || height == 0) return ImageError{"PNG dimensions must be nonzero", 0};
    if (pixels.size() != count * 4) return ImageError{"RGBA buffer length does not match dimensions", 0};
    QW_TRY_ASSIGN(const std::size_t filtered_length, png_filtered_length(width, height));

    const std::size_t row = std::size_t(width) * 4;
    std::vector<std::uint8_t> filtered(filtered_length);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::span<const std::uint8_t> cur = pixels.subspan(std::size_t(y) * row, row);
        const std::span<const std::uint8_t> up = y == 0 ? std::span<const std::uint8_t>() : pixels.subspan((y - 1) * row, row);
        filter_png_row(cur, up, std::span<std::uint8_t>(filtered).subspan(std::size_t(y) * (row + 1), row + 1));
    }
    return encode_png_filtered(filtered, width, height);
}

core::Result<std::vector<std::uint8_t>, ImageError> encode_png_filtered(std::span<const std::uint8_t> filtered,
                                                                        std::uint32_t width, std::uint32_t height) {
    QW_TRY_ASSIGN(const std::size_t filtered_length, png_filtered_length(width, height));
    if (filtered.size() != filtered_length) return ImageError{"PNG filtered data length does not match dimensions", 0};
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
