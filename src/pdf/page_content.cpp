#include "pdf/page_content.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "core/json_text.h"
#include "core/meta_keys.h"
#include "core/slot_placeholder.h"
#include "core/stable_hash.h"
#include "core/text.h"
#include "core/utf8.h"
#include "font/shaped_glyphs.h"
#include "pdf/pdf_filtered_form.h"
#include "pdf/pdf_fonts.h"
#include "pdf/limits.h"
#include "pdf/pdf_images.h"
#include "pdf/pdf_shading.h"
#include "pdf/pdf_soft_mask.h"
#include "raster/form_raster.h"
#include "pdf/pdf_tokens.h"
#include "sfnt/sfnt.h"

namespace quirewell::pdf {
namespace {

using core::Pt;
namespace cmd = core::cmd;

struct SavedState {
    Pt font_size;
    std::string font_name;
    core::Color fill_color;
};

// Opens the marked content around a glyph run: its text is carried by the invisible text laid over it.
// The markers text layout leaves before a run whose requested family named no font.
constexpr std::string_view kRequestedFontMarker = "font.requested_name";
constexpr std::string_view kFontFallbackMarker = "font.fallback_reason";
constexpr std::string_view kNoActualText = "/Span << /ActualText () >> BDC\n";

// Forms being emitted on this thread's current road, for the depth bound, and of them the ones drawn in their
// parent's content past that bound.
thread_local std::size_t form_depth = 0;
thread_local std::size_t inline_form_depth = 0;

// One "jit.known_loss" record per document for effect groups nested past what the writer draws as groups.
void report_deep_forms(PdfWriter& writer, bool dropped) {
    bool& reported = dropped ? writer.dropped_forms_reported : writer.flattened_forms_reported;
    if (reported || !writer.logs.debug) return;
    reported = true;
    std::string line = R"({"type":"jit.known_loss","code":")";
    line += dropped ? "EFFECT_GROUPS_NOT_DRAWN" : "EFFECT_GROUPS_TOO_DEEP";
    line += R"(","depth":)";
    line += std::to_string(dropped ? kMaxFormDepth + kMaxInlineFormDepth : kMaxFormDepth);
    line += R"(,"fallback":")";
    line += dropped ? "not drawn" : "drawn without their groups";
    line += "\"}";
    writer.logs.debug->write_line(line);
    writer.logs.debug->add_count(dropped ? "jit.known_loss.effect_groups_not_drawn"
                                         : "jit.known_loss.effect_groups_too_deep",
                                 1);
}

// One "jit.known_loss" record per document for filters drawn without their filter (PDF/A-1 has no alpha for
// their pictures).
void report_unfiltered_forms(PdfWriter& writer) {
    if (writer.unfiltered_forms_reported || !writer.logs.debug) return;
    writer.unfiltered_forms_reported = true;
    writer.logs.debug->write_line(
        R"({"type":"jit.known_loss","code":"FILTERS_EFFECTS_FALLBACK","property":"filter","fallback":"unfiltered"})");
    writer.logs.debug->add_count("jit.known_loss.filters_effects_fallback", 1);
}

// Where the tags inside a form belong when a tagged page draws it: the page, the element open around the
// drawing, and (once the form has its object) the form's object number and parent-tree key. Set by the drawing
// emitter for the one form it is about to write; the form's own emitter takes it.
struct FormTagContext {
    std::uint32_t page_index = 0;
    std::optional<std::uint32_t> parent;
    std::uint32_t form_object = 0;
    std::uint32_t struct_parents = 0;
};
thread_local std::optional<FormTagContext> pending_form_tags;
// The kept definition whose commands the next emit_page_content call writes (set just before it, taken by it): the
// definitions nested in those commands are then kept by reference into it.
thread_local std::shared_ptr<const core::CommandList> pending_owner;

// The parent-tree keys of tagged forms start past every page index.
constexpr std::uint32_t kFormStructParentsBase = 1u << 24;

// The name of the script of `c` when it is one whose letters need reordering or joining rules the shaper does
// not have (its glyphs come out in text order, vowel signs after their consonants); empty otherwise.
std::string_view unsupported_script_name(char32_t c) {
    struct Range {
        char32_t first, last;
        std::string_view name;
    };
    static constexpr Range kRanges[] = {
        {0x0980, 0x09FF, "Bengali"},   {0x0A00, 0x0A7F, "Gurmukhi"}, {0x0A80, 0x0AFF, "Gujarati"},
        {0x0B00, 0x0B7F, "Oriya"},     {0x0B80, 0x0BFF, "Tamil"},    {0x0C00, 0x0C7F, "Telugu"},
        {0x0C80, 0x0CFF, "Kannada"},   {0x0D00, 0x0D7F, "Malayalam"}, {0x0D80, 0x0DFF, "Sinhala"},
        {0x0F00, 0x0FFF, "Tibetan"},   {0x1000, 0x109F, "Myanmar"},  {0x1780, 0x17FF, "Khmer"},
        {0x1800, 0x18AF, "Mongolian"}, {0x1B00, 0x1B7F, "Balinese"}, {0xA980, 0xA9DF, "Javanese"},
    };
    if (c < 0x0980 || c > 0xA9DF) return {};
    for (const Range& r : kRanges) {
        if (c >= r.first && c <= r.last) return r.name;
    }
    return {};
}

// Counts the characters of `text` in scripts the shaper does not know. Text below U+0980 (every byte below
// 0xE0) is passed over without decoding.
void count_unsupported_scripts(std::map<std::string, std::uint64_t, std::less<>>& counts, std::string_view text) {
    bool wide = false;
    for (char ch : text) wide = wide || static_cast<unsigned char>(ch) >= 0xE0;
    if (!wide) return;
    for (std::size_t pos = 0; pos < text.size();) {
        const core::DecodedChar d = core::decode_utf8_at(text, pos);
        pos += d.length == 0 ? 1 : d.length;
        const std::string_view name = unsupported_script_name(d.code_point);
        if (name.empty()) continue;
        auto it = counts.find(name);
        if (it == counts.end()) it = counts.emplace(std::string(name), 0).first;
        ++it->second;
    }
}

// Counts the characters of `text` other than white space that a colour bitmap face shows (as empty outlines).
void count_colour_bitmap_characters(PdfWriter& writer, const PdfFontFace& face, std::string_view text) {
    std::uint64_t shown = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const core::DecodedChar d = core::decode_utf8_at(text, pos);
        pos += d.length == 0 ? 1 : d.length;
        if (d.code_point != ' ' && d.code_point != 0xA0 && d.code_point != '\t' && d.code_point != '\n') ++shown;
    }
    if (shown == 0) return;
    auto it = writer.colour_bitmap_fonts.find(face.family);
    if (it == writer.colour_bitmap_fonts.end()) {
        it = writer.colour_bitmap_fonts.emplace(face.family, std::pair{face.colour_bitmaps, std::uint64_t(0)}).first;
    }
    it->second.second += shown;
}

// Whether a form's commands (or those of the forms it defines) open a structure tag.
bool commands_hold_tags(std::span<const core::DrawCommand> commands, std::uint32_t depth = 0) {
    if (depth > 32) return false;
    for (const core::DrawCommand& c : commands) {
        if (c.is<cmd::BeginTag>() || c.is<cmd::BeginTagActualText>()) return true;
        if (const auto* f = c.get_if<cmd::DefineForm>(); f && commands_hold_tags(f->body(), depth + 1)) return true;
        if (const auto* f = c.get_if<cmd::DefineIsolatedForm>(); f && commands_hold_tags(f->commands, depth + 1)) {
            return true;
        }
    }
    return false;
}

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
    core::TextShaping text_shaping;  // the switches of the string being written
    // The glyphs layout shaped the string being written to (null when it carries none, or shows an override).
    const core::ShapedGlyphs* text_glyphs = nullptr;
    // The font resource of the font name `text_font_name`, as text() found it last (null before the first text).
    std::pair<const std::string, FontResource>* text_font = nullptr;
    std::string text_font_name;
    // Every font name this page's texts resolved, with its resource: pages that switch between a few faces (bold
    // and italic words in prose) resolve each name once.
    std::vector<std::pair<std::string, std::pair<const std::string, FontResource>*>> text_fonts;
    std::vector<SavedState> state_stack;
    std::vector<std::uint32_t> tag_stack;
    std::vector<bool> tag_wrote;  // per open tag: whether its BDC/BMC was written (so its EndTag writes EMC)
    std::uint32_t suppressed_tags = 0;
    std::uint32_t artifact_depth = 0;
    std::vector<bool> marked_kinds;
    bool auto_artifact_open = false;
    std::span<const TextOverride> overrides;
    std::size_t override_cursor = 0;
    std::vector<TextSlot>* text_slots = nullptr;
    std::uint32_t command_index = 0;
    std::optional<FormTagContext> form_tags;  // set when this emitter writes a tagged form drawn on a page
    std::shared_ptr<const core::CommandList> owner;  // holds the commands written, when they are a kept definition
    std::shared_ptr<const core::CommandList> nested(const core::CommandList& commands) const {
        return owner ? std::shared_ptr<const core::CommandList>(owner, &commands) : nullptr;
    }
    std::string requested_font_name;          // of the last "font.requested_name" marker
    std::string unknown_family;               // a requested name that named no font, until the next text
    // Pieces of structure elements drawn in several places (a sliced surface's tags). `surface` is the identity
    // of the drawing this emitter writes when it is a sliced surface's (its tags are keyed by their position);
    // `pending_piece` the key a kTagPieceMarker gave the next BeginTag.
    std::uintptr_t surface = 0;
    std::optional<std::pair<std::uintptr_t, std::uint32_t>> pending_piece;
    void read_tag_piece(std::string_view value);
    // Keys a structure element begun here as a piece: in a sliced surface's own drawing by its position, as its
    // copies on the pages name it; elsewhere by the marker before it, when there is one (which it uses up).
    void key_tag_piece(StructElement& element);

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
    void fill_operator() { out += emit_fill_color(fill_color, writer.options.cmyk); }
    void debug(const std::string& line) {
        if (writer.logs.debug) writer.logs.debug->write_line(line);
    }
    // PDF/A-1: a drawing that needs transparency fails the render instead of breaking the file's claim.
    bool no_transparency() const { return profile_is_pdfa1(writer.options.pdf_profile); }

    core::Result<void> run(const core::DrawCommand& command, const TextOverride* override);
    // One text object; false when the font has no resource (nothing written).
    core::Result<bool> text(Pt x, Pt y, const std::string& text, const cmd::DrawStringTransformed* transformed,
                            const TextOverride* override);
    core::Result<void> text_command(Pt x, Pt y, const std::string& text, const cmd::DrawStringTransformed* transformed,
                                    const TextOverride* override);
    void composite_show(FontResource& font, std::string_view font_key, std::string_view text,
                        const TextOverride* override);
    core::Result<void> image(const cmd::DrawImage& image);
    core::Result<void> clipped_image(const cmd::DrawImage& image);
    void place_image(const std::string& name, Pt x, Pt y, Pt width, Pt height);
    // "q" and the matrix that scales a form by (sx, sy) into a target whose top-left corner is (x, y).
    void begin_placement(float sx, float sy, Pt x, Pt y, Pt height);
    core::Result<void> shading(const core::Shading& shading);
    core::Result<void> conic(const core::Shading::Conic& conic);
    core::Result<void> draw_form(Pt x, Pt y, Pt width, Pt height, const std::string& resource_id);
    // A form nested past kMaxFormDepth: its content drawn here, clipped to its box, without a group.
    core::Result<void> draw_form_inline(Pt x, Pt y, Pt width, Pt height, const std::string& resource_id);
    // Whether `command` draws a form not written yet whose content holds tags, here where tags are honoured: its
    // tagged content then joins the structure tree instead of being marked as an artifact.
    bool draws_tagged_form(const std::string& resource_id) const;
    core::Result<void> filtered_form(const cmd::DrawFilteredForm& draw);
    core::Result<void> masked_form(const cmd::DrawMaskedForm& draw);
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

// Adds each character of `text` that should have drawn something to the render's missing-glyph counts.
void count_characters(std::map<char32_t, std::uint32_t>& counts, std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const core::DecodedChar d = core::decode_utf8_at(text, pos);
        if (!draws_nothing(d.code_point)) {
            std::uint32_t& n = counts[d.code_point];
            if (n != 0xFFFFFFFFu) ++n;
        }
        pos += d.length;
    }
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

}  // namespace

std::string text_sample_prefix(std::string_view text, std::size_t n) {
    std::size_t pos = 0, count = 0;
    while (pos < text.size() && count < n) {
        pos += core::decode_utf8_at(text, pos).length;
        ++count;
    }
    if (pos >= text.size()) return std::string(text);
    return std::string(text.substr(0, pos)) + "...";
}

std::string emit_fill_color(const core::Color& color, bool cmyk) {
    return format_color_components(color, cmyk) + (cmyk ? " k\n" : " rg\n");
}

std::string emit_stroke_color(const core::Color& color, bool cmyk) {
    return format_color_components(color, cmyk) + (cmyk ? " K\n" : " RG\n");
}

namespace {

// Zero-width format characters of the general category Cf that text may carry from the bidi and line-breaking
// steps (marks, embeddings, overrides, isolates, joiners, the word joiner and the byte order mark).
bool is_invisible_format_character(char32_t c) {
    return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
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
        } else if (is_invisible_format_character(c)) {
            // Direction marks, isolates, embeddings and joiners steer the layout and are never drawn: the
            // encoding has no code for them, and a '?' in their place would print.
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
    core::DiagnosticsSink& log = *writer.logs.debug;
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

core::Result<bool> Emitter::text(Pt x, Pt y, const std::string& shown, const cmd::DrawStringTransformed* transformed,
                                 const TextOverride* override) {
    // A page sets its font once for many strings: the resource of the last name stays at hand (map nodes never
    // move, and no resource is dropped while a page is written), so the name is resolved once per change.
    if (text_font == nullptr || font_name != text_font_name) {
        const auto known = std::find_if(text_fonts.begin(), text_fonts.end(),
                                        [&](const auto& entry) { return entry.first == font_name; });
        if (known != text_fonts.end()) {
            text_font = known->second;
        } else {
            std::string key = font_lookup_key(canonical_font_name(writer, font_name));
            auto it = writer.font_resources.find(key);
            if (it == writer.font_resources.end()) {
                QW_TRY(register_font_resource(writer, font_name));
                it = writer.font_resources.find(key);
                if (it == writer.font_resources.end()) return false;
            }
            text_font = &*it;
            text_fonts.emplace_back(font_name, text_font);
        }
        text_font_name = font_name;
    }
    const std::string& key = text_font->first;
    FontResource& font = text_font->second;
    if (font.kind != FontKind::Standard) count_unsupported_scripts(writer.unsupported_scripts, shown);
    if (font.face && !font.face->colour_bitmaps.empty()) count_colour_bitmap_characters(writer, *font.face, shown);
    if (!unknown_family.empty()) {
        if (font.kind == FontKind::Standard) ++writer.unknown_font_families[unknown_family];
        unknown_family.clear();
    }
    out.append("BT\n/", 4);
    out += font.resource_name;
    sp();
    pt(font_size);
    out.append(" Tf\n", 4);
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
        out.append(" Td\n", 4);
    }
    if (font.kind != FontKind::Composite) {
        const std::string_view body = shown;
        const WinAnsiLiteral literal = winansi_literal_string(body);
        report_winansi_loss(body, literal, transformed == nullptr);
        if (literal.replaced > 0) {
            // The characters written as "?": found again one by one (rare, so the cost does not matter).
            for (std::size_t pos = 0; pos < body.size();) {
                const core::DecodedChar d = core::decode_utf8_at(body, pos);
                const std::string_view character = body.substr(pos, d.length);
                if (winansi_literal_string(character).replaced > 0) count_characters(writer.missing_characters, character);
                pos += d.length;
            }
        }
        out += "(" + literal.bytes + ") Tj\n";
    } else {
        composite_show(font, key, shown, override);
    }
    out.append("ET\n", 3);
    return true;
}

namespace {

// Enters the text a show gives a glyph's own code into the font's usage. An own code keeps the first text it was
// given (an empty text only marks the glyph as drawn); false when the show gives it another text, so that the
// show would read wrongly there.
bool add_glyph_text(FontResource& font, std::uint16_t glyph, std::string_view text) {
    // A glyph already in use with this text (most of them, after the first lines) is found through the index.
    std::vector<const std::string*>& index = font.glyph_text_index.texts;
    if (glyph < index.size() && index[glyph] != nullptr && !text.empty()) {
        const std::string& known = *index[glyph];
        // Most glyphs stand for one byte of text.
        if (known.size() == text.size() && (text.size() == 1 ? known[0] == text[0] : known == text)) return true;
    }
    // try_emplace: a glyph already in use costs no node and no copy.
    auto [it, added] = font.glyph_usage.try_emplace(glyph, text);
    if (glyph >= index.size()) index.resize(std::size_t(glyph) + 1, nullptr);
    index[glyph] = &it->second;
    if (added || text.empty() || it->second == text) return true;
    if (!it->second.empty()) return false;
    it->second = text;
    return true;
}

void add_glyph_texts(FontResource& font, const std::map<std::uint16_t, std::string>& texts) {
    for (const auto& [glyph, text] : texts) add_glyph_text(font, glyph, text);
}

// The face's glyph count (maxp numGlyphs), or 0 when the program cannot tell.
std::uint32_t face_glyph_count(const PdfFontFace& face) {
    if (!face.program) return 0;
    auto dir = sfnt::parse_sfnt_tables(*face.program, 0);
    if (!dir.ok()) return 0;
    const sfnt::BeBytes maxp = dir.value().table(sfnt::make_tag("maxp"));
    return maxp.size() >= 6 ? maxp.u16(4) : 0;
}

// The next code of a composite font's own, above its face's glyphs; nothing once the 16-bit codes run out or
// when the face's glyph count cannot be read.
std::optional<std::uint16_t> next_own_code(FontResource& font) {
    if (font.missing_code_base == 0 && font.face) font.missing_code_base = face_glyph_count(*font.face);
    const std::uint32_t code =
        font.missing_code_base + std::uint32_t(font.missing_codes.size()) + std::uint32_t(font.alias_glyphs.size());
    if (font.missing_code_base == 0 || code > 0xFFFF) return std::nullopt;
    return std::uint16_t(code);
}

// The code a composite font shows `text` under when its face has no glyph for it: the face's glyph count plus
// the number of missing texts seen before, and the same code each time; nothing once the 16-bit codes run out.
std::optional<std::uint16_t> missing_glyph_code(FontResource& font, std::string_view text) {
    if (auto it = font.missing_codes.find(std::string(text)); it != font.missing_codes.end()) return it->second;
    const std::optional<std::uint16_t> code = next_own_code(font);
    if (!code) return std::nullopt;
    font.missing_codes.emplace(std::string(text), *code);
    font.glyph_usage.emplace(*code, std::string(text));
    return code;
}

// The document's codes of a composite font, as a show reads and extends them.
class FontGlyphCodes final : public GlyphCodes {
public:
    FontGlyphCodes(FontResource& font, const PdfFontSource* fonts) : font_(font), fonts_(fonts) {}
    const std::string* own_text(std::uint16_t glyph) const override {
        const auto it = font_.glyph_usage.find(glyph);
        return it == font_.glyph_usage.end() || it->second.empty() ? nullptr : &it->second;
    }
    std::uint16_t glyph_of(char32_t c) const override {
        return fonts_ != nullptr && font_.face ? fonts_->glyph_id_for_char(*font_.face, c) : 0;
    }
    std::optional<std::uint16_t> alias(std::uint16_t glyph, std::string_view text) override {
        std::pair<std::uint16_t, std::string> key{glyph, std::string(text)};
        if (auto it = font_.alias_codes.find(key); it != font_.alias_codes.end()) return it->second;
        const std::optional<std::uint16_t> code = next_own_code(font_);
        if (!code) return std::nullopt;
        font_.alias_glyphs.emplace(*code, key);
        font_.alias_codes.emplace(std::move(key), *code);
        return code;
    }

private:
    FontResource& font_;
    const PdfFontSource* fonts_;
};

// `show` with each "<0000>" placeholder replaced, in order, by the code of its missing text; a placeholder whose
// text gets no code (the code space is full) is dropped, as a glyph the font lacks always was.
std::string with_missing_codes(FontResource& font, const std::string& show, const std::vector<std::string>& missing) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(show.size());
    std::size_t from = 0, index = 0;
    for (std::size_t at = show.find("<0000>"); at != std::string::npos && index < missing.size();
         at = show.find("<0000>", from)) {
        out.append(show, from, at - from);
        if (const auto code = missing_glyph_code(font, missing[index++])) {
            out += '<';
            for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(*code >> shift) & 0xF]);
            out += '>';
        }
        from = at + 6;
    }
    out.append(show, from, std::string::npos);
    return out;
}

}  // namespace

void Emitter::composite_show(FontResource& font, std::string_view font_key, std::string_view shown,
                             const TextOverride* override) {
    // A show's clusters without a glyph get codes of the font's own (so their text stays in the ToUnicode map)
    // and are counted for the render's missing-glyph record, on every show, cached or not.
    auto count_missing = [this](const PreparedShow& show) {
        if (show.missing) {
            for (const std::string& text : *show.missing) count_characters(writer.missing_characters, text);
        }
    };
    if (override != nullptr && override->prepared && override->prepared->show) {
        const PreparedShow& prepared = *override->prepared;
        if (prepared.glyph_texts) add_glyph_texts(font, *prepared.glyph_texts);
        out += prepared.missing ? with_missing_codes(font, *prepared.show, *prepared.missing) : *prepared.show;
        count_missing(prepared);
        return;
    }
    // The string's own glyphs, when they were shaped with this face and these switches: written as they are, with
    // no shaping, cache key or lookup. A string without them (built outside layout, or in a face other than the
    // one it is written with) is shaped here, through the per-document cache of shows.
    if (writer.options.text_shaping && text_glyphs != nullptr && font.face && font.face->program &&
        text_glyphs->fits(font.face->program->data(), text_shaping)) {
        if (!font.hmtx_read) {
            font.hmtx = HmtxAdvances::of(*font.face->program);
            font.hmtx_read = true;
        }
        PlainShowScratch& scratch = writer.plain_show_scratch;
        const std::size_t start = out.size();
        if (font.hmtx && append_plain_show(out, *font.hmtx, shown, *text_glyphs, scratch)) {
            // A plain show draws every glyph under its own code: it stands only while each of those reads as the
            // text the glyph has here (nearly always; otherwise it is written again through the document's codes).
            bool agrees = true;
            for (const PlainShowScratch::First& first : scratch.firsts) {
                agrees = add_glyph_text(font, first.glyph, first.text) && agrees;
            }
            if (agrees) return;
            out.resize(start);
        }
        FontGlyphCodes codes(font, writer.fonts.get());
        if (auto show = shaped_tj_text(*font.face->program, shown, *text_glyphs, &codes, font_size)) {
            add_glyph_texts(font, *show->glyph_texts);
            out += show->missing ? with_missing_codes(font, *show->show, *show->missing) : *show->show;
            count_missing(*show);
            return;
        }
    }
    if (writer.options.text_shaping) {
        std::string key = shaped_show_cache_key(font_key, font_size, shown);
        if (!text_shaping.all_on()) key += text_shaping.kerning ? "\x01l" : (text_shaping.ligatures ? "\x01k" : "\x01kl");
        if (auto hit = writer.shaped_show_cache.find(key); hit != writer.shaped_show_cache.end()) {
            out += *hit->second.show;
            count_missing(hit->second);
            return;
        }
        if (font.face && font.face->program) {
            const core::SharedShapedGlyphs shaped =
                writer.fonts ? writer.fonts->shape_text(*font.face, shown, text_shaping)
                             : font::program_shaped_glyphs(*font.face->program, shown, text_shaping);
            FontGlyphCodes codes(font, writer.fonts.get());
            auto show = shaped ? shaped_tj_text(*font.face->program, shown, *shaped, &codes, font_size) : std::nullopt;
            if (show) {
                add_glyph_texts(font, *show->glyph_texts);
                if (show->missing) {
                    show->show = std::make_shared<const std::string>(with_missing_codes(font, *show->show, *show->missing));
                }
                out += *show->show;
                count_missing(*show);
                // A hit writes the bytes and counts the missing clusters only: the glyph texts are already in the
                // font's usage, so the cached entry drops them. Lines of prose rarely repeat, so the cache is held
                // to a byte budget and starts over when full (what a show writes never depends on a hit).
                show->glyph_texts = nullptr;
                const std::size_t entry_bytes = key.size() + show->show->size() + kShapedShowEntryOverhead;
                if (writer.shaped_show_cache_bytes + entry_bytes > kShapedShowCacheBudget) {
                    writer.shaped_show_cache.clear();
                    writer.shaped_show_cache_bytes = 0;
                }
                if (entry_bytes <= kShapedShowCacheBudget) {
                    writer.shaped_show_cache_bytes += entry_bytes;
                    writer.shaped_show_cache.emplace(std::move(key), std::move(*show));
                }
                return;
            }
        }
    }
    const std::string_view body = shown;
    out += "<";
    std::size_t pos = 0;
    while (pos < body.size()) {
        const core::DecodedChar d = core::decode_utf8_at(body, pos);
        std::uint16_t glyph =
            writer.fonts && font.face ? writer.fonts->glyph_id_for_char(*font.face, d.code_point) : 0;
        if (glyph != 0 && !font.glyph_usage.count(glyph)) font.glyph_usage.emplace(glyph, std::string(body.substr(pos, d.length)));
        if (glyph == 0 && !draws_nothing(d.code_point)) {
            // A character the face lacks gets a code of its own, drawn as the stand-in glyph, text kept.
            const std::string_view character = body.substr(pos, d.length);
            glyph = missing_glyph_code(font, character).value_or(0);
            count_characters(writer.missing_characters, character);
        }
        static constexpr char kHex[] = "0123456789ABCDEF";
        for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(glyph >> shift) & 0xF]);
        pos += d.length;
    }
    out += "> Tj\n";
}

core::Result<void> Emitter::text_command(Pt x, Pt y, const std::string& shown, const cmd::DrawStringTransformed* transformed,
                                         const TextOverride* override) {
    const std::size_t start = out.size();
    QW_TRY_ASSIGN(const bool written, override != nullptr ? text(override->x, y, override->text, transformed, override)
                                                           : text(x, y, shown, transformed, nullptr));
    if (written && text_slots != nullptr) {
        TextSlot slot;
        slot.transformed = transformed != nullptr;
        if (transformed != nullptr) {
            slot.m00 = transformed->m00;
            slot.m01 = transformed->m01;
            slot.m10 = transformed->m10;
            slot.m11 = transformed->m11;
        }
        slot.y = y;
        slot.font_size = font_size;
        slot.font_name = font_name;
        slot.command_index = command_index;
        slot.content_start = std::uint32_t(std::min<std::size_t>(start, 0xFFFFFFFFu));
        slot.content_end = std::uint32_t(std::min<std::size_t>(out.size(), 0xFFFFFFFFu));
        text_slots->push_back(std::move(slot));
    }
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

namespace {

std::string current_directory_json() {
    std::error_code error;
    const std::filesystem::path cwd = std::filesystem::current_path(error);
    if (error) return "\"<unknown>\"";
    const std::string text = cwd.string();
    if (!core::is_valid_utf8(text)) return "\"<unknown>\"";
    return "\"" + core::json_escape(text) + "\"";
}

double elapsed_ms(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::string milli_text(Pt v) { return std::to_string(v.thousandths()); }

}  // namespace

void Emitter::begin_placement(float sx, float sy, Pt x, Pt y, Pt height) {
    out += "q\n";
    real(sx);
    out += " 0 0 ";
    real(sy);
    sp();
    pt(x);
    sp();
    pt(core::pt_sub(core::pt_sub(h, y), height));
    out += " cm\n";
}

void Emitter::place_image(const std::string& name, Pt x, Pt y, Pt width, Pt height) {
    out += "q\n";
    pt(width);
    out += " 0 0 ";
    pt(height);
    sp();
    pt(x);
    sp();
    pt(core::pt_sub(core::pt_sub(h, y), height));
    out += " cm\n/" + name + " Do\nQ\n";
}

core::Result<void> Emitter::image(const cmd::DrawImage& draw) {
    if (draw.source_clip) return clipped_image(draw);
    std::string name;
    const std::string key = image_object_key(draw);
    if (auto it = writer.image_names.find(key); it != writer.image_names.end()) {
        name = it->second;
    } else {
        const auto start = std::chrono::steady_clock::now();
        // Profiles that convert image colours to the output intent's space need the samples of every PNG.
        const PngData png = profile_has_page_boxes(writer.options.pdf_profile) ? PngData::Samples : PngData::Stored;
        auto image = register_image_source(draw.resource_id, draw.image.get(), png);
        if (writer.logs.perf) {
            writer.logs.perf->write_span("image.decode", elapsed_ms(start));
            if (image) {
                const std::uint64_t bytes = image->data.size() + (image->soft_mask ? image->soft_mask->data.size() : 0);
                writer.logs.perf->write_counts("image.decode", {{"bytes", bytes}});
            } else {
                writer.logs.perf->write_counts("image.decode", {{"missing", 1}});
            }
        }
        if (!image) {
            debug("{\"type\":\"pdf.image.missing\",\"source\":\"" + core::json_escape(draw.resource_id) +
                  "\",\"cwd\":" + current_directory_json() + "}");
            fill_operator();
            return {};
        }
        QW_TRY_ASSIGN(name, write_image_xobject(writer, key, std::move(*image)));
    }
    place_image(name, draw.x, draw.y, draw.width, draw.height);
    return {};
}

core::Result<void> Emitter::clipped_image(const cmd::DrawImage& draw) {
    const core::ImageSourceClip& clip = *draw.source_clip;
    const std::string key = "quirewell-source-clip:" + image_object_key(draw) + ":" + milli_text(clip.left) + ":" +
                            milli_text(clip.top) + ":" + milli_text(clip.right) + ":" + milli_text(clip.bottom) + ":" +
                            milli_text(draw.width) + ":" + milli_text(draw.height);
    std::string name;
    ImageCropEntry entry;
    if (auto it = writer.image_names.find(key); it != writer.image_names.end()) {
        name = it->second;
        if (auto crop = writer.image_crops.find(key); crop != writer.image_crops.end()) entry = crop->second;
    } else {
        const auto start = std::chrono::steady_clock::now();
        const PngData png = profile_has_page_boxes(writer.options.pdf_profile) ? PngData::Samples : PngData::Stored;
        CroppedImage cropped = crop_image_source(draw.resource_id, draw.image.get(), clip, draw.width, draw.height, png);
        if (writer.logs.perf) {
            writer.logs.perf->write_span("image.decode.crop", elapsed_ms(start));
            if (cropped.kind == CroppedImage::Kind::Missing) {
                writer.logs.perf->write_counts("image.decode.crop", {{"missing", 1}});
            } else {
                const std::uint64_t embedded = std::uint64_t(cropped.image.width) * cropped.image.height;
                const std::uint64_t source = cropped.kind == CroppedImage::Kind::Cropped
                                                 ? std::uint64_t(cropped.crop.source_width) * cropped.crop.source_height
                                                 : embedded;
                writer.logs.perf->write_counts("image.decode.crop",
                                               {{"source_pixels", source}, {"embedded_pixels", embedded}});
            }
        }
        if (cropped.kind == CroppedImage::Kind::Missing) {
            debug("{\"type\":\"pdf.image.missing\",\"source\":\"" + core::json_escape(draw.resource_id) + "\"}");
            fill_operator();
            return {};
        }
        entry.cropped = cropped.kind == CroppedImage::Kind::Cropped;
        entry.crop = cropped.crop;
        QW_TRY_ASSIGN(name, write_image_xobject(writer, key, std::move(cropped.image)));
        writer.image_crops.emplace(key, entry);
    }
    if (!entry.cropped) {
        place_image(name, draw.x, draw.y, draw.width, draw.height);
        return {};
    }
    const ImageCrop& c = entry.crop;
    core::ImageTargetBox box = core::image_crop_target_box(c, draw.x, draw.y, draw.width, draw.height);
    if (clip.snap_target_origin_to_css_pixel) {
        box.x = core::snap_image_origin_to_css_pixel(box.x);
        box.y = core::snap_image_origin_to_css_pixel(box.y);
    }
    place_image(name, box.x, box.y, box.width, box.height);
    return {};
}

namespace {

// Writes object bodies under consecutive new numbers; the first number.
core::Result<ObjectId> write_objects(PdfWriter& writer, const std::vector<std::string>& bodies) {
    const ObjectId first = writer.alloc_object_ids(std::uint32_t(bodies.size()));
    for (std::size_t i = 0; i < bodies.size(); ++i) QW_TRY(writer.write_object(first + ObjectId(i), bodies[i]));
    return first;
}

// A gradient's objects under new numbers: the number of its shading dictionary.
core::Result<ObjectId> write_shading_objects(PdfWriter& writer, const core::Shading& shading, Pt height, bool cmyk) {
    const ObjectId base = writer.next_object_id;
    const GradientShadingObjects objects = write_gradient_shading(shading, base, height, cmyk);
    QW_TRY_ASSIGN(const ObjectId first, write_objects(writer, objects.bodies));
    return first + (objects.shading - base);
}

// The blending space of a soft-mask group: that of the page colours, so a CMYK file holds no DeviceRGB.
std::string group_colour_space(const PdfWriter& writer) { return writer.options.cmyk ? "/DeviceCMYK" : "/DeviceRGB"; }

// Black in the soft-mask group's space: the backdrop outside the mask's painting is fully transparent.
std::string_view black_backdrop(const PdfWriter& writer) { return writer.options.cmyk ? "[0 0 0 1]" : "[0 0 0]"; }

// A luminosity soft-mask ExtGState over the form `form`; `backdrop` is its /BC array.
core::Result<std::string> write_luminosity_extgstate(PdfWriter& writer, ObjectId form, std::string_view backdrop) {
    const ObjectId id = writer.alloc_object_id();
    const std::string name = "GS" + std::to_string(writer.extgstate_counter++);
    QW_TRY(writer.write_object(id, "<< /Type /ExtGState /SMask << /S /Luminosity /G " + std::to_string(form) +
                                       " 0 R /BC " + std::string(backdrop) + " >> /AIS false >>"));
    writer.extgstate_resources.emplace_back(name, id);
    return name;
}

std::uint16_t alpha_milli(float alpha) {
    const float a = std::round(std::min(alpha, 1.0f) * 1000.0f);
    return std::isnan(a) ? 0 : std::uint16_t(std::min(1000.0f, std::max(0.0f, a)));
}

}  // namespace

core::Result<void> Emitter::shading(const core::Shading& shading) {
    if (const auto* conic_shading = std::get_if<core::Shading::Conic>(&shading.value)) return conic(*conic_shading);
    const std::uint64_t key = shading_content_key(shading, h);
    const ShadingResource* found = nullptr;
    if (auto it = writer.shading_names.find(key); it != writer.shading_names.end()) {
        // The key only finds candidates: the shading itself is compared, so a collision never swaps gradients.
        for (const ShadingResource& r : it->second) {
            if (r.height == h && identical_shadings(r.shading, shading)) found = &r;
        }
    }
    if (found == nullptr) {
        ShadingResource resource{shading, h, "Sh" + std::to_string(writer.shading_counter++), std::nullopt};
        const bool transparent = shading_is_transparent(shading);
        if (transparent && profile_is_pdfa1(writer.options.pdf_profile)) {
            return transparency_forbidden(writer.options.pdf_profile, "a gradient with transparent colour stops");
        }
        const core::Shading colour = transparent ? transparent_shading_color_ramp(shading) : shading;
        QW_TRY_ASSIGN(const ObjectId id, write_shading_objects(writer, colour, h, writer.options.cmyk));
        writer.shading_resources.emplace_back(resource.name, id);
        if (transparent) {
            // The alpha ramp is grey; in a CMYK file it is written as black ink (0 0 0 1-a), whose luminosity
            // under the group's DeviceCMYK space is the same 1 - k = a, so no DeviceRGB object is needed.
            const bool cmyk = writer.options.cmyk;
            QW_TRY_ASSIGN(const ObjectId mask, write_shading_objects(writer, transparent_shading_alpha_ramp(shading), h, cmyk));
            const ObjectId form = writer.alloc_object_id();
            const std::string content = "/MaskSh sh\n";
            QW_TRY(write_stream_object(
                writer, form,
                "/Type /XObject /Subtype /Form /FormType 1 /BBox [0 0 " + format_pt(writer.page_size.width) + " " +
                    format_pt(h) + "] /Resources << /Shading << /MaskSh " + std::to_string(mask) +
                    " 0 R >> >> /Group << /S /Transparency /CS " + group_colour_space(writer) + " /I true /K false >>",
                std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(content.data()), content.size())));
            QW_TRY_ASSIGN(resource.mask, write_luminosity_extgstate(writer, form, black_backdrop(writer)));
        }
        auto& bucket = writer.shading_names[key];
        bucket.push_back(std::move(resource));
        found = &bucket.back();
    }
    if (found->mask) {
        out += "q\n/" + *found->mask + " gs\n/" + found->name + " sh\nQ\n";
    } else {
        out += "/" + found->name + " sh\n";
    }
    return {};
}

core::Result<void> Emitter::conic(const core::Shading::Conic& g) {
    if (g.stops.size() < 2 || !(g.radius > 0.0f)) return {};
    const float cx = g.center_x, cy = core::pt_to_f32(h) - g.center_y;
    const float reach = 4.0f * g.radius;
    auto point_at = [&](float t) {
        const float a = (t * 360.0f + g.start_angle_deg) * 0.017453292f;
        return std::pair<float, float>{cx + reach * float(std::sin(double(a))), cy + reach * float(std::cos(double(a)))};
    };
    auto line_to = [&](float t) {
        const auto [x, y] = point_at(t);
        real(x);
        sp();
        real(y);
        out += " l\n";
    };
    auto paint = [&](const core::Color& colour, float alpha) -> core::Result<void> {
        const std::uint16_t a = alpha_milli(alpha);
        if (a < 1000 && no_transparency()) {
            return transparency_forbidden(writer.options.pdf_profile, "a gradient with transparent colour stops");
        }
        QW_TRY_ASSIGN(const std::string name, write_extgstate(writer, a, a));
        out += emit_fill_color(colour, writer.options.cmyk);
        out += "/" + name + " gs\n";
        real(cx);
        sp();
        real(cy);
        out += " m\n";
        return {};
    };
    out += "q\n";
    const auto& stops = g.stops;
    if (g.hard_stops) {
        for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
            const float o0 = stops[i].offset, o1 = stops[i + 1].offset;
            if (!(o1 - o0 > 0.000001f)) continue;
            const float t0 = o0 <= 0.0f ? 0.0f : o0 + 0.00001f;
            const float t1 = o1 >= 1.0f ? 1.0f : o1 + 0.00001f;
            const int n = std::max(1, int(std::ceil((o1 - o0) * 8.0f)));
            if (stops[i].alpha <= 0.000001f || t1 - t0 <= 0.0000001f) continue;
            QW_TRY(paint(stops[i].color, stops[i].alpha));
            for (int k = 0; k <= n; ++k) line_to(t0 + float(k) * (t1 - t0) / float(n));
            out += "h\nf\n";
        }
    } else {
        const long rounded = std::lround(double(g.radius) * 3.14159265358979323846);
        const int segments = int(std::clamp<long>(rounded, 128, 720));
        const float nf = float(segments);
        for (int i = 0; i < segments; ++i) {
            const float s = std::min((float(i + 1) / nf + float(i) / nf) * 0.5f, 1.0f);
            core::Color colour = stops.front().color;
            float alpha = stops.front().alpha;
            if (s > stops.front().offset) {
                colour = stops.back().color;
                alpha = stops.back().alpha;
                for (std::size_t j = 1; j < stops.size(); ++j) {
                    if (stops[j].offset >= s) {
                        const core::ShadingStop& p = stops[j - 1];
                        const core::ShadingStop& q = stops[j];
                        const float span = q.offset - p.offset;
                        const float f = std::fabs(span) <= 0.000001f ? 1.0f : std::clamp((s - p.offset) / span, 0.0f, 1.0f);
                        colour = {p.color.r + (q.color.r - p.color.r) * f, p.color.g + (q.color.g - p.color.g) * f,
                                  p.color.b + (q.color.b - p.color.b) * f};
                        alpha = p.alpha + (q.alpha - p.alpha) * f;
                        break;
                    }
                }
            }
            const float t0 = float(i) / nf - 0.4f / nf, t1 = float(i + 1) / nf + 0.4f / nf;
            if (t1 - t0 <= 0.0000001f || alpha <= 0.000001f) continue;
            QW_TRY(paint(colour, alpha));
            line_to(t0);
            line_to(t1);
            out += "h\nf\n";
        }
    }
    out += "Q\n";
    return {};
}

bool Emitter::draws_tagged_form(const std::string& resource_id) const {
    if (!tagged || artifact_depth != 0 || suppressed_tags != 0) return false;
    const auto key = writer.form_keys.find(resource_id);
    if (key == writer.form_keys.end() || writer.form_names.count(key->second) != 0) return false;
    const auto def = writer.form_definitions.find(key->second);
    return def != writer.form_definitions.end() && commands_hold_tags(def->second.commands());
}

core::Result<void> Emitter::draw_form(Pt x, Pt y, Pt width, Pt height, const std::string& resource_id) {
    if (form_depth >= kMaxFormDepth) return draw_form_inline(x, y, width, height, resource_id);
    if (draws_tagged_form(resource_id)) {
        FormTagContext context;
        context.page_index = page_index;
        if (!tag_stack.empty()) {
            context.parent = tag_stack.back();
        } else if (form_tags) {
            context.parent = form_tags->parent;
        }
        pending_form_tags = context;
    }
    auto materialized = materialize_form_xobject(writer, resource_id);
    pending_form_tags.reset();
    QW_TRY_ASSIGN(const auto name, std::move(materialized));
    if (!name) return {};
    float sx = 1.0f, sy = 1.0f;
    if (auto key = writer.form_keys.find(resource_id); key != writer.form_keys.end()) {
        if (auto box = writer.form_boxes.find(key->second); box != writer.form_boxes.end()) {
            const float bw = core::pt_to_f32(box->second.first), bh = core::pt_to_f32(box->second.second);
            if (double(bw) > 0x1p-150) sx = core::pt_to_f32(width) / bw;
            if (double(bh) > 0x1p-150) sy = core::pt_to_f32(height) / bh;
        }
    }
    begin_placement(sx, sy, x, y, height);
    out += "/" + *name + " Do\nQ\n";
    return {};
}

core::Result<void> Emitter::draw_form_inline(Pt x, Pt y, Pt width, Pt height, const std::string& resource_id) {
    const auto key = writer.form_keys.find(resource_id);
    if (key == writer.form_keys.end()) return {};
    const auto definition = writer.form_definitions.find(key->second);
    if (definition == writer.form_definitions.end() || writer.forms_in_progress.count(key->second) != 0) return {};
    if (inline_form_depth >= kMaxInlineFormDepth) {
        report_deep_forms(writer, true);
        return {};
    }
    report_deep_forms(writer, false);
    const FormDefinition& form = definition->second;
    writer.forms_in_progress.insert(key->second);
    ++form_depth;
    ++inline_form_depth;
    pending_owner = form.content;
    auto emitted = emit_page_content(writer, form.commands(), form.height, false, 0);
    --inline_form_depth;
    --form_depth;
    writer.forms_in_progress.erase(key->second);
    if (!emitted.ok()) return emitted.error();
    const float bw = core::pt_to_f32(form.width), bh = core::pt_to_f32(form.height);
    const float sx = double(bw) > 0x1p-150 ? core::pt_to_f32(width) / bw : 1.0f;
    const float sy = double(bh) > 0x1p-150 ? core::pt_to_f32(height) / bh : 1.0f;
    begin_placement(sx, sy, x, y, height);
    // A form clips to its box; the content drawn in its place does the same.
    out += "0 0 ";
    pt(form.width);
    sp();
    pt(form.height);
    out += " re W n\n";
    out += emitted.value();
    out += "Q\n";
    return {};
}

namespace {

bool contains_filtered_form(std::span<const core::DrawCommand> commands) {
    for (const core::DrawCommand& c : commands) {
        if (c.is<cmd::DrawFilteredForm>()) return true;
        if (const auto* f = c.get_if<cmd::DefineForm>(); f && contains_filtered_form(f->body())) return true;
        if (const auto* f = c.get_if<cmd::DefineIsolatedForm>(); f && contains_filtered_form(f->commands)) return true;
    }
    return false;
}

const char* mask_mode_name(core::MaskMode mode) {
    switch (mode) {
        case core::MaskMode::Alpha: return "Alpha";
        case core::MaskMode::Luminance: return "Luminance";
        default: return "MatchSource";
    }
}

const char* mask_composite_name(core::MaskComposite composite) {
    switch (composite) {
        case core::MaskComposite::Subtract: return "Subtract";
        case core::MaskComposite::DestinationOut: return "DestinationOut";
        case core::MaskComposite::Intersect: return "Intersect";
        case core::MaskComposite::Exclude: return "Exclude";
        default: return "Add";
    }
}

const FormDefinition* defined_form(const PdfWriter& writer, const std::string& resource_id) {
    const auto key = writer.form_keys.find(resource_id);
    if (key == writer.form_keys.end()) return nullptr;
    const auto def = writer.form_definitions.find(key->second);
    return def == writer.form_definitions.end() ? nullptr : &def->second;
}

// The vector luminosity soft mask of one layer drawn into a form box: the ExtGState name, or nothing when a
// size is not positive.
core::Result<std::optional<std::string>> write_form_xobject(PdfWriter& writer, const std::string& key,
                                                            const core::CommandList& commands, Pt layer_width,
                                                            Pt layer_height, Pt form_width, Pt form_height) {
    if (auto it = writer.soft_mask_names.find(key); it != writer.soft_mask_names.end()) return {it->second};
    if (layer_width <= Pt{} || layer_height <= Pt{} || form_width <= Pt{} || form_height <= Pt{}) {
        return std::optional<std::string>{};
    }
    QW_TRY_ASSIGN(std::string content, emit_page_content(writer, commands, layer_height, false, 0));
    const float sx = core::pt_to_f32(form_width) / core::pt_to_f32(layer_width);
    const float sy = core::pt_to_f32(form_height) / core::pt_to_f32(layer_height);
    if (std::fabs(sx - 1.0f) > 1e-6f || std::fabs(sy - 1.0f) > 1e-6f) {
        content = "q\n" + format_pdf_real(sx) + " 0 0 " + format_pdf_real(sy) + " 0 0 cm\n" + content + "Q\n";
    }
    const ObjectId form = writer.alloc_object_id();
    QW_TRY(write_flate_stream_object(
        writer, form,
        "/Type /XObject /Subtype /Form /FormType 1 /BBox [0 0 " + format_pt(form_width) + " " + format_pt(form_height) +
            "] /Resources 3 0 R /Group << /S /Transparency /CS " + group_colour_space(writer) + " /I true /K false >>",
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(content.data()), content.size())));
    QW_TRY_ASSIGN(std::string name, write_luminosity_extgstate(writer, form, black_backdrop(writer)));
    writer.soft_mask_names.emplace(key, name);
    return {std::move(name)};
}

// The layers of a masked form drawn as one coverage picture at 300 dpi, written as its soft mask under the mask
// key (once per file; a mask that hides everything is remembered as nothing).
core::Result<std::optional<std::string>> raster_soft_mask(PdfWriter& writer, const std::string& key,
                                                          const FormDefinition& masked, const cmd::DrawMaskedForm& draw,
                                                          std::span<const FormDefinition* const> layers) {
    if (auto it = writer.mask_rasters.find(key); it != writer.mask_rasters.end()) return {it->second};
    std::vector<raster::ResolvedMaskLayer> resolved;
    resolved.reserve(layers.size());
    for (std::size_t i = 0; i < layers.size(); ++i) {
        resolved.push_back(raster::ResolvedMaskLayer{draw.layers[i].resource_id, draw.layers[i].mode,
                                                     draw.layers[i].composite, layers[i]->width, layers[i]->height,
                                                     layers[i]->content});
    }
    const std::vector<raster::DocumentForm> forms = picture_document_forms(writer);
    auto pictured = raster::rasterize_soft_mask(resolved, forms, masked.width, masked.height, kFormPictureDpi,
                                                picture_context(writer));
    if (!pictured.ok()) return core::Error::value("masked form rasterization failed: " + pictured.error().message);
    std::optional<std::string> name;
    if (pictured.value()) {
        const bool hard_rows = key.ends_with(":hard-rows");
        QW_TRY_ASSIGN(name, write_soft_mask(writer, key, *pictured.value(), masked.width, masked.height, hard_rows));
    }
    writer.mask_rasters.emplace(key, name);
    return name;
}

}  // namespace

core::Result<void> Emitter::filtered_form(const cmd::DrawFilteredForm& draw) {
    const FormDefinition* form = defined_form(writer, draw.resource_id);
    if (form == nullptr) return {};
    if (no_transparency()) {
        // A picture needs an alpha channel, which PDF/A-1 refuses: the form is drawn as it is, and said so.
        report_unfiltered_forms(writer);
        return draw_form(draw.x, draw.y, draw.width, draw.height, draw.resource_id);
    }
    QW_TRY_ASSIGN(const std::optional<std::string> picture, filtered_form_picture(writer, *form, draw, h));
    if (picture) out += *picture;
    return {};
}

core::Result<void> Emitter::masked_form(const cmd::DrawMaskedForm& draw) {
    const FormDefinition* masked = defined_form(writer, draw.resource_id);
    if (masked == nullptr) return {};
    if (no_transparency()) return transparency_forbidden(writer.options.pdf_profile, "a mask");
    std::vector<const FormDefinition*> layers;
    for (const core::CompiledMaskLayer& layer : draw.layers) {
        const FormDefinition* def = defined_form(writer, layer.resource_id);
        if (def == nullptr) return {};
        layers.push_back(def);
    }
    if (contains_filtered_form(masked->commands())) {
        // A soft mask over vector content cannot show the filter inside: the whole masked form is one picture.
        std::vector<MaskedLayerForm> parts;
        parts.reserve(layers.size());
        for (std::size_t i = 0; i < layers.size(); ++i) parts.push_back({&draw.layers[i], layers[i]});
        QW_TRY_ASSIGN(const std::optional<std::string> picture, masked_form_picture(writer, *masked, parts, draw, h));
        if (picture) out += *picture;
        return {};
    }
    std::optional<std::string> extgstate;
    bool unmasked = false;
    {
        std::string key = milli_text(masked->width) + ":" + milli_text(masked->height) + ":" + milli_text(draw.width) +
                          ":" + milli_text(draw.height) + ":300:" + std::to_string(draw.layers.size());
        for (std::size_t i = 0; i < layers.size(); ++i) {
            key += ":" + std::string(mask_mode_name(draw.layers[i].mode)) + ":" +
                   mask_composite_name(draw.layers[i].composite) + ":" + milli_text(layers[i]->width) + ":" +
                   milli_text(layers[i]->height) + ":" + hex_digest(stable_content_hash(core::text_form(layers[i]->commands())));
        }
        key += layers.size() == 1 && has_hard_gradient_stop(layers[0]->commands()) ? ":hard-rows" : ":smooth-rows";
        std::optional<core::CommandList> vector;
        if (layers.size() == 1 && draw.layers[0].mode != core::MaskMode::Luminance) {
            vector = vector_mask_commands(layers[0]->commands());
        }
        // PDF compositing has no exact exclusive-or of two partial alphas: such a mask is pictured.
        bool exclusive = false;
        for (std::size_t i = 0; i + 1 < draw.layers.size(); ++i)
            exclusive = exclusive || draw.layers[i].composite == core::MaskComposite::Exclude;
        if (vector) {
            QW_TRY_ASSIGN(extgstate, write_form_xobject(writer, "vector:" + key, *vector, layers[0]->width,
                                                        layers[0]->height, masked->width, masked->height));
        } else {
            if (!exclusive) {
                std::vector<SoftMaskLayer> parts;
                parts.reserve(layers.size());
                for (std::size_t i = 0; i < layers.size(); ++i)
                    parts.push_back({&draw.layers[i].resource_id, layers[i], draw.layers[i].mode, draw.layers[i].composite});
                QW_TRY_ASSIGN(extgstate, write_layered_soft_mask(writer, "layered:" + key, parts, masked->width,
                                                                 masked->height));
            }
            if (!extgstate && masked->width > Pt{} && masked->height > Pt{}) {
                // The layers as one coverage picture; a mask that hides everything hides the form.
                QW_TRY_ASSIGN(extgstate, raster_soft_mask(writer, key, *masked, draw, layers));
                if (!extgstate) return {};
            }
            unmasked = !extgstate;
        }
    }
    if (unmasked) {
        debug("{\"type\":\"pdf.form.unfiltered\",\"resource\":\"" + core::json_escape(draw.resource_id) +
              "\",\"reason\":\"mask\"}");
    }
    const float fw = core::pt_to_f32(masked->width), fh = core::pt_to_f32(masked->height);
    const float sx = fw > 0.0f ? core::pt_to_f32(draw.width) / fw : 1.0f;
    const float sy = fh > 0.0f ? core::pt_to_f32(draw.height) / fh : 1.0f;
    QW_TRY_ASSIGN(const auto name, materialize_form_xobject(writer, draw.resource_id));
    if (!name || (!extgstate && !unmasked)) return {};
    begin_placement(sx, sy, draw.x, draw.y, draw.height);
    if (extgstate) out += "/" + *extgstate + " gs\n";
    out += "/" + *name + " Do\nQ\n";
    return {};
}

void Emitter::begin_tag(const std::string& role, std::optional<std::uint32_t> mcid, bool group_only,
                        StructElement element, const std::string* actual_text) {
    if (!tagged) return;
    if (artifact_depth != 0 || suppressed_tags != 0) {
        ++suppressed_tags;
        return;
    }
    bool wrote = true;
    if (actual_text != nullptr) {
        out += "/" + escape_pdf_name(role) + " <</MCID " + std::to_string(*mcid) + " /ActualText " +
               encode_pdf_text_string(*actual_text) + ">> BDC\n";
    } else if (group_only) {
        out += "/" + escape_pdf_name(role) + " BMC\n";
    } else if (mcid) {
        out += "/" + escape_pdf_name(role) + " <</MCID " + std::to_string(*mcid) + ">> BDC\n";
    } else {
        wrote = false;
    }
    tag_wrote.push_back(wrote);
    if (!tag_stack.empty()) {
        element.parent = tag_stack.back();
    } else if (form_tags) {
        element.parent = form_tags->parent;
    }
    if (form_tags && element.mcid) {
        element.form_object = form_tags->form_object;
        element.form_struct_parents = form_tags->struct_parents;
    }
    element.page_index = page_index;
    element.document_start = writer.document_first_struct_element;
    tag_stack.push_back(std::uint32_t(writer.struct_elements.size()));
    writer.struct_elements.push_back(std::move(element));
}

core::Result<void> Emitter::run(const core::DrawCommand& command, const TextOverride* override) {
    if (tagged) {
        const auto* form_draw = command.get_if<cmd::DrawForm>();
        const bool tagged_form = form_draw != nullptr && draws_tagged_form(form_draw->resource_id);
        if (auto_artifact_open && (closes_auto_artifact(command) || tagged_form)) {
            out += "EMC\n";
            auto_artifact_open = false;
        }
        if (!auto_artifact_open && tag_stack.empty() && artifact_depth == 0 && is_painting(command) && !tagged_form) {
            out += "/Artifact BMC\n";
            auto_artifact_open = true;
        }
    }
    return std::visit(
        [this, override](const auto& c) -> core::Result<void> {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, cmd::SaveState>) {
                out += "q\n";
                state_stack.push_back({font_size, font_name, fill_color});
            } else if constexpr (std::is_same_v<T, cmd::RestoreState>) {
                // Without a matching SaveState a "Q" would pop the page's own wrapper: nothing is written.
                if (!state_stack.empty()) {
                    out += "Q\n";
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
                out += emit_stroke_color(c.color, writer.options.cmyk);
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
                const std::uint16_t fill = opacity_milli(c.fill), stroke = opacity_milli(c.stroke);
                if (no_transparency() && (fill < 1000 || stroke < 1000)) {
                    return transparency_forbidden(writer.options.pdf_profile,
                                                  "opacity " + format_pdf_real(float(std::min(fill, stroke)) / 1000.0f));
                }
                QW_TRY_ASSIGN(const std::string name, write_extgstate(writer, fill, stroke));
                out += "/" + name + " gs\n";
            } else if constexpr (std::is_same_v<T, cmd::SetBlendMode>) {
                if (c.mode != core::BlendMode::Normal) {
                    if (no_transparency()) {
                        return transparency_forbidden(writer.options.pdf_profile,
                                                      std::string("blend mode ") + pdf_blend_mode_name(c.mode));
                    }
                    QW_TRY_ASSIGN(const std::string name, blend_extgstate(writer, c.mode));
                    out += "/" + name + " gs\n";
                }
            } else if constexpr (std::is_same_v<T, cmd::SetFontName>) {
                // The resource is registered by the first text shown in the font, not here: a canvas restoring
                // its state re-records the font of the saved state (often the initial Helvetica), and a font no
                // text uses needs no resource (under an embedding profile it would even fail the render).
                font_name = c.name;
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
            } else if constexpr (std::is_same_v<T, cmd::ShadingFill>) {
                return shading(c.shading);
            } else if constexpr (std::is_same_v<T, cmd::DrawString>) {
                text_shaping = c.shaping;
                text_glyphs = override == nullptr ? c.glyphs.get() : nullptr;
                return text_command(c.x, c.y, c.text, nullptr, override);
            } else if constexpr (std::is_same_v<T, cmd::DrawStringTransformed>) {
                text_shaping = c.shaping;
                text_glyphs = override == nullptr ? c.glyphs.get() : nullptr;
                return text_command(c.x, c.y, c.text, &c, override);
            } else if constexpr (std::is_same_v<T, cmd::DrawGlyphRun>) {
                // Glyph runs are drawn under their text laid over them invisibly: an empty ActualText keeps
                // extraction from reading the run's characters twice.
                out += kNoActualText;
                Pt pen_x = c.x, pen_y = core::pt_sub(h, c.y);
                for (std::size_t i = 0; i < c.glyph_ids.size(); ++i) {
                    show_type3_glyph(c.glyph_ids[i], 0, {c.m00, c.m01, c.m10, c.m11}, pen_x, pen_y);
                    if (i < c.advances.size()) {
                        // The pen lives in PDF space (y up); advances are canvas offsets (y down), as for
                        // synthetic-bold runs, so dy moves both kinds of run the same way.
                        pen_x = core::pt_add(pen_x, c.advances[i].first);
                        pen_y = core::pt_sub(pen_y, c.advances[i].second);
                    }
                }
                out += "EMC\n";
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
                out += kNoActualText;
                for (std::size_t i = 0; i < c.glyph_ids.size(); ++i) {
                    const auto offset = i < c.offsets.size() ? c.offsets[i] : std::pair<Pt, Pt>{};
                    show_type3_glyph(c.glyph_ids[i], stroke, {1, 0, 0, 1}, core::pt_add(pen_x, offset.first),
                                     core::pt_sub(core::pt_sub(h, pen_y), offset.second));
                    if (i < c.advances.size()) {
                        pen_x = core::pt_add(pen_x, c.advances[i].first);
                        pen_y = core::pt_add(pen_y, c.advances[i].second);
                    }
                }
                out += "EMC\n";
            } else if constexpr (std::is_same_v<T, cmd::DrawImage>) {
                return image(c);
            } else if constexpr (std::is_same_v<T, cmd::DefineForm>) {
                register_form_definition(writer, c.resource_id, c.width, c.height, c.commands, false, c.shared_commands,
                                         nested(c.commands));
            } else if constexpr (std::is_same_v<T, cmd::DefineIsolatedForm>) {
                register_form_definition(writer, c.resource_id, c.width, c.height, c.commands, true, nullptr,
                                         nested(c.commands));
            } else if constexpr (std::is_same_v<T, cmd::DrawForm>) {
                return draw_form(c.x, c.y, c.width, c.height, c.resource_id);
            } else if constexpr (std::is_same_v<T, cmd::DrawFilteredForm>) {
                return filtered_form(c);
            } else if constexpr (std::is_same_v<T, cmd::DrawMaskedForm>) {
                return masked_form(c);
            } else if constexpr (std::is_same_v<T, cmd::BeginTag>) {
                // Untagged, a tag writes nothing: its element is not even made (every level of deeply nested
                // content draws several).
                if (!tagged) return {};
                StructElement element;
                key_tag_piece(element);
                element.mcid = c.group_only ? std::nullopt : c.mcid;
                element.column_span = c.column_span;
                element.row_span = c.row_span;
                element.role = c.role.str();
                if (c.alt) element.alt = *c.alt;
                if (c.scope) element.scope = *c.scope;
                element.table_semantics = c.table_semantics;
                begin_tag(c.role.str(), element.mcid, c.group_only, std::move(element), nullptr);
            } else if constexpr (std::is_same_v<T, cmd::BeginTagActualText>) {
                if (!tagged) return {};
                StructElement element;
                // Keyed as a BeginTag is: a span whose lines a sliced surface shows on several pages is one
                // element (the copies after the first carry an empty actual text).
                key_tag_piece(element);
                element.mcid = c.mcid;
                element.role = c.role;
                element.actual_text = c.actual_text;
                begin_tag(c.role, c.mcid, false, std::move(element), &c.actual_text);
            } else if constexpr (std::is_same_v<T, cmd::EndTag>) {
                // An EndTag with no tag open, or closing a tag that wrote no operator, writes nothing.
                if (tagged) {
                    if (suppressed_tags != 0) {
                        --suppressed_tags;
                    } else if (!tag_stack.empty()) {
                        if (tag_wrote.back()) out += "EMC\n";
                        tag_stack.pop_back();
                        tag_wrote.pop_back();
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
                if (!marked_kinds.empty()) {
                    out += "EMC\n";
                    if (marked_kinds.back() && artifact_depth > 0) --artifact_depth;
                    marked_kinds.pop_back();
                }
            }
            if constexpr (std::is_same_v<T, cmd::Meta>) {
                // Text layout marks a run whose requested family named no font before drawing it in another.
                if (c.key == kRequestedFontMarker) {
                    requested_font_name = c.text();
                } else if (c.key == kFontFallbackMarker && c.value.starts_with("unregistered_primary")) {
                    unknown_family = requested_font_name;  // counted when the run's text lands on a standard font
                } else if (tagged && c.key == core::kTagPieceMarker) {
                    read_tag_piece(c.text());
                } else if (tagged && command_index == 0 && owner && c.key == core::kSlicedSurfaceMarker) {
                    surface = reinterpret_cast<std::uintptr_t>(owner.get());
                }
            }
            // Meta markers and backdrop filters draw nothing.
            return {};
        },
        command.variant());
}

bool page_content_reads_marker(std::string_view key) {
    return key == kRequestedFontMarker || key == kFontFallbackMarker || key == core::kTagPieceMarker ||
           key == core::kSlicedSurfaceMarker;
}

// "<form id> <position>": the tag that follows is the copy of the tag at that position in the drawing defined
// under that form id. Its key is the drawing's identity (the writer keeps every definition to the end, so no
// other drawing takes its address) and the position, as the drawing's own emitter keys the original.
void Emitter::key_tag_piece(StructElement& element) {
    if (surface != 0) {
        element.piece_source = surface;
        element.piece_position = command_index;
    } else if (pending_piece) {
        element.piece_source = pending_piece->first;
        element.piece_position = pending_piece->second;
    }
    pending_piece.reset();
}

void Emitter::read_tag_piece(std::string_view text) {
    pending_piece.reset();
    const std::size_t space = text.rfind(' ');
    if (space == std::string_view::npos) return;
    std::uint32_t position = 0;
    const auto parsed = std::from_chars(text.data() + space + 1, text.data() + text.size(), position);
    if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) return;
    const auto key = writer.form_keys.find(std::string(text.substr(0, space)));
    if (key == writer.form_keys.end()) return;
    const auto def = writer.form_definitions.find(key->second);
    if (def == writer.form_definitions.end()) return;
    pending_piece.emplace(reinterpret_cast<std::uintptr_t>(def->second.content.get()), position);
}

core::Result<std::string> emit_page_content(PdfWriter& writer, std::span<const core::DrawCommand> commands,
                                            core::Pt page_height, bool tagged_content, std::uint32_t page_index) {
    return emit_page_content(writer, commands, page_height, tagged_content, page_index, {}, nullptr);
}

core::Result<std::string> emit_page_content(PdfWriter& writer, std::span<const core::DrawCommand> commands,
                                            core::Pt page_height, bool tagged_content, std::uint32_t page_index,
                                            std::span<const TextOverride> overrides, std::vector<TextSlot>* text_slots) {
    for (std::size_t i = 0; i < overrides.size(); ++i) {
        const bool sorted = i == 0 || overrides[i].command_index > overrides[i - 1].command_index;
        if (!sorted || overrides[i].command_index >= commands.size()) {
            return core::Error::value("compiled flow text overrides are not strictly command-sorted");
        }
    }
    std::optional<FormTagContext> form_tags = std::move(pending_form_tags);
    pending_form_tags.reset();
    const bool tagged = (tagged_content || form_tags) && profile_is_tagged(writer.options.pdf_profile);
    Emitter emitter(writer, page_height, tagged, form_tags ? form_tags->page_index : page_index);
    emitter.form_tags = std::move(form_tags);
    emitter.owner = std::move(pending_owner);
    pending_owner.reset();
    emitter.overrides = overrides;
    emitter.text_slots = text_slots;
    emitter.out.reserve(commands.size() * 24);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        emitter.command_index = std::uint32_t(std::min<std::size_t>(i, 0xFFFFFFFFu));
        const TextOverride* override = nullptr;
        if (emitter.override_cursor < overrides.size() && overrides[emitter.override_cursor].command_index == i) {
            override = &overrides[emitter.override_cursor++];
            const bool expected = override->transformed ? commands[i].is<cmd::DrawStringTransformed>()
                                                        : commands[i].is<cmd::DrawString>();
            if (!expected) return core::Error::value("compiled flow override does not target its expected text command");
        }
        QW_TRY(emitter.run(commands[i], override));
    }
    if (emitter.auto_artifact_open) emitter.out += "EMC\n";
    return std::move(emitter.out);
}

std::uint64_t form_body_digest(PdfWriter& writer, const core::CommandList& list, bool kept) {
    if (kept) {
        if (auto it = writer.form_body_digests.find(&list); it != writer.form_body_digests.end()) return it->second;
    }
    std::string text;
    auto nested = [&](char kind, const std::string& id, Pt width, Pt height, const core::CommandList& body) {
        text += kind;
        text += id;
        text += ':' + std::to_string(width.thousandths()) + ':' + std::to_string(height.thousandths()) + ':';
        text += core::hex16(form_body_digest(writer, body, kept));
        text += '\n';
    };
    for (const core::DrawCommand& command : list) {
        if (const auto* f = command.get_if<cmd::DefineIsolatedForm>()) {
            nested('I', f->resource_id, f->width, f->height, f->commands);
        } else if (const auto* f = command.get_if<cmd::DefineForm>()) {
            nested('F', f->resource_id, f->width, f->height, f->body());
        } else {
            core::append_text_form(text, command);
            text += '\n';
        }
    }
    const std::uint64_t digest = stable_content_hash(text);
    if (kept) writer.form_body_digests.emplace(&list, digest);
    return digest;
}

void register_form_definition(PdfWriter& writer, const std::string& resource_id, Pt width, Pt height,
                              const core::CommandList& given, bool isolated,
                              const std::shared_ptr<const core::CommandList>& shared,
                              const std::shared_ptr<const core::CommandList>& stored) {
    const core::CommandList& commands = shared ? *shared : given;
    auto same = [&](const FormDefinition& d) {
        if (d.width != width || d.height != height || d.isolated != isolated) return false;
        // Each page showing a piece of a shared rendering defines it again: the reference answers at once.
        if (shared) return d.content == shared || d.commands() == commands;
        return (stored && d.content == stored) || d.commands() == commands;
    };
    auto current = writer.form_keys.find(resource_id);
    if (current != writer.form_keys.end() && same(writer.form_definitions.at(current->second))) return;
    // Defined again with other content: an earlier definition of this id with equal content (found through a
    // digest of the content, then compared) takes its key back; otherwise the content gets a new key. A shared
    // rendering is found by its reference instead: its text form would run to many megabytes. The digest only
    // picks candidates in memory, so an address there never reaches the output.
    auto digest_of = [&](const FormDefinition& d, bool by_reference, bool kept) -> std::uint64_t {
        if (by_reference) return std::uint64_t(reinterpret_cast<std::uintptr_t>(d.content.get()));
        std::string digest_input = core::hex16(form_body_digest(writer, d.commands(), kept));
        digest_input += ":" + std::to_string(d.width.thousandths()) + ":" + std::to_string(d.height.thousandths()) +
                        (d.isolated ? ":1" : ":0");
        return stable_content_hash(digest_input);
    };
    FormKeyHistory& history = writer.form_key_history[resource_id];
    // A derived key never takes the place of another id's definition.
    auto add_definition = [&]() -> std::string {
        std::string key = resource_id;
        while (writer.form_definitions.count(key) != 0) key = resource_id + "\x1f" + std::to_string(++history.count);
        std::shared_ptr<const core::CommandList> content = shared ? shared : stored;
        if (!content) content = std::make_shared<const core::CommandList>(commands);
        writer.form_definitions.emplace(key, FormDefinition{width, height, std::move(content), isolated});
        writer.form_keys[resource_id] = key;
        return key;
    };
    if (history.by_digest.empty() && !history.undigested) {
        history.undigested.emplace(add_definition(), bool(shared));
        return;
    }
    if (history.undigested) {
        const auto& [first_key, by_reference] = *history.undigested;
        history.by_digest[digest_of(writer.form_definitions.at(first_key), by_reference, true)].push_back(first_key);
        history.undigested.reset();
    }
    const FormDefinition incoming{width, height,
                                  shared ? shared : stored ? stored : std::shared_ptr<const core::CommandList>(
                                                                          std::shared_ptr<void>(), &commands),
                                  isolated};
    std::vector<std::string>& candidates = history.by_digest[digest_of(incoming, bool(shared), bool(stored))];
    for (const std::string& key : candidates) {
        if (same(writer.form_definitions.at(key))) {
            writer.form_keys[resource_id] = key;
            return;
        }
    }
    candidates.push_back(add_definition());
}

namespace {

// The form of one definition key, emitted and written on first use.
core::Result<std::optional<std::string>> write_transparency_group(PdfWriter& writer, const std::string& key,
                                                                  const FormDefinition& form) {
    if (auto it = writer.form_names.find(key); it != writer.form_names.end()) return {it->second};
    if (writer.forms_in_progress.count(key) != 0 || form_depth >= kMaxFormDepth) {
        if (writer.logs.debug) {
            writer.logs.debug->write_line("{\"type\":\"pdf.form.cycle\",\"resource\":\"" + core::json_escape(key) + "\"}");
        }
        return std::optional<std::string>{};
    }
    writer.forms_in_progress.insert(key);
    // A form whose tags join the structure tree has its object (named by its elements) and its parent-tree key
    // before its content is written, and is never shared with another drawing of equal content.
    std::optional<ObjectId> tagged_id;
    std::uint32_t struct_parents = 0;
    if (pending_form_tags) {
        tagged_id = writer.alloc_object_id();
        struct_parents = kFormStructParentsBase + writer.tagged_form_count++;
        pending_form_tags->form_object = *tagged_id;
        pending_form_tags->struct_parents = struct_parents;
    }
    ++form_depth;
    pending_owner = form.content;
    auto emitted = emit_page_content(writer, form.commands(), form.height, false, 0);
    --form_depth;
    writer.forms_in_progress.erase(key);
    if (!emitted.ok()) return emitted.error();
    auto content = std::make_shared<const std::string>(std::move(emitted).value());
    const bool reuse = writer.options.reuse_identical_resources && !tagged_id;
    std::uint64_t hash = 0;
    if (reuse) {
        hash = core::stable_text_hash(form.isolated ? std::string_view("\1", 1) : std::string_view("\0", 1), *content);
        if (auto it = writer.form_hashes.find(hash); it != writer.form_hashes.end()) {
            // Compared byte for byte: a digest collision never makes two drawings share a form.
            for (const HashedForm& written : it->second) {
                if (written.isolated == form.isolated && *written.content == *content) {
                    writer.form_names.emplace(key, written.name);
                    writer.form_boxes[key] = {form.width, form.height};
                    return {written.name};
                }
            }
        }
    }
    const ObjectId id = tagged_id ? *tagged_id : writer.alloc_object_id();
    std::string name = "Fm" + std::to_string(writer.form_counter++);
    std::string entries = "/Type /XObject /Subtype /Form /FormType 1 /BBox [0 0 " + format_pt(form.width) + " " +
                          format_pt(form.height) + "] /Resources 3 0 R";
    if (tagged_id) entries += " /StructParents " + std::to_string(struct_parents);
    // Under PDF/A-1 nothing inside a form can be transparent (the emitter refuses it), and an isolated group of
    // opaque painting composites exactly like the painting itself, so the group is left out.
    if (form.isolated && !profile_is_pdfa1(writer.options.pdf_profile)) {
        entries += " /Group << /S /Transparency /I true /K false >>";
    }
    QW_TRY(write_flate_stream_object(
        writer, id, entries,
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(content->data()), content->size())));
    writer.form_resources.emplace_back(name, id);
    writer.form_names.emplace(key, name);
    writer.form_boxes[key] = {form.width, form.height};
    if (reuse) writer.form_hashes[hash].push_back({content, form.isolated, name});
    return {std::move(name)};
}

}  // namespace

core::Result<std::optional<std::string>> materialize_form_xobject(PdfWriter& writer, const std::string& resource_id) {
    const auto key = writer.form_keys.find(resource_id);
    if (key == writer.form_keys.end()) return std::optional<std::string>{};
    const auto def = writer.form_definitions.find(key->second);
    if (def == writer.form_definitions.end()) return std::optional<std::string>{};
    // Map nodes stay in place while forms are added, so the definition may be used during the emission.
    return write_transparency_group(writer, key->second, def->second);
}

bool form_contains_text_slot(std::span<const core::DrawCommand> commands) {
    for (const core::DrawCommand& c : commands) {
        if (const auto* d = c.get_if<cmd::DrawString>(); d && !core::find_slot_placeholders(d->text).empty()) return true;
        if (const auto* d = c.get_if<cmd::DrawStringTransformed>(); d && !core::find_slot_placeholders(d->text).empty()) {
            return true;
        }
        if (const auto* f = c.get_if<cmd::DefineForm>(); f && form_contains_text_slot(f->body())) return true;
        if (const auto* f = c.get_if<cmd::DefineIsolatedForm>(); f && form_contains_text_slot(f->commands)) return true;
    }
    return false;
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
