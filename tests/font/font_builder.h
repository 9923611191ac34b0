#pragma once

// Small sfnt fonts built in the tests: a table list in, font bytes out, with the required head/hhea/maxp
// tables filled in when the caller does not give them.

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace quirewell::font::test {

using Bytes = std::vector<std::uint8_t>;

inline void be16(Bytes& b, std::uint32_t v) {
    b.push_back(std::uint8_t(v >> 8));
    b.push_back(std::uint8_t(v));
}
inline void be32(Bytes& b, std::uint32_t v) {
    be16(b, v >> 16);
    be16(b, v & 0xFFFF);
}

inline Bytes head_table(std::uint16_t units_per_em = 1000) {
    Bytes b(54, 0);
    b[12] = 0x5F; b[13] = 0x0F; b[14] = 0x3C; b[15] = 0xF5;
    b[18] = std::uint8_t(units_per_em >> 8);
    b[19] = std::uint8_t(units_per_em);
    return b;
}
// A glyf table of `glyphs` (each padded to 4 bytes) and its long-offset loca table; the head table that goes with
// them needs indexToLocFormat 1 (byte 51).
inline std::pair<Bytes, Bytes> glyf_and_long_loca(const std::vector<Bytes>& glyphs) {
    Bytes glyf, loca;
    for (const Bytes& g : glyphs) {
        be32(loca, std::uint32_t(glyf.size()));
        glyf.insert(glyf.end(), g.begin(), g.end());
        while (glyf.size() % 4) glyf.push_back(0);
    }
    be32(loca, std::uint32_t(glyf.size()));
    return {glyf, loca};
}
inline Bytes hhea_table(std::int16_t ascender, std::int16_t descender, std::uint16_t metrics) {
    Bytes b(36, 0);
    b[4] = std::uint8_t(std::uint16_t(ascender) >> 8); b[5] = std::uint8_t(ascender);
    b[6] = std::uint8_t(std::uint16_t(descender) >> 8); b[7] = std::uint8_t(descender);
    b[34] = std::uint8_t(metrics >> 8); b[35] = std::uint8_t(metrics);
    return b;
}
inline Bytes maxp_table(std::uint16_t glyphs) {
    Bytes b{0, 0, 0x50, 0};
    be16(b, glyphs);
    return b;
}
// A format 4 cmap subtable mapping each (code, glyph) pair through one segment each (idDelta).
inline Bytes cmap_format4(const std::map<std::uint16_t, std::uint16_t>& map) {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> segs(map.begin(), map.end());
    segs.push_back({0xFFFF, 1});
    const std::uint16_t n = std::uint16_t(segs.size());
    Bytes b;
    be16(b, 4); be16(b, 16 + 8 * n); be16(b, 0); be16(b, 2 * n); be16(b, 0); be16(b, 0); be16(b, 0);
    for (auto& s : segs) be16(b, s.first);
    be16(b, 0);
    for (auto& s : segs) be16(b, s.first);
    for (auto& s : segs) be16(b, std::uint16_t(s.second - s.first));
    for (std::size_t i = 0; i < segs.size(); ++i) be16(b, 0);
    return b;
}
// A cmap table holding one subtable under (platform, encoding).
inline Bytes cmap_table(const std::vector<std::tuple<std::uint16_t, std::uint16_t, Bytes>>& subtables) {
    Bytes b;
    be16(b, 0); be16(b, std::uint16_t(subtables.size()));
    std::uint32_t offset = 4 + 8 * std::uint32_t(subtables.size());
    for (auto& [p, e, data] : subtables) {
        be16(b, p); be16(b, e); be32(b, offset);
        offset += std::uint32_t(data.size());
    }
    for (auto& s : subtables) b.insert(b.end(), std::get<2>(s).begin(), std::get<2>(s).end());
    return b;
}

// The font file: tables sorted by tag, head/hhea/maxp added when missing unless `bare`.
inline Bytes build_font(std::map<std::string, Bytes> tables, bool bare = false, std::uint32_t version = 0x00010000) {
    if (!bare) {
        tables.try_emplace("head", head_table());
        tables.try_emplace("hhea", hhea_table(800, -200, 1));
        tables.try_emplace("maxp", maxp_table(4));
    }
    Bytes b;
    be32(b, version);
    be16(b, std::uint16_t(tables.size()));
    be16(b, 0); be16(b, 0); be16(b, 0);
    std::uint32_t offset = 12 + 16 * std::uint32_t(tables.size());
    for (auto& [tag, data] : tables) {
        b.insert(b.end(), tag.begin(), tag.end());
        be32(b, 0); be32(b, offset); be32(b, std::uint32_t(data.size()));
        offset += std::uint32_t((data.size() + 3) / 4 * 4);
    }
    for (auto& [tag, data] : tables) {
        b.insert(b.end(), data.begin(), data.end());
        while (b.size() % 4) b.push_back(0);
    }
    return b;
}

}  // namespace quirewell::font::test
