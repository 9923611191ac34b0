// The measure of a block container cut short at the page's foot (bounded_measure.h): the request a caller opens
// for one wrap, the walk's stop rule, and what makes a box qualify.

#include "flowable/bounded_measure.h"

#include <utility>
#include <vector>

#include "flowable/container_flowable.h"
#include "flowable/container_flowable_internal.h"
#include "flowable/css_line_box.h"
#include "flowable/kind_cast.h"
#include "flowable/meta_flowable.h"

namespace quirewell::flowable {

using core::pt_max;

namespace {

// The open request on this thread: the container whose next wrap may answer cut short (null once that wrap took
// it), its stop, and whether the answer was cut short.
struct BoundedRequest {
    const ContainerFlowable* target = nullptr;
    std::optional<Pt> stop;
    bool answered = false;
};
thread_local BoundedRequest t_bounded_request;

// The block container `f` is, inside any metadata wrappers; null for anything else.
const ContainerFlowable* block_container_of(const Flowable& f) {
    const Flowable* inner = &f;
    while (const auto* meta = kind_cast<MetaFlowable>(inner)) inner = &meta->child();
    return kind_cast<ContainerFlowable>(inner);
}

// Whether a vertical margin of this length is at least 0 at every containing width and font size.
bool never_negative(const CssLength& length) {
    if (length.is<CssLength::Auto>()) return true;  // a block's auto vertical margins are 0
    if (const auto* v = length.get_if<CssLength::Absolute>()) return v->value >= Pt{};
    if (const auto* v = length.get_if<CssLength::Percent>()) return v->value >= 0.0f;
    if (const auto* v = length.get_if<CssLength::Em>()) return v->value >= 0.0f;
    if (const auto* v = length.get_if<CssLength::Rem>()) return v->value >= 0.0f;
    return false;  // calc(), inherited values and the rest: not known without resolving
}

// The subtree test of plain_flow, one box at a time (no recursion: boxes nest as deep as the parser allows).
// Block containers (in metadata wrappers) and the line boxes of paragraphs pass: a line box's height is its lines'.
// Any other kind in flow fails, as its height may take in a margin of its own. Below the root's own children,
// out-of-flow boxes take no room in their parent's flow (clearance past a float only moves what follows down).
bool subtree_is_plain(const ContainerFlowable& root) {
    std::vector<const ContainerFlowable*> pending{&root};
    while (!pending.empty()) {
        const ContainerFlowable& box = *pending.back();
        pending.pop_back();
        for (const FlowablePtr& child : box.children) {
            if (child->is_out_of_flow()) {
                if (&box == &root) return false;
                continue;
            }
            if (kind_cast<CssLineBoxFlowable>(child.get()) != nullptr) continue;
            const ContainerFlowable* inner = block_container_of(*child);
            if (inner == nullptr) return false;
            if (!never_negative(std::as_const(inner->margin)[0]) || !never_negative(std::as_const(inner->margin)[2])) {
                return false;
            }
            // A box known to be plain answers for its subtree (its own children in flow too, which is more).
            if (inner->layout_cache->plain_flow() != 1) pending.push_back(inner);
        }
    }
    return true;
}

// Whether `c` may answer a wrap at (avail_w, avail_h) cut short: a rest fragment whose height is its flow's (auto,
// no aspect ratio, no line clamp, no minimum above 0, no maximum), that clips nothing, paints nothing that reads
// its whole box's height (the fragment geometry of a rest cut from a short layout holds a height cut short
// too), keeps breaks inside allowed (pagination moves a box that avoids them when it is no taller than a page)
// and places no positioned boxes. `own_room`: the stop is the box's own available height, which is definite.
bool measures_short(const ContainerFlowable& c, Pt avail_w, Pt avail_h, bool own_room) {
    if (!c.fragment_geometry || c.decorate_each_fragment || c.absolute_containing_block) return false;
    if (own_room && is_indefinite_height(avail_h)) return false;
    if (!is_auto_like(c.height) || c.aspect_ratio || !is_auto_like(c.max_height)) return false;
    if (!is_auto_like(c.min_height)) {
        const auto* min = c.min_height.get_if<CssLength::Absolute>();
        if (min == nullptr || min->value > Pt{}) return false;
    }
    if (c.overflow_x != kOverflowVisible || c.overflow_y != kOverflowVisible) return false;
    if (c.background_color || c.outline_visible) return false;
    static const ContainerCold kDefaultCold;
    if (!(c.cold() == kDefaultCold)) return false;
    const ResolvedBox box = c.resolve_box(avail_w);
    for (const Pt border : box.border) {
        if (border != Pt{}) return false;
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
    const bool plain = subtree_is_plain(c);
    c.layout_cache->set_plain_flow(plain ? 1 : 2);
    return plain;
}

bool ShortWalk::asks(const Flowable& child) {
    const ContainerFlowable* box = block_container_of(child);
    return box != nullptr && box->fragment_geometry;
}

Size ShortWalk::wrap_child(const Flowable& child, Pt cw, Pt child_h, Pt stop) {
    const BoundedMeasureScope scope(child, stop);
    const Size size = child.wrap(cw, child_h);
    child_cut = child_cut || scope.answered_short();
    return size;
}

bool ShortWalk::stop_here(const ContainerFlowable& c, Pt lower, const ContainerLayout& so_far) {
    if (!child_cut && !(may_stop && lower > limit)) return false;
    // No float or positioned box among the children walked (nor reaching out of them), and none of the children
    // still to come can take height away: the whole box is at least as tall as `lower`.
    if (lower > limit && !so_far.has_floats && !so_far.float_reach && so_far.unsized_children.empty() &&
        plain_flow(c)) {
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
    walk.may_stop = layout_cache->lineage_size() >= kMaxLineageWidths;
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
