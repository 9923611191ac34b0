#pragma once

// The in-memory sink's output with an optional running SHA-256 of everything written. The PDF writer's
// document finishing appends its closing sections (cross-reference section, trailer) through
// pdf_sink_write_hashed so the digest and the byte position that cross-reference offsets use stay in step
// with the bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "audit_contract/sha256.h"
#include "core/result.h"

namespace quirewell::pdf {

struct HashedOutput {
    std::optional<audit_contract::Sha256State> sha256;  // present exactly when hashing is on
    std::vector<std::uint8_t> bytes;                    // the output; it only grows
};

// Appends `bytes` to the output, feeds them to the digest when hashing is on, and adds their count to
// `byte_position` (owned by the caller). Never fails; the result is the sink's write result.
core::Result<void> pdf_sink_write_hashed(HashedOutput& output, std::span<const std::uint8_t> bytes,
                                         std::size_t& byte_position);

}  // namespace quirewell::pdf
