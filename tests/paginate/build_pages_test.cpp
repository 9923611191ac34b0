/*
 * Lays out stories of fake blocks with build_pages and reads the result back from the finished
 * pages. Blocks leave a record when drawn and the paginator leaves event records, all stored as
 * metadata among the page commands, so the helpers here filter those lines by prefix or event
 * kind. The tests cover paint order, splitting, moves to the next frame or page, failures and the
 * text of the failure message. The last two call decorate_pages directly on pages made by hand, to
 * check page counters and the choice of template.
 */
#include "paginate/build_pages.h"

#include <gtest/gtest.h>

#include "paginate/pagination_events.h"
#include "paginate_fakes.h"

namespace quirewell::paginate {
namespace {

using testing::Block;
using testing::meta_lines;
using testing::pts;

// A page of 200 x 300 with one frame (or the frames given).
PageTemplate page_template(std::string name, std::vector<core::Rect> frames = {},
                           PageVariantKind kind = PageVariantKind::None) {
    PageTemplate t;
    t.kind = kind;
    t.name = std::move(name);
    t.size = Size{pts(200), pts(300)};
    // An empty list means the default frame, 10pt in from each edge. A template with no frames at
    // all can therefore be made only by clearing them afterwards.
    t.frames = frames.empty() ? std::vector<core::Rect>{{pts(10), pts(10), pts(180), pts(280)}} : std::move(frames);
    return t;
}

DocTemplate doc(std::vector<FlowablePtr> story, std::vector<PageTemplate> templates = {page_template("P")}) {
    DocTemplate d;
    d.page_templates = std::move(templates);
    d.story = std::move(story);
    return d;
}

// The comma fold runs from left to right, so the argument order becomes the source order of the
// story.
template <typename... Blocks>
std::vector<FlowablePtr> story_of(Blocks... blocks) {
    std::vector<FlowablePtr> out;
    (out.push_back(std::move(blocks)), ...);
    return out;
}

// The draw records of the test blocks on a page (keys without the "__qw_" and "qw." prefixes).
std::vector<std::string> draws(const core::Page& page) {
    std::vector<std::string> out;
    // The commands are read through page_commands, because build_pages hands its pages back
    // packed.
    for (const std::string& line : meta_lines(core::page_commands(page))) {
        if (!line.starts_with("__qw_") && !line.starts_with("qw.")) out.push_back(line);
    }
    return out;
}

// A field of a "k=v|k=v" event value.
std::string field(const std::string& line, std::string_view key) {
    // The leading bar keeps a key from matching the tail of a longer one: page does not match
    // from_page. It also means that a field with no bar before it is reported as missing.
    const std::string needle = "|" + std::string(key) + "=";
    const auto at = line.find(needle);
    if (at == std::string::npos) return "<missing>";
    const auto start = at + needle.size();
    // For the last field the second find returns npos. The length is then still larger than what
    // is left, and substr stops at the end of the line.
    return line.substr(start, line.find('|', start) - start);
}

// The lines come back in page order and, within a page, in the order they were recorded, which the
// tests below rely on when they compare whole sequences.
std::vector<std::string> events(const core::Document& document, std::string_view kind) {
    std::vector<std::string> out;
    for (const core::Page& page : document.pages) {
        for (const std::string& line : meta_lines(core::page_commands(page), core::kPaginationEventMarker)) {
            if (line.find("event=" + std::string(kind)) != std::string::npos) out.push_back(line);
        }
    }
    return out;
}

class RecordingSink final : public core::DiagnosticsSink {
public:
    // Counts for one counter add up over calls, starting from the zero that the map inserts on
    // first use.
    void add_count(std::string_view counter, std::uint64_t n) override { counts[std::string(counter)] += n; }
    void write_line(std::string_view record) override { lines.emplace_back(record); }
    std::map<std::string, std::uint64_t> counts;
    std::vector<std::string> lines;
};

TEST(BuildPages, EmptyStoryGivesOnePageWithItsOpening) {
    auto result = build_pages(doc({}));
    ASSERT_TRUE(result.ok());
    const core::Document& d = result.value().document;
    ASSERT_EQ(d.pages.size(), 1u);
    // With no content, the document still takes its page size from the template.
    EXPECT_EQ(d.page_size, (Size{pts(200), pts(300)}));
    // Finished pages are kept packed until the document is written.
    EXPECT_TRUE(d.pages[0].packed.has_value());
    EXPECT_EQ(meta_lines(core::page_commands(d.pages[0])),
              (std::vector<std::string>{"__qw_page_presentation: 0,0,0,0", "qw.page_template: P"}));
    ASSERT_EQ(result.value().page_stats.size(), 1u);
    EXPECT_EQ(result.value().page_stats[0].page_number, 1u);
}

TEST(BuildPages, NoTemplateFails) {
    auto result = build_pages(doc(story_of(Block::make("a", 10, 10)), {}));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, PaginationError::Kind::NoPageTemplate);
    // A first template without frames fails at the first in-flow item, and succeeds without one.
    PageTemplate frameless = page_template("F");
    // Cleared after construction, because page_template would replace an empty list with its
    // default frame.
    frameless.frames.clear();
    EXPECT_FALSE(build_pages(doc(story_of(Block::make("a", 10, 10)), {frameless})).ok());
    EXPECT_TRUE(build_pages(doc({}, {frameless})).ok());
}

TEST(BuildPages, PositionedListsAndPaintOrder) {
    auto fixed_above = Block::make("fixed1", 5, 5);
    fixed_above->fixed = true;
    fixed_above->z = 1;
    auto fixed_below = Block::make("fixedm1", 5, 5);
    fixed_below->fixed = true;
    fixed_below->z = -1;
    auto abs2 = Block::make("abs2", 5, 5);
    abs2->out_of_flow = true;
    abs2->z = 2;
    auto abs0 = Block::make("abs0", 5, 5);
    abs0->out_of_flow = true;
    auto abs0b = Block::make("abs0b", 5, 5);
    abs0b->out_of_flow = true;
    // The two flow blocks need 400 of the 280 points in a frame, so they take a page each.
    // fixed_below stands after flow1 in the story but must still be painted beneath it, and on
    // both pages.
    auto result = build_pages(doc(story_of(std::move(fixed_above), std::move(abs2), Block::make("flow1", 100, 200),
                                           std::move(fixed_below), std::move(abs0), std::move(abs0b),
                                           Block::make("flow2", 100, 200))));
    ASSERT_TRUE(result.ok());
    const auto& pages = result.value().document.pages;
    ASSERT_EQ(pages.size(), 2u);
    // Absolute boxes take the page area (the frame) as their box; fixed boxes the whole page.
    EXPECT_EQ(draws(pages[0]), (std::vector<std::string>{"fixedm1: 0 0 200000 300000", "flow1: 10000 10000 180000 280000",
                                                         "abs0: 10000 10000 180000 280000",
                                                         "abs0b: 10000 10000 180000 280000",
                                                         "abs2: 10000 10000 180000 280000", "fixed1: 0 0 200000 300000"}));
    // Fixed boxes are repeated here, while the absolute ones stay on the page that was open when
    // the story reached them.
    EXPECT_EQ(draws(pages[1]), (std::vector<std::string>{"fixedm1: 0 0 200000 300000", "flow2: 10000 10000 180000 280000",
                                                         "fixed1: 0 0 200000 300000"}));
    EXPECT_EQ(result.value().page_stats[0].draw_count, 6u);
    EXPECT_EQ(result.value().page_stats[1].draw_count, 3u);
}

TEST(BuildPages, SplitOverThreePagesKeepsSourceOrder) {
    auto para = Block::make("para", 100, 700);
    para->line = pts(20);
    auto sink = std::make_shared<RecordingSink>();
    // The head leaves 250 of the 280 points for the first part of the paragraph and the second
    // page takes at most 280 more, so the rest of the 700 needs a third page.
    DocTemplate d = doc(story_of(Block::make("head", 100, 30), std::move(para)));
    // The sink is shared, so the test can still read it after the template has been moved into
    // build_pages.
    d.debug_log = sink;
    auto result = build_pages(std::move(d));
    ASSERT_TRUE(result.ok());
    const core::Document& document = result.value().document;
    ASSERT_EQ(document.pages.size(), 3u);
    const auto layout = events(document, "layout");
    ASSERT_EQ(layout.size(), 4u);
    std::vector<std::string> seen;
    for (const auto& e : layout) {
        seen.push_back(field(e, "source_order") + "/" + field(e, "segment_index") + "/" + field(e, "result") + "/" +
                       field(e, "placed_on_page_before"));
    }
    // Each entry reads source order, segment, result, and whether something was already placed on
    // the page. The three parts of the paragraph keep source order 1 and count segments from 0.
    // The last flag is 1 only for the part that follows the head.
    EXPECT_EQ(seen, (std::vector<std::string>{"0/0/placed/0", "1/0/split/1", "1/1/split/0", "1/2/placed/0"}));
    const auto transitions = events(document, "transition");
    std::vector<std::string> reasons;
    for (const auto& e : transitions) {
        reasons.push_back(field(e, "reason") + " " + field(e, "from_page") + "->" + field(e, "to_page"));
    }
    // Each page change gives two transitions: the split that caused it, then the frame running
    // out. Two breaks make four events, matched by four sink lines and a count of 4 below.
    EXPECT_EQ(reasons, (std::vector<std::string>{"flowable_split 1->2", "frame_exhausted 1->2", "flowable_split 2->3",
                                                 "frame_exhausted 2->3"}));
    EXPECT_EQ(sink->lines.size(), 4u);
    EXPECT_EQ(sink->counts["jit.page_break.trigger"], 4u);
    EXPECT_EQ(sink->lines[0],
              R"({"type":"jit.page_break","doc_id":null,"code":"PAGE_BREAK_TRIGGER","reason":"flowable_split",)"
              R"("from_page":1,"to_page":2,"frame_index":0,"flowable":"test::Block"})");
}

TEST(BuildPages, RefusedItemMovesToNextFrameThenNextPage) {
    // Each frame is 100 high and each block 60, so a frame holds only one. The first page takes a
    // and b side by side, and c goes to the second.
    PageTemplate two = page_template("Two", {{pts(0), pts(0), pts(90), pts(100)}, {pts(100), pts(0), pts(90), pts(100)}});
    auto result = build_pages(doc(story_of(Block::make("a", 50, 60), Block::make("b", 50, 60), Block::make("c", 50, 60)),
                                  {two}));
    ASSERT_TRUE(result.ok());
    const auto& document = result.value().document;
    ASSERT_EQ(document.pages.size(), 2u);
    EXPECT_EQ(draws(document.pages[0]), (std::vector<std::string>{"a: 0 0 90000 100000", "b: 100000 0 90000 100000"}));
    const auto layout = events(document, "layout");
    std::vector<std::string> severities;
    for (const auto& e : layout) severities.push_back(field(e, "overflow_severity"));
    // A refused attempt is recorded as well as the placement that follows, so three blocks give
    // five events: a fits, b is refused once and moves a frame on, c is refused once and moves a
    // page on.
    EXPECT_EQ(severities, (std::vector<std::string>{"none", "frame_advance", "none", "page_advance", "none"}));
    const auto transitions = events(document, "transition");
    ASSERT_EQ(transitions.size(), 3u);
    EXPECT_EQ(field(transitions[0], "reason"), "frame_overflow");
    // Moving from frame 0 to frame 1 stays on page 1. Only the refusal of c leads to page 2, and
    // it is followed by a frame_exhausted event from the last frame.
    EXPECT_EQ(field(transitions[0], "to_page"), "1");
    EXPECT_EQ(field(transitions[0], "to_frame_index"), "1");
    EXPECT_EQ(field(transitions[1], "reason"), "frame_overflow");
    EXPECT_EQ(field(transitions[1], "to_page"), "2");
    EXPECT_EQ(field(transitions[2], "reason"), "frame_exhausted");
    EXPECT_EQ(field(transitions[2], "from_frame_index"), "1");
}

TEST(BuildPages, UnplaceableFlowableFailsWithMeasurement) {
    auto image = Block::make("img", 500, 900);
    image->replaced = true;
    PageTemplate t = page_template("P", {{pts(0), pts(0), pts(400), pts(600)}});
    // A used page first: the image moves to a fresh page and is forced there (an empty frame takes anything).
    auto forced = build_pages(doc(story_of(Block::make("a", 10, 10), std::move(image)), {t}));
    ASSERT_TRUE(forced.ok());
    // Block a stays alone on the first page. The image is larger than the 400 by 600 frame in both
    // directions, yet pagination succeeds.
    EXPECT_EQ(forced.value().document.pages.size(), 2u);

    // An empty frame forces anything with room left, so the failure needs a frame without room.
    PageTemplate no_room = page_template("Z", {{pts(0), pts(0), pts(400), pts(0)}});
    auto failed = build_pages(doc(story_of(Block::make("tall", 500, 900)), {no_room}));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, PaginationError::Kind::FlowableTooLarge);
    // The message gives the type, the measured size, the frame it was tried in and the three break
    // settings.
    EXPECT_EQ(failed.error().text,
              "test::Block size=500x900pt frame=400x0pt break_inside=Auto break_before=Auto break_after=Auto");
}

TEST(BuildPages, UnplaceableMessageWritesShortestFloats) {
    auto b = Block::make("b", 12.5, 0.1);
    b->breaks.break_inside = flowable::BreakCode::AvoidColumn;
    b->breaks.break_before = flowable::BreakCode::Recto;
    b->breaks.break_after = flowable::BreakCode::Region;
    // Fractions are written without trailing zeros and whole numbers without a point, so 33.333
    // and 100 appear as they are. Break settings appear under the names of their enumerators.
    EXPECT_EQ(unplaceable_message(*b, core::Rect{pts(0), pts(0), pts(100), pts(33.333)}),
              "test::Block size=12.5x0.1pt frame=100x33.333pt break_inside=AvoidColumn break_before=Recto "
              "break_after=Region");
}

TEST(DecoratePages, CounterAndWrapping) {
    struct Row {
        const char* label;
        // With neither value set the counter goes up by 1 on each page. A reset is applied before
        // the increment, so 5 and 2 give 7, and it repeats on each page that uses the template. A
        // reset without an increment is shown as it stands: 1, not 2.
        std::optional<std::int32_t> reset, increment;
        std::vector<std::int32_t> numbers;
    };
    const Row rows[] = {
        {"plain", {}, {}, {1, 2, 3}},
        {"increment 2", {}, 2, {2, 4, 6}},
        {"reset 1 on every page", 1, {}, {1, 1, 1}},
        {"reset and increment", 5, 2, {7, 7, 7}},
        {"saturates", {}, 2147483647, {2147483647, 2147483647, 2147483647}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        PageTemplate t = page_template("P");
        t.counter_reset = row.reset;
        t.counter_increment = row.increment;
        auto seen = std::make_shared<std::vector<std::string>>();
        // The lambda shares ownership of the seen list and draws nothing, so the commands counted
        // below come from decorate_pages itself.
        t.page_decorator = std::make_shared<const std::function<void(Canvas&, const PageContext&)>>(
            [seen](Canvas&, const PageContext& c) {
                seen->push_back(std::to_string(c.page_index) + "/" + std::to_string(c.page_count) + "/" +
                                std::to_string(c.page_number) + "/" + c.name);
            });
        core::Document document;
        std::vector<PageStat> stats(3);
        for (int i = 0; i < 3; ++i) {
            core::Page page;
            // decorate_pages finds a page's template through this record, so pages made by hand
            // must carry it.
            page.commands.push_back(core::DrawCommand(core::cmd::Meta{"qw.page_template", "P"}));
            document.pages.push_back(std::move(page));
            // Matches the single command just added; decorating must bring the figure up to date.
            stats[i].command_count = 1;
        }
        decorate_pages(document, {t}, {}, stats);
        ASSERT_EQ(seen->size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            // The entry reads page index, page count, counter value and template name. The index
            // counts from 1 and ignores the counter: page 2 of the increment 2 row gives 2/3/4/P.
            EXPECT_EQ((*seen)[i], std::to_string(i + 1) + "/3/" + std::to_string(row.numbers[i]) + "/P");
            // The original content is wrapped in its own save and restore, so state it sets cannot
            // reach the decorator, which gets a second pair.
            EXPECT_EQ(document.pages[i].commands.size(), 5u);  // save, marker, restore, save, restore
            EXPECT_EQ(stats[i].command_count, 5u);
        }
    }
}

TEST(DecoratePages, UnknownTemplateNameUsesTheFirst) {
    PageTemplate first = page_template("A");
    PageTemplate second = page_template("B");
    auto seen = std::make_shared<std::vector<std::string>>();
    first.page_decorator = std::make_shared<const std::function<void(Canvas&, const PageContext&)>>(
        [seen](Canvas& canvas, const PageContext& c) {
            seen->push_back(c.name);
            canvas.meta("deco", c.name);
        });
    core::Document document;
    document.pages.resize(2);
    document.pages[0].commands.push_back(core::DrawCommand(core::cmd::Meta{"qw.page_template", "Nope"}));
    document.pages[1].commands.push_back(core::DrawCommand(core::cmd::Meta{"qw.page_template", "B"}));
    // Left empty although there are two pages: decorate_pages must cope with having no statistics
    // to update.
    std::vector<PageStat> stats;
    decorate_pages(document, {first, second}, {}, stats);
    // The decorator runs once, for the page with the unknown name, and is given the name of the
    // template actually used. The page's own record keeps Nope.
    EXPECT_EQ(*seen, (std::vector<std::string>{"A"}));
    EXPECT_EQ(meta_lines(document.pages[0].commands),
              (std::vector<std::string>{"qw.page_template: Nope", "deco: A"}));
    EXPECT_EQ(document.pages[1].commands.size(), 1u);  // no decorator: unchanged
}

}  // namespace
}  // namespace quirewell::paginate
