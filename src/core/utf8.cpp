/*
 * Writes code points as UTF-8 and reads bytes back strictly, either refusing or replacing what is
 * ill-formed. decode_utf8_scalar is the decoder that is_valid_utf8 and utf8_lossy step through,
 * with length 0 as the sign of a bad byte. utf8_lossy_maximal_subparts goes through
 * valid_sequence_length instead, because it also needs to know how many bytes a broken sequence
 * covers. Both lossy readers copy well-formed bytes unchanged and advance by at least one byte on
 * bad input, so their loops end.
 */
#include "core/utf8.h"

namespace quirewell::core {

namespace {

// The length of the valid UTF-8 sequence at text[i], or 0 when it is not one (the maximal invalid prefix is
// then replaced as a single U+FFFD, the usual "substitution of maximal subparts" rule).
std::size_t valid_sequence_length(std::string_view text, std::size_t i, std::size_t& invalid_length) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    invalid_length = 1;
    if (lead < 0x80) return 1;
    std::size_t need;
    // These bounds apply to the second byte only, which is where overlong forms, surrogates and
    // values above U+10FFFF show up. ED A0 80 would be U+D800; with hi lowered to 9F it fails at
    // A0.
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= text.size()) return 0;
        const auto c = static_cast<std::uint8_t>(text[i + k]);
        const bool ok = k == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
        if (!ok) return 0;
        // k continuation bytes have passed, so k + 1 bytes form the prefix to replace if the next
        // one fails. For E2 80 41 this is 2 when 41 is refused, and the caller then reads 41 as
        // "A".
        invalid_length = k + 1;
    }
    return need + 1;
}

}  // namespace

void append_utf8_unchecked(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // Four, six and six bits from the top down: U+20AC becomes E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    append_utf8_unchecked(out, cp);
}

std::size_t decode_utf8_scalar(const std::uint8_t* bytes, std::size_t size, std::uint32_t& cp) {
    if (size == 0) return 0;
    const std::uint8_t lead = bytes[0];
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    std::size_t n;
    std::uint32_t min;
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2, cp = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3, cp = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (size < n) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (bytes[i] & 0x3F);
    }
    // The loop checks only the continuation marker bits, so the value itself is judged here. E0 9F
    // BF decodes to 0x7FF, below the 0x800 that needs three bytes, and is refused as overlong.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

bool is_valid_utf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (std::size_t i = 0; i < bytes.size();) {
        std::uint32_t cp = 0;
        const std::size_t n = decode_utf8_scalar(p + i, bytes.size() - i, cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (std::size_t i = 0; i < bytes.size();) {
        std::uint32_t cp = 0;
        const std::size_t n = decode_utf8_scalar(p + i, bytes.size() - i, cp);
        if (n == 0) {
            append_utf8(out, 0xFFFD);
            // Only the lead is skipped, so its leftover continuation bytes each fail in turn: E2
            // 80 41 gives two U+FFFD and "A".
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string utf8_lossy_maximal_subparts(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t invalid = 1;
        const std::size_t length = valid_sequence_length(bytes, i, invalid);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            i += invalid;
            continue;
        }
        out.append(bytes.substr(i, length));
        i += length;
    }
    return out;
}

}  // namespace quirewell::core
