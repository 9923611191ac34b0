#pragma once

// MetaKey: the key of a marker (cmd::Meta). The keys markers are drawn with over and over (every box's scope,
// owner and reading keys of core/meta_keys.h) are held as their number in one constant table, so recording,
// copying, packing and unpacking such a marker allocates nothing for its key; any other key is held as its own
// string. A key reads as a std::string_view either way, and two keys are equal when their texts are.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/continued_pairs.h"
#include "core/meta_keys.h"

namespace quirewell::core {

// The keys held by number (number = index + 1; 0 is a key held as text). The order is this process's only: no
// number leaves it (packed pages are never written out).
inline constexpr std::array<std::string_view, 24> kKnownMetaKeys = {
    kPaginationEventMarker, kDiagScopeBeginMarker, kDiagScopeEndMarker, kHtmlCanvasBackgroundMarker,
    kPageTemplateMarker, kOwnerTagKey, kOwnerSelectorKey, kOwnerDomPathKey, kOwnerIdKey, kOwnerSourceIdKey,
    kOwnerClassesKey, kOwnerRoleKey, kOwnerPageKey, kOwnerComponentKey, kComponentKey, kReadingTextKey,
    kReadingTextBeginKey, kReadingTextEndKey, kReadingLayoutKey, kCompileTextConstraintKey, "font.requested_name",
    "font.fallback_reason", kContinuedPairsMarker, kTagPieceMarker,
};

class MetaKey {
public:
    MetaKey() = default;
    // A key from its text: a known key is held by number, any other is copied. Never fails.
    MetaKey(std::string_view key);  // NOLINT(google-explicit-constructor): a key is written as its text
    MetaKey(const char* key) : MetaKey(std::string_view(key)) {}  // NOLINT(google-explicit-constructor)
    MetaKey(std::string key);  // NOLINT(google-explicit-constructor): takes the string unless the key is known
    // The known key of number `code` (1 .. kKnownMetaKeys.size()); any other number gives the empty key.
    static MetaKey from_code(std::uint8_t code);
    // The key's number in kKnownMetaKeys, 0 for a key held as text.
    std::uint8_t code() const { return code_; }

    std::string_view view() const { return code_ ? kKnownMetaKeys[code_ - 1] : std::string_view(owned_); }
    operator std::string_view() const { return view(); }  // NOLINT(google-explicit-constructor)
    std::string str() const { return std::string(view()); }
    std::size_t size() const { return view().size(); }
    bool empty() const { return view().empty(); }
    bool starts_with(std::string_view prefix) const { return view().starts_with(prefix); }
    std::string_view substr(std::size_t pos, std::size_t count = std::string_view::npos) const {
        return view().substr(pos, count);
    }

    friend bool operator==(const MetaKey& a, const MetaKey& b) {
        return (a.code_ && a.code_ == b.code_) || a.view() == b.view();
    }
    friend bool operator==(const MetaKey& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const MetaKey& a, const std::string& b) { return a.view() == std::string_view(b); }
    friend bool operator==(const MetaKey& a, const char* b) { return a.view() == std::string_view(b); }

private:
    std::string owned_;  // empty for a known key
    std::uint8_t code_ = 0;
};

}  // namespace quirewell::core
