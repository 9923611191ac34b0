#pragma once

// The end of the text road: one run of text in one font, at a pen position, turned into text commands.
//
// Positions: the y given to these operations is the top of the run's em box, as the paragraph layout above them
// passes it; the commands they record carry the baseline, one font size lower (y + font size), the same place
// every text consumer (the PDF content writer, the glyph runs, the rasteriser) reads a text command's y from.
//
// draw_font_run takes the run that per-character font fallback produced and hands it to draw_inline_text_run.
// draw_inline_text_run draws it as a plain string, a slanted string (synthetic italic: shear 0.25, or the tangent
// of an oblique angle clamped to ±89 degrees) or, for synthetic bold (stroke width one 32nd of the size, at least
// 0.25 pt), a filled-and-stroked string, or, slanted in a CSS style, its shaped glyph outlines sheared, filled and
// stroked, with the text laid over them invisibly; the text is drawn as it is, private-use characters included. A plain
// string of a CSS-built style whose x falls just past a CSS pixel boundary (a remainder of 1..94 or 563..749
// thousandths) moves 25 thousandths of a point to the left.
//
// Shaped once: every text command drawn here in a registered font carries the glyphs its text shapes to (from the
// words the line's measuring shaped, see font/shaped_glyphs.h), and the PDF writer and the rasteriser draw those
// glyphs without shaping the text again. Text is shaped apart from its line only on purpose, by the callers:
// letter and word spacing (and inter-character justification) draw each character as its own command, shaped
// alone exactly as it was measured alone; a justified line is drawn as its words, each shaped as measured. Text
// that holds "{{" carries no glyphs, since a binding may replace it; the writer shapes such text itself. Inline
// content draws each word as a command of its own: the glyphs of words are remembered by the drawing thread
// (keyed by registry, face, switches and text), so a word drawn again takes the run it was drawn with before.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/canvas.h"
#include "core/pt.h"
#include "core/text_style.h"
#include "paint/text_fonts.h"

namespace quirewell::font {
class FontRegistry;
}

namespace quirewell::flowable {

// The synthetic bold stroke width for a font size (the rule text painting shares).
using paint::synthetic_bold_stroke_width;
// The shear of the style's slant: 0 for normal, 0.25 for italic, tan(clamp(angle, ±89°)) for oblique.
float synthetic_slant_shear(const core::TextStyle& style);
// The x a plain string of a CSS-built style is drawn at (see above); x itself for any other style.
core::Pt nudged_string_x(const core::TextStyle& style, core::Pt x);

// Draws `text` in `font_name` (already the canvas's current font) at (x, y), y the top of the em box. A
// `bold_stroke` above 0 replaces the style's synthetic-bold rule: the run is stroked that wide whenever its
// registered face is lighter than semi-bold (600), whatever weight the style asks for.
void draw_inline_text_run(core::Canvas& canvas, const font::FontRegistry* registry, const core::TextStyle& style,
                          std::string_view font_name, core::Pt x, core::Pt y, std::string text,
                          core::Pt bold_stroke = {});
// draw_inline_text_run for a font the caller found registered at index `face` of `registry` (as its font chain
// gives it), without looking its name up again.
void draw_registered_text_run(core::Canvas& canvas, const font::FontRegistry& registry, std::uint32_t face,
                              const core::TextStyle& style, std::string_view font_name, core::Pt x, core::Pt y,
                              std::string text, core::Pt bold_stroke = {});
// Lets go of the calling thread's memo of the glyphs of drawn words (the end of a pagination).
void release_drawn_glyph_memo();
// The characters whose runs a CSS style draws as glyph runs when fallback sets them in a CFF face.
bool is_cjk_glyph_run_char(char32_t c);
// The run of font fallback; `requested_font` is the first font of the style's chain. A CSS run of CJK characters
// set by fallback in a registered CFF face other than the requested one becomes a DrawGlyphRun of the glyphs'
// own advances with the text laid over it invisibly; any other run goes to draw_inline_text_run.
void draw_font_run(core::Canvas& canvas, const font::FontRegistry* registry, const core::TextStyle& style,
                   std::string_view font_name, std::string_view requested_font, core::Pt x, core::Pt y,
                   std::string text, core::Pt bold_stroke = {});

}  // namespace quirewell::flowable
