#pragma once

// Placing and measuring one line of text: its alignment offset, the constraint record a compiled flow program
// reads back, the baseline of a style in a line box and the style's ascent and descent. Shared by paragraph
// drawing, table rows, leaders and element conversion.
//
// A style built from an element's computed style (from_computed_style) aligns on the CSS pixel grid: 1 CSS pixel
// is 0.75 pt, 750 thousandths. A style made by program code is not snapped. Everything works on whole thousandths
// of a point.

#include <cstdint>
#include <utility>

#include "core/canvas.h"
#include "core/pt.h"
#include "core/text_style.h"

namespace quirewell::font {
class FontRegistry;
}

namespace quirewell::flowable {

// ---- line placement ----

// The offset of a line's left edge from the left edge of its available width: 0 for left (0) and justify (3),
// half the free space for center (1, halves away from zero), all of it for right (2); never negative.
core::Pt text_run_geometry(std::uint8_t align, core::Pt available, core::Pt width);

// While a compiled flow program is being built on this thread (the scope is alive), every drawn line leaves a
// "qw.compile.text.constraint" record; elsewhere record_compiled_text_constraint records nothing. Nests.
class ScopedCompilingFlow {
public:
    ScopedCompilingFlow();
    ~ScopedCompilingFlow();
    ScopedCompilingFlow(const ScopedCompilingFlow&) = delete;
    ScopedCompilingFlow& operator=(const ScopedCompilingFlow&) = delete;

private:
    bool previous_;
};
bool compiling_flow();

// Records Meta "qw.compile.text.constraint" = "x:available:width:extent:line_measure:ls:ws:css:align" (whole
// thousandths; the four widths clamped at 0; extent is the thread's inline line extent when one is published,
// else the available width; align one of l c r j) when compiling_flow(); nothing otherwise.
void record_compiled_text_constraint(core::Canvas& canvas, core::Pt x, core::Pt available, core::Pt width,
                                     core::Pt line_measure, core::Pt letter_spacing, core::Pt word_spacing,
                                     bool from_css, std::uint8_t align);

// ---- vertical metrics of a style ----

// The style's ascent and descent (A, D) at its size: from its primary font's ascender and descender, else 0.8 and
// 0.2 of the size (single-precision products, rounded to thousandths).
std::pair<core::Pt, core::Pt> text_style_ascent_descent(const core::TextStyle& style,
                                                        const font::FontRegistry* registry);

// The distance from the top of a line box of height `line_box` down to the baseline of text in the style:
// A + half the leading; a CSS-built style rounds the ascent and the descent to whole pixels and puts the baseline
// the rounded ascent below the top half of the leftover leading, rounded down to a pixel when the leading is
// whole.
core::Pt baseline_in_line_box(const core::TextStyle& style, const font::FontRegistry* registry, core::Pt line_box);

// True for a CSS-built style when the line box leaves a positive odd number of whole pixels of leading after the
// pixel-rounded ascent and descent (the baseline then sits on a half pixel); false for any other style.
bool table_cell_text_metrics(const core::TextStyle& style, const font::FontRegistry* registry, core::Pt line_box);

// (ascent, descent) of the style; a CSS-built style rounds both to the nearest pixel.
std::pair<core::Pt, core::Pt> paragraph_line_metrics(const core::TextStyle& style,
                                                     const font::FontRegistry* registry);

// ---- CSS pixel roundings on whole thousandths ----

std::int64_t px_nearest_milli(std::int64_t v);  // nearest multiple of 750, halves away from zero
std::int64_t px_ceil_milli(std::int64_t v);     // values of 1 or more up to a multiple of 750; others unchanged
std::int64_t px_floor_milli(std::int64_t v);    // the multiple of 750 at or below
std::int64_t half_milli(std::int64_t v);        // v / 2, halves away from zero

}  // namespace quirewell::flowable
