#pragma once

// TextStyle: the resolved style of a run of text, everything measuring, line breaking, shaping and text painting
// need from an element's computed style, in one self-contained value. Built once, then only read and copied; the
// family names and unicode-range lists are shared immutable values (atomic reference counts), so copies are cheap
// and cross threads freely. The text enumerations here are the computed style's own: same values, same order.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/css_length.h"
#include "core/geometry.h"
#include "core/pt.h"
#include "core/shared_text.h"

namespace quirewell::core {

// One range of a @font-face unicode-range, inclusive.
struct UnicodeRange {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    friend bool operator==(const UnicodeRange&, const UnicodeRange&) = default;
};

// A shared immutable unicode-range list; compared by content. Absent (in an optional) means "every character".
class SharedUnicodeRanges {
public:
    SharedUnicodeRanges() = default;
    explicit SharedUnicodeRanges(std::vector<UnicodeRange> ranges)
        : ranges_(std::make_shared<const std::vector<UnicodeRange>>(std::move(ranges))) {}
    const std::vector<UnicodeRange>& ranges() const;
    friend bool operator==(const SharedUnicodeRanges& a, const SharedUnicodeRanges& b) {
        return a.ranges_ == b.ranges_ || a.ranges() == b.ranges();
    }

private:
    std::shared_ptr<const std::vector<UnicodeRange>> ranges_;
};

enum class FontStyleKind : std::uint16_t { Normal = 0, Italic = 1, Oblique = 2 };

// Normal, italic, or oblique with a signed angle in hundredths of a degree.
struct FontStyle {
    FontStyleKind kind = FontStyleKind::Normal;
    std::int16_t oblique_angle = 0;
    friend bool operator==(const FontStyle&, const FontStyle&) = default;
};

enum class TextDecorationStyle : std::uint8_t { Solid = 0, Double = 1, Dotted = 2, Dashed = 3, Wavy = 4 };
enum class TextOverflow : std::uint8_t { Clip = 0, Ellipsis = 1 };
enum class Hyphens : std::uint8_t { None = 0, Manual = 1, Auto = 2 };
enum class OverflowWrap : std::uint8_t { Normal = 0, BreakWord = 1, Anywhere = 2 };
enum class WordBreak : std::uint8_t { Normal = 0, BreakWord = 1, BreakAll = 2, KeepAll = 3, Anywhere = 4 };
enum class LineBreak : std::uint8_t { Auto = 0, Loose = 1, Normal = 2, Strict = 3, Anywhere = 4 };
enum class TextAlign : std::uint8_t {
    Start = 0,
    End = 1,
    MatchParent = 2,
    Left = 3,
    Center = 4,
    Right = 5,
    Justify = 6,
    JustifyAll = 7,
};
enum class TextJustify : std::uint8_t { Auto = 0, None = 1, InterWord = 2, InterCharacter = 3 };
enum class Direction : std::uint8_t { Ltr = 0, Rtl = 1 };
enum class WritingMode : std::uint8_t { HorizontalTb = 0, VerticalRl = 1, VerticalLr = 2, SidewaysRl = 3, SidewaysLr = 4 };
enum class TextOrientation : std::uint8_t { Mixed = 0, Upright = 1, Sideways = 2 };
enum class Visibility : std::uint8_t { Visible = 0, Hidden = 1, Collapse = 2 };
enum class UnderlinePositionVertical : std::uint8_t { Auto = 0, FromFont = 1, Under = 2 };
enum class UnderlinePositionSide : std::uint8_t { Left = 0, Right = 1, None = 2 };

// tab-size: a number of space widths or a length (Inherit and Initial only occur before computation).
struct TabSize {
    struct Number {
        float value = 8.0f;
        friend bool operator==(Number, Number) = default;
    };
    struct Length {
        CssLength value;
        friend bool operator==(const Length&, const Length&) = default;
    };
    struct Inherit {
        friend bool operator==(Inherit, Inherit) = default;
    };
    struct Initial {
        friend bool operator==(Initial, Initial) = default;
    };
    std::variant<Number, Length, Inherit, Initial> value = Number{8.0f};
    friend bool operator==(const TabSize&, const TabSize&) = default;
};

struct TextDecorationThickness {
    struct Auto {
        friend bool operator==(Auto, Auto) = default;
    };
    struct FromFont {
        friend bool operator==(FromFont, FromFont) = default;
    };
    struct Length {
        CssLength value;
        friend bool operator==(const Length&, const Length&) = default;
    };
    std::variant<Auto, FromFont, Length> value = Auto{};
    friend bool operator==(const TextDecorationThickness&, const TextDecorationThickness&) = default;
};

// A parsed colour with its alpha, components from 0 to 1.
struct CssColor {
    Color color;
    float alpha = 1.0f;
    friend bool operator==(const CssColor&, const CssColor&) = default;
};

// One text-shadow or box-shadow entry.
struct BoxShadow {
    CssLength offset_x = CssLength::absolute(Pt{});
    CssLength offset_y = CssLength::absolute(Pt{});
    CssLength blur = CssLength::absolute(Pt{});
    CssLength spread = CssLength::absolute(Pt{});
    std::optional<std::string> color_text;  // "currentcolor" or a component still holding var()
    CssColor color;
    bool inset = false;
    friend bool operator==(const BoxShadow&, const BoxShadow&) = default;
};

inline constexpr std::string_view kDefaultFontFamily = "Helvetica";

struct TextStyle {
    SharedText font_family{std::string(kDefaultFontFamily)};
    std::vector<SharedText> fallback_families;
    // One entry per family, the primary family first.
    std::vector<std::optional<SharedUnicodeRanges>> family_unicode_ranges{std::nullopt};
    Pt font_size = Pt::from_int(12);
    Pt root_font_size = Pt::from_int(12);
    Pt line_height = Pt::from_raw(14 * (std::int64_t(1) << 32) + 1717986918);  // 14.4 pt
    bool line_height_normal = true;
    std::uint16_t font_weight = 400;
    FontStyle font_style;
    bool kerning = true;
    bool standard_ligatures = true;
    bool small_caps = false;
    bool font_synthesis = true;
    bool no_synthetic_bold = false;
    bool no_synthetic_italic = false;
    Pt letter_spacing;
    Pt word_spacing;
    TabSize tab_size;
    CssLength text_indent = CssLength::absolute(Pt{});
    bool text_indent_hanging = false;
    bool text_indent_each_line = false;
    std::optional<std::uint32_t> line_clamp;
    Color color;
    float color_alpha = 1.0f;  // below 1: the text is drawn with this constant alpha over what lies beneath
    bool text_decoration_underline = false;
    bool text_decoration_overline = false;
    bool text_decoration_line_through = false;
    // The decoration lines were taken over from an enclosing element (cleared when the element sets its own).
    bool decoration_propagated = false;
    TextDecorationStyle text_decoration_style = TextDecorationStyle::Solid;
    Color text_decoration_color;
    TextDecorationThickness text_decoration_thickness;
    std::uint8_t text_decoration_skip_ink = 0;  // 0 auto, 1 none, 2 all
    std::optional<CssLength> text_underline_offset;  // absent is auto
    UnderlinePositionVertical text_underline_position_vertical = UnderlinePositionVertical::Auto;
    UnderlinePositionSide text_underline_position_side = UnderlinePositionSide::None;
    bool text_emphasis = false;
    bool text_emphasis_under = false;
    Color text_emphasis_color;
    std::vector<BoxShadow> text_shadow;
    TextOverflow text_overflow = TextOverflow::Clip;
    Hyphens hyphens = Hyphens::Manual;
    std::optional<std::string> hyphenate_character;
    OverflowWrap overflow_wrap = OverflowWrap::Normal;
    WordBreak word_break = WordBreak::Normal;
    LineBreak line_break = LineBreak::Auto;
    TextAlign text_align = TextAlign::Start;
    TextJustify text_justify = TextJustify::Auto;
    Direction direction = Direction::Ltr;
    std::uint8_t unicode_bidi = 0;  // 0 normal, 1 embed, 2 isolate, 3 bidi-override, 4 isolate-override, 5 plaintext
    WritingMode writing_mode = WritingMode::HorizontalTb;
    TextOrientation text_orientation = TextOrientation::Mixed;
    bool visible = true;
    bool from_computed_style = false;

    // The style of text with no element behind it: Helvetica 12 pt, line height 14.4 pt, weight 400, tab size 8.
    static TextStyle default_style() { return TextStyle{}; }

    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// The parts of deriving a TextStyle from a computed style that are arithmetic, for the builder:
//
// The used font size: pt_mul(pt_mul(computed size, face size factor), font-size-adjust factor), each factor a
// fixed-point number with 1.0 meaning no change.
inline Pt text_style_font_size(Pt computed_font_size, Pt face_size_factor, Pt size_adjust_factor) {
    return pt_mul(pt_mul(computed_font_size, face_size_factor), size_adjust_factor);
}

// The used line height and whether it came from the normal rule, resolved against the computed (unscaled) font
// size. As resolve_line_height, except that a Calc's rem part follows the root font size.
struct TextStyleLineHeight {
    Pt line_height;
    bool normal = false;
};
TextStyleLineHeight text_style_line_height(const LineHeight& value, Pt font_size, Pt root_font_size);

// What a text style is derived from: the fields of an element's computed style that text needs. The computed
// style fills one (borrowing nothing: names and range lists are shared, the rest copied) and text_style_from
// builds the style, so text_style_from_computed is a field-by-field hand-over.
struct TextStyleSource {
    std::vector<SharedText> font_families;  // in font-family order; may be empty
    std::vector<std::optional<SharedUnicodeRanges>> family_unicode_ranges;
    Pt font_size = Pt::from_int(12);
    Pt root_font_size = Pt::from_int(12);
    Pt face_size_factor = Pt::from_int(1);    // fixed point, 1.0 is no change
    Pt size_adjust_factor = Pt::from_int(1);  // fixed point, 1.0 is no change
    LineHeight line_height;
    Pt letter_spacing;
    Pt word_spacing;
    std::uint16_t font_weight = 400;
    FontStyle font_style;
    bool kerning = true;
    bool standard_ligatures = true;
    bool small_caps = false;
    bool font_synthesis = true;
    bool no_synthetic_bold = false;
    bool no_synthetic_italic = false;
    Color color;
    float color_alpha = 1.0f;
    Color text_decoration_color;
    Color text_emphasis_color;
    TabSize tab_size;
    CssLength text_indent = CssLength::absolute(Pt{});
    bool text_indent_hanging = false;
    bool text_indent_each_line = false;
    std::optional<CssLength> text_underline_offset;
    TextDecorationThickness text_decoration_thickness;
    bool text_decoration_underline = false;
    bool text_decoration_overline = false;
    bool text_decoration_line_through = false;
    // The decoration lines were taken over from an enclosing element (cleared when the element sets its own).
    bool decoration_propagated = false;
    TextDecorationStyle text_decoration_style = TextDecorationStyle::Solid;
    std::uint8_t text_decoration_skip_ink = 0;
    UnderlinePositionVertical text_underline_position_vertical = UnderlinePositionVertical::Auto;
    UnderlinePositionSide text_underline_position_side = UnderlinePositionSide::None;
    bool text_emphasis = false;
    bool text_emphasis_under = false;
    std::vector<BoxShadow> text_shadow;
    TextOverflow text_overflow = TextOverflow::Clip;
    Hyphens hyphens = Hyphens::Manual;
    std::optional<std::string> hyphenate_character;
    OverflowWrap overflow_wrap = OverflowWrap::Normal;
    WordBreak word_break = WordBreak::Normal;
    LineBreak line_break = LineBreak::Auto;
    TextAlign text_align = TextAlign::Start;
    TextJustify text_justify = TextJustify::Auto;
    Direction direction = Direction::Ltr;
    std::uint8_t unicode_bidi = 0;
    WritingMode writing_mode = WritingMode::HorizontalTb;
    TextOrientation text_orientation = TextOrientation::Mixed;
    Visibility visibility = Visibility::Visible;
    std::optional<std::uint32_t> line_clamp;
};

// The text style of an element: the first family is primary (Helvetica when there is none) and the others are
// fallbacks in order; the font size is scaled by both factors with pt_mul; the line height is resolved against
// the unscaled size (text_style_line_height); visible is visibility == Visible; from_computed_style is set; the
// rest is copied.
TextStyle text_style_from(const TextStyleSource& source);

}  // namespace quirewell::core
