/*
 * Computes the outer shadow radius for lines of radius and spread, so the box-shadow rule can be
 * checked without painting. Each line is parsed, converted to Pt and turned back into thousandths.
 */
#include <charconv>
#include <cstdint>
#include <string>

#include "core/pt.h"
#include "paint/box_shadow.h"
#include "probe.h"

namespace {

// Accepts a leading minus, so "-250" works, but not a plus sign. Trailing characters and values
// beyond 64 bits are rejected.
bool parse_i64(std::string_view text, std::int64_t& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// "RADIUS SPREAD" in thousandths of a point -> the outer shadow's radius in thousandths ("error" on bad words).
std::string outer_radius_line(const std::vector<std::string_view>& words) {
    std::int64_t radius = 0, spread = 0;
    // Exactly two words are required.
    if (words.size() != 2 || !parse_i64(words[0], radius) || !parse_i64(words[1], spread)) return "error";
    const quirewell::core::Pt out = quirewell::paint::outer_shadow_radius(quirewell::core::pt_from_milli(radius),
                                                                             quirewell::core::pt_from_milli(spread));
    return std::to_string(out.thousandths());
}

int run_outer_radius(quirewell::probe::Args a) { return quirewell::probe::map_lines(a, outer_radius_line); }

}  // namespace

QW_PROBE_COMMAND("shadow-outer-radius", "shadow-outer-radius [FILE]: lines 'RADIUS SPREAD' in thousandths",
                 run_outer_radius);
