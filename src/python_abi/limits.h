#pragma once

// Limits of the Python boundary.

#include <cstddef>
#include <cstdint>

namespace quirewell::python_abi {

// Time-out in seconds handed to urllib.request.urlopen for every remote fetch (connect and each read).
inline constexpr double kUrlOpenTimeoutSeconds = 30.0;

// Largest body read from one remote URL (fetch_asset, remote assets): 64 MiB.
inline constexpr std::size_t kMaxRemoteFetchBytes = std::size_t{64} << 20;

// Largest HTML or CSS artifact file a verification method reads: 256 MiB.
inline constexpr std::uint64_t kMaxArtifactFileBytes = std::uint64_t{256} << 20;

}  // namespace quirewell::python_abi
