/*
 * Turns character codes into UTF-8 text from single entries and from ranges. build_range_index
 * flattens overlapping ranges into disjoint, sorted segments. lookup tries the single entries
 * first, then searches those segments, or scans the ranges backwards while the index does not
 * match the range count. Both ways end in range_text, which works out the text from the one range
 * chosen.
 */
#include "pdf_reader/to_unicode.h"

#include <algorithm>
#include <map>

#include "core/utf8.h"

namespace quirewell::pdf_reader {

// Needs lo <= code <= hi, which both callers' paths ensure; otherwise the subtraction would wrap.
std::optional<std::string> ToUnicodeCMap::range_text(const ToUnicodeRange& range, std::uint32_t code) const {
    const std::uint32_t offset = code - range.lo;
    if (const auto* texts = std::get_if<std::vector<std::string>>(&range.dest)) {
        if (offset < texts->size()) return (*texts)[offset];
        // A list shorter than its range leaves the codes past its end without text; lookup does
        // not fall back to an earlier range.
        return std::nullopt;
    }
    std::vector<std::uint16_t> units = std::get<std::vector<std::uint16_t>>(range.dest);
    if (units.empty()) return std::nullopt;
    // Counts up in a copy, modulo 65536 and without a carry into the unit before: base {0x0066,
    // 0x0069} at offset 2 gives {0x0066, 0x006B}.
    units.back() = std::uint16_t(units.back() + offset);
    std::string text;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // For the pair D83D DE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600.
            core::append_utf8(text, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
            ++i;
        } else {
            core::append_utf8(text, u);  // an unpaired surrogate becomes U+FFFD
        }
    }
    return text;
}

std::optional<std::string> ToUnicodeCMap::lookup(std::uint8_t byte_len, std::uint32_t code) const {
    if (auto it = chars.find(key(byte_len, code)); it != chars.end()) return it->second;
    // The count starts as SIZE_MAX, so an index that was never built does not match, even with no
    // ranges.
    if (indexed_ranges_ == ranges.size()) {
        if (byte_len < 1 || byte_len > 4) return std::nullopt;
        const std::vector<Segment>& segments = index_[byte_len - 1];
        // Finds the first segment that starts after the code; the one before it is the sole
        // candidate, and its hi must still be checked because segments can have gaps between them.
        auto it = std::upper_bound(segments.begin(), segments.end(), code,
                                   [](std::uint32_t c, const Segment& s) { return c < s.lo; });
        if (it == segments.begin()) return std::nullopt;
        --it;
        if (code > it->hi) return std::nullopt;
        return range_text(ranges[it->range], code);
    }
    for (auto range = ranges.rbegin(); range != ranges.rend(); ++range) {
        if (range->byte_len != byte_len || code < range->lo || code > range->hi) continue;
        return range_text(*range, code);
    }
    return std::nullopt;
}

void ToUnicodeCMap::build_range_index() {
    // Ranges are taken from the last to the first; each claims only the codes no later range holds. The codes
    // already claimed are kept as a union of merged intervals, so every range costs a logarithmic search plus the
    // intervals it swallows, each swallowed once: n log n in all, however the ranges nest.
    for (std::size_t len = 1; len <= 4; ++len) {
        std::vector<Segment>& segments = index_[len - 1];
        segments.clear();
        // The bounds are 64-bit so that hi + 1 does not wrap to 0 for a range ending at
        // 0xFFFFFFFF.
        std::map<std::uint64_t, std::uint64_t> claimed;  // lo -> hi, disjoint and not touching
        for (std::size_t k = ranges.size(); k-- > 0;) {
            const ToUnicodeRange& range = ranges[k];
            if (range.byte_len != len || range.lo > range.hi) continue;
            std::uint64_t lo = range.lo;
            const std::uint64_t hi = range.hi;
            std::uint64_t merged_lo = lo;
            std::uint64_t merged_hi = hi;
            auto it = claimed.upper_bound(lo);
            if (it != claimed.begin() && std::prev(it)->second + 1 >= lo) --it;
            std::uint64_t cursor = lo;
            while (it != claimed.end() && it->first <= hi + 1) {
                // Emits the gap before a claimed interval. With 0x20..0x2F claimed, an earlier
                // range 0x10..0x40 yields 0x10..0x1F here and 0x30..0x40 after the loop, and the
                // claim grows to 0x10..0x40.
                if (it->first > cursor) {
                    segments.push_back({std::uint32_t(cursor), std::uint32_t(std::min(hi, it->first - 1)),
                                        std::uint32_t(k)});
                }
                cursor = std::max(cursor, it->second + 1);
                merged_lo = std::min(merged_lo, it->first);
                merged_hi = std::max(merged_hi, it->second);
                it = claimed.erase(it);
            }
            if (cursor <= hi) segments.push_back({std::uint32_t(cursor), std::uint32_t(hi), std::uint32_t(k)});
            claimed.emplace(merged_lo, merged_hi);
        }
        std::sort(segments.begin(), segments.end(), [](const Segment& a, const Segment& b) { return a.lo < b.lo; });
    }
    indexed_ranges_ = ranges.size();
}

}  // namespace quirewell::pdf_reader
