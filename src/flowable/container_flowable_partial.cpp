// The measure of a block container cut short at the page's foot (bounded_measure.h): the request a caller opens
// for one wrap, the walk's stop rule, and what makes a box qualify.

#include "flowable/bounded_measure.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "flowable/container_flowable.h"
#include "flowable/container_flowable_internal.h"
#include "flowable/css_line_box.h"
#include "flowable/css_pixel_height_flowable.h"
#include "flowable/image_flowable.h"
#include "flowable/inline_block_layout_flowable.h"
#include "flowable/kind_cast.h"
#include "flowable/list_item_flowable.h"
#include "flowable/meta_flowable.h"
#include "flowable/positioned_flowable.h"
#include "flowable/spacer.h"
#include "flowable/svg_flowable.h"
#include "flowable/table_flowable.h"

namespace quirewell::flowable {

using core::pt_from_milli;
using core::pt_max;
using core::pt_to_milli;

namespace {

// The open request on this thread: the container whose next wrap may answer cut short (null once that wrap took
// it), its stop, and whether the answer was cut short.
struct BoundedRequest {
    const ContainerFlowable* target = nullptr;
    std::optional<Pt> stop;
    bool answered = false;
};
thread_local BoundedRequest t_bounded_request;

// What `f` holds inside any metadata wrappers (a tag, a link, an anchor: they add nothing to its size).
const Flowable& inside_metadata(const Flowable& f) {
    const Flowable* inner = &f;
    while (const auto* meta = kind_cast<MetaFlowable>(inner)) inner = &meta->child();
    return *inner;
}

// The block container `f` is, inside any metadata wrappers; null for anything else.
const ContainerFlowable* block_container_of(const Flowable& f) {
    return kind_cast<ContainerFlowable>(&inside_metadata(f));
}

// Sums at or above this many thousandths of a point (about 4.3 million points), or millionths of a width (4,295
// widths), are not kept: such a box is measured in full.
constexpr std::uint64_t kMaxPull = std::numeric_limits<std::uint32_t>::max();

// The most millionths of the width a percentage coefficient of `fraction` (0.5 for 50%) takes back, rounded up with
// one to spare for the float's rounding; absent past kMaxPull or for a coefficient that is not a number.
std::optional<std::uint64_t> ppm_of(float fraction) {
    const double taken = -double(fraction);
    if (!(taken > 0.0)) return taken <= 0.0 ? std::optional<std::uint64_t>(0) : std::nullopt;
    const double ppm = std::ceil(taken * 1e6) + 1.0;
    if (!(ppm < double(kMaxPull))) return std::nullopt;
    return std::uint64_t(ppm);
}

// How far below 0 a vertical margin of this length of `box` can come out: a fixed part and, for a percentage or a
// calc() with one, a part that grows with the containing width (its product is rounded to a thousandth of a point,
// which the fixed part takes in). Absent when not known without resolving (other kinds of length).
std::optional<Pull> negative_part(const CssLength& length, const ContainerFlowable& box) {
    if (length.is<CssLength::Auto>()) return Pull{};  // a block's auto vertical margins are 0
    if (const auto* v = length.get_if<CssLength::Percent>()) {
        const std::optional<std::uint64_t> ppm = ppm_of(v->value);
        if (!ppm) return std::nullopt;
        return *ppm == 0 ? Pull{} : Pull{1, *ppm};
    }
    if (const auto* calc = length.get_if<CssLength::Calc>()) {
        const std::optional<std::uint64_t> ppm = ppm_of(calc->value.percent);
        if (!ppm) return std::nullopt;
        // The sum without its percentage: the same at every width.
        const Pt fixed = core::resolve_calc_length(calc->value, Pt{}, box.font_size, box.root_font_size);
        const std::uint64_t fixed_part = fixed >= Pt{} ? 0 : std::uint64_t(-pt_to_milli(fixed));
        if (*ppm == 0) return Pull{fixed_part, 0};
        return Pull{fixed_part + 1, *ppm};
    }
    if (!length.is<CssLength::Absolute>() && !length.is<CssLength::Em>() && !length.is<CssLength::Rem>()) {
        return std::nullopt;
    }
    // The value the box resolves at any width: these lengths do not read the reference.
    const Pt value = core::resolve_length(length, Pt{}, box.font_size, box.root_font_size);
    if (value >= Pt{}) return Pull{};
    return Pull{std::uint64_t(-pt_to_milli(value)), 0};
}

// Whether a horizontal margin of this length comes out at 0 or more at every containing width.
bool never_negative(const CssLength& length, const ContainerFlowable& box) {
    const std::optional<Pull> part = negative_part(length, box);
    return part && part->milli == 0 && part->ppm == 0;
}

// Whether `box`'s content width is at most its containing block's at every width: an auto width, no minimum
// width above 0 and side margins of at least 0. The percentages inside it, resolved against its content width,
// then take back no more than they would against its parent's.
bool within_parent_width(const ContainerFlowable& box) {
    if (!is_auto_like(box.width)) return false;
    if (!is_auto_like(box.min_width)) {
        const auto* min = box.min_width.get_if<CssLength::Absolute>();
        if (min == nullptr || min->value > Pt{}) return false;
    }
    return never_negative(std::as_const(box.margin)[1], box) && never_negative(std::as_const(box.margin)[3], box);
}

// The most a block container's own vertical margins can take back, or absent when not known at every width.
std::optional<Pull> own_pull(const ContainerFlowable& box) {
    const std::optional<Pull> top = negative_part(std::as_const(box.margin)[0], box);
    if (!top) return std::nullopt;
    const std::optional<Pull> bottom = negative_part(std::as_const(box.margin)[2], box);
    if (!bottom) return std::nullopt;
    return Pull{top->milli + bottom->milli, top->ppm + bottom->ppm};
}

// The pull a box of plain flow keeps for its children's subtrees.
Pull kept_pull(const ContainerFlowable& box) {
    return Pull{box.layout_cache->plain_pull(), box.layout_cache->plain_pull_ppm()};
}

// Whether either part of `pull` reaches kMaxPull.
bool too_much(const Pull& pull) { return pull.milli >= kMaxPull || pull.ppm >= kMaxPull; }

// Whether `f` is a box whose height in its parent's flow is its own, never below 0, with no margin that collapses
// with its neighbours' (it answers no box extents): a table (its margins are its wrapper's), an image or an SVG
// drawing (replaced boxes, whose size is settled before layout).
bool sealed_in_flow(const Flowable& f) {
    return kind_cast<TableFlowable>(&f) != nullptr || kind_cast<ImageFlowable>(&f) != nullptr ||
           kind_cast<SvgFlowable>(&f) != nullptr;
}

// Whether `f` is a run of lines (the line box of a paragraph, or an inline formatting context of mixed inline
// content): its height is its lines', never below 0, and it has no margins of its own.
bool holds_lines(const Flowable& f) {
    return kind_cast<CssLineBoxFlowable>(&f) != nullptr || kind_cast<InlineBlockLayoutFlowable>(&f) != nullptr;
}

// Half a CSS pixel in thousandths of a point: the most a height rounded to whole pixels loses.
constexpr std::uint64_t kHalfPixelMilli = 375;

// What `f` holds inside metadata wrappers, relative positioning (which moves the drawing only) and wrappers that
// round its height to whole CSS pixels (list conversion puts every item of a list in one); `rounding` grows by
// what each of the latter may take off.
const Flowable& inside_wrappers(const Flowable& f, std::uint64_t& rounding) {
    const Flowable* inner = &f;
    for (;;) {
        if (const auto* meta = kind_cast<MetaFlowable>(inner)) {
            inner = &meta->child();
        } else if (const auto* shifted = kind_cast<RelativePositionedFlowable>(inner)) {
            inner = &shifted->child();
        } else if (const auto* grid = kind_cast<CssPixelHeightFlowable>(inner)) {
            inner = &grid->child();
            rounding += kHalfPixelMilli;
        } else {
            return *inner;
        }
    }
}

// The block container whose margins and subtree stand for in-flow child `wrapped` of a box of plain flow: the
// container itself (inside wrappers), or a list item's block body. Null with `leaf` set for a child that takes
// nothing back but its wrappers' rounding (a line box, a sealed box, a list item whose body holds lines); null
// otherwise for a kind the walk cannot bound. `rounding` grows by what the wrappers may take off.
const ContainerFlowable* standing_box(const Flowable& wrapped, bool& leaf, std::uint64_t& rounding) {
    leaf = false;
    const Flowable& child = inside_wrappers(wrapped, rounding);
    if (holds_lines(child) || sealed_in_flow(child)) {
        leaf = true;
        return nullptr;
    }
    if (const ContainerFlowable* inner = block_container_of(child)) return inner;
    const auto* item = kind_cast<ListItemFlowable>(&child);
    if (item == nullptr) return nullptr;
    if (item->body_on_demand()) {  // a body built on demand holds lines only
        leaf = true;
        return nullptr;
    }
    const Flowable& body = inside_wrappers(item->body(), rounding);
    if (holds_lines(body) || kind_cast<Spacer>(&body) != nullptr) {
        leaf = true;
        return nullptr;
    }
    return kind_cast<ContainerFlowable>(&body);
}

// The subtree test of plain_flow, one box at a time (no recursion: boxes nest as deep as the parser allows), and
// the sum of the negative margins below `root`; absent when the box is not of plain flow.
// Block containers (in metadata wrappers) and runs of lines pass: a line box's height is its lines'.
// So do sealed boxes (tables, images, SVG drawings), and list items whose body passes as a block container would:
// an item's margins through its edges are its body's, and its height is at least its body's. Any other kind in
// flow fails, as its height may take in a margin of its own; so does a margin that is not known to resolve at or
// above its fixed part less a share of the width (anything but lengths, percentages and calc()). Below the root's
// own children, out-of-flow boxes take no room in their parent's flow (clearance past a float only moves what
// follows down).
// Why the sum bounds what children still to come can take back: a box's flow adds each child's outer height
// less the overlap of adjoining margins, which between margins of at least 0 is at most the margin counted
// already; what a child adds falls below 0 only by its own negative margins and what its own children take back
// (an auto height is its flow's, not held at 0), so by no more than the negative margins of its subtree.
// A negative margin in percent or calc() counts against the root's content width: it resolves against its own
// box's containing width, which is at most the root's where every box between them keeps within its parent's
// width (within_parent_width); elsewhere the box is not of plain flow.
// The plain-flow answer a box's cache holds (0: not known), without making the cache when it was not made yet: the
// walk below reads it for every box of a subtree that may not have been laid out yet.
std::uint8_t known_plain_flow(const ContainerFlowable& box) {
    const auto* cache = box.layout_cache.made();
    return cache != nullptr ? cache->plain_flow() : 0;
}

std::optional<Pull> subtree_pull(const ContainerFlowable& root) {
    // Each box to walk, and whether its content width is at most the root's.
    std::vector<std::pair<const ContainerFlowable*, bool>> pending{{&root, true}};
    Pull pull;
    while (!pending.empty()) {
        const auto [box_ptr, narrow] = pending.back();
        const ContainerFlowable& box = *box_ptr;
        pending.pop_back();
        for (const FlowablePtr& child : box.children) {
            if (child->is_out_of_flow()) {
                if (&box == &root) return std::nullopt;
                continue;
            }
            bool leaf = false;
            std::uint64_t rounding = 0;
            const ContainerFlowable* inner = standing_box(*child, leaf, rounding);
            pull.milli += rounding;
            if (leaf) {
                if (too_much(pull)) return std::nullopt;
                continue;
            }
            if (inner == nullptr) return std::nullopt;
            const std::optional<Pull> own = own_pull(*inner);
            if (!own || (own->ppm > 0 && !narrow)) return std::nullopt;
            pull.milli += own->milli;
            pull.ppm += own->ppm;
            const bool inner_narrow = narrow && within_parent_width(*inner);
            // A box known to be plain answers for its subtree (its own children in flow too, which is more).
            if (known_plain_flow(*inner) == 1) {
                const Pull below = kept_pull(*inner);
                if (below.ppm > 0 && !inner_narrow) return std::nullopt;
                pull.milli += below.milli;
                pull.ppm += below.ppm;
            } else {
                pending.emplace_back(inner, inner_narrow);
            }
            if (too_much(pull)) return std::nullopt;
        }
    }
    return pull;
}

// Whether the place between in-flow children with break properties `before` and `after` falls on a forced break
// (where the walk counts a forced-break event).
bool breaks_between(const BreakProperties& before, const BreakProperties& after) {
    return is_forced_break(before.break_after) || is_forced_break(after.break_before) ||
           !same_named_page(before, after);
}

// flow_breaks of a box of plain flow (every child in flow), counted once and kept.
std::uint32_t flow_breaks_of(const ContainerFlowable& c) {
    if (const std::optional<std::uint32_t> known = c.layout_cache->flow_breaks()) return *known;
    std::uint32_t count = 0;
    std::optional<BreakProperties> previous;
    for (const FlowablePtr& child : c.children) {
        const BreakProperties bp = child->break_properties();
        if (previous && breaks_between(*previous, bp) && count < std::numeric_limits<std::uint32_t>::max()) ++count;
        previous = bp;
    }
    c.layout_cache->set_flow_breaks(count);
    return count;
}

// The border style codes a fragment may paint against a height cut short (ContainerFlowable::border_style).
constexpr std::uint8_t kBorderStyleSolid = 0;
constexpr std::uint8_t kBorderStyleDouble = 3;

// Whether a box of default rare fields and no outline (what measures_short asks first) paints nothing of its own:
// no background colour and no border. Its fragments then look the same whatever whole height they are given.
bool paints_no_decorations(const ContainerFlowable& c, const ResolvedBox& box) {
    if (c.background_color) return false;
    for (std::size_t side = 0; side < 4; ++side) {
        if (box.border[side] > Pt{}) return false;
    }
    return true;
}

// Whether `c` may answer a wrap at (avail_w, avail_h) cut short: a rest fragment whose height is its flow's (auto,
// no aspect ratio, no line clamp, no minimum above 0, no maximum), that clips nothing, paints nothing whose look
// reads its whole box's height (the fragment geometry of a rest cut from a short layout holds a height cut short
// too), keeps breaks inside allowed (pagination moves a box that avoids them when it is no taller than a page)
// and places no positioned boxes. `own_room`: the stop is the box's own available height, which is definite.
bool measures_short(const ContainerFlowable& c, Pt avail_w, Pt avail_h, bool own_room) {
    if (c.decorate_each_fragment || c.absolute_containing_block) return false;
    if (own_room && is_indefinite_height(avail_h)) return false;
    if (!is_auto_like(c.height) || c.aspect_ratio || !is_auto_like(c.max_height)) return false;
    if (!is_auto_like(c.min_height)) {
        const auto* min = c.min_height.get_if<CssLength::Absolute>();
        if (min == nullptr || min->value > Pt{}) return false;
    }
    if (c.overflow_x != kOverflowVisible || c.overflow_y != kOverflowVisible) return false;
    if (c.outline_visible) return false;
    static const ContainerCold kDefaultCold;
    if (!(c.cold() == kDefaultCold)) return false;
    // A background colour and solid or double borders look the same inside a fragment whatever the whole box's
    // height (square corners, no image, shadow or pattern placed along it): the fragment paints them against
    // the height known so far (FragmentGeometry::open_end). Dotted and dashed sides space their marks along
    // the whole side, and 3D styles join their colours at the corners.
    const ResolvedBox box = c.resolve_box(avail_w);
    // A box not cut yet (no fragment geometry) paints its first fragment against the whole height the split
    // finds: only a box that paints nothing of its own may have that height cut short.
    if (!c.fragment_geometry && !paints_no_decorations(c, box)) return false;
    for (std::size_t side = 0; side < 4; ++side) {
        if (box.border[side] == Pt{}) continue;
        const std::uint8_t style = c.border_style[side];
        if (style != kBorderStyleSolid && style != kBorderStyleDouble) return false;
    }
    const BreakCode inside = c.break_properties().break_inside;
    return inside != BreakCode::Avoid && inside != BreakCode::AvoidPage;
}

// Beyond its room, how far a box must be known to reach before its answer is cut short: the split's tolerance
// for a child that overruns the room, and a little more.
constexpr Pt kShortMargin = core::pt_from_milli(2000);

}  // namespace

BoundedMeasureScope::BoundedMeasureScope(const Flowable& target, std::optional<Pt> stop)
    : previous_target_(t_bounded_request.target),
      previous_stop_(t_bounded_request.stop),
      previous_answered_(t_bounded_request.answered) {
    t_bounded_request = BoundedRequest{block_container_of(target), stop, false};
}

BoundedMeasureScope::~BoundedMeasureScope() {
    t_bounded_request = BoundedRequest{previous_target_, previous_stop_, previous_answered_};
}

bool BoundedMeasureScope::answered_short() const { return t_bounded_request.answered; }

std::optional<std::optional<Pt>> take_bounded_request(const ContainerFlowable& c) {
    if (t_bounded_request.target != &c) return std::nullopt;
    t_bounded_request.target = nullptr;
    return t_bounded_request.stop;
}

bool plain_flow(const ContainerFlowable& c) {
    const std::uint8_t known = c.layout_cache->plain_flow();
    if (known != 0) return known == 1;
    const std::optional<Pull> pull = subtree_pull(c);
    c.layout_cache->set_plain_flow(pull ? 1 : 2, pull ? std::uint32_t(pull->milli) : 0,
                                   pull ? std::uint32_t(pull->ppm) : 0);
    return pull.has_value();
}

Pull child_pull(const Flowable& child) {
    bool leaf = false;
    std::uint64_t rounding = 0;
    const ContainerFlowable* inner = standing_box(child, leaf, rounding);
    if (inner == nullptr) return Pull{leaf ? rounding : kMaxPull, 0};
    // Known for a child of a box of plain flow: its own margins, and its subtree is plain.
    const std::optional<Pull> own = own_pull(*inner);
    if (!own || !plain_flow(*inner)) return Pull{kMaxPull, 0};
    const Pull below = kept_pull(*inner);
    if (below.ppm > 0 && !within_parent_width(*inner)) return Pull{kMaxPull, 0};
    return Pull{rounding + own->milli + below.milli, own->ppm + below.ppm};
}

PlainFlowLeft plain_flow_left(const ContainerFlowable& c, const ChildList& children, std::size_t placed_whole,
                              std::size_t rest_from) {
    PlainFlowLeft left;
    // The children placed whole take what they held with them; a piece of the child cut may hold as much as
    // that child did.
    Pull pull = kept_pull(c);
    const std::size_t whole = std::min(placed_whole, children.size());
    for (std::size_t j = 0; j < whole && (pull.milli > 0 || pull.ppm > 0); ++j) {
        const Pull taken = child_pull(*children[j]);
        pull.milli -= std::min(pull.milli, taken.milli);
        pull.ppm -= std::min(pull.ppm, taken.ppm);
    }
    left.pull = std::uint32_t(pull.milli);
    left.pull_ppm = std::uint32_t(pull.ppm);
    // The rest has none of the places in front of its first child. They are read only between children placed
    // whole (the child cut may be hollow by now); each place after those, up to rest_from, is taken off unread.
    const std::optional<std::uint32_t> breaks = c.layout_cache->flow_breaks();
    if (!breaks) return left;
    std::uint32_t count = *breaks;
    for (std::size_t j = 1; j < whole && count > 0; ++j) {
        if (breaks_between(children[j - 1]->break_properties(), children[j]->break_properties())) --count;
    }
    const std::size_t first_unread = std::max<std::size_t>(whole, 1);
    const std::size_t unread = rest_from >= first_unread ? rest_from - first_unread + 1 : 0;
    count -= std::uint32_t(std::min<std::size_t>(unread, count));
    left.breaks = count;
    return left;
}

void take_cut_child_pull(PlainFlowLeft& left, const Flowable& cut, const Flowable& piece) {
    // Only a piece whose own figure is known already (its split handed it on): working it out would walk what the
    // piece holds on every page of a long child.
    bool leaf = false;
    std::uint64_t rounding = 0;
    const ContainerFlowable* inner = standing_box(piece, leaf, rounding);
    if (inner == nullptr || known_plain_flow(*inner) != 1) return;
    const Pull before = child_pull(cut);
    const Pull after = child_pull(piece);
    if (too_much(before) || too_much(after)) return;
    const std::uint64_t milli = before.milli - std::min(before.milli, after.milli);
    const std::uint64_t ppm = before.ppm - std::min(before.ppm, after.ppm);
    left.pull -= std::uint32_t(std::min<std::uint64_t>(left.pull, milli));
    left.pull_ppm -= std::uint32_t(std::min<std::uint64_t>(left.pull_ppm, ppm));
}

void set_plain_flow_left(ContainerFlowable& rest, const PlainFlowLeft& left) {
    rest.layout_cache->set_plain_flow(1, left.pull, left.pull_ppm);
    if (left.breaks) rest.layout_cache->set_flow_breaks(*left.breaks);
}

Pt ShortWalk::held_back(const ContainerFlowable& c, std::size_t entered, Pt avail_h, bool work_out) {
    if (!work_out && c.layout_cache->plain_flow() == 0) return Pt{};
    if (!plain_flow(c)) return Pt{};
    // Nothing in the box takes anything back (no negative margin anywhere in it): nothing is ahead either, and the
    // children entered need not be counted.
    const Pull total = kept_pull(c);
    if (total.milli == 0 && total.ppm == 0) return Pt{};
    const std::size_t n = std::min(entered, c.children.size());
    for (; counted < n; ++counted) {
        const Flowable& child = *c.children[counted];
        const Pull pull = child_pull(child);
        pull_counted.milli += pull.milli;
        pull_counted.ppm += pull.ppm;
        if (counted > 0 && breaks_between(c.children[counted - 1]->break_properties(), child.break_properties())) {
            ++breaks_counted;
        }
    }
    const std::uint64_t ppm_ahead = total.ppm - std::min(total.ppm, pull_counted.ppm);
    // The part in millionths of the width, at this walk's width, rounded up.
    const std::uint64_t width_milli = std::uint64_t(std::max<std::int64_t>(0, pt_to_milli(content_width)));
    const unsigned __int128 scaled = (static_cast<unsigned __int128>(ppm_ahead) * width_milli + 999'999) / 1'000'000;
    if (scaled >= kMaxPull) return pt_from_milli(std::int64_t(kMaxPull));
    const std::uint64_t milli_ahead = total.milli - std::min(total.milli, pull_counted.milli);
    const std::uint64_t pull_ahead = milli_ahead + std::uint64_t(scaled);
    if (pull_ahead == 0) return Pt{};
    // The places ahead: those after the children entered (the one behind the last of them as well, whose
    // events the walk's height leaves out so far).
    const std::uint32_t breaks = flow_breaks_of(c);
    const std::uint32_t breaks_ahead = breaks - std::min(breaks, breaks_counted);
    const std::int64_t credit = std::max<std::int64_t>(0, pt_to_milli(forced_break_extra(breaks_ahead, avail_h)));
    if (std::uint64_t(credit) >= pull_ahead) return Pt{};
    return pt_from_milli(std::int64_t(pull_ahead - std::uint64_t(credit)));
}

bool ShortWalk::asks(const Flowable& child) {
    const ContainerFlowable* box = block_container_of(child);
    if (box == nullptr) return false;
    if (box->fragment_geometry) return true;
    // A box not cut yet that paints nothing of its own may answer short too (measures_short decides): one of
    // several children, since a box of one child answers what that child does.
    return box->children.size() > 1 && !box->background_color && box->border_width.is_default();
}

Size ShortWalk::wrap_child(const Flowable& child, Pt cw, Pt child_h, Pt stop) {
    const BoundedMeasureScope scope(child, stop);
    const Size size = child.wrap(cw, child_h);
    child_cut = child_cut || scope.answered_short();
    return size;
}

bool ShortWalk::stop_here(const ContainerFlowable& c, Pt lower, std::size_t entered, Pt avail_h,
                          const ContainerLayout& so_far) {
    if (!child_cut && !(may_stop && lower > limit)) return false;
    // No float or positioned box among the children walked (nor reaching out of them), and the children still to
    // come can take back no more than their negative margins, less the pages their forced breaks add: the whole
    // box is at least as tall as `lower` less that.
    if (lower > limit && !so_far.has_floats && !so_far.float_reach && so_far.unsized_children.empty() &&
        plain_flow(c) && lower - held_back(c, entered, avail_h) > limit) {
        cut = true;
        return true;
    }
    if (child_cut) {
        failed = true;
        return true;
    }
    may_stop = false;  // this box is measured in full
    return false;
}

std::optional<Size> ContainerFlowable::wrap_bounded(Pt avail_w, Pt avail_h, std::optional<Pt> stop) const {
    if (!measures_short(*this, avail_w, avail_h, !stop.has_value())) return std::nullopt;
    ShortWalk walk;
    if (stop) {
        walk.limit = *stop;
    } else {
        const OptionalPtPair extents = box_extents(avail_w);
        walk.limit = avail_h + pt_max(Pt{}, extents ? extents->second : Pt{}) + kShortMargin;
    }
    // A rest that keeps layouts for as many widths as it may meets a width it has none for: it stops by itself.
    // One that keeps fewer measures the rest of the box in full, and keeps that layout for the next page at this
    // width (the split hands it on), so that documents of a few page widths measure as before.
    // A box that paints nothing of its own stops too: its fragments look the same either way, and each child it
    // lays out here is one the split that follows places, once, instead of after a walk over all of them.
    walk.may_stop = layout_cache->lineage_size() >= kMaxLineageWidths ||
                    paints_no_decorations(*this, resolve_box(avail_w));
    ContainerLayout laid_out = layout_walk(avail_w, avail_h, true, nullptr, &walk);
    if (walk.failed) return std::nullopt;
    auto computed = std::make_shared<const ContainerLayout>(std::move(laid_out));
    const Size size{computed->outer_width, computed->outer_height};
    if (walk.cut) {
        layout_cache->store_short(std::move(computed));
        t_bounded_request.answered = true;
    } else {
        layout_cache->store_shared(std::move(computed));
    }
    return size;
}

}  // namespace quirewell::flowable
