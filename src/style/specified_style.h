#pragma once

// SpecifiedStyle: the parsed declarations of one block (the normal or the important half of a style rule or an
// inline style). Every field starts unset and is set only by a declaration of its property or of a shorthand that
// covers it; the cascade merges records field by field, so "unset" is always distinguishable from every value,
// the explicit CSS-wide forms included.
//
// Field kinds and their unset states: one-byte keyword fields hold a code of their enumeration and 0xFF when unset
// (kUnsetKeyword); two-valued fields hold 0 or 1 and 2 when unset (kUnsetThreeState); lengths, values, lists and
// texts are optionals, empty when unset; a deferred text is the trimmed, lower-cased value of a declaration that
// held var(), parsed again by the cascade after substitution.

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/css_length.h"
#include "core/geometry.h"
#include "core/text_style.h"
#include "css_syntax/css_rules.h"
#include "style/background_value.h"
#include "style/basic_shape.h"
#include "style/content_values.h"
#include "style/filter_value.h"
#include "style/list_style.h"
#include "style/property_values.h"
#include "style/transform_value.h"

namespace quirewell::style {

// CSS-wide markers a slot can hold besides a value.
enum class WideMarker : std::uint8_t { Inherit, Initial };

struct ListStyleImage {
    enum class Kind : std::uint8_t { None, Url, Gradient };
    Kind kind = Kind::None;
    std::string text;  // the URL, or the gradient's source text
    friend bool operator==(const ListStyleImage&, const ListStyleImage&) = default;
};

// A value with its CSS-wide marker and revert-layer state, used by the list-style fields.
template <typename T>
struct Slot {
    std::optional<T> value;
    std::optional<WideMarker> marker;
    bool revert_layer = false;
    bool is_set() const { return value || marker || revert_layer; }
    friend bool operator==(const Slot&, const Slot&) = default;
};

// The revert-layer flags, one per field group, in their fixed order. A shorthand sets the flags of every longhand
// it covers.
enum class RevertFlag : std::uint8_t {
    Color, BackgroundColor, Width, Height, BoxSizing, Display, Visibility, Position, Float, FootnotePolicy,
    FootnoteDisplay, Clear, ZIndex, Perspective, Direction, UnicodeBidi, WritingMode, TextOrientation, Opacity, Filter,
    BackdropFilter, WillChange, Mask, ClipPath, Clip, BoxShadow, TextShadow, TextDecorationLine, TextDecorationColor,
    TextDecorationThickness, TextDecorationStyle, TextDecorationSkipInk, TextEmphasisStyle, TextEmphasisColor,
    TextEmphasisPosition, TextUnderlineOffset, TextUnderlinePosition, TextOverflow, TextIndent, LetterSpacing,
    WordSpacing, TabSize, TextAlign, TextAlignLast, TextJustify, TextTransform, WhiteSpaceCollapse, TextWrapMode,
    TextWrapStyle, VerticalAlign, ListStyleType, ListStyleImage, ListStylePosition, WordBreak, WordWrap, LineBreak,
    Hyphens, HyphenateCharacter, MixBlendMode, Isolation, OverflowX, OverflowY, OverflowInline, OverflowBlock,
    OutlineWidth, OutlineStyle, OutlineColor, OutlineOffset, MarginTop, MarginRight, MarginBottom, MarginLeft,
    PaddingTop, PaddingRight, PaddingBottom, PaddingLeft, BorderTopColor, BorderRightColor, BorderBottomColor,
    BorderLeftColor, BorderTopWidth, BorderRightWidth, BorderBottomWidth, BorderLeftWidth, BorderTopStyle,
    BorderRightStyle, BorderBottomStyle, BorderLeftStyle, Top, Right, Bottom, Left, MarginInlineStart,
    MarginInlineEnd, MarginBlockStart, MarginBlockEnd, PaddingInlineStart, PaddingInlineEnd, PaddingBlockStart,
    PaddingBlockEnd, BorderInlineStartColor, BorderInlineEndColor, BorderBlockStartColor, BorderBlockEndColor,
    BorderInlineStartWidth, BorderInlineEndWidth, BorderBlockStartWidth, BorderBlockEndWidth, BorderInlineStartStyle,
    BorderInlineEndStyle, BorderBlockStartStyle, BorderBlockEndStyle, InsetInlineStart, InsetInlineEnd,
    InsetBlockStart, InsetBlockEnd,
    Count_
};
inline constexpr std::size_t kRevertFlagCount = std::size_t(RevertFlag::Count_);
static_assert(kRevertFlagCount == 116);

// The flag's name as diagnostics print it ("color", "margin-top", "word-wrap", ...).
std::string_view revert_flag_name(RevertFlag flag);

// A length field with its deferred text; holding one clears the other.
struct LengthField {
    std::optional<core::CssLength> value;
    std::optional<std::string> deferred;
    bool is_unset() const { return !value && !deferred; }
    friend bool operator==(const LengthField&, const LengthField&) = default;
};

// The deferred text of a logical margin or padding side, with the factor the cascade applies after substitution.
struct DeferredSideText {
    std::string text;
    float factor = 1.0f;
    friend bool operator==(const DeferredSideText&, const DeferredSideText&) = default;
};

struct LogicalSideField {
    std::optional<core::CssLength> value;
    std::optional<DeferredSideText> deferred;
    bool is_unset() const { return !value && !deferred; }
    friend bool operator==(const LogicalSideField&, const LogicalSideField&) = default;
};

// Side orders: physical sides top, right, bottom, left; logical sides inline-start, inline-end, block-start,
// block-end.
enum class BoxFamily : std::uint8_t { Margin, Padding };

struct AspectRatio {
    enum class Kind : std::uint8_t { Auto, Ratio, Inherit, Initial };
    Kind kind = Kind::Auto;
    float ratio = 0.0f;
    friend bool operator==(const AspectRatio&, const AspectRatio&) = default;
};

struct ZIndex {
    enum class Kind : std::uint8_t { Auto, Integer, Inherit };
    Kind kind = Kind::Auto;
    std::int32_t value = 0;
    friend bool operator==(const ZIndex&, const ZIndex&) = default;
};

// The running element name of position: running(name). Cleared means a position keyword dropped any name.
struct RunningName {
    std::shared_ptr<const std::string> name;  // null when cleared
    friend bool operator==(const RunningName& a, const RunningName& b) {
        return a.name == b.name || (a.name && b.name && *a.name == *b.name);
    }
};

// orphans and widows.
struct LineCount {
    enum class Kind : std::uint8_t { Count, Inherit, Initial };
    Kind kind = Kind::Count;
    std::uint32_t count = 0;
    friend bool operator==(const LineCount&, const LineCount&) = default;
};

struct PageName {
    bool is_auto = true;
    std::uint64_t hash = 0;  // FNV-1a of the name as written
    core::SharedText name;   // the name as written (empty for auto)
    friend bool operator==(const PageName&, const PageName&) = default;
};

struct ColumnCount {
    std::uint32_t count = 1;
    bool is_auto = true;
    friend bool operator==(const ColumnCount&, const ColumnCount&) = default;
};

struct ContainerName {
    enum class Kind : std::uint8_t { Inherit, None, Names };
    Kind kind = Kind::None;
    std::vector<std::string> names;
    friend bool operator==(const ContainerName&, const ContainerName&) = default;
};

// line-clamp: none, or a count of at least 1.
struct LineClamp {
    std::optional<std::uint32_t> count;  // empty for none
    friend bool operator==(const LineClamp&, const LineClamp&) = default;
};

struct Perspective {
    enum class Kind : std::uint8_t { None, Inherit, Length };
    Kind kind = Kind::None;
    core::CssLength length;
    friend bool operator==(const Perspective&, const Perspective&) = default;
};

struct InitialLetter {
    enum class Kind : std::uint8_t { Size, Inherit, Normal };
    Kind kind = Kind::Normal;
    float size = 0.0f;
    std::uint32_t sink = 0;
    friend bool operator==(const InitialLetter&, const InitialLetter&) = default;
};

struct StringSetEntry {
    enum class Kind : std::uint8_t { Content, Attr, String };
    std::string name;
    Kind kind = Kind::Content;
    std::string text;  // Attr: the attribute name; String: the literal
    friend bool operator==(const StringSetEntry&, const StringSetEntry&) = default;
};

struct StringSet {
    enum class Kind : std::uint8_t { Entries, Inherit, None };
    Kind kind = Kind::None;
    std::vector<StringSetEntry> entries;
    friend bool operator==(const StringSet&, const StringSet&) = default;
};

// A specified colour: the channels with their alpha (color and background-color both keep it), a keyword form, or
// Transparent (background-color with an alpha of 0 or less).
struct SpecifiedColor {
    enum class Kind : std::uint8_t { Rgba, Transparent, Inherit, Initial, CurrentColor };
    Kind kind = Kind::Rgba;
    core::Color color;
    float alpha = 1.0f;
    friend bool operator==(const SpecifiedColor&, const SpecifiedColor&) = default;
};

// Font sizes and line heights keep factors as 32.32 fixed-point numbers (held in a Pt's raw value, not rounded
// to thousandths) and absolute parts as Pt rounded to thousandths.
struct MixedLength {
    core::Pt abs, em, rem, vw, vh, vmin, vmax;
    friend bool operator==(const MixedLength&, const MixedLength&) = default;
};

struct FontSize {
    enum class Kind : std::uint8_t { Absolute, Factor, Mixed, FontRelative, Inherit, Initial };
    Kind kind = Kind::Initial;
    core::Pt value;  // Absolute: points; Factor: the factor of the parent's size
    MixedLength mixed;
    // Mixed only: the bounds of min(), max() or clamp(), applied once the sum is resolved: points plus parts in
    // percent and em of the parent's size and rem of the root's (clamp(2rem, 5vw, 4rem)).
    std::optional<core::Pt> mixed_min, mixed_max;
    core::BoundParts mixed_min_parts, mixed_max_parts;
    core::FontRelativeLength relative;
    static FontSize of(Kind kind, core::Pt value = {}) {
        FontSize f;
        f.kind = kind;
        f.value = value;
        return f;
    }
    friend bool operator==(const FontSize&, const FontSize&) = default;
};

struct LineHeight {
    enum class Kind : std::uint8_t { Normal, Number, Absolute, Factor, Mixed, Inherit, Initial };
    Kind kind = Kind::Normal;
    float number = 0.0f;
    core::Pt value;  // Absolute: points; Factor: the factor of the font size
    MixedLength mixed;
    static LineHeight of(Kind kind) {
        LineHeight l;
        l.kind = kind;
        return l;
    }
    friend bool operator==(const LineHeight&, const LineHeight&) = default;
};

struct FontWeight {
    enum class Kind : std::uint8_t { Absolute, Inherit, Initial, Bolder, Lighter };
    Kind kind = Kind::Initial;
    std::uint16_t weight = 0;
    friend bool operator==(const FontWeight&, const FontWeight&) = default;
};

// font-style: 0 normal, 1 italic, 2 oblique with an angle in hundredths of a degree; code 0xFFFF is unset.
struct FontStyle {
    static constexpr std::uint16_t kUnset = 0xFFFF;
    std::uint16_t code = kUnset;
    std::int16_t angle = 1400;
    bool is_unset() const { return code == kUnset; }
    friend bool operator==(const FontStyle&, const FontStyle&) = default;
};

struct FontStretch {
    enum class Kind : std::uint8_t { Keyword, Inherit, Initial };
    Kind kind = Kind::Initial;
    std::uint16_t width = 1000;  // tenths of a percent
    friend bool operator==(const FontStretch&, const FontStretch&) = default;
};

struct FontSizeAdjust {
    enum class Kind : std::uint8_t { None, Number, Inherit, Initial };
    Kind kind = Kind::None;
    core::Pt number{};  // fixed point
    friend bool operator==(const FontSizeAdjust&, const FontSizeAdjust&) = default;
};

// hyphenate-character.
struct HyphenateCharacter {
    enum class Kind : std::uint8_t { Auto, Inherit, Initial, Text };
    Kind kind = Kind::Auto;
    std::string text;
    friend bool operator==(const HyphenateCharacter&, const HyphenateCharacter&) = default;
};

// text-indent: the length (Inherit and Initial stand for the CSS-wide keywords) and the two keyword flags.
struct TextIndent {
    core::CssLength length;
    bool hanging = false;
    bool each_line = false;
    friend bool operator==(const TextIndent&, const TextIndent&) = default;
};

// tab-size: a length, a number of spaces, or a CSS-wide form.
struct TabSizeValue {
    enum class Kind : std::uint8_t { Length, Number, Inherit, Initial };
    Kind kind = Kind::Number;
    core::CssLength length;
    float number = 0.0f;
    friend bool operator==(const TabSizeValue&, const TabSizeValue&) = default;
};

// vertical-align: a keyword (baseline, sub, super, text-top, top, middle, text-bottom, bottom) or a length.
struct VerticalAlign {
    enum class Kind : std::uint8_t { Baseline, Sub, Super, TextTop, Top, Middle, TextBottom, Bottom, Length };
    Kind kind = Kind::Baseline;
    core::CssLength length;
    friend bool operator==(const VerticalAlign&, const VerticalAlign&) = default;
};

struct TextUnderlineOffset {
    enum class Kind : std::uint8_t { Auto, Length, Inherit, Initial };
    Kind kind = Kind::Auto;
    core::CssLength length;
    friend bool operator==(const TextUnderlineOffset&, const TextUnderlineOffset&) = default;
};

// quotes: pairs of (open, close) marks, outermost first (empty for none), Auto or Inherit.
struct QuotesValue {
    enum class Kind : std::uint8_t { Pairs, Auto, Inherit };
    Kind kind = Kind::Pairs;
    std::vector<std::pair<std::string, std::string>> pairs;
    friend bool operator==(const QuotesValue&, const QuotesValue&) = default;
};

// One side of a grid track size.
struct GridTrackBreadth {
    enum class Kind : std::uint8_t { Auto, Length, Flex, MinContent, MaxContent, FitContent };
    Kind kind = Kind::Auto;
    core::CssLength length;  // Length and FitContent
    float flex = 0.0f;       // Flex: the fr factor
    friend bool operator==(const GridTrackBreadth&, const GridTrackBreadth&) = default;
};

struct GridTrackSize {
    GridTrackBreadth min, max;
    friend bool operator==(const GridTrackSize&, const GridTrackSize&) = default;
};

// Line names: the names before the first track, then after each track (one list per bracket group for subgrid).
using GridLineNames = std::vector<std::vector<std::string>>;

// repeat(auto-fill | auto-fit, tracks) of a template track list.
struct GridAutoRepeat {
    std::vector<GridTrackSize> tracks;
    bool auto_fit = false;
    friend bool operator==(const GridAutoRepeat&, const GridAutoRepeat&) = default;
};

// grid-template-columns or grid-template-rows: a track list with its names, or subgrid with its names.
struct GridTemplateAxis {
    std::vector<GridTrackSize> tracks;
    GridLineNames names;
    bool subgrid = false;
    std::optional<GridAutoRepeat> auto_repeat;
    friend bool operator==(const GridTemplateAxis&, const GridTemplateAxis&) = default;
};

struct GridLine {
    enum class Kind : std::uint8_t { Auto, Line, Name, LineName, Span, SpanName };
    Kind kind = Kind::Auto;
    std::int32_t number = 0;  // Line and LineName; Span and SpanName hold the count
    std::string name;
    friend bool operator==(const GridLine&, const GridLine&) = default;
};

// One cell of a grid-template-areas row: an area name, or the null cell (empty optional).
using GridAreaCell = std::optional<std::string>;
using GridAreaMap = std::vector<std::vector<GridAreaCell>>;

// opacity: a value in 0..1, or a CSS-wide form.
struct OpacityValue {
    enum class Kind : std::uint8_t { Value, Inherit, Initial };
    Kind kind = Kind::Value;
    float value = 1.0f;
    friend bool operator==(const OpacityValue&, const OpacityValue&) = default;
};

// filter and backdrop-filter: the parsed list with the value text as written.
struct FilterField {
    PaintFilterSpec spec;
    std::string source;
    friend bool operator==(const FilterField&, const FilterField&) = default;
};

// A specified border (outline, column-rule, decoration) colour. Opaque and Translucent keep the channels and the
// alpha; the others carry no colour.
struct BorderColorValue {
    enum class Kind : std::uint8_t { Opaque, Translucent, Inherit, Initial, CurrentColor };
    Kind kind = Kind::CurrentColor;
    float r = 0, g = 0, b = 0, alpha = 1;
    friend bool operator==(const BorderColorValue&, const BorderColorValue&) = default;
};

// One side's border fields; sides are indexed top, right, bottom, left, inline-start, inline-end, block-start,
// block-end.
struct BorderSideFields {
    std::optional<core::CssLength> width;
    std::optional<DeferredSideText> width_deferred;
    std::uint8_t style = 0xFF;  // BorderStyleValue: solid .. hidden (0..9)
    std::optional<BorderColorValue> color;
    std::optional<std::string> color_deferred;
    friend bool operator==(const BorderSideFields&, const BorderSideFields&) = default;
};

// One accepted border value in declaration order, with its side code (0 all physical sides, 1..4 top, right,
// bottom, left, 5..8 inline-start, inline-end, block-start, block-end); the computed style resolves the logical
// codes. A Shorthand entry holds a whole side value that held var(): after substitution the cascade parses it
// again as one side value and applies its width, style and colour together.
struct BorderEntry {
    enum class Kind : std::uint8_t { Width, Style, Color, Shorthand };
    Kind kind = Kind::Width;
    std::uint8_t side = 0;
    std::optional<core::CssLength> width;
    std::uint8_t style = 0xFF;
    std::optional<BorderColorValue> color;
    std::optional<std::string> text;  // a deferred width, colour or shorthand text
    friend bool operator==(const BorderEntry&, const BorderEntry&) = default;
};

// A border longhand set to revert-layer: its family (width, style or colour), its side code (as BorderEntry's)
// and how many border entries came before it. The cascade reads the revert-layer flags; these records only let a
// stored block replay its border declarations in their order (StoredBorders).
struct BorderRevert {
    enum class Family : std::uint8_t { Width, Style, Color };
    Family family = Family::Width;
    std::uint8_t side = 0;
    std::uint32_t after_entries = 0;
    friend bool operator==(const BorderRevert&, const BorderRevert&) = default;
};

// font-family: the family names in lookup order, ending in a standard PDF font, or a CSS-wide form.
struct FontFamily {
    enum class Kind : std::uint8_t { List, Inherit, Initial };
    Kind kind = Kind::List;
    std::vector<std::shared_ptr<const std::string>> names;
    friend bool operator==(const FontFamily& a, const FontFamily& b) {
        if (a.kind != b.kind || a.names.size() != b.names.size()) return false;
        for (std::size_t i = 0; i < a.names.size(); ++i)
            if (*a.names[i] != *b.names[i]) return false;
        return true;
    }
};

// Corner radii. Corners: top-left 0, top-right 1, bottom-right 2, bottom-left 3, start-start 4, start-end 5,
// end-start 6, end-end 7. The border-radius value holds the horizontal radii of the four physical corners, then
// their vertical radii.
using BorderRadiusValue = std::array<core::CssLength, 8>;

// One accepted radius declaration in source order: All (a border-radius value) or One corner with its horizontal
// and vertical radius. Logical corners stay logical; the computed style maps them.
struct CornerRadiusEntry {
    enum class Kind : std::uint8_t { All, One };
    Kind kind = Kind::All;
    BorderRadiusValue all{};     // All
    std::uint8_t corner = 0;     // One: the corner code
    core::CssLength horizontal;  // One
    core::CssLength vertical;    // One
    friend bool operator==(const CornerRadiusEntry&, const CornerRadiusEntry&) = default;
};

// One border-image slice: a number, or a percentage stored as its fraction (50% is 0.5).
struct SliceValue {
    enum class Kind : std::uint8_t { Number, Percent };
    Kind kind = Kind::Number;
    float value = 0.0f;
    friend bool operator==(const SliceValue&, const SliceValue&) = default;
};

struct BorderImageWidthValue {
    enum class Kind : std::uint8_t { Auto, Number, Length };
    Kind kind = Kind::Auto;
    float number = 0.0f;
    core::CssLength length;
    friend bool operator==(const BorderImageWidthValue&, const BorderImageWidthValue&) = default;
};

struct BorderImageOutsetValue {
    enum class Kind : std::uint8_t { Number, Length };
    Kind kind = Kind::Number;
    float number = 0.0f;
    core::CssLength length;
    friend bool operator==(const BorderImageOutsetValue&, const BorderImageOutsetValue&) = default;
};

// Repeat codes: stretch 0, repeat 1, round 2, space 3.
using BorderImageRepeat = std::array<std::uint8_t, 2>;

// The border-image record, and its twin for mask-border. Every part starts unset; sides are top, right, bottom,
// left. An empty source optional is unset; a source holding CssGradient::None is the keyword none.
struct BorderImage {
    std::optional<CssGradient> source;
    std::optional<std::array<SliceValue, 4>> slice;
    std::uint8_t fill = kUnsetThreeState;  // 0 no fill, 1 fill
    std::optional<std::array<BorderImageWidthValue, 4>> width;
    std::optional<std::array<BorderImageOutsetValue, 4>> outset;
    std::optional<BorderImageRepeat> repeat;
    std::uint8_t reset = 0;  // 1 once the border shorthand has reset this record
    bool is_empty() const {
        return !source && !slice && fill == kUnsetThreeState && !width && !outset && !repeat && reset == 0;
    }
    friend bool operator==(const BorderImage&, const BorderImage&) = default;
};

// clip: rect() with its four edges (top, right, bottom, left; each possibly Auto), auto (also none), or a CSS-wide
// form.
struct ClipValue {
    enum class Kind : std::uint8_t { Rect, Auto, Inherit, Initial };
    Kind kind = Kind::Auto;
    std::array<core::CssLength, 4> edges{};
    friend bool operator==(const ClipValue&, const ClipValue&) = default;
};

// transform-origin and perspective-origin: x, y and depth z, or a CSS-wide form. Keywords are percentages.
struct OriginValue {
    enum class Kind : std::uint8_t { Value, Inherit, Initial };
    Kind kind = Kind::Value;
    core::CssLength x, y, z;
    friend bool operator==(const OriginValue&, const OriginValue&) = default;
};

// object-position.
struct ObjectPositionValue {
    enum class Kind : std::uint8_t { Position, Inherit, Initial };
    Kind kind = Kind::Position;
    BackgroundPosition position;
    friend bool operator==(const ObjectPositionValue&, const ObjectPositionValue&) = default;
};

// transform, translate, rotate, scale: a list (empty for none) or a CSS-wide form; a value holding var() is kept
// in the property's deferred text instead.
struct TransformValue {
    enum class Kind : std::uint8_t { List, Inherit, Initial };
    Kind kind = Kind::List;
    TransformList list;
    friend bool operator==(const TransformValue&, const TransformValue&) = default;
};

// text-decoration-line: the three lines (all false is none), or a CSS-wide form.
struct TextDecorationLineValue {
    enum class Kind : std::uint8_t { Lines, Inherit, Initial };
    Kind kind = Kind::Lines;
    bool underline = false, overline = false, line_through = false;
    friend bool operator==(const TextDecorationLineValue&, const TextDecorationLineValue&) = default;
};

// text-decoration-thickness: auto, from-font, a length (thin, medium, thick and hairline are lengths), or a
// CSS-wide form.
struct DecorationThickness {
    enum class Kind : std::uint8_t { Auto, FromFont, Length, Inherit, Initial };
    Kind kind = Kind::Auto;
    core::CssLength length;
    friend bool operator==(const DecorationThickness&, const DecorationThickness&) = default;
};

// text-underline-position: the vertical part (Auto 0, FromFont 1, Under 2, or the whole-value states Inherit 3 and
// Initial 4) and the side part (Left 0, Right 1, None 2).
struct UnderlinePosition {
    std::uint8_t vertical = 0;
    std::uint8_t side = 2;
    friend bool operator==(const UnderlinePosition&, const UnderlinePosition&) = default;
};

// text-shadow: a list (empty for none) or a CSS-wide form.
struct TextShadowValue {
    enum class Kind : std::uint8_t { List, Inherit, Initial };
    Kind kind = Kind::List;
    std::vector<core::BoxShadow> list;
    friend bool operator==(const TextShadowValue&, const TextShadowValue&) = default;
};

// The fields of SpecifiedStyle in groups of one property family each. A declaration block stored in a stylesheet
// (DeclarationBlock) keeps only the groups its declarations touched, so its size follows what it declares. The
// X-macro lists every group once: its type and the DeclarationBlock accessor that reads it.
#define QW_SPECIFIED_GROUPS(X)                           \
    X(SpecifiedContent, content_fields)                  \
    X(SpecifiedLists, list_fields)                       \
    X(SpecifiedColors, color_fields)                     \
    X(SpecifiedBackgroundColor, background_color_fields) \
    X(SpecifiedFonts, font_fields)                       \
    X(SpecifiedFontSizes, font_size_fields)              \
    X(SpecifiedTextWrap, text_wrap_fields)               \
    X(SpecifiedTextLayout, text_layout_fields)           \
    X(SpecifiedBorders, border_fields)                   \
    X(SpecifiedOutline, outline_fields)                  \
    X(SpecifiedSizes, size_fields)                       \
    X(SpecifiedSizeLimits, size_limit_fields)            \
    X(SpecifiedLogicalSizes, logical_size_fields)        \
    X(SpecifiedMargins, margin_fields)                   \
    X(SpecifiedLogicalMargins, logical_margin_fields)    \
    X(SpecifiedPaddings, padding_fields)                 \
    X(SpecifiedLogicalPaddings, logical_padding_fields)  \
    X(SpecifiedInsets, inset_fields)                     \
    X(SpecifiedLogicalInsets, logical_inset_fields)      \
    X(SpecifiedDisplay, display_fields)                  \
    X(SpecifiedGridTemplate, grid_template_fields)       \
    X(SpecifiedGridAuto, grid_auto_fields)               \
    X(SpecifiedGridPlacement, grid_placement_fields)     \
    X(SpecifiedFlexAlign, flex_align_fields)             \
    X(SpecifiedColumns, column_fields)                   \
    X(SpecifiedFragmentation, fragmentation_fields)      \
    X(SpecifiedTable, table_fields)                      \
    X(SpecifiedReplaced, replaced_fields)                \
    X(SpecifiedEffects, effect_fields)                   \
    X(SpecifiedClipPath, clip_path_fields)               \
    X(SpecifiedRadii, radius_fields)                     \
    X(SpecifiedBorderImage, border_image_fields)         \
    X(SpecifiedMaskBorder, mask_border_fields)           \
    X(SpecifiedBackgrounds, background_fields)           \
    X(SpecifiedMasks, mask_fields)                       \
    X(SpecifiedTransforms, transform_fields)             \
    X(SpecifiedDecoration, decoration_fields)            \
    X(SpecifiedShadows, shadow_fields)                   \
    X(SpecifiedWhole, whole_fields)                      \
    X(SpecifiedRevertFlags, revert_flag_fields)          \
    X(SpecifiedCustom, custom_fields)                    \
    X(SpecifiedVarSource, var_source_fields)

// Content, counters, quotes and strings (filled by the CSS-syntax layer's own readers).
struct SpecifiedContent {
    std::optional<ContentValue> content;
    std::optional<std::vector<CounterEntry>> counter_reset;
    std::optional<std::vector<CounterEntry>> counter_increment;
    std::optional<std::vector<CounterEntry>> counter_set;
    std::optional<QuotesValue> quotes;
    std::optional<StringSet> string_set;
    friend bool operator==(const SpecifiedContent&, const SpecifiedContent&) = default;
};

struct SpecifiedLists {
    Slot<ListStyleType> list_style_type;
    Slot<ListStyleImage> list_style_image;
    Slot<ListStylePosition> list_style_position;
    friend bool operator==(const SpecifiedLists&, const SpecifiedLists&) = default;
};

// Colours (color never holds Transparent or CurrentColor: currentcolor on color means Inherit).
struct SpecifiedColors {
    std::optional<SpecifiedColor> color;
    std::optional<std::string> color_deferred;
    friend bool operator==(const SpecifiedColors&, const SpecifiedColors&) = default;
};

struct SpecifiedBackgroundColor {
    std::optional<SpecifiedColor> background_color;
    std::optional<std::string> background_color_deferred;
    friend bool operator==(const SpecifiedBackgroundColor&, const SpecifiedBackgroundColor&) = default;
};

struct SpecifiedFontSizes {
    std::optional<FontSize> font_size;
    std::optional<std::string> font_size_deferred;
    std::optional<LineHeight> line_height;
    std::optional<std::string> line_height_deferred;
    friend bool operator==(const SpecifiedFontSizes&, const SpecifiedFontSizes&) = default;
};

struct SpecifiedFonts {
    std::optional<FontFamily> font_family;
    std::optional<std::string> font_family_deferred;  // as written, not folded
    std::optional<FontWeight> font_weight;
    std::optional<std::string> font_weight_deferred;
    FontStyle font_style;
    std::optional<std::string> font_style_deferred;
    std::optional<FontStretch> font_stretch;
    std::optional<FontSizeAdjust> font_size_adjust;
    std::uint8_t font_kerning = kUnsetKeyword;            // none, auto, 2 Inherit, 3 Initial
    std::uint8_t font_variant_ligatures = kUnsetKeyword;  // off, on, 2 Inherit, 3 Initial
    std::uint8_t font_variant_caps = kUnsetKeyword;       // normal, small-caps, 2 Inherit, 3 Initial
    std::uint8_t font_synthesis = kUnsetThreeState;       // 0 none, 1 allowed
    friend bool operator==(const SpecifiedFonts&, const SpecifiedFonts&) = default;
};

// White space, wrapping, breaking and hyphenation.
struct SpecifiedTextWrap {
    std::uint8_t white_space = kUnsetKeyword;      // WhiteSpace 0..6, 7 Inherit, 8 Initial
    std::uint8_t text_wrap_mode = kUnsetKeyword;   // wrap, nowrap, 2 Inherit, 3 Initial
    std::uint8_t text_wrap_style = kUnsetKeyword;  // auto, balance, stable, pretty, avoid-orphans, 5/6
    std::optional<std::string> white_space_deferred, text_wrap_mode_deferred, text_wrap_style_deferred;
    std::uint8_t word_break = kUnsetKeyword;     // normal, break-word, break-all, keep-all, 5 Inherit, 6 Initial
    std::uint8_t overflow_wrap = kUnsetKeyword;  // normal, break-word, anywhere, 3 Inherit, 4 Initial
    std::uint8_t line_break = kUnsetKeyword;     // auto, loose, normal, strict, anywhere, 5 Inherit, 6 Initial
    std::uint8_t hyphens = kUnsetKeyword;        // none, manual, auto, 3 Inherit, 4 Initial
    std::optional<std::string> line_break_deferred, hyphens_deferred;
    std::optional<HyphenateCharacter> hyphenate_character;
    std::optional<std::string> hyphenate_character_deferred;  // as written
    friend bool operator==(const SpecifiedTextWrap&, const SpecifiedTextWrap&) = default;
};

// Alignment, spacing, direction and the inline box's vertical alignment.
struct SpecifiedTextLayout {
    std::uint8_t text_align = kUnsetKeyword;       // TextAlign 0..7
    std::uint8_t text_align_last = kUnsetKeyword;  // auto, start, end, left, center, right, justify, 7/8
    std::uint8_t text_justify = kUnsetKeyword;     // auto, none, inter-word, inter-character, 4 Inherit, 5 Initial
    std::optional<std::string> text_justify_deferred;
    std::optional<TextIndent> text_indent;
    std::optional<core::CssLength> letter_spacing, word_spacing;
    std::optional<TabSizeValue> tab_size;
    std::uint8_t unicode_bidi = kUnsetKeyword;      // normal .. plaintext, 6 Inherit, 7 Initial
    std::uint8_t writing_mode = kUnsetKeyword;      // horizontal-tb .. sideways-lr, 5 Inherit, 6 Initial
    std::uint8_t text_orientation = kUnsetKeyword;  // mixed, upright, sideways, 3 Inherit, 4 Initial
    std::uint8_t direction = kUnsetKeyword;         // ltr, rtl, 2 Inherit, 3 Initial
    std::uint8_t text_overflow = kUnsetKeyword;     // clip, ellipsis, 2 Inherit, 3 Initial
    std::uint8_t text_transform = kUnsetKeyword;    // none, uppercase, lowercase, capitalize, 4 Inherit, 5 Initial
    std::optional<VerticalAlign> vertical_align;
    std::optional<std::string> vertical_align_deferred;
    friend bool operator==(const SpecifiedTextLayout&, const SpecifiedTextLayout&) = default;
};

// Borders as the declarations leave them: the fields of each side and the pending colour of border-color, and
// the accepted declarations in order (what the computed style reads). A stored block keeps only the declarations
// (StoredBorders): the side fields follow from them.
struct SpecifiedBorders {
    std::array<BorderSideFields, 8> border;
    std::optional<BorderColorValue> border_color_shorthand;
    std::optional<std::string> border_color_shorthand_deferred;
    std::vector<BorderEntry> border_declarations;
    std::vector<BorderRevert> border_reverts;
    friend bool operator==(const SpecifiedBorders&, const SpecifiedBorders&) = default;
};

// The border group as a DeclarationBlock keeps it: the declarations alone, so a block costs the sides it names
// (one border-top-width is one entry, not eight sides of fields). Replaying them in order gives back the whole
// SpecifiedBorders (replay_border_declarations).
struct StoredBorders {
    std::vector<BorderEntry> border_declarations;
    std::vector<BorderRevert> border_reverts;
    friend bool operator==(const StoredBorders&, const StoredBorders&) = default;
};

struct SpecifiedOutline {
    std::optional<core::CssLength> outline_width;
    std::uint8_t outline_style = kUnsetKeyword;          // solid (also auto) .. outset 7; 0xFF none or unset
    std::uint8_t outline_style_given = kUnsetThreeState;  // 0 none, 1 a visible style
    std::optional<BorderColorValue> outline_color;
    LengthField outline_offset;
    friend bool operator==(const SpecifiedOutline&, const SpecifiedOutline&) = default;
};

struct SpecifiedSizes {
    LengthField width, height;
    std::optional<AspectRatio> aspect_ratio;
    std::uint8_t box_sizing = kUnsetThreeState;  // 0 content-box, 1 border-box
    friend bool operator==(const SpecifiedSizes&, const SpecifiedSizes&) = default;
};

struct SpecifiedSizeLimits {
    LengthField min_width, max_width, min_height, max_height;
    friend bool operator==(const SpecifiedSizeLimits&, const SpecifiedSizeLimits&) = default;
};

struct SpecifiedLogicalSizes {
    LengthField inline_size, block_size, min_inline_size, max_inline_size, min_block_size, max_block_size;
    friend bool operator==(const SpecifiedLogicalSizes&, const SpecifiedLogicalSizes&) = default;
};

// Physical sides: top, right, bottom, left. Logical sides: inline-start, inline-end, block-start, block-end.
struct SpecifiedMargins {
    std::array<LengthField, 4> margin;
    friend bool operator==(const SpecifiedMargins&, const SpecifiedMargins&) = default;
};

struct SpecifiedLogicalMargins {
    std::array<LogicalSideField, 4> margin_logical;
    friend bool operator==(const SpecifiedLogicalMargins&, const SpecifiedLogicalMargins&) = default;
};

struct SpecifiedPaddings {
    std::array<LengthField, 4> padding;
    friend bool operator==(const SpecifiedPaddings&, const SpecifiedPaddings&) = default;
};

struct SpecifiedLogicalPaddings {
    std::array<LogicalSideField, 4> padding_logical;
    friend bool operator==(const SpecifiedLogicalPaddings&, const SpecifiedLogicalPaddings&) = default;
};

struct SpecifiedInsets {
    std::array<LengthField, 4> inset;
    friend bool operator==(const SpecifiedInsets&, const SpecifiedInsets&) = default;
};

struct SpecifiedLogicalInsets {
    std::array<LengthField, 4> inset_logical;
    friend bool operator==(const SpecifiedLogicalInsets&, const SpecifiedLogicalInsets&) = default;
};

// Display, positioning and flow.
struct SpecifiedDisplay {
    std::uint8_t display = kUnsetKeyword;       // Display code 0..21, 22 Inherit, 23 Initial
    std::uint8_t float_ = kUnsetKeyword;        // 0 none, 1 left, 2 right, 3 footnote
    std::uint8_t clear = kUnsetKeyword;         // 0 none, 1 left, 2 right, 3 both
    std::uint8_t position = kUnsetKeyword;      // 0 static, 1 relative, 2 sticky, 3 absolute, 4 fixed
    std::optional<RunningName> running_name;
    std::uint8_t visibility = kUnsetKeyword;    // 0 visible, 1 hidden, 2 collapse, 3 Inherit, 4 Initial
    std::optional<ZIndex> z_index;
    std::array<std::uint8_t, 4> overflow{kUnsetKeyword, kUnsetKeyword, kUnsetKeyword, kUnsetKeyword};  // x y inline block
    friend bool operator==(const SpecifiedDisplay&, const SpecifiedDisplay&) = default;
};

// Grid values in three groups, so that a block placing an item does not carry the container's templates.
// The templates of a grid container: track lists, their deferred texts and the area map.
struct SpecifiedGridTemplate {
    std::optional<GridTemplateAxis> grid_template_columns, grid_template_rows;
    std::optional<std::string> grid_template_columns_deferred, grid_template_rows_deferred;
    std::optional<GridAreaMap> grid_template_areas;
    friend bool operator==(const SpecifiedGridTemplate&, const SpecifiedGridTemplate&) = default;
};

// The implicit tracks and the auto-placement flow of a grid container.
struct SpecifiedGridAuto {
    std::optional<std::vector<GridTrackSize>> grid_auto_columns, grid_auto_rows;
    std::uint8_t grid_auto_flow = kUnsetKeyword;  // bit 0 column, bit 1 dense
    friend bool operator==(const SpecifiedGridAuto&, const SpecifiedGridAuto&) = default;
};

// The placement of a grid item: its four lines and its area name.
struct SpecifiedGridPlacement {
    std::optional<GridLine> grid_row_start, grid_row_end, grid_column_start, grid_column_end;
    std::optional<std::optional<std::string>> grid_area_name;  // set-but-empty is "no name"
    friend bool operator==(const SpecifiedGridPlacement&, const SpecifiedGridPlacement&) = default;
};

// Flex, order, box alignment and gaps.
struct SpecifiedFlexAlign {
    std::uint8_t flex_direction = kUnsetKeyword;  // row, row-reverse, column, column-reverse
    std::uint8_t flex_wrap = kUnsetKeyword;       // nowrap, wrap, wrap-reverse
    std::optional<std::int32_t> order;
    // AlignContent, JustifyContent, AlignItems twice, AlignSelf twice.
    std::uint8_t align_content = kUnsetKeyword, justify_content = kUnsetKeyword;
    std::uint8_t align_items = kUnsetKeyword, justify_items = kUnsetKeyword;
    std::uint8_t align_self = kUnsetKeyword, justify_self = kUnsetKeyword;
    // The normal marker records a column gap written as normal (or unset, initial, revert).
    LengthField row_gap, column_gap;
    std::uint8_t column_gap_normal = kUnsetThreeState;
    LengthField flex_basis;
    std::optional<float> flex_grow, flex_shrink;
    friend bool operator==(const SpecifiedFlexAlign&, const SpecifiedFlexAlign&) = default;
};

// Columns, the column rule and containers.
struct SpecifiedColumns {
    std::optional<ColumnCount> column_count;
    std::optional<core::CssLength> column_width;
    std::uint8_t column_fill = kUnsetKeyword;  // balance, auto, balance-all
    std::uint8_t column_span = kUnsetKeyword;  // none, all, 2 Inherit
    std::optional<ContainerName> container_name;
    std::uint8_t container_type = kUnsetKeyword;  // normal, inline-size, size, scroll-state, 4 Inherit, 5 Initial
    std::optional<core::CssLength> column_rule_width;
    std::uint8_t column_rule_style = kUnsetKeyword;  // BorderStyleValue
    std::optional<BorderColorValue> column_rule_color;
    friend bool operator==(const SpecifiedColumns&, const SpecifiedColumns&) = default;
};

// Fragmentation and pages.
struct SpecifiedFragmentation {
    std::uint8_t break_before = kUnsetKeyword;  // BreakBetween code
    std::uint8_t break_after = kUnsetKeyword;
    std::uint8_t break_inside = kUnsetKeyword;  // BreakInside code
    std::optional<LineCount> orphans, widows;
    std::uint8_t footnote_policy = kUnsetKeyword;   // auto, line, block, 3 Inherit, 4 Initial
    std::uint8_t footnote_display = kUnsetKeyword;  // block, inline, compact, 3 Inherit, 4 Initial
    std::optional<PageName> page;
    friend bool operator==(const SpecifiedFragmentation&, const SpecifiedFragmentation&) = default;
};

struct SpecifiedTable {
    std::uint8_t border_collapse = kUnsetThreeState;       // 0 collapse, 1 separate
    std::uint8_t empty_cells = kUnsetThreeState;           // 0 show, 1 hide
    std::uint8_t table_layout = kUnsetThreeState;          // 0 auto, 1 fixed
    std::uint8_t box_decoration_break = kUnsetThreeState;  // 0 slice, 1 clone
    std::uint8_t caption_side = kUnsetThreeState;          // 0 top, 1 bottom
    std::optional<std::array<core::CssLength, 2>> border_spacing;
    friend bool operator==(const SpecifiedTable&, const SpecifiedTable&) = default;
};

// Scrolling, clamping, replaced content and other box values.
struct SpecifiedReplaced {
    std::uint8_t scrollbar_gutter = kUnsetKeyword;  // auto, stable, stable both-edges
    std::optional<LineClamp> line_clamp;
    std::optional<core::CssLength> overflow_clip_margin;  // Inherit, or a length
    std::uint8_t object_fit = kUnsetKeyword;       // fill, contain, cover, none, scale-down, 5 Inherit, 6 Initial
    std::uint8_t image_rendering = kUnsetKeyword;  // auto, pixelated, 2 Inherit, 3 Initial
    std::optional<InitialLetter> initial_letter;
    std::optional<ObjectPositionValue> object_position;
    std::optional<ClipValue> clip;
    friend bool operator==(const SpecifiedReplaced&, const SpecifiedReplaced&) = default;
};

struct SpecifiedEffects {
    std::optional<OpacityValue> opacity;
    std::optional<std::string> opacity_deferred;
    std::uint8_t mix_blend_mode = kUnsetKeyword;   // the eighteen blend modes
    std::uint8_t isolation = kUnsetKeyword;        // auto, isolate, 2 Inherit, 3 Initial
    std::optional<FilterField> filter, backdrop_filter;
    std::uint8_t will_change = kUnsetThreeState;  // 0 no listed effect, 1 one is named
    friend bool operator==(const SpecifiedEffects&, const SpecifiedEffects&) = default;
};

struct SpecifiedClipPath {
    std::optional<BasicShape> clip_path;
    friend bool operator==(const SpecifiedClipPath&, const SpecifiedClipPath&) = default;
};

// Corner radii: the last border-radius value (or its deferred text) and every accepted radius declaration in
// source order.
struct SpecifiedRadii {
    std::optional<BorderRadiusValue> border_radius;
    std::optional<std::string> border_radius_deferred;
    std::vector<CornerRadiusEntry> corner_radii;
    friend bool operator==(const SpecifiedRadii&, const SpecifiedRadii&) = default;
};

// border-image and mask-border, one group each: a block that sets one part of either carries that record alone.
struct SpecifiedBorderImage {
    BorderImage border_image;
    friend bool operator==(const SpecifiedBorderImage&, const SpecifiedBorderImage&) = default;
};

struct SpecifiedMaskBorder {
    BorderImage mask_border;
    friend bool operator==(const SpecifiedMaskBorder&, const SpecifiedMaskBorder&) = default;
};

// Backgrounds: the first image and the image layer list, the deferred text of a background-image (or background
// shorthand) value that holds var(), the per-layer lists, and the CSS-wide keyword given to the shorthand
// (inherit, initial, unset).
struct SpecifiedBackgrounds {
    std::optional<CssGradient> background_image;
    std::optional<std::vector<CssGradient>> background_image_layers;
    std::optional<std::string> background_deferred;
    std::optional<std::vector<BackgroundSize>> background_size;
    std::optional<std::vector<BackgroundPosition>> background_position;
    std::optional<std::vector<PositionComponent>> background_position_x, background_position_y;
    std::optional<std::vector<BackgroundRepeat>> background_repeat;
    std::optional<std::vector<BackgroundAttachment>> background_attachment;
    std::optional<std::vector<std::uint8_t>> background_blend_mode;  // blend mode codes
    std::optional<std::vector<BackgroundBox>> background_origin, background_clip;
    std::uint8_t background_wide = kUnsetKeyword;
    friend bool operator==(const SpecifiedBackgrounds&, const SpecifiedBackgrounds&) = default;
};

// Masks. mask_image_present: 0 every layer none, 1 some image. mask_wide is the CSS-wide keyword the mask
// shorthand gave to every mask longhand: inherit 0, initial 1, unset 2, revert 3 (with initial, unset and revert
// the lists also hold the one-layer initial values).
struct SpecifiedMasks {
    std::optional<std::vector<BackgroundBox>> mask_origin;
    std::optional<std::vector<BackgroundRepeat>> mask_repeat;
    std::optional<std::vector<CssGradient>> mask_image;
    std::uint8_t mask_image_present = kUnsetThreeState;
    std::optional<std::vector<BackgroundSize>> mask_size;
    std::optional<std::vector<BackgroundPosition>> mask_position;
    std::optional<std::vector<BackgroundBox>> mask_clip;
    std::optional<std::vector<MaskMode>> mask_mode;
    std::optional<std::vector<MaskComposite>> mask_composite;
    std::uint8_t mask_wide = kUnsetKeyword;
    friend bool operator==(const SpecifiedMasks&, const SpecifiedMasks&) = default;
};

// Transforms, origins and perspective.
struct SpecifiedTransforms {
    std::optional<TransformValue> transform, translate, rotate, scale;
    std::optional<std::string> transform_deferred, translate_deferred, rotate_deferred, scale_deferred;
    std::optional<OriginValue> transform_origin, perspective_origin;
    std::optional<Perspective> perspective;
    std::uint8_t transform_box = kUnsetKeyword;    // border-box, content-box, 2 Inherit, 3 Initial
    std::uint8_t transform_style = kUnsetKeyword;  // flat, preserve-3d, 2 Inherit, 3 Initial
    friend bool operator==(const SpecifiedTransforms&, const SpecifiedTransforms&) = default;
};

// Text decoration, underline placement and emphasis marks.
struct SpecifiedDecoration {
    std::optional<TextDecorationLineValue> text_decoration_line;
    std::optional<BorderColorValue> text_decoration_color;  // alpha kept (Translucent below 1)
    std::optional<std::string> text_decoration_color_deferred;
    std::uint8_t text_decoration_style = kUnsetKeyword;  // solid .. wavy 0..4, 5 Inherit, 6 Initial
    std::optional<DecorationThickness> text_decoration_thickness;
    std::optional<std::string> text_decoration_thickness_deferred;
    std::optional<UnderlinePosition> text_underline_position;
    std::optional<std::string> text_underline_position_deferred;
    std::uint8_t text_decoration_skip_ink = kUnsetKeyword;  // auto, none, all, 3 Inherit, 4 Initial
    std::optional<TextUnderlineOffset> text_underline_offset;
    std::optional<std::string> text_underline_offset_deferred;
    std::uint8_t text_emphasis_style = kUnsetKeyword;     // none, dot, 2 Inherit, 3 Initial
    std::optional<BorderColorValue> text_emphasis_color;  // alpha kept (Translucent below 1)
    std::uint8_t text_emphasis_position = kUnsetKeyword;  // over, under, 2 Inherit, 3 Initial
    friend bool operator==(const SpecifiedDecoration&, const SpecifiedDecoration&) = default;
};

// Shadows: box-shadow keeps a copy of its first entry beside the list (unset for none).
struct SpecifiedShadows {
    std::optional<std::vector<core::BoxShadow>> box_shadow;
    std::optional<core::BoxShadow> box_shadow_first;
    std::optional<TextShadowValue> text_shadow;
    std::optional<std::string> text_shadow_deferred;
    friend bool operator==(const SpecifiedShadows&, const SpecifiedShadows&) = default;
};

// Whole-record keyword: all (inherit, initial, unset).
struct SpecifiedWhole {
    std::uint8_t all = kUnsetKeyword;
    friend bool operator==(const SpecifiedWhole&, const SpecifiedWhole&) = default;
};

struct SpecifiedRevertFlags {
    std::array<std::uint8_t, kRevertFlagCount> revert_flags{};
    friend bool operator==(const SpecifiedRevertFlags&, const SpecifiedRevertFlags&) = default;
};

// Custom properties, keyed by the name as written (names are case-sensitive), "--" included.
struct SpecifiedCustom {
    std::map<std::string, std::string> custom_texts;
    std::map<std::string, core::CssLength> custom_lengths;
    std::map<std::string, core::Color> custom_colors;
    std::map<std::string, float> custom_color_opacities;
    std::map<std::string, std::string> custom_unresolved;
    std::map<std::string, std::vector<std::string>> custom_font_lists;
    friend bool operator==(const SpecifiedCustom&, const SpecifiedCustom&) = default;
};

// The block's declarations in source order, kept only when one of them holds var(): the cascade substitutes the
// element's custom properties into them and reads the block again, shorthands included.
struct SpecifiedVarSource {
    std::vector<css_syntax::CssDeclaration> var_source;
    friend bool operator==(const SpecifiedVarSource&, const SpecifiedVarSource&) = default;
};

// The record the property parsers fill: every group's fields, each reachable by its own name. It is the working
// form of one block while its declarations are read; a stylesheet keeps the packed DeclarationBlock instead.
struct SpecifiedStyle : public SpecifiedContent,
                        public SpecifiedLists,
                        public SpecifiedColors,
                        public SpecifiedBackgroundColor,
                        public SpecifiedFonts,
                        public SpecifiedFontSizes,
                        public SpecifiedTextWrap,
                        public SpecifiedTextLayout,
                        public SpecifiedBorders,
                        public SpecifiedOutline,
                        public SpecifiedSizes,
                        public SpecifiedSizeLimits,
                        public SpecifiedLogicalSizes,
                        public SpecifiedMargins,
                        public SpecifiedLogicalMargins,
                        public SpecifiedPaddings,
                        public SpecifiedLogicalPaddings,
                        public SpecifiedInsets,
                        public SpecifiedLogicalInsets,
                        public SpecifiedDisplay,
                        public SpecifiedGridTemplate,
                        public SpecifiedGridAuto,
                        public SpecifiedGridPlacement,
                        public SpecifiedFlexAlign,
                        public SpecifiedColumns,
                        public SpecifiedFragmentation,
                        public SpecifiedTable,
                        public SpecifiedReplaced,
                        public SpecifiedEffects,
                        public SpecifiedClipPath,
                        public SpecifiedRadii,
                        public SpecifiedBorderImage,
                        public SpecifiedMaskBorder,
                        public SpecifiedBackgrounds,
                        public SpecifiedMasks,
                        public SpecifiedTransforms,
                        public SpecifiedDecoration,
                        public SpecifiedShadows,
                        public SpecifiedWhole,
                        public SpecifiedRevertFlags,
                        public SpecifiedCustom,
                        public SpecifiedVarSource {
    std::uint8_t flag(RevertFlag f) const { return revert_flags[std::size_t(f)]; }
    void set_flag(RevertFlag f, bool on) { revert_flags[std::size_t(f)] = on ? 1 : 0; }

    // True exactly when every field is unset, every flag 0 and every map empty.
    bool is_empty() const;

    friend bool operator==(const SpecifiedStyle&, const SpecifiedStyle&) = default;
};

// The value of a group no declaration touched, read by a DeclarationBlock that does not hold the group.
template <typename Group>
inline const Group kUnsetSpecifiedGroup{};

// The form in which a DeclarationBlock keeps a group: the group itself, except for a group whose full fields
// follow from a shorter record of what was declared (borders: StoredBorders).
template <typename Group>
struct StoredFormOf {
    using type = Group;
};
template <>
struct StoredFormOf<SpecifiedBorders> {
    using type = StoredBorders;
};
template <typename Group>
using StoredForm = typename StoredFormOf<Group>::type;

// A group in its stored form, and the stored form written back into a full record.
template <typename Group>
const Group& to_stored_form(const Group& group) {
    return group;
}
StoredBorders to_stored_form(const SpecifiedBorders& borders);
template <typename Group>
void restore_stored_form(const Group& stored, SpecifiedStyle& out) {
    static_cast<Group&>(out) = stored;
}
void restore_stored_form(const StoredBorders& stored, SpecifiedStyle& out);

// The position of each group in a DeclarationBlock's presence mask.
enum class SpecifiedGroup : unsigned {
#define QW_SPECIFIED_INDEX(Type, accessor) accessor,
    QW_SPECIFIED_GROUPS(QW_SPECIFIED_INDEX)
#undef QW_SPECIFIED_INDEX
        Count_
};
static_assert(unsigned(SpecifiedGroup::Count_) <= 64);

// A declaration block as the stylesheet and the cascade keep it: only the groups of SpecifiedStyle that its
// declarations set, packed one after another into a single allocation behind a presence mask, so a
// one-declaration rule costs one small group and not the whole record. The packed groups are never changed and
// are shared by reference count: the copies of one rule's block for each of its selectors share them. Every
// accessor returns the group in its stored form (StoredForm: the group itself but for borders), the unset one
// when the block holds none; unpack() gives back the full record.
class DeclarationBlock {
public:
    DeclarationBlock() = default;
    // Packs `style`: the groups that differ from unset are copied; an empty style gives an empty block.
    explicit DeclarationBlock(const SpecifiedStyle& style);
    DeclarationBlock(const DeclarationBlock& other) noexcept;
    DeclarationBlock(DeclarationBlock&& other) noexcept : packed_(std::exchange(other.packed_, nullptr)) {}
    DeclarationBlock& operator=(const DeclarationBlock& other) noexcept;
    DeclarationBlock& operator=(DeclarationBlock&& other) noexcept;
    ~DeclarationBlock();

    // The full record again (every group, unset where the block holds none).
    SpecifiedStyle unpack() const;

    // True exactly when the packed record was empty (SpecifiedStyle::is_empty).
    bool is_empty() const { return packed_ == nullptr; }

#define QW_SPECIFIED_ACCESSOR(Type, accessor) \
    const StoredForm<Type>& accessor() const { return group<StoredForm<Type>>(SpecifiedGroup::accessor); }
    QW_SPECIFIED_GROUPS(QW_SPECIFIED_ACCESSOR)
#undef QW_SPECIFIED_ACCESSOR

    std::uint8_t flag(RevertFlag f) const { return revert_flag_fields().revert_flags[std::size_t(f)]; }

    friend bool operator==(const DeclarationBlock& a, const DeclarationBlock& b);

private:
    // The allocation: this header, one byte offset per present group (in group order), then the groups.
    struct Packed {
        std::uint64_t mask = 0;
        std::atomic<std::uint32_t> references{1};
        std::uint32_t size = 0;  // bytes of the whole allocation
    };
    static const std::uint32_t* offsets_of(const Packed* packed) {
        return reinterpret_cast<const std::uint32_t*>(packed + 1);
    }
    template <typename Type>
    const Type& group(SpecifiedGroup which) const {
        const unsigned bit = unsigned(which);
        if (packed_ == nullptr || !(packed_->mask >> bit & 1)) return kUnsetSpecifiedGroup<Type>;
        const int slot = std::popcount(packed_->mask & ((std::uint64_t(1) << bit) - 1));
        const std::byte* at = reinterpret_cast<const std::byte*>(packed_) + offsets_of(packed_)[slot];
        return *std::launder(reinterpret_cast<const Type*>(at));
    }
    void release() noexcept;
    Packed* packed_ = nullptr;  // null for an empty block
};

// Applies one declaration to `style` after rewriting viewport lengths against the viewport (points; 0 for none);
// a rejected declaration leaves `style` as it was.
void parse_property_value_text(const css_syntax::CssDeclaration& declaration, SpecifiedStyle& style,
                               core::Pt viewport_width = core::Pt{}, core::Pt viewport_height = core::Pt{});

// The normal and the important declarations of a block, each applied in block order.
std::pair<SpecifiedStyle, SpecifiedStyle> apply_declaration_text(const std::vector<css_syntax::CssDeclaration>& list,
                                                                 core::Pt viewport_width = core::Pt{},
                                                                 core::Pt viewport_height = core::Pt{});

// The value with every viewport length (10vw, 5dvmin, ...) outside quoted strings replaced by its point value
// written with six decimals and "pt"; the text unchanged when it holds no viewport unit.
std::string rewrite_viewport_lengths(std::string_view value, core::Pt viewport_width, core::Pt viewport_height);

// Mask layer lists: a non-empty list replaces the style's list and the declaration is accepted.
bool apply_mask_origin_list(std::string_view value, SpecifiedStyle& style);
bool apply_mask_repeat_list(std::string_view value, SpecifiedStyle& style);

}  // namespace quirewell::style
