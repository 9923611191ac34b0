#include "style/property_font.h"

#include "css_native/css_scan.h"
#include "css_native/value_tokens.h"

namespace quirewell::style {

using css_native::trim_unicode;

bool is_quoted_string(std::string_view text) {
    text = trim_unicode(text);
    return text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front();
}

namespace {

struct GenericFamily {
    std::string_view names[3];
    std::string_view expansion[4];
};

constexpr GenericFamily kGenericFamilies[] = {
    {{"serif", "ui-serif", ""}, {"Liberation Serif", "Times New Roman", "DejaVu Serif", "Times-Roman"}},
    {{"sans-serif", "system-ui", "ui-sans-serif"}, {"Liberation Sans", "Arial", "DejaVu Sans", "Helvetica"}},
    {{"monospace", "ui-monospace", ""}, {"DejaVu Sans Mono", "Liberation Mono", "Courier New", "Courier"}},
};

const GenericFamily* generic_family(std::string_view folded) {
    for (const auto& g : kGenericFamilies)
        for (auto n : g.names)
            if (!n.empty() && n == folded) return &g;
    return nullptr;
}

}  // namespace

std::optional<std::vector<std::string>> parse_font_family_list(std::string_view text) {
    std::vector<std::string> out;
    for (const auto& item : css_native::split_top_level_commas(text)) {
        std::string_view name = trim_unicode(item);
        while (!name.empty() && name.front() == '"') name.remove_prefix(1);
        while (!name.empty() && name.back() == '"') name.remove_suffix(1);
        while (!name.empty() && name.front() == '\'') name.remove_prefix(1);
        while (!name.empty() && name.back() == '\'') name.remove_suffix(1);
        if (name.empty()) continue;
        const GenericFamily* g = is_quoted_string(item) ? nullptr : generic_family(css_native::ascii_lower(name));
        if (g) {
            for (auto n : g->expansion) out.emplace_back(n);
        } else {
            out.emplace_back(name);
        }
    }
    if (out.empty()) return std::nullopt;
    bool has_standard = false;
    for (const auto& n : out)
        if (css_native::ascii_iequals(n, "courier") || css_native::ascii_iequals(n, "helvetica") ||
            css_native::ascii_iequals(n, "times-roman"))
            has_standard = true;
    if (!has_standard) out.emplace_back("Helvetica");
    return out;
}

std::optional<FontFamily> parse_font_family_property(std::string_view text) {
    text = trim_unicode(text);
    if (text.empty()) return std::nullopt;
    if (!is_quoted_string(text)) {
        const std::string f = css_native::ascii_lower(text);
        if (f == "inherit" || f == "unset" || f == "revert" || f == "revert-layer")
            return FontFamily{FontFamily::Kind::Inherit, {}};
        if (f == "initial") return FontFamily{FontFamily::Kind::Initial, {}};
    }
    auto list = parse_font_family_list(text);
    if (!list) return std::nullopt;
    FontFamily out;
    out.names.reserve(list->size());
    for (auto& n : *list) out.names.push_back(std::make_shared<const std::string>(std::move(n)));
    return out;
}

bool parse_font_family_declaration(SpecifiedStyle& style, std::string_view value) {
    const std::string_view trimmed = trim_unicode(value);
    if (has_var(css_native::ascii_lower(trimmed))) {
        style.font_family.reset();
        style.font_family_deferred = std::string(trimmed);
        return true;
    }
    auto family = parse_font_family_property(trimmed);
    if (!family) return false;
    style.font_family = std::move(*family);
    style.font_family_deferred.reset();
    return true;
}

}  // namespace quirewell::style
