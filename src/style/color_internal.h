#pragma once

// Shared by the colour sources: the nesting-aware entry points. Every relative colour origin and every
// color-mix() operand is parsed one level deeper; a level beyond kMaxValueNesting is not a colour.

#include <cstdint>
#include <optional>
#include <string_view>

#include "style/color.h"

namespace quirewell::style::color_detail {

std::optional<CssColor> parse_css_color_at(std::string_view text, std::uint32_t depth);
std::optional<CssColor> parse_rgb_notation_at(std::string_view text, std::uint32_t depth);
std::optional<CssColor> parse_hsl_notation_at(std::string_view text, std::uint32_t depth);
std::optional<CssColor> parse_hwb_notation_at(std::string_view text, std::uint32_t depth);
std::optional<CssColor> parse_lab_family_color_at(std::string_view text, LabVariant variant, std::uint32_t depth);
std::optional<CssColor> parse_color_function_at(std::string_view text, std::uint32_t depth);
std::optional<CssColor> parse_color_mix_at(std::string_view text, std::uint32_t depth);

// Writes v as the shortest decimal that reads back as the same float, without an exponent ("127.5", "-20").
void append_plain_float(std::string& out, float v);

// A colour with every component finite, else nothing; the last gate before a parsed colour leaves.
std::optional<CssColor> finite_color(const CssColor& c);

// Hue reduced into [0, 360) with the truncating remainder.
float normalize_hue(float degrees);

}  // namespace quirewell::style::color_detail
