/*
 * Turns a family name and a set of used glyphs into a shared, ready-to-embed subset, or nullptr.
 * Each entry point looks up the face, turns away the wrong outline kind and hands a compute
 * function to one shared cache search. That function builds the subset, tags it and tries to
 * compress it; its result, failure included, goes into both caches, so a font that cannot be
 * subset is not tried again while its entry stays.
 */
#include "font_subset/embed.h"

#include <vector>

#include "flate/zlib_compress.h"
#include "font_subset/hb_subset.h"
#include "font_subset/truetype_subset.h"

namespace quirewell::font_subset {

namespace {

constexpr std::uint32_t kCompressEffort = 64;

// A stream of equal length is refused too, since it would save nothing.
std::optional<std::vector<std::uint8_t>> shorter_stream(const std::vector<std::uint8_t>& program) {
    std::vector<std::uint8_t> stream = flate::zlib_compress(program, kCompressEffort);
    if (stream.size() < program.size()) return stream;
    return std::nullopt;
}

font::SubsetCacheEntry compute_truetype(const font::RegisteredFont& f, const UsedGlyphs& used) {
    auto subset = build_truetype_subset(*f.data, used);
    // A subset as large as the font or larger counts as a failure, because embedding the whole
    // font then costs no more.
    if (!subset || subset->program.size() >= f.data->size()) return font::SubsetUnavailable{};
    auto out = std::make_shared<font::TrueTypeSubset>();
    out->tag_letters = compute_subset_tag(*f.data, subset->kept);
    out->glyph_count = std::uint32_t(subset->kept.size());
    // Has to run before the program is moved out on the next line, or it would compress an empty
    // vector.
    out->compressed = shorter_stream(subset->program);
    out->program = std::move(subset->program);
    return std::shared_ptr<const font::TrueTypeSubset>(std::move(out));
}

font::SubsetCacheEntry compute_opentype(const font::RegisteredFont& f, const UsedGlyphs& used) {
    auto subset = subset_font_program(*f.data, used);
    if (!subset || subset->program.size() >= f.data->size()) return font::SubsetUnavailable{};
    auto out = std::make_shared<font::OpenTypeSubset>();
    // Inverts the list: old ids {0, 5, 9} give 0->0, 5->1, 9->2. The bound on k keeps the cast to
    // 16 bits exact.
    for (std::size_t k = 0; k < subset->old_glyph_ids.size() && k <= 0xFFFF; ++k) {
        out->glyph_map.emplace(subset->old_glyph_ids[k], std::uint16_t(k));
    }
    out->tag_letters = compute_subset_tag(*f.data, used);
    out->glyph_count = std::uint32_t(subset->old_glyph_ids.size());
    out->compressed = shorter_stream(subset->program);
    out->program = std::move(subset->program);
    return std::shared_ptr<const font::OpenTypeSubset>(std::move(out));
}

// The shared search of both entries: registry cache, process-wide cache, then compute and put into both.
template <typename Compute>
font::SubsetCacheEntry cached_subset(const font::FontRegistry& registry, const font::RegisteredFont& f,
                                     const UsedGlyphs& used, Compute&& compute) {
    // The set iterates in ascending order, so equal glyph sets give equal keys however they were
    // filled.
    const std::string key = font::subset_cache_key(f.content->serial(), std::vector<std::uint16_t>(used.begin(), used.end()));
    if (auto hit = registry.subset_cache().get(key)) return *hit;
    std::optional<font::SubsetCacheEntry> found;
    // Lock order: process-wide cache, then the registry's; never the reverse.
    process_subset_cache().with_lock([&](font::SubsetCache& cache) {
        found = cache.get(key);
        if (found) registry.subset_cache().put(key, *found);
    });
    if (found) return *found;
    // Runs with neither lock held, so a slow subset does not block other threads. Two threads may
    // compute the same key at once; the first put stays cached and each caller returns its own
    // result.
    font::SubsetCacheEntry entry = compute();
    process_subset_cache().put(key, entry);
    registry.subset_cache().put(key, entry);
    return entry;
}

}  // namespace

const font::LockedSubsetCache& process_subset_cache() {
    static const font::LockedSubsetCache cache;
    return cache;
}

std::array<char, 6> compute_subset_tag(std::span<const std::uint8_t> font, const UsedGlyphs& glyphs) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    auto feed = [&](std::uint8_t byte) {
        h ^= byte;
        h *= 0x100000001b3ull;
    };
    std::size_t n = font.size();
    // Bytes 4 and 5 hold the table count, so 10 tables hash the first 172 bytes. The table records
    // carry checksums, which lets fonts differ in the hash without reading their whole data. A
    // font under 6 bytes is hashed whole.
    if (font.size() > 5) n = std::min<std::size_t>(font.size(), 12 + 16 * std::size_t(font[4] << 8 | font[5]));
    for (std::size_t i = 0; i < n; ++i) feed(font[i]);
    for (std::uint16_t g : glyphs) {
        feed(std::uint8_t(g >> 8));
        feed(std::uint8_t(g & 0xFF));
    }
    std::array<char, 6> tag{};
    // Starts at 26 to the fifth, so the leading letter comes first and only h modulo 26^6 matters:
    // a remainder of 27 gives "AAAABB".
    std::uint64_t power = 26ull * 26 * 26 * 26 * 26;
    for (int i = 0; i < 6; ++i) {
        tag[i] = char('A' + (h / power) % 26);
        power /= 26;
    }
    return tag;
}

std::shared_ptr<const font::TrueTypeSubset> embed_truetype_tables(const font::FontRegistry& registry,
                                                                  std::string_view family, const UsedGlyphs& used) {
    const font::RegisteredFont* f = registry.lookup(family);
    if (f == nullptr || f->is_cff) return nullptr;
    auto entry = cached_subset(registry, *f, used, [&] { return compute_truetype(*f, used); });
    // A cached SubsetUnavailable fails this test and ends as nullptr.
    if (auto* tt = std::get_if<0>(&entry)) return *tt;
    return nullptr;
}

std::shared_ptr<const font::OpenTypeSubset> embed_fonts_for_pdf(const font::FontRegistry& registry,
                                                                std::string_view family, const UsedGlyphs& used) {
    const font::RegisteredFont* f = registry.lookup(family);
    if (f == nullptr || !f->is_cff) return nullptr;
    auto entry = cached_subset(registry, *f, used, [&] { return compute_opentype(*f, used); });
    if (auto* ot = std::get_if<1>(&entry)) return *ot;
    return nullptr;
}

}  // namespace quirewell::font_subset
