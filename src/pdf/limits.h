#pragma once

// Named limits of the PDF writer.

#include <cstddef>
#include <cstdint>

namespace quirewell::pdf {

// Document part metadata of a PDF/VT job: nesting below the metadata dict, values per metadata tree, key and
// string sizes in UTF-8 bytes.
inline constexpr int kDpmMaxDepth = 16;
inline constexpr std::size_t kDpmMaxValues = 10000;
inline constexpr std::size_t kDpmMaxKeyBytes = 127;
inline constexpr std::size_t kDpmMaxStringBytes = 65536;
// Ids of the job, its records and their documents.
inline constexpr std::size_t kPdfVtMaxIdBytes = 4096;

// A classic cross-reference entry holds a ten-digit byte offset; an object starting beyond it cannot be
// described, so the finish refuses the output instead of writing a corrupt table.
inline constexpr std::uint64_t kMaxXrefOffset = 9'999'999'999ull;

// Pages per page-tree leaf, and queued compiled pages before the parallel encoder runs.
inline constexpr std::size_t kPageTreeLeafSize = 256;
inline constexpr std::size_t kParallelPageQueue = 512;

// Entries or kids per name-tree node.
inline constexpr std::size_t kNameTreeNodeSize = 64;

// Entries per bfchar / cidchar block of a CMap.
inline constexpr std::size_t kCmapBlockSize = 100;

// Pixels of one embedded image (as the decoders' own bound).
inline constexpr std::uint64_t kMaxImagePixels = 268'435'456;

// Pictures of filtered forms remembered by their content key, so an equal filtered form on a later page is neither
// pictured nor written again: keys and placements held at most this many bytes (with 64 bytes per entry); past
// it a form is pictured again each time it is met (its image is still shared through its pixels' hash).
inline constexpr std::size_t kFilteredPictureCacheBytes = std::size_t(1) << 20;

// Forms drawn inside forms: deeper nesting is not drawn (each level is one emitter call on the stack).
inline constexpr std::size_t kMaxFormDepth = 64;

// Forms met deeper than kMaxFormDepth are drawn in their parent's content without a group of their own, down to
// this many more levels (each still one emitter call on the stack); deeper ones are not drawn. Either way the
// writer says so once in a "jit.known_loss" record.
inline constexpr std::size_t kMaxInlineFormDepth = 2'000;

}  // namespace quirewell::pdf
