/*
 * Reads a DPI argument and turns a recorded document into numbered PNG files, rendering all pages
 * in memory before the first write, so a rendering error leaves no PNG behind while a failed write
 * keeps the earlier pages.
 */
#include "probe_page_png.h"

#include <charconv>

#include "engine/image_pages.h"
#include "font/registry.h"
#include "probe.h"
#include "raster/page_images.h"

namespace quirewell::probe {

std::optional<std::uint32_t> parse_png_dpi(std::string_view text) {
    std::uint32_t dpi = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), dpi);
    // The end check refuses trailing text: "96dpi" parses as 96 but stops before the "d". Empty,
    // signed or overflowing text fails through ec.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return dpi;
}

int write_page_pngs(const core::Document& document, const std::optional<std::string>& font_file, bool shaping,
                    std::uint32_t dpi, std::string_view out_path) {
    font::FontRegistry fonts;
    if (font_file) fonts.register_font_file(*font_file, font::FontOrigin::ConfiguredFile);
    raster::PageImageOptions options;
    options.dpi = dpi;
    options.fonts = font_file ? &fonts : nullptr;
    options.shaping = shaping;
    options.access = engine::raster_asset_access();
    auto images = raster::render_pages_to_png(document, options);
    if (!images.ok()) return fail("png: " + images.error().message);
    std::string stem(out_path);
    // "out.pdf" becomes "out_page1.png"; a name that is only ".pdf", or ends in ".PDF", is kept
    // whole.
    if (stem.size() > 4 && stem.substr(stem.size() - 4) == ".pdf") stem.resize(stem.size() - 4);
    for (std::size_t i = 0; i < images.value().pngs.size(); ++i) {
        const std::string path = stem + "_page" + std::to_string(i + 1) + ".png";
        if (!write_file(path, images.value().pngs[i])) return fail("cannot write " + path);
    }
    return 0;
}

}  // namespace quirewell::probe
