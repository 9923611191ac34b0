#include "image/png_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/byte_reader.h"
#include "core/codec_paths.h"
#include "flate/inflate.h"
#include "image/limits.h"
#include "image/png_reader_internal.h"

namespace quirewell::image {

namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

core::Result<DecodedImage, ImageError> fail(std::string message, std::size_t offset) {
    return ImageError{std::move(message), offset};
}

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

// CRC-32 table of the reflected polynomial 0xEDB88320, sliced by 8 for the long IDAT chunks.
struct CrcTables {
    std::array<std::array<std::uint32_t, 256>, 8> t{};
    constexpr CrcTables() {
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][n] = c;
        }
        for (std::uint32_t n = 0; n < 256; ++n) {
            for (int s = 1; s < 8; ++s) t[s][n] = (t[s - 1][n] >> 8) ^ t[0][t[s - 1][n] & 0xFF];
        }
    }
};
constexpr CrcTables kCrc;

// Fails with "unexpected end of image data" or "PNG chunk CRC mismatch" at `crc_at`.
std::optional<ImageError> check_png_chunk_crc(std::span<const std::uint8_t> bytes, std::size_t start,
                                              std::size_t crc_at) {
    if (crc_at > bytes.size() || bytes.size() - crc_at < 4) return ImageError{"unexpected end of image data", crc_at};
    if (png_crc32(bytes.subspan(start, crc_at - start)) != core::ByteReader(bytes).u32(crc_at))
        return ImageError{"PNG chunk CRC mismatch", crc_at};
    return std::nullopt;
}

struct PassGeometry {
    std::uint32_t first_column, first_row, column_step, row_step;
};
constexpr PassGeometry kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                    {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
constexpr PassGeometry kWhole = {0, 0, 1, 1};

std::uint32_t pass_extent(std::uint32_t size, std::uint32_t first, std::uint32_t step) {
    return size > first ? (size - first + step - 1) / step : 0;
}

// Filtered data length of an image or pass: height rows of a filter byte plus the packed row bytes.
core::Result<std::uint64_t, ImageError> png_filtered_length(std::uint8_t depth, std::uint8_t color_type,
                                                            std::uint32_t width, std::uint32_t height) {
    const std::uint64_t bits = std::uint64_t(width) * channels_of(color_type) * depth;
    if (bits > 0xFFFFFFF8u) return ImageError{"PNG scanline length overflow", 0};
    const std::uint64_t length = std::uint64_t(height) * ((bits + 7) / 8 + 1);
    if (length > kMaxPngFilteredBytes) return ImageError{"PNG filtered data exceeds the image limit", 0};
    return length;
}

// The palette and transparency the chunk walk collected.
struct PngColors {
    std::vector<std::uint8_t> palette;  // RGB triples
    std::vector<std::uint8_t> alphas;   // indexed tRNS
    std::optional<std::uint16_t> gray_key;
    std::optional<std::array<std::uint16_t, 3>> rgb_key;
};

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

// The largest of `n` bytes.
std::uint8_t largest_byte(const std::uint8_t* bytes, std::size_t n) {
    std::uint8_t largest = 0;
    std::size_t i = 0;
#if defined(__x86_64__)
    __m128i wide = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16)
        wide = _mm_max_epu8(wide, _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)));
    alignas(16) std::uint8_t lanes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), wide);
    for (std::uint8_t lane : lanes) largest = std::max(largest, lane);
#endif
    for (; i < n; ++i) largest = std::max(largest, bytes[i]);
    return largest;
}

// Unfilters the rows of one image or pass and writes their pixels straight to their final places in the output.
// Two reusable row buffers (previous and current, each padded for the fast kernels) are all it allocates. The
// fast form unfilters with the vector kernels and expands samples through tables built once per image; the
// portable form is the plain per-sample loop. Both write the same bytes and fail the same way.
class RowExpander {
public:
    RowExpander(const PngHeader& header, const PngColors& colors, bool fast)
        : header_(header), colors_(colors), fast_(fast) {
        const unsigned depth = header.bit_depth;
        if (!fast_ || depth > 8 || (header.color_type != 0 && header.color_type != 3)) return;
        // One RGBA word per raw sample value: grey scaled with its key, or the palette entry with its alpha.
        const unsigned values = 1u << depth;
        valid_values_ = header.color_type == 3 ? unsigned(std::min<std::size_t>(colors.palette.size() / 3, values))
                                               : values;
        for (unsigned v = 0; v < values; ++v) {
            std::uint8_t px[4] = {0, 0, 0, 255};
            if (header.color_type == 0) {
                px[0] = px[1] = px[2] = scale_sample(v, depth);
                if (colors.gray_key && v == *colors.gray_key) px[3] = 0;
            } else if (v < valid_values_) {
                std::memcpy(px, colors.palette.data() + 3 * v, 3);
                px[3] = v < colors.alphas.size() ? colors.alphas[v] : 255;
            }
            std::memcpy(&lut_[v], px, 4);
        }
        if (depth < 8) {
            // Every byte value spread into its 8 / depth pixels, and whether any of them is outside the palette.
            const unsigned per_byte = 8 / depth;
            byte_lut_.resize(256 * per_byte);
            for (unsigned b = 0; b < 256; ++b) {
                for (unsigned k = 0; k < per_byte; ++k) {
                    const unsigned v = (b >> (8 - depth * (k + 1))) & (values - 1);
                    byte_lut_[b * per_byte + k] = lut_[v];
                    if (v >= valid_values_) bad_byte_[b] = 1;
                }
            }
        }
    }

    // Starts an image or pass of the given width and geometry: the row above the first row is all zeros.
    void start(std::uint32_t pass_width, const PassGeometry& geometry) {
        pass_width_ = pass_width;
        geometry_ = geometry;
        const unsigned bits_per_pixel = channels_of(header_.color_type) * header_.bit_depth;
        row_bytes_ = (std::size_t(pass_width) * bits_per_pixel + 7) / 8;
        distance_ = std::max<std::size_t>(1, (bits_per_pixel + 7) / 8);
        prev_.assign(row_bytes_ + detail::kRowPadding, 0);
        cur_.assign(row_bytes_ + detail::kRowPadding, 0);
        prev_row_ = prev_.data();
    }

    // Copies the previous row into the expander's own buffer when it still lies in the caller's bytes, which
    // the caller is about to reuse.
    void detach() {
        if (prev_row_ == prev_.data()) return;
        if (row_bytes_ > 0) std::memcpy(prev_.data(), prev_row_, row_bytes_);
        prev_row_ = prev_.data();
    }

    std::size_t row_bytes() const { return row_bytes_; }
    std::uint32_t row_width() const { return pass_width_; }

    // Row j of the current image or pass: `filtered` is its filter byte followed by its row bytes, `at` the
    // position of that filter byte in the data of this image or pass; `out` is the whole RGBA output. The fast
    // form reads a row without a filter where it lies, and the next row may filter against it there: the caller
    // keeps `filtered` in place until the next row, or calls detach() before reusing it.
    std::optional<ImageError> row(const std::uint8_t* filtered, std::uint32_t j, std::size_t at, std::uint8_t* out) {
        const std::uint8_t filter = filtered[0];
        if (filter >= 5) return ImageError{"invalid PNG scanline filter", at};
        if (fast_ && filter == 0) {
            // Nothing to undo, so nothing to copy: palette images are usually written without filters.
            row_ = filtered + 1;
        } else {
            // The vector kernels read the row above in the padded buffer.
            detach();
            if (row_bytes_ > 0) std::memcpy(cur_.data(), filtered + 1, row_bytes_);
            if (fast_) {
                detail::unfilter_row_fast(filter, cur_.data(), prev_.data(), row_bytes_, distance_);
            } else {
                detail::unfilter_row_portable(filter, cur_.data(), prev_.data(), row_bytes_, distance_);
            }
            row_ = cur_.data();
        }
        const std::size_t y = geometry_.first_row + std::size_t(j) * geometry_.row_step;
        std::uint8_t* row_out = out + (y * header_.width + geometry_.first_column) * 4;
        const bool expanded = fast_ ? expand_fast(row_out) : expand_portable(row_out);
        if (row_ == cur_.data()) {
            std::swap(prev_, cur_);
            prev_row_ = prev_.data();
        } else {
            prev_row_ = row_;
        }
        if (!expanded) return ImageError{"PNG palette index is out of range", at + 1};
        return std::nullopt;
    }

private:
    // False when a palette index is out of range.
    bool expand_portable(std::uint8_t* row_out) const {
        const unsigned depth = header_.bit_depth;
        const std::size_t step = std::size_t(geometry_.column_step) * 4;
        const std::uint8_t* row = row_;
        const std::uint32_t pass_width = pass_width_;
        if (depth == 8 && header_.color_type == 6 && step == 4) {
            std::memcpy(row_out, row, std::size_t(pass_width) * 4);
            return true;
        }
        switch (header_.color_type) {
            case 0:
                for (std::uint32_t i = 0; i < pass_width; ++i, row_out += step) {
                    const std::uint32_t raw = raw_sample(row, i, depth);
                    const std::uint8_t g = scale_sample(raw, depth);
                    row_out[0] = row_out[1] = row_out[2] = g;
                    row_out[3] = colors_.gray_key && raw == *colors_.gray_key ? 0 : 255;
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
                    const bool keyed = colors_.rgb_key && r == (*colors_.rgb_key)[0] && g == (*colors_.rgb_key)[1] &&
                                       b == (*colors_.rgb_key)[2];
                    row_out[3] = keyed ? 0 : 255;
                }
                break;
            case 3: {
                const std::size_t palette_size = colors_.palette.size() / 3;
                for (std::uint32_t i = 0; i < pass_width; ++i, row_out += step) {
                    const std::uint32_t index = raw_sample(row, i, depth);
                    if (index >= palette_size) return false;
                    std::memcpy(row_out, colors_.palette.data() + 3 * index, 3);
                    row_out[3] = index < colors_.alphas.size() ? colors_.alphas[index] : 255;
                }
                break;
            }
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
        return true;
    }

    bool expand_fast(std::uint8_t* row_out) const {
        const unsigned depth = header_.bit_depth;
        const std::size_t step = std::size_t(geometry_.column_step) * 4;
        const std::uint8_t* row = row_;
        const std::size_t n = pass_width_;
        const std::uint8_t type = header_.color_type;
        if (depth == 8 && type == 6) {
            if (step == 4) {
                std::memcpy(row_out, row, n * 4);
            } else {
                for (std::size_t i = 0; i < n; ++i) std::memcpy(row_out + i * step, row + 4 * i, 4);
            }
            return true;
        }
        if (depth == 8 && type == 2 && !colors_.rgb_key) {
            if (step == 4) {
                detail::rgb_to_rgba_fast(row, row_out, n);
            } else {
                for (std::size_t i = 0; i < n; ++i, row_out += step) {
                    std::memcpy(row_out, row + 3 * i, 3);
                    row_out[3] = 255;
                }
            }
            return true;
        }
        if (depth == 8 && type == 4) {
            for (std::size_t i = 0; i < n; ++i, row_out += step) {
                row_out[0] = row_out[1] = row_out[2] = row[2 * i];
                row_out[3] = row[2 * i + 1];
            }
            return true;
        }
        if (depth > 8 || (type != 0 && type != 3)) return expand_portable(row_out);
        if (depth == 8) {
            if (type == 3 && valid_values_ < 256 && largest_byte(row, n) >= valid_values_) return false;
            const std::uint32_t* lut = lut_.data();
            std::size_t i = 0;
            if (step == 4) {
                // Four indexes per load; the four table reads are independent of each other.
                for (; i + 4 <= n; i += 4) {
                    std::uint32_t q;
                    std::memcpy(&q, row + i, 4);
                    const std::uint32_t w[4] = {lut[q & 0xFF], lut[(q >> 8) & 0xFF], lut[(q >> 16) & 0xFF],
                                                lut[q >> 24]};
                    std::memcpy(row_out + 4 * i, w, 16);
                }
            }
            for (; i < n; ++i) std::memcpy(row_out + i * step, &lut[row[i]], 4);
            return true;
        }
        switch (depth) {
            case 1: return expand_packed<1>(row, n, step, row_out);
            case 2: return expand_packed<2>(row, n, step, row_out);
            default: return expand_packed<4>(row, n, step, row_out);
        }
    }

    // Depths 1, 2 and 4: whole bytes through the byte table, then the pixels of a last partial byte. Only pixels
    // are checked against the palette, never the padding bits after the last one.
    template <unsigned kDepth>
    bool expand_packed(const std::uint8_t* row, std::size_t n, std::size_t step, std::uint8_t* row_out) const {
        constexpr unsigned kPerByte = 8 / kDepth;
        const std::size_t whole = n / kPerByte;
        if (header_.color_type == 3 && valid_values_ < (1u << kDepth)) {
            unsigned bad = 0;
            for (std::size_t b = 0; b < whole; ++b) bad |= bad_byte_[row[b]];
            if (bad != 0) return false;
        }
        const std::uint32_t* spread = byte_lut_.data();
        if (step == 4) {
            for (std::size_t b = 0; b < whole; ++b)
                std::memcpy(row_out + b * kPerByte * 4, spread + std::size_t(row[b]) * kPerByte, kPerByte * 4);
        } else {
            for (std::size_t b = 0; b < whole; ++b) {
                for (unsigned k = 0; k < kPerByte; ++k)
                    std::memcpy(row_out + (b * kPerByte + k) * step, spread + std::size_t(row[b]) * kPerByte + k, 4);
            }
        }
        for (std::size_t i = whole * kPerByte; i < n; ++i) {
            const std::uint32_t v = raw_sample(row, i, kDepth);
            if (v >= valid_values_) return false;
            std::memcpy(row_out + i * step, &lut_[v], 4);
        }
        return true;
    }

    const PngHeader& header_;
    const PngColors& colors_;
    const bool fast_;
    std::array<std::uint32_t, 256> lut_{};
    unsigned valid_values_ = 0;
    std::vector<std::uint32_t> byte_lut_;
    std::array<std::uint8_t, 256> bad_byte_{};
    std::uint32_t pass_width_ = 0;
    PassGeometry geometry_{};
    std::size_t row_bytes_ = 0;
    std::size_t distance_ = 1;
    std::vector<std::uint8_t> prev_, cur_;
    const std::uint8_t* prev_row_ = nullptr;  // the previous row's unfiltered bytes: prev_ or the caller's bytes
    const std::uint8_t* row_ = nullptr;       // the current row's unfiltered bytes: cur_ or the caller's bytes
};

// Takes the filtered data of a non-interlaced image from the inflater piece by piece and expands each row as soon
// as it is complete: straight from the piece when the row lies inside it, else gathered in a row buffer first.
// The pixel buffer (reserved in full by the caller) grows one row at a time, just before the row is written; the
// new row is not zero-filled first, as the expander writes every byte of it.
// After the first bad row nothing more is expanded; the error waits until the stream is known to be sound.
class RowSink final : public flate::InflateSink {
public:
    RowSink(RowExpander& expander, std::uint32_t height, PixelBytes& pixels)
        : expander_(expander), height_(height), stride_(expander.row_bytes() + 1), pixels_(pixels),
          row_out_(std::size_t(expander.row_width()) * 4) {
        pending_.resize(stride_);
    }

    void write(std::span<const std::uint8_t> bytes) override {
        const std::uint8_t* p = bytes.data();
        std::size_t left = bytes.size();
        if (filled_ > 0) {
            const std::size_t take = std::min(left, stride_ - filled_);
            std::memcpy(pending_.data() + filled_, p, take);
            filled_ += take;
            p += take;
            left -= take;
            if (filled_ < stride_) return;
            filled_ = 0;
            next_row(pending_.data());
        }
        while (left >= stride_) {
            next_row(p);
            p += stride_;
            left -= stride_;
        }
        // The inflater reuses its bytes after this call, and the start of the next row overwrites pending_.
        expander_.detach();
        if (left > 0) {
            std::memcpy(pending_.data(), p, left);
            filled_ = left;
        }
    }

    const std::optional<ImageError>& error() const { return error_; }

private:
    void next_row(const std::uint8_t* row) {
        // Bytes past the last row are the inflater's to refuse (the length check); they are never rows.
        if (error_ || row_ >= height_) return;
        pixels_.resize(pixels_.size() + row_out_);
        error_ = expander_.row(row, row_, std::size_t(row_) * stride_, pixels_.data());
        ++row_;
    }

    RowExpander& expander_;
    const std::uint32_t height_;
    const std::size_t stride_;
    PixelBytes& pixels_;
    const std::size_t row_out_;
    std::vector<std::uint8_t> pending_;
    std::size_t filled_ = 0;
    std::uint32_t row_ = 0;
    std::optional<ImageError> error_;
};

// Unfilters one image or pass held whole in `data` and writes its pixels.
std::optional<ImageError> png_expand_samples(std::span<const std::uint8_t> data, RowExpander& expander,
                                             std::uint32_t pass_width, std::uint32_t pass_height,
                                             const PassGeometry& geometry, std::uint8_t* out) {
    expander.start(pass_width, geometry);
    const std::size_t stride = expander.row_bytes() + 1;
    for (std::uint32_t j = 0; j < pass_height; ++j) {
        const std::size_t at = std::size_t(j) * stride;
        if (auto e = expander.row(data.data() + at, j, at, out)) return e;
    }
    return std::nullopt;
}

}  // namespace

std::uint32_t png_crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
    std::uint32_t c = ~crc;
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    while (n >= 8) {
        c ^= std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
        c = kCrc.t[7][c & 0xFF] ^ kCrc.t[6][(c >> 8) & 0xFF] ^ kCrc.t[5][(c >> 16) & 0xFF] ^ kCrc.t[4][c >> 24] ^
            kCrc.t[3][p[4]] ^ kCrc.t[2][p[5]] ^ kCrc.t[1][p[6]] ^ kCrc.t[0][p[7]];
        p += 8;
        n -= 8;
    }
    while (n-- > 0) c = kCrc.t[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
}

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

core::Result<PngHeader, ImageError> read_png_ihdr(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 8 || !std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin()))
        return ImageError{"invalid PNG signature", 0};
    if (bytes.size() < 12) return ImageError{"unexpected end of image data", 8};
    const core::ByteReader in(bytes);
    if (bytes.size() < 16 || in.u32(8) != 13 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
        return ImageError{"PNG must begin with a 13-byte IHDR chunk", 8};
    if (bytes.size() < 33) return ImageError{"truncated PNG IHDR chunk", 8};
    if (auto crc = check_png_chunk_crc(bytes, 12, 29)) return std::move(*crc);
    PngHeader header;
    header.width = in.u32(16);
    header.height = in.u32(20);
    if (header.width == 0 || header.height == 0) return ImageError{"PNG dimensions must be nonzero", 16};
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

namespace {

// What the chunk walk collects: the palette and transparency, and the IDAT bodies in order.
struct PngChunks {
    PngColors colors;
    std::vector<std::span<const std::uint8_t>> idat_parts;
    std::size_t idat_total = 0;
    bool transparency = false;  // a tRNS chunk
};

// Walks every chunk after the signature: CRCs, chunk order and the rules of each known chunk, up to an IEND
// that ends the file.
core::Result<PngChunks, ImageError> walk_png_chunks(std::span<const std::uint8_t> bytes, const PngHeader& header) {
    const std::size_t size = bytes.size();
    bool seen_ihdr = false, seen_idat = false, idat_closed = false, seen_plte = false, seen_trns = false;
    PngChunks chunks;
    PngColors& colors = chunks.colors;
    std::vector<std::span<const std::uint8_t>>& idat_parts = chunks.idat_parts;
    std::size_t& idat_total = chunks.idat_total;
    auto fail = [](std::string message, std::size_t offset) -> core::Result<PngChunks, ImageError> {
        return ImageError{std::move(message), offset};
    };

    const core::ByteReader in(bytes);
    std::size_t t = 8;
    for (;;) {
        if (t >= size) return fail("PNG omits IEND", t);
        if (size - t < 4) return fail("unexpected end of image data", t);
        const std::uint64_t length = in.u32(t);
        const std::uint64_t end = std::uint64_t(t) + 8 + length;
        if (end >= 0xFFFFFFFCu) return fail("PNG chunk length overflow", t);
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
            idat_parts.push_back(body);
            seen_idat = true;
        } else if (name == "PLTE") {
            if (after_idat || !seen_ihdr || seen_plte) return fail("duplicate or misplaced PLTE", at);
            if (header.color_type == 0 || header.color_type == 4) return fail("PLTE is prohibited for grayscale PNGs", at);
            if (length < 3 || length > 768 || length % 3 != 0) return fail("invalid PNG palette length", at);
            if (header.color_type == 3 && length / 3 > (1u << header.bit_depth))
                return fail("PNG palette exceeds indexed bit depth", at);
            colors.palette.assign(body.begin(), body.end());
            seen_plte = true;
        } else if (name == "tRNS") {
            if (after_idat || !seen_ihdr || seen_trns) return fail("duplicate or misplaced tRNS", at);
            switch (header.color_type) {
                case 0:
                    if (length != 2) return fail("invalid tRNS length", at);
                    colors.gray_key = core::ByteReader(body).u16(0);
                    break;
                case 2:
                    if (length != 6) return fail("invalid tRNS length", at);
                    {
                        const core::ByteReader key(body);
                        colors.rgb_key = std::array<std::uint16_t, 3>{key.u16(0), key.u16(2), key.u16(4)};
                    }
                    break;
                case 3:
                    if (!seen_plte) return fail("indexed tRNS precedes PLTE", at);
                    if (length < 1 || length > colors.palette.size() / 3) return fail("invalid indexed tRNS length", at);
                    colors.alphas.assign(body.begin(), body.end());
                    break;
                default: return fail("tRNS is prohibited for PNGs with an alpha channel", at);
            }
            seen_trns = true;
        } else if (name == "IEND") {
            if (!seen_ihdr || !seen_idat || length != 0) return fail("invalid or misplaced IEND", at);
            if (end + 4 != size) return fail("trailing bytes after PNG IEND", std::size_t(end) + 4);
            break;
        } else if (type[0] >= 'A' && type[0] <= 'Z') {
            return fail("unsupported critical PNG chunk " + std::string(name), at);
        }
        t = std::size_t(end) + 4;
    }
    chunks.transparency = seen_trns;
    return chunks;
}

}  // namespace

core::Result<PngStream, ImageError> read_png_stream(std::span<const std::uint8_t> bytes) {
    QW_TRY_ASSIGN(const PngHeader header, read_png_ihdr(bytes));
    QW_TRY_ASSIGN(PngChunks chunks, walk_png_chunks(bytes, header));
    PngStream stream;
    stream.header = header;
    stream.palette = std::move(chunks.colors.palette);
    stream.transparency = chunks.transparency;
    stream.zlib.reserve(chunks.idat_total);
    for (const auto& part : chunks.idat_parts) stream.zlib.insert(stream.zlib.end(), part.begin(), part.end());
    return stream;
}

core::Result<DecodedImage, ImageError> decode_png(std::span<const std::uint8_t> bytes) {
    QW_TRY_ASSIGN(const PngHeader header, read_png_ihdr(bytes));
    QW_TRY_ASSIGN(PngChunks chunks, walk_png_chunks(bytes, header));
    const PngColors& colors = chunks.colors;
    const std::vector<std::span<const std::uint8_t>>& idat_parts = chunks.idat_parts;
    const std::size_t idat_total = chunks.idat_total;

    // Expected inflated length: the whole image, or the sum of the non-empty Adam7 passes.
    std::uint64_t expected = 0;
    if (header.interlace == 0) {
        QW_TRY_ASSIGN(expected, png_filtered_length(header.bit_depth, header.color_type, header.width, header.height));
    } else {
        for (const PassGeometry& g : kAdam7) {
            const std::uint32_t pw = pass_extent(header.width, g.first_column, g.column_step);
            const std::uint32_t ph = pass_extent(header.height, g.first_row, g.row_step);
            if (pw == 0 || ph == 0) continue;
            QW_TRY_ASSIGN(const std::uint64_t pass, png_filtered_length(header.bit_depth, header.color_type, pw, ph));
            expected += pass;
        }
        if (expected > kMaxPngFilteredBytes) return fail("PNG filtered data exceeds the image limit", 0);
    }

    std::vector<std::uint8_t> joined;
    std::span<const std::uint8_t> zdata;
    if (idat_parts.size() == 1) {
        zdata = idat_parts.front();
    } else {
        joined.reserve(idat_total);
        for (const auto& part : idat_parts) joined.insert(joined.end(), part.begin(), part.end());
        zdata = joined;
    }
    DecodedImage image;
    image.width = header.width;
    image.height = header.height;
    image.source_layout = png_color_type_layout(header.color_type);
    const std::size_t output_size = std::size_t(header.width) * header.height * 4;  // at most 1 GiB
    RowExpander expander(header, colors, core::codec_paths() == core::CodecPaths::Fast);

    if (header.interlace == 0) {
        // Rows are unfiltered as the inflater hands them out, so the filtered data never exists whole. The
        // failures keep their order: any inflate failure, then a wrong length, then the first bad row.
        image.pixels.reserve(output_size);
        expander.start(header.width, kWhole);
        RowSink rows(expander, header.height, image.pixels);
        auto inflated = flate::zlib_inflate_to(zdata, std::size_t(expected), rows);
        if (!inflated.ok()) return fail("invalid PNG zlib stream: " + inflated.error().message(), 0);
        if (inflated.value() != expected) return fail("PNG decompressed data has an unexpected length", 0);
        if (rows.error()) return std::move(*rows.error());
        return image;
    }

    auto inflated = flate::zlib_inflate(zdata, std::size_t(expected));
    if (!inflated.ok()) return fail("invalid PNG zlib stream: " + inflated.error().message(), 0);
    std::vector<std::uint8_t> filtered = std::move(inflated).value();
    std::vector<std::uint8_t>().swap(joined);
    if (filtered.size() != expected) return fail("PNG decompressed data has an unexpected length", 0);
    image.pixels.assign(output_size, 0);
    const std::span<const std::uint8_t> all(filtered);
    {
        std::size_t pos = 0;
        for (const PassGeometry& g : kAdam7) {
            const std::uint32_t pw = pass_extent(header.width, g.first_column, g.column_step);
            const std::uint32_t ph = pass_extent(header.height, g.first_row, g.row_step);
            if (pw == 0 || ph == 0) continue;
            QW_TRY_ASSIGN(const std::uint64_t pass, png_filtered_length(header.bit_depth, header.color_type, pw, ph));
            if (auto e = png_expand_samples(all.subspan(pos, std::size_t(pass)), expander, pw, ph, g,
                                            image.pixels.data()))
                return std::move(*e);
            pos += std::size_t(pass);
        }
    }
    return image;
}

}  // namespace quirewell::image
