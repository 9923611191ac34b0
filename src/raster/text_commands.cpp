/*
 * Draws the text commands of a page: plain strings, transformed strings and glyph runs, the last
 * also with a synthetic bold stroke. The drawing functions shape a command into size, position and
 * flags, and the context into a GlyphPaintState, then try the registered font before the installed
 * one. A GlyphPaintResult has three outcomes: an error ends the command and is returned, an empty
 * value ends it with success, and a held RasterTextFailure passes it on to the next font. Text
 * that no font could paint is skipped and still reports success.
 */
#include "raster/text_commands.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/env_switch.h"
#include "core/text.h"
#include "core/utf8.h"
#include "font/registry.h"

namespace quirewell::raster {

namespace {

// The state's font size in points, negative sizes raised to 0.
float font_size_of(const RasterTextContext& context) {
    const float size = core::pt_to_f32(context.font_size);
    // Callers compare the result with exactly 0 to skip drawing, which also covers negative sizes
    // because they become 0 here.
    return size > 0 ? size : 0.0f;
}

// Carries what stays the same whichever font is tried, so one state serves both attempts of a
// command. Size and position are passed separately.
GlyphPaintState paint_state_of(const RasterTextContext& c) {
    GlyphPaintState s;
    s.target = c.target;
    s.device = c.device;
    s.fill = c.fill;
    s.stroke = c.stroke;
    s.stroke_style = c.stroke_style;
    s.clip = c.clip;
    s.raw_blend = c.raw_blend;
    s.text_rendering_mode = c.text_rendering_mode;
    s.font_name = c.font_name;
    s.fill_opacity = c.fill_opacity;
    return s;
}

// The fonts a command may paint with, resolved once per call when the context carries the call's programs.
class CommandFonts {
public:
    // Without shared programs in the context, programs_ refers to local_, and what it holds lasts
    // for this one command. Members are initialised in declaration order, so programs_ is bound
    // before named_ is taken from it.
    explicit CommandFonts(const RasterTextContext& c)
        : context_(c),
          programs_(c.programs != nullptr ? *c.programs : local_),
          named_(programs_.named(c.font_name, [&c]() -> SharedFontBytes {
              if (c.fonts == nullptr) return nullptr;
              const font::RegisteredFont* font = c.fonts->lookup(c.font_name);
              return font != nullptr ? font->data : nullptr;
          })) {}

    // The engine's registered font of the state's font name, when there is one.
    const RasterFontProgram* registered() const { return named_.registered; }
    // The installed font found for the name (looked up on the first request), when there is one.
    const RasterFontProgram* system() {
        if (!named_.system_resolved) {
            // Set before the lookup so that a failed one is remembered too: later requests through
            // the same NamedFonts return the stored pointer without searching again.
            named_.system_resolved = true;
            // A resolver in the context replaces the process-wide lookup. Null bytes from either
            // leave named_.system as it was.
            const SharedFontBytes bytes = context_.system_fonts != nullptr
                                              ? context_.system_fonts(context_.font_name)
                                              : resolve_raster_system_font(context_.font_name);
            if (bytes) named_.system = &programs_.program(bytes);
        }
        return named_.system;
    }

private:
    // A reference, so the context must outlive this object. The drawing functions ensure it by
    // keeping CommandFonts as a local.
    const RasterTextContext& context_;
    RasterFontPrograms local_;  // declared before programs_, which may refer to it
    RasterFontPrograms& programs_;
    RasterFontPrograms::NamedFonts& named_;
};

void write_skip_line(std::string_view reason, const RasterTextContext& c, std::string_view text) {
    std::string line = "[raster-text] skip: ";
    line.append(reason);
    line += " font='";
    line.append(c.font_name);
    line += "' text='" + text_debug_preview(text) + "'\n";
    // The whole line goes out in one call, so lines from threads drawing at the same time do not
    // mix within a line.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

sfnt::RunFlags run_flags_of(core::TextShaping shaping) {
    return sfnt::RunFlags{shaping.kerning ? sfnt::Kerning::On : sfnt::Kerning::Off,
                          shaping.ligatures ? sfnt::Ligatures::On : sfnt::Ligatures::Off};
}

// One glyph-run command after its own fields are read: registered font first, the system font after a failure
// or when the name is not registered.
RasterStatus paint_glyph_run(const GlyphRunPaint& run, const RasterTextContext& context, bool debug) {
    // The system font is requested after the registered one has failed or is absent, which spares
    // the directory search for names the engine can paint itself.
    const GlyphPaintState state = paint_state_of(context);
    CommandFonts fonts(context);
    if (const auto* font = fonts.registered()) {
        GlyphPaintResult r = draw_glyph_run_with_font(*font, state, run, debug, FontFallback::No);
        if (!r.ok()) return std::move(r.error());
        if (!r.value()) return {};
    }
    if (const RasterFontProgram* system = fonts.system()) {
        // A failure reason from this last font is dropped: the run is skipped with success, and no
        // skip line is written here, unlike in draw_raster_string.
        GlyphPaintResult r = draw_glyph_run_with_font(*system, state, run, debug, FontFallback::Yes);
        if (!r.ok()) return std::move(r.error());
    }
    return {};
}

}  // namespace

// The drawing functions in this file take the switch from context.debug and do not call this.
bool raster_text_debug_enabled() {
    return core::env_switch("QUIREWELL_RASTER_DEBUG_TEXT", core::EnvSwitchRule::NotOff);
}

RasterStatus draw_raster_string(const core::cmd::DrawString& command, const RasterTextContext& context) {
    const bool debug = context.debug;
    const float size = font_size_of(context);
    if (size == 0) return {};
    // The recorded y is the baseline measured down from the top of the page.
    const float x = core::pt_to_f32(command.x);
    // On a page 792 points high, a recorded y of 72 gives a baseline at 720, measured up from the
    // bottom.
    const float y = context.page_height - core::pt_to_f32(command.y);
    const GlyphPaintState state = paint_state_of(context);
    const sfnt::RunFlags flags = run_flags_of(command.shaping);
    auto paint = [&](const RasterFontProgram& font, FontFallback fallback) {
        return draw_string_with_font(font, state, command.text, size, x, y, context.shaping, flags, debug, fallback,
                                     command.glyphs.get());
    };
    CommandFonts fonts(context);
    if (const auto* font = fonts.registered()) {
        GlyphPaintResult first = paint(*font, FontFallback::No);
        if (!first.ok()) return std::move(first.error());
        if (!first.value()) return {};
        // Kept before the fallback runs, because the skip line below reports this reason even when
        // the system font fails for another.
        const RasterTextFailure reason = *first.value();
        if (const RasterFontProgram* system = fonts.system()) {
            GlyphPaintResult second = paint(*system, FontFallback::Yes);
            if (!second.ok()) return std::move(second.error());
            if (!second.value()) return {};
        }
        // The registered font's reason is the one reported: it is the font the document asked for.
        if (debug) write_skip_line(raster_text_failure_name(reason), context, command.text);
        return {};
    }
    if (const RasterFontProgram* system = fonts.system()) {
        GlyphPaintResult r = paint(*system, FontFallback::Yes);
        if (!r.ok()) return std::move(r.error());
        if (r.value() && debug) write_skip_line(raster_text_failure_name(*r.value()), context, command.text);
        return {};
    }
    if (debug) write_skip_line("unresolved", context, command.text);
    return {};
}

RasterStatus draw_raster_transformed_string(const core::cmd::DrawStringTransformed& command,
                                            const RasterTextContext& context) {
    if (command.text.empty()) return {};
    const float size = font_size_of(context);
    if (size == 0) return {};
    // The matrix terms go in column by column, m00 and m10 first, then m01 and m11, then the
    // translation. Here y is passed as recorded, without the page_height subtraction that
    // draw_raster_string makes.
    const RasterMatrix a{
        command.m00, command.m10, command.m01, command.m11, core::pt_to_f32(command.x), core::pt_to_f32(command.y)};
    const GlyphPaintState state = paint_state_of(context);
    const sfnt::RunFlags flags = run_flags_of(command.shaping);
    CommandFonts fonts(context);
    if (const auto* font = fonts.registered()) {
        GlyphPaintResult r =
            draw_transformed_string_with_font(*font, state, command.text, size, context.shaping, flags, a,
                                              command.glyphs.get());
        if (!r.ok()) return std::move(r.error());
        if (!r.value()) return {};
    }
    if (const RasterFontProgram* system = fonts.system()) {
        GlyphPaintResult r =
            draw_transformed_string_with_font(*system, state, command.text, size, context.shaping, flags, a,
                                              command.glyphs.get());
        if (!r.ok()) return std::move(r.error());
    }
    return {};
}

// Widens the stroke for small text. The factor is 4/3 up to 9 px, 1 from 36 px, and falls linearly
// between, meeting both ends without a jump. For example, 12 pt is 16 px, so the factor is 4/3 -
// (7/27)/3, about 1.247, and a 0.5 pt stroke becomes about 0.623 pt.
core::Pt synthetic_bold_stroke_width(core::Pt stroke_width, core::Pt font_size) {
    // A stroke width that is not positive comes back unchanged, and draw_raster_glyph_run then
    // attaches no stroke.
    if (stroke_width.raw() <= 0 || font_size.raw() <= 0) return stroke_width;
    const float px = core::pt_to_f32(font_size) * (4.0f / 3.0f);
    float factor = 0;
    if (px <= 9.0f)
        factor = 4.0f / 3.0f;
    else if (px >= 36.0f)
        factor = 1.0f;
    else
        factor = 4.0f / 3.0f - ((px - 9.0f) / 27.0f) * (1.0f / 3.0f);
    const float w = core::pt_to_f32(stroke_width) * factor;
    // A scaled width that is not finite is never converted back to points; the unscaled width is
    // used instead.
    return std::isfinite(w) ? core::pt_from_f32(w) : stroke_width;
}

namespace {

// What both glyph-run commands share: the size, the baseline origin (y flipped) and the glyphs; nothing for a run
// without glyphs or a zero font size, which draw nothing.
template <typename Command>
std::optional<GlyphRunPaint> glyph_run_paint(const Command& command, const RasterTextContext& context) {
    if (command.glyph_ids.empty()) return std::nullopt;
    const float size = font_size_of(context);
    if (size == 0) return std::nullopt;
    GlyphRunPaint run;
    run.size = size;
    run.x = core::pt_to_f32(command.x);
    run.y = context.page_height - core::pt_to_f32(command.y);
    run.glyph_ids = command.glyph_ids;
    run.advances = command.advances;
    return run;
}

}  // namespace

RasterStatus draw_raster_glyph_run(const core::cmd::DrawGlyphRun& command, const RasterTextContext& context) {
    std::optional<GlyphRunPaint> run = glyph_run_paint(command, context);
    if (!run) return {};
    // The linear part of the transform is set here because glyph_run_paint leaves it at its
    // defaults, which the synthetic bold form keeps.
    run->m00 = command.m00;
    run->m01 = command.m01;
    run->m10 = command.m10;
    run->m11 = command.m11;
    return paint_glyph_run(*run, context, context.debug);
}

RasterStatus draw_raster_glyph_run(const core::cmd::DrawSyntheticBoldGlyphRun& command,
                                   const RasterTextContext& context) {
    const core::Pt stroke_width = synthetic_bold_stroke_width(command.stroke_width, context.font_size);
    std::optional<GlyphRunPaint> run = glyph_run_paint(command, context);
    if (!run) return {};
    run->offsets = command.offsets;
    // The run holds a pointer to this local, so it must stay in scope until paint_glyph_run
    // returns.
    StrokeStyle stroke;
    stroke.width = core::pt_to_f32(stroke_width);
    stroke.miter_limit = 4;
    stroke.cap = LineCap::Butt;
    stroke.join = LineJoin::Miter;
    // With no positive width, run->stroke keeps its default and the style above is not used.
    if (stroke_width.raw() > 0) run->stroke = &stroke;
    return paint_glyph_run(*run, context, context.debug);
}

}  // namespace quirewell::raster
