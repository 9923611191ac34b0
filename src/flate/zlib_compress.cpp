#include "flate/zlib_compress.h"

#include <algorithm>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "core/result.h"
#include "flate/deflate.h"
#include "flate/inflate.h"
#include "parallel/parallel.h"

namespace quirewell::flate {

namespace {

// Pieces placed per claim: placing is a copy of about 45 KB per piece, so a few pieces a claim keep the claims rare.
constexpr std::size_t kPlaceGrain = 8;
// Output bytes whose pages one claim of the pre-faulting round makes present.
constexpr std::size_t kPopulateGrain = std::size_t(4) << 20;
// Below this size the output's pages are left to fault in on the thread that zero-fills it.
constexpr std::size_t kPopulateMinimum = std::size_t(1) << 20;

// One piece as its worker leaves it: the coded bits and the Adler-32 sums of its bytes, both taken while the
// piece's bytes are in the worker's cache.
struct CodedPiece {
    PieceBits bits;
    AdlerPieceSum sum;
};

// Makes the pages of [p, p + n) present and writable. A large fresh allocation otherwise faults every page in on
// the one thread that zero-fills it, a serial step as long as a tenth of the whole parallel stream; spread over
// the workers first, the zero-fill then runs at memory speed. Only a hint: where the system lacks the request the
// pages fault in as before.
void populate_pages(std::uint8_t* p, std::size_t n) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    static const std::uintptr_t page = [] {
        const long size = sysconf(_SC_PAGESIZE);
        return std::uintptr_t(size > 0 ? size : 4096);
    }();
    const std::uintptr_t from = reinterpret_cast<std::uintptr_t>(p) & ~(page - 1);
    const std::uintptr_t to = reinterpret_cast<std::uintptr_t>(p) + n;
    (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)n;
#endif
}

}  // namespace

std::vector<PieceRange> split_ranges(std::size_t length, std::size_t size) {
    if (size == 0) size = 1;
    if (length == 0) return {PieceRange{0, 0}};
    std::vector<PieceRange> ranges;
    ranges.reserve(length / size + 1);
    for (std::size_t start = 0; start < length; start += std::min(size, length - start)) {
        ranges.push_back(PieceRange{start, start + std::min(size, length - start)});
    }
    return ranges;
}

AdlerPieceSum adler32_piece(std::span<const std::uint8_t> data, PieceRange range) {
    QW_CHECK(range.start <= range.end && range.end <= data.size());
    const std::uint32_t value = adler32(data.subspan(range.start, range.end - range.start));
    return AdlerPieceSum{value & 0xFFFF, value >> 16, range.end - range.start};
}

std::uint32_t combine_adler32(std::span<const AdlerPieceSum> pieces) {
    if (pieces.empty()) return 1;
    constexpr std::uint64_t kBase = 65521;
    std::uint64_t a = pieces[0].a, b = pieces[0].b;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        const AdlerPieceSum& p = pieces[i];
        if (p.length == 0) continue;
        // 65520 stands for -1 modulo 65521 and keeps every term non-negative.
        const std::uint64_t next_b = (b + p.b + (p.length % kBase) * ((a + 65520) % kBase)) % kBase;
        a = (a + p.a + 65520) % kBase;
        b = next_b;
    }
    return std::uint32_t(b << 16 | a);
}

std::vector<std::uint8_t> zlib_compress(std::span<const std::uint8_t> data, std::uint32_t effort) {
    const std::size_t n = data.size();
    const std::vector<PieceRange> ranges = split_ranges(n, kTokenPieceSize);
    // Each piece is tokenised and coded into its own bits on its worker, which also sums its bytes for the
    // Adler-32; a piece's bits depend only on its bytes, the effort and whether it is the last, so the stream is
    // the same for any worker count. The workers claim pieces one at a time rather than taking a fixed share each:
    // the pieces cost about the same, and on a shared machine a fixed share makes the whole stream wait for the
    // worker whose processor is busiest.
    const std::size_t last = ranges.size() - 1;
    const auto pieces = parallel::parallel_balanced_map(
        std::span<const PieceRange>(ranges), 1, [&](std::size_t index, const PieceRange& r) {
            return CodedPiece{deflate_encode_piece(data, effort, r.start, r.end, index == last),
                              adler32_piece(data, r)};
        });
    std::vector<AdlerPieceSum> sums;
    sums.reserve(pieces.size());
    for (const CodedPiece& piece : pieces) sums.push_back(piece.sum);
    const std::uint32_t checksum = combine_adler32(sums);

    QW_CHECK(n <= (SIZE_MAX - 66) / 2);
    // Where each piece's bits start: a running sum of the piece lengths after the two header bytes, the only
    // serial step (one addition per piece). Then every worker shifts its pieces into place in the output; the
    // pieces own disjoint bytes (place_piece_bits), so the workers write the one buffer without a lock.
    std::vector<std::uint64_t> offsets(pieces.size() + 1);
    offsets[0] = 16;
    for (std::size_t i = 0; i < pieces.size(); ++i) offsets[i + 1] = offsets[i] + pieces[i].bits.bit_length;
    const std::size_t stream_bytes = std::size_t((offsets.back() + 7) / 8);
    std::vector<std::uint8_t> out;
    // Exactly the stream's size (at most 9 bits per input byte plus framing, so never more than 2n + 66): the
    // buffer is allocated once and not regrown.
    out.reserve(stream_bytes + 4);
    if (stream_bytes >= kPopulateMinimum) {
        const std::vector<PieceRange> spans = split_ranges(stream_bytes + 4, kPopulateGrain);
        std::uint8_t* const base = out.data();
        (void)parallel::parallel_balanced_map(std::span<const PieceRange>(spans), 1,
                                              [base](std::size_t, const PieceRange& r) {
                                                  populate_pages(base + r.start, r.end - r.start);
                                                  return true;
                                              });
    }
    out.resize(stream_bytes);
    out[0] = 0x78;
    out[1] = 0x01;
    const std::span<std::uint8_t> stream(out);
    const auto placed = parallel::parallel_balanced_map(
        std::span<const CodedPiece>(pieces), kPlaceGrain, [&](std::size_t index, const CodedPiece& piece) {
            const PieceBits* next = index + 1 < pieces.size() ? &pieces[index + 1].bits : nullptr;
            place_piece_bits(stream, offsets[index], piece.bits, next);
            return true;
        });
    QW_CHECK(placed.size() == pieces.size());
    out.push_back(std::uint8_t(checksum >> 24));
    out.push_back(std::uint8_t(checksum >> 16));
    out.push_back(std::uint8_t(checksum >> 8));
    out.push_back(std::uint8_t(checksum));
    return out;
}

}  // namespace quirewell::flate
