#include "core/text_style.h"

namespace quirewell::core {

const std::shared_ptr<const std::string>& SharedText::empty() {
    static const std::shared_ptr<const std::string> text = std::make_shared<const std::string>();
    return text;
}

const std::vector<UnicodeRange>& SharedUnicodeRanges::ranges() const {
    static const std::vector<UnicodeRange> none;
    return ranges_ ? *ranges_ : none;
}

TextStyleLineHeight text_style_line_height(const LineHeight& value, Pt font_size, Pt root_font_size) {
    if (const auto* calc = std::get_if<LineHeight::Calc>(&value.value)) {
        return {resolve_viewport_calc_length(calc->value, font_size, root_font_size, Pt{}, Pt{}), false};
    }
    const bool normal = std::holds_alternative<LineHeight::Normal>(value.value) ||
                        std::holds_alternative<LineHeight::Inherit>(value.value) ||
                        std::holds_alternative<LineHeight::Initial>(value.value);
    return {resolve_line_height(value, font_size), normal};
}

}  // namespace quirewell::core
