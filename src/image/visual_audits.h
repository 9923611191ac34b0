#pragma once

// Two checks of PNG previews of a rendered page. The contrast estimate separates background from ink by relative
// luminance and reports the WCAG 2.x contrast ratio between a typical light level (98th percentile) and a typical
// dark ink level (5th percentile of the ink); it passes, warns or asks for a person, never fails. The sparse-page
// pair compares a source preview and a render preview at 240 x 320 and tells whether the header cluster of a
// sparse page (a cover, a title page) was lost in the render.
//
// Both read their files as regular files only (a FIFO or a device fails at once) under kMaxPreviewFileBytes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "image/preview.h"

namespace quirewell::image {

struct ContrastEstimate {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t opaque_pixel_count = 0;  // alpha not 0
    std::uint64_t ink_pixel_count = 0;     // opaque pixels below the ink threshold
    double background_luminance = 0.0;
    std::optional<double> foreground_luminance;
    std::optional<double> estimated_contrast_ratio;
    std::string verdict;     // "pass", "warn" or "manual_needed"
    std::string confidence;  // "medium" or "low"
    std::string message;
};

// The relative luminance of an sRGB colour (8-bit channels), as WCAG 2.x defines it.
double relative_luminance(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// Estimates the text contrast of the PNG (or JPEG) at `path`. Fails with "failed to open render preview PNG: "
// or "failed to decode render preview image: " and the reason.
core::Result<ContrastEstimate, std::string> estimate_render_contrast(std::string_view path);

// Luminances and pixel counts as estimate_render_contrast reads them, for callers that already hold RGBA pixels.
ContrastEstimate estimate_contrast_of_pixels(std::uint32_t width, std::uint32_t height,
                                             std::span<const std::uint8_t> rgba);

// The file as a grey image, grey = (299 R + 587 G + 114 B + 500) / 1000 (alpha ignored). Fails with "failed to
// open preview PNG: " or "failed to decode preview image: " and the reason ("image has no pixels" for an image
// of zero width or height).
core::Result<GrayImage, std::string> load_gray_preview(std::string_view path);

// The 16 x 12 grid of ink cells of a preview, row by row from the top (192 flags; empty for an empty image): a
// cell is occupied when it covers a pixel and at least 1 % of its pixels are ink (grey below 245).
std::vector<bool> ink_cell_grid(const GrayImage& preview);

struct SparsePagePair {
    bool sparse_source_page = false;
    bool header_omission_detected = false;
    double source_ink_ratio = 0.0;
    double render_ink_ratio = 0.0;
    double source_header_ink_ratio = 0.0;
    double render_header_ink_ratio = 0.0;
    std::uint64_t source_header_occupied_cells = 0;
    std::uint64_t render_header_occupied_cells = 0;
    std::uint64_t missing_header_cell_count = 0;
    double header_omission_ratio = 0.0;
    std::string verdict;  // "not_applicable", "fail", "warn" or "pass"
    std::string confidence;
    std::string message;
};

// Compares two previews already loaded (any size; each is brought to 240 x 320 first).
SparsePagePair compare_sparse_page_previews(const GrayImage& source, const GrayImage& render);

// Loads the source, then the render, and compares them; the first loading error is the result.
core::Result<SparsePagePair, std::string> audit_sparse_page_pair(std::string_view source_path,
                                                                 std::string_view render_path);

}  // namespace quirewell::image
