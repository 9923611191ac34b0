// Font runs and inline text runs on the string road.

#include "flowable/glyph_run.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>

#include "core/slot_placeholder.h"
#include "core/text.h"
#include "flowable/shaped_run.h"
#include "font/glyph_queries.h"
#include "font/registry.h"
#include "font/shaped_glyphs.h"

namespace quirewell::flowable {

namespace {

// The glyphs of words (a word and the space after it) drawn last by this thread, one slot per hash: inline
// content draws each word as a command of its own, and a few hundred distinct words make most of a document.
// A slot is keyed by the registry's serial and font count (no registry of the process shares a serial, so a slot
// never answers for another registry or an older state of this one), the face, the switches and the text; its
// run is the one registered_shaped_glyphs gave that text, which follows from those alone. A slot taken by another
// text is simply replaced, so the memo holds at most kDrawnGlyphSlots runs of at most kMaxDrawnGlyphBytes.
constexpr std::size_t kDrawnGlyphSlots = 1024;
constexpr std::size_t kMaxDrawnGlyphBytes = 48;

struct DrawnGlyphSlot {
    std::uint64_t registry_serial = 0;  // 0: empty (serials start at 1)
    std::uint32_t font_count = 0;
    std::uint32_t face = 0;
    bool kerning = false;
    bool ligatures = false;
    std::string text;
    core::SharedShapedGlyphs glyphs;
};

thread_local std::unique_ptr<std::array<DrawnGlyphSlot, kDrawnGlyphSlots>> drawn_glyph_slots;

core::SharedShapedGlyphs remembered_glyphs(const font::FontRegistry& registry, std::uint32_t face,
                                           std::string_view text, core::TextShaping shaping) {
    // Only words (perhaps with the space drawn after them) recur; a line of words is drawn once.
    if (text.size() > kMaxDrawnGlyphBytes || text.substr(0, text.size() - 1).find(' ') != std::string_view::npos) {
        return font::registered_shaped_glyphs(registry, face, text, shaping);
    }
    std::uint64_t h = (registry.serial() * 0x9E3779B97F4A7C15ull) ^ (std::uint64_t(face) << 2) ^
                      (shaping.kerning ? 1u : 0u) ^ (shaping.ligatures ? 2u : 0u);
    for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    if (!drawn_glyph_slots) drawn_glyph_slots = std::make_unique<std::array<DrawnGlyphSlot, kDrawnGlyphSlots>>();
    DrawnGlyphSlot& slot = (*drawn_glyph_slots)[(h ^ (h >> 29)) % kDrawnGlyphSlots];
    const auto font_count = std::uint32_t(registry.fonts().size());
    if (slot.registry_serial == registry.serial() && slot.font_count == font_count && slot.face == face &&
        slot.kerning == shaping.kerning && slot.ligatures == shaping.ligatures && slot.text == text) {
        return slot.glyphs;
    }
    core::SharedShapedGlyphs glyphs = font::registered_shaped_glyphs(registry, face, text, shaping);
    slot.registry_serial = 0;  // unused until every key field is in place (an allocation may fail half-way)
    slot.text.assign(text);
    slot.glyphs = glyphs;
    slot.font_count = font_count;
    slot.face = face;
    slot.kerning = shaping.kerning;
    slot.ligatures = shaping.ligatures;
    slot.registry_serial = registry.serial();
    return glyphs;
}

// The glyphs the string is drawn with, shaped once (from the words its measuring shaped) so that the PDF writer
// and the rasteriser take them from the command instead of shaping the text again. Null for a font that is not
// registered (`face` absent: the writer then draws the text through its own encoding) or a text that may hold a
// slot placeholder ("{{": a later binding may replace that text, so glyphs shaped now would not be the ones drawn;
// the writer shapes such a text itself).
core::SharedShapedGlyphs measured_glyphs(const font::FontRegistry* registry, std::optional<std::uint32_t> face,
                                         std::string_view text, core::TextShaping shaping) {
    if (registry == nullptr || text.empty() || !face || text.find("{{") != std::string_view::npos) return nullptr;
    return remembered_glyphs(*registry, *face, text, shaping);
}

// Whether the run may be drawn with synthetic bold or a synthetic slant: only then is its face read.
bool may_embolden(const core::TextStyle& style, core::Pt bold_stroke) {
    return bold_stroke > core::Pt{} || (style.font_synthesis && !style.no_synthetic_bold && style.font_weight >= 700);
}
bool may_shear(const core::TextStyle& style) {
    return style.font_synthesis && style.font_style.kind != core::FontStyleKind::Normal && !style.no_synthetic_italic;
}

// draw_inline_text_run with the registry index of `font_name` (absent when it is not registered) already known.
void draw_run_in_face(core::Canvas& canvas, const font::FontRegistry* registry, std::optional<std::uint32_t> index,
                      const core::TextStyle& style, std::string_view font_name, core::Pt x, core::Pt y,
                      std::string text, core::Pt bold_stroke) {
    // The shaping switches travel beside the text in every string command (the width measurement passes the
    // same switches to the shaper), so the writer shapes the drawn text as it was measured; the command text is
    // exactly the run's characters.
    const bool given_stroke = bold_stroke > core::Pt{};
    const bool may_bold = may_embolden(style, bold_stroke);
    const bool may_slant = may_shear(style);
    const font::RegisteredFont* face = (may_bold || may_slant) && index ? &registry->fonts()[*index] : nullptr;
    const bool bold = may_bold && face != nullptr && face->face.weight_class < (given_stroke ? 600 : 700);
    const bool italic = may_slant && face != nullptr && face->face.italic_angle == 0;
    const core::Pt baseline = y + style.font_size;
    const core::TextShaping shaping{style.kerning, style.standard_ligatures};
    core::SharedShapedGlyphs glyphs = measured_glyphs(registry, index, text, shaping);
    if (bold) {
        const core::Pt stroke = given_stroke ? bold_stroke : synthetic_bold_stroke_width(style.font_size);
        const float shear = italic ? synthetic_slant_shear(style) : 0.0f;
        // A slanted CSS run is drawn as its shaped glyph outlines, sheared and made bold, with its text laid over
        // them invisibly; a text that holds a slot placeholder stays a text command, so a later binding can
        // replace it. An upright run stays a stroked string: the writer shapes it with the run's switches, so its
        // glyphs land where they were measured, and a synthetic-bold glyph run under invisible text would reach
        // extraction tools that read the glyph run's own character map twice.
        if (italic && style.from_computed_style && core::find_slot_placeholders(text).empty()) {
            const sfnt::RunFlags flags{style.kerning ? sfnt::Kerning::On : sfnt::Kerning::Off,
                                       style.standard_ligatures ? sfnt::Ligatures::On : sfnt::Ligatures::Off};
            if (draw_shaped_run(canvas, *registry, style, font_name, x, y, text, flags, stroke, shear)) {
                canvas.save_state();
                canvas.set_text_rendering_mode(3);
                canvas.draw_string_transformed(x, baseline, shear, std::move(text), shaping, std::move(glyphs));
                canvas.restore_state();
                return;
            }
        }
        if (italic) {
            canvas.draw_string_transformed_stroked(x, baseline, shear, std::move(text), stroke, shaping,
                                                   std::move(glyphs));
        } else {
            canvas.draw_string_stroked(x, baseline, std::move(text), stroke, shaping, std::move(glyphs));
        }
        return;
    }
    if (italic) {
        canvas.draw_string_transformed(x, baseline, synthetic_slant_shear(style), std::move(text), shaping,
                                       std::move(glyphs));
        return;
    }
    canvas.draw_string(nudged_string_x(style, x), baseline, std::move(text), shaping, std::move(glyphs));
}

}  // namespace

float synthetic_slant_shear(const core::TextStyle& style) {
    switch (style.font_style.kind) {
        case core::FontStyleKind::Normal:
            return 0.0f;
        case core::FontStyleKind::Italic:
            return 0.25f;
        case core::FontStyleKind::Oblique:
            break;
    }
    const float degrees = std::clamp(float(style.font_style.oblique_angle) / 100.0f, -89.0f, 89.0f);
    return float(std::tan(double(degrees * 0.017453292f)));
}

core::Pt nudged_string_x(const core::TextStyle& style, core::Pt x) {
    if (!style.from_computed_style) return x;
    const std::int64_t m = x.thousandths();
    const std::int64_t r = ((m % 750) + 750) % 750;
    if ((r >= 1 && r <= 94) || r >= 563) return core::pt_from_milli(core::Int128(m) - 25);
    return x;
}

void draw_inline_text_run(core::Canvas& canvas, const font::FontRegistry* registry, const core::TextStyle& style,
                          std::string_view font_name, core::Pt x, core::Pt y, std::string text, core::Pt bold_stroke) {
    // The face is looked up only where it is read: for the glyphs of a text, or for a synthetic style.
    const bool read_face =
        registry != nullptr && (!text.empty() || may_embolden(style, bold_stroke) || may_shear(style));
    const std::optional<std::uint32_t> index = read_face ? registry->index_of(font_name) : std::nullopt;
    draw_run_in_face(canvas, registry, index, style, font_name, x, y, std::move(text), bold_stroke);
}

void draw_registered_text_run(core::Canvas& canvas, const font::FontRegistry& registry, std::uint32_t face,
                              const core::TextStyle& style, std::string_view font_name, core::Pt x, core::Pt y,
                              std::string text, core::Pt bold_stroke) {
    draw_run_in_face(canvas, &registry, face, style, font_name, x, y, std::move(text), bold_stroke);
}

void release_drawn_glyph_memo() { drawn_glyph_slots.reset(); }

bool is_cjk_glyph_run_char(char32_t c) {
    static constexpr std::pair<char32_t, char32_t> kRanges[] = {
        {0x2E80, 0x2FFF},   {0x3000, 0x303F}, {0x3040, 0x312F}, {0x31A0, 0x31BF}, {0x31F0, 0x31FF},
        {0x3400, 0x4DBF},   {0x4E00, 0x9FFF}, {0xAC00, 0xD7AF}, {0xF900, 0xFAFF}, {0xFE30, 0xFE4F},
        {0xFF00, 0xFFEF},   {0x20000, 0x2FA1F}, {0x30000, 0x3134F},
    };
    for (const auto& [first, last] : kRanges)
        if (c >= first && c <= last) return true;
    return false;
}

namespace {

// The glyph run of a CJK run set in a fallback CFF face, or nothing when a character has no glyph or outline.
std::optional<core::cmd::DrawGlyphRun> cjk_glyph_run(const font::FontRegistry& registry, std::string_view font_name,
                                                     const core::TextStyle& style, core::Pt x, core::Pt y,
                                                     std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += core::decode_utf8_at(text, pos).length) ++count;
    core::cmd::DrawGlyphRun run;
    run.glyph_ids.reserve(count);
    run.advances.reserve(count);
    const std::int64_t m = style.font_size.thousandths();
    for (std::size_t pos = 0; pos < text.size();) {
        const core::DecodedChar d = core::decode_utf8_at(text, pos);
        pos += d.length;
        const std::uint16_t glyph = font::glyph_id_for_char(registry, font_name, d.code_point);
        if (glyph == 0 || !font::glyph_outline_by_id(registry, font_name, glyph)) return std::nullopt;
        run.glyph_ids.push_back(glyph);
        std::int64_t em = 0;  // thousandths of an em
        if (const auto advance = font::glyph_advance(registry, font_name, glyph)) {
            const std::int64_t upem = std::max<std::int64_t>(advance->units_per_em, 1);
            em = std::min<std::int64_t>((std::int64_t(advance->advance) * 1000 + upem / 2) / upem, 65535);
        }
        const core::Int128 p = core::Int128(em) * m;
        const core::Int128 a = p < 0 ? -p : p;
        const core::Int128 q = (a * 2 + 1000) / 2000;
        run.advances.emplace_back(core::pt_from_milli(p < 0 ? -q : q), core::Pt{});
    }
    run.x = x;
    run.y = core::pt_from_milli(core::Int128(y.thousandths()) + m);
    return run;
}

}  // namespace

void draw_font_run(core::Canvas& canvas, const font::FontRegistry* registry, const core::TextStyle& style,
                   std::string_view font_name, std::string_view requested_font, core::Pt x, core::Pt y,
                   std::string text, core::Pt bold_stroke) {
    // A run of CJK characters that fallback put into a CFF face (not the one the style asked for) is drawn as its
    // glyphs, with the text laid over them invisibly: such faces are embedded by glyph, not by character.
    if (style.from_computed_style && registry != nullptr && font_name != requested_font && !text.empty()) {
        bool all_cjk = true;
        for (std::size_t pos = 0; pos < text.size() && all_cjk;) {
            const core::DecodedChar d = core::decode_utf8_at(text, pos);
            all_cjk = is_cjk_glyph_run_char(d.code_point);
            pos += d.length;
        }
        const font::RegisteredFont* face = all_cjk ? registry->lookup(font_name) : nullptr;
        if (face != nullptr && face->is_cff) {
            if (std::optional<core::cmd::DrawGlyphRun> run = cjk_glyph_run(*registry, font_name, style, x, y, text)) {
                canvas.push(std::move(*run));
                canvas.save_state();
                canvas.set_text_rendering_mode(3);
                draw_inline_text_run(canvas, registry, style, font_name, x, y, std::move(text), bold_stroke);
                canvas.restore_state();
                return;
            }
        }
    }
    draw_inline_text_run(canvas, registry, style, font_name, x, y, std::move(text), bold_stroke);
}

}  // namespace quirewell::flowable
