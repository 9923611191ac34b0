// Boxes of an inline line in visual order.

#include "flowable/inline_bidi.h"

#include <algorithm>
#include <string>

#include "core/text.h"
#include "flowable/bidi.h"
#include "flowable/bidi_line.h"

namespace quirewell::flowable {

namespace {

constexpr std::string_view kObject = "\uFFFC";

bool is_strong_or_number(BidiClass c) {
    return c == BidiClass::L || c == BidiClass::R || c == BidiClass::AL || c == BidiClass::EN || c == BidiClass::AN;
}

// The level a box is ordered at: the lowest level of its letters and digits, or of all its characters when it
// has neither. A word with punctuation at its edge ("Smith," between right-to-left words) keeps its letters'
// level: the comma's lower level would order the whole word with the right-to-left text around it, and an
// English phrase inside a Hebrew line would print its last word first.
std::uint8_t box_level_of(std::string_view text, std::size_t begin, std::size_t end,
                       const std::vector<std::uint8_t>& levels) {
    std::uint8_t lowest = 255, lowest_strong = 255;
    for (std::size_t pos = begin; pos < end;) {
        const core::DecodedChar d = core::decode_utf8_at(text, pos);
        const std::size_t next = std::min(end, pos + std::max<std::size_t>(d.length, 1));
        lowest = std::min(lowest, levels[pos]);
        if (is_strong_or_number(bidi_class(d.code_point))) lowest_strong = std::min(lowest_strong, levels[pos]);
        pos = next;
    }
    return lowest_strong != 255 ? lowest_strong : lowest;
}

}  // namespace

std::optional<std::vector<core::Pt>> inline_visual_positions(std::span<const InlineBidiBox> boxes,
                                                             core::Direction direction) {
    if (boxes.size() < 2) return std::nullopt;
    static const core::TextStyle probe;  // unicode-bidi normal, left to right: the cheap test of the text
    bool reorder = direction == core::Direction::Rtl;
    for (std::size_t i = 0; i < boxes.size() && !reorder; ++i) {
        reorder = !boxes[i].object && line_takes_bidi_path(probe, boxes[i].text);
    }
    if (!reorder) return std::nullopt;

    std::string text;
    std::vector<std::size_t> starts;  // byte start of each box in `text`, and the end
    starts.reserve(boxes.size() + 1);
    for (const InlineBidiBox& box : boxes) {
        starts.push_back(text.size());
        text += box.object ? kObject : box.text;
    }
    starts.push_back(text.size());
    const BidiAnalysis analysis = analyze_bidi_text(text, direction == core::Direction::Rtl ? 1 : 0);
    // The levels after rule L1, by byte.
    std::vector<std::uint8_t> levels(text.size(), direction == core::Direction::Rtl ? 1 : 0);
    for (std::size_t p = 0; p < analysis.paragraphs.size(); ++p) {
        const BidiParagraph& para = analysis.paragraphs[p];
        for (const BidiRun& run : bidi_visual_runs(text, analysis, p, para.begin, para.end)) {
            std::fill(levels.begin() + std::ptrdiff_t(run.begin), levels.begin() + std::ptrdiff_t(run.end), run.level);
        }
    }
    std::vector<std::uint8_t> box_level(boxes.size(), direction == core::Direction::Rtl ? 1 : 0);
    std::uint8_t highest = 0;
    std::uint8_t lowest_odd = 127;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (starts[i + 1] > starts[i]) box_level[i] = box_level_of(text, starts[i], starts[i + 1], levels);
        highest = std::max(highest, box_level[i]);
        if (box_level[i] % 2 == 1) lowest_odd = std::min(lowest_odd, box_level[i]);
    }
    std::vector<std::size_t> order(boxes.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    for (int level = highest; level >= int(lowest_odd); --level) {
        for (std::size_t i = 0; i < order.size();) {
            if (box_level[order[i]] < level) {
                ++i;
                continue;
            }
            std::size_t j = i + 1;
            while (j < order.size() && box_level[order[j]] >= level) ++j;
            std::reverse(order.begin() + std::ptrdiff_t(i), order.begin() + std::ptrdiff_t(j));
            i = j;
        }
    }
    core::Pt pen = boxes.front().x;
    for (const InlineBidiBox& box : boxes) pen = core::pt_min(pen, box.x);
    std::vector<core::Pt> out(boxes.size());
    for (std::size_t k : order) {
        out[k] = pen;
        pen = pen + boxes[k].width;
    }
    return out;
}

}  // namespace quirewell::flowable
