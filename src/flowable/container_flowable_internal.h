#pragma once

// What the container's own source files share beyond its header.

#include <array>
#include <cstdint>
#include <optional>

#include "flowable/container_flowable.h"

namespace quirewell::flowable {

// The outer size of `c` laid out at (avail_w, avail_h), taken from `known` (a measuring layout of `c`) without
// copying its per-child records: exactly the size of c.relayout_height(known, avail_w, avail_h), and absent
// when that is absent.
std::optional<Size> relayout_size(const ContainerFlowable& c, const ContainerLayout& known, Pt avail_w, Pt avail_h);

// Whether `c` is the box a replaced element's own width, height, limits and decorations were moved onto (an
// image with `max-width: 100%` or `border-radius`): its one child is the picture sized to follow it.
bool holds_replaced_element(const ContainerFlowable& c);

// relayout_size and relayout_keeps in one pass: the size, and whether the layout at that height is `known` but
// for its height key. Absent when relayout_size is.
struct RelayoutCheck {
    Size size;
    bool keeps = false;
};
std::optional<RelayoutCheck> relayout_check(const ContainerFlowable& c, const ContainerLayout& known, Pt avail_w,
                                            Pt avail_h);

// Whether the resolved box of `c` depends on nothing but its own lengths, flags and font sizes: none of its
// children is in flow (no child margin collapses through its edges), its width does not come from its content
// and it has no aspect ratio (which would bring its height in).
bool resolves_without_children(const ContainerFlowable& c);
// The part of resolves_without_children that reads the box alone (its width and aspect ratio), for a caller that
// knows already that none of its children is in flow: asking each of them again would pass every float still
// ahead of a long box of floats on each page.
bool resolves_without_children_given_none_in_flow(const ContainerFlowable& c);

// Whether a cut leaves the box lengths of `c` as they are: its top and bottom margins, borders and paddings are
// zero and it keeps no own side margins, so clearing a cut edge changes none of them.
bool cut_edges_already_clear(const ContainerFlowable& c);

// Whether c.relayout_height(known, avail_w, avail_h) would be `known` itself but for its height key (an
// auto-height box whose children get the same room and whose heights do not depend on the available height): a
// draw at the box's own height then reads `known` instead of a copy of it.
bool relayout_keeps(const ContainerFlowable& c, const ContainerLayout& known, Pt avail_w, Pt avail_h);

// The layout the draw of `c` at (avail_w, avail_h) reads: c.layout_cached_shared(avail_w, avail_h), or the
// cache's entry itself where relayout_keeps says the layout at this height differs from it in its key alone.
std::shared_ptr<const ContainerLayout> layout_for_draw(const ContainerFlowable& c, Pt avail_w, Pt avail_h);

// How many children at the front of a box keep their layouts in their caches. A child after them gives up its
// layout once its size is recorded, and again once it is drawn: the page being filled takes its children from
// the front, and by the time a later page places a child the walk's records carry what pagination needs, so
// keeping one layout per child would hold hundreds of bytes per sibling for the whole of pagination (and for the
// whole of a drawing recorded at once, a row taller than a page holding thousands of tables). A released child is
// laid out again when it is placed, once.
inline constexpr std::size_t kKeptChildLayouts = 256;
// Floats reaching below an in-flow child are looked for this many block levels inside it.
inline constexpr int kEscapingFloatDepth = 4;

// Releases the cached layout and resolved box of `child` when it is a container (inside any metadata wrappers).
// A cache left with nothing to answer goes too (with ReleasedAnswers::Too the whole cache goes, its intrinsic
// answers with it), and so do the caches of a box's one paragraph: a long run of short paragraphs measured
// through their parent would hold them all until each is drawn.
enum class ReleasedAnswers : std::uint8_t { Kept, Too };
void release_child_layout(const Flowable& child, ReleasedAnswers answers = ReleasedAnswers::Kept);

// How many footnote entries one child holds: a box (also inside metadata wrappers) answers from its tally,
// anything else by collecting its entries.
std::uint64_t child_footnote_count(const Flowable& child);

// The split's measure of `rest`, a fragment of a box that holds nothing in flow, when its children are the box's
// children from `from` on, every one a float moved whole to the rest, and everything before them ended at or
// above `top`, the frame position of the first of them. Their places are then the box's, moved up by `top`, so
// the measuring layout comes from `parent` (the box's at this size) without placing every float still ahead
// again: the records are shared and the lowest bottom moves by `top`. Stores the layout in the rest's cache and
// returns what layout_for_split returns; absent (nothing stored) where that would not be the child walk's answer.
std::optional<Pt> lay_out_moved_floats(const ContainerFlowable& rest, const ContainerLayout& parent, std::size_t from,
                                       Pt top, Pt avail_w, Pt avail_h);

// Whether a held-back child goes where it stands in the flow when its box is cut: a float, or an absolute box at
// its static position (the others keep their place at the end of the first fragment, or their own rule for fixed
// and bottom-anchored boxes).
bool flows_with_siblings(const Flowable& child);

// A request of a measure cut short (bounded_measure.h) for `c`, taken: absent when none is open for it, else its
// stop (absent: the box's own room).
std::optional<std::optional<Pt>> take_bounded_request(const ContainerFlowable& c);

// The state of a walk that may stop early (ContainerFlowable::layout_walk): it stops once the box's outer height
// from the children walked so far exceeds `limit` by more than the children still to come may take back, by
// itself when `may_stop` (a rest that meets a width it keeps no layout for), or because a child answered cut short.
// `cut` tells that it stopped so; `failed` that a child answered cut short but the box could not stop there (the
// walk is then of no use: the caller walks again).
// What negative margins may take back from a box's flow: `milli` thousandths of a point, and `ppm` millionths of the
// width the box's children are laid out in (percentages and calc() with a percentage, resolved against it).
struct Pull {
    std::uint64_t milli = 0;
    std::uint64_t ppm = 0;
};

struct ShortWalk {
    Pt limit;
    Pt content_width;  // the width the box's children are laid out in (set by the walk)
    bool may_stop = false;
    bool child_cut = false;
    bool cut = false;
    bool failed = false;
    // The figures of the box's first `counted` children (all in flow: it is of plain flow), counted as the walk
    // asks for them: the negative margins of their subtrees (child_pull) and the places between two of them that
    // fall on a forced break.
    std::size_t counted = 0;
    Pull pull_counted;
    std::uint32_t breaks_counted = 0;
    // How much the box `c`'s children after its first `entered` ones may take back from its outer height at
    // `avail_h`: their negative margins less the pages their forced breaks add, at least 0 (0 for a box not of
    // plain flow, which never stops). With `work_out` false, 0 too while it is not known yet whether the box is
    // of plain flow: only where a lower answer costs no more than a walk that cannot stop.
    Pt held_back(const ContainerFlowable& c, std::size_t entered, Pt avail_h, bool work_out = true);
    // Whether `child` may answer cut short: a rest fragment of a block container (in metadata wrappers or not),
    // or a block container of several children not cut yet that paints no background colour or border.
    static bool asks(const Flowable& child);
    // child.wrap(cw, child_h), asking the child's block container for an answer cut short above `stop`.
    Size wrap_child(const Flowable& child, Pt cw, Pt child_h, Pt stop);
    // After a child: whether the walk stops here, its first `entered` children giving the outer height `lower`
    // at `avail_h` (a lower bound of the whole box's once what is ahead is taken back) and the layout `so_far`
    // their records.
    bool stop_here(const ContainerFlowable& c, Pt lower, std::size_t entered, Pt avail_h,
                   const ContainerLayout& so_far);
};

// What the forced breaks counted while measuring add to an auto height at `avail_h` (a page each, and a little).
Pt forced_break_extra(std::uint32_t count, Pt avail_h);

// The negative margins of `child`'s subtree (its own included) that may take height back from its parent's flow,
// for a child of a box of plain flow (its millionths of the parent's content width).
Pull child_pull(const Flowable& child);

// What a rest cut from `c` (a box of plain flow) holds of it, set by set_plain_flow_left: `c` cut with its first
// `placed_whole` in-flow children placed whole and its rest starting at in-flow child `rest_from` (`children`: its
// in-flow children in order). What the children placed take with them is no longer ahead.
struct PlainFlowLeft {
    std::uint32_t pull = 0;
    std::uint32_t pull_ppm = 0;
    std::optional<std::uint32_t> breaks;
};
PlainFlowLeft plain_flow_left(const ContainerFlowable& c, const ChildList& children, std::size_t placed_whole,
                              std::size_t rest_from);
// The child `cut` was cut and `piece`, its rest, goes on in the rest: what the child's first part took with it is
// no longer ahead either (the rest holds the piece's figure, not the child's).
void take_cut_child_pull(PlainFlowLeft& left, const Flowable& cut, const Flowable& piece);
void set_plain_flow_left(ContainerFlowable& rest, const PlainFlowLeft& left);

// Whether every child of `c` is in flow and no box in its subtree has a margin that can come out negative, so
// that no child after the ones a walk passed can make the box shorter (memoised in c's layout cache).
bool plain_flow(const ContainerFlowable& c);

}  // namespace quirewell::flowable
