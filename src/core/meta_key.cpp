#include "core/meta_key.h"

#include <utility>

namespace quirewell::core {

namespace {

// The known keys in an open-addressed table (linear probing; slot value = number, 0 = empty): a marker is
// recorded for every box on every page, and a linear search over every known key cost more than the rest of
// recording it.
constexpr std::size_t kSlots = 64;
static_assert(kKnownMetaKeys.size() < 255 && kKnownMetaKeys.size() * 2 < kSlots);

constexpr std::size_t slot_of(std::string_view key) {
    std::size_t h = key.size() * 7;
    if (!key.empty()) {
        h += std::size_t(std::uint8_t(key.back())) * 31 + std::size_t(std::uint8_t(key[key.size() / 2])) * 131;
    }
    return h % kSlots;
}

constexpr std::array<std::uint8_t, kSlots> make_slots() {
    std::array<std::uint8_t, kSlots> slots{};
    for (std::size_t i = 0; i < kKnownMetaKeys.size(); ++i) {
        std::size_t s = slot_of(kKnownMetaKeys[i]);
        while (slots[s] != 0) s = (s + 1) % kSlots;
        slots[s] = std::uint8_t(i + 1);
    }
    return slots;
}

constexpr std::array<std::uint8_t, kSlots> kKeySlots = make_slots();

// The number of a known key, 0 for any other text.
std::uint8_t known_code(std::string_view key) {
    for (std::size_t s = slot_of(key);; s = (s + 1) % kSlots) {
        const std::uint8_t code = kKeySlots[s];
        if (code == 0 || kKnownMetaKeys[code - 1] == key) return code;
    }
}

}  // namespace

MetaKey::MetaKey(std::string_view key) : code_(known_code(key)) {
    if (!code_) owned_.assign(key);
}

MetaKey::MetaKey(std::string key) : code_(known_code(key)) {
    if (!code_) owned_ = std::move(key);
}

MetaKey MetaKey::from_code(std::uint8_t code) {
    MetaKey key;
    if (code >= 1 && code <= kKnownMetaKeys.size()) key.code_ = code;
    return key;
}

}  // namespace quirewell::core
