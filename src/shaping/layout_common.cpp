/*
 * Finds which lookups of an OpenType layout table (GSUB or GPOS) apply to a script and features,
 * and matches context rules against a glyph buffer. langsys_features resolves a script to its
 * feature list, and collect_feature_lookups turns requested tags into lookup offsets, which
 * read_lookup_header decodes. StartFilter tells from a lookup's coverages whether a glyph can
 * start it at all. match_context then selects positions through the three collect_*_positions
 * functions, which leave out glyphs the lookup flags or the default-ignorable rules pass over, and
 * compares them with the rule. Glyph and combining classes, as well as script results, are cached
 * in FontTables. Offsets taken from the font are bounds-checked with fits() before the data behind
 * them is read.
 */
#include <algorithm>

#include "shaping/shaping_internal.h"
#include "unicode_data/unicode_data.h"

namespace quirewell::shaping {

namespace {

// A tag that is not exactly four bytes long matches nothing, and the range check comes first
// because u8 is evaluated only when the earlier operands hold.
bool tag_is(sfnt::BeBytes t, std::size_t at, std::string_view tag) {
    return tag.size() == 4 && t.fits(at, 4) && t.u8(at) == std::uint8_t(tag[0]) && t.u8(at + 1) == std::uint8_t(tag[1]) &&
           t.u8(at + 2) == std::uint8_t(tag[2]) && t.u8(at + 3) == std::uint8_t(tag[3]);
}

// The GDEF glyph class (0 when GDEF gives none).
std::uint16_t gdef_class(const FontTables& t, std::uint16_t glyph) { return t.glyph_class(glyph); }

}  // namespace

// Direct-mapped cache: the low bits of the glyph id pick the slot and a collision simply
// overwrites it. Masking with kCacheSize - 1 reaches the whole cache only if the size is a power
// of two. The key is glyph + 1 in 32 bits, so key 0 belongs to no glyph and glyph 0xFFFF does not
// wrap to 0.
std::uint16_t FontTables::glyph_class(std::uint16_t glyph) const {
    ClassEntry& e = class_cache_[glyph & (kCacheSize - 1)];
    if (e.glyph != std::uint32_t(glyph) + 1) {
        std::uint16_t cls = 0;
        // Offset 4 of GDEF holds the glyph class definition's offset, with 0 meaning absent. The
        // resulting class 0 is cached too, so unclassified glyphs are not searched for again while
        // they hold their slot.
        if (has_gdef && gdef.size() >= 6 && gdef.u16(4) != 0) {
            cls = class_def_lookup(gdef, gdef.u16(4), glyph).value_or(0);
        }
        e = {std::uint32_t(glyph) + 1, cls};
    }
    return e.glyph_class;
}

// One 32-bit word holds both key and value: c + 1 in the upper 24 bits, the class in the low 8.
// U+0301 with class 230 is stored as 0x302E6. The largest code point, 0x10FFFF, still fits the key
// after adding 1.
std::uint8_t FontTables::combining_class(std::uint32_t c) const {
    // No code point below U+0300 has a nonzero combining class, so Latin text leaves the cache
    // alone.
    if (c < 0x0300) return 0;
    std::uint32_t& e = ccc_cache_[c & (kCacheSize - 1)];
    if ((e >> 8) != c + 1) e = (c + 1) << 8 | unicode_data::combining_class(c);
    return std::uint8_t(e & 0xFF);
}

// Has three outcomes that collect_feature_lookups tells apart: not readable (damaged table),
// readable without a language system (nothing applies), and readable with a feature list. Every
// offset read here is relative to the structure that contains it, not to the start of the table.
LangSysFeatures langsys_features(sfnt::BeBytes table, std::string_view script) {
    LangSysFeatures out;
    if (table.size() < 10) return out;
    const std::size_t script_list = table.u16(4);
    if (!table.fits(script_list, 2)) return out;
    const std::size_t script_count = table.u16(script_list);
    // Script records take 6 bytes, a 4-byte tag and a 2-byte offset. Checking the whole array once
    // lets find_script read any record without further checks.
    if (!table.fits(script_list + 2, 6 * script_count)) return out;
    auto find_script = [&](std::string_view tag) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < script_count; ++i) {
            const std::size_t rec = script_list + 2 + 6 * i;
            if (tag_is(table, rec, tag)) return script_list + table.u16(rec + 4);
        }
        return std::nullopt;
    };
    std::optional<std::size_t> script_table;
    // Devanagari has a newer and an older script tag. The newer one wins, and the older one is
    // still preferred to DFLT.
    if (script == "dev2") {
        script_table = find_script("dev2");
        if (!script_table) script_table = find_script("deva");
    } else {
        script_table = find_script(script);
    }
    if (!script_table) script_table = find_script("DFLT");
    // Set before the script is known to exist, because a missing script is a valid answer and not
    // damage.
    out.readable = true;
    // Neither the run's script nor DFLT: this table has nothing to say about the run.
    if (!script_table) return out;
    // Returning a fresh object drops the readable mark set above, so damage found from here on is
    // reported as such.
    if (!table.fits(*script_table, 4)) return LangSysFeatures{};
    // The run carries no language, so only the script's DefaultLangSys applies. A script without one has no
    // features for such text: the first language system record would be a guess (Liberation Serif lists only
    // Serbian and Macedonian under 'cyrl', whose 'locl' must not reach Russian text).
    const std::size_t default_lang_sys = table.u16(*script_table);
    if (default_lang_sys == 0) return out;
    const std::size_t lang_sys = *script_table + default_lang_sys;
    if (!table.fits(lang_sys, 6)) return LangSysFeatures{};
    // In the language system, offset 2 is the required feature's index, offset 4 the count, and
    // the indices follow from offset 6.
    const std::uint16_t required = table.u16(lang_sys + 2);
    const std::size_t index_count = table.u16(lang_sys + 4);
    if (!table.fits(lang_sys + 6, 2 * index_count)) return LangSysFeatures{};
    const std::size_t feature_list = table.u16(6), lookup_list = table.u16(8);
    if (!table.fits(feature_list, 2) || !table.fits(lookup_list, 2)) return LangSysFeatures{};
    const std::size_t feature_count = table.u16(feature_list), lookup_count = table.u16(lookup_list);
    // collect_feature_lookups reads both of these arrays without checking them again, so this test
    // has to stay ahead of has_lang_sys = true.
    if (!table.fits(feature_list + 2, 6 * feature_count) || !table.fits(lookup_list + 2, 2 * lookup_count)) {
        return LangSysFeatures{};
    }
    out.has_lang_sys = true;
    // One extra place for the required feature, which is not part of index_count.
    out.features.reserve(index_count + 1);
    // Stores the tag beside the index so that later searches by tag need not return to the feature
    // list. Records are 6 bytes after a 2-byte count, so feature 3 has its tag at feature_list +
    // 20.
    auto add = [&](std::uint16_t fi) {
        if (fi >= feature_count) {
            out.bad_index = true;  // fails every collection that walks the list, as the list is walked per tag
            return;
        }
        out.features.push_back({table.u32(feature_list + 2 + 6 * std::size_t(fi)), fi});
    };
    // 0xFFFF in this field means that no feature is required.
    if (required != 0xFFFF) add(required);
    for (std::size_t i = 0; i < index_count; ++i) add(table.u16(lang_sys + 6 + 2 * i));
    return out;
}

// Returns table offsets of lookups, without duplicates and in lookup-list order. nullopt means the
// table could not be read; an empty vector means that nothing applies. The table must be the one
// lang_sys was built from, since the feature indices and the skipped range checks depend on it.
std::optional<std::vector<std::uint32_t>> collect_feature_lookups(const LangSysFeatures& lang_sys, sfnt::BeBytes table,
                                                                  std::span<const std::string_view> features) {
    if (!lang_sys.readable) return std::nullopt;
    if (!lang_sys.has_lang_sys) return std::vector<std::uint32_t>{};
    // With no features requested the list is never walked, so a bad index does no harm and the
    // result is empty.
    if (lang_sys.bad_index && !features.empty()) return std::nullopt;
    const std::size_t feature_list = table.u16(6), lookup_list = table.u16(8);
    const std::size_t lookup_count = table.u16(lookup_list);
    std::vector<std::uint16_t> lookups;
    for (std::string_view tag : features) {
        if (tag.size() != 4) continue;
        // Packs the tag in big-endian order to compare it with the u32 read from the font: "liga"
        // becomes 0x6C696761.
        const std::uint32_t wanted = std::uint32_t(std::uint8_t(tag[0])) << 24 |
                                     std::uint32_t(std::uint8_t(tag[1])) << 16 |
                                     std::uint32_t(std::uint8_t(tag[2])) << 8 | std::uint8_t(tag[3]);
        for (const auto& [feature_tag, fi] : lang_sys.features) {
            if (feature_tag != wanted) continue;
            const std::size_t rec = feature_list + 2 + 6 * std::size_t(fi);
            const std::size_t feature = feature_list + table.u16(rec + 4);
            // A feature table starts with a 2-byte parameters offset, then the lookup count, then
            // the lookup indices from offset 4.
            if (!table.fits(feature, 4)) return std::nullopt;
            const std::size_t count = table.u16(feature + 2);
            if (!table.fits(feature + 4, 2 * count)) return std::nullopt;
            for (std::size_t k = 0; k < count; ++k) {
                const std::uint16_t li = table.u16(feature + 4 + 2 * k);
                // An index beyond the lookup list ends this feature's list; lookups gathered so
                // far are kept and the next feature still gets its turn.
                if (li >= lookup_count) break;
                // Features may share a lookup, which must run once per collection and not once per
                // feature.
                if (std::find(lookups.begin(), lookups.end(), li) == lookups.end()) lookups.push_back(li);
            }
        }
    }
    // OpenType applies lookups by their index, not in the order features were asked for: indices
    // met as 7, 2, 7 come out as 2, 7.
    std::sort(lookups.begin(), lookups.end());
    std::vector<std::uint32_t> out;
    out.reserve(lookups.size());
    // Two 16-bit values added together stay well within 32 bits.
    for (std::uint16_t li : lookups) out.push_back(std::uint32_t(lookup_list + table.u16(lookup_list + 2 + 2 * li)));
    return out;
}

// Parses the script's language system anew on each call; the overload taking FontTables remembers
// it.
std::optional<std::vector<std::uint32_t>> collect_feature_lookups(sfnt::BeBytes table, std::string_view script,
                                                                  std::span<const std::string_view> features) {
    return collect_feature_lookups(langsys_features(table, script), table, features);
}

std::optional<std::vector<std::uint32_t>> collect_feature_lookups(const FontTables& t, sfnt::BeBytes table,
                                                                  std::string_view script,
                                                                  std::span<const std::string_view> features) {
    // A call asks the same table for the same script's features a dozen times (one stage after another).
    for (const FontTables::LangSysMemo& m : t.lang_sys_memo_) {
        // A hit depends on address, size and script alone, so table bytes changed in place at the
        // same address would still get the old features.
        if (m.table == table.bytes.data() && m.table_size == table.size() && m.script == script) {
            return collect_feature_lookups(m.features, table, features);
        }
    }
    // Slots are replaced in turn, whichever was used last. Failed parses are remembered as well,
    // so a damaged table is not parsed again while its slot lasts.
    FontTables::LangSysMemo& slot = t.lang_sys_memo_[t.lang_sys_next_++ % t.lang_sys_memo_.size()];
    slot.table = table.bytes.data();
    slot.table_size = table.size();
    slot.script = script;
    slot.features = langsys_features(table, script);
    return collect_feature_lookups(slot.features, table, features);
}

// Keeps the order of the features, and the returned views point at the same characters as the
// input. Switching ligatures off removes just "liga" and "clig"; a tag such as "rlig" passes
// through, as scripts need it to be legible.
std::vector<std::string_view> filter_shaping_features(std::span<const std::string_view> features,
                                                      sfnt::RunFlags flags) {
    std::vector<std::string_view> out;
    for (std::string_view f : features) {
        if (f == "kern" && flags.kerning == sfnt::Kerning::Off) continue;
        if ((f == "liga" || f == "clig") && flags.ligatures == sfnt::Ligatures::Off) continue;
        out.push_back(f);
    }
    return out;
}

// Coverage and ClassDef arrays are sorted by glyph id in every conforming font, so both are searched by
// binary search; for sorted arrays this is exactly the first match a linear scan would find.
std::optional<std::uint16_t> coverage_index(sfnt::BeBytes t, std::size_t at, std::uint16_t glyph) {
    if (!t.fits(at, 4)) return std::nullopt;
    const std::uint16_t format = t.u16(at);
    const std::size_t count = t.u16(at + 2);
    // Format 1 is a plain list of glyph ids, where the position in the list is the coverage index.
    if (format == 1) {
        if (!t.fits(at + 4, 2 * count)) return std::nullopt;
        std::size_t lo = 0, hi = count;
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            const std::uint16_t g = t.u16(at + 4 + 2 * mid);
            if (g == glyph) return std::uint16_t(mid);
            if (g < glyph) lo = mid + 1; else hi = mid;
        }
        return std::nullopt;
    }
    // Format 2 holds 6-byte ranges: first glyph, last glyph, and the coverage index of the first
    // glyph.
    if (format == 2) {
        if (!t.fits(at + 4, 6 * count)) return std::nullopt;
        std::size_t lo = 0, hi = count;
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            const std::size_t r = at + 4 + 6 * mid;
            if (t.u16(r + 2) < glyph) {
                lo = mid + 1;
            } else if (t.u16(r) > glyph) {
                hi = mid;
            } else {
                // A range of glyphs 10 to 20 whose first index is 5 gives glyph 12 the index 5 +
                // (12 - 10) = 7.
                return std::uint16_t(t.u16(r + 4) + (glyph - t.u16(r)));
            }
        }
    }
    return std::nullopt;
}

// nullopt covers both a glyph that is not listed and data that cannot be read. The callers here
// turn it into class 0, the class OpenType gives to unlisted glyphs.
std::optional<std::uint16_t> class_def_lookup(sfnt::BeBytes t, std::size_t at, std::uint16_t glyph) {
    if (!t.fits(at, 2)) return std::nullopt;
    const std::uint16_t format = t.u16(at);
    if (format == 1) {
        if (!t.fits(at, 6)) return std::nullopt;
        const std::uint16_t start = t.u16(at + 2), count = t.u16(at + 4);
        // Format 1 is an array of classes for consecutive glyphs: start 40 and count 3 cover 40 to
        // 42. Testing glyph < start first keeps the difference from going negative.
        if (glyph < start || glyph - start >= count) return std::nullopt;
        const std::size_t v = at + 6 + 2 * std::size_t(glyph - start);
        // Only the entry needed is checked, so an array cut short still answers for the glyphs it
        // does hold.
        if (!t.fits(v, 2)) return std::nullopt;
        return t.u16(v);
    }
    if (format == 2) {
        if (!t.fits(at, 4)) return std::nullopt;
        const std::size_t count = t.u16(at + 2);
        if (!t.fits(at + 4, 6 * count)) return std::nullopt;
        std::size_t lo = 0, hi = count;
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            const std::size_t r = at + 4 + 6 * mid;
            // Ranges are first glyph, last glyph, class. Unlike in a coverage, the third value
            // applies unchanged to the whole range.
            if (t.u16(r + 2) < glyph) lo = mid + 1;
            else if (t.u16(r) > glyph) hi = mid;
            else return t.u16(r + 4);
        }
    }
    return std::nullopt;
}

// A class from GDEF decides on its own, 3 being a mark. The code point's combining class counts
// only where GDEF gives none.
bool is_mark_glyph(const FontTables& t, std::uint32_t codepoint, std::uint16_t glyph) {
    const std::uint16_t cls = gdef_class(t, glyph);
    if (cls != 0) return cls == 3;
    return t.combining_class(codepoint) != 0;
}

// Skipped glyphs are invisible to the lookup: matching continues past them as if they were not in
// the buffer. The tests run from the broad flags to the narrow mark filters, and the first that
// applies decides.
bool lookup_skips_glyph(const FontTables& t, std::uint16_t glyph, std::uint32_t codepoint, const LookupProps& p) {
    if (p.skip_default_ignorables && is_default_ignorable(codepoint)) return true;
    std::uint16_t cls = gdef_class(t, glyph);
    // Without a GDEF class, a code point with a nonzero combining class is treated as a mark and
    // anything else as a base glyph.
    if (cls == 0) cls = t.combining_class(codepoint) != 0 ? 3 : 1;
    // The flag bits 0x0002, 0x0004 and 0x0008 ignore base glyphs, ligatures and marks
    // respectively.
    if (cls == 1) return (p.lookup_flag & 0x0002) != 0;
    if (cls == 2) return (p.lookup_flag & 0x0004) != 0;
    // No flag bit addresses the remaining classes, such as 4 for ligature components, so those
    // glyphs stay visible.
    if (cls != 3) return false;
    if (p.lookup_flag & 0x0008) return true;
    const sfnt::BeBytes gdef = t.gdef;
    // A filtering set takes precedence over the attachment class below. Only marks the set lists
    // remain visible, and if the set cannot be read every mark that gets here is skipped.
    if (p.uses_mark_filtering_set) {
        // Mark glyph sets came with GDEF 1.2, whose header is 14 bytes with the sets' offset in
        // the last two.
        if (!t.has_gdef || gdef.size() < 14 || gdef.u16(0) != 1 || gdef.u16(2) < 2) return true;
        const std::size_t sets = gdef.u16(12);
        if (sets == 0 || !gdef.fits(sets, 4) || gdef.u16(sets) != 1) return true;
        if (p.mark_filtering_set >= gdef.u16(sets + 2)) return true;
        const std::size_t entry = sets + 4 + 4 * std::size_t(p.mark_filtering_set);
        if (!gdef.fits(entry, 4)) return true;
        // Added in 64 bits because the 32-bit offset from the font could wrap where size_t has 32
        // bits.
        const std::uint64_t coverage = std::uint64_t(sets) + gdef.u32(entry);
        if (coverage > gdef.size()) return true;
        return !coverage_index(gdef, std::size_t(coverage), glyph).has_value();
    }
    // The flag's high byte names the one mark attachment class to keep: a flag of 0x0200 skips
    // every mark whose class is not 2.
    const std::uint16_t type = p.lookup_flag >> 8;
    if (type != 0) {
        if (!t.has_gdef || gdef.size() < 12) return true;
        const std::size_t attach = gdef.u16(10);
        if (attach == 0) return true;
        return class_def_lookup(gdef, attach, glyph).value_or(0) != type;
    }
    return false;
}

namespace {

// Default ignorables a rule steps over. Input sequences step over all but ZWNJ (which keeps a ligature apart)
// and, in Devanagari, ZWJ (which asks for a half form and is matched by the font's rules); backtrack and
// lookahead step over all but Devanagari's ZWNJ. A soft hyphen inside "f<SHY>i" thus still makes the ligature.
bool steps_over_ignorable(const GlyphBuffer& buffer, std::uint32_t c, bool context) {
    // U+00AD is the lowest default-ignorable code point, so most Latin text leaves here without
    // the property lookup.
    if (c < 0x00AD || !is_default_ignorable(c)) return false;
    // The context argument is true for backtrack and lookahead, false for input; per_syllable
    // marks the Devanagari case.
    if (c == 0x200C) return context && !buffer.per_syllable;
    if (c == 0x200D) return context || !buffer.per_syllable;
    return true;
}

}  // namespace

// Fills out with n ascending buffer indices, the first being start itself, which is taken without
// any skip test. On false, out may hold a partial list and must not be used.
bool collect_input_positions(const GlyphBuffer& buffer, std::size_t start, std::size_t n, const FontTables& t,
                             const LookupProps& props, PositionList& out) {
    out.clear();
    if (n == 0 || start >= buffer.size()) return false;
    out.push_back(start);
    std::size_t i = start + 1;
    const bool constrained = buffer.per_syllable || buffer.input_mask != 0;
    while (out.size() < n) {
        if (i >= buffer.size()) return false;
        // The syllable and mask limits below apply only to glyphs that would be matched. One that
        // breaks them ends the attempt instead of being stepped over; otherwise a rule could join
        // glyphs across a syllable boundary.
        if (!lookup_skips_glyph(t, buffer[i].glyph_id, buffer[i].codepoint, props) &&
            !steps_over_ignorable(buffer, buffer[i].codepoint, false)) {
            if (constrained) {
                const ShapingGlyph& g = buffer[i];
                if (buffer.per_syllable && g.syllable != buffer[start].syllable) return false;
                if (buffer.input_mask != 0 && (g.indic_mask & buffer.input_mask) == 0) return false;
            }
            out.push_back(i);
        }
        ++i;
    }
    return true;
}

// Positions come out nearest first, the order in which fonts store backtrack sequences: from start
// 5 with nothing skipped, n = 2 gives 4, 3. Zero glyphs always succeed, and context may reach
// beyond the syllable.
bool collect_backtrack_positions(const GlyphBuffer& buffer, std::size_t start, std::size_t n, const FontTables& t,
                                 const LookupProps& props, PositionList& out) {
    out.clear();
    std::size_t i = start;
    while (out.size() < n) {
        if (i == 0) return false;
        --i;
        if (!lookup_skips_glyph(t, buffer[i].glyph_id, buffer[i].codepoint, props) &&
            !steps_over_ignorable(buffer, buffer[i].codepoint, true)) {
            out.push_back(i);
        }
    }
    return true;
}

// last is the final matched input position, not the start, so glyphs skipped inside the input
// cannot be taken for lookahead.
bool collect_lookahead_positions(const GlyphBuffer& buffer, std::size_t last, std::size_t n, const FontTables& t,
                                 const LookupProps& props, PositionList& out) {
    out.clear();
    std::size_t i = last + 1;
    while (out.size() < n) {
        if (i >= buffer.size()) return false;
        if (!lookup_skips_glyph(t, buffer[i].glyph_id, buffer[i].codepoint, props) &&
            !steps_over_ignorable(buffer, buffer[i].codepoint, true)) {
            out.push_back(i);
        }
        ++i;
    }
    return true;
}

// Gives the glyphs in [start, end) the smallest cluster value among them, so they map back to one
// piece of text. Clusters 0 1 2 2 3 merged over [1, 3) become 0 1 1 1 3: the fourth glyph shared
// cluster 2 and has to follow.
void merge_clusters(GlyphBuffer& b, std::size_t start, std::size_t end) {
    if (end <= start + 1 || end > b.size()) return;
    std::uint32_t cluster = b[start].cluster;
    for (std::size_t i = start + 1; i < end; ++i) cluster = std::min(cluster, b[i].cluster);
    // Widening is needed only where the edge glyph's value changes; if it already equals the
    // minimum, its neighbours in the same cluster are right as they are.
    if (cluster != b[end - 1].cluster) {
        while (end < b.size() && b[end - 1].cluster == b[end].cluster) ++end;
    }
    if (cluster != b[start].cluster) {
        while (start > 0 && b[start - 1].cluster == b[start].cluster) --start;
    }
    // Written last, since both widening loops compare the old cluster values.
    for (std::size_t i = start; i < end; ++i) b[i].cluster = cluster;
}

// Gathers the coverage that decides on the first glyph for each subtable. Whatever cannot be
// interpreted sets always_, so the filter then rejects nothing and the lookup itself gets to
// decide. loaded_ is set first, so a failed load is not repeated.
void StartFilter::load() {
    loaded_ = true;
    const auto header = read_lookup_header(table_, lookup_);
    // At most one coverage is stored per subtable, so this limit also bounds count_.
    if (!header || header->subtable_count > kMaxSubtables) {
        always_ = true;
        return;
    }
    const sfnt::BeBytes t = table_;
    // Extension subtables have type 9 in GPOS and 7 in GSUB; they wrap a subtable of another type
    // behind a 32-bit offset.
    const std::uint16_t extension = gpos_ ? 9 : 7;
    for (std::size_t k = 0; k < header->subtable_count; ++k) {
        std::size_t st = header->subtable(t, k);
        std::uint16_t type = header->type;
        // The hop limit ends chains of extensions that lead back to themselves.
        for (int hop = 0; type == extension; ++hop) {
            if (hop >= 8 || !t.fits(st, 8) || t.u16(st) != 1) return void(always_ = true);
            type = t.u16(st + 2);
            const std::uint64_t next = std::uint64_t(st) + t.u32(st + 4);
            if (next > t.size()) return void(always_ = true);
            st = std::size_t(next);
        }
        if (!t.fits(st, 4)) return void(always_ = true);
        const std::uint16_t format = t.u16(st);
        // The context and chained context types are 7 and 8 in GPOS, 5 and 6 in GSUB.
        const bool context = gpos_ ? (type == 7 || type == 8) : (type == 5 || type == 6);
        std::size_t coverage = 0;
        if (context && format == 3) {
            // Format 3 lists a coverage per input position; the first input's is the one that starts.
            const bool chained = gpos_ ? type == 8 : type == 6;
            // A chained subtable puts its backtrack count and offsets before the input. With two
            // backtrack coverages the input count is at st + 8 and the first input coverage offset
            // at st + 10.
            std::size_t at = st + 2;
            if (chained) {
                if (!t.fits(at, 2)) return void(always_ = true);
                at += 2 + 2 * std::size_t(t.u16(at));
            }
            if (!t.fits(at, 2) || t.u16(at) == 0) return void(always_ = true);
            // Without chaining, the lookup count sits between the input count and the coverage
            // offsets, hence 4 bytes instead of 2.
            at += chained ? 2 : 4;
            if (!t.fits(at, 2)) return void(always_ = true);
            coverage = st + t.u16(at);
        } else if (context && format != 1 && format != 2) {
            return void(always_ = true);
        } else {
            // In the other cases the coverage offset directly follows the format.
            coverage = st + t.u16(st + 2);
        }
        // The glyph range the coverage can hold: a quick answer for most glyphs of another script.
        if (!t.fits(coverage, 4)) continue;  // holds nothing
        const std::uint16_t cov_format = t.u16(coverage), n = t.u16(coverage + 2);
        Coverage c;
        c.offset = std::uint32_t(coverage);
        if (cov_format == 1 && n > 0 && t.fits(coverage + 4, 2 * std::size_t(n))) {
            // The entries are sorted, so the first and last give the bounds.
            c.first = t.u16(coverage + 4), c.last = t.u16(coverage + 4 + 2 * (std::size_t(n) - 1));
        } else if (cov_format == 2 && n > 0 && t.fits(coverage + 4, 6 * std::size_t(n))) {
            // For ranges, the upper bound is the end glyph of the last one, 2 bytes into its
            // record.
            c.first = t.u16(coverage + 4), c.last = t.u16(coverage + 4 + 6 * (std::size_t(n) - 1) + 2);
        } else {
            continue;  // empty or unreadable: coverage_index finds nothing in it either
        }
        if (c.first > c.last) c.first = 0, c.last = 0xFFFF;  // unsorted: no bounds to trust
        coverages_[count_++] = c;
    }
}

// Loads on first use. False means that no recorded coverage lists the glyph, so the lookup need
// not be tried on it; true promises only that it might apply.
bool StartFilter::covers(std::uint16_t glyph) {
    if (!loaded_) load();
    if (always_) return true;
    for (std::size_t k = 0; k < count_; ++k) {
        const Coverage& c = coverages_[k];
        // The cheap bounds test comes first and spares most glyphs the binary search.
        if (glyph < c.first || glyph > c.last) continue;
        if (coverage_index(table_, c.offset, glyph)) return true;
    }
    return false;
}

std::optional<LookupHeader> read_lookup_header(sfnt::BeBytes table, std::size_t offset) {
    if (!table.fits(offset, 6)) return std::nullopt;
    LookupHeader h;
    h.type = table.u16(offset);
    h.props.lookup_flag = table.u16(offset + 2);
    const std::size_t count = table.u16(offset + 4);
    if (!table.fits(offset + 6, 2 * count)) return std::nullopt;
    h.offset = offset;
    h.subtable_count = count;
    // With flag 0x0010 the filtering set's index follows the subtable offsets: with three
    // subtables it is at offset + 12.
    if (h.props.lookup_flag & 0x0010) {
        if (!table.fits(offset + 6 + 2 * count, 2)) return std::nullopt;
        h.props.uses_mark_filtering_set = true;
        h.props.mark_filtering_set = table.u16(offset + 6 + 2 * count);
    }
    return h;
}

// Gives the lookup's offset from the start of the table, the form read_lookup_header takes. An
// index outside the list yields nullopt.
std::optional<std::size_t> lookup_offset_by_index(sfnt::BeBytes table, std::size_t index) {
    if (table.size() < 10) return std::nullopt;
    const std::size_t list = table.u16(8);
    if (!table.fits(list, 2)) return std::nullopt;
    const std::size_t count = table.u16(list);
    if (index >= count || !table.fits(list + 2 + 2 * index, 2)) return std::nullopt;
    return list + table.u16(list + 2 + 2 * index);
}

namespace {

// Malformed is kept apart from No because a mismatch moves on to the next rule, while damaged data
// abandons the subtable.
enum class Match { Yes, No, Malformed };

// Compares `count` values at `values` (u16 each) with the glyphs, classes or coverages at the positions.
template <typename Test>
Match compare_sequence(sfnt::BeBytes t, std::size_t values, std::size_t count, const PositionList& positions,
                       std::size_t first, Test&& test) {
    // Only the font data is checked here. The caller must have collected at least first + count
    // positions, which a successful collect function ensures.
    if (!t.fits(values, 2 * count)) return Match::Malformed;
    for (std::size_t k = 0; k < count; ++k) {
        if (!test(t.u16(values + 2 * k), positions[first + k])) return Match::No;
    }
    return Match::Yes;
}

}  // namespace

// Tests one context subtable at index, which must lie inside the buffer. Only on Applied is match
// meaningful: a rule that fails late has already overwritten match.positions.
Apply match_context(sfnt::BeBytes t, std::size_t st, bool chained, const GlyphBuffer& buffer, std::size_t index,
                    const FontTables& tables, const LookupProps& props, ContextMatch& match) {
    if (!t.fits(st, 2)) return Apply::Malformed;
    const std::uint16_t format = t.u16(st);
    const std::uint16_t glyph = buffer[index].glyph_id;
    PositionList back, ahead;
    auto glyph_is = [&](std::uint16_t value, std::size_t pos) { return buffer[pos].glyph_id == value; };

    if (format == 1 || format == 2) {
        // Header sizes up to and including the rule set count: 6 bytes for format 1, 8 for format
        // 2, and 12 for chained format 2 with its three class definitions.
        if (!t.fits(st, chained && format == 2 ? 12 : (format == 2 ? 8 : 6))) return Apply::Malformed;
        const auto cov = coverage_index(t, st + t.u16(st + 2), glyph);
        if (!cov) return Apply::NotApplied;
        std::size_t input_classes = 0, back_classes = 0, ahead_classes = 0, sets_at = 0;
        // Format 1 picks the rule set by coverage index, format 2 by the glyph's input class. In
        // format 2 the coverage only decides whether the glyph may start a match.
        std::size_t set_index = *cov;
        if (format == 1) {
            sets_at = st + 4;
        } else if (!chained) {
            input_classes = st + t.u16(st + 4);
            set_index = class_def_lookup(t, input_classes, glyph).value_or(0);
            sets_at = st + 6;
        } else {
            back_classes = st + t.u16(st + 4);
            input_classes = st + t.u16(st + 6);
            ahead_classes = st + t.u16(st + 8);
            set_index = class_def_lookup(t, input_classes, glyph).value_or(0);
            sets_at = st + 10;
        }
        const std::size_t set_count = t.u16(sets_at);
        if (set_index >= set_count) return Apply::Malformed;
        if (!t.fits(sets_at + 2, 2 * set_count)) return Apply::Malformed;
        const std::size_t set_offset = t.u16(sets_at + 2 + 2 * set_index);
        // A zero offset is how a font says that this glyph or class has no rules.
        if (set_offset == 0) return Apply::NotApplied;
        const std::size_t set = st + set_offset;
        if (!t.fits(set, 2)) return Apply::Malformed;
        const std::size_t rule_count = t.u16(set);
        if (!t.fits(set + 2, 2 * rule_count)) return Apply::Malformed;
        // class_def is captured by value because the returned lambda outlives this parameter.
        // Unlisted glyphs count as class 0, so a rule can ask for class 0 explicitly.
        auto class_is = [&](std::size_t class_def) {
            return [&, class_def](std::uint16_t value, std::size_t pos) {
                return class_def_lookup(t, class_def, buffer[pos].glyph_id).value_or(0) == value;
            };
        };
        // Rules are tried in font order and the first full match wins, which lets a font put
        // longer or more specific rules ahead.
        for (std::size_t r = 0; r < rule_count; ++r) {
            std::size_t at = set + t.u16(set + 2 + 2 * r);
            std::size_t back_count = 0, back_values = 0;
            if (chained) {
                if (!t.fits(at, 2)) return Apply::Malformed;
                back_count = t.u16(at);
                back_values = at + 2;
                at = back_values + 2 * back_count;
            }
            // A plain rule has its glyph and lookup counts together at the front; a chained one
            // has its lookup count only after the lookahead.
            if (!t.fits(at, chained ? 2 : 4)) return Apply::Malformed;
            const std::size_t input_count = t.u16(at);
            std::size_t input_values = at + (chained ? 2 : 4);
            std::size_t ahead_count = 0, ahead_values = 0, lookup_count = 0, records = 0;
            if (input_count == 0) continue;  // matches no position
            if (chained) {
                // The first input glyph is implied by the rule set and not stored, so an input of
                // 3 has 2 values and takes 4 bytes.
                const std::size_t after = input_values + 2 * (input_count - 1);
                if (!t.fits(after, 2)) return Apply::Malformed;
                ahead_count = t.u16(after);
                ahead_values = after + 2;
                const std::size_t lc = ahead_values + 2 * ahead_count;
                if (!t.fits(lc, 2)) return Apply::Malformed;
                lookup_count = t.u16(lc);
                records = lc + 2;
            } else {
                lookup_count = t.u16(at + 2);
                records = input_values + 2 * (input_count - 1);
            }
            if (!collect_input_positions(buffer, index, input_count, tables, props, match.positions)) continue;
            // Comparison starts at position 1 for the same reason: values[0] belongs to the second
            // input glyph.
            Match m = format == 1 ? compare_sequence(t, input_values, input_count - 1, match.positions, 1, glyph_is)
                                  : compare_sequence(t, input_values, input_count - 1, match.positions, 1,
                                                     class_is(input_classes));
            if (m == Match::Malformed) return Apply::Malformed;
            if (m == Match::No) continue;
            if (chained) {
                if (!collect_backtrack_positions(buffer, index, back_count, tables, props, back)) continue;
                m = format == 1 ? compare_sequence(t, back_values, back_count, back, 0, glyph_is)
                                : compare_sequence(t, back_values, back_count, back, 0, class_is(back_classes));
                if (m == Match::Malformed) return Apply::Malformed;
                if (m == Match::No) continue;
                // Runs after the input has matched, as the lookahead begins behind the last
                // matched input glyph.
                if (!collect_lookahead_positions(buffer, match.positions.back(), ahead_count, tables, props, ahead)) {
                    continue;
                }
                m = format == 1 ? compare_sequence(t, ahead_values, ahead_count, ahead, 0, glyph_is)
                                : compare_sequence(t, ahead_values, ahead_count, ahead, 0, class_is(ahead_classes));
                if (m == Match::Malformed) return Apply::Malformed;
                if (m == Match::No) continue;
            }
            // Passes on just the offset and count of the lookup records. Their bytes are not
            // range-checked here, so the reader of the records has to do it.
            match.records = records;
            match.record_count = lookup_count;
            return Apply::Applied;
        }
        return Apply::NotApplied;
    }
    // Format 3 holds a single rule, with one coverage offset per position, each relative to the
    // subtable.
    if (format == 3) {
        auto coverage_is = [&](std::uint16_t value, std::size_t pos) {
            return coverage_index(t, st + value, buffer[pos].glyph_id).has_value();
        };
        std::size_t at = st + 2, back_count = 0, back_values = 0, input_count = 0, input_values = 0,
                    ahead_count = 0, ahead_values = 0, lookup_count = 0;
        if (chained) {
            if (!t.fits(at, 2)) return Apply::Malformed;
            back_count = t.u16(at);
            back_values = at + 2;
            at = back_values + 2 * back_count;
            if (!t.fits(at, 2)) return Apply::Malformed;
            input_count = t.u16(at);
            input_values = at + 2;
            at = input_values + 2 * input_count;
            if (!t.fits(at, 2)) return Apply::Malformed;
            ahead_count = t.u16(at);
            ahead_values = at + 2;
            at = ahead_values + 2 * ahead_count;
            if (!t.fits(at, 2)) return Apply::Malformed;
            lookup_count = t.u16(at);
            at += 2;
        } else {
            if (!t.fits(at, 4)) return Apply::Malformed;
            input_count = t.u16(at);
            lookup_count = t.u16(at + 2);
            input_values = at + 4;
            at = input_values + 2 * input_count;
        }
        if (input_count == 0 || !t.fits(input_values, 2)) return Apply::NotApplied;
        // Rejects most starting glyphs before any positions are collected.
        if (!coverage_index(t, st + t.u16(input_values), glyph)) return Apply::NotApplied;
        if (!collect_input_positions(buffer, index, input_count, tables, props, match.positions)) {
            return Apply::NotApplied;
        }
        // Unlike formats 1 and 2, the array includes the first glyph's coverage, so the full count
        // is compared from position 0.
        Match m = compare_sequence(t, input_values, input_count, match.positions, 0, coverage_is);
        if (m != Match::Yes) return m == Match::Malformed ? Apply::Malformed : Apply::NotApplied;
        if (chained) {
            if (!collect_backtrack_positions(buffer, index, back_count, tables, props, back)) return Apply::NotApplied;
            m = compare_sequence(t, back_values, back_count, back, 0, coverage_is);
            if (m != Match::Yes) return m == Match::Malformed ? Apply::Malformed : Apply::NotApplied;
            if (!collect_lookahead_positions(buffer, match.positions.back(), ahead_count, tables, props, ahead)) {
                return Apply::NotApplied;
            }
            m = compare_sequence(t, ahead_values, ahead_count, ahead, 0, coverage_is);
            if (m != Match::Yes) return m == Match::Malformed ? Apply::Malformed : Apply::NotApplied;
        }
        // In both layouts at has moved past the last field before the records: the lookup count
        // when chained, the input coverages otherwise.
        match.records = at;
        match.record_count = lookup_count;
        return Apply::Applied;
    }
    // An unknown format is treated as a subtable that does not match, not as damage.
    return Apply::NotApplied;
}

}  // namespace quirewell::shaping
