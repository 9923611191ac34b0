#pragma once

#include <cstddef>
#include <cstdint>

namespace quirewell::assets {

// The largest local file an asset read accepts. Documents name local files (img src, url(), file: URIs) and
// reading them is the job, but a huge or endless file must not exhaust memory.
inline constexpr std::uint64_t kMaxAssetFileBytes = 256ull * 1024 * 1024;

}  // namespace quirewell::assets
