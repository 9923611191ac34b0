#pragma once

// @container conditions (parsed into a tree evaluated later per element) and @supports conditions (evaluated at
// once against what the engine's own property and selector parsers accept).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/pt.h"
#include "style/media_query.h"

namespace quirewell::style {

enum class ContainerFeature : std::uint8_t { Width, Height, InlineSize, BlockSize, AspectRatio, Orientation };

struct ContainerValue {
    enum class Kind : std::uint8_t { Length, Ratio, Keyword };
    Kind kind = Kind::Length;
    core::Pt length;
    float ratio = 0;
    std::string keyword;  // "portrait" or "landscape"
    friend bool operator==(const ContainerValue&, const ContainerValue&) = default;
};

struct ContainerCondition {
    enum class Kind : std::uint8_t { Equals, Compare, Range, BareFeature, Not, And, Or, NeverMatches };
    Kind kind = Kind::NeverMatches;
    ContainerFeature feature = ContainerFeature::Width;
    ContainerValue value;         // Equals, Compare; Range: the first value
    ContainerValue second_value;  // Range
    ComparisonOp op = ComparisonOp::Eq;         // Compare; Range: the first operator
    ComparisonOp second_op = ComparisonOp::Eq;  // Range
    std::vector<ContainerCondition> children;   // Not (one), And, Or (two or more)
};

std::optional<ContainerCondition> parse_container_condition(std::string_view text, std::uint32_t depth);
std::optional<ContainerCondition> parse_container_feature(std::string_view text);
std::optional<ContainerValue> parse_container_value(ContainerFeature feature, std::string_view text);
std::optional<ContainerFeature> container_feature_id(std::string_view name);

TriState eval_supports_condition(std::string_view text, std::uint32_t depth);
// The argument of "name(...)" when the whole text is that one call; nothing otherwise.
std::optional<std::string_view> function_argument(std::string_view text, std::string_view name);

// The first top-level ":"; `malformed` is set for unbalanced or unterminated text.
struct TopLevelColon {
    std::optional<std::size_t> position;
    bool malformed = false;
};
TopLevelColon find_top_level_colon(std::string_view text);

bool supports_declaration(std::string_view name, std::string_view value);
bool supports_selector(std::string_view text);

}  // namespace quirewell::style
