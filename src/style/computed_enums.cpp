/*
 * Turns the enum values of a computed style into the text written to JSON. Each enum_name overload
 * holds a constant table in the order of its enum's variants and passes it to name_at, which
 * indexes it by the numeric value. Nothing ties a table to its enum at compile time, so a variant
 * added, removed or moved in an enum needs the same change here. The views point at string
 * literals, so callers may keep them for as long as the program runs.
 */
#include "style/computed_enums.h"

#include <array>

namespace quirewell::style {

namespace {

// A value past the end of the table gives "?" instead of an out-of-range read, which is what a
// variant appended to an enum but not to its table prints. A variant inserted in the middle is not
// caught this way: every later name shifts by one. N comes from the table, so one function serves
// them all.
template <std::size_t N, typename E>
std::string_view name_at(const std::array<std::string_view, N>& names, E value) {
    const auto i = static_cast<std::size_t>(value);
    return i < N ? names[i] : std::string_view("?");
}

}  // namespace

// "Block" is position 0 and "None" is position 20, so a zeroed Display prints as a visible block,
// not as a hidden box.
std::string_view enum_name(Display v) {
    static constexpr std::array<std::string_view, 22> kNames{
        "Block", "FlowRoot", "Inline", "InlineBlock", "ListItem", "InlineListItem", "Table", "InlineTable",
        "TableRowGroup", "TableHeaderGroup", "TableFooterGroup", "TableRow", "TableCell", "TableColumnGroup",
        "TableColumn", "TableCaption", "Flex", "InlineFlex", "Grid", "InlineGrid", "None", "Contents"
    };
    return name_at(kNames, v);
}

// Sticky sits at 2, between Relative and Absolute, so the two out-of-flow positions are the last
// two entries.
std::string_view enum_name(Position v) {
    static constexpr std::array<std::string_view, 5> kNames{
        "Static", "Relative", "Sticky", "Absolute", "Fixed"
    };
    return name_at(kNames, v);
}

std::string_view enum_name(Visibility v) {
    static constexpr std::array<std::string_view, 3> kNames{
        "Visible", "Hidden", "Collapse"
    };
    return name_at(kNames, v);
}

// "NoWrap" is also a name of TextWrapMode and FlexWrap, so the text identifies a value only
// together with its property.
std::string_view enum_name(WhiteSpace v) {
    static constexpr std::array<std::string_view, 7> kNames{
        "Normal", "Pre", "NoWrap", "PreWrap", "BreakSpaces", "PreLine", "PreserveSpaces"
    };
    return name_at(kNames, v);
}

// Wrap is 0 and NoWrap is 1 here, the reverse of FlexWrap, so the numbers of the two enums cannot
// be exchanged.
std::string_view enum_name(TextWrapMode v) {
    static constexpr std::array<std::string_view, 2> kNames{
        "Wrap", "NoWrap"
    };
    return name_at(kNames, v);
}

std::string_view enum_name(TextWrapStyle v) {
    static constexpr std::array<std::string_view, 5> kNames{
        "Auto", "Balance", "Stable", "Pretty", "AvoidOrphans"
    };
    return name_at(kNames, v);
}

// Left to Justify hold positions 3 to 6 both here and in TextAlignLast, but 0 to 2 differ: 0 is
// "Start" here and "Auto" there.
std::string_view enum_name(TextAlign v) {
    static constexpr std::array<std::string_view, 8> kNames{
        "Start", "End", "MatchParent", "Left", "Center", "Right", "Justify", "JustifyAll"
    };
    return name_at(kNames, v);
}

// Auto leads this table, so Start and End are one position later than in TextAlign, and there is
// no JustifyAll.
std::string_view enum_name(TextAlignLast v) {
    static constexpr std::array<std::string_view, 7> kNames{
        "Auto", "Start", "End", "Left", "Center", "Right", "Justify"
    };
    return name_at(kNames, v);
}

// The enum itself is declared in core, away from this table, so a change of its order there has to
// be carried over here by hand.
std::string_view enum_name(TextJustify v) {
    static constexpr std::array<std::string_view, 4> kNames{
        "Auto", "None", "InterWord", "InterCharacter"
    };
    return name_at(kNames, v);
}

std::string_view enum_name(TextTransform v) {
    static constexpr std::array<std::string_view, 4> kNames{
        "None", "Uppercase", "Lowercase", "Capitalize"
    };
    return name_at(kNames, v);
}

// Auto comes last here, unlike in the tables that open with it, so a zeroed value prints "None".
std::string_view enum_name(Hyphens v) {
    static constexpr std::array<std::string_view, 3> kNames{
        "None", "Manual", "Auto"
    };
    return name_at(kNames, v);
}

// "Anywhere" is position 4 here but 2 in OverflowWrap, although both tables start with "Normal"
// and "BreakWord".
std::string_view enum_name(WordBreak v) {
    static constexpr std::array<std::string_view, 5> kNames{
        "Normal", "BreakWord", "BreakAll", "KeepAll", "Anywhere"
    };
    return name_at(kNames, v);
}

std::string_view enum_name(OverflowWrap v) {
    static constexpr std::array<std::string_view, 3> kNames{
        "Normal", "BreakWord", "Anywhere"
    };
    return name_at(kNames, v);
}

// After Auto the entries run from the loosest rule to the strictest, with Anywhere added at the
// end.
std::string_view enum_name(LineBreak v) {
    static constexpr std::array<std::string_view, 5> kNames{
        "Auto", "Loose", "Normal", "Strict", "Anywhere"
    };
    return name_at(kNames, v);
}

std::string_view enum_name(Direction v) {
    static constexpr std::array<std::string_view, 2> kNames{
        "Ltr", "Rtl"
    };
    return name_at(kNames, v);
}

// Position 0 is the only horizontal mode, the one container_facts tests for when it swaps the
// axes.
std::string_view enum_name(WritingMode v) {
    static constexpr std::array<std::string_view, 5> kNames{
        "HorizontalTb", "VerticalRl", "VerticalLr", "SidewaysRl", "SidewaysLr"
    };
    return name_at(kNames, v);
}

std::string_view enum_name(TextOrientation v) {
    static constexpr std::array<std::string_view, 3> kNames{
        "Mixed", "Upright", "Sideways"
    };
    return name_at(kNames, v);
}

std::string_view enum_name(TextOverflow v) {
    static constexpr std::array<std::string_view, 2> kNames{
        "Clip", "Ellipsis"
    };
    return name_at(kNames, v);
}

// The order differs from BorderStyle as well as the case: value 1 is "double" here and "Dotted"
// there.
std::string_view enum_name(TextDecorationStyle v) {
    static constexpr std::array<std::string_view, 5> kNames{
        "solid", "double", "dotted", "dashed", "wavy"
    };
    return name_at(kNames, v);
}

// Only drawable styles have a name, so the None and Hidden values of BorderLineStyle, 8 and 9,
// would print "?" if cast to this type.
std::string_view enum_name(BorderStyle v) {
    static constexpr std::array<std::string_view, 8> kNames{
        "Solid", "Dotted", "Dashed", "Double", "Groove", "Ridge", "Inset", "Outset"
    };
    return name_at(kNames, v);
}

// The first eight entries repeat BorderStyle in the same order, so a drawable style has one number
// and one name in both; a change to either table has to keep that.
std::string_view enum_name(BorderLineStyle v) {
    static constexpr std::array<std::string_view, 10> kNames{
        "Solid", "Dotted", "Dashed", "Double", "Groove", "Ridge", "Inset", "Outset", "None", "Hidden"
    };
    return name_at(kNames, v);
}

// Collapse is position 0 although the initial value in CSS is separate, so a zeroed value does not
// stand for the CSS default.
std::string_view enum_name(BorderCollapse v) {
    static constexpr std::array<std::string_view, 2> kNames{
        "Collapse", "Separate"
    };
    return name_at(kNames, v);
}

std::string_view enum_name(CaptionSide v) {
    static constexpr std::array<std::string_view, 2> kNames{
        "Top", "Bottom"
    };
    return name_at(kNames, v);
}

std::string_view enum_name(TableLayout v) {
    static constexpr std::array<std::string_view, 2> kNames{
        "Auto", "Fixed"
    };
    return name_at(kNames, v);
}

std::string_view enum_name(EmptyCells v) {
    static constexpr std::array<std::string_view, 2> kNames{
        "Show", "Hide"
    };
    return name_at(kNames, v);
}

// These names are in the variant's spelling, "BorderBox", where ClipPathBox writes the same box as
// "border-box".
std::string_view enum_name(BoxSizing v) {
    static constexpr std::array<std::string_view, 2> kNames{
        "ContentBox", "BorderBox"
    };
    return name_at(kNames, v);
}

// There is no entry for the CSS keywords scroll and auto, so output can show only these three.
std::string_view enum_name(Overflow v) {
    static constexpr std::array<std::string_view, 3> kNames{
        "Visible", "Hidden", "Clip"
    };
    return name_at(kNames, v);
}

std::string_view enum_name(ObjectFit v) {
    static constexpr std::array<std::string_view, 5> kNames{
        "Fill", "Contain", "Cover", "None", "ScaleDown"
    };
    return name_at(kNames, v);
}

std::string_view enum_name(FlexDirection v) {
    static constexpr std::array<std::string_view, 4> kNames{
        "Row", "RowReverse", "Column", "ColumnReverse"
    };
    return name_at(kNames, v);
}

std::string_view enum_name(FlexWrap v) {
    static constexpr std::array<std::string_view, 3> kNames{
        "NoWrap", "Wrap", "WrapReverse"
    };
    return name_at(kNames, v);
}

// Differs from AlignContent only at position 3, which is "SafeCenter" here and "Stretch" there.
std::string_view enum_name(JustifyContent v) {
    static constexpr std::array<std::string_view, 7> kNames{
        "FlexStart", "FlexEnd", "Center", "SafeCenter", "SpaceBetween", "SpaceAround", "SpaceEvenly"
    };
    return name_at(kNames, v);
}

// AlignSelf holds the same names one position later, because it starts with Auto: Stretch is 3
// here and 4 there.
std::string_view enum_name(AlignItems v) {
    static constexpr std::array<std::string_view, 6> kNames{
        "FlexStart", "FlexEnd", "Center", "Stretch", "FirstBaseline", "LastBaseline"
    };
    return name_at(kNames, v);
}

std::string_view enum_name(AlignSelf v) {
    static constexpr std::array<std::string_view, 7> kNames{
        "Auto", "FlexStart", "FlexEnd", "Center", "Stretch", "FirstBaseline", "LastBaseline"
    };
    return name_at(kNames, v);
}

std::string_view enum_name(AlignContent v) {
    static constexpr std::array<std::string_view, 7> kNames{
        "FlexStart", "FlexEnd", "Center", "Stretch", "SpaceBetween", "SpaceAround", "SpaceEvenly"
    };
    return name_at(kNames, v);
}

// PlusLighter and PlusDarker follow the sixteen other modes, at positions 16 and 17.
std::string_view enum_name(BlendMode v) {
    static constexpr std::array<std::string_view, 18> kNames{
        "Normal", "Multiply", "Screen", "Overlay", "Darken", "Lighten", "ColorDodge", "ColorBurn", "HardLight",
        "SoftLight", "Difference", "Exclusion", "Hue", "Saturation", "Color", "Luminosity", "PlusLighter",
        "PlusDarker"
    };
    return name_at(kNames, v);
}

// BreakInside shares some names but not their positions: AvoidPage is 4 here and 2 there.
std::string_view enum_name(BreakValue v) {
    static constexpr std::array<std::string_view, 14> kNames{
        "Auto", "Avoid", "Always", "All", "AvoidPage", "Page", "Left", "Right", "Recto", "Verso", "AvoidColumn",
        "Column", "AvoidRegion", "Region"
    };
    return name_at(kNames, v);
}

std::string_view enum_name(BreakInside v) {
    static constexpr std::array<std::string_view, 5> kNames{
        "Auto", "Avoid", "AvoidPage", "AvoidColumn", "AvoidRegion"
    };
    return name_at(kNames, v);
}

std::string_view enum_name(ListStylePosition v) {
    static constexpr std::array<std::string_view, 2> kNames{
        "Outside", "Inside"
    };
    return name_at(kNames, v);
}

std::string_view enum_name(MaskMode v) {
    static constexpr std::array<std::string_view, 3> kNames{
        "MatchSource", "Alpha", "Luminance"
    };
    return name_at(kNames, v);
}

// DestinationOut at 2 pushes Intersect and Exclude to 3 and 4, so the positions do not follow the
// four CSS keywords alone.
std::string_view enum_name(MaskComposite v) {
    static constexpr std::array<std::string_view, 5> kNames{
        "Add", "Subtract", "DestinationOut", "Intersect", "Exclude"
    };
    return name_at(kNames, v);
}

std::string_view enum_name(ClipPathBox v) {
    static constexpr std::array<std::string_view, 5> kNames{
        "margin-box", "border-box", "half-border-box", "padding-box", "content-box"
    };
    return name_at(kNames, v);
}

std::string_view enum_name(CounterSystem v) {
    static constexpr std::array<std::string_view, 6> kNames{
        "Cyclic", "Numeric", "Alphabetic", "Symbolic", "Fixed", "ExtendsDecimal"
    };
    return name_at(kNames, v);
}

// The longest table, where a slip is hardest to see: without "Lao" at 26, LowerRoman (41) would
// print "UpperRoman", and AnonymousSymbols (54) would print an empty name, since the array fills
// missing entries with empty views. The last three kinds need further data from the style, so
// their names alone do not describe the marker.
std::string_view enum_name(ListStyleTypeKind v) {
    static constexpr std::array<std::string_view, 55> kNames{
        "Auto", "None", "Disc", "Circle", "Square", "Decimal", "DecimalLeadingZero", "ArabicIndic", "Armenian",
        "Bengali", "Cambodian", "CjkDecimal", "CjkEarthlyBranch", "CjkHeavenlyStem", "Devanagari", "EthiopicNumeric",
        "Georgian", "Gujarati", "Gurmukhi", "Hebrew", "JapaneseInformal", "JapaneseFormal", "Kannada",
        "KoreanHangulFormal", "KoreanHanjaInformal", "KoreanHanjaFormal", "Lao", "LowerArmenian", "Malayalam",
        "Mongolian", "Myanmar", "Oriya", "Persian", "SimpChineseInformal", "SimpChineseFormal", "Tamil", "Telugu",
        "Thai", "Tibetan", "TradChineseInformal", "TradChineseFormal", "LowerRoman", "UpperRoman", "LowerAlpha",
        "UpperAlpha", "LowerGreek", "Hiragana", "HiraganaIroha", "Katakana", "KatakanaIroha", "DisclosureOpen",
        "DisclosureClosed", "CustomString", "CustomCounterStyleName", "AnonymousSymbols"
    };
    return name_at(kNames, v);
}

}  // namespace quirewell::style
