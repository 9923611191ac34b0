#pragma once

// The subset programs of PDF font embedding and the bounded cache that keeps them. A registry owns one cache and
// font embedding keeps one more for the whole process; both are keyed by the SHA-256 of the whole face bytes
// followed by the ascending glyph ids, so two different fonts never share a subset.

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/locked_cache.h"

namespace quirewell::font {

// A TrueType subset built by the engine: glyph ids unchanged, unused glyphs empty.
struct TrueTypeSubset {
    std::vector<std::uint8_t> program;                    // the subset sfnt file
    std::optional<std::vector<std::uint8_t>> compressed;  // its zlib stream, only when strictly shorter
    std::uint32_t glyph_count = 0;                        // kept glyphs: used ones, glyph 0 and components
    std::array<char, 6> tag_letters{};                    // six capital letters
};

// An OpenType (CFF or CFF2 outlines) subset made by the font subsetter, which renumbers the glyphs.
struct OpenTypeSubset {
    std::vector<std::uint8_t> program;
    std::optional<std::vector<std::uint8_t>> compressed;
    std::uint32_t glyph_count = 0;
    std::map<std::uint16_t, std::uint16_t> glyph_map;  // glyph id in the full font -> subset glyph id
    std::array<char, 6> tag_letters{};
};

struct SubsetUnavailable {
    friend bool operator==(SubsetUnavailable, SubsetUnavailable) = default;
};

using SubsetCacheEntry =
    std::variant<std::shared_ptr<const TrueTypeSubset>, std::shared_ptr<const OpenTypeSubset>, SubsetUnavailable>;

// The bytes an entry counts against the cache's budget.
std::uint32_t subset_entry_weight(const SubsetCacheEntry& entry);

struct SubsetCacheKeyHash {
    std::size_t operator()(const std::string& key) const noexcept;
};

// First-in first-out, at most kSubsetCacheMaxEntries entries and kSubsetCacheMaxBytes of weight. Not locked by
// itself: LockedSubsetCache is the form that threads share.
class SubsetCache {
public:
    // A new reference to the stored entry, or nothing. A hit does not reorder anything.
    std::optional<SubsetCacheEntry> get(const std::string& key) const;
    // Stores the entry unless the key is present (the first put wins), then evicts the oldest entries while the
    // limits are exceeded.
    void put(const std::string& key, SubsetCacheEntry entry);
    std::size_t size() const { return entries_.size(); }
    std::uint32_t weight() const { return weight_; }

private:
    std::deque<std::string> order_;
    std::unordered_map<std::string, SubsetCacheEntry, SubsetCacheKeyHash> entries_;
    std::uint32_t weight_ = 0;
};

// A SubsetCache behind its own lock with a poison flag: a fault while the lock is held poisons it, and a
// poisoned cache is skipped by every later user (they work without it).
class LockedSubsetCache {
public:
    std::optional<SubsetCacheEntry> get(const std::string& key) const;
    void put(const std::string& key, SubsetCacheEntry entry) const;
    // Runs `fn(cache)` under the lock; returns false (without running it) when the cache is poisoned.
    template <typename Fn>
    bool with_lock(Fn&& fn) const {
        return locked_.with(std::forward<Fn>(fn));
    }

private:
    core::LockedCache<SubsetCache> locked_;
};

// The cache key: the face's content serial (FaceContent::serial, eight bytes, least significant first), then
// every glyph id of the ascending list as two bytes, high byte first.
std::string subset_cache_key(std::uint64_t face_serial, const std::vector<std::uint16_t>& glyphs);

}  // namespace quirewell::font
