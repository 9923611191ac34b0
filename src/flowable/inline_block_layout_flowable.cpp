#include "flowable/inline_block_layout_flowable.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "core/meta_keys.h"
#include "core/result.h"
#include "flowable/collapsible_space_flowable.h"
#include "flowable/compiled_fragment_surface_flowable.h"
#include "flowable/container_flowable.h"
#include "flowable/css_line_box.h"
#include "flowable/bidi_line.h"
#include "flowable/inline_bidi.h"
#include "flowable/inline_box_paint.h"
#include "flowable/inline_child.h"
#include "flowable/inline_word.h"
#include "flowable/kind_cast.h"
#include "flowable/kind_glue.h"
#include "flowable/meta_flowable.h"
#include "flowable/paragraph.h"
#include "flowable/layout_span.h"
#include "paint/text_decoration.h"
#include "flowable/text_run.h"

namespace quirewell::flowable {

using paint::has_decoration_lines;

static_assert(kind_matches_table<InlineBlockLayoutFlowable>());

// The layout a rest was cut from, with the height and the widest line of its lines from each line on (one entry
// more: 0), worked out once for every rest cut from it; and the rest's place in it.
struct InlineBlockLayoutFlowable::KeptLines {
    struct Cut {
        SharedInlineLayout whole;
        std::vector<Pt> height_from;
        std::vector<Pt> widest_from;
    };
    std::shared_ptr<const Cut> cut;
    std::size_t first = 0;    // the rest's first line in the cut's layout
    std::uint32_t shift = 0;  // the rest's first item in that layout's item indices
};

InlineBlockLayoutFlowable::InlineBlockLayoutFlowable(std::vector<InlineItem> items, OptionalPt fixed_height,
                                                     bool no_wrap, bool sole_content, bool has_block_siblings)
    : fixed_height_(fixed_height),
      no_wrap_(no_wrap),
      sole_content_(sole_content),
      has_block_siblings_(has_block_siblings) {
    // The items, their footnote index and the first cache in one allocation: a document has a context per
    // paragraph of mixed text, kept for the whole render.
    struct Shared {
        explicit Shared(std::vector<InlineItem> list) : items(std::move(list)) {}
        const std::vector<InlineItem> items;
        FootnoteIndex footnotes;
        InlineLayoutCache cache;
    };
    auto shared = std::make_shared<Shared>(std::move(items));
    items_ = std::shared_ptr<const std::vector<InlineItem>>(shared, &shared->items);
    footnote_index_ = std::shared_ptr<FootnoteIndex>(shared, &shared->footnotes);
    cache_ = std::shared_ptr<InlineLayoutCache>(shared, &shared->cache);
    end_ = items_->size();
    for (const InlineItem& item : *items_) QW_CHECK(item.child);
}

std::unique_ptr<InlineBlockLayoutFlowable> InlineBlockLayoutFlowable::with_items(std::vector<InlineItem> items) const {
    auto copy = std::make_unique<InlineBlockLayoutFlowable>(std::move(items), fixed_height_, no_wrap_, sole_content_,
                                                            has_block_siblings_);
    copy->break_properties_ = break_properties_;
    copy->item_gap_ = item_gap_;
    copy->alignment_ = alignment_;
    copy->continues_ = continues_;
    copy->float_bands_ = float_bands_;
    return copy;
}

std::unique_ptr<InlineBlockLayoutFlowable> InlineBlockLayoutFlowable::with_range(std::size_t begin,
                                                                                 std::size_t end) const {
    auto copy = std::make_unique<InlineBlockLayoutFlowable>(*this);
    copy->begin_ = begin;
    copy->end_ = end;
    copy->cache_ = std::make_shared<InlineLayoutCache>();
    copy->kept_.reset();
    return copy;
}

void InlineBlockLayoutFlowable::set_first_line_items(std::shared_ptr<const std::vector<InlineItem>> items) {
    QW_CHECK(!items || items->size() == items_->size());
    first_line_items_ = std::move(items);
    cache_ = std::make_shared<InlineLayoutCache>();
    kept_.reset();
}

SharedInlineLayout InlineBlockLayoutFlowable::kept_layout(std::int64_t width_key) const {
    if (!kept_ || kept_->cut->whole->width_key != width_key) return nullptr;
    const InlineLayout& whole = *kept_->cut->whole;
    InlineLayout tail;
    tail.width_key = width_key;
    tail.lines.reserve(whole.lines.size() - kept_->first);
    for (std::size_t i = kept_->first; i < whole.lines.size(); ++i) {
        InlineLine line = whole.lines[i];
        for (InlineBox& box : line.boxes) box.item_index -= kept_->shift;
        tail.lines.push_back(std::move(line));
    }
    tail.height = kept_->cut->height_from[kept_->first];
    tail.width = kept_->cut->widest_from[kept_->first];
    return std::make_shared<const InlineLayout>(std::move(tail));
}

std::span<const InlineItem> InlineBlockLayoutFlowable::first_line_items() const {
    if (!first_line_items_ || begin_ != 0) return {};
    return std::span<const InlineItem>(*first_line_items_).subspan(0, end_);
}

FlowablePtr InlineBlockLayoutFlowable::beside_floats(const FloatBands& bands) const {
    if (no_wrap_) return nullptr;
    FloatBands merged = float_bands_ ? *float_bands_ : FloatBands{};
    for (const FloatBand& band : bands) add_float_band(merged, band);
    if (merged.empty() || (float_bands_ && merged == *float_bands_)) return nullptr;
    auto copy = with_range(begin_, end_);
    copy->float_bands_ = SharedFloatBands::make(std::move(merged));
    return copy;
}

std::unique_ptr<InlineBlockLayoutFlowable> InlineBlockLayoutFlowable::with_item_gap(Pt gap) const {
    auto copy = with_range(begin_, end_);
    copy->item_gap_ = gap;
    return copy;
}

// ---- measuring ----

Size InlineBlockLayoutFlowable::wrap(Pt avail_w, Pt avail_h) const {
    const LayoutSpanStart start = start_layout_span();
    if (layout_trace_active()) record_layout_counts(kInlineCountsName, {{"items", items().size()}});
    if (kept_ && kept_->cut->whole->width_key == avail_w.thousandths()) {
        // A rest at the width it was cut at: its size is a lookup in the cut.
        const Pt widest = kept_->cut->widest_from[kept_->first];
        record_layout_span(kSpanInlineWrap, start);
        return Size{core::pt_min(widest, avail_w), kept_->cut->height_from[kept_->first]};
    }
    const SharedInlineLayout held = shared_inline_block_layout(*this, avail_w);  // kept while read
    const InlineLayout& layout = *held;
    record_layout_span(kSpanInlineWrap, start);
    return Size{core::pt_min(layout.width, avail_w), layout.height};
}

OptionalPt InlineBlockLayoutFlowable::first_baseline(Pt avail_w) const {
    const SharedInlineLayout held = shared_inline_block_layout(*this, avail_w);  // kept while read
    const InlineLayout& layout = *held;
    if (layout.lines.empty()) return std::nullopt;
    return layout.lines.front().baseline;
}

OptionalPt InlineBlockLayoutFlowable::last_baseline(Pt avail_w) const {
    const SharedInlineLayout held = shared_inline_block_layout(*this, avail_w);  // kept while read
    const InlineLayout& layout = *held;
    OptionalPt found;
    Pt top;
    for (const InlineLine& line : layout.lines) {
        if (line.baseline) found = top + *line.baseline;
        top += line.height;
    }
    return found;
}

OptionalPt InlineBlockLayoutFlowable::last_line_baseline() const {
    if (items().empty() || !items().front().child->last_line_baseline()) return std::nullopt;
    return items().back().child->last_line_baseline();
}

// One walk over the in-flow children: forced breaks cut segments, the widest segment wins.
template <typename Query>
OptionalPt InlineBlockLayoutFlowable::segment_width(Query query) const {
    const Pt gap = core::pt_max(item_gap_, Pt{});
    Pt best, segment;
    bool counted = false;
    for (const InlineItem& item : items()) {
        const Flowable& child = *item.child;
        if (child.is_out_of_flow()) continue;
        if (child.forced_break_line_height()) {
            best = core::pt_max(best, segment);
            segment = Pt{};
            counted = false;
            continue;
        }
        const OptionalPt answer = query(child);
        if (!answer) return std::nullopt;
        if (counted) segment += gap;
        segment += core::pt_max(*answer, Pt{});
        if (item.boxes) segment += item.boxes->lead + item.boxes->trail;
        counted = true;
    }
    return core::pt_max(core::pt_max(best, segment), Pt{});
}

OptionalPt InlineBlockLayoutFlowable::natural_width() const {
    return segment_width([](const Flowable& child) { return child.natural_width(); });
}

OptionalPt InlineBlockLayoutFlowable::min_content_width(Pt containing_w) const {
    // The lines may break between any two items, so the narrowest the context can be is its widest item's own
    // min-content width; only a context that never wraps keeps whole segments. (Summing the items of a segment
    // gave a sentence among inline elements its one-line width as its minimum, and a table cell holding one
    // ran off the page.)
    if (no_wrap_) {
        return segment_width([containing_w](const Flowable& child) { return child.min_content_width(containing_w); });
    }
    Pt widest;
    for (const InlineItem& item : items()) {
        const Flowable& child = *item.child;
        if (child.is_out_of_flow() || child.forced_break_line_height() || child.is_collapsible_space()) continue;
        const OptionalPt answer = child.min_content_width(containing_w);
        if (!answer) return std::nullopt;
        widest = core::pt_max(widest, item.boxes ? *answer + item.boxes->lead + item.boxes->trail : *answer);
    }
    return widest;
}

OptionalPt InlineBlockLayoutFlowable::max_content_width(Pt containing_w) const {
    if (const OptionalPt natural = natural_width()) return natural;
    return segment_width([containing_w](const Flowable& child) { return child.max_content_width(containing_w); });
}

OptionalPt InlineBlockLayoutFlowable::max_unbreakable_width(Pt containing_w) const {
    const Pt gap = core::pt_max(item_gap_, Pt{});
    OptionalPt result;
    for (const InlineItem& item : items()) {
        if (item.child->is_out_of_flow()) continue;
        const OptionalPt answer = item.child->max_unbreakable_width(containing_w);
        if (!answer) continue;
        const Pt value = core::pt_max(*answer, Pt{});
        if (!result) {
            result = value;
        } else if (no_wrap_) {
            result = *result + gap + value;
        } else {
            result = core::pt_max(*result, value);
        }
    }
    return result;
}

OptionalPt InlineBlockLayoutFlowable::first_line_extent(Pt avail_w) const {
    const SharedInlineLayout held = shared_inline_block_layout(*this, avail_w);  // kept while read
    const InlineLayout& layout = *held;
    if (layout.lines.size() != 1) return std::nullopt;
    OptionalPt agreed;
    for (const InlineItem& item : items()) {
        if (item.child->is_out_of_flow()) continue;
        const OptionalPt extent = item.child->first_line_extent(avail_w);
        if (!extent || (agreed && *agreed != *extent)) return std::nullopt;
        agreed = extent;
    }
    return agreed;
}

// ---- flags over the children ----

namespace {
template <typename Test>
bool any_child(std::span<const InlineItem> items, Test test) {
    return std::any_of(items.begin(), items.end(), [&](const InlineItem& item) { return test(*item.child); });
}
}  // namespace

bool InlineBlockLayoutFlowable::contains_out_of_flow() const {
    return any_child(items(), [](const Flowable& child) { return child.contains_out_of_flow(); });
}
bool InlineBlockLayoutFlowable::contains_replaced() const {
    return any_child(items(), [](const Flowable& child) { return child.contains_replaced(); });
}
bool InlineBlockLayoutFlowable::has_complex_layout() const {
    return any_child(items(), [](const Flowable& child) { return child.has_complex_layout(); });
}
bool InlineBlockLayoutFlowable::has_text_decoration() const {
    return any_child(items(), [](const Flowable& child) { return child.has_text_decoration(); });
}

// ---- footnotes ----

std::span<const std::size_t> InlineBlockLayoutFlowable::footnote_positions() const {
    FootnoteIndex& index = *footnote_index_;
    std::call_once(index.once, [&] {
        for (std::size_t i = 0; i < items_->size(); ++i) {
            if (!(*items_)[i].child->footnotes().empty()) index.positions.push_back(i);
        }
    });
    const auto first = std::lower_bound(index.positions.begin(), index.positions.end(), begin_);
    const auto last = std::lower_bound(first, index.positions.end(), end_);
    return std::span<const std::size_t>(index.positions).subspan(std::size_t(first - index.positions.begin()),
                                                                 std::size_t(last - first));
}

FootnoteList InlineBlockLayoutFlowable::footnotes() const {
    FootnoteList all;
    for (const std::size_t at : footnote_positions()) append_footnotes(all, *(*items_)[at].child);
    return all;
}

SplitResult InlineBlockLayoutFlowable::split(Pt avail_w, Pt avail_h) const {
    // A rest at the width it was cut at reads the cut's lines from its first on, in place.
    const bool in_place = kept_ && kept_->cut->whole->width_key == avail_w.thousandths();
    const SharedInlineLayout held = in_place ? kept_->cut->whole : shared_inline_block_layout(*this, avail_w);
    const InlineLayout& layout = *held;
    const std::size_t first = in_place ? kept_->first : 0;
    const std::uint32_t shift = in_place ? kept_->shift : 0;
    const std::span<const InlineLine> lines = std::span<const InlineLine>(layout.lines).subspan(first);
    const std::size_t count = lines.size();
    if (count == 0 || avail_h <= Pt{}) return std::nullopt;
    // A first line taller than the frame, at the top of an empty frame (an inline-block taller than the page):
    // the context is cut as a picture of itself, slice after slice, rather than drawn whole past the page's end.
    if (lines.front().height > avail_h && ForcedProgress::active()) return split_as_surface(avail_w, avail_h);
    if (count < 2) return std::nullopt;
    std::size_t fit = 0;
    Pt total;
    for (const InlineLine& line : lines) {
        total = total + line.height;
        if (total > avail_h) break;
        ++fit;
    }
    if (fit == 0 || fit >= count) return std::nullopt;
    const std::size_t orphans = std::max<std::uint32_t>(break_properties_.orphans, 1);
    const std::size_t widows = std::max<std::uint32_t>(break_properties_.widows, 1);
    if (count < widows) return std::nullopt;
    std::size_t k = std::min(fit, count - widows);
    while (k >= orphans && lines[k].boxes.empty()) --k;
    if (k < orphans || k == 0) return std::nullopt;
    std::uint32_t start = UINT32_MAX;
    for (const InlineBox& box : lines[k].boxes) start = std::min(start, box.item_index - shift);
    if (start == 0 || start >= items().size()) return std::nullopt;
    auto head = with_range(begin_, begin_ + start);
    head->continues_ = true;  // its last line was broken for width: it aligns (and justifies) as a full line
    auto rest = with_range(begin_ + start, end_);
    if (!float_bands_ && layout.anchors.empty()) {
        // The rest lays out into this layout's lines from k on (see below): it keeps them where they are, with
        // the sums its size is read from, made once for every rest cut from this layout.
        std::shared_ptr<const KeptLines::Cut> cut = in_place ? kept_->cut : nullptr;
        if (!cut) {
            auto made = std::make_shared<KeptLines::Cut>();
            made->whole = held;
            made->height_from.assign(layout.lines.size() + 1, Pt{});
            made->widest_from.assign(layout.lines.size() + 1, Pt{});
            for (std::size_t i = layout.lines.size(); i-- > 0;) {
                made->height_from[i] = made->height_from[i + 1] + layout.lines[i].height;
                made->widest_from[i] = core::pt_max(made->widest_from[i + 1], layout.lines[i].width);
            }
            cut = std::move(made);
        }
        rest->kept_ = std::make_shared<const KeptLines>(KeptLines{std::move(cut), first + k, shift + start});
        return SplitParts{std::move(head), std::move(rest)};
    }
    bool fresh_rest = false;
    if (float_bands_) {
        // The bands as the rest sees them from its own top.
        Pt head_height;
        for (std::size_t i = 0; i < k; ++i) head_height += layout.lines[i].height;
        FloatBands shifted = shift_float_bands(*float_bands_, head_height, Pt{}, Pt{});
        // A float that starts below the cut stands beside lines that move on: it either stays in this fragment,
        // above them, or moves on with them and is placed again beside the rest. Either way the rest does not
        // keep its band (kept, a float placed at its line in the rest would find that line already shortened).
        // Its lines then differ from this layout's, which the rest's cache is not given.
        fresh_rest = std::erase_if(shifted, [](const FloatBand& b) { return b.top >= Pt{}; }) > 0;
        rest->float_bands_ = shifted.empty() ? nullptr : SharedFloatBands::make(std::move(shifted));
    }
    if (fresh_rest) return SplitParts{std::move(head), std::move(rest)};
    // The rest lays out into this layout's lines from k on: every line is filled and aligned from its own items
    // only, the rest keeps the flags that align its last line, and it begins at the first item of line k. Its
    // cache starts with those lines, so a paragraph over many pages is not laid out again whole on every page.
    InlineLayout tail;
    tail.width_key = layout.width_key;
    tail.lines.reserve(count - k);
    for (std::size_t i = k; i < count; ++i) {
        InlineLine line = layout.lines[i];
        for (InlineBox& box : line.boxes) box.item_index -= start;
        tail.height += line.height;
        tail.width = core::pt_max(tail.width, line.width);
        tail.lines.push_back(std::move(line));
    }
    // The float markers of the rest, where its own layout finds them (the floats whose lines move on follow them).
    Pt head_height;
    for (std::size_t i = 0; i < k; ++i) head_height += layout.lines[i].height;
    for (const InlineFloatAnchor& anchor : layout.anchors) {
        if (anchor.item_index < start) continue;
        InlineFloatAnchor moved = anchor;
        moved.item_index -= start;
        moved.line -= std::uint32_t(k);
        moved.line_top = moved.line_top - head_height;
        tail.anchors.push_back(moved);
    }
    rest->cache_->store(std::make_shared<const InlineLayout>(std::move(tail)));
    return SplitParts{std::move(head), std::move(rest)};
}

SplitResult InlineBlockLayoutFlowable::split_as_surface(Pt avail_w, Pt avail_h) const {
    static std::atomic<std::uint64_t> next_surface{0};
    const Pt height = wrap(avail_w, kUnboundedHeight).height;
    if (avail_h >= height) return std::nullopt;
    std::string key = "inline-fragment:" + std::to_string(next_surface.fetch_add(1, std::memory_order_relaxed)) + ":" +
                      std::to_string(avail_w.thousandths()) + ":" + std::to_string(height.thousandths());
    const CompiledFragmentSurfaceFlowable surface(clone_box(), avail_w, height, std::move(key), std::nullopt,
                                                  break_properties_);
    return surface.split(avail_w, avail_h);
}

SplitResult InlineBlockLayoutFlowable::without_footnotes(Pt avail_w) const {
    if (footnote_positions().empty()) return std::nullopt;
    const SharedInlineLayout held = shared_inline_block_layout(*this, avail_w);  // kept while read
    const InlineLayout& layout = *held;
    for (std::size_t line_index = 0; line_index < layout.lines.size(); ++line_index) {
        const InlineLine& line = layout.lines[line_index];
        // The first footnote entry of the line, walking its boxes in line order.
        std::optional<FootnotePolicy> policy;
        for (const InlineBox& box : line.boxes) {
            QW_CHECK(box.item_index < items().size());
            const FootnoteList entries = items()[box.item_index].child->footnotes();
            if (!entries.empty()) {
                policy = entries.front().policy;
                break;
            }
        }
        if (!policy) continue;
        std::uint32_t start = UINT32_MAX;
        for (const InlineBox& box : line.boxes) start = std::min(start, box.item_index);
        if (line_index == 0 || start == 0 || start >= items().size()) return std::nullopt;
        if (*policy != FootnotePolicy::Line) return std::nullopt;
        auto head = with_range(begin_, begin_ + start);
        head->continues_ = true;
        return SplitParts{std::move(head), with_range(begin_ + start, end_)};
    }
    return std::nullopt;
}

// ---- copies ----

template <typename Copy>
FlowablePtr InlineBlockLayoutFlowable::map_children(Copy copy) const {
    std::vector<InlineItem> adjusted_items;
    adjusted_items.reserve(items().size());
    for (const InlineItem& item : items()) {
        FlowablePtr adjusted = copy(*item.child);
        QW_CHECK(adjusted != nullptr);
        adjusted_items.push_back(InlineItem{std::move(adjusted), item.align, item.boxes});
    }
    return with_items(std::move(adjusted_items));
}

FlowablePtr InlineBlockLayoutFlowable::derived_copy_70() const {
    return map_children([](const Flowable& child) { return child.derived_copy_70(); });
}
FlowablePtr InlineBlockLayoutFlowable::derived_copy_71() const {
    return map_children([](const Flowable& child) { return child.derived_copy_71(); });
}
FlowablePtr InlineBlockLayoutFlowable::derived_copy_72() const {
    return map_children([](const Flowable& child) { return child.derived_copy_72(); });
}
FlowablePtr InlineBlockLayoutFlowable::derived_copy_73(Pt length) const {
    return map_children([length](const Flowable& child) { return child.derived_copy_73(length); });
}
FlowablePtr InlineBlockLayoutFlowable::without_text_decoration() const {
    return map_children([](const Flowable& child) { return child.without_text_decoration(); });
}

BottomAnchoredExtraction InlineBlockLayoutFlowable::extract_bottom_anchored() const {
    std::vector<InlineItem> kept;
    std::vector<FlowablePtr> anchored;
    for (const InlineItem& item : items()) {
        BottomAnchoredExtraction part = item.child->extract_bottom_anchored();
        if (part.flowable) kept.push_back(InlineItem{std::move(part.flowable), item.align, item.boxes});
        for (FlowablePtr& box : part.anchored) anchored.push_back(std::move(box));
    }
    return BottomAnchoredExtraction{with_items(std::move(kept)), std::move(anchored)};
}

// ---- drawing ----

namespace {

using Kind = InlineVerticalAlign::Kind;

// The box's offset below the line's top for its alignment.
Pt vertical_offset(const InlineLine& line, const InlineBox& box) {
    const OptionalPt& lb = line.baseline;
    const OptionalPt& ib = box.inline_baseline;
    const bool both = lb && ib;
    switch (box.align.kind) {
        case Kind::Baseline: return both ? *lb - *ib : Pt{};
        case Kind::BaselineShift: return both ? *lb - *ib + box.align.shift : Pt{};
        case Kind::Top: return Pt{};
        case Kind::TextTop: return lb ? *lb - line.font_ascent : Pt{};
        case Kind::Middle: return both ? *lb - *ib : core::pt_div_int(line.height - box.height, 2);
        case Kind::TextBottom: return lb ? *lb + line.font_descent - box.height : line.height - box.height;
        case Kind::Bottom: return line.content_height - box.height;
    }
    return Pt{};
}

// A piece of running text as the converters make it: a line box around a reading marker around a word (a
// paragraph) or a collapsible space, as three records or as one compact word that stands for them. Not valid
// (no line box) for anything else.
struct TextPiece {
    bool valid = false;
    bool round_to_nearest = false;   // the line box's flags
    bool passthrough = false;
    bool ignore_top_overflow = false;
    bool line_box = true;                             // false for a bare word or space, drawn without one
    const SharedMetaPairs* marker = nullptr;          // the reading marker's pairs
    const Paragraph* word = nullptr;                  // null for a space; a compact word's text is not its own
    std::string_view text;                            // the word's text
    const CollapsibleSpaceMetrics* space = nullptr;   // null for a word
    const void* source = nullptr;  // the text the word comes from: its run, or its paragraph's width cache
};

// `f` as the final kind `Kind`, or null. Every kind asked for here is final, so its exact type answers what a
// dynamic_cast would, without the walk of the class hierarchy (asked for every item of every drawn line).
template <typename Kind>
const Kind* exact_kind(const Flowable& f) {
    static_assert(std::is_final_v<Kind>);
    return typeid(f) == typeid(Kind) ? static_cast<const Kind*>(&f) : nullptr;
}

// The space, or the word paragraph and text, a compact word stands for.
void compact_piece(const InlineWordFlowable& compact, TextPiece& piece) {
    if (compact.is_space()) {
        piece.space = compact.run().space.get();
    } else {
        piece.word = compact.run().word.get();
        piece.text = compact.text();
        piece.source = &compact.run();
    }
}

// The innermost record of a piece: a paragraph, a space, or a compact word that stands for one bare.
bool inner_piece(const Flowable& f, TextPiece& piece) {
    if (const auto* compact = exact_kind<InlineWordFlowable>(f)) {
        if (compact->marked() || compact->has_line_box()) return false;
        compact_piece(*compact, piece);
        return true;
    }
    if (const auto* word = exact_kind<Paragraph>(f)) {
        piece.word = word;
        piece.text = word->text();
        piece.source = word->content.width_cache.get();
        return true;
    }
    if (const auto* space = exact_kind<CollapsibleSpaceFlowable>(f)) {
        piece.space = &space->metrics();
        return true;
    }
    return false;
}

// The reading marker of a piece and what it holds, as a record or within a compact word.
bool marker_piece(const Flowable& f, TextPiece& piece) {
    if (const auto* compact = exact_kind<InlineWordFlowable>(f)) {
        if (!compact->marked() || compact->has_line_box()) return false;
        piece.marker = &compact->run().marker;
        compact_piece(*compact, piece);
        return true;
    }
    const auto* marker = exact_kind<MetaFlowable>(f);
    // A wrapper whose element path continues a shared head is an element's owner record, not a reading marker
    // (those carry their pairs alone): it is drawn as it is rather than joined.
    if (marker == nullptr || marker->path_head() != nullptr) return false;
    piece.marker = &marker->shared_pairs();
    return inner_piece(marker->child(), piece);
}

// The marker of words that carry none (the text of list items, for one): they join runs of their own kind.
const SharedMetaPairs kUnmarked;

TextPiece text_piece(const Flowable& f) {
    TextPiece piece;
    if (const auto* compact = exact_kind<InlineWordFlowable>(f); compact && compact->has_line_box()) {
        piece.round_to_nearest = compact->round_to_nearest();
        piece.passthrough = compact->passthrough();
        piece.ignore_top_overflow = compact->ignore_top_overflow();
        piece.marker = compact->marked() ? &compact->run().marker : &kUnmarked;
        if (compact->is_space()) {
            piece.space = compact->run().space.get();
        } else {
            piece.word = compact->run().word.get();
            piece.text = compact->text();
            piece.source = &compact->run();
        }
        piece.valid = true;
        return piece;
    }
    if (const auto* bare = exact_kind<InlineWordFlowable>(f)) {
        piece.line_box = false;
        piece.marker = bare->marked() ? &bare->run().marker : &kUnmarked;
        compact_piece(*bare, piece);
        piece.valid = true;
        return piece;
    }
    const auto* line_box = exact_kind<CssLineBoxFlowable>(f);
    if (line_box == nullptr) return {};
    if (!marker_piece(*line_box->child, piece)) {
        piece.marker = &kUnmarked;
        if (!inner_piece(*line_box->child, piece)) return {};
    }
    piece.round_to_nearest = line_box->round_to_nearest;
    piece.passthrough = line_box->passthrough;
    piece.ignore_top_overflow = line_box->ignore_top_overflow;
    piece.valid = true;
    return piece;
}

// Whether two pieces belong to one run of text drawn as one: the same wrappers and, for words, copies of one
// word of one text (they share its width cache) with one-line layouts that nothing else changed.
bool same_run(const TextPiece& a, const TextPiece& b) {
    if (a.round_to_nearest != b.round_to_nearest || a.passthrough != b.passthrough ||
        a.ignore_top_overflow != b.ignore_top_overflow || a.line_box != b.line_box || *a.marker != *b.marker)
        return false;
    if (a.word == nullptr || b.word == nullptr) return true;
    const Paragraph& x = *a.word;
    const Paragraph& y = *b.word;
    return a.source == b.source && x.offsets == y.offsets &&
           x.snap_baseline_down == y.snap_baseline_down && x.snap_baseline_up == y.snap_baseline_up &&
           x.fractional_line_height == y.fractional_line_height && x.structure_role == y.structure_role;
}

// Whether a word may be drawn as a run of its own: what text_run_end asks of a run's first word.
bool joinable_word(const TextPiece& piece) {
    const Paragraph* w = piece.word;
    return w != nullptr && !w->drop_cap() && !w->content.first_line_style && !w->content.no_wrap &&
           !w->content.preserve_spaces;
}

// Whether two styles draw the same decoration lines.
bool same_decoration(const core::TextStyle& a, const core::TextStyle& b) {
    return a.text_decoration_underline == b.text_decoration_underline &&
           a.text_decoration_overline == b.text_decoration_overline &&
           a.text_decoration_line_through == b.text_decoration_line_through &&
           a.text_decoration_style == b.text_decoration_style && a.text_decoration_color == b.text_decoration_color &&
           a.text_decoration_thickness == b.text_decoration_thickness && a.font_size == b.font_size;
}

// The end (exclusive) of the run of text pieces that starts at order[k]: boxes of consecutive items placed side by
// side at their natural widths (a justified space is wider and ends the run) on one vertical offset, opening
// and closing with a word. Words of one text set in one style, and the spaces between them, are then drawn as
// one paragraph of their joined text: the same glyphs at the same places as word by word (the layout placed
// each word at the sum of the widths before it), with one text object instead of one per word.
// `pieces` holds the text piece of each box of `order`, read once per line.
std::size_t text_run_end(std::span<const InlineItem> its, const std::vector<const InlineBox*>& order,
                         std::span<const TextPiece> pieces, std::size_t k, const InlineLine& line) {
    const auto piece_at = [&](std::size_t i) -> const TextPiece& { return pieces[i]; };
    const TextPiece& first = piece_at(k);
    if (first.word == nullptr || first.word->drop_cap() || first.word->content.first_line_style ||
        first.word->content.no_wrap || first.word->content.preserve_spaces)
        return k + 1;
    const Pt dy = vertical_offset(line, *order[k]);
    const InlineItemBoxes& first_boxes = *its[order[k]->item_index].boxes;
    std::size_t last_word = k;
    Pt pen = order[k]->x + order[k]->width;
    for (std::size_t i = k + 1; i < order.size(); ++i) {
        const InlineBox& box = *order[i];
        if (box.item_index != order[i - 1]->item_index + 1 || box.x != pen || box.align != order[k]->align ||
            vertical_offset(line, box) != dy)
            break;
        // Words moved by relative offsets of their own are drawn apart.
        const InlineItemBoxes& boxes = *its[box.item_index].boxes;
        if (boxes.dx != first_boxes.dx || boxes.dy != first_boxes.dy) break;
        const TextPiece& next = piece_at(i);
        if (!next.valid || !same_run(first, next)) break;
        if (next.space != nullptr && box.width != next.space->width) break;
        pen = box.x + box.width;
        if (next.word != nullptr) last_word = i;
    }
    return last_word + 1;
}

// The width of the spaces after the run [begin, end) that its decoration lines continue through: spaces placed
// right after it and followed, on the same offset, by a word decorated alike (the decorating box holds both, as
// in <u>one <b>two</b></u>). A line never ends in a decorated space, and a run alone keeps its own extent.
Pt decorated_spaces_after(const std::vector<const InlineBox*>& order, std::span<const TextPiece> pieces,
                          std::size_t begin, std::size_t end, const InlineLine& line) {
    const auto piece_at = [&](std::size_t i) -> const TextPiece& { return pieces[i]; };
    const TextPiece& first = piece_at(begin);
    if (first.word == nullptr || !has_decoration_lines(first.word->style())) return Pt{};
    const Pt dy = vertical_offset(line, *order[begin]);
    const Pt run_end = order[end - 1]->x + order[end - 1]->width;
    Pt pen = run_end;
    std::size_t i = end;
    for (; i < order.size(); ++i) {
        const InlineBox& box = *order[i];
        const TextPiece& piece = piece_at(i);
        if (piece.space == nullptr || box.x != pen || box.item_index != order[i - 1]->item_index + 1 ||
            vertical_offset(line, box) != dy)
            break;
        pen = box.x + box.width;
    }
    if (i == end || i == order.size()) return Pt{};
    const TextPiece& next = piece_at(i);
    if (next.word == nullptr || order[i]->x != pen || order[i]->item_index != order[i - 1]->item_index + 1 ||
        vertical_offset(line, *order[i]) != dy || !same_decoration(first.word->style(), next.word->style()))
        return Pt{};
    return pen - run_end;
}

// Whether the item after order[k] is a space (one the layout collapsed away is no item).
bool space_follows(std::span<const TextPiece> pieces, std::size_t k) {
    if (k + 1 >= pieces.size()) return false;
    const TextPiece& after = pieces[k + 1];
    return after.valid && after.space != nullptr;
}

void draw_text_run(Canvas& canvas, const std::vector<const InlineBox*>& order, std::span<const TextPiece> text_pieces,
                   std::size_t begin, std::size_t end, Pt x, Pt by, Pt avail_w, Pt avail_h, Pt decorated_beyond) {
    const TextPiece& first = text_pieces[begin];
    std::string text;
    auto pieces = CountedPtr<std::vector<PlacedPiece>>::make();
    pieces->reserve(end - begin);
    const Pt x0 = order[begin]->x;
    for (std::size_t i = begin; i < end; ++i) {
        const TextPiece& piece = text_pieces[i];
        if (piece.word != nullptr) {
            const auto from = std::uint32_t(text.size());
            text += piece.text;
            pieces->push_back(PlacedPiece{from, std::uint32_t(text.size()), order[i]->x - x0});
        } else {
            text += ' ';
        }
    }
    // A space right after the run (before an inline element) is drawn with its last word, so the text reads
    // "Second bold" rather than "Secondbold"; it paints nothing and moves nothing.
    if (space_follows(text_pieces, end - 1)) text += ' ';
    const Pt width = order[end - 1]->x + order[end - 1]->width - x0;
    // Each word is painted where the layout placed it, from its own measured width: the joined text shaped whole
    // would drift from those places by the kerning measured but not drawn.
    Paragraph joined(*first.word);
    joined.content = first.word->content.with_text_and_style(std::move(text), first.word->content.style,
                                                             first.word->content.continuation);
    joined.content.no_wrap = true;  // the words were placed on this line
    joined.placed_pieces = std::move(pieces);
    // Its one line is known: the joined text at the width the layout gave the run. Seeding the line cache
    // spares measuring (shaping) the whole text again for a draw that paints the words one by one anyway.
    const Pt bw = core::pt_min(width, core::pt_max(avail_w - x0, Pt{}));
    {
        LineRecord record;
        record.extent = width;
        record.width = width + decorated_beyond;  // the decoration lines' reach; the text ends at the extent
        record.text = joined.content.text;
        auto lines = std::make_shared<const LineLayout>(LineLayout{std::move(record)});
        const std::int64_t key = core::pt_max(bw, Pt::from_int(1)).thousandths();
        joined.content.line_cache->with([&](LineLayoutCache& cache) { cache.insert(key, lines); });
    }
    FlowablePtr content = std::make_unique<Paragraph>(std::move(joined));
    if (*first.marker) content = std::make_unique<MetaFlowable>(std::move(content), *first.marker);
    const Pt bx = x + x0;
    const Pt bh = core::pt_min(order[begin]->height, avail_h);
    if (!first.line_box) {
        content->draw(canvas, bx, by, bw, bh);  // bare words: drawn as each would be, without a line box
        return;
    }
    const CssLineBoxFlowable line_box(std::move(content), first.round_to_nearest, first.passthrough,
                                      first.ignore_top_overflow);
    line_box.draw(canvas, bx, by, bw, bh);
}

// The text of a word glued across elements (the "Smith" of a bold element and the "." after it), which the
// story keeps as a nested unwrapped layout of words and spaces, in its line box and under a reading marker or
// not; nothing for any other box. The bidi order takes the word's letters from it: as an object it would count
// as a neutral and move with the right-to-left text around it.
std::optional<std::string> glued_word_text(const Flowable& f) {
    const Flowable* inner = &f;
    if (const auto* line_box = exact_kind<CssLineBoxFlowable>(*inner)) inner = &*line_box->child;
    if (const auto* marker = exact_kind<MetaFlowable>(*inner)) inner = &marker->child();
    if (const auto* line_box = exact_kind<CssLineBoxFlowable>(*inner)) inner = &*line_box->child;
    const auto* glued = exact_kind<InlineBlockLayoutFlowable>(*inner);
    if (glued == nullptr || !glued->no_wrap() || !glued->sole_content() || glued->has_block_siblings() ||
        glued->fixed_height())
        return std::nullopt;
    std::string text;
    for (const InlineItem& item : glued->items()) {
        const TextPiece piece = text_piece(*item.child);
        if (piece.word != nullptr) text += piece.text;
        else if (piece.space != nullptr) text += ' ';
        else return std::nullopt;
    }
    return text;
}

}  // namespace

bool InlineBlockLayoutFlowable::visual_order_of_line(std::span<const InlineItem> its, const InlineLine& line,
                                                     std::vector<InlineBox>& out) const {
    // Most lines are left to right without a right-to-left character: they are recognised without building
    // anything (ASCII words from their bytes).
    static const core::TextStyle plain;  // unicode-bidi normal, left to right: the test of a word's characters
    std::optional<core::Direction> direction;
    bool needs_order = false;
    for (const InlineBox& box : line.boxes) {
        const TextPiece piece = text_piece(*its[box.item_index].child);
        if (piece.word == nullptr) continue;
        if (!direction) direction = piece.word->style().direction;
        needs_order = needs_order || *direction == core::Direction::Rtl ||
                      line_takes_bidi_path(plain, piece.text);
        if (needs_order) break;
    }
    if (!needs_order || line.boxes.size() < 2) return false;
    std::vector<InlineBidiBox> boxes;
    boxes.reserve(line.boxes.size());
    std::vector<std::string> glued_texts;  // the texts of glued words, which the boxes borrow
    glued_texts.reserve(line.boxes.size());
    for (const InlineBox& box : line.boxes) {
        const Flowable& child = *its[box.item_index].child;
        const TextPiece piece = text_piece(child);
        if (piece.word != nullptr) {
            boxes.push_back(InlineBidiBox{piece.text, false, box.x, box.width});
        } else if (piece.space != nullptr) {
            boxes.push_back(InlineBidiBox{" ", false, box.x, box.width});
        } else if (std::optional<std::string> glued = glued_word_text(child); glued && !glued->empty()) {
            glued_texts.push_back(std::move(*glued));
            boxes.push_back(InlineBidiBox{glued_texts.back(), false, box.x, box.width});
        } else {
            boxes.push_back(InlineBidiBox{std::string_view(), true, box.x, box.width});
        }
    }
    const std::optional<std::vector<Pt>> xs = inline_visual_positions(boxes, *direction);
    if (!xs) return false;
    out = line.boxes;
    for (std::size_t i = 0; i < out.size(); ++i) out[i].x = (*xs)[i];
    return true;
}

void InlineBlockLayoutFlowable::draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    const LayoutSpanStart start = start_layout_span();
    const SharedInlineLayout held = shared_inline_block_layout(*this, avail_w);  // kept while read
    const InlineLayout& layout = *held;
    const bool recording = compiling_flow();
    Pt line_top = y;
    std::vector<const InlineBox*> order;
    std::vector<TextPiece> pieces;  // the text piece of each box of `order`
    std::vector<InlineBox> visual;
    std::vector<Pt> baselines;
    for (std::size_t line_index = 0; line_index < layout.lines.size(); ++line_index) {
        const InlineLine& line = layout.lines[line_index];
        const std::span<const InlineItem> its = line_items(line_index);
        order.clear();
        // A line with right-to-left text (or any line of a right-to-left block) has its boxes moved into visual
        // order; the rest keep the layout's places.
        const bool moved = visual_order_of_line(its, line, visual);
        for (const InlineBox& box : moved ? visual : line.boxes) {
            QW_CHECK(box.item_index < its.size());
            order.push_back(&box);
        }
        // The line's part of each inline box around its items, under the line's content.
        const std::span<const InlineBox> placed = moved ? std::span<const InlineBox>(visual) : line.boxes;
        if (line_has_inline_boxes(its, placed)) {
            baselines.clear();
            for (const InlineBox& box : placed) {
                const Pt top = line_top + vertical_offset(line, box);
                baselines.push_back(box.inline_baseline ? top + *box.inline_baseline
                                                        : line_top + line.baseline.value_or(box.height));
            }
            paint_inline_box_fragments(canvas, its, placed, baselines, x, avail_w);
        }
        const auto paint_order = [&](const InlineBox* a, const InlineBox* b) {
            const Flowable& ca = *its[a->item_index].child;
            const Flowable& cb = *its[b->item_index].child;
            const auto key_a = std::tuple(ca.z_index(), ca.is_positioned(), a->item_index);
            const auto key_b = std::tuple(cb.z_index(), cb.is_positioned(), b->item_index);
            return key_a < key_b;
        };
        // Nearly every line is in paint order already (no stacking, no positioned box, no reordering): checked in
        // one pass, it spares the sort and its buffer.
        if (!std::is_sorted(order.begin(), order.end(), paint_order)) {
            std::stable_sort(order.begin(), order.end(), paint_order);
        }
        pieces.clear();
        for (const InlineBox* box : order) pieces.push_back(text_piece(*its[box->item_index].child));
        for (std::size_t k = 0; k < order.size(); ++k) {
            const InlineBox* box = order[k];
            const Flowable* child = its[box->item_index].child.get();
            const InlineItemBoxes& boxes = *its[box->item_index].boxes;
            const Pt dy = vertical_offset(line, *box);
            const Pt item_dx = dx_at(boxes, avail_w);
            const Pt bx = x + box->x + item_dx;
            // An absolutely positioned box in the line takes no room: its static position is the top of the line
            // box it stands in (a `::before` counter at `left: 0` stands beside its paragraph's first line), not
            // the baseline its empty box would be aligned at.
            const Pt by = child->is_out_of_flow() ? line_top + boxes.dy : line_top + dy + boxes.dy;
            // A decorated word moved off its baseline draws alone (below), its decoration following the move.
            const bool moved_off = line.baseline && box->inline_baseline &&
                                   (*line.baseline - *box->inline_baseline) - dy != Pt{};
            if (!(recording && line.boxes.size() == 1) && !(moved_off && child->has_text_decoration())) {
                const std::size_t run_end = text_run_end(its, order, pieces, k, line);
                const Pt beyond = decorated_spaces_after(order, pieces, k, run_end, line);
                if (run_end - k >= 2 ||
                    ((beyond > Pt{} || space_follows(pieces, k)) && joinable_word(pieces[k]))) {
                    draw_text_run(canvas, order, pieces, k, run_end, x + item_dx, by, avail_w, avail_h, beyond);
                    k = run_end - 1;
                    continue;
                }
            }
            const Pt bw = core::pt_min(box->width, avail_w);
            // An atomic box (an inline-block, an image: no text, so no x-height) was measured against the
            // context's whole width, where its percentages resolve: it draws against that width too. Given only
            // its own box, `width: 70%` would resolve again against 70% and draw at 49%. Text draws in its box.
            const bool atomic = kind_cast<InlineWordFlowable>(child) == nullptr && !child->is_collapsible_space() &&
                                !child->is_leader() && !child->x_height(avail_w);
            const Pt draw_w = atomic ? avail_w : bw;

            // A decorated child moved off its baseline draws a copy whose decoration lines follow the move.
            FlowablePtr moved;
            if (line.baseline && box->inline_baseline) {
                const Pt d = (*line.baseline - *box->inline_baseline) - dy;
                if (d != Pt{} && child->has_text_decoration()) {
                    moved = child->derived_copy_73(d);
                    if (moved) child = moved.get();
                }
            }
            const Pt bh = child->has_complex_layout() ? avail_h : core::pt_min(box->height, avail_h);
            if (recording && line.boxes.size() == 1 && !child->is_out_of_flow()) {
                draw_inline_child(*child, canvas, bx, by, draw_w, bh, x, core::pt_max(avail_w - box->x, Pt{}));
            } else if (child->is_leader()) {
                child->draw_in_box(canvas, bx, by, bw, bh, x);
            } else {
                child->draw(canvas, bx, by, draw_w, bh);
            }
        }
        if (line.forced_break) canvas.meta(core::kReadingTextKey, "\n");
        line_top += line.height;
    }
    record_layout_span(kSpanInlineDraw, start);
}

}  // namespace quirewell::flowable
