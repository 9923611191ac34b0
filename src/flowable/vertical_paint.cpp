// Drawing a paragraph in a vertical writing mode: its lines as columns of upright characters and sideways runs.

#include "flowable/vertical_text.h"

#include <numbers>

#include "core/text.h"
#include "flowable/paragraph_paint.h"
#include "flowable/text_run.h"
#include "flowable/text_shadow.h"

namespace quirewell::flowable {

namespace {

bool right_to_left_columns(core::WritingMode mode) {
    return mode == core::WritingMode::VerticalRl || mode == core::WritingMode::SidewaysRl;
}

}  // namespace

void draw_vertical_columns(const ParagraphText& paragraph, core::Canvas& canvas, core::Pt x, core::Pt y0,
                           core::Pt width, core::Pt column_length, const std::vector<std::string>& lines,
                           core::Pt decoration_offset) {
    const ShadowedText shadowed{paragraph, decoration_offset};
    const core::TextStyle& style = paragraph.style;
    core::Pt pitch = line_height_for_style(paragraph.font_registry.get(), style);
    if (pitch.thousandths() < 1000) pitch = core::Pt::from_int(1);
    const core::Pt half_pitch = core::pt_from_milli(half_milli(pitch.thousandths()));
    // Sideways text reads top to bottom: a quarter turn clockwise on the downward-growing page, except in
    // sideways-lr, whose text reads bottom to top.
    const float turn = style.writing_mode == core::WritingMode::SidewaysLr ? -std::numbers::pi_v<float> / 2.0f
                                                                           : std::numbers::pi_v<float> / 2.0f;
    const bool from_right = right_to_left_columns(style.writing_mode);
    // Sideways-lr text reads bottom to top: its runs are turned the other way, so they start at the foot of the
    // column and climb. (Run from the top like the other modes, they would stand above the box.)
    const bool climbing = style.writing_mode == core::WritingMode::SidewaysLr;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const core::Int128 step = core::Int128(pitch.thousandths()) * core::Int128(i + (from_right ? 1 : 0));
        core::Pt left;
        if (from_right) {
            // The first column touches the box's right edge; columns the box has no room for go on leftwards
            // past its left edge (overflowing it, as any content does) rather than piling up over each other.
            left = x + (width - core::pt_from_milli(step));
        } else {
            left = x + core::pt_from_milli(step);
        }
        const core::Pt cx = left + half_pitch;
        if (lines[i].empty()) continue;
        core::Pt pen = y0;
        for (const CjkRun& run : split_cjk_runs(paragraph, lines[i])) {
            if (run.upright != 0) {
                for (std::size_t pos = 0; pos < run.text.size();) {
                    const core::DecodedChar d = core::decode_utf8_at(run.text, pos);
                    const std::string_view one = std::string_view(run.text).substr(pos, d.length);
                    pos += d.length;
                    const core::Pt w = text_run_width(paragraph, one);
                    const VerticalGlyphMetrics m = vertical_glyph_metrics(paragraph, d.code_point);
                    const core::Pt gx = cx - core::pt_from_milli(half_milli(w.thousandths())) + m.offset_x;
                    const core::Pt gy = pen + m.offset_y;
                    draw_text_shadows(shadowed, canvas, gx, gy, one, w);
                    analyze_bidi_paragraph(paragraph, canvas, gx, gy, one);
                    pen = pen + m.advance;
                }
                continue;
            }
            const core::Pt w = text_run_width(paragraph, run.text);
            // A climbing run's square sits one pitch above where the previous run ended (first: the foot).
            const core::Pt square = climbing ? y0 + column_length - (pen - y0) - pitch : pen;
            canvas.save_state();
            canvas.css_transform_origin(cx, square + half_pitch, false);
            canvas.rotate(turn);
            canvas.css_transform_origin(cx, square + half_pitch, true);
            draw_text_shadows(shadowed, canvas, left, square, run.text, w);
            analyze_bidi_paragraph(paragraph, canvas, left, square, run.text);
            canvas.restore_state();
            pen = pen + w;
        }
    }
}

}  // namespace quirewell::flowable
