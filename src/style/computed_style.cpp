/*
 * Creates, derives and finishes the per-element style records of the cascade. A context's initial
 * style is made once from the base font size, and each element's record then starts as a copy of
 * it overlaid with the parent's inherited fields. Once declarations have been applied, the helpers
 * at the end derive the transform list and the combined overflow from their source fields, and
 * hand back copies of the rarely set groups that turned out unnecessary. Group sharing belongs
 * last, because non-const access to a shared group copies it again.
 */
#include "style/computed_style.h"

#include <utility>

namespace quirewell::style {

ComputedStyle initial_computed_style(Pt base_font_size) {
    ComputedStyle style;
    style.font_size = base_font_size;
    style.root_font_size = base_font_size;
    // The member default was worked out for 12 pt, so it has to be replaced for other bases: a
    // base of 10 pt gives 12 pt here, not 14.4 pt.
    style.root_line_height = core::line_height_normal(base_font_size);
    return style;
}

// ComputedRareInherited spells out the same pair as its default for quotes, so the two must be
// changed together.
std::vector<std::pair<std::string, std::string>> default_quotes() {
    std::vector<std::pair<std::string, std::string>> quotes;
    quotes.reserve(1);
    quotes.emplace_back("\"", "\"");
    return quotes;
}

// Line height is inherited unresolved and meets the font size only here, so a normal line height
// follows each element's own size: 20 pt text gets 24 pt.
Pt used_line_height(const ComputedStyle& style) { return core::resolve_line_height(style.line_height, style.font_size); }

ComputedStyle start_element_style(const ComputedStyle& parent, const ComputedStyle& initial, bool is_root) {
    // Whatever is not assigned below keeps its initial value, so a new inherited field outside the
    // shared group must be added to this list or it silently stops inheriting.
    ComputedStyle s = initial;
    // Fonts.
    s.font_size = parent.font_size;
    s.font_size_adjust = parent.font_size_adjust;
    s.font_families = parent.font_families;
    s.font_name = parent.font_name;
    // Stays valid because the family list it was resolved for is copied along with it.
    s.font_resolution_cache = parent.font_resolution_cache;
    s.font_weight = parent.font_weight;
    s.font_weight_rule_flag = parent.font_weight_rule_flag;
    s.font_stretch = parent.font_stretch;
    s.font_style = parent.font_style;
    s.font_kerning = parent.font_kerning;
    s.font_ligatures = parent.font_ligatures;
    s.font_small_caps = parent.font_small_caps;
    s.font_synthesis = parent.font_synthesis;
    s.line_height = parent.line_height;
    s.root_font_size = parent.root_font_size;
    s.root_line_height = parent.root_line_height;
    // Colours.
    s.color = parent.color;
    s.text_emphasis_color = parent.text_emphasis_color;
    s.text_emphasis_color_is_current = parent.text_emphasis_color_is_current;
    // Text layout.
    s.text_transform = parent.text_transform;
    s.letter_spacing = parent.letter_spacing;
    s.word_spacing = parent.word_spacing;
    s.tab_size = parent.tab_size;
    s.text_indent = parent.text_indent;
    s.text_indent_hanging = parent.text_indent_hanging;
    s.text_indent_each_line = parent.text_indent_each_line;
    s.text_align = parent.text_align;
    s.text_align_last = parent.text_align_last;
    s.text_justify = parent.text_justify;
    s.white_space = parent.white_space;
    s.text_wrap_mode = parent.text_wrap_mode;
    s.text_wrap_style = parent.text_wrap_style;
    s.word_break = parent.word_break;
    s.overflow_wrap = parent.overflow_wrap;
    s.line_break = parent.line_break;
    s.hyphens = parent.hyphens;
    s.direction = parent.direction;
    s.writing_mode = parent.writing_mode;
    s.text_orientation = parent.text_orientation;
    // Only one level is kept: the element sees its parent's alignment, while its own starts again
    // at the default.
    s.parent_vertical_align = parent.vertical_align;
    s.vertical_align = VerticalAlign{};
    // Decoration: the lines always come from the parent; colour, thickness and style only when it has one.
    s.text_decoration = parent.text_decoration;
    // Overwrites the flag just copied from the parent. An underlined parent gives the child
    // underline and propagated both true; a parent without lines gives false.
    s.text_decoration.propagated = parent.text_decoration.any();
    if (parent.text_decoration.any()) {
        s.text_decoration_color = parent.text_decoration_color;
        s.text_decoration_color_is_current = parent.text_decoration_color_is_current;
        s.text_decoration_thickness = parent.text_decoration_thickness;
        s.text_decoration_style = parent.text_decoration_style;
    } else {
        s.text_decoration_thickness = TextDecorationThickness{};
        s.text_decoration_style = TextDecorationStyle::Solid;
        s.text_decoration_color_is_current = true;
        // s.color also equals parent.color at this point, so the stored colour agrees with the
        // is-current flag set above.
        s.text_decoration_color = parent.color;
    }
    s.text_decoration_skip_ink = parent.text_decoration_skip_ink;
    s.text_emphasis_style = parent.text_emphasis_style;
    s.text_emphasis_position = parent.text_emphasis_position;
    s.text_underline_position_vertical = parent.text_underline_position_vertical;
    s.text_underline_position_side = parent.text_underline_position_side;
    // Lists.
    s.list_style_type = parent.list_style_type;
    s.list_style_position = parent.list_style_position;
    // Tables, visibility and the rest of the inherited fields.
    s.border_collapse = parent.border_collapse;
    s.caption_side = parent.caption_side;
    s.empty_cells = parent.empty_cells;
    s.visibility = parent.visibility;
    s.image_rendering = parent.image_rendering;
    s.page = parent.page;
    s.orphans = parent.orphans;
    s.widows = parent.widows;
    // The inherited fields few elements set: one shared record, copied only if this element changes it.
    s.rare_inherited_group = parent.rare_inherited_group;
    // Custom properties.
    s.custom_property_lengths = parent.custom_property_lengths;
    // Copying a map copies only a pointer; the child's first write makes its own map and leaves
    // the parent's untouched.
    s.custom_property_colors = parent.custom_property_colors;
    s.custom_property_alphas = parent.custom_property_alphas;
    s.custom_property_texts = parent.custom_property_texts;
    s.custom_property_declared = parent.custom_property_declared;
    s.custom_property_font_families = parent.custom_property_font_families;
    // Must follow the copies above, since it reads the font size and line height they set. These
    // are the values before the element's own declarations; other elements pass the parent's root
    // values down unchanged.
    if (is_root) {
        s.root_font_size = s.font_size;
        s.root_line_height = core::resolve_line_height(s.line_height, s.font_size);
    }
    return s;
}

// Sets aside the fields that survive, overwrites the whole record, then puts them back. Pending
// value texts are not among them, so the source's replace the destination's. The rare groups stay
// shared with the source until one side writes.
void clone_computed_style(ComputedStyle& destination, const ComputedStyle& source) {
    const Direction direction = destination.direction;
    const Pt root_font_size = destination.root_font_size;
    const Pt root_line_height = destination.root_line_height;
    auto lengths = std::move(destination.custom_property_lengths);
    auto colors = std::move(destination.custom_property_colors);
    auto alphas = std::move(destination.custom_property_alphas);
    auto texts = std::move(destination.custom_property_texts);
    auto declared = std::move(destination.custom_property_declared);
    auto families = std::move(destination.custom_property_font_families);
    // With source and destination the same object, the maps have just been moved out of both;
    // skipping the assignment lets the restore below leave the style as it was.
    if (&destination != &source) destination = source;
    destination.direction = direction;
    destination.root_font_size = root_font_size;
    destination.root_line_height = root_line_height;
    destination.custom_property_lengths = std::move(lengths);
    destination.custom_property_colors = std::move(colors);
    destination.custom_property_alphas = std::move(alphas);
    destination.custom_property_texts = std::move(texts);
    destination.custom_property_declared = std::move(declared);
    destination.custom_property_font_families = std::move(families);
}

void rebuild_effective_transform(ComputedStyle& style) {
    // Read first: a style with no transform at all must not take its own copy of the shared group.
    const ComputedRare& current = std::as_const(style).rare();
    // The old result is tested too: if the four source lists are now empty but transform still
    // holds functions, the rebuild must go on to clear it.
    if (current.transform.empty() && current.translate_list.empty() && current.rotate_list.empty() &&
        current.scale_list.empty() && current.transform_list.empty())
        return;
    // This may detach the style from a shared record, after which current still refers to the old
    // one; use only r from here on.
    ComputedRare& r = style.rare();
    r.transform.clear();
    r.transform.reserve(r.translate_list.size() + r.rotate_list.size() + r.scale_list.size() + r.transform_list.size());
    // List order is the order of application, so it must not change. One translate, no rotate, one
    // scale and two transform functions give four entries in that sequence.
    for (const auto* list : {&r.translate_list, &r.rotate_list, &r.scale_list, &r.transform_list})
        r.transform.insert(r.transform.end(), list->begin(), list->end());
}

// Each group is compared with the record it started from in start_element_style. A style that set
// a field and then returned it to the starting value therefore gives up its copy.
void share_unchanged_groups(ComputedStyle& style, const ComputedStyle& parent, const ComputedStyle& initial) {
    style.rare_inherited_group.share_if_equal(parent.rare_inherited_group);
    style.rare_group.share_if_equal(initial.rare_group);
}

// The combined value is stored, so it is stale after either axis changes until this runs again.
// Hidden is tested first: Clip on one axis and Hidden on the other gives Hidden.
void recompute_overflow(ComputedStyle& style) {
    if (style.overflow_x == Overflow::Hidden || style.overflow_y == Overflow::Hidden)
        style.overflow = Overflow::Hidden;
    else if (style.overflow_x == Overflow::Clip || style.overflow_y == Overflow::Clip)
        style.overflow = Overflow::Clip;
    else
        style.overflow = Overflow::Visible;
}

}  // namespace quirewell::style
