/*
 * Decodes a PNG held entirely in memory into 8-bit RGBA pixels. read_png_ihdr checks the signature
 * and header first. decode_png then walks the chunks from the start, verifying CRCs and ordering
 * while it gathers IDAT spans, palette and transparency. After IEND it works out the exact
 * filtered length, inflates the data and insists on that length, because png_expand_samples
 * indexes the result without further bounds checks. Interlaced images go through the same
 * expansion once per non-empty pass, each pass writing into one shared pixel buffer.
 */
#include "image_native/png_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "flate_native/inflate.h"
#include "image_native/limits.h"

namespace quirewell::image_native {

namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

core::Result<DecodedImage, ImageError> fail(std::string message, std::size_t offset) {
    return ImageError{std::move(message), offset};
}

// Does no bounds check, so callers must already know that four bytes exist at `at`. Bytes 00 00 01
// 00 give 256.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// An indexed image counts as one channel because its sample is a palette index; expansion to RGB
// happens later. Zero marks a type that png_depth_valid also rejects.
unsigned channels_of(std::uint8_t color_type) {
    switch (color_type) {
        case 0: return 1;
        case 2: return 3;
        case 3: return 1;
        case 4: return 2;
        case 6: return 4;
        default: return 0;
    }
}

// Later code relies on this gate: packed depths below 8 occur only with the single-channel types 0
// and 3, and scale_sample and raw_sample see no depth other than 1, 2, 4, 8 or 16.
bool png_depth_valid(std::uint8_t depth, std::uint8_t color_type) {
    switch (color_type) {
        case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case 2:
        case 4:
        case 6: return depth == 8 || depth == 16;
        case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        default: return false;
    }
}

// CRC-32 table of the reflected polynomial 0xEDB88320, sliced by 4 for the long IDAT chunks.
struct CrcTables {
    // t[0] is the ordinary bytewise table. t[s][n] is the effect of byte n once s further zero
    // bytes have followed it, which lets png_crc32 combine four lookups per step.
    std::array<std::array<std::uint32_t, 256>, 4> t{};
    constexpr CrcTables() {
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            // One round per bit, low bit first. For n = 128 seven shifts bring c to 1, and the
            // eighth yields 0xEDB88320.
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][n] = c;
        }
        // Needs t[0] complete, since each step pushes one more zero byte through the bytewise
        // table.
        for (std::uint32_t n = 0; n < 256; ++n) {
            for (int s = 1; s < 4; ++s) t[s][n] = (t[s - 1][n] >> 8) ^ t[0][t[s - 1][n] & 0xFF];
        }
    }
};
constexpr CrcTables kCrc;

// Fails with "unexpected end of image data" or "PNG chunk CRC mismatch" at `crc_at`.
std::optional<ImageError> check_png_chunk_crc(std::span<const std::uint8_t> bytes, std::size_t start,
                                              std::size_t crc_at) {
    // The first comparison keeps the unsigned subtraction in the second from wrapping.
    if (crc_at > bytes.size() || bytes.size() - crc_at < 4) return ImageError{"unexpected end of image data", crc_at};
    // The checksum covers the chunk type and body but not the length field, so `start` must point
    // at the type.
    if (png_crc32(bytes.subspan(start, crc_at - start)) != be32(bytes, crc_at))
        return ImageError{"PNG chunk CRC mismatch", crc_at};
    return std::nullopt;
}

// Pixel (i, j) of a pass lands at column first_column + i * column_step and row first_row + j *
// row_step of the full image.
struct PassGeometry {
    std::uint32_t first_column, first_row, column_step, row_step;
};
// In pass order, which is also the order of the passes in the inflated data. The second entry, for
// example, covers columns 4, 12, 20 and so on of rows 0, 8, 16.
constexpr PassGeometry kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                    {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
// Treats a non-interlaced image as a single pass covering every pixel, so both kinds share
// png_expand_samples.
constexpr PassGeometry kWhole = {0, 0, 1, 1};

// Counts the positions first, first + step, ... below `size`, rounding up. With first 4 and step
// 8, a size of 5 gives (1 + 7) / 8 = 1, while a size of 4 gives 0 and the pass is empty.
std::uint32_t pass_extent(std::uint32_t size, std::uint32_t first, std::uint32_t step) {
    return size > first ? (size - first + step - 1) / step : 0;
}

// Filtered data length of an image or pass: height rows of a filter byte plus the packed row bytes.
core::Result<std::uint64_t, ImageError> png_filtered_length(std::uint8_t depth, std::uint8_t color_type,
                                                            std::uint32_t width, std::uint32_t height) {
    const std::uint64_t bits = std::uint64_t(width) * channels_of(color_type) * depth;
    // With this cap, adding 7 for the round-up still fits in 32 bits, and the product with the
    // height below cannot overflow 64 bits.
    if (bits > 0xFFFFFFF8u) return ImageError{"PNG scanline length overflow", 0};
    // Rows start on byte boundaries. Ten 1-bit gray pixels take 2 bytes plus the filter byte, so
    // four such rows need 12 bytes.
    const std::uint64_t length = std::uint64_t(height) * ((bits + 7) / 8 + 1);
    if (length > kMaxPngFilteredBytes) return ImageError{"PNG filtered data exceeds the image limit", 0};
    return length;
}

// The palette and transparency the chunk walk collected.
struct PngColors {
    std::vector<std::uint8_t> palette;  // RGB triples
    // May be shorter than the palette; entries past its end are opaque.
    std::vector<std::uint8_t> alphas;   // indexed tRNS
    // Both keys hold values at the file's own bit depth and are compared with raw samples, before
    // any scaling to 8 bits.
    std::optional<std::uint16_t> gray_key;
    std::optional<std::array<std::uint16_t, 3>> rgb_key;
};

// Maps 0..max of the depth onto 0..255 with rounding to nearest. At depth 2 the maximum is 3, so a
// sample of 2 becomes (510 + 1) / 3 = 170.
inline std::uint8_t scale_sample(std::uint32_t v, unsigned depth) {
    switch (depth) {
        case 16: return std::uint8_t((v * 255 + 32767) / 65535);
        case 8: return std::uint8_t(v);
        default: {
            const std::uint32_t m = (1u << depth) - 1;
            return std::uint8_t((v * 255 + m / 2) / m);
        }
    }
}

// `k` counts samples, not pixels, so callers multiply by the channel count. 16-bit samples are
// big-endian, and packed ones fill each byte from the high bits down: at depth 2, sample 5 starts
// at bit 10, which is row[1] shifted right by 4.
inline std::uint32_t raw_sample(const std::uint8_t* row, std::size_t k, unsigned depth) {
    switch (depth) {
        case 16: return std::uint32_t(row[2 * k]) << 8 | row[2 * k + 1];
        case 8: return row[k];
        default: {
            const std::size_t bit = k * depth;
            return (row[bit >> 3] >> (8 - depth - (bit & 7))) & ((1u << depth) - 1);
        }
    }
}

// Chooses whichever of left (a), above (b) and upper left (c) is closest to a + b - c, with ties
// going to a, then b. For 10, 20, 15 the estimate is 15, so c wins. The arithmetic is done in int
// because the estimate can run from -255 to 510.
inline std::uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return std::uint8_t(a);
    if (pb <= pc) return std::uint8_t(b);
    return std::uint8_t(c);
}

// Restores a row in place, with sums wrapping modulo 256. It must run left to right because cur[i
// - distance] has to be restored already, and `prev` must hold the finished row above, not its
// filtered form.
void unfilter_row(std::uint8_t type, std::uint8_t* cur, const std::uint8_t* prev, std::size_t length,
                  std::size_t distance) {
    switch (type) {
        case 0: break;
        case 1:
            for (std::size_t i = distance; i < length; ++i) cur[i] = std::uint8_t(cur[i] + cur[i - distance]);
            break;
        case 2:
            for (std::size_t i = 0; i < length; ++i) cur[i] = std::uint8_t(cur[i] + prev[i]);
            break;
        case 3:
            // The first pixel has no left neighbour; it counts as zero, leaving half of the byte
            // above.
            for (std::size_t i = 0; i < std::min(distance, length); ++i) cur[i] = std::uint8_t(cur[i] + (prev[i] >> 1));
            // The sum is formed in unsigned so its ninth bit survives the halving: 200 and 100
            // average to 150.
            for (std::size_t i = distance; i < length; ++i)
                cur[i] = std::uint8_t(cur[i] + ((unsigned(cur[i - distance]) + prev[i]) >> 1));
            break;
        case 4:
            // With left and upper left both zero, the predictor always comes out as the byte
            // above, so paeth need not be called here.
            for (std::size_t i = 0; i < std::min(distance, length); ++i) cur[i] = std::uint8_t(cur[i] + prev[i]);
            for (std::size_t i = distance; i < length; ++i)
                cur[i] = std::uint8_t(cur[i] + paeth(cur[i - distance], prev[i], prev[i - distance]));
            break;
    }
}

// Unfilters one image or pass and writes its pixels straight to their final places in `out`.
std::optional<ImageError> png_expand_samples(std::span<const std::uint8_t> data, const PngHeader& header,
                                             const PngColors& colors, std::uint32_t pass_width,
                                             std::uint32_t pass_height, const PassGeometry& geometry,
                                             std::uint8_t* out) {
    const unsigned depth = header.bit_depth;
    const unsigned bits_per_pixel = channels_of(header.color_type) * depth;
    const std::size_t row_bytes = (std::size_t(pass_width) * bits_per_pixel + 7) / 8;
    // Filters work on bytes, not samples, so the distance to the previous pixel is at least one
    // byte. It is 6 for 16-bit RGB and 1 for any packed depth.
    const std::size_t distance = std::max<std::size_t>(1, (bits_per_pixel + 7) / 8);
    // The row above the first row counts as zeros. Allocating these per call makes each interlace
    // pass start afresh, as its first row must not refer to the previous pass.
    std::vector<std::uint8_t> prev(row_bytes, 0), cur(row_bytes, 0);
    const std::size_t palette_size = colors.palette.size() / 3;
    const std::size_t image_width = header.width;

    for (std::uint32_t j = 0; j < pass_height; ++j) {
        const std::size_t at = std::size_t(j) * (row_bytes + 1);
        const std::uint8_t filter = data[at];
        // Checked here because unfilter_row leaves a row unchanged for types it does not know. The
        // offset reported is relative to this pass's filtered data, not to the file.
        if (filter >= 5) return ImageError{"invalid PNG scanline filter", at};
        if (row_bytes > 0) std::memcpy(cur.data(), data.data() + at + 1, row_bytes);
        unfilter_row(filter, cur.data(), prev.data(), row_bytes, distance);

        const std::size_t y = geometry.first_row + std::size_t(j) * geometry.row_step;
        // For the pass {2, 0, 4, 4}, row j = 1 goes to image row 4 starting at column 2, and each
        // pixel then advances 16 bytes.
        std::uint8_t* row_out = out + (y * image_width + geometry.first_column) * 4;
        const std::size_t step = std::size_t(geometry.column_step) * 4;
        const std::uint8_t* row = cur.data();

        // Rows that are already 8-bit RGBA with adjacent output pixels need no conversion. This
        // covers whole images and also the last Adam7 pass, whose column step is 1.
        if (depth == 8 && header.color_type == 6 && step == 4) {
            std::memcpy(row_out, row, std::size_t(pass_width) * 4);
        } else {
            switch (header.color_type) {
                case 0:
                    for (std::uint32_t i = 0; i < pass_width; ++i, row_out += step) {
                        const std::uint32_t raw = raw_sample(row, i, depth);
                        const std::uint8_t g = scale_sample(raw, depth);
                        row_out[0] = row_out[1] = row_out[2] = g;
                        // The comparison uses the raw sample because scaling loses detail: 16-bit
                        // values 256 and 257 both scale to 1, yet only the one equal to the key
                        // may turn transparent.
                        row_out[3] = colors.gray_key && raw == *colors.gray_key ? 0 : 255;
                    }
                    break;
                case 2:
                    for (std::uint32_t i = 0; i < pass_width; ++i, row_out += step) {
                        const std::uint32_t r = raw_sample(row, 3 * std::size_t(i), depth);
                        const std::uint32_t g = raw_sample(row, 3 * std::size_t(i) + 1, depth);
                        const std::uint32_t b = raw_sample(row, 3 * std::size_t(i) + 2, depth);
                        row_out[0] = scale_sample(r, depth);
                        row_out[1] = scale_sample(g, depth);
                        row_out[2] = scale_sample(b, depth);
                        // A pixel is transparent only when all three raw samples match; a partial
                        // match stays opaque.
                        const bool keyed = colors.rgb_key && r == (*colors.rgb_key)[0] && g == (*colors.rgb_key)[1] &&
                                           b == (*colors.rgb_key)[2];
                        row_out[3] = keyed ? 0 : 255;
                    }
                    break;
                case 3:
                    for (std::uint32_t i = 0; i < pass_width; ++i, row_out += step) {
                        const std::uint32_t index = raw_sample(row, i, depth);
                        // The bit depth can express more indices than the palette has entries.
                        // With 5 entries at depth 4, indices 5 to 15 stop here instead of reading
                        // past the palette.
                        if (index >= palette_size) return ImageError{"PNG palette index is out of range", at + 1};
                        std::memcpy(row_out, colors.palette.data() + 3 * index, 3);
                        row_out[3] = index < colors.alphas.size() ? colors.alphas[index] : 255;
                    }
                    break;
                case 4:
                    for (std::uint32_t i = 0; i < pass_width; ++i, row_out += step) {
                        const std::uint8_t g = scale_sample(raw_sample(row, 2 * std::size_t(i), depth), depth);
                        row_out[0] = row_out[1] = row_out[2] = g;
                        row_out[3] = scale_sample(raw_sample(row, 2 * std::size_t(i) + 1, depth), depth);
                    }
                    break;
                case 6:
                    for (std::uint32_t i = 0; i < pass_width; ++i, row_out += step) {
                        for (unsigned c = 0; c < 4; ++c)
                            row_out[c] = scale_sample(raw_sample(row, 4 * std::size_t(i) + c, depth), depth);
                    }
                    break;
            }
        }
        // The restored row becomes the reference for the next one without a copy. The other buffer
        // holds stale bytes, which the next iteration overwrites in full.
        std::swap(prev, cur);
    }
    return std::nullopt;
}

}  // namespace

// Inverting on entry and exit lets a finished CRC be passed back in as `crc` to continue over
// further bytes with the same result as one call over everything.
std::uint32_t png_crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
    std::uint32_t c = ~crc;
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    while (n >= 4) {
        // Assembling the word from shifts makes the result independent of the host's byte order.
        // The first byte ends up in the low bits and goes through t[3], since three more bytes
        // follow it in this step.
        c ^= std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
        c = kCrc.t[3][c & 0xFF] ^ kCrc.t[2][(c >> 8) & 0xFF] ^ kCrc.t[1][(c >> 16) & 0xFF] ^ kCrc.t[0][c >> 24];
        p += 4;
        n -= 4;
    }
    while (n-- > 0) c = kCrc.t[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
}

// Describes the file's colour type, not the output, which is RGBA in each case. Indexed images
// report Rgb even if tRNS gave the palette alpha. Call it only with a type that png_depth_valid
// accepted.
SourceLayout png_color_type_layout(std::uint8_t color_type) {
    switch (color_type) {
        case 0: return SourceLayout::Gray;
        case 2:
        case 3: return SourceLayout::Rgb;
        case 4: return SourceLayout::GrayAlpha;
        case 6: return SourceLayout::Rgba;
    }
    QW_CHECK(!"internal error: entered unreachable code: validated PNG color type");
    return SourceLayout::Rgba;
}

// Works on fixed offsets: length at 8, type at 12, the 13 data bytes at 16 to 28 and the CRC at 29
// to 32, hence the minimum of 33 bytes. The size tests grow step by step so that no read goes past
// the input.
core::Result<PngHeader, ImageError> read_png_ihdr(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 8 || !std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin()))
        return ImageError{"invalid PNG signature", 0};
    if (bytes.size() < 12) return ImageError{"unexpected end of image data", 8};
    if (bytes.size() < 16 || be32(bytes, 8) != 13 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
        return ImageError{"PNG must begin with a 13-byte IHDR chunk", 8};
    if (bytes.size() < 33) return ImageError{"truncated PNG IHDR chunk", 8};
    // Covers the 17 bytes of type and data, and comes before any field is interpreted.
    if (auto crc = check_png_chunk_crc(bytes, 12, 29)) return std::move(*crc);
    PngHeader header;
    header.width = be32(bytes, 16);
    header.height = be32(bytes, 20);
    if (header.width == 0 || header.height == 0) return ImageError{"PNG dimensions must be nonzero", 16};
    // Multiplied in 64 bits, as two 32-bit dimensions could wrap and slip under the limit.
    if (std::uint64_t(header.width) * header.height > kMaxImagePixels)
        return ImageError{"PNG dimensions exceed the decoded image limit", 16};
    header.bit_depth = bytes[24];
    header.color_type = bytes[25];
    if (!png_depth_valid(header.bit_depth, header.color_type))
        return ImageError{"invalid PNG bit-depth/color-type combination", 24};
    if (bytes[26] != 0) return ImageError{"unsupported PNG compression method", 26};
    if (bytes[27] != 0) return ImageError{"unsupported PNG filter method", 27};
    if (bytes[28] > 1) return ImageError{"unsupported PNG interlace method", 28};
    header.interlace = bytes[28];
    return header;
}

core::Result<DecodedImage, ImageError> decode_png(std::span<const std::uint8_t> bytes) {
    QW_TRY_ASSIGN(const PngHeader header, read_png_ihdr(bytes));
    const std::size_t size = bytes.size();
    // These flags carry the ordering rules between chunks; the header's contents are already known
    // from read_png_ihdr.
    bool seen_ihdr = false, seen_idat = false, idat_closed = false, seen_plte = false, seen_trns = false;
    PngColors colors;
    std::vector<std::span<const std::uint8_t>> idat_parts;
    std::size_t idat_total = 0;

    // Starts at IHDR again rather than after it, so the loop itself can tell the one valid header
    // from a repeated one.
    std::size_t t = 8;
    for (;;) {
        if (t >= size) return fail("PNG omits IEND", t);
        if (size - t < 4) return fail("unexpected end of image data", t);
        const std::uint64_t length = be32(bytes, t);
        // `end` is where the chunk's CRC begins. A chunk at 33 with a 10-byte body has end 51, its
        // CRC at 51 to 54 and the next chunk at 55.
        const std::uint64_t end = std::uint64_t(t) + 8 + length;
        if (end >= 0xFFFFFFFCu) return fail("PNG chunk length overflow", t);
        // Passing this also proves that the 8 bytes of length and type are present, so the type
        // can be read below.
        if (end + 4 > size) return fail("truncated PNG chunk", t);
        const std::uint8_t* type = bytes.data() + t + 4;
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t c = type[i];
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return fail("invalid PNG chunk type", t + 4);
        }
        if (auto crc = check_png_chunk_crc(bytes, t + 4, std::size_t(end))) return std::move(*crc);
        const std::string_view name(reinterpret_cast<const char*>(type), 4);
        const std::span<const std::uint8_t> body = bytes.subspan(t + 8, std::size_t(length));
        const std::size_t at = t + 4;
        // Once IDAT has begun, any other chunk ends the run for good, and an IDAT after that is
        // rejected as non-consecutive.
        const bool after_idat = seen_idat && name != "IDAT";
        if (after_idat) idat_closed = true;

        if (name == "IHDR") {
            if (t != 8 || seen_ihdr) return fail("duplicate or misplaced IHDR", at);
            seen_ihdr = true;
        } else if (name == "IDAT") {
            if (!seen_ihdr || idat_closed) return fail("non-consecutive PNG IDAT chunks", at);
            if (header.color_type == 3 && !seen_plte) return fail("indexed PNG omits PLTE", at);
            if (idat_total + body.size() > size) return fail("PNG IDAT length overflow", t + 8);
            idat_total += body.size();
            // Keeps views into the caller's bytes; nothing is copied until it is clear whether the
            // parts need joining.
            idat_parts.push_back(body);
            seen_idat = true;
        } else if (name == "PLTE") {
            if (after_idat || !seen_ihdr || seen_plte) return fail("duplicate or misplaced PLTE", at);
            if (header.color_type == 0 || header.color_type == 4) return fail("PLTE is prohibited for grayscale PNGs", at);
            if (length < 3 || length > 768 || length % 3 != 0) return fail("invalid PNG palette length", at);
            // At depth 2, for example, an indexed image may carry at most 4 entries.
            if (header.color_type == 3 && length / 3 > (1u << header.bit_depth))
                return fail("PNG palette exceeds indexed bit depth", at);
            colors.palette.assign(body.begin(), body.end());
            seen_plte = true;
        } else if (name == "tRNS") {
            if (after_idat || !seen_ihdr || seen_trns) return fail("duplicate or misplaced tRNS", at);
            switch (header.color_type) {
                case 0:
                    if (length != 2) return fail("invalid tRNS length", at);
                    colors.gray_key = std::uint16_t(body[0] << 8 | body[1]);
                    break;
                case 2:
                    if (length != 6) return fail("invalid tRNS length", at);
                    colors.rgb_key = std::array<std::uint16_t, 3>{std::uint16_t(body[0] << 8 | body[1]),
                                                                  std::uint16_t(body[2] << 8 | body[3]),
                                                                  std::uint16_t(body[4] << 8 | body[5])};
                    break;
                case 3:
                    if (!seen_plte) return fail("indexed tRNS precedes PLTE", at);
                    // The limit depends on the palette size, which is why PLTE has to come first.
                    // Fewer alphas than palette entries are accepted, but not more.
                    if (length < 1 || length > colors.palette.size() / 3) return fail("invalid indexed tRNS length", at);
                    colors.alphas.assign(body.begin(), body.end());
                    break;
                default: return fail("tRNS is prohibited for PNGs with an alpha channel", at);
            }
            seen_trns = true;
        } else if (name == "IEND") {
            if (!seen_ihdr || !seen_idat || length != 0) return fail("invalid or misplaced IEND", at);
            // The last CRC byte must be the last byte of the input.
            if (end + 4 != size) return fail("trailing bytes after PNG IEND", std::size_t(end) + 4);
            break;
        } else if (type[0] >= 'A' && type[0] <= 'Z') {
            // An uppercase first letter marks a chunk the decoder must understand. Those with a
            // lowercase one are skipped, though their CRC has been verified.
            return fail("unsupported critical PNG chunk " + std::string(name), at);
        }
        t = std::size_t(end) + 4;
    }

    // Expected inflated length: the whole image, or the sum of the non-empty Adam7 passes.
    std::uint64_t expected = 0;
    if (header.interlace == 0) {
        QW_TRY_ASSIGN(expected, png_filtered_length(header.bit_depth, header.color_type, header.width, header.height));
    } else {
        for (const PassGeometry& g : kAdam7) {
            const std::uint32_t pw = pass_extent(header.width, g.first_column, g.column_step);
            const std::uint32_t ph = pass_extent(header.height, g.first_row, g.row_step);
            // An empty pass contributes nothing, not even filter bytes. A 1x1 image has data for
            // the first pass only.
            if (pw == 0 || ph == 0) continue;
            QW_TRY_ASSIGN(const std::uint64_t pass, png_filtered_length(header.bit_depth, header.color_type, pw, ph));
            expected += pass;
        }
        // Each pass was limited on its own, so the sum needs a test too.
        if (expected > kMaxPngFilteredBytes) return fail("PNG filtered data exceeds the image limit", 0);
    }

    std::vector<std::uint8_t> joined;
    std::span<const std::uint8_t> zdata;
    // A single IDAT is inflated straight from the input. Several are joined first because they are
    // pieces of one zlib stream and may split it anywhere.
    if (idat_parts.size() == 1) {
        zdata = idat_parts.front();
    } else {
        joined.reserve(idat_total);
        for (const auto& part : idat_parts) joined.insert(joined.end(), part.begin(), part.end());
        zdata = joined;
    }
    auto inflated = flate_native::zlib_inflate(zdata, std::size_t(expected));
    if (!inflated.ok()) return fail("invalid PNG zlib stream: " + inflated.error().message(), 0);
    std::vector<std::uint8_t> filtered = std::move(inflated).value();
    // Swapping with an empty vector releases the joined copy before the pixel buffer is allocated.
    // `zdata` may point into it and must not be used from here on.
    std::vector<std::uint8_t>().swap(joined);
    // This equality guarantees that each row png_expand_samples reads, in every pass, lies within
    // the buffer.
    if (filtered.size() != expected) return fail("PNG decompressed data has an unexpected length", 0);

    DecodedImage image;
    image.width = header.width;
    image.height = header.height;
    image.source_layout = png_color_type_layout(header.color_type);
    image.pixels.assign(std::size_t(header.width) * header.height * 4, 0);  // at most 1 GiB by the pixel limit

    const std::span<const std::uint8_t> all(filtered);
    if (header.interlace == 0) {
        if (auto e = png_expand_samples(all, header, colors, header.width, header.height, kWhole, image.pixels.data()))
            return std::move(*e);
    } else {
        // Passes lie back to back, so this loop must skip the same empty passes and use the same
        // lengths as the one that computed `expected`; otherwise `pos` would drift.
        std::size_t pos = 0;
        for (const PassGeometry& g : kAdam7) {
            const std::uint32_t pw = pass_extent(header.width, g.first_column, g.column_step);
            const std::uint32_t ph = pass_extent(header.height, g.first_row, g.row_step);
            if (pw == 0 || ph == 0) continue;
            QW_TRY_ASSIGN(const std::uint64_t pass, png_filtered_length(header.bit_depth, header.color_type, pw, ph));
            if (auto e = png_expand_samples(all.subspan(pos, std::size_t(pass)), header, colors, pw, ph, g,
                                            image.pixels.data()))
                return std::move(*e);
            pos += std::size_t(pass);
        }
    }
    return image;
}

}  // namespace quirewell::image_native
