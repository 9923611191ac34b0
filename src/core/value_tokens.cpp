/*
 * Cuts attribute text into tokens and turns them into numbers and lengths, with a few unrelated
 * helpers for flex shares and glyph lists. The two token classes keep a view and a position, and
 * each next() call resumes where the last one stopped. parse_f32 is the common number reader:
 * ViewboxNumberTokens and parse_svg_px_length both hand it their trimmed text.
 */
#include "core/value_tokens.h"

#include <charconv>
#include <cmath>

#include "core/text_utils.h"

namespace quirewell::core {

std::optional<std::string_view> CommaWhitespaceTokens::next() {
    // Besides its answer, the lambda stores the byte length of the character at pos, which both
    // loops below add to pos_. A byte counted as malformed is not a separator and so stays inside
    // the token.
    auto is_separator_at = [&](std::size_t pos, std::size_t& length) {
        const DecodedChar d = decode_utf8_at(text_, pos);
        length = d.length;
        const bool malformed = d.code_point == 0xfffd && d.length == 1 && static_cast<unsigned char>(text_[pos]) >= 0x80;
        return !malformed && (d.code_point == ',' || is_unicode_white_space(d.code_point));
    };
    std::size_t length = 0;
    while (pos_ < text_.size() && is_separator_at(pos_, length)) pos_ += length;
    // pos_ stays at the end of the text, so further calls also give nothing.
    if (pos_ >= text_.size()) return std::nullopt;
    const std::size_t start = pos_;
    while (pos_ < text_.size() && !is_separator_at(pos_, length)) pos_ += length;
    return text_.substr(start, pos_ - start);
}

std::optional<float> parse_f32(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        // from_chars accepts no leading plus sign, so one is removed here. The check after it
        // keeps "+-1" from being read as -1.
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
    }
    if (text.empty() || text.find('(') != std::string_view::npos) return std::nullopt;  // no "nan(...)" payloads
    // from_chars takes no hexadecimal here (general format) and reads infinity and nan words in any case.
    float value = 0.0f;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // The pointer must also be at the end, so "1e99x" is not taken for infinity but falls through
    // to the refusal below.
    if (res.ec == std::errc::result_out_of_range && res.ptr == text.data() + text.size()) {
        // Beyond the float range: infinite when the magnitude is large, zero when it is tiny (as a correctly
        // rounding parser gives). A double tells which.
        double wide = 0.0;
        const auto again = std::from_chars(text.data(), text.data() + text.size(), wide, std::chars_format::general);
        const bool negative = text.front() == '-';
        // "1e39" fits a double and exceeds 1, so it becomes infinity, while "1e-50" becomes zero.
        // "1e400" is out of range for a double too, and then the sign after the "e" decides.
        const bool huge = again.ec == std::errc() ? std::fabs(wide) > 1.0 : text.find_first_of("eE") != std::string_view::npos &&
                                                                              text[text.find_first_of("eE") + 1] != '-';
        if (huge) return negative ? -INFINITY : INFINITY;
        return negative ? -0.0f : 0.0f;
    }
    if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<float> ViewboxNumberTokens::next() {
    auto separator = [](char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == ','; };
    while (pos_ < text_.size()) {
        while (pos_ < text_.size() && separator(text_[pos_])) ++pos_;
        if (pos_ >= text_.size()) break;
        const std::size_t start = pos_;
        while (pos_ < text_.size() && !separator(text_[pos_])) ++pos_;
        if (const auto value = parse_f32(text_.substr(start, pos_ - start))) return value;
    }
    return std::nullopt;
}

std::optional<Pt> parse_svg_px_length(std::string_view value) {
    std::string_view text = trim_unicode_white_space(value);
    while (text.size() >= 2 && text.substr(text.size() - 2) == "px") text.remove_suffix(2);
    // The second trim removes the blank between number and unit, as in "100 px". "16px" leaves 16
    // and gives 12 points.
    text = trim_unicode_white_space(text);
    const auto v = parse_f32(text);
    if (!v || !std::isfinite(*v) || !(*v > 0.0f)) return std::nullopt;
    const float points = 0.75f * *v;
    return pt_from_f32(points);
}

bool is_plain_keyword_text(std::string_view text) {
    for (const char c : text) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::optional<std::size_t> flex_first_share_below_limit(std::span<const std::size_t> item_indices,
                                                        std::span<const float> factors, float factor_total,
                                                        Pt free_space, std::span<const Pt> limits) {
    for (const std::size_t index : item_indices) {
        QW_CHECK(index < factors.size() && index < limits.size());
        // The quotient is rounded to a float before it is multiplied, so reordering the two
        // operations could change which item is found. Factors 1 and 3 with total 4 give a quarter
        // and three quarters of the free space.
        const float q = factors[index] / factor_total;
        if (pt_mul_f32(free_space, q) < limits[index]) return index;
    }
    return std::nullopt;
}

std::vector<std::uint16_t> glyph_ids_below_count(std::span<const std::uint16_t> ascending_ids, std::uint32_t glyph_count) {
    std::vector<std::uint16_t> kept;
    for (const std::uint16_t id : ascending_ids) {
        if (id >= glyph_count) break;  // ascending: nothing after this passes
        // Comparing with the last kept id is enough to drop repeats because the input ascends: 3,
        // 3, 7, 12 with a count of 10 gives 3, 7.
        if (kept.empty() || kept.back() != id) kept.push_back(id);
    }
    return kept;
}

}  // namespace quirewell::core
