#pragma once

// Shared by the colour sources: the nesting-aware entry points. Every relative colour origin and every
// color-mix() operand is parsed one level deeper; a level beyond kMaxValueNesting is not a colour.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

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

// Chroma and hue (degrees in [0, 360)) of a Lab (a, b) pair, and back.
std::pair<float, float> chroma_hue(float a, float b);
std::pair<float, float> ab_from_chroma_hue(float chroma, float hue_degrees);

// "from <origin> <channels>": the parsed origin (one nesting level deeper) and the channels text.
std::optional<std::pair<CssColor, std::string_view>> relative_origin(std::string_view arguments, std::uint32_t depth);

// A colour's argument text split at its first top-level "/" into the channel part and the alpha text.
struct ChannelsAndAlpha {
    std::string_view channels;
    std::optional<std::string_view> alpha;
};
ChannelsAndAlpha split_alpha(std::string_view arguments);

// The alpha after "/" of a direct colour: 1 without one, else parse_alpha_value; nothing when it does not read.
std::optional<float> direct_alpha(std::optional<std::string_view> alpha_text);
// The alpha of a relative colour: the origin's without an alpha text, else resolve_relative_alpha.
std::optional<float> relative_alpha(std::optional<std::string_view> alpha_text, float origin_alpha,
                                    const ChannelTable& table);

}  // namespace quirewell::style::color_detail
