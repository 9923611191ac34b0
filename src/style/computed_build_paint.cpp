// The builder's groups for painting: backgrounds and masks, corner radii, border images and mask borders, column
// rules, transforms and origins, object-position, clip, caption-side, text decoration and emphasis, shadows.

#include "style/computed_build_internal.h"

#include <algorithm>
#include <cmath>

namespace quirewell::style::build_detail {

namespace {

using core::CssLength;

// The wide keywords travel inside the length variant itself, so a length from the block must be
// tested for them before it is stored as a plain value.
bool is_inherit(const CssLength& l) { return l.is<CssLength::Inherit>(); }
bool is_initial(const CssLength& l) { return l.is<CssLength::Initial>(); }

// The corner between two physical sides (top 0, right 1, bottom 2, left 3): top-left 0, top-right 1,
// bottom-right 2, bottom-left 3.
int corner_of(int a, int b) {
    // The order of the two sides does not matter, which vertical writing modes rely on because
    // there the block side is the left or right one. The pair must be one of top or bottom with
    // one of left or right: (0, 3) gives 0, (1, 2) gives 2. Two opposite sides are not detected.
    const bool top = a == 0 || b == 0;
    const bool left = a == 3 || b == 3;
    if (top) return left ? 0 : 1;
    return left ? 3 : 2;
}

// Entries are applied in list order, so a later one overrides an earlier one for the same corner.
// border_radius holds eight lengths: indexes 0 to 3 are the horizontal radii by physical corner, 4
// to 7 the vertical radii of the same corners.
void radii(ComputedStyle& s, const DeclarationBlock& b, const ComputedStyle& p, const std::array<int, 4>& map) {
    for (const auto& e : b.radius_fields().corner_radii) {
        if (e.kind == CornerRadiusEntry::Kind::All) {
            // A keyword covers the whole shorthand and is looked for in the first of the eight
            // lengths only.
            if (is_inherit(e.all[0]))
                s.rare().border_radius = p.rare().border_radius;
            else if (is_initial(e.all[0]))
                s.rare().border_radius = ComputedRare{}.border_radius;
            else
                s.rare().border_radius = e.all;
            // The pending text belongs to an earlier declaration and must not outlive the eight
            // values just written.
            s.border_radius_pending.reset();
            continue;
        }
        // Codes 0 to 3 are already physical corners; 4 to 7 are logical and need the writing mode
        // and direction folded into the map.
        int corner = e.corner;
        if (corner >= 4 && corner <= 7) {
            // start-start, start-end, end-start, end-end: block side first, then inline side.
            const int block_side = map[corner <= 5 ? 2 : 3];
            // An even offset from 4 is inline-start, an odd one inline-end. With horizontal text
            // running left to right the map is {3, 1, 0, 2}, so code 5 takes block side 0 and
            // inline side 1 and ends at corner 1, top-right. With direction rtl the inline side
            // becomes 3 and the same code ends at corner 0, top-left.
            const int inline_side = map[(corner - 4) % 2 == 0 ? 0 : 1];
            corner = corner_of(block_side, inline_side);
        }
        // Any other code is dropped here, before the conversion to an unsigned index, where a
        // negative value would turn into a huge one.
        if (corner < 0 || corner > 3) continue;
        const auto c = std::size_t(corner);
        // The keyword is carried by the horizontal length alone and decides both radii of the
        // corner.
        if (is_inherit(e.horizontal)) {
            s.rare().border_radius[c] = p.rare().border_radius[c];
            s.rare().border_radius[c + 4] = p.rare().border_radius[c + 4];
        } else if (is_initial(e.horizontal)) {
            // A corner has to be cleared at both c and c + 4; clearing one would leave a radius
            // from an earlier block in the other axis.
            s.rare().border_radius[c] = s.rare().border_radius[c + 4] = CssLength::absolute(Pt{});
        } else {
            s.rare().border_radius[c] = e.horizontal;
            s.rare().border_radius[c + 4] = e.vertical;
        }
    }
}

// Overlays the declared parts of one nine-slice property onto a computed field; parts the block
// leaves out keep their value. Border images and mask borders both go through here.
void nine_slice(NineSliceImage& field, const BorderImage& b) {
    // The reset has to come first: it wipes what earlier blocks left, and the parts declared
    // alongside it are then written onto the defaults.
    if (b.reset == 1) field = NineSliceImage{};
    if (b.source) {
        // An image of none is stored as an absent source, so testing source for a value is enough
        // to know whether there is an image. The mask border code depends on that.
        if (std::holds_alternative<CssGradient::None>(b.source->value)) field.source.reset();
        else field.source = *b.source;
    }
    // The slice unit is flattened to a byte, 1 for a percentage and 0 for anything else, with the
    // number kept beside it.
    if (b.slice)
        for (std::size_t i = 0; i < 4; ++i)
            field.slice[i] = ImageSliceValue{std::uint8_t((*b.slice)[i].kind == SliceValue::Kind::Percent ? 1 : 0),
                                             (*b.slice)[i].value};
    // The fill byte has three states: 0 and 1 are declared values, anything larger means the block
    // says nothing and the flag stays.
    if (b.fill <= 1) field.slice_fill = b.fill == 1;
    if (b.width)
        for (std::size_t i = 0; i < 4; ++i) {
            const auto& w = (*b.width)[i];
            // The presence of the length tells the forms apart: a plain number has no length,
            // while auto is a default-constructed length with the factor left at 1.
            switch (w.kind) {
                case BorderImageWidthValue::Kind::Auto: field.width[i] = ImageWidthValue{CssLength{}, 1.0f}; break;
                case BorderImageWidthValue::Kind::Number: field.width[i] = ImageWidthValue{std::nullopt, w.number}; break;
                case BorderImageWidthValue::Kind::Length: field.width[i] = ImageWidthValue{w.length, 1.0f}; break;
            }
        }
    if (b.outset)
        for (std::size_t i = 0; i < 4; ++i) {
            const auto& o = (*b.outset)[i];
            // As with widths, an absent length marks a plain number; here the unused number is 0
            // rather than 1.
            if (o.kind == BorderImageOutsetValue::Kind::Length) field.outset[i] = ImageOutsetValue{o.length, 0.0f};
            else field.outset[i] = ImageOutsetValue{std::nullopt, o.number};
        }
    if (b.repeat) field.repeat = *b.repeat;
}

// A colour that may track currentcolor (text decoration and emphasis): composited over white when translucent.
void tracked_color(const BorderColorValue& c, Color& field, bool& is_current, const Color& current,
                   const Color& parent_field, bool parent_is_current) {
    // The current colour is whatever the caller passes at this moment, so the element's own color
    // must be settled before this runs. The flag remembers that the stored colour is only a copy
    // of it, and a child's inherit reads that flag.
    switch (c.kind) {
        case BorderColorValue::Kind::Opaque:
        case BorderColorValue::Kind::Translucent:
            // An opaque colour ignores the alpha field and passes through unchanged with alpha 1.
            // A translucent one loses its transparency for good: black at alpha 0.5 is stored as a
            // mid grey.
            field = composite_over_white(Color{c.r, c.g, c.b}, c.kind == BorderColorValue::Kind::Opaque ? 1.0f : c.alpha);
            is_current = false;
            break;
        case BorderColorValue::Kind::Inherit:
            field = parent_field;
            is_current = parent_is_current;
            // Inheriting currentcolor inherits the keyword, not the parent's resolved colour:
            // under a red parent whose underline tracks its text, a blue child gets a blue
            // underline.
            if (is_current) field = current;
            break;
        case BorderColorValue::Kind::Initial:
        case BorderColorValue::Kind::CurrentColor:
            field = current;
            is_current = true;
            break;
    }
}

// Two fields describe the background image and must change together: background_paints holds all
// layers, background_paint only the first one, and only when it is a real image. A layer list in
// the block takes precedence over the single-image form.
void backgrounds_and_masks(ComputedStyle& s, const DeclarationBlock& b, const ComputedStyle& p) {
    if (b.background_fields().background_image_layers) {
        s.rare().background_paints = *b.background_fields().background_image_layers;
        s.rare().background_paint.reset();
        // When the first layer is none, background_paint stays empty but the list keeps the entry,
        // so the layers after it keep their indexes.
        if (!s.rare().background_paints.empty() &&
            !std::holds_alternative<CssGradient::None>(s.rare().background_paints[0].value))
            s.rare().background_paint = s.rare().background_paints[0];
    } else if (b.background_fields().background_image) {
        // In the single-image form none leaves both fields empty, unlike the list form, which
        // keeps its none entries.
        s.rare().background_paint.reset();
        s.rare().background_paints.clear();
        if (!std::holds_alternative<CssGradient::None>(b.background_fields().background_image->value)) {
            s.rare().background_paint = *b.background_fields().background_image;
            s.rare().background_paints.push_back(*b.background_fields().background_image);
        }
    }
    // The per-layer lists are replaced whole and are not padded or trimmed to the number of image
    // layers here.
    if (b.background_fields().background_size) s.rare().background_sizes = *b.background_fields().background_size;
    if (b.background_fields().background_position)
        s.rare().background_positions = *b.background_fields().background_position;
    // The single-axis positions are laid over the list after background-position has been stored,
    // so each changes its own axis and leaves the other alone.
    if (b.background_fields().background_position_x || b.background_fields().background_position_y) {
        const std::size_t n = std::max(
            b.background_fields().background_position_x ? b.background_fields().background_position_x->size() : 0,
            b.background_fields().background_position_y ? b.background_fields().background_position_y->size() : 0);
        // The list only grows. With one stored position and three x values it becomes three long,
        // and the two new entries keep a default y unless the block gives one; entries beyond n
        // are left as they were.
        if (s.rare().background_positions.size() < n) s.rare().background_positions.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            if (b.background_fields().background_position_x && i < b.background_fields().background_position_x->size())
                s.rare().background_positions[i].x = (*b.background_fields().background_position_x)[i];
            if (b.background_fields().background_position_y && i < b.background_fields().background_position_y->size())
                s.rare().background_positions[i].y = (*b.background_fields().background_position_y)[i];
        }
    }
    if (b.background_fields().background_repeat) s.rare().background_repeats = *b.background_fields().background_repeat;
    // Turns a list of keywords into the byte list the style stores, in the same order and of the
    // same length.
    auto bytes = [](const auto& list) {
        std::vector<std::uint8_t> out;
        out.reserve(list.size());
        for (auto v : list) out.push_back(std::uint8_t(v));
        return out;
    };
    if (b.background_fields().background_attachment)
        s.rare().background_attachments = bytes(*b.background_fields().background_attachment);
    if (b.background_fields().background_blend_mode)
        s.rare().background_blend_modes = *b.background_fields().background_blend_mode;
    if (b.background_fields().background_origin)
        s.rare().background_origins = bytes(*b.background_fields().background_origin);
    if (b.background_fields().background_clip)
        s.rare().background_clips = bytes(*b.background_fields().background_clip);

    // The parent's mask is copied before the single mask properties below, so one declared in the
    // same block still replaces its copied list.
    if (b.mask_fields().mask_wide == 0) {
        s.rare().mask_paints = p.rare().mask_paints;
        s.rare().mask_sizes = p.rare().mask_sizes;
        s.rare().mask_positions = p.rare().mask_positions;
        s.rare().mask_repeats = p.rare().mask_repeats;
        s.rare().mask_origins = p.rare().mask_origins;
        s.rare().mask_clips = p.rare().mask_clips;
        s.rare().mask_modes = p.rare().mask_modes;
        s.rare().mask_composites = p.rare().mask_composites;
        s.mask_backdrop_root = p.mask_backdrop_root;
    }
    if (b.mask_fields().mask_image) s.rare().mask_paints = *b.mask_fields().mask_image;
    // Values 0 and 1 mean mask-image was declared, larger ones leave the flag alone. With 0 the
    // flag stays up if a mask border source is still set from before.
    if (b.mask_fields().mask_image_present <= 1)
        s.mask_backdrop_root = b.mask_fields().mask_image_present == 1 || s.rare().mask_border.source.has_value();
    if (b.mask_fields().mask_size) s.rare().mask_sizes = *b.mask_fields().mask_size;
    if (b.mask_fields().mask_position) s.rare().mask_positions = *b.mask_fields().mask_position;
    if (b.mask_fields().mask_clip) s.rare().mask_clips = bytes(*b.mask_fields().mask_clip);
    if (b.mask_fields().mask_mode) s.rare().mask_modes = *b.mask_fields().mask_mode;
    if (b.mask_fields().mask_composite) s.rare().mask_composites = *b.mask_fields().mask_composite;
    if (!b.mask_border_fields().mask_border.is_empty()) {
        nine_slice(s.rare().mask_border, b.mask_border_fields().mask_border);
        // Checked again after the overlay, because the test above saw the mask border as it stood
        // before this block.
        if (s.rare().mask_border.source) s.mask_backdrop_root = true;
    }
    if (!b.border_image_fields().border_image.is_empty())
        nine_slice(s.rare().border_image, b.border_image_fields().border_image);
}

void transforms(ComputedStyle& s, const DeclarationBlock& b, const ComputedStyle& p) {
    // One row per property, so the four transform properties share one loop. Each row points at
    // the optional in the block and names the style's list and pending text by member pointer; a
    // new property of this shape needs only a row.
    struct List {
        const std::optional<TransformValue>* value;
        std::vector<TransformFunction> ComputedRare::* field;
        std::optional<std::string> ComputedStyle::*pending;
    };
    const List lists[] = {
        {&b.transform_fields().transform, &ComputedRare::transform_list, &ComputedStyle::transform_pending},
        {&b.transform_fields().translate, &ComputedRare::translate_list, &ComputedStyle::translate_pending},
        {&b.transform_fields().rotate, &ComputedRare::rotate_list, &ComputedStyle::rotate_pending},
        {&b.transform_fields().scale, &ComputedRare::scale_list, &ComputedStyle::scale_pending}};
    for (const auto& l : lists) {
        // One dereference reaches the optional in the block, and the test asks whether it holds a
        // value. An undeclared property keeps both its list and its pending text.
        if (!*l.value) continue;
        switch ((*l.value)->kind) {
            case TransformValue::Kind::List:
                s.rare().*l.field = (*l.value)->list;
                break;
            case TransformValue::Kind::Inherit:
                s.rare().*l.field = p.rare().*l.field;
                break;
            // The initial value is an empty list, meaning no transform function at all.
            case TransformValue::Kind::Initial:
                (s.rare().*l.field).clear();
                break;
        }
        (s.*l.pending).reset();
    }
    auto origin = [](const std::optional<OriginValue>& v, std::array<CssLength, 3>& field,
                     const std::array<CssLength, 3>& parent) {
        if (!v) return;
        switch (v->kind) {
            case OriginValue::Kind::Value: field = {v->x, v->y, v->z}; break;
            case OriginValue::Kind::Inherit: field = parent; break;
            case OriginValue::Kind::Initial:
                // One default serves both callers, since CSS starts transform-origin and
                // perspective-origin at the same 50% 50%.
                field = ComputedRare{}.transform_origin;
                break;
        }
    };
    origin(b.transform_fields().transform_origin, s.rare().transform_origin, p.rare().transform_origin);
    origin(b.transform_fields().perspective_origin, s.rare().perspective_origin, p.rare().perspective_origin);
    if (b.replaced_fields().object_position) {
        switch (b.replaced_fields().object_position->kind) {
            case ObjectPositionValue::Kind::Position:
                s.rare_inherited().object_position = {b.replaced_fields().object_position->position.x,
                                                      b.replaced_fields().object_position->position.y};
                break;
            case ObjectPositionValue::Kind::Inherit:
                s.rare_inherited().object_position = p.rare_inherited().object_position;
                break;
            case ObjectPositionValue::Kind::Initial:
                // The default is read from a fresh object, so initial follows the member's
                // initializer if that is ever changed.
                s.rare_inherited().object_position = ComputedRareInherited{}.object_position;
                break;
        }
    }
    if (b.replaced_fields().clip) {
        switch (b.replaced_fields().clip->kind) {
            case ClipValue::Kind::Rect: {
                InsetRect r;
                r.insets = b.replaced_fields().clip->edges;
                s.rare().clip_rect = r;
                break;
            }
            case ClipValue::Kind::Auto:
            case ClipValue::Kind::Initial:
                // No rectangle stands for auto, so auto and initial both simply remove it.
                s.rare().clip_rect.reset();
                break;
            case ClipValue::Kind::Inherit:
                s.rare().clip_rect = p.rare().clip_rect;
                break;
        }
    }
    // Only 0 and 1 are converted to the enum; any larger code leaves the side unchanged.
    if (b.table_fields().caption_side <= 1) s.caption_side = CaptionSide(b.table_fields().caption_side);
}

// Both tracked colours here read the style's color field, so color from the same block must
// already be applied when this runs.
void decoration(ComputedStyle& s, const DeclarationBlock& b, const ComputedStyle& p) {
    if (b.decoration_fields().text_decoration_line) {
        const auto& l = *b.decoration_fields().text_decoration_line;
        switch (l.kind) {
            case TextDecorationLineValue::Kind::Lines:
                s.text_decoration = TextDecorationLines{l.underline, l.overline, l.line_through, false};
                break;
            case TextDecorationLineValue::Kind::Inherit:
                s.text_decoration = p.text_decoration;
                // Lines taken through an explicit inherit count as the element's own, so the
                // parent's propagated mark is not carried over with them.
                s.text_decoration.propagated = false;
                break;
            case TextDecorationLineValue::Kind::Initial: s.text_decoration = TextDecorationLines{}; break;
        }
    }
    if (b.decoration_fields().text_decoration_color) {
        tracked_color(*b.decoration_fields().text_decoration_color, s.text_decoration_color,
                      s.text_decoration_color_is_current, s.color, p.text_decoration_color,
                      p.text_decoration_color_is_current);
        s.text_decoration_color_pending.reset();
    }
    // The byte mixes values and keywords: 0 to 4 are styles that convert directly, 5 inherits, 6
    // is initial. Any other code changes nothing.
    if (b.decoration_fields().text_decoration_style != kUnsetKeyword) {
        if (b.decoration_fields().text_decoration_style <= 4)
            s.text_decoration_style = TextDecorationStyle(b.decoration_fields().text_decoration_style);
        else if (b.decoration_fields().text_decoration_style == 5)
            s.text_decoration_style = p.text_decoration_style;
        else if (b.decoration_fields().text_decoration_style == 6)
            s.text_decoration_style = TextDecorationStyle::Solid;
    }
    if (b.decoration_fields().text_decoration_thickness) {
        const auto& t = *b.decoration_fields().text_decoration_thickness;
        switch (t.kind) {
            case DecorationThickness::Kind::Auto:
            case DecorationThickness::Kind::Initial: s.text_decoration_thickness = TextDecorationThickness{}; break;
            case DecorationThickness::Kind::FromFont:
                s.text_decoration_thickness = TextDecorationThickness{TextDecorationThickness::FromFont{}};
                break;
            case DecorationThickness::Kind::Length:
                s.text_decoration_thickness = TextDecorationThickness{TextDecorationThickness::Length{t.length}};
                break;
            case DecorationThickness::Kind::Inherit: s.text_decoration_thickness = p.text_decoration_thickness; break;
        }
        // All forms of the declaration, keywords included, replace text left pending by an earlier
        // one.
        s.text_decoration_thickness_pending.reset();
    }
    if (b.decoration_fields().text_underline_position) {
        const auto& u = *b.decoration_fields().text_underline_position;
        // The vertical byte alone decides how the pair is read: 0 to 2 are real values, 3 inherits
        // both parts, anything higher restores both defaults. The side byte counts only in the
        // first case and is capped at 2, so the cast stays within the enum.
        if (u.vertical <= 2) {
            s.text_underline_position_vertical = UnderlinePositionVertical(u.vertical);
            s.text_underline_position_side = UnderlinePositionSide(std::min<std::uint8_t>(u.side, 2));
        } else if (u.vertical == 3) {
            s.text_underline_position_vertical = p.text_underline_position_vertical;
            s.text_underline_position_side = p.text_underline_position_side;
        } else {
            s.text_underline_position_vertical = UnderlinePositionVertical::Auto;
            s.text_underline_position_side = UnderlinePositionSide::None;
        }
        s.text_underline_position_pending.reset();
    }
    // Codes 0 to 2 are values, 3 inherits and 4 is initial, which is 0. Larger codes match no
    // branch, so an undeclared property is left as it was.
    if (b.decoration_fields().text_decoration_skip_ink <= 2)
        s.text_decoration_skip_ink = b.decoration_fields().text_decoration_skip_ink;
    else if (b.decoration_fields().text_decoration_skip_ink == 3)
        s.text_decoration_skip_ink = p.text_decoration_skip_ink;
    else if (b.decoration_fields().text_decoration_skip_ink == 4)
        s.text_decoration_skip_ink = 0;
    // The emphasis style and position have just two values each, so their keyword codes sit one
    // lower than above: 2 inherits and 3 is initial.
    if (b.decoration_fields().text_emphasis_style <= 1)
        s.text_emphasis_style = b.decoration_fields().text_emphasis_style;
    else if (b.decoration_fields().text_emphasis_style == 2)
        s.text_emphasis_style = p.text_emphasis_style;
    else if (b.decoration_fields().text_emphasis_style == 3)
        s.text_emphasis_style = 0;
    if (b.decoration_fields().text_emphasis_color)
        tracked_color(*b.decoration_fields().text_emphasis_color, s.text_emphasis_color,
                      s.text_emphasis_color_is_current, s.color, p.text_emphasis_color,
                      p.text_emphasis_color_is_current);
    if (b.decoration_fields().text_emphasis_position <= 1)
        s.text_emphasis_position = b.decoration_fields().text_emphasis_position;
    else if (b.decoration_fields().text_emphasis_position == 2)
        s.text_emphasis_position = p.text_emphasis_position;
    else if (b.decoration_fields().text_emphasis_position == 3)
        s.text_emphasis_position = 0;
    if (b.shadow_fields().text_shadow) {
        switch (b.shadow_fields().text_shadow->kind) {
            case TextShadowValue::Kind::List:
                s.rare_inherited().text_shadow = b.shadow_fields().text_shadow->list;
                break;
            case TextShadowValue::Kind::Inherit:
                s.rare_inherited().text_shadow = p.rare_inherited().text_shadow;
                break;
            case TextShadowValue::Kind::Initial:
                s.rare_inherited().text_shadow.clear();
                break;
        }
        s.text_shadow_pending.reset();
    }
    // box_shadow mirrors the first entry of box_shadows and is cleared first, so a declared empty
    // list leaves no shadow in either field.
    if (b.shadow_fields().box_shadow) {
        s.rare().box_shadows = *b.shadow_fields().box_shadow;
        s.rare().box_shadow.reset();
        if (!s.rare().box_shadows.empty()) s.rare().box_shadow = s.rare().box_shadows.front();
    }
}

void column_rule(ComputedStyle& s, const DeclarationBlock& b, const ComputedStyle& p) {
    if (b.column_fields().column_rule_width) {
        if (is_inherit(*b.column_fields().column_rule_width))
            s.rare().column_rule_width = p.rare().column_rule_width;
        else if (is_initial(*b.column_fields().column_rule_width))
            s.rare().column_rule_width = ComputedRare{}.column_rule_width;
        else
            s.rare().column_rule_width = *b.column_fields().column_rule_width;
    }
    // Codes 0 to 7 are line styles and also switch the rule on. Codes 8 and 9 only switch it off:
    // after style 3 and then code 8, column_rule_style still reads 3, so readers must check
    // column_rule_visible too.
    if (b.column_fields().column_rule_style <= 7) {
        s.column_rule_style = BorderStyle(b.column_fields().column_rule_style);
        s.column_rule_visible = true;
    } else if (b.column_fields().column_rule_style == 8 || b.column_fields().column_rule_style == 9) {
        s.column_rule_visible = false;
    }
    if (b.column_fields().column_rule_color) {
        const auto& c = *b.column_fields().column_rule_color;
        switch (c.kind) {
            case BorderColorValue::Kind::Opaque:
                s.rare().column_rule_color = Color{c.r, c.g, c.b};
                break;
            case BorderColorValue::Kind::Translucent:
                s.rare().column_rule_color = composite_over_white(Color{c.r, c.g, c.b}, c.alpha);
                break;
            case BorderColorValue::Kind::Inherit:
                // An absent colour in the parent is copied as absent, so the child's rule follows
                // the child's own text colour.
                s.rare().column_rule_color = p.rare().column_rule_color;
                break;
            case BorderColorValue::Kind::Initial:
            case BorderColorValue::Kind::CurrentColor:
                // Unlike the decoration colours, a column rule keeps no copy of the current
                // colour; an absent value stands for currentcolor and is resolved by whoever reads
                // it.
                s.rare().column_rule_color.reset();
                break;
        }
    }
}

}  // namespace

// The groups write separate fields, so their order among themselves carries no meaning. What
// matters is the state on entry: color must be settled in the style, and the parent must hold its
// computed values, because inherit copies them as they stand. Only the corner radii use the side
// map, whose entries must be 0 to 3.
void build_paint_groups(ComputedStyle& s, const DeclarationBlock& b, const ComputedStyle& p,
                        const std::array<int, 4>& map) {
    backgrounds_and_masks(s, b, p);
    transforms(s, b, p);
    decoration(s, b, p);
    radii(s, b, p, map);
    column_rule(s, b, p);
}

}  // namespace quirewell::style::build_detail
