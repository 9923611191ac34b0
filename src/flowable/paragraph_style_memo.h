#pragma once

// What a text style settles for a paragraph's lines (its line height, the baseline in a line box of that height,
// a paragraph's first and inline baselines), remembered for the last few styles this thread asked about. Every
// short paragraph of a document asks these of one shared style several times while it is measured and drawn,
// and each answer resolves the style's fonts again.

#include <optional>

#include "core/pt.h"
#include "flowable/flowable.h"
#include "flowable/text_line.h"

namespace quirewell::font {
class FontRegistry;
}

namespace quirewell::flowable {

// The answers of one style with one registry, each filled the first time it is asked.
struct StyleLineAnswers {
    std::optional<core::Pt> line_height;        // line_height_for_style
    std::optional<core::Pt> line_box_baseline;  // baseline_in_line_box at that line height
    std::optional<OptionalPt> first_baseline;   // Paragraph::first_baseline of a paragraph without a first-line style
    std::optional<OptionalPt> inline_baseline;  // Paragraph::inline_baseline of such a paragraph
};

// The answers of `style` with `registry` (null: none); empty when the style is new here. The entry holds the style
// (so it is never changed in place meanwhile: SharedTextStyle::edit copies a shared style) and keys the registry
// by its serial and font count, which no other registry shares. The reference is valid until this thread asks
// about another style.
StyleLineAnswers& style_line_answers(const SharedTextStyle& style, const font::FontRegistry* registry);

// line_height_for_style and baseline_in_line_box at that line height, through the answers above.
core::Pt remembered_line_height(const SharedTextStyle& style, const font::FontRegistry* registry);
core::Pt remembered_line_box_baseline(const SharedTextStyle& style, const font::FontRegistry* registry);

}  // namespace quirewell::flowable
