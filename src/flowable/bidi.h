#pragma once

// The Unicode Bidirectional Algorithm (UAX #9) as line drawing uses it, behind one small interface so that the
// library doing the work (FriBidi, in bidi_fribidi.cpp) stays out of every header:
// - the bidi class of a character, from the library's default Unicode character data;
// - the analysis of a text with an optional paragraph level (rules P1 to I2): its paragraphs, each ending after
//   its paragraph separator, with their byte ranges and levels, and one embedding level per byte;
// - the visual runs of a line inside one paragraph: the levels after rule L1, cut into runs of equal level and
//   listed in visual order (rule L2).
// Neither mirroring (L4) nor the reordering of combining marks (L3) is done here: the shaper mirrors the
// characters of a right-to-left run, and marks stay with their base inside a run.
//
// Everything is indexed by byte offsets into the analysed UTF-8 text; every byte of a character carries the
// character's level, and runs begin and end on character boundaries. Explicit embeddings nest at most 125 deep
// (the algorithm's own bound), so the work is linear in the text whatever controls it holds.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quirewell::flowable {

// The bidi classes in the order of the Unicode data file's names.
enum class BidiClass : std::uint8_t {
    L, R, AL, EN, ES, ET, AN, CS, NSM, BN, B, S, WS, ON, LRE, LRO, RLE, RLO, PDF, LRI, RLI, FSI, PDI
};

// The class of one code point (unassigned and invalid code points get their default class, L for most).
BidiClass bidi_class(char32_t c);
// The short name of a class ("L", "AL", "RLI", ...).
std::string_view bidi_class_name(BidiClass c);

struct BidiParagraph {
    std::size_t begin = 0;  // byte range in the analysed text, the separator included
    std::size_t end = 0;
    std::uint8_t level = 0;  // the paragraph embedding level: 0 left-to-right, 1 right-to-left
};

struct BidiAnalysis {
    std::vector<BidiParagraph> paragraphs;  // in text order; empty only for an empty text
    std::vector<std::uint8_t> levels;       // one per byte of the text, after rules X1 to I2
};

// Analyses `text` (UTF-8; a malformed byte counts as U+FFFD). With a paragraph level (0 or 1; anything else is
// taken as 1) every paragraph gets it; without one each paragraph takes it from its first strong character
// outside isolates (L gives 0, R or AL give 1, none gives 0).
BidiAnalysis analyze_bidi_text(std::string_view text, std::optional<std::uint8_t> paragraph_level);

struct BidiRun {
    std::size_t begin = 0;  // byte range in the analysed text
    std::size_t end = 0;
    std::uint8_t level = 0;  // after rule L1; odd levels run right to left
};

// The runs of the line [begin, end) of paragraph `paragraph` of `analysis` (made from `text`) in visual order,
// left to right. The range is clamped to the paragraph and to character boundaries; an empty range gives no run.
std::vector<BidiRun> bidi_visual_runs(std::string_view text, const BidiAnalysis& analysis, std::size_t paragraph,
                                      std::size_t begin, std::size_t end);

// The explicit formatting characters that the runs' text handed to drawing leaves out: U+202A to U+202E and
// U+2066 to U+2069.
bool is_explicit_bidi_control(char32_t c);

}  // namespace quirewell::flowable
