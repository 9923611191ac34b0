// Entropy-coded data of one scan: Huffman decoding, sequential and progressive block decoding, restarts.

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "jpeg/jpeg_decoder_internal.h"
#include "jpeg/jpeg_kernels.h"

namespace quirewell::jpeg {
namespace {

// Reads the entropy-coded bytes most significant bit first, un-stuffing FF 00. Plain bytes (anything but FF)
// are loaded ahead into a 64-bit buffer; an FF byte is only ever loaded when its first bit is needed, with the
// buffer empty, so every error is raised exactly where a byte-at-a-time reader raises it. The first failure is
// kept in `error_`; callers test the returned flag.
class BitReader {
public:
    BitReader(std::span<const std::uint8_t> input, std::size_t pos) : input_(input), pos_(pos) {}

    // The position after the byte holding the last bit used: whole bytes loaded ahead do not count.
    std::size_t position() const { return pos_ - std::size_t(bits_left_ / 8); }
    const JpegError& error() const { return error_; }
    void drop_partial_byte() { bits_left_ -= bits_left_ % 8; }

    bool fail(std::size_t offset, const char* message) {
        error_ = JpegError{message, offset};
        return false;
    }

    bool read_bit(int& bit) {
        if (bits_left_ == 0) refill();
        if (bits_left_ == 0 && !fetch()) return false;
        --bits_left_;
        bit = int(buffer_ >> bits_left_) & 1;
        return true;
    }

    bool read_bits(int n, std::uint32_t& value) {
        if (bits_left_ < n) refill();
        if (bits_left_ >= n) {
            bits_left_ -= n;
            value = std::uint32_t(buffer_ >> bits_left_) & ((std::uint32_t(1) << n) - 1);
            return true;
        }
        value = 0;
        for (int i = 0; i < n; ++i) {
            int bit = 0;
            if (!read_bit(bit)) return false;
            value = value << 1 | std::uint32_t(bit);
        }
        return true;
    }

    bool receive_extend(int s, std::int32_t& value) {
        value = 0;
        if (s == 0) return true;
        if (s > 16) return fail(position(), "JPEG coefficient category exceeds 16");
        std::uint32_t v = 0;
        if (!read_bits(s, v)) return false;
        value = v < (1u << (s - 1)) ? std::int32_t(v) - (std::int32_t(1) << s) + 1 : std::int32_t(v);
        return true;
    }

    [[gnu::always_inline]] bool huffman_decode(const JpegHuffmanTable& table, int& symbol) {
        if (bits_left_ < kJpegFastBits) refill();
        if (bits_left_ >= kJpegFastBits) {
            const std::uint16_t entry =
                table.fast[std::size_t(buffer_ >> (bits_left_ - kJpegFastBits)) & ((1u << kJpegFastBits) - 1)];
            if (entry != 0) {
                bits_left_ -= entry >> 8;
                symbol = entry & 0xFF;
                return true;
            }
        }
        return huffman_decode_bitwise(table, symbol);
    }

    // Longer codes, and the last bits before a marker or the end: one bit at a time.
    [[gnu::noinline]] bool huffman_decode_bitwise(const JpegHuffmanTable& table, int& symbol) {
        std::int32_t code = 0;
        for (int length = 1; length <= 16; ++length) {
            int bit = 0;
            if (!read_bit(bit)) return false;
            code = code * 2 + bit;
            const std::int32_t max = table.maxcode[std::size_t(length)];
            if (max != -1 && code <= max && code >= table.mincode[std::size_t(length)]) {
                const std::int64_t index = std::int64_t(table.valptr[std::size_t(length)]) + code;
                if (index < 0 || std::size_t(index) >= table.symbols.size()) {
                    return fail(position(), "Huffman symbol index overflow");
                }
                symbol = table.symbols[std::size_t(index)];
                return true;
            }
        }
        return fail(position(), "entropy data uses an undefined Huffman code");
    }

    // Decodes AC coefficients from position k on through the value-carrying table (JpegHuffmanTable::fast_ac)
    // for as long as their codes are in it, the loaded bits hold them and they land at or before `last`; each
    // value is stored shifted left by `shift`. Returns the number decoded; the general path takes the next
    // symbol when it is 0. The bit state stays in locals while the block is written.
    int fast_ac_run(const JpegHuffmanTable& table, std::int32_t* block, int& k, int last, int shift) {
        if (bits_left_ < kJpegFastBits) refill();
        std::uint64_t buffer = buffer_;
        std::int64_t left = bits_left_;
        int decoded = 0;
        while (left >= kJpegFastBits) {
            const std::int32_t entry =
                table.fast_ac[std::size_t(buffer >> (left - kJpegFastBits)) & ((1u << kJpegFastBits) - 1)];
            const int run = (entry >> 8) & 0xFF;
            if (entry == 0 || k + run > last) break;
            k += run;
            left -= entry & 0xFF;
            block[kZigzag[std::size_t(k)]] = std::int32_t(std::uint32_t(entry >> 16) << shift);
            ++k;
            ++decoded;
            if (k > last) break;
            if (left < kJpegFastBits) {
                bits_left_ = left;
                refill();
                buffer = buffer_;
                left = bits_left_;
            }
        }
        bits_left_ = left;
        return decoded;
    }

    bool expect_restart_marker(int n) {
        const std::size_t at = position();
        if (at >= input_.size() || input_[at] != 0xFF) return fail(at, "missing JPEG restart marker");
        std::size_t p = at;
        while (p < input_.size() && input_[p] == 0xFF) ++p;
        if (p >= input_.size()) return fail(input_.size(), "truncated JPEG restart marker");
        if (input_[p] != 0xD0 + n) return fail(at, "out-of-sequence JPEG restart marker");
        pos_ = p + 1;
        bits_left_ = 0;
        return true;
    }

private:
    // Loads plain bytes ahead while they fit; stops before any FF. Eight bytes at a time where the input has
    // them: the plain bytes are those before the first FF of the word.
    void refill() {
        if constexpr (std::endian::native == std::endian::little) {
            if (input_.size() - pos_ >= 8) {
                std::uint64_t word;
                std::memcpy(&word, input_.data() + pos_, 8);
                // A zero byte of ~word marks an FF; the lowest marked byte (the first in input order) is exact.
                const std::uint64_t inverted = ~word;
                const std::uint64_t ff = (inverted - 0x0101010101010101u) & ~inverted & 0x8080808080808080u;
                const int plain = ff == 0 ? 8 : __builtin_ctzll(ff) / 8;
                const int take = std::min(plain, int((64 - bits_left_) / 8));
                if (take == 0) return;
                const std::uint64_t bytes = __builtin_bswap64(word);  // first input byte most significant
                buffer_ = take == 8 ? bytes : buffer_ << (8 * take) | bytes >> (64 - 8 * take);
                bits_left_ += 8 * take;
                pos_ += std::size_t(take);
                return;
            }
        }
        while (bits_left_ <= 56 && pos_ < input_.size() && input_[pos_] != 0xFF) {
            buffer_ = buffer_ << 8 | input_[pos_++];
            bits_left_ += 8;
        }
    }

    // Loads the next byte into the empty buffer, un-stuffing FF 00.
    bool fetch() {
        if (pos_ >= input_.size()) return fail(pos_, "truncated JPEG entropy data");
        const std::size_t first = pos_;
        std::uint8_t byte = input_[pos_++];
        if (byte == 0xFF) {
            while (pos_ < input_.size() && input_[pos_] == 0xFF) ++pos_;
            if (pos_ >= input_.size()) return fail(input_.size(), "truncated marker in entropy data");
            if (input_[pos_] != 0x00) return fail(first, "unexpected marker before scan data was complete");
            ++pos_;
        }
        buffer_ = byte;
        bits_left_ = 8;
        return true;
    }

    std::span<const std::uint8_t> input_;
    std::size_t pos_;
    std::uint64_t buffer_ = 0;  // the low bits_left_ bits are unread
    // 64-bit so that the decoder's stores into int32 coefficient blocks cannot alias it, which lets the compiler
    // keep it in a register through the block loops.
    std::int64_t bits_left_ = 0;
    JpegError error_;
};

class ScanDecoder {
    static constexpr std::uint64_t kPrefetchBlocks = 4;

public:
    ScanDecoder(JpegDecoder& d, const JpegScan& scan, std::size_t start)
        : d_(d), frame_(*d.frame), scan_(scan), bits_(d.input, start) {}

    core::Result<std::size_t, JpegError> run() {
        const bool interleaved = scan_.count > 1;
        std::uint64_t units = 0;
        if (interleaved) {
            units = std::uint64_t(frame_.mcus_across) * frame_.mcus_down;
        } else {
            const JpegComponent& c = frame_.components[std::size_t(scan_.component[0])];
            units = std::uint64_t(c.blocks_across) * c.blocks_down;
        }
        int restart_counter = 0;
        for (std::uint64_t u = 0; u < units; ++u) {
            if (interleaved) {
                const std::uint64_t mcu_x = u % frame_.mcus_across;
                const std::uint64_t mcu_y = u / frame_.mcus_across;
                for (int i = 0; i < scan_.count; ++i) {
                    const JpegComponent& c = frame_.components[std::size_t(scan_.component[std::size_t(i)])];
                    for (int y = 0; y < c.v; ++y) {
                        for (int x = 0; x < c.h; ++x) {
                            if (!decode_block(i, mcu_x * std::uint64_t(c.h) + std::uint64_t(x),
                                              mcu_y * std::uint64_t(c.v) + std::uint64_t(y))) {
                                return bits_.error();
                            }
                        }
                    }
                }
            } else {
                const JpegComponent& c = frame_.components[std::size_t(scan_.component[0])];
                if (!decode_block(0, u % c.blocks_across, u / c.blocks_across)) return bits_.error();
            }
            if (d_.restart_interval != 0 && u + 1 < units && (u + 1) % d_.restart_interval == 0) {
                bits_.drop_partial_byte();
                if (!bits_.expect_restart_marker(restart_counter)) return bits_.error();
                predictors_.fill(0);
                eob_run_ = 0;
                restart_counter = (restart_counter + 1) % 8;
            }
        }
        // A file that simply ends after its last scan goes back to the marker walk, which reports the missing
        // EOI; only bytes that are present and not a marker count as surplus entropy data.
        const std::size_t end = bits_.position();
        if (end < d_.input.size() && d_.input[end] != 0xFF) {
            return JpegError{"extra entropy bytes remain after the expected scan units", end};
        }
        return end;
    }

private:
    bool decode_block(int scan_index, std::uint64_t column, std::uint64_t row) {
        const int component_index = scan_.component[std::size_t(scan_index)];
        JpegComponent& c = frame_.components[std::size_t(component_index)];
        const std::uint64_t index = row * c.stored_across + column;
        if (index > 0x3FFFFFF) return bits_.fail(bits_.position(), "JPEG coefficient offset overflow");
        if (index >= std::uint64_t(c.stored_across) * c.stored_down) {
            return bits_.fail(bits_.position(), "JPEG block lies outside frame");
        }
        std::int32_t* block = d_.transform_while_decoding ? scratch_ : c.coefficients.get() + index * 64;
        if (frame_.progressive && index + kPrefetchBlocks < std::uint64_t(c.stored_across) * c.stored_down) {
            // Progressive scans revisit the whole coefficient store once per scan, a few coefficients per block:
            // asking for the blocks a little ahead hides most of the memory latency.
            const std::int32_t* ahead = block + kPrefetchBlocks * 64;
            for (int line = 0; line < 4; ++line) __builtin_prefetch(ahead + 16 * line, 1);
        }
        const bool needs_dc = scan_.ss == 0 && (!frame_.progressive || scan_.ah == 0);
        const bool needs_ac = scan_.se > 0;
        const JpegHuffmanTable* dc = nullptr;
        const JpegHuffmanTable* ac = nullptr;
        if (needs_dc) {
            const auto& slot = d_.dc_tables[std::size_t(scan_.dc_table[std::size_t(scan_index)])];
            if (!slot) return bits_.fail(bits_.position(), "scan references an undefined DC table");
            dc = &*slot;
        }
        if (needs_ac) {
            const auto& slot = d_.ac_tables[std::size_t(scan_.ac_table[std::size_t(scan_index)])];
            if (!slot) return bits_.fail(bits_.position(), "scan references an undefined AC table");
            ac = &*slot;
        }
        if (!frame_.progressive && d_.transform_while_decoding) {
            // The block's final coefficients are known now: transform them into the samples and clear the
            // scratch block for the next one.
            if (!decode_sequential(*dc, *ac, component_index, scratch_)) return false;
            const std::size_t stride = std::size_t(c.stored_across) * 8;
            d_.kernels->inverse_dct(scratch_, c.scan_quant.data(),
                                    c.samples.get() + std::size_t(row) * 8 * stride + std::size_t(column) * 8, stride);
            std::fill(std::begin(scratch_), std::end(scratch_), 0);
            return true;
        }
        if (!frame_.progressive) return decode_sequential(*dc, *ac, component_index, block);
        if (scan_.ss == 0) {
            if (scan_.ah == 0) return decode_dc_first(*dc, component_index, block);
            int bit = 0;
            if (!bits_.read_bit(bit)) return false;
            block[0] |= std::int32_t(std::uint32_t(bit) << scan_.al);
            return true;
        }
        return scan_.ah == 0 ? decode_ac_first(*ac, block) : decode_ac_refine(*ac, block);
    }

    bool add_dc(const JpegHuffmanTable& dc, int component_index, std::int32_t& out) {
        int s = 0;
        std::int32_t diff = 0;
        if (!bits_.huffman_decode(dc, s) || !bits_.receive_extend(s, diff)) return false;
        std::int32_t& predictor = predictors_[std::size_t(component_index)];
        std::int32_t sum = 0;
        if (__builtin_add_overflow(predictor, diff, &sum)) {
            return bits_.fail(bits_.position(), "JPEG DC predictor overflow");
        }
        predictor = sum;
        out = sum;
        return true;
    }

    bool decode_sequential(const JpegHuffmanTable& dc, const JpegHuffmanTable& ac, int component_index,
                           std::int32_t* block) {
        if (!add_dc(dc, component_index, block[0])) return false;
        for (int k = 1; k < 64;) {
            if (bits_.fast_ac_run(ac, block, k, 63, 0) != 0) continue;
            int rs = 0;
            if (!bits_.huffman_decode(ac, rs)) return false;
            const int r = rs >> 4;
            const int s = rs & 15;
            if (s == 0) {
                if (r == 0) break;
                if (r != 15) return bits_.fail(bits_.position(), "invalid sequential JPEG zero-run symbol");
                if (k > 48) return bits_.fail(bits_.position(), "JPEG zero run exceeds block");
                k += 16;
                continue;
            }
            k += r;
            if (k > 63) return bits_.fail(bits_.position(), "JPEG AC run exceeds block");
            if (!bits_.receive_extend(s, block[kZigzag[std::size_t(k)]])) return false;
            ++k;
        }
        return true;
    }

    bool decode_dc_first(const JpegHuffmanTable& dc, int component_index, std::int32_t* block) {
        std::int32_t value = 0;
        if (!add_dc(dc, component_index, value)) return false;
        block[0] = std::int32_t(std::uint32_t(value) << scan_.al);
        return true;
    }

    bool decode_ac_first(const JpegHuffmanTable& ac, std::int32_t* block) {
        if (eob_run_ > 0) {
            --eob_run_;
            return true;
        }
        for (int k = scan_.ss; k <= scan_.se;) {
            if (bits_.fast_ac_run(ac, block, k, scan_.se, scan_.al) != 0) continue;
            int rs = 0;
            if (!bits_.huffman_decode(ac, rs)) return false;
            const int r = rs >> 4;
            const int s = rs & 15;
            if (s == 0) {
                if (r == 15) {
                    k += 16;
                    if (k > scan_.se + 1) return bits_.fail(bits_.position(), "progressive zero run exceeds band");
                    continue;
                }
                std::uint32_t extra = 0;
                if (!bits_.read_bits(r, extra)) return false;
                eob_run_ = (std::uint32_t(1) << r) - 1 + extra;
                return true;
            }
            k += r;
            if (k > scan_.se) return bits_.fail(bits_.position(), "progressive AC run exceeds band");
            std::int32_t value = 0;
            if (!bits_.receive_extend(s, value)) return false;
            block[kZigzag[std::size_t(k)]] = std::int32_t(std::uint32_t(value) << scan_.al);
            ++k;
        }
        return true;
    }

    bool refine(std::int32_t& coefficient, std::int32_t p1, std::int32_t m1) {
        int bit = 0;
        if (!bits_.read_bit(bit)) return false;
        if (bit && (coefficient & p1) == 0) coefficient += coefficient >= 0 ? p1 : m1;
        return true;
    }

    // Refines the correction bits of the band's coefficients that already have a value and places new ones.
    // `live` holds the band's non-zero coefficients by zigzag index, kept up to date as values are placed, so
    // each symbol's walk over its zero run jumps from one coefficient with a value to the next instead of
    // visiting every position; the bits are read in the same order as a position-by-position walk.
    bool decode_ac_refine(const JpegHuffmanTable& ac, std::int32_t* block) {
        const std::int32_t p1 = std::int32_t(1) << scan_.al;
        const std::int32_t m1 = std::int32_t(std::uint32_t(-1) << scan_.al);
        const auto from = [&](int k) {  // zigzag indices k .. se
            return k > scan_.se ? std::uint64_t(0)
                                : (~std::uint64_t(0) >> (63 - scan_.se)) & (~std::uint64_t(0) << k);
        };
        std::uint64_t live = 0;
        const std::uint64_t band = kZigzagPrefix[std::size_t(scan_.se) + 1] & ~kZigzagPrefix[std::size_t(scan_.ss)];
        for (std::uint64_t natural = d_.kernels->nonzero_mask(block) & band; natural != 0; natural &= natural - 1) {
            live |= std::uint64_t(1) << kZigzagIndex[std::size_t(__builtin_ctzll(natural))];
        }
        // Refines the coefficients with a value at zigzag indices in `positions`, in order.
        const auto refine_all = [&](std::uint64_t positions) {
            for (; positions != 0; positions &= positions - 1) {
                if (!refine(block[kZigzag[std::size_t(__builtin_ctzll(positions))]], p1, m1)) return false;
            }
            return true;
        };
        int k = scan_.ss;
        if (eob_run_ == 0) {
            while (k <= scan_.se) {
                int rs = 0;
                if (!bits_.huffman_decode(ac, rs)) return false;
                int run = rs >> 4;
                const int s = rs & 15;
                std::int32_t value = 0;
                if (s > 1) {
                    return bits_.fail(bits_.position(), "progressive AC refinement symbol has size greater than one");
                }
                if (s == 1) {
                    int bit = 0;
                    if (!bits_.read_bit(bit)) return false;
                    value = bit ? p1 : m1;
                } else if (run < 15) {
                    std::uint32_t extra = 0;
                    if (!bits_.read_bits(run, extra)) return false;
                    eob_run_ = (std::uint32_t(1) << run) + extra;
                    break;
                } else {
                    // ZRL: sixteen zero-history coefficients are skipped and k moves past the sixteenth, as the
                    // encoder counts them; nonzero coefficients after it belong to the next symbol's walk.
                    run = 15;
                }
                // The walk stops at the (run + 1)-th coefficient without a value from k on.
                std::uint64_t zeros = ~live & from(k);
                for (int skipped = 0; skipped < run && zeros != 0; ++skipped) zeros &= zeros - 1;
                if (zeros == 0) {
                    if (!refine_all(live & from(k))) return false;
                    return bits_.fail(bits_.position(), "progressive refinement run exceeds band");
                }
                const int stop = __builtin_ctzll(zeros);
                if (!refine_all(live & from(k) & ~from(stop))) return false;
                if (value != 0) {
                    block[kZigzag[std::size_t(stop)]] = value;
                    live |= std::uint64_t(1) << stop;
                }
                k = stop + 1;
            }
        }
        if (eob_run_ > 0) {
            // The rest of the band takes one correction bit per coefficient that already has a value.
            if (!refine_all(live & from(k))) return false;
            --eob_run_;
        }
        return true;
    }

    JpegDecoder& d_;
    JpegFrame& frame_;
    const JpegScan& scan_;
    BitReader bits_;
    std::array<std::int32_t, 4> predictors_{};
    std::uint32_t eob_run_ = 0;
    alignas(32) std::int32_t scratch_[64] = {};  // the block being decoded when blocks are transformed at once
};

}  // namespace

core::Result<std::size_t, JpegError> decode_jpeg_scan(JpegDecoder& decoder, const JpegScan& scan, std::size_t start) {
    return ScanDecoder(decoder, scan, start).run();
}

}  // namespace quirewell::jpeg
