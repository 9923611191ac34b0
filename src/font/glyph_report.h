#pragma once

// The characters that no font could render during a render, collected by the last layout pass and the
// watermark plan and handed back to the caller.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quirewell::font {

struct GlyphReportEntry {
    std::uint32_t codepoint = 0;
    std::vector<std::string> fonts_tried;  // the registered chain fonts of the first occurrence, in chain order
    std::uint64_t count = 0;               // saturates at 4294967295
};

// Ordered by character, so the report reads in ascending code point order.
struct GlyphReport {
    std::map<char32_t, GlyphReportEntry> entries;
};

}  // namespace quirewell::font
