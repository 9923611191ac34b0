/*
 * Gives the inline layout children whose answers are plain public fields, so that a test can work
 * out the expected line from numbers it wrote itself. A test builds an item with one of the
 * StubItem factories, overwrites fields while it still holds the concrete pointer, then passes it
 * to item(), which moves it into an InlineItem with its alignment. Layout queries read the fields
 * back and disregard the widths passed in, while draw calls write a record to the canvas under the
 * item's name. Methods that return a changed item work on a copy and mark the copy's name, so
 * records tell the variants apart.
 */
#pragma once

// Stub children for the inline formatting context and the wrapper kinds: an item of a fixed size whose every
// answer the test chooses (baselines, x-height, letter-spacing, flags, footnotes), and which records each draw as
// Meta {name, "x y w h"} (thousandths of a point), or "name~d" for a copy moved by derived_copy_73(d).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_flowables.h"
#include "flowable/inline_layout.h"

namespace quirewell::flowable::testing {

// An unset optional is an answer of its own, different from zero: nothing is derived from `size`,
// so an item has no baseline, x-height or letter-spacing until a test or a factory sets one. Flags
// are independent too; setting `replaced` does not change any baseline.
class StubItem final : public FlowableKind<StubItem> {
public:
    static constexpr std::string_view kTypeName = "test::StubItem";

    std::string name = "item";
    Size size;
    OptionalPt natural;
    OptionalPt min_content;
    OptionalPt first;           // first_baseline
    OptionalPt last;            // last_baseline
    OptionalPt inline_base;     // inline_baseline
    OptionalPt x_height_value;  // x_height
    OptionalPtPair metrics;     // font_ascent_descent
    // Despite the two names, the layout reads this as spacing owed after the item; the
    // letter-spacing case in inline_layout_test.cpp depends on it.
    OptionalPt letter_spacing;  // last_line_baseline
    OptionalPt forced;          // forced_break_line_height
    OptionalPt unbreakable;     // max_unbreakable_width
    OptionalPt line_extent;     // first_line_extent
    bool replaced = false;
    bool leader = false;
    bool positioned = false;
    bool out_of_flow = false;
    bool complex = false;
    bool decorated = false;
    bool anchored = false;  // extract_bottom_anchored hands the whole item out
    std::int32_t z = 0;
    std::vector<FootnotePolicy> notes;

    // Sets the name and size alone. With no baseline to go by, the line layout uses the box
    // height, so a box of height 10 rests on the line with its bottom edge.
    static std::unique_ptr<StubItem> box(std::string name, double w, double h) {
        auto item = std::make_unique<StubItem>();
        item->name = std::move(name);
        item->size = Size{pts(w), pts(h)};
        return item;
    }
    // Text: x-height 5, the given baseline, font metrics (baseline, height - baseline), letter-spacing 0.
    static std::unique_ptr<StubItem> text(std::string name, double w, double h, double baseline) {
        // The height must not be less than the baseline, or the descent in `metrics` turns
        // negative. A text of height 12 and baseline 9 gets metrics (9, 3).
        auto item = box(std::move(name), w, h);
        item->x_height_value = pts(5);
        item->last = pts(baseline);
        item->first = pts(baseline);
        item->inline_base = pts(baseline);
        item->metrics = PtPair{pts(baseline), pts(h - baseline)};
        // A set zero, not an empty optional: the item answers as text that owes no spacing. Tests
        // overwrite it to make some owed.
        item->letter_spacing = Pt{};
        return item;
    }
    // An image whose baseline is its bottom edge.
    static std::unique_ptr<StubItem> image(std::string name, double w, double h) {
        // The baselines stay unset; the bottom edge becomes the baseline because the layout falls
        // back to the box height.
        auto item = box(std::move(name), w, h);
        item->replaced = true;
        return item;
    }

    // The size stays the same however little room is offered, so a box of 150 in a line of 100
    // really is overfull.
    Size wrap(Pt avail_w, Pt avail_h) const override { return size; }
    QW_FLOWABLE_WRAP_VARIANTS_FROM_WRAP
    OptionalPt natural_width() const override { return natural; }
    OptionalPt min_content_width(Pt containing_w) const override { return min_content; }
    OptionalPt first_baseline(Pt avail_w) const override { return first; }
    OptionalPt last_baseline(Pt avail_w) const override { return last; }
    OptionalPt inline_baseline(Pt avail_w) const override { return inline_base; }
    OptionalPt x_height(Pt avail_w) const override { return x_height_value; }
    OptionalPtPair font_ascent_descent(Pt avail_w) const override { return metrics; }
    OptionalPt last_line_baseline() const override { return letter_spacing; }
    OptionalPt forced_break_line_height() const override { return forced; }
    OptionalPt max_unbreakable_width(Pt containing_w) const override { return unbreakable; }
    OptionalPt first_line_extent(Pt avail_w) const override { return line_extent; }
    bool is_replaced() const override { return replaced; }
    bool contains_replaced() const override { return replaced; }
    bool is_leader() const override { return leader; }
    bool is_positioned() const override { return positioned; }
    bool is_out_of_flow() const override { return out_of_flow; }
    bool contains_out_of_flow() const override { return out_of_flow; }
    bool has_complex_layout() const override { return complex; }
    bool has_text_decoration() const override { return decorated; }
    std::int32_t z_index() const override { return z; }
    // Makes new bodies on each call, one per policy and in the order of `notes`. All bodies of one
    // item share the name "<item>.note" and the size 100 x 10, so only the policy and the position
    // distinguish them.
    FootnoteList footnotes() const override {
        FootnoteList list;
        for (const FootnotePolicy policy : notes) {
            FootnoteEntry entry;
            entry.body = FakeBox::make(name + ".note", pts(100), pts(10));
            entry.policy = policy;
            list.push_back(std::move(entry));
        }
        return list;
    }
    // All or nothing: an ordinary item returns its clone as what stays in place with an empty
    // anchored list, and an anchored one returns its clone in the list and leaves the first member
    // at its default.
    BottomAnchoredExtraction extract_bottom_anchored() const override {
        if (!anchored) return {clone_box(), {}};
        BottomAnchoredExtraction out;
        out.anchored.push_back(clone_box());
        return out;
    }
    // Only the name changes; size and answers stay those of the source. A length of 2.5 pt turns
    // "item" into "item~2500", and a second call appends a second suffix, so the name keeps the
    // order of the calls.
    FlowablePtr derived_copy_73(Pt length) const override {
        auto copy = std::make_unique<StubItem>(*this);
        copy->name = name + "~" + std::to_string(length.thousandths());
        return copy;
    }
    // The ".plain" suffix is added even if the item was not decorated, so a record shows that the
    // call was made, not that a decoration was removed.
    FlowablePtr without_text_decoration() const override {
        auto copy = std::make_unique<StubItem>(*this);
        copy->decorated = false;
        copy->name = name + ".plain";
        return copy;
    }
    void draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override {
        canvas.meta(name, draw_record(x, y, avail_w, avail_h));
    }
    // The suffix tells this entry point from draw() and draw_stretched() in the records, and the
    // origin follows the rectangle after " @", also in thousandths.
    void draw_in_box(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h, Pt origin) const override {
        canvas.meta(name + ".in_box", draw_record(x, y, avail_w, avail_h) + " @" +
                                          std::to_string(origin.thousandths()));
    }
    void draw_stretched(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override {
        canvas.meta(name + ".stretched", draw_record(x, y, avail_w, avail_h));
    }
};

// An owned item with an alignment.
inline InlineItem item(FlowablePtr child, InlineVerticalAlign align = {}) {
    return InlineItem{std::move(child), align};
}
// Positive points move the box down and negative ones raise it, as the line-finishing cases show.
inline InlineVerticalAlign shifted(double points) { return InlineVerticalAlign::baseline_shift(pts(points)); }
inline InlineVerticalAlign aligned(InlineVerticalAlign::Kind kind) { return InlineVerticalAlign::of(kind); }

}  // namespace quirewell::flowable::testing
