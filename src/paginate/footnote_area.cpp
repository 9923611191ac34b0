#include "paginate/footnote_area.h"

#include "flowable/footnote_measure.h"

namespace quirewell::paginate {

namespace {

using core::pt_max;
using core::pt_min;
using flowable::FootnoteDisplay;
using flowable::FootnoteEntry;
using flowable::FootnoteList;
using flowable::FootnotePolicy;

constexpr Pt kUnbounded = Pt::from_int(1'000'000'000);

// The space above the first line: the visible rule and the gap of the first entry.
Pt area_top(const FootnoteEntry& first) {
    const Pt rule = first.separator_visible ? pt_max(Pt{}, first.separator_thickness) : Pt{};
    return rule + pt_max(Pt{}, first.area_spacing);
}

// The rule above the area in its line style, filling the band (x, top, width, thickness): a solid bar; dots of
// the thickness's size or dashes three times as long as it is thick, each followed by an equal gap (round dots,
// square dashes, as a border side is drawn); two bars of a third of the thickness each at its edges.
void draw_separator(Canvas& canvas, const FootnoteEntry& first, Pt x, Pt top, Pt width) {
    const Pt t = first.separator_thickness;
    switch (first.separator_line) {
        case 1:
        case 2: {
            const bool dots = first.separator_line == 1;
            canvas.save_state();
            canvas.set_stroke_color(first.separator_color);
            canvas.set_line_width(t);
            const Pt mark = dots ? core::pt_from_milli(1) : core::pt_mul_div(t, 3, 1);
            const Pt gap = dots ? t + t : core::pt_mul_div(t, 3, 1);
            canvas.set_line_cap(dots ? 1 : 0);
            canvas.set_dash({mark, gap}, Pt{});
            const Pt middle = top + core::pt_div_int(t, 2);
            const Pt inset = dots ? core::pt_div_int(t, 2) : Pt{};
            canvas.move_to(x + inset, middle);
            canvas.line_to(x + width - inset, middle);
            canvas.stroke();
            canvas.restore_state();
            return;
        }
        case 3:
            if (t >= core::pt_from_milli(2250)) {
                const Pt third = core::pt_div_int(t, 3);
                canvas.set_fill_color(first.separator_color);
                canvas.fill_rect(x, top, width, third);
                canvas.fill_rect(x, top + t - third, width, third);
                return;
            }
            break;
        default:
            break;
    }
    canvas.set_fill_color(first.separator_color);
    canvas.fill_rect(x, top, width, t);
}

}  // namespace

FootnotePartition partition_footnotes(const FootnoteList& entries, Pt width) {
    FootnotePartition out;
    if (entries.empty()) return out;
    if (!entries.front().area_max_height) {
        out.fitting = entries;
        return out;
    }
    const Pt max = pt_max(Pt{}, *entries.front().area_max_height);
    bool deferring = false;
    for (const FootnoteEntry& entry : entries) {
        if (!deferring) {
            bool accept = entry.policy == FootnotePolicy::Line || entry.policy == FootnotePolicy::Block;
            if (!accept) {
                out.fitting.push_back(entry);
                accept = flowable::footnotes_height(out.fitting, width) <= max;
                out.fitting.pop_back();
            }
            if (accept) {
                out.fitting.push_back(entry);
                continue;
            }
            deferring = true;
        }
        out.deferred.push_back(entry);
    }
    return out;
}

Pt footnote_area_height(const FootnoteList& entries, Pt width) { return flowable::footnotes_height(entries, width); }

void draw_footnote_area(FrameState& frame, const FootnoteList& entries, Pt height, Canvas& canvas) {
    if (entries.empty() || height <= Pt{}) return;
    const Rect& rect = frame.rect;
    const Pt top = rect.y + rect.height - frame.footnote_reserve - height;
    canvas.save_state();
    canvas.clip_rect(rect.x, top, rect.width, height);
    const FootnoteEntry& first = entries.front();
    if (first.separator_visible && first.separator_thickness > Pt{})
        draw_separator(canvas, first, rect.x, top, rect.width);
    Pt line_top = top + area_top(first);
    Pt line_height;
    Pt line_width;
    bool line_open = false;
    auto end_line = [&] {
        if (line_open) line_top = line_top + line_height;
        line_open = false;
        line_height = Pt{};
        line_width = Pt{};
    };
    for (const FootnoteEntry& entry : entries) {
        if (!entry.body) continue;
        const flowable::Flowable& body = *entry.body;
        const Size measured = body.wrap(rect.width, kUnbounded);
        const Pt h = pt_max(Pt{}, measured.height);
        if (entry.display == FootnoteDisplay::Block) {
            end_line();
            body.draw(canvas, rect.x, line_top, rect.width, h);
            line_top = line_top + h;
            continue;
        }
        Pt item_width = body.natural_width().value_or(body.wrap(rect.width, kUnbounded).width);
        item_width = pt_max(Pt{}, pt_min(item_width, rect.width));
        if (entry.display == FootnoteDisplay::Compact && line_open && line_width + item_width > rect.width) end_line();
        body.draw(canvas, rect.x + line_width, line_top, item_width, h);
        line_open = true;
        line_height = pt_max(line_height, h);
        line_width = line_width + item_width;
    }
    canvas.restore_state();
    frame.footnote_reserve = frame.footnote_reserve + height;
}

}  // namespace quirewell::paginate
