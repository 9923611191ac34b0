// Vertical character metrics in a font file, for the tests that compare them with fontTools.

#include <cctype>
#include <charconv>
#include <memory>
#include <string>

#include "core/text.h"
#include "flowable/vertical_text.h"
#include "font/registry.h"
#include "probe.h"

namespace {

namespace core = quirewell::core;
namespace flowable = quirewell::flowable;
namespace font = quirewell::font;
namespace probe = quirewell::probe;

// For every character of TEXT set in the font file at SIZE (thousandths of a point): one line
// "U+XXXX ADVANCE OFFSET_Y OFFSET_X UPRIGHT" (lengths in thousandths; UPRIGHT 1 when text-orientation mixed
// stands the character upright).
int run_vertical_metrics(probe::Args args) {
    if (args.size() != 3) return probe::fail("usage: vertical-metrics FONT SIZE TEXT");
    std::int64_t size = 0;
    const auto [end, ec] = std::from_chars(args[1].data(), args[1].data() + args[1].size(), size);
    if (ec != std::errc() || end != args[1].data() + args[1].size()) return probe::fail("SIZE is thousandths");
    auto registry = std::make_shared<font::FontRegistry>();
    registry->register_font_file(std::string(args[0]), font::FontOrigin::ConfiguredFile);
    if (registry->fonts().empty()) return probe::fail("no font in " + std::string(args[0]));
    core::TextStyle style;
    style.font_size = core::pt_from_milli(size);
    style.font_family = core::SharedText(registry->fonts()[0].name);
    style.writing_mode = core::WritingMode::VerticalRl;
    const auto paragraph = flowable::ParagraphText::make(std::string(args[2]), style, registry);
    std::string out;
    const std::string_view text = args[2];
    for (std::size_t pos = 0; pos < text.size();) {
        const core::DecodedChar d = core::decode_utf8_at(text, pos);
        pos += d.length;
        const flowable::VerticalGlyphMetrics m = flowable::vertical_glyph_metrics(paragraph, d.code_point);
        char code[16];
        const auto r = std::to_chars(code, code + sizeof code, std::uint32_t(d.code_point), 16);
        std::string hex(code, r.ptr);
        for (char& c : hex) c = char(std::toupper(static_cast<unsigned char>(c)));
        while (hex.size() < 4) hex.insert(hex.begin(), '0');
        out += "U+" + hex + " " + std::to_string(m.advance.thousandths()) + " " +
               std::to_string(m.offset_y.thousandths()) + " " + std::to_string(m.offset_x.thousandths()) + " " +
               (flowable::is_upright_in_mixed(d.code_point) ? "1" : "0") + "\n";
    }
    return probe::write_stdout(out) ? 0 : 1;
}

}  // namespace

QW_PROBE_COMMAND("vertical-metrics", "vertical-metrics FONT SIZE TEXT > U+XXXX ADVANCE OFFSET_Y OFFSET_X UPRIGHT lines",
                 run_vertical_metrics);
