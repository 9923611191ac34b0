/*
 * Shrinks or enlarges a grey image to a fixed size in two separable passes with triangle-filter
 * weights. The weight lists for both axes are computed first; the output is then built row by row,
 * pulling source rows on demand through a window of rows already narrowed to the output width. The
 * window relies on each weight list naming consecutive source indices, in ascending order, that
 * never move back from one output row to the next.
 */
#include "image/preview.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace quirewell::image {

std::vector<std::vector<std::pair<std::uint32_t, double>>> linear_resample_weights(std::uint32_t source,
                                                                                   std::uint32_t target) {
    std::vector<std::vector<std::pair<std::uint32_t, double>>> all(target);
    const double scale = double(source) / double(target);
    const double support = std::max(scale, 1.0);
    const std::int64_t last = std::int64_t(source) - 1;
    for (std::uint32_t j = 0; j < target; ++j) {
        auto& entries = all[j];
        // Pixel centres lie at half positions, hence the two 0.5 shifts. Going from 480 to 240,
        // scale and support are 2 and sample 0 has centre 0.5, so it reads -1 to 2 with weights
        // 0.25, 0.75, 0.75, 0.25.
        const double centre = (double(j) + 0.5) * scale - 0.5;
        const auto first = std::int64_t(std::ceil(centre - support));
        const auto end = std::int64_t(std::floor(centre + support));
        double total = 0.0;
        for (std::int64_t i = first; i <= end; ++i) {
            const double w = std::max(0.0, 1.0 - std::abs(centre - double(i)) / support);
            if (w == 0.0) continue;
            const auto index = std::uint32_t(std::clamp<std::int64_t>(i, 0, last));
            // Positions beyond an edge clamp to the same index and merge into one entry, which
            // keeps indices distinct. In the 480 to 240 case, -1 and 0 merge, giving 0.5, 0.375
            // and 0.125 after division by the total of 2.
            if (!entries.empty() && entries.back().first == index) {
                entries.back().second += w;
            } else {
                entries.emplace_back(index, w);
            }
            total += w;
        }
        // Keeps the division below from dividing by zero and leaves at least one entry per sample,
        // which callers need when they take front().
        if (total == 0.0) {
            const auto index = std::uint32_t(std::clamp<std::int64_t>(std::int64_t(std::round(centre)), 0, last));
            entries.assign(1, {index, 1.0});
            continue;
        }
        for (auto& entry : entries) entry.second /= total;
    }
    return all;
}

GrayImage gray_preview_320x240(const GrayImage& image) {
    GrayImage out;
    out.width = kPreviewWidth;
    out.height = kPreviewHeight;
    // A sample count that disagrees with the dimensions is treated like an empty image, so the
    // indexing below stays inside the buffer.
    if (image.width == 0 || image.height == 0 ||
        image.samples.size() != std::size_t(image.width) * image.height) {
        return out;
    }
    if (image.width == kPreviewWidth && image.height == kPreviewHeight) return image;
    const auto columns = linear_resample_weights(image.width, kPreviewWidth);
    const auto rows = linear_resample_weights(image.height, kPreviewHeight);
    // Rows first: each source row becomes 240 doubles. The rows an output row needs move down monotonically,
    // so only a window of them is kept; the values are the same as resampling every row up front.
    std::deque<std::pair<std::uint32_t, std::vector<double>>> window;
    auto narrow_row = [&](std::uint32_t index) -> const std::vector<double>& {
        // The window holds consecutive source rows, so the row is found by its distance from the first one.
        if (!window.empty() && index >= window.front().first && index - window.front().first < window.size()) {
            return window[index - window.front().first].second;
        }
        std::vector<double> row(kPreviewWidth);
        const std::uint8_t* src = image.samples.data() + std::size_t(index) * image.width;
        for (std::size_t x = 0; x < kPreviewWidth; ++x) {
            double acc = 0.0;
            for (const auto& [column, weight] : columns[x]) acc += weight * src[column];
            row[x] = acc;
        }
        // Appending to a deque leaves references to its other elements valid. Rows must arrive in
        // index order, or the lookup by distance would return the wrong one.
        window.emplace_back(index, std::move(row));
        return window.back().second;
    };
    out.samples.resize(std::size_t(kPreviewWidth) * kPreviewHeight);
    std::vector<double> acc(kPreviewWidth);
    for (std::size_t y = 0; y < kPreviewHeight; ++y) {
        // Later output rows start no higher than this one, so rows above `lowest` can be dropped.
        // At 3200 source rows the support is 10 and about 20 rows stay in memory.
        const std::uint32_t lowest = rows[y].front().first;
        while (!window.empty() && window.front().first < lowest) window.pop_front();
        std::fill(acc.begin(), acc.end(), 0.0);
        for (const auto& [index, weight] : rows[y]) {
            const std::vector<double>& row = narrow_row(index);
            for (std::size_t x = 0; x < kPreviewWidth; ++x) acc[x] += weight * row[x];
        }
        for (std::size_t x = 0; x < kPreviewWidth; ++x) {
            // Rounding happens once, after both passes; the clamp comes before the cast because
            // converting an out-of-range double is undefined.
            const double r = std::round(acc[x]);
            out.samples[y * kPreviewWidth + x] = r <= 0.0 ? 0 : r >= 255.0 ? 255 : std::uint8_t(r);
        }
    }
    return out;
}

}  // namespace quirewell::image
