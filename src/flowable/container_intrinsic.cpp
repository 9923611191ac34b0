// The intrinsic sizes of ContainerFlowable: its natural, min-content and max-content widths, the content
// contributions a flex or grid parent clamps an item between, and the two content heights. Every answer is an outer
// size (margins, border widths and paddings of its axis included). The width answers are memoised in the layout
// cache per containing width, so asking a chain of nested shrink-to-fit boxes costs one walk of the chain.

#include "flowable/container_flowable.h"

#include <cmath>

#include "flowable/container_flowable_internal.h"
#include "flowable/flex_internal.h"
#include "flowable/collapsible_space_flowable.h"
#include "flowable/css_line_box.h"
#include "flowable/image_flowable.h"
#include "flowable/inline_block_layout_flowable.h"
#include "flowable/inline_word.h"
#include "flowable/kind_cast.h"
#include "flowable/meta_flowable.h"
#include "flowable/paragraph.h"
#include "flowable/svg_flowable.h"
#include "flowable/table_flowable.h"

namespace quirewell::flowable {

using core::pt_from_f32;
using core::pt_max;
using core::pt_min;
using core::pt_to_f32;
using core::resolve_length;

namespace {

// Kind codes of the memoised answers.
enum class Memo : std::uint8_t { Natural, Min, Max, MinContribution, MaxContribution };

// The key natural_width is kept under: it takes no containing width.
constexpr std::int64_t kNoWidthKey = INT64_MIN;

// How many answers one container keeps: a box is asked at a handful of containing widths at most.
constexpr std::size_t kIntrinsicEntries = 8;

bool has_percent_factor(const core::CalcLength& calc) { return !(calc.percent == 0.0f); }

// A width that depends on the containing block: Percent, or a calc() form with a percentage factor not 0 (NaN
// counts as not 0).
bool depends_on_reference(const CssLength& length) {
    if (length.is<CssLength::Percent>()) return true;
    if (const auto* c = length.get_if<CssLength::Calc>()) return has_percent_factor(c->value);
    if (const auto* c = length.get_if<CssLength::FontRelative>()) return has_percent_factor(c->value.base);
    if (const auto* c = length.get_if<CssLength::Clamped>()) return has_percent_factor(c->value.value);
    return false;
}

// The keyword and auto variants, which take their size from the content.
bool is_content_sized(const CssLength& length) {
    return is_auto_like(length) || length.is<CssLength::Content>() || length.is<CssLength::MinContent>() ||
           length.is<CssLength::MaxContent>() || length.is<CssLength::FitContent>();
}

// The definite size variants: Absolute, Percent, Em, Rem and Calc.
bool is_definite_size(const CssLength& length) {
    return length.is<CssLength::Absolute>() || length.is<CssLength::Percent>() || length.is<CssLength::Em>() ||
           length.is<CssLength::Rem>() || length.is<CssLength::Calc>();
}

enum class ChildWidth : std::uint8_t { Natural, Min, Max };

// The widest answer of the in-flow children (0 without any; never below 0); absent as soon as one has none.
OptionalPt gather_children(const ContainerFlowable& c, ChildWidth which, Pt cw) {
    Pt widest;
    for (const FlowablePtr& child : c.children) {
        if (child->is_out_of_flow()) continue;
        const OptionalPt answer = which == ChildWidth::Natural ? child->natural_width()
                                  : which == ChildWidth::Min   ? child->min_content_width(cw)
                                                               : child->max_content_width(cw);
        if (!answer) return std::nullopt;
        widest = pt_max(widest, *answer);
    }
    return widest;
}

// The six horizontal sides resolved against one reference.
struct Sides {
    Pt ml, mr, bl, br, pl, pr;
};
Sides horizontal_sides(const ContainerFlowable& c, Pt reference) {
    auto r = [&](const CssLength& length) { return resolve_length(length, reference, c.font_size, c.root_font_size); };
    return Sides{r(c.margin[3]), r(c.margin[1]), r(c.border_width[3]),
                 r(c.border_width[1]), r(c.padding[3]), r(c.padding[1])};
}

// Whether the box's one child is a table: its answers then come from the table's own memos (kept in its model)
// at the cost of a sum over its columns, so the box need not keep them too. That box is the shrink-to-fit box of
// every auto-width table, and keeping them cost each a cache record of its own for the whole of pagination (a few
// hundred bytes a level of tables nested thousands deep).
bool answers_from_one_table(const ContainerFlowable& c) {
    return c.children.size() == 1 && kind_cast<TableFlowable>(c.children.front().get()) != nullptr;
}

// The memoised answer of `kind` at `key`, computed by `compute` on a miss (and every time for a box of one table).
// An answer that is the same at every containing width is kept once for all of them: a row nested in rows asks
// the boxes below it at its own width, a different one at every level.
template <typename F>
OptionalPt memoised(const ContainerFlowable& c, Memo kind, std::int64_t key, F compute) {
    if (answers_from_one_table(c)) return compute();
    if (key != kNoWidthKey && flex_detail::intrinsic_widths_ignore_containing_width(c))
        key = flex_detail::kAnyContainingWidthKey;
    if (const std::optional<OptionalPt> known = c.layout_cache->find_intrinsic(std::uint8_t(kind), key)) {
        return *known;
    }
    const OptionalPt answer = compute();
    c.layout_cache->store_intrinsic(std::uint8_t(kind), key, answer);
    return answer;
}

// A width limit (min_width or max_width) that is a length not depending on the containing width, resolved.
std::optional<Pt> fixed_limit(const ContainerFlowable& c, const CssLength& length, Pt cw) {
    if (is_content_sized(length) || depends_on_reference(length)) return std::nullopt;
    return pt_max(Pt{}, resolve_length(length, cw, c.font_size, c.root_font_size));
}

// The box a replaced element's own width, height and limits were moved onto (an image with `max-width: 100%`):
// its one child is the picture sized to follow it.
bool is_replaced_element_box(const ContainerFlowable& c) { return holds_replaced_element(c); }

// The natural width of the picture in a replaced element's box, when it has one.
std::optional<Pt> replaced_natural_width(const ContainerFlowable& c) {
    const Flowable* child = c.children.front().get();
    const ReplacedBox* box = kind_cast<ImageFlowable>(child);
    if (box == nullptr) box = kind_cast<SvgFlowable>(child);
    if (box == nullptr || !box->intrinsic_size) return std::nullopt;
    return box->intrinsic_size->width;
}

// The outer min-content or max-content width. A box whose own width is a length that does not depend on the
// containing width is that wide whatever its content (a 200 pt div inside a shrink-to-fit float makes the float
// 200 pt wide, not as narrow as the div's empty content); a min-content or max-content width takes that kind of
// the children's widths. Fixed min and max widths then clamp the content box (the border box under border-box
// sizing), as the box's own layout does.
// With `own_width` false the box's own width is left out, as if it were auto.
// A replaced element whose width or max-width depends on the containing width can be squeezed: its
// min-content width resolves that percentage against 0, so a wide picture with `max-width: 100%` or `width: 100%`
// does not widen the table cell, grid track, flex item or shrink-to-fit box around it. Its max-content width stays
// the picture's own: with a percentage width, the picture's natural width (the percentage, resolved against no
// container yet, says nothing of how wide the picture wants to be).
OptionalPt content_width(const ContainerFlowable& c, ChildWidth which, Pt cw, bool own_width = true) {
    const Sides s = horizontal_sides(c, cw);
    const Pt pb = s.bl + s.pl + s.pr + s.br;
    const bool border_box = c.box_sizing == 1;
    const bool replaced = own_width && is_replaced_element_box(c);
    const bool squeezed = which == ChildWidth::Min && replaced;
    const bool percentage_width = replaced && !is_content_sized(c.width) && depends_on_reference(c.width);
    auto against_zero = [&](const CssLength& length) {
        return pt_max(Pt{}, resolve_length(length, Pt{}, c.font_size, c.root_font_size));
    };
    Pt inner;  // the content width, or the border-box width under border-box sizing with an authored width
    bool inner_is_border_box = false;
    std::optional<Pt> natural;
    if (own_width && !is_content_sized(c.width) && !depends_on_reference(c.width)) {
        inner = pt_max(Pt{}, resolve_length(c.width, cw, c.font_size, c.root_font_size));
        inner_is_border_box = border_box;
    } else if (percentage_width && squeezed) {
        inner = against_zero(c.width);
        inner_is_border_box = border_box;
    } else if (percentage_width && which == ChildWidth::Max && (natural = replaced_natural_width(c))) {
        inner = *natural;
    } else {
        const ChildWidth kind = !own_width                            ? which
                                : c.width.is<CssLength::MinContent>() ? ChildWidth::Min
                                : c.width.is<CssLength::MaxContent>() ? ChildWidth::Max
                                                                      : which;
        const OptionalPt widest = gather_children(c, kind, cw);
        if (!widest) return std::nullopt;
        inner = *widest;
    }
    if (border_box && !inner_is_border_box) inner = inner + pb;
    const bool squeezed_max = squeezed && !is_content_sized(c.max_width) && depends_on_reference(c.max_width);
    if (border_box || inner_is_border_box) {
        if (const std::optional<Pt> max = fixed_limit(c, c.max_width, cw)) inner = pt_min(inner, *max);
        if (squeezed_max) inner = pt_min(inner, against_zero(c.max_width));
        if (const std::optional<Pt> min = fixed_limit(c, c.min_width, cw)) inner = pt_max(inner, *min);
        inner = pt_max(inner, pb);
        return pt_max(Pt{}, s.ml + inner + s.mr);
    }
    if (const std::optional<Pt> max = fixed_limit(c, c.max_width, cw)) inner = pt_min(inner, *max);
    if (squeezed_max) inner = pt_min(inner, against_zero(c.max_width));
    if (const std::optional<Pt> min = fixed_limit(c, c.min_width, cw)) inner = pt_max(inner, *min);
    return pt_max(Pt{}, s.ml + s.bl + s.pl + inner + s.pr + s.br + s.mr);
}

OptionalPt natural_width_of(const ContainerFlowable& c) {
    if (depends_on_reference(c.width)) return std::nullopt;
    const bool border_box = c.box_sizing == 1;
    if (!is_content_sized(c.width)) {
        const Pt w = pt_max(Pt{}, resolve_length(c.width, Pt{}, c.font_size, c.root_font_size));
        const Sides s = horizontal_sides(c, w);
        const Pt pb = s.bl + s.pl + s.pr + s.br;
        return pt_max(Pt{}, (border_box ? pt_max(w, pb) : w + pb) + s.ml + s.mr);
    }
    const bool ratio_height = c.height.is<CssLength::Absolute>() || c.height.is<CssLength::Em>() ||
                              c.height.is<CssLength::Rem>() ||
                              (c.height.is<CssLength::Calc>() &&
                               c.height.get_if<CssLength::Calc>()->value.percent == 0.0f);
    if (c.aspect_ratio && ratio_height) {
        const Pt h = pt_max(Pt{}, resolve_length(c.height, Pt{}, c.font_size, c.root_font_size));
        const float product = pt_to_f32(h) * *c.aspect_ratio;
        const Pt w = std::isfinite(*c.aspect_ratio) && std::isfinite(product) ? pt_from_f32(product) : Pt{};
        const Sides s = horizontal_sides(c, Pt{});
        if (border_box) return pt_max(Pt{}, w + s.ml + s.mr);
        return pt_max(Pt{}, s.bl + s.pl + w + s.pr + s.br + s.ml + s.mr);
    }
    const OptionalPt widest = gather_children(c, ChildWidth::Natural, Pt{});
    if (!widest) return std::nullopt;
    const Sides s = horizontal_sides(c, *widest);
    // Fixed min and max widths clamp the content-sized width as the box's own layout does: a shrink-to-fit
    // inline-block with `min-width: 7em` around a short word is 7em wide on its line, so a float or flex item
    // around it must count 7em, or its line wraps inside a box sized for the word.
    const std::optional<Pt> max = fixed_limit(c, c.max_width, Pt{});
    const std::optional<Pt> min = fixed_limit(c, c.min_width, Pt{});
    if (border_box && (max || min)) {
        const Pt pb = s.bl + s.pl + s.pr + s.br;
        Pt outer = *widest + pb;
        if (max) outer = pt_min(outer, *max);
        if (min) outer = pt_max(outer, *min);
        return pt_max(Pt{}, pt_max(outer, pb) + s.ml + s.mr);
    }
    Pt inner = *widest;
    if (max) inner = pt_min(inner, *max);
    if (min) inner = pt_max(inner, *min);
    return pt_max(Pt{}, s.bl + s.pl + inner + s.pr + s.br + s.ml + s.mr);
}

// The right plus the left margin (auto as 0) and the horizontal border widths and paddings for `cw`.
std::pair<Pt, Pt> horizontal_terms(const ContainerFlowable& c, Pt cw) {
    const OptionalMargins margins = c.margins(cw);
    Pt m;
    if (margins) m = margins->right.value_or(Pt{}) + margins->left.value_or(Pt{});
    return {m, c.horizontal_extras(cw) - m};
}

// A length as an outer size: v (at least 0) to a border-box size by box-sizing, plus the margins.
Pt outer_size(const ContainerFlowable& c, const CssLength& length, Pt reference, Pt m, Pt p) {
    const Pt v = pt_max(Pt{}, resolve_length(length, reference, c.font_size, c.root_font_size));
    return (c.box_sizing == 1 ? pt_max(v, p) : v + p) + m;
}

// A min_width or max_width that is neither auto nor absent, as an outer width.
OptionalPt width_limit_contribution(const ContainerFlowable& c, const CssLength& length, Pt cw) {
    if (length.is<CssLength::Content>() || length.is<CssLength::MaxContent>()) return c.max_content_width(cw);
    if (length.is<CssLength::MinContent>()) return c.min_content_width(cw);
    if (length.is<CssLength::FitContent>()) {
        const OptionalPt low = c.min_content_width(cw);
        if (!low) return std::nullopt;
        const OptionalPt high = c.max_content_width(cw);
        if (!high) return std::nullopt;
        return pt_min(pt_max(*low, cw), *high);
    }
    const auto [m, p] = horizontal_terms(c, cw);
    return outer_size(c, length, cw, m, p);
}

// The vertical margins and the vertical border widths and paddings of the resolved box.
std::pair<Pt, Pt> vertical_terms(const ContainerFlowable& c, Pt cw) {
    const ResolvedBox box = c.resolve_box(cw);
    return {box.margin[0] + box.margin[2], box.border[0] + box.padding[0] + box.padding[2] + box.border[2]};
}

}  // namespace

// ---- The memo ----

std::optional<std::optional<Pt>> ContainerLayoutCache::find_intrinsic(std::uint8_t kind,
                                                                      std::int64_t width_key) const {
    std::lock_guard<MemoMutex> lock(mutex_);
    if (!intrinsic_) return std::nullopt;
    for (std::size_t i = 0; i < intrinsic_->count; ++i) {
        const IntrinsicEntry& e = intrinsic_->at(i);
        if (e.kind == kind && e.width_key == width_key) {
            return e.has_answer ? std::optional<Pt>(e.answer) : std::optional<Pt>();
        }
    }
    return std::nullopt;
}

void ContainerLayoutCache::store_intrinsic(std::uint8_t kind, std::int64_t width_key, std::optional<Pt> answer) {
    std::lock_guard<MemoMutex> lock(mutex_);
    if (!intrinsic_) intrinsic_ = std::make_unique<IntrinsicEntries>();
    IntrinsicEntries& side = *intrinsic_;
    const IntrinsicEntry entry{width_key, answer.value_or(Pt{}), kind, answer.has_value()};
    for (std::size_t i = 0; i < side.count; ++i) {
        IntrinsicEntry& e = side.at(i);
        if (e.kind == kind && e.width_key == width_key) {
            e = entry;
            return;
        }
    }
    if (side.count < kIntrinsicEntries) {
        if (side.count >= IntrinsicEntries::kInPlace) side.more.push_back(entry);
        else side.first[side.count] = entry;
        ++side.count;
        return;
    }
    side.at(side.next) = entry;
    side.next = std::uint8_t((side.next + 1) % kIntrinsicEntries);
}

namespace {

// The packed form of child breaks that name no page: a mark bit, the in-flow flag and the two break codes.
constexpr std::uint16_t kPlainBreaksKept = 0x8000;
constexpr std::uint16_t kPlainBreaksInFlow = 0x0100;

std::uint16_t pack_plain_child_breaks(const ContainerChildBreaks& breaks) {
    return std::uint16_t(kPlainBreaksKept | (breaks.any_in_flow ? kPlainBreaksInFlow : 0) |
                         std::uint16_t(breaks.break_before) | std::uint16_t(std::uint16_t(breaks.break_after) << 4));
}

ContainerChildBreaks unpack_plain_child_breaks(std::uint16_t packed) {
    ContainerChildBreaks breaks;
    breaks.any_in_flow = (packed & kPlainBreaksInFlow) != 0;
    breaks.break_before = BreakCode(packed & 0x0f);
    breaks.break_after = BreakCode((packed >> 4) & 0x0f);
    return breaks;
}

}  // namespace

std::optional<ContainerChildBreaks> ContainerLayoutCache::find_child_breaks() const {
    std::lock_guard<MemoMutex> lock(mutex_);
    if (plain_child_breaks_ != 0) return unpack_plain_child_breaks(plain_child_breaks_);
    if (!intrinsic_ || !intrinsic_->rare) return std::nullopt;
    return intrinsic_->rare->child_breaks;
}

void ContainerLayoutCache::store_child_breaks(const ContainerChildBreaks& breaks) {
    static_assert(std::uint8_t(BreakCode::Region) < 16, "a break code fits four bits");
    std::lock_guard<MemoMutex> lock(mutex_);
    if (!breaks.page && breaks.page_name.view().empty()) {
        plain_child_breaks_ = pack_plain_child_breaks(breaks);
        if (intrinsic_ && intrinsic_->rare) intrinsic_->rare->child_breaks.reset();
        return;
    }
    plain_child_breaks_ = 0;
    if (!intrinsic_) intrinsic_ = std::make_unique<IntrinsicEntries>();
    intrinsic_->rare_record().child_breaks = breaks;
}

// ---- Widths ----

OptionalPt ContainerFlowable::natural_width() const {
    return memoised(*this, Memo::Natural, kNoWidthKey, [&] { return natural_width_of(*this); });
}

OptionalPt ContainerFlowable::min_content_width(Pt containing_w) const {
    return memoised(*this, Memo::Min, layout_key(containing_w),
                    [&] { return content_width(*this, ChildWidth::Min, containing_w); });
}

OptionalPt ContainerFlowable::max_content_width(Pt containing_w) const {
    return memoised(*this, Memo::Max, layout_key(containing_w),
                    [&] { return content_width(*this, ChildWidth::Max, containing_w); });
}

// ---- Contributions ----

OptionalPt ContainerFlowable::max_content_contribution(Pt containing_w) const {
    if (is_auto_like(max_width)) return std::nullopt;
    return memoised(*this, Memo::MaxContribution, layout_key(containing_w),
                    [&] { return width_limit_contribution(*this, max_width, containing_w); });
}

OptionalPt ContainerFlowable::min_content_contribution(Pt containing_w) const {
    return memoised(*this, Memo::MinContribution, layout_key(containing_w), [&]() -> OptionalPt {
        if (!is_auto_like(min_width)) return width_limit_contribution(*this, min_width, containing_w);
        const auto [m, p] = horizontal_terms(*this, containing_w);
        if (overflow_x != kOverflowVisible) return Pt{} + p + m;
        const OptionalPt min_content = min_content_width(containing_w);
        if (!min_content) return std::nullopt;
        if (is_definite_size(width)) return pt_min(*min_content, outer_size(*this, width, containing_w, m, p));
        return min_content;
    });
}

namespace {

// Whether a length of the box's own reads the containing width when its intrinsic widths are worked out: a
// horizontal margin, padding or border width or its width or width limits referring to it, or a fit-content
// width limit (clamped to the containing width).
bool own_widths_refer_to_containing_width(const ContainerFlowable& c) {
    for (std::size_t side : {std::size_t{1}, std::size_t{3}}) {
        if (depends_on_reference(c.margin[side]) || depends_on_reference(c.padding[side]) ||
            depends_on_reference(c.border_width[side]))
            return true;
    }
    for (const CssLength& length : {c.width.get(), c.min_width.get(), c.max_width.get()}) {
        if (depends_on_reference(length) || length.is<CssLength::FitContent>()) return true;
    }
    return false;
}

bool flex_own_widths_refer_to_containing_width(const FlexFlowable& flex) {
    if (flex.auto_fill || depends_on_reference(flex.horizontal_gap)) return true;
    for (std::size_t i = 0; i < flex.items.size(); ++i) {
        const std::optional<CssLength>& basis = flex.items[i].basis;
        // A content keyword asks the item at the same width; any other basis but auto is resolved against it.
        if (!basis || is_auto_like(*basis) || basis->is<CssLength::Content>() || basis->is<CssLength::MinContent>() ||
            basis->is<CssLength::MaxContent>())
            continue;
        return true;
    }
    return false;
}

}  // namespace

namespace flex_detail {

bool intrinsic_widths_ignore_containing_width(const Flowable& flowable) {
    if (const auto* box = kind_cast<ContainerFlowable>(&flowable)) {
        if (const std::uint8_t known = box->layout_cache->widths_ignore_containing_width()) return known == 1;
        bool ignores = !own_widths_refer_to_containing_width(*box);
        for (std::size_t i = 0; ignores && i < box->children.size(); ++i) {
            const Flowable& child = *box->children[i];
            ignores = child.is_out_of_flow() || intrinsic_widths_ignore_containing_width(child);
        }
        box->layout_cache->set_widths_ignore_containing_width(ignores ? 1 : 2);
        return ignores;
    }
    if (const auto* flex = kind_cast<FlexFlowable>(&flowable)) {
        FlexLayoutCache& cache = *flex->layout_cache;
        {
            std::lock_guard<std::mutex> lock(cache.mutex);
            if (cache.widths_ignore_containing_width != 0) return cache.widths_ignore_containing_width == 1;
        }
        bool ignores = !flex_own_widths_refer_to_containing_width(*flex);
        for (std::size_t i = 0; ignores && i < flex->items.size(); ++i)
            ignores = intrinsic_widths_ignore_containing_width(*flex->items[i].child);
        std::lock_guard<std::mutex> lock(cache.mutex);
        cache.widths_ignore_containing_width = ignores ? 1 : 2;
        return ignores;
    }
    if (const auto* meta = kind_cast<MetaFlowable>(&flowable))
        return intrinsic_widths_ignore_containing_width(meta->child());
    if (const auto* line = kind_cast<CssLineBoxFlowable>(&flowable))
        return intrinsic_widths_ignore_containing_width(*line->child);
    if (const auto* inline_block = kind_cast<InlineBlockLayoutFlowable>(&flowable)) {
        for (const InlineItem& item : inline_block->items())
            if (!intrinsic_widths_ignore_containing_width(*item.child)) return false;
        return true;
    }
    // A word's chain is a text or a space in wrappers that pass the question on; a text's widths are its words'.
    return kind_cast<InlineWordFlowable>(&flowable) != nullptr || kind_cast<Paragraph>(&flowable) != nullptr ||
           kind_cast<CollapsibleSpaceFlowable>(&flowable) != nullptr;
}

OptionalPt flex_item_minimum(const Flowable& child, Pt containing_w) {
    const Flowable* inner = &child;
    while (const auto* meta = dynamic_cast<const MetaFlowable*>(inner)) inner = &meta->child();
    const auto* box = dynamic_cast<const ContainerFlowable*>(inner);
    const OptionalPt contribution = child.min_content_contribution(containing_w);
    if (box == nullptr || !contribution || !is_auto_like(box->min_width) || box->overflow_x != kOverflowVisible ||
        !is_definite_size(box->width)) {
        return contribution;
    }
    // The content size suggestion: the min-content width of what the box holds, with its own sides.
    const OptionalPt content = content_width(*box, ChildWidth::Min, containing_w, false);
    if (!content) return contribution;
    return pt_min(*contribution, *content);
}

bool flex_item_width_refers_to_container(const Flowable& child) {
    const Flowable* inner = &child;
    while (const auto* meta = dynamic_cast<const MetaFlowable*>(inner)) inner = &meta->child();
    const auto* box = dynamic_cast<const ContainerFlowable*>(inner);
    return box != nullptr && !is_content_sized(box->width) && depends_on_reference(box->width);
}

bool flex_basis_refers_to_container(const CssLength& basis) {
    return !is_content_sized(basis) && depends_on_reference(basis);
}

bool flex_item_minimum_is_its_content(const Flowable& child) {
    const Flowable* inner = &child;
    while (const auto* meta = dynamic_cast<const MetaFlowable*>(inner)) inner = &meta->child();
    const auto* box = dynamic_cast<const ContainerFlowable*>(inner);
    return box == nullptr || (is_auto_like(box->min_height) && box->overflow_y == kOverflowVisible);
}

}  // namespace flex_detail

// ---- Heights ----

OptionalPt ContainerFlowable::max_content_height(Pt w, Pt h) const {
    if (is_auto_like(max_height)) return std::nullopt;
    const auto [m, p] = vertical_terms(*this, w);
    return outer_size(*this, max_height, h, m, p);
}

OptionalPt ContainerFlowable::min_content_height(Pt w, Pt h) const {
    const auto [m, p] = vertical_terms(*this, w);
    if (!is_auto_like(min_height)) return outer_size(*this, min_height, h, m, p);
    if (overflow_y != kOverflowVisible) return Pt{} + p + m;
    const Pt content_w = resolve_box(w).content_width;
    Pt sum;
    for (const FlowablePtr& child : children) {
        if (child->is_out_of_flow()) continue;
        sum = sum + child->wrap(content_w, kIndefiniteHeight).height;
    }
    const Pt content = sum + p + m;
    if (is_definite_size(height)) return pt_min(content, outer_size(*this, height, h, m, p));
    return content;
}

}  // namespace quirewell::flowable
