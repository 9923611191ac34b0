#pragma once

// The small text vocabulary of the accessibility facts: trimming, blank tests, tokens and ARIA truth values, all
// with Unicode White_Space and ASCII-only case folding, as the audit's rules define them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quirewell::a11y_audit {

// Present and white space only (or empty).
bool is_blank(std::optional<std::string_view> value);
// Present and not blank.
bool is_present_text(std::optional<std::string_view> value);
// The trimmed, ASCII-lower-cased value; empty when absent.
std::string trimmed_lower(std::optional<std::string_view> value);
// The value split at runs of Unicode White_Space, empty pieces dropped.
std::vector<std::string_view> white_space_tokens(std::string_view value);
// The trimmed, lower-cased value is exactly "true", "1", "yes" or "on".
bool is_aria_true(std::optional<std::string_view> value);
// A language tag as the audit accepts it: trimmed, non-empty, ASCII letters, digits and inner hyphens only.
bool is_valid_language_tag(std::string_view value);

}  // namespace quirewell::a11y_audit
