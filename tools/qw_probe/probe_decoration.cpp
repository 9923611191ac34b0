// Underline ink skipping, for comparison with band crossings of outlines read by an outside font library.

#include <charconv>
#include <memory>
#include <string>

#include "flowable/layout_text_fonts.h"
#include "paint/skip_ink.h"
#include "paint/text_decoration.h"
#include "font/glyph_queries.h"
#include "font/registry.h"
#include "probe.h"

namespace {

namespace core = quirewell::core;
namespace flowable = quirewell::flowable;
namespace paint = quirewell::paint;
namespace font = quirewell::font;
namespace probe = quirewell::probe;
namespace sfnt = quirewell::sfnt;

std::optional<core::Pt> parse_milli(std::string_view word) {
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
    if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return core::pt_from_milli(v);
}

// underline-gaps FONT SIZE TEXT [--no-kern]: the text shaped whole in the font at SIZE (thousandths of a point),
// underlined as a CSS style underlines it. Prints "band TOP BOTTOM" and "thickness T", then one line per glyph,
// "glyph ID PEN START END" (the glyph's pen x and its ink gap, "- -" without one), then "gaps S E ..." (the
// cleaned gaps of the underline over the text's width), all in thousandths of a point.
int run_underline_gaps(probe::Args args) {
    if (args.size() < 3) return probe::fail("usage: underline-gaps FONT SIZE TEXT [--no-kern]");
    const auto size = parse_milli(args[1]);
    if (!size) return probe::fail("SIZE is integer thousandths of a point");
    core::TextStyle style;
    style.font_size = *size;
    style.from_computed_style = true;
    style.text_decoration_underline = true;
    if (args.size() > 3 && args[3] == "--no-kern") style.kerning = false;
    auto registry = std::make_shared<font::FontRegistry>();
    registry->register_font_file(std::string(args[0]), font::FontOrigin::ConfiguredFile);
    if (registry->fonts().empty()) return probe::fail("no font in " + std::string(args[0]));
    const std::string family = registry->fonts()[0].name;
    style.font_family = core::SharedText(family);
    const std::string text(args[2]);

    const flowable::LayoutTextFonts fonts(registry.get());
    const paint::DecorationGeometry g = paint::decoration_geometry(style, &fonts, core::Pt{});
    const core::Pt u = g.underline_y - style.font_size;
    const core::Pt t = g.underline_thickness;
    const auto [top, bottom] = paint::underline_ink_band(u, t);
    std::string out = "band " + std::to_string(top.thousandths()) + " " + std::to_string(bottom.thousandths()) +
                      "\nthickness " + std::to_string(t.thousandths()) + "\n";
    const sfnt::RunFlags flags{style.kerning ? sfnt::Kerning::On : sfnt::Kerning::Off, sfnt::Ligatures::On};
    const auto glyphs = font::shape_run_to_glyphs(*registry, family, text, flags);
    if (!glyphs) return probe::fail("the text cannot be shaped");
    core::Pt pen;
    core::Pt width;
    for (const font::ShapedGlyph& glyph : *glyphs) {
        std::vector<paint::DecorationGap> one;
        paint::compute_decoration_gaps(one, std::span(&glyph, 1), style.font_size, pen, top, bottom, core::Pt{},
                                          0.0f);
        out += "glyph " + std::to_string(glyph.glyph_id) + " " + std::to_string(pen.thousandths());
        out += one.empty() ? std::string(" - -\n")
                           : " " + std::to_string(one[0].start.thousandths()) + " " +
                                 std::to_string(one[0].end.thousandths()) + "\n";
        // The pen moves as compute_decoration_gaps moves it: each advance in thousandths, rounded.
        const std::int64_t upem = glyph.units_per_em == 0 ? 1 : glyph.units_per_em;
        const __int128 p = __int128(glyph.x_advance) * size->thousandths();
        const __int128 q = (p < 0 ? -p : p) * 2 + upem;
        const std::int64_t step = std::int64_t((p < 0 ? -1 : 1) * (q / (2 * upem)));
        pen = pen + core::pt_from_milli(step);
        width = pen;
    }
    out += "gaps";
    for (const paint::DecorationGap& gap : paint::collect_underline_gaps(style, fonts, text, width, u, t))
        out += " " + std::to_string(gap.start.thousandths()) + " " + std::to_string(gap.end.thousandths());
    out += "\n";
    return probe::write_stdout(out) ? 0 : 1;
}

}  // namespace

QW_PROBE_COMMAND("underline-gaps", "underline-gaps FONT SIZE TEXT [--no-kern] > band, per-glyph ink gaps, gaps",
                 run_underline_gaps);
