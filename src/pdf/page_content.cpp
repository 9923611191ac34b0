#include "pdf/page_content.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/json_text.h"
#include "core/text_utils.h"
#include "core/utf8.h"
#include "pdf/pdf_fonts.h"
#include "pdf/pdf_images.h"
#include "pdf/pdf_tokens.h"

namespace quirewell::pdf {
namespace {

using core::Pt;
namespace cmd = core::cmd;

struct SavedState {
    Pt font_size;
    std::string font_name;
    core::Color fill_color;
};

struct Emitter {
    Emitter(PdfWriter& w, Pt page_height, bool tagged_page, std::uint32_t index)
        : writer(w), h(page_height), tagged(tagged_page), page_index(index) {}

    PdfWriter& writer;
    Pt h;
    bool tagged;  // tags honoured, untagged painting marked as artifact
    std::uint32_t page_index;
    std::string out;
    std::string font_name = "Helvetica";
    Pt font_size = Pt::from_int(12);
    core::Color fill_color;
    std::vector<SavedState> state_stack;
    std::vector<std::uint32_t> tag_stack;
    std::uint32_t suppressed_tags = 0;
    std::uint32_t artifact_depth = 0;
    std::vector<bool> marked_kinds;
    bool auto_artifact_open = false;

    void pt(Pt v) { append_pt(out, v); }
    void real(float v) { append_pdf_real(out, v); }
    void sp() { out.push_back(' '); }
    void point(Pt x, Pt y) {
        pt(x);
        sp();
        pt(core::pt_sub(h, y));
    }
    // "x y w h" of a rectangle given by its top-left corner in canvas space (y down), for the re operator.
    void rect_operands(Pt x, Pt y, Pt width, Pt height) {
        pt(x);
        sp();
        pt(core::pt_sub(core::pt_sub(h, y), height));
        sp();
        pt(width);
        sp();
        pt(height);
    }
    void fill_operator() { out += format_color_components(fill_color, writer.options.cmyk) + (writer.options.cmyk ? " k\n" : " rg\n"); }

    core::Result<void> run(const core::DrawCommand& command);
    core::Result<void> text(Pt x, Pt y, const std::string& text, const cmd::DrawStringTransformed* transformed);
    core::Result<void> image(const cmd::DrawImage& image);
    // One glyph of a run as its own text object in the Type3 font that holds it; nothing when it has none.
    void show_type3_glyph(std::uint16_t glyph, std::uint32_t stroke, std::array<float, 4> matrix, Pt x, Pt y);
    void begin_tag(const std::string& role, std::optional<std::uint32_t> mcid, bool group_only, StructElement element,
                   const std::string* actual_text);
    void report_winansi_loss(std::string_view text, const WinAnsiLiteral& literal, bool untransformed);
};

bool is_painting(const core::DrawCommand& c) {
    return c.is<cmd::ApplyBackdropFilter>() || c.is<cmd::ShadingFill>() || c.is<cmd::MoveTo>() || c.is<cmd::LineTo>() ||
           c.is<cmd::CurveTo>() || c.is<cmd::ClosePath>() || c.is<cmd::Fill>() || c.is<cmd::FillEvenOdd>() ||
           c.is<cmd::Stroke>() || c.is<cmd::FillStroke>() || c.is<cmd::FillStrokeEvenOdd>() || c.is<cmd::DrawRect>() ||
           c.is<cmd::DrawImage>() || c.is<cmd::DrawForm>() || c.is<cmd::DrawFilteredForm>() ||
           c.is<cmd::DrawMaskedForm>();
}

bool closes_auto_artifact(const core::DrawCommand& c) {
    return c.is<cmd::BeginTag>() || c.is<cmd::BeginTagActualText>() || c.is<cmd::EndTag>() ||
           c.is<cmd::BeginArtifact>() || c.is<cmd::BeginOptionalContent>() || c.is<cmd::EndMarkedContent>() ||
           c.is<cmd::DrawString>() || c.is<cmd::DrawStringTransformed>() || c.is<cmd::DrawGlyphRun>() ||
           c.is<cmd::DrawSyntheticBoldGlyphRun>();
}

std::uint16_t opacity_milli(float v) {
    if (std::isnan(v)) return 0;
    const float r = std::round(v * 1000.0f);
    return std::uint16_t(std::min(1000.0f, std::max(0.0f, r)));
}

const char* pdf_blend_mode_name(core::BlendMode mode) {
    using core::BlendMode;
    switch (mode) {
        case BlendMode::Multiply: return "Multiply";
        case BlendMode::Screen: return "Screen";
        case BlendMode::Overlay: return "Overlay";
        case BlendMode::Darken: return "Darken";
        case BlendMode::Lighten: return "Lighten";
        case BlendMode::ColorDodge: return "ColorDodge";
        case BlendMode::ColorBurn: return "ColorBurn";
        case BlendMode::HardLight: return "HardLight";
        case BlendMode::SoftLight: return "SoftLight";
        case BlendMode::Difference: return "Difference";
        case BlendMode::Exclusion: return "Exclusion";
        case BlendMode::Hue: return "Hue";
        case BlendMode::Saturation: return "Saturation";
        case BlendMode::Color: return "Color";
        case BlendMode::Luminosity: return "Luminosity";
        case BlendMode::PlusLighter: return "Lighten";
        case BlendMode::PlusDarker: return "Darken";
        default: return "Normal";
    }
}

core::Result<std::string> blend_extgstate(PdfWriter& writer, core::BlendMode mode) {
    if (auto it = writer.blend_mode_extgstates.find(mode); it != writer.blend_mode_extgstates.end()) return it->second;
    const ObjectId id = writer.alloc_object_id();
    const std::string name = "GS" + std::to_string(writer.extgstate_counter++);
    QW_TRY(writer.write_object(id, std::string("<< /Type /ExtGState /BM /") + pdf_blend_mode_name(mode) + " >>"));
    writer.extgstate_resources.emplace_back(name, id);
    writer.blend_mode_extgstates.emplace(mode, name);
    return name;
}

// Characters that code page 1252 puts at 0x80..0x9F, by code.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

std::string_view strip_shaping_markers(std::string_view text) {
    while (true) {
        const core::DecodedChar c = core::decode_utf8_at(text, 0);
        if (text.empty() || (c.code_point != 0xF0000 && c.code_point != 0xF0001)) return text;
        text.remove_prefix(c.length);
    }
}

std::string text_sample_prefix(std::string_view text, std::size_t n) {
    std::size_t pos = 0, count = 0;
    while (pos < text.size() && count < n) {
        pos += core::decode_utf8_at(text, pos).length;
        ++count;
    }
    if (pos >= text.size()) return std::string(text);
    return std::string(text.substr(0, pos)) + "...";
}

}  // namespace

WinAnsiLiteral winansi_literal_string(std::string_view text) {
    WinAnsiLiteral result;
    result.bytes.reserve(text.size());
    auto octal = [&result](unsigned code) {
        char buffer[5];
        std::snprintf(buffer, sizeof buffer, "\\%03o", code);
        result.bytes += buffer;
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
        const core::DecodedChar d = core::decode_utf8_at(text, pos);
        pos += d.length;
        const char32_t c = d.code_point;
        if (c == '\n') {
            result.bytes += "\\n";
        } else if (c == '\r') {
            result.bytes += "\\r";
        } else if (c == '(' || c == ')' || c == '\\') {
            result.bytes.push_back('\\');
            result.bytes.push_back(char(c));
        } else if (c >= 0x20 && c <= 0x7E) {
            result.bytes.push_back(char(c));
        } else if (c < 0x20 || c == 0x7F || (c >= 0xA0 && c <= 0xFF)) {
            octal(unsigned(c));
        } else if (c == 0x2264 || c == 0x2265) {
            result.bytes += c == 0x2264 ? "<=" : ">=";
            ++result.fallbacks;
        } else {
            int code = -1;
            for (int i = 0; i < 32 && code < 0; ++i) {
                if (kCp1252High[i] != 0 && kCp1252High[i] == c) code = 0x80 + i;
            }
            if (code >= 0) {
                octal(unsigned(code));
            } else {
                result.bytes.push_back('?');
                ++result.replaced;
            }
        }
    }
    return result;
}

core::Result<std::string> write_extgstate(PdfWriter& writer, std::uint16_t fill, std::uint16_t stroke) {
    if (auto it = writer.opacity_extgstates.find({fill, stroke}); it != writer.opacity_extgstates.end()) return it->second;
    const ObjectId id = writer.alloc_object_id();
    const std::string name = "GS" + std::to_string(writer.extgstate_counter++);
    QW_TRY(writer.write_object(id, "<< /Type /ExtGState /ca " + format_pdf_real(float(fill) / 1000.0f) + " /CA " +
                                       format_pdf_real(float(stroke) / 1000.0f) + " >>"));
    writer.extgstate_resources.emplace_back(name, id);
    writer.opacity_extgstates.emplace(std::pair{fill, stroke}, name);
    return name;
}

void Emitter::report_winansi_loss(std::string_view text, const WinAnsiLiteral& literal, bool untransformed) {
    if (!writer.logs.debug) return;
    PdfDebugLog& log = *writer.logs.debug;
    const std::string font = "\"font\":\"" + core::json_escape(font_name) + "\"";
    const std::string sample = ",\"sample\":\"" + core::json_escape(text_sample_prefix(text, 80)) + "\"}";
    if (literal.replaced > 0) {
        log.write_line("{\"type\":\"pdf.winansi.lossy\"," + font + ",\"replaced\":" + std::to_string(literal.replaced) + sample);
        log.add_count("pdf.winansi.lossy", literal.replaced);
    }
    if (literal.fallbacks > 0) {
        log.write_line("{\"type\":\"pdf.winansi.fallback\"," + font + ",\"fallbacks\":" +
                       std::to_string(literal.fallbacks) + sample);
        log.add_count("pdf.winansi.fallback", literal.fallbacks);
        if (untransformed) {
            log.write_line("{\"type\":\"jit.known_loss\",\"code\":\"FONT_FALLBACK_USED\"," + font + ",\"fallbacks\":" +
                           std::to_string(literal.fallbacks) + sample);
            log.add_count("jit.known_loss.font_fallback_used", literal.fallbacks);
        }
    }
}

core::Result<void> Emitter::text(Pt x, Pt y, const std::string& shown, const cmd::DrawStringTransformed* transformed) {
    const std::string key = font_lookup_key(canonical_font_name(writer, font_name));
    auto it = writer.font_resources.find(key);
    if (it == writer.font_resources.end()) {
        QW_TRY(register_font_resource(writer, font_name));
        it = writer.font_resources.find(key);
        if (it == writer.font_resources.end()) return {};
    }
    FontResource& font = it->second;
    out += "BT\n/" + font.resource_name + " ";
    pt(font_size);
    out += " Tf\n";
    if (transformed != nullptr) {
        real(transformed->m00);
        sp();
        real(transformed->m01);
        sp();
        real(transformed->m10);
        sp();
        real(transformed->m11);
        sp();
        pt(x);
        sp();
        pt(y);
        out += " Tm\n";
    } else {
        point(x, y);
        out += " Td\n";
    }
    const std::string_view body = strip_shaping_markers(shown);
    if (font.kind != FontKind::Composite) {
        const WinAnsiLiteral literal = winansi_literal_string(body);
        report_winansi_loss(body, literal, transformed == nullptr);
        out += "(" + literal.bytes + ") Tj\n";
    } else {
        out += "<";
        std::size_t pos = 0;
        while (pos < body.size()) {
            const core::DecodedChar d = core::decode_utf8_at(body, pos);
            const std::uint16_t glyph =
                writer.fonts && font.face ? writer.fonts->glyph_id_for_char(*font.face, d.code_point) : 0;
            if (glyph != 0 && !font.glyph_usage.count(glyph)) font.glyph_usage.emplace(glyph, std::string(body.substr(pos, d.length)));
            static constexpr char kHex[] = "0123456789ABCDEF";
            for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(glyph >> shift) & 0xF]);
            pos += d.length;
        }
        out += "> Tj\n";
    }
    out += "ET\n";
    return {};
}

void Emitter::show_type3_glyph(std::uint16_t glyph, std::uint32_t stroke, std::array<float, 4> matrix, Pt x, Pt y) {
    const auto name = register_type3_font(writer, font_name, glyph, stroke);
    if (!name) return;
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += "BT\n/" + *name + " ";
    pt(font_size);
    out += " Tf\n";
    for (float v : matrix) {
        real(v);
        sp();
    }
    pt(x);
    sp();
    pt(y);
    const std::uint8_t low = std::uint8_t(glyph & 0xFF);
    out += std::string(" Tm\n<") + kHex[low >> 4] + kHex[low & 0xF] + "> Tj\nET\n";
}

core::Result<void> Emitter::image(const cmd::DrawImage& draw) {
    std::string name;
    if (auto it = writer.image_names.find(draw.resource_id); it != writer.image_names.end()) {
        name = it->second;
    } else {
        auto image = register_image_source(draw.resource_id);
        if (!image) {
            if (writer.logs.debug) {
                writer.logs.debug->write_line("{\"type\":\"pdf.image.missing\",\"source\":\"" +
                                              core::json_escape(draw.resource_id) + "\"}");
            }
            fill_operator();
            return {};
        }
        QW_TRY_ASSIGN(name, write_image_xobject(writer, draw.resource_id, std::move(*image)));
    }
    out += "q\n";
    pt(draw.width);
    out += " 0 0 ";
    pt(draw.height);
    sp();
    pt(draw.x);
    sp();
    pt(core::pt_sub(core::pt_sub(h, draw.y), draw.height));
    out += " cm\n/" + name + " Do\nQ\n";
    return {};
}

void Emitter::begin_tag(const std::string& role, std::optional<std::uint32_t> mcid, bool group_only,
                        StructElement element, const std::string* actual_text) {
    if (!tagged) return;
    if (artifact_depth != 0 || suppressed_tags != 0) {
        ++suppressed_tags;
        return;
    }
    if (actual_text != nullptr) {
        out += "/" + escape_pdf_name(role) + " <</MCID " + std::to_string(*mcid) + " /ActualText " +
               encode_pdf_text_string(*actual_text) + ">> BDC\n";
    } else if (group_only) {
        out += "/" + escape_pdf_name(role) + " BMC\n";
    } else if (mcid) {
        out += "/" + escape_pdf_name(role) + " <</MCID " + std::to_string(*mcid) + ">> BDC\n";
    }
    if (!tag_stack.empty()) element.parent = tag_stack.back();
    element.page_index = page_index;
    element.document_start = writer.document_first_struct_element;
    tag_stack.push_back(std::uint32_t(writer.struct_elements.size()));
    writer.struct_elements.push_back(std::move(element));
}

core::Result<void> Emitter::run(const core::DrawCommand& command) {
    if (tagged) {
        if (auto_artifact_open && closes_auto_artifact(command)) {
            out += "EMC\n";
            auto_artifact_open = false;
        }
        if (!auto_artifact_open && tag_stack.empty() && artifact_depth == 0 && is_painting(command)) {
            out += "/Artifact BMC\n";
            auto_artifact_open = true;
        }
    }
    return std::visit(
        [this](const auto& c) -> core::Result<void> {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, cmd::SaveState>) {
                out += "q\n";
                state_stack.push_back({font_size, font_name, fill_color});
            } else if constexpr (std::is_same_v<T, cmd::RestoreState>) {
                out += "Q\n";
                if (!state_stack.empty()) {
                    font_size = state_stack.back().font_size;
                    font_name = std::move(state_stack.back().font_name);
                    fill_color = state_stack.back().fill_color;
                    state_stack.pop_back();
                }
            } else if constexpr (std::is_same_v<T, cmd::Translate>) {
                out += "1 0 0 1 ";
                pt(c.dx);
                sp();
                pt(-c.dy);
                out += " cm\n";
            } else if constexpr (std::is_same_v<T, cmd::CssTransformOrigin>) {
                const Pt ty = core::pt_sub(h, c.y);
                out += "1 0 0 1 ";
                pt(c.inverse ? -c.x : c.x);
                sp();
                pt(c.inverse ? -ty : ty);
                out += " cm\n";
            } else if constexpr (std::is_same_v<T, cmd::Scale>) {
                real(c.sx);
                out += " 0 0 ";
                real(c.sy);
                out += " 0 0 cm\n";
            } else if constexpr (std::is_same_v<T, cmd::Rotate>) {
                const float cs = float(std::cos(double(c.angle))), sn = float(std::sin(double(c.angle)));
                real(cs);
                sp();
                real(-sn);
                sp();
                real(sn);
                sp();
                real(cs);
                out += " 0 0 cm\n";
            } else if constexpr (std::is_same_v<T, cmd::ConcatMatrix>) {
                real(c.a);
                sp();
                real(-c.b);
                sp();
                real(-c.c);
                sp();
                real(c.d);
                sp();
                pt(c.e);
                sp();
                pt(-c.f);
                out += " cm\n";
            } else if constexpr (std::is_same_v<T, cmd::SetFillColor>) {
                fill_color = c.color;
                fill_operator();
            } else if constexpr (std::is_same_v<T, cmd::SetStrokeColor>) {
                out += format_color_components(c.color, writer.options.cmyk) + (writer.options.cmyk ? " K\n" : " RG\n");
            } else if constexpr (std::is_same_v<T, cmd::SetLineWidth>) {
                pt(c.width);
                out += " w\n";
            } else if constexpr (std::is_same_v<T, cmd::SetLineCap>) {
                out += std::to_string(c.cap) + " J\n";
            } else if constexpr (std::is_same_v<T, cmd::SetLineJoin>) {
                out += std::to_string(c.join) + " j\n";
            } else if constexpr (std::is_same_v<T, cmd::SetMiterLimit>) {
                pt(c.limit);
                out += " M\n";
            } else if constexpr (std::is_same_v<T, cmd::SetDash>) {
                out += "[";
                for (std::size_t i = 0; i < c.pattern.size(); ++i) {
                    if (i > 0) sp();
                    pt(c.pattern[i]);
                }
                out += "] ";
                pt(c.phase);
                out += " d\n";
            } else if constexpr (std::is_same_v<T, cmd::SetOpacity>) {
                QW_TRY_ASSIGN(const std::string name, write_extgstate(writer, opacity_milli(c.fill), opacity_milli(c.stroke)));
                out += "/" + name + " gs\n";
            } else if constexpr (std::is_same_v<T, cmd::SetBlendMode>) {
                if (c.mode != core::BlendMode::Normal) {
                    QW_TRY_ASSIGN(const std::string name, blend_extgstate(writer, c.mode));
                    out += "/" + name + " gs\n";
                }
            } else if constexpr (std::is_same_v<T, cmd::SetFontName>) {
                font_name = c.name;
                QW_TRY(register_font_resource(writer, c.name));
            } else if constexpr (std::is_same_v<T, cmd::SetFontSize>) {
                font_size = c.size;
            } else if constexpr (std::is_same_v<T, cmd::SetTextRenderingMode>) {
                out += std::to_string(std::min<int>(c.mode, 7)) + " Tr\n";
            } else if constexpr (std::is_same_v<T, cmd::ClipRect>) {
                rect_operands(c.x, c.y, c.width, c.height);
                out += " re\nW\nn\n";
            } else if constexpr (std::is_same_v<T, cmd::ClipPath>) {
                out += c.evenodd ? "W*\nn\n" : "W\nn\n";
            } else if constexpr (std::is_same_v<T, cmd::MoveTo>) {
                point(c.x, c.y);
                out += " m\n";
            } else if constexpr (std::is_same_v<T, cmd::LineTo>) {
                point(c.x, c.y);
                out += " l\n";
            } else if constexpr (std::is_same_v<T, cmd::CurveTo>) {
                point(c.x1, c.y1);
                sp();
                point(c.x2, c.y2);
                sp();
                point(c.x, c.y);
                out += " c\n";
            } else if constexpr (std::is_same_v<T, cmd::ClosePath>) {
                out += "h\n";
            } else if constexpr (std::is_same_v<T, cmd::Fill>) {
                out += "f\n";
            } else if constexpr (std::is_same_v<T, cmd::FillEvenOdd>) {
                out += "f*\n";
            } else if constexpr (std::is_same_v<T, cmd::Stroke>) {
                out += "S\n";
            } else if constexpr (std::is_same_v<T, cmd::FillStroke>) {
                out += "B\n";
            } else if constexpr (std::is_same_v<T, cmd::FillStrokeEvenOdd>) {
                out += "B*\n";
            } else if constexpr (std::is_same_v<T, cmd::DrawRect>) {
                rect_operands(c.x, c.y, c.width, c.height);
                out += " re\nf\n";
            } else if constexpr (std::is_same_v<T, cmd::DrawString>) {
                return text(c.x, c.y, c.text, nullptr);
            } else if constexpr (std::is_same_v<T, cmd::DrawStringTransformed>) {
                return text(c.x, c.y, c.text, &c);
            } else if constexpr (std::is_same_v<T, cmd::DrawGlyphRun>) {
                Pt pen_x = c.x, pen_y = core::pt_sub(h, c.y);
                for (std::size_t i = 0; i < c.glyph_ids.size(); ++i) {
                    show_type3_glyph(c.glyph_ids[i], 0, {c.m00, c.m01, c.m10, c.m11}, pen_x, pen_y);
                    if (i < c.advances.size()) {
                        pen_x = core::pt_add(pen_x, c.advances[i].first);
                        pen_y = core::pt_add(pen_y, c.advances[i].second);
                    }
                }
            } else if constexpr (std::is_same_v<T, cmd::DrawSyntheticBoldGlyphRun>) {
                const std::int64_t s = std::max<std::int64_t>(0, c.stroke_width.thousandths());
                const std::int64_t f = std::max<std::int64_t>(0, font_size.thousandths());
                std::uint32_t stroke = 0;
                if (s != 0 && f != 0) {
                    // In 128 bits: a stroke width near the Pt range times 10^6 overflows 64.
                    const unsigned __int128 rounded =
                        ((unsigned __int128)std::uint64_t(s) * 1000000u + std::uint64_t(f) / 2) / std::uint64_t(f);
                    stroke = rounded >= 0xFFFFFFFFu ? 0xFFFFFFFFu : std::uint32_t(rounded);
                }
                Pt pen_x = c.x, pen_y = c.y;
                for (std::size_t i = 0; i < c.glyph_ids.size(); ++i) {
                    const auto offset = i < c.offsets.size() ? c.offsets[i] : std::pair<Pt, Pt>{};
                    show_type3_glyph(c.glyph_ids[i], stroke, {1, 0, 0, 1}, core::pt_add(pen_x, offset.first),
                                     core::pt_sub(core::pt_sub(h, pen_y), offset.second));
                    if (i < c.advances.size()) {
                        pen_x = core::pt_add(pen_x, c.advances[i].first);
                        pen_y = core::pt_add(pen_y, c.advances[i].second);
                    }
                }
            } else if constexpr (std::is_same_v<T, cmd::DrawImage>) {
                return image(c);
            } else if constexpr (std::is_same_v<T, cmd::BeginTag>) {
                StructElement element;
                element.mcid = c.group_only ? std::nullopt : c.mcid;
                element.column_span = c.column_span;
                element.row_span = c.row_span;
                element.role = c.role;
                if (c.alt) element.alt = *c.alt;
                if (c.scope) element.scope = *c.scope;
                element.table_semantics = c.table_semantics;
                begin_tag(c.role, element.mcid, c.group_only, std::move(element), nullptr);
            } else if constexpr (std::is_same_v<T, cmd::BeginTagActualText>) {
                StructElement element;
                element.mcid = c.mcid;
                element.role = c.role;
                element.actual_text = c.actual_text;
                begin_tag(c.role, c.mcid, false, std::move(element), &c.actual_text);
            } else if constexpr (std::is_same_v<T, cmd::EndTag>) {
                if (tagged) {
                    if (suppressed_tags != 0) {
                        --suppressed_tags;
                    } else {
                        out += "EMC\n";
                        if (!tag_stack.empty()) tag_stack.pop_back();
                    }
                }
            } else if constexpr (std::is_same_v<T, cmd::BeginArtifact>) {
                if (c.subtype) {
                    out += "/Artifact <</Subtype /" + escape_pdf_name(*c.subtype) + ">> BDC\n";
                } else {
                    out += "/Artifact BMC\n";
                }
                marked_kinds.push_back(true);
                if (artifact_depth != 0xFFFFFFFFu) ++artifact_depth;
            } else if constexpr (std::is_same_v<T, cmd::BeginOptionalContent>) {
                writer.optional_content_groups.insert(c.name);
                out += "/OC /" + escape_pdf_name(c.name) + " BDC\n";
                marked_kinds.push_back(false);
            } else if constexpr (std::is_same_v<T, cmd::EndMarkedContent>) {
                out += "EMC\n";
                if (!marked_kinds.empty()) {
                    if (marked_kinds.back() && artifact_depth > 0) --artifact_depth;
                    marked_kinds.pop_back();
                }
            }
            // Meta markers draw nothing; shadings, forms, filters and masks are not emitted yet (see the header).
            return {};
        },
        command.variant());
}

core::Result<std::string> emit_page_content(PdfWriter& writer, std::span<const core::DrawCommand> commands,
                                            core::Pt page_height, bool tagged_content, std::uint32_t page_index) {
    Emitter emitter(writer, page_height, tagged_content && profile_is_tagged(writer.options.pdf_profile), page_index);
    emitter.out.reserve(commands.size() * 24);
    for (const core::DrawCommand& command : commands) QW_TRY(emitter.run(command));
    if (emitter.auto_artifact_open) emitter.out += "EMC\n";
    return std::move(emitter.out);
}

std::string apply_page_presentation(std::string content, const core::PageGeometry& g) {
    Pt p = core::pt_max(g.bleed, Pt{});
    if (g.crop_marks || g.cross_marks) p = core::pt_max(p, core::pt_from_milli(core::kPrinterMarkRoomMilli));
    std::string matrix;
    if (g.orientation == 1) {
        matrix = "0 1 -1 0 " + format_pt(core::pt_add(g.height, p)) + " " + format_pt(p);
    } else if (g.orientation == 2) {
        matrix = "0 -1 1 0 " + format_pt(p) + " " + format_pt(core::pt_add(g.width, p));
    } else {
        if (p == Pt{}) return content;
        matrix = "1 0 0 1 " + format_pt(p) + " " + format_pt(p);
    }
    std::string out = "q\n" + matrix + " cm\n";
    out += content;
    if (content.empty() || content.back() != '\n') out += '\n';
    out += "Q\n";
    return out;
}

std::string wrap_page_content(std::string content, core::Pt media_height) {
    const float height = core::pt_to_f32(media_height);
    const double ty = double(height) * double(4e-8f);
    char number[64];
    const auto written = std::to_chars(number, number + sizeof number, ty, std::chars_format::fixed, 9);
    std::string out = "q\n0.99999996 0 0 0.99999996 0 ";
    out.append(number, written.ptr);
    out += " cm\n";
    out += content;
    if (content.empty() || content.back() != '\n') out += '\n';
    out += "Q\n";
    return out;
}

}  // namespace quirewell::pdf
