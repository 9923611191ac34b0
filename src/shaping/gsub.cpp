/*
 * Rewrites the glyph buffer by a font's GSUB lookups: replacing, splitting, joining and deleting
 * glyphs. apply_gsub_stage and apply_fraction_features choose lookups by feature and run them one
 * after another over the buffer, the second only on glyphs marked as part of a fraction. Both
 * reach apply_gsub_lookup, which handles a single position, and context subtables call it again
 * for their nested lookups. Because a lookup can change the buffer's length, loops and stored
 * positions have to follow the current size. A malformed table ends the run with false, and the
 * changes made up to then stay in the buffer.
 */
#include <algorithm>

#include "shaping/shaping_internal.h"

namespace quirewell::shaping {

namespace {

// Extension lookups may point at further extensions; a bound keeps a self-referencing one from looping.
constexpr int kMaxExtensionHops = 8;

// Unwraps an Extension subtable of `extension_type`: the real type and the absolute offset, or nothing (not
// applied). Malformed sets `malformed`.
std::optional<std::pair<std::uint16_t, std::size_t>> unwrap_extension(sfnt::BeBytes t, std::uint16_t type,
                                                                      std::uint16_t extension_type, std::size_t st,
                                                                      bool& malformed) {
    // A type that is not an extension passes straight through. Eight extensions in a row are
    // followed, and a ninth makes the subtable count as not applying.
    for (int hop = 0; type == extension_type; ++hop) {
        if (hop >= kMaxExtensionHops) return std::nullopt;
        if (!t.fits(st, 8)) {
            malformed = true;
            return std::nullopt;
        }
        if (t.u16(st) != 1) return std::nullopt;
        type = t.u16(st + 2);
        // The offset is 32 bits wide and counts from this extension subtable; adding in 64 bits
        // keeps it from wrapping before the size check.
        const std::uint64_t next = std::uint64_t(st) + t.u32(st + 4);
        if (next > t.size()) {
            malformed = true;
            return std::nullopt;
        }
        st = std::size_t(next);
    }
    return std::pair{type, st};
}

// Takes the positions by value because it has to move them as nested lookups lengthen or shorten
// the buffer. The records run in table order, and each sees the glyphs left by those before it.
Apply apply_gsub_lookup_records(const FontTables& t, std::size_t records, std::size_t count,
                                PositionList positions, GlyphBuffer& buffer, std::uint32_t depth) {
    const sfnt::BeBytes g = t.gsub;
    if (!g.fits(records, 4 * count)) return Apply::Malformed;
    bool applied = false;
    for (std::size_t r = 0; r < count; ++r) {
        const std::size_t seq = g.u16(records + 4 * r), lookup_index = g.u16(records + 4 * r + 2);
        if (seq >= positions.size()) return Apply::Malformed;
        const std::size_t pos = positions[seq];
        // An earlier record may have shortened the buffer past this position, so there is nothing
        // to act on; that is not an error in the font.
        if (pos >= buffer.size()) continue;
        const auto lookup = lookup_offset_by_index(g, lookup_index);
        if (!lookup) return Apply::Malformed;
        const std::size_t before = buffer.size();
        const Apply result = apply_gsub_lookup(t, *lookup, buffer, pos, depth + 1);
        if (result == Apply::Malformed) return Apply::Malformed;
        if (result != Apply::Applied) continue;
        applied = true;
        const std::size_t after = buffer.size();
        if (after == before) continue;
        // Only positions after pos move. With positions 4, 5, 7 and pos 4, two added glyphs give
        // 4, 7, 9. Two removed glyphs give 4, 4, 5: position 5 was swallowed, so it is held at pos
        // rather than falling before it.
        for (std::size_t& p : positions) {
            if (p <= pos) continue;
            if (after > before) {
                p += after - before;
            } else {
                const std::size_t k = before - after;
                p = std::max(p >= k ? p - k : 0, pos);
            }
        }
    }
    return applied ? Apply::Applied : Apply::NotApplied;
}

// Takes the first ligature in the set whose components match, so the font's order decides between
// a longer and a shorter one. The caller has already checked that the count at st + 4 can be read.
Apply apply_ligature(const FontTables& t, std::size_t st, GlyphBuffer& buffer, std::size_t index,
                     const LookupProps& props, std::uint16_t cov) {
    const sfnt::BeBytes g = t.gsub;
    const std::size_t set_count = g.u16(st + 4);
    if (cov >= set_count || !g.fits(st + 6, 2 * set_count)) return Apply::Malformed;
    const std::size_t set = st + g.u16(st + 6 + 2 * cov);
    if (!g.fits(set, 2)) return Apply::Malformed;
    const std::size_t count = g.u16(set);
    if (!g.fits(set + 2, 2 * count)) return Apply::Malformed;
    PositionList positions;
    for (std::size_t l = 0; l < count; ++l) {
        // Ligature offsets count from the set, while set offsets count from the subtable.
        const std::size_t lig = set + g.u16(set + 2 + 2 * l);
        if (!g.fits(lig, 4)) return Apply::Malformed;
        const std::uint16_t lig_glyph = g.u16(lig);
        const std::size_t components = g.u16(lig + 2);
        // The count includes the first glyph, which the coverage table already matched, so only
        // components - 1 ids are stored. Passing over counts below 2 also keeps that subtraction
        // from wrapping at 0.
        if (components < 2) continue;
        if (!g.fits(lig + 4, 2 * (components - 1))) return Apply::Malformed;
        if (!collect_input_positions(buffer, index, components, t, props, positions)) continue;
        bool same = true;
        for (std::size_t k = 1; k < components && same; ++k) {
            same = buffer[positions[k]].glyph_id == g.u16(lig + 4 + 2 * (k - 1));
        }
        if (!same) continue;
        const std::size_t first = index, last = positions.back();
        // Merges through the last component, skipped marks in between included, and comes before
        // the cluster is read because the ligature id is built from the merged value.
        merge_clusters(buffer, first, last + 1);
        const std::uint32_t cluster = buffer[first].cluster;
        std::uint32_t lig_id = buffer[first].ligature_id;
        // An id of 0 means no ligature, so the cluster plus one is used: cluster 6 gives id 7. The
        // highest cluster would wrap to 0 and keeps 0xFFFFFFFF instead. An id the first glyph
        // already has is kept, so marks tied to it earlier still match.
        if (lig_id == 0) lig_id = cluster + 1 == 0 ? 0xFFFFFFFFu : cluster + 1;
        std::uint32_t running = 0;
        for (std::size_t k = 0; k < positions.size(); ++k) {
            // Counts original components, since a part may itself be a ligature. Joining a
            // two-part ligature with a plain glyph gives 2 and then 3: marks between them get
            // component 2, and the result has a component_count of 3. A count of 0 is taken as 1,
            // and the cap fits the 16-bit fields.
            running = std::min<std::uint32_t>(running + std::max<std::uint16_t>(buffer[positions[k]].component_count, 1),
                                              65535);
            const std::size_t next = k + 1 < positions.size() ? positions[k + 1] : positions[k] + 1;
            // Marks after the last component keep their values; only those between components need
            // to remember where they stood. Mark-to-ligature positioning in gpos.cpp reads these
            // fields.
            if (k + 1 == positions.size()) break;
            for (std::size_t i = positions[k] + 1; i < next; ++i) {
                if (is_mark_glyph(t, buffer[i].codepoint, buffer[i].glyph_id)) {
                    buffer[i].ligature_id = lig_id;
                    buffer[i].ligature_component = std::uint16_t(running);
                }
            }
        }
        ShapingGlyph& head = buffer[first];
        head.glyph_id = lig_glyph;
        head.ligature_id = lig_id;
        head.ligature_component = 0;
        head.component_count = std::uint16_t(running);
        // Erases from the back so that the remaining positions stay valid: for 4, 6, 7 it removes
        // 7 and then 6. Position 0 of the list is kept, as it now holds the ligature.
        for (std::size_t k = positions.size(); k-- > 1;) buffer.erase_at(positions[k]);
        return Apply::Applied;
    }
    return Apply::NotApplied;
}

Apply apply_subtable(const FontTables& t, std::uint16_t type, std::size_t st, GlyphBuffer& buffer, std::size_t index,
                     const LookupProps& props, std::uint32_t depth) {
    const sfnt::BeBytes g = t.gsub;
    if (type == 5 || type == 6) {
        ContextMatch match;
        const Apply m = match_context(g, st, type == 6, buffer, index, t, props, match);
        if (m != Apply::Applied) return m;
        return apply_gsub_lookup_records(t, match.records, match.record_count, match.positions, buffer, depth);
    }
    // Type 7 has been unwrapped by the caller before this point, and types 5 and 6 returned above.
    if (type < 1 || type > 8 || type == 7) return Apply::NotApplied;
    if (!g.fits(st, 4)) return Apply::Malformed;
    const std::uint16_t format = g.u16(st);
    const std::uint16_t glyph = buffer[index].glyph_id;
    const auto cov = coverage_index(g, st + g.u16(st + 2), glyph);
    if (!cov) return Apply::NotApplied;
    switch (type) {
        case 1:
            if (format == 1) {
                if (!g.fits(st + 4, 2)) return Apply::Malformed;
                // The delta is added modulo 65536, which is how a font expresses a negative one:
                // glyph 10 plus 65530 gives glyph 4.
                buffer[index].glyph_id = std::uint16_t(glyph + g.u16(st + 4));
                return Apply::Applied;
            }
            if (format == 2) {
                if (!g.fits(st + 4, 2)) return Apply::Malformed;
                const std::size_t count = g.u16(st + 4);
                if (*cov >= count || !g.fits(st + 6 + 2 * std::size_t(*cov), 2)) return Apply::Malformed;
                buffer[index].glyph_id = g.u16(st + 6 + 2 * std::size_t(*cov));
                return Apply::Applied;
            }
            return Apply::NotApplied;
        // Both types lead from the coverage index to a counted list of glyph ids. Type 2 puts in
        // the whole list, while type 3 offers alternates, of which the first is taken.
        case 2:
        case 3: {
            if (format != 1) return Apply::NotApplied;
            if (!g.fits(st + 4, 2)) return Apply::Malformed;
            const std::size_t count = g.u16(st + 4);
            if (*cov >= count || !g.fits(st + 6 + 2 * std::size_t(*cov), 2)) return Apply::Malformed;
            const std::size_t seq = st + g.u16(st + 6 + 2 * std::size_t(*cov));
            if (!g.fits(seq, 2)) return Apply::Malformed;
            const std::size_t n = g.u16(seq);
            if (!g.fits(seq + 2, 2 * n)) return Apply::Malformed;
            if (type == 3) {
                if (n == 0) return Apply::NotApplied;
                buffer[index].glyph_id = g.u16(seq + 2);
                return Apply::Applied;
            }
            // An empty sequence deletes the glyph, which shortens the buffer and makes callers
            // adjust their positions.
            if (n == 0) {
                buffer.erase_at(index);
                return Apply::Applied;
            }
            // Copied before the buffer changes, so the new glyphs inherit the cluster, the
            // fraction mask and the other fields and differ only in id. A sequence of three at
            // index 5 rewrites glyph 5 and inserts two at 6.
            const ShapingGlyph model = buffer[index];
            buffer[index].glyph_id = g.u16(seq + 2);
            std::vector<ShapingGlyph> extra(n - 1, model);
            for (std::size_t k = 1; k < n; ++k) extra[k - 1].glyph_id = g.u16(seq + 2 + 2 * k);
            buffer.insert_at(index + 1, extra);
            return Apply::Applied;
        }
        case 4:
            if (format != 1) return Apply::NotApplied;
            if (!g.fits(st + 4, 2)) return Apply::Malformed;
            return apply_ligature(t, st, buffer, index, props, *cov);
        case 8: {
            if (format != 1) return Apply::NotApplied;
            // Each array's place depends on the length of the one before, so the counts are read
            // in turn. With one backtrack and two lookahead coverages, the arrays start at st + 6
            // and st + 10, and the substitutes at st + 16.
            std::size_t at = st + 4;
            if (!g.fits(at, 2)) return Apply::Malformed;
            const std::size_t back_count = g.u16(at), back = at + 2;
            at = back + 2 * back_count;
            if (!g.fits(at, 2)) return Apply::Malformed;
            const std::size_t ahead_count = g.u16(at), ahead = at + 2;
            at = ahead + 2 * ahead_count;
            if (!g.fits(at, 2)) return Apply::Malformed;
            const std::size_t subst_count = g.u16(at);
            if (!g.fits(back, 2 * back_count) || !g.fits(ahead, 2 * ahead_count) || !g.fits(at + 2, 2 * subst_count)) {
                return Apply::Malformed;
            }
            PositionList positions;
            if (!collect_backtrack_positions(buffer, index, back_count, t, props, positions)) return Apply::NotApplied;
            // The k-th coverage is tested against the k-th collected position, so the helper must
            // deliver positions in the order the table uses.
            for (std::size_t k = 0; k < back_count; ++k) {
                if (!coverage_index(g, st + g.u16(back + 2 * k), buffer[positions[k]].glyph_id)) return Apply::NotApplied;
            }
            if (!collect_lookahead_positions(buffer, index, ahead_count, t, props, positions)) return Apply::NotApplied;
            for (std::size_t k = 0; k < ahead_count; ++k) {
                if (!coverage_index(g, st + g.u16(ahead + 2 * k), buffer[positions[k]].glyph_id)) return Apply::NotApplied;
            }
            if (*cov >= subst_count) return Apply::Malformed;
            // Replaces one glyph for one, so the length stays the same and the indexes of a
            // backward run remain valid.
            buffer[index].glyph_id = g.u16(at + 2 + 2 * std::size_t(*cov));
            return Apply::Applied;
        }
        default:
            return Apply::NotApplied;
    }
}

}  // namespace

// Tries the subtables in order at one position and stops at the first that applies or is
// malformed. Too great a depth or an index past the end gives NotApplied, not an error.
Apply apply_gsub_lookup(const FontTables& t, std::size_t lookup, GlyphBuffer& buffer, std::size_t index,
                        std::uint32_t depth) {
    if (depth > kMaxLookupDepth || index >= buffer.size()) return Apply::NotApplied;
    const auto header = read_lookup_header(t.gsub, lookup);
    if (!header) return Apply::Malformed;
    if (lookup_skips_glyph(t, buffer[index].glyph_id, buffer[index].codepoint, header->props)) {
        return Apply::NotApplied;
    }
    for (std::size_t k = 0; k < header->subtable_count; ++k) {
        const std::size_t st = header->subtable(t.gsub, k);
        bool malformed = false;
        // Each subtable is unwrapped on its own; one that cannot be followed is passed over, while
        // a broken offset ends the lookup.
        const auto real = unwrap_extension(t.gsub, header->type, 7, st, malformed);
        if (malformed) return Apply::Malformed;
        if (!real) continue;
        const Apply result = apply_subtable(t, real->first, real->second, buffer, index, header->props, depth);
        if (result != Apply::NotApplied) return result;
    }
    return Apply::NotApplied;
}

namespace {

// Runs one lookup, given by its byte offset in the table, from end to end of the buffer.
bool run_lookup_over_buffer(const FontTables& t, std::size_t lookup, GlyphBuffer& buffer) {
    if (lookup >= t.gsub.size()) return false;
    const auto header = read_lookup_header(t.gsub, lookup);
    if (!header) return false;
    // Reverse chaining lookups must run from the end, so that each glyph's lookahead has already
    // been substituted. For an extension lookup, the type named by its first subtable decides the
    // direction.
    bool reverse = header->type == 8;
    if (header->type == 7 && header->subtable_count > 0 && t.gsub.fits(header->subtable(t.gsub, 0), 4)) {
        reverse = t.gsub.u16(header->subtable(t.gsub, 0) + 2) == 8;
    }
    StartFilter filter(t.gsub, lookup, false);
    if (reverse) {
        for (std::size_t i = buffer.size(); i-- > 0;) {
            // The size is checked again because a lookup applied earlier in this loop may have
            // shortened the buffer.
            if (i >= buffer.size() || !filter.may_start(buffer[i].glyph_id)) continue;
            if (apply_gsub_lookup(t, lookup, buffer, i, 0) == Apply::Malformed) return false;
        }
        return true;
    }
    // The size is read at every step, since substitutions can lengthen or shorten the buffer
    // during the run.
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        if (!filter.may_start(buffer[i].glyph_id)) continue;
        if (apply_gsub_lookup(t, lookup, buffer, i, 0) == Apply::Malformed) return false;
    }
    return true;
}

}  // namespace

bool apply_gsub_stage(const FontTables& t, std::string_view script, std::span<const std::string_view> features,
                      GlyphBuffer& buffer) {
    const auto lookups = collect_feature_lookups(t, t.gsub, script, features);
    if (!lookups) return false;
    // Each lookup finishes the whole buffer before the next starts, so later lookups see the
    // glyphs that earlier ones produced.
    for (std::uint32_t lookup : *lookups) {
        if (!run_lookup_over_buffer(t, lookup, buffer)) return false;
    }
    return true;
}

bool apply_fraction_features(const FontTables& t, std::string_view script, GlyphBuffer& buffer) {
    bool any = false;
    for (const ShapingGlyph& g : buffer) any = any || g.fraction_mask != 0;
    if (!any) return true;  // nothing is marked: no lookup could apply
    std::vector<std::pair<std::uint32_t, std::uint8_t>> list;
    // Pairs each feature with its bit in fraction_mask, so a feature's lookups reach only glyphs
    // carrying that bit.
    const std::pair<std::string_view, std::uint8_t> features[] = {{"frac", 4}, {"numr", 1}, {"dnom", 2}};
    for (const auto& [tag, mask] : features) {
        const std::string_view one[] = {tag};
        const auto lookups = collect_feature_lookups(t, t.gsub, script, one);
        if (!lookups) return false;
        for (std::uint32_t l : *lookups) {
            // A lookup shared by several features is kept once with their bits combined: one used
            // by both numr and dnom gets mask 3. It then runs a single time, on glyphs with either
            // bit.
            auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.first == l; });
            if (it == list.end()) list.emplace_back(l, mask);
            else it->second |= mask;
        }
    }
    // Offsets grow with the LookupList order of well-formed fonts only by accident; sort by list position.
    std::vector<std::pair<std::size_t, std::size_t>> order;  // (list index, entry)
    if (!list.empty()) {
        if (t.gsub.size() < 10) return false;
        // The GSUB header holds the LookupList offset at byte 8, hence the minimum size of 10
        // bytes.
        const std::size_t ll = t.gsub.u16(8);
        if (!t.gsub.fits(ll, 2)) return false;
        const std::size_t count = t.gsub.u16(ll);
        if (!t.gsub.fits(ll + 2, 2 * count)) return false;
        // Walking the LookupList from the front makes order ascend by list index without a
        // separate sort. If the list names one offset twice, none_of keeps the first place so that
        // the lookup does not run again.
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t offset = ll + t.gsub.u16(ll + 2 + 2 * i);
            for (std::size_t e = 0; e < list.size(); ++e) {
                if (list[e].first == offset &&
                    std::none_of(order.begin(), order.end(), [&](const auto& o) { return o.second == e; })) {
                    order.emplace_back(i, e);
                }
            }
        }
    }
    for (const auto& [_, e] : order) {
        const auto [lookup, mask] = list[e];
        StartFilter filter(t.gsub, lookup, false);
        for (std::size_t i = 0; i < buffer.size(); ++i) {
            // The mask is tested on the glyph now at i. Glyphs split from a marked one carry its
            // mask, and a ligature keeps that of its first component.
            if ((buffer[i].fraction_mask & mask) == 0 || !filter.may_start(buffer[i].glyph_id)) continue;
            if (apply_gsub_lookup(t, lookup, buffer, i, 0) == Apply::Malformed) return false;
        }
    }
    return true;
}

}  // namespace quirewell::shaping
