// Fuzz entry point of spill files: any bytes are decoded as a spill file; a document that decodes is encoded
// again, and that encoding must decode and encode to itself (the reader accepts only what the writer can hold).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "spill/spill_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace spill = quirewell::spill;
    auto document = spill::spill_decode_document(std::span(data, size));
    if (!document.ok()) return 0;
    auto encoded = spill::encode_spill_bytes(document.value());
    if (!encoded.ok()) std::abort();
    auto again = spill::spill_decode_document(encoded.value());
    if (!again.ok()) std::abort();
    auto encoded_again = spill::encode_spill_bytes(again.value());
    if (!encoded_again.ok() || encoded_again.value() != encoded.value()) std::abort();
    return 0;
}
