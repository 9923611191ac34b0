#include "flowable/footnote_measure.h"

namespace quirewell::flowable {

using core::pt_max;
using core::pt_min;

Pt footnotes_height(const FootnoteList& entries, Pt width) {
    if (entries.empty()) return Pt{};
    const FootnoteEntry& first = entries.front();
    const Pt rule = first.separator_visible ? pt_max(Pt{}, first.separator_thickness) : Pt{};
    Pt total = rule + pt_max(Pt{}, first.area_spacing);
    const Pt unbounded = Pt::from_int(1'000'000'000);
    Pt line_height;
    Pt line_width;
    bool line_open = false;
    auto end_line = [&] {
        if (line_open) total = total + line_height;
        line_open = false;
        line_height = Pt{};
        line_width = Pt{};
    };
    for (const FootnoteEntry& entry : entries) {
        if (!entry.body) continue;
        const Flowable& body = *entry.body;
        const Size measured = body.wrap(width, unbounded);
        const Pt h = pt_max(Pt{}, measured.height);
        if (entry.display == FootnoteDisplay::Block) {
            end_line();
            total = total + h;
            continue;
        }
        Pt item_width = body.natural_width().value_or(body.wrap(width, unbounded).width);
        item_width = pt_max(Pt{}, pt_min(item_width, width));
        if (entry.display == FootnoteDisplay::Compact && line_open && line_width + item_width > width) end_line();
        line_open = true;
        line_height = pt_max(line_height, h);
        line_width = line_width + item_width;
    }
    end_line();
    return total;
}

Pt footnote_measure(const FootnoteList& entries, Pt width) {
    if (entries.empty()) return Pt{};
    Pt h = footnotes_height(entries, width);
    if (entries.front().area_max_height) h = pt_min(h, pt_max(Pt{}, *entries.front().area_max_height));
    return h;
}

Pt footnote_growth(const FootnoteList& fragment, const FootnoteList& own, Pt width, FootnoteList& combined) {
    combined = fragment;
    combined.insert(combined.end(), own.begin(), own.end());
    return footnote_measure(combined, width) - footnote_measure(fragment, width);
}

}  // namespace quirewell::flowable
