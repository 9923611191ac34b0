// The fragmentation queries of ContainerFlowable that the split's child walk and the paginator ask: the footnotes
// of everything inside the box, the split in front of a line that calls a footnote with footnote-policy line,
// whether the box must move whole, and whether a fixed-height box can be cut with all its in-flow content in the
// first piece. None of them changes the container; the pieces they make are copies with caches of their own.

#include "flowable/container_flowable.h"

#include "flowable/container_flowable_internal.h"

#include <algorithm>

#include "flowable/footnote_prefix.h"
#include "flowable/kind_cast.h"
#include "flowable/meta_flowable.h"

namespace quirewell::flowable {

using core::pt_max;
using core::pt_min;

std::uint64_t child_footnote_count(const Flowable& child) {
    const Flowable* inner = &child;
    // Story items come wrapped in metadata (reading-layout marks, owner ids); the box inside keeps the tally.
    while (const auto* meta = kind_cast<MetaFlowable>(inner)) inner = &meta->child();
    if (const auto* box = kind_cast<ContainerFlowable>(inner)) return box->footnote_count();
    return child.footnotes().size();
}

std::uint32_t ContainerFlowable::footnote_count() const {
    if (const std::optional<std::uint32_t> known = footnote_tally_.known()) return *known;
    // Each child is asked once over the box's life: a nested box answers from its own tally, so counting a whole
    // story visits every node once.
    std::uint64_t total = 0;
    for (const FlowablePtr& child : children) total += child_footnote_count(*child);
    const std::uint32_t count = std::uint32_t(std::min<std::uint64_t>(total, FootnoteTally::kMany));
    footnote_tally_.set(count);
    return count;
}

FootnoteList ContainerFlowable::footnotes() const {
    if (footnote_count() == 0) return {};
    // Every child counts, out-of-flow ones included: a footnote call in a float or a positioned box still puts
    // its body on the page that holds the box.
    FootnoteList out;
    for (const FlowablePtr& child : children) {
        FootnoteList own = child->footnotes();
        for (FootnoteEntry& entry : own) out.push_back(std::move(entry));
    }
    return out;
}

SplitResult ContainerFlowable::without_footnotes(Pt avail_w) const {
    if (overflow_x != kOverflowVisible || overflow_y != kOverflowVisible) return std::nullopt;
    const Pt content_width = resolve_box(avail_w).content_width;
    if (children.empty() || footnote_count() == 0) return std::nullopt;

    // The cut falls inside the first child that has footnotes; only its first entry decides, so only that entry
    // is read (a long child asked for all of them on every page would cost pages times notes).
    std::size_t at = children.size();
    for (std::size_t i = 0; i < children.size(); ++i) {
        const std::optional<FootnoteEntry> first = first_footnote(*children[i]);
        if (!first) continue;
        if (first->policy != FootnotePolicy::Line) return std::nullopt;
        at = i;
        break;
    }
    if (at == children.size()) return std::nullopt;
    SplitResult cut = children[at]->without_footnotes(content_width);
    if (!cut || !cut->fits || !cut->rest) return std::nullopt;

    std::unique_ptr<ContainerFlowable> first = boxed_copy(false);
    std::unique_ptr<ContainerFlowable> rest = boxed_copy(false);
    first->children.reserve(at + 1);
    extend_with_clones(first->children, children, 0, at);
    first->children.push_back(std::move(cut->fits));
    rest->children.reserve(children.size() - at);
    rest->children.push_back(std::move(cut->rest));
    extend_with_clones(rest->children, children, at + 1, children.size());

    // The pieces size themselves from their content: the box's own height limits belonged to the whole.
    for (ContainerFlowable* piece : {first.get(), rest.get()}) {
        piece->height = CssLength::Auto{};
        piece->min_height = CssLength::Auto{};
        piece->max_height = CssLength::Auto{};
        piece->set_min_outer_height(OptionalLowerBound());
        piece->fragment_geometry.reset();
        piece->layout_cache.renew();
    }
    first->own_break_properties.edit().break_after = BreakCode::Auto;
    rest->own_break_properties.edit().break_before = BreakCode::Auto;
    if (!decorate_each_fragment) {
        clear_bottom_cut_edge(*first);
        clear_top_cut_edge(*rest, true);
    }
    return SplitParts{std::move(first), std::move(rest)};
}

bool ContainerFlowable::is_monolithic() const {
    if (children.empty()) return has_fixed_height(height);
    // A box whose only in-flow content is one monolithic child moves whole like that child.
    if (first_in_flow_child() == nullptr) return false;
    if (const std::uint8_t known = layout_cache->monolithic()) return known == 1;
    bool found = false;
    bool whole = true;
    for (const FlowablePtr& child : children) {
        if (child->is_out_of_flow() || child->is_running_element_marker()) continue;
        if (found || !child->is_monolithic()) {
            whole = false;
            break;
        }
        found = true;
    }
    whole = whole && found;
    layout_cache->set_monolithic(whole ? 1 : 2);
    return whole;
}

bool ContainerFlowable::content_fits_fixed_height(Pt avail_w, Pt avail_h) const {
    if (overflow_x != kOverflowVisible || overflow_y != kOverflowVisible) return false;
    if (!has_fixed_height(height)) return false;
    const std::shared_ptr<const ContainerLayout> cached = layout_cached_shared(avail_w, kIndefiniteHeight);
    const ContainerLayout& l = *cached;
    if (avail_h >= l.outer_height) return false;  // the whole box fits: nothing to cut
    const Pt top = l.margin[0] + l.border[0] + l.padding[0];
    const Pt above = pt_min(pt_max(Pt{}, avail_h - top), l.content_height);
    const Pt below = l.content_height - above;
    if (above <= Pt{} || below <= Pt{}) return false;  // the cut must fall strictly inside the content box
    if (children.empty()) return true;
    if (decorate_each_fragment || absolute_containing_block) return false;
    for (const FlowablePtr& child : children) {
        if (child->is_out_of_flow()) return false;
    }
    return above >= l.flow_height;
}

}  // namespace quirewell::flowable
