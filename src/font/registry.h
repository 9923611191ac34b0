#pragma once

// FontRegistry: every font the engine may use besides the fourteen standard PDF fonts, each one sfnt face with
// its summary, found by any of its names after normalize_font_name. It is filled by one thread while the engine
// (or a rasteriser's per-PDF registry) is built and only read afterwards, from any number of threads; its four
// caches (text widths, shaped words, character extents, subset programs) are the only parts written later, each
// behind a lock of its own.
//
// Registration parses every face once: table directory, names, character map, face summary and the content key
// (SHA-256 of the whole face bytes). A font's `data` always parses as an sfnt with the required tables.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/locked_cache.h"
#include "core/pt.h"
#include "core/result.h"
#include "font/face_info.h"
#include "font/glyph_queries.h"
#include "font/shaped_words.h"
#include "sfnt/run_flags.h"
#include "sfnt/sfnt.h"
#include "font/subset_cache.h"

namespace quirewell::font {

// Where a registered font came from.
enum class FontOrigin : std::uint8_t { DirectoryScan = 0, ConfiguredFile = 1, BundleAsset = 2, PdfEmbedded = 3 };

using FontBytes = std::shared_ptr<const std::vector<std::uint8_t>>;
using FontCacheKey = std::array<std::uint8_t, 32>;

// What names a face's bytes: a serial shared by every registration of equal bytes while the process remembers
// them (distinct bytes never share one; equal bytes registered again after they were forgotten get a new one),
// and the SHA-256 of the bytes, computed the first time it is asked for (hashing a face costs more than a page).
class FaceContent {
public:
    explicit FaceContent(FontBytes bytes);
    std::uint64_t serial() const { return serial_; }
    const FontCacheKey& sha256() const;  // thread-safe

private:
    FontBytes bytes_;
    std::uint64_t serial_;
    mutable std::once_flag once_;
    mutable FontCacheKey key_{};
};

struct RegisteredFont {
    std::string source_name;  // path text or asset name; "{}#{}" with the face index for a collection face
    FontOrigin origin = FontOrigin::DirectoryScan;
    FontFaceInfo face;
    std::shared_ptr<const FaceContent> content;  // never null for a registered face
    // SHA-256 of the whole of `data`.
    const FontCacheKey& cache_key() const { return content->sha256(); }
    std::string name;          // primary name (PostScript, full, family, file stem or "Embedded Font")
    FontBytes data;            // the face bytes; every reader parses them as face index 0
    bool is_cff = false;       // 'CFF ' or 'CFF2' outlines
    bool has_layout_tables = false;  // a GSUB or a GPOS table: the shaper may change glyphs and advances
    bool italic = false;             // italic or oblique (OS/2 fsSelection, head macStyle or a slanted post)
    std::uint16_t width_class = 5;   // OS/2 usWidthClass, 1 to 9; 5 is normal

    // Prepared once at registration; both borrow `data`, which the shared pointer keeps in place.
    sfnt::SfntTableDirectory directory;
    sfnt::CharMap cmap;
};

struct WidthKey {
    std::int64_t size_milli = 0;
    std::string text;
    std::uint32_t font_index = 0;
    sfnt::RunFlags flags;
    friend bool operator==(const WidthKey&, const WidthKey&) = default;
};
// A WidthKey that borrows its text: the cache is asked with it, so a hit copies nothing.
struct WidthKeyView {
    std::int64_t size_milli = 0;
    std::string_view text;
    std::uint32_t font_index = 0;
    sfnt::RunFlags flags;
};
struct WidthKeyHash {
    using is_transparent = void;
    std::size_t operator()(const WidthKey& key) const noexcept;
    std::size_t operator()(const WidthKeyView& key) const noexcept;
};
struct WidthKeyEqual {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const noexcept {
        return a.size_milli == b.size_milli && a.font_index == b.font_index && a.flags == b.flags &&
               std::string_view(a.text) == std::string_view(b.text);
    }
};

// The registry's shared text width cache: at most kWidthCacheLimit entries, evicted strictly in insertion order
// (a hit never refreshes a key). Locked by its owner (see FontRegistry::with_width_cache).
class SharedWidthCache {
public:
    std::optional<core::Pt> find(const WidthKey& key) const;
    std::optional<core::Pt> find(const WidthKeyView& key) const;
    // Keeps the first value stored for a key.
    void insert(const WidthKey& key, core::Pt width);
    std::size_t size() const { return entries_.size(); }
    bool contains(const WidthKey& key) const { return entries_.count(key) != 0; }

private:
    std::unordered_map<WidthKey, core::Pt, WidthKeyHash, WidthKeyEqual> entries_;
    std::deque<WidthKey> order_;
};

struct NameHash {
    using is_transparent = void;  // names are looked up by view, without building a string
    std::size_t operator()(std::string_view s) const noexcept;  // per-process random seed
};

struct FaceNames;

// How far a face of weights [face_min, face_max] is from a requested weight in the CSS font matching order, lower
// being better: a request from 400 to 500 looks up to 500 first, then lighter, then heavier; a lighter request
// looks lighter first, a bolder one bolder first. A face whose range holds the request ranks 0.
std::uint32_t css_weight_rank(std::uint16_t wanted, std::uint16_t face_min, std::uint16_t face_max);

class FontRegistry {
public:
    FontRegistry() = default;
    FontRegistry(const FontRegistry&) = delete;
    FontRegistry& operator=(const FontRegistry&) = delete;

    // Registers a ttf/otf/ttc/otc file (extension in any letter case); anything unusable leaves no trace.
    void register_font_file(const std::string& path, FontOrigin origin);
    // Registers every regular file of a directory (not recursive) in the order the system lists them; a
    // directory that cannot be listed is skipped.
    void register_font_directory(const std::string& path, FontOrigin origin);
    // Registers font bytes (collections chosen by content); fails with "invalid font collection data for {}"
    // or "invalid font data for {}" and then leaves the registry unchanged.
    core::Result<void> register_font_bytes(FontBytes bytes, const std::string& name, FontOrigin origin);

    // The font registered under the normalised family name, or nothing. Never adds anything.
    const RegisteredFont* lookup(std::string_view family) const;
    // Its index in fonts(), or nothing.
    std::optional<std::uint32_t> index_of(std::string_view family) const;
    // The face of a family that CSS font matching picks for a weight and a slant: normal width first (then the
    // narrower, then the wider faces), then italic faces first for an italic request (upright ones otherwise), then the nearest weight by the CSS rules (for 400 first 500, for
    // 500 first 400, lighter requests look lighter first, bolder ones bolder first). Faces join a family by
    // their typographic family name (name id 16, else id 1), whatever the order they were registered in; the
    // family name itself looks up the face picked for 400 upright. Nothing for a name that is no family.
    std::optional<std::uint32_t> match_face(std::string_view family, std::uint16_t weight, bool italic) const;
    const std::vector<RegisteredFont>& fonts() const { return fonts_; }
    // A number no other registry of this process has: memos of what a registry answered key on it (with the
    // font count), not on an address a later registry may reuse.
    std::uint64_t serial() const { return serial_; }

    // An optional table left out of a registered face because its directory entry pointed outside the font
    // (sfnt::parse_sfnt_tables); the face is stored without it. The engine records each in its debug log.
    struct DroppedTable {
        std::string source_name;  // as the registration named the font
        sfnt::Tag tag{};
    };
    const std::vector<DroppedTable>& dropped_tables() const { return dropped_tables_; }

    // Whether measurement shapes text with characters outside the fast table's range (true by default).
    bool shape_beyond_fast_range() const { return shape_beyond_fast_range_; }
    void set_shape_beyond_fast_range(bool on) { shape_beyond_fast_range_ = on; }

    // Runs `fn(cache)` under the width cache's lock; false without running it when the lock is poisoned.
    template <typename Fn>
    bool with_width_cache(Fn&& fn) const {
        return width_cache_.with(std::forward<Fn>(fn));
    }
    const LockedSubsetCache& subset_cache() const { return subset_cache_; }
    // Runs `fn(memo)` under the character extent memo's lock; false without running it when the lock is poisoned.
    template <typename Fn>
    bool with_extent_memo(Fn&& fn) const {
        return extent_memo_.with(std::forward<Fn>(fn));
    }
    // Runs `fn(cache)` under the shaped word cache's lock; false without running it when the lock is poisoned.
    template <typename Fn>
    bool with_word_cache(Fn&& fn) const {
        return word_cache_.with(std::forward<Fn>(fn));
    }

private:
    // Parses face bytes (face index 0) and stores them, without any table the parse dropped; false when they do
    // not parse. Bytes equal to a registered face's share that face (see add_face).
    bool add_face_bytes(FontBytes face_bytes, std::string source_name, std::string_view name_hint, FontOrigin origin);
    // Stores a parsed face; the same bytes registered again add only their names, pointing at the first face.
    void add_face(FontBytes face_bytes, sfnt::SfntTableDirectory dir, std::string source_name, std::string_view name_hint,
                  FontOrigin origin);
    // Enters a face's names into by_name_ and its family (see the class comment); `index` is its place in fonts_.
    void enter_names(const FaceNames& names, std::uint32_t index, bool new_face);

    std::unordered_map<std::string, std::uint32_t, NameHash, std::equal_to<>> by_name_;
    std::unordered_map<std::string, std::vector<std::uint32_t>, NameHash, std::equal_to<>> families_;  // registration order
    core::LockedCache<SharedWidthCache> width_cache_;
    core::LockedCache<ShapedWordCache> word_cache_;
    core::LockedCache<CharExtentMemo> extent_memo_;
    LockedSubsetCache subset_cache_;
    std::vector<RegisteredFont> fonts_;
    // fonts_ by content serial, by byte count, and by content key for the sizes two faces share: a face
    // registered again under another name or path is parsed once, and a face's SHA-256 is only computed when
    // another face of its size comes.
    std::unordered_map<std::uint64_t, std::uint32_t> by_serial_;
    std::unordered_map<std::size_t, std::vector<std::uint32_t>> by_size_;
    std::unordered_map<std::string, std::uint32_t> by_content_;
    // The index of the face of equal bytes already registered, if any.
    std::optional<std::uint32_t> same_face(const FontBytes& bytes, const FaceContent& content);
    std::vector<DroppedTable> dropped_tables_;
    bool shape_beyond_fast_range_ = true;
    std::uint64_t serial_ = next_serial();

    static std::uint64_t next_serial();
};

// White space trimmed, then surrounding double quotes, then single quotes removed, ASCII letters lower-cased.
std::string normalize_font_name(std::string_view text);
// normalize_font_name with only ASCII letters and digits kept.
std::string compact_font_name(std::string_view text);

struct FaceNames {
    std::string primary;
    std::vector<std::string> aliases;
    std::string family;  // typographic family (name id 16, else id 1); empty when the face names none
};
// Primary name and aliases of a face; `name` is the path or asset name whose file stem is the last resort.
FaceNames font_face_names(const sfnt::SfntTableDirectory& dir, std::string_view name);
// The face of a collection whose names match the stem of `name`; 0 when none does or the bytes are no
// collection (or hold more than 256 faces).
std::uint32_t collection_face_index(std::span<const std::uint8_t> bytes, std::string_view name);
// A standalone font holding one face of a collection, with its head checksum adjusted.
std::optional<std::vector<std::uint8_t>> extract_collection_face(std::span<const std::uint8_t> bytes,
                                                                 std::uint32_t index);
// The content key of a face: SHA-256 of all its bytes.
FontCacheKey font_cache_key(std::span<const std::uint8_t> bytes);
// The primary name of font asset bytes, or nothing when they do not parse as a font.
std::optional<std::string> font_asset_info(std::span<const std::uint8_t> bytes, std::string_view name);

}  // namespace quirewell::font
