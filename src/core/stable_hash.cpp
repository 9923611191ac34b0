/*
 * Computes SipHash-1-3 as a stream: bytes gather in an 8-byte buffer, each full block is mixed
 * into four state words, and finish() adds the tail and the length. The text hashes feed a 4-byte
 * length and then the text through the same hasher. finish() alters the state, so a hasher gives
 * one result and each call builds its own.
 */
#include "core/stable_hash.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace quirewell::core {

namespace {

struct SipState {
    std::uint64_t v0 = 0x736f6d6570736575ULL;  // the initialisation constants XOR a zero key
    std::uint64_t v1 = 0x646f72616e646f6dULL;
    std::uint64_t v2 = 0x6c7967656e657261ULL;
    std::uint64_t v3 = 0x7465646279746573ULL;

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
    void compress(std::uint64_t m) {
        v3 ^= m;
        round();  // c = 1
        v0 ^= m;
    }
    std::uint64_t finish() {
        v2 ^= 0xff;
        round();  // d = 3
        round();
        round();
        return v0 ^ v1 ^ v2 ^ v3;
    }
};

// Built from p[7] down, so p[0] ends up lowest whatever the byte order of the host.
std::uint64_t load_le64(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Feeds bytes into 8-byte little-endian blocks, keeping the tail; the total length goes into the last block.
class SipHasher {
public:
    void update(const unsigned char* data, std::size_t size) {
        total_ += size;
        // pending_ is 0 to 7 between calls, so where the input is cut does not change the hash. An
        // empty piece skips the loop, and its possibly null pointer never reaches memcpy.
        while (size > 0) {
            const std::size_t take = std::min<std::size_t>(8 - pending_, size);
            std::memcpy(buffer_ + pending_, data, take);
            pending_ += take;
            data += take;
            size -= take;
            if (pending_ == 8) {
                state_.compress(load_le64(buffer_));
                pending_ = 0;
            }
        }
    }
    std::uint64_t finish() {
        // The tail is at most 7 bytes, so it stays in the low 56 bits and leaves the top byte to
        // the length modulo 256. For stable_text_hash("abc") 7 bytes are pending and last becomes
        // 0x0763626100000003.
        std::uint64_t last = std::uint64_t(total_ & 0xff) << 56;
        for (std::size_t i = 0; i < pending_; ++i) last |= std::uint64_t(buffer_[i]) << (8 * i);
        state_.compress(last);
        return state_.finish();
    }

private:
    SipState state_;
    unsigned char buffer_[8] = {};
    std::size_t pending_ = 0;
    std::uint64_t total_ = 0;
};

}  // namespace

std::uint64_t siphash13_zero_key(std::string_view bytes) {
    SipHasher h;
    h.update(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return h.finish();
}

std::uint64_t stable_text_hash(std::string_view text) { return stable_text_hash(text, std::string_view()); }

std::uint64_t stable_text_hash(std::string_view head, std::string_view rest) {
    // The length covers both pieces, so ("ab", "c") hashes as ("abc", "") does.
    const auto length = std::uint32_t(head.size() + rest.size());
    const unsigned char prefix[4] = {static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
                                     static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 24)};
    SipHasher h;
    h.update(prefix, 4);
    h.update(reinterpret_cast<const unsigned char*>(head.data()), head.size());
    h.update(reinterpret_cast<const unsigned char*>(rest.data()), rest.size());
    return h.finish();
}

std::string hex16(std::uint64_t value) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(16, '0');
    // Fills from the last digit back, so 0x1F gives "1f" behind fourteen zeros.
    for (int i = 15; i >= 0; --i, value >>= 4) out[std::size_t(i)] = kHex[value & 0xF];
    return out;
}

}  // namespace quirewell::core
