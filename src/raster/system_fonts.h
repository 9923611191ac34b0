#pragma once

// Installed-font lookup for raster text. When a drawn text's font is not registered with the engine, the
// rasteriser looks for a font file installed on the machine: the CSS font-family value is split into family
// names, each name is normalised into a family key and a style (bold, italic), the key selects an ordered list
// of candidate file names, and the font directories are searched for the first candidate that reads and parses
// as an sfnt face: base directory by base directory, and within one base's tree candidate before directory. Every answer, found or not, is kept for the life of the
// process in one cache behind a mutex, so the directory walk and the file reads happen once per family key.
//
// The walk is bounded: base directories expand to subdirectories four levels deep, symbolic links to directories
// are not followed (a link loop costs nothing), at most kMaxFontSearchDirectories directories are searched, and
// only regular files up to font::kMaxFontFileBytes are read (a FIFO or a device named like a font never blocks).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "raster/limits.h"

namespace quirewell::raster {

// 0 regular, 1 bold, 2 italic, 3 bold italic.
enum class RasterFontStyle : std::uint8_t { Regular = 0, Bold = 1, Italic = 2, BoldItalic = 3 };

struct NormalizedRasterFont {
    std::string family;  // lower case, words separated by single spaces ("times", "arial narrow")
    RasterFontStyle style = RasterFontStyle::Regular;
    friend bool operator==(const NormalizedRasterFont&, const NormalizedRasterFont&) = default;
};

using SharedFontBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

struct SystemFontMatch {
    std::filesystem::path path;           // the font file that was read
    std::vector<std::string> candidates;  // the candidate file names tried, in order
    SharedFontBytes font;                 // the whole file, never changed after the read
};

// The trace row of one answered lookup.
struct RasterFontResolutionEntry {
    std::string requested;
    std::filesystem::path path;
    std::string file_name;  // the path's last component, or the whole path, as UTF-8 (invalid bytes replaced)
    std::vector<std::string> candidates;
};

// The pieces of a CSS font-family value: split at commas, each trimmed and unquoted (double, then single
// quotes), empty pieces dropped; the trimmed whole value when nothing survives; "sans-serif" appended unless an
// entry already normalises to it. Never fails.
std::vector<std::string> split_raster_font_families(std::string_view value);

// A font name as a family key and a style: subset tag, style and width words and vendor suffixes removed,
// aliases folded ("TimesNewRomanPSMT" -> "times", "Helvetica Condensed Bold" -> "arial narrow", bold).
NormalizedRasterFont normalize_raster_font_name(std::string_view name);

// The ordered candidate file names for a normalised font (empty when the family text is empty).
std::vector<std::string> raster_font_candidates(const NormalizedRasterFont& font);

// The base font directories, in search order: (on Windows the system Fonts folders,) every non-empty entry of
// the QUIREWELL_FONT_DIR path list, then /usr/share/fonts, /usr/local/share/fonts and the user's fonts folder
// ($XDG_DATA_HOME/fonts, else ~/.local/share/fonts). The directories of the last settle_raster_environment call;
// before any, read from the environment on every call.
std::vector<std::filesystem::path> raster_font_base_directories();

// Reads the font directories and the raster-text diagnostic switch from the environment and keeps them for the
// process until the next call. A render calls it while the interpreter lock is held: the interpreter changes the
// environment only under that lock and frees the old entries as it does, so page images drawn on a released
// thread must not read the environment themselves.
void settle_raster_environment();

// The raster-text diagnostic switch as settle_raster_environment last read it; before any call,
// raster_text_debug_enabled().
bool settled_raster_text_debug();

// Each base directory followed by its subdirectories (not through symbolic links) down to
// kMaxFontDirectoryDepth levels, depth first, siblings in ascending path order; paths that are no directory add
// nothing. At most `limit` entries.
std::vector<std::filesystem::path> collect_font_search_directories(const std::vector<std::filesystem::path>& bases,
                                                                   std::size_t limit = kMaxFontSearchDirectories);

// Normalises `name`, builds its candidates and searches `bases` (the environment's directories in the
// overload without them): each base's tree in turn, every candidate through the whole tree before the next
// candidate. No cache. Nothing when no candidate file reads and parses.
std::optional<SystemFontMatch> match_raster_font_family(std::string_view name,
                                                        const std::vector<std::filesystem::path>& bases);
std::optional<SystemFontMatch> match_raster_font_family(std::string_view name);

// Lookups remembered by family key (normalize_font_name of a family entry). Thread-safe: the mutex is held only
// to look a key up or to store an answer, never during the search. A key whose lookup failed stays failed.
class RasterSystemFontCache {
public:
    // Nothing when the key is not cached; a cached failure is an engaged empty optional.
    std::optional<std::optional<SystemFontMatch>> find(const std::string& key) const;
    void insert(const std::string& key, std::optional<SystemFontMatch> match);
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::optional<SystemFontMatch>> entries_;
};

// The process-wide cache the rasteriser and the font resolution trace share; created on first use, never
// cleared.
RasterSystemFontCache& raster_system_font_cache();

// The font program for a CSS font-family value: each family entry in order through `cache` (searching `bases`
// on a miss), the first font found. Nothing when every entry fails. The first form uses the process cache and
// the environment's directories.
SharedFontBytes resolve_raster_system_font(std::string_view family_value);
SharedFontBytes resolve_raster_system_font(std::string_view family_value, RasterSystemFontCache& cache,
                                           const std::vector<std::filesystem::path>& bases);

RasterFontResolutionEntry raster_font_resolution_entry(std::string_view requested, const SystemFontMatch& match);

}  // namespace quirewell::raster
