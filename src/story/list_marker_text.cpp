// The marker text of a list item: the counter text of its number with the suffix its style takes.
#include <limits>

#include "story/counter_styles_internal.h"
#include "story/counters.h"

namespace quirewell::story {

using style::ListStyleKind;
using style::ListStyleType;

namespace {

// The visible suffixes end in a space that separates the marker from the item's text; the
// ideographic comma below has none.
constexpr std::string_view kFullStop = ". ";
constexpr std::string_view kIdeographicComma = "\xE3\x80\x81";  // 、

// Takes the text by value, so the counter text is extended in place and moved out, not copied.
std::string with_suffix(std::string text, std::string_view suffix) {
    text += suffix;
    return text;
}

// The style built here carries a kind and nothing else, so this suits kinds that need neither a
// string nor symbols. Custom kinds must be handled before reaching it.
std::string counter_text(ListStyleKind kind, std::int32_t number) {
    return format_counter_text(ListStyleType{kind, {}, {}}, number);
}

}  // namespace

// No value means the item has no marker at all. `ordered` matters for Auto alone; every other kind
// decides by itself.
std::optional<std::string> format_list_marker_text(const ListStyleType& type, bool ordered, std::int32_t number) {
    const ListStyleKind kind = type.kind;
    switch (kind) {
        case ListStyleKind::Auto:
            // The recursion is one level deep, because the replacement is never Auto. An ordered
            // item goes on to the default branch and its full stop, an unordered one to the bullet
            // branch and its single space.
            return format_list_marker_text(ListStyleType{ordered ? ListStyleKind::Decimal : ListStyleKind::Disc, {}, {}},
                                           ordered, number);
        case ListStyleKind::None:
            return std::nullopt;
        case ListStyleKind::Disc:
        case ListStyleKind::Circle:
        case ListStyleKind::Square:
        case ListStyleKind::DisclosureOpen:
        case ListStyleKind::DisclosureClosed:
            return with_suffix(counter_text(kind, number), " ");
        case ListStyleKind::CjkDecimal:
        case ListStyleKind::Hiragana:
        case ListStyleKind::HiraganaIroha:
        case ListStyleKind::Katakana:
        case ListStyleKind::KatakanaIroha:
            return with_suffix(counter_text(kind, number), kIdeographicComma);
        case ListStyleKind::EthiopicNumeric:
            return with_suffix(counter_text(kind, number), "/ ");
        case ListStyleKind::CjkEarthlyBranch:
        case ListStyleKind::CjkHeavenlyStem: {
            // The two cycles differ in length, so number 11 is still a branch symbol followed by
            // the ideographic comma, but is past the ten stems and gets ". " instead. Zero and
            // negative numbers get ". " in both.
            const std::int32_t last = kind == ListStyleKind::CjkEarthlyBranch ? 12 : 10;
            const bool symbol = number >= 1 && number <= last;
            return with_suffix(counter_text(kind, number), symbol ? kIdeographicComma : kFullStop);
        }
        // Unlike the Korean styles below, these keep the ideographic comma for any number, so
        // there is no range test.
        case ListStyleKind::JapaneseInformal:
        case ListStyleKind::JapaneseFormal:
        case ListStyleKind::SimpChineseInformal:
        case ListStyleKind::SimpChineseFormal:
        case ListStyleKind::TradChineseInformal:
        case ListStyleKind::TradChineseFormal:
            return with_suffix(counter_text(kind, number), kIdeographicComma);
        case ListStyleKind::KoreanHangulFormal:
        case ListStyleKind::KoreanHanjaInformal:
        case ListStyleKind::KoreanHanjaFormal: {
            // Within the style's range the Korean comma; past it the CJK decimal digits keep the ideographic one.
            const bool in_range = number >= 1 && number <= 9999;
            // So 9999 is followed by ", ", while 0 and 10000 are followed by the ideographic
            // comma.
            return with_suffix(counter_text(kind, number), in_range ? std::string_view(", ") : kIdeographicComma);
        }
        case ListStyleKind::CustomString:
            // An empty string means no marker, not an empty one. Other strings are returned as
            // they are: the number is not used and no suffix is added.
            if (type.text.empty()) return std::nullopt;
            return type.text;
        case ListStyleKind::CustomCounterStyleName:
        case ListStyleKind::AnonymousSymbols: {
            // Without symbols the two kinds part: a named style falls back to decimal with a full
            // stop, while an anonymous one leaves the item without a marker.
            if (!type.symbols) {
                if (kind == ListStyleKind::AnonymousSymbols) return std::nullopt;
                return with_suffix(counter_text(ListStyleKind::Decimal, number), kFullStop);
            }
            // No suffix is added here, unlike in the branches that go through with_suffix.
            return format_custom_counter_style(*type.symbols, number, true);
        }
        default:
            // Decimal, decimal-leading-zero, the digit scripts, the alphabets, roman, Armenian, Georgian, Hebrew.
            return with_suffix(counter_text(kind, number), kFullStop);
    }
}

}  // namespace quirewell::story
