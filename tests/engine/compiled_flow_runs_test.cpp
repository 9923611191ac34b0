// Compiled text runs and the pieces a flow program is keyed and found by: TJ operators, the digit patch path,
// slot value shapes and text runs, value occurrences in text commands and the constraint marker's fields.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "engine/compiled_flow_program.h"

namespace quirewell::engine {
namespace {

// The registry and the hb-shape command line both read this one file. That is what makes glyph ids
// and advances from the two comparable number by number, so a change of font has to reach both.
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A registry with this single font in it, so "DejaVu Sans" resolves to the file above and "No Such
// Family" finds nothing.
std::shared_ptr<font::FontRegistry> dejavu_registry() {
    auto registry = std::make_shared<font::FontRegistry>();
    registry->register_font_file(kDejaVu, font::FontOrigin::ConfiguredFile);
    return registry;
}

// Sets the id and the horizontal advance and leaves the other fields at their defaults; the TJ
// text expected below depends on just these two.
core::ShapedGlyph glyph(std::uint16_t id, std::int32_t advance) {
    core::ShapedGlyph g;
    g.glyph_id = id;
    g.x_advance = advance;
    return g;
}

// An adjustment is (nominal − actual) × 1000 / units per em, and it is left out when zero. With
// 1048 nominal, 1011 actual and 2048 units, 37 × 1000 / 2048 = 18.06640625, printed with five
// decimals as 18.06641. A glyph wider than its nominal advance gives a negative number: 1000 −
// 1003 = -3. Ids are four upper-case hex digits, id 0 is written like the others, and an empty run
// still gives a complete operator.
TEST(CompiledFlowRuns, TjOperatorText) {
    struct Case {
        std::vector<core::ShapedGlyph> glyphs;
        std::vector<std::int32_t> nominal;
        std::uint16_t units_per_em;
        std::string tj;
    };
    const Case cases[] = {
        {{glyph(26, 500)}, {500}, 1000, "[<001A>] TJ\n"},
        {{glyph(0, 500)}, {500}, 1000, "[<0000>] TJ\n"},
        {{glyph(36, 950), glyph(57, 700)}, {1000, 700}, 1000, "[<0024> 50 <0039>] TJ\n"},
        {{glyph(1, 1011), glyph(2, 0)}, {1048, 0}, 2048, "[<0001> 18.06641 <0002>] TJ\n"},
        {{glyph(65535, 1003)}, {1000}, 1000, "[<FFFF> -3] TJ\n"},
        {{}, {}, 1000, "[] TJ\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tj);
        EXPECT_EQ(format_tj_operator(c.glyphs, c.nominal, c.units_per_em), c.tj);
    }
}

// Glyph ids and advances of a full run, read back from its TJ operator, are hb-shape's for the same text.
TEST(CompiledFlowRuns, FullRunMatchesHbShape) {
    // hb-shape is an outside program, so its absence skips the test instead of failing it. The
    // redirect keeps the probe out of the test output.
    if (std::system("command -v hb-shape > /dev/null 2>&1") != 0) GTEST_SKIP() << "hb-shape is not installed";
    const auto registry = dejavu_registry();
    CompiledFlowCaches caches;
    struct Case {
        std::string text;
        sfnt::RunFlags flags;
        // Appended straight after the fixed options, so a non-empty value has to start with a
        // space. It must switch off the same features as the flags beside it, or the two sides
        // shape differently.
        const char* features;  // hb-shape's
    };
    const sfnt::RunFlags no_kerning{sfnt::Kerning::Off, sfnt::Ligatures::On};
    const sfnt::RunFlags no_ligatures{sfnt::Kerning::On, sfnt::Ligatures::Off};
    const Case cases[] = {{"AVATAR To 12.50", {}, ""},
                          {"Tiffany office", {}, ""},
                          {"Wave, Yo!", {}, ""},
                          {"AVATAR To 12.50", no_kerning, " --features=-kern"},
                          {"Tiffany office", no_ligatures, " --features=-liga,-clig"}};
    for (const Case& c : cases) {
        const std::string& text = c.text;
        SCOPED_TRACE(text + c.features);
        // With neither a base run nor a font context there is nothing to patch, so this takes the
        // full shaping path and the status must be kShaped.
        const TjRun run = write_hex_tj_text(caches, *registry, "DejaVu Sans", text, nullptr, nullptr, text, c.flags);
        ASSERT_EQ(run.status, TjRun::kShaped);
        ASSERT_TRUE(run.tj);
        // "<gid>" strings, each optionally followed by its adjustment (nominal − actual in thousandths of an em).
        std::vector<std::pair<int, double>> ours;
        // Group 1 is the glyph id and group 3 the adjustment without its leading space. Group 3
        // stays unmatched where the operator left out a zero adjustment, which is read as 0.0.
        const std::regex item("<([0-9A-F]{4})>( (-?[0-9.]+))?");
        for (auto it = std::sregex_iterator(run.tj->begin(), run.tj->end(), item); it != std::sregex_iterator(); ++it)
            ours.emplace_back(std::stoi((*it)[1].str(), nullptr, 16), (*it)[3].matched ? std::stod((*it)[3].str()) : 0.0);
        // The text sits between single quotes for the shell, so a case text must not contain one
        // itself. Spaces, commas and the exclamation mark pass through unchanged.
        std::string command =
            std::string("hb-shape --no-glyph-names --no-clusters") + c.features + " " + kDejaVu + " '" + text + "'";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char buffer[4096];
        // fgets returns at most one buffer or one line at a time, so the pieces are joined here
        // before matching; a glyph entry split across two reads would be missed otherwise.
        std::string output;
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        ::pclose(pipe);
        std::vector<std::pair<int, int>> theirs;
        // An entry is a glyph id, an optional "@x,y" offset and "+advance". The offset has to be
        // matched to get past it, but only group 1 (the id) and group 3 (the advance) are used.
        const std::regex hb("([0-9]+)(@-?[0-9]+,-?[0-9]+)?\\+(-?[0-9]+)");
        for (auto it = std::sregex_iterator(output.begin(), output.end(), hb); it != std::sregex_iterator(); ++it)
            theirs.emplace_back(std::stoi((*it)[1].str()), std::stoi((*it)[3].str()));
        // The sizes are asserted first because the loop below indexes both lists and the nominal
        // advances with the same i.
        ASSERT_EQ(ours.size(), theirs.size()) << *run.tj << " / " << output;
        ASSERT_EQ(run.nominal_advances->size(), ours.size());
        for (std::size_t i = 0; i < ours.size(); ++i) {
            EXPECT_EQ(ours[i].first, theirs[i].first) << i;
            // Undoes the TJ formula: actual = nominal − adjustment × units per em / 1000. For 1048
            // and 18.06641 at 2048 units this gives about 1010.99999 instead of 1011, because the
            // printed number is rounded; hence a tolerance and not an exact comparison.
            const double advance = (*run.nominal_advances)[i] - ours[i].second * run.units_per_em / 1000.0;
            EXPECT_NEAR(advance, theirs[i].second, 1e-3) << i;
        }
    }
}

// The digit patch path: which changes it takes, and that a patched run shows what shaping would show.
TEST(CompiledFlowRuns, DigitPatchPath) {
    const auto registry = dejavu_registry();
    CompiledFlowCaches caches;
    const std::shared_ptr<const FlowFontContext> context = get_flow_font_context(caches, *registry, "DejaVu Sans");
    ASSERT_NE(context, nullptr);
    // Quotes and letter case are removed before the lookup, so both spellings must give the same
    // pointer and not just an equal context.
    EXPECT_EQ(get_flow_font_context(caches, *registry, "'dejavu sans'"), context);  // one context per lookup key
    EXPECT_EQ(get_flow_font_context(caches, *registry, "No Such Family"), nullptr);
    struct Case {
        std::string base, next;
        // The path that must be taken, kPatched or kShaped. The text of the run is checked apart
        // from it, since both paths have to show the same result.
        std::uint8_t status;
    };
    const Case cases[] = {
        {"Total: 12.50", "Total: 13.75", TjRun::kPatched},
        {"Due 2024-01-31", "Due 2025-11-09", TjRun::kPatched},
        {"A1", "A2", TjRun::kShaped},   // 'A' is no number neighbour
        {"10", "100", TjRun::kShaped},  // lengths differ
        {"Caf\xc3\xa9 1", "Caf\xc3\xa9 2", TjRun::kShaped},  // not ASCII
        {"12", "1a", TjRun::kShaped},   // a letter replaces a digit
        {"Same 1", "Same 1", TjRun::kShaped},  // unchanged: the base itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base + " -> " + c.next);
        const TjRun base = write_hex_tj_text(caches, *registry, "DejaVu Sans", c.base, nullptr, nullptr, c.base);
        ASSERT_EQ(base.status, TjRun::kShaped);
        // Same call as for the base, but with the base run and the font context passed in, which
        // makes the patch path available. Where the change does not qualify, the call falls back
        // and reports kShaped.
        const TjRun run = write_hex_tj_text(caches, *registry, "DejaVu Sans", c.base, &base, context.get(), c.next);
        EXPECT_EQ(run.status, c.status);
        // The reference result for the new text, made without a base to patch. The operators are
        // compared by content, so a patched run may own its own string.
        const TjRun fresh = write_hex_tj_text(caches, *registry, "DejaVu Sans", c.next, nullptr, nullptr, c.next);
        EXPECT_EQ(*run.tj, *fresh.tj);
        if (c.base == c.next) {
            EXPECT_EQ(run.tj, base.tj);  // shared, not rebuilt
        }
    }
    // An unknown family is reported through the status, and the run then has no TJ text. Callers
    // have to look at the status or the pointer before they dereference it.
    const TjRun missing = write_hex_tj_text(caches, *registry, "No Such Family", "x", nullptr, nullptr, "x");
    EXPECT_EQ(missing.status, TjRun::kFailed);
    EXPECT_FALSE(missing.tj);
}

TEST(CompiledFlowRuns, RunCacheStopsAtItsLimit) {
    const auto registry = dejavu_registry();
    CompiledFlowCaches caches;
    // The bound is inclusive, so one more distinct text is shaped than the cache may hold. The
    // last one must still be shaped correctly although it finds the cache full.
    for (std::size_t i = 0; i <= kFlowRunCacheLimit; ++i) {
        const std::string text = std::to_string(i);
        const TjRun run = write_hex_tj_text(caches, *registry, "DejaVu Sans", "", nullptr, nullptr, text);
        ASSERT_EQ(run.status, TjRun::kShaped);
    }
    EXPECT_EQ(caches.font_runs.size(), kFlowRunCacheLimit);
    // The key is the normalized family, a NUL and the text. The NUL is added as a char because a
    // string literal would end at it. The text missing here is the last one shaped: a full cache
    // takes no new entries and does not evict old ones for them.
    EXPECT_FALSE(caches.font_runs.count(std::string("dejavu sans") + '\0' + std::to_string(kFlowRunCacheLimit)));
}

// A number collapses to one "#", with the commas and points in it: "1,234.56" and "99" give the
// same key, so values that differ only in their numbers share a structure. A comma after a digit
// is swallowed ("1," gives "#") but one before it stays ("a,1" gives "a,#"). Digits inside a tag
// are kept, so h2 does not turn into h#. The closing "|" is there even for an empty value.
TEST(CompiledFlowValues, StructureKeys) {
    const std::pair<const char*, const char*> cases[] = {
        {"Total: $1,234.56", "Total: $#|"}, {"Total: $99", "Total: $#|"}, {"Total: 12 items", "Total: # items|"},
        {"<b>3</b>", "<b>#</b>|"},          {"<h2>x</h2>", "<h2>x</h2>|"}, {"1-2", "#-#|"},
        {"a,1", "a,#|"},                    {"1,", "#|"},                  {"", "|"},
        {"a < b", "a < b|"},                {"2>1", "#>#|"},
    };
    for (const auto& [value, key] : cases) EXPECT_EQ(flow_value_structure_key(value), key) << value;
}

// Markup separates runs and entities are decoded inside them, so "&lt;" yields a "<" that does not
// start a tag. Whitespace between two elements is a run of its own. A bare "<" or an unclosed
// comment ends the text: "a < b" gives just "a ", although its structure key above keeps the whole
// value.
TEST(CompiledFlowValues, TextRuns) {
    using Runs = std::vector<std::string>;
    const std::pair<const char*, Runs> cases[] = {
        {"&amp;", Runs{"&"}},
        {"<p>a</p> <p>b</p>", Runs{"a", " ", "b"}},
        {"a < b", Runs{"a "}},
        {"x<b", Runs{"x"}},
        {"y<!-- x", Runs{"y"}},
        {"a <!-- c --> b", Runs{"a ", " b"}},
        {"", Runs{}},
        {"<b>Total</b>: 3 &lt; 4", Runs{"Total", ": 3 < 4"}},
    };
    for (const auto& [value, runs] : cases) EXPECT_EQ(flow_value_text_runs(value), runs) << value;
}

TEST(CompiledFlowValues, Occurrences) {
    std::vector<std::string> texts = {"Paris", "Paris, France", "ab", "2024", "2024", "xyzw"};
    ValueIndex index;
    for (std::uint32_t i = 0; i < texts.size(); ++i) {
        auto& list = index[texts[i]];
        // The list is copied, extended and put back instead of being changed in place. For "2024"
        // the first pass stores {3} and the second replaces it with {3, 4}.
        auto grown = list ? std::make_shared<std::vector<std::uint32_t>>(*list) : std::make_shared<std::vector<std::uint32_t>>();
        grown->push_back(i);
        list = grown;
    }
    struct Expect {
        // Byte offsets into the text, with the end exclusive: "Paris, France" is 13 bytes long and
        // starts after the 8 bytes of "Office: ", giving 8 to 21.
        std::uint32_t start, end;
        std::vector<std::uint32_t> indices;
    };
    struct Case {
        std::string text;
        std::vector<Expect> found;
    };
    // The two-letter value counts only when it is the whole text, while the four-letter ones are
    // also found inside longer texts. A value that occurs twice is dropped, since the text alone
    // does not say which place belongs to it.
    const Case cases[] = {
        {"ab", {{0, 2, {2}}}},                         // a short value as the whole text
        {"drab", {}},                                  // ... but not inside a longer one
        {"Office: Paris, France", {{8, 21, {1}}}},     // the longer of two overlapping values
        {"2024", {{0, 4, {3, 4}}}},                    // equal values: both indices
        {"xyzw and xyzw", {}},                         // twice in one text: none
        {"In 2024 at xyzw", {{3, 7, {3, 4}}, {11, 15, {5}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<ValueOccurrence> found = find_value_occurrences(c.text, index);
        ASSERT_EQ(found.size(), c.found.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].start, c.found[i].start);
            EXPECT_EQ(found[i].end, c.found[i].end);
            EXPECT_EQ(*found[i].value_indices, c.found[i].indices);
        }
    }
}

// Nine fields divided by colons: seven integers in thousandths of a point, a flag and an alignment
// letter. The parser is strict: a missing or extra field, a flag of 2, an unknown or empty letter,
// a non-digit, an empty number and one too large for 64 bits each reject the whole marker instead
// of giving a partial constraint.
TEST(CompiledFlowValues, ConstraintMarkerFields) {
    const std::optional<TextConstraint> c = parse_text_constraint("72000:451500:300250:451500:300250:-250:500:1:c");
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->line_x, core::pt_from_milli(72000));
    EXPECT_EQ(c->inline_size, core::pt_from_milli(451500));
    EXPECT_EQ(c->occupied_width, core::pt_from_milli(300250));
    EXPECT_EQ(c->max_width, core::pt_from_milli(451500));
    EXPECT_EQ(c->line_width, core::pt_from_milli(300250));
    // Spacings may be negative, so the parser has to accept a minus sign.
    EXPECT_EQ(c->letter_spacing, core::pt_from_milli(-250));
    EXPECT_EQ(c->word_spacing, core::pt_from_milli(500));
    EXPECT_TRUE(c->flag);
    EXPECT_EQ(c->align, 'c');
    for (const char* bad : {"1:2:3:4:5:6:7:1", "1:2:3:4:5:6:7:1:l:0", "1:2:3:4:5:6:7:2:l", "1:2:3:4:5:6:7:1:x",
                            "1:2:3:4:5:6:7:1:", "1:2:a:4:5:6:7:1:l", "1:2::4:5:6:7:1:l",
                            "99999999999999999999:2:3:4:5:6:7:1:l"})
        EXPECT_FALSE(parse_text_constraint(bad).has_value()) << bad;
}

// Letter spacing is added between characters and word spacing for each space. "a b c" has five
// characters, so 4 × 1.5 pt, and two spaces, so 2 × −0.25 pt: 10 + 6 − 0.5 = 15.5 pt. The second
// text is five bytes but three characters and gets two gaps, so counting bytes would be wrong.
// Empty text has no gaps and must not count −1 of them.
TEST(CompiledFlowValues, SpacedTextWidth) {
    const core::Pt ls = core::pt_from_milli(1500), ws = core::pt_from_milli(-250), base = core::Pt::from_int(10);
    EXPECT_EQ(spaced_text_width(ls, ws, base, "a b c"), core::pt_from_milli(10000 + 4 * 1500 - 2 * 250));
    EXPECT_EQ(spaced_text_width(ls, ws, base, "\xc3\xa9t\xc3\xa9"), core::pt_from_milli(10000 + 2 * 1500));
    EXPECT_EQ(spaced_text_width(ls, ws, base, ""), base);
}

}  // namespace
}  // namespace quirewell::engine
