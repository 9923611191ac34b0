#pragma once

// ComputedStyle: the computed style of one element or generated box, one flat record with a field for every
// property the engine keeps, the custom-property maps, the root-relative values and the pending value texts
// that the passes after the last declaration block consume.
//
// Default construction gives the initial style of a context whose base font size is 12 pt;
// initial_computed_style sets another base size. An element's style starts from its parent's with
// start_element_style (inherited fields copied, the rest initial), the blocks of the cascade are applied onto it
// and the finished record is frozen into a SharedComputedStyle that children and layout share.
//
// Units: Pt fields are points on the thousandths grid; a Percent CssLength holds a fraction (50% is 0.5); a
// colour declared with an alpha below 1 is stored composited over white, with its alpha kept in a field of its
// own only where painting needs it.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/css_length.h"
#include "core/geometry.h"
#include "core/pt.h"
#include "core/text_style.h"
#include "style/background_value.h"
#include "style/basic_shape.h"
#include "style/computed_enums.h"
#include "style/content_values.h"
#include "style/filter_value.h"
#include "style/gradient.h"
#include "style/list_style.h"
#include "style/specified_style.h"
#include "style/transform_value.h"

namespace quirewell::style {

using core::BoxShadow;
using core::Color;
using core::CssLength;
using core::Pt;
using core::SharedText;
using core::TabSize;
using core::TextDecorationThickness;

// A map from custom property name (as written) to a value, shared between a parent and the children that do not
// change it: reading never copies, the first write of an element copies the map once.
template <typename V>
class SharedMap {
public:
    using Map = std::map<std::string, V, std::less<>>;

    const V* find(std::string_view name) const {
        if (!map_) return nullptr;
        auto it = map_->find(name);
        return it == map_->end() ? nullptr : &it->second;
    }
    void set(const std::string& name, V value) { (*mutable_map())[name] = std::move(value); }
    void erase(std::string_view name) {
        if (!find(name)) return;
        auto& m = *mutable_map();
        if (auto it = m.find(name); it != m.end()) m.erase(it);
    }
    std::size_t size() const { return map_ ? map_->size() : 0; }
    bool empty() const { return size() == 0; }
    const Map& entries() const { return map_ ? *map_ : empty_map(); }

    friend bool operator==(const SharedMap& a, const SharedMap& b) {
        return a.map_ == b.map_ || a.entries() == b.entries();
    }

private:
    Map* mutable_map() {
        if (!map_) {
            map_ = std::make_shared<Map>();
        } else if (map_.use_count() > 1) {
            map_ = std::make_shared<Map>(*map_);
        }
        return map_.get();
    }
    static const Map& empty_map() {
        static const Map m;
        return m;
    }
    std::shared_ptr<Map> map_;
};

// font-size-adjust: tag 0 none, 1 a number (fixed point in a Pt's raw value).
struct FontSizeAdjustValue {
    std::uint8_t tag = 0;
    Pt number;
    friend bool operator==(const FontSizeAdjustValue&, const FontSizeAdjustValue&) = default;
};

// Fonts already resolved for the style's family list; reset whenever the family list changes. The handles are
// owned by the font module and only carried here. The @font-face choice (resolve_style_fonts) fills
// `resolved_family` (the normalised @font-face family the first entries came from), `face_word` (how many
// leading entries of the family list it replaced), `size_factor` and the two face flags.
struct FontResolutionCache {
    std::vector<std::shared_ptr<const void>> family_faces;  // one entry per family, null when unresolved
    // The unicode-range of each family entry a chosen face stands in (parallel to the family list once
    // @font-face faces were chosen; shorter or empty otherwise): the text takes a character from the first
    // entry whose range holds it.
    std::vector<std::optional<core::SharedUnicodeRanges>> family_ranges;
    std::optional<SharedText> resolved_family;
    std::uint32_t face_word = 0;
    Pt font_scale = Pt::from_int(1);   // multiplies font_size to give the size metrics are taken at
    Pt size_factor = Pt::from_int(1);  // the size-adjust of the first chosen face
    bool faces_all_bold = false;
    bool faces_all_italic = false;
    friend bool operator==(const FontResolutionCache&, const FontResolutionCache&) = default;
};

// text-decoration-line with the propagated flag: the lines came from an ancestor.
struct TextDecorationLines {
    bool underline = false;
    bool overline = false;
    bool line_through = false;
    bool propagated = false;
    bool any() const { return underline || overline || line_through; }
    friend bool operator==(const TextDecorationLines&, const TextDecorationLines&) = default;
};

struct InitialLetterValue {
    float size = 0.0f;
    std::uint32_t sink = 0;
    friend bool operator==(const InitialLetterValue&, const InitialLetterValue&) = default;
};

struct AspectRatioValue {
    std::uint8_t tag = 0;  // 0 auto, 1 a ratio
    float ratio = 0.0f;
    friend bool operator==(const AspectRatioValue&, const AspectRatioValue&) = default;
};

// Four lengths or insets, top, right, bottom, left.
using FourLengths = std::array<CssLength, 4>;
// Corner radii: four horizontal (top-left, top-right, bottom-right, bottom-left), then four vertical.
using CornerRadii = std::array<CssLength, 8>;

inline FourLengths zero_four_lengths() {
    const CssLength z = CssLength::absolute(Pt{});
    return {z, z, z, z};
}

struct InsetRect {
    FourLengths insets = zero_four_lengths();
    std::optional<CornerRadii> radii;
    friend bool operator==(const InsetRect&, const InsetRect&) = default;
};

// One border-image-width / mask-border-width side: a length, or a multiple of the border width.
struct ImageWidthValue {
    std::optional<CssLength> length;  // absent: `number` times the border width
    float number = 1.0f;
    friend bool operator==(const ImageWidthValue&, const ImageWidthValue&) = default;
};

// One border-image-outset / mask-border-outset side: a length, or a multiple of the border width (0 by default).
struct ImageOutsetValue {
    std::optional<CssLength> length;  // absent: `number` times the border width
    float number = 0.0f;
    friend bool operator==(const ImageOutsetValue&, const ImageOutsetValue&) = default;
};

// One border-image-slice side: kind 0 a number, 1 a fraction of the image (1.0 is 100%).
struct ImageSliceValue {
    std::uint8_t kind = 1;
    float value = 1.0f;
    friend bool operator==(const ImageSliceValue&, const ImageSliceValue&) = default;
};

// border-image-* or mask-border-*. Repeat bytes: 0 stretch, 1 repeat, 2 round, 3 space.
struct NineSliceImage {
    std::optional<CssGradient> source;
    std::array<ImageOutsetValue, 4> outset;
    std::array<ImageWidthValue, 4> width;
    std::array<ImageSliceValue, 4> slice;
    bool slice_fill = false;
    std::array<std::uint8_t, 2> repeat{0, 0};
    friend bool operator==(const NineSliceImage&, const NineSliceImage&) = default;
};

// One entry of string-set: the string's name and its content (Attr: the attribute's name, String: the literal).
struct StringSetValue {
    std::string name;
    StringSetEntry::Kind kind = StringSetEntry::Kind::Content;
    std::string text;
    friend bool operator==(const StringSetValue&, const StringSetValue&) = default;
};

struct GridAutoRepeatValue {
    std::vector<GridTrackSize> tracks;
    std::uint8_t mode = 0;  // 0 auto-fill, 1 auto-fit
    friend bool operator==(const GridAutoRepeatValue&, const GridAutoRepeatValue&) = default;
};

// page: tag 0 auto, 1 a named page with the FNV-1a hash of its name.
struct PageValue {
    std::uint8_t tag = 0;
    std::uint64_t hash = 0;
    core::SharedText name;  // the page's name (empty for auto); equal names have equal hashes
    friend bool operator==(const PageValue&, const PageValue&) = default;
};

// A group of fields shared by reference count between styles: reading never copies, and the first change made
// through a style that shares the group copies it for that style alone (copy on write). Every group starts as
// the one shared record of initial values, so a style pays only for the groups it changes.
template <typename T>
class SharedGroup {
public:
    SharedGroup() : p_(initial()) {}
    const T& get() const { return *p_; }
    T& mut() {
        if (p_.use_count() != 1) p_ = std::make_shared<T>(*p_);
        return *p_;
    }
    // Shares `other`'s record when the two hold equal fields, so a copy that ended unchanged is dropped.
    void share_if_equal(const SharedGroup& other) {
        if (p_ != other.p_ && *p_ == *other.p_) p_ = other.p_;
    }
    friend bool operator==(const SharedGroup& a, const SharedGroup& b) { return a.p_ == b.p_ || *a.p_ == *b.p_; }
    // Whether the group is the one shared record of initial values (a pointer test: a copy that holds initial
    // values is not it).
    bool is_initial() const { return p_ == initial(); }

private:
    static const std::shared_ptr<T>& initial() {
        static const std::shared_ptr<T> record = std::make_shared<T>();
        return record;
    }
    std::shared_ptr<T> p_;  // never null
};

// Inherited fields that few elements set: an element shares its parent's record unless it changes one of them.
struct ComputedRareInherited {
    std::optional<std::string> hyphenate_character;  // absent: auto
    std::optional<CssLength> text_underline_offset;  // absent: auto
    std::vector<BoxShadow> text_shadow;
    std::optional<std::string> list_style_marker;
    std::optional<AnonymousListStyleSymbols> list_style_symbols;
    std::optional<std::string> list_style_image;
    std::optional<CssGradient> list_style_image_paint;
    std::vector<std::pair<std::string, std::string>> quotes{{"\"", "\""}};
    std::array<CssLength, 2> border_spacing{CssLength::absolute(Pt{}), CssLength::absolute(Pt{})};
    std::array<PositionComponent, 2> object_position{
        PositionComponent{PositionAnchor::Center, CssLength::absolute(Pt{})},
        PositionComponent{PositionAnchor::Center, CssLength::absolute(Pt{})}};
    friend bool operator==(const ComputedRareInherited&, const ComputedRareInherited&) = default;
};

// Fields that are not inherited and that few elements set: generated content and counters, corner radii, the
// layer lists of backgrounds and masks, nine-slice images, effects, transforms, grid templates and the column
// rule. Every element that leaves them initial shares one record.
struct ComputedRare {
    std::vector<CounterEntry> counter_resets;
    std::vector<CounterEntry> counter_increments;
    std::vector<CounterEntry> counter_sets;
    std::optional<std::string> content_text;
    std::optional<std::vector<ContentItem>> content_items;
    std::optional<InitialLetterValue> initial_letter;
    CornerRadii border_radius{CssLength::absolute(Pt{}), CssLength::absolute(Pt{}), CssLength::absolute(Pt{}),
                              CssLength::absolute(Pt{}), CssLength::absolute(Pt{}), CssLength::absolute(Pt{}),
                              CssLength::absolute(Pt{}), CssLength::absolute(Pt{})};
    std::vector<StringSetValue> string_set;
    std::vector<std::string> container_name;
    CssLength overflow_clip_margin = CssLength::absolute(Pt{});

    std::optional<CssGradient> background_paint;  // the first image layer
    std::vector<CssGradient> background_paints;
    std::vector<BackgroundSize> background_sizes;
    std::vector<BackgroundPosition> background_positions;
    std::vector<BackgroundRepeat> background_repeats;
    std::vector<std::uint8_t> background_attachments;  // BackgroundAttachment codes
    std::vector<std::uint8_t> background_blend_modes;  // BlendMode codes
    std::vector<std::uint8_t> background_origins;      // BackgroundBox codes
    std::vector<std::uint8_t> background_clips;
    std::vector<CssGradient> mask_paints;
    std::vector<BackgroundSize> mask_sizes;
    std::vector<BackgroundPosition> mask_positions;
    std::vector<BackgroundRepeat> mask_repeats;
    std::vector<std::uint8_t> mask_origins;
    std::vector<std::uint8_t> mask_clips;
    std::vector<MaskMode> mask_modes;
    std::vector<MaskComposite> mask_composites;
    NineSliceImage mask_border;   // mask_border_source, _outset, _width, _slice, _repeat
    NineSliceImage border_image;  // border_image_source, _outset, _width, _slice, _repeat

    std::optional<BoxShadow> box_shadow;  // the first of box_shadows
    std::vector<BoxShadow> box_shadows;
    std::optional<PaintFilterSpec> paint_filter;
    std::optional<PaintFilterSpec> backdrop_filter;
    std::optional<BasicShape> clip_path;  // a shape, or BoxOnly for a reference box alone
    ClipPathBox clip_path_box = ClipPathBox::BorderBox;
    std::optional<InsetRect> clip_path_inset;
    std::optional<InsetRect> clip_rect;

    std::vector<TransformFunction> transform_list;
    std::vector<TransformFunction> translate_list;
    std::vector<TransformFunction> rotate_list;
    std::vector<TransformFunction> scale_list;
    std::vector<TransformFunction> transform;  // translate, rotate, scale, then transform_list
    std::array<CssLength, 3> transform_origin{CssLength::percent(0.5f), CssLength::percent(0.5f),
                                              CssLength::absolute(Pt{})};
    std::optional<CssLength> perspective;  // absent: none
    std::array<CssLength, 3> perspective_origin{CssLength::percent(0.5f), CssLength::percent(0.5f),
                                                CssLength::absolute(Pt{})};

    std::vector<GridTrackSize> grid_template_columns;
    std::vector<GridTrackSize> grid_template_rows;
    bool grid_template_columns_subgrid = false;
    bool grid_template_rows_subgrid = false;
    std::optional<GridAutoRepeatValue> grid_template_columns_repeat;
    std::optional<GridAutoRepeatValue> grid_template_rows_repeat;
    GridLineNames grid_template_columns_line_names;
    GridLineNames grid_template_rows_line_names;
    std::vector<GridTrackSize> grid_auto_columns;
    std::vector<GridTrackSize> grid_auto_rows;
    GridAreaMap grid_template_areas;
    GridLine grid_column_start_line;
    GridLine grid_column_end_line;
    GridLine grid_row_start_line;
    GridLine grid_row_end_line;

    CssLength column_rule_width = CssLength::absolute(Pt::from_raw(std::int64_t(9) << 30));  // 2.25 pt
    std::optional<Color> column_rule_color;
    friend bool operator==(const ComputedRare&, const ComputedRare&) = default;
};

struct ComputedStyle {
    // The two groups of rarely set fields (see ComputedRareInherited and ComputedRare). A const style reads
    // them in place; reaching them through a style that is not const gives it a copy of its own first. They
    // come first: when making them fails (their first use allocates the shared initial records), no other
    // member has been made yet that the unwinding would have to destroy.
    SharedGroup<ComputedRareInherited> rare_inherited_group;
    SharedGroup<ComputedRare> rare_group;
    const ComputedRareInherited& rare_inherited() const { return rare_inherited_group.get(); }
    ComputedRareInherited& rare_inherited() { return rare_inherited_group.mut(); }
    const ComputedRare& rare() const { return rare_group.get(); }
    ComputedRare& rare() { return rare_group.mut(); }

    // Fonts.
    Pt font_size = Pt::from_int(12);
    FontSizeAdjustValue font_size_adjust;
    Pt font_size_adjust_factor = Pt::from_int(1);
    std::vector<SharedText> font_families{SharedText(std::string(core::kDefaultFontFamily))};
    SharedText font_name{std::string(core::kDefaultFontFamily)};
    FontResolutionCache font_resolution_cache;
    std::uint16_t font_weight = 400;
    bool font_weight_rule_flag = false;
    // The physical sides (bit 0 top, 1 right, 2 bottom, 3 left) whose border width or style an author rule or
    // the style attribute declares; not inherited. A table's border attribute gives no default border to a
    // cell whose author CSS set all four (`border: none` on the cells of an exported data frame).
    std::uint8_t author_border_sides = 0;
    std::uint16_t font_stretch = 1000;  // tenths of a percent
    core::FontStyle font_style;
    bool font_kerning = true;
    bool font_ligatures = true;
    bool font_small_caps = false;
    std::uint8_t font_synthesis = 1;
    core::LineHeight line_height;  // Normal
    Pt root_font_size = Pt::from_int(12);
    Pt root_line_height = core::line_height_normal(Pt::from_int(12));

    // Colours that follow color.
    Color color;  // composited over white when translucent, for the painters that take no alpha
    // color as written and its alpha when the alpha is below 1 (text is drawn with a constant alpha); absent
    // for an opaque colour.
    std::optional<core::CssColor> color_translucent;
    Color text_decoration_color;
    bool text_decoration_color_is_current = true;
    Color text_emphasis_color;
    bool text_emphasis_color_is_current = true;

    // Text layout.
    TextTransform text_transform = TextTransform::None;
    Pt letter_spacing;
    Pt word_spacing;
    TabSize tab_size;
    CssLength text_indent = CssLength::absolute(Pt{});
    bool text_indent_hanging = false;
    bool text_indent_each_line = false;
    TextAlign text_align = TextAlign::Start;
    TextAlignLast text_align_last = TextAlignLast::Auto;
    TextJustify text_justify = TextJustify::Auto;
    WhiteSpace white_space = WhiteSpace::Normal;
    TextWrapMode text_wrap_mode = TextWrapMode::Wrap;
    TextWrapStyle text_wrap_style = TextWrapStyle::Auto;
    WordBreak word_break = WordBreak::Normal;
    OverflowWrap overflow_wrap = OverflowWrap::Normal;
    LineBreak line_break = LineBreak::Auto;
    Hyphens hyphens = Hyphens::Manual;
    Direction direction = Direction::Ltr;
    std::uint8_t unicode_bidi = 0;  // normal, embed, isolate, bidi-override, isolate-override, plaintext
    WritingMode writing_mode = WritingMode::HorizontalTb;
    TextOrientation text_orientation = TextOrientation::Mixed;
    VerticalAlign vertical_align;         // Baseline
    VerticalAlign parent_vertical_align;  // the parent's vertical_align
    TextOverflow text_overflow = TextOverflow::Clip;

    // Text decoration and emphasis.
    TextDecorationLines text_decoration;
    TextDecorationThickness text_decoration_thickness;
    TextDecorationStyle text_decoration_style = TextDecorationStyle::Solid;
    std::uint8_t text_decoration_skip_ink = 0;  // auto, none, all
    std::uint8_t text_emphasis_style = 0;       // 0 none, 1 filled dot
    std::uint8_t text_emphasis_position = 0;    // 0 over, 1 under
    UnderlinePositionVertical text_underline_position_vertical = UnderlinePositionVertical::Auto;
    UnderlinePositionSide text_underline_position_side = UnderlinePositionSide::None;

    // Lists and generated content.
    ListStyleTypeKind list_style_type = ListStyleTypeKind::Auto;
    ListStylePosition list_style_position = ListStylePosition::Outside;
    // ::marker boxes only: whether the last matched rule that declared content gave it real content.
    bool marker_content_from_rules = false;

    // Box model, borders, outline and tables.
    FourLengths margin = zero_four_lengths();
    FourLengths padding = zero_four_lengths();
    CssLength width;  // Auto
    CssLength height;
    CssLength min_width;
    CssLength max_width;
    CssLength min_height;
    CssLength max_height;
    BoxSizing box_sizing = BoxSizing::ContentBox;
    AspectRatioValue aspect_ratio;
    FourLengths border_width = zero_four_lengths();
    std::array<BorderLineStyle, 4> border_style{BorderLineStyle::None, BorderLineStyle::None, BorderLineStyle::None,
                                                BorderLineStyle::None};
    std::optional<Color> border_color;
    std::optional<Color> border_top_color;  // absent: the current colour
    std::optional<Color> border_right_color;
    std::optional<Color> border_bottom_color;
    std::optional<Color> border_left_color;
    float border_top_color_alpha = 1.0f;
    float border_right_color_alpha = 1.0f;
    float border_bottom_color_alpha = 1.0f;
    float border_left_color_alpha = 1.0f;
    BorderCollapse border_collapse = BorderCollapse::Separate;
    CaptionSide caption_side = CaptionSide::Top;
    TableLayout table_layout = TableLayout::Auto;
    EmptyCells empty_cells = EmptyCells::Show;
    std::uint8_t box_decoration_break = 0;  // slice, clone
    CssLength outline_width = CssLength::absolute(Pt::from_raw(std::int64_t(3) << 31));  // 1.5 pt
    CssLength outline_offset = CssLength::absolute(Pt{});
    BorderStyle outline_style = BorderStyle::Solid;
    bool outline_visible = false;
    std::optional<Color> outline_color;  // absent: color

    // Display, positioning and flow.
    Display display = Display::Inline;
    Visibility visibility = Visibility::Visible;
    Position position = Position::Static;
    std::shared_ptr<const std::string> running_name;  // null when absent
    CssLength inset_top;  // Auto
    CssLength inset_right;
    CssLength inset_bottom;
    CssLength inset_left;
    std::int32_t z_index = 0;
    bool z_index_auto = true;
    std::uint8_t float_ = 0;  // none, left, right, footnote
    std::uint8_t clear = 0;   // none, left, right, both
    std::uint8_t footnote_policy = 0;   // auto, line, block
    std::uint8_t footnote_display = 0;  // block, inline, compact
    Overflow overflow_x = Overflow::Visible;
    Overflow overflow_y = Overflow::Visible;
    Overflow overflow = Overflow::Visible;  // derived from the two axes
    std::uint8_t container_type = 0;  // normal, inline-size, size, scroll-state
    ObjectFit object_fit = ObjectFit::Fill;
    std::uint8_t image_rendering = 0;   // 0 smooth kinds, 1 pixelated kinds
    std::uint8_t scrollbar_gutter = 0;  // auto, stable, stable both-edges
    std::optional<std::uint32_t> line_clamp;

    // Backgrounds, masks and nine-slice images.
    std::optional<Color> background;  // composited over white
    std::optional<Color> background_color_specified;
    float background_alpha = 1.0f;

    // Effects.
    float opacity = 1.0f;
    bool filter_effect = false;
    bool will_change_backdrop_root = false;
    bool mask_backdrop_root = false;
    bool isolation = false;
    BlendMode mix_blend_mode = BlendMode::Normal;

    // Transforms.
    std::uint8_t transform_box = 0;  // 0 border-box, 1 content-box
    bool transform_style_preserve_3d = false;

    // Flex, grid and multi-column.
    FlexDirection flex_direction = FlexDirection::Row;
    FlexWrap flex_wrap = FlexWrap::NoWrap;
    CssLength flex_basis;  // Auto
    float flex_grow = 0.0f;
    float flex_shrink = 1.0f;
    std::int32_t order = 0;
    JustifyContent justify_content = JustifyContent::FlexStart;
    AlignItems align_items = AlignItems::Stretch;
    AlignSelf align_self = AlignSelf::Auto;
    AlignContent align_content = AlignContent::Stretch;
    AlignItems justify_items = AlignItems::Stretch;
    AlignSelf justify_self = AlignSelf::Auto;
    std::optional<std::uint32_t> grid_columns;
    std::optional<std::uint32_t> grid_rows;
    std::uint8_t grid_auto_flow = 0;  // bit 0 column, bit 1 dense
    std::optional<std::uint32_t> grid_column_start;
    std::optional<std::uint32_t> grid_row_start;
    CssLength row_gap = CssLength::absolute(Pt{});
    CssLength gap = CssLength::absolute(Pt{});
    bool gap_keyword = true;
    std::uint32_t column_count = 1;
    bool column_count_auto = true;
    CssLength column_width;  // Auto
    BorderStyle column_rule_style = BorderStyle::Solid;
    bool column_rule_visible = false;
    std::uint8_t column_fill = 0;  // balance, auto, balance-all
    std::uint8_t column_span = 0;  // none, all

    // Fragmentation.
    BreakValue break_before = BreakValue::Auto;
    BreakValue break_after = BreakValue::Auto;
    BreakInside break_inside = BreakInside::Auto;
    PageValue page;
    std::uint32_t orphans = 2;
    std::uint32_t widows = 2;

    // Custom properties, keyed by the name as written.
    SharedMap<CssLength> custom_property_lengths;
    SharedMap<Color> custom_property_colors;
    SharedMap<float> custom_property_alphas;
    SharedMap<std::string> custom_property_texts;
    SharedMap<std::string> custom_property_declared;
    SharedMap<std::vector<SharedText>> custom_property_font_families;

    // Pending value texts: the declared text of a property that still held var() (or a shorthand marker).
    std::optional<std::string> font_size_pending, line_height_pending, color_pending, background_color_pending,
        border_color_pending, border_top_color_pending, border_right_color_pending, border_bottom_color_pending,
        border_left_color_pending, text_decoration_color_pending, text_decoration_thickness_pending,
        text_underline_offset_pending, text_underline_position_pending, text_shadow_pending, line_break_pending,
        font_family_pending, font_weight_pending, font_style_pending, width_pending, height_pending,
        min_width_pending, max_width_pending, min_height_pending, max_height_pending, text_justify_pending,
        hyphens_pending, hyphenate_character_pending, text_wrap_mode_pending, text_wrap_style_pending,
        white_space_pending, vertical_align_pending, translate_pending, rotate_pending, scale_pending,
        transform_pending, border_radius_pending, opacity_pending, outline_offset_pending, inset_left_pending,
        inset_top_pending, inset_right_pending, inset_bottom_pending, flex_basis_pending, row_gap_pending,
        gap_pending, grid_template_columns_pending, grid_template_rows_pending, grid_area_pending;

    friend bool operator==(const ComputedStyle&, const ComputedStyle&) = default;
};

// A finished style, shared by reference count between the element, its layout objects and the cache that lets
// siblings with the same rules share one record.
using SharedComputedStyle = std::shared_ptr<const ComputedStyle>;

// Before a finished style is frozen: each group of rarely set fields that ended equal to the parent's (inherited
// group) or to the initial style's (the other group) is shared with it instead of kept as a copy.
void share_unchanged_groups(ComputedStyle& style, const ComputedStyle& parent, const ComputedStyle& initial);

// The initial style of a context: every field initial, font_size and root_font_size the base size,
// root_line_height 1.2 times it on the thousandths grid.
ComputedStyle initial_computed_style(Pt base_font_size);

// The style an element starts from: inherited fields copied from `parent`, the others initial (from `initial`,
// the context's initial style), the text decoration rule, parent_vertical_align from the parent's
// vertical_align, the six custom-property maps shared with the parent. For the root (`is_root`) the parent is
// the initial style and root_font_size / root_line_height follow from its font size and line height.
ComputedStyle start_element_style(const ComputedStyle& parent, const ComputedStyle& initial, bool is_root);

// The all reset: `destination` becomes a deep copy of `source`, except that it keeps its own six custom-property
// maps, its root_font_size, root_line_height and direction.
void clone_computed_style(ComputedStyle& destination, const ComputedStyle& source);

// The initial quotes value: one pair whose open and close texts are both a straight double quote.
std::vector<std::pair<std::string, std::string>> default_quotes();

// The used line height of `style` (1.2 x the font size for normal).
Pt used_line_height(const ComputedStyle& style);

// The effective transform list: translate, rotate, scale, then the transform property's functions.
void rebuild_effective_transform(ComputedStyle& style);

// overflow from the two axes: Hidden when either is Hidden, else Clip when either is Clip, else Visible.
void recompute_overflow(ComputedStyle& style);

}  // namespace quirewell::style
