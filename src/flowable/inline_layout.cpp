#include "flowable/inline_layout.h"

#include <algorithm>
#include <array>
#include <deque>
#include <optional>

#include <utility>

#include "core/result.h"
#include "core/text.h"
#include "flowable/float_anchor.h"
#include "flowable/inline_block_layout_flowable.h"
#include "flowable/inline_box_paint.h"
#include "flowable/inline_word.h"
#include "flowable/kind_cast.h"
#include "flowable/line_layout.h"
#include "flowable/meta_flowable.h"

namespace quirewell::flowable {

namespace {

constexpr std::int64_t kCssPixelMilli = 750;
const Pt kCssPixel = core::pt_from_milli(kCssPixelMilli);
const Pt kFitSlack = core::pt_from_milli(50);

// a / b rounded up, for a > 0 and b > 0. A length's thousandths stay below 2^42 in magnitude, so the snaps below
// compute in 64 bits (a 128-bit division is a library call, and every text item of a pixel-mode line snaps).
constexpr std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

using Kind = InlineVerticalAlign::Kind;

}  // namespace

std::string_view debug_name(InlineVerticalAlign::Kind kind) {
    switch (kind) {
        case Kind::Baseline: return "Baseline";
        case Kind::BaselineShift: return "BaselineShift";
        case Kind::Top: return "Top";
        case Kind::TextTop: return "TextTop";
        case Kind::Middle: return "Middle";
        case Kind::TextBottom: return "TextBottom";
        case Kind::Bottom: return "Bottom";
    }
    return "Baseline";
}

Pt snap_up_to_css_px(Pt value) {
    const std::int64_t m = value.thousandths();
    if (m <= 0) return value;
    return core::pt_from_milli(ceil_div(m, kCssPixelMilli) * kCssPixelMilli);
}

Pt snap_down_to_css_px(Pt value) {
    const std::int64_t m = value.thousandths();
    if (m <= 0) return value;
    return core::pt_from_milli(m / kCssPixelMilli * kCssPixelMilli);
}

Pt snap_up_to_64th_css_px(Pt value) {
    const std::int64_t m = value.thousandths();
    if (m <= 0) return value;
    const std::int64_t steps = ceil_div(m * 64, kCssPixelMilli);
    // steps * 750 / 64 to the nearest thousandth, halves up (the value is positive).
    return core::pt_from_milli((steps * kCssPixelMilli + 32) / 64);
}

// ---- the cache ----

namespace {

// The layouts this thread stored last, oldest first, with their box counts. A cache entry lives only while a
// reference holds it: a box measured all of its children before drawing the first, and every context kept its
// lines until drawn (a quarter of a text document's memory); the recent ones stay for the wrap, split and draw
// of one page. At most kRetainedInlineLayouts of them and kRetainedInlineBoxes boxes between them, except that
// the newest two always stay (a paragraph longer than the budget is asked for again by the split that follows
// its wrap).
struct RetainedLayouts {
    std::deque<std::pair<SharedInlineLayout, std::size_t>> recent;
    std::size_t boxes = 0;
};
thread_local RetainedLayouts retained_layouts;

// The pending-box buffers of the calling thread's line layouts, one per layout in progress (measuring an item
// may lay out an inline formatting context inside it meanwhile): a layout borrows one instead of allocating a
// line's worth of boxes, an allocation that came after many small frees and cost the allocator a sweep of them.
// Layouts nested deeper than the slots take a buffer of their own; a buffer grown past kKeptPendingBoxes is given
// back to the allocator.
struct PendingBuffers {
    static constexpr std::size_t kSlots = 8;
    static constexpr std::size_t kKeptPendingBoxes = 1024;
    std::array<std::vector<InlineBox>, kSlots> slots;
    std::size_t depth = 0;
};
thread_local PendingBuffers pending_buffers;

void retain(const SharedInlineLayout& layout) {
    RetainedLayouts& r = retained_layouts;
    std::size_t boxes = 0;
    for (const InlineLine& line : layout->lines) boxes += line.boxes.size();
    r.recent.emplace_back(layout, boxes);
    r.boxes += boxes;
    while (r.recent.size() > 2 && (r.recent.size() > kRetainedInlineLayouts || r.boxes > kRetainedInlineBoxes)) {
        r.boxes -= r.recent.front().second;
        r.recent.pop_front();
    }
}

}  // namespace

SharedInlineLayout InlineLayoutCache::find(std::int64_t width_key) {
    const std::lock_guard lock(mutex_);
    SharedInlineLayout held = entry_.lock();
    if (held && held->width_key == width_key) {
        ++stats_.hits;
        return held;
    }
    ++stats_.misses;
    return nullptr;
}

void InlineLayoutCache::store(SharedInlineLayout layout) {
    retain(layout);
    const std::lock_guard lock(mutex_);
    entry_ = layout;
}

void release_retained_inline_layouts() {
    retained_layouts.recent.clear();
    retained_layouts.boxes = 0;
    if (pending_buffers.depth == 0) pending_buffers = PendingBuffers{};
    release_word_line_layouts();
    release_inline_word_chains();
}

InlineLayoutCacheStats InlineLayoutCache::stats() const {
    const std::lock_guard lock(mutex_);
    return stats_;
}

// ---- finishing a line ----

namespace {

// The pixel rules of a line in the CSS-pixel mode; `c` is the content height.
Pt snapped_line_height(const std::vector<InlineBox>& boxes, Pt c, Pt strut) {
    Pt text_tallest;    // R: boxes with an x-height
    Pt atomic_tallest;  // T: Baseline boxes without one
    Pt raised_tallest;
    Pt tallest;
    bool resting = false;
    bool raised = false;
    bool bottom = false;
    bool all_baseline_text = true;
    for (const InlineBox& box : boxes) {
        tallest = core::pt_max(tallest, box.height);
        if (box.x_height) text_tallest = core::pt_max(text_tallest, box.height);
        const bool atomic = box.align.kind == Kind::Baseline && !box.x_height;
        if (atomic) {
            atomic_tallest = core::pt_max(atomic_tallest, box.height);
            if (box.alignment_baseline == box.height) resting = true;
        }
        if (box.align.kind == Kind::BaselineShift && box.align.shift < Pt{} && !box.x_height &&
            box.alignment_baseline == box.height) {
            raised = true;
            raised_tallest = core::pt_max(raised_tallest, box.height);
        }
        if (box.align.kind == Kind::Bottom) bottom = true;
        if (!(box.align.kind == Kind::Baseline && box.x_height)) all_baseline_text = false;
    }
    const Pt zero;
    if (text_tallest > zero && atomic_tallest > text_tallest) {
        if (resting) return snap_down_to_css_px(c);
        return core::pt_max(atomic_tallest, snap_down_to_css_px(c - kCssPixel));
    }
    if (raised) return core::pt_max(raised_tallest, snap_down_to_css_px(c));
    if (bottom) return core::pt_max(tallest, snap_down_to_css_px(c));
    bool text_dominates = text_tallest > zero && text_tallest >= c;
    if (text_dominates) {
        for (const InlineBox& box : boxes) {
            if (!box.x_height && box.height > text_tallest) text_dominates = false;
        }
    }
    if (!text_dominates && !all_baseline_text && (strut == zero || strut < c)) return snap_up_to_css_px(c);
    return c;
}

}  // namespace

void finish_inline_line(const InlineLineContext& context, std::vector<InlineLine>& lines,
                        std::vector<InlineBox>& pending, Pt line_width, Pt min_height, Pt& max_width,
                        Pt& total_height) {
    const Pt zero;
    const auto is_leader = [&](const InlineBox& box) {
        QW_CHECK(box.item_index < context.items.size());
        return context.items[box.item_index].child->is_leader();
    };

    // 1. Leaders share the room left on the line.
    std::int32_t leaders = 0;
    for (const InlineBox& box : pending) leaders += is_leader(box) ? 1 : 0;
    Pt width = line_width;
    if (leaders > 0 && context.avail_w < kUnboundedHeight && line_width < context.avail_w) {
        const Pt extra = context.avail_w - line_width;
        Pt remaining = extra;
        std::int32_t left = leaders;
        Pt shift;
        for (InlineBox& box : pending) {
            box.x += shift;
            if (!is_leader(box)) continue;
            const Pt share = left == 1 ? remaining : core::pt_div_int(remaining, left);
            box.width += share;
            shift += share;
            remaining -= share;
            --left;
        }
        width = line_width + extra;
    }

    // 2. Baseline-relative boxes make the ascent and descent.
    Pt ascent, descent, x_height, font_ascent, font_descent;
    bool has_baseline = false;
    // Whether the line holds text-top or text-bottom boxes, and middle boxes: the passes for them are skipped
    // without (nearly every line of text has neither).
    bool has_text_edge = false;
    bool has_middle = false;
    for (const InlineBox& box : pending) {
        has_text_edge = has_text_edge || box.align.kind == Kind::TextTop || box.align.kind == Kind::TextBottom;
        has_middle = has_middle || box.align.kind == Kind::Middle;
        if (!box.align.baseline_relative()) continue;
        has_baseline = true;
        const Pt d = box.alignment_baseline.value_or(box.height);
        const Pt a = box.inline_baseline.value_or(d);
        const Pt s = box.align.kind == Kind::BaselineShift ? box.align.shift : zero;
        ascent = core::pt_max(ascent, a - s);
        // A box of text is its line height tall, its top `a` above the baseline where it is drawn: it reaches
        // height - a below. Measured from its own baseline instead, a text whose placement was raised a pixel
        // over that baseline (a line height equal to the font size) made every line a pixel taller than its
        // text, and a line with a larger font on it no taller than the boxes it holds.
        const bool text = box.align.kind == Kind::Baseline && box.x_height;
        descent = core::pt_max(descent, box.height - (text ? a : d) + s);
        if (box.x_height) x_height = core::pt_max(x_height, *box.x_height);
        if (box.align.kind == Kind::Baseline && box.font_metrics) {
            font_ascent = core::pt_max(font_ascent, box.font_metrics->first);
            font_descent = core::pt_max(font_descent, box.font_metrics->second);
        }
    }

    // Text-top and text-bottom boxes hang from the top of the line's text or stand on its bottom: on a line with a
    // baseline they reach as far below or above it as their height takes them, and the line grows to hold them.
    if (has_baseline && has_text_edge) {
        for (const InlineBox& box : pending) {
            if (box.align.kind == Kind::TextTop) {
                ascent = core::pt_max(ascent, font_ascent);
                descent = core::pt_max(descent, box.height - font_ascent);
            } else if (box.align.kind == Kind::TextBottom) {
                descent = core::pt_max(descent, font_descent);
                ascent = core::pt_max(ascent, box.height - font_descent);
            }
        }
    }

    // 3. Middle boxes centre on half the x-height above the baseline; without an x-height they take no part.
    if (x_height > zero && has_middle) {
        bool resting = false;
        for (const InlineBox& box : pending) {
            if (box.align.kind == Kind::Baseline && !box.x_height && box.alignment_baseline == box.height) {
                resting = true;
            }
        }
        for (InlineBox& box : pending) {
            if (box.align.kind != Kind::Middle) continue;
            Pt m = core::pt_div_int(box.height, 2) + core::pt_div_int(x_height, 2);
            if (context.pixel_snap && !resting) m = snap_up_to_css_px(m);
            ascent = core::pt_max(ascent, m);
            descent = core::pt_max(descent, box.height - m);
            // Drawing places the box where the line was measured: its top m above the baseline.
            box.inline_baseline = m;
        }
    }

    // 4. and 5. The content height, then the line height.
    const Pt content = core::pt_max(ascent + descent, min_height);
    const Pt height = context.pixel_snap ? snapped_line_height(pending, content, context.strut) : content;

    InlineLine line;
    if (has_baseline) line.baseline = ascent;
    line.height = height;
    line.width = width;
    line.content_height = content;
    line.font_ascent = font_ascent;
    line.font_descent = font_descent;
    // An exact copy, not the pending buffer itself: the layout is kept in the flowable's cache until the line is
    // drawn (for a whole story at once after its first measure), so the buffer's growth room would be kept too.
    // The buffer stays with the caller for the next line.
    line.boxes.assign(pending.begin(), pending.end());
    pending.clear();
    lines.push_back(std::move(line));
    total_height += height;
    max_width = core::pt_max(max_width, width);
}

// ---- the layout ----

namespace {

constexpr std::uint8_t kAlignLeft = 0;
constexpr std::uint8_t kAlignCenter = 1;
constexpr std::uint8_t kAlignRight = 2;
constexpr std::uint8_t kAlignJustify = 3;
constexpr std::uint8_t kAlignNone = 255;

// The text of a word item, looking through its reading marker; empty for anything else.
std::string_view word_text(const Flowable& f) {
    const Flowable* at = &f;
    while (const auto* meta = kind_cast<MetaFlowable>(at)) at = &meta->child();
    const auto* word = kind_cast<InlineWordFlowable>(at);
    return word != nullptr && !word->is_space() ? word->text() : std::string_view();
}

bool is_ideograph(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) ||
           (c >= 0x20000 && c <= 0x3134F);
}

// Whether two neighbouring boxes of a line are words that meet between ideographs (one side's character is one).
bool ideograph_seam(std::span<const InlineItem> items, const InlineBox& left, const InlineBox& right) {
    const std::string_view a = word_text(*items[left.item_index].child);
    const std::string_view b = word_text(*items[right.item_index].child);
    if (a.empty() || b.empty()) return false;
    return is_ideograph(core::last_utf8_char(a)) || is_ideograph(core::first_utf8_char(b));
}

// Moves the boxes of each line to its alignment within `avail_w`. A line's content ends at its last box that is
// not a collapsible space (a space left at the end of a line hangs and takes no room); justification widens the
// collapsible spaces between the line's boxes, the last one taking what rounding leaves. Lines wider than the
// available width and unbounded widths (intrinsic measuring) stay where they are.
void align_lines(const InlineBlockLayoutFlowable& flowable, Pt avail_w, std::vector<InlineLine>& lines) {
    const InlineLineAlignment& a = flowable.line_alignment();
    if ((a.align == kAlignLeft && (a.last == kAlignLeft || a.last == kAlignNone)) || !(avail_w < kUnboundedHeight))
        return;
    const std::span<const InlineItem> items = flowable.items();
    const auto is_space = [&](const InlineBox& box) { return items[box.item_index].child->is_collapsible_space(); };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        InlineLine& line = lines[i];
        std::size_t end = line.boxes.size();
        while (end > 0 && is_space(line.boxes[end - 1])) --end;
        if (end == 0) continue;
        const bool last = line.forced_break || (i + 1 == lines.size() && !flowable.continues());
        std::uint8_t align = a.align;
        if (last) {
            align = a.last != kAlignNone ? a.last : (a.align == kAlignJustify ? a.start : a.align);
        }
        Pt content_end;
        for (std::size_t b = 0; b < end; ++b) {
            content_end = core::pt_max(content_end, line.boxes[b].x + line.boxes[b].width);
        }
        const Pt free = avail_w - line.inset_right - content_end;
        if (!(free > Pt{})) continue;
        if (align == kAlignCenter || align == kAlignRight) {
            const Pt shift = align == kAlignCenter ? core::pt_div_int(free, 2) : free;
            for (InlineBox& box : line.boxes) box.x += shift;
        } else if (align == kAlignJustify) {
            std::int32_t gaps = 0;
            for (std::size_t b = 1; b < end; ++b) gaps += is_space(line.boxes[b]) ? 1 : 0;
            if (gaps == 0) {
                // A line of Chinese or Japanese text has no spaces to widen: it is spread at the places between
                // its ideographs where it may break (each such piece is a box of its own), as browsers justify it.
                std::int32_t seams = 0;
                for (std::size_t b = 1; b < end; ++b) seams += ideograph_seam(items, line.boxes[b - 1], line.boxes[b]);
                if (seams > 0) {
                    Pt remaining = free;
                    Pt shift;
                    for (std::size_t b = 0; b < line.boxes.size(); ++b) {
                        if (b > 0 && b < end && ideograph_seam(items, line.boxes[b - 1], line.boxes[b])) {
                            const Pt share = seams == 1 ? remaining : core::pt_div_int(remaining, seams);
                            shift += share;
                            remaining -= share;
                            --seams;
                        }
                        line.boxes[b].x += shift;
                    }
                    continue;
                }
                if (a.start == kAlignRight) {
                    for (InlineBox& box : line.boxes) box.x += free;
                }
                continue;
            }
            Pt remaining = free;
            Pt shift;
            for (std::size_t b = 0; b < line.boxes.size(); ++b) {
                InlineBox& box = line.boxes[b];
                box.x += shift;
                if (b == 0 || b >= end || !is_space(box)) continue;
                const Pt share = gaps == 1 ? remaining : core::pt_div_int(remaining, gaps);
                box.width += share;
                shift += share;
                remaining -= share;
                --gaps;
            }
        }
    }
}

// The nearest bottom below `top` of the bands that overlap [top, bottom); `top` when none does.
Pt next_band_bottom(const FloatBands& bands, Pt top, Pt bottom) {
    std::optional<Pt> lowest;
    for (const FloatBand& b : bands) {
        if (!(b.top < bottom && top < b.bottom)) continue;
        lowest = lowest ? core::pt_min(*lowest, b.bottom) : b.bottom;
    }
    return lowest.value_or(top);
}

class PendingBuffer {
public:
    PendingBuffer() : buffers_(pending_buffers) {
        if (buffers_.depth < PendingBuffers::kSlots) slot_ = &buffers_.slots[buffers_.depth++];
    }
    PendingBuffer(const PendingBuffer&) = delete;
    PendingBuffer& operator=(const PendingBuffer&) = delete;
    ~PendingBuffer() {
        if (slot_ == nullptr) return;
        slot_->clear();
        if (slot_->capacity() > PendingBuffers::kKeptPendingBoxes) std::vector<InlineBox>().swap(*slot_);
        --buffers_.depth;
    }
    std::vector<InlineBox>& boxes() { return slot_ != nullptr ? *slot_ : own_; }

private:
    PendingBuffers& buffers_;
    std::vector<InlineBox>* slot_ = nullptr;
    std::vector<InlineBox> own_;
};

// With `through_anchor`, the lines end with the one that holds that float marker (or with the marker itself when it
// starts a line).
InlineLayout lay_out(const InlineBlockLayoutFlowable& flowable, Pt avail_w, std::int64_t width_key,
                     std::optional<std::uint32_t> through_anchor = std::nullopt) {
    // The first line is set with the items its ::first-line style gives (when there are), every later line with
    // the context's own: the item that ends the first line is measured again in its own style.
    const std::span<const InlineItem> own_items = flowable.items();
    const std::span<const InlineItem> first_items = flowable.first_line_items();
    std::span<const InlineItem> items = first_items.empty() ? own_items : first_items;
    const bool pixel_snap = flowable.sole_content();
    const Pt strut = flowable.fixed_height().value_or(Pt{});
    const Pt gap_between = flowable.item_gap();
    InlineLineContext context{items, avail_w, pixel_snap, strut};

    InlineLayout layout;
    layout.width_key = width_key;
    PendingBuffer pending_buffer;
    std::vector<InlineBox>& pending = pending_buffer.boxes();
    pending.reserve(std::min<std::size_t>(items.size(), 64));  // a line's worth, reused line after line
    Pt pen, advance, tallest = strut;
    // Beside floats, each line is shortened to the room between them at its top (measured with its first item).
    const FloatBands* bands = flowable.float_bands();
    Pt line_avail = avail_w;
    Pt inset_left, inset_right;
    const auto finish = [&] {
        finish_inline_line(context, layout.lines, pending, pen, tallest, layout.width, layout.height);
        items = own_items;
        context.items = own_items;
        if (inset_left != Pt{} || inset_right != Pt{}) {
            InlineLine& line = layout.lines.back();
            line.inset_left = inset_left;
            line.inset_right = inset_right;
            for (InlineBox& box : line.boxes) box.x += inset_left;
        }
        pen = Pt{};
        advance = Pt{};
        tallest = strut;
        line_avail = avail_w;
        inset_left = inset_right = Pt{};
    };
    // A line broken for width ends before the collapsible spaces at its end: they hang past the line and take
    // no room in it.
    const auto finish_wrapped = [&] {
        while (pending.size() > 1 && items[pending.back().item_index].child->is_collapsible_space()) {
            pen = pending.back().x - lead_at(*items[pending.back().item_index].boxes, avail_w);
            pending.pop_back();
        }
        finish();
    };

    // The letter-spacing answer of the item placed last, so the next item need not ask it again (every word of a
    // line asks its predecessor's).
    std::uint32_t spacing_index = UINT32_MAX;
    OptionalPt spacing_value;
    std::optional<std::uint32_t> stop_line;
    for (std::uint32_t i = 0; i < items.size(); ++i) {
        if (stop_line && layout.lines.size() > *stop_line) break;
        const Flowable& child = *items[i].child;
        const InlineVerticalAlign align = items[i].align;
        // A word or space of inline text answers every question below in one lookup (and is never a forced
        // break).
        const InlineWordFlowable* word = kind_cast<InlineWordFlowable>(&child);

        // A float's marker takes no room: only where it falls is kept.
        if (const auto* anchor = word != nullptr ? nullptr : kind_cast<FloatAnchorFlowable>(&child)) {
            InlineFloatAnchor at;
            at.ordinal = anchor->ordinal();
            at.item_index = i;
            at.line = std::uint32_t(layout.lines.size());
            at.line_top = layout.height;
            at.starts_line = pending.empty();
            if (!pending.empty()) {
                Pt used = pen;
                for (std::size_t k = pending.size(); k-- > 1 && items[pending[k].item_index].child->is_collapsible_space();)
                    used = pending[k].x - lead_at(*items[pending[k].item_index].boxes, avail_w);
                at.room = line_avail - used;
            }
            layout.anchors.push_back(at);
            if (through_anchor && at.ordinal == *through_anchor) {
                if (at.starts_line) break;
                stop_line = at.line;
            }
            continue;
        }

        // a. A forced break ends the line, or makes an empty line of its own height.
        if (const OptionalPt forced = word != nullptr ? std::nullopt : child.forced_break_line_height()) {
            if (!pending.empty()) {
                tallest = core::pt_max(tallest, *forced);
                finish();
                layout.lines.back().forced_break = true;
            } else {
                Pt h = core::pt_max(strut, *forced);
                if (pixel_snap) h = snap_up_to_css_px(h);
                layout.height += h;
                InlineLine empty;
                empty.height = h;
                empty.content_height = h;
                empty.forced_break = true;
                layout.lines.push_back(std::move(empty));
                items = own_items;
                context.items = own_items;
                pen = Pt{};
                advance = Pt{};
                tallest = strut;
            }
            continue;
        }

        // A collapsible space never begins a line: the white space between two words disappears where the
        // line breaks between them.
        const bool space = word != nullptr ? word->is_space() : child.is_collapsible_space();
        if (space && pending.empty()) continue;

        // Read in place: nothing below asks another word's line answers before the next item.
        const InlineItemAnswers* known = word != nullptr ? &word->line_answers(avail_w) : nullptr;

        // b. Measure; text answers at least its natural width up to the available width.
        const Size wrapped = known ? known->wrapped : child.wrap(avail_w, kUnboundedHeight);
        Pt w = wrapped.width;
        const Pt h = wrapped.height;
        const OptionalPt item_x_height = known ? known->x_height : child.x_height(avail_w);
        if (item_x_height) {
            if (const OptionalPt natural = known ? known->natural_width : child.natural_width()) {
                w = core::pt_max(w, core::pt_min(*natural, avail_w));
            }
        }
        // The start and end edges of the inline boxes that begin or end with this item take room beside it.
        // An item of no decorated box (nearly every one) has none of their edges.
        const bool boxed = static_cast<bool>(items[i].boxes);
        const Pt lead = boxed ? lead_at(*items[i].boxes, avail_w) : Pt{};
        const Pt trail = boxed ? trail_at(*items[i].boxes, avail_w) : Pt{};
        const bool edged = lead != Pt{} || trail != Pt{};
        const Pt w0 = w;
        const Pt room = edged ? lead + w0 + trail : w0;
        const OptionalPt letter_spacing = known ? known->letter_spacing : child.last_line_baseline();
        if (pixel_snap && letter_spacing) w = snap_up_to_64th_css_px(w0);

        // c. Letter-spacing owed after a text item before text or a replaced item.
        Pt gap;
        if (!pending.empty()) {
            const std::uint32_t before = pending.back().item_index;
            const OptionalPt previous =
                before == spacing_index ? spacing_value : items[before].child->last_line_baseline();
            if (previous && (letter_spacing || child.is_replaced())) gap = *previous;
        }

        // Without gaps the sums skip adding zeros: adding zero only rounds a length to its thousandths, which the
        // next sum does anyway, so (a + 0) + b is exactly a + b and (a + 0) + 0 is a + 0. Every item adds these.
        const bool no_gaps = gap_between == Pt{} && gap == Pt{};

        // d. Fit test on the unsnapped width. A line may overshoot by a twentieth of a point (a fifteenth of a CSS
        // pixel): a shrink-to-fit box (a float, an inline-block, a flex item) is as wide as its content's
        // max-content width, a sum of the items' natural widths, while this walk adds their laid-out widths, which
        // a word glued to an inline box's edge exceeds by up to 1/64 CSS pixel each; the last word of a nav bar's
        // links then wrapped onto a line of its own.
        // A line that holds only items of no width (an empty text or element before a picture) takes nothing
        // that a break could leave behind: the item stays on it, as wide as it is, instead of opening a line
        // below an empty one. Beside floats the break stands: the next line moves down past them.
        if (!pending.empty() && !flowable.no_wrap() && (advance > Pt{} || (bands != nullptr && !bands->empty())) &&
            (no_gaps ? advance + room : advance + gap_between + gap + room) > line_avail + kFitSlack) {
            const bool restyled = items.data() != own_items.data();
            finish_wrapped();
            if (space) continue;
            if (restyled) {
                // Measured in the first line's style; it begins the second line in its own.
                --i;
                spacing_index = UINT32_MAX;
                continue;
            }
        }
        if (pending.empty() && bands != nullptr && !bands->empty()) {
            const Pt line_h = core::pt_max(core::pt_max(h, strut), core::pt_from_milli(1));
            for (;;) {
                const auto [left, right] = float_insets_between(*bands, layout.height, layout.height + line_h);
                inset_left = core::pt_max(left, Pt{});
                inset_right = core::pt_max(right, Pt{});
                line_avail = core::pt_max(avail_w - inset_left - inset_right, Pt{});
                if (room <= line_avail || (inset_left == Pt{} && inset_right == Pt{}) || flowable.no_wrap()) break;
                // The line's first item does not fit beside the floats: the line moves down to where the first
                // of them ends, as often as it takes (each move passes a band, so a line moves a bounded number
                // of times), and the room above it stays empty.
                const Pt drop = next_band_bottom(*bands, layout.height, layout.height + line_h) - layout.height;
                if (!(drop > Pt{})) break;
                InlineLine empty;
                empty.height = drop;
                empty.content_height = drop;
                layout.height += drop;
                layout.lines.push_back(std::move(empty));
            }
        }

        // e. Place.
        InlineBox box;
        if (pending.empty()) {
            box.x = edged ? lead : Pt{};
            advance = room;
        } else if (no_gaps) {
            box.x = edged ? pen + lead : pen + Pt{};
            advance = advance + room;
        } else {
            box.x = pen + gap_between + gap + lead;
            advance = advance + gap_between + gap + room;
        }

        // f. Baselines of the baseline-relative items.
        if (align.baseline_relative()) {
            OptionalPt alignment;
            if (flowable.has_block_siblings() && item_x_height) alignment = child.first_baseline(avail_w);
            if (!alignment) alignment = known ? known->last_baseline : child.last_baseline(avail_w);
            box.alignment_baseline = alignment.value_or(h);
            // An item without an inline baseline of its own (an inline-block's box) sits on the baseline it is
            // aligned by, so the line is measured and drawn around the same point (its bottom without one).
            Pt inline_baseline = (known ? known->inline_baseline : child.inline_baseline(avail_w))
                                     .value_or(*box.alignment_baseline);
            if (align.kind == Kind::BaselineShift && pixel_snap) inline_baseline = snap_down_to_css_px(inline_baseline);
            box.inline_baseline = inline_baseline;
            box.x_height = item_x_height;
        }
        // g. Font metrics of every item.
        box.font_metrics = known ? known->font_metrics : child.font_ascent_descent(avail_w);
        // h.
        box.align = align;
        box.width = w;
        box.height = h;
        box.item_index = i;
        pen = edged ? box.x + w + trail : box.x + w;
        tallest = core::pt_max(tallest, h);
        pending.push_back(std::move(box));
        spacing_index = i;
        spacing_value = letter_spacing;
    }
    if (!pending.empty()) finish();
    align_lines(flowable, avail_w, layout.lines);
    layout.lines.shrink_to_fit();  // kept in the cache: no growth room
    return layout;
}

}  // namespace

SharedInlineLayout shared_inline_block_layout(const InlineBlockLayoutFlowable& flowable, Pt avail_w) {
    const std::int64_t key = avail_w.thousandths();
    InlineLayoutCache& cache = flowable.layout_cache();
    if (SharedInlineLayout cached = cache.find(key)) return cached;
    // A rest at the width it was cut at: the cut's lines from its first on are its lines.
    if (SharedInlineLayout kept = flowable.kept_layout(key)) {
        cache.store(kept);
        return kept;
    }
    auto layout = std::make_shared<const InlineLayout>(lay_out(flowable, avail_w, key));
    cache.store(layout);
    return layout;
}

InlineLayout inline_block_layout(const InlineBlockLayoutFlowable& flowable, Pt avail_w) {
    return *shared_inline_block_layout(flowable, avail_w);
}

InlineLayout inline_layout_through_anchor(const InlineBlockLayoutFlowable& flowable, Pt avail_w,
                                          std::uint32_t ordinal) {
    return lay_out(flowable, avail_w, avail_w.thousandths(), ordinal);
}

}  // namespace quirewell::flowable
