#include "flowable/drop_cap_paint.h"

#include "flowable/paragraph.h"
#include "flowable/paragraph_paint.h"
#include "flowable/text_run.h"
#include "paint/drop_cap.h"

namespace quirewell::flowable {

using core::Pt;

Pt drop_cap_baseline(const Paragraph& paragraph, Pt y0) {
    const DropCap* cap = paragraph.drop_cap();
    const font::FontRegistry* registry = paragraph.registry();
    // The paragraph's own line height and baseline, not the cap's: the cap sits on the paragraph's lines. The
    // first line is set in its ::first-line style when it has one, so it may be taller than the lines below.
    if (cap != nullptr && cap->float_baseline) return y0 + *cap->float_baseline;
    const Pt lh = line_height_for_style(registry, paragraph.style());
    const Pt bl = baseline_in_line_box(paragraph.style(), registry, lh);
    const std::int64_t spanned = cap == nullptr || cap->line_count == 0 ? 0 : std::int64_t(cap->line_count) - 1;
    const core::TextStyle& first = paragraph_metric_style(paragraph);
    if (&first == &paragraph.style() || paragraph.style().writing_mode != core::WritingMode::HorizontalTb)
        return y0 + core::pt_from_milli(core::Int128(lh.thousandths()) * spanned) + bl;
    const Pt first_lh = line_height_for_style(registry, first);
    if (spanned == 0) return y0 + baseline_in_line_box(first, registry, first_lh);
    return y0 + first_lh + core::pt_from_milli(core::Int128(lh.thousandths()) * (spanned - 1)) + bl;
}

void draw_drop_cap(const Paragraph& paragraph, core::Canvas& canvas, Pt x, Pt y0) {
    const DropCap* cap = paragraph.drop_cap();
    if (cap == nullptr) return;
    paint::DropCapPaint record{.baseline = drop_cap_baseline(paragraph, y0),
                               .text_x = x + cap->text_offset,
                               .color = cap->style.color,
                               .font_size = cap->style.font_size,
                               .background = cap->background,
                               .background_opacity = cap->opacity,
                               .inset = cap->inset,
                               .ascent = Pt{},
                               .descent = Pt{}};
    Pt box_x = x;
    if (cap->background && cap->float_baseline) {
        // A floated letter paints its background over its box, as a floated element does: padding and line
        // height, not its margins nor its font's whole ascent and descent.
        box_x = x + cap->box_left;
        record.inset = cap->box_width;
        record.ascent = record.baseline - (y0 + cap->box_top);
        record.descent = (y0 + cap->box_top + cap->box_height) - record.baseline;
    } else if (cap->background) {
        const auto [ascent, descent] = paragraph_line_metrics(cap->style, paragraph.registry());
        record.ascent = ascent;
        record.descent = descent;
    }
    const ParagraphText cap_text = paragraph.content.with_text_and_style(cap->text, cap->style, false);
    paint::paint_drop_cap(canvas, box_x, record, paragraph.style().color, paragraph.style().font_size,
                          [&](core::Canvas& c, Pt at_x, Pt at_y) {
                              analyze_bidi_paragraph(cap_text, c, at_x, at_y, cap->text);
                          });
}

}  // namespace quirewell::flowable
