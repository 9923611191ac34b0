#pragma once

// The --png DPI option of the probe commands that record pages: every page rasterised at DPI and written beside
// the command's output file as <OUT without .pdf>_page<n>.png.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/document.h"

namespace quirewell::probe {

// Reads the DPI of "--png DPI" (a count); nothing when the text is not one.
std::optional<std::uint32_t> parse_png_dpi(std::string_view text);

// Rasterises `document` on white with the fonts of `font_file` (when given) and writes one PNG per page next to
// `out_path`; 0, or 1 after printing the rasteriser's or the file's error.
int write_page_pngs(const core::Document& document, const std::optional<std::string>& font_file, bool shaping,
                    std::uint32_t dpi, std::string_view out_path);

}  // namespace quirewell::probe
