#pragma once

// Bounds of the PDF reader. Every one of them turns hostile input into an error or a skipped branch, never into
// unbounded recursion, time or memory.

#include <cstddef>
#include <cstdint>

namespace quirewell::pdf_reader {

// Nesting of arrays and dictionaries inside one object, for the parser and the serialiser alike.
inline constexpr std::uint32_t kMaxObjectNesting = 256;

// Reference hops followed from a value to the object it finally names.
inline constexpr std::uint32_t kMaxReferenceHops = 256;

// Ancestors a page-attribute lookup climbs through Parent.
inline constexpr std::uint32_t kMaxPageTreeAncestors = 256;

// Reference hops plus array levels of a page's Contents entry.
inline constexpr std::uint32_t kMaxContentNesting = 256;

// Output of every filter stage, and the running output inside the LZW, ASCII85 and RunLength decoders (512 MiB).
inline constexpr std::size_t kMaxFilterOutput = std::size_t{1} << 29;

// The joined, decoded content of one page: a Contents array may name one stream many times.
inline constexpr std::size_t kMaxPageContent = kMaxFilterOutput;

// The largest file read by path (512 MiB): a PDF is held in memory whole while it is parsed.
inline constexpr std::uint64_t kMaxPdfFileBytes = std::uint64_t{1} << 29;

// Bytes a page's joined content may take from streams it names again (a Contents array naming one stream many
// times): this many per byte of the file, plus a fixed allowance. Each stream's first use counts only against
// kMaxPageContent; repeats are where a small file could otherwise make a page need gigabytes.
inline constexpr std::size_t kRepeatedContentBytesPerFileByte = 16;
inline constexpr std::size_t kRepeatedContentBytesExtra = std::size_t{1} << 22;

// Failed reads of cross-reference entries after which the loader skims each entry before reading it.
inline constexpr std::size_t kMaxDirectReadFailures = 16;

// Bytes of objects that lie inside other objects (nested in their strings) that loading reads through the
// cross-reference table: this many per byte of the file, plus a fixed allowance.
inline constexpr std::size_t kNestedObjectBytesPerFileByte = 4;
inline constexpr std::size_t kNestedObjectBytesExtra = std::size_t{1} << 20;

// Texts of LoadWarnings kept per document; later warnings are only counted.
inline constexpr std::size_t kMaxLoadWarnings = 64;

// Entries of the LZW string table (12-bit codes).
inline constexpr std::size_t kLzwTableSize = 4096;

// Match-search effort used when saving compresses unfiltered streams.
inline constexpr std::uint32_t kSaveCompressionEffort = 64;

}  // namespace quirewell::pdf_reader
