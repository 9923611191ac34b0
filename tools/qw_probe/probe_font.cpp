/*
 * Loads font files into a fresh FontRegistry and prints what the registry and the font tables
 * hold: face metrics, character maps, name lookups, kept bytes and glyph outlines. The commands
 * for a single font share one loading helper and read the font at index 0; the registry command
 * takes many paths and names instead. The font is borrowed from the registry, which therefore has
 * to live until the output is built. Printed results are gathered in a string and written at the
 * end.
 */
#include <charconv>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "font/registry.h"
#include "sfnt/sfnt.h"
#include "sfnt_outline/outline.h"
#include "probe.h"

namespace {

namespace font = quirewell::font;
namespace sfnt = quirewell::sfnt;
namespace probe = quirewell::probe;

// Returns null when the bytes cannot be read or registered. A registration error is reported here,
// so callers just return 1 on null. They then use fonts()[0] without looking at the size, so a
// non-null result has to hold a font.
std::unique_ptr<font::FontRegistry> registry_of_file(std::string_view path) {
    auto bytes = probe::read_input(path);
    if (!bytes) return nullptr;
    auto registry = std::make_unique<font::FontRegistry>();
    // The bytes move into a shared, constant vector, so the font data is not copied here; the
    // local bytes are spent after this call.
    auto added = registry->register_font_bytes(std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes)),
                                               std::string(path), font::FontOrigin::ConfiguredFile);
    if (!added) {
        probe::fail(added.error().message);
        return nullptr;
    }
    return registry;
}

// The face summary of a font file, one "key value" line each, then "fast CODE GLYPH ADVANCE" for 32..255.
int run_font_info(probe::Args args) {
    if (args.size() != 1) return probe::fail("usage: font-info FONT");
    auto registry = registry_of_file(args[0]);
    if (!registry) return 1;
    const font::RegisteredFont& f = registry->fonts()[0];
    const font::FontFaceInfo& face = f.face;
    std::string out;
    // Widening to long long lets one helper print every field: a bool comes out as 0 or 1, and a
    // value with a fraction would lose it.
    auto line = [&](std::string_view key, long long value) {
        out += std::string(key) + " " + std::to_string(value) + "\n";
    };
    out += "name " + f.name + "\n";
    line("units_per_em", face.units_per_em);
    line("ascent_units", face.ascent_units);
    line("descent_units", face.descent_units);
    line("ascent", face.ascent);
    line("descent", face.descent);
    line("line_gap", face.line_gap);
    line("cap_height", face.cap_height);
    line("italic_angle", face.italic_angle);
    line("weight_class", face.weight_class);
    line("is_fixed_pitch", face.is_fixed_pitch);
    line("is_cff", f.is_cff);
    line("bbox_x_min", face.bbox_x_min);
    line("bbox_y_max", face.bbox_y_max);
    line("underline_position", face.underline_position);
    line("pair_kerning", static_cast<long long>(face.pair_kerning.size()));
    // The fast tables start at code 32, so entry k belongs to code k + 32: k = 33 prints the line
    // for code 65, "A".
    for (int k = 0; k < font::kFastCount; ++k) {
        out += "fast " + std::to_string(k + 32) + " " + std::to_string(face.fast_glyph_ids[k]) + " " +
               std::to_string(face.fast_advances[k]) + "\n";
    }
    return probe::write_stdout(out) ? 0 : probe::fail("cannot write output");
}

// Every code point the Unicode subtables map, as "CODE GLYPH ADVANCE" lines.
int run_font_cmap(probe::Args args) {
    if (args.size() != 1) return probe::fail("usage: font-cmap FONT");
    auto registry = registry_of_file(args[0]);
    if (!registry) return 1;
    const font::RegisteredFont& f = registry->fonts()[0];
    std::string out;
    for (std::uint32_t c = 0; c <= 0x10FFFF; ++c) {
        // Surrogates 0xD800 to 0xDFFF are not characters, so the scan jumps over them. The jump
        // happens inside the pass, so 0xE000 itself is still looked up in this one.
        if (c == 0xD800) c = 0xE000;
        const auto g = f.cmap.unicode_glyph(c);
        if (!g) continue;
        // An advance that cannot be read prints as 0, the same as a true zero width.
        out += std::to_string(c) + " " + std::to_string(*g) + " " +
               std::to_string(sfnt::hmtx_advance(f.directory, *g).value_or(0)) + "\n";
    }
    return probe::write_stdout(out) ? 0 : probe::fail("cannot write output");
}

// Registers files and directories (the words before "--") and prints each registered font as
// "INDEX<TAB>SOURCE<TAB>NAME"; then each word after "--" as "lookup NAME<TAB>INDEX" (-1 when absent).
int run_font_registry(probe::Args args) {
    font::FontRegistry registry;
    std::size_t i = 0;
    for (; i < args.size() && args[i] != "--"; ++i) {
        const std::string path(args[i]);
        std::error_code ec;
        // The error_code overload does not throw: a path that is missing or cannot be examined
        // counts as no directory and goes to the file branch.
        if (std::filesystem::is_directory(path, ec)) {
            registry.register_font_directory(path, font::FontOrigin::DirectoryScan);
        } else {
            registry.register_font_file(path, font::FontOrigin::ConfiguredFile);
        }
    }
    std::string out;
    for (std::size_t k = 0; k < registry.fonts().size(); ++k) {
        out += std::to_string(k) + "\t" + registry.fonts()[k].source_name + "\t" + registry.fonts()[k].name + "\n";
    }
    // The first step passes over "--": for "a.ttf -- Foo" i goes from 1 to 2, the first name.
    // Without "--" i already equals the argument count, so the step takes it past the end and no
    // lookup runs.
    for (++i; i < args.size(); ++i) {
        const auto index = registry.index_of(args[i]);
        // The test is on the optional, not on the number, because index 0 is a valid hit.
        out += "lookup " + std::string(args[i]) + "\t" + (index ? std::to_string(*index) : std::string("-1")) + "\n";
    }
    return probe::write_stdout(out) ? 0 : probe::fail("cannot write output");
}

// Registers one font file's bytes and writes the bytes the registry keeps for it (a face written anew when an
// optional table was dropped); prints each dropped table's tag.
int run_font_registered_bytes(probe::Args args) {
    if (args.size() != 2) return probe::fail("usage: font-registered-bytes FONT OUT");
    auto registry = registry_of_file(args[0]);
    if (!registry) return 1;
    std::string out;
    // The length is given explicitly, so the four tag characters need no terminator.
    for (const auto& dropped : registry->dropped_tables()) out += std::string(dropped.tag.data(), 4) + "\n";
    // The font file is written before the tags are printed, so when it fails no tag list appears.
    if (!probe::write_file(args[1], *registry->fonts()[0].data)) return probe::fail("cannot write output");
    return probe::write_stdout(out) ? 0 : probe::fail("cannot write output");
}

}  // namespace

QW_PROBE_COMMAND("font-registered-bytes", "font-registered-bytes FONT OUT > dropped table tags",
                 run_font_registered_bytes);
QW_PROBE_COMMAND("font-info", "font-info FONT > summary lines", run_font_info);
QW_PROBE_COMMAND("font-cmap", "font-cmap FONT > CODE GLYPH ADVANCE lines", run_font_cmap);
QW_PROBE_COMMAND("font-registry", "font-registry PATH... [-- NAME...] > registered fonts and lookups",
                 run_font_registry);

namespace {

// With no precision given, to_chars writes the shortest text that reads back as the same float,
// whatever the locale: 0.5 gives "0.5" and 100 gives "100". That text fits well within 32 bytes.
std::string number(float v) {
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    return ec == std::errc() ? std::string(buffer, end) : std::string("nan");
}

// The outline of glyph GLYPH: "box XMIN YMIN XMAX YMAX", then one line per segment ("M x y", "L x y",
// "Q cx cy x y", "C c1x c1y c2x c2y x y", "Z"); "none" when the glyph has no outline.
int run_outline(probe::Args args) {
    if (args.size() != 2) return probe::fail("usage: outline FONT GLYPH");
    auto registry = registry_of_file(args[0]);
    if (!registry) return 1;
    const font::RegisteredFont& f = registry->fonts()[0];
    const int glyph = std::stoi(std::string(args[1]));
    std::vector<quirewell::sfnt_outline::OutlineSegment> segments;
    const auto rect = quirewell::sfnt_outline::glyph_outline(f.directory, std::uint16_t(glyph), segments);
    // A glyph without an outline is a result and not an error: it prints "none" and exits with 0.
    if (!rect) return probe::write_stdout(std::string("none\n")) ? 0 : 1;
    std::string out = "box " + std::to_string(rect->x_min) + " " + std::to_string(rect->y_min) + " " +
                      std::to_string(rect->x_max) + " " + std::to_string(rect->y_max) + "\n";
    namespace so = quirewell::sfnt_outline;
    for (const auto& s : segments) {
        // Each segment holds one alternative, tried in turn, and whatever is left prints as "Z". A
        // new segment type needs its own branch before that last else, or it would be printed as a
        // close. A quadratic with control point (50, 100) and end (100, 0) gives "Q 50 100 100 0".
        if (const auto* m = std::get_if<so::MoveTo>(&s)) out += "M " + number(m->x) + " " + number(m->y) + "\n";
        else if (const auto* l = std::get_if<so::LineTo>(&s)) out += "L " + number(l->x) + " " + number(l->y) + "\n";
        else if (const auto* q = std::get_if<so::QuadTo>(&s))
            out += "Q " + number(q->cx) + " " + number(q->cy) + " " + number(q->x) + " " + number(q->y) + "\n";
        else if (const auto* c = std::get_if<so::CurveTo>(&s))
            out += "C " + number(c->c1x) + " " + number(c->c1y) + " " + number(c->c2x) + " " + number(c->c2y) + " " +
                   number(c->x) + " " + number(c->y) + "\n";
        else out += "Z\n";
    }
    return probe::write_stdout(out) ? 0 : probe::fail("cannot write output");
}

}  // namespace

QW_PROBE_COMMAND("outline", "outline FONT GLYPH > box and path segments in font units", run_outline);
