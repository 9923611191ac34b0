#pragma once

// Unicode 14.0 character properties for shaping: canonical combining classes, one level of canonical
// decompositions, canonical pair compositions (exclusions included; Hangul is computed by the shaper), bidi
// mirroring pairs, decimal digits, Arabic joining types and the transparent set (Mn, Me, Cf), and the full case
// mappings of CSS text-transform, and the Lowercase, Uppercase, Alphabetic and White_Space properties. Constant tables, binary-searched, no allocation.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace quirewell::unicode_data {

// The canonical combining class, 0 for a code point in no range.
std::uint8_t combining_class(std::uint32_t c);
// One level of the canonical decomposition, or an empty span.
std::span<const std::uint32_t> canonical_decomposition(std::uint32_t c);
// The composite whose canonical decomposition is exactly (first, second), exclusions included.
std::optional<std::uint32_t> compose_pair(std::uint32_t first, std::uint32_t second);
// A pair composite that canonical composition never forms (Full_Composition_Exclusion: U+0958, U+FB2A, U+0344 ...).
bool is_composition_exclusion(std::uint32_t c);
// The Bidi_Mirroring_Glyph of c.
std::optional<std::uint32_t> mirror_of(std::uint32_t c);
// General category Nd.
bool is_decimal_digit(std::uint32_t c);
// Joining type: 0 non-joining (listed for format characters only: ZWNJ, U+0600..U+0605 ...), 1 left, 2 right,
// 3 dual (join-causing too), 4 ALAPH, 5 DALATH RISH, 7 transparent (listed);
// nothing when not listed.
std::optional<std::uint8_t> joining_type(std::uint32_t c);
// General category Mn, Me or Cf.
bool is_transparent(std::uint32_t c);
// General category Mc (spacing combining marks such as the Devanagari vowel sign AA).
bool is_spacing_mark(std::uint32_t c);
// x orders before y among combining marks: combining_class(x) < combining_class(y).
bool combining_class_less(std::uint32_t x, std::uint32_t y);

enum class CaseMap : std::uint8_t { Upper, Lower, Title };
// A full case mapping: one to three code points.
struct CaseMapped {
    std::array<std::uint32_t, 3> code_points{};
    std::uint8_t length = 1;
};
// The full (unconditional) upper-, lower- or titlecase mapping of c: ß upper-cases to S S, ǆ title-cases to ǅ.
// A character without a mapping maps to itself.
CaseMapped case_mapping(std::uint32_t c, CaseMap map);
// The Unicode Lowercase property (Ll and Other_Lowercase: a to z, ª, º, ß, Greek and Cyrillic small letters ...).
bool is_lowercase(std::uint32_t c);
// The Unicode White_Space property.
bool is_white_space(std::uint32_t c);
// The Unicode Alphabetic property (letters, letter numbers and Other_Alphabetic: A to Z, ª, Greek, Han, the
// Devanagari vowel signs ...).
bool is_alphabetic(std::uint32_t c);
// The Unicode Uppercase property (Lu and Other_Uppercase: A to Z, Greek and Cyrillic capitals, circled capitals ...).
bool is_uppercase(std::uint32_t c);

}  // namespace quirewell::unicode_data
