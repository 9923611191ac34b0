#include "flate/inflate.h"

#include <sys/mman.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <bit>

#include "core/byte_reader.h"
#include "core/codec_paths.h"
#include "flate/huffman.h"
#include "flate/deflate_tables.h"
#include "flate/limits.h"

namespace quirewell::flate {

// The decoder is table driven: each Huffman table becomes a primary lookup (11 bits for literal/length codes,
// 10 for the others) with second-level tables for longer codes. Results (symbols, errors and error offsets) are
// exactly those of decoding one bit at a time, because the reader tracks the exact number of bits consumed and
// never consumes bits beyond a code.

namespace {

constexpr std::uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Primary lookup widths: 11 bits cover nearly every literal/length code of real streams in one lookup; distance
// and code-length codes are fewer and shorter.
constexpr unsigned kLiteralPrimaryBits = 11;
constexpr unsigned kDistancePrimaryBits = 10;
constexpr std::uint32_t kMaxMatch = 258;
// Output room past the limit: what one step of the fast symbol loop may write beyond the last byte it checks
// (two literals and a longest match) plus the 8-byte overrun of match copies, rounded up.
constexpr std::size_t kOutputSlack = 2 + kMaxMatch + 16;
// The primary entries plus at most one second-level table per symbol of the largest alphabet, for either width.
constexpr std::size_t kMaxTableEntries =
    std::max((1u << kLiteralPrimaryBits) + 288 * (1u << (15 - kLiteralPrimaryBits)),
             (1u << kDistancePrimaryBits) + 288 * (1u << (15 - kDistancePrimaryBits)));

// Entry layout: 0 = no code. Otherwise bits 0-7 code length (or second-level index bits), bits 8-23 symbol (or
// second-level offset), bit 24 set for a link to a second-level table, bit 31 set for a literal (literal/length
// tables only). The length sits in the low bits so the fast loop can shift the bit buffer by the entry itself.
constexpr std::uint32_t kLinkFlag = 1u << 24;
constexpr std::uint32_t kLiteralFlag = 1u << 31;

inline unsigned entry_length(std::uint32_t entry) { return entry & 0xFF; }
inline unsigned entry_symbol(std::uint32_t entry) { return (entry >> 8) & 0xFFFF; }

struct DecodeTable {
    std::array<std::uint32_t, kMaxTableEntries> entries;
    std::uint8_t max_length = 0;
    std::uint8_t primary_bits = kDistancePrimaryBits;

    // `literals` marks symbols below 256 as literals (for a literal/length table).
    void build(const HuffmanTable& table, unsigned bits, bool literals) {
        primary_bits = std::uint8_t(bits);
        const std::uint32_t primary_mask = (1u << bits) - 1;
        max_length = table.max_length;
        std::fill_n(entries.begin(), 1u << bits, 0u);
        // Second-level tables: for each primary prefix used by long codes, size by the longest such code.
        std::array<std::uint8_t, 1u << 11> sub_bits{};
        for (unsigned l = bits + 1; l <= table.max_length; ++l) {
            for (const HuffmanEntry& e : table.codes_of_length(l)) {
                std::uint8_t& sub = sub_bits[e.code & primary_mask];
                sub = std::max<std::uint8_t>(sub, std::uint8_t(l - bits));
            }
        }
        std::size_t next = std::size_t(1) << bits;
        if (table.max_length > bits) {
            for (unsigned prefix = 0; prefix < (1u << bits); ++prefix) {
                if (sub_bits[prefix] == 0) continue;
                const std::size_t size = std::size_t(1) << sub_bits[prefix];
                entries[prefix] = kLinkFlag | std::uint32_t(next) << 8 | sub_bits[prefix];
                std::fill_n(entries.begin() + std::ptrdiff_t(next), size, 0u);
                next += size;
            }
        }
        for (unsigned l = 1; l <= table.max_length; ++l) {
            for (const HuffmanEntry& e : table.codes_of_length(l)) {
                const std::uint32_t value =
                    (literals && e.symbol < 256 ? kLiteralFlag : 0) | std::uint32_t(e.symbol) << 8 | l;
                if (l <= bits) {
                    for (std::uint32_t i = e.code; i < (1u << bits); i += 1u << l) entries[i] = value;
                } else {
                    const std::uint32_t link = entries[e.code & primary_mask];
                    const unsigned sub = entry_length(link);
                    const std::size_t base = entry_symbol(link);
                    const unsigned rest = l - bits;
                    for (std::uint32_t i = e.code >> bits; i < (1u << sub); i += 1u << rest) entries[base + i] = value;
                }
            }
        }
    }

    // The entry for the next code, whose bits start at bit 0 of `bits`.
    std::uint32_t lookup(std::uint64_t bits) const {
        std::uint32_t entry = entries[bits & ((1u << primary_bits) - 1)];
        if (entry & kLinkFlag) {
            entry = entries[entry_symbol(entry) + ((bits >> primary_bits) & ((1u << entry_length(entry)) - 1))];
        }
        return entry;
    }
    // The same with the primary width known at compile time, which keeps the mask off the decoding chain.
    template <unsigned kBits>
    std::uint32_t lookup_fixed(std::uint64_t bits) const {
        std::uint32_t entry = entries[bits & ((1u << kBits) - 1)];
        if (entry & kLinkFlag) [[unlikely]] {
            entry = entries[entry_symbol(entry) + ((bits >> kBits) & ((1u << entry_length(entry)) - 1))];
        }
        return entry;
    }
};

struct Failure {
    std::size_t offset;
    std::string_view reason;
};

constexpr std::string_view kUnexpectedEnd = "unexpected end of compressed data";
constexpr std::string_view kOverLimit = "decoded output exceeds configured limit";

// Bits of the DEFLATE data, least significant first. Past the end the lookahead reads as zero bits, but
// consuming them is an error, so peeking never changes a result.
struct BitReader {
    explicit BitReader(std::span<const std::uint8_t> data) : data_(data) {}


    void refill() {
        if (next_ + 8 <= data_.size()) {
            std::uint64_t word;
            std::memcpy(&word, data_.data() + next_, 8);  // little-endian hosts only; see static_assert below
            buf_ |= word << count_;
            next_ += (63 - count_) >> 3;
            count_ |= 56;
        } else {
            while (count_ <= 56 && next_ < data_.size()) {
                buf_ |= std::uint64_t(data_[next_++]) << count_;
                count_ += 8;
            }
        }
    }
    std::uint64_t peek() const { return buf_; }
    bool can_refill_word() const { return next_ + 8 <= data_.size(); }
    unsigned available() const { return count_; }
    void consume(unsigned n) {
        buf_ >>= n;
        count_ -= n;
    }
    // Bits consumed so far.
    std::size_t bit_position() const { return next_ * 8 - count_; }
    // Index of the next byte a bit-at-a-time reader would not yet have taken.
    std::size_t byte_offset() const { return (bit_position() + 7) / 8; }
    std::size_t size() const { return data_.size(); }

    bool bits(unsigned n, std::uint32_t& out) {
        if (count_ < n) refill();
        if (count_ < n) return false;
        out = std::uint32_t(buf_ & ((std::uint64_t(1) << n) - 1));
        consume(n);
        return true;
    }

    // Drops the bits of a partly read byte and repositions the byte reader there.
    std::size_t align_to_byte() {
        const std::size_t pos = byte_offset();
        next_ = pos;
        buf_ = 0;
        count_ = 0;
        return pos;
    }
    void skip_bytes(std::size_t n) { next_ += n; }
    const std::uint8_t* data() const { return data_.data(); }

    // The fast symbol loop works on copies of these in registers and stores them back.
    std::span<const std::uint8_t> data_;
    std::uint64_t buf_ = 0;
    unsigned count_ = 0;
    std::size_t next_ = 0;
};

static_assert(std::endian::native == std::endian::little, "the bit reader loads words little-endian");

// Lookup tables of the fixed-Huffman codes, built once per process from the shared canonical tables.
const std::array<DecodeTable, 2>* fixed_decode_tables() {
    static const std::unique_ptr<std::array<DecodeTable, 2>> tables = [] {
        auto built = std::make_unique<std::array<DecodeTable, 2>>();
        (*built)[0].build(fixed_huffman_trees().literal_length, kLiteralPrimaryBits, true);
        (*built)[1].build(fixed_huffman_trees().distance, kDistancePrimaryBits, false);
        return built;
    }();
    return tables.get();
}

// Zero-filled bytes in an anonymous mapping of their own: freeing them returns the memory to the system at once,
// which the heap need not do for blocks of a few MiB. Move-only; empty when default-constructed.
class MappedBytes {
public:
    MappedBytes() = default;
    explicit MappedBytes(std::size_t size) : size_(size) {
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        data_ = static_cast<std::uint8_t*>(p);
    }
    MappedBytes(MappedBytes&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    MappedBytes& operator=(MappedBytes&& other) noexcept {
        if (this != &other) {
            release();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    MappedBytes(const MappedBytes&) = delete;
    MappedBytes& operator=(const MappedBytes&) = delete;
    ~MappedBytes() { release(); }

    explicit operator bool() const { return data_ != nullptr; }
    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    void release() {
        if (data_ != nullptr) ::munmap(data_, size_);
        data_ = nullptr;
        size_ = 0;
    }
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

class Inflater {
public:
    // Keeps the whole output (take_output), or with a sink hands it out piece by piece and keeps only a window.
    Inflater(std::span<const std::uint8_t> deflate, std::size_t limit, InflateSink* sink = nullptr)
        : data_(deflate), in_(deflate), limit_(limit), sink_(sink) {
        const std::size_t most = limit_ > SIZE_MAX - kOutputSlack ? SIZE_MAX : limit_ + kOutputSlack;
        if (sink_ != nullptr) {
            // One buffer for the whole stream: the window of history, then room for the next piece.
            resize_exactly(first_, std::min(most, kWindowSize + kInflateStreamPiece + kOutputSlack));
        } else {
            // The output grows on demand; start from a size the input can plausibly produce, never above the
            // limit (plus the copy slack) or one segment.
            resize_exactly(first_, std::min({most, std::max<std::size_t>(deflate.size() * 4, 4096),
                                             kInflateSegmentSize}));
        }
        out_ = first_.data();
        out_size_ = first_.size();
    }

    // With a sink: hands out what is decoded but not yet handed out, continuing the Adler-32 over it.
    void flush() {
        const std::span<const std::uint8_t> piece(out_ + flushed_, pos_ - flushed_);
        adler_ = adler32(piece, adler_);
        total_ += piece.size();
        if (!piece.empty()) sink_->write(piece);
        flushed_ = pos_;
    }
    std::uint32_t streamed_adler() const { return adler_; }
    std::size_t streamed_total() const { return total_; }

    bool run(Failure& failure);
    // The whole output: the first segment as it is when it is the only one, or else every segment joined into
    // one allocation of the exact size, each freed as soon as it is copied.
    std::vector<std::uint8_t> take_output() {
        if (!current_) {
            first_.resize(pos_);
            return std::move(first_);
        }
        std::vector<std::uint8_t> whole;
        whole.reserve(base_ + (pos_ - prefix_));
        whole.insert(whole.end(), first_.begin(), first_.begin() + static_cast<std::ptrdiff_t>(first_used_));
        std::vector<std::uint8_t>().swap(first_);
        for (Segment& segment : done_) {
            whole.insert(whole.end(), segment.bytes.data() + segment.prefix, segment.bytes.data() + segment.used);
            segment.bytes = MappedBytes();
        }
        whole.insert(whole.end(), out_ + prefix_, out_ + pos_);
        current_ = MappedBytes();
        return whole;
    }
    std::size_t end_offset() const { return in_.byte_offset(); }

private:
    bool decode_symbol(const DecodeTable& table, unsigned& symbol, Failure& failure);
    bool stored_block(Failure& failure);
    bool dynamic_tables(Failure& failure);
    bool inflate_blocks(const DecodeTable& lit, const DecodeTable& dist, Failure& failure);
    // Decodes symbols while plenty of input and output room remain; true at the end-of-block symbol.
    bool fast_symbols(const DecodeTable& lit, const DecodeTable& dist);
    void copy_match(std::uint32_t length, std::uint32_t distance);
    bool fail(Failure& failure, std::string_view reason) {
        failure = Failure{in_.byte_offset(), reason};
        return false;
    }
    bool end_of_data(Failure& failure) {
        failure = Failure{in_.size(), kUnexpectedEnd};
        return false;
    }
    // Sets the size of `bytes` to `size` with a capacity of exactly `size` (resize alone may double it).
    static void resize_exactly(std::vector<std::uint8_t>& bytes, std::size_t size) {
        if (size > bytes.capacity()) bytes.reserve(size);
        bytes.resize(size);
    }

    // Makes room for `n` more bytes plus copy slack; the caller has checked the limit (or asks for fast-path
    // room, at most kMaxMatch past it). The first segment grows, by doubling and with an exact capacity, up to
    // kInflateSegmentSize; past that a new segment starts with a copy of the last window, so nothing already
    // written is copied again before take_output. Never beyond the limit plus kOutputSlack: a bomb stops at the
    // limit, not at the allocator. Growing straight to the limit plus the whole slack matters: growing by just
    // what one symbol needs would copy the whole output again for each of the last few hundred symbols.
    void reserve_more(std::size_t n) {
        if (pos_ + n + 16 <= out_size_) return;
        if (sink_ != nullptr) {
            // Hand out the new bytes and move the last window to the front. The buffer holds a window plus a
            // piece, and no single request (a stored block, a match) exceeds a piece, so this always makes room;
            // a buffer cut down to the limit never gets here, as no request passes the limit.
            flush();
            const std::size_t keep = std::min(pos_, kWindowSize);
            std::memmove(out_, out_ + pos_ - keep, keep);
            limit_ -= pos_ - keep;
            pos_ = flushed_ = keep;
            return;
        }
        // What the limit still allows here.
        const std::size_t room = std::max(limit_, pos_ + n) - pos_ + kOutputSlack;
        if (!current_ && pos_ + n + 16 <= kInflateSegmentSize) {
            resize_exactly(first_,
                           std::min({std::max(first_.size() * 2, pos_ + n + 16), pos_ + room, kInflateSegmentSize}));
            out_ = first_.data();
            out_size_ = first_.size();
            return;
        }
        const std::size_t keep = std::min(pos_, kWindowSize);
        MappedBytes next(keep + std::min(std::max(kInflateSegmentSize - keep, n + 16), room));
        std::memcpy(next.data(), out_ + pos_ - keep, keep);
        if (current_) {
            done_.push_back(Segment{std::move(current_), prefix_, pos_});
        } else {
            first_used_ = pos_;
        }
        base_ += pos_ - prefix_;
        limit_ -= pos_ - keep;  // the limit stays relative to the start of the current segment
        current_ = std::move(next);
        out_ = current_.data();
        out_size_ = current_.size();
        prefix_ = keep;
        pos_ = keep;
    }

    // A finished later segment: its bytes up to `used`, of which the first `prefix` repeat the end of the
    // segment before.
    struct Segment {
        MappedBytes bytes;
        std::size_t prefix;
        std::size_t used;
    };

    std::span<const std::uint8_t> data_;
    BitReader in_;
    // The output limit, relative to the start of the current segment (out_[0]): the configured limit plus the
    // window prefix, less what earlier segments hold.
    std::size_t limit_;
    // The current segment, out_[0, out_size_): history (the window prefix, then what this segment decoded) up to
    // pos_. Every back-reference and limit check works on it alone: the prefix holds the full window.
    std::uint8_t* out_ = nullptr;
    std::size_t out_size_ = 0;
    std::size_t pos_ = 0;
    std::size_t prefix_ = 0;
    std::size_t base_ = 0;  // output bytes in finished segments (without their prefixes)
    // The first segment (a vector, handed out as the output when it is the only one) and its length once
    // finished; the later segments, finished and current, are mapped memory.
    std::vector<std::uint8_t> first_;
    std::size_t first_used_ = 0;
    std::vector<Segment> done_;
    MappedBytes current_;
    DecodeTable lit_{};
    DecodeTable dist_{};
    // Streaming: where the output goes, how much of the buffer it has had, and the checksum and length so far.
    InflateSink* sink_ = nullptr;
    std::size_t flushed_ = 0;
    std::uint32_t adler_ = 1;
    std::size_t total_ = 0;
    // The portable path decodes every symbol with the careful loop alone.
    const bool fast_ = core::codec_paths() == core::CodecPaths::Fast;
};

bool Inflater::decode_symbol(const DecodeTable& table, unsigned& symbol, Failure& failure) {
    if (in_.available() < 15) in_.refill();
    const std::uint32_t entry = table.lookup(in_.peek());
    const unsigned length = entry_length(entry);
    if (length == 0) {
        // A bit-at-a-time decoder reads up to the longest length before giving up, unless the data ends first.
        if (in_.available() < table.max_length) return end_of_data(failure);
        in_.consume(table.max_length);
        return fail(failure, "compressed data uses an undefined Huffman code");
    }
    if (in_.available() < length) return end_of_data(failure);
    in_.consume(length);
    symbol = entry_symbol(entry);
    return true;
}

bool Inflater::stored_block(Failure& failure) {
    const std::size_t at = in_.align_to_byte();
    const std::size_t size = data_.size();
    if (size - at < 2) {
        failure = Failure{at, "unexpected end of stored block header"};
        return false;
    }
    if (size - at < 4) {
        failure = Failure{at + 2, "unexpected end of stored block header"};
        return false;
    }
    const std::uint32_t len = std::uint32_t(data_[at]) | std::uint32_t(data_[at + 1]) << 8;
    const std::uint32_t nlen = std::uint32_t(data_[at + 2]) | std::uint32_t(data_[at + 3]) << 8;
    const std::size_t start = at + 4;
    if (len != (nlen ^ 0xFFFF)) {
        failure = Failure{start, "stored block length complement is invalid"};
        return false;
    }
    if (len > limit_ - pos_) {
        failure = Failure{start, kOverLimit};
        return false;
    }
    if (len > size - start) {
        failure = Failure{start, "stored block exceeds compressed input"};
        return false;
    }
    reserve_more(len);
    if (len > 0) std::memcpy(out_ + pos_, data_.data() + start, len);
    pos_ += len;
    in_.skip_bytes(4 + std::size_t(len));
    return true;
}

bool Inflater::dynamic_tables(Failure& failure) {
    std::uint32_t hlit = 0, hdist = 0, hclen = 0;
    if (!in_.bits(5, hlit) || !in_.bits(5, hdist) || !in_.bits(4, hclen)) return end_of_data(failure);
    if (hlit > 29) return fail(failure, "dynamic Huffman alphabet size is invalid");
    std::array<std::uint8_t, 19> cl_lengths{};
    for (unsigned i = 0; i < hclen + 4; ++i) {
        std::uint32_t v = 0;
        if (!in_.bits(3, v)) return end_of_data(failure);
        cl_lengths[kCodeLengthOrder[i]] = std::uint8_t(v);
    }
    auto cl_table = build_huffman_table(cl_lengths);
    if (!cl_table.ok()) return fail(failure, "invalid code-length Huffman alphabet");
    DecodeTable& cl = dist_;  // reused: the distance table is rebuilt below
    cl.build(cl_table.value(), kDistancePrimaryBits, false);

    const unsigned nlit = hlit + 257;
    const unsigned total = nlit + hdist + 1;
    std::array<std::uint8_t, 320> lengths{};
    unsigned n = 0;
    while (n < total) {
        unsigned symbol = 0;
        if (!decode_symbol(cl, symbol, failure)) return false;
        if (symbol < 16) {
            lengths[n++] = std::uint8_t(symbol);
        } else if (symbol == 16) {
            std::uint32_t extra = 0;
            if (!in_.bits(2, extra)) return end_of_data(failure);
            if (n == 0) return fail(failure, "repeat code has no previous length");
            const unsigned repeat = 3 + extra;
            if (n + repeat > total) return fail(failure, "repeat code exceeds Huffman alphabet");
            std::fill_n(lengths.begin() + n, repeat, lengths[n - 1]);
            n += repeat;
        } else if (symbol == 17) {
            std::uint32_t extra = 0;
            if (!in_.bits(3, extra)) return end_of_data(failure);
            const unsigned repeat = 3 + extra;
            if (n + repeat > total) return fail(failure, "zero repeat exceeds Huffman alphabet");
            std::fill_n(lengths.begin() + n, repeat, 0);
            n += repeat;
        } else {
            std::uint32_t extra = 0;
            if (!in_.bits(7, extra)) return end_of_data(failure);
            const unsigned repeat = 11 + extra;
            if (n + repeat > total) return fail(failure, "long zero repeat exceeds Huffman alphabet");
            std::fill_n(lengths.begin() + n, repeat, 0);
            n += repeat;
        }
    }
    if (lengths[256] == 0) return fail(failure, "literal alphabet omits end-of-block symbol");
    auto lit_table = build_huffman_table(std::span<const std::uint8_t>(lengths.data(), nlit));
    if (!lit_table.ok()) return fail(failure, "invalid literal/length Huffman alphabet");
    auto dist_table = build_huffman_table(std::span<const std::uint8_t>(lengths.data() + nlit, hdist + 1));
    if (!dist_table.ok()) return fail(failure, "invalid distance Huffman alphabet");
    lit_.build(lit_table.value(), kLiteralPrimaryBits, true);
    dist_.build(dist_table.value(), kDistancePrimaryBits, false);
    return true;
}

bool Inflater::fast_symbols(const DecodeTable& lit, const DecodeTable& dist) {
    // Runs while at least 16 input bytes remain (two word refills per step) and the output has room for what one
    // step can write: three literals, or two literals and a longest match, plus the 8-byte overrun of a match
    // copy, all below the limit. Each step refills the 64-bit buffer to 56 bits or more, enough for three
    // literal codes (at most 15 bits each) or for a length code, its extra bits, a distance code and its extra
    // bits (at most 15 + 5 + 15 + 13). Anything unusual (an undefined code, a reserved symbol, a distance beyond
    // the history) leaves the reader before that symbol for the careful path, which reports it.
    constexpr std::size_t kStepOutput = kOutputSlack - 16;
    if (limit_ < pos_ + kStepOutput || out_size_ < pos_ + kStepOutput + 16) return false;
    const std::size_t out_end = std::min(limit_ - kStepOutput, out_size_ - kStepOutput - 16);
    const std::uint8_t* const input = in_.data();
    const std::size_t input_end = in_.size() < 16 ? 0 : in_.size() - 16;
    std::uint64_t buf = in_.buf_;
    unsigned count = in_.count_;
    std::size_t next = in_.next_;
    std::uint8_t* const out = out_;
    std::size_t pos = pos_;
    bool block_end = false;

    const auto refill = [&] {
        std::uint64_t word;
        std::memcpy(&word, input + next, 8);
        buf |= word << count;
        next += (63 - count) >> 3;
        count |= 56;
    };
    // Consumes the code of `entry`: its length is the entry's low byte.
    const auto consume = [&](std::uint32_t entry) {
        buf >>= entry_length(entry);
        count -= entry_length(entry);
    };
    while (next <= input_end && pos <= out_end) {
        refill();
        std::uint32_t entry = lit.lookup_fixed<kLiteralPrimaryBits>(buf);
        if (entry & kLiteralFlag) {
            // Up to three literals from one refill; a fourth symbol waits for the next step.
            consume(entry);
            out[pos++] = std::uint8_t(entry >> 8);
            entry = lit.lookup_fixed<kLiteralPrimaryBits>(buf);
            if (entry & kLiteralFlag) {
                consume(entry);
                out[pos++] = std::uint8_t(entry >> 8);
                entry = lit.lookup_fixed<kLiteralPrimaryBits>(buf);
                if (entry & kLiteralFlag) {
                    consume(entry);
                    out[pos++] = std::uint8_t(entry >> 8);
                    continue;
                }
            }
            refill();  // a match needs up to 48 bits
        }
        const unsigned symbol = entry_symbol(entry);
        if (entry_length(entry) == 0 || symbol >= 286) break;  // undefined or reserved: the careful path says so
        if (symbol == 256) {
            consume(entry);
            block_end = true;
            break;
        }
        const std::uint64_t saved_buf = buf;
        const unsigned saved_count = count;
        consume(entry);
        const unsigned li = symbol - 257;
        const unsigned length_extra = kLengthExtra[li];
        const std::uint32_t length = kLengthBase[li] + std::uint32_t(buf & ((1u << length_extra) - 1));
        buf >>= length_extra;
        count -= length_extra;
        entry = dist.lookup_fixed<kDistancePrimaryBits>(buf);
        const unsigned dsym = entry_symbol(entry);
        if (entry_length(entry) == 0 || dsym > 29) {
            buf = saved_buf;
            count = saved_count;
            break;
        }
        consume(entry);
        const unsigned distance_extra = kDistExtra[dsym];
        const std::uint32_t distance = kDistBase[dsym] + std::uint32_t(buf & ((1u << distance_extra) - 1));
        buf >>= distance_extra;
        count -= distance_extra;
        if (distance > pos) {
            buf = saved_buf;
            count = saved_count;
            break;
        }
        pos_ = pos;
        copy_match(length, distance);
        pos = pos_;
    }
    in_.buf_ = buf;
    in_.count_ = count;
    in_.next_ = next;
    pos_ = pos;
    return block_end;
}

void Inflater::copy_match(std::uint32_t length, std::uint32_t distance) {
    // Copies run in chunks that may write up to 15 bytes past the match; every caller has made room for that.
    std::uint8_t* dst = out_ + pos_;
    const std::uint8_t* src = dst - distance;
    if (distance >= 16) {
        // Chunks never read bytes this copy has not yet written, since they start 16 or more bytes back.
        for (std::uint32_t i = 0; i < length; i += 16) std::memcpy(dst + i, src + i, 16);
    } else if (distance >= 8) {
        for (std::uint32_t i = 0; i < length; i += 8) std::memcpy(dst + i, src + i, 8);
    } else if (distance == 1) {
        std::memset(dst, src[0], length);  // runs of one byte: common in images
    } else {
        // A short period: the match repeats its last `distance` bytes. After the first lag - distance bytes,
        // copied one by one, every byte equals the one `lag` back too, lag being the first multiple of the
        // period of at least 8, so the rest goes in 8-byte chunks.
        const std::uint32_t lag = (8 + distance - 1) / distance * distance;
        const std::uint32_t head = std::min(length, lag - distance);
        for (std::uint32_t i = 0; i < head; ++i) dst[i] = src[i];
        for (std::uint32_t i = head; i < length; i += 8) std::memcpy(dst + i, dst + i - lag, 8);
    }
    pos_ += length;
}

bool Inflater::inflate_blocks(const DecodeTable& lit, const DecodeTable& dist, Failure& failure) {
    for (;;) {
        if (fast_ && fast_symbols(lit, dist)) return true;
        unsigned symbol = 0;
        if (!decode_symbol(lit, symbol, failure)) return false;
        if (symbol < 256) {
            if (pos_ >= limit_) return fail(failure, kOverLimit);
            if (pos_ + kMaxMatch + 16 > out_size_) reserve_more(kMaxMatch);  // room for the fast path
            out_[pos_++] = std::uint8_t(symbol);
            continue;
        }
        if (symbol == 256) return true;
        if (symbol >= 286) return fail(failure, "reserved literal/length symbol");
        const unsigned li = symbol - 257;
        std::uint32_t length = kLengthBase[li];
        if (kLengthExtra[li] != 0) {
            std::uint32_t extra = 0;
            if (!in_.bits(kLengthExtra[li], extra)) return end_of_data(failure);
            length += extra;
        }
        unsigned dsym = 0;
        if (!decode_symbol(dist, dsym, failure)) return false;
        if (dsym > 29) return fail(failure, "reserved distance symbol");
        std::uint32_t distance = kDistBase[dsym];
        if (kDistExtra[dsym] != 0) {
            std::uint32_t extra = 0;
            if (!in_.bits(kDistExtra[dsym], extra)) return end_of_data(failure);
            distance += extra;
        }
        if (distance > pos_) return fail(failure, "back-reference exceeds decoded history");
        if (length > limit_ - pos_) return fail(failure, kOverLimit);
        reserve_more(std::max<std::uint32_t>(length, kMaxMatch));
        copy_match(length, distance);
    }
}

bool Inflater::run(Failure& failure) {
    const std::array<DecodeTable, 2>* fixed_tables = fixed_decode_tables();
    for (;;) {
        std::uint32_t final_bit = 0, type = 0;
        if (!in_.bits(1, final_bit) || !in_.bits(2, type)) return end_of_data(failure);
        if (type == 0) {
            if (!stored_block(failure)) return false;
        } else if (type == 1) {
            if (!inflate_blocks((*fixed_tables)[0], (*fixed_tables)[1], failure)) return false;
        } else if (type == 2) {
            if (!dynamic_tables(failure)) return false;
            if (!inflate_blocks(lit_, dist_, failure)) return false;
        } else {
            return fail(failure, "reserved DEFLATE block type");
        }
        if (final_bit) return true;
    }
}

}  // namespace

std::string InflateError::message() const {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, offset).ptr;
    std::string text = "invalid DEFLATE stream at byte ";
    text.append(digits, end);
    text += ": ";
    text += reason;
    return text;
}

namespace {

constexpr std::uint32_t kAdlerBase = 65521;
constexpr std::size_t kAdlerBlock = 5552;  // the most bytes summed before the 32-bit sums could overflow

std::uint32_t adler32_portable(const std::uint8_t* p, std::size_t n, std::uint32_t adler) {
    std::uint32_t a = adler & 0xFFFF;
    std::uint32_t b = adler >> 16;
    while (n > 0) {
        std::size_t block = std::min(n, kAdlerBlock);
        n -= block;
        while (block >= 8) {
            a += p[0]; b += a; a += p[1]; b += a; a += p[2]; b += a; a += p[3]; b += a;
            a += p[4]; b += a; a += p[5]; b += a; a += p[6]; b += a; a += p[7]; b += a;
            p += 8;
            block -= 8;
        }
        while (block-- > 0) {
            a += *p++;
            b += a;
        }
        a %= kAdlerBase;
        b %= kAdlerBase;
    }
    return b << 16 | a;
}

#if defined(__x86_64__)
// The sum of the eight 32-bit lanes.
__attribute__((target("avx2"))) inline std::uint64_t total(__m256i v) {
    const __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    const __m128i t = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
    return std::uint32_t(_mm_cvtsi128_si32(_mm_add_epi32(t, _mm_shuffle_epi32(t, 0xB1))));
}

// 32 bytes per step. Over a block of k steps starting from sums (a, b): a grows by the sum of all bytes, and b by
// 32·k·a, plus 32 times the byte sums before each step, plus the bytes weighted 32 down to 1 within each step.
// The vector sums stay far below 2^31 within one block of at most 5552 bytes; the join uses 64 bits.
__attribute__((target("avx2"))) std::uint32_t adler32_avx2(const std::uint8_t* p, std::size_t n,
                                                            std::uint32_t adler) {
    std::uint64_t a = adler & 0xFFFF;
    std::uint64_t b = adler >> 16;
    const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16,
                                             15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i zero = _mm256_setzero_si256();
    while (n >= 32) {
        const std::size_t steps = std::min(n, kAdlerBlock) / 32;
        __m256i sums = zero, before = zero, weighted = zero;
        for (std::size_t k = 0; k < steps; ++k) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
            before = _mm256_add_epi32(before, sums);
            sums = _mm256_add_epi32(sums, _mm256_sad_epu8(v, zero));
            weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(v, weights), ones));
        }
        b = (b + 32 * steps * a + 32 * total(before) + total(weighted)) % kAdlerBase;
        a = (a + total(sums)) % kAdlerBase;
        p += 32 * steps;
        n -= 32 * steps;
    }
    return adler32_portable(p, n, std::uint32_t(b << 16 | a));
}
#endif

}  // namespace

std::uint32_t adler32(std::span<const std::uint8_t> bytes, std::uint32_t adler) {
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && core::codec_paths() == core::CodecPaths::Fast) return adler32_avx2(bytes.data(), bytes.size(), adler);
#endif
    return adler32_portable(bytes.data(), bytes.size(), adler);
}

namespace {

// The two-byte zlib header: DEFLATE, a window of at most 32 KiB, valid check bits, no preset dictionary.
std::optional<InflateError> check_zlib_header(std::span<const std::uint8_t> data) {
    const std::size_t n = data.size();
    if (n < 6) return InflateError{0, "zlib stream is too short"};
    const unsigned cmf = data[0], flg = data[1];
    if ((cmf & 0x0F) != 8) return InflateError{0, "zlib stream does not use DEFLATE"};
    if (cmf >= 0x80) return InflateError{0, "zlib window size exceeds 32 KiB"};
    if ((cmf * 256 + flg) % 31 != 0) return InflateError{1, "zlib header check bits are invalid"};
    if (flg & 0x20) return InflateError{1, "preset dictionaries are not supported"};
    return std::nullopt;
}

// The big-endian Adler-32 of the zlib trailer (the last four bytes); 0 when the data is shorter than that, which
// the callers have already refused.
std::uint32_t stored_adler(std::span<const std::uint8_t> data) {
    return data.size() < 4 ? 0 : core::ByteReader(data).u32(data.size() - 4);
}

}  // namespace

core::Result<std::vector<std::uint8_t>, InflateError> zlib_inflate(std::span<const std::uint8_t> data,
                                                                   std::size_t limit) {
    if (auto error = check_zlib_header(data)) return *error;
    const std::size_t n = data.size();
    auto inflater = std::make_unique<Inflater>(data.subspan(2, n - 6), limit);
    Failure failure{};
    if (!inflater->run(failure)) return InflateError{failure.offset, failure.reason};
    if (inflater->end_offset() != n - 6)
        return InflateError{inflater->end_offset(), "trailing bytes after final DEFLATE block"};
    std::vector<std::uint8_t> out = inflater->take_output();
    if (adler32(out) != stored_adler(data)) return InflateError{n - 4, "Adler-32 checksum mismatch"};
    return out;
}

core::Result<std::size_t, InflateError> zlib_inflate_to(std::span<const std::uint8_t> data, std::size_t limit,
                                                        InflateSink& sink) {
    if (auto error = check_zlib_header(data)) return *error;
    const std::size_t n = data.size();
    auto inflater = std::make_unique<Inflater>(data.subspan(2, n - 6), limit, &sink);
    Failure failure{};
    if (!inflater->run(failure)) return InflateError{failure.offset, failure.reason};
    if (inflater->end_offset() != n - 6)
        return InflateError{inflater->end_offset(), "trailing bytes after final DEFLATE block"};
    inflater->flush();
    if (inflater->streamed_adler() != stored_adler(data)) return InflateError{n - 4, "Adler-32 checksum mismatch"};
    return inflater->streamed_total();
}

}  // namespace quirewell::flate
