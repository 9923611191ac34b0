#pragma once

// Bounds of the verification module.

#include <cstdint>

namespace quirewell::verification {

// The emitted stylesheet the accessibility report's focus-visible check reads whole; a larger file reads as
// unreadable (empty CSS), as a missing one does.
inline constexpr std::uint64_t kMaxSeedCssBytes = std::uint64_t{256} << 20;

}  // namespace quirewell::verification
