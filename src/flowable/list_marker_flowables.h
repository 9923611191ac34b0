#pragma once

// The list markers drawn from geometry alone, without a font: ListBulletFlowable (the disc, circle and square
// bullets) and CjkDecimalMarkerFlowable (the CJK digits one to three, as one to three horizontal bars, and an
// ideographic comma as one round-capped stroke). Both are leaf kinds of fixed size that the list item places
// beside its body; the draw position is the top-left corner of the marker box, y growing down the page. Both are
// immutable after construction; copies share the role text.
//
// draw_bullet_shape is the closed elliptical outline both circle bullets use: one move, four cubic arcs (control
// distance 0.5522848 of the radius, computed on whole thousandths) and a close, starting at the rightmost point.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/text_style.h"
#include "flowable/flowable_kind.h"

namespace quirewell::flowable {

// Records MoveTo, four CurveTo and ClosePath for the ellipse centred on (cx, cy) with radii (rx, ry); points go
// through the canvas transform. Neither fills nor strokes.
void draw_bullet_shape(Canvas& canvas, Pt cx, Pt cy, Pt rx, Pt ry);

enum class BulletShape : std::uint8_t { Disc = 0, Circle = 1, Square = 2 };

// The sizes of a bullet at font size F (m its thousandths), each quotient rounded half away from zero:
// raw width w0 = m × 7/22 for the disc and square, m × 4/11 for the circle; width = max(w0, 0.5 pt);
// s = m / 22; stroke width = max(s, 0.25 pt); centre offset = s; and the length the list item adds beside the
// marker, max(0, m × 3/4 − w0 / 2). The box height is the larger of the line height and the width.
struct ListBulletMetrics {
    Pt width;
    Pt stroke_width;
    Pt center_offset;
    Pt marker_extra;
};
ListBulletMetrics list_bullet_metrics(Pt font_size, BulletShape shape);

class ListBulletFlowable final : public FlowableKind<ListBulletFlowable> {
public:
    static constexpr std::string_view kTypeName = "quirewell::flowable::ListBulletFlowable";

    BreakProperties breaks;
    Pt width;                                // box width; diameter of the circles, side of the square
    Pt height;                               // box height
    Pt stroke_width;                         // line width of the ring
    Pt center_offset;                        // the shape's centre below the middle of the box (negative: above)
    std::optional<core::SharedText> role;    // structure role of the tagged marked content
    core::Color color;
    bool visible = true;                     // false: takes its space, draws nothing
    BulletShape shape = BulletShape::Disc;

    // (width, height) whatever is available.
    Size wrap(Pt, Pt) const override { return {width, height}; }
    QW_FLOWABLE_WRAP_VARIANTS_FROM_WRAP
    void draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    QW_FLOWABLE_DRAW_VARIANTS_FROM_DRAW
    OptionalPt natural_width() const override { return width; }
    OptionalPt min_content_width(Pt) const override { return width; }
    OptionalPt max_content_width(Pt) const override { return width; }
    BreakProperties break_properties() const override { return breaks; }
};

class CjkDecimalMarkerFlowable final : public FlowableKind<CjkDecimalMarkerFlowable> {
public:
    static constexpr std::string_view kTypeName = "quirewell::flowable::CjkDecimalMarkerFlowable";

    BreakProperties breaks;
    Pt font_size;                          // F: the box is 2F wide, the digit in its left half, the comma right
    Pt height;                             // box height
    std::optional<core::SharedText> role;  // structure role of the tagged marked content
    std::uint32_t value = 1;               // the counter value; only 1, 2 and 3 are drawn
    core::Color color;
    bool visible = true;

    // (2F, height) whatever is available.
    Size wrap(Pt, Pt) const override { return {twice_font_size(), height}; }
    QW_FLOWABLE_WRAP_VARIANTS_FROM_WRAP
    void draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    QW_FLOWABLE_DRAW_VARIANTS_FROM_DRAW
    OptionalPt natural_width() const override { return twice_font_size(); }
    OptionalPt min_content_width(Pt) const override { return twice_font_size(); }
    OptionalPt max_content_width(Pt) const override { return twice_font_size(); }
    BreakProperties break_properties() const override { return breaks; }

private:
    Pt twice_font_size() const { return core::pt_from_milli(core::Int128(font_size.thousandths()) * 2); }
};

// The rectangles of one CJK digit, as fractions (numerator, denominator) of the font size from the box's top-left
// corner, top to bottom; empty for values other than 1, 2 and 3.
struct CjkFraction {
    std::uint32_t numerator = 0;
    std::uint32_t denominator = 1;
};
struct CjkBar {
    CjkFraction x, y, width, height;
};
std::span<const CjkBar> cjk_digit_bars(std::uint32_t value);

}  // namespace quirewell::flowable
