/*
 * Turns attribute text into colours, paints and reference ids, giving nothing for text it cannot
 * read. parse_svg_color is a small reader of its own, while parse_svg_paint tries keywords and
 * references before handing the text to the CSS colour parser. Marker references go through the
 * same url reader as paints.
 */
#include "svg/svg_paint.h"

#include "style/color.h"
#include "svg/svg_xml.h"
#include "svg_path/svg_numbers.h"

namespace quirewell::svg {
namespace {

std::optional<int> hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> parse_url_reference(std::string_view text) {
    const std::string_view t = svg_path::svg_trim(text);
    // The test covers four characters, so the first "(" found below is always the one at index 3.
    if (t.size() <= 3 || !svg_equals_ignore_case(t.substr(0, 4), "url(")) return std::nullopt;
    const std::size_t open = t.find('(');
    // Searching from the end keeps brackets inside the id: "url(#a(1))" gives "a(1)". Text after
    // the last bracket is ignored.
    const std::size_t close = t.rfind(')');
    if (close == std::string_view::npos || close <= open) return std::nullopt;
    std::string_view content = t.substr(open + 1, close - open - 1);
    if (content.empty()) return std::nullopt;
    content = svg_strip_quotes(svg_path::svg_trim(content));
    // A bare "#" has no id and is refused along with references into other files.
    if (content.size() < 2 || content[0] != '#') return std::nullopt;
    return std::string(content.substr(1));
}

std::optional<core::Color> parse_svg_color(std::string_view text) {
    const std::string_view t = svg_path::svg_trim(text);
    if (t.empty()) return std::nullopt;
    if (t.size() == 7 && t[0] == '#') {
        float c[3];
        for (int i = 0; i < 3; ++i) {
            const auto hi = hex_digit(t[std::size_t(1 + 2 * i)]);
            const auto lo = hex_digit(t[std::size_t(2 + 2 * i)]);
            if (!hi || !lo) return std::nullopt;
            // "#ff8000" gives 1, 128 / 255 = 0.502 and 0.
            c[i] = float(*hi * 16 + *lo) / 255.0f;
        }
        return core::Color{c[0], c[1], c[2]};
    }
    if (svg_equals_ignore_case(t, "red")) return core::Color{1, 0, 0};
    if (svg_equals_ignore_case(t, "blue")) return core::Color{0, 0, 1};
    if (svg_equals_ignore_case(t, "black")) return core::Color{0, 0, 0};
    if (svg_equals_ignore_case(t, "white")) return core::Color{1, 1, 1};
    if (svg_equals_ignore_case(t, "green")) return core::Color{0, 0.5f, 0};
    return std::nullopt;
}

// The result is an opacity from 0 to 1 that belongs to the paint; "none" and references carry no
// alpha of their own and return 1. Setting a colour resets the gradient id and the reverse, which
// matters because collect_mask_outlines tests the colour first.
std::optional<float> parse_svg_paint(std::string_view text, xml::Paint& paint) {
    if (svg_equals_ignore_case(text, "none")) {
        paint = xml::Paint{};
        return 1.0f;
    }
    if (auto id = parse_url_reference(text)) {
        paint.color.reset();
        paint.gradient_id = std::move(*id);
        return 1.0f;
    }
    // These depend on the surrounding element, so they are turned away before the CSS parser sees
    // them; apply_context_paints resolves the context keywords for markers.
    if (svg_equals_ignore_case(text, "context-fill") || svg_equals_ignore_case(text, "context-stroke") ||
        svg_equals_ignore_case(text, "currentcolor")) {
        return std::nullopt;
    }
    const auto color = style::parse_css_color(text);
    if (!color) return std::nullopt;
    paint.color = color->color;
    paint.gradient_id.reset();
    const float a = color->alpha;
    return a < 0.0f ? 0.0f : (a > 1.0f ? 1.0f : a);
}

std::optional<std::string> parse_marker_reference(std::string_view text) {
    if (svg_equals_ignore_case(text, "none")) return std::nullopt;
    return parse_url_reference(text);
}

}  // namespace quirewell::svg
