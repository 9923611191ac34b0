#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "flowable/layout_span.h"
#include "text_points.h"
#include "flowable/line_layout.h"
#include "flowable/text_line.h"
#include "font/registry.h"

namespace quirewell::flowable {
namespace {

using core::Pt;

using namespace text_points;

// Without a registry every character is 0.6 em wide: 7.2 pt at 12 pt.
ParagraphText plain(std::string text, core::TextStyle style = {}) {
    return ParagraphText::make(std::move(text), std::move(style), nullptr);
}

std::vector<std::string> texts(const LineLayout& layout) {
    std::vector<std::string> out;
    for (const LineRecord& line : layout) out.push_back(line.text);
    return out;
}

class CountingLog : public core::DiagnosticsSink {
public:
    void write_span(std::string_view, double) override {}
    void write_counts(std::string_view name, std::span<const core::DiagnosticCount> counts) override {
        std::string line(name);
        for (const core::DiagnosticCount& c : counts) line += " " + std::string(c.key) + "=" + std::to_string(c.value);
        lines.push_back(line);
    }
    std::vector<std::string> lines;
};

TEST(FontChain, WithoutRegistryKeepsEveryFamily) {
    core::TextStyle style;
    style.font_weight = 700;
    style.fallback_families = {core::SharedText(std::string("A")), core::SharedText(std::string("B")),
                               core::SharedText(std::string("C"))};
    const FontChain chain = resolve_font_chain(nullptr, style);
    EXPECT_EQ(*chain.primary, "Helvetica-Bold");
    ASSERT_EQ(chain.fallbacks.size(), 3u);
    EXPECT_EQ(chain.ranges.size(), 4u);
    EXPECT_FALSE(primary_font_of_style(nullptr, style).has_value());

    style.font_weight = 600;
    style.family_unicode_ranges = {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                   core::SharedUnicodeRanges({{0x41, 0x5A}})};
    const FontChain plain_chain = resolve_font_chain(nullptr, style);
    EXPECT_EQ(*plain_chain.primary, "Helvetica");
    EXPECT_EQ(plain_chain.ranges.size(), 4u);
}

// Chains are remembered per thread by what they depend on, the registry included: a registry built where an
// earlier one lived (same address) must not be answered from the earlier one's chains.
TEST(FontChain, RememberedPerRegistryNotPerAddress) {
    const std::string path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    core::TextStyle style;
    style.font_family = core::SharedText(std::string("DejaVu Sans"));
    std::optional<font::FontRegistry> slot;
    slot.emplace();
    slot->register_font_file(path, font::FontOrigin::ConfiguredFile);
    const FontChain with_font = resolve_font_chain(&*slot, style);
    EXPECT_EQ(*with_font.primary, "DejaVu Sans");
    EXPECT_EQ(with_font.primary_face, std::optional<std::uint32_t>(0));
    EXPECT_EQ(resolve_font_chain(&*slot, style).primary_face, with_font.primary_face);  // asked again: remembered
    slot.reset();
    slot.emplace();  // same storage, no fonts
    const FontChain without = resolve_font_chain(&*slot, style);
    EXPECT_EQ(*without.primary, "Helvetica");
    EXPECT_FALSE(without.primary_face.has_value());
    // A font registered after the chain was asked for is seen too.
    slot->register_font_file(path, font::FontOrigin::ConfiguredFile);
    EXPECT_EQ(resolve_font_chain(&*slot, style).primary_face, std::optional<std::uint32_t>(0));
}

TEST(TextWidth, EstimatesSpacingAndSoftHyphens) {
    EXPECT_EQ(text_run_width(plain(""), "abc"), milli(21600));
    core::TextStyle tiny;
    tiny.font_size = Pt::from_int(1);
    EXPECT_EQ(text_run_width(plain("", tiny), "abc"), milli(3000));

    core::TextStyle spaced;
    spaced.letter_spacing = Pt::from_int(1);
    EXPECT_EQ(text_run_width(plain("", spaced), "abc"), milli(23600));
    EXPECT_EQ(text_run_width(plain("", spaced), "a"), milli(7200));
    core::TextStyle words;
    words.word_spacing = Pt::from_int(2);
    EXPECT_EQ(text_run_width(plain("", words), "a b c"), milli(36000 + 4000));
    core::TextStyle negative;
    negative.letter_spacing = Pt::from_int(-20);
    EXPECT_EQ(text_run_width(plain("", negative), "abc"), Pt{});

    EXPECT_EQ(text_run_width(plain(""), "a\xC2\xAD"
                                        "b"),
              milli(14400));
    EXPECT_EQ(text_run_width(plain(""), "\xC2\xAD\xC2\xAD"), Pt{});
}

TEST(TextWidth, TabStops) {
    struct Case {
        const char* name;
        core::TabSize tab;
        std::string text;
        std::int64_t milli;
    };
    const Case cases[] = {
        {"leading tab is one stop", {}, "\tA", 8 * 7200 + 7200},
        {"letter then tab ends on the first stop", {}, "A\t", 8 * 7200},
        {"a full stop of letters moves a whole stop", {}, "AAAAAAAA\t", 16 * 7200},
        {"zero tab size", {core::TabSize::Number{0.0f}}, "A\tB", 14400},
        {"negative tab size", {core::TabSize::Number{-3.0f}}, "A\tB", 14400},
        {"non-finite tab size", {core::TabSize::Number{std::numeric_limits<float>::infinity()}}, "\t", 8 * 7200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::TextStyle style;
        style.tab_size = c.tab;
        EXPECT_EQ(text_run_width(plain("", style), c.text), milli(c.milli));
    }
}

TEST(TextWidth, CacheEvictsOldestAndCountsHits) {
    ParagraphText p = plain("");
    for (int i = 0; i < 65; ++i) text_run_width(p, "w" + std::to_string(i));
    std::optional<Pt> found;
    p.width_cache->with([&](TextWidthCache& cache) {
        EXPECT_EQ(cache.size(), 64u);
        found = cache.find("w0");
    });
    EXPECT_FALSE(found.has_value());

    CountingLog log;
    ScopedLayoutSpanLog scope(&log);
    ParagraphText q = plain("");
    EXPECT_EQ(text_run_width(q, "xy"), text_run_width(q, "xy"));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"layout.text.width cache_miss=1", "layout.text.width cache_hit=1"}));
}

TEST(TextWidthCache, HitsDoNotRefresh) {
    TextWidthCache cache;
    for (int i = 0; i < 64; ++i) cache.insert("t" + std::to_string(i), Pt::from_int(i));
    EXPECT_TRUE(cache.find("t0").has_value());
    cache.insert("new", Pt{});
    EXPECT_FALSE(cache.find("t0").has_value());
    cache.insert("t1", Pt::from_int(5));  // re-inserted: now the newest
    cache.insert("newer", Pt{});
    EXPECT_EQ(cache.find("t1"), Pt::from_int(5));
    EXPECT_FALSE(cache.find("t2").has_value());
}

TEST(TextWidthCache, MatchesAnOldestFirstListThroughManyEvictionsAndReinsertions) {
    // The texts share one buffer that is compacted as entries leave: after every step the cache must answer as
    // a plain list of (text, width) with the same rules would, for texts short and long, new and repeated.
    TextWidthCache cache;
    std::vector<std::pair<std::string, Pt>> model;
    std::uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFu; };
    for (int step = 0; step < 5000; ++step) {
        const std::uint32_t pick = next() % 150;  // enough texts that some are evicted, few enough to repeat
        const std::string text = std::string(pick % 37, char('a' + pick % 26)) + std::to_string(pick);
        const Pt width = Pt::from_int(int(next() % 1000));
        cache.insert(text, width);
        for (auto it = model.begin(); it != model.end(); ++it) {
            if (it->first == text) {
                model.erase(it);
                break;
            }
        }
        const std::size_t held = model.size();
        model.emplace_back(text, width);
        if (held >= kTextWidthCacheEntries) model.erase(model.begin());
        ASSERT_EQ(cache.size(), model.size());
        if (step % 97 == 0) {
            for (std::uint32_t probe = 0; probe < 150; ++probe) {
                const std::string key = std::string(probe % 37, char('a' + probe % 26)) + std::to_string(probe);
                std::optional<Pt> expected;
                for (const auto& [t, w] : model) {
                    if (t == key) expected = w;
                }
                ASSERT_EQ(cache.find(key), expected) << "step " << step << " text " << key;
            }
        }
    }
    cache.insert("", Pt::from_int(3));  // the empty text is a text like any other
    EXPECT_EQ(cache.find(""), Pt::from_int(3));
}

TEST(LineLayout, WidthBelowOnePointAndCache) {
    for (const Pt width : {Pt{}, milli(500), Pt::from_int(-10)}) {
        ParagraphText p = plain("a");
        const SharedLineLayout layout = layout_paragraph_text(p, width);
        SharedLineLayout cached;
        p.line_cache->with([&](LineLayoutCache& cache) { cached = cache.find(1000); });
        EXPECT_EQ(cached, layout);
    }
    ParagraphText empty = plain("");
    const SharedLineLayout layout = layout_paragraph_text(empty, Pt::from_int(100));
    ASSERT_EQ(layout->size(), 1u);
    EXPECT_EQ((*layout)[0], LineRecord{});

    CountingLog log;
    ScopedLayoutSpanLog scope(&log);
    ParagraphText p = plain("one two");
    for (int w = 100; w <= 500; w += 100) layout_paragraph_text(p, Pt::from_int(w));
    EXPECT_EQ(layout_paragraph_text(p, Pt::from_int(500)), layout_paragraph_text(p, Pt::from_int(500)));
    p.line_cache->with([&](LineLayoutCache& cache) {
        EXPECT_EQ(cache.size(), 4u);
        EXPECT_EQ(cache.find(100000), nullptr);
    });
    EXPECT_EQ(log.lines.back(), "layout.text.counts bytes=7 lines=1 cache_hit=1");
}

// A paragraph of one word measures that word and nothing else (no space: no second word asks for it), and a line
// that holds one word takes the width the word was measured at. Every line still has the width of its text
// measured whole, in the font-less estimate and in a standard font's metrics (kerning pairs and all).
TEST(LineLayout, OneWordMeasuresOnceAndLinesKeepTheirWholeWidths) {
    auto width_lines = [](const CountingLog& log) {
        std::vector<std::string> out;
        for (const std::string& line : log.lines) {
            if (line.rfind("layout.text.width", 0) == 0) out.push_back(line);
        }
        return out;
    };
    {
        CountingLog log;
        ScopedLayoutSpanLog scope(&log);
        ParagraphText p = plain("x");
        const SharedLineLayout lines = layout_paragraph_text(p, Pt::from_int(400));
        ASSERT_EQ(lines->size(), 1u);
        EXPECT_EQ((*lines)[0].width, milli(7200));
        EXPECT_EQ(width_lines(log), (std::vector<std::string>{"layout.text.width cache_miss=1"}));
    }
    auto registry = std::make_shared<font::FontRegistry>();
    const std::string path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (std::filesystem::exists(path)) registry->register_font_file(path, font::FontOrigin::ConfiguredFile);
    core::TextStyle times;
    times.font_family = core::SharedText(std::string("Times"));
    const std::vector<std::string> texts = {"AVA", "AVAWAVE To", "Wolf AVAVAVAVAVAVAVAVAV Ty We",
                                            "a-b-c-d-e-f long-hyphenated-word x", "one two\nthree\n\nfour"};
    for (const bool with_registry : {false, true}) {
        for (const std::string& text : texts) {
            for (const int points : {8, 30, 60, 400}) {
                SCOPED_TRACE(text + " at " + std::to_string(points) + (with_registry ? " in Times" : ""));
                auto make = [&](std::string t) {
                    return with_registry ? ParagraphText::make(std::move(t), times, registry) : plain(std::move(t));
                };
                const SharedLineLayout lines = layout_paragraph_text(make(text), Pt::from_int(points));
                for (const LineRecord& line : *lines) {
                    const Pt whole = line.text.empty() ? Pt{} : text_run_width(make(""), line.text);
                    EXPECT_EQ(line.width, whole) << line.text;
                    EXPECT_EQ(line.extent, core::pt_max(line.width + line.offset, Pt{})) << line.text;
                }
            }
        }
    }
}

// Inside a layout-widths scope the paragraph's widths come from the thread's own cache: the same widths, its shared
// cache never made; another paragraph (or a nested scope for one) keeps its own cache; the scope's widths go with
// it, so the next scope measures again.
TEST(TextWidth, LayoutWidthsScopeKeepsTheParagraphsWidthsOnTheThread) {
    CountingLog log;
    ScopedLayoutSpanLog span_scope(&log);
    ParagraphText p = plain("");
    ParagraphText q = plain("");
    {
        LayoutWidthsScope scope(p);
        EXPECT_EQ(text_run_width(p, "abc"), milli(21600));
        EXPECT_EQ(text_run_width(p, "abc"), milli(21600));
        {
            LayoutWidthsScope nested(q);
            EXPECT_EQ(text_run_width(q, "ab"), milli(14400));
            EXPECT_EQ(text_run_width(p, "abc"), milli(21600));
        }
    }
    EXPECT_EQ(p.width_cache.made(), nullptr);
    ASSERT_NE(q.width_cache.made(), nullptr);
    q.width_cache->with([](TextWidthCache& cache) { EXPECT_EQ(cache.size(), 1u); });
    {
        LayoutWidthsScope again(p);
        EXPECT_EQ(text_run_width(p, "abc"), milli(21600));
    }
    EXPECT_EQ(log.lines, (std::vector<std::string>{"layout.text.width cache_miss=1", "layout.text.width cache_hit=1",
                                                   "layout.text.width cache_miss=1", "layout.text.width cache_hit=1",
                                                   "layout.text.width cache_miss=1"}));
    EXPECT_EQ(p.width_cache.made(), nullptr);
}

// A paragraph gives back the widths it measured while filling its lines once the lines are cached (pagination
// measures the whole document before it draws), and lays out the same lines again without them; the words of
// inline text, which have no line cache and share one width cache, keep theirs.
TEST(LineLayout, ReleasesMeasuredWidthsOnceTheLinesAreCached) {
    const std::string text = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu";
    ParagraphText p = plain(text);
    const SharedLineLayout first = layout_paragraph_text(p, Pt::from_int(120));
    ASSERT_GT(first->size(), 2u);
    p.width_cache->with([](TextWidthCache& cache) { EXPECT_EQ(cache.size(), 0u); });
    ParagraphText fresh = plain(text);
    EXPECT_EQ(*layout_paragraph_text(fresh, Pt::from_int(120)), *first);
    EXPECT_EQ(*layout_paragraph_text(p, Pt::from_int(200)), *layout_paragraph_text(plain(text), Pt::from_int(200)));

    ParagraphText word = plain(text);
    word.line_cache = nullptr;
    EXPECT_EQ(*layout_paragraph_text(word, Pt::from_int(120)), *first);
    word.width_cache->with([](TextWidthCache& cache) { EXPECT_GT(cache.size(), 0u); });
}

// A paragraph's line cache does not keep its layouts alive: the thread keeps its recent ones (the wrap, split
// and draw of one page ask for the same lines), readers keep theirs, and a dropped layout is laid out again to
// the same lines.
TEST(LineLayout, CachedLayoutsLiveWithTheirReadersAndTheThreadsRecentOnes) {
    const Pt width = Pt::from_int(100);
    ParagraphText p = plain("one two three four five six seven");
    const LineLayout first = *layout_paragraph_text(p, width);
    auto cached = [&] {
        SharedLineLayout hit;
        p.line_cache->with([&](LineLayoutCache& cache) { hit = cache.find(width.thousandths()); });
        return hit;
    };
    EXPECT_NE(cached(), nullptr);
    std::vector<ParagraphText> others;
    for (std::size_t i = 0; i < kRetainedLineLayouts; ++i) {
        others.push_back(plain("other " + std::to_string(i)));
        layout_paragraph_text(others.back(), width);
    }
    EXPECT_EQ(cached(), nullptr);
    const SharedLineLayout again = layout_paragraph_text(p, width);
    EXPECT_EQ(*again, first);
    release_word_line_layouts();
    EXPECT_EQ(cached(), again);  // held here
    // Table cells keep their layouts held.
    LineLayoutCache cells;
    cells.insert(7, std::make_shared<const LineLayout>(first));
    EXPECT_NE(cells.find(7), nullptr);
    ASSERT_GT(first.size(), 1u);
    cells.insert_unheld(8, std::make_shared<const LineLayout>(first), p.text);
    EXPECT_EQ(cells.find(8), nullptr);
    EXPECT_EQ(cells.size(), 2u);
    const SharedLineLayout restored = cells.restore(8, p.text);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(*restored, first);
    EXPECT_EQ(cells.find(8), restored);  // found while held
    EXPECT_EQ(cells.restore(7, p.text), nullptr);  // a held entry keeps no copy
}

// A layout of several lines that left the thread's recent ones comes back from its compact copy without filling
// the lines again when every line is a slice of the text, and is laid out again otherwise (one line, or a line
// that is not a slice); either way it equals the lines a fresh paragraph of the same text lays out.
TEST(LineLayout, DroppedLayoutsComeBackEqualToAFreshLayout) {
    struct Case {
        const char* name;
        std::string text;
        std::int64_t width;
        bool restored;  // from the compact copy, without filling the lines
    };
    const Case cases[] = {
        {"one line is laid out again", "x", 100000, false},
        {"several lines", "one two three four five six seven eight nine ten eleven", 60000, true},
        {"forced breaks and an empty segment", "alpha beta\n\ngamma delta epsilon", 50000, true},
        {"collapsed white space is not a slice", "aa   bb \tcc", 1000000, false},
        {"empty text", "", 100000, false},
        {"an empty line among others", "alpha\n\nbeta", 100000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParagraphText p = plain(c.text);
        const Pt width = milli(c.width);
        layout_paragraph_text(p, width);
        std::vector<ParagraphText> others;
        for (std::size_t i = 0; i < kRetainedLineLayouts; ++i) {
            others.push_back(plain("other " + std::to_string(i)));
            layout_paragraph_text(others.back(), width);
        }
        // A one-line layout may also stay in the thread's one-line slots, which hold by a hash of the style's
        // address, so whether the others replaced it depends on where the style lies: those slots are emptied.
        if (!c.restored) release_word_line_layouts();
        p.line_cache->with([&](LineLayoutCache& cache) { EXPECT_EQ(cache.find(width.thousandths()), nullptr); });
        CountingLog log;
        ScopedLayoutSpanLog scope(&log);
        const SharedLineLayout again = layout_paragraph_text(p, width);
        EXPECT_EQ(*again, *layout_paragraph_text(plain(c.text), width));
        ASSERT_FALSE(log.lines.empty());
        EXPECT_EQ(log.lines.front().find("cache_hit=1") != std::string::npos, c.restored) << log.lines.front();
        release_word_line_layouts();
    }
}

TEST(LineLayout, WordMode) {
    struct Case {
        const char* name;
        std::string text;
        std::int64_t width;
        std::vector<std::string> lines;
        std::vector<BreakKind> kinds;
    };
    // Each character 7.2 pt; "aa bb" is 36 pt.
    const Case cases[] = {
        {"collapsed white space", "aa   bb \tcc", 1000000, {"aa bb cc"}, {BreakKind::None}},
        {"wrap at a space", "aa bb cc", 40000, {"aa bb", "cc"}, {BreakKind::None, BreakKind::Space}},
        {"spaces between newlines give no line", "aa\n   \nbb", 100000, {"aa", "bb"},
         {BreakKind::None, BreakKind::Newline}},
        {"empty segment", "aa\n\nbb", 100000, {"aa", "", "bb"},
         {BreakKind::None, BreakKind::Newline, BreakKind::Newline}},
        {"hyphen fill", "aa bbb-ccc", 60000, {"aa bbb-", "ccc"}, {BreakKind::None, BreakKind::None}},
        {"long word overflows alone", "a bbbbbbbbbb c", 30000, {"a", "bbbbbbbbbb", "c"},
         {BreakKind::None, BreakKind::Space, BreakKind::Space}},
        {"soft hyphens", "aaa\xC2\xAD"
                         "bbb\xC2\xAD"
                         "ccc",
         30000, {"aaa-", "bbb-", "ccc"}, {BreakKind::None, BreakKind::None, BreakKind::None}},
        {"no-break space stays in its word", "10\xC2\xA0km 20\xE2\x80\xAFkg", 50000,
         {"10\xC2\xA0km", "20\xE2\x80\xAFkg"}, {BreakKind::None, BreakKind::Space}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SharedLineLayout layout = layout_paragraph_text(plain(c.text), milli(c.width));
        EXPECT_EQ(texts(*layout), c.lines);
        std::vector<BreakKind> kinds;
        for (const LineRecord& line : *layout) kinds.push_back(line.break_kind);
        EXPECT_EQ(kinds, c.kinds);
    }
}

TEST(LineLayout, PreservedAndNoWrap) {
    ParagraphText pre = plain("  aa bb cc");
    pre.preserve_spaces = true;
    EXPECT_EQ(texts(*layout_paragraph_text(pre, milli(36000))), (std::vector<std::string>{"  aa ", "bb cc"}));
    ParagraphText pre_nbsp = plain("aa\xC2\xA0"
                                   "bb cc");
    pre_nbsp.preserve_spaces = true;
    EXPECT_EQ(texts(*layout_paragraph_text(pre_nbsp, milli(40000))),
              (std::vector<std::string>{"aa\xC2\xA0"
                                        "bb ",
                                        "cc"}));

    ParagraphText nowrap = plain("one two\nthree\n");
    nowrap.no_wrap = true;
    const SharedLineLayout layout = layout_paragraph_text(nowrap, milli(10000));
    EXPECT_EQ(texts(*layout), (std::vector<std::string>{"one two", "three", ""}));
    EXPECT_TRUE((*layout)[1].after_forced_break);
    EXPECT_EQ((*layout)[1].break_kind, BreakKind::Newline);

    core::TextStyle ellipsis;
    ellipsis.text_overflow = core::TextOverflow::Ellipsis;
    ParagraphText cut = plain("abcdefgh", ellipsis);
    cut.no_wrap = true;
    EXPECT_EQ(texts(*layout_paragraph_text(cut, milli(30000))), (std::vector<std::string>{"abc\xE2\x80\xA6"}));
}

TEST(LineLayout, IndentHangingEachLineAndClamp) {
    core::TextStyle style;
    style.text_indent = core::CssLength::absolute(Pt::from_int(10));
    style.text_indent_hanging = true;
    const SharedLineLayout hanging = layout_paragraph_text(plain("aa bb cc", style), milli(30000));
    ASSERT_EQ(hanging->size(), 3u);
    EXPECT_EQ((*hanging)[0].offset, Pt{});
    EXPECT_EQ((*hanging)[1].offset, Pt::from_int(10));
    EXPECT_EQ((*hanging)[1].extent, milli(24400));

    style.text_indent_each_line = true;
    const SharedLineLayout each = layout_paragraph_text(plain("aa bb\ncc dd", style), milli(30000));
    ASSERT_EQ(each->size(), 4u);
    EXPECT_EQ((*each)[1].offset, Pt::from_int(10));  // after a soft wrap
    EXPECT_EQ((*each)[2].offset, Pt{});              // after a forced break

    ParagraphText continuation = plain("aa", style);
    continuation.continuation = true;
    EXPECT_EQ((*layout_paragraph_text(continuation, milli(100000)))[0].offset, Pt::from_int(10));

    core::TextStyle clamp;
    clamp.line_clamp = 2;
    EXPECT_EQ(texts(*layout_paragraph_text(plain("aa bb cc dd ee", clamp), milli(20000))),
              (std::vector<std::string>{"aa", "b\xE2\x80\xA6"}));
    clamp.line_clamp = 0;
    EXPECT_EQ(layout_paragraph_text(plain("aa bb cc dd ee", clamp), milli(20000))->size(), 5u);
}

// Short one-line paragraphs of one style share the layout of their text at a width: a run of equal paragraphs,
// and a paragraph laid out again after giving its lines back, fill that line once. Whatever else shapes the lines
// (the width, the text, white-space handling, a continued first line, a drop cap) keeps paragraphs apart, in
// whichever order they are laid out.
TEST(LineLayout, OneLineLayoutsSharedOnlyByParagraphsLaidOutAlike) {
    core::TextStyle indented;
    indented.text_indent = core::CssLength::absolute(Pt::from_int(10));
    const ParagraphText first = plain("aa bb", indented);
    const auto like_first = [&](std::string text) {
        ParagraphText p = plain(std::move(text));
        p.style = first.style;
        return p;
    };
    const SharedLineLayout shared = layout_paragraph_text(first, milli(100000));
    ASSERT_EQ(shared->size(), 1u);
    EXPECT_EQ(layout_paragraph_text(like_first("aa bb"), milli(100000)), shared);  // fresh caches, one layout

    struct Case {
        const char* what;
        std::string text;
        void (*edit)(ParagraphText&);
        std::int64_t width_milli;
        std::vector<std::string> lines;       // of the edited paragraph, laid out first
        std::int64_t first_offset_milli;
        std::vector<std::string> plain_lines;  // of the plain paragraph of that text and width after it
    };
    const std::vector<Case> cases = {
        {"a continued first line takes no indent", "aa bb", [](ParagraphText& p) { p.continuation = true; }, 100000,
         {"aa bb"}, 0, {"aa bb"}},
        {"a drop cap insets the line", "aa bb", [](ParagraphText& p) { p.drop_cap = DropCapInset{milli(5000), 1}; },
         100000, {"aa bb"}, 15000, {"aa bb"}},
        {"no wrapping keeps one line", "aa bb", [](ParagraphText& p) { p.no_wrap = true; }, 20000, {"aa bb"}, 10000,
         {"aa", "bb"}},
        {"preserved spaces stay", "aa  bb", [](ParagraphText& p) { p.preserve_spaces = true; }, 100000, {"aa  bb"},
         10000, {"aa bb"}},
        {"another text", "aa bc", [](ParagraphText&) {}, 100000, {"aa bc"}, 10000, {"aa bc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParagraphText odd = like_first(c.text);
        c.edit(odd);
        const SharedLineLayout laid = layout_paragraph_text(odd, milli(c.width_milli));
        EXPECT_EQ(texts(*laid), c.lines);
        EXPECT_EQ((*laid)[0].offset, milli(c.first_offset_milli));
        const SharedLineLayout after = layout_paragraph_text(like_first(c.text), milli(c.width_milli));
        EXPECT_EQ(texts(*after), c.plain_lines);
        EXPECT_EQ((*after)[0].offset, Pt::from_int(10));
    }
    // At a width where the indented line no longer holds both words, the text wraps (two lines, never shared).
    EXPECT_EQ(texts(*layout_paragraph_text(like_first("aa bb"), milli(30000))),
              (std::vector<std::string>{"aa", "bb"}));
    const SharedLineLayout again = layout_paragraph_text(like_first("aa bb"), milli(100000));
    EXPECT_EQ(*again, *shared);
    EXPECT_EQ(layout_paragraph_text(like_first("aa bb"), milli(100000)), again);
}

TEST(LineLayout, FirstLineSpecialisation) {
    core::TextStyle big;
    big.font_size = Pt::from_int(24);  // 14.4 pt per character
    auto first = CountedPtr<FirstLineStyle>::make();
    first->style = big;
    first->transform = TextTransform::Uppercase;
    ParagraphText p = plain("aa bb  cc\ndd", {});
    p.first_line_style = first;
    CountingLog log;
    ScopedLayoutSpanLog scope(&log);
    const SharedLineLayout layout = layout_paragraph_text(p, milli(60000));
    EXPECT_EQ(texts(*layout), (std::vector<std::string>{"AA", "bb cc dd"}));
    EXPECT_EQ((*layout)[1].break_kind, BreakKind::Space);
    EXPECT_EQ(log.lines.back(), "layout.text.counts bytes=12 lines=2 cache_miss=1 first_line_specialized=1");
}

TEST(WordSplits, CharactersAndCjk) {
    EXPECT_FALSE(word_may_break_between_characters(core::WordBreak::Normal, "latin", false));
    EXPECT_TRUE(word_may_break_between_characters(core::WordBreak::Normal, "\xE4\xB8\x80", false));
    EXPECT_FALSE(word_may_break_between_characters(core::WordBreak::KeepAll, "\xE4\xB8\x80", false));
    // Four ideographs at 7.2 pt each in 15 pt: two per line; never a break before U+3002.
    const std::string ideographs = "\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89\xE5\x9B\x9B";
    EXPECT_EQ(split_at_characters(plain(""), ideographs, milli(15000)),
              (std::vector<std::string>{"\xE4\xB8\x80\xE4\xBA\x8C", "\xE4\xB8\x89\xE5\x9B\x9B"}));
    const std::string stop = "\xE4\xB8\x80\xE4\xBA\x8C\xE3\x80\x82";
    EXPECT_EQ(split_at_characters(plain(""), stop, milli(15000)),
              (std::vector<std::string>{"\xE4\xB8\x80", "\xE4\xBA\x8C\xE3\x80\x82"}));
    core::TextStyle all;
    all.word_break = core::WordBreak::BreakAll;
    EXPECT_EQ(split_at_characters(plain("", all), "abcde", milli(15000)),
              (std::vector<std::string>{"ab", "cd", "e"}));
    EXPECT_EQ(split_at_characters(plain(""), "", milli(15000)), (std::vector<std::string>{""}));

    EXPECT_FALSE(split_at_hyphens(plain(""), "abc-", milli(15000)).has_value());
    core::TextStyle none;
    none.hyphens = core::Hyphens::None;
    EXPECT_FALSE(split_at_soft_hyphens(plain("", none), "ab\xC2\xAD"
                                                        "cd",
                                       milli(15000))
                     .has_value());
    // The first syllable alone does not fit: declined.
    EXPECT_FALSE(split_at_soft_hyphens(plain(""), "abcd\xC2\xAD"
                                                  "ef",
                                       milli(15000))
                     .has_value());
}

TEST(Ellipsis, Fitting) {
    EXPECT_EQ(fit_with_ellipsis(plain(""), "abc", milli(30000)), "abc");
    EXPECT_EQ(fit_with_ellipsis(plain(""), "abc", milli(5000)), "\xE2\x80\xA6");
    EXPECT_EQ(fit_with_ellipsis(plain(""), "abc", Pt{}), "");
    core::TextStyle rtl;
    rtl.direction = core::Direction::Rtl;
    EXPECT_EQ(fit_with_ellipsis(plain("", rtl), "abcdef", milli(30000)), "def\xE2\x80\xA6");
}

TEST(LineHeight, VerticalMetricsTable) {
    struct Case {
        std::int64_t size, line_height;
        bool normal, under, snap;
        std::int64_t above, below;
    };
    const Case cases[] = {
        {12000, 14400, true, false, false, 8743, 0}, {12000, 14400, false, false, true, 8850, 0},
        {12000, 14400, true, true, false, 0, 8314},  {12000, 14400, false, true, true, 0, 8100},
        {10000, 14400, false, false, false, 4886, 0}, {10000, 14400, true, false, false, 7286, 0},
        {12000, 30000, false, true, true, 0, 0},      {16000, 30000, false, false, true, 750, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        core::TextStyle style;
        style.font_size = milli(c.size);
        style.line_height = milli(c.line_height);
        style.line_height_normal = c.normal;
        style.text_emphasis = true;
        style.text_emphasis_under = c.under;
        style.from_computed_style = c.snap;
        const auto [above, below] = text_style_vertical_metrics(nullptr, style);
        EXPECT_EQ(above, milli(c.above));
        EXPECT_EQ(below, milli(c.below));
    }
    core::TextStyle odd;
    odd.font_size = milli(7300);
    EXPECT_EQ(line_height_for_style(nullptr, odd), milli(8760));
    EXPECT_EQ(style_font_metrics(nullptr, core::TextStyle{}), milli(8250));

    core::TextStyle emphasised;
    emphasised.text_emphasis = true;
    const ParagraphText p = plain("x", emphasised);
    EXPECT_EQ(paragraph_line_height(p, LineHeightStyle::Base), milli(14400 + 8743));
}

}  // namespace
}  // namespace quirewell::flowable
