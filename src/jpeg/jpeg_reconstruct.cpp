// From dequantised coefficients to RGBA pixels: a double-precision inverse DCT per block into one sample plane
// per component (jpeg_kernels), bilinear resampling of every plane to the frame size and conversion to RGB.

#include <algorithm>
#include <cmath>

#include "jpeg/jpeg_decoder_internal.h"
#include "jpeg/jpeg_kernels.h"
#include "jpeg/limits.h"

namespace quirewell::jpeg {
namespace {

JpegError whole_image_error(const char* message) { return JpegError{message, 0}; }

struct Plane {
    PixelBytes owned;  // empty where the component already holds its samples; every sample is written
    std::uint8_t* samples = nullptr;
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

// The weights of one tap as sixteenths by plane index, zero weights dropped and equal indices merged.
struct TapWeights {
    std::uint32_t index[2] = {0, 0};
    int weight[2] = {0, 0};
    int count = 0;

    void add(std::uint32_t i, int w) {
        if (w == 0) return;
        for (int k = 0; k < count; ++k) {
            if (index[k] == i) {
                weight[k] += w;
                return;
            }
        }
        index[count] = i;
        weight[count++] = w;
    }
    bool operator==(const TapWeights& o) const {
        if (count != o.count) return false;
        for (int k = 0; k < count; ++k) {
            bool found = false;
            for (int j = 0; j < o.count; ++j) found = found || (o.index[j] == index[k] && o.weight[j] == weight[k]);
            if (!found) return false;
        }
        return true;
    }
};

// Samples one component along output rows. A component at full resolution samples its own pixels exactly; the
// others interpolate bilinearly between the nearest plane samples.
class Resampler {
public:
    Resampler(const Plane& plane, const JpegComponent& c, const JpegFrame& frame, const JpegKernels& kernels)
        : plane_(plane), kernels_(kernels) {
        full_ = c.h == frame.hmax && c.v == frame.vmax;
        if (full_) return;
        const std::uint64_t valid_x = (std::uint64_t(frame.width) * std::uint64_t(c.h) + std::uint64_t(frame.hmax) - 1) /
                                      std::uint64_t(frame.hmax);
        const std::uint64_t valid_y =
            (std::uint64_t(frame.height) * std::uint64_t(c.v) + std::uint64_t(frame.vmax) - 1) / std::uint64_t(frame.vmax);
        xs_ = taps_for(frame.width, valid_x, c.h, frame.hmax);
        ys_ = taps_for(frame.height, valid_y, c.v, frame.vmax);
        out_.resize(frame.width);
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
        if (!sixteenths_) return;
        // The integer sum is separable: blending the two plane rows first, column by column, and then the two
        // columns of each output gives the same whole number as the bilinear formula, so one rounding at the end
        // gives the same sample. `columns_` holds the blended row with one replicated sample at either end.
        valid_x_ = std::size_t(valid_x);
        columns_.resize(valid_x_ + 2);
        // Half the horizontal resolution: output 2k weighs plane samples k-1 and k by 4:12, output 2k+1 samples
        // k and k+1 by 12:4, indices clamped to the plane. When every tap has exactly those weights, a fixed
        // pattern over the padded row replaces the per-pixel taps.
        halves_ = c.h * 2 == frame.hmax;
        const auto clamp = [&](std::int64_t i) {
            return std::uint32_t(std::min<std::int64_t>(std::max<std::int64_t>(i, 0), std::int64_t(valid_x_) - 1));
        };
        for (std::size_t o = 0; o < xs_.size() && halves_; ++o) {
            const std::int64_t k = std::int64_t(o / 2);
            TapWeights expected;
            TapWeights actual;
            if (o % 2 == 0) {
                expected.add(clamp(k - 1), 4);
                expected.add(clamp(k), 12);
            } else {
                expected.add(clamp(k), 12);
                expected.add(clamp(k + 1), 4);
            }
            actual.add(xs_[o].i0, 16 - xs_[o].sixteenths);
            actual.add(xs_[o].i1, xs_[o].sixteenths);
            halves_ = expected == actual;
        }
    }

    // The samples of output row `y`, frame width bytes; valid until the next call.
    const std::uint8_t* row(std::size_t y) {
        if (full_) return plane_.samples + y * plane_.stride;
        const Tap& ty = ys_[y];
        const std::uint8_t* r0 = plane_.samples + std::size_t(ty.i0) * plane_.stride;
        const std::uint8_t* r1 = plane_.samples + std::size_t(ty.i1) * plane_.stride;
        std::uint8_t* out = out_.data();
        const std::size_t width = out_.size();
        if (sixteenths_) {
            const int wy = ty.sixteenths;
            std::uint16_t* col = columns_.data() + 1;
            kernels_.blend_rows(r0, r1, wy, col, valid_x_);
            col[-1] = col[0];
            col[valid_x_] = col[valid_x_ - 1];
            if (halves_) {
                kernels_.double_row(col, out, width);
                return out;
            }
            for (std::size_t x = 0; x < width; ++x) {
                const Tap& tx = xs_[x];
                const int wx = tx.sixteenths;
                out[x] = std::uint8_t(((16 - wx) * col[tx.i0] + wx * col[tx.i1] + 128) >> 8);
            }
            return out;
        }
        for (std::size_t x = 0; x < width; ++x) {
            const Tap& tx = xs_[x];
            const double top = (1.0 - tx.f) * r0[tx.i0] + tx.f * r0[tx.i1];
            const double bottom = (1.0 - tx.f) * r1[tx.i0] + tx.f * r1[tx.i1];
            out[x] = jpeg_clamp_round((1.0 - ty.f) * top + ty.f * bottom);
        }
        return out;
    }

private:
    const Plane& plane_;
    const JpegKernels& kernels_;
    bool full_ = false;
    bool sixteenths_ = false;
    bool halves_ = false;
    std::size_t valid_x_ = 0;
    std::vector<Tap> xs_;
    std::vector<Tap> ys_;
    std::vector<std::uint16_t> columns_;
    std::vector<std::uint8_t> out_;
};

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
    const JpegKernels& kernels = *d.kernels;
    std::vector<Plane> planes(frame.components.size());
    for (std::size_t i = 0; i < frame.components.size(); ++i) {
        const JpegComponent& c = frame.components[i];
        if (d.transform_while_decoding) {
            // Transformed during the scan. A component scanned alone decodes only the blocks inside its own
            // grid; the padding blocks that complete the last MCUs hold no coefficients, which transform to 128.
            Plane& plane = planes[i];
            plane.stride = std::size_t(c.stored_across) * 8;
            plane.samples = c.samples.get();
            if (!c.in_interleaved_scan) {
                for (std::size_t y = 0; y < std::size_t(c.stored_down) * 8; ++y) {
                    std::uint8_t* line = plane.samples + y * plane.stride;
                    if (y >= std::size_t(c.blocks_down) * 8) {
                        std::fill_n(line, plane.stride, 128);
                    } else {
                        std::fill(line + std::size_t(c.blocks_across) * 8, line + plane.stride, 128);
                    }
                }
            }
            continue;
        }
        const JpegQuantTable& q = d.quant_tables[std::size_t(c.tq)];
        if (!q.defined) return whole_image_error("component references an undefined quantization table");
        if (c.stored_across >= 0x20000000) return whole_image_error("JPEG component width overflow");
        if (c.stored_down > 0x1FFFFFFF) return whole_image_error("JPEG component height overflow");
        const std::uint64_t samples = std::uint64_t(c.stored_across) * 8 * std::uint64_t(c.stored_down) * 8;
        if (samples > kMaxPlaneSamples) return whole_image_error("JPEG component plane exceeds the image limit");
        Plane& plane = planes[i];
        plane.stride = std::size_t(c.stored_across) * 8;
        plane.owned.resize(std::size_t(samples));
        plane.samples = plane.owned.data();
        for (std::uint32_t by = 0; by < c.stored_down; ++by) {
            for (std::uint32_t bx = 0; bx < c.stored_across; ++bx) {
                const std::int32_t* block = c.coefficients.get() + (std::size_t(by) * c.stored_across + bx) * 64;
                kernels.inverse_dct(block, q.values.data(), plane.samples + std::size_t(by) * 8 * plane.stride + bx * 8,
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
    for (std::size_t i = 0; i < count; ++i) resamplers.emplace_back(planes[i], frame.components[i], frame, kernels);
    const std::size_t width = frame.width;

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
    const std::uint8_t* c[4] = {nullptr, nullptr, nullptr, nullptr};  // output row y of every component
    if (d.output == JpegOutput::ComponentSamples) {
        image.pixels.resize(std::size_t(pixels) * count);
        for (std::size_t y = 0; y < frame.height; ++y) {
            for (std::size_t i = 0; i < count; ++i) c[i] = resamplers[i].row(y);
            std::uint8_t* out = image.pixels.data() + y * width * count;
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint8_t* samples = c[i];
                for (std::size_t x = 0; x < width; ++x) out[x * count + i] = samples[x];
            }
        }
        return image;
    }
    image.pixels.resize(std::size_t(pixels) * 4);
    for (std::size_t y = 0; y < frame.height; ++y) {
        for (std::size_t i = 0; i < count; ++i) c[i] = resamplers[i].row(y);
        const std::uint8_t* c0 = c[0];
        const std::uint8_t* c1 = c[1];
        const std::uint8_t* c2 = c[2];
        const std::uint8_t* k = c[3];
        std::uint8_t* px = image.pixels.data() + y * width * 4;
        if (count == 1) {
            for (std::size_t x = 0; x < width; ++x, px += 4) {
                px[0] = px[1] = px[2] = c0[x];
                px[3] = 255;
            }
        } else if (count == 3 && convert) {
            kernels.ycc_to_rgba(c0, c1, c2, px, width);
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
            kernels.ycc_to_rgba(c0, c1, c2, px, width);
            for (std::size_t x = 0; x < width; ++x, px += 4) {
                px[0] = mul255(px[0], k[x]);
                px[1] = mul255(px[1], k[x]);
                px[2] = mul255(px[2], k[x]);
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

}  // namespace quirewell::jpeg
