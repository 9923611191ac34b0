#pragma once

// The plain part of the typography drift trace: the measurements of one text draw and the signs that its
// typography may come out differently from what the author expects.

#include <array>
#include <cstdint>
#include <string_view>

#include "engine/trace_walk.h"

namespace quirewell::engine {

enum TypographyRisk : std::uint8_t {
    kFallbackSensitive = 1 << 0,
    kTokenFragmentation = 1 << 1,
    kWrapDriftRisk = 1 << 2,
    kShortLabelLockupRisk = 1 << 3,
    kSuspiciousCharWidth = 1 << 4,
};
// The risk codes in flag order.
inline constexpr std::array<std::string_view, 5> kTypographyRiskCodes{
    "fallback_sensitive", "token_fragmentation", "wrap_drift_risk", "short_label_lockup_risk", "suspicious_char_width"};

struct TypographyMeasure {
    TextTokenStats stats;
    float w = 0, h = 0;
    float uppercase_ratio = 0, whitespace_ratio = 0, avg_char_width = 0, char_width_ratio = 0;
    std::uint8_t risks = 0;  // TypographyRisk bits
};
// `page_width` is max(document page width, 1) in points.
TypographyMeasure measure_typography(const TextDrawRecord& record, float page_width);

}  // namespace quirewell::engine
