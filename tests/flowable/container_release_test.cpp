// A block walk over a long run of sibling boxes keeps the layouts of the first children only: the later ones give
// theirs up once their sizes are recorded (a layout per paragraph held through pagination broke the render's
// memory bound), and again once they are drawn, and are laid out again, to the same result, when asked.

#include <gtest/gtest.h>

#include "container_stubs.h"
#include "core/draw_command.h"
#include "flowable/container_flowable.h"
#include "flowable/css_line_box.h"
#include "flowable/meta_flowable.h"
#include "flowable/paragraph.h"
#include "flowable/table_flowable.h"

namespace {

using namespace quirewell::flowable;
using namespace quirewell::flowable::testing;

// The box inside `f`, through any metadata wrapper.
const ContainerFlowable& box_of(const Flowable& f) {
    const Flowable* inner = &f;
    while (const auto* meta = dynamic_cast<const MetaFlowable*>(inner)) inner = &meta->child();
    return dynamic_cast<const ContainerFlowable&>(*inner);
}

// `count` sibling boxes of one stub line each, every other one wrapped in metadata as story items are; each box
// has a margin, so the walk collapses margins between siblings.
ContainerFlowable long_run(std::size_t count) {
    std::vector<FlowablePtr> children;
    for (std::size_t i = 0; i < count; ++i) {
        std::vector<std::unique_ptr<StubChild>> line;
        line.push_back(stub("line" + std::to_string(i), 10 + double(i % 7)));
        auto box = std::make_unique<ContainerFlowable>(container(kids(std::move(line))));
        box->margin = sides(3, 0, 3, 0);
        if (i % 2 == 0) {
            children.push_back(std::move(box));
        } else {
            children.push_back(std::make_unique<MetaFlowable>(std::move(box), MetaPairs{{"qw.reading.layout", "1"}}));
        }
    }
    return container(std::move(children));
}

TEST(ContainerLayoutRelease, ChildrenAfterTheFrontGiveUpTheirLayoutsAndRelayTheSame) {
    const Pt w = pts(200);
    for (const std::size_t count : {std::size_t{40}, std::size_t{256}, std::size_t{600}}) {
        SCOPED_TRACE(count);
        const ContainerFlowable body = long_run(count);
        const std::shared_ptr<const ContainerLayout> laid_out = body.layout_cached_shared(w, pts(500));
        ASSERT_EQ(laid_out->children.size(), count);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const ContainerFlowable& child = box_of(*body.children[i]);
            const bool has_layout = child.layout_cache->latest() != nullptr;
            kept += has_layout ? 1 : 0;
            // A released child keeps no resolved box either; the next question computes both again.
            EXPECT_EQ(child.layout_cache->find_box(layout_key(w)).has_value(), has_layout) << i;
        }
        EXPECT_EQ(kept, std::min<std::size_t>(count, 256));
        // Laid out again, every child gives the size its parent recorded.
        for (std::size_t i = 0; i < count; ++i) {
            const ChildRecord record = laid_out->children[i];
            ASSERT_TRUE(record.size);
            EXPECT_EQ(body.children[i]->wrap(w, kIndefiniteHeight), *record.size) << i;
        }
        // A second walk, over children laid out again or released once more, records exactly the first.
        EXPECT_EQ(body.layout(w, pts(500), true), *laid_out);
    }
}

// The paragraph of a one-paragraph box, through its line box.
const Paragraph& paragraph_of(const ContainerFlowable& box) {
    const auto& line_box = dynamic_cast<const CssLineBoxFlowable&>(*box.children.front());
    return dynamic_cast<const Paragraph&>(*line_box.child);
}

// A released box of one paragraph also gives back what it and its paragraph keep for nothing once measured (the
// box's emptied layout cache and a line cache of one unheld layout; filling the lines makes no width cache), so a
// long run of short paragraphs holds no caches through pagination; a paragraph of several lines keeps its line
// cache, whose compact copy lays it out again without filling its lines. Everything is laid out again to the
// recorded sizes.
TEST(ContainerLayoutRelease, ReleasedParagraphBoxesGiveTheirEmptyCachesBack) {
    const Pt w = pts(120);
    const std::size_t count = 400;
    const std::string long_text = "several words that wrap onto more than one line of the narrow box";
    std::vector<FlowablePtr> children;
    for (std::size_t i = 0; i < count; ++i) {
        auto paragraph = std::make_unique<Paragraph>(i % 10 == 3 ? long_text : "x" + std::to_string(i));
        std::vector<FlowablePtr> line;
        line.push_back(std::make_unique<CssLineBoxFlowable>(std::move(paragraph), false, false, false));
        auto box = std::make_unique<ContainerFlowable>(std::move(line), pts(12), pts(12));
        box->margin = sides(12, 0, 12, 0);
        if (i % 2 == 0) {
            children.push_back(std::move(box));
        } else {
            children.push_back(std::make_unique<MetaFlowable>(std::move(box), MetaPairs{{"qw.reading.layout", "1"}}));
        }
    }
    const ContainerFlowable body = container(std::move(children));
    const std::shared_ptr<const ContainerLayout> laid_out = body.layout_cached_shared(w, pts(500));
    ASSERT_EQ(laid_out->children.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        const ContainerFlowable& box = box_of(*body.children[i]);
        const ParagraphText& text = paragraph_of(box).content;
        const bool released = i >= 256;
        const bool several_lines = i % 10 == 3;
        EXPECT_EQ(box.layout_cache.made() == nullptr, released);
        EXPECT_EQ(text.line_cache.made() == nullptr, released && !several_lines);
        // The lines were filled with the thread's layout widths: no paragraph made a width cache of its own.
        EXPECT_EQ(text.width_cache.made(), nullptr);
        // Still a paragraph with caches (made again on first use), not one that keeps none.
        EXPECT_TRUE(bool(text.line_cache));
    }
    for (std::size_t i = 0; i < count; ++i) {
        const ChildRecord record = laid_out->children[i];
        ASSERT_TRUE(record.size);
        EXPECT_EQ(body.children[i]->wrap(w, kIndefiniteHeight), *record.size) << i;
    }
    EXPECT_EQ(body.layout(w, pts(500), true), *laid_out);
}

// A cache another record shares is never given back by one of its holders.
TEST(ContainerLayoutRelease, SharedCachesStay) {
    const Pt w = pts(120);
    std::vector<FlowablePtr> children;
    for (std::size_t i = 0; i < 300; ++i) {
        std::vector<FlowablePtr> line;
        line.push_back(std::make_unique<CssLineBoxFlowable>(std::make_unique<Paragraph>("y"), false, false, false));
        children.push_back(std::make_unique<ContainerFlowable>(std::move(line), pts(12), pts(12)));
    }
    const ContainerFlowable body = container(std::move(children));
    const ContainerFlowable& last = box_of(*body.children.back());
    const ContainerFlowable copy = last;  // shares the box's layout cache and the paragraph's caches
    ASSERT_NE(last.layout_cache.made(), nullptr);
    (void)body.layout_cached_shared(w, pts(500));
    EXPECT_EQ(last.layout_cache.made(), copy.layout_cache.made());
    EXPECT_NE(last.layout_cache.made(), nullptr);
    EXPECT_NE(paragraph_of(last).content.line_cache.made(), nullptr);
    EXPECT_EQ(paragraph_of(last).content.line_cache.made(), paragraph_of(copy).content.line_cache.made());
}

// The commands a drawing recorded, as text.
std::vector<std::string> recorded(const Canvas& canvas) {
    std::vector<std::string> out;
    for (const auto& c : canvas.commands()) out.push_back(quirewell::core::text_form(c));
    return out;
}

// A drawing of the whole of a long run gives up the layouts of the children after the front as it draws them:
// drawn once, as a row taller than a page is drawn onto its surface, the run held the layout of every box in it
// until the end (a few hundred bytes a box of tables nested thousands deep). Drawn again, it records the same.
TEST(ContainerLayoutRelease, DrawnChildrenAfterTheFrontGiveUpTheirLayouts) {
    const Pt w = pts(200);
    for (const std::size_t count : {std::size_t{40}, std::size_t{600}}) {
        SCOPED_TRACE(count);
        const ContainerFlowable body = long_run(count);
        (void)body.wrap(w, pts(500));
        Canvas first(pts(600), pts(800));
        body.draw(first, Pt{}, Pt{}, w, pts(500));
        for (std::size_t i = 0; i < count; ++i) {
            const ContainerFlowable& child = box_of(*body.children[i]);
            const bool kept = child.layout_cache.made() != nullptr && child.layout_cache->latest() != nullptr;
            EXPECT_EQ(kept, i < 256) << i;
        }
        Canvas second(pts(600), pts(800));
        body.draw(second, Pt{}, Pt{}, w, pts(500));
        EXPECT_EQ(recorded(second), recorded(first));
        EXPECT_FALSE(drawn_children(first).empty());
    }
}

// A one-cell table of text in the shrink-to-fit box story building puts around every auto-width table.
FlowablePtr boxed_table(std::string text) {
    TableCellData::Init init;
    init.text = std::move(text);
    init.padding.fill(CssLength::absolute(pts(1)));
    init.border_widths.fill(CssLength::absolute(Pt{}));
    std::vector<TableCellData> row;
    row.push_back(TableCellData::make(std::move(init)));
    std::vector<TableRowData> rows;
    rows.push_back(std::move(row));
    std::vector<FlowablePtr> children;
    children.push_back(std::make_unique<TableFlowable>(std::move(rows)));
    auto box = std::make_unique<ContainerFlowable>(std::move(children), pts(12), pts(12));
    box->width = CssLength(CssLength::FitContent{});
    return box;
}

const TableFlowable& table_in(const Flowable& f) {
    return dynamic_cast<const TableFlowable&>(*box_of(f).children.front());
}

// The boxes of a long run of tables after the front keep no cache once measured: a box answers its intrinsic
// widths from the table's own memos instead of keeping them (which kept its whole cache record). Once drawn they
// give the table's whole-table layout up too (the draw reads it, so the measure keeps it). Laid out again, each
// gives the size recorded, and the drawing of the run is the same whether its boxes kept their caches or not.
TEST(ContainerLayoutRelease, TableBoxesAfterTheFrontKeepNoCaches) {
    const Pt w = pts(300);
    std::vector<FlowablePtr> children;
    for (std::size_t i = 0; i < 300; ++i) children.push_back(boxed_table("cell " + std::to_string(i)));
    const ContainerFlowable body = container(std::move(children));
    const std::shared_ptr<const ContainerLayout> laid_out = body.layout_cached_shared(w, pts(500));
    for (std::size_t i = 0; i < body.children.size(); ++i) {
        const ContainerFlowable& box = box_of(*body.children[i]);
        const bool front = i < 256;
        EXPECT_EQ(box.layout_cache.made() != nullptr, front) << i;
        EXPECT_NE(table_in(box).model().layout_cache.get(), nullptr) << i;
        // Shrink-to-fit: the box is as wide as the table's unwrapped width, which the box now asks it each time.
        EXPECT_EQ(box.natural_width(), table_in(box).natural_width()) << i;
        ASSERT_TRUE(laid_out->children[i].size);
        EXPECT_EQ(body.children[i]->wrap(w, kIndefiniteHeight), *laid_out->children[i].size) << i;
    }
    Canvas first(pts(600), pts(800));
    body.draw(first, Pt{}, Pt{}, w, pts(500));
    for (std::size_t i = 0; i < body.children.size(); ++i) {
        const ContainerFlowable& box = box_of(*body.children[i]);
        EXPECT_EQ(table_in(box).model().layout_cache.get() != nullptr, i < 256) << i;
    }
    const ContainerFlowable fresh = body.clone_with_fresh_cache();
    Canvas second(pts(600), pts(800));
    fresh.draw(second, Pt{}, Pt{}, w, pts(500));
    EXPECT_EQ(recorded(second), recorded(first));
}

// A table's whole-table layout is given up only by the one fragment that holds its model: a model other fragments
// share (a table cut over pages) keeps it, or every page would lay the whole table out again.
TEST(ContainerLayoutRelease, SharedTableModelsKeepTheirLayout) {
    const FlowablePtr box = boxed_table("shared");
    const TableFlowable& table = table_in(*box);
    (void)table.wrap(pts(300), pts(500));
    ASSERT_NE(table.model().layout_cache.get(), nullptr);
    {
        const TableFlowable fragment = table;  // shares the model
        table.release_layout_cache();
        EXPECT_NE(table.model().layout_cache.get(), nullptr);
        EXPECT_EQ(&fragment.model(), &table.model());
    }
    table.release_layout_cache();
    EXPECT_EQ(table.model().layout_cache.get(), nullptr);
    (void)table.wrap(pts(300), pts(500));
    EXPECT_NE(table.model().layout_cache.get(), nullptr);
}

}  // namespace
