#include "image/blur.h"

#include <algorithm>
#include <cmath>

#include "image/blur_limits.h"

namespace quirewell::image {
namespace {

constexpr double kBoxFactor = 1.8799712059732503;  // 3 sqrt(2 pi) / 4

bool blurrable(const PixelBuffer& image, float sigma) {
    return std::isfinite(sigma) && sigma > 0.0f && image.width != 0 && image.height != 0 &&
           image.data.size() == std::size_t(image.width) * image.height * 4;
}

// The enlarged canvas of the box blurs: 3 ceil(d / 2) pixels on every side.
bool canvas_fits(const PixelBuffer& image, std::uint64_t d) {
    const std::uint64_t margin = 6 * ((d + 1) / 2);
    const std::uint64_t w = std::uint64_t(image.width) + margin;
    const std::uint64_t h = std::uint64_t(image.height) + margin;
    return w <= kMaxBlurCanvasPixels && h <= kMaxBlurCanvasPixels && w * h <= kMaxBlurCanvasPixels;
}

// Blurs one plane (stride `step` between samples of a row, `pitch` between rows) in place: rows, then columns.
// Only the image area is kept after each pass; zeros outside it are what the enlarged canvas holds, so the
// centre comes out the same as blurring the whole canvas.
void blur_plane(std::uint8_t* plane, std::size_t width, std::size_t height, std::size_t step, std::size_t pitch,
                const TripleBox& box, std::vector<std::uint8_t>& line, std::vector<std::uint8_t>& out,
                std::vector<std::uint64_t>& scratch) {
    const std::size_t r = std::size_t(box.radius);
    line.resize(std::max(width, height));
    out.resize(std::max(width, height) + 2 * r);
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) line[x] = plane[y * pitch + x * step];
        triple_box_blur_line(std::span(line.data(), width), box, std::span(out.data(), width + 2 * r), scratch);
        for (std::size_t x = 0; x < width; ++x) plane[y * pitch + x * step] = out[r + x];
    }
    for (std::size_t x = 0; x < width; ++x) {
        for (std::size_t y = 0; y < height; ++y) line[y] = plane[y * pitch + x * step];
        triple_box_blur_line(std::span(line.data(), height), box, std::span(out.data(), height + 2 * r), scratch);
        for (std::size_t y = 0; y < height; ++y) plane[y * pitch + x * step] = out[r + y];
    }
}

std::uint8_t round_clamp(double v) {
    const double r = std::round(v);  // half away from zero
    return r <= 0.0 ? 0 : r >= 255.0 ? 255 : std::uint8_t(r);
}

}  // namespace

std::uint64_t box_size_for_sigma(float sigma) {
    const double d = std::floor(double(sigma) * kBoxFactor + 0.5);
    return d <= 0.0 ? 0 : d >= 1e18 ? std::uint64_t(1e18) : std::uint64_t(d);
}

TripleBox triple_box(std::uint64_t d) {
    TripleBox box;
    box.d = d;
    if (d % 2 == 1) {
        box.widths = {d, d, d};
        box.radius = 3 * (d - 1) / 2;
        box.divisor = d * d * d;
    } else {
        box.widths = {d, d, d + 1};
        box.radius = (3 * d - 2) / 2;
        box.divisor = d * d * (d + 1);
    }
    box.reciprocal = std::uint64_t(std::llround(4294967296.0 / double(box.divisor)));
    return box;
}

void triple_box_blur_line(std::span<const std::uint8_t> line, const TripleBox& box, std::span<std::uint8_t> out,
                          std::vector<std::uint64_t>& scratch) {
    // Three full convolutions with the boxes, by running sums: stage k has length n + (w1 - 1) + ... + (wk - 1).
    // The combined kernel is symmetric, so output position radius + i is centred on input i.
    const std::size_t n = line.size();
    const std::size_t total = n + 2 * std::size_t(box.radius);
    scratch.assign(2 * total, 0);
    std::uint64_t* a = scratch.data();
    std::uint64_t* b = scratch.data() + total;
    for (std::size_t i = 0; i < n; ++i) a[i] = line[i];
    std::size_t length = n;
    for (int stage = 0; stage < 3; ++stage) {
        const std::size_t w = std::size_t(box.widths[std::size_t(stage)]);
        const std::size_t next = length + w - 1;
        std::uint64_t sum = 0;
        for (std::size_t m = 0; m < next; ++m) {
            if (m < length) sum += a[m];
            if (m >= w && m - w < length) sum -= a[m - w];
            b[m] = sum;
        }
        std::swap(a, b);
        length = next;
    }
    for (std::size_t m = 0; m < total; ++m) {
        const std::uint64_t v = (a[m] * box.reciprocal + (std::uint64_t(1) << 31)) >> 32;
        out[m] = std::uint8_t(std::min<std::uint64_t>(v, 255));
    }
}

PixelBuffer box_blur_rgba(PixelBuffer image, float sigma) {
    if (!blurrable(image, sigma)) return image;
    const std::uint64_t d = box_size_for_sigma(sigma);
    if (d <= 1 || !canvas_fits(image, d)) return image;
    const TripleBox box = triple_box(d);
    std::vector<std::uint8_t> line;
    std::vector<std::uint8_t> out;
    std::vector<std::uint64_t> scratch;
    for (std::size_t channel = 0; channel < 4; ++channel) {
        blur_plane(image.data.data() + channel, image.width, image.height, 4, std::size_t(image.width) * 4, box, line,
                   out, scratch);
    }
    return image;
}

PixelBuffer box_blur_rgba_premultiplied(PixelBuffer image, float sigma) {
    if (!blurrable(image, sigma)) return image;
    const std::uint64_t d = box_size_for_sigma(sigma);
    // The same canvas cap as box_blur_rgba bounds the line and ring buffers.
    if (d <= 1 || !canvas_fits(image, d)) return image;
    const std::size_t pixels = std::size_t(image.width) * image.height;
    std::size_t brightest = 0;
    for (std::size_t p = 1; p < pixels; ++p) {
        if (image.data[4 * p + 3] > image.data[4 * brightest + 3]) brightest = p;
    }
    const int alpha = image.data[4 * brightest + 3];
    if (alpha == 0) return image;
    int colour[3];
    for (int c = 0; c < 3; ++c) colour[c] = std::min(255, (image.data[4 * brightest + std::size_t(c)] * 255 + alpha / 2) / alpha);
    std::vector<std::uint8_t> plane(pixels);
    for (std::size_t p = 0; p < pixels; ++p) plane[p] = image.data[4 * p + 3];
    std::vector<std::uint8_t> line;
    std::vector<std::uint8_t> out;
    std::vector<std::uint64_t> scratch;
    blur_plane(plane.data(), image.width, image.height, 1, image.width, triple_box(d), line, out, scratch);
    for (std::size_t p = 0; p < pixels; ++p) {
        const int a = plane[p];
        for (int c = 0; c < 3; ++c) image.data[4 * p + std::size_t(c)] = std::uint8_t((colour[c] * a + 127) / 255);
        image.data[4 * p + 3] = std::uint8_t(a);
    }
    return image;
}

PixelBuffer gaussian_blur_rgba(PixelBuffer image, float sigma) {
    if (!blurrable(image, sigma)) return image;
    const float two_sigma = 2.0f * sigma;  // the radius is pinned to single precision
    const float radius_f = std::ceil(two_sigma);
    if (!(radius_f <= float(kMaxGaussianRadius))) return image;
    const std::int64_t r = std::max<std::int64_t>(1, std::int64_t(radius_f));
    std::vector<double> weights(std::size_t(2 * r + 1));
    const double variance2 = 2.0 * double(sigma) * double(sigma);
    double sum = 0.0;
    for (std::int64_t i = -r; i <= r; ++i) {
        const double w = std::exp(-double(i * i) / variance2);
        weights[std::size_t(i + r)] = w;
        sum += w;
    }
    for (double& w : weights) w /= sum;

    const std::int64_t width = image.width;
    const std::int64_t height = image.height;
    const std::size_t row_values = std::size_t(width) * 4;
    // The vertical pass of output row y reads the horizontal results of rows y - r .. y + r (clamped), a
    // contiguous range of at most min(2r + 1, height) rows, so only that many are kept, in a ring indexed by
    // row modulo its size; each row is filtered once, when first needed, and is never needed again once evicted.
    const std::int64_t ring_rows = std::min<std::int64_t>(2 * r + 1, height);
    std::vector<double> ring(std::size_t(ring_rows) * row_values);
    std::vector<std::int64_t> ring_owner(std::size_t(ring_rows), -1);
    auto horizontal_row = [&](std::int64_t sy) -> const double* {
        double* dst = ring.data() + std::size_t(sy % ring_rows) * row_values;
        std::int64_t& owner = ring_owner[std::size_t(sy % ring_rows)];
        if (owner == sy) return dst;
        owner = sy;
        const std::uint8_t* row = image.data.data() + std::size_t(sy) * row_values;
        for (std::int64_t x = 0; x < width; ++x) {
            double acc[4] = {0, 0, 0, 0};
            for (std::int64_t i = -r; i <= r; ++i) {
                const std::int64_t sx = std::clamp<std::int64_t>(x + i, 0, width - 1);
                const double w = weights[std::size_t(i + r)];
                for (int c = 0; c < 4; ++c) acc[c] += w * row[sx * 4 + c];
            }
            for (int c = 0; c < 4; ++c) dst[x * 4 + c] = acc[c];
        }
        return dst;
    };
    PixelBuffer out{std::vector<std::uint8_t>(image.data.size()), image.width, image.height};
    std::vector<double> column(row_values);
    for (std::int64_t y = 0; y < height; ++y) {
        std::fill(column.begin(), column.end(), 0.0);
        for (std::int64_t i = -r; i <= r; ++i) {
            const double* src = horizontal_row(std::clamp<std::int64_t>(y + i, 0, height - 1));
            const double w = weights[std::size_t(i + r)];
            for (std::size_t k = 0; k < row_values; ++k) column[k] += w * src[k];
        }
        std::uint8_t* dst = out.data.data() + std::size_t(y) * row_values;
        for (std::size_t k = 0; k < row_values; ++k) dst[k] = round_clamp(column[k]);
    }
    return out;
}

}  // namespace quirewell::image
