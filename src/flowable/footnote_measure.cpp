/*
 * Adds up the height of a footnote area one entry at a time. FootnoteMeter keeps finished lines in
 * total_ and the line still being filled apart, so that later entries can join it, and height()
 * counts both. The free functions each feed a fresh meter in list order, which matters because the
 * first entry sets the rule, gap and maximum.
 */
#include "flowable/footnote_measure.h"

namespace quirewell::flowable {

using core::pt_max;
using core::pt_min;

void FootnoteMeter::add(const FootnoteEntry& entry) {
    if (!started_) {
        // Only the first entry speaks for the area: its rule, its gap and its maximum.
        started_ = true;
        const Pt rule = entry.separator_visible ? pt_max(Pt{}, entry.separator_thickness) : Pt{};
        total_ = rule + pt_max(Pt{}, entry.area_spacing);
        if (entry.area_max_height) maximum_ = pt_max(Pt{}, *entry.area_max_height);
    }
    // A first entry without a body has still set up the area above, but adds no line.
    if (!entry.body) return;
    const Pt unbounded = Pt::from_int(1'000'000'000);
    const Flowable& body = *entry.body;
    const Size measured = body.wrap(width_, unbounded);
    const Pt h = pt_max(Pt{}, measured.height);
    auto end_line = [&] {
        if (line_open_) total_ = total_ + line_height_;
        line_open_ = false;
        line_height_ = Pt{};
        line_width_ = Pt{};
    };
    if (entry.display == FootnoteDisplay::Block) {
        end_line();
        total_ = total_ + h;
        return;
    }
    Pt item_width = body.natural_width().value_or(body.wrap(width_, unbounded).width);
    item_width = pt_max(Pt{}, pt_min(item_width, width_));
    // With a width of 100 and 60 already on the line, a compact item of 40 stays (exactly 100) and
    // one of 50 starts a new line.
    if (entry.display == FootnoteDisplay::Compact && line_open_ && line_width_ + item_width > width_) end_line();
    line_open_ = true;
    line_height_ = pt_max(line_height_, h);
    line_width_ = line_width_ + item_width;
}

Pt FootnoteMeter::measure() const { return maximum_ ? pt_min(height(), *maximum_) : height(); }

bool FootnoteMeter::at_maximum() const { return maximum_ && height() >= *maximum_; }

Pt footnotes_height(const FootnoteList& entries, Pt width) {
    FootnoteMeter meter(width);
    for (const FootnoteEntry& entry : entries) meter.add(entry);
    return meter.height();
}

Pt footnote_measure(const FootnoteList& entries, Pt width) {
    FootnoteMeter meter(width);
    for (const FootnoteEntry& entry : entries) meter.add(entry);
    return meter.measure();
}

Pt footnote_growth(const FootnoteList& fragment, const FootnoteList& own, Pt width, FootnoteList& combined) {
    combined = fragment;
    combined.insert(combined.end(), own.begin(), own.end());
    // The fragment's entries are measured once: the meter goes on from them through the child's.
    FootnoteMeter meter(width);
    for (const FootnoteEntry& entry : fragment) meter.add(entry);
    // The open line counts here, so an own entry joining it adds only its excess: 12 high on a
    // line of 10 grows the area by 2. After an empty fragment the growth includes the rule and
    // gap.
    const Pt before = meter.measure();
    for (const FootnoteEntry& entry : own) meter.add(entry);
    return meter.measure() - before;
}

}  // namespace quirewell::flowable
