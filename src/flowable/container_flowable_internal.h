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
// from the children walked so far exceeds `limit`, by itself when `may_stop` (a rest that meets a width it keeps
// no layout for), or because a child answered cut short. `cut` tells that it stopped so; `failed` that a child
// answered cut short but the box could not stop there (the walk is then of no use: the caller walks again).
struct ShortWalk {
    Pt limit;
    bool may_stop = false;
    bool child_cut = false;
    bool cut = false;
    bool failed = false;
    // Whether `child` may answer cut short: a rest fragment of a block container (in metadata wrappers or not).
    // Only a rest keeps the layouts at other widths whose lack calls for a short answer, and only a rest holds one.
    static bool asks(const Flowable& child);
    // child.wrap(cw, child_h), asking the child's block container for an answer cut short above `stop`.
    Size wrap_child(const Flowable& child, Pt cw, Pt child_h, Pt stop);
    // After a child: whether the walk stops here, its children so far giving the outer height `lower` (a lower
    // bound of the whole box's) and the layout `so_far` their records.
    bool stop_here(const ContainerFlowable& c, Pt lower, const ContainerLayout& so_far);
};

// Whether every child of `c` is in flow and no box in its subtree has a margin that can come out negative, so
// that no child after the ones a walk passed can make the box shorter (memoised in c's layout cache).
bool plain_flow(const ContainerFlowable& c);

}  // namespace quirewell::flowable
