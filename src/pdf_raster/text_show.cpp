// The text operators and the showing of strings. Positions follow the engine's own PDF writer: a DrawString's y is
// its baseline measured from the top edge, a glyph run's y likewise, and a transformed string's origin stays in
// PDF page space (y up).

#include "pdf_raster/text_show.h"

#include <cmath>

#include "core/utf8.h"
#include "pdf_raster/shown_text.h"
#include "sfnt/sfnt.h"

namespace quirewell::pdf_raster {
namespace {

using core::pt_from_f32;
using pdf_reader::PdfObject;
namespace cmd = core::cmd;

// The 2x2 part of text matrix x CTM, and the raised origin in PDF page space.
struct TextPlacement {
    float a, b, c, d;
    float x, y;
};

TextPlacement placement(const PdfGraphicsState& s) {
    const core::Matrix& t = s.text_matrix;
    const core::Matrix& m = s.ctm;
    TextPlacement p{};
    p.a = t.a * m.a + t.b * m.c;
    p.b = t.a * m.b + t.b * m.d;
    p.c = t.c * m.a + t.d * m.c;
    p.d = t.c * m.b + t.d * m.d;
    const float ox = m.a * t.e + m.c * t.f + m.e;
    const float oy = m.b * t.e + m.d * t.f + m.f;
    p.x = ox + p.c * s.rise;
    p.y = oy + p.d * s.rise;
    return p;
}

bool invisible(const PdfGraphicsState& s) { return s.render_mode == 3 || s.render_mode == 7; }

// The placement of the glyphs themselves: horizontal scaling widens them along the text's x axis.
TextPlacement glyph_placement(const PdfGraphicsState& s) {
    TextPlacement p = placement(s);
    const float h = std::max(s.horizontal_scale, 0.0f);
    p.a *= h;
    p.b *= h;
    return p;
}

// One text command at the current text position. An upright, unmirrored placement draws a DrawString at the
// scaled size (the size scoped to the piece, so later glyph runs keep the size Tf set); any other placement draws
// the text under its own matrix.
void draw_text_piece(core::CommandList& commands, const PdfGraphicsState& s, float page_height,
                     const std::string& text) {
    if (invisible(s) || text.empty()) return;
    const TextPlacement p = glyph_placement(s);
    const bool upright = std::fabs(p.b) <= 0.0001f && std::fabs(p.c) <= 0.0001f && p.a > 0 && p.d > 0 &&
                         std::fabs(p.a - p.d) <= 0.0001f * std::max(p.a, p.d);
    if (!upright) {
        commands.push_back(cmd::DrawStringTransformed{pt_from_f32(p.x), pt_from_f32(p.y), text, p.a, p.b, p.c, p.d});
        return;
    }
    float size = core::pt_to_f32(s.font_size) * p.d;
    if (!(size >= 0.01f)) size = 0.01f;
    commands.push_back(cmd::SaveState{});
    commands.push_back(cmd::SetFontSize{pt_from_f32(size)});
    commands.push_back(cmd::DrawString{pt_from_f32(p.x), pt_from_f32(page_height - p.y), text});
    commands.push_back(cmd::RestoreState{});
}

// Only a program the registry can hold draws by glyph id; a font with any other program (a bare CFF or Type 1
// program) draws its text by character code in a font of its family.
bool registrable_program(const PdfFont& font, FontProgramCache& programs) {
    if (!font.program) return false;
    auto [it, fresh] = programs.registrable.try_emplace(font.program.get(), false);
    if (fresh) it->second = sfnt::parse_sfnt_tables(*font.program, 0).ok();
    return it->second;
}

bool show_glyph_run(core::CommandList& commands, const PdfGraphicsState& s, float page_height,
                    const std::vector<std::uint16_t>& codes, const PdfFont* font, FontProgramCache& programs) {
    if (codes.empty() || invisible(s) || font == nullptr || !registrable_program(*font, programs)) return false;
    if (font->glyph_map.kind == PdfGlyphMap::Kind::None) return false;
    const TextPlacement p = placement(s);
    const TextPlacement g = glyph_placement(s);
    std::vector<std::uint16_t> glyphs;
    std::vector<std::pair<core::Pt, core::Pt>> advances;
    glyphs.reserve(codes.size());
    advances.reserve(codes.size());
    for (std::uint16_t code : codes) {
        std::uint16_t g = code;
        if (font->glyph_map.kind == PdfGlyphMap::Kind::Table && code < font->glyph_map.table.size()) {
            g = font->glyph_map.table[code];
        }
        glyphs.push_back(g);
        const float tx = code_advance(code, s, *font);
        // The executor moves its pen by the recorded pairs as canvas offsets (y down).
        advances.emplace_back(pt_from_f32(p.a * tx), pt_from_f32(-(p.b * tx)));
    }
    const core::Pt x = pt_from_f32(p.x), y = pt_from_f32(page_height - p.y);
    const bool identity = std::fabs(g.a - 1) < 0.001f && std::fabs(g.b) < 0.001f && std::fabs(g.c) < 0.001f &&
                          std::fabs(g.d - 1) < 0.001f;
    if (font->synthetic_bold != 0 && identity) {
        std::vector<std::pair<core::Pt, core::Pt>> offsets(glyphs.size());
        const float width = float(font->synthetic_bold) * core::pt_to_f32(s.font_size) / 1000000.0f;
        commands.push_back(cmd::DrawSyntheticBoldGlyphRun{x, y, std::move(glyphs), std::move(advances),
                                                          std::move(offsets), pt_from_f32(width)});
    } else {
        commands.push_back(cmd::DrawGlyphRun{x, y, std::move(glyphs), std::move(advances), g.a, g.b, g.c, g.d});
    }
    return true;
}

std::optional<std::string> code_text(const PdfFont& font, std::uint16_t code) {
    const std::uint8_t first = font.two_byte ? 2 : 1;
    for (std::uint8_t len : {first, std::uint8_t(1), std::uint8_t(2)}) {
        if (auto text = font.to_unicode.lookup(len, code)) return text;
    }
    std::string out;
    if (font.two_byte) {
        if (code >= 0xD800 && code <= 0xDFFF) return std::nullopt;
        core::append_utf8(out, code);
        return out;
    }
    if (code < 256) {
        if (auto it = font.differences.find(std::uint8_t(code)); it != font.differences.end()) return it->second;
        if (font.base_encoding == PdfBaseEncoding::WinAnsi && code < 32) return std::nullopt;
        if (auto c = base_encoding_char(font.base_encoding, std::uint8_t(code)); c && *c != 0) {
            core::append_utf8(out, *c);
            return out;
        }
    }
    return std::nullopt;
}

bool show_codes_as_text(core::CommandList& commands, const PdfGraphicsState& s, float page_height,
                        const std::vector<std::uint16_t>& codes, const PdfFont& font) {
    if (codes.empty()) return false;
    PdfGraphicsState local = s;
    bool any = false;
    for (std::uint16_t code : codes) {
        if (auto text = code_text(font, code); text && !text->empty()) {
            draw_text_piece(commands, local, page_height, *text);
            any = true;
        }
        advance_text_matrix(local, code_advance(code, local, font));
    }
    return any;
}

const PdfFont* current_font(const PdfGraphicsState& s, const PdfRasterResources& resources) {
    if (!s.font_resource) return nullptr;
    auto it = resources.fonts.find(*s.font_resource);
    return it == resources.fonts.end() ? nullptr : &it->second;
}

// The name a font's glyphs are registered under: its own registration name, or, for a font that borrowed the
// program of another font of its family, the name that program was registered under.
std::string drawing_name(const PdfFont& font, FontProgramCache& programs) {
    if (!registrable_program(font, programs)) return font.name;
    auto it = programs.name_of_program.find(font.program.get());
    return it != programs.name_of_program.end() ? it->second : font.registration_name;
}

void move_line(PdfGraphicsState& s, float tx, float ty) {
    s.line_matrix = core::Matrix::concat(s.line_matrix, core::Matrix{1, 0, 0, 1, tx, ty});
    s.text_matrix = s.line_matrix;
}

}  // namespace

void show_text_string(const PdfObject* operand, const PdfFont* font, PdfGraphicsState& state,
                      PdfInterpretContext& context, bool in_array) {
    const float H = context.page_height;
    const auto codes = string_operand_codes(operand, font);
    bool drawn = codes && show_glyph_run(context.commands, state, H, *codes, font, context.programs);
    const std::string text = decode_font_string_text(operand, font).value_or(std::string());
    // Text per code needs the font's own widths to place each piece; a font without them (a standard font named
    // without Widths) draws the string whole, laid out by the rasteriser's font.
    const bool placed_codes = font != nullptr && (font->program || !font->widths.empty());
    if (!drawn && placed_codes && codes) drawn = show_codes_as_text(context.commands, state, H, *codes, *font);
    if (!drawn) {
        if (in_array && text.empty()) {
            if (operand != nullptr) {
                if (auto n = pdf_object_number(*operand)) {
                    advance_text_matrix(state, *n / -1000.0f * core::pt_to_f32(state.font_size) *
                                                   std::max(state.horizontal_scale, 0.0f));
                }
            }
            return;
        }
        draw_text_piece(context.commands, state, H, text);
    }
    float w = 0;
    if (auto a = operand != nullptr ? string_advance(operand, state, font, text) : std::nullopt) {
        w = *a;
    } else {
        w = measure_text_advance(text, state, font);
    }
    advance_text_matrix(state, w);
}

bool run_text_operator(const ContentOperation& op, PdfGraphicsState& s, const PdfRasterResources& resources,
                       PdfInterpretContext& context) {
    const std::string& o = op.op;
    auto number = [&](std::size_t i) -> std::optional<float> {
        return i < op.operands.size() ? pdf_object_number(op.operands[i]) : std::nullopt;
    };
    if (o == "BT") {
        s.text_matrix = s.line_matrix = core::Matrix{};
    } else if (o == "ET") {
    } else if (o == "TL") {
        if (auto v = number(0)) s.leading = *v;
    } else if (o == "Tc") {
        if (auto v = number(0)) s.char_spacing = *v;
    } else if (o == "Tw") {
        if (auto v = number(0)) s.word_spacing = *v;
    } else if (o == "Tz") {
        if (auto v = number(0)) {
            const float h = *v / 100.0f;
            s.horizontal_scale = h > 0 ? h : 0.0f;
        }
    } else if (o == "Ts") {
        if (auto v = number(0)) s.rise = *v;
    } else if (o == "Tr") {
        if (!op.operands.empty()) {
            if (const std::int64_t* n = op.operands[0].if_integer()) {
                s.render_mode = *n < 0 ? 0 : *n > 7 ? 7 : std::uint8_t(*n);
            }
        }
    } else if (o == "Tf") {
        if (op.operands.empty() || op.operands[0].if_name() == nullptr) return true;
        const std::string name = core::utf8_lossy(op.operands[0].if_name()->bytes);
        float size = 12;
        if (auto v = number(1)) size = std::fabs(*v) > 0 ? std::fabs(*v) : 0.0f;
        s.font_resource = name;
        auto it = resources.fonts.find(name);
        s.font_name = it != resources.fonts.end() ? drawing_name(it->second, context.programs) : name;
        s.font_size = pt_from_f32(size);
        context.commands.push_back(cmd::SetFontName{s.font_name});
        context.commands.push_back(cmd::SetFontSize{s.font_size});
    } else if (o == "Td" || o == "TD") {
        auto x = number(0), y = number(1);
        if (!x || !y) return true;
        if (o == "TD") s.leading = -*y;
        move_line(s, *x, *y);
    } else if (o == "T*") {
        move_line(s, 0, -s.leading);
    } else if (o == "Tm") {
        float v[6];
        for (std::size_t i = 0; i < 6; ++i) {
            auto n = number(i);
            if (!n) return true;
            v[i] = *n;
        }
        s.text_matrix = s.line_matrix = core::Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
    } else if (o == "Tj") {
        show_text_string(op.operands.empty() ? nullptr : &op.operands[0], current_font(s, resources), s, context,
                         false);
    } else if (o == "'" || o == "\"") {
        // ' is T* then Tj; " sets word and character spacing first.
        std::size_t string_at = 0;
        if (o == "\"") {
            auto aw = number(0), ac = number(1);
            if (!aw || !ac || op.operands.size() < 3) return true;
            s.word_spacing = *aw;
            s.char_spacing = *ac;
            string_at = 2;
        }
        move_line(s, 0, -s.leading);
        show_text_string(string_at < op.operands.size() ? &op.operands[string_at] : nullptr,
                         current_font(s, resources), s, context, false);
    } else if (o == "TJ") {
        if (op.operands.empty()) return true;
        const auto* array = op.operands[0].if_array();
        if (array == nullptr) return true;
        const PdfFont* font = current_font(s, resources);
        for (const PdfObject& element : *array) show_text_string(&element, font, s, context, true);
    } else {
        return false;
    }
    return true;
}

}  // namespace quirewell::pdf_raster
