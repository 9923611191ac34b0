#include <string>

#include "font/registry.h"
#include "font/shaped_words.h"
#include "font/space_context.h"
#include "shaping/shape.h"
#include "probe.h"

namespace {

namespace font = quirewell::font;
namespace probe = quirewell::probe;

std::string glyph_lines(const quirewell::shaping::ShapedText& shaped) {
    std::string out;
    for (const auto& g : shaped.glyphs) {
        out += std::to_string(g.glyph_id) + " " + std::to_string(g.cluster) + " " + std::to_string(g.x_advance) + " " +
               std::to_string(g.y_advance) + " " + std::to_string(g.x_offset) + " " + std::to_string(g.y_offset) + "\n";
    }
    return out;
}

// Registers FONT and reads one text per line of TEXTS. Prints "splits 0|1" (whether the face may be shaped word by
// word), then for every text "text N", the glyphs the registry's shaped-word road gives (asked twice, so the second
// answer comes from the cache; "unstable" when the two differ) in the `shape` command's format, and
// "advance TOTAL" from the width road.
int run_shaped_words(probe::Args args) {
    if (args.size() < 2) return probe::fail("usage: shaped-words FONT TEXTS [--no-kern] [--no-liga]");
    quirewell::sfnt::RunFlags flags;
    for (std::size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--no-kern") flags.kerning = quirewell::sfnt::Kerning::Off;
        else if (args[i] == "--no-liga") flags.ligatures = quirewell::sfnt::Ligatures::Off;
        else return probe::fail("unknown option: " + std::string(args[i]));
    }
    auto bytes = probe::read_input(args[0]);
    if (!bytes) return 1;
    auto texts = probe::read_text(args[1]);
    if (!texts) return 1;
    font::FontRegistry registry;
    auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
    if (!registry.register_font_bytes(shared, "probe-font.ttf", font::FontOrigin::ConfiguredFile).ok()) {
        return probe::fail("the font cannot be registered");
    }
    const font::RegisteredFont& face = registry.fonts().front();
    std::string out = std::string("splits ") + (font::face_splits_at_spaces(face.directory, face.cmap) ? "1" : "0") +
                      "\n";
    std::size_t n = 0;
    for (std::size_t start = 0; start < texts->size();) {
        std::size_t end = texts->find('\n', start);
        if (end == std::string::npos) end = texts->size();
        const std::string_view text = std::string_view(*texts).substr(start, end - start);
        start = end + 1;
        out += "text " + std::to_string(n++) + "\n";
        const auto first = font::shape_registered_text(registry, 0, text, flags);
        const auto second = font::shape_registered_text(registry, 0, text, flags);
        if (!first || !second) {
            out += "unshaped\n";
            continue;
        }
        if (first->glyphs != second->glyphs) out += "unstable\n";
        out += glyph_lines(*second);
        const auto advance = font::shaped_advance(registry, 0, text, flags);
        out += "advance " + (advance ? std::to_string(advance->total) : std::string("none")) + "\n";
    }
    return probe::write_stdout(out) ? 0 : probe::fail("cannot write output");
}

}  // namespace

QW_PROBE_COMMAND("shaped-words", "shaped-words FONT TEXTS [--no-kern] [--no-liga] > splits, glyph lines per text",
                 run_shaped_words);
