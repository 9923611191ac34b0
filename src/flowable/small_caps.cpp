// Small-caps runs and their reduced size.

#include "flowable/small_caps.h"

#include "core/text.h"
#include "core/utf8.h"
#include "flowable/text_line.h"
#include "unicode_data/unicode_data.h"

namespace quirewell::flowable {

namespace {

// Works on the magnitude so that ties move away from zero for both signs; the denominator must be
// positive.
std::int64_t round_half_away(std::int64_t numerator, std::int64_t denominator) {
    const std::int64_t magnitude = (numerator < 0 ? -numerator : numerator) * 2 + denominator;
    const std::int64_t q = magnitude / (2 * denominator);
    return numerator < 0 ? -q : q;
}

}  // namespace

bool is_small_caps_lowercase(char32_t c) {
    if (c < 0x80) return c >= U'a' && c <= U'z';
    if (c < 0xAA) return false;
    return unicode_data::is_lowercase(std::uint32_t(c));
}

bool has_small_caps_lowercase(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[pos]);
        // ASCII bytes are settled without decoding; only multi-byte or malformed input reaches the
        // decoder.
        if (b < 0x80) {
            if (b >= 'a' && b <= 'z') return true;
            ++pos;
            continue;
        }
        const core::DecodedChar d = core::decode_utf8_at(text, pos);
        if (is_small_caps_lowercase(d.code_point)) return true;
        pos += d.length;
    }
    return false;
}

std::vector<SmallCapsRun> split_small_caps_runs(std::string_view text) {
    std::vector<SmallCapsRun> runs;
    for (std::size_t pos = 0; pos < text.size();) {
        const core::DecodedChar d = core::decode_utf8_at(text, pos);
        const bool lower = is_small_caps_lowercase(d.code_point);
        // A run opens only when the flag flips, which keeps neighbouring runs different: aBC gives
        // a reduced A, then a full-size BC.
        if (runs.empty() || runs.back().reduced != lower) runs.push_back(SmallCapsRun{std::string(), lower});
        std::string& out = runs.back().text;
        if (lower) {
            const unicode_data::CaseMapped upper =
                unicode_data::case_mapping(std::uint32_t(d.code_point), unicode_data::CaseMap::Upper);
            // A full mapping can hold several code points, so the reduced text can have more
            // characters than its source.
            for (std::uint8_t i = 0; i < upper.length; ++i) core::append_utf8(out, upper.code_points[i]);
        } else {
            // The source bytes are copied rather than re-encoded, which keeps a malformed byte as
            // it was.
            out.append(text.substr(pos, d.length));
        }
        pos += d.length;
    }
    return runs;
}

core::Pt small_caps_font_size(core::Pt size) {
    // 12 pt is 12000 * 7 / 10 = 8400 thousandths, or 11.2 pixels, which snaps to 11 * 750 = 8250.
    const std::int64_t m = round_half_away(size.thousandths() * 7, 10);
    return core::pt_from_milli(snap_milli_to_css_px(m));
}

}  // namespace quirewell::flowable
