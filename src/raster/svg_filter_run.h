#pragma once

// SVG filter programs on premultiplied RGBA8 images in device pixels: the program's primitives run in order, in
// sRGB or in linear-light RGB, and the output is cut to the filter region, a rectangle set around the painted
// content's bounding box by the program's region fractions.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/svg_filter_graph.h"
#include "raster/filter_run.h"

namespace quirewell::raster {

struct SvgFilterRun {
    PixelBuffer image;
    std::array<std::uint32_t, 4> region{};  // x0, y0, x1, y1, half-open; all 0 when nothing was painted
};

// Runs `program` on `image` (same size out). Nothing when a blur or shadow finds the image too large or its
// byte length wrong.
std::optional<SvgFilterRun> run_svg_filter_program(const PixelBuffer& image, const core::SvgFilterGraph& program,
                                                   const FilterScales& scales);

// The maximum (dilate) or minimum (erode) of values[p - r .. p + r] for each p, positions outside counting as 0;
// linear time whatever r.
std::vector<std::uint8_t> morphology_line(std::span<const std::uint8_t> values, std::uint64_t r, bool dilate);

// Whether a program blurs (a positive blur deviation or a blurred shadow).
bool svg_program_blurs(const core::SvgFilterGraph& program);

}  // namespace quirewell::raster
