// Fuzz entry point of font bytes (sfnt, CFF, CFF2 and collections): registration, then for each registered face
// the cmap, shaping of mixed-script text, the outlines of the first glyphs and a subset program.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "font/registry.h"
#include "font_subset/embed.h"
#include "font_subset/hb_subset.h"
#include "shaping/shape.h"
#include "sfnt_outline/outline.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace font = quirewell::font;
    // Latin with ligature and kerning candidates, Greek, Arabic, Hebrew and Devanagari.
    static const std::string kText =
        "office AVATAR fi \xce\xb1\xce\xb2 \xd8\xb3\xd9\x84\xd8\xa7\xd9\x85 \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d "
        "\xe0\xa4\x95\xe0\xa5\x8d\xe0\xa4\xb7\xe0\xa4\xbf";
    static const std::uint32_t kCodes[] = {'o', 'f', 'i', 'A', 'V', 0x3B1, 0x633, 0x5E9, 0x915, 0x94D};
    font::FontRegistry registry;
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
    if (!registry.register_font_bytes(bytes, "fuzz", font::FontOrigin::BundleAsset).ok()) return 0;
    for (const font::RegisteredFont& f : registry.fonts()) {
        std::set<std::uint16_t> glyphs{0};
        std::vector<std::uint32_t> codes;
        for (std::uint32_t c : kCodes) {
            codes.push_back(c);
            if (auto g = f.cmap.glyph(c)) glyphs.insert(*g);
        }
        (void)quirewell::shaping::shape_text(*f.data, 0, kText);
        std::vector<quirewell::sfnt_outline::OutlineSegment> segments;
        for (std::uint16_t g = 0; g < 8; ++g) {
            segments.clear();
            (void)quirewell::sfnt_outline::glyph_outline(f.directory, g, segments);
        }
        for (std::uint16_t g : glyphs) {
            segments.clear();
            (void)quirewell::sfnt_outline::glyph_outline(f.directory, g, segments);
        }
        if (f.is_cff) {
            (void)quirewell::font_subset::subset_font_program(*f.data, glyphs, codes);
        } else {
            (void)quirewell::font_subset::embed_truetype_tables(registry, f.name, glyphs);
        }
    }
    return 0;
}
