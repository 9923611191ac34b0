#pragma once

// Paragraph: the flowable kind of a run of inline text set in one text style. Element converters and the story
// builder make one for every text block, heading, list item text, caption and piece of inline text; table cells,
// leaders and page margin boxes use it too.
//
// The record is built once (text, style, structure role, registry, flags) and never changed afterwards; every
// later variation is a new value. Its text-bearing core is a ParagraphText (text_line.h): the text, the style,
// the registry, the first-line style, the white-space flags and the two caches that every copy shares. A copy
// shares the caches, the first-line style, the structure role and the registry; anything that changes the text
// or the style must start fresh caches, which with_text_and_style does.
//
// Lines are laid out lazily: wrap, split, draw and every metric query ask layout_paragraph_text for the lines at
// their width, served from the shared line cache when that width was laid out before.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text_style.h"
#include "flowable/counted_ptr.h"
#include "flowable/flowable_kind.h"
#include "flowable/shared_value.h"
#include "flowable/structure_role.h"
#include "flowable/text_line.h"

namespace quirewell::flowable {

// An initial letter set beside the first lines of a paragraph.
struct DropCap {
    core::TextStyle style;                 // the cap's text style
    std::optional<core::Color> background;  // a rectangle painted behind the cap
    Pt text_offset;                        // horizontal offset of the cap's text from the paragraph's x
    Pt inset;                              // the width of the cap's box; lines below line_count are narrowed by it
    std::string text;
    std::uint32_t line_count = 0;
    float opacity = 1.0f;                  // opacity of the background rectangle
    // A floated first letter (float: left): its baseline below the paragraph's top, where the letter's own line
    // box puts it; the lines beside its box are narrowed by its inset. Absent for a letter set in the lines.
    std::optional<Pt> float_baseline;
    // A floated letter's background box from the paragraph's left edge and top: the letter's advance and its line
    // height with their padding, without its margins (0 for a letter set in the lines, whose background spans
    // its font's ascent and descent across its inset).
    Pt box_left = {}, box_top = {}, box_width = {}, box_height = {};
};

// One piece of a paragraph's text drawn where a line layout measured and placed it: the bytes [begin, end) of
// the text, at `x` from the line's start.
struct PlacedPiece {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    Pt x;
};
using SharedPlacedPieces = CountedPtr<const std::vector<PlacedPiece>>;

// The answers of a paragraph that depend on its text style alone, not on its text or width (first baseline,
// inline baseline, x-height, font ascent and descent), worked out once for the many words of one text.
struct StyleMetrics {
    OptionalPt first_baseline;
    OptionalPt inline_baseline;
    OptionalPt x_height;
    OptionalPtPair font_ascent_descent;
};

// The natural width of a paragraph like `content` holding the single word `text` instead of its own text: the
// word's width when the paragraph is horizontal, wraps, collapses spaces, has no first-line style and `text` is
// one non-empty word; nothing otherwise (the caller asks the paragraph).
std::optional<Pt> single_word_natural_width(const ParagraphText& content, std::string_view text);


// The two lengths a paragraph's drawing is shifted by.
struct ParagraphOffsets {
    Pt draw_y;      // added to y when drawn
    Pt decoration;  // added to the y of every line's decorations
    // The drop cap, null for none; equal only to the very same cap. It sits here, beside values only derived
    // copies set, because few paragraphs have one: a pointer of its own would take every paragraph from the
    // allocator's 240-byte chunk to the 256-byte one.
    std::shared_ptr<const DropCap> drop_cap;
    friend bool operator==(const ParagraphOffsets&, const ParagraphOffsets&) = default;
};
// No shift and no drop cap: one record for the process.
inline const ParagraphOffsets& no_paragraph_offsets() {
    static const ParagraphOffsets none;
    return none;
}

// Resolved alignment codes of a paragraph and of one of its lines.
enum class LineAlign : std::uint8_t { Left = 0, Center = 1, Right = 2, Justify = 3 };
inline constexpr std::uint8_t kNoAlignLast = 255;

class Paragraph final : public FlowableKind<Paragraph> {
public:
    static constexpr std::string_view kTypeName = "quirewell::flowable::Paragraph";

    // A paragraph of `text` with every default: the default TextStyle, no registry, orphans and widows 2, left
    // alignment, no last-line alignment, no drop cap, no first-line style and two fresh caches.
    explicit Paragraph(std::string text);
    static Paragraph from_str(std::string_view text) { return Paragraph(std::string(text)); }

    // The same paragraph with its structure role ("P", "H1", "LI", ...) replaced.
    Paragraph set_structure_role(std::string_view role) &&;
    // The same paragraph with its registry replaced; the caches stay shared.
    Paragraph set_font_registry(SharedFontRegistry registry) &&;
    // Sets (or clears) the drop cap; line layout narrows the lines beside it by its inset.
    void set_drop_cap(std::optional<DropCap> cap);
    // The drop cap, or null when there is none. Borrowed from this paragraph (copies share it).
    const DropCap* drop_cap() const { return offsets->drop_cap.get(); }

    // A copy with this text, style and continuation flag, no segment kinds, no drop cap, no first-line style, no
    // structure role and two fresh caches; every other field (registry, break properties, offsets, flags) copied.
    Paragraph with_text_and_style(ParagraphString text, core::TextStyle style, bool continuation) const;

    const core::TextStyle& style() const { return content.style; }
    std::string_view text() const { return content.text.view(); }
    const font::FontRegistry* registry() const { return content.font_registry.get(); }

    // ---- the record ----
    SharedBreakProperties breaks;       // fragmentation settings; reported by break_properties()
    // Text, style, registry, first-line style, white-space flags, caches. The flags below sit in the room its
    // last flags leave at its end (a paragraph of a long document is one allocator size class smaller).
    [[no_unique_address]] ParagraphText content;
    bool snap_baseline_down : 1 = false;      // draw floors every baseline to a whole CSS pixel
    bool fractional_line_height : 1 = false;  // snapped style whose line height is not a whole number of CSS pixels
    bool snap_baseline_up : 1 = false;        // draw raises every positive baseline to a whole CSS pixel
    std::uint8_t text_align = 0;              // LineAlign code
    std::uint8_t text_align_last = kNoAlignLast;  // LineAlign code of the last line; 255 is none
    // The lengths derived copies shift the drawing by (0 for nearly every paragraph, so one shared record).
    SharedValue<ParagraphOffsets, &no_paragraph_offsets> offsets;
    // The structure role ("P", "H1", "LI", ...), or none: the tag the paragraph's lines are drawn in.
    StructureRole structure_role;
    // When present, the paragraph is one line whose pieces are painted at these places (the words of a text
    // among inline elements, placed one by one by the inline line layout, drawn together); the text between the
    // pieces (their spaces) is not painted. Absent: the line's text is painted as laid out.
    SharedPlacedPieces placed_pieces;
    // When present, the four style answers come from here. Valid only while the text style, the registry, the
    // first-line style and the drop cap stay as they were when it was made: with_text_and_style drops it, and
    // whoever changes those in place must drop it too.
    CountedPtr<const StyleMetrics> style_metrics;
    // Works out the style answers now and keeps them for this paragraph and its copies.
    void memoise_style_metrics();

    // ---- Flowable ----
    Size wrap(Pt avail_w, Pt avail_h) const override;
    Size wrap_item(Pt avail_w, Pt avail_h) const override { return wrap(avail_w, avail_h); }
    Size wrap_item_with_extent(Pt avail_w, Pt, Pt avail_h) const override { return wrap(avail_w, avail_h); }
    SplitResult split(Pt avail_w, Pt avail_h) const override;
    GridRowSplitResult split_grid_row(Pt avail_w, Pt avail_h) const override;
    void draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    QW_FLOWABLE_DRAW_VARIANTS_FROM_DRAW

    OptionalPt natural_width() const override;
    OptionalPt min_content_width(Pt containing_w) const override;
    OptionalPt max_content_width(Pt) const override { return natural_width(); }
    OptionalPt max_unbreakable_width(Pt containing_w) const override { return min_content_width(containing_w); }

    OptionalPt first_baseline(Pt avail_w) const override;
    OptionalPt last_baseline(Pt avail_w) const override;
    bool is_multiline(Pt avail_w) const override;
    OptionalPt inline_baseline(Pt avail_w) const override;
    OptionalPt x_height(Pt avail_w) const override;
    OptionalPtPair font_ascent_descent(Pt avail_w) const override;
    OptionalPt last_line_baseline() const override;
    OptionalPt first_line_extent(Pt avail_w) const override;

    BreakProperties break_properties() const override { return breaks; }
    bool has_complex_layout() const override;
    bool has_text_decoration() const override;

    FlowablePtr derived_copy_70() const override;
    FlowablePtr derived_copy_72() const override;
    FlowablePtr derived_copy_73(Pt length) const override;
    FlowablePtr without_text_decoration() const override;

private:
    // A copy of `other` with `content` in place of its own (which is not copied: a part of a long paragraph cut on
    // every page would copy what is left of its text twice). Copies every other field: a new field goes here too.
    Paragraph(const Paragraph& other, ParagraphText content);

    // Shared and never changed once set: a drop cap (a text style and its text) is rare, and the paragraph record
    // is copied for every word of mixed inline content, so it stays out of line.
};

// The style the metric queries answer in: the first-line style when there is one and no drop cap, else the
// paragraph's own.
const core::TextStyle& paragraph_metric_style(const Paragraph& paragraph);

}  // namespace quirewell::flowable
