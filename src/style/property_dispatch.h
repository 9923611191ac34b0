#pragma once

// The property-name dispatcher: the one place where a declaration's property name meets its value parser.
//
// dispatch_property folds the name to ASCII lower case, treats custom properties ("--" names) itself, finds every
// other name in a fixed table of the 318 known names (compared by length, then bytes; nothing is built at run
// time) and runs that property's handler, which stores into the record. A rejected declaration leaves the record
// exactly as it was.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quirewell::style {

struct SpecifiedStyle;

// One identifier per known property name, in name order.
enum class PropertyId : std::uint16_t {
    WebkitBoxDecorationBreak, WebkitBoxOrdinalGroup, WebkitHyphenateCharacter, WebkitHyphens, WebkitLineClamp,
    WebkitMask, WebkitMaskClip, WebkitMaskComposite, WebkitMaskImage, WebkitMaskOrigin, WebkitMaskPosition,
    WebkitMaskRepeat, WebkitMaskSize, AlignContent, AlignItems, AlignSelf, All, AspectRatio, BackdropFilter,
    Background, BackgroundAttachment, BackgroundBlendMode, BackgroundClip, BackgroundColor, BackgroundImage,
    BackgroundOrigin, BackgroundPosition, BackgroundPositionX, BackgroundPositionY, BackgroundRepeat,
    BackgroundSize, BlockSize, Border, BorderBlock, BorderBlockColor, BorderBlockEnd, BorderBlockEndColor,
    BorderBlockEndStyle, BorderBlockEndWidth, BorderBlockStart, BorderBlockStartColor, BorderBlockStartStyle,
    BorderBlockStartWidth, BorderBlockStyle, BorderBlockWidth, BorderBottom, BorderBottomColor,
    BorderBottomLeftRadius, BorderBottomRightRadius, BorderBottomStyle, BorderBottomWidth, BorderCollapse,
    BorderColor, BorderEndEndRadius, BorderEndStartRadius, BorderImage, BorderImageOutset, BorderImageRepeat,
    BorderImageSlice, BorderImageSource, BorderImageWidth, BorderInline, BorderInlineColor, BorderInlineEnd,
    BorderInlineEndColor, BorderInlineEndStyle, BorderInlineEndWidth, BorderInlineStart, BorderInlineStartColor,
    BorderInlineStartStyle, BorderInlineStartWidth, BorderInlineStyle, BorderInlineWidth, BorderLeft,
    BorderLeftColor, BorderLeftStyle, BorderLeftWidth, BorderRadius, BorderRight, BorderRightColor,
    BorderRightStyle, BorderRightWidth, BorderSpacing, BorderStartEndRadius, BorderStartStartRadius, BorderStyle,
    BorderTop, BorderTopColor, BorderTopLeftRadius, BorderTopRightRadius, BorderTopStyle, BorderTopWidth,
    BorderWidth, Bottom, BoxDecorationBreak, BoxShadow, BoxSizing, BreakAfter, BreakBefore, BreakInside,
    CaptionSide, Clear, Clip, ClipPath, Color, ColumnCount, ColumnFill, ColumnGap, ColumnRule, ColumnRuleColor,
    ColumnRuleStyle, ColumnRuleWidth, ColumnSpan, ColumnWidth, Columns, Container, ContainerName, ContainerType,
    Content, CounterIncrement, CounterReset, CounterSet, Direction, Display, EmptyCells, Filter, Flex, FlexBasis,
    FlexDirection, FlexFlow, FlexGrow, FlexShrink, FlexWrap, Float, Font, FontFamily, FontFeatureSettings,
    FontKerning, FontSize, FontSizeAdjust, FontStretch, FontStyle, FontSynthesis, FontVariant, FontVariantCaps,
    FontVariantLigatures, FontWeight, FootnoteDisplay, FootnotePolicy, Gap, Grid, GridArea, GridAutoColumns,
    GridAutoFlow, GridAutoRows, GridColumn, GridColumnEnd, GridColumnGap, GridColumnStart, GridGap, GridRow,
    GridRowEnd, GridRowGap, GridRowStart, GridTemplate, GridTemplateAreas, GridTemplateColumns, GridTemplateRows,
    Height, HyphenateCharacter, Hyphens, ImageRendering, InitialLetter, InlineSize, Inset, InsetBlock,
    InsetBlockEnd, InsetBlockStart, InsetInline, InsetInlineEnd, InsetInlineStart, Isolation, JustifyContent,
    JustifyItems, JustifySelf, Left, LetterSpacing, LineBreak, LineClamp, LineHeight, ListStyle, ListStyleImage,
    ListStylePosition, ListStyleType, Margin, MarginBlock, MarginBlockEnd, MarginBlockStart, MarginBottom,
    MarginInline, MarginInlineEnd, MarginInlineStart, MarginLeft, MarginRight, MarginTop, Mask, MaskBorder,
    MaskBorderOutset, MaskBorderRepeat, MaskBorderSlice, MaskBorderSource, MaskBorderWidth, MaskClip, MaskComposite,
    MaskImage, MaskMode, MaskOrigin, MaskPosition, MaskRepeat, MaskSize, MaxBlockSize, MaxHeight, MaxInlineSize,
    MaxWidth, MinBlockSize, MinHeight, MinInlineSize, MinWidth, MixBlendMode, ObjectFit, ObjectPosition, Opacity,
    Order, Orphans, Outline, OutlineColor, OutlineOffset, OutlineStyle, OutlineWidth, Overflow, OverflowBlock,
    OverflowClipMargin, OverflowInline, OverflowWrap, OverflowX, OverflowY, Padding, PaddingBlock, PaddingBlockEnd,
    PaddingBlockStart, PaddingBottom, PaddingInline, PaddingInlineEnd, PaddingInlineStart, PaddingLeft,
    PaddingRight, PaddingTop, Page, PageBreakAfter, PageBreakBefore, PageBreakInside, Perspective,
    PerspectiveOrigin, PlaceContent, PlaceItems, PlaceSelf, Position, Quotes, Right, Rotate, RowGap, Scale,
    ScrollbarGutter, StringSet, TabSize, TableLayout, TextAlign, TextAlignLast, TextDecoration, TextDecorationColor,
    TextDecorationLine, TextDecorationSkipInk, TextDecorationStyle, TextDecorationThickness, TextEmphasis,
    TextEmphasisColor, TextEmphasisPosition, TextEmphasisStyle, TextIndent, TextJustify, TextOrientation,
    TextOverflow, TextShadow, TextTransform, TextUnderlineOffset, TextUnderlinePosition, TextWrap, TextWrapMode,
    TextWrapStyle, Top, Transform, TransformBox, TransformOrigin, TransformStyle, Translate, UnicodeBidi,
    VerticalAlign, Visibility, WhiteSpace, WhiteSpaceCollapse, Widows, Width, WillChange, WordBreak, WordSpacing,
    WordWrap, WritingMode, ZIndex,
};
struct PropertyEntry {
    std::string_view name;
    PropertyId id;
};

// The 318 known names, ordered by length and then bytes.
std::span<const PropertyEntry> known_properties();

// The id of a lower-cased property name; nothing for an unknown one (custom properties included).
std::optional<PropertyId> find_property(std::string_view lower_name);

// Parses `value` for the property `name` into `style`. True when the declaration was stored (a value, a CSS-wide
// form, "revert-layer", a deferred text, or a custom property, which is never rejected); false for an empty or
// unknown name and for a rejected value, which leave `style` unchanged.
bool dispatch_property(std::string_view name, std::string_view value, SpecifiedStyle& style);

// The 64-bit FNV-1a hash of a page name's bytes as written, which identifies a named page.
std::uint64_t page_name_hash(std::string_view name);

}  // namespace quirewell::style
