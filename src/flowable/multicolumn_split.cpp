// Splitting a multi-column box between frames: at a forced page break between children, along a column-fill auto
// chain of fragments, or by pouring the children through the columns of the frame. One long paragraph therefore
// fills every column of the frame and continues in the next one.

#include <algorithm>
#include <mutex>
#include <utility>

#include "flowable/multicolumn_flowable.h"

namespace quirewell::flowable {

namespace {

std::vector<FlowablePtr> copies(const ColumnChildren& children, std::size_t first, std::size_t last) {
    std::vector<FlowablePtr> out;
    out.reserve(last - first);
    for (std::size_t i = first; i < last; ++i) out.push_back(children[i]->clone_box());
    return out;
}

}  // namespace

SplitResult MultiColumnFlowable::split(Pt avail_w, Pt avail_h) const {
    if (!horizontal()) return std::nullopt;
    if (pending_remainder_) {
        auto first = with_content(copies(children(), 0, children().size()), stored_assignment_, nullptr);
        return SplitParts{std::move(first), pending_remainder_->clone_box()};
    }
    // Boxes nested in columns are cut again and again at the same few sizes while a box around them balances
    // (each probe pours copies of the same children, and the pieces cut in one column are cut again in the
    // next), so there the cuts are kept in the cell the box shares with its copies (as many as the cell is asked
    // for in turn: BalanceCache) and handed out as copies of their parts. A box whose gaps leave its columns no
    // width (a few levels down boxes nested in columns) never balances: a probe keeps it whole rather than
    // cutting every level of its content at every probe height, and pagination's cuts of it are kept too (each of its levels cuts the next once in each column,
    // at heights that repeat). Other cuts outside a probe are made afresh: pagination cuts a box once per page,
    // and kept parts would hold every page's rest alive. A column-fill auto rest carries its whole chain, which a
    // copy would copy.
    const std::uint32_t depth = std::min(open_balance_probes(), kMaxBalancedRestDepth + 1);
    const bool no_room = column_geometry(*this, avail_w).column_width <= Pt{};
    if (depth > 0 && no_room) return std::nullopt;
    if ((depth == 0 && !no_room) || style_.column_fill == ColumnFill::Auto) return cut(avail_w, avail_h, depth);
    const SplitCacheKey key{core::pt_to_milli(avail_w), core::pt_to_milli(avail_h), depth};
    BalanceCache& cache = *balance_cache_;
    std::shared_ptr<const Flowable> fits;
    std::shared_ptr<const Flowable> rest;
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        for (const SplitCacheEntry& entry : cache.splits) {
            if (entry.key == key) {
                if (!entry.fits) return std::nullopt;
                fits = entry.fits;
                rest = entry.rest;
                break;
            }
        }
    }
    if (fits) return SplitParts{fits->clone_box(), rest->clone_box()};
    SplitResult parts = cut(avail_w, avail_h, depth);
    if (parts) {
        fits = std::move(parts->fits);
        rest = std::move(parts->rest);
    }
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        const auto seen = std::lower_bound(cache.dropped.begin(), cache.dropped.end(), key);
        if (seen != cache.dropped.end() && *seen == key) {
            cache.dropped.erase(seen);
            // The ring grows by one at its oldest entry, so the order in which entries are pushed out is kept.
            if (cache.capacity <= cache.splits.size()) {
                cache.capacity = std::uint32_t(cache.splits.size() + 1);
                std::rotate(cache.splits.begin(), cache.splits.begin() + cache.next_split, cache.splits.end());
                cache.next_split = 0;
            }
        }
        SplitCacheEntry entry{key, fits, rest};
        if (cache.splits.size() < cache.capacity) {
            cache.splits.push_back(std::move(entry));
        } else {
            SplitCacheEntry& old = cache.splits[cache.next_split];
            const auto at = std::lower_bound(cache.dropped.begin(), cache.dropped.end(), old.key);
            if (at == cache.dropped.end() || *at != old.key) cache.dropped.insert(at, old.key);
            old = std::move(entry);
            cache.next_split = std::uint32_t((cache.next_split + 1) % cache.splits.size());
        }
    }
    if (!fits) return std::nullopt;
    return SplitParts{fits->clone_box(), rest->clone_box()};
}

SplitResult MultiColumnFlowable::cut(Pt avail_w, Pt avail_h, std::uint32_t rest_depth) const {
    const std::size_t n = children().size();
    const std::optional<std::size_t> forced = forced_page_break();
    const ColumnGeometry g = column_geometry(*this, avail_w);
    if (forced) {
        // The part before the break is laid out on its own: poured through the columns of the frame, and when it
        // fits there whole under column-fill balance, a box of its children that balances itself. The columns of
        // the whole box would stack the part in its first columns, taller than the frame. Only the pieces placed
        // are measured and copied, and the rest reads on in this box's run, so a box with many breaks costs what
        // its pages show.
        const std::size_t k = *forced;
        std::optional<ColumnTailFragment> f = fill_column_fragment_from(
            children().first(k), g.column_count, g.column_width, avail_h, MonolithicCheck::Off, lead_cuts_);
        // With no room at all the box still splits at the break, the part before it whole.
        if (!f && avail_h <= Pt{}) return SplitParts{with_content(copies(children(), 0, k), std::nullopt, nullptr),
                                                     with_tail(nullptr, k)};
        if (!f) return std::nullopt;
        std::unique_ptr<MultiColumnFlowable> first;
        std::unique_ptr<MultiColumnFlowable> rest;
        if (f->complete) {
            if (style_.column_fill != ColumnFill::Auto) {
                first = with_content(copies(children(), 0, k), std::nullopt, nullptr);
                if (first->wrap(avail_w, avail_h).height > avail_h) first.reset();
            }
            if (!first) first = with_content(std::move(f->placed), std::move(f->assignment), nullptr);
            rest = with_tail(nullptr, k);
        } else {
            first = with_content(std::move(f->placed), std::move(f->assignment), nullptr);
            rest = with_tail(std::move(f->lead), f->next, std::move(f->lead_cuts));
        }
        rest->cut_in_probes_ = rest_depth;
        return SplitParts{std::move(first), std::move(rest)};
    }
    if (balance_columns(*this, g.column_count, g.column_width, avail_h)) return std::nullopt;
    if (avail_h <= Pt{} || n == 0) return std::nullopt;
    if (style_.column_fill == ColumnFill::Auto) {
        std::unique_ptr<MultiColumnFlowable> chain =
            build_column_fragment_chain(*this, copies(children(), 0, n), g.column_count, g.column_width, avail_h);
        if (!chain || !chain->pending_remainder_) return std::nullopt;
        auto rest = std::make_unique<MultiColumnFlowable>(*chain->pending_remainder_);
        chain->pending_remainder_.reset();
        return SplitParts{std::move(chain), std::move(rest)};
    }
    // Column-fill balance: the children are poured column by column through the fragment filler, a child that
    // reaches a column's end split there, and the rest goes on in the next frame (where it is balanced again when
    // it fits). Filling with whole children only would leave the end of every column empty whenever a paragraph
    // does not fit it whole, and one long child could not be placed at all. Only the pieces placed are copied:
    // the rest reads on in this box's run, so a page costs what it shows, not everything after it.
    std::optional<ColumnTailFragment> f = fill_column_fragment_from(children(), g.column_count, g.column_width,
                                                                    avail_h, MonolithicCheck::Off, lead_cuts_);
    if (!f || f->complete) return std::nullopt;
    auto first = with_content(std::move(f->placed), std::move(f->assignment), nullptr);
    auto rest = with_tail(std::move(f->lead), f->next, std::move(f->lead_cuts));
    rest->cut_in_probes_ = rest_depth;
    return SplitParts{std::move(first), std::move(rest)};
}

bool MultiColumnFlowable::split_moves_lead() const {
    // The leading piece can be made again from the run's child it was cut from (when a cut of it is refused), it
    // is this box's alone, and the box is cut by pouring its children through the columns.
    return horizontal() && style_.column_fill != ColumnFill::Auto && pending_remainder_ == nullptr &&
           cut_in_probes_ == 0 && lead_ != nullptr && lead_.use_count() == 1 && *lead_ != nullptr &&
           lead_cuts_ != nullptr && lead_cuts_->replayable && from_ > 0 && !forced_page_break();
}

SplitResult MultiColumnFlowable::split_owned(Pt avail_w, Pt avail_h) && {
    // A rest cut on every page would copy its leading piece, a long child, each time: everything still to come.
    // The checks are cut's, in its order, up to the fill.
    if (!split_moves_lead() || open_balance_probes() > 0) return split(avail_w, avail_h);
    const ColumnGeometry g = column_geometry(*this, avail_w);
    if (g.column_width <= Pt{}) return split(avail_w, avail_h);
    if (balance_columns(*this, g.column_count, g.column_width, avail_h)) return std::nullopt;
    if (avail_h <= Pt{}) return std::nullopt;
    const ColumnChildren after(nullptr, run_->children(), from_);
    const Flowable& origin = *run_->children()[from_ - 1];
    std::optional<ColumnTailFragment> f = fill_column_fragment_taking(*lead_, lead_cuts_, origin, after,
                                                                      g.column_count, g.column_width, avail_h);
    if (!f || f->complete) return std::nullopt;
    auto first = with_content(std::move(f->placed), std::move(f->assignment), nullptr);
    // Index 0 (the leading piece neither placed nor cut) keeps it, whole.
    auto rest = with_tail(std::move(f->lead), f->next, std::move(f->lead_cuts));
    return SplitParts{std::move(first), std::move(rest)};
}

}  // namespace quirewell::flowable
