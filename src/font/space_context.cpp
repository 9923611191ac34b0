/*
 * Walks the raw OpenType GSUB and GPOS tables of a face to decide whether the space glyph can take
 * part in shaping. face_splits_at_spaces finds the space's glyph id, rules out faces by GDEF class
 * and legacy kerning, then runs one SpaceScan per layout table present. A scan goes from scripts
 * through language systems and features to a set of lookup indices, and from there down to
 * coverages, class definitions and rules. The first refusal ends it.
 */
#include "font/space_context.h"

#include <optional>
#include <set>
#include <string_view>

namespace quirewell::font {

namespace {

using sfnt::BeBytes;

constexpr std::uint16_t kIgnoreBaseGlyphs = 0x0002;

// Every read checks `fits` first; a structure that does not fit makes the whole answer "no" through `bad`.
class SpaceScan {
public:
    SpaceScan(BeBytes table, std::uint16_t space, bool gpos) : t_(table), space_(space), gpos_(gpos) {}

    // False when a reachable lookup touches the space or a structure cannot be read.
    bool clean() {
        // The ten bytes are the version numbers and the script, feature and lookup list offsets.
        // reachable_lookups reads its offsets without a check of its own, so this test must stay
        // ahead of it.
        if (!t_.fits(0, 10)) return false;
        // From minor version 1 the header has a 32-bit offset at byte 10. Nonzero means feature
        // variations, which can swap in other lookups than those collected below.
        if (t_.u16(2) >= 1 && t_.fits(10, 4) && t_.u32(10) != 0) return false;  // feature variations
        std::set<std::uint16_t> lookups;
        if (!reachable_lookups(lookups)) return false;
        const std::size_t list = t_.u16(8);
        if (!t_.fits(list, 2)) return false;
        const std::size_t count = t_.u16(list);
        for (std::uint16_t index : lookups) {
            if (index >= count || !t_.fits(list + 2 + 2 * std::size_t(index), 2)) return false;
            if (!lookup_clean(list + t_.u16(list + 2 + 2 * std::size_t(index)))) return false;
        }
        return true;
    }

private:
    // The lookups of every feature of every language system of the 'latn' and 'DFLT' scripts: the shaper picks
    // its features from one of the two for a Latin run.
    bool reachable_lookups(std::set<std::uint16_t>& out) const {
        const std::size_t scripts = t_.u16(4), features = t_.u16(6);
        if (!t_.fits(scripts, 2) || !t_.fits(features, 2)) return false;
        const std::size_t script_count = t_.u16(scripts);
        if (!t_.fits(scripts + 2, 6 * script_count)) return false;
        std::set<std::uint16_t> feature_indices;
        for (std::size_t i = 0; i < script_count; ++i) {
            const std::size_t rec = scripts + 2 + 6 * i;
            const std::string_view tag(reinterpret_cast<const char*>(t_.bytes.data() + rec), 4);
            if (tag != "latn" && tag != "DFLT") continue;
            const std::size_t script = scripts + t_.u16(rec + 4);
            if (!t_.fits(script, 4)) return false;
            const std::size_t lang_count = t_.u16(script + 2);
            if (!t_.fits(script + 4, 6 * lang_count)) return false;
            // A zero offset marks the default language system as absent. Following it would take
            // the script table itself for a language system.
            if (t_.u16(script) != 0 && !lang_sys(script + t_.u16(script), feature_indices)) return false;
            for (std::size_t k = 0; k < lang_count; ++k) {
                if (!lang_sys(script + t_.u16(script + 4 + 6 * k + 4), feature_indices)) return false;
            }
        }
        const std::size_t feature_count = t_.u16(features);
        // Features are expanded after the scripts are read, so one named by several language
        // systems is expanded once. An index past the feature list refuses the face.
        for (std::uint16_t f : feature_indices) {
            if (f >= feature_count || !t_.fits(features + 2 + 6 * std::size_t(f), 6)) return false;
            const std::size_t feature = features + t_.u16(features + 2 + 6 * std::size_t(f) + 4);
            if (!t_.fits(feature, 4)) return false;
            const std::size_t n = t_.u16(feature + 2);
            if (!t_.fits(feature + 4, 2 * n)) return false;
            for (std::size_t k = 0; k < n; ++k) out.insert(t_.u16(feature + 4 + 2 * k));
        }
        return true;
    }

    // Adds the feature indices of one language system. The required feature sits apart from the
    // list, at byte 2, with 0xFFFF for none; leaving it out would miss lookups the shaper applies.
    bool lang_sys(std::size_t at, std::set<std::uint16_t>& features) const {
        if (!t_.fits(at, 6)) return false;
        if (t_.u16(at + 2) != 0xFFFF) features.insert(t_.u16(at + 2));
        const std::size_t n = t_.u16(at + 4);
        if (!t_.fits(at + 6, 2 * n)) return false;
        for (std::size_t k = 0; k < n; ++k) features.insert(t_.u16(at + 6 + 2 * k));
        return true;
    }

    bool lookup_clean(std::size_t at) const {
        if (!t_.fits(at, 6)) return false;
        const std::uint16_t type = t_.u16(at), flag = t_.u16(at + 2);
        const std::size_t n = t_.u16(at + 4);
        if (!t_.fits(at + 6, 2 * n)) return false;
        for (std::size_t k = 0; k < n; ++k) {
            std::size_t sub = at + t_.u16(at + 6 + 2 * k);
            std::uint16_t real_type = type;
            // Extension lookups (9 in GPOS, 7 in GSUB) wrap another type so that its subtable can
            // lie beyond 16-bit reach. The real type is at byte 2, and the 32-bit offset at byte 4
            // counts from the wrapper. An extension inside an extension is refused.
            if (type == (gpos_ ? 9 : 7)) {
                if (!t_.fits(sub, 8)) return false;
                real_type = t_.u16(sub + 2);
                sub += t_.u32(sub + 4);
                if (real_type == type) return false;
            }
            // A lookup that skips base glyphs would match across a space; only single-glyph lookups are immune.
            const bool single = gpos_ ? real_type == 1 : real_type <= 3;
            if ((flag & kIgnoreBaseGlyphs) != 0 && !single) return false;
            if (!subtable_clean(sub, real_type)) return false;
        }
        return true;
    }

    bool subtable_clean(std::size_t at, std::uint16_t type) const {
        if (!t_.fits(at, 4)) return false;
        const std::uint16_t format = t_.u16(at);
        if (gpos_) {
            switch (type) {
                case 1: case 3: return coverage_clean(at, 2);
                case 2: return pair_clean(at, format);
                case 4: case 5: case 6: return t_.fits(at, 6) && coverage_clean(at, 2) && coverage_clean(at, 4);
                case 7: return context_clean(at, format);
                case 8: return chain_clean(at, format);
                default: return false;
            }
        }
        switch (type) {
            case 1: case 2: case 3: return coverage_clean(at, 2);
            case 4: return ligature_clean(at);
            case 5: return context_clean(at, format);
            case 6: return chain_clean(at, format);
            case 8: return reverse_clean(at);
            default: return false;
        }
    }

    // The coverage at the offset stored at `base + field` does not list the space.
    bool coverage_clean(std::size_t base, std::size_t field) const {
        if (!t_.fits(base + field, 2)) return false;
        const std::size_t at = base + t_.u16(base + field);
        if (!t_.fits(at, 4)) return false;
        const std::size_t n = t_.u16(at + 2);
        if (t_.u16(at) == 1) {
            if (!t_.fits(at + 4, 2 * n)) return false;
            for (std::size_t k = 0; k < n; ++k) {
                if (t_.u16(at + 4 + 2 * k) == space_) return false;
            }
            return true;
        }
        // Format 2 holds 6-byte ranges: first glyph, last glyph and a coverage index not needed
        // here. Both ends belong to the range, so with space glyph 3 a range 1..3 refuses the
        // subtable.
        if (t_.u16(at) != 2 || !t_.fits(at + 4, 6 * n)) return false;
        for (std::size_t k = 0; k < n; ++k) {
            if (t_.u16(at + 4 + 6 * k) <= space_ && space_ <= t_.u16(at + 4 + 6 * k + 2)) return false;
        }
        return true;
    }

    // The space's class in the class definition at the offset stored at `base + field` (0 when it lists none).
    std::optional<std::uint16_t> space_class(std::size_t base, std::size_t field) const {
        // An empty result means unreadable, while 0 is a real class. Callers must keep them apart,
        // because rules can name class 0 and pairs can kern it.
        if (!t_.fits(base + field, 2)) return std::nullopt;
        const std::size_t off = t_.u16(base + field);
        if (off == 0) return std::uint16_t(0);
        const std::size_t at = base + off;
        if (!t_.fits(at, 6)) return std::nullopt;
        if (t_.u16(at) == 1) {
            const std::size_t first = t_.u16(at + 2), n = t_.u16(at + 4);
            if (!t_.fits(at + 6, 2 * n)) return std::nullopt;
            // Format 1 stores the classes of a run of glyphs starting at `first`: with first 2, n
            // 4 and space glyph 3, the class is the second entry, at at + 8. Testing space_ >=
            // first before subtracting keeps the unsigned difference from wrapping.
            if (space_ >= first && space_ - first < n) return t_.u16(at + 6 + 2 * (space_ - first));
            return std::uint16_t(0);
        }
        const std::size_t n = t_.u16(at + 2);
        if (t_.u16(at) != 2 || !t_.fits(at + 4, 6 * n)) return std::nullopt;
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t rec = at + 4 + 6 * k;
            if (t_.u16(rec) <= space_ && space_ <= t_.u16(rec + 2)) return t_.u16(rec + 4);
        }
        return std::uint16_t(0);
    }

    // `n` 16-bit values at `at` (glyph ids or classes) do not include `value`.
    bool array_clean(std::size_t at, std::size_t n, std::uint16_t value) const {
        if (!t_.fits(at, 2 * n)) return false;
        for (std::size_t k = 0; k < n; ++k) {
            if (t_.u16(at + 2 * k) == value) return false;
        }
        return true;
    }

    // The coverage holds a ligature's first glyph, and the ligature sets spell out the others. The
    // component count includes the first: an f-f-i ligature stores 3, then two glyph ids. The test
    // for zero below keeps components - 1 from wrapping.
    bool ligature_clean(std::size_t at) const {
        if (!t_.fits(at, 6) || !coverage_clean(at, 2)) return false;
        const std::size_t sets = t_.u16(at + 4);
        if (!t_.fits(at + 6, 2 * sets)) return false;
        for (std::size_t s = 0; s < sets; ++s) {
            const std::size_t set = at + t_.u16(at + 6 + 2 * s);
            if (!t_.fits(set, 2)) return false;
            const std::size_t n = t_.u16(set);
            if (!t_.fits(set + 2, 2 * n)) return false;
            for (std::size_t k = 0; k < n; ++k) {
                const std::size_t lig = set + t_.u16(set + 2 + 2 * k);
                if (!t_.fits(lig, 4)) return false;
                const std::size_t components = t_.u16(lig + 2);
                if (components > 0 && !array_clean(lig + 4, components - 1, space_)) return false;
            }
        }
        return true;
    }

    // Calls rule(at) for every rule of the rule sets listed at `sets_at` (count, then offsets from `at`).
    template <typename Rule>
    bool each_rule(std::size_t at, std::size_t sets_at, Rule&& rule) const {
        if (!t_.fits(sets_at, 2)) return false;
        const std::size_t sets = t_.u16(sets_at);
        if (!t_.fits(sets_at + 2, 2 * sets)) return false;
        for (std::size_t s = 0; s < sets; ++s) {
            const std::size_t off = t_.u16(sets_at + 2 + 2 * s);
            // A zero offset stands for a glyph or class that starts no rules, so it is skipped and
            // not treated as malformed.
            if (off == 0) continue;
            const std::size_t set = at + off;
            if (!t_.fits(set, 2)) return false;
            const std::size_t n = t_.u16(set);
            if (!t_.fits(set + 2, 2 * n)) return false;
            for (std::size_t k = 0; k < n; ++k) {
                if (!rule(set + t_.u16(set + 2 + 2 * k))) return false;
            }
        }
        return true;
    }

    // Format 1 rules name glyph ids, format 2 rules name classes, and format 3 is a single rule
    // with one coverage per position. In the first two the coverage governs the first glyph, and
    // `value` is how the space would appear in the rest: as its glyph id or its class.
    bool context_clean(std::size_t at, std::uint16_t format) const {
        if (format == 3) {
            if (!t_.fits(at, 6)) return false;
            const std::size_t n = t_.u16(at + 2);
            for (std::size_t k = 0; k < n; ++k) {
                if (!coverage_clean(at, 6 + 2 * k)) return false;
            }
            return true;
        }
        if (!coverage_clean(at, 2)) return false;
        std::uint16_t value = space_;
        std::size_t sets_at = at + 4;
        if (format == 2) {
            const auto cls = space_class(at, 4);
            if (!cls) return false;
            value = *cls;
            sets_at = at + 6;
        } else if (format != 1) {
            return false;
        }
        // If the space is listed in no class, `value` is 0 and a rule naming class 0 is refused,
        // because that class takes in the space with the other unlisted glyphs. The stored count
        // includes the first glyph, which the array leaves out.
        return each_rule(at, sets_at, [&](std::size_t rule) {
            if (!t_.fits(rule, 4)) return false;
            const std::size_t glyphs = t_.u16(rule);
            return glyphs == 0 || array_clean(rule + 4, glyphs - 1, value);
        });
    }

    // Tests the glyphs before and after the input as well. A rule that changes a letter next to a
    // space would give a different glyph when the word is shaped alone.
    bool chain_clean(std::size_t at, std::uint16_t format) const {
        if (format == 3) return coverage_lists_clean(at, at + 2, 3);
        if (!coverage_clean(at, 2)) return false;
        std::uint16_t back = space_, input = space_, ahead = space_;
        std::size_t sets_at = at + 4;
        if (format == 2) {
            // Backtrack, input and lookahead have class definitions of their own. The space may be
            // class 2 in one and 0 in another, so each array is compared with its own value.
            const auto b = space_class(at, 4), i = space_class(at, 6), a = space_class(at, 8);
            if (!b || !i || !a) return false;
            back = *b;
            input = *i;
            ahead = *a;
            sets_at = at + 10;
        } else if (format != 1) {
            return false;
        }
        return each_rule(at, sets_at, [&](std::size_t rule) {
            if (!t_.fits(rule, 2)) return false;
            const std::size_t nb = t_.u16(rule);
            if (!array_clean(rule + 2, nb, back)) return false;
            // The arrays follow one another without offsets, so each position builds on the counts
            // before it. With one backtrack glyph and two input glyphs, the input count is at rule
            // + 4 and the lookahead count at rule + 8.
            const std::size_t input_at = rule + 2 + 2 * nb;
            if (!t_.fits(input_at, 2)) return false;
            const std::size_t ni = t_.u16(input_at);
            if (ni > 0 && !array_clean(input_at + 2, ni - 1, input)) return false;
            const std::size_t ahead_at = input_at + 2 + 2 * (ni > 0 ? ni - 1 : 0);
            if (!t_.fits(ahead_at, 2)) return false;
            return array_clean(ahead_at + 2, t_.u16(ahead_at), ahead);
        });
    }

    // Reverse chaining replaces a single glyph, given by the coverage, so two lists follow instead
    // of three: backtrack and lookahead.
    bool reverse_clean(std::size_t at) const {
        return coverage_clean(at, 2) && coverage_lists_clean(at, at + 4, 2);
    }

    // `parts` counted lists of coverage offsets (from `at`) in a row from `pos`: backtrack, input, lookahead.
    bool coverage_lists_clean(std::size_t at, std::size_t pos, int parts) const {
        for (int part = 0; part < parts; ++part) {
            if (!t_.fits(pos, 2)) return false;
            const std::size_t n = t_.u16(pos);
            for (std::size_t k = 0; k < n; ++k) {
                if (!coverage_clean(at, pos + 2 + 2 * k - at)) return false;
            }
            pos += 2 + 2 * n;
        }
        return true;
    }

    // Bytes in one value record: a 16-bit field for each set bit of the low byte. Format 0x0004
    // takes 2 bytes, 0x0005 takes 4, and 0 takes none.
    static std::size_t value_size(std::uint16_t format) { return 2 * std::size_t(__builtin_popcount(format & 0xFF)); }

    // The coverage holds the first glyph of a pair. Format 1 lists its second glyphs, so a listed
    // space is refused even when its values are zero. Format 2 has to look at the values, since
    // its matrix has a column for whatever class the space falls in.
    bool pair_clean(std::size_t at, std::uint16_t format) const {
        if (!t_.fits(at, 10) || !coverage_clean(at, 2)) return false;
        const std::size_t v1 = value_size(t_.u16(at + 4)), v2 = value_size(t_.u16(at + 6));
        if (format == 1) {
            const std::size_t sets = t_.u16(at + 8);
            if (!t_.fits(at + 10, 2 * sets)) return false;
            for (std::size_t s = 0; s < sets; ++s) {
                const std::size_t set = at + t_.u16(at + 10 + 2 * s);
                if (!t_.fits(set, 2)) return false;
                const std::size_t n = t_.u16(set), record = 2 + v1 + v2;
                if (!t_.fits(set + 2, record * n)) return false;
                for (std::size_t k = 0; k < n; ++k) {
                    if (t_.u16(set + 2 + record * k) == space_) return false;
                }
            }
            return true;
        }
        if (format != 2 || !t_.fits(at, 16)) return false;
        // The space as a second glyph takes the values of its class (class 0 when it is listed nowhere): they
        // must all be zero for every first class.
        const auto cls = space_class(at, 10);
        if (!cls) return false;
        const std::size_t classes1 = t_.u16(at + 12), classes2 = t_.u16(at + 14), record = v1 + v2;
        if (*cls >= classes2) return false;
        if (!t_.fits(at + 16, classes1 * classes2 * record)) return false;
        for (std::size_t c1 = 0; c1 < classes1; ++c1) {
            // Rows are first classes and columns second classes. With classes2 4, space class 1
            // and 2-byte records, row 3 is read at at + 16 + 26.
            const std::size_t values = at + 16 + (c1 * classes2 + *cls) * record;
            for (std::size_t b = 0; b < record; b += 2) {
                if (t_.u16(values + b) != 0) return false;
            }
        }
        return true;
    }

    BeBytes t_;
    std::uint16_t space_;
    // Selects the numbering of lookup types, which differs between the tables: type 4 is a
    // ligature in GSUB and mark attachment in GPOS.
    bool gpos_;
};

}  // namespace

bool face_splits_at_spaces(const sfnt::SfntTableDirectory& dir, const sfnt::CharMap& cmap) {
    // Glyph 0 is the missing-glyph slot, so a cmap that maps the space to it counts as having no
    // space.
    const std::uint16_t space = cmap.glyph(0x20).value_or(0);
    if (space == 0) return false;
    const BeBytes gdef = dir.table(sfnt::make_tag("GDEF"));
    if (gdef.size() >= 6 && gdef.u16(4) != 0) {
        // A space classed as a ligature or a mark could be skipped by a lookup (and a mark loses its advance).
        const std::size_t at = gdef.u16(4);
        if (!gdef.fits(at, 6)) return false;
        std::uint16_t cls = 0;
        if (gdef.u16(at) == 1) {
            const std::size_t first = gdef.u16(at + 2), n = gdef.u16(at + 4);
            if (!gdef.fits(at + 6, 2 * n)) return false;
            if (space >= first && space - first < n) cls = gdef.u16(at + 6 + 2 * (space - first));
        } else if (gdef.u16(at) == 2) {
            const std::size_t n = gdef.u16(at + 2);
            if (!gdef.fits(at + 4, 6 * n)) return false;
            for (std::size_t k = 0; k < n; ++k) {
                const std::size_t rec = at + 4 + 6 * k;
                if (gdef.u16(rec) <= space && space <= gdef.u16(rec + 2)) cls = gdef.u16(rec + 4);
            }
        } else {
            return false;
        }
        // Class 0 is unclassified and 1 is a base glyph; both pass. Ligatures (2), marks (3) and
        // components (4) are refused.
        if (cls > 1) return false;
    }
    const BeBytes gsub = dir.table(sfnt::make_tag("GSUB"));
    const BeBytes gpos = dir.table(sfnt::make_tag("GPOS"));
    // Without GPOS the shaper kerns with the legacy table, whose pairs this test does not read.
    if (gpos.empty() && !dir.table(sfnt::make_tag("kern")).empty()) return false;
    // An absent table brings no lookups and passes, so a face with a space but without GSUB, GPOS
    // and kern can be split.
    if (!gsub.empty() && !SpaceScan(gsub, space, false).clean()) return false;
    if (!gpos.empty() && !SpaceScan(gpos, space, true).clean()) return false;
    return true;
}

}  // namespace quirewell::font
