#pragma once

// The alpha part of a colour function, resolved through custom properties while colours with var() are resolved.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace quirewell::style {

// Looks up a custom property ("--name") in scope; nothing when it is not defined.
using CustomPropertyLookup = std::function<std::optional<std::string_view>(std::string_view name)>;

// Depth limit of custom-property resolution.
inline constexpr std::uint32_t kMaxCustomPropertyDepth = 12;

// "none" gives 1; a number followed by "%" its hundredth; a plain number its value; both clamped to 0..1.
std::optional<float> parse_alpha_value(std::string_view text);

// A var() reference or a "--name" resolved through `lookup` (again at depth + 1); "N%" gives N/100 clamped to
// 0..1, a plain number its value unclamped. Nothing above depth 12 or for anything else.
std::optional<float> resolve_numeric_custom_property(const CustomPropertyLookup& lookup, std::string_view text,
                                                     std::uint32_t depth);

// The alpha component after "/" of a colour function: a literal alpha value or a resolvable reference, clamped
// to 0..1; nothing at depth 12 or more.
std::optional<float> resolve_alpha_component(const CustomPropertyLookup& lookup, std::uint32_t depth,
                                             std::string_view text);

}  // namespace quirewell::style
