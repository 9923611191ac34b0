/*
 * Paints the shadows of a run of text, walking the style's list backwards so that the first shadow
 * listed ends up on top. Each shadow draws the text and its decorations again at an offset. A blur
 * of at most 0.01 pt goes straight onto the target canvas; a larger one is recorded on a scratch
 * canvas, whose commands become a named form drawn through a blur filter. Both routes share
 * draw_text_in_color, which leaves the glyphs to the caller's callback.
 */
#include "paint/text_shadow.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "core/stable_hash.h"
#include "paint/text_decoration.h"

namespace quirewell::paint {

using core::Pt;

namespace {

constexpr float kInvisible = 0.001f;

// A non-finite factor or product counts as zero, so pt_from_f32 only sees finite values.
Pt f32_product(Pt reference, float factor) {
    const float product = core::pt_to_f32(reference) * factor;
    if (!std::isfinite(factor) || !std::isfinite(product)) return Pt{};
    return core::pt_from_f32(product);
}

bool differs(const core::Color& a, const core::Color& b) { return !(a.r == b.r && a.g == b.g && a.b == b.b); }

void append_number(std::string& out, std::int64_t value) {
    // The longest 64-bit value takes 20 characters with its sign, so to_chars cannot run out of
    // room.
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

// With 12 commands on the canvas and a shadow at (1.5 pt, 2 pt) the name is
// text-shadow:12:1500:2000: and 16 hex digits of the content's hash. Each blurred shadow pushes
// two commands, so the count tells apart equal shadows on one canvas.
std::string form_name(std::size_t command_count, Pt x, Pt y, const core::CommandList& content) {
    std::string name = "text-shadow:";
    append_number(name, std::int64_t(command_count));
    name += ':';
    append_number(name, x.thousandths());
    name += ':';
    append_number(name, y.thousandths());
    name += ':';
    const std::uint64_t digest = core::stable_text_hash(core::text_form(content));
    static constexpr char kHex[] = "0123456789abcdef";
    for (int shift = 60; shift >= 0; shift -= 4) name += kHex[(digest >> shift) & 0xF];
    return name;
}

}  // namespace

// Em and rem are multiplied here in single precision and a percentage gives zero; other lengths go
// to the core resolver.
Pt resolve_shadow_length(const core::TextStyle& style, const core::CssLength& length) {
    const Pt f = style.font_size;
    const Pt r = style.root_font_size;
    if (const auto* em = length.get_if<core::CssLength::Em>()) return f32_product(f, em->value);
    if (const auto* rem = length.get_if<core::CssLength::Rem>()) return f32_product(r, rem->value);
    if (length.is<core::CssLength::Percent>()) return Pt{};
    return core::resolve_length(length, f, f, r);
}

void draw_text_in_color(const ShadowedText& text_of, core::Canvas& canvas, float opacity, Pt x, Pt y,
                        std::string_view text, Pt width, core::Color color, DrawTextAt draw_text) {
    if (opacity <= kInvisible) return;
    const core::TextStyle& style = text_of.style;
    canvas.save_state();
    // The callback gets only a canvas and a position, so colour and opacity must be set before it
    // runs; the saved state keeps both from leaking out.
    if (differs(color, canvas.state().fill_color)) canvas.set_fill_color(color);
    const float o = std::min(opacity, 1.0f);
    canvas.push(core::cmd::SetOpacity{o, o});
    const bool decorated = has_decoration_lines(style);
    const Pt decoration_y = y + text_of.decoration_offset;
    if (decorated)
        draw_text_decorations(canvas, style, text_of.fonts, x, decoration_y, width, text, DecorationPhase::BeforeText);
    draw_text(canvas, x, y);
    if (decorated)
        draw_text_decorations(canvas, style, text_of.fonts, x, decoration_y, width, text, DecorationPhase::AfterText);
    canvas.restore_state();
}

void draw_text_shadows(const ShadowedText& text_of, core::Canvas& canvas, Pt x, Pt y, std::string_view text,
                       Pt width, DrawTextAt draw_text) {
    const core::TextStyle& style = text_of.style;
    if (text.empty() || style.text_shadow.empty()) return;
    const Pt size = style.font_size;
    for (auto it = style.text_shadow.rbegin(); it != style.text_shadow.rend(); ++it) {
        const core::BoxShadow& shadow = *it;
        // Written as a negation so that a NaN alpha is skipped too.
        if (!(shadow.color.alpha > kInvisible)) continue;
        const Pt sx = x + resolve_shadow_length(style, shadow.offset_x);
        const Pt sy = y + resolve_shadow_length(style, shadow.offset_y);
        const Pt blur = resolve_shadow_length(style, shadow.blur);
        const float opacity = std::min(shadow.color.alpha, 1.0f);
        if (blur <= core::pt_from_milli(10)) {
            draw_text_in_color(text_of, canvas, opacity, sx, sy, text, width, shadow.color.color, draw_text);
            continue;
        }
        // Half the blur is the filter's standard deviation; the form leaves three of them (at least 2 pt) of room
        // on every side, and a quarter em past the end for glyphs that overhang their advance.
        const Pt sigma = core::pt_from_milli((blur.thousandths() + 1) / 2);
        // A 4 pt blur gives a sigma of 2 pt and a pad of 6.75 pt; a 0.5 pt blur would give 1.5 pt,
        // so the 2 pt minimum applies.
        const Pt pad = core::pt_max(core::pt_mul_div(sigma, 3, 1) + core::pt_from_milli(750), Pt::from_int(2));
        const Pt quarter = core::pt_from_milli((size.thousandths() + 2) / 4);
        const Pt form_w = width + pad + pad + quarter;
        const Pt form_h = size + pad + pad;
        const std::size_t count = canvas.commands().size();

        core::Canvas form(form_w, form_h);
        // The scratch canvas starts with its own state, not the target's.
        if (form.state().font_size != size) form.set_font_size(size);
        // The shadow's opacity is the filter's, so the copy inside is opaque.
        draw_text_in_color(text_of, form, 1.0f, pad, pad, text, width, shadow.color.color, draw_text);
        core::Document document = std::move(form).finish();
        core::CommandList content = document.pages.empty() ? core::CommandList{} : std::move(document.pages[0].commands);

        // The name hashes the content, so it has to be built before the content is moved into the
        // form.
        std::string name = form_name(count, sx, sy, content);
        canvas.push(core::cmd::DefineForm{name, form_w, form_h, std::move(content)});
        core::PaintFilterSpec filter;
        filter.blur_radius = sigma;
        filter.opacity = opacity;
        // Shifting back by the pad cancels the inset inside the form: with a shadow at x = 30 pt
        // and a 6.75 pt pad, the form lies at 23.25 pt and its text at 30 pt.
        canvas.push(core::cmd::DrawFilteredForm{sx - pad, sy - pad, form_w, form_h, std::move(name), filter, true});
    }
}

}  // namespace quirewell::paint
