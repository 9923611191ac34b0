#include "pdf_reader/to_unicode.h"

#include "core/utf8.h"

namespace quirewell::pdf_reader {

std::optional<std::string> ToUnicodeCMap::lookup(std::uint8_t byte_len, std::uint32_t code) const {
    if (auto it = chars.find(key(byte_len, code)); it != chars.end()) return it->second;
    for (auto range = ranges.rbegin(); range != ranges.rend(); ++range) {
        if (range->byte_len != byte_len || code < range->lo || code > range->hi) continue;
        const std::uint32_t offset = code - range->lo;
        if (const auto* texts = std::get_if<std::vector<std::string>>(&range->dest)) {
            if (offset < texts->size()) return (*texts)[offset];
            return std::nullopt;
        }
        std::vector<std::uint16_t> units = std::get<std::vector<std::uint16_t>>(range->dest);
        if (units.empty()) return std::nullopt;
        units.back() = std::uint16_t(units.back() + offset);
        std::string text;
        for (std::size_t i = 0; i < units.size(); ++i) {
            const std::uint32_t u = units[i];
            if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                core::append_utf8(text, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
                ++i;
            } else {
                core::append_utf8(text, u);  // an unpaired surrogate becomes U+FFFD
            }
        }
        return text;
    }
    return std::nullopt;
}

}  // namespace quirewell::pdf_reader
