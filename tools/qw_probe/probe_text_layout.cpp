/*
 * Registers a command that lays out one paragraph in one font file and prints its lines as
 * integers. The numeric arguments and switches fill a text style, the font file goes into a fresh
 * registry, and the style then takes its family name from that registry. Style, text and registry
 * together form the paragraph that is laid out for the requested width.
 */
#include <charconv>
#include <memory>
#include <string>

#include "flowable/line_layout.h"
#include "font/registry.h"
#include "probe.h"

namespace {

namespace core = quirewell::core;
namespace flowable = quirewell::flowable;
namespace font = quirewell::font;
namespace probe = quirewell::probe;

// The whole word must be one integer: "12000" gives 12 points, while "12.5" stops at the dot and
// gives nullopt, as do an empty word and a value too large for 64 bits. A minus sign is accepted.
std::optional<core::Pt> parse_milli(std::string_view word) {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return core::pt_from_milli(value);
}

// The lines of TEXT laid out in the font file at SIZE for WIDTH (both in thousandths of a point), one
// "WIDTH EXTENT TEXT" line each (width and extent in thousandths). --no-kern and --no-liga switch shaping
// features off.
int run_text_lines(probe::Args args) {
    if (args.size() < 4) return probe::fail("usage: text-lines FONT SIZE WIDTH TEXT [--no-kern] [--no-liga]");
    const auto size = parse_milli(args[1]);
    const auto width = parse_milli(args[2]);
    if (!size || !width) return probe::fail("SIZE and WIDTH are integer thousandths of a point");
    core::TextStyle style;
    style.font_size = *size;
    // TEXT is a single argument, so a second word passed unquoted lands here and is rejected as an
    // unknown switch.
    for (std::size_t i = 4; i < args.size(); ++i) {
        if (args[i] == "--no-kern") {
            style.kerning = false;
        } else if (args[i] == "--no-liga") {
            style.standard_ligatures = false;
        } else {
            return probe::fail("unknown switch " + std::string(args[i]));
        }
    }
    auto registry = std::make_shared<font::FontRegistry>();
    registry->register_font_file(std::string(args[0]), font::FontOrigin::ConfiguredFile);
    // Registration's outcome is judged by this check alone, and it must precede the fonts()[0]
    // access below.
    if (registry->fonts().empty()) return probe::fail("no font in " + std::string(args[0]));
    style.font_family = core::SharedText(registry->fonts()[0].name);
    const auto paragraph = flowable::ParagraphText::make(std::string(args[3]), style, registry);
    std::string out;
    for (const flowable::LineRecord& line : *flowable::layout_paragraph_text(paragraph, *width)) {
        out += std::to_string(line.width.thousandths()) + " " + std::to_string(line.extent.thousandths()) + " " +
               line.text + "\n";
    }
    return probe::write_stdout(out) ? 0 : 1;
}

}  // namespace

QW_PROBE_COMMAND("text-lines", "text-lines FONT SIZE WIDTH TEXT [--no-kern] [--no-liga] > WIDTH EXTENT TEXT lines",
                 run_text_lines);
