#pragma once

// ByteReader: a borrowed view of untrusted bytes with big-endian reads, the one reader of the engine's binary
// formats (fonts, ICC profiles, PNG chunks, zlib trailers, the asset checks). `fits` is asked once for a structure,
// then the unchecked readers may be used inside it; the `get_*` forms check on their own and give nothing when the
// read would leave the view. Nothing here ever reads outside the span it was given.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace quirewell::core {

struct ByteReader {
    std::span<const std::uint8_t> bytes;

    ByteReader() = default;
    explicit ByteReader(std::span<const std::uint8_t> b) : bytes(b) {}

    std::size_t size() const { return bytes.size(); }
    bool empty() const { return bytes.empty(); }
    // [offset, offset + length) lies inside the view (no overflow possible).
    bool fits(std::size_t offset, std::size_t length) const {
        return offset <= bytes.size() && length <= bytes.size() - offset;
    }
    // The sub-view [offset, offset + length), or an empty view when it does not fit.
    ByteReader sub(std::size_t offset, std::size_t length) const {
        if (!fits(offset, length)) return ByteReader{};
        return ByteReader{bytes.subspan(offset, length)};
    }
    // The sub-view from `offset` to the end, or an empty view.
    ByteReader tail(std::size_t offset) const {
        if (offset > bytes.size()) return ByteReader{};
        return ByteReader{bytes.subspan(offset)};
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
    std::optional<std::uint32_t> get_u24(std::size_t o) const {
        if (!fits(o, 3)) return std::nullopt;
        return u24(o);
    }
    std::optional<std::uint32_t> get_u32(std::size_t o) const {
        if (!fits(o, 4)) return std::nullopt;
        return u32(o);
    }
};

}  // namespace quirewell::core
