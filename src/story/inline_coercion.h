#pragma once
// Inline coercion: turns a converted element's items into the content of one line formatting context. Finished
// blocks become atomic inline items, a strut of the element opens the list and follows every forced line break,
// and with CSS line boxes every other item is wrapped in a CssLineBoxFlowable whose two baseline flags depend on
// where the element's baseline and the item shifts fall against whole CSS pixels (0.75 pt).
#include <vector>

#include "flowable/flowable.h"
#include "flowable/inline_layout.h"
#include "story/story.h"
#include "style/computed_style.h"

namespace quirewell::story {

// What one coercion works with: the element's vertical alignment (the key finished blocks take), its style, the
// story's fonts, and whether items go into CSS line boxes.
struct InlineCoercion {
    flowable::InlineVerticalAlign key;
    const style::ComputedStyle* style = nullptr;  // borrowed for the call; never null
    flowable::SharedFontRegistry fonts;
    bool use_line_boxes = false;
};

// The two line-box flags of a coercion over `items`: (baseline_nudge, fractional_negative_shift). Both false
// without line boxes.
struct LineBoxFlags {
    bool baseline_nudge = false;
    bool fractional_negative_shift = false;
};
LineBoxFlags line_box_flags(const std::vector<story::StoryItem>& items, const InlineCoercion& context);

// An inline item holding an empty paragraph in the element's text style (no wrapping, the white-space switches of
// the element), inside a CssLineBoxFlowable with the flags (round_to_nearest, passthrough, true) when
// `line_box` is set. Used as the strut of an element's lines.
story::StoryItem make_empty_line_item(const style::ComputedStyle& style, const flowable::SharedFontRegistry& fonts,
                                      bool line_box, bool round_to_nearest, bool passthrough);

// The strut of a coercion: make_empty_line_item with the coercion's line-box switch and flags.
story::StoryItem make_strut_item(const InlineCoercion& context, const LineBoxFlags& flags);

// Appends the coerced form of `items` (consumed) to `out`: the strut, then every item as an inline item (blocks
// take the context's key) wrapped in a line box unless it is a forced line break or line boxes are off, with a
// strut after every forced break that is not the last item. Reserves 2n + 1 entries once. With `first_line`
// (the element's ::first-line style), the strut has its first-line form in it, as its texts have theirs.
void coerce_inline_item(std::vector<story::StoryItem>& out, std::vector<story::StoryItem> items,
                        const InlineCoercion& context, const style::ComputedStyle* first_line = nullptr);

}  // namespace quirewell::story
