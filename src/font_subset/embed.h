#pragma once

// Font programs for PDF embedding. For each registered font a document used, the PDF writer passes the family
// name and the used glyph ids and gets a ready subset: TrueType faces are subset by the engine (glyph ids kept),
// faces with CFF or CFF2 outlines by the outside subsetter (glyphs renumbered, with the map). Results are cached
// under the SHA-256 of the whole face bytes plus the glyph list, first in the registry's cache, then in one
// process-wide cache, so a font and glyph set is subset once per process while the caches keep it. Absent
// results mean: embed the whole font without a subset tag.

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string_view>

#include "font/registry.h"
#include "font/subset_cache.h"

namespace quirewell::font_subset {

using UsedGlyphs = std::set<std::uint16_t>;

// The TrueType subset of a registered non-CFF font, or nothing (unregistered, CFF, not subsettable, no gain).
std::shared_ptr<const font::TrueTypeSubset> embed_truetype_tables(const font::FontRegistry& registry,
                                                                  std::string_view family, const UsedGlyphs& used);

// The OpenType subset of a registered CFF/CFF2 font, or nothing.
std::shared_ptr<const font::OpenTypeSubset> embed_fonts_for_pdf(const font::FontRegistry& registry,
                                                                std::string_view family, const UsedGlyphs& used);

// The six-letter subset tag: FNV-1a 64 over the sfnt header and table records, then the glyph ids (two bytes
// each, ascending), written in base 26 with "A" for 0.
std::array<char, 6> compute_subset_tag(std::span<const std::uint8_t> font, const UsedGlyphs& glyphs);

// The process-wide cache (shared by every engine and writer of the process).
const font::LockedSubsetCache& process_subset_cache();

}  // namespace quirewell::font_subset
