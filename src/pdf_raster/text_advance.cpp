// How far shown text moves the text matrix: widths of the loaded font by character code, the metrics of its
// embedded program for text without codes, and half the font size per character as the last resort.

#include <cmath>

#include "core/text.h"
#include "core/utf8.h"
#include "pdf_raster/text_show.h"
#include "sfnt/sfnt.h"

namespace quirewell::pdf_raster {
namespace {

// A negative horizontal scale counts as zero, so text then stays in place instead of running
// backwards.
float scale_of(const PdfGraphicsState& state) { return std::max(state.horizontal_scale, 0.0f); }

// The font's own code length is tried first, then one and two bytes, for maps written with another
// length than the font uses.
std::optional<std::string> to_unicode_text(const PdfFont& font, std::uint16_t code) {
    const std::uint8_t first = font.two_byte ? 2 : 1;
    for (std::uint8_t len : {first, std::uint8_t(1), std::uint8_t(2)}) {
        if (auto text = font.to_unicode.lookup(len, code)) return text;
    }
    return std::nullopt;
}

// Widths are in thousandths of the font size. A code without an entry takes the default width, and
// a negative width counts as zero.
float width_of(const PdfFont& font, std::uint16_t code) {
    auto it = font.widths.find(code);
    const float w = it != font.widths.end() ? it->second : font.default_width;
    return std::max(w, 0.0f);
}

}  // namespace

// Two-byte codes are big-endian: 12 34 gives 0x1234. An odd last byte is dropped, so five bytes
// give two codes. Fewer than two bytes give nullopt, whereas an empty one-byte string gives an
// empty list.
std::optional<std::vector<std::uint16_t>> split_character_codes(std::span<const std::uint8_t> bytes, bool two_byte) {
    std::vector<std::uint16_t> codes;
    if (two_byte) {
        if (bytes.size() < 2) return std::nullopt;
        codes.reserve(bytes.size() / 2);
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) codes.push_back(std::uint16_t(bytes[i] << 8 | bytes[i + 1]));
        return codes;
    }
    codes.assign(bytes.begin(), bytes.end());
    return codes;
}

std::optional<std::vector<std::uint16_t>> string_operand_codes(const pdf_reader::PdfObject* operand,
                                                               const PdfFont* font) {
    if (operand == nullptr) return std::nullopt;
    const auto* s = operand->if_string();
    if (s == nullptr) return std::nullopt;
    // The bytes are viewed as unsigned, since a signed char such as E9 would widen to 0xFFE9
    // instead of 0x00E9.
    const auto* data = reinterpret_cast<const std::uint8_t*>(s->bytes.data());
    return split_character_codes(std::span(data, s->bytes.size()), font != nullptr && font->two_byte);
}

// Decides whether word spacing applies: to code 32 in any font, to a code whose Differences text
// consists of spaces or no-break spaces, or to one that ToUnicode maps to exactly one space.
bool is_word_space_code(const PdfFont& font, std::uint16_t code) {
    if (code == 32) return true;
    if (code < 256) {
        auto it = font.differences.find(std::uint8_t(code));
        if (it != font.differences.end()) {
            bool spaces = true;
            std::size_t at = 0;
            while (at < it->second.size()) {
                const core::DecodedChar d = core::decode_utf8_at(it->second, at);
                if (d.code_point != 0x20 && d.code_point != 0xA0) spaces = false;
                // Stepping at least one byte keeps the loop moving even when the decoder reports a
                // length of zero.
                at += std::max<std::size_t>(d.length, 1);
            }
            if (spaces) return true;
        }
    }
    auto text = to_unicode_text(font, code);
    return text && *text == " ";
}

// Spacing is added before horizontal scaling, so it is scaled too. Width 500 at size 12 with
// character spacing 0.5 gives 6 + 0.5 = 6.5, and a scale of 0.8 makes it 5.2.
float code_advance(std::uint16_t code, const PdfGraphicsState& state, const PdfFont& font) {
    const float size = core::pt_to_f32(state.font_size);
    float tx = width_of(font, code) / 1000.0f * size + state.char_spacing;
    if (is_word_space_code(font, code)) tx += state.word_spacing;
    return tx * scale_of(state);
}

// Adds up the same terms as code_advance and scales once at the end; a change to one formula
// belongs in the other too, or whole strings and single codes drift apart. Without a font or a
// string it returns nullopt, and show_text_string measures the text itself.
std::optional<float> string_advance(const pdf_reader::PdfObject* operand, const PdfGraphicsState& state,
                                    const PdfFont* font, const std::string& text) {
    if (operand == nullptr || font == nullptr || operand->if_string() == nullptr) return std::nullopt;
    auto codes = string_operand_codes(operand, font);
    // Only a two-byte font with fewer than two bytes gets here without codes.
    if (!codes) return measure_text_advance(text, state, font);
    const float size = core::pt_to_f32(state.font_size);
    float sum = 0;
    for (std::uint16_t code : *codes) {
        float tx = width_of(*font, code) / 1000.0f * size + state.char_spacing;
        if (is_word_space_code(*font, code)) tx += state.word_spacing;
        sum += tx;
    }
    return sum * scale_of(state);
}

float measure_text_advance(const std::string& text, const PdfGraphicsState& state, const PdfFont* font) {
    if (text.empty()) return 0;
    const float size = core::pt_to_f32(state.font_size);
    // Half the size per character: 6 at size 12. A NaN size gives 0.005, the same as the smallest
    // size of 0.01 does.
    const float fallback = std::isnan(size) ? 0.005f : std::max(size, 0.01f) * 0.5f;
    std::optional<sfnt::SfntTableDirectory> dir;
    if (font != nullptr && font->program) {
        // A program that does not parse leaves dir empty, and each character then takes the
        // fallback width.
        auto parsed = sfnt::parse_sfnt_tables(*font->program, 0);
        if (parsed) dir = std::move(parsed).value();
    }
    float units = 1000, glyphs = 0, metrics = 0;
    sfnt::BeBytes hmtx;
    if (dir) {
        const sfnt::BeBytes head = dir->table(sfnt::make_tag("head"));
        // Units per em are the divisor of the scale below, hence the floor of 1.
        if (head.size() >= 20) units = std::max<float>(head.u16(18), 1.0f);
        const sfnt::BeBytes maxp = dir->table(sfnt::make_tag("maxp"));
        if (maxp.size() >= 6) glyphs = maxp.u16(4);
        const sfnt::BeBytes hhea = dir->table(sfnt::make_tag("hhea"));
        if (hhea.size() >= 36) metrics = hhea.u16(34);
        hmtx = dir->table(sfnt::make_tag("hmtx"));
    }
    const float scale = size / units;
    float sum = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const core::DecodedChar d = core::decode_utf8_at(text, at);
        at += std::max<std::size_t>(d.length, 1);
        float width = fallback;
        if (dir && metrics > 0 && !hmtx.empty()) {
            // A glyph id at or above the maxp count keeps the fallback width; with an unreadable
            // maxp the count is 0 and so no glyph passes.
            if (auto g = sfnt::cmap_has_char(*dir, d.code_point); g && float(*g) < glyphs) {
                // Each hmtx record is four bytes and starts with the advance; glyphs beyond the
                // last record share its advance. With 3 records, glyph 7 reads record 2 at byte 8,
                // which needs a table of at least 10 bytes.
                const std::size_t i = std::min<std::size_t>(*g, std::size_t(metrics) - 1);
                if (hmtx.size() >= 4 * i + 2) width = float(hmtx.u16(4 * i)) * scale;
            }
        }
        sum += width + state.char_spacing;
        if (d.code_point == 0x20) sum += state.word_spacing;
    }
    return sum * scale_of(state);
}

}  // namespace quirewell::pdf_raster
