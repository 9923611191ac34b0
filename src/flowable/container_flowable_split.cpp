// The split of ContainerFlowable: the whole-box cut of a fixed-height box whose content ends in the first
// fragment, the child walk that decides which children stay in this frame, and the assembly of the two
// fragments with their heights, cut edges and whole-box geometry.
//
// With the split debug trace on (flowable/debug_trace.h) the walk writes one trace line when it starts, one per
// child it decides on, one when it or the assembly refuses, and one on return.

#include "flowable/container_flowable.h"

#include <algorithm>

#include "flowable/container_flowable_internal.h"

#include "core/debug_text.h"
#include "core/result.h"
#include "flowable/bounded_measure.h"
#include "flowable/debug_trace.h"
#include "flowable/css_line_box.h"
#include "flowable/css_pixel_height_flowable.h"
#include "flowable/flex_flowable.h"
#include "flowable/float_flowable.h"
#include "flowable/float_shelf.h"
#include "flowable/footnote_measure.h"
#include "flowable/footnote_prefix.h"
#include "flowable/kind_cast.h"
#include "flowable/line_layout.h"
#include "flowable/list_item_flowable.h"
#include "flowable/meta_flowable.h"
#include "flowable/multicolumn_flowable.h"
#include "flowable/paragraph.h"
#include "flowable/positioned_flowable.h"
#include "flowable/small_list.h"

namespace quirewell::flowable {

using core::pt_max;
using core::pt_min;

namespace {

// A box that goes on after a forced break keeps the margin there (its first child's, collapsed through its top
// edge), and the split measures it so. Its first part is already placed and loses the break, so it must no longer
// count as starting at a break between children: that would truncate the margin when the part is laid out and
// drawn, leaving the room the split kept for it empty at the page's foot.
void keep_margin_after_forced_break(const ContainerFlowable& c, ContainerFlowable& first) {
    if (c.starts_at_sibling_break && is_forced_break(c.own_break_properties->break_before))
        first.starts_at_sibling_break = false;
}

// The edges of a cut: indices into ContainerFlowable::margin and friends, and into border_radius.
constexpr std::size_t kTop = 0;
constexpr std::size_t kBottom = 2;
constexpr std::size_t kTopRadii[4] = {0, 1, 4, 5};     // top-left and top-right of both radius groups
constexpr std::size_t kBottomRadii[4] = {2, 3, 6, 7};  // bottom-right and bottom-left of both groups
// How far below a fragment's cut the bottom edge of a box whose height is not known is put, beyond its bottom
// border and padding.
constexpr Pt kShortEdgeClearance = core::pt_from_milli(2000);

// Avoid at a boundary between two children: avoid and avoid-page.
bool is_avoid_between(BreakCode code) { return code == BreakCode::Avoid || code == BreakCode::AvoidPage; }

// break_inside holds the break-inside keyword codes (0 auto, 1 avoid, 2 avoid-page, 3 avoid-column, 4
// avoid-region); avoid and avoid-page keep a child whole.
bool is_avoid_inside(BreakCode code) {
    const auto v = std::uint8_t(code);
    return v == 1 || v == 2;
}

[[gnu::noinline]] void debug_rejected(bool debug, std::size_t placed, std::size_t rest) {
    if (!debug) return;
    std::string line = "container split rejected placed=";
    core::append_debug_uint(line, placed);
    line += " remaining=";
    core::append_debug_uint(line, rest);
    write_debug_trace(line);
}

// The walk's working state before the first child: the positions of the held-back out-of-flow children, the
// number of in-flow children, the fitted copies, the first child's collapsing top margin and whether the overflow
// tolerance applies. Nothing here is made per child unless the box needs fitted copies: pagination splits a long
// box once per page, and the walk looks only at the children of that page.
struct WalkSetup {
    const ChildList* children = nullptr;  // the box's own
    // The box's layout lists them (the walk reads its lists, which live as long as the split, instead of
    // copying them on every page); else they are counted into the own lists.
    std::span<const std::uint32_t> held_back;            // ascending
    std::span<const std::uint8_t> held_in_place;         // per held_back entry: flows_with_siblings
    std::vector<std::uint32_t> held_back_own;
    std::vector<std::uint8_t> held_in_place_own;
    std::size_t in_flow = 0;
    // Empty, or one slot per in-flow child: a fitted copy where the definite-height layout fitted one.
    std::vector<FlowablePtr> fitted;
    // The children the box's layout narrowed beside floats (null when none): the walk measures and cuts those
    // copies. The fragments get the children themselves, which their own layouts narrow again where the floats
    // still stand beside them; only the pieces of a cut copy keep its shortened lines.
    NarrowedLookup narrowed;
    // A copy of a narrowed child for the moving split to take.
    FlowablePtr narrowed_slot;
    std::optional<EdgeTrim> first_child_margin;
    bool tolerance_allowed = false;
    const ContainerLayout* known = nullptr;  // the box's layout in this frame (its floats' drops)

    // The position among the box's children of in-flow child j (j < in_flow): j plus the held-back children
    // in front of it. held_back[m] - m never decreases, so the count is a binary search.
    std::uint32_t position(std::size_t j) const {
        std::size_t lo = 0;
        std::size_t hi = held_back.size();
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (held_back[mid] - mid <= j) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        return std::uint32_t(j + lo);
    }
    // The working copy of in-flow child j: its fitted copy, else the child itself. Every child the walk places
    // or hands on whole is taken from here.
    const Flowable* working(std::size_t j) const {
        if (j < fitted.size() && fitted[j]) return fitted[j].get();
        const std::uint32_t p = position(j);
        if (!narrowed.empty()) {
            if (const Flowable* copy = narrowed.find(p)) return copy;
        }
        return (*children)[p].get();
    }
};

// The outcome of the child walk, handed to the assembly. The walk decides without taking any child, so that a
// refusal leaves the box whole: the first fragment gets working(0 .. placed_whole - 1) and then `placed_piece`,
// the rest `rest_piece` and then working(rest_from .. in_flow - 1).
struct WalkOutcome {
    WalkSetup setup;
    std::size_t placed_whole = 0;
    FlowablePtr placed_piece;
    FlowablePtr rest_piece;
    std::size_t rest_from = 0;
    BreakCode break_kind = BreakCode::Auto;
    bool starts_at_sibling_break = false;
    bool rest_keeps_top_edge = false;
    bool placed_fixed_fit = false;

    // The held-back children the walk passed (setup.held_back[k] for k < held.size()), each decided: a float or
    // statically placed absolute box stays in this frame where it stands (First), moves whole to the next
    // (Moved), or is cut (Cut, its pieces in `cut_pieces` in order). Every other held-back child is First. The
    // held-back children after them stand after the cut and go on with the rest, floats and static boxes where
    // they stand among its children.
    enum class Held : std::uint8_t { First, Moved, Cut };
    // In place for a box of a few floats (one for a level of a nested chain): no list per level and page.
    SmallList<Held, 4> held;
    SmallList<SplitParts, 1> cut_pieces;
    std::size_t moved_or_cut = 0;
    // The held-back children after those decided that move on whole, counted without a decision each: in a box
    // of nothing but floats, every float after one that moved follows it (counted in moved_or_cut too). Like
    // any held-back child after the decided ones, they go on with the rest, in order.
    std::size_t moved_tail = 0;
    bool float_moved = false;  // a float moved whole to the rest
    // The first float moved whole: its position among the box's children and its top in the frame, and whether
    // everything that stayed before it ended at or above that top (see lay_out_moved_floats).
    std::uint32_t moved_float = 0;
    Pt moved_float_top;
    bool moved_float_clear = false;
    OptionalPt stayed_reach;  // the lowest bottom of the floats and static boxes that stayed, so far

    std::size_t placed_count() const { return placed_whole + (placed_piece ? 1 : 0) + cut_pieces.size(); }
    std::size_t rest_count() const { return (rest_piece ? 1 : 0) + (setup.in_flow - rest_from) + moved_or_cut; }
};

// The values the walk and the assembly share.
struct SplitFrame {
    Pt avail_w;
    Pt avail_h;
    Pt content_width;
    Pt content_height;
    ResolvedBox box;
    std::uint32_t footnotes = 0;  // the box's footnote count, taken before the walk moves any child
    bool debug = false;
    bool short_parent = false;  // the box's layout at this size is a measure cut short (bounded_measure.h)
};

// The debug lines live out of line so that their text buffers take no room in the walk's frame, which recurses
// once per nesting level.
[[gnu::noinline]] void debug_enter(std::size_t children, const SplitFrame& f) {
    std::string line = "container split enter children=";
    core::append_debug_uint(line, children);
    line += " avail=(";
    core::append_debug(line, f.avail_w);
    line += ",";
    core::append_debug(line, f.avail_h);
    line += ") content=(";
    core::append_debug(line, f.content_width);
    line += ",";
    core::append_debug(line, f.content_height);
    line += ")";
    write_debug_trace(line);
}

[[gnu::noinline]] void debug_child(std::size_t index, std::string_view name, std::optional<std::uint64_t> page,
                                   Pt remaining, Pt collapsed_top, Size wrapped, bool monolithic, bool split) {
    std::string line = "container split child index=";
    core::append_debug_uint(line, index);
    line += " name=";
    line += name;
    line += " page_name=";
    if (page) {
        line += "Some(";
        core::append_debug_uint(line, *page);
        line += ")";
    } else {
        line += "None";
    }
    line += " remaining=";
    core::append_debug(line, remaining);
    line += " collapsed_top=";
    core::append_debug(line, collapsed_top);
    line += " wrapped=";
    core::append_debug(line, wrapped);
    line += " monolithic=";
    line += monolithic ? "true" : "false";
    line += " split=";
    line += split ? "true" : "false";
    write_debug_trace(line);
}

[[gnu::noinline]] void debug_return(const ContainerFlowable& first, const ContainerFlowable& rest, Pt w, Pt h) {
    const ContainerLayout s1 = first.layout_cached(w, h);
    const ContainerLayout s2 = rest.layout_cached(w, h);
    std::string line = "container split return first=";
    core::append_debug(line, Size{s1.outer_width, s1.outer_height});
    line += " second=";
    core::append_debug(line, Size{s2.outer_width, s2.outer_height});
    write_debug_trace(line);
}

// Sums the group's wrapped heights at the content height, less the overlap of each pair of neighbours'
// margins (the smaller of the earlier bottom and the later top, as the walk reckons it).
Pt group_height(const std::vector<const Flowable*>& group, Pt cw, Pt content_height) {
    Pt total;
    for (std::size_t g = 0; g < group.size(); ++g) {
        total = total + group[g]->wrap(cw, content_height).height;
        if (g == 0) continue;
        const OptionalPtPair before = group[g - 1]->box_extents(cw);
        const OptionalPtPair after = group[g]->box_extents(cw);
        if (before && after) total = total - pt_min(before->second, after->first);
    }
    return total;
}

// `known` is the box's layout at the split's size.
[[gnu::noinline]] WalkSetup prepare_walk(const ContainerFlowable& c, const SplitFrame& f,
                                         const ContainerLayout& known) {
    WalkSetup setup;
    setup.known = &known;
    const Pt cw = f.content_width;
    // The layout lists the children without a size, which are exactly the out-of-flow ones (floats among them):
    // the walk need not ask every child again.
    const std::size_t n = c.children.size();
    const bool known_lists =
        known.children.size() == n && known.unsized_in_place.size() == known.unsized_children.size();
    // The first in-flow child's top margin collapses through the container's top edge when nothing separates
    // them; that child may use the margin's room in this frame.
    if (!c.formatting_root && c.overflow_x == kOverflowVisible && c.overflow_y == kOverflowVisible &&
        f.box.padding[0] == Pt{} && f.box.border[0] == Pt{}) {
        std::size_t i = 0;
        if (known_lists) {
            // The first position the ascending list of out-of-flow children skips (found by halving: a box of
            // many floats is cut on every page).
            const auto& unsized = known.unsized_children;
            std::size_t low = 0;
            std::size_t high = unsized.size();
            while (low < high) {
                const std::size_t mid = low + (high - low) / 2;
                if (unsized[mid] == mid) low = mid + 1;
                else high = mid;
            }
            i = low;
        } else {
            while (i < n && c.children[i]->is_out_of_flow()) ++i;
        }
        if (i < n && c.children[i]->clear_side() == kNoClearance) {
            if (OptionalPtPair extents = c.children[i]->box_extents(cw)) {
                setup.first_child_margin = EdgeTrim{std::uint32_t(i), extents->first};
            }
        }
    }
    setup.children = &c.children;
    if (known_lists) {
        setup.held_back = known.unsized_children;
        setup.held_in_place = known.unsized_in_place;
    } else if (c.layout_cache->plain_flow() != 1) {  // a box of plain flow holds nothing out of flow
        for (std::size_t i = 0; i < n; ++i) {
            if (c.children[i]->is_out_of_flow()) {
                setup.held_back_own.push_back(std::uint32_t(i));
                setup.held_in_place_own.push_back(flows_with_siblings(*c.children[i]) ? 1 : 0);
            }
        }
        setup.held_back = setup.held_back_own;
        setup.held_in_place = setup.held_in_place_own;
    }
    setup.in_flow = n - setup.held_back.size();
    // A definite-height layout may have fitted children to the box: the walk takes those fitted copies.
    if (!is_auto_like(c.height) && !(is_indefinite_height(f.avail_h) && !has_fixed_height(c.height)) &&
        known.children.size() == n) {
        bool any = false;
        std::vector<FlowablePtr> fitted(setup.in_flow);
        for (std::size_t j = 0; j < setup.in_flow; ++j) {
            const std::uint32_t p = setup.position(j);
            if (const std::optional<Size> size = known.children[p].size) {
                fitted[j] = c.children[p]->scaled_to_fit(size->width, size->height);
                any = any || fitted[j] != nullptr;
            }
        }
        if (any) setup.fitted = std::move(fitted);
    }
    if (known.children.size() == n) setup.narrowed = known.narrowed;
    std::size_t non_markers = 0;
    for (std::size_t j = 0; j < setup.in_flow; ++j) {
        if (!setup.working(j)->is_running_element_marker() && ++non_markers == 2) break;
    }
    setup.tolerance_allowed = non_markers >= 2 || c.starts_at_sibling_break;
    return setup;
}

// Avoid backtracking: when the boundary in front of a child that does not fit says avoid, the children after the
// last boundary that allows a break move on with it, provided the group fits a whole fragment. True when they
// were moved (out.placed_whole is cut back to that boundary).
[[gnu::noinline]] bool move_avoid_group(WalkOutcome& out, const Flowable& child, const SplitFrame& f) {
    const WalkSetup& placed = out.setup;
    std::size_t k = 0;
    for (std::size_t j = out.placed_whole - 1; j >= 1; --j) {
        if (!is_avoid_between(placed.working(j - 1)->break_properties().break_after) &&
            !is_avoid_between(placed.working(j)->break_properties().break_before)) {
            k = j;
            break;
        }
    }
    // A float (or statically placed box) standing among the group's children already stays on this page,
    // whole or cut: moving the group would put it above the children in front of it. The group stays and the
    // child is treated like any other that does not fit.
    const std::uint32_t group_start = placed.position(k);
    for (std::size_t h = 0; h < out.held.size(); ++h) {
        if (placed.held_back[h] > group_start && placed.held_in_place[h] && out.held[h] != WalkOutcome::Held::Moved)
            return false;
    }
    std::vector<const Flowable*> group;
    for (std::size_t j = k; j < out.placed_whole; ++j) group.push_back(placed.working(j));
    group.push_back(&child);
    if (group_height(group, f.content_width, f.content_height) > f.content_height) return false;
    out.placed_whole = k;
    // Those moved on stand among the group's children in the rest, not in front of it: their decisions are
    // taken back, so the rest meets them where they are.
    while (!out.held.empty() && placed.held_back[out.held.size() - 1] > group_start) {
        if (out.held.back() == WalkOutcome::Held::Moved) --out.moved_or_cut;
        out.held.pop_back();
    }
    return true;
}

// The slot that owns working child j: its fitted copy, or the box's own child.
FlowablePtr& working_slot(WalkOutcome& out, ChildList& children, std::size_t j) {
    if (j < out.setup.fitted.size() && out.setup.fitted[j]) return out.setup.fitted[j];
    if (!out.setup.narrowed.empty()) {
        if (const Flowable* copy = out.setup.narrowed.find(out.setup.position(j))) {
            out.setup.narrowed_slot = copy->clone_box();
            return out.setup.narrowed_slot;
        }
    }
    return children[out.setup.position(j)];
}

// Decides the held-back children in front of box position `before` that the walk has not passed yet, standing
// at flow position `y` of this fragment (see WalkOutcome::held). A float that does not fit below `y` is cut where
// the fragment ends, as a block is. It moves whole to the next frame instead when it avoids breaks inside (or
// cannot be cut), fits a frame and does not already stand at the frame's top; one that cannot be cut at the
// frame's top stays, overflowing. Once a float moved on, every later float follows it: floats keep their order.
[[gnu::noinline]] void pass_held_back(WalkOutcome& out, const SplitFrame& f, std::uint32_t before, Pt y,
                                      FloatShelf& shelf, Pt child_h, ChildList* owned_children) {
    const WalkSetup& setup = out.setup;
    const Pt cw = f.content_width;
    const Pt frame_h = FrameHeightScope::current().value_or(f.content_height);
    while (out.held.size() < setup.held_back.size() && setup.held_back[out.held.size()] < before) {
        const std::uint32_t p = setup.held_back[out.held.size()];
        const Flowable& child = *(*setup.children)[p];
        if (!setup.held_in_place[out.held.size()]) {
            out.held.push_back(WalkOutcome::Held::First);
            continue;
        }
        // In a box of nothing but floats (its layout says so), every float after one that moved on follows it:
        // the rest are counted at once, not decided one by one (a long row of floats side by side is cut on
        // every page, and a step per float still ahead would cost the square of their number).
        if (out.float_moved && setup.in_flow == 0 && setup.known && setup.known->floats_only &&
            setup.known->children.size() == setup.children->size() && before == setup.children->size()) {
            out.moved_tail = setup.held_back.size() - out.held.size();
            out.moved_or_cut += out.moved_tail;
            break;
        }
        // A float after one that moved on follows it whatever its size: the layout's record says it is a float,
        // so it is not measured. (The innermost box of a deep nest holds every later float side by side, and
        // measuring each one still ahead on every page would cost the square of their number.)
        if (out.float_moved && setup.known && setup.known->children.size() == setup.children->size() &&
            setup.known->children.stored(p).first.is_float && !setup.known->children.stored(p).first.size) {
            out.held.push_back(WalkOutcome::Held::Moved);
            ++out.moved_or_cut;
            continue;
        }
        Pt top = y;
        Pt height;
        const OptionalFloatPlacement placement = child.float_placement(cw, child_h);
        if (placement) {
            const Pt drop =
                setup.known && p < setup.known->children.size() ? setup.known->children[p].float_drop : Pt{};
            top = shelf.place(placement->side, placement->size, y + drop, placement->clear).top;
            height = pt_max(placement->size.height, Pt{});
        } else if (const OptionalPt r = out_of_flow_reach(child, cw, child_h)) {
            height = *r;
        }
        // A float never stands above an earlier one: after one that moved on, the later ones follow it.
        const bool follows = placement && out.float_moved;
        auto move = [&] {
            out.held.push_back(WalkOutcome::Held::Moved);
            ++out.moved_or_cut;
            if (placement && !out.float_moved) {
                out.moved_float = p;
                out.moved_float_top = top;
                out.moved_float_clear = out.cut_pieces.empty() && (!out.stayed_reach || *out.stayed_reach <= top);
            }
            out.float_moved = out.float_moved || placement.has_value();
        };
        if (!follows && top + height <= f.content_height + core::pt_from_milli(1500)) {
            out.held.push_back(WalkOutcome::Held::First);
            out.stayed_reach = out.stayed_reach ? pt_max(*out.stayed_reach, top + height) : top + height;
            continue;
        }
        // How far below the frame's top it stands: nothing is gained by moving a box that starts there.
        const bool below_frame_top = frame_h - f.content_height + top > core::pt_from_milli(1500);
        const bool keep_whole = is_avoid_inside(child.break_properties().break_inside) || child.is_monolithic();
        if (follows || (keep_whole && below_frame_top && height <= frame_h)) {
            move();
            continue;
        }
        const Pt room = f.content_height - top;
        SplitResult parts;
        if (room > Pt{}) {
            // The box drops a float it cuts (take_children), so the float's wrappers may become its rest:
            // from here on its slot is empty.
            parts = owned_children ? split_taking_whole((*owned_children)[p], cw, room)
                                   : split_out_of_flow(child, cw, room);
        }
        if (parts) {
            out.held.push_back(WalkOutcome::Held::Cut);
            out.cut_pieces.push_back(std::move(*parts));
            ++out.moved_or_cut;
        } else if (below_frame_top) {
            move();
        } else {
            out.held.push_back(WalkOutcome::Held::First);
            out.stayed_reach = out.stayed_reach ? pt_max(*out.stayed_reach, top + height) : top + height;
        }
    }
}

// True when the split of `child` at content width `cw` refuses whatever the room: a block box without a fixed
// height (inside metadata wrappers) whose one child is a line box of a paragraph of at most one line. Its walk
// has one child and nothing held back, and a paragraph of one line is never cut, so the walk places that child or
// nothing and leaves no rest either way. The walk does not offer such a child a split (most short paragraphs).
bool never_splits(const Flowable& child, Pt cw) {
    const Flowable* inner = &child;
    while (const auto* meta = kind_cast<MetaFlowable>(inner)) inner = &meta->child();
    const auto* box = kind_cast<ContainerFlowable>(inner);
    if (box == nullptr || box->children.size() != 1 || has_fixed_height(box->height)) return false;
    const auto* line_box = kind_cast<CssLineBoxFlowable>(box->children.front().get());
    const auto* paragraph = line_box != nullptr ? kind_cast<Paragraph>(line_box->child.get()) : nullptr;
    if (paragraph == nullptr) return false;
    return paragraph_lines(paragraph->content, box->resolve_box(cw).content_width).size() <= 1;
}

// child.wrap(cw, h) for the walk, which only compares the answer with the room: a rest fragment inside may answer
// with a height cut short past it (bounded_measure.h). Not a child that moves whole when it is no taller than
// the frame (the walk compares such a one with the frame too).
Size wrap_in_split_walk(const Flowable& child, Pt cw, Pt h) {
    if (!ShortWalk::asks(child) || child.is_monolithic()) return child.wrap(cw, h);
    const BoundedMeasureScope scope(child);
    return child.wrap(cw, h);
}

// The walk over a box with in-flow children (walk_children), out of line: its many locals take no room in the
// frame of a box of nothing but floats, whose walk recurses through pass_held_back into the float it cuts. A
// level of a deep nest of floats holds only the next float, and every page cuts every open level: with these
// locals in each level's frame the recursion's stack outgrew the core's cache at a few hundred levels.
[[gnu::noinline]] bool walk_in_flow_children(const ContainerFlowable& c, const SplitFrame& f,
                                             const ContainerLayout& known, ChildList* owned_children,
                                             WalkOutcome& out) {
    const bool clone_mode = c.decorate_each_fragment;
    const Pt cw = f.content_width;
    const bool forcing = ForcedProgress::active();
    const WalkSetup& setup = out.setup;
    FloatShelf shelf(cw, Pt{});
    const Pt child_h = known.child_available_height;
    const std::optional<EdgeTrim>& first_child_margin = setup.first_child_margin;
    const bool tolerance_allowed = setup.tolerance_allowed;

    Pt remaining = f.content_height;
    FootnoteList fragment_footnotes;
    // The bottom margin of the last placed child, while the next child's top margin collapses with it as the
    // layout collapses them (both answer box extents and no clearance comes between).
    std::optional<Pt> previous_bottom;
    bool placed_in_flow = false;  // a placed child other than a running element's marker
    // Every earlier child is placed whole when child i is decided, so out.placed_whole == i throughout.
    for (std::size_t i = 0; i < setup.in_flow; ++i) {
        // The child is measured and split where it stands and copied (or moved) only when the assembly takes it:
        // a copy per nesting level would copy the whole subtree at every level of a deep chain.
        const Flowable* child = setup.working(i);
        const OptionalPtPair extents = child->box_extents(cw);
        Pt collapsed_top =
            first_child_margin && first_child_margin->index == setup.position(i) ? first_child_margin->margin : Pt{};
        if (previous_bottom && extents && child->clear_side() > 2) {
            collapsed_top = margin_overlap(*previous_bottom, extents->first);
        }
        const Pt child_avail_h = remaining + collapsed_top;
        const BreakProperties bp = child->break_properties();
        std::optional<BreakProperties> prev;
        // Running elements take no room and leave the flow: a break right after them is no break between boxes.
        if (out.placed_whole > 0 && placed_in_flow) {
            prev = setup.working(out.placed_whole - 1)->break_properties();
            std::optional<BreakCode> cut;
            if (is_forced_break(bp.break_before)) {
                cut = bp.break_before;
            } else if (!same_named_page(bp, *prev)) {
                cut = BreakCode::Page;
            }
            if (cut) {
                out.break_kind = *cut;
                out.starts_at_sibling_break = true;
                out.rest_keeps_top_edge = clone_mode;
                out.rest_from = i;
                return true;
            }
        }
        pass_held_back(out, f, setup.position(i), f.content_height - remaining, shelf, child_h, owned_children);
        const Size wrapped = wrap_in_split_walk(*child, cw, child_avail_h);
        const Pt child_height = wrapped.height - collapsed_top;
        // A first child far taller than the room is split whatever its footnotes are; collecting them all would
        // copy every footnote still ahead of a long paragraph on each of its pages. The split's first part
        // brings its own footnotes to the page.
        const bool split_regardless = out.placed_whole == 0 && child_height > remaining + core::pt_from_milli(1500) &&
                                      !child->is_monolithic();
        // Only whether the notes pass the room (with the cut's tolerance) or the frame is read below: a child that
        // takes the whole room (a flex column against it) is not asked for every note still ahead of it.
        const Pt weigh_limit = pt_max(f.content_height, remaining - child_height + core::pt_from_milli(1500));
        const FootnoteList own =
            split_regardless ? FootnoteList{} : footnotes_weighed_up_to(*child, fragment_footnotes, cw, weigh_limit);
        FootnoteList combined;
        const Pt growth = own.empty() ? Pt{} : footnote_growth(fragment_footnotes, own, cw, combined);
        const Pt needed = child_height + growth;
        const bool fits = needed <= remaining;

        auto stop_before_child = [&] {
            out.starts_at_sibling_break = true;
            out.rest_keeps_top_edge = clone_mode;
            out.rest_from = out.placed_whole;
        };

        bool skip_keep_rules = false;
        if ((!own.empty() || split_regardless) && !fits) {
            // First try the child cut in front of the line that calls a footnote: when its first part fits with
            // its own footnotes, it is placed and the rest goes on to the next fragment.
            if (SplitResult cut = child->without_footnotes(cw); cut && cut->fits && cut->rest) {
                const Pt first_height = cut->fits->wrap(cw, child_avail_h).height - collapsed_top;
                const FootnoteList first_own = cut->fits->footnotes();
                FootnoteList first_combined;
                const Pt first_growth =
                    first_own.empty() ? Pt{} : footnote_growth(fragment_footnotes, first_own, cw, first_combined);
                if (first_height + first_growth <= remaining) {
                    out.placed_piece = std::move(cut->fits);
                    out.starts_at_sibling_break = false;
                    out.rest_keeps_top_edge = clone_mode;
                    out.rest_piece = std::move(cut->rest);
                    out.rest_from = i + 1;
                    return true;
                }
            }
            // No cut, or its first part does not fit either: the child is moved or kept whole.
            if (out.placed_whole == 0) {
                skip_keep_rules = true;
            } else if (child->wrap(cw, f.content_height).height + footnote_measure(own, cw) <= f.content_height ||
                       own.front().policy != FootnotePolicy::Line) {
                stop_before_child();
                return true;
            }
        }
        if (!skip_keep_rules) {
            const bool avoid_boundary =
                is_avoid_between(bp.break_before) || (prev && is_avoid_between(prev->break_after));
            if (!fits && child->is_monolithic() && wrapped.height <= f.content_height && !avoid_boundary) {
                stop_before_child();
                return true;
            }
            if (!fits && out.placed_whole > 0 && avoid_boundary) {
                if (move_avoid_group(out, *child, f)) {
                    stop_before_child();
                    return true;
                }
            }
        }
        bool all_captions = true;
        for (std::size_t j = 0; j < out.placed_whole; ++j) {
            if (!setup.working(j)->is_caption()) {
                all_captions = false;
                break;
            }
        }
        bool tolerant = false;
        if (!fits && tolerance_allowed && needed - remaining <= core::pt_from_milli(1500)) {
            tolerant = child->content_fits_fixed_height(cw, child_avail_h);
        }
        bool offer_split;
        if (is_avoid_inside(bp.break_inside)) {
            const Pt whole = child->wrap(cw, f.content_height).height;
            offer_split =
                !tolerant && (whole > f.content_height || (wrapped.height > f.content_height && all_captions));
        } else {
            offer_split = !tolerant;
        }
        // Asked before the split: a moving split leaves the child hollow.
        const bool monolithic = f.debug && child->is_monolithic();
        // A child with footnotes may be cut in front of a note's call; the debug trace shows every split asked.
        if (offer_split && own.empty() && !split_regardless && !f.debug) offer_split = !never_splits(*child, cw);
        SplitResult parts;
        if (offer_split) {
            const ForcedProgress nested(forcing && out.placed_whole == 0);
            parts = owned_children ? split_taking(working_slot(out, *owned_children, i), cw, child_avail_h)
                                   : child->split(cw, child_avail_h);
        }
        if (f.debug) debug_child(i, child->type_name(), bp.page, remaining, collapsed_top, wrapped, monolithic,
                                 parts.has_value());
        if (parts) {
            out.placed_piece = std::move(parts->fits);
            out.starts_at_sibling_break = false;
            out.rest_keeps_top_edge = clone_mode || parts->rest->has_column_cursor();
            out.rest_piece = std::move(parts->rest);
            out.rest_from = i + 1;
            return true;
        }
        if (fits || tolerant) {
            out.placed_whole = i + 1;
            placed_in_flow = placed_in_flow || !child->is_running_element_marker();
            remaining = pt_max(Pt{}, remaining - needed);
            previous_bottom = extents ? std::optional<Pt>(extents->second) : std::nullopt;
            if (!own.empty()) fragment_footnotes = std::move(combined);
            out.placed_fixed_fit = out.placed_fixed_fit || tolerant;
            if (is_forced_break(bp.break_after)) {
                out.break_kind = forced_break_page_side(bp.break_after);
                if (i + 1 < setup.in_flow) {
                    const BreakCode next_before = setup.working(i + 1)->break_properties().break_before;
                    if (is_forced_break(next_before)) out.break_kind = next_before;
                }
                out.starts_at_sibling_break = true;
                out.rest_keeps_top_edge = clone_mode;
                out.rest_from = i + 1;
                return true;
            }
            continue;
        }
        // A child whose box fits and only its bottom margin does not stays here, with the break after it: a
        // margin that adjoins a break is truncated. The first fragment then takes exactly the frame's height
        // (placed_fixed_fit), so the margin does not push it past the frame. Not across an avoid rule. The last
        // child only when its margin collapses through this box's bottom edge: then nothing is left for a rest,
        // the split refuses, and the parent, which sees the same margin as this box's own, truncates it there.
        const bool last = i + 1 == setup.in_flow;
        const bool margin_leaves_box = !clone_mode && f.box.border[kBottom] == Pt{} &&
                                       f.box.padding[kBottom] == Pt{} && is_auto_like(c.height);
        const bool boundary_ok =
            last ? margin_leaves_box : !is_avoid_between(setup.working(i + 1)->break_properties().break_before);
        if (!parts && boundary_ok && !is_avoid_between(bp.break_after)) {
            if (extents && extents->second > Pt{} && needed - extents->second <= remaining) {
                out.placed_whole = i + 1;
                out.placed_fixed_fit = true;
                out.starts_at_sibling_break = true;
                out.rest_keeps_top_edge = clone_mode;
                out.rest_from = i + 1;
                return true;
            }
        }
        if (forcing && out.placed_whole == 0 && i + 1 < setup.in_flow) {
            // Nothing fits at the top of an empty frame: the child goes whole, overflowing, so the rest can move on.
            out.placed_whole = i + 1;
            out.starts_at_sibling_break = true;
            out.rest_keeps_top_edge = clone_mode;
            out.rest_from = i + 1;
            return true;
        }
        stop_before_child();
        return true;
    }
    out.rest_from = setup.in_flow;
    pass_held_back(out, f, std::uint32_t(c.children.size()), f.content_height - remaining, shelf, child_h,
                   owned_children);
    return true;
}

// The child walk, deciding into `out`. Returns false when the container has no in-flow child (the split refuses).
// With `owned_children` (the box's own list, given up by its owner) a child the walk cuts is split with the moving
// split: the walk returns at once with its pieces, so nothing else can refuse after that.
[[gnu::noinline]] bool walk_children(const ContainerFlowable& c, const SplitFrame& f, const ContainerLayout& known,
                                     ChildList* owned_children, WalkOutcome& out) {
    if (f.debug) debug_enter(c.children.size(), f);
    out.setup = prepare_walk(c, f, known);
    if (out.setup.in_flow > 0) return walk_in_flow_children(c, f, known, owned_children, out);
    // Only out-of-flow children: the split has something to cut only when one of them runs past the frame.
    FloatShelf shelf(f.content_width, Pt{});
    pass_held_back(out, f, std::uint32_t(c.children.size()), Pt{}, shelf, known.child_available_height,
                   owned_children);
    if (out.moved_or_cut > 0) return true;
    debug_rejected(f.debug, 0, 0);
    return false;
}

ChildList clone_children(const ChildList& children) {
    ChildList out;
    extend_with_clones(out, children, 0, children.size());
    return out;
}

// The whole-box cut of a fixed-height box, or absent when it does not apply (the walk then decides).
[[gnu::noinline]] SplitResult whole_box_split(const ContainerFlowable& c, Pt avail_w, Pt avail_h,
                                              ChildList* owned_children) {
    const std::shared_ptr<const ContainerLayout> laid_out = c.layout_cached_shared(avail_w, kIndefiniteHeight);
    const ContainerLayout& l = *laid_out;
    if (avail_h >= l.outer_height) return std::nullopt;
    const Pt top = l.margin[0] + l.border[0] + l.padding[0];
    const Pt w = pt_min(pt_max(Pt{}, avail_h - top), l.content_height);
    const Pt v = l.content_height - w;
    if (v <= Pt{}) return std::nullopt;
    if (!c.children.empty()) {
        if (c.decorate_each_fragment || c.absolute_containing_block) return std::nullopt;
        for (const FlowablePtr& child : c.children) {
            if (child->is_out_of_flow()) return std::nullopt;
        }
        if (w < l.flow_height) return std::nullopt;
    }
    Pt first_h = w;
    Pt rest_h = v;
    if (c.box_sizing == 1) {
        first_h = w + l.border[0] + l.padding[0];
        rest_h = v + l.padding[2] + l.border[2];
    }
    if (first_h <= Pt{} || first_h > avail_h) return std::nullopt;

    std::unique_ptr<ContainerFlowable> first = c.boxed_copy(false);
    const std::uint32_t footnotes = c.footnote_count();  // asked while the children are still c's
    first->children = owned_children ? std::move(*owned_children) : clone_children(c.children);
    first->set_footnote_count(footnotes);
    first->layout_cache = std::make_shared<ContainerLayoutCache>();
    std::unique_ptr<ContainerFlowable> rest = c.boxed_copy(false);
    rest->set_footnote_count(0);
    rest->layout_cache = std::make_shared<ContainerLayoutCache>();
    for (ContainerFlowable* frag : {first.get(), rest.get()}) {
        frag->min_height = CssLength::Auto{};
        frag->max_height = CssLength::Auto{};
        frag->aspect_ratio.reset();
        frag->set_min_outer_height(OptionalLowerBound());
        frag->own_break_properties.edit().break_before = BreakCode::Auto;
    }
    keep_margin_after_forced_break(c, *first);
    first->height = CssLength::absolute(first_h);
    rest->height = CssLength::absolute(rest_h);
    first->own_break_properties.edit().break_after = BreakCode::Auto;
    clear_bottom_cut_edge(*first);
    clear_top_cut_edge(*rest, true);
    if (!c.decorate_each_fragment) {
        FragmentGeometry g = c.fragment_geometry ? *c.fragment_geometry
                                                 : FragmentGeometry{c.cold().border_radius, Pt{}, l.border_box_height,
                                                                    l.border, l.padding};
        first->fragment_geometry = g;
        first->fragment_geometry->open_end = false;  // the box goes on below it
        g.offset = g.offset + (l.border[0] + l.padding[0]) + w;
        rest->fragment_geometry = g;
    }
    return SplitParts{std::move(first), std::move(rest)};
}

// The rest's lineage (LayoutLineage): this box's layout at the split's width and the box's own lineage layouts
// at other widths (`box_lineage`, read before the box gave up its cache), each mapped to the rest's last head
// child (a whole child of the box). Only for a box without out-of-flow children (`in_flow` children, whose
// positions are their flow indices; the moving split has taken them out of the box already), and a rest that is
// its head followed by the box's later children.
// A `parent_short` (a measure cut short at the page's foot) holds the first children only: the rest keeps the box's
// lineage without it.
void set_rest_lineage(const std::vector<LayoutLineage>& box_lineage,
                      const std::shared_ptr<const ContainerLayout>& parent, bool parent_short,
                      const RestOrigin& origin, std::size_t in_flow, bool plain_children, ContainerFlowable& rest) {
    if (!plain_children || origin.tail_count == 0 || origin.head == 0 ||
        (!parent_short && (parent->children.size() != in_flow || !parent->unsized_children.empty())) ||
        rest.children.size() != origin.head + origin.tail_count || origin.before_tail + 1 != origin.tail_front) {
        return;
    }
    const auto own_from = std::uint32_t(origin.head - 1);
    const auto at = std::uint32_t(origin.before_tail);
    std::vector<LayoutLineage> lineage;
    if (!parent_short) lineage.push_back(LayoutLineage{parent, own_from, at});
    for (const LayoutLineage& entry : box_lineage) {
        if (lineage.size() >= kMaxLineageWidths) break;
        if (!entry.layout || (!parent_short && entry.layout->width_key == parent->width_key) || at < entry.own_from) {
            continue;
        }
        lineage.push_back(LayoutLineage{entry.layout, own_from, entry.mapped_from + (at - entry.own_from)});
    }
    rest.layout_cache->set_lineage(std::move(lineage));
}

// The fragments' child lists made real from the walk's decision: copies of the working children, or with
// `owned_children` the children themselves (fitted copies are the walk's own and always move). `held_back` holds
// the held-back children that keep their old places: fixed and bottom-anchored boxes (the assembly puts them
// where they belong) and the other out-of-flow boxes that stay with the first fragment, after its children.
// Floats and static boxes stand among the children of their fragment: a moved or cut one at the rest's top.
struct TakenChildren {
    std::vector<FlowablePtr> placed;
    ChildList rest;
    std::vector<FlowablePtr> held_back;
    bool rest_has_flowing = false;  // the rest holds a float or static box among its children
    std::size_t rest_head_flowing = 0;  // ... how many of them in front of its first whole child or in its head
};

// The moving case of a box whose floats and static boxes stand between its in-flow children (the innermost box
// of a deep nest of floats holds every later float beside its paragraphs): when every held-back child flows with
// its siblings and each one the walk passed stays, the fragments are the box's list cut at one position, the
// first taking everything in front of it and the rest everything from it on (the cut child's piece in its slot),
// as the interleaving walk below would take them. The rest gives up the front of the box's list, so a page costs
// what it places, not a step per child still to come. False (nothing taken) when the walk's decisions are other.
bool take_in_box_order(const WalkSetup& setup, WalkOutcome& w, std::size_t child_count, ChildList& owned,
                       TakenChildren& out) {
    const std::span<const std::uint32_t> held = setup.held_back;
    const std::size_t decided = w.held.size();
    if (w.moved_or_cut != 0 || !w.cut_pieces.empty() || decided > held.size() ||
        (w.placed_piece == nullptr) != (w.rest_piece == nullptr) || owned.size() != child_count) {
        return false;
    }
    for (std::size_t k = 0; k < decided; ++k) {
        if (w.held[k] != WalkOutcome::Held::First) return false;
    }
    const std::span<const std::uint8_t> in_place = setup.held_in_place;
    if (std::find(in_place.begin(), in_place.end(), std::uint8_t{0}) != in_place.end()) return false;
    const std::size_t n = setup.in_flow;
    const bool piece = w.placed_piece != nullptr;
    if (piece ? (w.rest_from == 0 || w.rest_from > n || w.placed_whole + 1 != w.rest_from)
              : (w.placed_whole != w.rest_from || w.rest_from > n)) {
        return false;
    }
    // The first position the rest takes: the cut child's, else the first one neither placed nor decided.
    std::size_t start = child_count;
    if (piece) {
        start = setup.position(w.rest_from - 1);
    } else {
        if (w.rest_from < n) start = setup.position(w.rest_from);
        if (decided < held.size()) start = std::min<std::size_t>(start, held[decided]);
    }
    // Everything in front of `start` is placed: the placed in-flow children and the decided held-back ones.
    const auto held_before = std::size_t(std::lower_bound(held.begin(), held.end(), start) - held.begin());
    if (held_before != decided || start - held_before != w.placed_whole || start > child_count) return false;
    if (piece && (start >= child_count || std::binary_search(held.begin(), held.end(), std::uint32_t(start)))) {
        return false;
    }
    const std::size_t end_of_head = w.rest_from < n ? setup.position(w.rest_from) : child_count;
    out.rest_has_flowing = decided < held.size();
    out.rest_head_flowing =
        std::size_t(std::lower_bound(held.begin(), held.end(), end_of_head) - held.begin()) - decided;
    ChildList all = std::move(owned);
    owned.clear();
    out.placed.reserve(start + (piece ? 1 : 0));
    for (std::size_t p = 0; p < start; ++p) out.placed.push_back(std::move(all[p]));
    std::size_t drop = start;
    if (piece) {
        out.placed.push_back(std::move(w.placed_piece));
        all[drop] = std::move(w.rest_piece);
    }
    all.drop_front(drop);
    out.rest = std::move(all);
    return true;
}

// The moving case of a box of nothing but floats cut between two of them (a long row of floats side by side):
// the floats that stay are the front of its list and every later one moves on, so the first fragment takes the
// front and the rest gives it up (ChildList::drop_front), as the interleaving walk below would take them, at the
// cost of the floats this page places. False (nothing taken) when the walk's decisions are other.
bool take_moved_floats(const WalkSetup& setup, WalkOutcome& w, std::size_t child_count, ChildList& owned,
                       TakenChildren& out) {
    if (setup.in_flow != 0 || w.moved_tail == 0 || !w.cut_pieces.empty() || w.placed_piece || w.rest_piece ||
        !setup.known || !setup.known->floats_only || setup.held_back.size() != child_count ||
        owned.size() != child_count || w.held.size() + w.moved_tail != child_count) {
        return false;
    }
    // Every child is held back (held_back[k] == k), every one in place: those decided stay, then move.
    std::size_t stay = 0;
    while (stay < w.held.size() && w.held[stay] == WalkOutcome::Held::First) ++stay;
    for (std::size_t k = stay; k < w.held.size(); ++k) {
        if (w.held[k] != WalkOutcome::Held::Moved) return false;
    }
    ChildList all = std::move(owned);
    owned.clear();
    out.placed.reserve(stay);
    for (std::size_t p = 0; p < stay; ++p) out.placed.push_back(std::move(all[p]));
    all.drop_front(stay);
    out.rest = std::move(all);
    out.rest_has_flowing = !out.rest.empty();
    out.rest_head_flowing = out.rest.size();
    return true;
}

TakenChildren take_children(const ContainerFlowable& c, WalkOutcome& w, ChildList* owned_children) {
    const WalkSetup& setup = w.setup;
    const std::size_t n = setup.in_flow;
    TakenChildren out;
    out.placed.reserve(w.placed_count() + setup.held_back.size());
    // Whether held-back child k keeps its old place (see TakenChildren::held_back).
    auto keeps_old_place = [&](std::size_t k) {
        if (!setup.held_in_place[k]) return true;
        return k < w.held.size() && w.held[k] == WalkOutcome::Held::First && setup.held_back[k] >= n + k;
    };
    bool all_old_places = true;
    for (std::size_t k = 0; k < setup.held_back.size() && all_old_places; ++k) all_old_places = keeps_old_place(k);
    // The usual moving case: no fitted copies and every held-back child after the in-flow ones, so in-flow child
    // j sits at position j. The rest takes the box's whole list and gives up its front (ChildList::drop_front),
    // so a page costs the children it takes, not every pointer still to come.
    const bool held_at_end = setup.held_back.empty() || setup.held_back.front() >= n;
    if (owned_children && setup.fitted.empty() && held_at_end && all_old_places) {
        ChildList all = std::move(*owned_children);
        owned_children->clear();
        out.held_back.reserve(setup.held_back.size());
        for (const std::uint32_t p : setup.held_back) out.held_back.push_back(std::move(all[p]));
        all.truncate(n);
        for (std::size_t j = 0; j < w.placed_whole; ++j) out.placed.push_back(std::move(all[j]));
        if (w.placed_piece) out.placed.push_back(std::move(w.placed_piece));
        std::size_t drop = w.rest_from;
        if (w.rest_piece) {
            // The slot in front of rest_from held the child the piece was cut from: the piece takes it.
            QW_CHECK(drop > 0);
            all[--drop] = std::move(w.rest_piece);
        }
        all.drop_front(drop);
        out.rest = std::move(all);
        out.rest.reserve(out.rest.size() + setup.held_back.size());
        return out;
    }
    if (owned_children && setup.fitted.empty() && take_in_box_order(setup, w, c.children.size(), *owned_children, out)) {
        return out;
    }
    if (owned_children && setup.fitted.empty() && take_moved_floats(setup, w, c.children.size(), *owned_children, out)) {
        return out;
    }
    // Only the held-back children that do not flow with their siblings land in out.held_back here: a
    // pass-through level of a nested float chain (one float, cut) reserves nothing there on each page.
    std::size_t not_flowing = 0;
    for (const std::uint8_t in_place : setup.held_in_place) not_flowing += in_place ? 0 : 1;
    out.held_back.reserve(not_flowing);
    // In-flow child j, which stands at box position `at`.
    auto take = [&](std::size_t j, std::uint32_t at) -> FlowablePtr {
        if (j < w.setup.fitted.size() && w.setup.fitted[j]) return std::move(w.setup.fitted[j]);
        if (owned_children) return std::move((*owned_children)[at]);
        return (*setup.children)[at]->clone_box();
    };
    auto take_held = [&](std::uint32_t p) -> FlowablePtr {
        return owned_children ? std::move((*owned_children)[p]) : c.children[p]->clone_box();
    };
    // The box's children in order: in-flow child j and held-back child k interleaved by position.
    std::vector<FlowablePtr> rest_tail;
    // The rest's children after its head: the piece, the in-flow children from rest_from and the held-back
    // children after the cut (none for a box whose one float was cut, which then allocates nothing here).
    rest_tail.reserve((w.rest_piece ? 1 : 0) + (n - std::min(w.rest_from, n)) +
                      (setup.held_back.size() - std::min(w.held.size(), setup.held_back.size())));
    std::size_t k = 0;
    std::size_t cut = 0;
    // The held-back children in front of in-flow child j, counted as j grows (setup.position(j) - j, without a
    // search per child).
    std::size_t ahead = 0;
    for (std::size_t j = 0; j <= n; ++j) {
        while (ahead < setup.held_back.size() && setup.held_back[ahead] - ahead <= j) ++ahead;
        const std::uint32_t end = j < n ? std::uint32_t(j + ahead) : std::uint32_t(c.children.size());
        for (; k < setup.held_back.size() && setup.held_back[k] < end; ++k) {
            const std::uint32_t p = setup.held_back[k];
            if (!setup.held_in_place[k]) {
                out.held_back.push_back(take_held(p));
            } else if (k >= w.held.size()) {
                rest_tail.push_back(take_held(p));  // stands after the cut
                out.rest_has_flowing = true;
                if (j <= w.rest_from) ++out.rest_head_flowing;
            } else if (w.held[k] == WalkOutcome::Held::First) {
                out.placed.push_back(take_held(p));
            } else if (w.held[k] == WalkOutcome::Held::Moved) {
                out.rest.push_back(take_held(p));
                out.rest_has_flowing = true;
                ++out.rest_head_flowing;
            } else {
                SplitParts& parts = w.cut_pieces[cut++];
                out.placed.push_back(std::move(parts.fits));
                out.rest.push_back(std::move(parts.rest));
                out.rest_has_flowing = true;
                ++out.rest_head_flowing;
                if (owned_children) (*owned_children)[p].reset();  // hollow: its pieces hold its content
            }
        }
        if (j == n) break;
        if (j < w.placed_whole) {
            out.placed.push_back(take(j, end));
        } else if (j + 1 == w.rest_from && w.placed_piece) {
            out.placed.push_back(std::move(w.placed_piece));
            rest_tail.push_back(std::move(w.rest_piece));
        } else if (j >= w.rest_from) {
            rest_tail.push_back(take(j, end));
        }
    }
    for (FlowablePtr& child : rest_tail) out.rest.push_back(std::move(child));
    return out;
}

// The two fragments from the walk's outcome, or absent when one of them would be empty. `parent` is the box's
// measuring layout at the split's size, taken before the walk (a moving walk may have hollowed a child since).
[[gnu::noinline]] SplitResult assemble_fragments(const ContainerFlowable& c, const SplitFrame& f, WalkOutcome& w,
                                                 const std::shared_ptr<const ContainerLayout>& parent,
                                                 ChildList* owned_children,
                                                 std::unique_ptr<ContainerFlowable>* owned_box) {
    const Pt avail_w = f.avail_w;
    const Pt avail_h = f.avail_h;
    // Floats and static boxes that stay where they stand are this fragment's content too: a box of nothing but
    // floats whose later floats move on whole is cut after the ones that stay (refused, it was placed whole and
    // every float below the frame was lost).
    bool floats_stay = false;
    for (std::size_t k = 0; k < w.held.size() && !floats_stay; ++k) {
        floats_stay = w.held[k] == WalkOutcome::Held::First && w.setup.held_in_place[k];
    }
    if ((w.placed_count() == 0 && !floats_stay) || w.rest_count() == 0) {
        debug_rejected(f.debug, w.placed_count(), w.rest_count());
        return std::nullopt;
    }

    const bool clone_mode = c.decorate_each_fragment;
    const Pt consumed = c.box_sizing == 1 ? pt_max(Pt{}, avail_h - f.box.margin[0]) : f.content_height;
    // A box its owner gives up whole becomes the rest itself: a copy made without children differs from it only
    // in the footnote count, which both fragments get when the box has no footnotes. From here on `c` is the
    // rest, so every value of the box is read before the rest's is written (its cache is replaced at once: the
    // lineage is taken first).
    const bool box_is_rest = owned_box != nullptr && owned_box->get() == &c && f.footnotes == 0;
    // A box that holds only floats (a level of a nested chain, cut on every page) and whose cut edges are clear
    // already resolves its fragments' boxes exactly as its own: they are handed its resolved box.
    const bool sibling_break = c.starts_at_sibling_break;
    const BreakCode break_before = c.own_break_properties->break_before;
    // (The entry itself: both fragments share it rather than make one each.)
    const ContainerLayoutCache::BoxEntry box_resolved =
        w.setup.in_flow == 0 && !c.decorate_each_fragment && resolves_without_children_given_none_in_flow(c) &&
                cut_edges_already_clear(c)
            ? c.layout_cache->find_box_entry(layout_key(avail_w))
            : nullptr;
    std::vector<LayoutLineage> box_lineage;
    if (box_is_rest) box_lineage = c.layout_cache->lineage();
    // The rest holds some of the box's children and pieces of one, and nothing positioned moves into it.
    const bool rest_plain = c.layout_cache->plain_flow() == 1 && !c.absolute_containing_block;
    // Read before the box's cache is replaced (the box may be the rest itself).
    std::optional<PlainFlowLeft> plain_left =
        rest_plain ? std::optional<PlainFlowLeft>(plain_flow_left(c, *w.setup.children, w.placed_whole, w.rest_from))
                   : std::nullopt;
    if (plain_left && w.rest_piece && w.placed_piece && w.placed_whole < w.setup.children->size()) {
        take_cut_child_pull(*plain_left, *(*w.setup.children)[w.placed_whole], *w.rest_piece);
    }
    std::unique_ptr<ContainerFlowable> first = c.boxed_copy(false);
    std::unique_ptr<ContainerFlowable> rest = box_is_rest ? std::move(*owned_box) : c.boxed_copy(false);
    first->layout_cache.renew();
    // The box as its own rest keeps its cache's record, made fresh (the first fragment has let go of it).
    if (box_is_rest) {
        rest->layout_cache.renew_in_place();
    } else {
        rest->layout_cache.renew();
    }
    if (plain_left) set_plain_flow_left(*rest, *plain_left);

    // Minimum height: the first fragment needs none, the rest what the first did not use up.
    if (!clone_mode) {
        if (std::optional<Pt> m = definite_length_for_split(c, c.min_height, avail_h)) {
            first->min_height = CssLength::Auto{};
            rest->min_height = CssLength::absolute(pt_max(Pt{}, *m - consumed));
        }
    }
    if (!has_fixed_height(c.height)) {
        if (w.placed_fixed_fit) first->height = CssLength::absolute(consumed);
    } else {
        const Pt h = pt_max(Pt{}, core::resolve_length(c.height, kIndefiniteHeight, c.font_size, c.root_font_size));
        first->aspect_ratio.reset();
        rest->aspect_ratio.reset();
        first->height = w.placed_fixed_fit ? CssLength::absolute(consumed) : CssLength(CssLength::Auto{});
        const Pt r = pt_max(Pt{}, h - consumed);
        rest->height = CssLength::absolute(r);
        if (r > Pt{}) {
            const std::optional<Pt> n = definite_length_for_split(*rest, rest->min_height, avail_h);
            rest->min_height = CssLength::absolute(n ? pt_max(r, *n) : r);
        }
    }

    std::optional<FragmentGeometry> geometry;
    if (!clone_mode) {
        geometry = c.fragment_geometry
                       ? *c.fragment_geometry
                       : FragmentGeometry{c.cold().border_radius, Pt{}, parent->border_box_height, f.box.border,
                                          f.box.padding};
    }

    // The rest fragment's in-flow children after its head are the box's own, in the box's order: its layout can
    // continue the box's.
    // The head is the rest's first child, and after a piece the first whole child too (its neighbour in
    // front is new); the tail starts after working(rest_from) either way.
    const std::size_t tail_from = w.rest_from + 1;
    RestOrigin origin;
    origin.parent = parent;
    const WalkSetup& setup = w.setup;
    origin.head = w.rest_piece && w.rest_from < setup.in_flow ? 2 : 1;
    if (tail_from < setup.in_flow) {
        origin.before_tail = setup.position(tail_from - 1);
        origin.tail_count = setup.in_flow - tail_from;
        origin.tail_front = setup.position(tail_from);
        origin.tail_back = setup.position(setup.in_flow - 1);
        origin.skipped = setup.held_back;
    }
    // The held-back children that do not stand among the rest's tail children: all but the floats and static
    // boxes (which the rest keeps where they stand).
    // (None in a box of nothing but floats: its layout says every one stands in place.)
    std::vector<std::uint32_t> not_in_place;
    const bool all_in_place = setup.known && setup.known->floats_only &&
                              setup.known->unsized_children.size() == setup.held_back.size();
    for (std::size_t k = 0; k < setup.held_back.size() && !all_in_place; ++k) {
        if (!setup.held_in_place[k]) not_in_place.push_back(setup.held_back[k]);
    }
    // The rest of a box of nothing in flow holds the box's own children and the rests of the ones cut: it has
    // nothing in flow either when none of those rests has (known without passing every float still ahead).
    bool rest_pieces_out_of_flow = true;
    for (const SplitParts& parts : w.cut_pieces) {
        if (parts.rest && !parts.rest->is_out_of_flow()) rest_pieces_out_of_flow = false;
    }
    TakenChildren taken = take_children(c, w, owned_children);
    // Fitted copies are other objects than the ones the box's layout measured.
    const bool origin_usable = w.setup.fitted.empty();
    if (taken.rest_has_flowing) {
        origin.in_place = true;
        origin.head_extra = taken.rest_head_flowing;
        origin.skipped = not_in_place;
        if (origin.tail_count > 0) {
            origin.tail_front = origin.before_tail + 1;
            std::size_t skipped_in_range = 0;
            for (const std::uint32_t p : not_in_place) {
                if (p >= origin.tail_front && p <= origin.tail_back) ++skipped_in_range;
            }
            origin.tail_count = (origin.tail_back - origin.tail_front + 1) - skipped_in_range;
        }
    }
    // Bottom-anchored boxes whose containing block is this box move to its last fragment.
    if (c.absolute_containing_block) {
        std::vector<FlowablePtr> kept;
        kept.reserve(taken.placed.size());
        for (FlowablePtr& child : taken.placed) {
            BottomAnchoredExtraction part = child->extract_bottom_anchored();
            if (part.flowable) kept.push_back(std::move(part.flowable));
            for (FlowablePtr& anchored : part.anchored) taken.rest.push_back(std::move(anchored));
        }
        taken.placed = std::move(kept);
    }
    bool duplicated_fixed = false;  // a fixed box shows in both fragments, its footnotes too
    for (FlowablePtr& held : taken.held_back) {
        if (held->is_fixed_position()) {
            duplicated_fixed = true;
            taken.placed.push_back(held->clone_box());
            taken.rest.push_back(std::move(held));
        } else if (held->is_bottom_anchored()) {
            taken.rest.push_back(std::move(held));
        } else {
            taken.placed.push_back(std::move(held));
        }
    }

    first->children = std::move(taken.placed);
    rest->children = std::move(taken.rest);
    // The rest of a box with nothing in flow holds its out-of-flow children and the rests of those cut: nothing
    // in flow either when none of those rests is, so its break properties are its own, known without passing
    // every child still ahead (pagination asks on every page).
    if (setup.in_flow == 0 && rest_pieces_out_of_flow && !c.absolute_containing_block && !rest->children.empty()) {
        rest->layout_cache->store_child_breaks(ContainerChildBreaks{});
    }
    if (origin_usable) {
        set_rest_lineage(box_is_rest ? box_lineage : c.layout_cache->lineage(), parent, f.short_parent, origin,
                         setup.in_flow,
                         setup.held_back.empty() && !taken.rest_has_flowing && !c.absolute_containing_block, *rest);
    }
    // The first fragment reaches the foot of the room it was cut for, less the footnote area its own calls open
    // there: its background stops above the notes instead of running on under them.
    Pt first_reach = avail_h;
    if (f.footnotes != 0) {
        const FootnoteList first_notes = first->footnotes();
        if (!first_notes.empty()) first_reach = pt_max(Pt{}, avail_h - footnote_measure(first_notes, f.content_width));
    }
    first->set_min_outer_height(first_reach);
    rest->set_min_outer_height(OptionalLowerBound());
    // Written only where they change: the fragments share the box's record until then.
    keep_margin_after_forced_break(c, *first);
    if (first->own_break_properties->break_before != BreakCode::Auto ||
        first->own_break_properties->break_after != BreakCode::Auto) {
        first->own_break_properties.edit().break_before = BreakCode::Auto;
        first->own_break_properties.edit().break_after = BreakCode::Auto;
    }
    if (rest->own_break_properties->break_before != w.break_kind) {
        rest->own_break_properties.edit().break_before = w.break_kind;
    }
    if (!clone_mode) {
        clear_bottom_cut_edge(*first);
        clear_top_cut_edge(*rest, !w.rest_keeps_top_edge);
    } else if (!w.rest_keeps_top_edge) {
        rest->padding[kTop] = CssLength::absolute(Pt{});
    }
    rest->starts_at_sibling_break = w.starts_at_sibling_break;
    first->fragment_geometry = geometry;
    rest->fragment_geometry = geometry;

    if (box_resolved) {
        for (ContainerFlowable* frag : {first.get(), rest.get()}) {
            // The break before counts only for a fragment that starts at a break between children.
            if (frag->starts_at_sibling_break == sibling_break &&
                (!sibling_break || frag->own_break_properties->break_before == break_before) &&
                (frag == rest.get() ? rest_pieces_out_of_flow && resolves_without_children_given_none_in_flow(*frag)
                                    : resolves_without_children(*frag))) {
                frag->layout_cache->share_box_entry(box_resolved);
            }
        }
    }

    // A box of nothing but floats cut between two of them (a long row of floats side by side): the rest's floats
    // stand as they stood in the box, so its layout comes from the box's without placing each of them again.
    std::optional<Pt> floats_rest;
    if (origin_usable && w.setup.in_flow == 0 && w.float_moved && w.moved_float_clear && w.cut_pieces.empty() &&
        !c.absolute_containing_block && !duplicated_fixed) {
        floats_rest = lay_out_moved_floats(*rest, *parent, w.moved_float, w.moved_float_top, avail_w, avail_h);
    }
    if (geometry) {
        const Pt y0 = geometry->offset;
        const Pt d = pt_max(Pt{}, avail_h - f.box.margin[0]);
        // After a measure cut short the rest is not measured (that would lay out everything still to come): the
        // box paints nothing whose look inside a fragment reads its whole height (a background colour, plain
        // borders), and the height known so far stands for it. The first fragment's bottom edge goes at least its
        // bottom border and padding and a little more below the cut, so nothing of that edge shows above it.
        // The rest ends the box at its own bottom when it is drawn whole (open_end): its height measured here is
        // the one at this page's width, and the page it is drawn on may be of another.
        Pt b = floats_rest     ? *floats_rest
               : f.short_parent ? pt_max(Pt{}, parent->border_box_height - d)
                                : rest->layout_for_split(avail_w, avail_h, origin_usable ? &origin : nullptr);
        if (f.short_parent && !floats_rest) {
            b = pt_max(b, geometry->box_a[kBottom] + geometry->box_b[kBottom] + kShortEdgeClearance);
        }
        first->fragment_geometry->offset = y0;
        rest->fragment_geometry->offset = y0 + d;
        first->fragment_geometry->full_height = (y0 + d) + b;
        rest->fragment_geometry->full_height = (y0 + d) + b;
        first->fragment_geometry->open_end = false;
        rest->fragment_geometry->open_end = true;
    } else if (origin_usable && !floats_rest && !f.short_parent) {
        // No geometry to measure, but the rest's layout taken from the box's still spares its first wrap a
        // walk over every remaining child.
        if (std::optional<ContainerLayout> derived = rest->layout_from_origin(origin, avail_w, avail_h)) {
            rest->layout_cache->store(std::move(*derived));
        }
    }

    // A box without footnotes has fragments without them: they keep the answer, so asking the rest on the next
    // page costs nothing. Otherwise each fragment counts its own children when first asked.
    if (f.footnotes == 0) {
        first->set_footnote_count(0);
        rest->set_footnote_count(0);
    } else if (f.footnotes < FootnoteTally::kMany && !duplicated_fixed) {
        // The fragments share the box's children between them, so the rest holds what the first does not: the
        // first (this page's content) is counted and the rest is not walked again, which would make a long
        // story's pages cost the square of its length.
        std::uint64_t placed = 0;
        for (const FlowablePtr& child : first->children) placed += child_footnote_count(*child);
        first->set_footnote_count(placed);
        if (placed <= f.footnotes) rest->set_footnote_count(f.footnotes - placed);
    }

    if (f.debug) debug_return(*first, *rest, avail_w, avail_h);
    return SplitParts{std::move(first), std::move(rest)};
}

}  // namespace

namespace {

// Zeroes the radii `corners` of c. The radii sit in the record c shares with its copies, so it is copied only
// when one of them is set: every fragment of every box cut at a page end used to get a record of its own.
void clear_radii(ContainerFlowable& c, const std::size_t (&corners)[4]) {
    const CssLength zero = CssLength::absolute(Pt{});
    const ContainerFlowable& shared = c;
    bool set = false;
    for (const std::size_t i : corners) set = set || !(shared.cold().border_radius[i] == zero);
    if (!set) return;
    ContainerCold& cold = c.cold();
    for (const std::size_t i : corners) cold.border_radius[i] = zero;
}

// Zeroes one side of a group. Written only when it is set: the write gives the group a record of its own, and
// most boxes cut at a page end have no margin, border or padding on the cut side.
void clear_side(SideLengths& sides, std::size_t side, const CssLength& zero) {
    if (!(std::as_const(sides)[side] == zero)) sides[side] = zero;
}

}  // namespace

void clear_top_cut_edge(ContainerFlowable& c, bool padding_too) {
    const CssLength zero = CssLength::absolute(Pt{});
    clear_side(c.margin, kTop, zero);
    clear_side(c.border_width, kTop, zero);
    if (padding_too) clear_side(c.padding, kTop, zero);
    clear_radii(c, kTopRadii);
    if (const std::optional<std::array<CssLength, 2>> own = std::as_const(c).cold().own_side_margins) {
        c.margin[1] = (*own)[0];
        c.margin[3] = (*own)[1];
        c.cold().own_side_margins.reset();
        c.share_default_cold();
    }
}

void clear_bottom_cut_edge(ContainerFlowable& c) {
    const CssLength zero = CssLength::absolute(Pt{});
    clear_side(c.margin, kBottom, zero);
    clear_side(c.border_width, kBottom, zero);
    clear_side(c.padding, kBottom, zero);
    clear_radii(c, kBottomRadii);
}

namespace {

// True when `c`'s min-height makes it taller than the frame pagination fills while its children take less: placed
// whole it would overflow every frame, and what follows it would be drawn below the page. It is cut like a box of
// fixed height, its rest keeping what the first fragment did not use of the min-height. Without a frame (a
// balancing probe of columns) the room stands for it, so columns balance with the box cut between them.
bool min_height_outgrows_frame(const ContainerFlowable& c, Pt avail_w, Pt avail_h) {
    const std::optional<Pt> min_h = definite_length_for_split(c, c.min_height, avail_h);
    if (!min_h || *min_h <= Pt{}) return false;
    const Pt frame_h = FrameHeightScope::current().value_or(avail_h);
    const std::shared_ptr<const ContainerLayout> l = c.layout_cached_shared(avail_w, kIndefiniteHeight);
    return l->outer_height > frame_h && l->content_height > l->flow_height;
}

// The split of `c`; with `owned_children` (c's own list, given up by c's owner) the children move into the
// fragments. Nothing is taken from `owned_children` unless the split succeeds.
SplitResult split_container(const ContainerFlowable& c, Pt avail_w, Pt avail_h,
                            ChildList* owned_children,
                            std::unique_ptr<ContainerFlowable>* owned_box = nullptr) {
    // A box whose overflow is not visible splits like any other: each fragment clips its own part. Refusing
    // would push everything below the first frame of a tall overflow: hidden wrapper out of the document.
    if (has_fixed_height(c.height)) {
        // A box of fixed height that fits the room and clips its overflow shows nothing past its height: it is
        // placed whole. Cut, its first fragment would take the frame's height and its rest would carry the
        // clipped content on to the next pages, shown.
        if ((c.overflow_x != kOverflowVisible || c.overflow_y != kOverflowVisible) &&
            c.layout_cached_shared(avail_w, kIndefiniteHeight)->outer_height <= avail_h) {
            return std::nullopt;
        }
        if (SplitResult whole = whole_box_split(c, avail_w, avail_h, owned_children)) return whole;
    } else if (min_height_outgrows_frame(c, avail_w, avail_h)) {
        if (SplitResult whole = whole_box_split(c, avail_w, avail_h, owned_children)) return whole;
    }
    SplitFrame f;
    f.avail_w = avail_w;
    f.avail_h = avail_h;
    f.box = c.resolve_box(avail_w);
    f.content_width = f.box.content_width;
    f.content_height = avail_h - f.box.margin[0] - f.box.border[0] - f.box.padding[0];
    if (c.decorate_each_fragment) {
        f.content_height = f.content_height - f.box.margin[2] - f.box.border[2] - f.box.padding[2];
    }
    if (f.content_height <= Pt{}) return std::nullopt;
    f.debug = debug_traces().split;
    f.footnotes = c.footnote_count();  // asked while every child is still whole and c's

    // The box's layout at this size, while every child is still whole: the whole-box geometry and the rest
    // fragment's layout come from it. Pagination measured the box at this size just before, so it is cached.
    // A measure cut short at the page's foot serves as well: the walk looks at no child past the page.
    std::shared_ptr<const ContainerLayout> parent =
        c.layout_cache->find_short(layout_key(avail_w), layout_key(avail_h));
    f.short_parent = parent != nullptr;
    if (!parent) parent = c.layout_cached_shared(avail_w, avail_h);

    WalkOutcome walked;
    if (!walk_children(c, f, *parent, owned_children, walked)) return std::nullopt;
    return assemble_fragments(c, f, walked, parent, owned_children, owned_box);
}

}  // namespace

SplitResult ContainerFlowable::split(Pt avail_w, Pt avail_h) const {
    return split_container(*this, avail_w, avail_h, nullptr);
}

SplitResult ContainerFlowable::split_owned(Pt avail_w, Pt avail_h) && {
    return split_container(*this, avail_w, avail_h, &children);
}

SplitResult split_taking(FlowablePtr& flowable, Pt avail_w, Pt avail_h) {
    if (auto* container = kind_cast<ContainerFlowable>(flowable.get())) {
        return std::move(*container).split_owned(avail_w, avail_h);
    }
    // Story items come wrapped in metadata (reading-layout marks, owner ids): a wrapper takes its child too.
    if (auto* meta = kind_cast<MetaFlowable>(flowable.get())) {
        return std::move(*meta).split_owned(avail_w, avail_h);
    }
    // A single-line flex row moves its items (and the cut items' children) into its fragments the same way.
    if (auto* flex = kind_cast<FlexFlowable>(flowable.get())) {
        return std::move(*flex).split_owned(avail_w, avail_h);
    }
    // So do the pixel-grid wrapper a list stands in and the line box around a list item.
    if (auto* line_box = kind_cast<CssLineBoxFlowable>(flowable.get())) {
        return std::move(*line_box).split_owned(avail_w, avail_h);
    }
    if (auto* pixel = kind_cast<CssPixelHeightFlowable>(flowable.get())) {
        return std::move(*pixel).split_owned(avail_w, avail_h);
    }
    // A list item splits its body the same way: a block body moves its children into the parts.
    if (auto* item = kind_cast<ListItemFlowable>(flowable.get())) {
        return std::move(*item).split_owned(avail_w, avail_h);
    }
    // A multi-column box moves its leading piece (the part of a long child an earlier page left) into its fill.
    if (auto* columns = kind_cast<MultiColumnFlowable>(flowable.get())) {
        return std::move(*columns).split_owned(avail_w, avail_h);
    }
    // Floats and statically placed absolute boxes take no room in the flow; they are cut only where their
    // content runs past the frame (out_of_flow_reach), and give their content up the same way.
    if (auto* floated = kind_cast<FloatFlowable>(flowable.get())) {
        return std::move(*floated).split_float_owned(avail_w, avail_h);
    }
    if (auto* positioned = kind_cast<AbsolutePositionedFlowable>(flowable.get())) {
        return std::move(*positioned).split_static_owned(avail_w, avail_h);
    }
    return flowable->split(avail_w, avail_h);
}

SplitResult split_taking_whole(FlowablePtr& flowable, Pt avail_w, Pt avail_h) {
    if (auto* container = kind_cast<ContainerFlowable>(flowable.get())) {
        std::unique_ptr<ContainerFlowable> box(container);
        flowable.release();
        SplitResult parts = split_container(*container, avail_w, avail_h, &container->children, &box);
        flowable.reset(box.release());  // the box back after a refusal, or empty when it became the rest
        return parts;
    }
    // So do the wrappers of a float (a cut float of a nested chain is given up on every page): each becomes the
    // rest around its child's rest, and only the first piece is wrapped anew.
    if (auto* meta = kind_cast<MetaFlowable>(flowable.get())) return meta->split_becoming_rest(flowable, avail_w, avail_h);
    if (auto* floated = kind_cast<FloatFlowable>(flowable.get())) {
        return floated->split_float_becoming_rest(flowable, avail_w, avail_h);
    }
    return split_taking(flowable, avail_w, avail_h);
}

void pin_used_width(FlowablePtr& flowable, Pt avail_w, Pt avail_h) {
    auto* box = kind_cast<ContainerFlowable>(flowable.get());
    if (box == nullptr) return;
    if (!box->width.is<CssLength::Auto>() && !box->width.is<CssLength::FitContent>()) return;
    const std::shared_ptr<const ContainerLayout> l = box->layout_cached_shared(avail_w, avail_h);
    const Pt used = box->box_sizing == 1 ? l->border_box_width : l->content_width;
    // The layout is keyed by the available size, not by the width rule: the changed box needs a layout of its
    // own, which at this width comes out the same.
    box->width = CssLength::absolute(pt_max(used, Pt{}));
    box->layout_cache.renew();
}

namespace {
thread_local std::optional<Pt> t_frame_height;
}  // namespace

FrameHeightScope::FrameHeightScope(Pt height) : previous_(t_frame_height) { t_frame_height = height; }
FrameHeightScope::~FrameHeightScope() { t_frame_height = previous_; }
std::optional<Pt> FrameHeightScope::current() { return t_frame_height; }

namespace {
thread_local bool t_forced_progress = false;
}  // namespace

ForcedProgress::ForcedProgress(bool on) : previous_(t_forced_progress) { t_forced_progress = on; }
ForcedProgress::~ForcedProgress() { t_forced_progress = previous_; }
bool ForcedProgress::active() { return t_forced_progress; }

bool split_takes(const Flowable& flowable) {
    const Flowable* f = &flowable;
    for (;;) {
        if (const auto* meta = kind_cast<MetaFlowable>(f)) {
            f = &meta->child();
        } else if (const auto* pixel = kind_cast<CssPixelHeightFlowable>(f)) {
            f = &pixel->child();
        } else if (const auto* line_box = kind_cast<CssLineBoxFlowable>(f)) {
            f = &*line_box->child;
        } else if (const auto* floated = kind_cast<FloatFlowable>(f)) {
            f = &floated->child();
        } else if (const auto* positioned = kind_cast<AbsolutePositionedFlowable>(f);
                   positioned != nullptr && positioned->at_static_position()) {
            f = &positioned->child();
        } else {
            break;
        }
    }
    if (const auto* flex = kind_cast<FlexFlowable>(f)) return flex->split_moves_items();
    if (const auto* item = kind_cast<ListItemFlowable>(f)) return item->split_moves_body();
    if (const auto* columns = kind_cast<MultiColumnFlowable>(f)) return columns->split_moves_lead();
    return kind_cast<ContainerFlowable>(f) != nullptr;
}

}  // namespace quirewell::flowable
