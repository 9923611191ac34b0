#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "flowable/container_flowable.h"
#include "paginate/build_pages.h"
#include "paginate_fakes.h"

// Paginating one box with many children must cost each child a bounded number of footnote questions. The split
// asks every child it places for its footnotes, and the child left over from the previous page (everything still
// to come, when the rows sit inside a <main> inside <body>) is one of them: walking it on every page made long
// documents quadratic. A leaf that counts how often it is asked catches that walk coming back.

namespace quirewell::paginate {
namespace {

using flowable::ContainerFlowable;
using flowable::FootnoteEntry;
using flowable::FootnoteList;
using testing::pts;

// A block of a fixed size that counts the footnote questions it gets; with `note` it calls one footnote.
class CountingCell final : public flowable::FlowableKind<CountingCell> {
public:
    static constexpr std::string_view kTypeName = "test::CountingCell";

    Size size;
    std::shared_ptr<std::uint64_t> asked;
    bool note = false;

    Size wrap(Pt, Pt) const override { return size; }
    FootnoteList footnotes() const override {
        ++*asked;
        FootnoteList out;
        if (note) {
            FootnoteEntry entry;
            entry.body = testing::Block::make("note", 10, 5);
            out.push_back(std::move(entry));
        }
        return out;
    }
};

std::unique_ptr<ContainerFlowable> box(std::vector<FlowablePtr> children) {
    return std::make_unique<ContainerFlowable>(std::move(children), pts(12), pts(12));
}

struct Walk {
    std::uint64_t asked = 0;
    std::size_t pages = 0;
};

// <body><main> rows of two stacked 20 pt cells </main></body> on 200 x 300 pages (7 rows a page); with `noted_row`
// that row's first cell calls a footnote.
Walk paginate_rows(std::size_t rows, std::optional<std::size_t> noted_row = std::nullopt) {
    auto asked = std::make_shared<std::uint64_t>(0);
    std::vector<FlowablePtr> row_boxes;
    row_boxes.reserve(rows);
    for (std::size_t i = 0; i < rows; ++i) {
        std::vector<FlowablePtr> cells;
        for (int c = 0; c < 2; ++c) {
            auto cell = std::make_unique<CountingCell>();
            cell->size = Size{pts(80), pts(20)};
            cell->asked = asked;
            cell->note = c == 0 && noted_row == i;
            cells.push_back(std::move(cell));
        }
        row_boxes.push_back(box(std::move(cells)));
    }
    std::vector<FlowablePtr> main;
    main.push_back(box(std::move(row_boxes)));
    std::vector<FlowablePtr> story;
    story.push_back(box(std::move(main)));

    PageTemplate page;
    page.name = "P";
    page.size = Size{pts(200), pts(300)};
    page.frames = {core::Rect{pts(10), pts(10), pts(180), pts(280)}};
    DocTemplate doc;
    doc.page_templates = {page};
    doc.story = std::move(story);
    auto built = build_pages(std::move(doc));
    EXPECT_TRUE(built.ok());
    Walk out;
    out.asked = *asked;
    if (built.ok()) out.pages = built.value().document.pages.size();
    return out;
}

TEST(FootnoteWalk, QuestionsGrowWithTheRowsNotWithRowsTimesPages) {
    const Walk small = paginate_rows(1'000);
    const Walk large = paginate_rows(4'000);
    EXPECT_EQ(small.pages, 143u);
    EXPECT_EQ(large.pages, 572u);
    ASSERT_GT(small.asked, 0u);
    // Four times the rows may cost four times the questions (4.4 leaves room for the pages' own few), never the
    // sixteen times a walk over the remainder on every page costs.
    EXPECT_LE(double(large.asked), 4.4 * double(small.asked)) << small.asked << " then " << large.asked;
    // And each cell is asked a bounded number of times: once when its box is first counted, once when placed.
    EXPECT_LE(large.asked, 4u * 2u * 4'000u);
}

TEST(FootnoteWalk, NotesInsideTheRowsStillTravel) {
    // A footnote call deep in the rows is still found (the count is only a shortcut for "none"), and the rows
    // after it go back to the cheap answer once it is placed.
    const Walk noted = paginate_rows(1'000, 500);
    const Walk plain = paginate_rows(1'000);
    EXPECT_EQ(noted.pages, plain.pages);
    EXPECT_GT(noted.asked, plain.asked);
}

}  // namespace
}  // namespace quirewell::paginate
