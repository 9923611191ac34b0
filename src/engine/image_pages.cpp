#include "engine/image_pages.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>

#include "core/text.h"
#include "engine/staged_file.h"

namespace quirewell::engine {

std::string settle_image_stem(const std::optional<std::string>& stem) {
    if (!stem || core::trim_unicode_white_space(*stem).empty()) return "render";
    return *stem;
}

std::string image_page_file_name(std::string_view stem, std::size_t n) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    std::string name(stem);
    name += "_page";
    name.append(digits, end);
    name += ".png";
    return name;
}

core::Result<std::vector<std::string>, EngineError> write_image_pages_to_dir(
    const std::string& out_dir, std::string_view stem, const std::vector<std::vector<std::uint8_t>>& images) {
    // The system would end the path at a NUL and write somewhere else.
    if (path_has_nul(out_dir) || path_has_nul(stem)) return EngineError::io("path contains a NUL byte");
    std::error_code ec;
    std::filesystem::create_directories(out_dir, ec);
    if (ec) return EngineError::io(system_error_text(ec.value()));
    std::vector<std::string> paths;
    paths.reserve(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        std::string path = (std::filesystem::path(out_dir) / image_page_file_name(stem, i + 1)).string();
        // Each image goes to a temporary file beside its name and is renamed over it once complete, so a failed
        // write never leaves a truncated picture where an earlier one stood.
        auto staged = StagedFile::open(path);
        if (!staged) return io_error_from_errno(staged.error());
        const std::vector<std::uint8_t>& png = images[i];
        int err = std::fwrite(png.data(), 1, png.size(), staged.value().file()) == png.size() ? 0 : errno;
        const int closed = staged.value().finish();
        if (err == 0) err = closed;
        if (err == 0) err = staged.value().commit();
        if (err != 0) return io_error_from_errno(err);
        paths.push_back(std::move(path));
    }
    return paths;
}

}  // namespace quirewell::engine
