#include "font/registry.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "audit_contract/sha256.h"
#include "core/text.h"
#include "core/utf8.h"
#include "font/limits.h"

namespace quirewell::font {

namespace {

std::uint64_t seed() {
    static const std::uint64_t value = [] {
        std::random_device device;
        return (std::uint64_t(device()) << 32) ^ device();
    }();
    return value;
}

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h ^= h >> 31;
    h *= 0xbf58476d1ce4e5b9ull;
    return h;
}

std::uint64_t hash_bytes(std::string_view s) {
    std::uint64_t h = 0xcbf29ce484222325ull ^ seed();
    for (unsigned char c : s) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return mix(h, s.size());
}

std::optional<std::string> file_stem(std::string_view name) {
    const std::string stem = std::filesystem::path(std::string(name)).stem().string();
    if (stem.empty() || !core::is_valid_utf8(stem)) return std::nullopt;
    return stem;
}

std::optional<std::vector<std::uint8_t>> read_whole_file(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxFontFileBytes) return std::nullopt;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    const std::size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    if (got != bytes.size()) return std::nullopt;
    return bytes;
}

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Calls fn with normalize_font_name(name). Every measured run and drawn glyph may ask for a name: a short ASCII
// name that starts and ends with a letter or a digit has nothing to trim or unquote, so it is lower-cased on the
// stack, without an allocation.
template <typename Fn>
auto with_normalized_name(std::string_view name, Fn&& fn) {
    char small[64];
    if (!name.empty() && name.size() <= sizeof small && ascii_alnum(name.front()) && ascii_alnum(name.back())) {
        bool plain = true;
        for (std::size_t i = 0; plain && i < name.size(); ++i) {
            const char c = name[i];
            plain = (static_cast<unsigned char>(c) & 0x80) == 0;
            small[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
        }
        if (plain) return fn(std::string_view(small, name.size()));
    }
    const std::string normalized = normalize_font_name(name);
    return fn(std::string_view(normalized));
}

bool is_collection(std::span<const std::uint8_t> b) { return b.size() >= 4 && std::memcmp(b.data(), "ttcf", 4) == 0; }

// OS/2 fsSelection italic or oblique, head macStyle italic, or a slanted post table.
bool face_is_italic(const sfnt::SfntTableDirectory& dir, const FontFaceInfo& face) {
    const sfnt::BeBytes os2 = dir.table(sfnt::make_tag("OS/2"));
    if (os2.size() >= 64 && (os2.u16(62) & 0x0201) != 0) return true;
    const sfnt::BeBytes head = dir.table(sfnt::make_tag("head"));
    if (head.size() >= 46 && (head.u16(44) & 0x0002) != 0) return true;
    return face.italic_angle != 0;
}

}  // namespace

std::size_t NameHash::operator()(std::string_view s) const noexcept { return std::size_t(hash_bytes(s)); }

std::size_t WidthKeyHash::operator()(const WidthKey& k) const noexcept {
    return (*this)(WidthKeyView{k.size_milli, k.text, k.font_index, k.flags});
}

std::size_t WidthKeyHash::operator()(const WidthKeyView& k) const noexcept {
    std::uint64_t h = hash_bytes(k.text);
    h = mix(h, std::uint64_t(k.size_milli));
    h = mix(h, k.font_index);
    h = mix(h, std::uint64_t(k.flags.kerning) << 1 | std::uint64_t(k.flags.ligatures));
    return std::size_t(h);
}

std::optional<core::Pt> SharedWidthCache::find(const WidthKey& key) const {
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

std::optional<core::Pt> SharedWidthCache::find(const WidthKeyView& key) const {
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

void SharedWidthCache::insert(const WidthKey& key, core::Pt width) {
    if (entries_.count(key) != 0) return;
    entries_.emplace(key, width);
    order_.push_back(key);
    while (entries_.size() > kWidthCacheLimit && !order_.empty()) {
        entries_.erase(order_.front());
        order_.pop_front();
    }
}

std::string normalize_font_name(std::string_view text) {
    std::string_view s = core::trim_unicode_white_space(text);
    while (!s.empty() && s.front() == '"') s.remove_prefix(1);
    while (!s.empty() && s.back() == '"') s.remove_suffix(1);
    while (!s.empty() && s.front() == '\'') s.remove_prefix(1);
    while (!s.empty() && s.back() == '\'') s.remove_suffix(1);
    return core::ascii_lower(s);
}

std::string compact_font_name(std::string_view text) {
    std::string out;
    for (char c : normalize_font_name(text)) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out.push_back(c);
    }
    return out;
}

// A name table may repeat a face's names in dozens of languages; past this many the rest are not indexed.
constexpr std::size_t kMaxOtherFaceNames = 32;

FaceNames font_face_names(const sfnt::SfntTableDirectory& dir, std::string_view name) {
    std::optional<std::string> family, full, postscript, typographic, legacy_family;
    // The family and full names in the other languages of the table: a face whose first names are localised
    // ("文泉驛微米黑") is still found by its English family, as a style sheet names it.
    std::vector<std::string> other_names;
    for (const sfnt::NameRecord& record : sfnt::name_records(dir)) {
        const std::uint16_t id = record.name_id;
        if ((id == 1 || id == 4 || id == 16) && (id == 4 ? full.has_value() : family.has_value())) {
            if (auto text = sfnt::decode_name_record(record); text && !text->empty()) {
                if (std::find(other_names.begin(), other_names.end(), *text) == other_names.end() &&
                    other_names.size() < kMaxOtherFaceNames) {
                    other_names.push_back(std::move(*text));
                }
            }
        }
        if ((id == 16 && !typographic) || (id == 1 && !legacy_family)) {
            if (auto text = sfnt::decode_name_record(record)) (id == 16 ? typographic : legacy_family) = *text;
        }
        std::optional<std::string>* slot = nullptr;
        if (id == 1 || id == 16) slot = &family;
        else if (id == 4) slot = &full;
        else if (id == 6) slot = &postscript;
        if (slot == nullptr || slot->has_value()) continue;
        if (auto text = sfnt::decode_name_record(record)) *slot = std::move(*text);
    }
    std::optional<std::string> stem = file_stem(name);
    FaceNames out;
    if (postscript) out.primary = *postscript;
    else if (full) out.primary = *full;
    else if (family) out.primary = *family;
    else if (stem) out.primary = *stem;
    else out.primary = "Embedded Font";
    for (const auto* candidate : {&family, &full, &postscript, &stem}) {
        if (candidate->has_value() && **candidate != out.primary) out.aliases.push_back(**candidate);
    }
    for (std::string& other : other_names) {
        if (other == out.primary ||
            std::find(out.aliases.begin(), out.aliases.end(), other) != out.aliases.end()) continue;
        out.aliases.push_back(std::move(other));
    }
    out.family = typographic ? *typographic : legacy_family.value_or(std::string());
    return out;
}

std::uint32_t collection_face_index(std::span<const std::uint8_t> bytes, std::string_view name) {
    const sfnt::BeBytes b(bytes);
    if (b.size() < 12 || !is_collection(bytes)) return 0;
    const std::uint32_t count = b.u32(8);
    if (count == 0 || count > kMaxCollectionFaces) return 0;
    const std::string target = file_stem(name).value_or(std::string(name));
    const std::string target_norm = normalize_font_name(target), target_compact = compact_font_name(target);
    for (std::uint32_t face = 0; face < count; ++face) {
        auto dir = sfnt::parse_sfnt_tables(bytes, face);
        if (!dir.ok()) continue;
        for (const sfnt::NameRecord& record : sfnt::name_records(dir.value())) {
            const std::uint16_t id = record.name_id;
            if (id != 1 && id != 4 && id != 6 && id != 16) continue;
            auto text = sfnt::decode_name_record(record);
            if (!text) continue;
            if (normalize_font_name(*text) == target_norm || compact_font_name(*text) == target_compact) return face;
        }
    }
    return 0;
}

std::optional<std::vector<std::uint8_t>> extract_collection_face(std::span<const std::uint8_t> bytes,
                                                                 std::uint32_t index) {
    const sfnt::BeBytes b(bytes);
    if (b.size() < 12 || !is_collection(bytes)) return std::nullopt;
    const std::uint32_t count = b.u32(8);
    if (index >= count || count > kMaxCollectionFaces || !b.fits(12 + std::size_t(index) * 4, 4)) return std::nullopt;
    const std::size_t start = b.u32(12 + std::size_t(index) * 4);
    if (!b.fits(start, 6)) return std::nullopt;
    const std::uint32_t version = b.u32(start);
    if (version != 0x00010000 && version != 0x4F54544F && version != 0x74727565 && version != 0x74797031) {
        return std::nullopt;
    }
    const std::size_t tables = b.u16(start + 4);
    if (!b.fits(start, 12 + 16 * tables)) return std::nullopt;
    std::vector<std::uint8_t> out(12 + 16 * tables, 0);
    std::memcpy(out.data(), bytes.data() + start, 12);
    std::optional<std::size_t> head_at;
    for (std::size_t i = 0; i < tables; ++i) {
        const std::size_t rec = start + 12 + 16 * i;
        const std::size_t offset = b.u32(rec + 8), length = b.u32(rec + 12);
        if (!b.fits(offset, length)) return std::nullopt;
        while (out.size() % 4 != 0) out.push_back(0);
        const std::size_t position = out.size();
        out.insert(out.end(), bytes.begin() + std::ptrdiff_t(offset), bytes.begin() + std::ptrdiff_t(offset + length));
        while (out.size() % 4 != 0) out.push_back(0);
        std::uint8_t* entry = out.data() + 12 + 16 * i;
        std::memcpy(entry, bytes.data() + rec, 8);  // tag and checksum
        sfnt::put_u32(entry + 8, std::uint32_t(position));
        sfnt::put_u32(entry + 12, std::uint32_t(length));
        if (std::memcmp(entry, "head", 4) == 0 && length >= 12) head_at = position;
    }
    if (head_at) {
        sfnt::put_u32(out.data() + *head_at + 8, 0);
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < out.size(); i += 4) {
            std::uint32_t word = 0;
            for (std::size_t k = 0; k < 4; ++k) word = word << 8 | (i + k < out.size() ? out[i + k] : 0);
            sum += word;
        }
        sfnt::put_u32(out.data() + *head_at + 8, 0xB1B0AFBAu - sum);
    }
    return out;
}

FontCacheKey font_cache_key(std::span<const std::uint8_t> bytes) { return audit_contract::sha256_digest(bytes); }

FaceContent::FaceContent(FontBytes bytes) : bytes_(std::move(bytes)) {
    static std::atomic<std::uint64_t> next{1};
    serial_ = next.fetch_add(1, std::memory_order_relaxed);
}

const FontCacheKey& FaceContent::sha256() const {
    std::call_once(once_, [&] { key_ = font_cache_key(*bytes_); });
    return key_;
}

namespace {

// The process-wide memo of face summaries keeps the faces of at most this many distinct font files, and at most
// this many bytes of them, first in, first out. It holds the face bytes it summarised, so that a new registration
// of the same file is recognised by comparing bytes.
constexpr std::size_t kFaceMemoMaxEntries = 32;
constexpr std::size_t kFaceMemoMaxBytes = std::size_t{128} << 20;

// What registration computes from a face's bytes alone: what names its content, and its summary.
struct FaceFacts {
    std::shared_ptr<const FaceContent> content;
    LoadedFace loaded;
};

// Every engine registers its fonts again, usually the same few files, and the summary (with its table of
// 224 x 224 kerning pairs) costs more than rendering a page. It is computed once per process for each distinct
// face: the memo keeps the bytes it summarised and finds a face again by comparing bytes (a face of another size
// is never compared), so a hit is always the same content, and shares its content serial.
class FaceMemo {
public:
    std::shared_ptr<const FaceFacts> facts(const FontBytes& bytes, const sfnt::SfntTableDirectory& dir) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (const Entry& e : entries_) {
                if (e.bytes->size() == bytes->size() && (e.bytes == bytes || *e.bytes == *bytes)) return e.facts;
            }
        }
        auto made = std::make_shared<FaceFacts>();
        made->content = std::make_shared<const FaceContent>(bytes);
        made->loaded = load_font_face(dir);
        std::shared_ptr<const FaceFacts> facts = std::move(made);
        std::lock_guard<std::mutex> lock(mutex_);
        if (bytes->size() > kFaceMemoMaxBytes) return facts;
        entries_.push_back({bytes, facts});
        held_ += bytes->size();
        while (entries_.size() > kFaceMemoMaxEntries || held_ > kFaceMemoMaxBytes) {
            held_ -= entries_.front().bytes->size();
            entries_.pop_front();
        }
        return facts;
    }

private:
    struct Entry {
        FontBytes bytes;
        std::shared_ptr<const FaceFacts> facts;
    };
    std::mutex mutex_;
    std::deque<Entry> entries_;
    std::size_t held_ = 0;
};

FaceMemo& face_memo() {
    static FaceMemo memo;
    return memo;
}

}  // namespace

std::optional<std::string> font_asset_info(std::span<const std::uint8_t> bytes, std::string_view name) {
    const std::uint32_t face = collection_face_index(bytes, name);
    auto dir = sfnt::parse_sfnt_tables(bytes, face);
    if (!dir.ok()) return std::nullopt;
    return font_face_names(dir.value(), name).primary;
}

bool FontRegistry::add_face_bytes(FontBytes face_bytes, std::string source_name, std::string_view name_hint,
                                  FontOrigin origin) {
    auto dir = sfnt::parse_sfnt_tables(*face_bytes, 0);
    if (!dir.ok()) return false;
    if (!dir.value().dropped.empty()) {
        // The face is stored without the dropped tables, so every later reader (and the embedded font program)
        // sees a sound directory.
        const std::vector<sfnt::Tag> dropped = dir.value().dropped;
        auto rebuilt = sfnt::write_sfnt(dir.value());
        if (!rebuilt) return false;
        face_bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*rebuilt));
        dir = sfnt::parse_sfnt_tables(*face_bytes, 0);
        if (!dir.ok()) return false;
        for (const sfnt::Tag& tag : dropped) dropped_tables_.push_back(DroppedTable{source_name, tag});
    }
    add_face(std::move(face_bytes), std::move(dir.value()), std::move(source_name), name_hint, origin);
    return true;
}

void FontRegistry::add_face(FontBytes face_bytes, sfnt::SfntTableDirectory dir, std::string source_name,
                            std::string_view name_hint, FontOrigin origin) {
    FaceNames names = font_face_names(dir, name_hint);
    const std::shared_ptr<const FaceFacts> facts = face_memo().facts(face_bytes, dir);
    if (const std::optional<std::uint32_t> same = same_face(face_bytes, *facts->content)) {
        // The same bytes again (one file listed twice, one asset added many times): the names this registration
        // brings (a file stem) lead to the face already parsed, which keeps its source and origin.
        enter_names(names, *same, false);
        return;
    }
    RegisteredFont font;
    font.source_name = std::move(source_name);
    font.origin = origin;
    font.face = facts->loaded.face;
    font.content = facts->content;
    font.name = names.primary;
    font.is_cff = facts->loaded.is_cff;
    font.cmap = sfnt::CharMap::of(dir);
    font.has_layout_tables = !dir.table(sfnt::make_tag("GSUB")).empty() || !dir.table(sfnt::make_tag("GPOS")).empty();
    font.italic = face_is_italic(dir, font.face);
    if (const sfnt::BeBytes os2 = dir.table(sfnt::make_tag("OS/2")); os2.size() >= 8) {
        const std::uint16_t width = os2.u16(6);
        if (width >= 1 && width <= 9) font.width_class = width;
    }
    font.directory = std::move(dir);
    font.data = std::move(face_bytes);
    const auto index = std::uint32_t(fonts_.size());
    std::vector<std::uint32_t>& sized = by_size_[font.data->size()];
    if (!sized.empty()) {
        const FontCacheKey& key = font.cache_key();
        by_content_.emplace(std::string(key.begin(), key.end()), index);
    }
    sized.push_back(index);
    by_serial_.emplace(font.content->serial(), index);
    fonts_.push_back(std::move(font));
    enter_names(names, index, true);
}

std::optional<std::uint32_t> FontRegistry::same_face(const FontBytes& bytes, const FaceContent& content) {
    // The memo compared the bytes: an equal serial is equal content.
    if (const auto same = by_serial_.find(content.serial()); same != by_serial_.end()) return same->second;
    const auto sized = by_size_.find(bytes->size());
    if (sized == by_size_.end()) return std::nullopt;  // no face of this size: nothing to hash
    // Faces of one size are told apart by their content keys, each computed once; the first face of a size is
    // keyed when the second comes.
    if (sized->second.size() == 1) {
        const std::uint32_t first = sized->second.front();
        const FontCacheKey& key = fonts_[first].cache_key();
        by_content_.emplace(std::string(key.begin(), key.end()), first);
    }
    const FontCacheKey& key = content.sha256();
    const auto same = by_content_.find(std::string(key.begin(), key.end()));
    if (same != by_content_.end() && *fonts_[same->second].data == *bytes) return same->second;
    return std::nullopt;
}

void FontRegistry::enter_names(const FaceNames& names, std::uint32_t index, bool new_face) {
    auto enter = [&](const std::string& n) {
        std::string key = normalize_font_name(n);
        if (!key.empty()) by_name_.emplace(std::move(key), index);  // the first registration of a name keeps it
    };
    enter(names.primary);
    for (const std::string& alias : names.aliases) enter(alias);
    // The family name leads to the family's regular face, whichever face of it came first; a name that first
    // came from a face of another family keeps its face.
    const std::string family = normalize_font_name(names.family);
    if (family.empty() || !new_face) return;  // a face seen before is a member of its family already
    std::vector<std::uint32_t>& members = families_[family];
    members.push_back(index);
    auto owner = by_name_.find(family);
    if (owner == by_name_.end()) {
        by_name_.emplace(family, index);
    } else if (std::find(members.begin(), members.end(), owner->second) != members.end()) {
        owner->second = *match_face(family, 400, false);
    }
}

std::uint32_t css_weight_rank(std::uint16_t wanted, std::uint16_t face_min, std::uint16_t face_max) {
    const int want = wanted;
    if (face_max < face_min) std::swap(face_min, face_max);
    // A face that covers a range of weights is as near as the weight of the range nearest the request.
    const int w = std::clamp<int>(want, face_min, face_max);
    if (want >= 400 && want <= 500) {
        // Up to 500 first, then lighter (nearest first), then heavier than 500.
        if (w >= want && w <= 500) return std::uint32_t(w - want);
        if (w < want) return std::uint32_t(1000 + (want - w));
        return std::uint32_t(3000 + (w - want));
    }
    if (want < 400) return std::uint32_t(w <= want ? want - w : 3000 + (w - want));  // lighter first, then heavier
    return std::uint32_t(w >= want ? w - want : 3000 + (want - w));                  // heavier first, then lighter
}

std::optional<std::uint32_t> FontRegistry::match_face(std::string_view family, std::uint16_t weight,
                                                      bool italic) const {
    const std::vector<std::uint32_t>* members = with_normalized_name(family, [&](std::string_view key) {
        auto found = families_.find(key);
        return found == families_.end() ? nullptr : &found->second;
    });
    if (members == nullptr || members->empty()) return std::nullopt;
    // Lower rank is better: width first, then slant, then the weight distance in the CSS search order; ties keep the face
    // registered first, which only two faces of equal weight and slant can reach.
    auto rank = [&](const RegisteredFont& f) {
        const std::int64_t weight_rank = css_weight_rank(weight, f.face.weight_class, f.face.weight_class);
        const int wc = f.width_class;
        const std::int64_t stretch_rank = wc <= 5 ? 2 * (5 - wc) : 2 * (wc - 5) + 1;
        return stretch_rank * 100000 + std::int64_t(f.italic == italic ? 0 : 10000) + weight_rank;
    };
    std::uint32_t best = members->front();
    for (std::uint32_t index : *members) {
        if (rank(fonts_[index]) < rank(fonts_[best])) best = index;
    }
    return best;
}

void FontRegistry::register_font_file(const std::string& path, FontOrigin origin) {
    // The system would end the path at a NUL and read another file than the one named.
    if (path.find('\0') != std::string::npos) return;
    const std::filesystem::path p(path);
    std::string ext = p.extension().string();
    if (ext.size() < 2 || !core::is_valid_utf8(ext)) return;
    ext.erase(0, 1);
    core::ascii_lower_in_place(ext);
    const bool collection = ext == "ttc" || ext == "otc";
    if (!collection && ext != "ttf" && ext != "otf") return;
    auto bytes = read_whole_file(path);
    if (!bytes) return;
    const std::string text = core::utf8_lossy(path);
    std::string source = text;
    FontBytes face;
    if (collection) {
        const std::uint32_t index = collection_face_index(*bytes, text);
        auto extracted = extract_collection_face(*bytes, index);
        if (!extracted) return;
        face = std::make_shared<const std::vector<std::uint8_t>>(std::move(*extracted));
        source = text + "#" + std::to_string(index);
    } else {
        face = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
    }
    (void)add_face_bytes(std::move(face), std::move(source), text, origin);  // an unusable face leaves no trace
}

void FontRegistry::register_font_directory(const std::string& path, FontOrigin origin) {
    if (path.find('\0') != std::string::npos) return;
    std::error_code ec;
    std::filesystem::directory_iterator it(path, ec);
    if (ec) return;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code type_ec;
        if (it->is_regular_file(type_ec)) register_font_file(it->path().string(), origin);
    }
}

core::Result<void> FontRegistry::register_font_bytes(FontBytes bytes, const std::string& name, FontOrigin origin) {
    if (!bytes) return core::Error::value("invalid font data for " + name);
    std::string source = name;
    FontBytes face = bytes;
    if (is_collection(*bytes)) {
        const std::uint32_t index = collection_face_index(*bytes, name);
        auto extracted = extract_collection_face(*bytes, index);
        if (!extracted) return core::Error::value("invalid font collection data for " + name);
        face = std::make_shared<const std::vector<std::uint8_t>>(std::move(*extracted));
        source = name + "#" + std::to_string(index);
    }
    if (!add_face_bytes(std::move(face), std::move(source), name, origin)) {
        return core::Error::value("invalid font data for " + name);
    }
    return {};
}

std::uint64_t FontRegistry::next_serial() {
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

const RegisteredFont* FontRegistry::lookup(std::string_view family) const {
    auto index = index_of(family);
    return index ? &fonts_[*index] : nullptr;
}

std::optional<std::uint32_t> FontRegistry::index_of(std::string_view family) const {
    if (by_name_.empty()) return std::nullopt;
    return with_normalized_name(family, [&](std::string_view key) -> std::optional<std::uint32_t> {
        auto it = by_name_.find(key);
        if (it == by_name_.end() || it->second >= fonts_.size()) return std::nullopt;
        return it->second;
    });
}

}  // namespace quirewell::font
