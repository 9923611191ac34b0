// Text shadows and coloured copies of paragraph text: the paint module's painting, each copy drawn by the
// paragraph's line drawing.

#include "flowable/layout_text_fonts.h"
#include "flowable/paragraph_paint.h"
#include "flowable/text_shadow.h"

namespace quirewell::flowable {

using core::Pt;

namespace {

// Built afresh for each paint call; the callers keep `fonts` in a named local so that it is still
// alive while the drawing callbacks run.
paint::ShadowedText paint_view(const ShadowedText& text_of, const LayoutTextFonts& fonts) {
    return paint::ShadowedText{text_of.paragraph.style.get(), fonts.if_any(), text_of.decoration_offset};
}

}  // namespace

// Colour and opacity go only to the paint call; the callback draws the line as usual at whatever
// position it is handed.
void draw_text_run_in_color(const ShadowedText& text_of, core::Canvas& canvas, float opacity, Pt x, Pt y,
                            std::string_view text, Pt width, core::Color color) {
    const LayoutTextFonts fonts(text_of.paragraph.font_registry.get());
    paint::draw_text_in_color(paint_view(text_of, fonts), canvas, opacity, x, y, text, width, color,
                              [&](core::Canvas& c, Pt at_x, Pt at_y) {
                                  analyze_bidi_paragraph(text_of.paragraph, c, at_x, at_y, text);
                              });
}

void draw_text_shadows(const ShadowedText& text_of, core::Canvas& canvas, Pt x, Pt y, std::string_view text,
                       Pt width) {
    // Checked before the fonts are set up, so a line without shadows costs just these two tests.
    if (text.empty() || text_of.paragraph.style->text_shadow.empty()) return;
    const LayoutTextFonts fonts(text_of.paragraph.font_registry.get());
    paint::draw_text_shadows(paint_view(text_of, fonts), canvas, x, y, text, width,
                             [&](core::Canvas& c, Pt at_x, Pt at_y) {
                                 analyze_bidi_paragraph(text_of.paragraph, c, at_x, at_y, text);
                             });
}

void draw_placed_text_shadows(const ShadowedText& text_of, core::Canvas& canvas, Pt x, Pt y, std::string_view text,
                              std::span<const PlacedPiece> pieces, Pt width) {
    if (text.empty() || text_of.paragraph.style->text_shadow.empty()) return;
    const LayoutTextFonts fonts(text_of.paragraph.font_registry.get());
    paint::draw_text_shadows(paint_view(text_of, fonts), canvas, x, y, text, width,
                             [&](core::Canvas& c, Pt at_x, Pt at_y) {
                                 // A piece's begin and end are byte offsets into `text`, and its x
                                 // counts from the copy's origin: in "ab cd", a piece from 3 to 5
                                 // with x 20 draws "cd" at at_x + 20.
                                 for (const PlacedPiece& piece : pieces) {
                                     // Drops empty or reversed pieces and those running past the
                                     // text, whole rather than trimmed; this also keeps begin
                                     // inside the text, beyond which substr would throw.
                                     if (piece.begin >= piece.end || piece.end > text.size()) continue;
                                     analyze_bidi_paragraph(text_of.paragraph, c, at_x + piece.x, at_y,
                                                            text.substr(piece.begin, piece.end - piece.begin));
                                 }
                             });
}

}  // namespace quirewell::flowable
