#include <algorithm>

#include "shaping/shaping_internal.h"
#include "unicode_data/unicode_data.h"

namespace quirewell::shaping {

namespace {

constexpr std::uint8_t N = 7;  // no action
struct Cell {
    std::uint8_t prev, cur, next;
};
// Rows: states 0..6; columns: non-joining, left, right, dual, ALAPH, DALATH RISH.
constexpr Cell kJoining[7][6] = {
    {{N, N, 0}, {N, 0, 2}, {N, 0, 1}, {N, 0, 2}, {N, 0, 1}, {N, 0, 6}},
    {{N, N, 0}, {N, 0, 2}, {N, 0, 1}, {N, 0, 2}, {N, 2, 5}, {N, 0, 6}},
    {{N, N, 0}, {N, 0, 2}, {6, 1, 1}, {6, 1, 3}, {6, 1, 4}, {6, 1, 6}},
    {{N, N, 0}, {N, 0, 2}, {4, 1, 1}, {4, 1, 3}, {4, 1, 4}, {4, 1, 6}},
    {{N, N, 0}, {N, 0, 2}, {5, 0, 1}, {5, 0, 2}, {5, 2, 5}, {5, 0, 6}},
    {{N, N, 0}, {N, 0, 2}, {0, 0, 1}, {0, 0, 2}, {0, 2, 5}, {0, 0, 6}},
    {{N, N, 0}, {N, 0, 2}, {N, 0, 1}, {N, 0, 2}, {N, 3, 5}, {N, 0, 6}},
};

bool in(std::uint32_t c, std::uint32_t a, std::uint32_t b) { return c >= a && c <= b; }

bool is_syllable_char(std::uint32_t c) {
    return in(c, 0x0900, 0x097F) || c == 0x200C || c == 0x200D || c == 0x25CC || in(c, 0xA8E0, 0xA8FF);
}
bool is_consonant(std::uint32_t c) {
    return in(c, 0x0904, 0x0939) || in(c, 0x0958, 0x0961) || in(c, 0x0972, 0x097F) || c == 0x25CC;
}
bool is_dependent(std::uint32_t c) {
    return in(c, 0x0900, 0x0903) || in(c, 0x093A, 0x093C) || in(c, 0x093E, 0x094F) || in(c, 0x0955, 0x0957) ||
           in(c, 0x0962, 0x0963);
}
bool is_cluster_follower(std::uint32_t c) {
    return is_dependent(c) || c == 0x200C || c == 0x200D || in(c, 0xA8E0, 0xA8FF);
}
bool is_pre_base_matra(std::uint32_t c) { return c == 0x093F || c == 0x094E; }

// Calls fn(begin, end) for each syllable: a maximal run of syllable characters.
template <typename Fn>
void for_each_syllable(GlyphBuffer& buffer, Fn&& fn) {
    std::size_t i = 0;
    while (i < buffer.size()) {
        if (!is_syllable_char(buffer[i].codepoint)) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < buffer.size() && is_syllable_char(buffer[end].codepoint)) ++end;
        end = fn(i, end);
        i = end;
    }
}

}  // namespace

void assign_arabic_forms(GlyphBuffer& buffer) {
    std::uint8_t state = 0;
    std::optional<std::size_t> prev;
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        ShapingGlyph& g = buffer[i];
        g.arabic_form = 7;
        auto type = unicode_data::joining_type(g.codepoint);
        std::uint8_t column;
        if (!type) {
            if (unicode_data::is_transparent(g.codepoint)) continue;
            column = 0;
        } else if (*type == 7) {
            continue;
        } else {
            column = *type;
        }
        const Cell cell = kJoining[state][column];
        if (prev && cell.prev != N) buffer[*prev].arabic_form = cell.prev;
        g.arabic_form = cell.cur;
        prev = i;
        state = cell.next;
    }
}

void insert_dotted_circles(const FontTables& t, GlyphBuffer& buffer) {
    if (!t.maps(0x25CC)) return;
    // Built into a new buffer in one pass, so many syllables cost one copy, not one shift each.
    GlyphBuffer out;
    out.reserve(buffer.size());
    std::size_t copied = 0;
    for_each_syllable(buffer, [&](std::size_t begin, std::size_t end) {
        bool dependent = false, consonant = false;
        for (std::size_t i = begin; i < end; ++i) {
            dependent = dependent || is_dependent(buffer[i].codepoint);
            consonant = consonant || is_consonant(buffer[i].codepoint);
        }
        if (dependent && !consonant) {
            for (; copied < begin; ++copied) out.push_back(buffer[copied]);
            ShapingGlyph circle;
            circle.codepoint = 0x25CC;
            circle.glyph_id = t.glyph_of(0x25CC);
            circle.cluster = buffer[begin].cluster;
            out.push_back(circle);
        }
        return end;
    });
    if (out.empty()) return;  // no syllable needed a circle
    for (; copied < buffer.size(); ++copied) out.push_back(buffer[copied]);
    buffer = std::move(out);
}

void indic_initial_reorder(GlyphBuffer& buffer) {
    for_each_syllable(buffer, [&](std::size_t begin, std::size_t end) {
        if (end - begin >= 3 && buffer[begin].codepoint == 0x0930 && buffer[begin + 1].codepoint == 0x094D &&
            is_consonant(buffer[begin + 2].codepoint)) {
            buffer[begin].reph = 1;
        }
        std::optional<std::uint32_t> remembered;
        for (std::size_t i = begin; i < end; ++i) {
            if (is_consonant(buffer[i].codepoint)) remembered = buffer[i].cluster;
            else if (remembered && is_cluster_follower(buffer[i].codepoint)) buffer[i].cluster = *remembered;
        }
        std::size_t base = begin;
        for (std::size_t i = begin; i < end; ++i) {
            if (is_consonant(buffer[i].codepoint)) base = i;
        }
        const std::uint32_t b = buffer[base].cluster;
        auto position = [b](const ShapingGlyph& g) -> int {
            const std::uint32_t c = g.codepoint;
            if (is_pre_base_matra(c)) return 2;
            if (is_consonant(c)) return g.cluster < b ? 3 : 4;
            if (g.cluster < b) return 3;
            if (in(c, 0x0900, 0x0903) || in(c, 0x0951, 0x0957)) return 14;
            return 5;
        };
        std::stable_sort(buffer.begin() + std::ptrdiff_t(begin), buffer.begin() + std::ptrdiff_t(end),
                         [&](const ShapingGlyph& x, const ShapingGlyph& y) {
                             const int px = position(x), py = position(y);
                             if (px != py) return px < py;
                             return x.cluster < y.cluster;
                         });
        return end;
    });
}

void indic_final_reorder(GlyphBuffer& buffer) {
    for_each_syllable(buffer, [&](std::size_t begin, std::size_t end) {
        bool reph = false;
        std::uint32_t smallest = buffer[begin].cluster;
        for (std::size_t i = begin; i < end; ++i) {
            reph = reph || buffer[i].reph != 0;
            smallest = std::min(smallest, buffer[i].cluster);
        }
        if (reph) {
            for (std::size_t i = begin; i < end; ++i) buffer[i].cluster = smallest;
        }
        if (end - begin >= 2) {
            auto key = [](const ShapingGlyph& g) { return is_pre_base_matra(g.codepoint) ? 0 : g.reph ? 2 : 1; };
            std::stable_sort(buffer.begin() + std::ptrdiff_t(begin), buffer.begin() + std::ptrdiff_t(end),
                             [&](const ShapingGlyph& x, const ShapingGlyph& y) { return key(x) < key(y); });
        }
        // Clusters made non-decreasing: a smaller cluster later in the syllable is given to every earlier record
        // with a larger one, which leaves each record the smallest cluster from it to the syllable's end.
        for (std::size_t i = end - 1; i-- > begin;) {
            buffer[i].cluster = std::min(buffer[i].cluster, buffer[i + 1].cluster);
        }
        return end;
    });
}

}  // namespace quirewell::shaping
