// From dequantised coefficients to RGBA pixels: a double-precision inverse DCT per block into one sample plane
// per component, bilinear resampling of every plane to the frame size and conversion to RGB.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "jpeg_native/jpeg_decoder_internal.h"
#include "jpeg_native/limits.h"

namespace quirewell::jpeg_native {
namespace {

// cosines[x][u] = C(u) cos((2x + 1) u pi / 16), C(0) = 1/sqrt(2), C(u) = 1 otherwise.
struct CosineTable {
    double c[8][8];
};

const CosineTable& cosine_table() {
    static const CosineTable table = [] {
        CosineTable t{};
        for (int x = 0; x < 8; ++x) {
            for (int u = 0; u < 8; ++u) {
                const double scale = u == 0 ? 1.0 / std::sqrt(2.0) : 1.0;
                t.c[x][u] = scale * std::cos(double((2 * x + 1) * u) * std::numbers::pi / 16.0);
            }
        }
        return t;
    }();
    return table;
}

// Rounds half away from zero and clamps to 0..255: the same result as std::round followed by clamping, without
// the library call (the reconstruction rounds several times per pixel). Inside [0.5, 254.5) the truncation and
// the difference v - i are exact.
inline std::uint8_t clamp_round(double value) {
    if (!(value >= 0.5)) return 0;
    if (value >= 254.5) return 255;
    const int i = int(value);
    return std::uint8_t(i + (value - double(i) >= 0.5 ? 1 : 0));
}

// Inverse-transforms one dequantised block into an 8x8 area of `out` (row stride `stride`).
void inverse_dct(const std::int32_t* block, const std::array<std::uint16_t, 64>& q, std::uint8_t* out,
                 std::size_t stride) {
    bool ac_zero = true;
    for (int i = 1; i < 64 && ac_zero; ++i) ac_zero = block[i] == 0;
    if (ac_zero) {
        const std::uint8_t value = clamp_round(double(std::int64_t(block[0]) * q[0]) / 8.0 + 128.0);
        for (int y = 0; y < 8; ++y) std::fill_n(out + std::size_t(y) * stride, 8, value);
        return;
    }
    const CosineTable& cos = cosine_table();
    // Horizontal pass: rows[v][x] = sum over u of C(u) cos(..x..u) F(u, v) Q(u, v).
    // Zero coefficients add exactly nothing to a sum (the order of the other terms is kept), so the horizontal
    // pass visits only the non-zero ones and the vertical pass only the rows that have any.
    double rows[8][8];
    int live[8];
    int live_count = 0;
    for (int v = 0; v < 8; ++v) {
        double f[8];
        int us[8];
        int count = 0;
        for (int u = 0; u < 8; ++u) {
            const std::int32_t coefficient = block[v * 8 + u];
            if (coefficient == 0) continue;
            us[count] = u;
            f[count++] = double(std::int64_t(coefficient) * q[std::size_t(v * 8 + u)]);
        }
        if (count == 0) continue;
        live[live_count++] = v;
        for (int x = 0; x < 8; ++x) {
            double sum = 0.0;
            for (int i = 0; i < count; ++i) sum += cos.c[x][us[i]] * f[i];
            rows[v][x] = sum;
        }
    }
    for (int y = 0; y < 8; ++y) {
        double sums[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        for (int i = 0; i < live_count; ++i) {
            const int v = live[i];
            const double c = cos.c[y][v];
            for (int x = 0; x < 8; ++x) sums[x] += c * rows[v][x];
        }
        for (int x = 0; x < 8; ++x) out[std::size_t(y) * stride + std::size_t(x)] = clamp_round(0.25 * sums[x] + 128.0);
    }
}

JpegError whole_image_error(const char* message) { return JpegError{message, 0}; }

struct Plane {
    std::vector<std::uint8_t> samples;
    std::size_t stride = 0;
};

// Per output coordinate: the two neighbouring plane samples and the weight of the second one.
struct Tap {
    std::uint32_t i0 = 0;
    std::uint32_t i1 = 0;
    double f = 0.0;
    int sixteenths = 0;  // f x 16, when that is a whole number
};

std::vector<Tap> taps_for(std::uint32_t out_size, std::uint64_t valid, int factor, int max_factor) {
    std::vector<Tap> taps(out_size);
    const double last = double(valid - 1);
    for (std::uint32_t o = 0; o < out_size; ++o) {
        const double s = (double(o) + 0.5) * factor / max_factor - 0.5;
        double x0 = std::floor(s);
        x0 = std::min(std::max(x0, 0.0), last);
        const double x1 = std::min(x0 + 1.0, last);
        const double clamped = std::min(std::max(s, 0.0), last);
        taps[o] = Tap{std::uint32_t(x0), std::uint32_t(x1), clamped - x0};
    }
    return taps;
}

// Samples one component along output row `y` into `out` (frame width bytes). A component at full resolution
// samples its own pixels exactly; the others interpolate bilinearly between the nearest plane samples.
class Resampler {
public:
    Resampler(const Plane& plane, const JpegComponent& c, const JpegFrame& frame) : plane_(plane) {
        full_ = c.h == frame.hmax && c.v == frame.vmax;
        if (full_) return;
        const std::uint64_t valid_x = (std::uint64_t(frame.width) * std::uint64_t(c.h) + std::uint64_t(frame.hmax) - 1) /
                                      std::uint64_t(frame.hmax);
        const std::uint64_t valid_y =
            (std::uint64_t(frame.height) * std::uint64_t(c.v) + std::uint64_t(frame.vmax) - 1) / std::uint64_t(frame.vmax);
        xs_ = taps_for(frame.width, valid_x, c.h, frame.hmax);
        ys_ = taps_for(frame.height, valid_y, c.v, frame.vmax);
        // With weights that are multiples of 1/16 (sampling ratios 1/2 and 1/4) every product and sum of the
        // bilinear formula is exact in double precision, so integer arithmetic in sixteenths gives the same
        // result, rounding included.
        sixteenths_ = true;
        for (std::vector<Tap>* taps : {&xs_, &ys_}) {
            for (Tap& t : *taps) {
                sixteenths_ = sixteenths_ && t.f * 16.0 == std::floor(t.f * 16.0);
                t.sixteenths = int(t.f * 16.0);
            }
        }
    }

    void row(std::size_t y, std::size_t width, std::uint8_t* out) const {
        if (full_) {
            std::copy_n(plane_.samples.data() + y * plane_.stride, width, out);
            return;
        }
        const Tap& ty = ys_[y];
        const std::uint8_t* r0 = plane_.samples.data() + std::size_t(ty.i0) * plane_.stride;
        const std::uint8_t* r1 = plane_.samples.data() + std::size_t(ty.i1) * plane_.stride;
        if (sixteenths_) {
            const int wy = ty.sixteenths;
            for (std::size_t x = 0; x < width; ++x) {
                const Tap& tx = xs_[x];
                const int wx = tx.sixteenths;
                const int top = (16 - wx) * r0[tx.i0] + wx * r0[tx.i1];
                const int bottom = (16 - wx) * r1[tx.i0] + wx * r1[tx.i1];
                out[x] = std::uint8_t(((16 - wy) * top + wy * bottom + 128) >> 8);
            }
            return;
        }
        for (std::size_t x = 0; x < width; ++x) {
            const Tap& tx = xs_[x];
            const double top = (1.0 - tx.f) * r0[tx.i0] + tx.f * r0[tx.i1];
            const double bottom = (1.0 - tx.f) * r1[tx.i0] + tx.f * r1[tx.i1];
            out[x] = clamp_round((1.0 - ty.f) * top + ty.f * bottom);
        }
    }

private:
    const Plane& plane_;
    bool full_ = false;
    bool sixteenths_ = false;
    std::vector<Tap> xs_;
    std::vector<Tap> ys_;
};

// The YCbCr -> RGB terms, tabulated per sample value; evaluated in the same order as the formula, so the
// result is identical to computing them inline.
// R and B depend on two samples each and are tabulated whole (Y x Cr and Y x Cb, 64 KiB each); G keeps its
// terms per sample value. Every entry is the formula evaluated in double precision, so the tables change no
// result.
struct YccTables {
    std::uint8_t r[256][256];  // [Y][Cr]
    std::uint8_t b[256][256];  // [Y][Cb]
    double cb_g[256];
    double cr_g[256];
};

const YccTables& ycc_tables() {
    static const std::unique_ptr<const YccTables> tables = [] {
        auto t = std::make_unique<YccTables>();
        for (int i = 0; i < 256; ++i) {
            t->cb_g[i] = 0.344136 * double(i - 128);
            t->cr_g[i] = 0.714136 * double(i - 128);
        }
        for (int y = 0; y < 256; ++y) {
            for (int c = 0; c < 256; ++c) {
                t->r[y][c] = clamp_round(double(y) + 1.402 * double(c - 128));
                t->b[y][c] = clamp_round(double(y) + 1.772 * double(c - 128));
            }
        }
        return std::unique_ptr<const YccTables>(std::move(t));
    }();
    return *tables;
}

inline void ycc_to_rgb(const YccTables& t, int y, int cb, int cr, std::uint8_t* rgb) {
    rgb[0] = t.r[y][cr];
    rgb[1] = clamp_round(double(y) - t.cb_g[cb] - t.cr_g[cr]);
    rgb[2] = t.b[y][cb];
}

inline std::uint8_t mul255(int a, int b) { return std::uint8_t((a * b + 127) / 255); }

}  // namespace

core::Result<JpegImage, JpegError> reconstruct_jpeg_image(const JpegDecoder& d) {
    if (!d.frame) return whole_image_error("missing JPEG frame");
    const JpegFrame& frame = *d.frame;
    for (const JpegComponent& c : frame.components) {
        if (frame.progressive && c.approximation[0] == 0xFF) {
            return whole_image_error("progressive component omits its DC scan");
        }
        if (!frame.progressive && !c.in_sequential_scan) return whole_image_error("sequential component omits its scan");
    }
    std::vector<Plane> planes(frame.components.size());
    for (std::size_t i = 0; i < frame.components.size(); ++i) {
        const JpegComponent& c = frame.components[i];
        const JpegQuantTable& q = d.quant_tables[std::size_t(c.tq)];
        if (!q.defined) return whole_image_error("component references an undefined quantization table");
        if (c.stored_across >= 0x20000000) return whole_image_error("JPEG component width overflow");
        if (c.stored_down > 0x1FFFFFFF) return whole_image_error("JPEG component height overflow");
        const std::uint64_t samples = std::uint64_t(c.stored_across) * 8 * std::uint64_t(c.stored_down) * 8;
        if (samples > kMaxPlaneSamples) return whole_image_error("JPEG component plane exceeds the image limit");
        Plane& plane = planes[i];
        plane.stride = std::size_t(c.stored_across) * 8;
        plane.samples.resize(std::size_t(samples));
        for (std::uint32_t by = 0; by < c.stored_down; ++by) {
            for (std::uint32_t bx = 0; bx < c.stored_across; ++bx) {
                const std::int32_t* block = c.coefficients.get() + (std::size_t(by) * c.stored_across + bx) * 64;
                inverse_dct(block, q.values, plane.samples.data() + std::size_t(by) * 8 * plane.stride + bx * 8,
                            plane.stride);
            }
        }
    }
    const std::uint64_t pixels = std::uint64_t(frame.width) * frame.height;
    if (pixels >= 0x40000000 || pixels > kMaxDecodedPixels) return whole_image_error("JPEG output exceeds the image limit");

    JpegImage image;
    image.width = frame.width;
    image.height = frame.height;
    image.adobe_transform = d.adobe_transform;
    image.components = std::uint8_t(frame.components.size());

    const std::size_t count = frame.components.size();
    std::vector<Resampler> resamplers;
    resamplers.reserve(count);
    for (std::size_t i = 0; i < count; ++i) resamplers.emplace_back(planes[i], frame.components[i], frame);
    const std::size_t width = frame.width;
    std::vector<std::uint8_t> rows(width * count);  // one output row of every component
    const std::uint8_t* c0 = rows.data();
    const std::uint8_t* c1 = count > 1 ? rows.data() + width : nullptr;
    const std::uint8_t* c2 = count > 2 ? rows.data() + 2 * width : nullptr;
    const std::uint8_t* k = count > 3 ? rows.data() + 3 * width : nullptr;

    bool convert = false;  // three components: are they YCbCr?
    if (count == 3) {
        const bool rgb_ids =
            frame.components[0].id == 'R' && frame.components[1].id == 'G' && frame.components[2].id == 'B';
        if (!d.adobe_transform) {
            convert = d.jfif || !rgb_ids;
        } else {
            const std::uint8_t transform = *d.adobe_transform;
            convert = transform == 1 || d.jfif || (transform != 0 && !rgb_ids);
        }
    }
    if (d.output == JpegOutput::ComponentSamples) {
        image.pixels.resize(std::size_t(pixels) * count);
        for (std::size_t y = 0; y < frame.height; ++y) {
            for (std::size_t i = 0; i < count; ++i) resamplers[i].row(y, width, rows.data() + i * width);
            std::uint8_t* out = image.pixels.data() + y * width * count;
            for (std::size_t x = 0; x < width; ++x) {
                for (std::size_t i = 0; i < count; ++i) out[x * count + i] = rows[i * width + x];
            }
        }
        return image;
    }
    image.pixels.resize(std::size_t(pixels) * 4);
    const YccTables& t = ycc_tables();
    for (std::size_t y = 0; y < frame.height; ++y) {
        for (std::size_t i = 0; i < count; ++i) resamplers[i].row(y, width, rows.data() + i * width);
        std::uint8_t* px = image.pixels.data() + y * width * 4;
        if (count == 1) {
            for (std::size_t x = 0; x < width; ++x, px += 4) {
                px[0] = px[1] = px[2] = c0[x];
                px[3] = 255;
            }
        } else if (count == 3 && convert) {
            for (std::size_t x = 0; x < width; ++x, px += 4) {
                ycc_to_rgb(t, c0[x], c1[x], c2[x], px);
                px[3] = 255;
            }
        } else if (count == 3) {
            for (std::size_t x = 0; x < width; ++x, px += 4) {
                px[0] = c0[x];
                px[1] = c1[x];
                px[2] = c2[x];
                px[3] = 255;
            }
        } else if (!d.adobe_transform) {
            for (std::size_t x = 0; x < width; ++x, px += 4) {
                px[0] = std::uint8_t(255 - std::min(255, c0[x] + k[x]));
                px[1] = std::uint8_t(255 - std::min(255, c1[x] + k[x]));
                px[2] = std::uint8_t(255 - std::min(255, c2[x] + k[x]));
                px[3] = 255;
            }
        } else if (*d.adobe_transform == 2) {
            for (std::size_t x = 0; x < width; ++x, px += 4) {
                std::uint8_t rgb[3];
                ycc_to_rgb(t, c0[x], c1[x], c2[x], rgb);
                px[0] = mul255(rgb[0], k[x]);
                px[1] = mul255(rgb[1], k[x]);
                px[2] = mul255(rgb[2], k[x]);
                px[3] = 255;
            }
        } else {
            for (std::size_t x = 0; x < width; ++x, px += 4) {
                px[0] = mul255(c0[x], k[x]);
                px[1] = mul255(c1[x], k[x]);
                px[2] = mul255(c2[x], k[x]);
                px[3] = 255;
            }
        }
    }
    return image;
}

}  // namespace quirewell::jpeg_native
