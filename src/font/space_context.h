#pragma once

// Whether a face shapes Latin text the same in whole lines and word by word. The shaper applies a face's
// GSUB and GPOS lookups to a whole run; when no lookup of the features a Latin (or default-script) run can
// use ever reads or changes the space glyph, nothing reaches across a space, so the glyphs of a line are the
// glyphs of its words and spaces shaped one by one, end to end. The test is static and conservative: anything
// it does not understand (an unknown lookup type, a lookup that skips base glyphs, feature variations, a
// legacy 'kern' table standing in for GPOS, a space classed as a mark) answers no.

#include "sfnt/sfnt.h"

namespace quirewell::font {

// True only when no lookup reachable from the 'latn' and 'DFLT' scripts of GSUB and GPOS can match, skip over,
// substitute or position the face's space glyph (U+0020 through the cmap; a face without one answers no).
// Reads only inside the given tables; malformed structures answer no.
bool face_splits_at_spaces(const sfnt::SfntTableDirectory& dir, const sfnt::CharMap& cmap);

}  // namespace quirewell::font
