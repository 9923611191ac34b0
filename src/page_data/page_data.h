#pragma once

// Values summarised per page and for the whole document from the document's Meta markers (invoice lines to
// total, items to count, labels to list), and their decimal text form.

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace quirewell::page_data {

// How one marker key is aggregated.
struct PageDataOp {
    enum class Kind : std::uint8_t { Every = 0, Count = 1, Sum = 2 };
    Kind kind = Kind::Every;
    std::uint32_t scale = 0;  // decimal places of a sum
};

// The requested marker keys (compared byte for byte) and how each is aggregated.
using PageDataSpec = std::map<std::string, PageDataOp>;

// The value of one key on one page or for the document, in the designed order: every, count, sum.
struct EveryValue {
    std::vector<std::string> texts;  // document order
};
struct CountValue {
    std::uint32_t count = 0;
};
struct SumValue {
    std::uint32_t scale = 0;
    std::int64_t value = 0;  // units of 10^-scale
};
using PageDataValue = std::variant<EveryValue, CountValue, SumValue>;

// One entry per requested marker key in the totals and in every page map. std::map keeps the key order deterministic.
struct PageData {
    std::map<std::string, PageDataValue> totals;
    std::uint32_t page_count = 0;
    std::vector<std::map<std::string, PageDataValue>> pages;  // page order
};

// `value` divided by 10^scale in decimal: the plain integer for scale 0, otherwise an optional "-", the integer
// part, "." and exactly `scale` fraction digits. Never fails; the most negative value is handled exactly.
std::string format_scaled_decimal(std::int64_t value, std::uint32_t scale);

}  // namespace quirewell::page_data
