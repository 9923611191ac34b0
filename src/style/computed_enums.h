#pragma once

// The one-byte enumerations and small tagged values of the computed style. The stored value is the position of
// the variant; the names are written into the computed-style JSON ("Block", "TableHeaderGroup", "PreWrap"). The
// text enumerations shared with TextStyle live in core/text_style.h and are used here under the same names.

#include <cstdint>
#include <string_view>

#include "core/paint_records.h"
#include "core/text_style.h"
#include "style/background_value.h"
#include "style/css_string.h"    // CaptionSide
#include "style/list_style.h"
#include "style/property_box.h"  // Display

namespace quirewell::style {

using core::BlendMode;
using core::Direction;
using core::Hyphens;
using core::LineBreak;
using core::OverflowWrap;
using core::TextAlign;
using core::TextDecorationStyle;
using core::TextJustify;
using core::TextOrientation;
using core::TextOverflow;
using core::UnderlinePositionSide;
using core::UnderlinePositionVertical;
using core::Visibility;
using core::WordBreak;
using core::WritingMode;

enum class Position : std::uint8_t { Static, Relative, Sticky, Absolute, Fixed };
enum class WhiteSpace : std::uint8_t { Normal, Pre, NoWrap, PreWrap, BreakSpaces, PreLine, PreserveSpaces };
enum class TextWrapMode : std::uint8_t { Wrap, NoWrap };
enum class TextWrapStyle : std::uint8_t { Auto, Balance, Stable, Pretty, AvoidOrphans };
enum class TextAlignLast : std::uint8_t { Auto, Start, End, Left, Center, Right, Justify };
enum class TextTransform : std::uint8_t { None, Uppercase, Lowercase, Capitalize };
enum class BorderStyle : std::uint8_t { Solid, Dotted, Dashed, Double, Groove, Ridge, Inset, Outset };
// The eight drawable styles, then None (8) and Hidden (9): one per border side.
enum class BorderLineStyle : std::uint8_t { Solid, Dotted, Dashed, Double, Groove, Ridge, Inset, Outset, None, Hidden };
enum class BorderCollapse : std::uint8_t { Collapse, Separate };
enum class TableLayout : std::uint8_t { Auto, Fixed };
enum class EmptyCells : std::uint8_t { Show, Hide };
enum class BoxSizing : std::uint8_t { ContentBox, BorderBox };
enum class Overflow : std::uint8_t { Visible, Hidden, Clip };
enum class ObjectFit : std::uint8_t { Fill, Contain, Cover, None, ScaleDown };
enum class FlexDirection : std::uint8_t { Row, RowReverse, Column, ColumnReverse };
enum class FlexWrap : std::uint8_t { NoWrap, Wrap, WrapReverse };
enum class JustifyContent : std::uint8_t { FlexStart, FlexEnd, Center, SafeCenter, SpaceBetween, SpaceAround, SpaceEvenly };
enum class AlignItems : std::uint8_t { FlexStart, FlexEnd, Center, Stretch, FirstBaseline, LastBaseline };
enum class AlignSelf : std::uint8_t { Auto, FlexStart, FlexEnd, Center, Stretch, FirstBaseline, LastBaseline };
enum class AlignContent : std::uint8_t { FlexStart, FlexEnd, Center, Stretch, SpaceBetween, SpaceAround, SpaceEvenly };
enum class BreakValue : std::uint8_t {
    Auto, Avoid, Always, All, AvoidPage, Page, Left, Right, Recto, Verso, AvoidColumn, Column, AvoidRegion, Region
};
enum class BreakInside : std::uint8_t { Auto, Avoid, AvoidPage, AvoidColumn, AvoidRegion };
enum class ClipPathBox : std::uint8_t { MarginBox, BorderBox, HalfBorderBox, PaddingBox, ContentBox };
// list-style-type of a computed style; CustomString takes its text from list_style_marker, AnonymousSymbols its
// definition from list_style_symbols.
using ListStyleTypeKind = ListStyleKind;

// Variant names as the JSON text writes them.
std::string_view enum_name(Display v);
std::string_view enum_name(Position v);
std::string_view enum_name(Visibility v);
std::string_view enum_name(WhiteSpace v);
std::string_view enum_name(TextWrapMode v);
std::string_view enum_name(TextWrapStyle v);
std::string_view enum_name(TextAlign v);
std::string_view enum_name(TextAlignLast v);
std::string_view enum_name(TextJustify v);
std::string_view enum_name(TextTransform v);
std::string_view enum_name(Hyphens v);
std::string_view enum_name(WordBreak v);
std::string_view enum_name(OverflowWrap v);
std::string_view enum_name(LineBreak v);
std::string_view enum_name(Direction v);
std::string_view enum_name(WritingMode v);
std::string_view enum_name(TextOrientation v);
std::string_view enum_name(TextOverflow v);
std::string_view enum_name(TextDecorationStyle v);  // lower-case CSS keyword
std::string_view enum_name(BorderStyle v);
std::string_view enum_name(BorderLineStyle v);
std::string_view enum_name(BorderCollapse v);
std::string_view enum_name(CaptionSide v);
std::string_view enum_name(TableLayout v);
std::string_view enum_name(EmptyCells v);
std::string_view enum_name(BoxSizing v);
std::string_view enum_name(Overflow v);
std::string_view enum_name(ObjectFit v);
std::string_view enum_name(FlexDirection v);
std::string_view enum_name(FlexWrap v);
std::string_view enum_name(JustifyContent v);
std::string_view enum_name(AlignItems v);
std::string_view enum_name(AlignSelf v);
std::string_view enum_name(AlignContent v);
std::string_view enum_name(BlendMode v);
std::string_view enum_name(BreakValue v);
std::string_view enum_name(BreakInside v);
std::string_view enum_name(ListStylePosition v);
std::string_view enum_name(MaskMode v);
std::string_view enum_name(MaskComposite v);
std::string_view enum_name(ClipPathBox v);  // the CSS keyword ("margin-box")
std::string_view enum_name(CounterSystem v);
std::string_view enum_name(ListStyleTypeKind v);

}  // namespace quirewell::style
