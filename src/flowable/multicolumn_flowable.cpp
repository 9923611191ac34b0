#include "flowable/multicolumn_flowable.h"

#include <algorithm>
#include <utility>

#include "flowable/container_flowable.h"
#include "flowable/kind_cast.h"
#include "flowable/kind_glue.h"
#include "flowable/meta_flowable.h"

namespace quirewell::flowable {

static_assert(kind_matches_table<MultiColumnFlowable>());

namespace {

using core::pt_from_milli;
using core::pt_max;
using core::pt_to_milli;

std::uint32_t clamp_count(std::uint32_t n) { return std::clamp<std::uint32_t>(n, 1, kMaxColumnCount); }

Pt non_negative(Pt v) { return pt_max(v, Pt{}); }

bool forces_a_break(BreakCode code) { return code == BreakCode::Column || is_forced_break(code); }

// The vertical margins of `piece` when they do not depend on the containing width (two widths agree).
std::optional<PtPair> fixed_extents(const Flowable& piece) {
    const OptionalPtPair narrow = piece.box_extents(Pt{});
    if (!narrow || piece.box_extents(Pt::from_int(10'000)) != narrow) return std::nullopt;
    return *narrow;
}

// A copy of `piece` whose block box has the top margin `kept`, through the wrappers around it; null when the
// piece is not a block box whose own top margin is `top`.
FlowablePtr with_top_margin(const Flowable& piece, Pt top, Pt kept) {
    if (const auto* meta = kind_cast<MetaFlowable>(&piece)) {
        FlowablePtr inner = with_top_margin(meta->child(), top, kept);
        return inner ? meta->around(std::move(inner)) : nullptr;
    }
    const auto* box = kind_cast<ContainerFlowable>(&piece);
    if (box == nullptr || core::resolve_length(box->margin[0], Pt{}, box->font_size, box->root_font_size) != top)
        return nullptr;
    std::unique_ptr<ContainerFlowable> trimmed = box->boxed_clone_with_fresh_cache();
    trimmed->margin[0] = CssLength::absolute(kept);
    return trimmed;
}

// The columns stack their pieces one under another, so the margins of two neighbouring children collapse here,
// once, as they would in one block: each child after the first keeps only the part of its top margin that the
// bottom margin of the child before it does not already give (two paragraphs 1em apart, not 2em). The child
// then also starts a column without the margin that collapsed away, as a margin at an unforced break is dropped.
// Left as they are: children whose margins depend on the width, a top margin that comes from inside the child,
// and margins at a forced break.
void collapse_sibling_margins(std::vector<FlowablePtr>& children) {
    std::optional<PtPair> previous;
    for (std::size_t j = 0; j < children.size(); ++j) {
        const std::optional<PtPair> own = fixed_extents(*children[j]);
        const std::optional<PtPair> before = previous;
        previous = own;
        if (j == 0 || !own || !before) continue;
        const Flowable& piece = *children[j];
        if (piece.is_out_of_flow() || children[j - 1]->is_out_of_flow()) continue;
        if (forces_a_break(piece.break_properties().break_before) ||
            forces_a_break(children[j - 1]->break_properties().break_after))
            continue;
        const Pt top = own->first;
        const Pt kept = collapse_margins(before->second, top) - before->second;
        if (kept == top) continue;
        FlowablePtr trimmed = with_top_margin(piece, top, kept);
        if (!trimmed) continue;
        const std::optional<PtPair> now = fixed_extents(*trimmed);
        if (!now || now->first != kept || now->second != own->second) continue;
        children[j] = std::move(trimmed);
    }
}

}  // namespace

// ---- the run of children ----

ColumnRun::ColumnRun(std::vector<FlowablePtr> children) : children_(std::move(children)) {}

std::optional<std::size_t> ColumnRun::forced_break_from(std::size_t from) const {
    // Worked out on the first question: most runs (the parts a probe or a page cut makes) are never asked.
    std::call_once(forced_once_, [this] {
        for (std::size_t k = 1; k < children_.size(); ++k) {
            if (is_forced_break(children_[k]->break_properties().break_before) ||
                is_forced_break(children_[k - 1]->break_properties().break_after))
                forced_breaks_.push_back(std::uint32_t(k));
        }
    });
    const auto at = std::lower_bound(forced_breaks_.begin(), forced_breaks_.end(), from);
    if (at == forced_breaks_.end()) return std::nullopt;
    return std::size_t(*at);
}

std::shared_ptr<const ColumnRun::HeightSums> ColumnRun::height_sums(Pt w, Pt h, std::size_t from) const {
    const std::int64_t wm = pt_to_milli(w);
    const std::int64_t hm = pt_to_milli(h);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const HeightEntry& entry : heights_)
            if (entry.width_milli == wm && entry.height_milli == hm && entry.sums->base <= from) return entry.sums;
    }
    // Measured outside the lock (a child's wrap may measure boxes of columns inside it); two threads asking at
    // once both measure and keep the same sums.
    auto made = std::make_shared<HeightSums>();
    made->base = from;
    made->sums.reserve(children_.size() - std::min(from, children_.size()) + 1);
    core::Int128 sum = 0;
    made->sums.push_back(sum);
    for (std::size_t i = from; i < children_.size(); ++i) {
        sum += pt_to_milli(non_negative(children_[i]->wrap(w, h).height));
        made->sums.push_back(sum);
    }
    std::shared_ptr<const HeightSums> frozen = std::move(made);
    std::lock_guard<std::mutex> lock(mutex_);
    for (HeightEntry& entry : heights_) {
        if (entry.width_milli == wm && entry.height_milli == hm) {
            if (entry.sums->base > from) entry.sums = frozen;
            return frozen;
        }
    }
    HeightEntry entry{wm, hm, frozen};
    if (heights_.size() < kRunHeightSizes) {
        heights_.push_back(std::move(entry));
    } else {
        heights_[next_height_] = std::move(entry);
        next_height_ = (next_height_ + 1) % heights_.size();
    }
    return frozen;
}

MultiColumnFlowable::MultiColumnFlowable(std::vector<FlowablePtr> children, const MultiColumnStyle& style,
                                         bool contains_replaced_static)
    : style_(style),
      balance_cache_(std::make_shared<BalanceCache>()),
      contains_replaced_static_(contains_replaced_static) {
    style_.column_count = clamp_count(style_.column_count);
    if (horizontal()) {
        for (FlowablePtr& child : children) child = child->derived_copy_76();
        collapse_sibling_margins(children);
    }
    run_ = std::make_shared<const ColumnRun>(std::move(children));
}

MultiColumnFlowable::MultiColumnFlowable(const MultiColumnFlowable& other)
    : FlowableKind<MultiColumnFlowable>(other),
      style_(other.style_),
      run_(other.run_),
      from_(other.from_),
      lead_(other.lead_),
      lead_cuts_(other.lead_cuts_),
      stored_assignment_(other.stored_assignment_),
      pending_remainder_(other.pending_remainder_),
      balance_cache_(other.balance_cache_),
      contains_replaced_static_(other.contains_replaced_static_),
      cut_in_probes_(other.cut_in_probes_),
      footnote_tally_(other.footnote_tally_) {}

MultiColumnFlowable::MultiColumnFlowable(PartTag, const MultiColumnFlowable& settings)
    : style_(settings.style_),
      run_(settings.run_),
      balance_cache_(std::make_shared<BalanceCache>()),
      contains_replaced_static_(settings.contains_replaced_static_) {}

std::unique_ptr<MultiColumnFlowable> MultiColumnFlowable::with_content(
    std::vector<FlowablePtr> children, std::optional<std::vector<std::uint32_t>> assignment,
    std::unique_ptr<MultiColumnFlowable> remainder) const {
    std::unique_ptr<MultiColumnFlowable> part(new MultiColumnFlowable(PartTag{}, *this));
    part->run_ = std::make_shared<const ColumnRun>(std::move(children));
    part->stored_assignment_ = std::move(assignment);
    part->pending_remainder_ = std::move(remainder);
    return part;
}

std::unique_ptr<MultiColumnFlowable> MultiColumnFlowable::with_tail(FlowablePtr lead, std::size_t first,
                                                                    LeadCuts lead_cuts) const {
    std::unique_ptr<MultiColumnFlowable> part(new MultiColumnFlowable(PartTag{}, *this));
    const ColumnChildren own = children();
    if (own.has_lead() && first == 0) {
        QW_CHECK(lead == nullptr);
        part->lead_ = lead_;
        part->lead_cuts_ = lead_cuts_;
        part->from_ = from_;
    } else {
        part->from_ = own.run_position(first);
        if (lead) {
            part->lead_ = std::make_shared<FlowablePtr>(std::move(lead));
            part->lead_cuts_ = std::move(lead_cuts);
        }
    }
    return part;
}

std::optional<std::size_t> MultiColumnFlowable::forced_page_break() const {
    const ColumnChildren own = children();
    if (own.size() < 2) return std::nullopt;
    std::size_t first = 1;
    if (own.has_lead()) {
        // The leading piece and the run's first child meet here only; the run knows every later pair.
        if (is_forced_break(own[1]->break_properties().break_before) ||
            is_forced_break(own[0]->break_properties().break_after))
            return 1;
        first = 2;
    }
    const std::optional<std::size_t> p = run_->forced_break_from(own.run_position(first));
    if (!p) return std::nullopt;
    return *p - own.run_position(first) + first;
}

// ---- geometry and assignment ----

ColumnGeometry column_geometry(const MultiColumnFlowable& box, Pt available) {
    const MultiColumnStyle& s = box.style();
    ColumnGeometry g;
    g.gap = s.column_gap_normal ? s.font_size
                                : non_negative(core::resolve_length(s.column_gap, available, s.font_size,
                                                                    s.root_font_size));
    std::uint32_t n = 1;
    if (!s.column_width.is<core::CssLength::Auto>()) {
        const Pt w0 = non_negative(core::resolve_length(s.column_width, available, s.font_size, s.root_font_size));
        const std::int64_t numerator = pt_to_milli(non_negative(available + g.gap));
        const std::int64_t denominator = std::max<std::int64_t>(pt_to_milli(w0 + g.gap), 1);
        std::int64_t q = numerator < denominator ? 1 : numerator / denominator;
        q = std::min<std::int64_t>(q, kMaxColumnCount);
        if (!s.column_count_auto) q = std::min<std::int64_t>(q, s.column_count);
        n = clamp_count(std::uint32_t(q));
    } else {
        n = s.column_count_auto ? 1 : clamp_count(s.column_count);
    }
    g.column_count = n;
    // Rounded half up: n columns of this width and n - 1 gaps fill the available size.
    const std::int64_t free = pt_to_milli(non_negative(available - core::pt_mul_div(g.gap, std::int32_t(n - 1), 1)));
    g.column_width = pt_from_milli((core::Int128(free) + n / 2) / n);
    return g;
}

std::vector<std::uint32_t> assign_column_fragments(const MultiColumnFlowable& box, const std::vector<Size>& sizes,
                                                   std::uint32_t columns) {
    const std::size_t count = sizes.size();
    const auto& stored = box.stored_assignment();
    if (stored && stored->size() == count) {
        std::vector<std::uint32_t> out(count);
        const std::uint32_t last = columns == 0 ? 0 : columns - 1;
        for (std::size_t j = 0; j < count; ++j) out[j] = std::min((*stored)[j], last);
        return out;
    }
    if (count == 0) return {};
    columns = std::max<std::uint32_t>(columns, 1);
    std::vector<std::uint32_t> out(count);
    if (count <= columns) {
        for (std::size_t j = 0; j < count; ++j) out[j] = std::uint32_t(j);
        return out;
    }
    Pt total;
    for (const Size& s : sizes) total += non_negative(s.height);
    const std::int64_t average = (pt_to_milli(total) + columns / 2) / columns;
    std::uint32_t c = 0;
    std::int64_t r = 0;
    for (std::size_t j = 0; j < count; ++j) {
        const std::int64_t h = pt_to_milli(non_negative(sizes[j].height));
        // A piece opens a new column only while enough pieces remain to give every later column one.
        if (c + 1 < columns && r != 0 && count - j >= std::size_t(columns - c)) {
            const std::int64_t stay = r + h - average;
            const std::int64_t leave = r - average;
            if ((leave < 0 ? -leave : leave) < (stay < 0 ? -stay : stay)) {
                ++c;
                r = 0;
            }
        }
        out[j] = c;
        r += h;
    }
    return out;
}

std::vector<std::size_t> assigned_column_starts(const std::function<core::Int128(std::size_t)>& prefix,
                                                std::size_t count, std::uint32_t columns) {
    columns = std::max<std::uint32_t>(columns, 1);
    std::vector<std::size_t> starts(columns, count);
    if (count == 0) return starts;
    if (count <= columns) {
        for (std::size_t j = 0; j < count; ++j) starts[j] = j;
        return starts;
    }
    // The greedy walk of assign_column_fragments, one column end at a time. Piece j (height h, the column so far
    // r) opens the next column when |r - average| < |r + h - average|: for h > 0 that is 2r + h > 2 average, and
    // a piece of height 0 never opens one. With the running sums Q, 2r + h is Q(j) + Q(j + 1) - 2 Q(start), which
    // never decreases along j, as r does not: the first j past the column start with r > 0 and 2r + h above
    // twice the average is found by bisection, and the column end is the first piece of some height from there.
    const core::Int128 saturated = std::min<core::Int128>(prefix(count), pt_to_milli(Pt::max()));
    const core::Int128 average = (saturated + columns / 2) / columns;
    auto first_from = [&](std::size_t lo, std::size_t hi, auto&& holds) {  // first j in [lo, hi) that holds, or hi
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (holds(mid)) hi = mid;
            else lo = mid + 1;
        }
        return lo;
    };
    std::size_t start = 0;
    starts[0] = 0;
    for (std::uint32_t c = 0; c + 1 < columns; ++c) {
        // A piece opens a column only while enough pieces remain to give every later column one.
        const std::size_t last = count - (columns - c);
        if (last < start + 1) break;
        const core::Int128 base = prefix(start);
        const std::size_t candidate = first_from(start + 1, last + 1, [&](std::size_t j) {
            const core::Int128 q = prefix(j);
            return q > base && q + prefix(j + 1) > 2 * (base + average);
        });
        if (candidate > last) break;
        const core::Int128 reached = prefix(candidate);
        const std::size_t opening =
            first_from(candidate, count, [&](std::size_t j) { return prefix(j + 1) > reached; });
        if (opening > last) break;
        starts[c + 1] = opening;
        start = opening;
    }
    return starts;
}

std::vector<std::uint32_t> assign_column_fragments_by_width(const MultiColumnFlowable& box,
                                                            const std::vector<Size>& sizes, std::uint32_t columns,
                                                            Pt limit) {
    const auto& stored = box.stored_assignment();
    if ((stored && stored->size() == sizes.size()) || box.style().column_fill != ColumnFill::Auto) {
        std::vector<Size> swapped(sizes.size());
        for (std::size_t j = 0; j < sizes.size(); ++j) swapped[j] = Size{sizes[j].height, sizes[j].width};
        return assign_column_fragments(box, swapped, columns);
    }
    columns = std::max<std::uint32_t>(columns, 1);
    std::vector<std::uint32_t> out(sizes.size());
    std::uint32_t c = 0;
    Pt r;
    for (std::size_t j = 0; j < sizes.size(); ++j) {
        const Pt e = non_negative(sizes[j].width);
        if (r > Pt{} && r + e > limit && c + 1 < columns) {
            ++c;
            r = Pt{};
        }
        if (r <= Pt{}) r = Pt{};
        out[j] = c;
        r += e;
    }
    return out;
}

namespace {

// The height of columns of the given heights whose last pieces are `last` (null for an empty column).
Pt columns_height(const MultiColumnFlowable& box, std::vector<Pt> heights, const std::vector<const Flowable*>& last,
                  const ColumnGeometry& g, bool balanced) {
    // The trailing margin of a column's last piece falls at the column end, unless every column came out the
    // same height by whole children (then the content is a single measured stack).
    bool differ = false;
    std::optional<Pt> first_height;
    for (std::uint32_t c = 0; c < g.column_count; ++c) {
        if (last[c] == nullptr) continue;
        if (!first_height) first_height = heights[c];
        else if (heights[c] != *first_height) differ = true;
    }
    if (differ || balanced || box.stored_assignment()) {
        for (std::uint32_t c = 0; c < g.column_count; ++c) {
            if (last[c] == nullptr) continue;
            if (const OptionalPtPair extents = last[c]->box_extents(g.column_width))
                heights[c] = non_negative(heights[c] - non_negative(extents->second));
        }
    }
    Pt content;
    for (Pt h : heights) content = pt_max(content, h);
    return content;
}

}  // namespace

Pt column_content_height(const MultiColumnFlowable& box, const std::vector<const Flowable*>& pieces,
                         const std::vector<Size>& sizes, const std::vector<std::uint32_t>& columns,
                         const ColumnGeometry& g, bool balanced) {
    const std::size_t count = std::min({sizes.size(), columns.size(), pieces.size()});
    std::vector<Pt> heights(g.column_count);
    std::vector<const Flowable*> last(g.column_count, nullptr);
    for (std::size_t j = 0; j < count; ++j) {
        const std::uint32_t c = std::min(columns[j], g.column_count - 1);
        heights[c] += non_negative(sizes[j].height);
        last[c] = pieces[j];
    }
    return columns_height(box, std::move(heights), last, g, balanced);
}

Pt MultiColumnFlowable::assigned_content_height(const ColumnGeometry& g, Pt avail_h) const {
    const ColumnChildren own = children();
    const std::size_t count = own.size();
    core::Int128 lead_height = 0;
    if (own.has_lead()) lead_height = pt_to_milli(non_negative(own[0]->wrap(g.column_width, avail_h).height));
    const std::shared_ptr<const ColumnRun::HeightSums> kept = run_->height_sums(g.column_width, avail_h, from_);
    const std::vector<core::Int128>& sums = kept->sums;
    const core::Int128 origin = sums[from_ - kept->base];
    // The sum of the heights of the first i pieces.
    auto prefix = [&](std::size_t i) -> core::Int128 {
        if (!own.has_lead()) return sums[from_ + i - kept->base] - origin;
        return i == 0 ? core::Int128(0) : lead_height + sums[from_ + i - 1 - kept->base] - origin;
    };
    const std::vector<std::size_t> starts = assigned_column_starts(prefix, count, g.column_count);
    std::vector<Pt> heights(g.column_count);
    std::vector<const Flowable*> last(g.column_count, nullptr);
    for (std::uint32_t c = 0; c < g.column_count && c < starts.size(); ++c) {
        const std::size_t end = c + 1 < starts.size() ? starts[c + 1] : count;
        if (starts[c] >= end) continue;
        // A column's pieces add up as lengths do, saturating at the largest.
        heights[c] = pt_from_milli(prefix(end) - prefix(starts[c]));
        last[c] = own[end - 1].get();
    }
    return columns_height(*this, std::move(heights), last, g, false);
}

// ---- measurement ----

Size MultiColumnFlowable::wrap(Pt avail_w, Pt avail_h) const {
    if (!horizontal()) {
        const ColumnGeometry g = column_geometry(*this, avail_h);
        std::vector<Size> sizes;
        sizes.reserve(children().size());
        for (const FlowablePtr& child : children()) sizes.push_back(child->wrap(avail_w, g.column_width));
        const std::vector<std::uint32_t> columns = assign_column_fragments_by_width(*this, sizes, g.column_count, avail_w);
        std::vector<Pt> sums(g.column_count);
        Pt y_extent;
        for (std::size_t j = 0; j < sizes.size(); ++j) {
            const std::uint32_t c = std::min(columns[j], g.column_count - 1);
            sums[c] += non_negative(sizes[j].width);
            std::uint32_t position = c;
            if (style_.direction == core::Direction::Rtl) position = g.column_count - 1 - c;
            const Pt offset = core::pt_mul_div(g.column_width + g.gap, std::int32_t(position), 1);
            y_extent = pt_max(y_extent, offset + non_negative(sizes[j].height));
        }
        Pt x_extent;
        for (Pt s : sums) x_extent = pt_max(x_extent, s);
        return Size{core::pt_min(x_extent, avail_w), core::pt_min(y_extent, avail_h)};
    }
    const ColumnGeometry g = column_geometry(*this, avail_w);
    const SharedBalanceCandidate balanced = balance_columns(*this, g.column_count, g.column_width, avail_h);
    std::vector<Size> own_sizes;
    std::vector<std::uint32_t> own_columns;
    const std::vector<Size>* sizes = &own_sizes;
    const std::vector<std::uint32_t>* columns = &own_columns;
    std::vector<const Flowable*> pieces;
    if (balanced) {
        sizes = &balanced->sizes;
        columns = &balanced->assignments;
        for (const FlowablePtr& f : balanced->fragments) pieces.push_back(f.get());
    } else if (!stored_assignment_) {
        // Measured from the run's kept heights: the rest of a long box is measured on every page it reaches.
        Pt content = assigned_content_height(g, avail_h);
        if (pending_remainder_) content += chain_height(avail_w, avail_h);
        return Size{non_negative(avail_w), content};
    } else {
        own_sizes.reserve(children().size());
        for (const FlowablePtr& child : children()) {
            own_sizes.push_back(child->wrap(g.column_width, avail_h));
            pieces.push_back(child.get());
        }
        own_columns = assign_column_fragments(*this, own_sizes, g.column_count);
    }
    Pt content = column_content_height(*this, pieces, *sizes, *columns, g, balanced != nullptr);
    if (pending_remainder_) content += chain_height(avail_w, avail_h);
    return Size{non_negative(avail_w), content};
}

Pt MultiColumnFlowable::chain_height(Pt avail_w, Pt avail_h) const {
    const std::int64_t wm = pt_to_milli(avail_w);
    const std::int64_t hm = pt_to_milli(avail_h);
    BalanceCache& cache = *balance_cache_;
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        for (const std::optional<ChainHeightEntry>& entry : cache.chain_heights)
            if (entry && entry->width_milli == wm && entry->height_milli == hm) return entry->height;
    }
    const Pt height = pending_remainder_->wrap(avail_w, avail_h).height;
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.chain_heights[1] = cache.chain_heights[0];
    cache.chain_heights[0] = ChainHeightEntry{wm, hm, height};
    return height;
}

// ---- queries ----

FootnoteList MultiColumnFlowable::footnotes() const {
    if (const std::optional<std::uint32_t> known = footnote_tally_.known(); known && *known == 0) return {};
    FootnoteList out;
    for (const FlowablePtr& child : children()) {
        FootnoteList own = child->footnotes();
        for (FootnoteEntry& entry : own) out.push_back(std::move(entry));
    }
    if (pending_remainder_) {
        FootnoteList own = pending_remainder_->footnotes();
        for (FootnoteEntry& entry : own) out.push_back(std::move(entry));
    }
    footnote_tally_.set(out.size());
    return out;
}

bool MultiColumnFlowable::contains_out_of_flow() const {
    return std::any_of(children().begin(), children().end(),
                       [](const FlowablePtr& child) { return child->contains_out_of_flow(); });
}

bool MultiColumnFlowable::contains_replaced() const {
    return std::any_of(children().begin(), children().end(),
                       [](const FlowablePtr& child) { return child->contains_replaced(); });
}

OptionalPt MultiColumnFlowable::max_unbreakable_width(Pt containing_w) const {
    OptionalPt best;
    for (const FlowablePtr& child : children()) {
        if (const OptionalPt v = child->max_unbreakable_width(containing_w)) best = best ? pt_max(*best, *v) : *v;
    }
    return best;
}

GridRowSplitResult MultiColumnFlowable::split_grid_row(Pt avail_w, Pt avail_h) const {
    SplitResult parts = split(avail_w, avail_h);
    if (!parts) return std::nullopt;
    return GridRowSplit{std::move(parts->fits), std::move(parts->rest), true};
}

}  // namespace quirewell::flowable
