#pragma once

// FontFaceInfo: the summary of one face computed once at registration. It carries the PDF font descriptor
// values in thousandths of an em (bbox, ascent, descent, cap height, italic angle, stem, flags' inputs) for the
// PDF writer, and the fast measuring tables of characters 32..255 (glyph ids, advances in font units and in
// thousandths of an em) with the legacy 'kern' pairs of those glyphs. Nothing in it borrows the font bytes.

#include <array>
#include <cstdint>
#include <unordered_map>

#include "sfnt/sfnt.h"

namespace quirewell::font {

inline constexpr int kFastCount = 224;  // characters 32..255

struct GlyphPairHash {
    std::size_t operator()(std::uint32_t key) const noexcept;  // per-process random seed
};

struct FontFaceInfo {
    // Non-zero legacy kerning of every ordered pair of mapped fast-table glyphs, keyed left << 16 | right.
    std::unordered_map<std::uint32_t, std::int16_t, GlyphPairHash> pair_kerning;
    std::int16_t bbox_x_min = 0, bbox_y_min = 0, bbox_x_max = 0, bbox_y_max = 0;  // 1/1000 em
    std::array<std::uint16_t, kFastCount> fast_widths{};    // 1/1000 em
    std::array<std::uint16_t, kFastCount> fast_advances{};  // font units
    std::array<std::uint16_t, kFastCount> fast_glyph_ids{};
    bool has_underline = false;
    std::int16_t underline_position = 0, underline_thickness = 0;  // 1/1000 em
    bool has_strikeout = false;
    std::int16_t strikeout_position = 0, strikeout_size = 0;  // 1/1000 em
    std::uint16_t units_per_em = 1000;
    std::int16_t ascent = 0, descent = 0;               // 1/1000 em
    std::int16_t ascent_units = 0, descent_units = 0;   // font units
    std::int16_t line_gap = 0;                          // 1/1000 em
    std::int16_t cap_height = 0;                        // 1/1000 em
    std::int16_t italic_angle = 0;                      // whole degrees
    std::int16_t stem_v = 80;
    std::uint16_t weight_class = 400;
    std::uint16_t default_width = 0;    // fast_widths of the space
    std::uint16_t default_advance = 0;  // fast_advances of the space
    bool is_fixed_pitch = false;
    bool uses_symbol_cmap = false;
    std::uint8_t fast_first = 32, fast_last = 255;

    // The pair_kerning value of (left, right), 0 when none.
    std::int16_t kerning(std::uint16_t left, std::uint16_t right) const {
        if (pair_kerning.empty()) return 0;
        auto it = pair_kerning.find(std::uint32_t(left) << 16 | right);
        return it == pair_kerning.end() ? 0 : it->second;
    }
};

struct LoadedFace {
    FontFaceInfo face;
    bool is_cff = false;  // the face has a 'CFF ' or a 'CFF2' table
};

// Condenses a directory that parse_sfnt_tables accepted; missing or short tables give the defaults. No failure.
LoadedFace load_font_face(const sfnt::SfntTableDirectory& dir);

// A font-unit value in thousandths of an em at `scale` = 1000 / unitsPerEm (single precision), saturated to
// 16 bits.
std::int16_t to_milli_em(std::int32_t v, float scale);

}  // namespace quirewell::font
