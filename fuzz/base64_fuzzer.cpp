// Fuzz entry point of Base64 text and data: URIs, both read from the same bytes; a decoded payload is encoded
// again and must decode to itself.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "assets/data_uri.h"
#include "core/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace assets = quirewell::assets;
    namespace core = quirewell::core;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto decoded = core::base64_decode(text);
    if (decoded.ok()) {
        auto again = core::base64_decode(core::base64_encode(decoded.value()));
        if (!again.ok() || again.value() != decoded.value()) std::abort();
    }
    const auto url = core::base64_decode(text, core::kBase64UrlSafe, core::Base64Padding::Omit);
    if (url.ok()) {
        const std::string encoded = core::base64_encode(url.value(), core::kBase64UrlSafe, core::Base64Padding::Omit);
        if (encoded != text) std::abort();  // the unpadded form is canonical: one text per byte string
    }
    (void)assets::decode_asset_data_uri(text);
    (void)assets::redact_data_uri(text);
    (void)assets::percent_decode_lossy(text);
    return 0;
}
