#pragma once

// The text of a paragraph as line layout sees it, and how wide a piece of that text is.
//
// A ParagraphText is the text-bearing core of a paragraph: its text, its TextStyle, the engine's shared font
// registry (absent when no font is registered), the white-space flags the element converters set, and two
// caches shared by every copy of the paragraph (each behind its own mutex, held only for a lookup or an
// insert, never while measuring):
// - the width cache: at most 64 texts with their widths, oldest first, keyed by the exact bytes of the text;
// - the line cache: at most 4 finished line layouts, keyed by the available width in thousandths of a point,
//   each either held or kept as a compact copy (offsets into the text and lengths) while others hold it.
// Both drop their oldest entry first, and a hit never refreshes an entry. A cache whose holder failed while
// holding the lock is poisoned and bypassed: lookups miss and nothing is stored, so it only costs speed.
//
// Widths are Pt values on the thousandths grid and never negative. They come from the font module's measurement
// (its own shared width cache, shaping with the kerning and ligature switches passed beside the text) through the
// style's font chain with per-character fallback; without a registry every character counts 0.6 em (at least
// 1 pt). Soft hyphens are removed before a text is measured; tab stops are measured from the start of the text.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/locked_cache.h"
#include "core/paint_records.h"
#include "core/pt.h"
#include "core/text_style.h"
#include "flowable/float_bands.h"
#include "flowable/lazy_cache_handle.h"
#include "flowable/paragraph_text.h"
#include "font/fallback.h"
#include "font/standard_fonts.h"

namespace quirewell::font {
class FontRegistry;
}

namespace quirewell::flowable {

using SharedFontRegistry = std::shared_ptr<const font::FontRegistry>;

inline constexpr std::size_t kTextWidthCacheEntries = 64;
inline constexpr std::size_t kLineLayoutCacheEntries = 4;

// The texts measured in one paragraph, oldest first.
// A paragraph text's hold on one of its caches, made on first use (lazy_cache_handle.h).
template <typename Cache>
using ParagraphCacheHandle = LazyCacheHandle<core::LockedCache<Cache>>;

class TextWidthCache {
public:
    // The width of the first entry equal to `text`, scanning from the oldest; does not reorder.
    std::optional<core::Pt> find(std::string_view text) const;
    // Removes an equal entry, appends (text, width) as the newest and, when 64 or more entries were held before
    // the append, drops the oldest.
    void insert(std::string_view text, core::Pt width);
    // Drops every entry and gives their storage back.
    void release();
    // Drops every entry and keeps their storage for the next ones.
    void clear();
    std::size_t size() const { return entries_.size(); }
    // The bytes of storage the entries and their texts hold.
    std::size_t capacity_bytes() const { return entries_.capacity() * sizeof(Entry) + chars_.capacity(); }

private:
    // One text as a slice of `chars_`. Every paragraph keeps this cache for its life, so entries are 16 bytes
    // and the texts share one buffer instead of a heap string each.
    struct Entry {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
        core::Pt width;
    };
    std::string_view text_of(const Entry& entry) const {
        return std::string_view(chars_).substr(entry.offset, entry.length);
    }
    // Rewrites `chars_` with the live entries' texts only (removed entries leave dead bytes behind).
    void compact();

    std::vector<Entry> entries_;
    std::string chars_;
    std::size_t live_bytes_ = 0;  // the bytes of `chars_` that entries still point at
};

// What separated a line from the one before it in the source text.
enum class BreakKind : std::uint8_t { None = 0, Space = 1, Newline = 2 };

// One laid-out line. `extent` is where its content ends from the content-box start (width + offset when the
// offset is not negative, else width; never below 0); `width` the text measured whole; `offset` its indent share
// plus the drop-cap inset and the width the floats on its left take.
struct LineRecord {
    core::Pt extent;
    core::Pt width;
    core::Pt offset;
    std::string text;
    bool after_forced_break = false;
    BreakKind break_kind = BreakKind::None;
    // The width a float takes from the line's right end (0 beside none): aligned and justified lines end there.
    core::Pt right_inset;
    // The room left empty above the line: beside floats that leave too little room for its first word, the line
    // moves down to where the floats end (0 everywhere else).
    core::Pt drop;
    friend bool operator==(const LineRecord&, const LineRecord&) = default;
};

// The lines of one paragraph at one width: never changed once built, always at least one line.
using LineLayout = std::vector<LineRecord>;
using SharedLineLayout = std::shared_ptr<const LineLayout>;

// A paragraph's layouts by width key, oldest first. An entry either holds its layout or only finds it while
// someone else holds it.
class LineLayoutCache {
public:
    // The layout stored for `key`, or null when there is none or nobody holds it any more.
    SharedLineLayout find(std::int64_t key) const;
    // Removes an entry with an equal key, appends the new one and, above 4 entries, drops the oldest.
    void insert(std::int64_t key, SharedLineLayout layout);
    // The same, but the entry does not keep the layout alive: its readers and whoever else holds it do. A layout
    // of several lines is kept as a compact copy instead when every line is a slice of `text` (the paragraph's
    // text) and every length is a whole number of thousandths: restore builds the same layout again from it. A
    // paragraph of one line (most of a document of short paragraphs) keeps no copy: laying it out again costs
    // about what the copy would save, and the copy would cost each such paragraph a fifth of its memory.
    void insert_unheld(std::int64_t key, const SharedLineLayout& layout, std::string_view text);
    // The layout for `key` rebuilt from its compact copy (the entry then finds it while it is held), or null
    // when the entry has none. `text` must be the text the entry was stored with.
    SharedLineLayout restore(std::int64_t key, std::string_view text);
    std::size_t size() const { return entries_.size(); }
    // Whether the cache keeps nothing a later layout could be served from but what its readers hold: every entry
    // is unheld and without a compact copy (a paragraph of one line).
    bool keeps_only_unheld() const {
        for (const Entry& entry : entries_)
            if (entry.held || entry.compact) return false;
        return true;
    }

    // One line without its text: the slice of the paragraph's text it shows and its lengths in thousandths.
    struct CompactLine {
        std::uint32_t begin = 0;
        std::uint32_t length = 0;
        std::int32_t extent = 0;
        std::int32_t width = 0;
        std::int32_t offset = 0;
        std::int32_t right_inset = 0;
        std::int32_t drop = 0;
        bool after_forced_break = false;
        BreakKind break_kind = BreakKind::None;
    };

private:
    struct Entry {
        std::int64_t key = 0;
        SharedLineLayout held;                    // null for an unheld entry
        std::weak_ptr<const LineLayout> unheld;
        std::unique_ptr<const std::vector<CompactLine>> compact;  // an unheld entry's lines kept compact
    };
    void insert_entry(Entry entry);
    std::vector<Entry> entries_;
};

// The paragraph caches are shared by the copies of a paragraph across threads (core/locked_cache.h).
template <typename Cache>
using LockedCache = core::LockedCache<Cache>;

enum class TextTransform : std::uint8_t { None = 0, Uppercase = 1, Lowercase = 2, Capitalize = 3 };

// The style of a paragraph's first line and the text-transform it applies, with the rectangle painted behind the
// first line when the ::first-line rule gives a background.
struct FirstLineStyle {
    core::TextStyle style;
    TextTransform transform = TextTransform::None;
    std::optional<core::Color> background;
    float opacity = 1.0f;
};

// What line layout needs of a drop cap: the inset of the lines beside it.
struct DropCapInset {
    core::Pt inset;
    std::uint32_t line_count = 0;
};

// A text style held by reference count and copied only when changed: the words of one text node are copies of
// one paragraph, and a style copied into each of them is most of their size. Reads go through `->`, the
// conversion to `const core::TextStyle&` or get(); edit() gives a style of this holder's own to change.
class SharedTextStyle {
public:
    SharedTextStyle() : style_(default_style()) {}
    SharedTextStyle(core::TextStyle style) : style_(CountedPtr<core::TextStyle>::make(std::move(style))) {}
    SharedTextStyle& operator=(core::TextStyle style) {
        style_ = CountedPtr<core::TextStyle>::make(std::move(style));
        return *this;
    }
    const core::TextStyle& get() const { return *style_; }
    operator const core::TextStyle&() const { return *style_; }
    const core::TextStyle* operator->() const { return style_.get(); }
    // The style to change in place: copied first unless this holder is its only owner.
    core::TextStyle& edit();

private:
    static const CountedPtr<core::TextStyle>& default_style();
    // Never changed while shared: edit() copies it first unless this holder is the only owner.
    CountedPtr<core::TextStyle> style_;
};

struct ParagraphTextRare;
using SharedParagraphTextRare = CountedPtr<const ParagraphTextRare>;

// The lines a paragraph was cut at, kept for the rests cut from them (line_layout.h): every page's rest is a tail
// of these lines, and its text, its flow and, at the cut's width, its lines are slices of what is kept there.
struct CutLines;

// A rest's place in the lines it was cut from: the lines from `first` on.
struct CutTail {
    std::shared_ptr<const CutLines> cut;
    std::size_t first = 0;
};

// The text of a split part as one flow: its lines joined again at the breaks between them (a space where a line
// ended at a space, nothing inside a word, a newline at a forced break), and the width those lines were cut at.
// The flow is built from the cut's lines when the part is laid out at another width (rewrap_flow, line_layout.h).
struct RewrapText {
    std::int64_t width_key = 0;  // thousandths of a point, as layout_paragraph_text keys its widths
    CutTail from;
};

// What only a few paragraph texts carry (the parts of a cut paragraph and the rest of a first line laid out apart),
// behind one pointer: every paragraph of a document pays that pointer, not the records.
struct ParagraphTextRare {
    // One byte per newline-separated segment: the BreakKind of the segment's first line.
    std::vector<std::uint8_t> segment_break_kinds;
    // A split part's text holds the lines of its cut, one a segment: laid out at another width the part wraps this
    // flow instead, so a rest that goes on in a wider or narrower frame fills its lines. None for a part whose
    // lines cannot be joined back without loss (no wrapping, a line clamp, soft hyphens).
    std::optional<RewrapText> rewrap;
    // A rest whose text lays out at the cut's width to the cut's own lines from its first on: those lines, shared
    // with the cut instead of laid out (or copied) again on every page. None where the rest's lines could differ.
    std::optional<CutTail> kept;
    // A rest's segment kinds: the cut's line kinds from its first on, read in place (then `segment_break_kinds`
    // is empty) instead of copied on every page.
    std::optional<CutTail> cut_kinds;
};

struct ParagraphText {
    // A rest cut from a paragraph's lines shares the cut's text (paragraph_text.h).
    ParagraphString text;
    SharedTextStyle style;
    SharedFontRegistry font_registry;
    CountedPtr<const FirstLineStyle> first_line_style;
    core::OptionalBox<DropCapInset> drop_cap;  // few paragraphs have one: a pointer, not the record
    // The floats beside the paragraph, from the top of its first line: the lines they overlap are shortened.
    // A paragraph that has them keeps a line cache of its own (its lines differ from its plain copies').
    SharedFloatBands float_bands;
    // Null for a text of one flow: no segment kinds (a segment after a newline starts at a forced break) and no
    // rewrap.
    SharedParagraphTextRare rare;
    // Above 0: the text is drawn filled and stroked this wide in each registered face lighter than semi-bold, in
    // place of the style's own synthetic-bold rule (generated content sets it when its face lacks the weight).
    core::Pt synthetic_bold_stroke;
    // Both caches are made on first use; a copy shares them.
    ParagraphCacheHandle<TextWidthCache> width_cache;
    // None (null) for the words of inline text: their layouts are kept in a few slots per thread (line_layout.h).
    ParagraphCacheHandle<LineLayoutCache> line_cache;
    // The flags last: a paragraph keeps its own few flag bytes in the room they leave at the record's end.
    bool preserve_spaces = false;  // pre, pre-wrap, break-spaces, preserve-spaces
    bool break_spaces = false;     // break-spaces
    bool no_wrap = false;          // pre, nowrap, text-wrap-mode nowrap
    bool continuation = false;     // the first line is not the first line of its block

    // A paragraph text with every default and two fresh caches.
    static ParagraphText make(ParagraphString text, core::TextStyle style, SharedFontRegistry registry);
    // A temporary paragraph in another style: this one's registry and white-space flags, the given continuation
    // flag, no first-line style, no drop cap, no segment kinds and fresh caches.
    ParagraphText with_text_and_style(ParagraphString text, core::TextStyle style, bool continuation_flag) const;

    // The segment kinds, empty when the text has none (line_layout_cut.cpp).
    std::span<const std::uint8_t> segment_break_kinds() const;
    // The flow a split part wraps at widths other than its cut's, or null.
    const RewrapText* rewrap() const { return rare && rare->rewrap ? &*rare->rewrap : nullptr; }
};

// ---- font chain ----

// The fonts of a style in fallback order with one optional unicode-range list per font.
struct FontChain {
    font::SharedName primary;
    std::vector<font::SharedName> fallbacks;
    std::vector<std::optional<core::SharedUnicodeRanges>> ranges;
    std::optional<std::uint32_t> primary_face;  // the primary's registry index when it is registered
};

// Each family resolved to its face for the style's weight and slant; with a registry only the names it holds or
// that are standard font names survive (in order, duplicates kept; a survivor keeps its range list), and none
// surviving gives Helvetica alone. Never fails.
FontChain resolve_font_chain(const font::FontRegistry* registry, const core::TextStyle& style);
// The chain's primary, or nothing without a registry.
std::optional<font::SharedName> primary_font_of_style(const font::FontRegistry* registry, const core::TextStyle& style);

// The font runs of `text` over the chain: each character in the first font whose range list admits it and whose
// cmap covers it (the range lists are passed on only when at least one is present).
std::vector<font::FontRun> split_chain_font_runs(const font::FontRegistry& registry, const FontChain& chain,
                                                 std::string_view text);
// The same runs, found without the split for an ASCII text that a standard (unregistered) primary without a range
// list covers whole: one run in that primary. Drawing and measuring take the runs from here.
std::vector<font::FontRun> chain_font_runs(const font::FontRegistry& registry, const FontChain& chain,
                                           std::string_view text);

// ---- widths ----

// The text with every U+00AD removed, or nothing when it holds none.
std::optional<std::string> strip_soft_hyphens(std::string_view text);
// The width of `text` in `font_name` with the style's kerning and ligature switches.
core::Pt measure_text_width_with_flags(const font::FontRegistry& registry, std::string_view font_name, core::Pt size,
                                       std::string_view text, bool kerning, bool ligatures);
// The summed widths of the text's font runs over the chain (primary, fallbacks), each run in its own font;
// `ranges` is empty or parallel to the chain.
core::Pt measure_fallback_runs_with_ranges(const font::FontRegistry& registry, const font::SharedName& primary,
                                           std::span<const font::SharedName> fallbacks,
                                           std::span<const std::optional<core::SharedUnicodeRanges>> ranges,
                                           core::Pt size, std::string_view text, bool kerning, bool ligatures);
core::Pt measure_fallback_runs(const font::FontRegistry& registry, const font::SharedName& primary,
                               std::span<const font::SharedName> fallbacks, core::Pt size, std::string_view text,
                               bool kerning, bool ligatures);
// max(0, width + letter_spacing × (characters − 1) + word_spacing × (U+0020 count)).
core::Pt apply_letter_spacing(const core::TextStyle& style, core::Pt width, std::string_view text);
// The width of one tab stop for a space advance.
core::Pt resolve_tab_size(const core::TextStyle& style, core::Pt space_advance);
// The width of `text` in the paragraph's style, through its width cache (or the calling thread's layout widths
// while a LayoutWidthsScope of the paragraph is open). Never fails.
core::Pt text_run_width(const ParagraphText& paragraph, std::string_view text);

// While it lives, text_run_width answers `paragraph` on this thread from a width cache of the thread's own instead
// of the paragraph's shared one, which it neither makes nor fills: for the line filling of a paragraph that gives
// its measured widths back once its lines are cached, where the shared cache was made, locked, filled and emptied
// again for every layout. Only a paragraph with a line cache is answered so (the scope of another has no effect). The thread's cache is emptied when the scope ends. Only the outermost scope of a thread
// takes effect (a nested one for another paragraph leaves that one on its own cache). Not copyable.
class LayoutWidthsScope {
public:
    explicit LayoutWidthsScope(const ParagraphText& paragraph);
    ~LayoutWidthsScope();
    LayoutWidthsScope(const LayoutWidthsScope&) = delete;
    LayoutWidthsScope& operator=(const LayoutWidthsScope&) = delete;

private:
    bool active_ = false;
};

// ---- vertical metrics ----

// The used line height of one line: the stored value, or for line-height normal the font's ascender − descender
// + line gap at the size when that is larger (1.2 × size without a registry).
core::Pt line_height_for_style(const font::FontRegistry* registry, const core::TextStyle& style);
// The extra space (above, below) that emphasis marks need; at most one is non-zero.
std::pair<core::Pt, core::Pt> text_style_vertical_metrics(const font::FontRegistry* registry,
                                                          const core::TextStyle& style);
enum class LineHeightStyle : std::uint8_t { FirstLineWhenSet, Base };
// The height of a paragraph's line in its first-line style (when it applies) or its base style.
core::Pt paragraph_line_height(const ParagraphText& paragraph, LineHeightStyle which);
// The cap height of the style's primary font, a whole number of CSS pixels (0.7 em without an outline).
core::Pt style_font_metrics(const font::FontRegistry* registry, const core::TextStyle& style);

// ---- shared character classes ----

// White space that offers a line break and collapses: Unicode White_Space without the no-break spaces U+00A0,
// U+2007 and U+202F, which stay inside their word, and the ideographic space U+3000, a CJK character.
bool is_breaking_white_space(char32_t c);
// `value` thousandths rounded to the nearest multiple of 750 (one CSS pixel), ties away from zero.
std::int64_t snap_milli_to_css_px(std::int64_t value);

}  // namespace quirewell::flowable
