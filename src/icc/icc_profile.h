#pragma once

// ICC profile validation: decides whether bytes are a profile that can serve as the destination profile of a
// PDF output intent, reading only the 128-byte header and the tag table (tag contents are never interpreted).

#include <cstdint>
#include <span>
#include <string>

#include "core/result.h"

namespace quirewell::icc {

// The main header fields of a valid profile.
struct IccProfileInfo {
    std::string version;           // "major.minor.revision", in decimal
    std::string device_class;      // e.g. "mntr", trimmed
    std::string color_space;       // "RGB", "GRAY" or "CMYK"
    std::string connection_space;  // "XYZ" or "Lab"
    std::uint32_t tag_count = 0;
    int components = 0;  // 1, 3 or 4
};

// Why a profile was refused: one fixed message, for the first problem found.
struct IccError {
    std::string message;
};

// Checks the complete profile `bytes` (borrowed for the call) and returns its header fields, or the first
// problem found. Pure; any thread.
core::Result<IccProfileInfo, IccError> parse_icc_profile(std::span<const std::uint8_t> bytes);

}  // namespace quirewell::icc
