#pragma once

// var() substitution over custom-property maps. A reference is var(NAME) or var(NAME, FALLBACK): the word var is
// matched in any ASCII case, NAME is compared byte for byte (custom-property names are case-sensitive), and the
// fallback is everything after the first top-level comma (possibly empty). Quoted strings are copied unchanged.
//
// Work is bounded by the input: references nest at most kMaxVarDepth deep and a substituted text grows to at
// most kMaxVarSubstitutionBytes; past either bound the substitution fails instead of growing without end.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quirewell::style {

inline constexpr std::uint32_t kMaxVarDepth = 32;
inline constexpr std::size_t kMaxVarSubstitutionBytes = std::size_t(1) << 20;

// Whether a text holds "var(" in any ASCII case.
bool holds_var_reference(std::string_view text);

// The value of a custom property by exact name, or nothing when it is absent or invalid.
using VarLookup = std::function<std::optional<std::string_view>(std::string_view name)>;

// `text` with every var() replaced by the looked-up value, or by its substituted fallback when the name has no
// value. Nothing when a reference has neither, a var( is unbalanced or its name does not begin with "--", or a
// bound is crossed. Values returned by `lookup` are spliced as they are (they are expected to be substituted).
std::optional<std::string> substitute_var_references(std::string_view text, const VarLookup& lookup,
                                                     std::uint32_t depth = 0);

}  // namespace quirewell::style
