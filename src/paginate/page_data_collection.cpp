/*
 * Turns the Meta commands recorded on pages into one summary per page and a running total per key.
 * collect_page_data gathers a page's texts by key, then folds each list as the key's op asks,
 * putting the result both in the page's map and into the totals. Sums read their texts through
 * parse_scaled_decimal. Arithmetic clamps at the bounds of its type, because wrapping or signed
 * overflow would turn huge input into a meaningless figure.
 */
#include "paginate/page_data_collection.h"

#include <limits>
#include <string>
#include <utility>

#include "core/continued_pairs.h"
#include "core/meta_keys.h"
#include "core/text.h"

namespace quirewell::paginate {

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// A sum can overflow only when both operands have the same sign, so the sign of b alone tells
// which bound was passed.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t out;
    if (__builtin_add_overflow(a, b, &out)) return b > 0 ? kMax : kMin;
    return out;
}

// An overflowing product has no zero factor, so differing signs mean the lower bound and equal
// signs the upper.
std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
    std::int64_t out;
    if (__builtin_mul_overflow(a, b, &out)) return (a < 0) != (b < 0) ? kMin : kMax;
    return out;
}

// The alternative chosen here must match op.kind: collect_page_data later takes it out with
// std::get, which throws on a mismatch.
page_data::PageDataValue initial_value(const page_data::PageDataOp& op) {
    switch (op.kind) {
        case page_data::PageDataOp::Kind::Every:
            return page_data::EveryValue{};
        case page_data::PageDataOp::Kind::Count:
            return page_data::CountValue{};
        case page_data::PageDataOp::Kind::Sum:
            return page_data::SumValue{op.scale, 0};
    }
    return page_data::EveryValue{};
}

}  // namespace

// For example, "-1.239" at scale 2 gives integer 1 and fraction 23, the 9 being dropped, and so
// -(1 * 100 + 23) = -123.
std::optional<std::int64_t> parse_scaled_decimal(std::string_view text, std::uint32_t scale) {
    std::int64_t sign = 1;
    bool sign_seen = false;
    bool in_fraction = false;
    bool any_digit = false;
    std::int64_t integer = 0;
    std::int64_t fraction = 0;
    std::uint32_t fraction_digits = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const core::DecodedChar c = core::decode_utf8_at(text, pos);
        pos += c.length;
        const char32_t cp = c.code_point;
        if (cp == U'+' || cp == U'-') {
            // Later signs are skipped like other characters, so "5-3" reads as -53.
            if (!sign_seen) sign = cp == U'-' ? -1 : 1;
            sign_seen = true;
        } else if (cp == U'.') {
            // A second point changes nothing: "1.2.3" at scale 2 gives 123.
            in_fraction = true;
        } else if (cp >= U'0' && cp <= U'9') {
            any_digit = true;
            const std::int64_t digit = std::int64_t(cp - U'0');
            if (!in_fraction) {
                integer = saturating_add(saturating_mul(integer, 10), digit);
            } else if (fraction_digits < scale) {
                fraction = saturating_add(saturating_mul(fraction, 10), digit);
                ++fraction_digits;
            }
        }
    }
    if (!any_digit) return std::nullopt;
    // Pad the fraction to the scale; once it saturates, further factors change nothing.
    for (std::uint32_t i = fraction_digits; i < scale && fraction != kMax && fraction != 0; ++i) {
        // "1.5" at scale 3 pads its fraction from 5 to 500, to match the 1000 that the integer
        // part is multiplied by.
        fraction = saturating_mul(fraction, 10);
    }
    // 10^18 is the largest power that fits, so from scale 19 on this stays at the upper bound. An
    // integer part of 0 still multiplies to 0 and leaves the fraction as it is.
    std::int64_t power = 1;
    for (std::uint32_t i = 0; i < scale && power != kMax; ++i) power = saturating_mul(power, 10);
    return saturating_mul(saturating_add(saturating_mul(integer, power), fraction), sign);
}

page_data::PageData collect_page_data(const std::vector<core::Page>& pages, const page_data::PageDataSpec& spec) {
    page_data::PageData data;
    // Totals are set up before the pages are read, so each key has one even when there are no
    // pages.
    for (const auto& [key, op] : spec) data.totals.emplace(key, initial_value(op));
    data.page_count = std::uint32_t(std::min<std::size_t>(pages.size(), UINT32_MAX));
    data.pages.reserve(pages.size());
    std::map<std::string, std::vector<std::string>> lists;
    for (const core::Page& page : pages) {
        // The map is shared by all rounds; without clearing it, a page would count the texts of
        // earlier pages again.
        lists.clear();
        if (!spec.empty()) {
            // A later fragment of a split element records its values again, bracketed: they were counted on
            // the page where the element began.
            bool continued = false;
            core::for_each_page_command(page, [&](const core::DrawCommand& command) {
                const auto* meta = command.get_if<core::cmd::Meta>();
                if (meta == nullptr) return;
                if (meta->key == core::kContinuedPairsMarker) {
                    // Any marker text other than the begin value closes the bracket. The flag
                    // starts afresh on each page, so an unclosed bracket ends with its page.
                    continued = meta->text() == core::kContinuedPairsBegin;
                } else if (!continued) {
                    std::string key = meta->key.str();
                    if (spec.count(key) != 0) lists[std::move(key)].push_back(meta->text());
                }
            });
        }
        std::map<std::string, page_data::PageDataValue> values;
        for (const auto& [key, op] : spec) {
            const auto found = lists.find(key);
            // An empty list lets a key without markers take the same path as the others and still
            // get its entry for the page.
            static const std::vector<std::string> kNone;
            const std::vector<std::string>& list = found == lists.end() ? kNone : found->second;
            page_data::PageDataValue& total = data.totals[key];
            switch (op.kind) {
                case page_data::PageDataOp::Kind::Every: {
                    auto& texts = std::get<page_data::EveryValue>(total).texts;
                    texts.insert(texts.end(), list.begin(), list.end());
                    values.emplace(key, page_data::EveryValue{list});
                    break;
                }
                case page_data::PageDataOp::Kind::Count: {
                    const auto n = std::uint32_t(std::min<std::size_t>(list.size(), UINT32_MAX));
                    auto& count = std::get<page_data::CountValue>(total).count;
                    // Compares with the room left before adding, as the unsigned sum itself would
                    // wrap round to a small number.
                    count = count > UINT32_MAX - n ? UINT32_MAX : count + n;
                    values.emplace(key, page_data::CountValue{n});
                    break;
                }
                case page_data::PageDataOp::Kind::Sum: {
                    std::int64_t sum = 0;
                    for (const std::string& text : list) {
                        // A text without a digit adds nothing to the sum.
                        if (const auto v = parse_scaled_decimal(text, op.scale)) sum = saturating_add(sum, *v);
                    }
                    auto& value = std::get<page_data::SumValue>(total).value;
                    value = saturating_add(value, sum);
                    values.emplace(key, page_data::SumValue{op.scale, sum});
                    break;
                }
            }
        }
        data.pages.push_back(std::move(values));
    }
    return data;
}

}  // namespace quirewell::paginate
