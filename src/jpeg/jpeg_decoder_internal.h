#pragma once

// The state of one JPEG decoding call, shared by the marker walk, the scan decoder and the reconstruction.
// Not used outside this module.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "jpeg/jpeg_decoder.h"

namespace quirewell::jpeg {

// The standard zigzag sequence: scan index k -> natural (row-major) position within a block.
inline constexpr std::array<std::uint8_t, 64> kZigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The inverse: natural position -> zigzag index.
inline constexpr std::array<std::uint8_t, 64> kZigzagIndex = [] {
    std::array<std::uint8_t, 64> index{};
    for (std::size_t k = 0; k < 64; ++k) index[kZigzag[k]] = std::uint8_t(k);
    return index;
}();

// kZigzagPrefix[n]: the natural positions of zigzag indices 0 .. n-1 as a bit mask.
inline constexpr std::array<std::uint64_t, 65> kZigzagPrefix = [] {
    std::array<std::uint64_t, 65> prefix{};
    for (std::size_t n = 1; n <= 64; ++n) prefix[n] = prefix[n - 1] | std::uint64_t(1) << kZigzag[n - 1];
    return prefix;
}();

struct JpegHuffmanTable {
    std::vector<std::uint8_t> symbols;     // in code order
    std::array<std::int32_t, 17> mincode{};  // index = code length 1..16
    std::array<std::int32_t, 17> maxcode{};  // -1 when no code has that length
    std::array<std::int32_t, 17> valptr{};   // first symbol index of that length minus mincode
    // Codes of up to kJpegFastBits bits by their next kJpegFastBits input bits: length << 8 | symbol, 0 = longer.
    std::array<std::uint16_t, 2048> fast{};
    // AC codes whose code and extra bits together fit in kJpegFastBits, by the same next bits: the coefficient
    // value << 16 | zero run << 8 | bits used; 0 = take the general path (longer, end of block or ZRL).
    std::array<std::int32_t, 2048> fast_ac{};
};
inline constexpr int kJpegFastBits = 11;

struct JpegQuantTable {
    bool defined = false;
    std::array<std::uint16_t, 64> values{};  // natural order
};

// calloc'd so that the untouched part of a large store is never committed by the operating system: a truncated
// file that declares a big frame costs only the blocks it actually reaches.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

struct JpegComponent {
    std::uint8_t id = 0;
    int h = 1;
    int v = 1;
    int tq = 0;
    std::uint32_t blocks_across = 0;  // the component's own grid
    std::uint32_t blocks_down = 0;
    std::uint32_t stored_across = 0;  // padded to whole MCUs
    std::uint32_t stored_down = 0;
    std::unique_ptr<std::int32_t[], FreeDeleter> coefficients;  // 64 per block, natural order, blocks row-major
    std::array<std::uint8_t, 64> approximation{};  // by natural position; 0xFF = never scanned, else the last Al
    bool in_sequential_scan = false;
    bool in_interleaved_scan = false;
    // Sequential frames transform each block as soon as it is decoded (JpegDecoder::transform_while_decoding):
    // the component's samples, stored_across x 8 wide, and the quantisation table its scan used.
    std::unique_ptr<std::uint8_t[], FreeDeleter> samples;
    std::array<std::uint16_t, 64> scan_quant{};
};

struct JpegFrame {
    std::vector<JpegComponent> components;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int hmax = 1;
    int vmax = 1;
    std::uint32_t mcus_across = 0;
    std::uint32_t mcus_down = 0;
    bool progressive = false;
};

// What reconstruction produces: converted RGBA pixels, or the resampled component samples.
enum class JpegOutput { Rgba, ComponentSamples };

struct JpegKernels;

struct JpegDecoder {
    std::span<const std::uint8_t> input;
    JpegOutput output = JpegOutput::Rgba;
    const JpegKernels* kernels = nullptr;
    // A sequential frame decodes every block exactly once, so its blocks can be transformed straight into the
    // component samples instead of being kept as coefficients until the end. The result is the same as long as
    // each component's quantisation table is the same at the end as when its scan was decoded; where it is not
    // (or is undefined during the scan, or a plane is too large), the file is decoded again the other way.
    bool transform_while_decoding = false;
    std::array<std::optional<JpegHuffmanTable>, 4> dc_tables;
    std::array<std::optional<JpegHuffmanTable>, 4> ac_tables;
    std::array<JpegQuantTable, 4> quant_tables;
    std::optional<JpegFrame> frame;
    std::uint16_t restart_interval = 0;
    bool jfif = false;
    std::optional<std::uint8_t> adobe_transform;
    bool scan_seen = false;
    // Set by check_jpeg_structure: frames allocate nothing and scans are walked, not decoded.
    bool structure_only = false;
};

// Parsed SOS header, handed to the entropy decoder.
struct JpegScan {
    int count = 0;
    std::array<int, 4> component{};  // frame component indices, in scan order
    std::array<int, 4> dc_table{};
    std::array<int, 4> ac_table{};
    int ss = 0;
    int se = 63;
    int ah = 0;
    int al = 0;
};

// Decodes the entropy-coded data of one scan starting at `start`. On success returns the position of the
// marker that follows the scan data.
core::Result<std::size_t, JpegError> decode_jpeg_scan(JpegDecoder& decoder, const JpegScan& scan, std::size_t start);

// Turns the finished coefficients into the RGBA image.
core::Result<JpegImage, JpegError> reconstruct_jpeg_image(const JpegDecoder& decoder);

}  // namespace quirewell::jpeg
