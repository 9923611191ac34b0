#pragma once

// Shared by the plain and the context-resolving gradient grammars: how one stop argument reads, and the
// collection of linear and radial stops from the arguments.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "style/gradient.h"

namespace quirewell::style::gradient_detail {

// The stops of one colour-stop argument once its colour is known: one without position, or one per position
// component, each read by `read_length` and converted with the given font sizes.
using LengthReader = std::function<std::optional<core::CssLength>(std::string_view)>;
std::optional<std::vector<ParsedStop>> stops_at_positions(const core::CssColor& color,
                                                          const std::vector<std::string>& components,
                                                          const LengthReader& read_length, core::Pt font_size,
                                                          core::Pt root_font_size);

// One stop argument read as colour stops (or not).
using ColorStopReader = std::function<std::optional<std::vector<ParsedStop>>(std::string_view)>;

// What a linear or radial gradient keeps from its stop arguments.
struct CollectedStops {
    std::vector<ShadingStop> stops;
    GradientRepeat repeat;
    std::optional<std::vector<std::optional<GradientStopPosition>>> stop_positions;
};

// Collects the stop arguments in order: length stops, colour stops (read by `read_stop`) or percentage hints. In
// the plain grammar an argument that is none of these is skipped; with `strict` it fails the gradient.
std::optional<CollectedStops> collect_stops(const std::vector<std::string>& arguments, std::size_t first,
                                            bool repeating, const ColorStopReader& read_stop, bool strict);

// The linear, radial and conic grammars with a chosen stop reader; conic stops read their colour through
// `read_color` and, for positions that are not plain, `read_position`.
using ColorReader = std::function<std::optional<core::CssColor>(std::string_view)>;
using PositionReader = std::function<std::optional<float>(std::string_view)>;
std::optional<CssGradient> linear_gradient(std::string_view text, const ColorStopReader& read_stop, bool strict);
std::optional<CssGradient> radial_gradient(std::string_view text, const ColorStopReader& read_stop, bool strict);
std::optional<CssGradient> conic_gradient(std::string_view text, const ColorReader& read_color,
                                          const PositionReader& read_position, bool strict);

}  // namespace quirewell::style::gradient_detail
