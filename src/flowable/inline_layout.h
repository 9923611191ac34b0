#pragma once

// The line layout of an inline formatting context: a run of atomic inline boxes (text pieces, inline blocks,
// images, leaders, forced line breaks, any flowable) placed left to right and broken into lines for one
// available width. Every item is measured through the Flowable interface only; a line is finished by
// stretching its leaders to the available width and aligning its boxes vertically (baseline, shifted, top,
// text-top, middle, text-bottom, bottom).
//
// Lengths are Pt and every sum is taken on whole thousandths of a point, so equal inputs give bit-identical
// layouts. In the CSS-pixel mode (the flowable's `sole_content`), item widths snap up to 1/64 CSS pixel, shifted
// baselines down to a whole pixel and line heights onto whole pixels by the rules of finish_inline_line. One CSS
// pixel is 0.75 pt, 750 thousandths.
//
// The result is cached per flowable for the last width asked (InlineLayoutCache): the mutex is held only to look
// up or replace the one entry, never while children are measured; two threads that miss at once both compute and
// the last store stays.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "flowable/flowable.h"

namespace quirewell::flowable {

class InlineBlockLayoutFlowable;

// The resolved vertical alignment of an inline-level box (table cells carry the same type). Only BaselineShift
// carries data: its shift, positive moving the box down the page, negative raising it.
struct InlineVerticalAlign {
    enum class Kind : std::uint8_t {
        Baseline = 0,
        BaselineShift = 1,
        Top = 2,
        TextTop = 3,
        Middle = 4,
        TextBottom = 5,
        Bottom = 6,
    };
    // The shift first: a record that holds an alignment (a story item) keeps its own small fields in the room the
    // kind leaves at the end.
    Pt shift;  // BaselineShift only; 0 otherwise
    Kind kind = Kind::Baseline;

    static constexpr InlineVerticalAlign baseline() { return {}; }
    static constexpr InlineVerticalAlign baseline_shift(Pt shift) { return {shift, Kind::BaselineShift}; }
    static constexpr InlineVerticalAlign of(Kind kind) { return {Pt{}, kind}; }
    // Baseline and BaselineShift: the boxes that take part in the line's baseline.
    constexpr bool baseline_relative() const { return kind == Kind::Baseline || kind == Kind::BaselineShift; }
    friend constexpr bool operator==(const InlineVerticalAlign&, const InlineVerticalAlign&) = default;
};

// The variant's name ("BaselineShift"), its debug text.
std::string_view debug_name(InlineVerticalAlign::Kind kind);

struct InlineBoxDecoration;  // flowable/inline_box_paint.h

// The inline boxes (elements with a background, borders, padding or margins) around one item: the innermost box
// (its parents reach the outermost), how many of those boxes, innermost first, begin and end with this item, and
// the room their start and end edges (margin, border and padding) take before and after the item in its line.
// The item is drawn moved by (dx, dy), the relative offsets of its boxes; the line keeps its place. `root` is the
// outermost box while the story is built (the next enclosing decorated element becomes its
// parent).
struct InlineItemBoxes {
    std::shared_ptr<const InlineBoxDecoration> box;
    std::shared_ptr<InlineBoxDecoration> root;
    Pt lead;
    Pt trail;
    Pt dx;  // the relative offsets of the boxes around the item, summed (positive right and down)
    Pt dy;
    std::uint32_t starts = 0;
    std::uint32_t ends = 0;
    bool width_shares = false;  // a box around the item has edges or an offset relative to the containing width
    // While the story is built only: the item as it stands on its block's first line (story/story.h).
    FlowableBox first_line;
};

// An item's InlineItemBoxes behind one counted pointer, empty for the items of no decorated box (nearly all):
// every word of a document carries one, so it costs a pointer rather than the record.
class InlineItemBoxesRef {
public:
    InlineItemBoxesRef() = default;
    explicit InlineItemBoxesRef(InlineItemBoxes value);
    InlineItemBoxesRef(const InlineItemBoxesRef& other) noexcept;
    InlineItemBoxesRef(InlineItemBoxesRef&& other) noexcept : node_(other.node_) { other.node_ = nullptr; }
    InlineItemBoxesRef& operator=(InlineItemBoxesRef other) noexcept {
        std::swap(node_, other.node_);
        return *this;
    }
    ~InlineItemBoxesRef();

    explicit operator bool() const { return node_ != nullptr; }
    // The record; an empty reference reads as a record of no box.
    const InlineItemBoxes& operator*() const;
    const InlineItemBoxes* operator->() const { return &**this; }
    // The record to change: this reference's own (copied first when another reference shares it, made when
    // empty).
    InlineItemBoxes& edit();

private:
    struct Node;
    Node* node_ = nullptr;
};

// One child of an inline formatting context.
struct InlineItem {
    FlowableBox child;
    InlineVerticalAlign align;
    InlineItemBoxesRef boxes = {};
};

// One placed item of a line.
struct InlineBox {
    OptionalPt alignment_baseline;  // box top to the baseline used for the descent (baseline-relative items)
    OptionalPt inline_baseline;     // box top to the baseline used for the ascent; a Middle box's derived ascent
    OptionalPt x_height;            // baseline-relative items that report one
    OptionalPtPair font_metrics;    // (font ascent, font descent) as the item reports them
    InlineVerticalAlign align;
    Pt x;       // left edge from the line start
    Pt width;   // used width (snapped in the CSS-pixel mode; leaders widened to fill the line)
    Pt height;  // from the item's wrap
    std::uint32_t item_index = 0;
    friend bool operator==(const InlineBox&, const InlineBox&) = default;
};

struct InlineLine {
    OptionalPt baseline;  // from the line top; absent without a baseline-relative box
    Pt height;            // advance to the next line's top
    Pt content_height;    // before the pixel adjustments; Bottom boxes align to it
    Pt font_ascent;       // largest font ascent of the line's Baseline boxes; TextTop boxes align to it
    Pt font_descent;      // largest font descent of those boxes; TextBottom boxes align to it
    Pt width;             // the line's width (leaders stretched) before alignment; the layout's is the widest
    std::vector<InlineBox> boxes;
    bool forced_break = false;  // the line was ended by a forced line break
    Pt inset_left;              // the room floats take beside the line, from the left and from the right
    Pt inset_right;
    friend bool operator==(const InlineLine&, const InlineLine&) = default;
};

// Where a float's marker (float_anchor.h), item `item_index`, fell: on line `line` (lines.size() when no line follows it), whose top
// is `line_top` below the context's top, after content that leaves `room` of the line's width beside it (trailing
// spaces not counted); `starts_line` when nothing of the line comes before it.
struct InlineFloatAnchor {
    std::uint32_t ordinal = 0;
    std::uint32_t item_index = 0;
    std::uint32_t line = 0;
    Pt line_top;
    Pt room;
    bool starts_line = false;
    friend bool operator==(const InlineFloatAnchor&, const InlineFloatAnchor&) = default;
};

struct InlineLayout {
    std::int64_t width_key = 0;  // the available width in thousandths of a point
    Pt width;                    // widest line (may exceed the available width)
    Pt height;                   // sum of the line heights
    std::vector<InlineLine> lines;
    std::vector<InlineFloatAnchor> anchors;  // in item order; empty without float markers
    friend bool operator==(const InlineLayout&, const InlineLayout&) = default;
};

// Lookups of one cache, for measurements.
struct InlineLayoutCacheStats {
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;
};

// A finished layout, shared between the cache and its readers; never changed once stored.
using SharedInlineLayout = std::shared_ptr<const InlineLayout>;

// How many of the layouts a thread stored last stay alive without a reader, and how many boxes they may hold
// between them (the newest two stay whatever their size).
inline constexpr std::size_t kRetainedInlineLayouts = 64;
inline constexpr std::size_t kRetainedInlineBoxes = std::size_t{1} << 15;

// One layout entry behind a mutex, shared by a flowable and its plain clones. The entry does not keep its layout
// alive: readers do, and so does the storing thread for its recent stores (within the two bounds above). A
// layout no longer held is laid out again when next asked for, to the same result.
class InlineLayoutCache {
public:
    // The entry when it was laid out for `width_key` and is still held.
    SharedInlineLayout find(std::int64_t width_key);
    // Replaces the entry (last store wins) and counts the layout among the calling thread's recent ones.
    void store(SharedInlineLayout layout);
    InlineLayoutCacheStats stats() const;

private:
    mutable std::mutex mutex_;
    std::weak_ptr<const InlineLayout> entry_;
    InlineLayoutCacheStats stats_;
};

// The lines of `flowable` at `avail_w`, from its cache when the width matches, else laid out and stored. The
// flowable's own operations read the shared entry; the copy is for callers that keep or change the lines.
SharedInlineLayout shared_inline_block_layout(const InlineBlockLayoutFlowable& flowable, Pt avail_w);
// Lets go of the calling thread's recent layouts and word line layouts (the end of a pagination): only their
// readers keep them then.
void release_retained_inline_layouts();
InlineLayout inline_block_layout(const InlineBlockLayoutFlowable& flowable, Pt avail_w);
// The lines of `flowable` at `avail_w` up to the end of the line that holds the float marker `ordinal` (all of them
// when none holds it), laid out afresh and not cached: where a float that follows text stands needs no more, and a
// paragraph of many such floats is not laid out whole for each.
InlineLayout inline_layout_through_anchor(const InlineBlockLayoutFlowable& flowable, Pt avail_w,
                                          std::uint32_t ordinal);

// What finish_inline_line reads of the layout that calls it.
struct InlineLineContext {
    std::span<const InlineItem> items;  // asked is_leader through each box's item_index
    Pt avail_w;
    bool pixel_snap = false;
    Pt strut;  // the fixed line height, 0 when absent
};

// Turns the pending boxes (at least one) of a line into a line appended to `lines`: leaders stretched to fill the
// available width, baseline, content height and font metrics from the vertical alignments, the CSS-pixel rules
// in the pixel mode. `line_width` is the end of the last box, `min_height` the running tallest item (with the
// strut). Empties `pending`, raises `max_width` to the line's width and adds its height to `total_height`.
void finish_inline_line(const InlineLineContext& context, std::vector<InlineLine>& lines,
                        std::vector<InlineBox>& pending, Pt line_width, Pt min_height, Pt& max_width,
                        Pt& total_height);

// CSS-pixel snaps on whole thousandths (m rounded first); zero and negative values stay unchanged.
Pt snap_up_to_css_px(Pt value);        // ceil to a multiple of 750 thousandths
Pt snap_down_to_css_px(Pt value);      // floor to a multiple of 750 thousandths
Pt snap_up_to_64th_css_px(Pt value);   // ceil to 1/64 pixel, then to the nearest thousandth (halves up)

}  // namespace quirewell::flowable
