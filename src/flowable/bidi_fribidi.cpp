// The bidi interface over FriBidi: character classes, paragraph analysis and the visual runs of a line.

#include "flowable/bidi.h"

#include <fribidi.h>

#include <algorithm>

#include "core/text.h"

namespace quirewell::flowable {

namespace {

BidiClass from_fribidi(FriBidiCharType type) {
    switch (type) {
        case FRIBIDI_TYPE_LTR: return BidiClass::L;
        case FRIBIDI_TYPE_RTL: return BidiClass::R;
        case FRIBIDI_TYPE_AL: return BidiClass::AL;
        case FRIBIDI_TYPE_EN: return BidiClass::EN;
        case FRIBIDI_TYPE_ES: return BidiClass::ES;
        case FRIBIDI_TYPE_ET: return BidiClass::ET;
        case FRIBIDI_TYPE_AN: return BidiClass::AN;
        case FRIBIDI_TYPE_CS: return BidiClass::CS;
        case FRIBIDI_TYPE_NSM: return BidiClass::NSM;
        case FRIBIDI_TYPE_BN: return BidiClass::BN;
        case FRIBIDI_TYPE_BS: return BidiClass::B;
        case FRIBIDI_TYPE_SS: return BidiClass::S;
        case FRIBIDI_TYPE_WS: return BidiClass::WS;
        case FRIBIDI_TYPE_LRE: return BidiClass::LRE;
        case FRIBIDI_TYPE_LRO: return BidiClass::LRO;
        case FRIBIDI_TYPE_RLE: return BidiClass::RLE;
        case FRIBIDI_TYPE_RLO: return BidiClass::RLO;
        case FRIBIDI_TYPE_PDF: return BidiClass::PDF;
        case FRIBIDI_TYPE_LRI: return BidiClass::LRI;
        case FRIBIDI_TYPE_RLI: return BidiClass::RLI;
        case FRIBIDI_TYPE_FSI: return BidiClass::FSI;
        case FRIBIDI_TYPE_PDI: return BidiClass::PDI;
        default: return BidiClass::ON;
    }
}

// The characters of a text with the byte offset of each (one extra entry holds the text's length).
struct DecodedText {
    std::vector<FriBidiChar> chars;
    std::vector<std::size_t> offsets;
};

DecodedText decode(std::string_view text) {
    DecodedText out;
    out.chars.reserve(text.size());
    out.offsets.reserve(text.size() + 1);
    for (std::size_t pos = 0; pos < text.size();) {
        const core::DecodedChar d = core::decode_utf8_at(text, pos);
        out.chars.push_back(FriBidiChar(d.code_point));
        out.offsets.push_back(pos);
        pos += d.length == 0 ? 1 : d.length;
    }
    out.offsets.push_back(text.size());
    return out;
}

// A zero width joiner stands in the run of the letter it joins: the level of the character before it (unless that
// is white space or a separator), else of the one after. Resolved as a boundary neutral, a joiner at the edge of
// a right-to-left word in a left-to-right line would take the line's level and be shaped apart from the letter
// it asks to join.
void joiners_take_letter_levels(const FriBidiChar* chars, const FriBidiCharType* types, FriBidiLevel* levels,
                                std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (chars[i] != 0x200D) continue;
        auto letter = [&](std::size_t k) {
            return chars[k] != 0x200D && !FRIBIDI_IS_SPACE(types[k]) && !FRIBIDI_IS_SEPARATOR(types[k]) &&
                   types[k] != FRIBIDI_TYPE_WS;
        };
        if (i > 0 && letter(i - 1)) {
            levels[i] = levels[i - 1];
        } else {
            std::size_t k = i + 1;
            while (k < n && chars[k] == 0x200D) ++k;
            if (k < n && letter(k)) levels[i] = levels[k];
        }
    }
}

}  // namespace

BidiClass bidi_class(char32_t c) { return from_fribidi(fribidi_get_bidi_type(FriBidiChar(c))); }

std::string_view bidi_class_name(BidiClass c) {
    static constexpr std::string_view kNames[] = {"L",  "R",   "AL",  "EN",  "ES",  "ET",  "AN",  "CS",
                                                  "NSM", "BN", "B",   "S",   "WS",  "ON",  "LRE", "LRO",
                                                  "RLE", "RLO", "PDF", "LRI", "RLI", "FSI", "PDI"};
    return kNames[std::size_t(c)];
}

bool is_explicit_bidi_control(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

BidiAnalysis analyze_bidi_text(std::string_view text, std::optional<std::uint8_t> paragraph_level) {
    BidiAnalysis out;
    out.levels.assign(text.size(), 0);
    if (text.empty()) return out;
    const DecodedText d = decode(text);
    const std::size_t n = d.chars.size();
    std::vector<FriBidiCharType> types(n);
    std::vector<FriBidiBracketType> brackets(n);
    std::vector<FriBidiLevel> levels(n);
    fribidi_get_bidi_types(d.chars.data(), FriBidiStrIndex(n), types.data());
    fribidi_get_bracket_types(d.chars.data(), FriBidiStrIndex(n), types.data(), brackets.data());

    // The library resolves one paragraph per call; a paragraph ends after its separator.
    std::size_t start = 0;
    while (start < n) {
        std::size_t stop = start;
        while (stop < n && types[stop] != FRIBIDI_TYPE_BS) ++stop;
        if (stop < n) ++stop;
        FriBidiParType base = FRIBIDI_PAR_ON;
        if (paragraph_level) base = *paragraph_level == 0 ? FRIBIDI_PAR_LTR : FRIBIDI_PAR_RTL;
        const FriBidiLevel result = fribidi_get_par_embedding_levels_ex(
            types.data() + start, brackets.data() + start, FriBidiStrIndex(stop - start), &base,
            levels.data() + start);
        const std::uint8_t level = FRIBIDI_IS_RTL(base) ? 1 : 0;
        if (result == 0) {
            // Only an allocation failure inside the library gets here: the paragraph keeps its own level.
            std::fill(levels.begin() + std::ptrdiff_t(start), levels.begin() + std::ptrdiff_t(stop), level);
        } else {
            joiners_take_letter_levels(d.chars.data() + start, types.data() + start, levels.data() + start,
                                       stop - start);
        }
        out.paragraphs.push_back(BidiParagraph{d.offsets[start], d.offsets[stop], level});
        for (std::size_t i = start; i < stop; ++i) {
            std::fill(out.levels.begin() + std::ptrdiff_t(d.offsets[i]),
                      out.levels.begin() + std::ptrdiff_t(d.offsets[i + 1]), std::uint8_t(levels[i]));
        }
        start = stop;
    }
    return out;
}

std::vector<BidiRun> bidi_visual_runs(std::string_view text, const BidiAnalysis& analysis, std::size_t paragraph,
                                      std::size_t begin, std::size_t end) {
    std::vector<BidiRun> runs;
    if (paragraph >= analysis.paragraphs.size() || analysis.levels.size() != text.size()) return runs;
    const BidiParagraph& para = analysis.paragraphs[paragraph];
    begin = std::clamp(begin, para.begin, para.end);
    end = std::clamp(end, begin, para.end);
    if (begin == end) return runs;
    const DecodedText d = decode(text.substr(begin, end - begin));
    const std::size_t n = d.chars.size();
    std::vector<FriBidiCharType> types(n);
    std::vector<FriBidiLevel> levels(n);
    fribidi_get_bidi_types(d.chars.data(), FriBidiStrIndex(n), types.data());
    for (std::size_t i = 0; i < n; ++i) levels[i] = FriBidiLevel(analysis.levels[begin + d.offsets[i]]);
    // Rule L1 at the end of the line (trailing white space and isolates back to the paragraph level); the
    // library did the rest of L1 for the whole paragraph. No map and no string: only the levels are wanted.
    const FriBidiParType base = para.level == 0 ? FRIBIDI_PAR_LTR : FRIBIDI_PAR_RTL;
    // It fails only when it cannot allocate; the trailing white space then keeps its resolved level.
    const FriBidiLevel reordered =
        fribidi_reorder_line(0, types.data(), FriBidiStrIndex(n), 0, base, levels.data(), nullptr, nullptr);
    static_cast<void>(reordered);
    joiners_take_letter_levels(d.chars.data(), types.data(), levels.data(), n);

    // Logical runs of equal level, then rule L2 over whole runs: from the highest level down to the lowest odd
    // one, reverse every stretch of runs at that level or above. Levels are at most 126, so this is linear.
    std::uint8_t highest = 0;
    std::uint8_t lowest_odd = 127;
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i + 1;
        while (j < n && levels[j] == levels[i]) ++j;
        const std::uint8_t level = std::uint8_t(levels[i]);
        runs.push_back(BidiRun{begin + d.offsets[i], begin + d.offsets[j], level});
        highest = std::max(highest, level);
        if (level % 2 == 1) lowest_odd = std::min(lowest_odd, level);
        i = j;
    }
    for (int level = highest; level >= int(lowest_odd); --level) {
        for (std::size_t i = 0; i < runs.size();) {
            if (runs[i].level < level) {
                ++i;
                continue;
            }
            std::size_t j = i + 1;
            while (j < runs.size() && runs[j].level >= level) ++j;
            std::reverse(runs.begin() + std::ptrdiff_t(i), runs.begin() + std::ptrdiff_t(j));
            i = j;
        }
    }
    return runs;
}

}  // namespace quirewell::flowable
