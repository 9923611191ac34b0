#include <string>

#include "shaping/shape.h"
#include "probe.h"

namespace {

namespace probe = quirewell::probe;

// Shapes TEXT with face 0 of FONT and prints one line per glyph in visual order:
// "GLYPH CLUSTER X_ADVANCE Y_ADVANCE X_OFFSET Y_OFFSET" in font units (the order hb-shape lists them).
int run_shape(probe::Args args) {
    if (args.size() < 2) return probe::fail("usage: shape FONT TEXT [--no-kern] [--no-liga]");
    quirewell::sfnt::RunFlags flags;
    for (std::size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--no-kern") flags.kerning = quirewell::sfnt::Kerning::Off;
        else if (args[i] == "--no-liga") flags.ligatures = quirewell::sfnt::Ligatures::Off;
        else return probe::fail("unknown option: " + std::string(args[i]));
    }
    auto bytes = probe::read_input(args[0]);
    if (!bytes) return 1;
    auto shaped = quirewell::shaping::shape_text(*bytes, 0, args[1], flags);
    if (!shaped) return probe::fail("the text cannot be shaped with this font");
    std::string out;
    for (const auto& g : shaped->glyphs) {
        out += std::to_string(g.glyph_id) + " " + std::to_string(g.cluster) + " " + std::to_string(g.x_advance) + " " +
               std::to_string(g.y_advance) + " " + std::to_string(g.x_offset) + " " + std::to_string(g.y_offset) + "\n";
    }
    return probe::write_stdout(out) ? 0 : probe::fail("cannot write output");
}

}  // namespace

QW_PROBE_COMMAND("shape", "shape FONT TEXT [--no-kern] [--no-liga] > GLYPH CLUSTER XADV YADV XOFF YOFF lines",
                 run_shape);
