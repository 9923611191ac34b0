#include "shaping/shape.h"

#include <algorithm>

#include "core/text.h"
#include "shaping/shaping_internal.h"
#include "unicode_data/unicode_data.h"

namespace quirewell::shaping {

namespace {

bool in(std::uint32_t c, std::uint32_t a, std::uint32_t b) { return c >= a && c <= b; }

struct CodePoint {
    std::uint32_t c;
    std::uint32_t offset;
};

// The text's code points with their byte offsets; an invalid byte reads as U+FFFD.
std::vector<CodePoint> decode(std::string_view text) {
    std::vector<CodePoint> out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const core::DecodedChar d = core::decode_utf8_at(text, i);
        out.push_back({std::uint32_t(d.code_point), std::uint32_t(i)});
        i += d.length;
    }
    return out;
}

// The blocks of the right-to-left scripts the shaper knows (Hebrew, Arabic, Syriac, Thaana, N'Ko and their
// presentation forms).
bool in_rtl_block(std::uint32_t c) {
    return in(c, 0x0590, 0x08FF) || in(c, 0xFB1D, 0xFDFF) || in(c, 0xFE70, 0xFEFF) || in(c, 0x1EE00, 0x1EEFF);
}

// A right-to-left letter, approximately: anything in those blocks but the Arabic-Indic and Persian digits and
// the Arabic decimal and thousands separators, which are numbers (bidi classes AN and EN) and read left to right.
bool strong_rtl(std::uint32_t c) {
    return in_rtl_block(c) && !in(c, 0x0660, 0x066C) && !in(c, 0x06F0, 0x06F9);
}

bool is_rtl(const std::vector<CodePoint>& cps) {
    for (const CodePoint& cp : cps) {
        const std::uint32_t c = cp.c;
        if (c == 0x202A || c == 0x202D || c == 0x2066) return false;
        if (c == 0x202B || c == 0x202E || c == 0x2067) return true;
        if (strong_rtl(c)) return true;
    }
    return false;
}

std::string_view script_of(const std::vector<CodePoint>& cps) {
    struct Row {
        std::string_view tag;
        std::uint32_t ranges[6][2];
    };
    static constexpr Row kScripts[] = {
        {"grek", {{0x0370, 0x03FF}, {0x1F00, 0x1FFF}}},
        {"cyrl", {{0x0400, 0x052F}, {0x2DE0, 0x2DFF}, {0xA640, 0xA69F}}},
        {"hebr", {{0x0590, 0x05FF}, {0xFB1D, 0xFB4F}}},
        {"arab", {{0x0600, 0x08FF}, {0xFB50, 0xFDFF}, {0xFE70, 0xFEFF}}},
        {"thai", {{0x0E00, 0x0E7F}}},
        {"dev2", {{0x0900, 0x097F}, {0xA8E0, 0xA8FF}}},
        {"hang", {{0xA960, 0xA97F}, {0x1100, 0x11FF}, {0x3130, 0x318F}, {0xAC00, 0xD7FF}}},
        {"kana", {{0x3040, 0x30FF}, {0x31F0, 0x31FF}, {0x1B000, 0x1B16F}}},
        {"bopo", {{0x3100, 0x312F}, {0x31A0, 0x31BF}}},
        {"hani",
         {{0x2E80, 0x2FFF}, {0x31C0, 0x31EF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xF900, 0xFAFF}, {0x20000, 0x323AF}}},
        // Letters only: a no-break space or a sign of Latin-1 before the first letter says nothing of the script.
        {"latn", {{0x0041, 0x005A}, {0x0061, 0x007A}, {0x00C0, 0x00D6}, {0x00D8, 0x00F6}, {0x00F8, 0x024F},
                  {0x1E00, 0x1EFF}}},
    };
    for (const CodePoint& cp : cps) {
        // Vedic stress signs and the dandas belong to whatever script they are used with.
        if (in(cp.c, 0x0951, 0x0954) || in(cp.c, 0x0964, 0x0965)) continue;
        for (const Row& row : kScripts) {
            for (const auto& r : row.ranges) {
                if (r[1] != 0 && in(cp.c, r[0], r[1])) return row.tag;
            }
        }
    }
    return "DFLT";
}

bool is_space(std::uint32_t c) {
    return c == 0x20 || c == 0xA0 || in(c, 0x2000, 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Whether c continues the grapheme before it: a mark of any kind, a variation selector, an emoji
// modifier or tag, or a zero width joiner (and the pictograph it joins). Format characters such as the soft
// hyphen, ZWNJ and the bidi controls stand alone.
bool continues_grapheme(std::uint32_t c, std::uint32_t previous) {
    if (c == 0x200D || in(c, 0x1F3FB, 0x1F3FF) || in(c, 0xE0020, 0xE007F)) return true;
    if (previous == 0x200D && (in(c, 0x2600, 0x27BF) || in(c, 0x1F000, 0x1FAFF))) return true;
    if (c == 0x00AD || in(c, 0x0600, 0x0605) || c == 0x061C || c == 0x06DD || c == 0x070F || c == 0x08E2 ||
        c == 0x180E || in(c, 0x200B, 0x200F) || in(c, 0x202A, 0x202E) || in(c, 0x2060, 0x206F) || c == 0xFEFF ||
        in(c, 0xFFF9, 0xFFFB) || c == 0x110BD || c == 0x110CD || in(c, 0x13430, 0x13438) ||
        in(c, 0x1BCA0, 0x1BCA3) || in(c, 0x1D173, 0x1D17A) || c == 0xE0001) {
        return false;
    }
    return unicode_data::is_transparent(c) || unicode_data::is_spacing_mark(c);  // Mn, Me (Cf excluded above), Mc
}

// Every grapheme (a base with the marks and joiners that continue it) becomes one cluster, so a caller never
// gets a mark, a variation selector or a skin tone as a cluster of its own.
void merge_graphemes(GlyphBuffer& buffer) {
    std::size_t flags = 0;  // regional indicators in a row so far: the second of each pair makes one flag
    for (std::size_t i = 1; i < buffer.size(); ++i) {
        const std::uint32_t c = buffer[i].codepoint, previous = buffer[i - 1].codepoint;
        const bool regional = in(c, 0x1F1E6, 0x1F1FF);
        flags = in(previous, 0x1F1E6, 0x1F1FF) ? flags + 1 : 0;
        if (continues_grapheme(c, previous) || (regional && flags % 2 == 1)) {
            buffer[i].cluster = std::min(buffer[i].cluster, buffer[i - 1].cluster);
        }
    }
}

// Canonical composition, a composite formed only when the font maps it. The composition exclusions are never
// formed: pointed Hebrew would become presentation forms (U+FB2A ...) whose marks no longer get their GPOS
// placement, and Devanagari nukta forms (U+0958 ...) would skip the font's own 'nukt' handling.
void compose(const FontTables& t, GlyphBuffer& buffer) {
    std::optional<std::size_t> starter;
    int last_class = -1;  // class of the last record not composed away; -1 before any
    std::size_t out = 0;
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        ShapingGlyph g = buffer[i];
        const int cls = unicode_data::combining_class(g.codepoint);
        if (starter && (last_class == 0 || last_class < cls) && out > 0) {
            ShapingGlyph& s = buffer[*starter];
            std::optional<std::uint32_t> composite;
            const std::uint32_t a = s.codepoint, b = g.codepoint;
            if (in(a, 0x1100, 0x1112) && in(b, 0x1161, 0x1175)) {
                composite = 0xAC00 + ((a - 0x1100) * 21 + (b - 0x1161)) * 28;
            } else if (in(a, 0xAC00, 0xD7A3) && (a - 0xAC00) % 28 == 0 && in(b, 0x11A8, 0x11C2)) {
                composite = a + (b - 0x11A7);
            } else {
                composite = unicode_data::compose_pair(a, b);
            }
            if (composite && t.maps(*composite) && !unicode_data::is_composition_exclusion(*composite)) {
                s.codepoint = *composite;
                s.glyph_id = t.glyph_of(*composite);
                s.cluster = std::min(s.cluster, g.cluster);
                continue;  // the joined record is removed
            }
        }
        last_class = cls;
        buffer[out] = g;
        if (cls == 0) starter = out;
        ++out;
    }
    buffer.resize(out);
}

// Step 7: the glyph of (base, selector) from a format 14 subtable.
std::optional<std::uint16_t> variation_glyph(const FontTables& t, std::uint32_t base, std::uint32_t selector) {
    for (const sfnt::CmapSubtable& s : sfnt::cmap_subtables(t.dir)) {
        const bool unicode = s.platform_id == 0 || (s.platform_id == 3 && s.encoding_id == 1);
        const sfnt::BeBytes d = s.data;
        if (!unicode || d.size() < 10 || d.u16(0) != 14) continue;
        const std::size_t count = std::min<std::size_t>(d.u32(6), (d.size() - 10) / 11);
        std::size_t lo = 0, hi = count;
        std::optional<std::size_t> rec;
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            const std::uint32_t v = d.u24(10 + 11 * mid);
            if (v == selector) {
                rec = 10 + 11 * mid;
                break;
            }
            if (v < selector) lo = mid + 1; else hi = mid;
        }
        if (!rec) continue;
        const std::size_t default_uvs = d.u32(*rec + 3), non_default = d.u32(*rec + 7);
        bool next_subtable = false;
        if (non_default != 0 && d.fits(non_default, 4)) {
            const std::size_t n = std::min<std::size_t>(d.u32(non_default), (d.size() - non_default - 4) / 5);
            std::size_t a = 0, b = n;
            while (a < b) {
                const std::size_t mid = (a + b) / 2;
                const std::uint32_t v = d.u24(non_default + 4 + 5 * mid);
                if (v == base) {
                    const std::uint16_t g = d.u16(non_default + 4 + 5 * mid + 3);
                    if (g != 0) return g;
                    next_subtable = true;
                    break;
                }
                if (v < base) a = mid + 1; else b = mid;
            }
        }
        if (next_subtable) continue;
        if (default_uvs != 0 && d.fits(default_uvs, 4)) {
            const std::size_t n = std::min<std::size_t>(d.u32(default_uvs), (d.size() - default_uvs - 4) / 4);
            std::size_t a = 0, b = n;
            while (a < b) {
                const std::size_t mid = (a + b) / 2;
                const std::uint32_t start = d.u24(default_uvs + 4 + 4 * mid);
                const std::uint32_t last = start + d.u8(default_uvs + 4 + 4 * mid + 3);
                if (base >= start && base <= last) {
                    if (auto g = t.cmap.unicode_glyph(base)) return g;
                    break;
                }
                if (last < base) a = mid + 1; else b = mid;
            }
        }
    }
    return std::nullopt;
}

// Applies the lookups of one feature only at glyphs for which `pick` holds, in LookupList order.
template <typename Pick>
bool apply_masked_feature(const FontTables& t, std::string_view script, std::string_view feature, GlyphBuffer& buffer,
                          Pick&& pick) {
    const std::string_view one[] = {feature};
    const auto lookups = collect_feature_lookups(t, t.gsub, script, one);
    if (!lookups) return false;
    for (std::uint32_t lookup : *lookups) {
        if (lookup >= t.gsub.size()) return false;
        StartFilter filter(t.gsub, lookup, false);
        for (std::size_t i = 0; i < buffer.size(); ++i) {
            if (!pick(buffer[i]) || !filter.may_start(buffer[i].glyph_id)) continue;
            if (apply_gsub_lookup(t, lookup, buffer, i, 0) == Apply::Malformed) return false;
        }
    }
    return true;
}

bool stage(const FontTables& t, std::string_view script, std::initializer_list<std::string_view> features,
           GlyphBuffer& buffer) {
    return apply_gsub_stage(t, script, std::span(features.begin(), features.size()), buffer);
}

bool switchable_stage(const FontTables& t, std::string_view script, std::initializer_list<std::string_view> features,
                      sfnt::RunFlags flags, GlyphBuffer& buffer) {
    const auto kept = filter_shaping_features(std::span(features.begin(), features.size()), flags);
    return apply_gsub_stage(t, script, kept, buffer);
}

bool apply_gsub_stages(const FontTables& t, std::string_view script, bool rtl, sfnt::RunFlags flags,
                       GlyphBuffer& buffer) {
    if (!stage(t, script, {"rvrn"}, buffer)) return false;
    if (rtl) {
        if (!stage(t, script, {"rtla"}, buffer)) return false;
        if (!apply_masked_feature(t, script, "rtlm", buffer, [](const ShapingGlyph& g) { return g.needs_rtlm != 0; })) {
            return false;
        }
    } else if (!stage(t, script, {"ltra", "ltrm"}, buffer)) {
        return false;
    }
    if (script == "arab") {
        assign_arabic_forms(buffer);
        if (!stage(t, script, {"stch", "ccmp", "locl"}, buffer)) return false;
        static constexpr std::string_view kForms[] = {"isol", "fina", "fin2", "fin3", "medi", "med2", "init"};
        for (std::uint8_t form = 0; form < 7; ++form) {
            if (!apply_masked_feature(t, script, kForms[form], buffer,
                                      [form](const ShapingGlyph& g) { return g.arabic_form == form; })) {
                return false;
            }
        }
        if (!stage(t, script, {"rlig"}, buffer) || !stage(t, script, {"rclt", "calt"}, buffer) ||
            !switchable_stage(t, script, {"mset", "liga", "clig"}, flags, buffer)) {
            return false;
        }
    } else if (script == "dev2") {
        if (!shape_devanagari(t, script, flags, buffer)) return false;
    } else if (script == "hang") {
        if (!switchable_stage(t, script, {"ccmp", "locl", "rlig", "rclt", "liga", "clig"}, flags, buffer)) return false;
    } else if (!switchable_stage(t, script, {"ccmp", "locl", "rlig", "rclt", "calt", "liga", "clig"}, flags, buffer)) {
        return false;
    }
    return apply_fraction_features(t, script, buffer);
}

// Shapes one run of one direction: its glyphs are appended to `out` in visual order. False when a layout table
// is malformed.
bool shape_segment(const FontTables& t, const std::vector<CodePoint>& cps, sfnt::RunFlags flags,
                   const sfnt::BeBytes& head, bool head_ok, ShapedText& out) {
    const bool rtl = is_rtl(cps);
    GlyphBuffer buffer;
    buffer.reserve(cps.size() + cps.size() / 4);
    for (std::size_t k = 0; k < cps.size(); ++k) {
        const CodePoint& cp = cps[k];
        std::uint32_t cluster = cp.offset;
        const std::uint32_t c = cp.c;
        const bool thai_mark = c == 0x0E31 || c == 0x0EB1 || in(c, 0x0E33, 0x0E3A) || in(c, 0x0E47, 0x0E4E) ||
                               in(c, 0x0EB3, 0x0EBC) || in(c, 0x0EC8, 0x0ECD);
        if (thai_mark && !buffer.empty() && (buffer.back().codepoint == 0x25CC || in(buffer.back().codepoint, 0x0E00, 0x0E7F))) {
            cluster = buffer.back().cluster;
        }
        // A base with marks after it, and those marks, are decomposed as far as the font allows, so that after
        // the marks are put in order the composition finds the composite the font has: U+1EF3 U+0323 (y grave,
        // dot below) becomes y dot below (U+1EF5) and a combining grave.
        const bool in_mark_cluster = is_mark_char(c) || (k + 1 < cps.size() && is_mark_char(cps[k + 1].c));
        if (!in_mark_cluster || !append_decomposed(t, c, cluster, buffer)) append_char_glyphs(t, c, cluster, buffer, 0);
    }
    const std::string_view script = script_of(cps);
    if (script == "dev2") insert_vowel_constraint_circles(t, buffer);
    merge_graphemes(buffer);
    reorder_combining_marks(buffer);
    compose(t, buffer);
    {
        // Variation selectors folded into their base, compacting in place (one pass).
        std::size_t kept = buffer.empty() ? 0 : 1;
        for (std::size_t i = 1; i < buffer.size(); ++i) {
            const std::uint32_t sel = buffer[i].codepoint;
            if (in(sel, 0xFE00, 0xFE0F) || in(sel, 0xE0100, 0xE01EF)) {
                ShapingGlyph& base = buffer[kept - 1];
                if (auto g = variation_glyph(t, base.codepoint, sel)) {
                    base.glyph_id = *g;
                    base.cluster = std::min(base.cluster, buffer[i].cluster);
                    continue;
                }
            }
            buffer[kept++] = buffer[i];
        }
        buffer.resize(kept);
    }
    if (buffer.empty()) return true;
    reorder_combining_marks(buffer);

    const bool arabic = script == "arab", devanagari = script == "dev2";
    if (rtl) {
        for (ShapingGlyph& g : buffer) {
            const auto mirror = unicode_data::mirror_of(g.codepoint);
            if (mirror && t.maps(*mirror)) {
                g.codepoint = *mirror;
                g.glyph_id = t.glyph_of(*mirror);
            } else {
                g.needs_rtlm = 1;
            }
        }
    }
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        if (buffer[i].codepoint != 0x2044) continue;
        buffer[i].fraction_mask |= 4;
        const std::uint8_t before = rtl ? (2 | 4) : (1 | 4), after = rtl ? (1 | 4) : (2 | 4);
        for (std::size_t k = i; k-- > 0 && unicode_data::is_decimal_digit(buffer[k].codepoint);) {
            buffer[k].fraction_mask |= before;
        }
        for (std::size_t k = i + 1; k < buffer.size() && unicode_data::is_decimal_digit(buffer[k].codepoint); ++k) {
            buffer[k].fraction_mask |= after;
        }
    }

    if (t.has_gsub && !apply_gsub_stages(t, script, rtl, flags, buffer)) return false;

    if (arabic) {
        for (std::size_t i = 1; i < buffer.size(); ++i) {
            if (buffer[i].codepoint != 0x0651) continue;
            std::size_t k = i;
            while (k > 0 && buffer[k - 1].cluster == buffer[i].cluster && in(buffer[k - 1].codepoint, 0x064B, 0x0650)) {
                --k;
            }
            if (k == i) continue;
            // Only the few marks passed over move: a rotation of [k, i].
            std::rotate(buffer.begin() + std::ptrdiff_t(k), buffer.begin() + std::ptrdiff_t(i),
                        buffer.begin() + std::ptrdiff_t(i) + 1);
        }
    }

    const std::uint16_t space = t.glyph_of(0x20);
    for (ShapingGlyph& g : buffer) {
        const bool ignorable = is_default_ignorable(g.codepoint);
        if (ignorable || (!t.maps(g.codepoint) && is_space(g.codepoint))) g.glyph_id = space;
        g.x_advance = ignorable ? 0 : t.advance(g.glyph_id);
    }

    bool legacy_kern = flags.kerning == sfnt::Kerning::On && t.dir.table(sfnt::make_tag("kern")).size() >= 2;
    if (t.has_gpos) {
        std::vector<std::string_view> features =
            devanagari ? std::vector<std::string_view>{"kern", "dist", "abvm", "blwm", "mark", "mkmk", "curs"}
                       : std::vector<std::string_view>{"abvm", "blwm", "curs", "dist", "kern", "mark", "mkmk"};
        features = filter_shaping_features(features, flags);
        const auto lookups = collect_feature_lookups(t, t.gpos, script, features);
        if (!lookups) return false;
        std::uint32_t last_base = 0xFFFFFFFFu;
        for (std::size_t i = 0; i < buffer.size(); ++i) {
            ShapingGlyph& g = buffer[i];
            g.base_before = last_base;
            if (!is_mark_glyph(t, g.codepoint, g.glyph_id) && !is_default_ignorable(g.codepoint)) {
                last_base = std::uint32_t(i);
            }
        }
        for (std::uint32_t lookup : *lookups) {
            StartFilter filter(t.gpos, lookup, true);
            for (std::size_t i = 0; i < buffer.size(); ++i) {
                if (!filter.may_start(buffer[i].glyph_id)) continue;
                if (apply_gpos_lookup(t, lookup, buffer, i, 0, rtl) == Apply::Malformed) return false;
            }
        }
        // A GPOS without kerning for this script (Liberation's 'cyrl' has no default language system) leaves
        // kerning to the legacy 'kern' table, as it would be for a font without GPOS.
        if (legacy_kern) {
            static constexpr std::string_view kKern[] = {"kern"};
            const auto kern = collect_feature_lookups(t, t.gpos, script, kKern);
            legacy_kern = kern && kern->empty();
        }
    }
    if (legacy_kern) {
        for (std::size_t i = 0; i + 1 < buffer.size(); ++i) {
            buffer[i].x_advance += sfnt::legacy_kern_value(t.dir, buffer[i].glyph_id, buffer[i + 1].glyph_id);
        }
    }

    // Marks of the font's GDEF class lose their advance after positioning, not before: a monospace font gives
    // its combining marks a full cell and cancels it with a GPOS adjustment, which zeroing first would turn
    // into a negative advance. Devanagari keeps its marks' advances (its spacing matras are GDEF marks in some
    // fonts).
    if (!devanagari) {
        for (ShapingGlyph& g : buffer) {
            if (t.glyph_class(g.glyph_id) == 3) g.x_advance = g.y_advance = 0;
        }
    }
    for (ShapingGlyph& g : buffer) {
        if (is_default_ignorable(g.codepoint)) g.x_advance = g.y_advance = g.x_offset = g.y_offset = 0;
    }

    resolve_cursive_offsets(buffer);
    resolve_mark_offsets(buffer, rtl);

    const std::int32_t em = head_ok ? out.units_per_em : 1000;
    auto div = [&](std::int32_t n) { return (em + n / 2) / n; };
    for (ShapingGlyph& g : buffer) {
        if (t.maps(g.codepoint)) continue;
        switch (g.codepoint) {
            case 0x2000: case 0x2002: g.x_advance = div(2); break;
            case 0x2001: case 0x2003: case 0x3000: g.x_advance = em; break;
            case 0x2004: g.x_advance = div(3); break;
            case 0x2005: g.x_advance = div(4); break;
            case 0x2006: g.x_advance = div(6); break;
            case 0x2007:
                for (std::uint32_t d = '0'; d <= '9'; ++d) {
                    if (auto glyph = t.cmap.glyph(d)) {
                        if (auto a = sfnt::hmtx_advance(t.dir, *glyph)) {
                            g.x_advance = *a;
                            break;
                        }
                    }
                }
                break;
            case 0x2008:
                for (std::uint32_t p : {std::uint32_t('.'), std::uint32_t(',')}) {
                    if (auto glyph = t.cmap.glyph(p)) {
                        if (auto a = sfnt::hmtx_advance(t.dir, *glyph)) {
                            g.x_advance = *a;
                            break;
                        }
                    }
                }
                break;
            case 0x2009: g.x_advance = div(5); break;
            case 0x200A: g.x_advance = div(16); break;
            case 0x202F: g.x_advance /= 2; break;
            case 0x205F: g.x_advance = head_ok ? std::int32_t(2 * std::int64_t(head.u16(18)) / 9) : 222; break;
            default: break;
        }
    }
    if (rtl) std::reverse(buffer.begin(), buffer.end());
    out.glyphs.reserve(out.glyphs.size() + buffer.size());
    for (const ShapingGlyph& g : buffer) {
        out.glyphs.push_back(PositionedGlyph{g.cluster, g.x_advance, g.y_advance, g.x_offset, g.y_offset, g.glyph_id});
    }
    return true;
}

// A letter of a left-to-right script, approximately: ASCII letters and, from U+00C0 on, anything that is no
// right-to-left letter, no mark or format character, no space and no punctuation or symbol block.
bool strong_ltr(std::uint32_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    if (c < 0xC0 || c == 0xD7 || c == 0xF7 || in_rtl_block(c) || unicode_data::is_transparent(c)) return false;
    if (in(c, 0x2000, 0x2BFF) || in(c, 0x3000, 0x303F) || in(c, 0xFE00, 0xFE6F) || in(c, 0xFF00, 0xFF20)) return false;
    return !unicode_data::is_decimal_digit(c);
}

// Explicit embeddings and overrides (the bidi drawing wraps its runs in them): the caller has decided the
// direction itself.
bool has_direction_controls(const std::vector<CodePoint>& cps) {
    for (const CodePoint& cp : cps) {
        if (in(cp.c, 0x202A, 0x202E)) return true;
    }
    return false;
}

}  // namespace

bool is_default_ignorable(std::uint32_t c) {
    return c == 0x00AD || c == 0x034F || c == 0x061C || in(c, 0x17B4, 0x17B5) || in(c, 0x180B, 0x180E) ||
           in(c, 0x200B, 0x200F) || in(c, 0x202A, 0x202E) || in(c, 0x2060, 0x206F) || in(c, 0xFE00, 0xFE0F) ||
           c == 0xFEFF || in(c, 0xFFF0, 0xFFF8) || in(c, 0x1D173, 0x1D17A) || in(c, 0xE0000, 0xE0FFF);
}

std::optional<ShapedText> shape_text(std::span<const std::uint8_t> font_bytes, std::uint32_t face_index,
                                     std::string_view text, sfnt::RunFlags flags) {
    auto dir = sfnt::parse_sfnt_tables(font_bytes, face_index);
    if (!dir.ok()) return std::nullopt;
    FontTables t;
    t.dir = std::move(dir.value());
    t.cmap = sfnt::CharMap::of(t.dir);
    t.has_gdef = t.dir.has(sfnt::make_tag("GDEF"));
    t.has_gsub = t.dir.has(sfnt::make_tag("GSUB"));
    t.has_gpos = t.dir.has(sfnt::make_tag("GPOS"));
    t.gdef = t.dir.table(sfnt::make_tag("GDEF"));
    t.gsub = t.dir.table(sfnt::make_tag("GSUB"));
    t.gpos = t.dir.table(sfnt::make_tag("GPOS"));
    t.has_hmtx = t.dir.has(sfnt::make_tag("hmtx"));
    t.hmtx = t.dir.table(sfnt::make_tag("hmtx"));
    const sfnt::BeBytes maxp = t.dir.table(sfnt::make_tag("maxp")), hhea = t.dir.table(sfnt::make_tag("hhea"));
    t.num_glyphs = maxp.size() >= 6 ? maxp.u16(4) : 0;
    t.long_metrics = hhea.size() >= 36 ? hhea.u16(34) : 0;

    ShapedText out;
    const sfnt::BeBytes head = t.dir.table(sfnt::make_tag("head"));
    const bool head_ok = head.size() >= 20;
    out.units_per_em = head_ok ? head.u16(18) : 1000;

    const std::vector<CodePoint> cps = decode(text);
    // A line is laid out left to right, so a text that mixes directions is shaped as runs: each stretch from a
    // right-to-left letter to the last one before a left-to-right letter (with the marks after it; to the end
    // when no such letter follows) is shaped right to left in its place, everything else left to right. Shaped whole, the Latin words of a Hebrew line
    // would be reversed with it.
    if (has_direction_controls(cps)) {
        if (!shape_segment(t, cps, flags, head, head_ok, out)) return std::nullopt;
        return out;
    }
    std::size_t i = 0;
    std::vector<CodePoint> run;
    while (i < cps.size()) {
        std::size_t end = i;
        if (strong_rtl(cps[i].c)) {
            std::size_t last = i, k = i + 1;
            for (; k < cps.size() && !strong_ltr(cps[k].c); ++k) {
                if (strong_rtl(cps[k].c)) last = k;
            }
            // With no left-to-right letter after it, the run takes the rest (closing brackets mirror with it).
            end = k == cps.size() ? k : last + 1;
            while (end < cps.size() && unicode_data::is_transparent(cps[end].c)) ++end;
        } else {
            while (end < cps.size() && !strong_rtl(cps[end].c)) ++end;
        }
        if (i == 0 && end == cps.size()) {
            if (!shape_segment(t, cps, flags, head, head_ok, out)) return std::nullopt;
            return out;
        }
        run.assign(cps.begin() + std::ptrdiff_t(i), cps.begin() + std::ptrdiff_t(end));
        if (!shape_segment(t, run, flags, head, head_ok, out)) return std::nullopt;
        i = end;
    }
    return out;
}

}  // namespace quirewell::shaping
