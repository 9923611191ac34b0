// Drawing one line in visual order: the choice of the bidirectional path and the runs of a reordered line.

#include "flowable/bidi_line.h"

#include "core/text.h"
#include "flowable/bidi.h"
#include "flowable/paragraph_paint.h"

namespace quirewell::flowable {

namespace {

constexpr std::string_view kLeftToRightOverride = "\u202D";
constexpr std::string_view kRightToLeftOverride = "\u202E";
constexpr std::string_view kPopDirectional = "\u202C";

bool has_right_to_left_character(std::string_view text) {
    bool ascii = true;
    // Every byte of a multi-byte UTF-8 sequence is 0x80 or above, so a text with all bytes below
    // that is ASCII and needs no decoding.
    for (char c : text) ascii = ascii && (static_cast<unsigned char>(c) < 0x80);
    if (ascii) return false;
    for (std::size_t pos = 0; pos < text.size();) {
        const core::DecodedChar d = core::decode_utf8_at(text, pos);
        const BidiClass c = bidi_class(d.code_point);
        // The explicit controls RLE, RLI and RLO count too, since they can reorder text that holds
        // no AL or R character.
        if (c == BidiClass::AL || c == BidiClass::R || c == BidiClass::RLE || c == BidiClass::RLI ||
            c == BidiClass::RLO) {
            return true;
        }
        pos += d.length;
    }
    return false;
}

// The run's characters without the explicit formatting characters.
std::string run_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const core::DecodedChar d = core::decode_utf8_at(text, pos);
        // Copies the original bytes instead of encoding the code point again; this also strips the
        // override pair that bidi_line_runs adds.
        if (!is_explicit_bidi_control(d.code_point)) out.append(text.substr(pos, d.length));
        pos += d.length;
    }
    return out;
}

}  // namespace

bool justified_line_painted_whole(const core::TextStyle& style, std::string_view text) {
    return line_takes_bidi_path(style, text);
}

bool line_takes_bidi_path(const core::TextStyle& style, std::string_view text) {
    if (text.empty()) return false;
    if (style.unicode_bidi == std::uint8_t(UnicodeBidi::Normal) && style.direction == core::Direction::Ltr) {
        return has_right_to_left_character(text);
    }
    // A right-to-left direction or another unicode-bidi value can reorder even plain ASCII: the
    // full stop of "abc." moves to the left end in a right-to-left line.
    return true;
}

std::vector<LineRun> bidi_line_runs(const core::TextStyle& style, std::string_view text) {
    std::vector<LineRun> out;
    if (!line_takes_bidi_path(style, text)) {
        out.push_back(LineRun{std::string(text), std::nullopt, 0});
        return out;
    }
    const bool rtl = style.direction == core::Direction::Rtl;
    const auto mode = UnicodeBidi(style.unicode_bidi);
    std::string wrapped;
    std::string_view analysed = text;
    if (mode == UnicodeBidi::BidiOverride || mode == UnicodeBidi::IsolateOverride) {
        // Each of the two control characters takes three bytes in UTF-8, hence 6.
        wrapped.reserve(text.size() + 6);
        wrapped += rtl ? kRightToLeftOverride : kLeftToRightOverride;
        wrapped += text;
        wrapped += kPopDirectional;
        // From here offsets refer to `analysed`, not `text`; it views `wrapped`, which must stay
        // unchanged until the runs are copied out.
        analysed = wrapped;
    }
    std::optional<std::uint8_t> level;
    // Plaintext passes no level, so the style's direction does not fix the base level there.
    if (mode != UnicodeBidi::Plaintext) level = rtl ? 1 : 0;
    const BidiAnalysis analysis = analyze_bidi_text(analysed, level);
    if (analysis.paragraphs.empty()) {
        out.push_back(LineRun{std::string(text), std::nullopt, 0});
        return out;
    }
    for (std::size_t p = 0; p < analysis.paragraphs.size(); ++p) {
        const BidiParagraph& para = analysis.paragraphs[p];
        for (const BidiRun& run : bidi_visual_runs(analysed, analysis, p, para.begin, para.end)) {
            std::string chars = run_text(analysed.substr(run.begin, run.end - run.begin));
            // A run of nothing but formatting characters, such as the added U+202C, is empty by
            // now and would break the rule that a run has text.
            if (chars.empty()) continue;
            // Odd levels run right to left: level 1 gives true, level 2 (a number inside
            // right-to-left text) gives false.
            out.push_back(LineRun{std::move(chars), run.level % 2 == 1, run.level});
        }
    }
    return out;
}

void draw_line_in_visual_order(const ParagraphText& paragraph, core::Canvas& canvas, core::Pt x, core::Pt y,
                               std::string_view text) {
    if (!line_takes_bidi_path(paragraph.style, text)) {
        layout_inline_runs(paragraph, canvas, x, y, text, std::nullopt);
        return;
    }
    for (const LineRun& run : bidi_line_runs(paragraph.style, text)) {
        layout_inline_runs(paragraph, canvas, x, y, run.text, run.rtl);
        // Runs come in visual order, so the pen moves right after a right-to-left run as well.
        x = x + text_run_width(paragraph, run.text);  // a Pt addition: saturates
    }
}

}  // namespace quirewell::flowable
