#pragma once

// The shaper's working state and the services its passes share (not used outside shaping).

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "sfnt/be_bytes.h"
#include "sfnt/run_flags.h"
#include "sfnt/sfnt.h"

namespace quirewell::shaping {

using sfnt::BeBytes;

inline constexpr std::uint32_t kMaxLookupDepth = 8;
inline constexpr std::uint32_t kMaxDecompositionDepth = 8;

struct ShapingGlyph {
    std::optional<std::uint32_t> cursive_parent;
    std::optional<std::uint32_t> mark_base;
    std::uint32_t cluster = 0;
    std::uint32_t codepoint = 0;
    std::int32_t x_advance = 0, y_advance = 0, x_offset = 0, y_offset = 0;
    std::int32_t mark_dx = 0, mark_dy = 0;
    std::uint32_t ligature_id = 0;
    std::uint16_t glyph_id = 0;
    std::uint16_t ligature_component = 0;
    std::uint16_t component_count = 1;
    std::uint8_t indic_cat = 0, indic_pos = 0, indic_mask = 0;  // Devanagari category, position, feature mask
    std::uint8_t syllable = 0;                                  // Devanagari syllable serial and kind
    // During GPOS: the nearest glyph before this one that is neither a mark nor a default ignorable (the base a
    // mark attaches to), or kNoBase. Found once for the stage, so a run of marks costs no walk per mark.
    std::uint32_t base_before = 0xFFFFFFFFu;
    std::uint8_t needs_rtlm = 0;
    std::uint8_t arabic_form = 7;  // 0..6 isol fina fin2 fin3 medi med2 init; 7 none
    std::uint8_t fraction_mask = 0;  // 1 numr, 2 dnom, 4 frac
};
// The glyph buffer: a vector with a gap. Substitutions delete and insert records next to the glyph being
// processed, and the stage walks the buffer forwards, so keeping the gap where the last edit happened makes each
// edit cost the distance to the previous one instead of the length of the run: a run full of ligatures or
// decompositions stays linear. begin() and end() close the gap first (for sorting and whole-buffer loops).
class GlyphBuffer {
public:
    // Constraints on the input sequence a lookup matches (Devanagari only): when per_syllable is set, every
    // glyph of the sequence belongs to the syllable of the first; when input_mask is not 0, every glyph of it
    // carries that feature mask. Backtrack and lookahead are free of both.
    bool per_syllable = false;
    std::uint8_t input_mask = 0;

    std::size_t size() const { return v_.size() - gap_; }
    bool empty() const { return size() == 0; }
    ShapingGlyph& operator[](std::size_t i) { return v_[i < gap_at_ ? i : i + gap_]; }
    const ShapingGlyph& operator[](std::size_t i) const { return v_[i < gap_at_ ? i : i + gap_]; }
    ShapingGlyph& back() { return (*this)[size() - 1]; }
    void reserve(std::size_t n) { v_.reserve(n); }
    void push_back(const ShapingGlyph& g) {
        close_gap();
        v_.push_back(g);
    }
    void append(const GlyphBuffer& other) {
        close_gap();
        other.close_gap();
        v_.insert(v_.end(), other.v_.begin(), other.v_.end());
    }
    void resize(std::size_t n) {
        close_gap();
        v_.resize(n);
    }
    // Removes record i.
    void erase_at(std::size_t i) {
        move_gap(i);
        ++gap_;
    }
    // Inserts `records` before record i.
    void insert_at(std::size_t i, std::span<const ShapingGlyph> records) {
        move_gap(i);
        if (gap_ < records.size()) {
            const std::size_t grow = std::max(records.size() - gap_, size() / 2 + 16);
            v_.insert(v_.begin() + std::ptrdiff_t(gap_at_), grow, ShapingGlyph{});
            gap_ += grow;
        }
        for (const ShapingGlyph& g : records) v_[gap_at_++] = g;
        gap_ -= records.size();
    }
    std::vector<ShapingGlyph>::iterator begin() const {
        close_gap();
        return v_.begin();
    }
    std::vector<ShapingGlyph>::iterator end() const {
        close_gap();
        return v_.end();
    }

private:
    void move_gap(std::size_t i) const {
        if (gap_ == 0) {
            gap_at_ = i;
            return;
        }
        if (i < gap_at_) {
            std::move_backward(v_.begin() + std::ptrdiff_t(i), v_.begin() + std::ptrdiff_t(gap_at_),
                               v_.begin() + std::ptrdiff_t(gap_at_ + gap_));
        } else if (i > gap_at_) {
            std::move(v_.begin() + std::ptrdiff_t(gap_at_ + gap_), v_.begin() + std::ptrdiff_t(i + gap_),
                      v_.begin() + std::ptrdiff_t(gap_at_));
        }
        gap_at_ = i;
    }
    void close_gap() const {
        if (gap_ == 0) return;
        move_gap(size());
        v_.resize(v_.size() - gap_);
        gap_ = 0;
        gap_at_ = 0;
    }
    // Logically const: closing or moving the gap never changes the records the buffer holds.
    mutable std::vector<ShapingGlyph> v_;
    mutable std::size_t gap_at_ = 0, gap_ = 0;
};

// The features of the language system a run uses (its script's DefaultLangSys), as (tag, FeatureList index)
// in LangSys order. `readable` is false when the table is malformed; `has_lang_sys` false when the table has
// nothing for the script (no record for it or DFLT, or no DefaultLangSys).
struct LangSysFeatures {
    bool readable = false;
    bool has_lang_sys = false;
    bool bad_index = false;  // a feature index beyond the FeatureList
    std::vector<std::pair<std::uint32_t, std::uint16_t>> features;
};

// The face's tables the passes read.
struct FontTables {
    sfnt::SfntTableDirectory dir;
    sfnt::CharMap cmap;
    sfnt::BeBytes gdef, gsub, gpos;
    bool has_gdef = false, has_gsub = false, has_gpos = false;

    // hmtx, with the glyph count and long metric count read once (both tables are checked by the directory).
    sfnt::BeBytes hmtx;
    bool has_hmtx = false;
    std::uint16_t num_glyphs = 0, long_metrics = 0;

    std::uint16_t glyph_of(std::uint32_t c) const { return mapped(c).value_or(0); }
    // The hmtx advance of a glyph (the last long metric repeats), 0 when hmtx cannot give it.
    std::int32_t advance(std::uint16_t glyph) const {
        if (!has_hmtx || glyph >= num_glyphs || long_metrics == 0) return 0;
        const std::size_t index = glyph < long_metrics ? glyph : long_metrics - 1;
        return hmtx.fits(4 * index, 2) ? hmtx.u16(4 * index) : 0;
    }
    bool maps(std::uint32_t c) const { return mapped(c).has_value(); }
    // The cmap glyph of c, remembered for the call: a line asks for the same few characters many times.
    std::optional<std::uint16_t> mapped(std::uint32_t c) const {
        CmapEntry& e = cmap_cache_[c & (kCacheSize - 1)];
        if (e.code_point != c + 1) {
            const auto g = cmap.glyph(c);
            e = {c + 1, g.value_or(0), g.has_value()};
        }
        return e.mapped ? std::optional<std::uint16_t>(e.glyph) : std::nullopt;
    }
    // The GDEF GlyphClassDef class of a glyph (0 without one), remembered for the call.
    std::uint16_t glyph_class(std::uint16_t glyph) const;
    // The canonical combining class of c, remembered for the call (asked for every glyph a lookup tests).
    std::uint8_t combining_class(std::uint32_t c) const;

    // The language systems looked up in this call (see collect_feature_lookups).
    struct LangSysMemo {
        const std::uint8_t* table = nullptr;
        std::size_t table_size = 0;
        std::string_view script;
        LangSysFeatures features;
    };
    mutable std::array<LangSysMemo, 4> lang_sys_memo_{};
    mutable std::size_t lang_sys_next_ = 0;

private:
    static constexpr std::size_t kCacheSize = 256;
    struct CmapEntry {
        std::uint32_t code_point = 0;  // c + 1; 0 marks an empty entry
        std::uint16_t glyph = 0;
        bool mapped = false;
    };
    struct ClassEntry {
        std::uint32_t glyph = 0;  // glyph + 1; 0 marks an empty entry
        std::uint16_t glyph_class = 0;
    };
    // Per-call memos: FontTables lives for one shape_text call on one thread.
    mutable std::array<CmapEntry, kCacheSize> cmap_cache_{};
    mutable std::array<ClassEntry, kCacheSize> class_cache_{};
    mutable std::array<std::uint32_t, kCacheSize> ccc_cache_{};  // (c + 1) << 8 | class; 0 marks an empty entry
};

enum class Apply { NotApplied, Applied, Malformed };

// The buffer positions a rule matched: kept inline for the few a rule has, so matching a rule at a glyph
// allocates nothing; only a rule longer than kInline spills to the heap.
class PositionList {
public:
    static constexpr std::size_t kInline = 16;
    void clear() {
        size_ = 0;
        heap_.clear();
    }
    void push_back(std::size_t p) {
        if (size_ < kInline) {
            inline_[size_] = p;
        } else {
            if (size_ == kInline) heap_.assign(inline_.begin(), inline_.end());
            heap_.push_back(p);
        }
        ++size_;
    }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t* begin() { return size_ <= kInline ? inline_.data() : heap_.data(); }
    std::size_t* end() { return begin() + size_; }
    const std::size_t* begin() const { return size_ <= kInline ? inline_.data() : heap_.data(); }
    const std::size_t* end() const { return begin() + size_; }
    std::size_t& operator[](std::size_t i) { return begin()[i]; }
    std::size_t operator[](std::size_t i) const { return begin()[i]; }
    std::size_t back() const { return begin()[size_ - 1]; }

private:
    std::array<std::size_t, kInline> inline_{};
    std::vector<std::size_t> heap_;
    std::size_t size_ = 0;
};

struct LookupProps {
    bool uses_mark_filtering_set = false;
    std::uint16_t mark_filtering_set = 0;
    std::uint16_t lookup_flag = 0;
    // Positioning steps over default ignorables (a soft hyphen between "A" and "V" must not stop their kerning).
    bool skip_default_ignorables = false;
};

// Default ignorable code points: drawn as zero-width space glyphs, invisible to positioning.
bool is_default_ignorable(std::uint32_t c);

// --- Layout table machinery (layout_common.cpp) ---

// Lookup table offsets (from the table start) of the features for the script, in LookupList order. Empty when
// the table has neither the script nor DFLT; nothing when the table is malformed.
std::optional<std::vector<std::uint32_t>> collect_feature_lookups(sfnt::BeBytes table, std::string_view script,
                                                                  std::span<const std::string_view> features);
// The same, with the script's language system found once per call and kept in `t` (table is t.gsub or t.gpos).
std::optional<std::vector<std::uint32_t>> collect_feature_lookups(const FontTables& t, sfnt::BeBytes table,
                                                                  std::string_view script,
                                                                  std::span<const std::string_view> features);
LangSysFeatures langsys_features(sfnt::BeBytes table, std::string_view script);
std::vector<std::string_view> filter_shaping_features(std::span<const std::string_view> features,
                                                      sfnt::RunFlags flags);
std::optional<std::uint16_t> coverage_index(sfnt::BeBytes table, std::size_t coverage, std::uint16_t glyph);
std::optional<std::uint16_t> class_def_lookup(sfnt::BeBytes table, std::size_t class_def, std::uint16_t glyph);
bool is_mark_glyph(const FontTables& t, std::uint32_t codepoint, std::uint16_t glyph);
bool lookup_skips_glyph(const FontTables& t, std::uint16_t glyph, std::uint32_t codepoint, const LookupProps& props);
bool collect_input_positions(const GlyphBuffer& buffer, std::size_t start, std::size_t n, const FontTables& t,
                             const LookupProps& props, PositionList& out);
bool collect_backtrack_positions(const GlyphBuffer& buffer, std::size_t start, std::size_t n, const FontTables& t,
                                 const LookupProps& props, PositionList& out);
bool collect_lookahead_positions(const GlyphBuffer& buffer, std::size_t last, std::size_t n, const FontTables& t,
                                 const LookupProps& props, PositionList& out);
// Sets every cluster of [start, end) to their smallest, extending the range over neighbours that shared a
// cluster with a record whose cluster changes, so no cluster is ever split in two.
void merge_clusters(GlyphBuffer& buffer, std::size_t start, std::size_t end);
// Reads a lookup header at `offset`: type, props, subtable offsets (absolute within the table).
struct LookupHeader {
    std::uint16_t type = 0;
    LookupProps props;
    std::size_t offset = 0;          // of the lookup table
    std::size_t subtable_count = 0;  // its subtable offsets are checked to fit
    // The absolute offset of subtable k (k < subtable_count).
    std::size_t subtable(sfnt::BeBytes table, std::size_t k) const { return offset + table.u16(offset + 6 + 2 * k); }
};
std::optional<LookupHeader> read_lookup_header(sfnt::BeBytes table, std::size_t offset);
// Answers, for one pass of one lookup over the buffer, whether the lookup can start at a glyph: some subtable's
// first coverage holds it (extensions followed; a subtable it cannot read says yes, so the lookup itself reports
// the fault). The answer per glyph id is remembered for the pass: a line repeats its few glyphs, and most
// lookups cover none of them.
class StartFilter {
public:
    StartFilter(sfnt::BeBytes table, std::size_t lookup, bool gpos) : table_(table), lookup_(lookup), gpos_(gpos) {}
    bool may_start(std::uint16_t glyph) {
        std::uint32_t& e = memo_[glyph & (memo_.size() - 1)];
        if ((e >> 1) != std::uint32_t(glyph) + 1) e = (std::uint32_t(glyph) + 1) << 1 | (covers(glyph) ? 1u : 0u);
        return (e & 1) != 0;
    }

private:
    // One subtable's starting coverage with the smallest and largest glyph it can hold.
    struct Coverage {
        std::uint32_t offset = 0;
        std::uint16_t first = 0, last = 0;
    };
    static constexpr std::size_t kMaxSubtables = 24;
    void load();
    bool covers(std::uint16_t glyph);
    sfnt::BeBytes table_;
    std::size_t lookup_;
    bool gpos_;
    bool loaded_ = false;
    bool always_ = false;  // a subtable it cannot read, or too many to keep: every glyph may start
    std::size_t count_ = 0;
    std::array<Coverage, kMaxSubtables> coverages_{};
    std::array<std::uint32_t, 64> memo_{};
};
// The offset of lookup `index` of the table's LookupList, or nothing.
std::optional<std::size_t> lookup_offset_by_index(sfnt::BeBytes table, std::size_t index);

// Matching shared by the contextual lookups of GSUB and GPOS: finds the first rule of a context (types 5/7) or
// chained context (6/8) subtable that matches at `index`; fills the matched positions and the offset of its
// SequenceLookupRecord array with the record count.
struct ContextMatch {
    PositionList positions;
    std::size_t records = 0;
    std::size_t record_count = 0;
};
Apply match_context(sfnt::BeBytes table, std::size_t subtable, bool chained, const GlyphBuffer& buffer, std::size_t index,
                    const FontTables& t, const LookupProps& props, ContextMatch& match);

// --- GSUB (gsub.cpp) ---
Apply apply_gsub_lookup(const FontTables& t, std::size_t lookup, GlyphBuffer& buffer, std::size_t index,
                        std::uint32_t depth);
bool apply_gsub_stage(const FontTables& t, std::string_view script, std::span<const std::string_view> features,
                      GlyphBuffer& buffer);
bool apply_fraction_features(const FontTables& t, std::string_view script, GlyphBuffer& buffer);

// --- GPOS (gpos.cpp) ---
Apply apply_gpos_lookup(const FontTables& t, std::size_t lookup, GlyphBuffer& buffer, std::size_t index,
                        std::uint32_t depth, bool rtl);
void resolve_cursive_offsets(GlyphBuffer& buffer);
void resolve_mark_offsets(GlyphBuffer& buffer, bool rtl);

// --- Buffer building and script passes (buffer.cpp, script_passes.cpp) ---
void append_char_glyphs(const FontTables& t, std::uint32_t c, std::uint32_t cluster, GlyphBuffer& buffer,
                        std::uint32_t depth);
void reorder_combining_marks(GlyphBuffer& buffer);
// A mark of any kind: general category Mn, Mc or Me.
bool is_mark_char(std::uint32_t c);
// Appends the full canonical decomposition of c, level by level as long as the font maps each level's second
// part and, at the bottom, its first; false (nothing appended) when c does not decompose so.
bool append_decomposed(const FontTables& t, std::uint32_t c, std::uint32_t cluster, GlyphBuffer& buffer,
                       std::uint32_t depth = 0);
void assign_arabic_forms(GlyphBuffer& buffer);
// --- Devanagari (devanagari.cpp) ---
// The GSUB stages of a Devanagari run from 'locl' on: syllables, dotted circles, reordering and the Indic
// features. False when a layout table is malformed.
bool shape_devanagari(const FontTables& t, std::string_view script, sfnt::RunFlags flags, GlyphBuffer& buffer);
// Before clustering: a dotted circle between an independent vowel and a matra that would turn it into another
// vowel's look (U+0905 U+093E), and after RA + virama before U+0907.
void insert_vowel_constraint_circles(const FontTables& t, GlyphBuffer& buffer);

}  // namespace quirewell::shaping
