#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/canvas.h"
#include "core/draw_command.h"
#include "flowable/container_flowable.h"
#include "style/basic_shape.h"
#include "style/transform_value.h"

namespace {

namespace core = quirewell::core;
namespace flowable = quirewell::flowable;
namespace style = quirewell::style;
using core::Canvas;
using core::CssLength;
using core::Pt;

Pt P(double points) { return core::pt_from_f64(points); }
CssLength L(double points) { return CssLength::absolute(P(points)); }

// A translucent, clipped and turned box of the block layout, one command's text form a line. The fixture was
// recorded from the block container's own painting; any change to what such a box paints shows here.
const std::filesystem::path kFixture =
    std::filesystem::path(QW_SOURCE_DIR) / "tests/fixtures/paint/opacity_clip_transform_group.txt";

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

style::BasicShape sample_clip() { return *style::parse_basic_shape("circle(45% at 40% 50%)"); }
style::TransformList sample_transforms() { return *style::parse_transform_list("rotate(8deg) translate(6px, 3px)"); }

// The box: 160 x 80 pt content, 3 pt solid borders, 6 pt paddings, 10 pt corners, a pale background; opacity
// 0.6, a circle clip-path and a turned, moved transform.
flowable::ContainerFlowable sample_container() {
    flowable::ContainerFlowable c({}, P(12), P(12));
    c.width = L(160);
    c.height = L(80);
    c.border_width = {L(3), L(3), L(3), L(3)};
    c.padding = {L(6), L(6), L(6), L(6)};
    c.box_paint_mut().border_color = {core::Color{0.1f, 0.4f, 0.2f}, core::Color{0.1f, 0.4f, 0.2f},
                                      core::Color{0.1f, 0.4f, 0.2f}, core::Color{0.1f, 0.4f, 0.2f}};
    c.background_color = core::Color{0.9f, 0.85f, 0.6f};
    c.opacity = 0.6f;
    flowable::ContainerCold& cold = c.cold();
    cold.border_radius = {L(10), L(10), L(10), L(10), L(10), L(10), L(10), L(10)};
    cold.clip_path = sample_clip();
    cold.transforms = sample_transforms();
    return c;
}

std::vector<std::string> container_painting() {
    const flowable::ContainerFlowable box = sample_container();
    Canvas canvas(P(400), P(300));
    box.draw(canvas, P(30), P(40), P(300), P(200));
    return lines_of(canvas.commands());
}

// QW_REGEN_PAINT_FIXTURES=1 writes the fixture from the block container's painting instead of comparing.
TEST(EffectGroupFixture, ContainerPaintsTheRecordedCommands) {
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

}  // namespace
