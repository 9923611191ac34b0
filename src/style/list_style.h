#pragma once

// List marker vocabulary: list-style-type keywords, anonymous counter styles of symbols(), counter systems, and
// the parsers of list-style-type, list-style-position, list-style-image and the list-style shorthand.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quirewell::style {

struct SpecifiedStyle;

enum class CounterSystem : std::uint8_t {
    Cyclic = 0, Numeric = 1, Alphabetic = 2, Symbolic = 3, Fixed = 4, ExtendsDecimal = 5
};

struct AnonymousListStyleSymbols {
    CounterSystem system = CounterSystem::Symbolic;
    std::vector<std::string> symbols;
    std::string prefix;
    std::string suffix = " ";
    std::string negative_prefix = "-";
    std::string negative_suffix;
    std::uint32_t pad_width = 0;
    std::string pad_symbol = "0";
    std::int32_t fixed_start = 1;
    friend bool operator==(const AnonymousListStyleSymbols&, const AnonymousListStyleSymbols&) = default;
};

enum class ListStyleKind : std::uint8_t {
    Auto, None, Disc, Circle, Square, Decimal, DecimalLeadingZero, ArabicIndic, Armenian, Bengali, Cambodian,
    CjkDecimal, CjkEarthlyBranch, CjkHeavenlyStem, Devanagari, EthiopicNumeric, Georgian, Gujarati, Gurmukhi, Hebrew,
    JapaneseInformal, JapaneseFormal, Kannada, KoreanHangulFormal, KoreanHanjaInformal, KoreanHanjaFormal, Lao,
    LowerArmenian, Malayalam, Mongolian, Myanmar, Oriya, Persian, SimpChineseInformal, SimpChineseFormal, Tamil,
    Telugu, Thai, Tibetan, TradChineseInformal, TradChineseFormal, LowerRoman, UpperRoman, LowerAlpha, UpperAlpha,
    LowerGreek, Hiragana, HiraganaIroha, Katakana, KatakanaIroha, DisclosureOpen, DisclosureClosed, CustomString,
    CustomCounterStyleName, AnonymousSymbols
};

struct ListStyleType {
    ListStyleKind kind = ListStyleKind::Disc;
    std::string text;  // CustomString: the marker text; CustomCounterStyleName: the name as written
    std::optional<AnonymousListStyleSymbols> symbols;  // AnonymousSymbols
    friend bool operator==(const ListStyleType&, const ListStyleType&) = default;
};

enum class ListStylePosition : std::uint8_t { Outside = 0, Inside = 1 };

std::optional<ListStyleType> parse_list_style_type(std::string_view value);
std::optional<AnonymousListStyleSymbols> parse_symbols_arguments(std::string_view args);
// The style argument of counter()/counters(): trimmed; empty gives nothing.
std::optional<ListStyleType> parse_counter_style_argument(std::string_view text);

// Write the list-style slots of `style`; false (and `style` unchanged) when the value is refused.
bool parse_list_style_position(std::string_view value, SpecifiedStyle& style);
bool parse_list_style_image(std::string_view value, SpecifiedStyle& style);
bool parse_list_style_shorthand(std::string_view value, SpecifiedStyle& style);

}  // namespace quirewell::style
