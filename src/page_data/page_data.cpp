#include "page_data/page_data.h"

namespace quirewell::page_data {

std::string format_scaled_decimal(std::int64_t value, std::uint32_t scale) {
    if (scale == 0) return std::to_string(value);
    // The magnitude as unsigned, so the most negative value (magnitude 2^63) needs no special case.
    const std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::uint64_t divisor = 1;
    bool divisor_fits = true;
    for (std::uint32_t i = 0; i < scale; ++i) {
        if (divisor > UINT64_MAX / 10) {
            divisor_fits = false;  // 10^scale exceeds 64 bits: the integer part is 0 and the fraction is m
            break;
        }
        divisor *= 10;
    }
    const std::uint64_t integer_part = divisor_fits ? magnitude / divisor : 0;
    const std::uint64_t fraction_part = divisor_fits ? magnitude % divisor : magnitude;
    std::string fraction = std::to_string(fraction_part);
    std::string out;
    if (value < 0) out += '-';
    out += std::to_string(integer_part);
    out += '.';
    if (fraction.size() < scale) out.append(scale - fraction.size(), '0');
    out += fraction;
    return out;
}

}  // namespace quirewell::page_data
