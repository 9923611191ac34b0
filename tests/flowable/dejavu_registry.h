#pragma once

// A registry holding DejaVu Sans (fonts-dejavu-core), for the text tests that measure and draw real glyphs.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "font/registry.h"

namespace quirewell::flowable::test_fonts {

inline constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The registry, or null when the font is not installed (the caller skips).
inline std::shared_ptr<font::FontRegistry> dejavu_registry() {
    if (!std::filesystem::exists(kDejaVuSans)) return nullptr;
    std::ifstream in(kDejaVuSans, std::ios::binary);
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                                    std::istreambuf_iterator<char>());
    auto registry = std::make_shared<font::FontRegistry>();
    if (!registry->register_font_bytes(bytes, "DejaVuSans.ttf", font::FontOrigin::BundleAsset).ok()) return nullptr;
    return registry;
}

}  // namespace quirewell::flowable::test_fonts
