/*
 * Trims, classifies and splits text for the audit rules, keeping no state between calls. An absent
 * value is neither blank nor present, so the two tests are not opposites. Malformed UTF-8 is read
 * leniently instead of being refused.
 */
#include "a11y_audit/a11y_text.h"

#include "core/text.h"

namespace quirewell::a11y_audit {

bool is_blank(std::optional<std::string_view> value) {
    return value && core::trim_unicode_white_space(*value, core::Utf8Reading::Lenient).empty();
}

bool is_present_text(std::optional<std::string_view> value) {
    return value && !core::trim_unicode_white_space(*value, core::Utf8Reading::Lenient).empty();
}

std::string trimmed_lower(std::optional<std::string_view> value) {
    if (!value) return {};
    return core::ascii_lower(core::trim_unicode_white_space(*value, core::Utf8Reading::Lenient));
}

std::vector<std::string_view> white_space_tokens(std::string_view value) {
    std::vector<std::string_view> tokens;
    std::size_t pos = 0;
    // The value npos means that no token is open. In " a  b" the token a is cut at the next space,
    // while b has no space after it and is added after the loop. The views borrow from the
    // argument.
    std::size_t start = std::string_view::npos;
    while (pos < value.size()) {
        const core::DecodedChar c = core::decode_utf8_at_lenient(value, pos);
        if (core::is_unicode_white_space(c.code_point)) {
            if (start != std::string_view::npos) tokens.push_back(value.substr(start, pos - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = pos;
        }
        pos += c.length;
    }
    if (start != std::string_view::npos) tokens.push_back(value.substr(start));
    return tokens;
}

bool is_aria_true(std::optional<std::string_view> value) {
    const std::string v = trimmed_lower(value);
    return v == "true" || v == "1" || v == "yes" || v == "on";
}

bool is_valid_language_tag(std::string_view value) {
    const std::string_view v = core::trim_unicode_white_space(value, core::Utf8Reading::Lenient);
    // The empty test comes first because front and back need at least one character.
    if (v.empty() || v.front() == '-' || v.back() == '-') return false;
    for (char c : v) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return false;
    }
    return true;
}

}  // namespace quirewell::a11y_audit
