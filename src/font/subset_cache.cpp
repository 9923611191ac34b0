/*
 * Keeps finished font subsets within an entry count and a byte budget. A caller builds a key from
 * a face serial and a glyph list, then gets or puts under it; the locked form forwards both calls
 * to the plain cache inside its lock. The map, the arrival queue and the weight total change
 * together in put, so an entry must weigh the same when it leaves as when it entered.
 */
#include "font/subset_cache.h"

#include <algorithm>
#include <random>

#include "font/limits.h"

namespace quirewell::font {

namespace {

std::uint32_t saturating_add(std::uint32_t a, std::uint64_t b) {
    const std::uint64_t sum = std::uint64_t(a) + b;
    return sum > 0xFFFFFFFFull ? 0xFFFFFFFFu : std::uint32_t(sum);
}

}  // namespace

// A null pointer and SubsetUnavailable weigh 0, so only the entry limit bounds them. A glyph map
// counts 4 bytes per pair of 16-bit ids, without its node overhead.
std::uint32_t subset_entry_weight(const SubsetCacheEntry& entry) {
    if (const auto* tt = std::get_if<0>(&entry)) {
        if (!*tt) return 0;
        return saturating_add(std::uint32_t(std::min<std::size_t>((*tt)->program.size(), 0xFFFFFFFFu)),
                              (*tt)->compressed ? (*tt)->compressed->size() : 0);
    }
    if (const auto* ot = std::get_if<1>(&entry)) {
        if (!*ot) return 0;
        std::uint32_t w = saturating_add(std::uint32_t(std::min<std::size_t>((*ot)->program.size(), 0xFFFFFFFFu)),
                                         (*ot)->compressed ? (*ot)->compressed->size() : 0);
        return saturating_add(w, std::uint64_t(4) * (*ot)->glyph_map.size());
    }
    return 0;
}

std::size_t SubsetCacheKeyHash::operator()(const std::string& key) const noexcept {
    // Drawn once per process, so hash values differ between runs and must not be stored.
    static const std::uint64_t seed = [] {
        std::random_device device;
        return (std::uint64_t(device()) << 32) ^ device();
    }();
    std::uint64_t h = 0xcbf29ce484222325ull ^ seed;
    for (unsigned char c : key) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    // Multiplication carries changes only upward; the shift folds high bits back into the low
    // ones.
    return std::size_t(h ^ (h >> 29));
}

std::optional<SubsetCacheEntry> SubsetCache::get(const std::string& key) const {
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

void SubsetCache::put(const std::string& key, SubsetCacheEntry entry) {
    if (entries_.count(key) != 0) return;
    weight_ = saturating_add(weight_, subset_entry_weight(entry));
    order_.push_back(key);
    entries_.emplace(key, std::move(entry));
    // The newest entry is not exempt: one that alone exceeds the byte limit pushes out the older
    // ones, then itself.
    while (entries_.size() > kSubsetCacheMaxEntries || weight_ > kSubsetCacheMaxBytes) {
        if (order_.empty()) break;
        auto it = entries_.find(order_.front());
        if (it != entries_.end()) {
            const std::uint32_t w = subset_entry_weight(it->second);
            weight_ = w > weight_ ? 0 : weight_ - w;
            entries_.erase(it);
        }
        order_.pop_front();
    }
}

std::optional<SubsetCacheEntry> LockedSubsetCache::get(const std::string& key) const {
    std::optional<SubsetCacheEntry> out;
    with_lock([&](SubsetCache& cache) { out = cache.get(key); });
    return out;
}

void LockedSubsetCache::put(const std::string& key, SubsetCacheEntry entry) const {
    with_lock([&](SubsetCache& cache) { cache.put(key, std::move(entry)); });
}

// Serial 1 with glyphs 3 and 0x0141 gives 01, seven zero bytes, then 00 03 01 41: 12 bytes.
std::string subset_cache_key(std::uint64_t face_serial, const std::vector<std::uint16_t>& glyphs) {
    std::string key;
    key.reserve(8 + 2 * glyphs.size());
    for (int i = 0; i < 8; ++i) key.push_back(char(face_serial >> (8 * i)));
    for (std::uint16_t g : glyphs) {
        key.push_back(char(g >> 8));
        key.push_back(char(g & 0xFF));
    }
    return key;
}

}  // namespace quirewell::font
