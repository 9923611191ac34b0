/*
 * Runs paint_printer_marks on a canvas and compares the recorded path commands as short text
 * lines. Crop marks come first, in one stroke, followed by a registration cross at the middle of
 * each page side. All of them lie in the bleed, outside the page box, and the expected numbers
 * scale with the bleed width. One test uses a bleed of 10 with both kinds of mark, the other a
 * bleed of 6 with crosses only.
 */
#include "page_setup/printer_marks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>
#include "test_points.h"

namespace quirewell::page_setup {
namespace {

namespace cmd = core::cmd;
using core::DrawCommand;
using core::Pt;

using test_points::pts;

// The path and stroke commands, one short line each ("w 0.75", "M x y", "L x y", "C x1 y1 x2 y2 x y", "S").
std::vector<std::string> path_lines(const core::CommandList& commands) {
    // Coordinates are written as whole thousandths of a point, so 0.75 pt reads 750 and the
    // comparison needs no float formatting.
    auto n = [](Pt v) { return std::to_string(v.thousandths()); };
    std::vector<std::string> out;
    for (const DrawCommand& c : commands) {
        if (const auto* w = c.get_if<cmd::SetLineWidth>()) out.push_back("w " + n(w->width));
        if (const auto* m = c.get_if<cmd::MoveTo>()) out.push_back("M " + n(m->x) + " " + n(m->y));
        if (const auto* l = c.get_if<cmd::LineTo>()) out.push_back("L " + n(l->x) + " " + n(l->y));
        if (const auto* cv = c.get_if<cmd::CurveTo>()) {
            out.push_back("C " + n(cv->x1) + " " + n(cv->y1) + " " + n(cv->x2) + " " + n(cv->y2) + " " + n(cv->x) +
                          " " + n(cv->y));
        }
        if (c.is<cmd::Stroke>()) out.push_back("S");
        if (c.is<cmd::ClosePath>()) out.push_back("h");
    }
    return out;
}

TEST(PrinterMarks, CropAndCrossMarksInTheBleed) {
    core::Canvas canvas(pts(595), pts(842));
    canvas.set_line_width(pts(1));
    // Whatever the canvas holds before the marks is skipped by this count, so added begins with
    // the first command of the painter.
    const std::size_t before = canvas.commands().size();
    paint_printer_marks(PrinterMarksPaint{nullptr, pts(10), pts(595), pts(842), true, true}, canvas, {});
    const core::CommandList added(canvas.commands().begin() + std::ptrdiff_t(before), canvas.commands().end());
    ASSERT_GE(added.size(), 3u);
    EXPECT_EQ(added[0], DrawCommand(cmd::SaveState{}));
    EXPECT_EQ(added[1], DrawCommand(cmd::BeginArtifact{std::string("Pagination")}));
    // The marked content closes just before the final command, so it ends inside the saved state
    // that was opened first.
    EXPECT_EQ(added[added.size() - 2], DrawCommand(cmd::EndMarkedContent{}));
    const std::vector<std::string> lines = path_lines(added);
    // With a bleed of 10, each mark runs from the outer edge of the bleed to half way in, for
    // example from x -10 to -5, and so stays 5pt clear of the page. Four horizontal marks at y 0
    // and 842 come first, then four vertical ones at x 0 and 595.
    const std::vector<std::string> crop = {
        "w 750",          "M -10000 0",      "L -5000 0",       "M 600000 0",      "L 605000 0",      "M -10000 842000",
        "L -5000 842000", "M 600000 842000", "L 605000 842000", "M 0 -10000",      "L 0 -5000",       "M 0 847000",
        "L 0 852000",     "M 595000 -10000", "L 595000 -5000",  "M 595000 847000", "L 595000 852000", "S"};
    ASSERT_GE(lines.size(), crop.size() + 12);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + std::ptrdiff_t(crop.size())), crop);
    // The centre is at half the width, 297.5, and three quarters of the bleed above the page,
    // -7.5. The circle has radius 10 / 8 = 1.25 and line width 10 / 32 = 0.3125, which rounds to
    // 313. The arms reach 2.5 each way with width 10 / 16 = 0.625.
    const std::vector<std::string> first_cross = {"w 313",
                                                  "M 298750 -7500",
                                                  "C 298750 -6810 298190 -6250 297500 -6250",
                                                  "C 296810 -6250 296250 -6810 296250 -7500",
                                                  "C 296250 -8190 296810 -8750 297500 -8750",
                                                  "C 298190 -8750 298750 -8190 298750 -7500",
                                                  "h",
                                                  "S",
                                                  "w 625",
                                                  "M 295000 -7500",
                                                  "L 300000 -7500",
                                                  "M 297500 -10000",
                                                  "L 297500 -5000",
                                                  "S"};
    EXPECT_EQ(std::vector<std::string>(lines.begin() + std::ptrdiff_t(crop.size()),
                                       lines.begin() + std::ptrdiff_t(crop.size() + first_cross.size())),
              first_cross);
    // The other three centres: below the page, left and right of it.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "M 298750 849500"), lines.end());
    // A circle starts at its rightmost point: the left centre is -7.5, plus the radius 1.25 gives
    // -6.25, at half the page height, 421. The right one is 595 + 7.5 + 1.25 = 603.75.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "M -6250 421000"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "M 603750 421000"), lines.end());
}

TEST(PrinterMarks, SmallestBleedAndOnlyOneKind) {
    core::Canvas canvas(pts(595), pts(842));
    paint_printer_marks(PrinterMarksPaint{nullptr, pts(6), pts(595), pts(842), false, true}, canvas, {});
    const std::vector<std::string> lines = path_lines(canvas.commands().list());
    ASSERT_GE(lines.size(), 3u);
    // Without crop marks the first line already belongs to a cross. Its width is again the bleed
    // divided by 32.
    EXPECT_EQ(lines[0], "w 188");                                     // 0.1875 rounded away from zero
    EXPECT_EQ(lines[1], "M 298250 -4500");                            // radius 0.75 at offset 4.5
    EXPECT_EQ(lines[2], "C 298250 -4086 297914 -3750 297500 -3750");  // k 0.414
}

}  // namespace
}  // namespace quirewell::page_setup
