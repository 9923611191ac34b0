#pragma once

// The four text commands of the display-list executor: DrawString, DrawStringTransformed, DrawGlyphRun and
// DrawSyntheticBoldGlyphRun. Each takes the font name, size and paints from the executor's state, paints with
// the engine's registered font of that name when there is one, else (or when that painted nothing) with an
// installed font found by family name (raster/system_fonts.h), and never fails a render for want of a font:
// only an allocation failure while painting is an error.
//
// With the diagnostic switch on (QUIREWELL_RASTER_DEBUG_TEXT, see raster_text_debug_enabled), one line goes to
// standard error per string drawn or skipped and per glyph run drawn.

#include <cstdint>
#include <string_view>

#include "core/draw_command.h"
#include "core/pt.h"
#include "raster/font_programs.h"
#include "raster/system_fonts.h"
#include "raster/text_glyphs.h"

namespace quirewell::font {
class FontRegistry;
}

namespace quirewell::raster {

// Finds an installed font program for a font name (a CSS font-family value); nothing when none is found.
using SystemFontResolver = SharedFontBytes (*)(std::string_view family_value);

// Everything a text command reads of the executor besides the command itself; borrowed for one command.
struct RasterTextContext {
    PixelBuffer* target = nullptr;
    const font::FontRegistry* fonts = nullptr;  // the engine's registered fonts, when the executor has them
    RasterMatrix device;                        // device_transform: base transform times the state's transform
    float page_height = 0;                      // H, points: command y (down from the top) becomes H - y
    bool shaping = true;                        // the executor's text-shaping switch
    bool debug = false;                         // raster_text_debug_enabled(), read once per rasterising call
    SystemFontResolver system_fonts = nullptr;  // nullptr: resolve_raster_system_font (the process cache)
    // The call's parsed fonts and resolved names, kept from command to command; nullptr: each command resolves
    // and parses its fonts for itself.
    RasterFontPrograms* programs = nullptr;
    // The state's text settings.
    std::string_view font_name;
    core::Pt font_size;
    RasterPaint fill;          // the fill colour and opacity by the executor's colour-paint rule
    RasterPaint stroke;        // the stroke colour and opacity by the same rule
    float fill_opacity = 1;    // printed by the diagnostic line
    StrokeStyle stroke_style;  // the state's line settings (text rendering modes 1 and 2)
    const ClipMask* clip = nullptr;
    std::uint8_t text_rendering_mode = 0;
    core::BlendMode raw_blend = core::BlendMode::Normal;
};

// Whether QUIREWELL_RASTER_DEBUG_TEXT is on: set, valid UTF-8, and neither empty, "0" nor "false" in any letter
// case. Reads the environment; the executor asks once per rasterising call and carries the answer in
// RasterTextContext::debug, because reading the environment while drawing races with a host that changes it.
bool raster_text_debug_enabled();

// DrawString: the baseline at (x, H - y) in page space. Debug lines: "[raster-text] draw ..." on success,
// "[raster-text] skip: <reason> font='<name>' text='<preview>'" when no font painted, or "[raster-text] skip:
// unresolved ..." when no font was found. Fails only when an allocation fails.
RasterStatus draw_raster_string(const core::cmd::DrawString& command, const RasterTextContext& context);

// DrawStringTransformed: laid out from (0, 0) and placed by the command's matrix (m00, m10, m01, m11, x, y), x and
// y taken as they are (the command's y already counts up from the bottom edge). Filled only; no debug line.
RasterStatus draw_raster_transformed_string(const core::cmd::DrawStringTransformed& command,
                                            const RasterTextContext& context);

// DrawGlyphRun and DrawSyntheticBoldGlyphRun: the run's y is its baseline (page space H - y). The synthetic-bold
// run strokes each glyph with its stroke width scaled by synthetic_bold_stroke_width.
RasterStatus draw_raster_glyph_run(const core::cmd::DrawGlyphRun& command, const RasterTextContext& context);
RasterStatus draw_raster_glyph_run(const core::cmd::DrawSyntheticBoldGlyphRun& command,
                                   const RasterTextContext& context);

// The stroke width a synthetic-bold run is painted with at `font_size`: the recorded width times a factor that
// falls linearly from 4/3 at 9 CSS pixels to 1 at 36 (thin strokes vanish at small sizes otherwise); the
// recorded width when either is not above 0 or the product is not finite.
core::Pt synthetic_bold_stroke_width(core::Pt stroke_width, core::Pt font_size);

}  // namespace quirewell::raster
