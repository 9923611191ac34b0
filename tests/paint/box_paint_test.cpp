#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/canvas.h"
#include "core/draw_command.h"
#include "core/text_style.h"
#include "flowable/container_flowable.h"
#include "flowable/container_paint_helpers.h"
#include "paint/box_paint.h"
#include "paint/box_paint_table.h"

namespace {

namespace core = quirewell::core;
namespace flowable = quirewell::flowable;
using core::Canvas;
using core::CssLength;
using core::Pt;

Pt P(double points) { return core::pt_from_f64(points); }
CssLength L(double points) { return CssLength::absolute(P(points)); }

// The painting of a rounded, shadowed, dashed box of the block layout, one command's text form a line. The
// fixture was recorded from the block container's own painting; any change to what such a box paints shows here.
const std::filesystem::path kFixture =
    std::filesystem::path(QW_SOURCE_DIR) / "tests/fixtures/paint/rounded_shadowed_dashed_box.txt";

core::BoxShadow shadow(double ox, double oy, double blur, double spread, core::Color color, float alpha, bool inset) {
    core::BoxShadow s;
    s.offset_x = L(ox);
    s.offset_y = L(oy);
    s.blur = L(blur);
    s.spread = L(spread);
    s.color.color = color;
    s.color.alpha = alpha;
    s.inset = inset;
    return s;
}

// The box: 180 x 90 pt content, 4 pt dashed borders of two colours, 8 pt paddings, 14 pt corners (24 pt by
// 10 pt at the bottom right), a pale background, a blurred outer shadow, a sharp outer one and a sharp inset one.
flowable::ContainerFlowable sample_container() {
    flowable::ContainerFlowable c({}, P(12), P(12));
    c.width = L(180);
    c.height = L(90);
    c.border_width = {L(4), L(4), L(4), L(4)};
    c.padding = {L(8), L(8), L(8), L(8)};
    c.border_style = {2, 2, 2, 2};
    c.box_paint_mut().border_color = {core::Color{0.2f, 0.3f, 0.6f}, core::Color{0.2f, 0.3f, 0.6f}, core::Color{0.7f, 0.1f, 0.1f},
                      core::Color{0.2f, 0.3f, 0.6f}};
    c.background_color = core::Color{0.95f, 0.93f, 0.85f};
    flowable::ContainerCold& cold = c.cold();
    cold.border_radius = {L(14), L(14), L(24), L(14), L(14), L(14), L(10), L(14)};
    cold.box_shadows = {shadow(3, 5, 6, 1, core::Color{0, 0, 0}, 0.4f, false),
                        shadow(-2, -2, 0, 0, core::Color{0.5f, 0.5f, 0.5f}, 1.0f, false),
                        shadow(2, 2, 0, 1, core::Color{0.1f, 0.1f, 0.3f}, 0.25f, true)};
    return c;
}

std::vector<std::string> lines_of(const core::CommandList& commands) {
    std::vector<std::string> out;
    for (const core::DrawCommand& c : commands) out.push_back(core::text_form(c));
    return out;
}

std::vector<std::string> read_fixture() {
    std::ifstream in(kFixture);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::vector<std::string> container_painting() {
    const flowable::ContainerFlowable box = sample_container();
    Canvas canvas(P(400), P(300));
    box.draw(canvas, P(30), P(40), P(300), P(200));
    return lines_of(canvas.commands().list());
}

// QW_REGEN_PAINT_FIXTURES=1 writes the fixture from the block container's painting instead of comparing.
TEST(BoxPaintFixture, ContainerPaintsTheRecordedCommands) {
    const std::vector<std::string> got = container_painting();
    if (std::getenv("QW_REGEN_PAINT_FIXTURES") != nullptr) {
        std::ofstream out(kFixture);
        for (const std::string& line : got) out << line << '\n';
        GTEST_SKIP() << "fixture written: " << kFixture;
    }
    const std::vector<std::string> want = read_fixture();
    ASSERT_FALSE(want.empty()) << "missing fixture " << kFixture;
    EXPECT_EQ(got, want);
}

// The same box as a plain painting record and its geometry: 4 pt borders, 8 pt paddings, the border box at
// (30, 40) of 204 x 114 pt, the radii resolved.
quirewell::paint::BoxPaint sample_paint() {
    quirewell::paint::BoxPaint p;
    p.font_size = P(12);
    p.root_font_size = P(12);
    p.border_style = {2, 2, 2, 2};
    p.border_color = {core::Color{0.2f, 0.3f, 0.6f}, core::Color{0.2f, 0.3f, 0.6f}, core::Color{0.7f, 0.1f, 0.1f},
                      core::Color{0.2f, 0.3f, 0.6f}};
    p.background_color = core::Color{0.95f, 0.93f, 0.85f};
    p.box_shadows = {shadow(3, 5, 6, 1, core::Color{0, 0, 0}, 0.4f, false),
                     shadow(-2, -2, 0, 0, core::Color{0.5f, 0.5f, 0.5f}, 1.0f, false),
                     shadow(2, 2, 0, 1, core::Color{0.1f, 0.1f, 0.3f}, 0.25f, true)};
    return p;
}

TEST(BoxPaint, PaintsARoundedShadowedDashedBoxAsTheContainerDid) {
    namespace paint = quirewell::paint;
    const Pt four = P(4), eight = P(8);
    paint::BoxDecorationGeometry g;
    g.box = core::Rect{P(30), P(40), P(204), P(114)};
    g.borders = {four, four, four, four};
    g.paddings = {eight, eight, eight, eight};
    // Each corner's horizontal then vertical radius, from the top left clockwise: 24 pt by 10 pt at the bottom right.
    g.radii = paint::CornerRadii{P(14), P(14), P(14), P(14), P(24), P(10), P(14), P(14)};
    g.content_extent = P(90);
    Canvas canvas(P(400), P(300));
    // The container marks its right edge first; the blurred shadow's form id counts the commands before it.
    canvas.mark_scrollable_right(P(234));
    paint::paint_box_decorations(canvas, sample_paint(), g, g.box, g.radii);
    const std::vector<std::string> want = read_fixture();
    ASSERT_FALSE(want.empty()) << "missing fixture " << kFixture;
    EXPECT_EQ(lines_of(canvas.commands().list()), want);
}

// The layout's box hands the painters exactly its style's painting values.
TEST(BoxPaint, TheContainersRecordHoldsItsPaintingValues) {
    EXPECT_EQ(flowable::box_paint_of(sample_container()), sample_paint());
    flowable::ContainerFlowable outlined = sample_container();
    outlined.outline_visible = true;
    outlined.cold().outline_width = L(2);
    outlined.cold().outline_style = 2;
    const quirewell::paint::BoxPaint p = flowable::box_paint_of(outlined);
    EXPECT_TRUE(p.outline_visible);
    EXPECT_EQ(p.outline_width, L(2));
    EXPECT_EQ(p.outline_style, 2);
}

// A box whose record was shared paints from the shared record exactly what it painted from its fields; boxes of
// equal style and clones hold one record, and a painting value set afterwards gives the box a record of its own.
TEST(BoxPaint, SharedRecordsPaintTheSameAndAreSharedByEqualStyles) {
    quirewell::paint::BoxPaintTable table;
    flowable::ContainerFlowable box = sample_container();
    box.share_box_paint(&table);
    flowable::ContainerFlowable equal = sample_container();
    equal.share_box_paint(&table);
    EXPECT_EQ(&box.box_paint(), &equal.box_paint());
    EXPECT_EQ(box.painting_record().get(), &box.box_paint());
    EXPECT_EQ(box.box_paint(), flowable::box_paint_of(sample_container()));
    {
        Canvas canvas(P(400), P(300));
        box.draw(canvas, P(30), P(40), P(300), P(200));
        EXPECT_EQ(lines_of(canvas.commands().list()), read_fixture());
    }
    const flowable::ContainerFlowable clone(box);
    EXPECT_EQ(&clone.box_paint(), &box.box_paint());

    struct Case {
        const char* name;
        void (*change)(flowable::ContainerFlowable&);
    };
    const Case cases[] = {
        {"border colour", [](flowable::ContainerFlowable& c) { c.box_paint_mut().border_color[2] = {}; }},
        {"border style", [](flowable::ContainerFlowable& c) { c.border_style[0] = 3; }},
        {"one shadow fewer", [](flowable::ContainerFlowable& c) { c.cold().box_shadows.pop_back(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        flowable::ContainerFlowable other = sample_container();
        c.change(other);
        const std::size_t before = table.size();
        other.share_box_paint(&table);
        EXPECT_NE(&other.box_paint(), &box.box_paint());
        EXPECT_EQ(table.size(), before + 1);
        EXPECT_EQ(other.box_paint(), flowable::box_paint_of(other));
        // Back to the first style after another: its record again, not the one shared last.
        flowable::ContainerFlowable again = sample_container();
        again.share_box_paint(&table);
        EXPECT_EQ(&again.box_paint(), &box.box_paint());
        EXPECT_EQ(table.size(), before + 1);
    }

    // Equal by value but not bit for bit: a negative zero alpha never takes a zero alpha's record.
    flowable::ContainerFlowable zero = sample_container();
    flowable::ContainerFlowable negative = sample_container();
    zero.box_paint_mut().background_color_alpha = 0.0f;
    negative.box_paint_mut().background_color_alpha = -0.0f;
    zero.share_box_paint(&table);
    negative.share_box_paint(&table);
    EXPECT_NE(&zero.box_paint(), &negative.box_paint());

    // A painting value set after sharing: the box paints from its fields again, the others keep the record.
    flowable::ContainerFlowable changed(box);
    changed.box_paint_mut().border_color[0] = core::Color{1, 0, 0};
    EXPECT_NE(&changed.box_paint(), &box.box_paint());
    EXPECT_EQ(changed.painting_record()->border_color[0], (core::Color{1, 0, 0}));
    EXPECT_EQ(box.box_paint().border_color[0], (core::Color{0.2f, 0.3f, 0.6f}));
}

}  // namespace
