#pragma once

// Synthesized small caps: lowercase letters are drawn as capitals at a reduced size. The text is cut into runs
// that are all reduced or all full size; measuring (text_run_width) and drawing (layout_inline_runs) set each
// run in its own size by the same rule, so drawn and measured widths agree.

#include <string>
#include <string_view>
#include <vector>

#include "core/pt.h"

namespace quirewell::flowable {

struct SmallCapsRun {
    std::string text;      // upper-cased when reduced
    bool reduced = false;  // came from lowercase letters: set at small_caps_font_size
};

// Whether a character counts as lowercase here: a to z, or U+00AA and above with the Unicode Lowercase property
// (U+0080..U+00A9 and every other ASCII character do not).
bool is_small_caps_lowercase(char32_t c);
// Whether the text holds such a character.
bool has_small_caps_lowercase(std::string_view text);

// The text's small-caps runs in text order (none for an empty text): each lowercase character replaced by its
// full uppercase mapping (ß gives SS) in a reduced run, every other character unchanged in a full-size run;
// neighbouring runs differ in `reduced`. A malformed byte is kept as it is, in a full-size run.
std::vector<SmallCapsRun> split_small_caps_runs(std::string_view text);

// The reduced size for a font size: 0.7 of it, rounded to thousandths (halves away from zero) and then to the
// nearest whole CSS pixel (750 thousandths, ties away from zero). 12 pt gives 8.25 pt, 10 pt 6.75 pt.
core::Pt small_caps_font_size(core::Pt size);

}  // namespace quirewell::flowable
