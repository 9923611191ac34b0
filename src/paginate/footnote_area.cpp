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

namespace {

// Draws the area of `height` whose top is `top`, clipped to it: the first entry's rule, then the bodies in their
// lines.
void draw_area(const Rect& rect, const FootnoteList& entries, Pt top, Pt height, Canvas& canvas) {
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
}

// One line of the area from entry `from`: the index after its last entry and its height, as footnotes_height sets
// them (a block body alone, inline bodies together, compact ones while they stay within the width).
struct AreaLine {
    std::size_t end;
    Pt height;
};
AreaLine area_line(const FootnoteList& entries, std::size_t from, Pt width) {
    Pt line_height;
    Pt line_width;
    bool open = false;
    std::size_t i = from;
    for (; i < entries.size(); ++i) {
        const FootnoteEntry& entry = entries[i];
        if (!entry.body) {
            if (!open) return {i + 1, Pt{}};
            continue;
        }
        const Pt h = pt_max(Pt{}, entry.body->wrap(width, kUnbounded).height);
        if (entry.display == FootnoteDisplay::Block) {
            if (open) break;
            return {i + 1, h};
        }
        Pt item_width = entry.body->natural_width().value_or(entry.body->wrap(width, kUnbounded).width);
        item_width = pt_max(Pt{}, pt_min(item_width, width));
        if (entry.display == FootnoteDisplay::Compact && open && line_width + item_width > width) break;
        open = true;
        line_height = pt_max(line_height, h);
        line_width = line_width + item_width;
    }
    return {i, line_height};
}

// The body cut where its first part fits `room`: absent when it cannot be cut there or its first part would be
// empty.
flowable::SplitResult cut_body(const flowable::Flowable& body, Pt width, Pt room) {
    if (room <= Pt{}) return std::nullopt;
    flowable::SplitResult parts = body.split(width, room);
    if (!parts || !parts->fits || !parts->rest) return std::nullopt;
    const Pt first = parts->fits->wrap(width, kUnbounded).height;
    if (first <= Pt{} || first > room) return std::nullopt;
    return parts;
}

}  // namespace

void draw_footnote_area(FrameState& frame, const FootnoteList& entries, Pt height, Canvas& canvas) {
    if (entries.empty() || height <= Pt{}) return;
    const Rect& rect = frame.rect;
    draw_area(rect, entries, rect.y + rect.height - (frame.footnote_reserve - frame.carried_height) - height, height,
              canvas);
    frame.footnote_reserve = frame.footnote_reserve + height;
}

void draw_footnote_area_at(FrameState& frame, const FootnoteList& entries, Pt top, Pt height, Canvas& canvas) {
    if (entries.empty() || height <= Pt{}) return;
    draw_area(frame.rect, entries, top, height, canvas);
    frame.footnote_reserve = frame.footnote_reserve + height;
}

void carry_footnote_area(FrameState& frame, FootnoteList entries, Pt height) {
    if (entries.empty() || height <= Pt{}) return;
    for (FootnoteEntry& entry : entries) frame.carried_footnotes.push_back(std::move(entry));
    frame.carried_height = frame.carried_height + height;
    frame.footnote_reserve = frame.footnote_reserve + height;
}

void draw_carried_footnotes(FrameState& frame, Canvas& canvas) {
    if (frame.carried_footnotes.empty()) return;
    const Rect& rect = frame.rect;
    draw_area(rect, frame.carried_footnotes, rect.y + rect.height - frame.footnote_reserve, frame.carried_height,
              canvas);
    frame.carried_footnotes.clear();
    frame.carried_height = Pt{};
}

FootnoteCut cut_footnotes(FootnoteList entries, Pt width, Pt room, Pt frame_height) {
    FootnoteCut out;
    if (entries.empty()) return out;
    const Pt top = area_top(entries.front());
    Pt used = top;
    std::size_t i = 0;
    while (i < entries.size()) {
        const AreaLine line = area_line(entries, i, width);
        if (used + line.height <= room) {
            for (; i < line.end; ++i) out.drawn.push_back(std::move(entries[i]));
            used = used + line.height;
            continue;
        }
        // The line does not fit: only a block body alone on its line is cut.
        FootnoteEntry& entry = entries[i];
        if (line.end != i + 1 || entry.display != FootnoteDisplay::Block || !entry.body) break;
        if (flowable::SplitResult parts = cut_body(*entry.body, width, room - used)) {
            FootnoteEntry head = std::move(entry);
            head.body = {};
            FootnoteEntry rest = head;
            head.body = std::move(parts->fits);
            rest.body = std::move(parts->rest);
            out.drawn.push_back(std::move(head));
            entries[i] = std::move(rest);
            break;
        }
        // Moved on, the body gets a whole frame; one that would not fit or be cut there either is drawn now, the
        // first of its area, from the room's top.
        const Pt empty_room = frame_height - top;
        const bool fits_a_frame = line.height <= empty_room || cut_body(*entry.body, width, empty_room).has_value();
        if (out.drawn.empty() && !fits_a_frame) {
            out.drawn.push_back(std::move(entry));
            out.overflows = true;
            ++i;
        }
        break;
    }
    for (; i < entries.size(); ++i) out.carried.push_back(std::move(entries[i]));
    out.height = flowable::footnotes_height(out.drawn, width);
    return out;
}

}  // namespace quirewell::paginate
