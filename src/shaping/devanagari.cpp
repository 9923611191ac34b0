// Devanagari shaping: the text is cut into orthographic syllables (a consonant with its virama chain, nukta,
// matras and modifiers; an independent vowel; a placeholder with marks; or a broken cluster, a run of marks
// with no base, which gets a dotted circle), and every syllable is reordered on its own before and after the
// basic Indic features. Treating the whole run of Devanagari letters as one syllable moves every pre-base
// matra to the start of the word and loses every reph after the first syllable.

#include <algorithm>
#include <array>

#include "shaping/shaping_internal.h"
#include "unicode_data/unicode_data.h"

namespace quirewell::shaping {

namespace {

bool in(std::uint32_t c, std::uint32_t a, std::uint32_t b) { return c >= a && c <= b; }

// Character categories of the syllable grammar.
enum Cat : std::uint8_t { X, C, Ra, V, N, H, Zwnj, Zwj, M, SM, A, Placeholder, DottedCircle, Symbol };
// Positions within a syllable, in the order the initial reordering sorts by.
enum Pos : std::uint8_t {
    PosStart,
    PosRaToBecomeReph,
    PosPreM,
    PosPreC,
    PosBaseC,
    PosAfterMain,
    PosAboveC,
    PosBeforeSub,
    PosBelowC,
    PosAfterSub,
    PosBeforePost,
    PosPostC,
    PosAfterPost,
    PosFinalC,
    PosSmvd,
    PosEnd,
};
// Feature masks (ShapingGlyph::indic_mask).
constexpr std::uint8_t kRphf = 1, kHalf = 2, kBlwf = 4, kAbvf = 8, kPstf = 16, kInit = 32;

// Kinds of syllable. A record keeps its syllable's in the low two bits of `syllable` (0 reordered, 2 broken,
// 3 neither: symbol clusters and other characters), above a serial number that differs between neighbouring
// syllables; substitutions copy both along with the record.
enum class Syllable : std::uint8_t { Consonant, Vowel, Standalone, Symbol, Broken, Other };

void classify(std::uint32_t c, std::uint8_t& cat, std::uint8_t& pos) {
    pos = PosEnd;
    if (c == 0x0930) {
        cat = Ra, pos = PosBaseC;
    } else if (in(c, 0x0915, 0x0939) || in(c, 0x0958, 0x095F) || in(c, 0x0978, 0x097F)) {
        cat = C, pos = PosBaseC;
    } else if (in(c, 0x0904, 0x0914) || in(c, 0x0960, 0x0961) || in(c, 0x0972, 0x0977)) {
        cat = V, pos = PosBaseC;
    } else if (c == 0x093C) {
        cat = N;
    } else if (c == 0x094D) {
        cat = H;
    } else if (c == 0x200C) {
        cat = Zwnj;
    } else if (c == 0x200D) {
        cat = Zwj;
    } else if (c == 0x093F || c == 0x094E) {
        cat = M, pos = PosPreM;
    } else if (in(c, 0x093A, 0x093B) || in(c, 0x093E, 0x094C) || c == 0x094F || in(c, 0x0955, 0x0957) ||
               in(c, 0x0962, 0x0963)) {
        cat = M, pos = PosAfterSub;  // every other Devanagari matra keeps its place after the subjoined forms
    } else if (in(c, 0x0900, 0x0903)) {
        cat = SM, pos = PosSmvd;
    } else if (in(c, 0x0951, 0x0954) || in(c, 0xA8E0, 0xA8F1)) {
        cat = A, pos = PosSmvd;
    } else if (c == 0x093D) {
        cat = Symbol;  // avagraha: takes a nukta and stress marks without a dotted circle
    } else if (c == 0x25CC) {
        cat = DottedCircle, pos = PosBaseC;
    } else if (in(c, 0x0966, 0x096F) || c == 0x00A0 || c == 0x00D7 || in(c, 0x2010, 0x2014) || c == 0x2022 ||
               in(c, 0x25FB, 0x25FE)) {
        cat = Placeholder, pos = PosBaseC;
    } else {
        cat = X;
    }
}

bool is_consonant(std::uint8_t cat) {
    return cat == C || cat == Ra || cat == V || cat == Placeholder || cat == DottedCircle;
}
bool is_joiner(std::uint8_t cat) { return cat == Zwj || cat == Zwnj; }

// Consonant + virama links and matra groups a syllable may hold. Real text has at most four of each; the
// bound keeps the reordering of a hostile syllable linear (each pre-base matra may cross the whole syllable).
constexpr int kMaxRepeat = 32;

// --- Syllable grammar. Each matcher returns the end of its match starting at i, or i when nothing matches. ---

class Grammar {
public:
    explicit Grammar(const GlyphBuffer& b) : b_(b) {}
    std::uint8_t cat(std::size_t i) const { return i < b_.size() ? b_[i].indic_cat : std::uint8_t(X); }

    // A consonant with an optional ZWJ and nukta.
    std::size_t cn(std::size_t i) const {
        if (cat(i) != C && cat(i) != Ra) return i;
        ++i;
        if (cat(i) == Zwj) ++i;
        return nukta(i);
    }
    std::size_t nukta(std::size_t i) const {
        if (cat(i) == N) ++i;
        if (cat(i) == N) ++i;
        return i;
    }
    // z? H (ZWJ N?)?
    std::size_t halant_group(std::size_t i) const {
        std::size_t j = i;
        if (is_joiner(cat(j))) ++j;
        if (cat(j) != H) return i;
        ++j;
        if (cat(j) == Zwj) j = nukta_one(j + 1);
        return j;
    }
    std::size_t nukta_one(std::size_t i) const { return cat(i) == N ? i + 1 : i; }
    // halant_group, or H ZWNJ
    std::size_t final_halant_group(std::size_t i) const {
        std::size_t j = halant_group(i);
        if (cat(i) == H && cat(i + 1) == Zwnj) j = std::max(j, i + 2);
        return j;
    }
    // z* M N? H?
    std::size_t matra_group(std::size_t i) const {
        std::size_t j = i;
        while (is_joiner(cat(j))) ++j;
        if (cat(j) != M) return i;
        j = nukta_one(j + 1);
        if (cat(j) == H) ++j;
        return j;
    }
    // (z? SM SM? ZWNJ?)? A*
    std::size_t syllable_tail(std::size_t i) const {
        std::size_t j = i;
        if (is_joiner(cat(j)) && cat(j + 1) == SM) ++j;
        if (cat(j) == SM) {
            ++j;
            if (cat(j) == SM) ++j;
            if (cat(j) == Zwnj) ++j;
        } else {
            j = i;
        }
        while (cat(j) == A) ++j;
        return j;
    }
    // (halant_group cn){0,32} (final_halant_group | matra_group{0,32}) syllable_tail
    std::size_t complex_tail(std::size_t i) const {
        for (int k = 0; k < kMaxRepeat; ++k) {
            const std::size_t h = halant_group(i);
            if (h == i) break;
            const std::size_t c = cn(h);
            if (c == h) break;
            i = c;
        }
        std::size_t matras = i;
        for (int k = 0; k < kMaxRepeat; ++k) {
            const std::size_t m = matra_group(matras);
            if (m == matras) break;
            matras = m;
        }
        i = std::max(final_halant_group(i), matras);
        return syllable_tail(i);
    }
    std::size_t reph(std::size_t i) const { return cat(i) == Ra && cat(i + 1) == H ? i + 2 : i; }

    // The longest syllable at i and its kind; ties go to the first kind listed.
    std::pair<std::size_t, Syllable> match(std::size_t i) const {
        std::size_t best = i + 1;
        Syllable kind = Syllable::Other;
        auto offer = [&](std::size_t end, Syllable k) {
            if (end > best || (end == best && k < kind)) best = end, kind = k;
        };
        if (const std::size_t c = cn(i); c > i) offer(complex_tail(c), Syllable::Consonant);
        const std::size_t r = reph(i);
        for (std::size_t start : {i, r}) {
            if (cat(start) == V) {
                const std::size_t v = nukta(start + 1);
                offer(cat(v) == Zwj ? std::max(v + 1, complex_tail(v)) : complex_tail(v), Syllable::Vowel);
            }
            if (cat(start) == DottedCircle || (start == i && cat(start) == Placeholder)) {
                offer(complex_tail(nukta(start + 1)), Syllable::Standalone);
            }
        }
        if (cat(i) == Symbol) offer(syllable_tail(nukta_one(i + 1)), Syllable::Symbol);
        for (std::size_t start : {i, r}) {
            const std::size_t end = complex_tail(nukta(start));
            if (end > i) offer(end, Syllable::Broken);
        }
        return {best, kind};
    }

private:
    const GlyphBuffer& b_;
};

// Moves record `from` to `to` (either direction), shifting the records between.
void move_record(GlyphBuffer& b, std::size_t from, std::size_t to) {
    if (from == to) return;
    const ShapingGlyph g = b[from];
    if (from < to) {
        for (std::size_t i = from; i < to; ++i) b[i] = b[i + 1];
    } else {
        for (std::size_t i = from; i > to; --i) b[i] = b[i - 1];
    }
    b[to] = g;
}

class Devanagari {
public:
    Devanagari(const FontTables& t, std::string_view script, GlyphBuffer& b) : t_(t), script_(script), b_(b) {}

    bool run(sfnt::RunFlags flags) {
        b_.per_syllable = true;
        const bool ok = run_stages(flags);
        b_.per_syllable = false;
        b_.input_mask = 0;
        return ok;
    }

private:
    bool run_stages(sfnt::RunFlags flags) {
        setup_syllables();
        if (!stage({"locl", "ccmp"})) return false;
        if (!collect("rphf", rphf_) || !collect("blwf", blwf_) || !collect("pstf", pstf_) || !collect("vatu", vatu_)) {
            return false;
        }
        virama_ = t_.glyph_of(0x094D);
        insert_dotted_circles();
        for_each_reordered_syllable([&](std::size_t s, std::size_t e) { initial_reorder(s, e); });
        struct Basic {
            std::string_view tag;
            std::uint8_t mask;  // 0: every glyph
        };
        static constexpr Basic kBasic[] = {{"nukt", 0},     {"akhn", 0},     {"rphf", kRphf}, {"rkrf", 0},
                                           {"pref", 0xFF},  {"blwf", kBlwf}, {"abvf", kAbvf}, {"half", kHalf},
                                           {"pstf", kPstf}, {"vatu", 0},     {"cjct", 0}};
        for (const Basic& f : kBasic) {
            if (f.mask == 0xFF) continue;  // no pre-base-reordering consonant in Devanagari
            if (!(f.mask == 0 ? stage({f.tag}) : masked(f.tag, f.mask))) return false;
        }
        for_each_reordered_syllable([&](std::size_t s, std::size_t e) { final_reorder(s, e); });
        if (!masked("init", kInit)) return false;
        static constexpr std::string_view kLate[] = {"pres", "abvs", "blws", "psts", "haln",
                                                     "rlig", "calt", "clig", "liga", "rclt"};
        const auto late = filter_shaping_features(kLate, flags);
        return apply_gsub_stage(t_, script_, late, b_);
    }
    bool stage(std::initializer_list<std::string_view> features) {
        return apply_gsub_stage(t_, script_, std::span(features.begin(), features.size()), b_);
    }
    bool collect(std::string_view tag, std::vector<std::uint32_t>& out) {
        const std::string_view one[] = {tag};
        auto lookups = collect_feature_lookups(t_, t_.gsub, script_, one);
        if (!lookups) return false;
        out = std::move(*lookups);
        return true;
    }
    // Applies a feature only at glyphs that carry its mask.
    bool masked(std::string_view tag, std::uint8_t mask) {
        std::vector<std::uint32_t> lookups;
        if (!collect(tag, lookups)) return false;
        b_.input_mask = mask;
        for (std::uint32_t lookup : lookups) {
            if (lookup >= t_.gsub.size()) return false;
            StartFilter filter(t_.gsub, lookup, false);
            for (std::size_t i = 0; i < b_.size(); ++i) {
                if ((b_[i].indic_mask & mask) == 0 || !filter.may_start(b_[i].glyph_id)) continue;
                if (apply_gsub_lookup(t_, lookup, b_, i, 0) == Apply::Malformed) return false;
            }
        }
        b_.input_mask = 0;
        return true;
    }

    // Whether a feature's lookups would join the two glyphs (a ligature or a contextual rule over exactly
    // them): how the font says a consonant has a below-base or post-base form, or Ra + virama a reph.
    bool would_join(const std::vector<std::uint32_t>& lookups, std::uint16_t first, std::uint16_t second) {
        for (std::uint32_t lookup : lookups) {
            scratch_.resize(2);
            scratch_[0] = ShapingGlyph{};
            scratch_[1] = ShapingGlyph{};
            scratch_[0].glyph_id = first;
            scratch_[1].glyph_id = second;
            if (apply_gsub_lookup(t_, lookup, scratch_, 0, 0) != Apply::Applied) continue;
            if (scratch_.size() != 2) return true;
            const auto header = read_lookup_header(t_.gsub, lookup);
            if (header && (header->type == 5 || header->type == 6)) return true;
        }
        return false;
    }

    // A consonant's position from the font: below-base when 'blwf' or 'vatu' joins it with a virama, post-base
    // when 'pstf' does, else a base candidate. Cached per glyph for the run.
    std::uint8_t consonant_position(std::uint16_t glyph) {
        for (const auto& [g, pos] : positions_) {
            if (g == glyph) return pos;
        }
        std::uint8_t pos = PosBaseC;
        if (would_join(blwf_, virama_, glyph) || would_join(blwf_, glyph, virama_) ||
            would_join(vatu_, virama_, glyph) || would_join(vatu_, glyph, virama_)) {
            pos = PosBelowC;
        } else if (would_join(pstf_, virama_, glyph) || would_join(pstf_, glyph, virama_)) {
            pos = PosPostC;
        }
        positions_.emplace_back(glyph, pos);
        return pos;
    }

    void setup_syllables() {
        for (std::size_t i = 0; i < b_.size(); ++i) {
            ShapingGlyph& g = b_[i];
            classify(g.codepoint, g.indic_cat, g.indic_pos);
            g.indic_mask = 0;
            // Marks belong to the grapheme before them: one cluster from the start.
            const bool dependent = g.indic_cat == M || g.indic_cat == N || g.indic_cat == H || g.indic_cat == SM ||
                                   g.indic_cat == A || g.indic_cat == Zwj;
            if (i > 0 && dependent) g.cluster = std::min(g.cluster, b_[i - 1].cluster);
        }
        const Grammar grammar(b_);
        std::uint8_t serial = 0;
        for (std::size_t i = 0; i < b_.size();) {
            const auto [end, kind] = grammar.match(i);
            serial = std::uint8_t(serial % 63 + 1);  // adjacent syllables always differ
            const std::uint8_t tag = kind == Syllable::Other || kind == Syllable::Symbol ? 3
                                     : kind == Syllable::Broken                          ? 2
                                                                                         : 0;
            for (std::size_t k = i; k < end; ++k) b_[k].syllable = std::uint8_t(serial << 2 | tag);
            i = end;
        }
    }

    // Calls fn(start, end) for every syllable that is reordered (all but "other" ones), front to back; fn may
    // change the records inside the syllable but not their number.
    template <typename Fn>
    void for_each_reordered_syllable(Fn&& fn) {
        for (std::size_t i = 0; i < b_.size();) {
            std::size_t end = i + 1;
            while (end < b_.size() && b_[end].syllable == b_[i].syllable) ++end;
            if ((b_[i].syllable & 3) != 3) fn(i, end);
            i = end;
        }
    }

    // A dotted circle in front of every broken cluster, when the font has one.
    void insert_dotted_circles() {
        const std::uint16_t circle = t_.glyph_of(0x25CC);
        if (circle == 0) return;
        bool any = false;
        for (const ShapingGlyph& g : b_) any = any || (g.syllable & 3) == 2;
        if (!any) return;
        GlyphBuffer out;
        out.reserve(b_.size() + 8);
        for (std::size_t i = 0; i < b_.size(); ++i) {
            const bool first = i == 0 || b_[i - 1].syllable != b_[i].syllable;
            if (first && (b_[i].syllable & 3) == 2) {
                ShapingGlyph g;
                g.codepoint = 0x25CC;
                g.glyph_id = circle;
                g.cluster = b_[i].cluster;
                g.syllable = b_[i].syllable;
                classify(0x25CC, g.indic_cat, g.indic_pos);
                out.push_back(g);
            }
            out.push_back(b_[i]);
        }
        b_ = std::move(out);
        b_.per_syllable = true;
    }

    void initial_reorder(std::size_t start, std::size_t end) {
        for (std::size_t i = start; i < end; ++i) {
            if ((b_[i].indic_cat == C || b_[i].indic_cat == Ra) && b_[i].indic_pos == PosBaseC) {
                b_[i].indic_pos = consonant_position(b_[i].glyph_id);
            }
        }
        std::size_t base = end, limit = start;
        bool has_reph = false;
        if (start + 3 <= end && b_[start].indic_cat == Ra && b_[start + 1].indic_cat == H &&
            !is_joiner(b_[start + 2].indic_cat) && would_join(rphf_, b_[start].glyph_id, b_[start + 1].glyph_id)) {
            limit += 2;
            while (limit < end && is_joiner(b_[limit].indic_cat)) ++limit;
            base = start;
            has_reph = true;
        }
        // The base is the last consonant without a below-base or post-base form.
        {
            std::size_t i = end;
            bool seen_below = false;
            do {
                --i;
                if (is_consonant(b_[i].indic_cat)) {
                    const std::uint8_t pos = b_[i].indic_pos;
                    if (pos != PosBelowC && (pos != PosPostC || seen_below)) {
                        base = i;
                        break;
                    }
                    if (pos == PosBelowC) seen_below = true;
                    base = i;
                } else if (start < i && b_[i].indic_cat == Zwj && b_[i - 1].indic_cat == H) {
                    break;  // an explicit half form was asked for
                }
            } while (i > limit);
        }
        if (has_reph && base == start && limit - base <= 2) has_reph = false;  // Ra alone: no reph

        for (std::size_t i = start; i < base; ++i) b_[i].indic_pos = std::min<std::uint8_t>(PosPreC, b_[i].indic_pos);
        if (base < end) b_[base].indic_pos = PosBaseC;
        // A consonant after a matra is a final consonant.
        for (std::size_t i = base + 1; i < end; ++i) {
            if (b_[i].indic_cat != M) continue;
            for (std::size_t j = i + 1; j < end; ++j) {
                if (is_consonant(b_[j].indic_cat)) {
                    b_[j].indic_pos = PosFinalC;
                    break;
                }
            }
            break;
        }
        if (has_reph) b_[start].indic_pos = PosRaToBecomeReph;
        // Joiners, nuktas and viramas move with the character before them.
        std::uint8_t last_pos = PosStart;
        for (std::size_t i = start; i < end; ++i) {
            const std::uint8_t cat = b_[i].indic_cat;
            if (is_joiner(cat) || cat == N || cat == H) {
                b_[i].indic_pos = last_pos;
                if (cat == H && last_pos == PosPreM) {
                    for (std::size_t j = i; j > start; --j) {
                        if (b_[j - 1].indic_pos != PosPreM) {
                            b_[i].indic_pos = b_[j - 1].indic_pos;
                            break;
                        }
                    }
                }
            } else if (b_[i].indic_pos != PosSmvd) {
                last_pos = b_[i].indic_pos;
            }
        }
        // Post-base consonants own what lies between them and the consonant or matra before.
        {
            std::size_t last = base;
            for (std::size_t i = base + 1; i < end; ++i) {
                if (is_consonant(b_[i].indic_cat)) {
                    for (std::size_t j = last + 1; j < i; ++j) {
                        if (b_[j].indic_pos < PosSmvd) b_[j].indic_pos = b_[i].indic_pos;
                    }
                    last = i;
                } else if (b_[i].indic_cat == M) {
                    last = i;
                }
            }
        }

        // Stable insertion sort by position (syllables are short; no allocation), remembering where each
        // record came from so the clusters of records that cross each other are merged.
        const std::size_t n = end - start;
        const bool tracked = n <= kTracked;
        for (std::size_t i = 0; i < n && tracked; ++i) origin_[i] = std::uint8_t(i);
        for (std::size_t i = start + 1; i < end; ++i) {
            const ShapingGlyph g = b_[i];
            const std::uint8_t o = tracked ? origin_[i - start] : 0;
            std::size_t j = i;
            for (; j > start && b_[j - 1].indic_pos > g.indic_pos; --j) {
                b_[j] = b_[j - 1];
                if (tracked) origin_[j - start] = origin_[j - 1 - start];
            }
            b_[j] = g;
            if (tracked) origin_[j - start] = o;
        }
        base = end;
        std::size_t first_left = end, last_left = end;
        for (std::size_t i = start; i < end; ++i) {
            if (b_[i].indic_pos == PosBaseC) {
                base = i;
                break;
            }
            if (b_[i].indic_pos == PosPreM) {
                if (first_left == end) first_left = i;
                last_left = i;
            }
        }
        if (first_left < last_left) {
            // Several pre-base matras read right to left; each keeps its nukta or virama after it.
            std::reverse(b_.begin() + std::ptrdiff_t(first_left), b_.begin() + std::ptrdiff_t(last_left + 1));
            std::size_t from = first_left;
            for (std::size_t j = first_left; j <= last_left; ++j) {
                if (b_[j].indic_cat != M) continue;
                std::reverse(b_.begin() + std::ptrdiff_t(from), b_.begin() + std::ptrdiff_t(j + 1));
                from = j + 1;
            }
        }
        if (!tracked) {
            merge_clusters(b_, base, end);
        } else {
            for (std::size_t i = base; i < end; ++i) {
                if (origin_[i - start] == kDone) continue;
                std::size_t lo = i, hi = i, j = start + origin_[i - start];
                while (j != i) {
                    lo = std::min(lo, j), hi = std::max(hi, j);
                    const std::size_t next = start + origin_[j - start];
                    origin_[j - start] = kDone;
                    j = next;
                }
                if (std::max(base, lo) < hi + 1) merge_clusters(b_, std::max(base, lo), hi + 1);
            }
        }

        for (std::size_t i = start; i < end && b_[i].indic_pos == PosRaToBecomeReph; ++i) b_[i].indic_mask |= kRphf;
        for (std::size_t i = start; i < base && i < end; ++i) b_[i].indic_mask |= kHalf | kBlwf;
        for (std::size_t i = base + 1; i < end; ++i) b_[i].indic_mask |= kBlwf | kAbvf | kPstf;
        // A ZWNJ keeps the consonant before it from taking its half form.
        for (std::size_t i = start + 1; i < end; ++i) {
            if (b_[i].indic_cat != Zwnj) continue;
            std::size_t j = i;
            do {
                --j;
                b_[j].indic_mask &= std::uint8_t(~kHalf);
            } while (j > start && !is_consonant(b_[j].indic_cat));
        }
    }

    void final_reorder(std::size_t start, std::size_t end) {
        std::size_t base = start;
        for (; base < end; ++base) {
            if (b_[base].indic_pos >= PosBaseC) {
                if (start < base && b_[base].indic_pos > PosBaseC) --base;
                break;
            }
        }
        if (base == end && start < base && b_[base - 1].indic_cat == Zwj) --base;
        if (base < end) {
            while (start < base && (b_[base].indic_cat == N || b_[base].indic_cat == H)) --base;
        }

        // A pre-base matra moves to just after the last virama left standing before the base (a consonant
        // that formed no half form), or stays at the start; it joins the base's cluster.
        if (start + 1 < end && start < base) {
            std::size_t new_pos = base == end ? base - 2 : base - 1;
            for (;;) {
                while (new_pos > start && b_[new_pos].indic_cat != M && b_[new_pos].indic_cat != H) --new_pos;
                if (b_[new_pos].indic_cat == H && b_[new_pos].indic_pos != PosPreM) {
                    if (new_pos + 1 < end && b_[new_pos + 1].indic_cat == Zwj && new_pos > start) {
                        --new_pos;
                        continue;
                    }
                } else {
                    new_pos = start;
                }
                break;
            }
            if (start < new_pos && b_[new_pos].indic_pos != PosPreM) {
                for (std::size_t i = new_pos; i > start; --i) {
                    if (b_[i - 1].indic_pos != PosPreM) continue;
                    const std::size_t old_pos = i - 1;
                    if (old_pos < base && base <= new_pos) --base;
                    move_record(b_, old_pos, new_pos);
                    merge_clusters(b_, new_pos, std::min(end, base + 1));
                    --new_pos;
                }
            } else {
                for (std::size_t i = start; i < base; ++i) {
                    if (b_[i].indic_pos == PosPreM) {
                        merge_clusters(b_, i, std::min(end, base + 1));
                        break;
                    }
                }
            }
        }

        // The reph (Ra + virama that 'rphf' joined) moves after the first explicit virama between it and the
        // base, or else to the end of the syllable, before its modifiers (so 'abvs' can join it with an above
        // matra and anusvara).
        if (start + 1 < end && b_[start].indic_pos == PosRaToBecomeReph && b_[start].component_count > 1) {
            std::size_t new_pos = start + 1;
            while (new_pos < base && b_[new_pos].indic_cat != H) ++new_pos;
            if (new_pos < base && b_[new_pos].indic_cat == H) {
                if (new_pos + 1 < base && is_joiner(b_[new_pos + 1].indic_cat)) ++new_pos;
            } else {
                new_pos = end - 1;
                while (new_pos > start && b_[new_pos].indic_pos == PosSmvd) --new_pos;
                if (b_[new_pos].indic_cat == H) {
                    for (std::size_t i = base + 1; i < new_pos; ++i) {
                        if (b_[i].indic_cat == M) --new_pos;
                    }
                }
            }
            merge_clusters(b_, start, new_pos + 1);
            move_record(b_, start, new_pos);
            if (start < base && base <= new_pos) --base;
        }

        // 'init' for a pre-base matra that starts a word.
        if (b_[start].indic_pos == PosPreM) {
            const bool word_start = start == 0 || !is_letter_or_mark(b_[start - 1].codepoint);
            if (word_start) b_[start].indic_mask |= kInit;
        }
    }

    static bool is_letter_or_mark(std::uint32_t c) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
        if (c < 0xC0) return false;
        if (in(c, 0x0964, 0x0965) || in(c, 0x0966, 0x096F) || c == 0x0970 || in(c, 0x2000, 0x2BFF) ||
            in(c, 0x3000, 0x303F) || c == 0xD7 || c == 0xF7) {
            return false;
        }
        return !unicode_data::is_decimal_digit(c);
    }

    static constexpr std::size_t kTracked = 64;
    static constexpr std::uint8_t kDone = 0xFF;

    const FontTables& t_;
    std::string_view script_;
    GlyphBuffer& b_;
    GlyphBuffer scratch_;
    std::vector<std::uint32_t> rphf_, blwf_, pstf_, vatu_;
    std::vector<std::pair<std::uint16_t, std::uint8_t>> positions_;
    std::uint16_t virama_ = 0;
    std::array<std::uint8_t, kTracked> origin_{};
};

}  // namespace

void insert_vowel_constraint_circles(const FontTables& t, GlyphBuffer& buffer) {
    // An independent vowel followed by a matra that would make it look like another vowel (अ + ा reads as आ)
    // is written apart: a dotted circle between them carries the matra.
    auto confusable = [&](std::size_t i) {
        const std::uint32_t v = buffer[i].codepoint, m = i + 1 < buffer.size() ? buffer[i + 1].codepoint : 0;
        switch (v) {
            case 0x0905:
                return in(m, 0x093A, 0x093B) || m == 0x093E || in(m, 0x0945, 0x0946) || in(m, 0x0949, 0x094C) ||
                       m == 0x094F || in(m, 0x0956, 0x0957);
            case 0x0906:
                return m == 0x093A || in(m, 0x0945, 0x0948);
            case 0x0909:
                return m == 0x0941;
            case 0x090F:
                return in(m, 0x0945, 0x0947);
            case 0x0930:  // RA + virama + I would read as a reph on I
                return m == 0x094D && i + 2 < buffer.size() && buffer[i + 2].codepoint == 0x0907;
            default:
                return false;
        }
    };
    std::size_t count = 0;
    for (std::size_t i = 0; i < buffer.size(); ++i) count += confusable(i) ? 1 : 0;
    if (count == 0) return;
    GlyphBuffer out;
    out.reserve(buffer.size() + count);
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        const bool split = confusable(i);
        out.push_back(buffer[i]);
        if (!split) continue;
        ShapingGlyph circle;
        circle.codepoint = 0x25CC;
        circle.glyph_id = t.glyph_of(0x25CC);
        circle.cluster = buffer[i].cluster;
        if (buffer[i].codepoint == 0x0930) {
            // The circle goes after RA + virama, and the I joins their cluster: the reph lands on the circle.
            out.push_back(buffer[++i]);
            out.push_back(circle);
            out.push_back(buffer[++i]);
            out.back().cluster = circle.cluster;
            continue;
        }
        out.push_back(circle);
    }
    buffer = std::move(out);
}

bool shape_devanagari(const FontTables& t, std::string_view script, sfnt::RunFlags flags, GlyphBuffer& buffer) {
    return Devanagari(t, script, buffer).run(flags);
}

}  // namespace quirewell::shaping
