/*
 * Checks how paragraph text becomes drawing commands, by laying text out on a canvas that records
 * them and comparing command names and string positions with worked numbers. The first tests call
 * layout_inline_runs directly: without a registry they rely on a fixed 0.6 em per character, and
 * the fixture's tests measure an installed font instead. The later tests go through
 * Paragraph::draw and cover tags, reading-text Metas, drop caps, alignment, snapping and
 * first-line styling. Positions are compared in whole thousandths of a point, so a changed
 * rounding step fails a test. The y of a drawn string is its baseline.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/canvas.h"
#include "text_points.h"
#include "flowable/line_layout.h"
#include "flowable/paragraph.h"
#include "flowable/paragraph_paint.h"
#include "font/registry.h"
#include "dejavu_registry.h"

namespace quirewell::flowable {
namespace {

using core::Pt;

using namespace text_points;

// Every DrawString as "text@x,y" in thousandths.
std::vector<std::string> strings(const core::Canvas& canvas) {
    std::vector<std::string> out;
    for (const core::DrawCommand& c : canvas.commands()) {
        if (const auto* s = c.get_if<core::cmd::DrawString>()) {
            out.push_back(s->text + "@" + std::to_string(s->x.thousandths()) + "," +
                          std::to_string(s->y.thousandths()));
        }
    }
    return out;
}

// The names keep the order of the commands, so a comparison also proves that nothing extra was
// emitted, such as a second SetFontName for a font that is already set.
std::string names(const core::Canvas& canvas) {
    std::string out;
    for (const core::DrawCommand& c : canvas.commands()) {
        if (!out.empty()) out += ' ';
        out += core::command_name(c);
    }
    return out;
}

// ---- inline runs (no registry: 0.6 em per character) ----

TEST(InlineRuns, TabStopsFromThePenStart) {
    // Stops are counted from the pen start, not from the page edge: they lie at 10 + 36 = 46 and
    // 10 + 72 = 82. "ab" ends at 22, so one tab leads to 46 and two lead to 82. Eight characters
    // end at 10 + 48 = 58, already past the first stop, so the tab moves on to 82. A trailing tab
    // draws nothing, not even an empty string.
    struct Case {
        const char* text;
        std::vector<std::string> drawn;
    };
    // 10 pt text: 6 pt per character; a tab of 36 pt; the pen starts at x = 10.
    const Case cases[] = {
        {"ab\tcd", {"ab@10000,110000", "cd@46000,110000"}},
        {"ab\t\tcd", {"ab@10000,110000", "cd@82000,110000"}},
        {"\tab", {"ab@46000,110000"}},
        {"ab\t", {"ab@10000,110000"}},
        {"abcdefgh\tx", {"abcdefgh@10000,110000", "x@82000,110000"}},
    };
    core::TextStyle style;
    style.font_size = whole_pts(10);
    style.tab_size.value = core::TabSize::Length{core::CssLength::absolute(whole_pts(36))};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        core::Canvas canvas = page();
        // The y argument is the top of the text, and the string is drawn one font size lower: 100
        // + 10 gives the baseline 110 in the table.
        layout_inline_runs(ParagraphText::make(c.text, style, nullptr), canvas, whole_pts(10), whole_pts(100), c.text,
                           std::nullopt);
        EXPECT_EQ(strings(canvas), c.drawn);
    }
    // A tab of width 0 only splits the text.
    style.tab_size.value = core::TabSize::Number{0.0f};
    core::Canvas canvas = page();
    // The ParagraphText holds an empty string here, yet "ab" and "cd" are drawn: the text comes
    // from the argument, and the ParagraphText supplies the style. With no tab width to add, "cd"
    // starts where "ab" ends, at 10 + 2 × 6 = 22.
    layout_inline_runs(ParagraphText::make("", style, nullptr), canvas, whole_pts(10), whole_pts(100), "ab\tcd", std::nullopt);
    EXPECT_EQ(strings(canvas), (std::vector<std::string>{"ab@10000,110000", "cd@22000,110000"}));
}

TEST(InlineRuns, WithoutRegistryOneStringInTheStandardFont) {
    core::TextStyle bold;
    bold.font_weight = 700;
    const ParagraphText p = ParagraphText::make("", bold, nullptr);
    core::Canvas canvas = page();
    // The last argument is the run's direction. With nullopt the text is drawn bare; with false it
    // is wrapped in U+202D and U+202C, the left-to-right override and its end mark. The soft
    // hyphen is left out of the drawn string. Baselines are 7 + 12 = 19.
    layout_inline_runs(p, canvas, whole_pts(5), whole_pts(7), "so\u00ADft", std::nullopt);
    layout_inline_runs(p, canvas, whole_pts(5), whole_pts(7), "ab", false);
    // An empty run with a direction still draws a string, which holds the two marks alone. The
    // three calls share one SetFontName, because the canvas already holds the bold name after the
    // first.
    layout_inline_runs(p, canvas, whole_pts(5), whole_pts(7), "", false);
    EXPECT_EQ(names(canvas), "SetFontName DrawString DrawString DrawString");
    EXPECT_EQ(canvas.commands()[0].get_if<core::cmd::SetFontName>()->name, "Helvetica-Bold");
    EXPECT_EQ(strings(canvas), (std::vector<std::string>{"soft@5000,19000", "\u202Dab\u202C@5000,19000",
                                                         "\u202D\u202C@5000,19000"}));
}

// Fixture for tests that need real glyph widths. It holds a registry and the name of its first
// font, and builds styles that ask for that font, so expected positions are measured and not
// written down as numbers that would depend on the installed font.
class DejaVuDraw : public ::testing::Test {
protected:
    void SetUp() override {
        auto registry = test_fonts::dejavu_registry();
        // Skipping in SetUp also keeps the test body from running, so the tests can use registry_
        // without checking it for null.
        if (!registry) GTEST_SKIP() << "fonts-dejavu-core is not installed";
        // The name has to be read before the next line moves the registry away.
        name_ = registry->fonts()[0].name;
        registry_ = std::move(registry);
    }
    // Takes the style by value so that it can set the family without touching the caller's copy.
    // The text stays empty because these tests hand the drawn string to layout_inline_runs.
    ParagraphText text(core::TextStyle style) {
        style.font_family = core::SharedText(name_);
        return ParagraphText::make("", std::move(style), registry_);
    }
    Pt width(const ParagraphText& p, std::string_view s) {
        return measure_text_width_with_flags(*registry_, name_, p.style->font_size, s, true, true);
    }
    std::shared_ptr<const font::FontRegistry> registry_;
    std::string name_;
};

TEST_F(DejaVuDraw, SpacingGoesBetweenCharactersOnly) {
    core::TextStyle style;
    style.letter_spacing = whole_pts(1);
    style.word_spacing = whole_pts(2);
    const ParagraphText p = text(style);
    core::Canvas canvas = page();
    layout_inline_runs(p, canvas, whole_pts(10), whole_pts(0), "ab c ", std::nullopt);
    const Pt a = width(p, "a"), b = width(p, "b"), sp = width(p, " "), c = width(p, "c");
    std::vector<std::string> expected;
    Pt x = whole_pts(10);
    // Each entry gives a character, its measured width and the spacing after it. Letter spacing
    // alone adds 1 pt; a space also takes the word spacing, 1 + 2 = 3 pt. Spacing makes the layout
    // draw one string per character, which is why five strings are expected. The y of 12000 is the
    // default 12 pt font size below a top of 0.
    for (auto [ch, w, extra] : std::vector<std::tuple<std::string, Pt, Pt>>{
             {"a", a, whole_pts(1)}, {"b", b, whole_pts(1)}, {" ", sp, whole_pts(3)}, {"c", c, whole_pts(1)}, {" ", sp, Pt{}}}) {
        expected.push_back(ch + "@" + std::to_string(x.thousandths()) + ",12000");
        x = x + w + extra;  // the trailing space takes no spacing at all
    }
    EXPECT_EQ(strings(canvas), expected);
}

TEST_F(DejaVuDraw, RightToLeftRunsDrawTheirCharactersReversed) {
    core::TextStyle style;
    style.letter_spacing = whole_pts(1);
    const ParagraphText p = text(style);
    core::Canvas canvas = page();
    // With letter spacing the run is drawn character by character, and a right-to-left run starts
    // at the left with its last character: "c" lands at x = 0 and "a" comes third.
    layout_inline_runs(p, canvas, whole_pts(0), whole_pts(0), "abc", true);
    const std::vector<std::string> drawn = strings(canvas);
    ASSERT_EQ(drawn.size(), 3u);
    // The lengths count UTF-8 bytes: each direction mark takes three, so mark, letter and mark
    // make 7, and "@0," brings it to 10. The later x positions depend on the font and are left
    // unchecked.
    EXPECT_EQ(drawn[0].substr(0, 10), "\u202E" "c" "\u202C@0,");
    EXPECT_EQ(drawn[2].substr(0, 7), "\u202E" "a" "\u202C");
}

TEST_F(DejaVuDraw, WholeRunsAndFallbackReasons) {
    core::TextStyle style;
    ParagraphText p = text(style);
    core::Canvas canvas = page();
    layout_inline_runs(p, canvas, whole_pts(0), whole_pts(0), "Hello", std::nullopt);
    // Without spacing the whole run is a single string. The exact list also shows that a family
    // found in the registry produces no fallback Meta.
    EXPECT_EQ(names(canvas), "SetFontName DrawString");
    // A family nobody has falls back to the primary the chain resolved to, and says why.
    p.style.edit().font_family = core::SharedText(std::string("Nowhere Sans"));
    core::Canvas other = page();
    layout_inline_runs(p, other, whole_pts(0), whole_pts(0), "x", std::nullopt);
    std::vector<std::string> metas;
    for (const core::DrawCommand& c : other.commands()) {
        if (const auto* m = c.get_if<core::cmd::Meta>()) metas.push_back(m->key.str() + "=" + m->value);
    }
    EXPECT_EQ(metas, (std::vector<std::string>{"font.requested_name=Nowhere Sans",
                                               "font.fallback_reason=unregistered_primary_fallback"}));
}

// A standard primary before a registered fallback draws the runs the chain's split gives: ASCII text whole in the
// primary, a character the standard font lacks in the fallback, and so a character outside the primary's
// unicode-range, and a registered primary keeps its own coverage.
TEST_F(DejaVuDraw, StandardPrimaryDrawsTheRunsOfTheChainSplit) {
    // An empty family stands for the fixture's own font. When primary_takes_only_a is set, the
    // primary's unicode-range is narrowed to U+0061, so the "b" of "ab" has to come from the
    // fallback: two runs. The arrow splits its text into three runs, while a registered primary
    // that has the arrow keeps it in one.
    struct Case {
        const char* what;
        std::string family;
        std::string text;
        bool primary_takes_only_a;
        std::size_t runs;
    };
    const std::vector<Case> cases = {
        {"ASCII whole in the primary", "Helvetica", "ab c", false, 1},
        {"an arrow in the fallback", "Helvetica", "a\u2192b", false, 3},
        {"outside the primary's range", "Helvetica", "ab", true, 2},
        {"a registered primary", "", "ab\u2192", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        core::TextStyle style;
        style.font_family = core::SharedText(c.family.empty() ? name_ : c.family);
        style.fallback_families = {core::SharedText(name_)};
        if (c.primary_takes_only_a) {
            // The ranges run parallel to the font chain: the first entry limits the primary, and
            // nullopt leaves the fallback family without a limit.
            style.family_unicode_ranges = {core::SharedUnicodeRanges({{0x61, 0x61}}), std::nullopt};
        }
        const ParagraphText p = ParagraphText::make("", style, registry_);
        core::Canvas canvas = page();
        std::string font = canvas.state().font_name;  // a name the canvas holds already is not set again
        layout_inline_runs(p, canvas, whole_pts(0), whole_pts(0), c.text, std::nullopt);
        std::vector<std::string> drawn;
        for (const core::DrawCommand& command : canvas.commands()) {
            // A string is drawn in whichever font was set last, so the name is carried along from
            // command to command and paired with each string.
            if (const auto* f = command.get_if<core::cmd::SetFontName>()) font = f->name;
            if (const auto* s = command.get_if<core::cmd::DrawString>()) drawn.push_back(font + ":" + s->text);
        }
        // The expected runs come from the same splitter that layout is meant to follow. That alone
        // would let both go wrong together, so the fixed run count and the Helvetica check below
        // tie the result to known values.
        std::vector<std::string> split;
        for (const font::FontRun& run :
             split_chain_font_runs(*registry_, resolve_font_chain(registry_.get(), p.style), c.text)) {
            split.push_back(*run.font + ":" + run.text);
        }
        EXPECT_EQ(drawn, split);
        EXPECT_EQ(drawn.size(), c.runs);
        if (!c.family.empty()) {
            EXPECT_EQ(drawn.front().substr(0, 10), "Helvetica:");
        }
    }
}

// ---- the drawing frame ----

TEST(ParagraphDraw, LinesStepDownFromTheFirstBaseline) {
    Paragraph p = Paragraph("a\nb\nc").set_structure_role("P");
    core::Canvas canvas = page();
    p.draw(canvas, whole_pts(0), whole_pts(20), whole_pts(300), whole_pts(300));
    // Text y 18.8, 33.2, 47.6; the strings carry the baselines 12 pt lower.
    EXPECT_EQ(strings(canvas), (std::vector<std::string>{"a@0,30800", "b@0,45200", "c@0,59600"}));
    // The structure role adds the outer BeginTag and EndTag; the pair of Metas around the strings
    // is there without a role too, as the next test shows. Default font, size and colour emit no
    // setting commands.
    EXPECT_EQ(names(canvas), "BeginTag Meta DrawString DrawString DrawString Meta EndTag");
    const auto* begin = canvas.commands()[1].get_if<core::cmd::Meta>();
    EXPECT_EQ(begin->key, "qw.reading.text.begin");
    EXPECT_EQ(begin->value, "a\nb\nc");
    const auto* end = canvas.commands()[5].get_if<core::cmd::Meta>();
    EXPECT_EQ(end->key, "qw.reading.text.end");
    EXPECT_EQ(end->value, "");
}

TEST(ParagraphDraw, ReadingTextAndInvisibleParagraphs) {
    core::Canvas canvas = page();
    // "Hello world" is 79.2 pt wide and breaks into two lines at 40 pt, but the reading text keeps
    // the original space and not a line break.
    Paragraph("Hello world").draw(canvas, whole_pts(0), whole_pts(0), whole_pts(40), whole_pts(300));
    EXPECT_EQ(canvas.commands().front().get_if<core::cmd::Meta>()->value, "Hello world");
    EXPECT_EQ(strings(canvas).size(), 2u);

    Paragraph hidden("Hello");
    hidden.content.style.edit().visible = false;
    core::Canvas empty = page();
    hidden.draw(empty, whole_pts(0), whole_pts(0), whole_pts(40), whole_pts(300));
    // An invisible paragraph leaves no trace at all, not even the reading-text Metas.
    EXPECT_TRUE(empty.commands().empty());

    Paragraph red("x");
    red.content.style.edit().color = core::Color{1, 0, 0};
    red.content.style.edit().font_size = whole_pts(10);
    core::Canvas colored = page();
    red.draw(colored, whole_pts(0), whole_pts(0), whole_pts(40), whole_pts(300));
    EXPECT_EQ(names(colored), "Meta SetFillColor SetFontSize DrawString Meta");
}

TEST(ParagraphDraw, ReadingTextStartsWithTheDropCap) {
    Paragraph p("nce upon");
    // DropCap is filled by position, so the order of its fields matters here. The 20 is the inset
    // that moves the text from x = 10 to 30, and the 2 is the number of lines the cap spans. The
    // cap keeps the second line's baseline even though "nce upon" fits on one line.
    p.set_drop_cap(DropCap{{}, std::nullopt, Pt{}, whole_pts(20), "O", 2, 1.0f, std::nullopt});
    core::Canvas canvas = page();
    p.draw(canvas, whole_pts(10), Pt{}, whole_pts(300), whole_pts(300));
    EXPECT_EQ(canvas.commands().front().get_if<core::cmd::Meta>()->value, "Once upon");
    // The cap sits on the baseline of the second line (10.8 + 14.4); the lines beside it are narrowed by its inset.
    EXPECT_EQ(strings(canvas), (std::vector<std::string>{"O@10000,25200", "nce upon@30000,10800"}));
}

TEST(ParagraphDraw, Alignment) {
    // Align 1 centres and 3 justifies. "abc" is 21.6 pt wide, so it starts at 10 + (300 − 21.6) /
    // 2 = 149.2. Three words of 14.4 pt leave 16.8 pt in a 60 pt line, 8.4 pt per gap, which puts
    // "bb" at 10 + 14.4 + 8.4 = 32.8. An align_last of 255 leaves the last line of justified text
    // at the start side; with 1 "dd" is centred at 10 + 22.8. Right to left, the same line starts
    // at 70 − 57.6 = 12.4.
    struct Case {
        std::uint8_t align, align_last;
        core::Direction direction;
        const char* text;
        std::vector<std::string> drawn;
    };
    // 7.2 pt per character at 12 pt; x = 10; W = 60: "aa bb cc" (57.6) fills the first line.
    const Case cases[] = {
        {1, 255, core::Direction::Ltr, "abc", {"abc@149200,10800"}},  // centred in W = 300
        {3, 255, core::Direction::Ltr, "aa bb cc dd",
         {"aa@10000,10800", "bb@32800,10800", "cc@55600,10800", "dd@10000,25200"}},
        // A right-to-left paragraph takes the bidi path: a justified line is painted whole from its start side
        // (right), each run wrapped in its direction.
        {3, 255, core::Direction::Rtl, "aa bb cc dd",
         {"\u202Daa bb cc\u202C@12400,10800", "\u202Ddd\u202C@55600,25200"}},
        {3, 1, core::Direction::Ltr, "aa bb cc dd",
         {"aa@10000,10800", "bb@32800,10800", "cc@55600,10800", "dd@32800,25200"}},
        // A line before a forced break is aligned to the start side.
        {3, 255, core::Direction::Ltr, "aa bb\ndd", {"aa bb@10000,10800", "dd@10000,25200"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Paragraph p(c.text);
        p.text_align = c.align;
        p.text_align_last = c.align_last;
        p.content.style.edit().direction = c.direction;
        core::Canvas canvas = page();
        const Pt width = c.align == 1 ? whole_pts(300) : whole_pts(60);
        p.draw(canvas, whole_pts(10), Pt{}, width, whole_pts(300));
        EXPECT_EQ(strings(canvas), c.drawn);
    }
}

TEST(ParagraphDraw, JustifiedContinuationAfterASplit) {
    Paragraph p("aa bb cc dd ee ff gg");
    p.text_align = 3;
    // The paragraph has three lines and just one fits in 14.4 pt, so the default of two orphans
    // would refuse the cut.
    p.breaks.edit().orphans = 1;
    p.breaks.edit().widows = 1;
    const SplitResult parts = p.split(whole_pts(60), milli(14400));
    ASSERT_TRUE(parts);
    core::Canvas canvas = page();
    parts->rest->draw(canvas, whole_pts(0), Pt{}, whole_pts(60), whole_pts(300));
    // The rest's first line continued after a space in the whole paragraph: still justified.
    EXPECT_EQ(strings(canvas), (std::vector<std::string>{"dd@0,10800", "ee@22800,10800", "ff@45600,10800",
                                                         "gg@0,25200"}));
}

TEST(ParagraphDraw, NoBreakSpacesStayInTheirWord) {
    // "10 km" with a no-break space is one word of 36 pt: the line has two words and one stretchable gap.
    Paragraph p("10\u00A0km ab cc");
    p.text_align = 3;
    core::Canvas canvas = page();
    // The stretchable gap takes all that is left over: 60 − 36 − 14.4 = 9.6 pt, so "ab" starts at
    // 36 + 9.6 = 45.6. Counting the no-break space as a gap would move "km" as well and draw it as
    // its own string.
    p.draw(canvas, whole_pts(0), Pt{}, whole_pts(60), whole_pts(300));
    EXPECT_EQ(strings(canvas), (std::vector<std::string>{"10\u00A0km@0,10800", "ab@45600,10800", "cc@0,25200"}));
}

TEST(ParagraphDraw, InterCharacterJustification) {
    Paragraph p("aa bb cc dd");
    p.text_align = 3;
    p.content.style.edit().text_justify = core::TextJustify::InterCharacter;
    core::Canvas canvas = page();
    p.draw(canvas, whole_pts(0), Pt{}, whole_pts(60), whole_pts(300));
    const std::vector<std::string> drawn = strings(canvas);
    // Eight characters share 2.4 pt in seven gaps of 0.343 pt; the spaces are painted too.
    ASSERT_EQ(drawn.size(), 9u);
    EXPECT_EQ(drawn[0], "a@0,10800");
    EXPECT_EQ(drawn[1], "a@7543,10800");
    EXPECT_EQ(drawn[2], " @15086,10800");
    // The gap is rounded to 343 thousandths before it is added up: 7 × 7200 + 7 × 343 = 52801, one
    // thousandth more than the exact 52800. The last line is not stretched and stays one string,
    // which makes nine in all.
    EXPECT_EQ(drawn[7], "c@52801,10800");
    EXPECT_EQ(drawn[8], "dd@0,25200");
}

TEST(ParagraphDraw, JustificationFallsBackToWholeLines) {
    struct Case {
        const char* text;
        core::TextJustify justify;
        bool preserve;
    };
    const Case cases[] = {
        {"aa  bb cc dd", core::TextJustify::Auto, true},      // preserved spaces
        {"aa bb cc dd", core::TextJustify::None, false},      // justification off
        {"aaaaaaa bb", core::TextJustify::Auto, false},       // a single word on the line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Paragraph p(c.text);
        p.text_align = 3;
        p.content.style.edit().text_justify = c.justify;
        p.content.preserve_spaces = c.preserve;
        core::Canvas canvas = page();
        p.draw(canvas, whole_pts(0), Pt{}, whole_pts(60), whole_pts(300));
        // Each line is one string: its whole text at the line's start.
        const SharedLineLayout lines = layout_paragraph_text(p.content, whole_pts(60));
        const std::vector<std::string> drawn = strings(canvas);
        ASSERT_EQ(drawn.size(), lines->size());
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            // Compares the text and the x of 0 but leaves the y out: the 3 takes in "@0," after
            // the text. The expected line texts come from the layout itself, so the test does not
            // depend on where the lines break.
            EXPECT_EQ(drawn[i].substr(0, drawn[i].find('@') + 3), (*lines)[i].text + "@0,");
        }
    }
}

TEST(ParagraphDraw, BaselineSnapping) {
    // Values are thousandths of a point, and a pixel is 750 of them. With y = 20800 the first
    // baseline is 31000, or 41.33 pixels, and goes to 41 × 750 = 30750; the second, 45400, is
    // 60.53 pixels and goes to 45750. Each line is snapped from its own unrounded position, so the
    // distances between baselines may differ. In the last case raising alone would have given
    // 31500, which shows that the nearest pixel takes precedence.
    struct Case {
        bool down, fractional, up;
        const char* text;
        std::int64_t y;
        std::vector<std::int64_t> baselines;
    };
    // 10 pt text in 14.4 pt lines: the first baseline lies 10.2 pt below y.
    const Case cases[] = {
        {false, true, false, "a\nb\nc", 20800, {30750, 45750, 60000}},  // 31, 45.4, 59.8 to the nearest pixel
        {false, true, false, "a", 20800, {31000}},                      // one line: not snapped
        {true, false, false, "a", -19300, {-9750}},                     // -9.1 floored
        {false, false, true, "a", -10199, {750}},                       // 0.001 raised
        {false, false, true, "a", -10201, {-1}},                        // -0.001 left alone
        {true, false, true, "a", -19300, {-9750}},                      // down wins
        {false, true, true, "a\nb", 20800, {30750, 45750}},             // nearest wins over up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.text << " " << c.y);
        Paragraph p(c.text);
        p.content.style.edit().font_size = whole_pts(10);
        p.content.style.edit().line_height = milli(14400);
        p.content.style.edit().line_height_normal = false;
        p.snap_baseline_down = c.down;
        p.fractional_line_height = c.fractional;
        p.snap_baseline_up = c.up;
        core::Canvas canvas = page();
        p.draw(canvas, whole_pts(0), milli(c.y), whole_pts(100), whole_pts(300));
        std::vector<std::int64_t> baselines;
        for (const core::DrawCommand& cmd : canvas.commands()) {
            if (const auto* s = cmd.get_if<core::cmd::DrawString>()) baselines.push_back(s->y.thousandths());
        }
        EXPECT_EQ(baselines, c.baselines);
    }
}

TEST(ParagraphDraw, FirstLineStyleAndBackground) {
    Paragraph p("aa bb");
    auto first = CountedPtr<FirstLineStyle>::make();
    first->style.font_size = whole_pts(14);
    first->style.line_height = whole_pts(20);
    first->style.line_height_normal = false;
    first->style.color = core::Color{0, 0, 1};
    first->background = core::Color{1, 1, 0};
    first->opacity = 0.5f;
    p.content.first_line_style = first;
    core::Canvas canvas = page();
    p.draw(canvas, whole_pts(10), Pt{}, whole_pts(30), whole_pts(300));
    // The background's colour and opacity sit between SaveState and RestoreState, so the half
    // opacity does not reach the text. The first line then sets its own colour and size, and the
    // second line has to set the paragraph's values again.
    EXPECT_EQ(names(canvas),
              "Meta SaveState SetFillColor SetOpacity DrawRect RestoreState SetFillColor SetFontSize DrawString "
              "SetFillColor SetFontSize DrawString Meta");
    // Line 0: 14 pt in a 20 pt box, baseline 11.2 + 3 = 14.2; its background spans the ascent and descent.
    const auto* rect = canvas.commands()[4].get_if<core::cmd::DrawRect>();
    EXPECT_EQ(rect->x, whole_pts(10));
    // The ascent is 0.8 × 14 = 11.2 and the descent 2.8, so the rectangle starts at 14.2 − 11.2 =
    // 3 and is 14 pt high, less than the 20 pt line box. The second baseline is 20 + 10.8 = 30.8,
    // since the first line advances by its own height.
    EXPECT_EQ(rect->y, milli(14200 - 11200));
    EXPECT_EQ(rect->height, milli(14000));
    EXPECT_EQ(strings(canvas), (std::vector<std::string>{"aa@10000,14200", "bb@10000,30800"}));
}

}  // namespace
}  // namespace quirewell::flowable
