/*
 * Shapes two characters together and accepts the result only when they remain two glyphs with
 * clusters 0 and 1, no offsets and no vertical advance. Each refusal returns early with present
 * still false. The table runs the same check on a pair's first request and keeps the answer,
 * refusals included.
 */
#include "font/ascii_pair_probe.h"

#include "shaping/shape.h"

namespace quirewell::font {

AsciiPairProbe probe_ascii_pair(std::span<const std::uint8_t> font_data, std::uint16_t units_per_em, std::uint8_t a,
                                std::uint8_t b) {
    AsciiPairProbe out;
    const char text[2] = {char(a), char(b)};
    const auto shaped = shaping::shape_text(font_data, 0, std::string_view(text, 2));
    if (!shaped || shaped->glyphs.size() != 2 || shaped->units_per_em != units_per_em) return out;
    const auto& g0 = shaped->glyphs[0];
    const auto& g1 = shaped->glyphs[1];
    if (g0.cluster != 0 || g1.cluster != 1) return out;
    for (const auto& g : shaped->glyphs) {
        if (g.y_advance != 0 || g.x_offset != 0 || g.y_offset != 0) return out;
    }
    const auto dir = sfnt::parse_sfnt_tables(font_data, 0);
    if (!dir.ok()) return out;
    out.present = true;
    out.first_advance = g0.x_advance;
    out.first_nominal_advance = sfnt::hmtx_advance(dir.value(), g0.glyph_id).value_or(0);
    out.first_glyph = g0.glyph_id;
    out.second_glyph = g1.glyph_id;
    return out;
}

AsciiPairTable::AsciiPairTable(FontBytes data, std::uint16_t units_per_em)
    : data_(std::move(data)), units_per_em_(units_per_em), cells_(std::make_unique<Cell[]>(128 * 128)) {}

std::optional<AsciiPairProbe> AsciiPairTable::get(std::uint8_t a, std::uint8_t b) const {
    if (a >= 128 || b >= 128 || !data_) return std::nullopt;
    // Row a, column b: the pair (65, 86) uses cell 65 * 128 + 86 = 8406.
    Cell& cell = cells_[std::size_t(a) * 128 + b];
    // Callers that ask for the same cell meanwhile wait here, so the copy below reads a finished
    // probe.
    std::call_once(cell.once, [&] { cell.probe = probe_ascii_pair(*data_, units_per_em_, a, b); });
    return cell.probe;
}

}  // namespace quirewell::font
