/*
 * Keeps each CSS counter as a stack of nested instances, and turns counter values into text. On
 * the storing side, apply_counter_properties pushes an element's resets, then lets increments and
 * sets act on the innermost instance, and returns the names that remove must later pop, so the two
 * calls have to be paired. The formatting side is stateless and enters through
 * format_counter_text, which narrows the choice step by step: styles open to any value, then digit
 * scripts, then named algorithms, and last the additive and kana tables. Styles made of symbols
 * branch off to format_custom_counter_style.
 */
#include "story/counters.h"

#include <array>
#include <cstdlib>

#include "core/utf8.h"
#include "story/counter_styles_internal.h"
#include "story/limits.h"
#include "style/computed_style.h"

namespace quirewell::story {

using style::ListStyleKind;

// Calling back() without a check relies on no stored stack being empty: the writing methods leave
// at least one instance, and remove erases an entry it has drained. Using find keeps a mere query
// from creating the counter.
std::int32_t CssCounters::value(std::string_view name) const {
    const auto it = map_.find(std::string(name));
    return it == map_.end() ? 0 : it->second.back();
}

// For a missing counter the braces build a list with the one element 0, not an empty list.
std::vector<std::int32_t> CssCounters::stack(std::string_view name) const {
    const auto it = map_.find(std::string(name));
    if (it == map_.end()) return {0};
    return it->second;
}

// An outer instance of the same name stays underneath, hidden from value() until remove pops this
// one.
void CssCounters::reset(std::string_view name, std::int32_t value) { map_[std::string(name)].push_back(value); }

void CssCounters::increment(std::string_view name, std::int32_t by) {
    std::vector<std::int32_t>& instances = map_[std::string(name)];
    // operator[] has just created an empty stack if the name was new; filling it here keeps back()
    // valid below.
    if (instances.empty()) instances.push_back(0);
    // Two's-complement wrap-around, computed without signed overflow.
    instances.back() = std::int32_t(std::uint32_t(instances.back()) + std::uint32_t(by));
}

// Unlike reset, this opens no new nesting level: where the counter exists, it changes the instance
// of the enclosing element, and the change outlasts the current one.
void CssCounters::set(std::string_view name, std::int32_t value) {
    std::vector<std::int32_t>& instances = map_[std::string(name)];
    if (instances.empty()) instances.push_back(value);
    else instances.back() = value;
}

void CssCounters::remove(const std::vector<std::string>& names) {
    // Walks backwards to undo the pushes in reverse. A name listed twice was pushed twice and is
    // popped twice.
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        const auto found = map_.find(*it);
        if (found == map_.end()) continue;
        found->second.pop_back();
        // An empty stack left in the map would break back() in value() and make contains() report
        // a counter that is gone.
        if (found->second.empty()) map_.erase(found);
    }
}

// The order matters: increments and sets must see the instance a reset of the same name has just
// pushed. Reset to 3 with an increment of 2 gives 5, and a set then overrides both. Counters first
// created by an increment or a set are not in the returned names, so the matching remove leaves
// them in place.
std::vector<std::string> apply_counter_properties(CssCounters& counters, const std::vector<style::CounterEntry>& resets,
                                                  const style::ComputedStyle& style) {
    std::vector<std::string> names;
    names.reserve(resets.size());
    for (const style::CounterEntry& e : resets) {
        counters.reset(e.name, e.value);
        names.push_back(e.name);
    }
    for (const style::CounterEntry& e : style.rare().counter_increments) counters.increment(e.name, e.value);
    for (const style::CounterEntry& e : style.rare().counter_sets) counters.set(e.name, e.value);
    return names;
}

namespace {

// Negates in unsigned arithmetic because the smallest value, -2147483648, has no positive
// counterpart in 32 signed bits; here it gives 2147483648.
std::uint32_t magnitude(std::int32_t value) {
    return value < 0 ? std::uint32_t(0) - std::uint32_t(value) : std::uint32_t(value);
}

std::string plain_decimal(std::int32_t value) {
    std::string out = value < 0 ? "-" : "";
    return out + std::to_string(magnitude(value));
}

// The base-10 digits of `n`, each replaced by its symbol (the value 0 gives the zero symbol).
template <typename Symbol>
std::string positional_digits(std::uint32_t n, Symbol&& symbol) {
    // The callback runs once per digit, most significant first, and appends to the output itself:
    // 205 calls it with 2, 0 and 5.
    const std::string digits = std::to_string(n);
    std::string out;
    for (char d : digits) symbol(out, unsigned(d - '0'));
    return out;
}

// Scripts whose ten digits are consecutive code points: the code point of their zero.
std::uint32_t digit_zero(ListStyleKind kind) {
    // The result 0 doubles as "not such a script", which format_counter_text uses as its test.
    switch (kind) {
        case ListStyleKind::ArabicIndic: return 0x0660;
        case ListStyleKind::Bengali: return 0x09E6;
        case ListStyleKind::Cambodian: return 0x17E0;
        case ListStyleKind::Devanagari: return 0x0966;
        case ListStyleKind::Gujarati: return 0x0AE6;
        case ListStyleKind::Gurmukhi: return 0x0A66;
        case ListStyleKind::Kannada: return 0x0CE6;
        case ListStyleKind::Lao: return 0x0ED0;
        case ListStyleKind::Malayalam: return 0x0D66;
        case ListStyleKind::Mongolian: return 0x1810;
        case ListStyleKind::Myanmar: return 0x1040;
        case ListStyleKind::Oriya: return 0x0B66;
        case ListStyleKind::Persian: return 0x06F0;
        case ListStyleKind::Tamil: return 0x0BE6;
        case ListStyleKind::Telugu: return 0x0C66;
        case ListStyleKind::Thai: return 0x0E50;
        case ListStyleKind::Tibetan: return 0x0F20;
        default: return 0;
    }
}

// Indexed by digit. Its zero is U+3007, while the tables in chinese_positional use U+96F6, so they
// are not interchangeable.
constexpr std::array<std::uint32_t, 10> kCjkDecimal = {0x3007, 0x4E00, 0x4E8C, 0x4E09, 0x56DB,
                                                       0x4E94, 0x516D, 0x4E03, 0x516B, 0x4E5D};

std::string cjk_decimal(std::uint32_t n) {
    return positional_digits(n, [](std::string& out, unsigned d) { core::append_utf8(out, kCjkDecimal[d]); });
}

// Bijective base-n over `symbols` (1 is the first symbol, n + 1 two first symbols).
template <std::size_t N>
std::string alphabetic(std::uint32_t v, const std::array<std::uint32_t, N>& symbols) {
    std::vector<std::uint32_t> produced;
    // Without this, 0 would skip the loop and give empty text; it gives the first symbol instead.
    if (v < 1) v = 1;
    while (v > 0) {
        // Subtracting 1 before both the remainder and the division is what leaves out a zero
        // digit. With 26 letters, 28 gives index 27 % 26 = 1 (b), then v = 27 / 26 = 1 gives index
        // 0 (a); read in reverse that is "ab".
        produced.push_back(symbols[(v - 1) % N]);
        v = (v - 1) / N;
    }
    std::string out;
    for (auto it = produced.rbegin(); it != produced.rend(); ++it) core::append_utf8(out, *it);
    return out;
}

// Fits only alphabets without gaps in their code points.
template <std::size_t N>
constexpr std::array<std::uint32_t, N> consecutive(std::uint32_t first) {
    std::array<std::uint32_t, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = first + std::uint32_t(i);
    return out;
}

std::string roman(std::int32_t value, bool upper) {
    // Weights must stay in descending order, with the subtractive pairs as entries of their own,
    // for the greedy loop to work: 1994 takes m, cm, xc and iv, giving "mcmxciv".
    static constexpr std::pair<int, const char*> kTable[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"},
                                                             {100, "c"},  {90, "xc"},  {50, "l"},  {40, "xl"},
                                                             {10, "x"},   {9, "ix"},   {5, "v"},   {4, "iv"},
                                                             {1, "i"}};
    // Roman numerals reach 3999; larger values are written in decimal, as CSS Counter Styles ranges them.
    if (value > 3999) return plain_decimal(value);
    int v = value < 1 ? 1 : int(value);
    std::string out;
    for (const auto& [weight, letters] : kTable) {
        while (v >= weight) {
            out += letters;
            v -= weight;
        }
    }
    // The shift works because the table holds nothing but lowercase ASCII letters.
    if (upper)
        for (char& c : out) c = char(c - 'a' + 'A');
    return out;
}

// Chinese positional numbers 1..9999: digits with place markers, one zero for a run of inner zeros.
std::string chinese_positional(std::uint32_t n, ListStyleKind kind) {
    static constexpr std::array<std::uint32_t, 10> kInformal = {0x96F6, 0x4E00, 0x4E8C, 0x4E09, 0x56DB,
                                                                0x4E94, 0x516D, 0x4E03, 0x516B, 0x4E5D};
    static constexpr std::array<std::uint32_t, 10> kSimpFormal = {0x96F6, 0x58F9, 0x8D30, 0x53C1, 0x8086,
                                                                  0x4F0D, 0x9646, 0x67D2, 0x634C, 0x7396};
    static constexpr std::array<std::uint32_t, 10> kTradFormal = {0x96F6, 0x58F9, 0x8CB3, 0x53C3, 0x8086,
                                                                  0x4F0D, 0x9678, 0x67D2, 0x634C, 0x7396};
    const bool informal = kind == ListStyleKind::SimpChineseInformal || kind == ListStyleKind::TradChineseInformal;
    const std::array<std::uint32_t, 10>& digits =
        informal ? kInformal : (kind == ListStyleKind::SimpChineseFormal ? kSimpFormal : kTradFormal);
    // Indexed by power of ten; the 0 for units means that no marker is written.
    const std::uint32_t markers[4] = {0, informal ? 0x5341u : 0x62FEu, informal ? 0x767Eu : 0x4F70u,
                                      informal ? 0x5343u : 0x4EDFu};
    // Holds four places only, so a larger number would lose its upper digits; the caller keeps n
    // at 9999 or below.
    const unsigned place[4] = {n / 1000 % 10, n / 100 % 10, n / 10 % 10, n % 10};
    std::string out;
    bool started = false;
    bool pending_zero = false;
    for (int i = 0; i < 4; ++i) {
        const unsigned d = place[i];
        const int power = 3 - i;
        if (d == 0) {
            // Only remembers the zero, which is written once a later non-zero digit follows. So
            // 1005 gets a single zero between the thousand and the 5, 1500 gets none, and leading
            // zeros are dropped because nothing has started yet.
            if (started) pending_zero = true;
            continue;
        }
        if (pending_zero) core::append_utf8(out, digits[0]);
        pending_zero = false;
        // Informal styles drop the leading one from 10 to 19: 12 is written as ten, two. 112 keeps
        // it (hundred, one, ten, two), and so do the formal styles even for 12.
        const bool bare_ten = informal && power == 1 && d == 1 && n <= 19;
        if (!bare_ten) core::append_utf8(out, digits[d]);
        if (markers[power] != 0) core::append_utf8(out, markers[power]);
        started = true;
    }
    return out;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so lengths and pad widths are
// measured in code points instead of bytes.
std::size_t scalar_count(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// The decimal style a counter style falls back to when its own representation would be too long: the plain
// decimal text, and with the affixes the decimal marker's full stop and space.
std::string decimal_fallback(std::int32_t value, bool with_affixes) {
    // Uses none of the style's own prefix, suffix, padding or negative signs.
    std::string out = plain_decimal(value);
    if (with_affixes) out += ". ";
    return out;
}

}  // namespace

std::string format_custom_counter_style(const style::AnonymousListStyleSymbols& d, std::int32_t value,
                                        bool with_affixes) {
    using style::CounterSystem;
    // The systems below work on the magnitude; the sign is put back near the end.
    const std::uint32_t n = magnitude(value);
    const std::size_t g = d.symbols.size();
    const std::string decimal = std::to_string(n);
    std::string text;
    // Also protects the remainders below from dividing by zero. The decimal text chosen here still
    // goes through padding, signs and affixes.
    if (g == 0 && d.system != CounterSystem::ExtendsDecimal) {
        text = decimal;
    } else {
        switch (d.system) {
            case CounterSystem::Cyclic:
                // 1 takes the first symbol, so with three symbols 4 is back at the first (3 % 3 =
                // 0). 0 shares the first symbol.
                text = d.symbols[(n == 0 ? 0 : n - 1) % g];
                break;
            case CounterSystem::Numeric:
                // With one symbol the loop below would divide by 1 and not end.
                if (g < 2) {
                    text = decimal;
                } else if (n == 0) {
                    text = d.symbols[0];
                } else {
                    std::vector<std::size_t> digits;
                    // Remainders come out lowest digit first, hence the reverse walk: with two
                    // symbols, 6 yields 0, 1, 1 and is written as symbols 1, 1, 0.
                    for (std::uint32_t v = n; v > 0; v /= std::uint32_t(g)) digits.push_back(v % g);
                    for (auto it = digits.rbegin(); it != digits.rend(); ++it) text += d.symbols[*it];
                }
                break;
            case CounterSystem::Alphabetic:
                // This system has no form for 0, and a single symbol would need n copies of
                // itself.
                if (g < 2 || n == 0) {
                    text = decimal;
                } else {
                    std::vector<std::size_t> digits;
                    for (std::uint32_t v = n; v > 0; v = (v - 1) / std::uint32_t(g)) digits.push_back((v - 1) % g);
                    for (auto it = digits.rbegin(); it != digits.rend(); ++it) text += d.symbols[*it];
                }
                break;
            case CounterSystem::Symbolic: {
                // Each full pass through the symbols adds one more copy: with two symbols, 5 gives
                // m = 4, repeat = 3 and symbol 0, so the first symbol is written three times.
                const std::uint32_t m = n == 0 ? 0 : n - 1;
                const std::uint64_t repeat = m / std::uint32_t(g) + 1;
                const std::string& symbol = d.symbols[m % g];
                // Measured before it is built: a large value would ask for billions of copies.
                if (repeat * scalar_count(symbol) > kMaxCounterRepresentation) return decimal_fallback(value, with_affixes);
                for (std::uint64_t i = 0; i < repeat; ++i) text += symbol;
                break;
            }
            case CounterSystem::Fixed: {
                // Widened to 64 bits so that a value below the start turns negative instead of
                // wrapping. With a start of 5, 7 picks symbol 2.
                const std::int64_t k = std::int64_t(n) - d.fixed_start;
                text = (k >= 0 && std::uint64_t(k) < g) ? d.symbols[std::size_t(k)] : decimal;
                break;
            }
            case CounterSystem::ExtendsDecimal:
                text = decimal;
                break;
        }
    }
    const std::size_t chars = scalar_count(text);
    const std::size_t pad_chars = scalar_count(d.pad_symbol);
    if (chars > kMaxCounterRepresentation) return decimal_fallback(value, with_affixes);
    // An empty pad symbol has no length and would divide by zero in the next step.
    if (d.pad_width > 0 && pad_chars > 0 && chars < d.pad_width) {
        // Rounds up so that the text does not fall short of the width: width 3, one character and
        // a one-character pad give (3 - 1 + 0) / 1 = 2 copies.
        const std::size_t times = (std::size_t(d.pad_width) - chars + pad_chars - 1) / pad_chars;
        if (chars + std::uint64_t(times) * pad_chars > kMaxCounterRepresentation)
            return decimal_fallback(value, with_affixes);
        std::string pad;
        for (std::size_t i = 0; i < times; ++i) pad += d.pad_symbol;
        text = pad + text;
    }
    // The order sets the nesting: padding lies inside the negative signs, and the prefix and
    // suffix go around both.
    if (value < 0) text = d.negative_prefix + text + d.negative_suffix;
    if (with_affixes) text = d.prefix + text + d.suffix;
    return text;
}

std::string format_counter_text(const style::ListStyleType& type, std::int32_t value) {
    const ListStyleKind kind = type.kind;
    // This first switch takes the styles that can answer for zero and negative values too; they
    // must return before the check for 1 below.
    switch (kind) {
        case ListStyleKind::Auto:
        case ListStyleKind::Decimal:
            return plain_decimal(value);
        case ListStyleKind::None:
            return "";
        case ListStyleKind::Disc: return "\xE2\x80\xA2";
        case ListStyleKind::Circle: return "\xE2\x97\xA6";
        case ListStyleKind::Square: return "\xE2\x96\xA0";
        case ListStyleKind::DisclosureOpen: return "\xE2\x96\xBE";
        case ListStyleKind::DisclosureClosed: return "\xE2\x96\xB8";
        case ListStyleKind::DecimalLeadingZero: {
            std::string digits = std::to_string(magnitude(value));
            // Pads the digits before the sign is added, so -5 becomes "-05" and 12 stays as it is.
            if (digits.size() < 2) digits.insert(0, "0");
            return (value < 0 ? "-" : "") + digits;
        }
        case ListStyleKind::CustomString:
            return type.text;
        case ListStyleKind::CustomCounterStyleName:
        case ListStyleKind::AnonymousSymbols:
            return type.symbols ? format_custom_counter_style(*type.symbols, value, false) : plain_decimal(value);
        default:
            break;
    }
    // Every style below shows values of at least 1 only.
    if (value < 1) return plain_decimal(value);
    const std::uint32_t n = std::uint32_t(value);
    // Adds each digit to the script's zero: 42 in Thai gives U+0E54 and U+0E52.
    if (const std::uint32_t zero = digit_zero(kind))
        return positional_digits(n, [zero](std::string& out, unsigned d) { core::append_utf8(out, zero + d); });
    switch (kind) {
        case ListStyleKind::CjkDecimal:
            return cjk_decimal(n);
        case ListStyleKind::LowerRoman:
        case ListStyleKind::UpperRoman:
            return roman(value, kind == ListStyleKind::UpperRoman);
        case ListStyleKind::LowerAlpha:
            return alphabetic(n, consecutive<26>('a'));
        case ListStyleKind::UpperAlpha:
            return alphabetic(n, consecutive<26>('A'));
        case ListStyleKind::LowerGreek: {
            // α..ω without the final sigma (U+03C2).
            static constexpr std::array<std::uint32_t, 24> kGreek = {
                0x3B1, 0x3B2, 0x3B3, 0x3B4, 0x3B5, 0x3B6, 0x3B7, 0x3B8, 0x3B9, 0x3BA, 0x3BB, 0x3BC,
                0x3BD, 0x3BE, 0x3BF, 0x3C0, 0x3C1, 0x3C3, 0x3C4, 0x3C5, 0x3C6, 0x3C7, 0x3C8, 0x3C9};
            // After the 24th letter the text grows to two: 25 gives index 24 % 24 = 0 twice, a
            // double alpha.
            return alphabetic(n, kGreek);
        }
        case ListStyleKind::CjkEarthlyBranch: {
            static constexpr std::uint32_t kBranches[12] = {0x5B50, 0x4E11, 0x5BC5, 0x536F, 0x8FB0, 0x5DF3,
                                                            0x5348, 0x672A, 0x7533, 0x9149, 0x620C, 0x4EA5};
            // Keeps the index inside the table; n is at least 1 by now, so n - 1 cannot wrap.
            if (n > 12) return plain_decimal(value);
            std::string out;
            core::append_utf8(out, kBranches[n - 1]);
            return out;
        }
        case ListStyleKind::CjkHeavenlyStem: {
            static constexpr std::uint32_t kStems[10] = {0x7532, 0x4E59, 0x4E19, 0x4E01, 0x620A,
                                                         0x5DF1, 0x5E9A, 0x8F9B, 0x58EC, 0x7678};
            if (n > 10) return plain_decimal(value);
            std::string out;
            core::append_utf8(out, kStems[n - 1]);
            return out;
        }
        case ListStyleKind::SimpChineseInformal:
        case ListStyleKind::TradChineseInformal:
        case ListStyleKind::SimpChineseFormal:
        case ListStyleKind::TradChineseFormal:
            // Past four places the number is spelled digit by digit: 10000 becomes a one and four
            // zeros.
            return n <= 9999 ? chinese_positional(n, kind) : cjk_decimal(n);
        case ListStyleKind::JapaneseInformal:
        case ListStyleKind::JapaneseFormal:
        case ListStyleKind::KoreanHangulFormal:
        case ListStyleKind::KoreanHanjaInformal:
        case ListStyleKind::KoreanHanjaFormal:
            // The range is checked first because format_counter_additive itself answers
            // out-of-range values with plain decimal digits, not CJK ones. These kinds are
            // additive, so the result holds a value to dereference.
            return additive_in_range(kind, n) ? *format_counter_additive(kind, n) : cjk_decimal(n);
        case ListStyleKind::EthiopicNumeric:
            return format_counter_ethiopic(n);
        default:
            break;
    }
    // Each formatter returns nothing for a kind that is not its own, so the remaining styles can
    // simply be tried in turn, with plain decimal for a kind that neither takes.
    if (std::optional<std::string> additive = format_counter_additive(kind, n)) return *additive;
    if (std::optional<std::string> kana = format_counter_kana(kind, n)) return *kana;
    return plain_decimal(value);
}

}  // namespace quirewell::story
