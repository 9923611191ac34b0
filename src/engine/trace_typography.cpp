/*
 * Turns one recorded text draw into ratios and risk bits. Token and character counts from
 * text_token_stats come first, then the box size, then the ratios built from both; the risk tests
 * at the end read only these and the record's font hints, so they must stay last.
 */
#include "engine/trace_typography.h"

#include <algorithm>

namespace quirewell::engine {

namespace {

float positive_extent(float lo, float hi) {
    const float d = hi - lo;
    // A reversed or NaN extent becomes 0, which keeps the widths below from going negative.
    return d > 0.0f ? d : 0.0f;  // a NaN compares false
}

}  // namespace

TypographyMeasure measure_typography(const TextDrawRecord& record, float page_width) {
    TypographyMeasure m;
    const TextTokenStats& s = m.stats = text_token_stats(record.text);
    m.w = positive_extent(record.bbox.x0, record.bbox.x1);
    m.h = positive_extent(record.bbox.y0, record.bbox.y1);
    const float alpha = float(s.alpha_char_count), chars = float(s.char_count);
    m.uppercase_ratio = s.alpha_char_count > 0 ? float(s.uppercase_count) / alpha : 0.0f;
    m.whitespace_ratio = s.char_count > 0 ? float(s.whitespace_count) / chars : 0.0f;
    // The whole width is shared among the letters when there are any: width 24 for "A1 2" gives
    // 24, not 6.
    m.avg_char_width = s.alpha_char_count > 0 ? m.w / alpha : s.char_count > 0 ? m.w / chars : 0.0f;
    m.char_width_ratio = record.font_size > 0.0f ? m.avg_char_width / std::max(record.font_size, 1.0f) : 0.0f;
    const float width_ratio = m.w / page_width;

    const bool fallback = record.requested_font_name.has_value() || record.fallback_reason.has_value();
    if (fallback) m.risks |= kFallbackSensitive;
    // Widened to 64 bits so that doubling a saturated count cannot wrap; 2 single-character tokens
    // out of 4 suffice.
    if (s.token_count >= 4 && 2 * std::uint64_t(s.single_char_token_count) >= s.token_count) m.risks |= kTokenFragmentation;
    if (s.token_count >= 8 && s.longest_token_chars >= 6 && width_ratio >= 0.72f) m.risks |= kWrapDriftRisk;
    if (s.char_count <= 42 && s.token_count >= 1 && s.token_count <= 6 && m.uppercase_ratio >= 0.45f && fallback) {
        m.risks |= kShortLabelLockupRisk;
    }
    if (s.alpha_char_count >= 3 && (m.char_width_ratio < 0.18f || m.char_width_ratio > 0.95f)) {
        m.risks |= kSuspiciousCharWidth;
    }
    return m;
}

}  // namespace quirewell::engine
