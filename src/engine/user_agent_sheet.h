#pragma once

// The engine's built-in user-agent stylesheet: the base rules every document has always been given (exactly
// kUserAgentBaseBytes bytes, first), then the presentational rules of the HTML rendering model for the elements the
// engine renders (margins, font weights and styles, monospace, list items and their marker types, sub and sup,
// links, quotes, the rule of hr, dir attributes, hidden elements). Tables keep the base rules' display values.

#include <cstddef>
#include <string_view>

namespace quirewell::engine {

// The whole stylesheet text, read before every document's CSS.
extern const std::string_view kUserAgentStylesheet;

// The length of the base rules at its start.
inline constexpr std::size_t kUserAgentBaseBytes = 1130;

}  // namespace quirewell::engine
