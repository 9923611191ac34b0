#pragma once

// The generated metrics of the fourteen standard PDF fonts (tools/gen_standard_font_data.py), in thousandths of
// an em, in the order of kStandardFontNames.

#include <array>
#include <cstdint>
#include <string_view>

namespace quirewell::font {

struct StandardFontMetrics {
    std::string_view name;  // PostScript name, "Times-Roman"
    std::int16_t ascender, descender, cap_height, x_height;
    // Advance of each code: WinAnsi codes for the text fonts, built-in codes for Symbol and ZapfDingbats.
    std::array<std::uint16_t, 256> widths;
};

extern const StandardFontMetrics kStandardFontMetrics[14];

}  // namespace quirewell::font
