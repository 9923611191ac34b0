#pragma once

// JPEG decoding: baseline, extended sequential and progressive Huffman-coded frames with one (grey), three
// (YCbCr or RGB) or four (CMYK or YCCK) components, turned into straight-alpha RGBA8 pixels.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/result.h"

namespace quirewell::jpeg {

// A decoding failure: a fixed message and the byte position in the input where it was found (0 where the
// problem concerns the whole image).
struct JpegError {
    std::string message;
    std::size_t offset = 0;
};

// Asks the operating system to back the whole 2 MiB pages inside [p, p + bytes) with huge pages: a decoder's
// buffers of many megabytes then fault in a few large pages instead of thousands of small ones, and pages never
// touched stay uncommitted all the same. Only a hint, ignored where it is not supported.
void advise_huge_pages(void* p, std::size_t bytes);

// Buffers at least this large are worth the hint.
inline constexpr std::size_t kHugePageAdviceBytes = std::size_t(4) << 20;

// std::allocator, except that an element made without arguments is default-initialised: a byte vector's
// resize(n) then leaves the new bytes as they are instead of zero-filling them. The decoders size their output
// and then write every byte of it, so the zero fill would only be one more pass over megabytes of memory. Large
// buffers get the huge-page hint.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        T* p = std::allocator<T>::allocate(n);
        if (n >= kHugePageAdviceBytes / sizeof(T)) advise_huge_pages(p, n * sizeof(T));
        return p;
    }
    template <typename U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// Decoded pixels and sample planes: bytes that every decoder writes in full before handing them out.
using PixelBytes = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

// A decoded JPEG image.
struct JpegImage {
    PixelBytes pixels;  // 4 x width x height bytes, R G B A rows top first, A always 255
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<std::uint8_t> adobe_transform;  // the colour-transform byte of the Adobe APP14 segment, if any
    std::uint8_t components = 0;                  // 1 (grey), 3 (colour) or 4 (CMYK); gives the source layout
};

// Decodes a complete JPEG file held in memory. Borrows `input` for the call only. Fails with a JpegError for
// every structural inconsistency, unsupported frame type or exceeded limit; never returns a partial image.
core::Result<JpegImage, JpegError> decode_jpeg(std::span<const std::uint8_t> input);

// As decode_jpeg, but stops before colour conversion: `pixels` holds `components` bytes per pixel, the
// component samples as stored (YCbCr, RGB, CMYK or YCCK), each resampled to the frame size. Used to check the
// transform and resampling apart from the colour conversion.
core::Result<JpegImage, JpegError> decode_jpeg_samples(std::span<const std::uint8_t> input);

// Checks a JPEG file's structure without decoding its image: every marker segment as decode_jpeg reads it (frame
// type, precision, components and their limits, Huffman and quantisation tables, scan headers and the tables they
// name), the entropy-coded data walked to its end (stuffed bytes, restart markers in sequence), one EOI at the
// very end, and what reconstruction needs of the whole frame. Returns the image's facts with no pixels. A file
// it accepts can still hold entropy data that does not decode (a wrong Huffman code, a scan that ends early
// while the file goes on); only decode_jpeg finds those.
core::Result<JpegImage, JpegError> check_jpeg_structure(std::span<const std::uint8_t> input);

}  // namespace quirewell::jpeg
