/*
 * Refuses a profile at the first check that fails and fills in the result only after the last one
 * has passed. The order matters: the total length is tested before any header field is read, the
 * end of the tag table before its entries, and each tag's range before its data. Offsets and sizes
 * are added in 64 bits, so large 32-bit values cannot wrap around and slip past a bound.
 */
#include "icc/icc_profile.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "core/byte_reader.h"
#include "core/text.h"
#include "core/utf8.h"

namespace quirewell::icc {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::size_t kHeaderSize = 128;
constexpr std::size_t kTagTableStart = 132;
constexpr std::size_t kTagEntrySize = 12;

// Reads four bytes without a bounds check, so `at + 4` must lie within `b`. The array type admits
// only literals of four characters.
bool is(Bytes b, std::size_t at, const char (&four)[5]) { return std::memcmp(b.data() + at, four, 4) == 0; }

IccError fail(const char* message) { return IccError{message}; }

// Four header bytes as text: invalid UTF-8 becomes U+FFFD, white space is trimmed at both ends.
std::string signature_text(Bytes b, std::size_t at) {
    const Bytes s = b.subspan(at, 4);
    const std::string text = core::utf8_lossy(std::string_view(reinterpret_cast<const char*>(s.data()), s.size()));
    return std::string(core::trim_unicode_white_space(text));
}

}  // namespace

core::Result<IccProfileInfo, IccError> parse_icc_profile(Bytes bytes) {
    if (bytes.size() < kTagTableStart) return fail("truncated header or tag table");
    const core::ByteReader in(bytes);
    if (in.u32(0) != bytes.size()) return fail("declared size does not match exact input bytes");
    if (!is(bytes, 36, "acsp")) return fail("missing acsp signature");
    const std::uint8_t major = bytes[8];
    const std::uint8_t minor_revision = bytes[9];
    // The minor byte holds two decimal digits, one in each half, and both must be at most 9. A
    // major of 4 with 0x43 is accepted and later printed as "4.4.3"; 0x4A is refused.
    if ((major != 2 && major != 4) || minor_revision >= 0xA0 || (minor_revision & 15) > 9 || bytes[10] != 0 ||
        bytes[11] != 0) {
        return fail("only ICC v2/v4 profile headers are supported");
    }
    for (std::size_t i = 100; i < kHeaderSize; ++i) {
        if (bytes[i] != 0) return fail("nonzero reserved header bytes");
    }
    if (!is(bytes, 12, "mntr") && !is(bytes, 12, "prtr") && !is(bytes, 12, "scnr") && !is(bytes, 12, "spac")) {
        return fail("profile class cannot be used as a device output intent");
    }
    int components = 0;
    if (is(bytes, 16, "CMYK")) components = 4;
    else if (is(bytes, 16, "GRAY")) components = 1;
    else if (is(bytes, 16, "RGB ")) components = 3;
    else return fail("output intent must declare Gray, RGB or CMYK data");
    if (!is(bytes, 20, "XYZ ") && !is(bytes, 20, "Lab ")) return fail("invalid profile connection space");
    if (in.u32(64) >= 4) return fail("invalid rendering intent");

    const std::uint32_t count = in.u32(128);
    // 132 + 12 n fits in 64 bits for every 32-bit n.
    const std::uint64_t table_end = kTagTableStart + std::uint64_t(kTagEntrySize) * count;
    if (table_end > bytes.size()) return fail("truncated tag table");
    if (count == 0) return fail("profile contains no tags");

    std::set<std::uint32_t> signatures;
    // A set, so tags that share exactly the same data collapse into one range and pass the overlap
    // test.
    std::set<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = kTagTableStart + std::size_t(i) * kTagEntrySize;
        const std::uint32_t signature = in.u32(entry);
        const std::uint64_t offset = in.u32(entry + 4);
        const std::uint64_t size = in.u32(entry + 8);
        if (!signatures.insert(signature).second) return fail("duplicate tag signature");
        if (offset + size > bytes.size()) return fail("tag extends beyond input bytes");
        // The minimum of 8 also makes the reserved bytes 4 to 7 readable in the loop below.
        if (offset < table_end || offset % 4 != 0 || size < 8) return fail("invalid tag offset, alignment or length");
        for (std::size_t j = 4; j < 8; ++j) {
            if (bytes[std::size_t(offset) + j] != 0) return fail("nonzero reserved tag bytes");
        }
        ranges.emplace(offset, offset + size);
    }
    std::uint64_t previous_end = 0;
    bool first = true;
    // Ranges come sorted by start, so comparing neighbours is enough. After 200 to 260, a range
    // starting at 240 is refused and one starting at 260 is accepted.
    for (const auto& [start, end] : ranges) {
        if (!first && start < previous_end) return fail("partially overlapping tag data");
        previous_end = end;
        first = false;
    }

    IccProfileInfo info;
    info.version = std::to_string(major) + "." + std::to_string(minor_revision >> 4) + "." +
                   std::to_string(minor_revision & 15);
    info.device_class = signature_text(bytes, 12);
    info.color_space = signature_text(bytes, 16);
    info.connection_space = signature_text(bytes, 20);
    info.tag_count = count;
    info.components = components;
    return info;
}

}  // namespace quirewell::icc
