#pragma once

// Hard limits of the CSS reader. Every one of them turns hostile input into a CssError (or a plain "no value"),
// never into unbounded work or a deep native stack.

#include <cstddef>
#include <cstdint>

namespace quirewell::css_syntax {

// Largest CSS text of any kind: a style sheet, a value, a style attribute, and the combined CSS of a render (the
// engine refuses a longer one with an error). The one limit for CSS text; other modules refer to this name.
inline constexpr std::size_t kMaxCssTextBytes = 67'108'864;
// Rule blocks nest at most this deep; depth 0 is the top-level text.
inline constexpr std::uint32_t kMaxRuleNestingDepth = 128;
// Rules and declarations of one read, all nesting levels together.
inline constexpr std::uint32_t kMaxRulesPerRead = 1'000'000;
inline constexpr std::uint32_t kMaxDeclarationsPerRead = 1'000'000;

}  // namespace quirewell::css_syntax
