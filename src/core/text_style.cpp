/*
 * Turns the text-related fields of a computed style into the TextStyle that text layout reads. The
 * conversion splits the family list into a primary and fallbacks, scales the font size, resolves
 * the line height through its own helper and copies the rest. No state is kept between calls
 * except one constant empty list, handed out when a unicode-range object holds none.
 */
#include "core/text_style.h"

namespace quirewell::core {

// The pointer is null after default construction; the static empty list lets this still return a
// reference, and makes such an object compare equal to one built from an empty vector.
const std::vector<UnicodeRange>& SharedUnicodeRanges::ranges() const {
    static const std::vector<UnicodeRange> none;
    return ranges_ ? *ranges_ : none;
}

TextStyleLineHeight text_style_line_height(const LineHeight& value, Pt font_size, Pt root_font_size) {
    // A calc is resolved here because resolve_line_height is given no root font size, which a rem
    // part needs.
    if (const auto* calc = std::get_if<LineHeight::Calc>(&value.value)) {
        return {resolve_viewport_calc_length(calc->value, font_size, root_font_size, Pt{}, Pt{}), false};
    }
    // Inherit and Initial also count as normal, so a value left in either form still sets the
    // flag.
    const bool normal = std::holds_alternative<LineHeight::Normal>(value.value) ||
                        std::holds_alternative<LineHeight::Inherit>(value.value) ||
                        std::holds_alternative<LineHeight::Initial>(value.value);
    return {resolve_line_height(value, font_size), normal};
}

TextStyle text_style_from(const TextStyleSource& source) {
    TextStyle t;
    if (source.font_families.empty()) {
        t.font_family = SharedText(std::string(kDefaultFontFamily));
    } else {
        t.font_family = source.font_families.front();
        // begin() + 1 is valid only because an empty list took the other branch. Families A, B, C
        // give primary A and fallbacks B, C.
        t.fallback_families.assign(source.font_families.begin() + 1, source.font_families.end());
    }
    t.family_unicode_ranges = source.family_unicode_ranges;
    t.font_size = text_style_font_size(source.font_size, source.face_size_factor, source.size_adjust_factor);
    t.root_font_size = source.root_font_size;
    // Takes source.font_size, not the scaled t.font_size: with 20 pt and a face factor of 0.5,
    // t.font_size is 10 pt but the line height still resolves against 20 pt.
    const TextStyleLineHeight lh = text_style_line_height(source.line_height, source.font_size, source.root_font_size);
    t.line_height = lh.line_height;
    t.line_height_normal = lh.normal;
    t.font_weight = source.font_weight;
    t.font_style = source.font_style;
    t.kerning = source.kerning;
    t.standard_ligatures = source.standard_ligatures;
    t.small_caps = source.small_caps;
    t.font_synthesis = source.font_synthesis;
    t.no_synthetic_bold = source.no_synthetic_bold;
    t.no_synthetic_italic = source.no_synthetic_italic;
    t.letter_spacing = source.letter_spacing;
    t.word_spacing = source.word_spacing;
    t.tab_size = source.tab_size;
    t.text_indent = source.text_indent;
    t.text_indent_hanging = source.text_indent_hanging;
    t.text_indent_each_line = source.text_indent_each_line;
    t.line_clamp = source.line_clamp;
    t.color = source.color;
    t.color_alpha = source.color_alpha;
    t.text_decoration_underline = source.text_decoration_underline;
    t.text_decoration_overline = source.text_decoration_overline;
    t.text_decoration_line_through = source.text_decoration_line_through;
    t.decoration_propagated = source.decoration_propagated;
    t.text_decoration_style = source.text_decoration_style;
    t.text_decoration_color = source.text_decoration_color;
    t.text_decoration_thickness = source.text_decoration_thickness;
    t.text_decoration_skip_ink = source.text_decoration_skip_ink;
    t.text_underline_offset = source.text_underline_offset;
    t.text_underline_position_vertical = source.text_underline_position_vertical;
    t.text_underline_position_side = source.text_underline_position_side;
    t.text_emphasis = source.text_emphasis;
    t.text_emphasis_under = source.text_emphasis_under;
    t.text_emphasis_color = source.text_emphasis_color;
    t.text_shadow = source.text_shadow;
    t.text_overflow = source.text_overflow;
    t.hyphens = source.hyphens;
    t.hyphenate_character = source.hyphenate_character;
    t.overflow_wrap = source.overflow_wrap;
    t.word_break = source.word_break;
    t.line_break = source.line_break;
    t.text_align = source.text_align;
    t.text_justify = source.text_justify;
    t.direction = source.direction;
    t.unicode_bidi = source.unicode_bidi;
    t.writing_mode = source.writing_mode;
    t.text_orientation = source.text_orientation;
    // Hidden and Collapse both become false, so later code cannot tell them apart.
    t.visible = source.visibility == Visibility::Visible;
    // Keeps a derived style unequal to default_style(), even if every other field matches.
    t.from_computed_style = true;
    return t;
}

}  // namespace quirewell::core
