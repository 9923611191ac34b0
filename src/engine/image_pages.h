#pragma once

// PNG page images written into a directory: the settled file stem, the file names stem + "_page" + n + ".png"
// (n from 1, no leading zeros) and the writing itself. The rasterisers that make the images are not part of this
// build yet (kPageRasteriserBuilt), so the image page methods report that they are not available before any
// directory is made.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "engine/engine_error.h"

namespace quirewell::engine {

inline constexpr bool kPageRasteriserBuilt = false;

// The resolution the rasterisers use for a requested `dpi`: 150 for 0, else `dpi` unchanged.
constexpr std::uint32_t effective_image_dpi(std::uint32_t dpi) { return dpi == 0 ? 150 : dpi; }

// "render" for an absent stem or one that is empty or white space only; otherwise the stem unchanged (its
// surrounding blanks kept).
std::string settle_image_stem(const std::optional<std::string>& stem);

// stem + "_page" + n + ".png".
std::string image_page_file_name(std::string_view stem, std::size_t n);

// Creates `out_dir` with every missing parent, then writes image n (from 1) to out_dir/name(n), creating or
// truncating each file; returns the paths in page order. The first failure is the io error: files written
// before it stay, and a directory that cannot be made writes nothing.
core::Result<std::vector<std::string>, EngineError> write_image_pages_to_dir(
    const std::string& out_dir, std::string_view stem, const std::vector<std::vector<std::uint8_t>>& images);

}  // namespace quirewell::engine
