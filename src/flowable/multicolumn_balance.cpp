// Column fragments, fragment chains and column balancing.
//
// Balancing searches, by bisection on whole thousandths of a point, for the smallest column height at which the
// content poured column by column fits its columns, then tries at each column start whether a slightly taller
// column lets the first part of the piece that opens the column stay in the column before it, keeping the
// layout whose columns differ least. Every probe pours copies of the pieces it places; the box's own children are
// only measured and split, which leaves them as they are. The answer is remembered in the box's one-entry cache
// under (count, width, height).

#include <algorithm>
#include <string>
#include <utility>

#include "core/debug_text.h"
#include "core/result.h"
#include "flowable/debug_trace.h"
#include "flowable/multicolumn_flowable.h"

namespace quirewell::flowable {

namespace {

using core::pt_from_milli;
using core::pt_max;
using core::pt_to_milli;

Pt non_negative(Pt v) { return pt_max(v, Pt{}); }

bool avoids_before(BreakCode code) { return code == BreakCode::Avoid || code == BreakCode::AvoidColumn; }
bool avoids_inside(BreakCode code) { return code == BreakCode::Avoid || code == BreakCode::AvoidColumn; }

// The balancing probes open on this thread (open_balance_probes).
thread_local std::uint32_t t_open_probes = 0;

// Counts a balancing probe in for the life of the scope.
class OpenProbe {
public:
    OpenProbe() { ++t_open_probes; }
    ~OpenProbe() { --t_open_probes; }
    OpenProbe(const OpenProbe&) = delete;
    OpenProbe& operator=(const OpenProbe&) = delete;
};

// The split lines are written only while the split trace is on; the text is built only then.
void trace(const std::string& line) { write_debug_trace(line); }

void append_list(std::string& out, const std::vector<std::uint32_t>& values) {
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ", ";
        core::append_debug_uint(out, values[i]);
    }
    out += ']';
}

void append_list(std::string& out, const std::vector<Size>& values) {
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ", ";
        core::append_debug(out, values[i]);
    }
    out += ']';
}

void append_types(std::string& out, const std::vector<FlowablePtr>& pieces) {
    out += '[';
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i) out += ", ";
        core::append_debug_str(out, pieces[i]->type_name());
    }
    out += ']';
}

}  // namespace

std::uint32_t open_balance_probes() { return t_open_probes; }

namespace {

// Where a fill finds piece i whole again after a cut of what it held was refused: `base`, cut by the held cuts
// back to `cuts` (not including).
struct PieceBase {
    const Flowable* base = nullptr;
    const LeadCut* cuts = nullptr;
};

// The pieces a fill reads: `size()` of them, each seen through `peek(i)` and handed over by `take(i)` when it is
// placed whole (at most once per piece, and only the piece being placed). `cuts(i)` made piece i; `owns(i)` says
// the fill may cut piece i in place (`split`, and `restore` when that cut's parts are refused).
class OwnedPieces {
public:
    explicit OwnedPieces(std::vector<FlowablePtr>& pieces) : pieces_(pieces) {}
    std::size_t size() const { return pieces_.size(); }
    const Flowable& peek(std::size_t i) const { return *pieces_[i]; }
    FlowablePtr take(std::size_t i) { return std::move(pieces_[i]); }
    LeadCuts cuts(std::size_t) const { return nullptr; }
    bool owns(std::size_t) const { return false; }
    SplitResult split(std::size_t i, Pt w, Pt h) { return pieces_[i]->split(w, h); }
    void restore(std::size_t) {}
    PieceBase base(std::size_t i) const { return {pieces_[i].get(), nullptr}; }

private:
    std::vector<FlowablePtr>& pieces_;
};

// A box's children, read in place: a piece placed whole is copied.
class SharedPieces {
public:
    SharedPieces(const ColumnChildren& pieces, const LeadCuts& lead_cuts) : pieces_(pieces), lead_cuts_(lead_cuts) {}
    std::size_t size() const { return pieces_.size(); }
    const Flowable& peek(std::size_t i) const { return *pieces_[i]; }
    FlowablePtr take(std::size_t i) { return pieces_[i]->clone_box(); }
    LeadCuts cuts(std::size_t i) const { return i == 0 && pieces_.has_lead() ? lead_cuts_ : nullptr; }
    bool owns(std::size_t) const { return false; }
    SplitResult split(std::size_t i, Pt w, Pt h) { return pieces_[i]->split(w, h); }
    void restore(std::size_t) {}
    PieceBase base(std::size_t i) const { return {pieces_[i].get(), cuts(i).get()}; }

private:
    const ColumnChildren& pieces_;
    const LeadCuts& lead_cuts_;
};

// A box given up by its owner: its leading piece, held by the fill and cut in place, then children read in place.
class TakenLeadPieces {
public:
    TakenLeadPieces(FlowablePtr& lead, const LeadCuts& lead_cuts, const Flowable& origin, const ColumnChildren& after)
        : lead_(lead), lead_cuts_(lead_cuts), origin_(origin), after_(after) {}
    std::size_t size() const { return 1 + after_.size(); }
    const Flowable& peek(std::size_t i) const { return i == 0 ? *lead_ : *after_[i - 1]; }
    FlowablePtr take(std::size_t i) {
        if (i > 0) return after_[i - 1]->clone_box();
        taken_ = true;
        return std::move(lead_);
    }
    LeadCuts cuts(std::size_t i) const { return i == 0 ? lead_cuts_ : nullptr; }
    bool owns(std::size_t i) const { return i == 0; }
    SplitResult split(std::size_t i, Pt w, Pt h) {
        if (i > 0) return after_[i - 1]->split(w, h);
        const bool gives_up = split_takes(*lead_);
        SplitResult parts = split_taking(lead_, w, h);
        cut_ = parts.has_value() && gives_up;
        return parts;
    }
    void restore(std::size_t i) {
        if (i > 0 || !cut_) return;
        lead_ = replay_cuts(origin_, lead_cuts_.get(), nullptr);
        cut_ = false;
    }
    PieceBase base(std::size_t i) const {
        if (i > 0) return {after_[i - 1].get(), nullptr};
        return cut_ ? PieceBase{&origin_, nullptr} : PieceBase{lead_.get(), lead_cuts_.get()};
    }
    // The leading piece was placed whole (take) or cut in place with parts that were kept.
    bool taken() const { return taken_; }
    bool cut() const { return cut_; }

private:
    FlowablePtr& lead_;
    const LeadCuts& lead_cuts_;
    const Flowable& origin_;
    const ColumnChildren& after_;
    bool taken_ = false;
    bool cut_ = false;
};

// The piece a fill is placing: piece `index` of the source, or (when `owned` is set) the rest of piece `index`
// cut in earlier columns; `cuts` made it.
struct HeldPiece {
    FlowablePtr owned;
    std::size_t index = 0;
    LeadCuts cuts;
};

// The record of a cut at (w, h) made now, after `before`.
LeadCuts record_cut(Pt w, Pt h, LeadCuts before) {
    const std::optional<Pt> frame = FrameHeightScope::current();
    const bool replayable = open_balance_probes() == 0 && frame.has_value() && (!before || before->replayable);
    return std::make_shared<const LeadCut>(
        LeadCut{w, h, frame, ForcedProgress::active(), replayable, std::move(before)});
}

// Fills `columns` columns of width w and height h from `source` (fill_column_fragment). What did not fit starts at
// the piece the fill stopped at: `lead` when that is the part of a split piece (the source from `next` follows
// it), else the source from `next` on.
template <typename Source>
std::optional<ColumnTailFragment> fill_columns(Source& source, std::uint32_t columns, Pt w, Pt h,
                                               MonolithicCheck check) {
    ColumnTailFragment out;
    std::uint32_t c = 0;
    Pt used;
    FlowablePtr carried;
    LeadCuts carried_cuts;
    std::size_t carried_index = 0;
    std::size_t next = 0;
    const bool monolithic_check = check == MonolithicCheck::On;
    HeldPiece held;
    auto piece = [&]() -> const Flowable& { return held.owned ? *held.owned : source.peek(held.index); };
    auto place = [&](std::uint32_t column) {
        out.placed.push_back(held.owned ? std::move(held.owned) : source.take(held.index));
        out.assignment.push_back(column);
    };
    // What did not fit starts at the held piece.
    auto stop = [&] {
        out.complete = false;
        if (held.owned) {
            out.lead = std::move(held.owned);
            out.lead_cuts = std::move(held.cuts);
            out.next = next;
        } else {
            out.next = held.index;
        }
    };
    while (true) {
        if (carried) {
            held = HeldPiece{std::move(carried), carried_index, std::move(carried_cuts)};
        } else {
            if (next == source.size()) break;
            held = HeldPiece{nullptr, next, source.cuts(next)};
            ++next;
        }
        const BreakProperties breaks = piece().break_properties();
        if (breaks.break_before == BreakCode::Column) {
            if (used != Pt{}) ++c;
            used = Pt{};
        }
        if (c >= columns) {
            stop();
            break;
        }
        // One piece may be retried several times (moved to a later column); each retry advances c or ends.
        bool retry = true;
        while (retry) {
            retry = false;
            if (c >= columns) {
                stop();
                break;
            }
            const Pt height = piece().wrap(w, h).height;
            const Pt rem = non_negative(h - used);
            if (rem >= height) {
                place(c);
                used += non_negative(height);
                if (breaks.break_after == BreakCode::Column) {
                    ++c;
                    used = Pt{};
                }
                break;
            }
            // A trailing margin falls at the column end: a piece that fits without it ends the column.
            if (const OptionalPtPair extents = piece().box_extents(w)) {
                const Pt trimmed = non_negative(height - non_negative(extents->second));
                if (trimmed < height && trimmed <= rem) {
                    place(c);
                    ++c;
                    used = Pt{};
                    break;
                }
            }
            if (monolithic_check && piece().is_monolithic()) {
                if (used != Pt{} && c + 1 < columns) {
                    ++c;
                    used = Pt{};
                    retry = true;
                    continue;
                }
                return std::nullopt;
            }
            if (avoids_before(breaks.break_before) && used != Pt{} && c + 1 < columns && !out.placed.empty() &&
                out.assignment.back() == c) {
                const Pt previous = non_negative(out.placed.back()->wrap(w, h).height);
                if (previous + non_negative(height) <= h) {
                    out.assignment.back() = c + 1;
                    ++c;
                    used = previous;
                    retry = true;
                    continue;
                }
            }
            if (avoids_inside(breaks.break_inside) && c + 1 < columns && used != Pt{} && non_negative(height) <= h) {
                ++c;
                used = Pt{};
                retry = true;
                continue;
            }
            if (rem > Pt{}) {
                // What the fill holds (the rest of a piece it cut) and a piece the source lets it cut in place
                // are cut moving their content into the parts instead of copying everything after the cut.
                // Parts refused below leave the piece hollow, and it is made whole again for what follows.
                const bool in_place = held.owned != nullptr || source.owns(held.index);
                const bool gives_up = in_place && split_takes(piece());
                SplitResult parts = held.owned ? split_taking(held.owned, w, rem)
                                    : in_place ? source.split(held.index, w, rem)
                                               : piece().split(w, rem);
                if (parts) {
                    const Pt h1 = parts->fits->wrap(w, rem).height;
                    const Pt h2 = non_negative(parts->rest->wrap(w, h).height);
                    if (h1 > Pt{} && h1 <= rem && (h2 < height || monolithic_check)) {
                        out.placed.push_back(std::move(parts->fits));
                        out.assignment.push_back(c);
                        ++c;
                        used = Pt{};
                        carried_cuts = record_cut(w, rem, held.cuts);
                        carried_index = held.index;
                        carried = std::move(parts->rest);
                        break;
                    }
                    if (gives_up && held.owned) {
                        const PieceBase base = source.base(held.index);
                        held.owned = replay_cuts(*base.base, held.cuts.get(), base.cuts);
                    } else if (gives_up) {
                        source.restore(held.index);
                    }
                }
            }
            if (used != Pt{}) {
                ++c;
                used = Pt{};
                retry = true;
                continue;
            }
            if (out.placed.empty()) return std::nullopt;
            stop();
        }
        if (!out.complete) break;
    }
    if (out.placed.empty()) return std::nullopt;
    out.next = out.complete ? source.size() : out.next;
    return out;
}

}  // namespace

std::optional<ColumnFragment> fill_column_fragment(std::vector<FlowablePtr> children, std::uint32_t columns, Pt w,
                                                   Pt h, MonolithicCheck check) {
    OwnedPieces source(children);
    std::optional<ColumnTailFragment> f = fill_columns(source, columns, w, h, check);
    if (!f) return std::nullopt;
    ColumnFragment out{std::move(f->placed), std::move(f->assignment), {}};
    if (!f->complete) {
        if (f->lead) out.rest.push_back(std::move(f->lead));
        for (std::size_t i = f->next; i < children.size(); ++i) out.rest.push_back(std::move(children[i]));
    }
    return out;
}

std::optional<ColumnTailFragment> fill_column_fragment_from(const ColumnChildren& children, std::uint32_t columns,
                                                            Pt w, Pt h, MonolithicCheck check,
                                                            const LeadCuts& lead_cuts) {
    SharedPieces source(children, lead_cuts);
    return fill_columns(source, columns, w, h, check);
}

std::optional<ColumnTailFragment> fill_column_fragment_taking(FlowablePtr& lead, const LeadCuts& lead_cuts,
                                                              const Flowable& origin, const ColumnChildren& after,
                                                              std::uint32_t columns, Pt w, Pt h) {
    TakenLeadPieces source(lead, lead_cuts, origin, after);
    std::optional<ColumnTailFragment> f = fill_columns(source, columns, w, h, MonolithicCheck::Off);
    if (f && !f->complete) return f;
    // The box does not split: its leading piece goes back whole.
    if (source.taken() && f && !f->placed.empty()) {
        lead = std::move(f->placed.front());
    } else if (source.taken() || source.cut()) {
        lead = replay_cuts(origin, lead_cuts.get(), nullptr);
    }
    return f;
}

LeadCut::~LeadCut() {
    // Each link this one alone holds is unlinked from the next before it goes, so no destructor recurses.
    std::shared_ptr<const LeadCut> next = std::move(before);
    while (next && next.use_count() == 1) next = std::move(next->before);
}

FlowablePtr replay_cuts(const Flowable& base, const LeadCut* cuts, const LeadCut* stop) {
    std::vector<const LeadCut*> chain;
    for (const LeadCut* cut = cuts; cut != nullptr && cut != stop; cut = cut->before.get()) chain.push_back(cut);
    FlowablePtr piece;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const LeadCut& cut = **it;
        std::optional<FrameHeightScope> frame;
        if (cut.frame_height) frame.emplace(*cut.frame_height);
        const ForcedProgress forced(cut.forced_progress);
        SplitResult parts = piece ? split_taking(piece, cut.width, cut.height) : base.split(cut.width, cut.height);
        QW_CHECK(parts.has_value());  // the same cut of the same piece was made before
        piece = std::move(parts->rest);
    }
    return piece ? std::move(piece) : base.clone_box();
}

std::unique_ptr<MultiColumnFlowable> build_column_fragment_chain(const MultiColumnFlowable& templ,
                                                                 std::vector<FlowablePtr> children,
                                                                 std::uint32_t columns, Pt w, Pt h) {
    std::vector<ColumnFragment> fragments;
    while (!children.empty()) {
        std::optional<ColumnFragment> f = fill_column_fragment(std::move(children), columns, w, h, MonolithicCheck::Off);
        if (!f) return nullptr;
        children = std::move(f->rest);
        f->rest.clear();
        fragments.push_back(std::move(*f));
    }
    std::unique_ptr<MultiColumnFlowable> link;
    for (auto it = fragments.rbegin(); it != fragments.rend(); ++it)
        link = templ.with_content(std::move(it->placed), std::move(it->assignment), std::move(link));
    return link;
}

std::optional<BalanceCandidate> probe_column_height(const ColumnChildren& children, std::uint32_t n, Pt w, Pt h) {
    const OpenProbe open;
    std::optional<ColumnTailFragment> f = fill_column_fragment_from(children, n, w, h, MonolithicCheck::On);
    if (!f || !f->complete) return std::nullopt;
    BalanceCandidate out;
    out.height = h;
    out.sizes.reserve(f->placed.size());
    for (const FlowablePtr& piece : f->placed) {
        Size size = piece->wrap(w, h);
        if (const OptionalPt v = piece->fragmented_flow_height(w, h)) size.height = pt_max(size.height, *v);
        out.sizes.push_back(size);
    }
    out.fragments = std::move(f->placed);
    out.assignments = std::move(f->assignment);
    return out;
}

Pt column_spread(const BalanceCandidate& candidate, std::uint32_t n) {
    n = std::max<std::uint32_t>(n, 1);
    std::vector<Pt> sums(n);
    const std::size_t count = std::min(candidate.sizes.size(), candidate.assignments.size());
    for (std::size_t i = 0; i < count; ++i)
        sums[std::min(candidate.assignments[i], n - 1)] += non_negative(candidate.sizes[i].height);
    const auto [lo, hi] = std::minmax_element(sums.begin(), sums.end());
    return non_negative(*hi - *lo);
}

bool probe_split_height(const Flowable& piece, Pt w, Pt cursor, Pt h) {
    const OpenProbe open;
    SplitResult parts = piece.split(w, h);
    if (!parts) return false;
    const Pt first = parts->fits->wrap(w, h).height;
    if (!(first > Pt{} && first <= h)) return false;
    return parts->rest->wrap(w, cursor + h).height > Pt{};
}

namespace {

// Steps after the preconditions: measure, search, refine. Null when there is no balanced layout.
SharedBalanceCandidate compute_balance(const MultiColumnFlowable& box, std::uint32_t n, Pt w, std::int64_t hm) {
    const ColumnChildren children = box.children();
    Pt total;
    for (const FlowablePtr& child : children) total += non_negative(child->wrap(w, pt_from_milli(hm)).height);
    const std::int64_t tm = pt_to_milli(total);
    // The search runs up to the total height, not up to the available height: whether a height succeeds is not
    // strictly monotonic (orphans, widows and avoided breaks), so bisecting from another upper bound could end
    // at another layout, and a box measured in one height and drawn in another would draw other columns than it
    // measured. A layout taller than the available height is no answer.
    std::int64_t upper = tm;
    if (std::min(hm, tm) <= 0) return nullptr;
    std::int64_t lower = std::max<std::int64_t>(1, std::int64_t((std::uint64_t(tm) + n - 1) / n));
    if (std::min(hm, tm) < lower) return nullptr;
    std::optional<BalanceCandidate> best = probe_column_height(children, n, w, pt_from_milli(upper));
    if (!best) return nullptr;
    // A rest cut inside a probe is balanced coarsely: the search stops within an eighth of its range, and whole
    // children are not refined.
    const bool coarse = box.cut_in_probes() > 0;
    const std::int64_t resolution = coarse ? (upper - lower) / kCoarseBalanceSteps : 0;
    while (upper - lower > resolution) {
        const std::int64_t mid = lower + (upper - lower) / 2;
        if (std::optional<BalanceCandidate> probe = probe_column_height(children, n, w, pt_from_milli(mid))) {
            best = std::move(probe);
            upper = mid;
        } else {
            lower = mid + 1;
        }
    }
    if (pt_to_milli(best->height) > hm) return nullptr;
    const std::size_t c = children.size();
    if (best->fragments.size() > c) return std::make_shared<const BalanceCandidate>(std::move(*best));
    if (best->fragments.size() < c || best->sizes.size() != c || best->assignments.size() != c) return nullptr;

    if (coarse) return nullptr;
    // Refinement: at each column start, the smallest first part of the opening piece that may stay behind.
    const bool debug = debug_traces().split;
    Pt preferred = column_spread(*best, n);
    std::optional<BalanceCandidate> stored;
    std::vector<Pt> running(n);
    for (std::size_t i = 0; i < best->fragments.size(); ++i) {
        const std::uint32_t col = std::min(best->assignments[i], n - 1);
        const Flowable& piece = *best->fragments[i];
        const Pt piece_height = best->sizes[i].height;
        const bool starts_column = i > 0 && best->assignments[i - 1] < col;
        if (starts_column && !avoids_inside(piece.break_properties().break_inside) && !piece.is_monolithic()) {
            const Pt cursor = running[col - 1];
            const Pt remaining = non_negative(best->height - cursor);
            std::int64_t lo = pt_to_milli(remaining) + 1;
            std::int64_t hi = pt_to_milli(piece_height) - 1;
            if (hi >= lo) {
                const bool high_valid = probe_split_height(piece, w, cursor, pt_from_milli(hi));
                if (debug) {
                    std::string line = "balanced split probe cursor=";
                    core::append_debug(line, cursor);
                    line += " remaining=";
                    core::append_debug(line, remaining);
                    line += " range=(";
                    core::append_debug(line, pt_from_milli(lo));
                    line += ',';
                    core::append_debug(line, pt_from_milli(hi));
                    line += ") original=";
                    core::append_debug(line, piece_height);
                    line += " high_valid=";
                    line += high_valid ? "true" : "false";
                    trace(line);
                }
                if (high_valid) {
                    while (lo < hi) {
                        const std::int64_t mid = lo + (hi - lo) / 2;
                        if (probe_split_height(piece, w, cursor, pt_from_milli(mid))) hi = mid;
                        else lo = mid + 1;
                    }
                    const Pt minimum = pt_from_milli(hi);
                    if (debug) {
                        std::string line = "balanced split probe minimum=";
                        core::append_debug(line, minimum);
                        trace(line);
                    }
                    const Pt height = cursor + minimum;
                    std::optional<BalanceCandidate> candidate = probe_column_height(children, n, w, height);
                    if (!candidate) {
                        if (debug) {
                            std::string line = "balanced split candidate height=";
                            core::append_debug(line, height);
                            line += " did not consume the stream";
                            trace(line);
                        }
                    } else {
                        if (debug) {
                            std::string line = "balanced split candidate height=";
                            core::append_debug(line, candidate->height);
                            line += " fragments=";
                            core::append_debug_uint(line, candidate->fragments.size());
                            line += " assignments=";
                            append_list(line, candidate->assignments);
                            line += " sizes=";
                            append_list(line, candidate->sizes);
                            line += " types=";
                            append_types(line, candidate->fragments);
                            trace(line);
                        }
                        if (candidate->fragments.size() > c && pt_to_milli(candidate->height) <= hm) {
                            const Pt s = column_spread(*candidate, n);
                            if (debug) {
                                std::string line = "balanced split candidate spread=";
                                core::append_debug(line, s);
                                line += " preferred=";
                                core::append_debug(line, preferred);
                                trace(line);
                            }
                            if (s < preferred || (stored && s == preferred && candidate->height < stored->height)) {
                                preferred = s;
                                stored = std::move(candidate);
                            }
                        }
                    }
                }
            }
        }
        running[col] += non_negative(piece_height);
    }
    if (!stored) return nullptr;
    return std::make_shared<const BalanceCandidate>(std::move(*stored));
}

// The least column height compute_balance(box, n, w, hm) looks at (thousandths): the children's total height
// at (w, hm) over n, rounded up.
std::int64_t min_balanced_height(const MultiColumnFlowable& box, std::uint32_t n, Pt w, std::int64_t hm) {
    const ColumnChildren children = box.children();
    const Pt h = pt_from_milli(hm);
    core::Int128 total = 0;
    std::size_t first = 0;
    if (children.has_lead()) {
        total = pt_to_milli(non_negative(children[0]->wrap(w, h).height));
        first = 1;
    }
    if (first < children.size()) {
        const std::size_t from = children.run_position(first);
        const std::shared_ptr<const ColumnRun::HeightSums> kept = box.run().height_sums(w, h, from);
        total += kept->sums.back() - kept->sums[from - kept->base];
    }
    // compute_balance adds the heights as lengths do, saturating at the largest.
    total = std::min<core::Int128>(total, pt_to_milli(Pt::max()));
    return std::max<std::int64_t>(1, std::int64_t((total + n - 1) / n));
}

}  // namespace

SharedBalanceCandidate balance_columns(const MultiColumnFlowable& box, std::uint32_t n, Pt w, Pt h) {
    // A single child is balanced too: it is poured through the fragment filler, which splits it between columns.
    if (!box.horizontal() || box.style().column_fill == ColumnFill::Auto || box.stored_assignment() ||
        box.pending_remainder() != nullptr || box.children().empty() || n < 2 || w <= Pt{} || h <= Pt{} ||
        box.cut_in_probes() > kMaxBalancedRestDepth)
        return nullptr;
    // The search does not depend on the available height (it runs up to the total height), so it is done once
    // per column count and width, for the tallest column any page can hold, and each call keeps the answer only
    // when its columns fit the height asked for. Keyed by the height as well, a box nested in columns would be
    // searched again for every probe height of the box around it, and nesting would multiply the searches.
    const std::int64_t wm = pt_to_milli(w);
    const std::int64_t hm = pt_to_milli(h);
    const std::int64_t cap = pt_to_milli(kMaxBalancedColumnHeight);
    auto fitting = [hm](SharedBalanceCandidate answer) {
        return answer && pt_to_milli(answer->height) <= hm ? answer : nullptr;
    };
    BalanceCache& cache = *box.balance_cache();
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        if (cache.entry && cache.entry->columns == n && cache.entry->width_milli == wm &&
            cache.entry->height_milli == cap)
            return fitting(cache.entry->result);
    }
    // Every balanced layout is at least the children's total height over n tall, and none is taller than the
    // cap: a box whose rest does not fit the page in n columns is not searched at all (its rest on a later page
    // is a new box, searched there once it fits), and the total comes from the run's kept heights, so a page
    // does not measure what comes after it.
    std::optional<std::int64_t> least;
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        if (cache.least && cache.least->columns == n && cache.least->width_milli == wm) least = cache.least->least_milli;
    }
    if (!least) {
        least = min_balanced_height(box, n, w, cap);
        std::lock_guard<std::mutex> lock(cache.mutex);
        cache.least = LeastHeightEntry{n, wm, *least};
    }
    if (*least > std::min(hm, cap)) return nullptr;
    SharedBalanceCandidate answer = compute_balance(box, n, w, cap);
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        cache.entry = BalanceCacheEntry{wm, cap, n, answer};
    }
    return fitting(std::move(answer));
}

}  // namespace quirewell::flowable
