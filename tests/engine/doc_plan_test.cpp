/*
 * Checks the plan made from a laid-out document: its log records, the replay of a page from it,
 * and the boxes worked out for its command lists. A document, optional layers and page data go
 * into emit_doc_plan, which writes two records to the sink and returns the plan;
 * paint_page_from_plan then turns one page of that plan back into commands. The expected records
 * are whole JSON strings or long pieces of them, so key order and number format are part of what
 * is fixed here. The geometry tests call the box and matrix functions directly, with a page height
 * because some coordinates count from the bottom of the page.
 */
#include "engine/doc_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/plan_geometry.h"
#include "font/registry.h"
#include "test_points.h"

namespace quirewell::engine {
namespace {

namespace cmd = core::cmd;
using core::DrawCommand;
using core::Pt;

using test_points::pts;

// Keeps each record in memory for comparison. The record arrives as a view, so its text is copied
// here and does not depend on the writer's buffer.
class Lines final : public core::DiagnosticsSink {
public:
    void write_line(std::string_view record) override { lines.emplace_back(record); }
    std::vector<std::string> lines;
};

DrawCommand rect(double x, double y, double w, double h) {
    return DrawCommand(cmd::DrawRect{pts(x), pts(y), pts(w), pts(h)});
}

TEST(DocPlan, RecordsOfTheWorkedExample) {
    core::Document d;
    d.page_size = core::Size{pts(612), pts(792)};
    // The second page has no content of its own, so whatever the plan shows for it comes from the
    // background.
    d.pages.resize(2);
    d.pages[0].commands = {rect(72, 72, 468, 610.5)};
    LayerPages background = std::vector<core::CommandList>{{rect(0, 0, 612, 792)}, {rect(0, 0, 612, 792)}};
    Lines log;
    font::FontRegistry fonts;
    const DocPlan plan = emit_doc_plan(3, d, background, std::nullopt, {}, &log, fonts);
    ASSERT_EQ(log.lines.size(), 2u);
    // Three paintables are one content list and two backgrounds. The bounds of a page cover its
    // layers together: the content of page 1 lies within its background, so both pages show the
    // full 612 by 792.
    EXPECT_EQ(log.lines[0],
              R"({"type":"jit.plan","doc_id":3,"pages":2,"paintables":3,"overlay_pages":0,"background_pages":2,)"
              R"("page_data":false,"page_bounds":[{"x":0.000,"y":0.000,"w":612.000,"h":792.000},)"
              R"({"x":0.000,"y":0.000,"w":612.000,"h":792.000}]})");
    // Ids are given to the content first and then to the backgrounds, while placements are listed
    // in paint order. That is why page 1 lists id 1 before id 0 and page 2 has id 2.
    EXPECT_EQ(log.lines[1],
              R"({"type":"jit.docplan","doc_id":3,"page_size":{"w":612.000,"h":792.000},"page_count":2,"font_use":0,)"
              R"("pages":[{"n":1,"page_count":2,"page_size":{"w":612.000,"h":792.000},"placements":[{"id":1,)"
              R"("layer":"bg","bbox":{"x":0.000,"y":0.000,"w":612.000,"h":792.000}},{"id":0,"layer":"content",)"
              R"("bbox":{"x":72.000,"y":72.000,"w":468.000,"h":610.500}}]},{"n":2,"page_count":2,)"
              R"("page_size":{"w":612.000,"h":792.000},"placements":[{"id":2,"layer":"bg","bbox":{"x":0.000,)"
              R"("y":0.000,"w":612.000,"h":792.000}}]}]})");
    // Replaying a page: its background, then its content.
    Lines paint;
    // The page argument counts from 0 but the paint record counts from 1, so index 0 is logged as
    // page 1.
    EXPECT_EQ(paint_page_from_plan(plan, &paint, 0),
              (core::CommandList{rect(0, 0, 612, 792), rect(72, 72, 468, 610.5)}));
    EXPECT_EQ(paint.lines, std::vector<std::string>{R"({"type":"jit.paint","doc_id":3,"page":1,"commands":2})"});
}

TEST(DocPlan, PageDataListsAreCutAt200Texts) {
    core::Document d;
    d.page_size = core::Size{pts(100), pts(100)};
    d.pages.resize(1);
    page_data::PageData data;
    page_data::EveryValue names;
    // The inclusive bound makes 201 texts, s0 to s200, one more than the record shows.
    for (int i = 0; i <= 200; ++i) names.texts.push_back("s" + std::to_string(i));
    // The keys are given out of order on purpose of the check below: the record lists them sorted,
    // as names, rows, total. The sum stays an integer next to its scale, so -12345 with scale 2
    // stands for -123.45.
    data.pages.push_back(
        {{"total", page_data::SumValue{2, -12345}}, {"rows", page_data::CountValue{3}}, {"names", names}});
    Lines log;
    font::FontRegistry fonts;
    (void)emit_doc_plan(0, d, std::nullopt, std::nullopt, data, &log, fonts);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_NE(log.lines[1].find(R"("placements":[],"data":{"names":{"every":["s0","s1",)"), std::string::npos);
    // The list ends with s199, and "total" still gives the full 201, so a reader of the log can
    // tell how much was cut.
    EXPECT_NE(log.lines[1].find(R"("s199"],"truncated":true,"total":201},"rows":{"count":3},)"
                                R"("total":{"sum":-12345,"scale":2}}}]})"),
              std::string::npos);
    EXPECT_EQ(log.lines[1].find("\"s200\""), std::string::npos);
    // A page without anything placed has null bounds, not a box of zero size.
    EXPECT_NE(log.lines[0].find(R"("page_data":true,"page_bounds":[null]})"), std::string::npos);
}

// Only what is painted gets a box, so state changes and paths that are never filled or stroked
// give no value. A curve is bounded by its control points rather than its exact outline: y values
// 0, -10, 30 and 5 give a top of -10 and a height of 40.
TEST(PlanGeometry, BoxesOfCommandLists) {
    font::FontRegistry fonts;
    const Pt h = pts(800);
    struct Case {
        const char* name;
        core::CommandList commands;
        std::optional<core::Rect> box;
    };
    auto box = [](double x, double y, double w, double hh) {
        return std::optional<core::Rect>(core::Rect{pts(x), pts(y), pts(w), pts(hh)});
    };
    // A box stated as a fact is taken in page coordinates, whatever transform is in force. A
    // negative width is turned round: x 5 with width -3 becomes x 2 with width 3.
    auto bbox = [](double x, double y, double w, double hh) {
        return DrawCommand(cmd::PageFact{core::fact::Bbox{core::Rect{pts(x), pts(y), pts(w), pts(hh)}}});
    };
    // A marker with the bbox's printed key is no box: marker text is never read back.
    auto marker = [](std::string v) { return DrawCommand(cmd::Meta{"__qw_bbox", std::move(v)}); };
    // Scaling works from the bottom left of the page. The rect at y 20 with height 40 spans 740 to
    // 780 from the bottom of an 800 pt page; doubled, that is 1480 to 1560, so its top is 800 −
    // 1560 = -760. In the bold case two 10 pt advances reach from 100 to 120, and the box goes 13
    // pt further on both sides, from 87 to 133.
    const Case cases[] = {
        {"empty", {}, std::nullopt},
        {"state only",
         {DrawCommand(cmd::SaveState{}), DrawCommand(cmd::SetFillColor{}), DrawCommand(cmd::RestoreState{})},
         std::nullopt},
        {"translated rect", {DrawCommand(cmd::Translate{pts(5), pts(5)}), rect(10, 20, 30, 40)}, box(15, 25, 30, 40)},
        {"scaled rect", {DrawCommand(cmd::Scale{2, 2}), rect(10, 20, 30, 40)}, box(20, -760, 60, 80)},
        {"bbox ignores the transform", {DrawCommand(cmd::Scale{2, 2}), bbox(1, 2, 3, 4)}, box(1, 2, 3, 4)},
        {"bbox with a negative size", {bbox(5, 6, -3, 4)}, box(2, 6, 3, 4)},
        {"marker text", {marker("1000,2000,3000,4000")}, std::nullopt},
        {"unfilled path",
         {DrawCommand(cmd::MoveTo{pts(0), pts(0)}), DrawCommand(cmd::LineTo{pts(9), pts(9)})},
         std::nullopt},
        {"clipped path",
         {DrawCommand(cmd::MoveTo{pts(0), pts(0)}), DrawCommand(cmd::LineTo{pts(9), pts(9)}),
          DrawCommand(cmd::ClipPath{})},
         std::nullopt},
        {"curve",
         {DrawCommand(cmd::MoveTo{pts(0), pts(0)}),
          DrawCommand(cmd::CurveTo{pts(10), pts(-10), pts(20), pts(30), pts(40), pts(5)}), DrawCommand(cmd::Stroke{})},
         box(0, -10, 40, 40)},
        {"transformed string", {DrawCommand(cmd::DrawStringTransformed{pts(10), pts(700), "x"})}, std::nullopt},
        {"synthetic bold",
         {DrawCommand(cmd::DrawSyntheticBoldGlyphRun{
             pts(100), pts(200), {1, 2}, {{pts(10), Pt{}}, {pts(10), Pt{}}}, {{Pt{}, pts(-5)}}, pts(2)})},
         box(87, 182, 46, 31)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<core::Rect> got = plan_item_bboxes(c.commands, h, fonts);
        // Selected by name, so renaming the case means changing this string too. Its y counts from
        // the bottom: 800 − 700 = 100 is the lower edge, and a height of 12 puts the top at 88.
        if (std::string_view(c.name) == "transformed string") {
            ASSERT_TRUE(got.has_value());  // its width comes from the measurer; the rest is fixed
            EXPECT_EQ(got->x, pts(10));
            EXPECT_EQ(got->y, pts(88));
            EXPECT_EQ(got->height, pts(12));
            continue;
        }
        EXPECT_EQ(got, c.box);
    }
    const auto origin = transform_command_matrix(DrawCommand(cmd::CssTransformOrigin{pts(10), pts(100), false}), h);
    // The y offset is −(800 − 100) = -700. The inverse form negates both offsets, so the pair
    // cancels out around a transform.
    EXPECT_EQ(origin, (PlanMatrix{1, 0, 0, 1, 10, -700}));
    const auto inverse = transform_command_matrix(DrawCommand(cmd::CssTransformOrigin{pts(10), pts(100), true}), h);
    EXPECT_EQ(inverse, (PlanMatrix{1, 0, 0, 1, -10, 700}));
    // A command that is no transform gives no matrix, which keeps it distinct from an identity
    // transform.
    EXPECT_FALSE(transform_command_matrix(rect(0, 0, 1, 1), h).has_value());
}

}  // namespace
}  // namespace quirewell::engine
