// Length texts ("210mm", "8.5in"), page length values and page margins, single and per page.

#include "engine/options.h"

#include <cmath>
#include <limits>

#include "core/text.h"
#include "engine/text_util.h"

namespace quirewell::engine {
namespace {

using i128 = __int128;
// All ones shifted right by one leave 2^127 - 1. The minimum is built from it because 2^127 itself
// does not fit the type.
constexpr i128 kI128Max = static_cast<i128>((~static_cast<unsigned __int128>(0)) >> 1);
constexpr i128 kI128Min = -kI128Max - 1;

// An overflowing product has no zero factor, so the operands' signs alone tell which end it
// passed.
i128 sat_mul(i128 a, i128 b) {
    i128 out;
    if (__builtin_mul_overflow(a, b, &out)) return ((a < 0) != (b < 0)) ? kI128Min : kI128Max;
    return out;
}
// A sum overflows only when both operands have the same sign, so the sign of b gives the
// direction.
i128 sat_add(i128 a, i128 b) {
    i128 out;
    if (__builtin_add_overflow(a, b, &out)) return b < 0 ? kI128Min : kI128Max;
    return out;
}
// A difference overflows only when the signs differ, so a negative b means the top was passed.
i128 sat_sub(i128 a, i128 b) {
    i128 out;
    if (__builtin_sub_overflow(a, b, &out)) return b < 0 ? kI128Max : kI128Min;
    return out;
}

// Thousandths of a point per unit, as an exact fraction: an inch is 72000/1, a millimetre
// 72000/25.4, written 720000/254 to stay in integers. Names must be lower case, because the parser
// folds the unit before comparing; the empty name makes a bare number points.
struct Unit {
    std::string_view name;
    i128 numerator;
    i128 denominator;
};
constexpr Unit kUnits[] = {
    {"", 1000, 1}, {"pt", 1000, 1}, {"px", 750, 1}, {"in", 72000, 1}, {"mm", 720000, 254}, {"cm", 7200000, 254},
};

// Accepts signs and points at any position; the parser's digit checks refuse the misplaced ones.
// Exponents are not covered: "1e3" splits into 1 and the unknown unit "e3".
bool is_number_char(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

constexpr const char* kPageSizeMessage =
    "page_width/page_height must be a number (points) or a string like '8.5in'/'210mm'";
constexpr const char* kMarginsValueMessage =
    "page_margins values must be a number (points) or a dict like "
    "{'top':'20mm','right':'10mm','bottom':'10mm','left':'10mm'}";
constexpr const char* kMarginsMapMessage =
    "page_margins must be a dict like {1: {'top':'30mm',...}, 2: 24, 'n': {'top':'20mm',...}}";
constexpr const char* kMarginsKeyTypeMessage =
    "page_margins keys must be integers (1, 2, ...) or strings ('n'/'each')";

// The number a host value gives through the float conversion, or else through the 64-bit int conversion.
std::optional<float> host_number(const HostValue& value) {
    // A text gives nothing here, even if it carries a float value, so callers read it as a length
    // with its unit.
    if (value.kind == HostValue::Kind::Str) return std::nullopt;
    if (value.float_value) return static_cast<float>(*value.float_value);
    if (value.is_int() && value.int_value) return static_cast<float>(*value.int_value);
    return std::nullopt;
}

core::Result<float> length_from_text(const std::string& text) {
    auto parsed = parse_length_text(text);
    if (!parsed) return core::Error::value("Invalid length: " + text);
    return *parsed;
}

// A page key read from an int or a numeric text; 0 counts as page 1.
std::optional<std::uint32_t> page_number_of(const HostValue& key) {
    if (key.is_int()) {
        if (!key.int_value || *key.int_value < 0 || *key.int_value > 0xFFFFFFFFll) return std::nullopt;
        return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(*key.int_value));
    }
    if (key.is_str()) {
        std::uint32_t page = 0;
        if (parse_plus_u32(core::ascii_lower(core::trim_unicode_white_space(key.text)), page)) return std::max<std::uint32_t>(1, page);
    }
    return std::nullopt;
}

}  // namespace

// Splits the text into number and unit, works in integers and rounds to thousandths of a point
// before the only step in float. "8.5in" becomes 85 with scale 10; 85 * 72000 / 10 is 612000
// thousandths, so 612 points. "210mm" gives 595.276.
std::optional<float> parse_length_text(std::string_view input) {
    const std::string_view text = core::trim_unicode_white_space(input);
    if (text.empty()) return std::nullopt;
    std::size_t number_end = 0;
    while (number_end < text.size() && is_number_char(text[number_end])) ++number_end;
    std::string_view number = text.substr(0, number_end);
    const std::string unit = core::ascii_lower(core::trim_unicode_white_space(text.substr(number_end)));
    if (number.empty()) return std::nullopt;

    bool negative = false;
    // Only one sign is taken off; a second one, as in "+-5", stays among the digits and is
    // refused.
    if (number.front() == '+' || number.front() == '-') {
        negative = number.front() == '-';
        number.remove_prefix(1);
    }
    const std::size_t point = number.find('.');
    const std::string_view int_digits = number.substr(0, point);
    const std::string_view frac_digits = point == std::string_view::npos ? std::string_view{} : number.substr(point + 1);
    // One side of the point may be missing, so "5." and ".5" are read, but "." is not.
    if (int_digits.empty() && frac_digits.empty()) return std::nullopt;
    for (char c : int_digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    for (char c : frac_digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }

    i128 integer = 0;
    for (char c : int_digits) {
        // An integer part beyond 128 bits is refused here rather than capped.
        if (__builtin_mul_overflow(integer, static_cast<i128>(10), &integer) ||
            __builtin_add_overflow(integer, static_cast<i128>(c - '0'), &integer)) {
            return std::nullopt;
        }
    }
    // Keeping at most nine fraction digits holds scale to 10^9, so neither fraction nor scale can
    // overflow. The tenth digit only decides rounding.
    const std::size_t kept = std::min<std::size_t>(frac_digits.size(), 9);
    i128 fraction = 0;
    for (std::size_t i = 0; i < kept; ++i) fraction = fraction * 10 + (frac_digits[i] - '0');
    const bool round_up = frac_digits.size() > 9 && frac_digits[9] >= '5';
    i128 scale = 1;
    for (std::size_t i = 0; i < kept; ++i) scale *= 10;

    i128 magnitude = sat_add(sat_mul(integer, scale), fraction);
    // The carry may run into the integer part: 0.9999999999 keeps 999999999, and adding 1 makes it
    // equal to scale, which is exactly 1.
    if (round_up) magnitude = sat_add(magnitude, 1);
    const i128 value = negative ? -magnitude : magnitude;  // magnitude <= max, so the negation cannot wrap

    const Unit* unit_entry = nullptr;
    for (const Unit& u : kUnits) {
        if (u.name == unit) unit_entry = &u;
    }
    if (unit_entry == nullptr) return std::nullopt;

    // A product capped here cannot pass for a real length: divisor is at most 2.54 * 10^11, so the
    // quotient stays far outside the 64-bit range checked below.
    const i128 dividend = sat_mul(value, unit_entry->numerator);
    const i128 divisor = scale * unit_entry->denominator;
    const i128 half = divisor / 2;
    // Integer division cuts towards zero, so half the divisor is first added away from zero and
    // ties round outwards. "-0.0005" gives -5000 over 10000, adjusted to -10000, hence -1
    // thousandth.
    const i128 adjusted = dividend >= 0 ? sat_add(dividend, half) : sat_sub(dividend, half);
    const i128 milli = adjusted / divisor;
    if (milli > std::numeric_limits<std::int64_t>::max() || milli < std::numeric_limits<std::int64_t>::min()) {
        return std::nullopt;
    }
    return static_cast<float>(static_cast<std::int64_t>(milli)) / 1000.0f;
}

core::Result<std::optional<float>> parse_page_size_value(const HostValue* value) {
    // A missing value is no error; the empty result leaves the default to the caller.
    if (value == nullptr) return std::optional<float>{};
    if (auto number = host_number(*value)) return std::optional<float>{*number};
    if (value->is_str()) {
        QW_TRY_ASSIGN(float length, length_from_text(value->text));
        return std::optional<float>{length};
    }
    return core::Error::value(kPageSizeMessage);
}

// A number or text sets all four sides alike. A dict sets them one by one, a missing side being 0:
// {'top':'20mm'} gives 56.693 points at the top and 0 elsewhere. Other keys in it are ignored.
core::Result<PageMargins> parse_page_margins(const HostValue& value) {
    if (auto number = host_number(value)) {
        const core::Pt all = core::pt_from_f32(*number);
        return PageMargins{all, all, all, all};
    }
    if (value.is_str()) {
        QW_TRY_ASSIGN(float length, length_from_text(value.text));
        const core::Pt all = core::pt_from_f32(length);
        return PageMargins{all, all, all, all};
    }
    if (value.is_dict()) {
        // Checked before any side is looked up, since a side lost from a truncated dict would
        // otherwise read as 0.
        if (value.truncated) return core::Error::value(too_many_values_message("page_margins"));
        PageMargins margins{};
        // Both arrays must keep the same order, as the index pairs each name with its field.
        core::Pt* sides[] = {&margins.top, &margins.right, &margins.bottom, &margins.left};
        const char* names[] = {"top", "right", "bottom", "left"};
        for (int i = 0; i < 4; ++i) {
            QW_TRY_ASSIGN(std::optional<float> side, parse_page_size_value(value.find(names[i])));
            *sides[i] = core::pt_from_f32(side.value_or(0.0f));
        }
        return margins;
    }
    return core::Error::value(kMarginsValueMessage);
}

// Takes two passes, because the "n"/"each" entry may come before the numbered ones and its key
// depends on the highest of them. Keys 1, 'n' and 3 end up as 1, 4 and 3; 'n' alone gets key 2.
core::Result<std::map<std::uint32_t, PageMargins>> parse_page_margins_by_page(const HostValue& value) {
    if (!value.is_dict()) return core::Error::value(kMarginsMapMessage);
    if (value.truncated) return core::Error::value(too_many_values_message("page_margins"));
    std::uint32_t highest = 1;
    // Keys that give no page number are passed over here; the second pass handles or reports them.
    for (const auto& [key, unused] : value.entries) {
        if (auto page = page_number_of(key)) highest = std::max(highest, *page);
    }
    // The "n"/"each" entry sorts after every numbered page; at the very top of the key range it shares the
    // last key rather than wrapping round to 0.
    const std::uint32_t each_key = highest == 0xFFFFFFFFu ? highest : highest + 1;

    std::map<std::uint32_t, PageMargins> out;
    for (const auto& [key, entry] : value.entries) {
        std::uint32_t page = 0;
        if (key.is_int()) {
            auto number = page_number_of(key);
            if (!number) return core::Error::value(kMarginsKeyTypeMessage);
            page = *number;
        } else if (key.is_str()) {
            const std::string folded = core::ascii_lower(core::trim_unicode_white_space(key.text));
            if (folded == "n" || folded == "each") {
                page = each_key;
            } else if (parse_plus_u32(folded, page)) {
                // Page 0 becomes 1 just as in page_number_of, so both passes agree on the number.
                page = std::max<std::uint32_t>(1, page);
            } else {
                return core::Error::value(
                    "page_margins key must be an int page number or 'n'/'each', got " + folded);
            }
        } else {
            return core::Error::value(kMarginsKeyTypeMessage);
        }
        QW_TRY_ASSIGN(PageMargins margins, parse_page_margins(entry));
        // Keys that settle on the same page, such as 0 and 1 or 'n' and 'each', overwrite each
        // other, and the later entry wins.
        out[page] = margins;
    }
    return out;
}

}  // namespace quirewell::engine
