// revert-layer: after a matched rule block, every property the block flagged goes back to its value in the layer
// base (the element's style before the block's cascade layer began).

#include "style/computed_build.h"

#include <algorithm>

#include "style/computed_build_internal.h"

namespace quirewell::style {

namespace {

using F = RevertFlag;

using build_detail::kSideAlpha;
using build_detail::kSideColor;
using build_detail::kSideColorPending;

// Maps each logical side index to a physical one by the writing mode and direction `s` has at the
// time of the call, so it must run after those two are reverted.
std::array<int, 4> logical_sides_of(const ComputedStyle& s) {
    return build_detail::logical_to_physical(s.writing_mode, s.direction);
}

// Indexed by physical side: 0 top, 1 right, 2 bottom, 3 left. kInsetPending must keep the same
// order, because copy_inset_side uses one index for both.
constexpr CssLength ComputedStyle::*kInset[4] = {&ComputedStyle::inset_top, &ComputedStyle::inset_right,
                                                 &ComputedStyle::inset_bottom, &ComputedStyle::inset_left};
constexpr std::optional<std::string> ComputedStyle::*kInsetPending[4] = {
    &ComputedStyle::inset_top_pending, &ComputedStyle::inset_right_pending, &ComputedStyle::inset_bottom_pending,
    &ComputedStyle::inset_left_pending};

// The base's used colour of one side (side, else the shared border colour, else color) becomes explicit.
void copy_border_side_color(int side, ComputedStyle& s, const ComputedStyle& base) {
    const auto i = std::size_t(side);
    const auto& own = base.*kSideColor[i];
    // The result is written as the side's own colour even when the base only inherited it from
    // border_color or color. Otherwise the side would pick up the shared colour of `s`, which the
    // block may have changed.
    s.*kSideColor[i] = own ? *own : base.border_color ? *base.border_color : base.color;
    s.*kSideAlpha[i] = std::clamp(base.*kSideAlpha[i], 0.0f, 1.0f);
    const auto& text = base.*kSideColorPending[i];
    // The pending text falls back to the shared one in the same way, so the side keeps the base's
    // unresolved colour too.
    s.*kSideColorPending[i] = text ? text : base.border_color_pending;
}

// The pending text travels with the value; left behind, the text set by the block would still be
// attached to a reverted inset.
void copy_inset_side(int side, ComputedStyle& s, const ComputedStyle& base) {
    const auto i = std::size_t(side);
    s.*kInset[i] = base.*kInset[i];
    s.*kInsetPending[i] = base.*kInsetPending[i];
}

// Copies everything one flag stands for. A property is often spread over several fields (value,
// pending text, "auto" or "is current" marks), and all of them must move together, or the style
// would mix the block's state with the base's.
void copy_row(F f, ComputedStyle& s, const ComputedStyle& b) {
    switch (f) {
        case F::Color:
            s.color = b.color;
            s.color_translucent = b.color_translucent;
            s.color_pending = b.color_pending;
            // Decoration and emphasis colours that follow `color` hold a copy of it, so they are
            // refreshed here. The marks tested are those of `s`, not of the base; a colour set
            // explicitly stays as it is.
            if (s.text_decoration_color_is_current) s.text_decoration_color = s.color;
            if (s.text_emphasis_color_is_current) s.text_emphasis_color = s.color;
            break;
        case F::BackgroundColor:
            s.background = b.background;
            s.background_color_specified = b.background_color_specified;
            s.background_alpha = b.background_alpha;
            s.background_color_pending = b.background_color_pending;
            break;
        case F::Width: s.width = b.width, s.width_pending = b.width_pending; break;
        case F::Height: s.height = b.height, s.height_pending = b.height_pending; break;
        case F::BoxSizing: s.box_sizing = b.box_sizing; break;
        case F::Display: s.display = b.display; break;
        case F::Visibility: s.visibility = b.visibility; break;
        case F::Position: s.position = b.position, s.running_name = b.running_name; break;
        case F::Float: s.float_ = b.float_; break;
        case F::FootnotePolicy: s.footnote_policy = b.footnote_policy; break;
        case F::FootnoteDisplay: s.footnote_display = b.footnote_display; break;
        case F::Clear: s.clear = b.clear; break;
        // z_index_auto tells whether the number counts, so both are taken from the base.
        case F::ZIndex: s.z_index = b.z_index, s.z_index_auto = b.z_index_auto; break;
        case F::Perspective:
            s.rare().perspective = b.rare().perspective;
            break;
        case F::Direction: s.direction = b.direction; break;
        case F::UnicodeBidi: s.unicode_bidi = b.unicode_bidi; break;
        case F::WritingMode: s.writing_mode = b.writing_mode; break;
        case F::TextOrientation: s.text_orientation = b.text_orientation; break;
        case F::Opacity: s.opacity = b.opacity, s.opacity_pending = b.opacity_pending; break;
        case F::Filter:
            s.rare().paint_filter = b.rare().paint_filter, s.filter_effect = b.filter_effect;
            break;
        case F::BackdropFilter:
            s.rare().backdrop_filter = b.rare().backdrop_filter;
            break;
        case F::WillChange: s.will_change_backdrop_root = b.will_change_backdrop_root; break;
        case F::Mask: s.mask_backdrop_root = b.mask_backdrop_root; break;
        case F::ClipPath:
            s.rare().clip_path = b.rare().clip_path;
            s.rare().clip_path_inset = b.rare().clip_path_inset;
            s.rare().clip_path_box = b.rare().clip_path_box;
            break;
        case F::Clip:
            s.rare().clip_rect = b.rare().clip_rect;
            break;
        case F::BoxShadow:
            s.rare().box_shadow = b.rare().box_shadow, s.rare().box_shadows = b.rare().box_shadows;
            break;
        case F::TextShadow:
            s.rare_inherited().text_shadow = b.rare_inherited().text_shadow,
            s.text_shadow_pending = b.text_shadow_pending;
            break;
        case F::TextDecorationLine: s.text_decoration = b.text_decoration; break;
        // The "is current" mark is copied along with the colour, since the Color row relies on it
        // to decide whether to overwrite that colour.
        case F::TextDecorationColor:
            s.text_decoration_color = b.text_decoration_color;
            s.text_decoration_color_is_current = b.text_decoration_color_is_current;
            s.text_decoration_color_pending = b.text_decoration_color_pending;
            break;
        case F::TextDecorationThickness:
            s.text_decoration_thickness = b.text_decoration_thickness;
            s.text_decoration_thickness_pending = b.text_decoration_thickness_pending;
            break;
        case F::TextDecorationStyle: s.text_decoration_style = b.text_decoration_style; break;
        case F::TextDecorationSkipInk: s.text_decoration_skip_ink = b.text_decoration_skip_ink; break;
        case F::TextEmphasisStyle: s.text_emphasis_style = b.text_emphasis_style; break;
        case F::TextEmphasisColor:
            s.text_emphasis_color = b.text_emphasis_color;
            s.text_emphasis_color_is_current = b.text_emphasis_color_is_current;
            break;
        case F::TextEmphasisPosition: s.text_emphasis_position = b.text_emphasis_position; break;
        case F::TextUnderlineOffset:
            s.rare_inherited().text_underline_offset = b.rare_inherited().text_underline_offset;
            s.text_underline_offset_pending = b.text_underline_offset_pending;
            break;
        case F::TextUnderlinePosition:
            s.text_underline_position_vertical = b.text_underline_position_vertical;
            s.text_underline_position_side = b.text_underline_position_side;
            s.text_underline_position_pending = b.text_underline_position_pending;
            break;
        case F::TextOverflow: s.text_overflow = b.text_overflow; break;
        case F::TextIndent:
            s.text_indent = b.text_indent;
            s.text_indent_hanging = b.text_indent_hanging;
            s.text_indent_each_line = b.text_indent_each_line;
            break;
        case F::LetterSpacing: s.letter_spacing = b.letter_spacing; break;
        case F::WordSpacing: s.word_spacing = b.word_spacing; break;
        case F::TabSize: s.tab_size = b.tab_size; break;
        case F::TextAlign: s.text_align = b.text_align; break;
        case F::TextAlignLast: s.text_align_last = b.text_align_last; break;
        case F::TextJustify: s.text_justify = b.text_justify, s.text_justify_pending = b.text_justify_pending; break;
        case F::TextTransform: s.text_transform = b.text_transform; break;
        case F::WhiteSpaceCollapse: s.white_space = b.white_space, s.white_space_pending = b.white_space_pending; break;
        case F::TextWrapMode:
            s.text_wrap_mode = b.text_wrap_mode, s.text_wrap_mode_pending = b.text_wrap_mode_pending;
            break;
        case F::TextWrapStyle:
            s.text_wrap_style = b.text_wrap_style, s.text_wrap_style_pending = b.text_wrap_style_pending;
            break;
        case F::VerticalAlign:
            s.vertical_align = b.vertical_align, s.vertical_align_pending = b.vertical_align_pending;
            break;
        // The marker and symbols belong to the type and are restored with it, so a marker defined
        // by the block does not outlive its list style.
        case F::ListStyleType:
            s.list_style_type = b.list_style_type;
            s.rare_inherited().list_style_marker = b.rare_inherited().list_style_marker;
            s.rare_inherited().list_style_symbols = b.rare_inherited().list_style_symbols;
            break;
        case F::ListStyleImage:
            s.rare_inherited().list_style_image = b.rare_inherited().list_style_image,
            s.rare_inherited().list_style_image_paint = b.rare_inherited().list_style_image_paint;
            break;
        case F::ListStylePosition: s.list_style_position = b.list_style_position; break;
        case F::WordBreak: s.word_break = b.word_break; break;
        case F::WordWrap: s.overflow_wrap = b.overflow_wrap; break;
        case F::LineBreak: s.line_break = b.line_break, s.line_break_pending = b.line_break_pending; break;
        case F::Hyphens: s.hyphens = b.hyphens, s.hyphens_pending = b.hyphens_pending; break;
        case F::HyphenateCharacter:
            s.rare_inherited().hyphenate_character = b.rare_inherited().hyphenate_character;
            s.hyphenate_character_pending = b.hyphenate_character_pending;
            break;
        case F::MixBlendMode: s.mix_blend_mode = b.mix_blend_mode; break;
        case F::Isolation: s.isolation = b.isolation; break;
        case F::OverflowX: s.overflow_x = b.overflow_x; break;
        case F::OverflowY: s.overflow_y = b.overflow_y; break;
        // The inline axis is x in horizontal writing and y otherwise. The writing mode read is
        // that of `s`, so its own row has to be copied before this one.
        case F::OverflowInline:
            if (s.writing_mode == WritingMode::HorizontalTb) s.overflow_x = b.overflow_x;
            else s.overflow_y = b.overflow_y;
            break;
        // The opposite axis of OverflowInline: y in horizontal writing, x otherwise.
        case F::OverflowBlock:
            if (s.writing_mode == WritingMode::HorizontalTb) s.overflow_y = b.overflow_y;
            else s.overflow_x = b.overflow_x;
            break;
        case F::OutlineWidth: s.outline_width = b.outline_width; break;
        case F::OutlineStyle: s.outline_style = b.outline_style, s.outline_visible = b.outline_visible; break;
        case F::OutlineColor: s.outline_color = b.outline_color; break;
        case F::OutlineOffset: s.outline_offset = b.outline_offset, s.outline_offset_pending = b.outline_offset_pending; break;
        // Margins, paddings, border sides and insets have no row here; apply_revert_layer copies
        // them side by side.
        default: break;
    }
}

// Both ends are included, and rows run in rising flag number, so a later row sees what an earlier
// one has written. The flag number is cast straight to F, which ties the ranges in
// apply_revert_layer to the order of the enum.
void copy_ordered(const DeclarationBlock& block, ComputedStyle& s, const ComputedStyle& base, int first, int last) {
    for (int i = first; i <= last; ++i)
        if (block.revert_flag_fields().revert_flags[std::size_t(i)]) copy_row(F(i), s, base);
}

// Both ends of the range are included here as well.
bool any_flag(const DeclarationBlock& block, int first, int last) {
    for (int i = first; i <= last; ++i)
        if (block.revert_flag_fields().revert_flags[std::size_t(i)]) return true;
    return false;
}

}  // namespace

// A side with style none or hidden gets width zero. Width and style can be reverted separately, so
// this has to run once both are in place: if only the width returns to 3pt while the side's style
// is still none, the width ends up as 0.
void normalize_border_and_outline(ComputedStyle& s) {
    for (std::size_t i = 0; i < 4; ++i)
        if (s.border_style[i] == BorderLineStyle::None || s.border_style[i] == BorderLineStyle::Hidden)
            s.border_width[i] = CssLength::absolute(Pt{});
}

// `s` is the style after the block was applied and is changed in place; `base` is only read. Flags
// 0 to 67 go through copy_row, and 68 to 115 are per-side flags in groups of four, physical and
// logical sides having separate groups. The flag numbers are written out here, so a change to the
// order of RevertFlag must be matched in every range below.
void apply_revert_layer(ComputedStyle& s, const DeclarationBlock& block, const ComputedStyle& base) {
    // Leaves early when nothing is flagged, which also skips the overflow and border fix-ups at
    // the end.
    if (!any_flag(block, 0, int(kRevertFlagCount) - 1)) return;
    auto flag = [&](int i) { return block.revert_flag_fields().revert_flags[std::size_t(i)] != 0; };
    copy_ordered(block, s, base, 0, 13);
    copy_ordered(block, s, base, 18, 54);
    // This group restores direction and writing mode. It must precede both the overflow rows of
    // the next call, which choose their axis by writing mode, and logical_sides_of further down.
    copy_ordered(block, s, base, 14, 17);
    copy_ordered(block, s, base, 55, 63);
    // Called once after all four overflow rows, so it works on the final pair of axes rather than
    // on a half-reverted one.
    if (any_flag(block, 60, 63)) recompute_overflow(s);
    // Flags 88 to 91 are the physical insets, in the order of kInset.
    for (int i = 0; i < 4; ++i)
        if (flag(88 + i)) copy_inset_side(i, s, base);
    // Taken after the rows above, so the logical flags address sides by the reverted writing mode
    // and direction, not by those the block had set.
    const auto logical = logical_sides_of(s);
    // Flags 112 to 115 are the logical insets. If a physical flag hits the same side, it is copied
    // twice from the same base value, which changes nothing.
    for (int i = 0; i < 4; ++i)
        if (flag(112 + i)) copy_inset_side(logical[std::size_t(i)], s, base);
    copy_ordered(block, s, base, 64, 67);
    // Flags 68 to 71 are the physical margins and 72 to 75 the paddings; the loop after this one
    // does the same for the logical flags 92 to 99.
    for (std::size_t i = 0; i < 4; ++i) {
        if (flag(68 + int(i))) s.margin[i] = base.margin[i];
        if (flag(72 + int(i))) s.padding[i] = base.padding[i];
    }
    for (std::size_t i = 0; i < 4; ++i) {
        // Both sides of the copies use the mapped index: the value comes from the base's same
        // physical side, even if the base has another writing mode.
        const auto p = std::size_t(logical[i]);
        if (flag(92 + int(i))) s.margin[p] = base.margin[p];
        if (flag(96 + int(i))) s.padding[p] = base.padding[p];
    }
    for (int i = 0; i < 4; ++i)
        if (flag(76 + i)) copy_border_side_color(i, s, base);
    // The shared colour returns only when all four physical sides are reverted. With fewer, the
    // remaining sides may still depend on the block's shared colour and would lose it.
    if (flag(76) && flag(77) && flag(78) && flag(79)) {
        s.border_color = base.border_color;
        s.border_color_pending = base.border_color_pending;
    }
    // Logical colour flags set single sides only; even all four leave the shared colour alone.
    for (int i = 0; i < 4; ++i)
        if (flag(100 + i)) copy_border_side_color(logical[std::size_t(i)], s, base);
    // Widths use flags 80 to 83 and styles 84 to 87, each testable on its own; the logical
    // counterparts are 104 to 107 and 108 to 111.
    for (std::size_t i = 0; i < 4; ++i) {
        if (flag(80 + int(i))) s.border_width[i] = base.border_width[i];
        if (flag(84 + int(i))) s.border_style[i] = base.border_style[i];
    }
    for (std::size_t i = 0; i < 4; ++i) {
        const auto p = std::size_t(logical[i]);
        if (flag(104 + int(i))) s.border_width[p] = base.border_width[p];
        if (flag(108 + int(i))) s.border_style[p] = base.border_style[p];
    }
    // Needed only if a width or style flag was set, and last because it must see the outcome of
    // the physical and the logical copies.
    if (any_flag(block, 80, 87) || any_flag(block, 104, 111)) normalize_border_and_outline(s);
}

}  // namespace quirewell::style
