// The footnote area: which footnotes fit, how the area is drawn at the bottom of a frame, and footnotes carried
// to the next page by the page build loop. Footnote calls are built directly here.

#include "paginate/footnote_area.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "paginate/build_pages.h"
#include "paginate_fakes.h"

namespace quirewell::paginate {
namespace {

using flowable::FootnoteDisplay;
using flowable::FootnoteEntry;
using flowable::FootnoteList;
using flowable::FootnotePolicy;
using testing::Block;
using testing::meta_lines;
using testing::pts;

// A footnote whose body is a block `name` of height `h` (natural width `w` for inline and compact bodies).
FootnoteEntry note(std::string name, double h, std::optional<double> max_height = std::nullopt,
                   FootnoteDisplay display = FootnoteDisplay::Block, double w = 300,
                   FootnotePolicy policy = FootnotePolicy::Auto) {
    FootnoteEntry e;
    auto body = Block::make(std::move(name), w, h);
    e.body = flowable::FlowableBox(std::move(body));
    if (max_height) e.area_max_height = pts(*max_height);
    e.display = display;
    e.policy = policy;
    return e;
}

std::vector<std::string> names(const FootnoteList& list) {
    std::vector<std::string> out;
    for (const FootnoteEntry& e : list) out.push_back(static_cast<const Block&>(*e.body).name);
    return out;
}

TEST(FootnoteArea, PartitionUnderTheMaximumHeight) {
    struct Case {
        const char* name;
        FootnoteList entries;
        std::vector<std::string> fitting, deferred;
    };
    auto three = [](std::optional<double> max, FootnotePolicy second = FootnotePolicy::Auto) {
        FootnoteList l;
        l.push_back(note("a", 20, max));
        l.push_back(note("b", 30, std::nullopt, FootnoteDisplay::Block, 300, second));
        l.push_back(note("c", 10));
        return l;
    };
    FootnoteList second_only;
    second_only.push_back(note("a", 20));
    second_only.push_back(note("b", 30, 1.0));
    Case cases[] = {
        {"max 45", three(45), {"a"}, {"b", "c"}},
        {"max 50", three(50), {"a", "b"}, {"c"}},
        {"max 10", three(10), {}, {"a", "b", "c"}},
        {"line policy past the maximum", three(45, FootnotePolicy::Line), {"a", "b"}, {"c"}},
        {"no maximum", three(std::nullopt), {"a", "b", "c"}, {}},
        {"maximum on the second entry only", std::move(second_only), {"a", "b"}, {}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FootnotePartition p = partition_footnotes(c.entries, pts(300));
        EXPECT_EQ(names(p.fitting), c.fitting);
        EXPECT_EQ(names(p.deferred), c.deferred);
    }
}

// Where the bodies of an area were drawn, as "name: x y w h" in thousandths, and the clip.
std::vector<std::string> drawn(const core::Canvas& canvas) {
    std::vector<std::string> out;
    for (const core::DrawCommand& c : canvas.commands()) {
        if (const auto* clip = c.get_if<core::cmd::ClipRect>()) {
            out.push_back("clip: " + testing::milli_text({clip->x, clip->y, clip->width, clip->height}));
        } else if (const auto* rect = c.get_if<core::cmd::DrawRect>()) {
            out.push_back("rule: " + testing::milli_text({rect->x, rect->y, rect->width, rect->height}));
        } else if (const auto marker = core::marker_text(c)) {
            out.push_back(marker->key + ": " + marker->value);
        }
    }
    return out;
}

TEST(FootnoteArea, DrawnAtTheBottomOfTheFrameInLines) {
    struct Case {
        const char* name;
        FootnoteList entries;
        double reserve;
        double height;
        std::vector<std::string> drawn;
    };
    FootnoteList blocks;
    blocks.push_back(note("a", 20));
    blocks.push_back(note("b", 30));
    FootnoteList ruled;
    ruled.push_back(note("a", 20));
    ruled[0].separator_visible = true;
    ruled[0].separator_thickness = pts(2);
    ruled[0].area_spacing = pts(5);
    FootnoteList inline_notes;
    for (const char* n : {"a", "b", "c"})
        inline_notes.push_back(note(n, 10, std::nullopt, FootnoteDisplay::Inline, 150));
    FootnoteList compact;
    compact.push_back(note("a", 10, std::nullopt, FootnoteDisplay::Compact, 180));
    compact.push_back(note("b", 12, std::nullopt, FootnoteDisplay::Compact, 190));
    Case cases[] = {
        {"two blocks",
         std::move(blocks),
         0,
         50,
         {"clip: 10000 470000 300000 50000", "a: 10000 470000 300000 20000", "b: 10000 490000 300000 30000"}},
        {"rule and gap above an earlier area",
         std::move(ruled),
         20,
         27,
         {"clip: 10000 473000 300000 27000", "rule: 10000 473000 300000 2000", "a: 10000 480000 300000 20000"}},
        {"inline bodies share a line",
         std::move(inline_notes),
         0,
         10,
         {"clip: 10000 510000 300000 10000", "a: 10000 510000 150000 10000", "b: 160000 510000 150000 10000",
          "c: 310000 510000 150000 10000"}},
        {"compact bodies too wide for one line",
         std::move(compact),
         0,
         22,
         {"clip: 10000 498000 300000 22000", "a: 10000 498000 180000 10000", "b: 10000 508000 190000 12000"}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(footnote_area_height(c.entries, pts(300)), pts(c.height));
        FrameState frame{core::Rect{pts(10), pts(20), pts(300), pts(500)}, Pt{}, pts(c.reserve), {}};
        core::Canvas canvas(pts(600), pts(800));
        draw_footnote_area(frame, c.entries, pts(c.height), canvas);
        EXPECT_EQ(drawn(canvas), c.drawn);
        EXPECT_EQ(frame.footnote_reserve, pts(c.reserve + c.height));
    }
}

// A block whose call brings footnotes along.
class NotedBlock final : public flowable::FlowableKind<NotedBlock> {
public:
    static constexpr std::string_view kTypeName = "test::NotedBlock";
    std::string name;
    Size size;
    FootnoteList notes;
    Size wrap(Pt, Pt) const override { return size; }
    QW_FLOWABLE_WRAP_VARIANTS_FROM_WRAP
    FootnoteList footnotes() const override { return notes; }
    void draw(core::Canvas& canvas, Pt x, Pt y, Pt w, Pt h) const override {
        canvas.meta(name, testing::milli_text({x, y, w, h}));
    }
};

template <typename... F>
std::vector<FlowablePtr> testing_story(F... f) {
    std::vector<FlowablePtr> out;
    (out.push_back(std::move(f)), ...);
    return out;
}

FlowablePtr noted(std::string name, double h, FootnoteList notes = {}) {
    auto b = std::make_unique<NotedBlock>();
    b->name = std::move(name);
    b->size = Size{pts(100), pts(h)};
    b->notes = std::move(notes);
    return b;
}

// Each page's drawn blocks and footnote bodies, by name.
std::vector<std::vector<std::string>> page_draws(std::vector<FlowablePtr> story) {
    PageTemplate t;
    t.name = "P";
    t.size = Size{pts(200), pts(300)};
    t.frames = {{pts(10), pts(10), pts(180), pts(280)}};
    DocTemplate d;
    d.page_templates = {t};
    d.story = std::move(story);
    auto result = build_pages(std::move(d));
    EXPECT_TRUE(result.ok());
    std::vector<std::vector<std::string>> out;
    if (!result.ok()) return out;
    for (const core::Page& page : result.value().document.pages) {
        std::vector<std::string> draws;
        for (const std::string& line : meta_lines(core::page_commands(page))) {
            if (!line.starts_with("__qw_") && !line.starts_with("qw.")) draws.push_back(line.substr(0, line.find(':')));
        }
        out.push_back(std::move(draws));
    }
    return out;
}

TEST(FootnoteArea, DeferredFootnotesOpenTheNextPageWithTheBodyText) {
    using Pages = std::vector<std::vector<std::string>>;
    struct Case {
        const char* name;
        std::vector<FlowablePtr> story;
        Pages pages;
    };
    auto notes = [](std::initializer_list<FootnoteEntry> list) { return FootnoteList(list); };
    Case cases[] = {
        {"fits with its call", testing_story(noted("a", 100, notes({note("f1", 20)})), noted("b", 100)),
         Pages{{"a", "f1", "b"}}},
        // The second footnote passes the area's maximum: it opens page 2, and the story goes on above it there
        // (the carried area is drawn once the frame is done, on top of the page's own notes).
        {"deferred past the maximum",
         testing_story(noted("a", 100, notes({note("f1", 20, 30.0), note("f2", 30)})), noted("b", 100)),
         Pages{{"a", "f1"}, {"b", "f2"}}},
        // A call that cannot keep its footnote on its page moves with it.
        {"the call moves with its footnote", testing_story(noted("a", 200), noted("b", 60, notes({note("f", 40)}))),
         Pages{{"a"}, {"b", "f"}}},
        // Forced into an empty frame, a block draws the footnotes that fit and defers the others.
        {"forced call", testing_story(noted("big", 400, notes({note("f1", 10, 15.0), note("f2", 10)}))),
         Pages{{"big", "f1"}, {"f2"}}},
        // Notes taller than the room under their call: those that fit there stay, the next goes on to page 2
        // (drawn from the frame's foot, it would cover the call).
        {"taller than the room", testing_story(noted("a", 100, notes({note("f1", 20), note("f2", 200)}))),
         Pages{{"a", "f1"}, {"f2"}}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(page_draws(std::move(c.story)), c.pages);
    }
}

// Cutting an area to its room: whole lines while they fit; a body that cannot be cut waits for the next page when
// a frame can hold it, and is drawn whole, running past the frame, when none can and it is the area's first.
TEST(FootnoteArea, CutToTheRoomUnderTheCall) {
    struct Case {
        const char* name;
        std::vector<double> heights;
        double room;
        std::vector<std::string> drawn, carried;
        bool overflows;
        double height;
    };
    const Case cases[] = {
        {"lines that fit stay", {20, 30, 40}, 60, {"n0", "n1"}, {"n2"}, false, 50},
        {"held for a frame", {20, 200}, 100, {"n0"}, {"n1"}, false, 20},
        {"first taller than a frame", {400, 10}, 100, {"n0"}, {"n1"}, true, 400},
        {"later taller than a frame", {20, 400}, 100, {"n0"}, {"n1"}, false, 20},
        {"no room", {20}, 0, {}, {"n0"}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FootnoteList list;
        for (std::size_t i = 0; i < c.heights.size(); ++i) list.push_back(note("n" + std::to_string(i), c.heights[i]));
        const FootnoteCut cut = cut_footnotes(std::move(list), pts(300), pts(c.room), pts(280));
        EXPECT_EQ(names(cut.drawn), c.drawn);
        EXPECT_EQ(names(cut.carried), c.carried);
        EXPECT_EQ(cut.overflows, c.overflows);
        EXPECT_EQ(cut.height, pts(c.height));
    }
}

}  // namespace
}  // namespace quirewell::paginate
