#pragma once

// The computed-style builder: applies one declaration block onto the style of one element, group by group, and
// the revert-layer rollback after a matched rule block.

#include <optional>

#include "core/pt.h"
#include "style/stylesheet.h"
#include "style/computed_style.h"
#include "style/selector_match.h"
#include "style/specified_style.h"

namespace quirewell::font {
class FontRegistry;
}

namespace quirewell::style {

// What every block of one element is built against; borrowed for the call.
struct BuildInputs {
    const ComputedStyle* parent = nullptr;  // the source of every inherit; never null
    Pt root_font_size = Pt::from_int(12);
    Pt viewport_width;
    Pt viewport_height;
    const ElementMatchInfo* element = nullptr;  // attributes for attr() in content; may be null
    const font::FontRegistry* fonts = nullptr;  // the parent's font metrics for ex, ch and cap in font-size
    // The writing mode and direction the element's whole cascade ends with. Logical margins, paddings, borders,
    // insets and radii map to physical sides by these, whichever block sets them: a list's user-agent indent
    // (padding-inline-start) lands on the right of a list that sets direction: rtl on itself in a later block.
    // Absent: the values the style holds when the block is applied.
    std::optional<WritingMode> final_writing_mode;
    std::optional<Direction> final_direction;
};


// Applies `block` onto `style`: the properties the block declares are overwritten (inherit copies the parent's
// value, initial stores the initial value), everything else keeps its value. Never fails.
void build_computed_style(ComputedStyle& style, const DeclarationBlock& block, const BuildInputs& inputs);
// The same for a block still in its working form (packed first).
void build_computed_style(ComputedStyle& style, const SpecifiedStyle& block, const BuildInputs& inputs);

// The all reset of a block: all: inherit copies the parent's style, initial the initial style, unset the
// element's starting style (custom properties, direction and the root values stay); nothing without `all`.
void apply_all_reset(ComputedStyle& style, const DeclarationBlock& block, const ComputedStyle& parent,
                     const ComputedStyle& initial, const ComputedStyle& starting);

// Rolls every property that `block` flagged revert-layer back to its value in `layer_base`.
void apply_revert_layer(ComputedStyle& style, const DeclarationBlock& block, const ComputedStyle& layer_base);

// A border side whose style is none or hidden gets width 0.
void normalize_border_and_outline(ComputedStyle& style);

// The custom properties of a block filed into the style's six maps (typed as lengths, colours, font lists or
// texts), from the cascade's substituted map of the element.
void set_custom_property(ComputedStyle& style, const std::string& name, std::string_view value);

// After the last block: orphans and widows of 0 become 1, list-style types naming a @counter-style of `sheet`
// become its symbols (unknown names fall back to decimal), a border side whose style is none or hidden gets width
// 0, and the outline colour defaults stay absent.
void finish_computed_style(ComputedStyle& style, const style::Stylesheet* sheet);

}  // namespace quirewell::style
