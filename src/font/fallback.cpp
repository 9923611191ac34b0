#include "font/fallback.h"

#include <unordered_map>

#include "core/utf8.h"
#include "font/registry.h"

namespace quirewell::font {

namespace {

// (slot, character) -> covered, for one call. Slots: chain entries first, then the registry's fonts. ASCII
// characters of the first `flat_slots` slots are kept in a flat table: nearly every character of a text asks.
class CoverageMemo {
public:
    explicit CoverageMemo(std::size_t flat_slots) : flat_slots_(flat_slots), flat_(flat_slots * 128, -1) {}

    template <typename Fn>
    bool get(std::uint32_t slot, std::uint32_t c, Fn&& compute) {
        if (c < 128 && slot < flat_slots_) {
            std::int8_t& known = flat_[std::size_t(slot) * 128 + c];
            if (known < 0) known = compute() ? 1 : 0;
            return known == 1;
        }
        const std::uint64_t key = std::uint64_t(slot) << 32 | c;
        auto it = memo_.find(key);
        if (it != memo_.end()) return it->second;
        const bool covered = compute();
        memo_.emplace(key, covered);
        return covered;
    }

private:
    std::size_t flat_slots_;
    std::vector<std::int8_t> flat_;
    std::unordered_map<std::uint64_t, bool> memo_;
};

// The fast table holds the cmap's glyph of every character in its range (0 where the cmap has none), so it
// answers coverage there without a cmap search.
std::optional<bool> fast_covers(const RegisteredFont& font, std::uint32_t c) {
    if (c < font.face.fast_first || c > font.face.fast_last) return std::nullopt;
    return font.face.fast_glyph_ids[c - font.face.fast_first] != 0;
}

// A chain entry resolved once per call: its registered font, or the normalised name a standard font is known by.
struct ResolvedName {
    const RegisteredFont* font = nullptr;
    std::string standard;

    ResolvedName(const FontRegistry& registry, std::string_view name) : font(registry.lookup(name)) {
        if (font == nullptr) standard = normalize_font_name(name);
    }
    bool covers(std::uint32_t c) const {
        if (font == nullptr) return standard_font_covers(standard, c);
        return fast_covers(*font, c).value_or(font->cmap.glyph(c).has_value());
    }
};

// Decodes the next character; an invalid byte reads as U+FFFD and advances by one.
std::uint32_t next_char(std::string_view text, std::size_t& i) {
    std::uint32_t c = 0;
    const std::size_t n =
        core::decode_utf8_scalar(reinterpret_cast<const std::uint8_t*>(text.data()) + i, text.size() - i, c);
    if (n == 0) {
        ++i;
        return 0xFFFD;
    }
    i += n;
    return c;
}

bool registered_covers(const RegisteredFont& font, std::uint32_t c) { return font.cmap.glyph(c).has_value(); }

bool same_font(const SharedName& a, const SharedName& b) {
    if (a == b) return true;
    if (!a || !b) return false;
    return *a == *b;
}

}  // namespace

bool registered_font_covers_text(const RegisteredFont& font, std::string_view text) {
    if (text.empty()) return false;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // A byte that is no character reads as U+FFFD, which the split re-encodes: never the fast road.
        const std::uint32_t c = byte < 0x80 ? (++i, std::uint32_t(byte)) : next_char(text, i);
        if (c == 0xFFFD || !fast_covers(font, c).value_or(false)) return false;
    }
    return true;
}

bool font_supports_char(const FontRegistry& registry, std::string_view name, std::uint32_t c) {
    if (const RegisteredFont* font = registry.lookup(name)) return registered_covers(*font, c);
    return standard_font_covers(normalize_font_name(name), c);
}

std::vector<FontRun> split_font_runs(const FontRegistry& registry, const SharedName& primary,
                                     std::span<const SharedName> fallbacks, std::span<const CodeRanges> ranges,
                                     std::string_view text) {
    // Nearly every text is wholly in its primary font: one lookup and one pass over the fast table settle it.
    if (primary && (ranges.empty() || !ranges[0])) {
        const RegisteredFont* font = registry.lookup(*primary);
        if (font != nullptr && registered_font_covers_text(*font, text)) return {FontRun{std::string(text), primary}};
    }
    std::vector<SharedName> chain;
    chain.reserve(1 + fallbacks.size());
    chain.push_back(primary);
    chain.insert(chain.end(), fallbacks.begin(), fallbacks.end());
    const auto chain_length = std::uint32_t(chain.size());
    std::vector<ResolvedName> resolved;
    resolved.reserve(chain_length);
    for (const SharedName& name : chain) resolved.emplace_back(registry, name ? std::string_view(*name) : std::string_view());
    CoverageMemo memo(chain_length);
    // The face the primary names, when it is registered: the registry pass below prefers its boldness and slant.
    const RegisteredFont* primary_face = primary ? registry.lookup(*primary) : nullptr;
    constexpr std::uint16_t kBoldFrom = 600;
    const bool primary_bold = primary_face != nullptr && primary_face->face.weight_class >= kBoldFrom;
    std::vector<FontRun> runs;
    FontRun current;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::uint32_t c = next_char(text, i);
        SharedName chosen;
        for (std::uint32_t k = 0; k < chain_length && !chosen; ++k) {
            if (k < ranges.size() && ranges[k]) {
                bool inside = false;
                for (const auto& [first, last] : *ranges[k]) {
                    if (first <= c && c <= last) {
                        inside = true;
                        break;
                    }
                }
                if (!inside) continue;
            }
            if (memo.get(k, c, [&] { return resolved[k].covers(c); })) chosen = chain[k];
        }
        if (!chosen) {
            // Among the registered faces that cover c, the first of the primary's boldness and slant, else the
            // first: regular text of a script no family names is drawn in the regular face of the font that has
            // it, not in whichever of its faces was registered first (a bold face, when the files sort so).
            const auto& fonts = registry.fonts();
            std::optional<std::uint32_t> first;
            for (std::uint32_t f = 0; f < fonts.size(); ++f) {
                if (!memo.get(chain_length + f, c, [&] { return registered_covers(fonts[f], c); })) continue;
                if (!first) first = f;
                if (primary_face == nullptr || ((fonts[f].face.weight_class >= kBoldFrom) == primary_bold &&
                                                fonts[f].italic == primary_face->italic)) {
                    first = f;
                    break;
                }
            }
            if (first) chosen = std::make_shared<const std::string>(fonts[*first].name);
        }
        if (!chosen) chosen = chain[0];
        if (!current.font) {
            current.font = chosen;
        } else if (!same_font(current.font, chosen)) {
            if (!current.text.empty()) runs.push_back(std::move(current));
            current = FontRun{{}, chosen};
        }
        core::append_utf8(current.text, c);
    }
    if (!current.text.empty()) runs.push_back(std::move(current));
    return runs;
}

void record_missing_glyphs(const FontRegistry& registry, const SharedName& primary,
                           std::span<const SharedName> fallbacks, std::string_view text, GlyphReport& report) {
    std::vector<const std::string*> registered;
    auto consider = [&](const SharedName& name) {
        if (name && registry.lookup(*name) != nullptr) registered.push_back(name.get());
    };
    consider(primary);
    for (const SharedName& f : fallbacks) consider(f);
    if (registered.empty()) return;
    const auto r_length = std::uint32_t(registered.size());
    std::vector<ResolvedName> resolved;
    resolved.reserve(r_length);
    for (const std::string* name : registered) resolved.emplace_back(registry, *name);
    CoverageMemo memo(0);
    std::size_t i = 0;
    while (i < text.size()) {
        const std::uint32_t c = next_char(text, i);
        if (c < 128) continue;
        bool covered = false;
        for (std::uint32_t j = 0; j < r_length && !covered; ++j) {
            covered = memo.get(j, c, [&] { return resolved[j].covers(c); });
        }
        const auto& fonts = registry.fonts();
        for (std::uint32_t f = 0; f < fonts.size() && !covered; ++f) {
            covered = memo.get(r_length + f, c, [&] { return registered_covers(fonts[f], c); });
        }
        if (covered) continue;
        auto [it, inserted] = report.entries.try_emplace(char32_t(c));
        if (inserted) {
            it->second.codepoint = c;
            for (const std::string* name : registered) it->second.fonts_tried.push_back(*name);
        }
        if (it->second.count < 0xFFFFFFFFull) ++it->second.count;
    }
}

}  // namespace quirewell::font
