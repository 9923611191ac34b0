/*
 * Measures rendered pages in two independent ways. The contrast path decodes a file to RGBA, turns
 * the pixels with nonzero alpha into linear luminances and picks a background and an ink level by
 * rank from one list that it reorders in place. The sparse-page path decodes two files to grey,
 * brings both to the preview size, and compares ink shares and a coarse grid of occupied cells in
 * the header. Unreadable or undecodable files come back as error strings, while images that cannot
 * be judged still give a result whose verdict says so.
 */
#include "image/visual_audits.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "core/regular_file.h"
#include "image/image.h"
#include "image/limits.h"

namespace quirewell::image {
namespace {

constexpr std::uint8_t kInkGrey = 245;          // grey below this is ink
// Close to, but not the same as, the area of the header cells: 320 rows in 16 grid rows make 20
// each, so three grid rows cover 60 pixel rows, against 58 here.
constexpr std::uint32_t kHeaderRows = 58;       // the header band of a 240 x 320 preview
constexpr std::size_t kGridRows = 16;
constexpr std::size_t kGridColumns = 12;
// 3 x 12. The grid is stored row by row from the top, so the header cells are simply its first 36
// flags.
constexpr std::size_t kHeaderCells = 36;        // the top three grid rows
// Works together with a minimum share of 0.0001 of the opaque pixels; below 320,000 opaque pixels
// this count is the stricter of the two.
constexpr std::uint64_t kMinInkPixels = 32;

// Built once, on the first call; initialisation of a local static is thread-safe, and the table is
// only read afterwards. Channels 0 to 10 fall on the linear segment (10 / 255 is about 0.0392) and
// 11 upwards on the power curve.
const std::array<double, 256>& linear_channel_table() {
    static const std::array<double, 256> table = [] {
        std::array<double, 256> out{};
        for (int c = 0; c < 256; ++c) {
            const double s = c / 255.0;
            out[c] = s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        }
        return out;
    }();
    return table;
}

// (count - 1) x fraction rounded half away from zero, clamped to the 32-bit range and to the last index.
std::size_t percentile_index(std::uint64_t count, double fraction) {
    // `count` must be at least 1, since count - 1 would wrap at zero; callers return early before
    // that can happen. For 100 values and 0.98 the position is 97.02, so index 97.
    double at = std::round(static_cast<double>(count - 1) * fraction);
    at = std::clamp(at, 0.0, 4294967295.0);
    return static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(at), count - 1));
}

// to_chars ignores the locale, so the decimal separator is a point everywhere. The text "nan"
// stands in if the value does not fit the buffer.
std::string two_decimals(double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    return ec == std::errc() ? std::string(buffer, end) : std::string("nan");
}

// Puts the caller's prefix before the reader's own message, so each audit keeps its wording while
// sharing the size limit.
core::Result<std::vector<std::uint8_t>, std::string> read_preview_file(std::string_view path,
                                                                       std::string_view open_message) {
    auto bytes = core::read_regular_file(path, kMaxPreviewFileBytes);
    if (!bytes) return std::string(open_message) + bytes.error().message;
    return std::move(bytes.value());
}

// Counts from the top row down. The caller must have checked that the samples match the dimensions
// and that `rows` is at most the height, because the end iterator is computed without a check.
std::uint64_t ink_pixels(const GrayImage& image, std::uint32_t rows) {
    const auto end = image.samples.begin() + std::ptrdiff_t(std::size_t(rows) * image.width);
    return static_cast<std::uint64_t>(
        std::count_if(image.samples.begin(), end, [](std::uint8_t grey) { return grey < kInkGrey; }));
}

double ratio(std::uint64_t part, std::uint64_t whole) {
    return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

// Grid edges along one axis: [floor(i x size / parts), max(floor((i + 1) x size / parts), start + 1)), cut at size.
std::pair<std::uint64_t, std::uint64_t> cell_span(std::uint64_t i, std::uint64_t size, std::uint64_t parts) {
    // For a nonzero size and i below `parts`, each span holds at least one pixel. An axis shorter
    // than the grid makes neighbours share pixels: with size 5 and 16 parts, cells 0 and 1 both
    // cover [0, 1).
    const std::uint64_t start = i * size / parts;
    const std::uint64_t end = std::min(std::max((i + 1) * size / parts, start + 1), size);
    return {start, std::max(start, end)};
}

}  // namespace

// The three weights add up to 1, so black gives 0 and white gives 1, up to floating-point
// rounding.
double relative_luminance(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    const auto& linear = linear_channel_table();
    return 0.2126 * linear[red] + 0.7152 * linear[green] + 0.0722 * linear[blue];
}

ContrastEstimate estimate_contrast_of_pixels(std::uint32_t width, std::uint32_t height,
                                             std::span<const std::uint8_t> rgba) {
    ContrastEstimate out;
    out.width = width;
    out.height = height;
    std::vector<double> luminances;
    luminances.reserve(std::size_t(width) * height);
    // The loop is bounded by the buffer, not by width x height, and a trailing group of fewer than
    // four bytes is ignored. Partly transparent pixels count with their stored colour, unblended.
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        if (rgba[i + 3] == 0) continue;
        luminances.push_back(relative_luminance(rgba[i], rgba[i + 1], rgba[i + 2]));
    }
    const std::uint64_t n = luminances.size();
    out.opaque_pixel_count = n;
    // Must come before the percentile lookup, which needs at least one value.
    if (n == 0) {
        out.verdict = "manual_needed";
        out.confidence = "low";
        out.message = "Render preview PNG has no opaque pixels; contrast could not be estimated.";
        return out;
    }
    // Selection instead of sorting: the value at a rank is the same as in the sorted list, and the ink values
    // are partitioned to the front of the same list, so no second list is made.
    const std::size_t background_at = percentile_index(n, 0.98);
    std::nth_element(luminances.begin(), luminances.begin() + std::ptrdiff_t(background_at), luminances.end());
    const double background = luminances[background_at];
    out.background_luminance = background;
    // Ink has to be darker than the background by a margin: 0.02 when it is very light (1.0 gives
    // 0.98), otherwise 0.05 (0.5 gives 0.45). A background below 0.05 puts the threshold under
    // zero, so no pixel counts as ink and the verdict is "manual_needed".
    const double threshold = background + (background > 0.9 ? -0.02 : -0.05);
    const auto ink_end =
        std::partition(luminances.begin(), luminances.end(), [threshold](double l) { return l < threshold; });
    const std::uint64_t k = static_cast<std::uint64_t>(ink_end - luminances.begin());
    out.ink_pixel_count = k;
    // The background stays reported here, while the foreground and the ratio remain unset, so
    // readers must test those optionals.
    if (k < kMinInkPixels || static_cast<double>(k) / static_cast<double>(n) < 0.0001) {
        out.verdict = "manual_needed";
        out.confidence = "low";
        out.message = "Insufficient foreground signal in render preview PNG for contrast estimation.";
        return out;
    }
    const std::size_t foreground_at = percentile_index(k, 0.05);
    // The range stops at ink_end, so the rank is taken among ink values only. With 1000 ink
    // pixels, 49.95 rounds to index 50.
    std::nth_element(luminances.begin(), luminances.begin() + std::ptrdiff_t(foreground_at), ink_end);
    const double foreground = luminances[foreground_at];
    // The 0.05 added to both levels keeps the divisor above zero and limits the ratio to about 21
    // for black on white. A background of 1.0 with ink at 0.1 gives 1.05 / 0.15 = 7.
    const double contrast = (std::max(background, foreground) + 0.05) / (std::min(background, foreground) + 0.05);
    out.foreground_luminance = foreground;
    out.estimated_contrast_ratio = contrast;
    out.confidence = "medium";
    // The unrounded ratio decides; two_decimals affects only the message.
    if (contrast >= 4.5) {
        out.verdict = "pass";
        out.message = "Render-based contrast seed estimate is " + two_decimals(contrast) + ":1 (>= 4.5:1).";
    } else {
        out.verdict = "warn";
        out.message = "Render-based contrast seed estimate is " + two_decimals(contrast) +
                      ":1 (< 4.5:1); manual confirmation required.";
    }
    return out;
}

// Only reading and decoding can fail. A decoded image with too little ink is still a success,
// carrying the verdict "manual_needed".
core::Result<ContrastEstimate, std::string> estimate_render_contrast(std::string_view path) {
    auto bytes = read_preview_file(path, "failed to open render preview PNG: ");
    if (!bytes) return std::move(bytes.error());
    auto decoded = decode_image(bytes.value());
    if (!decoded) return "failed to decode render preview image: " + decoded.error().display();
    bytes.value() = {};  // the file's bytes are not needed beside the pixels
    const DecodedImage& image = decoded.value();
    return estimate_contrast_of_pixels(image.width, image.height, image.pixels);
}

core::Result<GrayImage, std::string> load_gray_preview(std::string_view path) {
    auto bytes = read_preview_file(path, "failed to open preview PNG: ");
    if (!bytes) return std::move(bytes.error());
    auto decoded = decode_image(bytes.value());
    if (!decoded) return "failed to decode preview image: " + decoded.error().display();
    const DecodedImage& image = decoded.value();
    // The measurements are not defined for an image without pixels, so it is refused like an undecodable one.
    if (image.width == 0 || image.height == 0) return std::string("failed to decode preview image: image has no pixels");
    GrayImage grey;
    grey.width = image.width;
    grey.height = image.height;
    const std::size_t count = std::size_t(image.width) * image.height;
    grey.samples.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = image.pixels.data() + 4 * i;
        // The weights sum to 1000 and the 500 rounds to nearest, so white stays 255 and pure red
        // becomes 76745 / 1000 = 76. These weights apply to the stored channel values, not to
        // linear light, so grey levels and relative luminances are not interchangeable.
        grey.samples[i] = static_cast<std::uint8_t>((299u * p[0] + 587u * p[1] + 114u * p[2] + 500u) / 1000u);
    }
    return grey;
}

std::vector<bool> ink_cell_grid(const GrayImage& preview) {
    std::vector<bool> cells;
    if (preview.width == 0 || preview.height == 0 ||
        preview.samples.size() != std::size_t(preview.width) * preview.height) {
        return cells;
    }
    cells.reserve(kGridRows * kGridColumns);
    for (std::uint64_t r = 0; r < kGridRows; ++r) {
        const auto [top, bottom] = cell_span(r, preview.height, kGridRows);
        for (std::uint64_t c = 0; c < kGridColumns; ++c) {
            const auto [left, right] = cell_span(c, preview.width, kGridColumns);
            const std::uint64_t pixels = (bottom - top) * (right - left);
            std::uint64_t ink = 0;
            for (std::uint64_t y = top; y < bottom; ++y) {
                const std::uint8_t* row = preview.samples.data() + y * preview.width;
                for (std::uint64_t x = left; x < right; ++x) ink += row[x] < kInkGrey ? 1 : 0;
            }
            // At 240 x 320 a cell is 20 x 20 pixels, so four ink pixels out of 400 reach the 1 %
            // limit and three do not.
            cells.push_back(pixels > 0 && static_cast<double>(ink) / static_cast<double>(pixels) >= 0.01);
        }
    }
    return cells;
}

SparsePagePair compare_sparse_page_previews(const GrayImage& source_in, const GrayImage& render_in) {
    // Both previews must share one size so that equal cell indices cover the same part of the
    // page.
    auto sized = [](const GrayImage& image) {
        if (image.width == kPreviewWidth && image.height == kPreviewHeight) return image;
        return gray_preview_320x240(image);
    };
    const GrayImage source = sized(source_in);
    const GrayImage render = sized(render_in);
    // An image without usable samples keeps its nominal size after resampling, so the length is
    // checked before the pixels are counted; such an image has ratio 0.
    auto whole_ratio = [](const GrayImage& image) {
        if (image.samples.size() != std::size_t(image.width) * image.height) return 0.0;
        return ratio(ink_pixels(image, image.height), std::uint64_t(image.width) * image.height);
    };
    auto header_ratio = [](const GrayImage& image) {
        if (image.samples.size() != std::size_t(image.width) * image.height) return 0.0;
        const std::uint32_t rows = std::min(image.height, kHeaderRows);
        return ratio(ink_pixels(image, rows), std::uint64_t(rows) * image.width);
    };
    SparsePagePair out;
    out.source_ink_ratio = whole_ratio(source);
    out.render_ink_ratio = whole_ratio(render);
    out.source_header_ink_ratio = header_ratio(source);
    out.render_header_ink_ratio = header_ratio(render);
    const std::vector<bool> source_cells = ink_cell_grid(source);
    const std::vector<bool> render_cells = ink_cell_grid(render);
    for (std::size_t i = 0; i < std::min(kHeaderCells, source_cells.size()); ++i) {
        out.source_header_occupied_cells += source_cells[i] ? 1 : 0;
    }
    for (std::size_t i = 0; i < std::min(kHeaderCells, render_cells.size()); ++i) {
        out.render_header_occupied_cells += render_cells[i] ? 1 : 0;
    }
    const std::size_t compared = std::min({kHeaderCells, source_cells.size(), render_cells.size()});
    for (std::size_t i = 0; i < compared; ++i) {
        // Counts only ink lost from the source; cells that are occupied just in the render do not
        // matter here.
        out.missing_header_cell_count += (source_cells[i] && !render_cells[i]) ? 1 : 0;
    }
    // Relative to the occupied source cells, not to all 36, and 0 when the source header has none.
    out.header_omission_ratio = ratio(out.missing_header_cell_count, out.source_header_occupied_cells);
    // At the preview size, 0.12 is 9216 of 76,800 pixels.
    out.sparse_source_page = out.source_ink_ratio <= 0.12;

    const std::string counts = std::to_string(out.missing_header_cell_count) + " of " +
                               std::to_string(out.source_header_occupied_cells) +
                               " source header cells are missing in the render.";
    out.confidence = "medium";
    // The order of the tests matters: the two "not_applicable" cases come first, so the loss
    // thresholds are applied only to sparse pages with a header worth comparing.
    if (!out.sparse_source_page) {
        out.verdict = "not_applicable";
        out.message = "Source page is not sparse enough for sparse-page header omission diagnostics.";
    } else if (out.source_header_occupied_cells <= 3 && out.source_header_ink_ratio < 0.01) {
        // Takes both few cells and little ink: three cells holding 1 % or more of the header
        // band's pixels still go on to the comparison.
        out.verdict = "not_applicable";
        out.message = "Sparse-page source does not contain a prominent header cluster to compare.";
    } else if (out.header_omission_ratio >= 0.5 && out.missing_header_cell_count > 3 &&
               out.render_header_ink_ratio <= std::max(0.65 * out.source_header_ink_ratio, 0.0025)) {
        // All three signs of loss are needed. With 10 occupied cells, 5 missing and a source
        // header ratio of 0.04, the render ratio must also be at most 0.026; the 0.0025 floor
        // takes over for very faint headers. Losing 3 of 4 cells is too few for this branch and
        // ends as "warn".
        out.verdict = "fail";
        out.confidence = "high";
        out.header_omission_detected = true;
        out.message = "Sparse-page header omission detected: " + counts;
    } else if (out.header_omission_ratio >= 0.3) {
        out.verdict = "warn";
        out.message = "Sparse-page header drift detected: " + counts;
    } else {
        out.verdict = "pass";
        out.message = "Sparse-page header cluster is materially preserved in the render preview.";
    }
    return out;
}

// The render is not opened when the source fails to load. Both images are passed on at their
// decoded size, and resizing is left to the comparison.
core::Result<SparsePagePair, std::string> audit_sparse_page_pair(std::string_view source_path,
                                                                 std::string_view render_path) {
    auto source = load_gray_preview(source_path);
    if (!source) return std::move(source.error());
    auto render = load_gray_preview(render_path);
    if (!render) return std::move(render.error());
    return compare_sparse_page_previews(source.value(), render.value());
}

}  // namespace quirewell::image
