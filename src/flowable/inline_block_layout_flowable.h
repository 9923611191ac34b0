#pragma once

// InlineBlockLayoutFlowable: one inline formatting context, a run of inline-level children laid out side by side
// in lines, each child with its own vertical alignment. Story building makes one per maximal run of consecutive
// inline items of an element's content.
//
// The kind breaks no text itself: every operation that needs geometry reads the line layout (inline_layout.h) at
// its available width, memoised in a single-entry cache that plain clones share; copies whose children differ
// (derived copies, the footnote split, extraction) start with a fresh cache. The width queries (natural and
// min-content widths, the largest unbreakable width, last_line_baseline) never lay out lines.
//
// Drawing walks the lines from the top and places every child box by its alignment; children are painted per
// line in (z-index, positioned, document) order, and a line ended by a forced break is followed by the
// reading-order marker Meta {"qw.reading.text", "\n"}. wrap and draw write the spans "layout.inline.wrap" and
// "layout.inline.draw", and wrap the counts record "layout.inline.counts" {"items"}, when the thread has a trace
// log.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "flowable/float_bands.h"
#include "flowable/flowable_kind.h"
#include "flowable/inline_layout.h"

namespace quirewell::flowable {


// How the lines of an inline formatting context sit between its edges, in the paragraph's alignment codes
// (0 left, 1 center, 2 right, 3 justify). `last` applies to the last line and to every line ended by a forced
// break (255: the same as `align`, except that such a line is never justified and goes to the `start` side).
// Justification widens the collapsible spaces between the boxes of a line.
struct InlineLineAlignment {
    std::uint8_t align = 0;
    std::uint8_t last = 255;
    std::uint8_t start = 0;  // 0 left (ltr), 2 right (rtl)
    friend bool operator==(const InlineLineAlignment&, const InlineLineAlignment&) = default;
};
inline constexpr std::string_view kInlineCountsName = "layout.inline.counts";

class InlineBlockLayoutFlowable final : public FlowableKind<InlineBlockLayoutFlowable> {
public:
    static constexpr std::string_view kTypeName = "quirewell::flowable::InlineBlockLayoutFlowable";

    // The story builder's construction: default break properties, item gap 0, a new empty cache.
    //   fixed_height        every line at least this tall (the element's absolute height, inline content only)
    //   no_wrap             lines break only at forced breaks
    //   sole_content        the element's content is all inline: CSS-pixel snapping of the lines
    //   has_block_siblings  the content mixes block and inline items: text aligns on its first baseline
    InlineBlockLayoutFlowable(std::vector<InlineItem> items, OptionalPt fixed_height, bool no_wrap, bool sole_content,
                              bool has_block_siblings);

    // The context's items: a range of a list its split parts share.
    std::span<const InlineItem> items() const {
        return std::span<const InlineItem>(*items_).subspan(begin_, end_ - begin_);
    }
    OptionalPt fixed_height() const { return fixed_height_; }
    Pt item_gap() const { return item_gap_; }
    bool no_wrap() const { return no_wrap_; }
    bool sole_content() const { return sole_content_; }
    bool has_block_siblings() const { return has_block_siblings_; }
    InlineLayoutCache& layout_cache() const { return *cache_; }
    const InlineLineAlignment& line_alignment() const { return alignment_; }
    // Whether the context's last line is not the last line of its block (the first part of a split): that line
    // aligns like any other line.
    bool continues() const { return continues_; }
    // Sets the alignment of the lines; only before the context is first laid out (the cache does not know it).
    void set_line_alignment(const InlineLineAlignment& alignment) { alignment_ = alignment; }
    // The named page of the block that holds these lines: an anonymous run of inline content is on its block's
    // page, so a named block does not change page around it.
    void set_named_page(std::optional<std::uint64_t> page, core::SharedText name) {
        break_properties_.page = page;
        break_properties_.page_name = std::move(name);
    }
    // The bands of the floats beside the context's lines (from its top), or null: each line is shortened to the
    // room between them at its top.
    const FloatBands* float_bands() const { return float_bands_.get(); }
    // The same context with `bands` added to its own (fresh cache); null when they change nothing. A context
    // that never wraps keeps its one line.
    FlowablePtr beside_floats(const FloatBands& bands) const;
    // The items as they stand on the block's first formatted line, styled by its ::first-line rule (as long as
    // the shared list, item for item), or null: a context that starts its block sets its first line with them
    // and every later line with items(). The parts of a split share them; only the part that starts the block
    // reads them, so a first line pushed whole to the next page keeps its style.
    void set_first_line_items(std::shared_ptr<const std::vector<InlineItem>> items);
    // The first line's items over this context's range, empty when its first line has no style of its own.
    std::span<const InlineItem> first_line_items() const;
    // The items the boxes of line `line_index` of this context's layout refer to.
    std::span<const InlineItem> line_items(std::size_t line_index) const {
        const std::span<const InlineItem> first = line_index == 0 ? first_line_items() : std::span<const InlineItem>();
        return first.empty() ? items() : first;
    }
    // The same context with another gap between adjacent items (0 as the story builder makes it); fresh cache.
    std::unique_ptr<InlineBlockLayoutFlowable> with_item_gap(Pt gap) const;
    // The lines a rest keeps from the layout it was cut from, when that layout was laid out at `width_key`: a copy
    // for the questions that read a layout of its own (wrap and split read the cut's lines in place), or null.
    SharedInlineLayout kept_layout(std::int64_t width_key) const;

    // (min(widest line, avail_w), sum of the line heights); avail_h plays no part.
    Size wrap(Pt avail_w, Pt avail_h) const override;
    QW_FLOWABLE_WRAP_VARIANTS_FROM_WRAP
    void draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    QW_FLOWABLE_DRAW_VARIANTS_FROM_DRAW
    // Split between two lines: the lines that fit in avail_h stay (at least `orphans` of them) and at least
    // `widows` lines move on. The rest begins with the first item of its first line, which must hold a box, so
    // both parts lay out again into the same lines. Absent when no such line exists. A first line taller than
    // avail_h while ForcedProgress is active (the top of an empty frame) is no such line: the context is then
    // drawn once as a surface (compiled_fragment_surface_flowable.h) and cut across the pages it crosses.
    SplitResult split(Pt avail_w, Pt avail_h) const override;

    // The children's footnote entries in item order.
    FootnoteList footnotes() const override;
    // Split before the first line that carries a footnote call whose policy is "line"; absent unless that line
    // is not the first and starts after the first item.
    SplitResult without_footnotes(Pt avail_w) const override;

    // Sum of the in-flow children's answers per forced-break segment (item gap between), the widest segment;
    // absent when a child has none.
    OptionalPt natural_width() const override;
    // The widest in-flow item's min-content width (collapsible spaces left out), since lines break between any
    // two items; with no_wrap the widest segment as natural_width sums it. Absent when an item has none.
    OptionalPt min_content_width(Pt containing_w) const override;
    // The natural width; without one (an item sized against its container, such as a picture of width 100%),
    // the widest segment of the items' max-content widths.
    OptionalPt max_content_width(Pt containing_w) const override;
    OptionalPt first_baseline(Pt avail_w) const override;
    OptionalPt last_baseline(Pt avail_w) const override;
    OptionalPt inline_baseline(Pt avail_w) const override { return last_baseline(avail_w); }
    OptionalPt last_line_baseline() const override;
    bool contains_out_of_flow() const override;
    BottomAnchoredExtraction extract_bottom_anchored() const override;
    OptionalPt first_line_extent(Pt avail_w) const override;
    bool contains_replaced() const override;
    OptionalPt max_unbreakable_width(Pt containing_w) const override;
    BreakProperties break_properties() const override { return break_properties_; }
    bool has_complex_layout() const override;
    bool has_text_decoration() const override;

    FlowablePtr derived_copy_70() const override;
    FlowablePtr derived_copy_71() const override;
    FlowablePtr derived_copy_72() const override;
    FlowablePtr derived_copy_73(Pt length) const override;
    FlowablePtr without_text_decoration() const override;

private:
    // Pieces of one drawing of this context at avail_w: the first avail_h tall (or less, above a line of text).
    SplitResult split_as_surface(Pt avail_w, Pt avail_h) const;
    // The same flags, fixed height, break properties and gap around other items, with a fresh cache.
    std::unique_ptr<InlineBlockLayoutFlowable> with_items(std::vector<InlineItem> items) const;
    // The same, over the items [begin, end) of this one's shared list (indices into that list).
    std::unique_ptr<InlineBlockLayoutFlowable> with_range(std::size_t begin, std::size_t end) const;
    template <typename Copy>
    FlowablePtr map_children(Copy copy) const;
    template <typename Query>
    OptionalPt segment_width(Query query) const;
    // The line's boxes moved into visual order (inline_bidi.h) into `out`; false when the line keeps its order.
    bool visual_order_of_line(std::span<const InlineItem> its, const InlineLine& line,
                              std::vector<InlineBox>& out) const;

    // Never changed once built: plain clones share the items (and the cache), so copying a context costs one
    // reference, however many children it holds, and the parts of a split share them too, each over its range
    // [begin_, end_) (a paragraph over many pages would copy all that follows on every page). Every copy whose
    // children differ builds a new list.
    std::shared_ptr<const std::vector<InlineItem>> items_;
    std::shared_ptr<const std::vector<InlineItem>> first_line_items_;  // null, or as long as items_
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    // The positions in the shared list of the items that hold footnotes, found on first use and shared with the
    // list: the parts of a long paragraph answer footnotes() without walking every item that follows.
    struct FootnoteIndex {
        std::once_flag once;
        std::vector<std::size_t> positions;
    };
    std::shared_ptr<FootnoteIndex> footnote_index_;
    // The positions within [begin_, end_), in order.
    std::span<const std::size_t> footnote_positions() const;
    OptionalPt fixed_height_;
    BreakProperties break_properties_;
    Pt item_gap_;
    InlineLineAlignment alignment_;
    bool continues_ = false;
    bool no_wrap_ = false;
    bool sole_content_ = true;
    bool has_block_siblings_ = false;
    std::shared_ptr<InlineLayoutCache> cache_;
    SharedFloatBands float_bands_;
    // A rest cut at the width its layout was made for: that layout's lines from one on, shared by every rest cut
    // from it, so a paragraph over many pages is neither laid out again nor copied on every page. Null for a
    // context that lays out its own lines (a fresh cache drops it).
    struct KeptLines;
    std::shared_ptr<const KeptLines> kept_;
};

}  // namespace quirewell::flowable
