#pragma once

// Media queries for the one paged output device the engine renders for (sRGB, 8 bits per component, 96 dpi,
// no pointer, no hover, light scheme, no preferences); only the page width and height vary. Unreadable text gives
// Undecided, which a query list counts as unsupported and never as a match.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/pt.h"
#include "css_syntax/css_rules.h"
#include "core/diagnostics.h"

namespace quirewell::style {

// Width and height queries are evaluated against; both zero means "no environment": every list matches.
struct MediaEnvironment {
    core::Pt width;
    core::Pt height;
};

enum class TriState : std::uint8_t { False = 0, True = 1, Undecided = 2 };

enum class ComparisonOp : std::uint8_t { Eq = 0, Gt = 1, Ge = 2, Lt = 3, Le = 4 };

// Reversal for a feature name written right of its operator.
ComparisonOp reverse_op(ComparisonOp op);

struct ComparisonOperator {
    std::uint32_t position = 0;
    ComparisonOp op = ComparisonOp::Eq;
    std::uint32_t length = 1;
};

// Whether "screen" is dropped because the document targets print.
enum class PreferPrint : std::uint8_t { No, Yes };

bool media_query_list_matches(std::string_view prelude, const MediaEnvironment& env, PreferPrint prefer_print,
                              core::DiagnosticsSink* log);
// Whether some @media rule (at any depth of nested rule blocks) has a query whose media type is print.
bool has_print_media_rule(const std::vector<css_syntax::CssRule>& rules);

TriState eval_media_condition(std::string_view text, const MediaEnvironment& env, std::uint32_t depth);
TriState eval_media_feature(std::string_view text, const MediaEnvironment& env);
TriState compare_media_feature(ComparisonOp op, std::string_view name, std::string_view value,
                               const MediaEnvironment& env);
TriState compare_integer_feature(std::int32_t env_value, ComparisonOp op, std::string_view text);
bool match_keyword_feature(std::string_view keyword, ComparisonOp op, std::string_view text);
std::optional<float> parse_ratio(std::string_view text);

// Shared text helpers of the query grammars.
bool keyword_at(std::string_view text, std::size_t pos, std::string_view keyword);
std::optional<std::string_view> leading_ident(std::string_view text);
bool starts_with_not(std::string_view text);
std::optional<std::string_view> strip_outer_parens(std::string_view text);
std::optional<std::vector<std::string_view>> split_top_level_keyword(std::string_view text, std::string_view keyword);
TriState has_top_level_keyword(std::string_view text, std::string_view keyword);
std::optional<std::vector<ComparisonOperator>> find_comparison_operators(std::string_view text);

// Identifier characters of the query grammars: ASCII letters and digits, "-", "_" and every non-ASCII byte.
bool is_query_ident_byte(char c);

// A CSS pixel count as a Pt (pixels times 0.75, the shared rounding).
core::Pt pt_from_css_px(float px);

// Depth limit of media, container and @supports conditions.
inline constexpr std::uint32_t kMaxConditionDepth = 64;

}  // namespace quirewell::style
