// The split of ContainerFlowable: the whole-box cut of a fixed-height box whose content ends in the first
// fragment, the child walk that decides which children stay in this frame, and the assembly of the two
// fragments with their heights, cut edges and whole-box geometry.
//
// With QUIREWELL_SPLIT_DEBUG set (any value, the empty text included) the walk writes one line on standard error
// when it starts, one per child it decides on, one when it or the assembly refuses, and one on return.

#include "flowable/container_flowable.h"

#include <cstdio>
#include <cstdlib>

#include "core/debug_text.h"
#include "flowable/footnote_measure.h"

namespace quirewell::flowable {

using core::pt_max;
using core::pt_min;

namespace {

// The edges of a cut: indices into ContainerFlowable::margin and friends, and into border_radius.
constexpr std::size_t kTop = 0;
constexpr std::size_t kBottom = 2;
constexpr std::size_t kTopRadii[4] = {0, 1, 4, 5};     // top-left and top-right of both radius groups
constexpr std::size_t kBottomRadii[4] = {2, 3, 6, 7};  // bottom-right and bottom-left of both groups

// Avoid at a boundary between two children: avoid and avoid-page.
bool is_avoid_between(BreakCode code) { return code == BreakCode::Avoid || code == BreakCode::AvoidPage; }

// break_inside holds the break-inside keyword codes (0 auto, 1 avoid, 2 avoid-page, 3 avoid-column, 4
// avoid-region); avoid and avoid-page keep a child whole.
bool is_avoid_inside(BreakCode code) {
    const auto v = std::uint8_t(code);
    return v == 1 || v == 2;
}

[[gnu::noinline]] void debug_write(std::string line) {
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

[[gnu::noinline]] void debug_rejected(bool debug, std::size_t placed, std::size_t rest) {
    if (!debug) return;
    std::string line = "container split rejected placed=";
    core::append_debug_uint(line, placed);
    line += " remaining=";
    core::append_debug_uint(line, rest);
    debug_write(std::move(line));
}

// The measure of a footnote list: its area height, held to the first entry's maximum when it has one.
Pt footnote_measure(const FootnoteList& entries, Pt width) {
    if (entries.empty()) return Pt{};
    Pt h = footnotes_height(entries, width);
    if (entries.front().area_max_height) h = pt_min(h, pt_max(Pt{}, *entries.front().area_max_height));
    return h;
}

// The outcome of the child walk, handed to the assembly.
struct WalkOutcome {
    std::vector<FlowablePtr> placed;
    std::vector<FlowablePtr> rest_children;
    std::vector<FlowablePtr> held_back;
    BreakCode break_kind = BreakCode::Auto;
    bool starts_at_sibling_break = false;
    bool rest_keeps_top_edge = false;
    bool placed_fixed_fit = false;
};

// The values the walk and the assembly share.
struct SplitFrame {
    Pt avail_w;
    Pt avail_h;
    Pt content_width;
    Pt content_height;
    ResolvedBox box;
    bool debug = false;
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
    debug_write(std::move(line));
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
    debug_write(std::move(line));
}

[[gnu::noinline]] void debug_return(const ContainerFlowable& first, const ContainerFlowable& rest, Pt w, Pt h) {
    const ContainerLayout s1 = first.layout_cached(w, h);
    const ContainerLayout s2 = rest.layout_cached(w, h);
    std::string line = "container split return first=";
    core::append_debug(line, Size{s1.outer_width, s1.outer_height});
    line += " second=";
    core::append_debug(line, Size{s2.outer_width, s2.outer_height});
    debug_write(std::move(line));
}

// Appends clones of the working copies after position `i`.
void carry_later(std::vector<FlowablePtr>& rest, const std::vector<const Flowable*>& working, std::size_t i) {
    rest.reserve(rest.size() + (working.size() - i - 1));
    for (std::size_t j = i + 1; j < working.size(); ++j) rest.push_back(working[j]->clone_box());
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

// The walk's working state before the first child: the held-back out-of-flow copies (in `out`), the working
// copies of the in-flow children with their positions, the first child's collapsing top margin and whether the
// overflow tolerance applies.
struct WalkSetup {
    std::vector<std::uint32_t> positions;
    // The working copy of each in-flow child: a fitted copy (kept in `fitted`) where the definite-height layout
    // fitted one, else the child itself. Every child the walk takes or hands on is cloned from here.
    std::vector<const Flowable*> working;
    std::vector<FlowablePtr> fitted;
    std::optional<EdgeTrim> first_child_margin;
    bool tolerance_allowed = false;
};

[[gnu::noinline]] WalkSetup prepare_walk(const ContainerFlowable& c, const SplitFrame& f, WalkOutcome& out) {
    WalkSetup setup;
    const Pt cw = f.content_width;
    // The first in-flow child's top margin collapses through the container's top edge when nothing separates
    // them; that child may use the margin's room in this frame.
    if (!c.formatting_root && c.overflow_x == kOverflowVisible && c.overflow_y == kOverflowVisible &&
        f.box.padding[0] == Pt{} && f.box.border[0] == Pt{}) {
        for (std::size_t i = 0; i < c.children.size(); ++i) {
            const Flowable& child = *c.children[i];
            if (child.is_out_of_flow()) continue;
            if (child.clear_side() == kNoClearance) {
                if (OptionalPtPair extents = child.box_extents(cw)) {
                    setup.first_child_margin = EdgeTrim{std::uint32_t(i), extents->first};
                }
            }
            break;
        }
    }
    for (std::size_t i = 0; i < c.children.size(); ++i) {
        if (c.children[i]->is_out_of_flow()) {
            out.held_back.push_back(c.children[i]->clone_box());
        } else {
            setup.positions.push_back(std::uint32_t(i));
        }
    }
    // A definite-height layout may have fitted children to the box: the walk takes those fitted copies.
    std::optional<ContainerLayout> definite;
    if (!is_auto_like(c.height) && !(is_indefinite_height(f.avail_h) && !has_fixed_height(c.height))) {
        definite = c.layout_cached(f.avail_w, f.avail_h);
    }
    setup.working.reserve(setup.positions.size());
    for (const std::uint32_t p : setup.positions) {
        FlowablePtr copy;
        if (definite && definite->child_sizes[p]) {
            copy = c.children[p]->scaled_to_fit(definite->child_sizes[p]->width, definite->child_sizes[p]->height);
        }
        if (copy) {
            setup.working.push_back(copy.get());
            setup.fitted.push_back(std::move(copy));
        } else {
            setup.working.push_back(c.children[p].get());
        }
    }
    std::size_t non_markers = 0;
    for (const Flowable* w : setup.working) {
        if (!w->is_running_element_marker() && ++non_markers == 2) break;
    }
    setup.tolerance_allowed = non_markers >= 2 || c.starts_at_sibling_break;
    return setup;
}

// The footnote growth a child's own footnotes cause on top of the fragment's, and the combined list.
[[gnu::noinline]] Pt footnote_growth(const FootnoteList& fragment, const FootnoteList& own, Pt width,
                                     FootnoteList& combined) {
    combined = fragment;
    combined.insert(combined.end(), own.begin(), own.end());
    return footnote_measure(combined, width) - footnote_measure(fragment, width);
}

// Avoid backtracking: when the boundary in front of a child that does not fit says avoid, the children after the
// last boundary that allows a break move on with it, provided the group fits a whole fragment. True when they
// were moved (to the front of out.rest_children).
[[gnu::noinline]] bool move_avoid_group(WalkOutcome& out, const Flowable& child, const SplitFrame& f) {
    std::size_t k = 0;
    for (std::size_t j = out.placed.size() - 1; j >= 1; --j) {
        if (!is_avoid_between(out.placed[j - 1]->break_properties().break_after) &&
            !is_avoid_between(out.placed[j]->break_properties().break_before)) {
            k = j;
            break;
        }
    }
    std::vector<const Flowable*> group;
    for (std::size_t j = k; j < out.placed.size(); ++j) group.push_back(out.placed[j].get());
    group.push_back(&child);
    if (group_height(group, f.content_width, f.content_height) > f.content_height) return false;
    std::vector<FlowablePtr> moved;
    for (std::size_t j = k; j < out.placed.size(); ++j) moved.push_back(std::move(out.placed[j]));
    out.placed.resize(k);
    out.rest_children = std::move(moved);
    return true;
}

// The child walk. Returns absent when the container has no in-flow child (the split refuses).
[[gnu::noinline]] std::optional<WalkOutcome> walk_children(const ContainerFlowable& c, const SplitFrame& f) {
    WalkOutcome out;
    const bool clone_mode = c.decorate_each_fragment;
    const Pt cw = f.content_width;
    if (f.debug) debug_enter(c.children.size(), f);
    const WalkSetup setup = prepare_walk(c, f, out);
    const std::vector<const Flowable*>& working = setup.working;
    if (working.empty()) {
        debug_rejected(f.debug, 0, 0);
        return std::nullopt;
    }
    const std::optional<EdgeTrim>& first_child_margin = setup.first_child_margin;
    const bool tolerance_allowed = setup.tolerance_allowed;
    const std::vector<std::uint32_t>& positions = setup.positions;

    Pt remaining = f.content_height;
    FootnoteList fragment_footnotes;
    // The bottom margin of the last placed child, while the next child's top margin collapses with it as the
    // layout collapses them (both answer box extents and no clearance comes between).
    std::optional<Pt> previous_bottom;
    for (std::size_t i = 0; i < working.size(); ++i) {
        // The child is measured and split where it stands and cloned only when it is placed or handed on whole:
        // a clone per nesting level would copy the whole subtree at every level of a deep chain.
        const Flowable* child = working[i];
        const OptionalPtPair extents = child->box_extents(cw);
        Pt collapsed_top =
            first_child_margin && first_child_margin->index == positions[i] ? first_child_margin->margin : Pt{};
        if (previous_bottom && extents && child->clear_side() > 2) {
            collapsed_top = margin_overlap(*previous_bottom, extents->first);
        }
        const Pt child_avail_h = remaining + collapsed_top;
        const BreakProperties bp = child->break_properties();
        std::optional<BreakProperties> prev;
        if (!out.placed.empty()) {
            prev = out.placed.back()->break_properties();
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
                out.rest_children.push_back(child->clone_box());
                carry_later(out.rest_children, working, i);
                return out;
            }
        }
        const Size wrapped = child->wrap(cw, child_avail_h);
        const Pt child_height = wrapped.height - collapsed_top;
        const FootnoteList own = child->footnotes();
        FootnoteList combined;
        const Pt growth = own.empty() ? Pt{} : footnote_growth(fragment_footnotes, own, cw, combined);
        const Pt needed = child_height + growth;
        const bool fits = needed <= remaining;

        auto stop_before_child = [&] {
            out.starts_at_sibling_break = true;
            out.rest_keeps_top_edge = clone_mode;
            out.rest_children.push_back(child->clone_box());
            carry_later(out.rest_children, working, i);
        };

        bool skip_keep_rules = false;
        if (!own.empty() && !fits) {
            // First try the child cut in front of the line that calls a footnote: when its first part fits with
            // its own footnotes, it is placed and the rest goes on to the next fragment.
            if (SplitResult cut = child->without_footnotes(cw); cut && cut->fits && cut->rest) {
                const Pt first_height = cut->fits->wrap(cw, child_avail_h).height - collapsed_top;
                const FootnoteList first_own = cut->fits->footnotes();
                FootnoteList first_combined;
                const Pt first_growth =
                    first_own.empty() ? Pt{} : footnote_growth(fragment_footnotes, first_own, cw, first_combined);
                if (first_height + first_growth <= remaining) {
                    out.placed.push_back(std::move(cut->fits));
                    out.starts_at_sibling_break = false;
                    out.rest_keeps_top_edge = clone_mode;
                    out.rest_children.push_back(std::move(cut->rest));
                    carry_later(out.rest_children, working, i);
                    return out;
                }
            }
            // No cut, or its first part does not fit either: the child is moved or kept whole.
            const Pt whole = child->wrap(cw, f.content_height).height + footnote_measure(own, cw);
            if (out.placed.empty()) {
                skip_keep_rules = true;
            } else if (whole <= f.content_height || own.front().policy != FootnotePolicy::Line) {
                stop_before_child();
                return out;
            }
        }
        if (!skip_keep_rules) {
            const bool avoid_boundary =
                is_avoid_between(bp.break_before) || (prev && is_avoid_between(prev->break_after));
            if (!fits && child->is_monolithic() && wrapped.height <= f.content_height && !avoid_boundary) {
                stop_before_child();
                return out;
            }
            if (!fits && !out.placed.empty() && avoid_boundary) {
                if (move_avoid_group(out, *child, f)) {
                    stop_before_child();
                    return out;
                }
            }
        }
        bool all_captions = true;
        for (const FlowablePtr& p : out.placed) {
            if (!p->is_caption()) {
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
        SplitResult parts;
        if (offer_split) parts = child->split(cw, child_avail_h);
        if (f.debug) {
            debug_child(i, child->type_name(), bp.page, remaining, collapsed_top, wrapped, child->is_monolithic(),
                        parts.has_value());
        }
        if (parts) {
            out.placed.push_back(std::move(parts->fits));
            out.starts_at_sibling_break = false;
            out.rest_keeps_top_edge = clone_mode || parts->rest->has_column_cursor();
            out.rest_children.push_back(std::move(parts->rest));
            carry_later(out.rest_children, working, i);
            return out;
        }
        if (fits || tolerant) {
            out.placed.push_back(child->clone_box());
            remaining = pt_max(Pt{}, remaining - needed);
            previous_bottom = extents ? std::optional<Pt>(extents->second) : std::nullopt;
            if (!own.empty()) fragment_footnotes = std::move(combined);
            out.placed_fixed_fit = out.placed_fixed_fit || tolerant;
            if (is_forced_break(bp.break_after)) {
                out.break_kind = forced_break_page_side(bp.break_after);
                if (i + 1 < working.size()) {
                    const BreakCode next_before = working[i + 1]->break_properties().break_before;
                    if (is_forced_break(next_before)) out.break_kind = next_before;
                }
                out.starts_at_sibling_break = true;
                out.rest_keeps_top_edge = clone_mode;
                carry_later(out.rest_children, working, i);
                return out;
            }
            continue;
        }
        // A child whose box fits and only its bottom margin does not stays here, with the break after it: a
        // margin that adjoins a break is truncated. The first fragment then takes exactly the frame's height
        // (placed_fixed_fit), so the margin does not push it past the frame. Not across an avoid rule. The last
        // child only when its margin collapses through this box's bottom edge: then nothing is left for a rest,
        // the split refuses, and the parent, which sees the same margin as this box's own, truncates it there.
        const bool last = i + 1 == working.size();
        const bool margin_leaves_box = !clone_mode && f.box.border[kBottom] == Pt{} &&
                                       f.box.padding[kBottom] == Pt{} && is_auto_like(c.height);
        const bool boundary_ok =
            last ? margin_leaves_box : !is_avoid_between(working[i + 1]->break_properties().break_before);
        if (!parts && boundary_ok && !is_avoid_between(bp.break_after)) {
            if (extents && extents->second > Pt{} && needed - extents->second <= remaining) {
                out.placed.push_back(child->clone_box());
                out.placed_fixed_fit = true;
                out.starts_at_sibling_break = true;
                out.rest_keeps_top_edge = clone_mode;
                carry_later(out.rest_children, working, i);
                return out;
            }
        }
        stop_before_child();
        return out;
    }
    return out;
}

// The whole-box cut of a fixed-height box, or absent when it does not apply (the walk then decides).
[[gnu::noinline]] SplitResult whole_box_split(const ContainerFlowable& c, Pt avail_w, Pt avail_h) {
    const ContainerLayout l = c.layout_cached(avail_w, kIndefiniteHeight);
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

    std::unique_ptr<ContainerFlowable> first = c.boxed_clone_with_fresh_cache();
    std::unique_ptr<ContainerFlowable> rest = c.boxed_copy(false);
    rest->layout_cache = std::make_shared<ContainerLayoutCache>();
    for (ContainerFlowable* frag : {first.get(), rest.get()}) {
        frag->min_height = CssLength::Auto{};
        frag->max_height = CssLength::Auto{};
        frag->aspect_ratio.reset();
        frag->min_outer_height.reset();
        frag->own_break_properties.break_before = BreakCode::Auto;
    }
    first->height = CssLength::absolute(first_h);
    rest->height = CssLength::absolute(rest_h);
    first->own_break_properties.break_after = BreakCode::Auto;
    clear_bottom_cut_edge(*first);
    clear_top_cut_edge(*rest, true);
    if (!c.decorate_each_fragment) {
        FragmentGeometry g = c.fragment_geometry
                                 ? *c.fragment_geometry
                                 : FragmentGeometry{c.border_radius, Pt{}, l.border_box_height, l.border, l.padding};
        first->fragment_geometry = g;
        g.offset = g.offset + (l.border[0] + l.padding[0]) + w;
        rest->fragment_geometry = g;
    }
    return SplitParts{std::move(first), std::move(rest)};
}

// The two fragments from the walk's outcome, or absent when one of them would be empty.
[[gnu::noinline]] SplitResult assemble_fragments(const ContainerFlowable& c, const SplitFrame& f, WalkOutcome& w) {
    const Pt avail_w = f.avail_w;
    const Pt avail_h = f.avail_h;
    if (w.placed.empty() || w.rest_children.empty()) {
        debug_rejected(f.debug, w.placed.size(), w.rest_children.size());
        return std::nullopt;
    }

    const bool clone_mode = c.decorate_each_fragment;
    const Pt consumed = c.box_sizing == 1 ? pt_max(Pt{}, avail_h - f.box.margin[0]) : f.content_height;
    std::unique_ptr<ContainerFlowable> first = c.boxed_copy(false);
    std::unique_ptr<ContainerFlowable> rest = c.boxed_copy(false);
    first->layout_cache = std::make_shared<ContainerLayoutCache>();
    rest->layout_cache = std::make_shared<ContainerLayoutCache>();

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
        geometry = c.fragment_geometry ? *c.fragment_geometry
                                     : build_fragment_geometry(c, avail_w, avail_h, f.box.border, f.box.padding);
    }

    // Bottom-anchored boxes whose containing block is this box move to its last fragment.
    if (c.absolute_containing_block) {
        std::vector<FlowablePtr> kept;
        kept.reserve(w.placed.size());
        for (FlowablePtr& child : w.placed) {
            BottomAnchoredExtraction part = child->extract_bottom_anchored();
            if (part.flowable) kept.push_back(std::move(part.flowable));
            for (FlowablePtr& anchored : part.anchored) w.rest_children.push_back(std::move(anchored));
        }
        w.placed = std::move(kept);
    }
    for (FlowablePtr& held : w.held_back) {
        if (held->is_fixed_position()) {
            w.placed.push_back(held->clone_box());
            w.rest_children.push_back(std::move(held));
        } else if (held->is_bottom_anchored()) {
            w.rest_children.push_back(std::move(held));
        } else {
            w.placed.push_back(std::move(held));
        }
    }

    first->children = std::move(w.placed);
    rest->children = std::move(w.rest_children);
    first->min_outer_height = avail_h;
    rest->min_outer_height.reset();
    first->own_break_properties.break_before = BreakCode::Auto;
    first->own_break_properties.break_after = BreakCode::Auto;
    rest->own_break_properties.break_before = w.break_kind;
    if (!clone_mode) {
        clear_bottom_cut_edge(*first);
        clear_top_cut_edge(*rest, !w.rest_keeps_top_edge);
    } else if (!w.rest_keeps_top_edge) {
        rest->padding[kTop] = CssLength::absolute(Pt{});
    }
    rest->starts_at_sibling_break = w.starts_at_sibling_break;
    first->fragment_geometry = geometry;
    rest->fragment_geometry = geometry;

    if (geometry) {
        const Pt y0 = geometry->offset;
        const Pt b = rest->layout_for_split(avail_w, avail_h).border_box_height;
        const Pt d = pt_max(Pt{}, avail_h - f.box.margin[0]);
        first->fragment_geometry->offset = y0;
        rest->fragment_geometry->offset = y0 + d;
        first->fragment_geometry->full_height = (y0 + d) + b;
        rest->fragment_geometry->full_height = (y0 + d) + b;
    }

    if (f.debug) debug_return(*first, *rest, avail_w, avail_h);
    return SplitParts{std::move(first), std::move(rest)};
}

}  // namespace

void clear_top_cut_edge(ContainerFlowable& c, bool padding_too) {
    const CssLength zero = CssLength::absolute(Pt{});
    c.margin[kTop] = zero;
    c.border_width[kTop] = zero;
    if (padding_too) c.padding[kTop] = zero;
    for (const std::size_t i : kTopRadii) c.border_radius[i] = zero;
}

void clear_bottom_cut_edge(ContainerFlowable& c) {
    const CssLength zero = CssLength::absolute(Pt{});
    c.margin[kBottom] = zero;
    c.border_width[kBottom] = zero;
    c.padding[kBottom] = zero;
    for (const std::size_t i : kBottomRadii) c.border_radius[i] = zero;
}

SplitResult ContainerFlowable::split(Pt avail_w, Pt avail_h) const {
    // A box whose overflow is not visible splits like any other: each fragment clips its own part. Refusing
    // would push everything below the first frame of a tall overflow: hidden wrapper out of the document.
    if (has_fixed_height(height)) {
        if (SplitResult whole = whole_box_split(*this, avail_w, avail_h)) return whole;
    }
    SplitFrame f;
    f.avail_w = avail_w;
    f.avail_h = avail_h;
    f.box = resolve_box(avail_w);
    f.content_width = f.box.content_width;
    f.content_height = avail_h - f.box.margin[0] - f.box.border[0] - f.box.padding[0];
    if (decorate_each_fragment) {
        f.content_height = f.content_height - f.box.margin[2] - f.box.border[2] - f.box.padding[2];
    }
    if (f.content_height <= Pt{}) return std::nullopt;
    f.debug = std::getenv("QUIREWELL_SPLIT_DEBUG") != nullptr;

    std::optional<WalkOutcome> walked = walk_children(*this, f);
    if (!walked) return std::nullopt;
    return assemble_fragments(*this, f, *walked);
}

}  // namespace quirewell::flowable
