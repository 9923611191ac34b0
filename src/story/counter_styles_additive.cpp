/*
 * Turns counter values into text in three ways. Additive styles (Armenian, Georgian, Hebrew,
 * Japanese, Korean) subtract weights from a table, largest first, and join the matching symbols;
 * the range test and the formatter find that table through the same lookup, so they agree on its
 * upper bound. Kana styles count through a symbol sequence like spreadsheet columns, and Ethiopic
 * numbers are built from groups of two decimal digits. Tables are built on first use and then
 * kept, and the formatters only read them.
 */
#include "story/counter_styles_internal.h"

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "core/utf8.h"

namespace quirewell::story {

using style::ListStyleKind;

namespace {

struct AdditiveEntry {
    std::uint32_t weight;
    // Points into the `storage` of the table that holds this entry, so it is valid only as long as
    // that storage.
    std::string_view symbol;
};

// A table built once: largest weight first, with the style's upper bound.
struct AdditiveTable {
    // The weights must descend, because the formatter walks the entries once and never goes back.
    // Moving a table keeps the views valid, since the vector hands over its buffer; a copy's views
    // would still point into the source table.
    std::vector<AdditiveEntry> entries;
    std::vector<std::string> storage;  // owns the symbols the entries view
    std::uint32_t max = 0;
};

// Tables whose symbols are 36 consecutive code points, one per weight 1..9, 10..90, 100..900, 1000..9000 in
// ascending order (the Armenian alphabets).
AdditiveTable consecutive_table(std::uint32_t first) {
    AdditiveTable t;
    // The largest sum of the weights: 9000 + 900 + 90 + 9.
    t.max = 9999;
    t.storage.reserve(36);
    // Runs from the last code point down, so that the symbols are stored with the largest weight
    // first.
    for (int i = 35; i >= 0; --i) {
        std::string s;
        core::append_utf8(s, first + std::uint32_t(i));
        t.storage.push_back(std::move(s));
    }
    std::uint32_t weights[36];
    for (int i = 0; i < 36; ++i) {
        // The remainder picks the digit and the quotient the power of ten: i = 20 gives digit 3
        // and two zeros, so the code point `first` + 20 weighs 300.
        std::uint32_t w = std::uint32_t(i % 9 + 1);
        for (int p = 0; p < i / 9; ++p) w *= 10;
        weights[i] = w;
    }
    // The weights ascend while the symbols descend, hence 35 - i: the first entry pairs 9000 with
    // `first` + 35. Views are taken only once `storage` is full, because a reallocation would move
    // short strings and leave the views dangling.
    for (int i = 0; i < 36; ++i) t.entries.push_back({weights[35 - i], t.storage[std::size_t(i)]});
    return t;
}

// Tables listed as (weight, code points) from the largest weight down.
struct ListedEntry {
    std::uint32_t weight;
    std::array<std::uint32_t, 2> code_points;  // second 0 when the symbol is one code point
};

// Keeps the order of the list, so the list itself must run from the largest weight down, and `max`
// must be a value its weights can add up to.
AdditiveTable listed_table(std::span<const ListedEntry> listed, std::uint32_t max) {
    AdditiveTable t;
    t.max = max;
    t.storage.reserve(listed.size());
    for (const ListedEntry& e : listed) {
        std::string s;
        // The zero is filler; appending it would put a NUL character into the symbol.
        for (std::uint32_t cp : e.code_points)
            if (cp != 0) core::append_utf8(s, cp);
        t.storage.push_back(std::move(s));
    }
    for (std::size_t i = 0; i < listed.size(); ++i) t.entries.push_back({listed[i].weight, t.storage[i]});
    return t;
}

// The Japanese and Korean tables: for each place from thousands to units and each digit 9..1, the digit and the
// place's marker; `omit_one` leaves the digit one out before a marker (十, 百 and 千 alone).
AdditiveTable place_table(const std::array<std::uint32_t, 9>& digits, const std::array<std::uint32_t, 3>& markers,
                          bool omit_one) {
    AdditiveTable t;
    t.max = 9999;
    t.storage.reserve(36);
    std::vector<std::uint32_t> weights;
    // Places and digits both count down, which yields the descending weights 9000 to 1000, 900 to
    // 100, 90 to 10 and 9 to 1.
    for (int place = 3; place >= 0; --place) {
        std::uint32_t unit = 1;
        for (int p = 0; p < place; ++p) unit *= 10;
        for (int d = 9; d >= 1; --d) {
            std::string s;
            // The units have no marker, so their digit one is written even with `omit_one`;
            // otherwise weight 1 would have an empty symbol.
            if (!(omit_one && d == 1 && place > 0)) core::append_utf8(s, digits[std::size_t(d - 1)]);
            // The markers are ordered ten, hundred, thousand, so place 1 uses index 0.
            if (place > 0) core::append_utf8(s, markers[std::size_t(place - 1)]);
            t.storage.push_back(std::move(s));
            weights.push_back(unit * std::uint32_t(d));
        }
    }
    for (std::size_t i = 0; i < weights.size(); ++i) t.entries.push_back({weights[i], t.storage[i]});
    return t;
}

// Listed one by one because the code points do not follow the weights throughout: 8, 60 and 400,
// for example, lie outside the run of their neighbours.
constexpr ListedEntry kGeorgian[] = {
    {10000, {0x10F5, 0}}, {9000, {0x10F0, 0}}, {8000, {0x10EF, 0}}, {7000, {0x10F4, 0}}, {6000, {0x10EE, 0}},
    {5000, {0x10ED, 0}},  {4000, {0x10EC, 0}}, {3000, {0x10EB, 0}}, {2000, {0x10EA, 0}}, {1000, {0x10E9, 0}},
    {900, {0x10E8, 0}},   {800, {0x10E7, 0}},  {700, {0x10E6, 0}},  {600, {0x10E5, 0}},  {500, {0x10E4, 0}},
    {400, {0x10F3, 0}},   {300, {0x10E2, 0}},  {200, {0x10E1, 0}},  {100, {0x10E0, 0}},  {90, {0x10DF, 0}},
    {80, {0x10DE, 0}},    {70, {0x10DD, 0}},   {60, {0x10F2, 0}},   {50, {0x10DC, 0}},   {40, {0x10DB, 0}},
    {30, {0x10DA, 0}},    {20, {0x10D9, 0}},   {10, {0x10D8, 0}},   {9, {0x10D7, 0}},    {8, {0x10F1, 0}},
    {7, {0x10D6, 0}},     {6, {0x10D5, 0}},    {5, {0x10D4, 0}},    {4, {0x10D3, 0}},    {3, {0x10D2, 0}},
    {2, {0x10D1, 0}},     {1, {0x10D0, 0}},
};

// Marks the thousands, which reuse the letters of the units: 0x05D0 alone is 1, and with this sign
// it is 1000.
constexpr std::uint32_t kGeresh = 0x05F3;
// The entries for 15 to 19 must stay ahead of 10. They are then taken whole, so 15 becomes 0x05D8
// 0x05D5 and not the letters for 10 and 5. Hundreds above 400 are sums: 900 is written as 400, 300
// and 200.
constexpr ListedEntry kHebrew[] = {
    {10000, {0x05D9, kGeresh}}, {9000, {0x05D8, kGeresh}}, {8000, {0x05D7, kGeresh}}, {7000, {0x05D6, kGeresh}},
    {6000, {0x05D5, kGeresh}},  {5000, {0x05D4, kGeresh}}, {4000, {0x05D3, kGeresh}}, {3000, {0x05D2, kGeresh}},
    {2000, {0x05D1, kGeresh}},  {1000, {0x05D0, kGeresh}}, {400, {0x05EA, 0}},         {300, {0x05E9, 0}},
    {200, {0x05E8, 0}},         {100, {0x05E7, 0}},        {90, {0x05E6, 0}},          {80, {0x05E4, 0}},
    {70, {0x05E2, 0}},          {60, {0x05E1, 0}},         {50, {0x05E0, 0}},          {40, {0x05DE, 0}},
    {30, {0x05DC, 0}},          {20, {0x05DB, 0}},         {19, {0x05D9, 0x05D8}},     {18, {0x05D9, 0x05D7}},
    {17, {0x05D9, 0x05D6}},     {16, {0x05D8, 0x05D6}},    {15, {0x05D8, 0x05D5}},     {10, {0x05D9, 0}},
    {9, {0x05D8, 0}},           {8, {0x05D7, 0}},          {7, {0x05D6, 0}},           {6, {0x05D5, 0}},
    {5, {0x05D4, 0}},           {4, {0x05D3, 0}},          {3, {0x05D2, 0}},           {2, {0x05D1, 0}},
    {1, {0x05D0, 0}},
};

// Digits one to nine of each place table.
constexpr std::array<std::uint32_t, 9> kJapaneseDigits = {0x4E00, 0x4E8C, 0x4E09, 0x56DB, 0x4E94,
                                                          0x516D, 0x4E03, 0x516B, 0x4E5D};
// Differs from the everyday digits at one, two, three and five.
constexpr std::array<std::uint32_t, 9> kJapaneseFormalDigits = {0x58F1, 0x5F10, 0x53C2, 0x56DB, 0x4F0D,
                                                                0x516D, 0x4E03, 0x516B, 0x4E5D};
constexpr std::array<std::uint32_t, 9> kHangulDigits = {0xC77C, 0xC774, 0xC0BC, 0xC0AC, 0xC624,
                                                        0xC721, 0xCE60, 0xD314, 0xAD6C};
// Differs from the everyday Japanese digits at one, two and three only.
constexpr std::array<std::uint32_t, 9> kHanjaFormalDigits = {0x58F9, 0x8CB3, 0x53C3, 0x56DB, 0x4E94,
                                                             0x516D, 0x4E03, 0x516B, 0x4E5D};

// Each table is a function-local static: the first request for its style builds it, the language
// makes that safe across threads, and the returned pointer stays good until static objects are
// destroyed. Null means that the style is not additive.
const AdditiveTable* table_of(ListStyleKind kind) {
    switch (kind) {
        case ListStyleKind::Armenian: {
            static const AdditiveTable t = consecutive_table(0x0531);
            return &t;
        }
        case ListStyleKind::LowerArmenian: {
            static const AdditiveTable t = consecutive_table(0x0561);
            return &t;
        }
        case ListStyleKind::Georgian: {
            // The bound is the sum of the largest entries: 10000 + 9000 + 900 + 90 + 9.
            static const AdditiveTable t = listed_table(kGeorgian, 19999);
            return &t;
        }
        case ListStyleKind::Hebrew: {
            // The bound is 10000 + 999, with 999 written as 400, 300, 200, 90 and 9.
            static const AdditiveTable t = listed_table(kHebrew, 10999);
            return &t;
        }
        case ListStyleKind::JapaneseInformal:
        case ListStyleKind::KoreanHanjaInformal: {
            // Both informal styles share this table, the one place table that drops the digit one
            // before a marker: 1234 reads 千二百三十四.
            static const AdditiveTable t = place_table(kJapaneseDigits, {0x5341, 0x767E, 0x5343}, true);
            return &t;
        }
        case ListStyleKind::JapaneseFormal: {
            // The formal tables keep the digit one, so 10 takes two characters, the digit and the
            // marker.
            static const AdditiveTable t = place_table(kJapaneseFormalDigits, {0x62FE, 0x767E, 0x9621}, false);
            return &t;
        }
        case ListStyleKind::KoreanHangulFormal: {
            static const AdditiveTable t = place_table(kHangulDigits, {0xC2ED, 0xBC31, 0xCC9C}, false);
            return &t;
        }
        case ListStyleKind::KoreanHanjaFormal: {
            static const AdditiveTable t = place_table(kHanjaFormalDigits, {0x62FE, 0x767E, 0x4EDF}, false);
            return &t;
        }
        default:
            return nullptr;
    }
}

}  // namespace

// False for a style without a table as well as for a value outside 1 to the table's bound.
bool additive_in_range(ListStyleKind kind, std::uint32_t value) {
    const AdditiveTable* table = table_of(kind);
    return table != nullptr && value >= 1 && value <= table->max;
}

// Returns nothing only when the style is not additive; a value outside the range still gives text,
// in plain decimal digits.
std::optional<std::string> format_counter_additive(ListStyleKind kind, std::uint32_t value) {
    const AdditiveTable* table = table_of(kind);
    if (table == nullptr) return std::nullopt;
    // Zero is written as "1", not "0".
    if (value == 0 || value > table->max) return std::to_string(value == 0 ? 1u : value);
    std::string out;
    std::uint32_t remaining = value;
    // One pass with each entry used at most once is enough, since no weight is needed twice.
    // Georgian 1984 takes 1000, 900, 80 and 4, which leaves 0, and every later entry is then
    // skipped.
    for (const AdditiveEntry& e : table->entries) {
        if (e.weight > remaining) continue;
        out += e.symbol;
        remaining -= e.weight;
    }
    if (out.empty()) return std::to_string(value);
    return out;
}

// Returns nothing for a style that is not one of the four kana sequences. There is no upper limit:
// past the last symbol the text grows to two characters and more.
std::optional<std::string> format_counter_kana(ListStyleKind kind, std::uint32_t value) {
    static constexpr std::string_view kHiragana[] = {
        "あ", "い", "う", "え", "お", "か", "き", "く", "け", "こ", "さ", "し", "す", "せ", "そ", "た",
        "ち", "つ", "て", "と", "な", "に", "ぬ", "ね", "の", "は", "ひ", "ふ", "へ", "ほ", "ま", "み",
        "む", "め", "も", "や", "ゆ", "よ", "ら", "り", "る", "れ", "ろ", "わ", "ゐ", "ゑ", "を", "ん"};
    static constexpr std::string_view kKatakana[] = {
        "ア", "イ", "ウ", "エ", "オ", "カ", "キ", "ク", "ケ", "コ", "サ", "シ", "ス", "セ", "ソ", "タ",
        "チ", "ツ", "テ", "ト", "ナ", "ニ", "ヌ", "ネ", "ノ", "ハ", "ヒ", "フ", "ヘ", "ホ", "マ", "ミ",
        "ム", "メ", "モ", "ヤ", "ユ", "ヨ", "ラ", "リ", "ル", "レ", "ロ", "ワ", "ヰ", "ヱ", "ヲ", "ン"};
    static constexpr std::string_view kHiraganaIroha[] = {
        "い", "ろ", "は", "に", "ほ", "へ", "と", "ち", "り", "ぬ", "る", "を", "わ", "か", "よ", "た",
        "れ", "そ", "つ", "ね", "な", "ら", "む", "う", "ゐ", "の", "お", "く", "や", "ま", "け", "ふ",
        "こ", "え", "て", "あ", "さ", "き", "ゆ", "め", "み", "し", "ゑ", "ひ", "も", "せ", "す"};
    static constexpr std::string_view kKatakanaIroha[] = {
        "イ", "ロ", "ハ", "ニ", "ホ", "ヘ", "ト", "チ", "リ", "ヌ", "ル", "ヲ", "ワ", "カ", "ヨ", "タ",
        "レ", "ソ", "ツ", "ネ", "ナ", "ラ", "ム", "ウ", "ヰ", "ノ", "オ", "ク", "ヤ", "マ", "ケ", "フ",
        "コ", "エ", "テ", "ア", "サ", "キ", "ユ", "メ", "ミ", "シ", "ヱ", "ヒ", "モ", "セ", "ス"};
    std::span<const std::string_view> symbols;
    switch (kind) {
        case ListStyleKind::Hiragana: symbols = kHiragana; break;
        case ListStyleKind::Katakana: symbols = kKatakana; break;
        case ListStyleKind::HiraganaIroha: symbols = kHiraganaIroha; break;
        case ListStyleKind::KatakanaIroha: symbols = kKatakanaIroha; break;
        default: return std::nullopt;
    }
    // Bijective base n: at most six symbols for a 32-bit value over 47 or 48 of them.
    const std::uint32_t n = std::uint32_t(symbols.size());
    std::array<std::uint32_t, 8> produced{};
    std::size_t count = 0;
    // Subtracting 1 before the remainder and the division leaves no digit for zero. With 48
    // symbols, 48 gives the last symbol alone, while 49 gives index 0 twice, ああ. Zero is treated
    // as 1. Digits come out last first, so the loop below reads them backwards.
    for (std::uint32_t v = value < 1 ? 1 : value; v > 0; v = (v - 1) / n) produced[count++] = (v - 1) % n;
    std::string out;
    while (count > 0) out += symbols[produced[--count]];
    return out;
}

std::string format_counter_ethiopic(std::uint32_t value) {
    // Zero shares the sign for one. The value 1 needs this early return because the rule for a
    // leading group of 1 below would leave it without any text.
    if (value <= 1) return "\xE1\x8D\xA9";  // ፩
    // Groups of two decimal digits, least significant first (at most five for 32 bits).
    std::array<std::uint32_t, 6> groups{};
    std::size_t count = 0;
    for (std::uint32_t v = value; v > 0; v /= 100) groups[count++] = v % 100;
    std::string out;
    // Goes from the most significant group down. For 32015 the groups are 3, 20 and 15, which
    // gives 0x136B 0x137C, then 0x1373 0x137B, then 0x1372 0x136D.
    for (std::size_t i = count; i-- > 0;) {
        const std::uint32_t g = groups[i];
        const bool odd = i % 2 == 1;
        const bool most_significant = i == count - 1;
        // A 1 is left out where the sign after it says enough: 100 is 0x137B alone and 10000 is
        // 0x137C alone. In the units group of a larger number it is written, so 101 ends in
        // 0x1369.
        const bool write_digits = !(g == 0 || (g == 1 && most_significant) || (g == 1 && odd));
        if (write_digits) {
            // Tens and units have their own runs of nine signs, starting at 0x1372 and 0x1369; a
            // zero digit writes nothing.
            if (g >= 10) core::append_utf8(out, 0x1372 + g / 10 - 1);
            if (g % 10 != 0) core::append_utf8(out, 0x1369 + g % 10 - 1);
        }
        // An odd group that is 0 loses its hundred sign, but an even group above the units keeps
        // 0x137C even when it is 0. Without that, 100000000, written as 0x137C twice, would look
        // like 10000.
        if (odd && g != 0) core::append_utf8(out, 0x137B);
        else if (!odd && i != 0) core::append_utf8(out, 0x137C);
    }
    return out;
}

}  // namespace quirewell::story
