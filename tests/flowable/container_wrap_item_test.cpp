#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "container_stubs.h"
#include "flowable/container_flowable.h"

// wrap_item of a block container (a flex item measured at the width the row gives it): an auto-width box is
// measured with its own layout where that is exactly what its width-filled copy measures, and through the copy
// otherwise. The reference is the same box with an authored width, which always goes through the copy (the
// copy replaces the width with the filled length, so the authored value does not matter).

namespace {

using namespace quirewell::flowable;
using namespace quirewell::flowable::testing;

struct WrapCase {
    const char* name;
    std::function<void(ContainerFlowable&)> style;
    bool own_layout;  // measured with the box's own layout (its cache then holds it)
};

ContainerFlowable box_with(const WrapCase& c) {
    std::vector<std::unique_ptr<StubChild>> v;
    v.push_back(stub("a", 40));
    v.push_back(stub("b", 25));
    ContainerFlowable box = container(kids(std::move(v)));
    c.style(box);
    return box;
}

TEST(ContainerWrapItem, AutoWidthMeasuresAsTheWidthFilledCopy) {
    const std::vector<WrapCase> cases = {
        {"plain", [](ContainerFlowable&) {}, true},
        {"margins, borders and paddings",
         [](ContainerFlowable& b) {
             b.margin = sides(3, 10, 5, 20);
             b.border_width = sides(1, 2, 3, 4);
             b.padding = sides(6, 5, 4, 7);
         },
         true},
        {"negative and percentage margins",
         [](ContainerFlowable& b) {
             b.margin = {abs_len(0), CssLength::percent(0.1f), abs_len(0), abs_len(-15)};
             b.padding = {abs_len(2), CssLength::percent(0.05f), abs_len(2), abs_len(3)};
         },
         true},
        {"content-box limits",
         [](ContainerFlowable& b) {
             b.padding = sides(0, 12, 0, 12);
             b.max_width = abs_len(150);
             b.min_width = abs_len(40);
         },
         true},
        {"border-box with a maximum width",
         [](ContainerFlowable& b) {
             b.box_sizing = 1;
             b.padding = sides(4, 9, 4, 9);
             b.border_width = all_sides(2);
             b.max_width = abs_len(120);
         },
         true},
        {"border-box with a maximum width below its borders and paddings",
         [](ContainerFlowable& b) {
             b.box_sizing = 1;
             b.padding = sides(0, 20, 0, 20);
             b.max_width = abs_len(10);
         },
         false},
        {"auto side margins under a maximum width",
         [](ContainerFlowable& b) {
             b.margin = {abs_len(0), CssLength::Auto{}, abs_len(0), CssLength::Auto{}};
             b.max_width = abs_len(100);
         },
         true},
        {"aspect ratio", [](ContainerFlowable& b) { b.aspect_ratio = 2.0f; }, false},
        {"scrollbar gutter", [](ContainerFlowable& b) { b.cold().scrollbar_gutter = sides(0, 8, 0, 0); }, false},
        {"intrinsic maximum width", [](ContainerFlowable& b) { b.max_width = CssLength::MaxContent{}; }, false},
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const double w : {300.0, 30.0}) {
            SCOPED_TRACE(w);
            for (const Pt h : {pts(200), kIndefiniteHeight}) {
                const ContainerFlowable box = box_with(c);
                ContainerFlowable authored = box_with(c);
                authored.width = abs_len(77);
                EXPECT_EQ(box.wrap_item(pts(w), h), authored.wrap_item(pts(w), h));
                if (w == 300.0) {
                    EXPECT_EQ(box.layout_cache->latest() != nullptr, c.own_layout);
                }
            }
        }
    }
}

}  // namespace
