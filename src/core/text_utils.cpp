/*
 * Computes hashes that do not depend on the process, and finds named slots in text. Both hash
 * functions feed a SipHasher, which cuts its input into 8-byte blocks for SipState; they differ
 * only in whether a length prefix goes in first. The slot scanner trims the text between braces,
 * and the trim decodes UTF-8 forwards from the start and backwards from the end, stopping at
 * malformed bytes. Each call works on its own locals.
 */
#include "core/text_utils.h"

#include <bit>
#include <cstring>
#include <string>

namespace quirewell::core {

namespace {

struct SipState {
    std::uint64_t v0 = 0x736f6d6570736575ULL;  // the initialisation constants XOR a zero key
    std::uint64_t v1 = 0x646f72616e646f6dULL;
    std::uint64_t v2 = 0x6c7967656e657261ULL;
    std::uint64_t v3 = 0x7465646279746573ULL;

    // The order of these additions, rotations and XORs is fixed by SipHash; changing any step
    // changes every hash.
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
    // The block goes into v3 before the round and into v0 after it, so both XORs are needed and
    // cannot be merged.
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

// Builds the value by shifts from the highest byte down, so the result is the same on any host
// byte order and p needs no alignment. Bytes 01 02 followed by six zeros give 0x0201.
std::uint64_t load_le64(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Feeds bytes into 8-byte little-endian blocks, keeping the tail; the total length goes into the last block.
class SipHasher {
public:
    // pending_ is below 8 whenever the loop starts, so take is at least 1 and the loop ends. How
    // the input is split over calls does not affect the hash: 4 bytes and then 6 fill one block
    // and leave 2 pending, just as 10 at once would.
    void update(const unsigned char* data, std::size_t size) {
        total_ += size;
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
    // At most 7 bytes are pending, so they fill the low bytes and leave the top one for the length
    // modulo 256. This block is compressed even when nothing is pending. The call alters the
    // state, so use it once per hasher.
    std::uint64_t finish() {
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

bool is_name_byte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' ||
           c == '_';
}

// The code point that ends just before text[end] (UTF-8), or nothing when the bytes there do not form one.
bool decode_utf8_before(std::string_view text, std::size_t end, char32_t& cp, std::size_t& length) {
    // Steps back over at most four bytes, stopping at the first that is not a continuation byte.
    // The caller must pass end above 0.
    std::size_t start = end;
    for (std::size_t n = 0; n < 4 && start > 0; ++n) {
        --start;
        if ((static_cast<unsigned char>(text[start]) & 0xc0) != 0x80) break;
    }
    const DecodedChar d = decode_utf8_at(text, start);
    // The character must end exactly at end: for "a" followed by a stray A0, the walk reaches "a",
    // whose length 1 falls short of 2, so it fails. A real U+FFFD has length 3 and is accepted.
    if (start + d.length != end || (d.code_point == 0xfffd && d.length == 1 && static_cast<unsigned char>(text[start]) >= 0x80)) {
        return false;
    }
    cp = d.code_point;
    length = d.length;
    return true;
}

}  // namespace

std::uint64_t siphash13_zero_key(std::string_view bytes) {
    SipHasher h;
    h.update(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return h.finish();
}

std::uint64_t stable_text_hash(std::string_view text) {
    const auto length = std::uint32_t(text.size());
    // Shifts fix the byte order. "abc" hashes the seven bytes 03 00 00 00 61 62 63, which all fit
    // in the final block.
    const unsigned char prefix[4] = {static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
                                     static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 24)};
    SipHasher h;
    h.update(prefix, 4);
    h.update(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    return h.finish();
}

DecodedChar decode_utf8_at(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b0 = byte(pos);
    if (b0 < 0x80) return {b0, 1};
    std::size_t length = 0;
    char32_t cp = 0;
    // The smallest code point that needs this length; anything below it is an overlong form. C0 80
    // decodes to 0, under 0x80, and is rejected.
    char32_t min = 0;
    if ((b0 & 0xe0) == 0xc0) {
        length = 2, cp = b0 & 0x1f, min = 0x80;
    } else if ((b0 & 0xf0) == 0xe0) {
        length = 3, cp = b0 & 0x0f, min = 0x800;
    } else if ((b0 & 0xf8) == 0xf0) {
        length = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return {0xfffd, 1};
    }
    // Must come before the loop, which would otherwise read past the end of a truncated character.
    if (pos + length > text.size()) return {0xfffd, 1};
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char b = byte(pos + i);
        if ((b & 0xc0) != 0x80) return {0xfffd, 1};
        // Each continuation byte adds six bits: E2 80 89 goes from 0x2 to 0x80 to 0x2009.
        cp = (cp << 6) | (b & 0x3f);
    }
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return {0xfffd, 1};
    return {cp, length};
}

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) ||
           c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    // Folding never changes the length, so unequal sizes settle the answer, and the check keeps
    // b[i] in range.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string_view trim_unicode_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const DecodedChar d = decode_utf8_at(text, begin);
        if (d.code_point == 0xfffd && d.length == 1 && static_cast<unsigned char>(text[begin]) >= 0x80) break;
        if (!is_unicode_white_space(d.code_point)) break;
        begin += d.length;
    }
    std::size_t end = text.size();
    // Stops at begin, so text that is all white space gives an empty view.
    while (end > begin) {
        char32_t cp = 0;
        std::size_t length = 0;
        if (!decode_utf8_before(text, end, cp, length) || !is_unicode_white_space(cp)) break;
        end -= length;
    }
    return text.substr(begin, end - begin);
}

std::vector<SlotPlaceholder> find_slot_placeholders(std::string_view text) {
    std::vector<SlotPlaceholder> found;
    std::size_t pos = 0;
    while (true) {
        const std::size_t open = text.find("{{", pos);
        if (open == std::string_view::npos) break;
        const std::size_t close = text.find("}}", open + 2);
        // Searching from open + 2 keeps the length passed to substr from going negative. Without a
        // closing pair here, no later slot can close either, so the scan ends.
        if (close == std::string_view::npos) break;
        const std::string_view name = trim_unicode_white_space(text.substr(open + 2, close - open - 2));
        pos = close + 2;
        if (name.empty() || name.size() > kMaxSlotNameBytes) continue;
        bool ok = true;
        for (const char c : name) ok = ok && is_name_byte(c);
        // In "x {{ id }}" open is 2 and close is 8, so the slot runs from 2 to 10 with the name
        // "id". An inner space, as in "a b", fails the byte check.
        if (ok) found.push_back(SlotPlaceholder{open, close + 2, name});
    }
    return found;
}

std::string hex16(std::uint64_t value) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(16, '0');
    // Fills from the right, lowest four bits first: 0x2f puts "f" at index 15 and "2" at index 14.
    for (int i = 15; i >= 0; --i, value >>= 4) out[std::size_t(i)] = kHex[value & 0xF];
    return out;
}

}  // namespace quirewell::core
