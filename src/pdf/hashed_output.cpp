/*
 * Grows the buffer, the optional running digest and the caller's offset together, one chunk per
 * call.
 */
#include "pdf/hashed_output.h"

namespace quirewell::pdf {

core::Result<void> pdf_sink_write_hashed(HashedOutput& output, std::span<const std::uint8_t> bytes,
                                         std::size_t& byte_position) {
    if (!bytes.empty()) {
        // `bytes` must not view output.bytes itself, since insert may reallocate that storage.
        output.bytes.insert(output.bytes.end(), bytes.begin(), bytes.end());
        if (output.sha256) audit_contract::sha256_update(*output.sha256, bytes);
    }
    byte_position += bytes.size();
    return {};
}

}  // namespace quirewell::pdf
