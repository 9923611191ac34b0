#pragma once

// A PDF byte stream that hashes the bytes on their way into another stream: for a target written in place (a
// FIFO, a device) whose content cannot be read back for its hash file afterwards.

#include <algorithm>
#include <span>
#include <string>

#include "audit_contract/sha256.h"
#include "pdf/pdf_sink.h"

namespace quirewell::engine {

class HashingByteStream final : public pdf::PdfByteStream {
public:
    // Borrows `inner` for its lifetime.
    explicit HashingByteStream(pdf::PdfByteStream& inner) : inner_(inner), state_(audit_contract::sha256_new()) {}
    // Writes through; hashes what `inner` took.
    core::Result<std::size_t> write(std::span<const std::uint8_t> bytes) override {
        auto written = inner_.write(bytes);
        if (written.ok()) audit_contract::sha256_update(state_, bytes.first(std::min(written.value(), bytes.size())));
        return written;
    }
    // The SHA-256 of every byte written, 64 lower-case hex digits; call once, after the last write.
    std::string hex() { return audit_contract::sha256_hex(audit_contract::sha256_finalize(state_)); }

private:
    pdf::PdfByteStream& inner_;
    audit_contract::Sha256State state_;
};

}  // namespace quirewell::engine
