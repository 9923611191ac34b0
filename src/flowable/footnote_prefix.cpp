/*
 * Collects footnotes front to back, descending through wrappers and containers until a callback
 * says the list suffices. A true result travels up through the recursion and ends every enclosing
 * walk. first_footnote stops at the first entry, while footnotes_weighed_up_to feeds two running
 * meters from the callback.
 */
#include "flowable/footnote_prefix.h"

#include "flowable/container_flowable.h"
#include "flowable/flex_flowable.h"
#include "flowable/footnote_measure.h"
#include "flowable/kind_cast.h"
#include "flowable/meta_flowable.h"

namespace quirewell::flowable {

bool read_footnotes_until(const Flowable& flowable, FootnoteList& out,
                          const std::function<bool(const FootnoteList&)>& enough) {
    const Flowable* inner = &flowable;
    while (const auto* meta = kind_cast<MetaFlowable>(inner)) inner = &meta->child();
    // A block box answers footnotes() with its children's in order, and none when its tally says so.
    if (const auto* box = kind_cast<ContainerFlowable>(inner)) {
        if (box->footnote_count() == 0) return false;
        for (const FlowablePtr& child : box->children)
            if (read_footnotes_until(*child, out, enough)) return true;
        return false;
    }
    if (const auto* flex = kind_cast<FlexFlowable>(inner)) {
        return flex->visit_footnote_items(
            [&](const Flowable& child) { return read_footnotes_until(child, out, enough); });
    }
    // Any other kind hands over its whole list at once, so stopping early here saves only the
    // later entries' measuring.
    for (FootnoteEntry& entry : inner->footnotes()) {
        out.push_back(std::move(entry));
        // Asked after the push, so the list a callback sees is never empty and back() is the new
        // entry.
        if (enough(out)) return true;
    }
    return false;
}

std::optional<FootnoteEntry> first_footnote(const Flowable& flowable) {
    FootnoteList front;
    read_footnotes_until(flowable, front, [](const FootnoteList&) { return true; });
    if (front.empty()) return std::nullopt;
    return std::move(front.front());
}

FootnoteList footnotes_weighed_up_to(const Flowable& child, const FootnoteList& placed, Pt width, Pt limit) {
    FootnoteMeter after(width);
    for (const FootnoteEntry& entry : placed) after.add(entry);
    const Pt before = after.measure();
    FootnoteMeter alone(width);
    FootnoteList own;
    read_footnotes_until(child, own, [&](const FootnoteList& so_far) {
        after.add(so_far.back());
        alone.add(so_far.back());
        // With a limit of 50 and 30 before, a measure of 85 settles the growth (55), but reading
        // goes on until the child's room alone is settled too.
        const bool growth_known = after.at_maximum() || after.measure() - before > limit;
        const bool room_known = alone.at_maximum() || alone.measure() > limit;
        return growth_known && room_known;
    });
    return own;
}

}  // namespace quirewell::flowable
