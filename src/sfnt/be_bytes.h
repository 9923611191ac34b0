#pragma once

// BeBytes: a borrowed view of untrusted font bytes with big-endian reads. Every font reader of the engine reads
// through it: `fits` is asked once for a structure, then the unchecked readers may be used inside it; the `get_*`
// forms check on their own and give nothing when the read would leave the view. Nothing here ever reads outside
// the span it was given.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace quirewell::sfnt {

struct BeBytes {
    std::span<const std::uint8_t> bytes;

    BeBytes() = default;
    explicit BeBytes(std::span<const std::uint8_t> b) : bytes(b) {}

    std::size_t size() const { return bytes.size(); }
    bool empty() const { return bytes.empty(); }
    // [offset, offset + length) lies inside the view (no overflow possible).
    bool fits(std::size_t offset, std::size_t length) const {
        return offset <= bytes.size() && length <= bytes.size() - offset;
    }
    // The sub-view [offset, offset + length), or an empty view when it does not fit.
    BeBytes sub(std::size_t offset, std::size_t length) const {
        if (!fits(offset, length)) return BeBytes{};
        return BeBytes{bytes.subspan(offset, length)};
    }
    // The sub-view from `offset` to the end, or an empty view.
    BeBytes tail(std::size_t offset) const {
        if (offset > bytes.size()) return BeBytes{};
        return BeBytes{bytes.subspan(offset)};
    }

    // Unchecked reads: the caller has checked `fits` for the bytes read.
    std::uint8_t u8(std::size_t o) const { return bytes[o]; }
    std::uint16_t u16(std::size_t o) const { return std::uint16_t(bytes[o] << 8 | bytes[o + 1]); }
    std::int16_t i16(std::size_t o) const { return std::int16_t(u16(o)); }
    std::uint32_t u24(std::size_t o) const {
        return std::uint32_t(bytes[o]) << 16 | std::uint32_t(bytes[o + 1]) << 8 | bytes[o + 2];
    }
    std::uint32_t u32(std::size_t o) const {
        return std::uint32_t(bytes[o]) << 24 | std::uint32_t(bytes[o + 1]) << 16 | std::uint32_t(bytes[o + 2]) << 8 |
               bytes[o + 3];
    }

    // Checked reads.
    std::optional<std::uint8_t> get_u8(std::size_t o) const {
        if (!fits(o, 1)) return std::nullopt;
        return u8(o);
    }
    std::optional<std::uint16_t> get_u16(std::size_t o) const {
        if (!fits(o, 2)) return std::nullopt;
        return u16(o);
    }
    std::optional<std::int16_t> get_i16(std::size_t o) const {
        if (!fits(o, 2)) return std::nullopt;
        return i16(o);
    }
    std::optional<std::uint32_t> get_u32(std::size_t o) const {
        if (!fits(o, 4)) return std::nullopt;
        return u32(o);
    }
};

// Writers for building font bytes (subsets, extracted faces).
inline void put_u16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}
inline void put_u32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

}  // namespace quirewell::sfnt
