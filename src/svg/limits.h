#pragma once

// Bounds of the SVG compiler. SVG can describe far more drawing than its size suggests (use elements that fan
// out, patterns of thousands of tiles, markers on every vertex), so expansion is bounded by depth and by a
// per-document budget of work; past a bound the rest is dropped and what was made stays.

#include <cstddef>
#include <cstdint>

namespace quirewell::svg {

// Element nesting of the walk (containers, use targets, symbols, pattern tiles, markers, mask and clip outlines):
// deeper elements draw nothing. The same limit as the mask outline walker's.
inline constexpr std::uint32_t kMaxSvgNestingDepth = 32;

// Per document: elements visited by every walk, nodes emitted and pattern tiles expanded, together. A nested use
// fan-out or a huge pattern stops growing the document here.
inline constexpr std::uint64_t kMaxSvgExpansionBudget = 1'000'000;

// The budget also grows with the source, not only with what it asks for: this many units per byte of SVG text
// plus a fixed allowance, up to kMaxSvgExpansionBudget. A document that draws what it spells out needs about one
// unit per element (a few per hundred bytes); a small file whose use elements fan out stops within a few MB.
inline constexpr std::uint64_t kSvgExpansionBudgetPerSourceByte = 16;
inline constexpr std::uint64_t kSvgExpansionBudgetExtra = 16'384;

// The expansion budget of a document of `source_bytes` bytes.
constexpr std::uint64_t svg_expansion_budget(std::size_t source_bytes) {
    const std::uint64_t by_size = kSvgExpansionBudgetExtra + kSvgExpansionBudgetPerSourceByte * source_bytes;
    return source_bytes > kMaxSvgExpansionBudget || by_size > kMaxSvgExpansionBudget ? kMaxSvgExpansionBudget : by_size;
}

// Per document: drawing nodes emitted (paths, images, texts, groups). A compiled node takes about 0.6 KB with its
// segments, so this keeps a hostile drawing's node list near 170 MB; past it no further node is made.
inline constexpr std::size_t kMaxSvgNodes = 250'000;

// Path data costs one budget unit per this many bytes each time it is read (a path reached through many use
// elements is read each time).
inline constexpr std::size_t kPathDataBytesPerBudgetUnit = 256;

// Style rules tested against elements cost one budget unit per this many tests (rules are filed by their
// subject, so only rules that may match are tested).
inline constexpr std::size_t kRuleTestsPerBudgetUnit = 8;

// A style element's text or a style attribute longer than this is ignored (the style-sheet reader's input limit).
inline constexpr std::size_t kMaxSvgStyleTextBytes = 67'108'864;

// Ancestors a selector's descendant combinators may step through for one rule and one element; past it the rule
// does not match. Keeps matching linear in deep documents.
inline constexpr std::uint32_t kMaxSelectorAncestorSteps = 1024;

// Pattern tiles: per axis and per shape.
inline constexpr std::uint32_t kMaxPatternTilesPerAxis = 256;
inline constexpr std::uint64_t kMaxPatternTilesPerShape = 16'384;

}  // namespace quirewell::svg
