#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/utf8.h"
#include "font/registry.h"
#include "font_subset/embed.h"
#include "font_subset/hb_subset.h"
#include "probe.h"

namespace {

namespace font = quirewell::font;
namespace probe = quirewell::probe;
namespace fs = quirewell::font_subset;

std::string tag_text(const std::array<char, 6>& tag) { return std::string(tag.begin(), tag.end()); }

// Subsets FONT to the glyphs of TEXT (their cmap glyphs) and writes the program to OUT. TrueType faces go
// through the engine's own subsetter (glyph ids kept); CFF faces through the outside subsetter, keeping the
// cmap entries of TEXT so the subset can be shaped. Prints "tag", "glyph_count" and, for CFF, "map OLD NEW".
int run_subset(probe::Args args) {
    if (args.size() != 3) return probe::fail("usage: subset FONT TEXT OUT");
    auto bytes = probe::read_input(args[0]);
    if (!bytes) return 1;
    font::FontRegistry registry;
    auto added = registry.register_font_bytes(std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes)),
                                              "probe-font", font::FontOrigin::ConfiguredFile);
    if (!added) return probe::fail(added.error().message);
    const font::RegisteredFont& f = registry.fonts()[0];
    std::set<std::uint16_t> glyphs;
    std::vector<std::uint32_t> codes;
    const std::string_view text = args[1];
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t c = 0;
        const std::size_t n =
            quirewell::core::decode_utf8_scalar(reinterpret_cast<const std::uint8_t*>(text.data()) + i, text.size() - i, c);
        if (n == 0) return probe::fail("TEXT is not UTF-8");
        i += n;
        codes.push_back(c);
        if (auto g = f.cmap.glyph(c)) glyphs.insert(*g);
    }
    std::string report;
    std::vector<std::uint8_t> program;
    if (!f.is_cff) {
        auto subset = fs::embed_truetype_tables(registry, "probe-font", glyphs);
        if (!subset) return probe::fail("the font cannot be subset");
        report = "tag " + tag_text(subset->tag_letters) + "\nglyph_count " + std::to_string(subset->glyph_count) + "\n";
        program = subset->program;
    } else {
        auto subset = fs::subset_font_program(*f.data, glyphs, codes);
        if (!subset) return probe::fail("the font cannot be subset");
        report = "tag " + tag_text(fs::compute_subset_tag(*f.data, glyphs)) + "\nglyph_count " +
                 std::to_string(subset->old_glyph_ids.size()) + "\n";
        for (std::size_t k = 0; k < subset->old_glyph_ids.size(); ++k) {
            report += "map " + std::to_string(subset->old_glyph_ids[k]) + " " + std::to_string(k) + "\n";
        }
        program = std::move(subset->program);
    }
    if (!probe::write_file(args[2], program)) return probe::fail("cannot write OUT");
    return probe::write_stdout(report) ? 0 : probe::fail("cannot write output");
}

}  // namespace

QW_PROBE_COMMAND("subset", "subset FONT TEXT OUT > tag, glyph count and glyph map", run_subset);
