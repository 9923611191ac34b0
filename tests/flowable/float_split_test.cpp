// Floats and statically placed absolute boxes in a block that is cut: where each goes (first fragment, cut, or
// moved whole), in which order the fragments hold them, and how far their content reaches.

#include <gtest/gtest.h>

#include <functional>

#include "container_stubs.h"
#include "flowable/container_flowable.h"
#include "flowable/float_flowable.h"
#include "flowable/positioned_flowable.h"

namespace {

using namespace quirewell::flowable;
using namespace quirewell::flowable::testing;

// A float on `side` around a block of `count` stubs of 30 pt.
std::unique_ptr<FloatFlowable> tall_float(std::size_t count, FloatSide side, bool avoid = false) {
    std::vector<std::unique_ptr<StubChild>> lines;
    for (std::size_t i = 0; i < count; ++i) lines.push_back(stub("f" + std::to_string(i), 30));
    auto box = std::make_unique<ContainerFlowable>(kids(std::move(lines)), pts(12), pts(12));
    box->formatting_root = true;
    if (avoid) box->own_break_properties.edit().break_inside = BreakCode::Avoid;
    return std::make_unique<FloatFlowable>(std::move(box), side);
}

// The children of a fragment: stub names, and "float:<side>:<first>-<last>" for a float around stubs.
std::vector<std::string> describe(const Flowable& fragment) {
    std::vector<std::string> out;
    for (const FlowablePtr& child : static_cast<const ContainerFlowable&>(fragment).children) {
        if (const auto* s = dynamic_cast<const StubChild*>(child.get())) {
            out.push_back(s->name);
        } else if (const auto* f = dynamic_cast<const FloatFlowable*>(child.get())) {
            const auto& inner = static_cast<const ContainerFlowable&>(f->child()).children;
            std::string text = f->side() == FloatSide::Right ? "float:R:" : "float:L:";
            text += static_cast<const StubChild&>(*inner.front()).name + "-" +
                    static_cast<const StubChild&>(*inner.back()).name;
            out.push_back(text);
        } else {
            out.push_back(std::string(child->type_name()));
        }
    }
    return out;
}

ContainerFlowable body(std::vector<FlowablePtr> children) { return container(std::move(children)); }

template <typename... T>
std::vector<FlowablePtr> list(T... items) {
    std::vector<FlowablePtr> out;
    (out.push_back(std::move(items)), ...);
    return out;
}

using Names = std::vector<std::string>;

TEST(FloatSplit, WhereEachFloatGoes) {
    struct Case {
        const char* name;
        std::function<ContainerFlowable()> make;
        Names first;
        Names rest;
    };
    const Case cases[] = {
        // Taller than the room: cut where the room ends (80 pt below the 20 pt stub: two 30 pt lines), and the
        // in-flow text after it stays on this page; the piece keeps its side.
        {"tall float is cut",
         [] { return body(list(stub("a", 20), tall_float(10, FloatSide::Right), stub("b", 20))); },
         {"a", "float:R:f0-f1", "b"},
         {"float:R:f2-f9"}},
        // A float standing after the cut goes on with the rest where it stands, not to this page's end.
        {"float after the cut",
         [] { return body(list(stub("a", 60), stub("b", 60), tall_float(1, FloatSide::Left), stub("c", 10))); },
         {"a"},
         {"b", "float:L:f0-f0", "c"}},
        // One that fits below the point where it stands stays there, among its siblings.
        {"float that fits stays",
         [] { return body(list(stub("a", 20), tall_float(2, FloatSide::Left), stub("b", 60), stub("c", 60))); },
         {"a", "float:L:f0-f1", "b"},
         {"c"}},
        // break-inside: avoid: moved whole to the top of the rest; the text beside it stays.
        {"avoiding float moves whole",
         [] { return body(list(stub("a", 50), tall_float(3, FloatSide::Right, true), stub("b", 10))); },
         {"a", "b"},
         {"float:R:f0-f2"}},
        // Only a float: the box is cut all the same.
        {"only a tall float", [] { return body(list(tall_float(5, FloatSide::Left))); }, {"float:L:f0-f2"},
         {"float:L:f3-f4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool owned : {false, true}) {
            SCOPED_TRACE(owned ? "moving split" : "copying split");
            ContainerFlowable box = c.make();
            SplitResult parts = owned ? std::move(box).split_owned(pts(300), pts(100)) : box.split(pts(300), pts(100));
            ASSERT_TRUE(parts.has_value());
            EXPECT_EQ(describe(*parts->fits), c.first);
            EXPECT_EQ(describe(*parts->rest), c.rest);
        }
    }
}

TEST(FloatSplit, ReachCountsFloatsBelowTheFlow) {
    // The float's 300 pt stand 20 pt down; the box itself measures 40 pt.
    const ContainerFlowable box = body(list(stub("a", 20), tall_float(10, FloatSide::Right), stub("b", 20)));
    EXPECT_EQ(box.wrap(pts(300), pts(100)).height, pts(40));
    EXPECT_EQ(out_of_flow_reach(box, pts(300), pts(100)), pts(320));
    // A box that contains its floats reaches no further than it measures.
    ContainerFlowable root = body(list(stub("a", 20), tall_float(10, FloatSide::Right)));
    root.formatting_root = true;
    EXPECT_FALSE(out_of_flow_reach(root, pts(300), pts(100)).has_value());
    // A float at the top of the story reaches its content's height; a paragraph-like stub none.
    EXPECT_EQ(out_of_flow_reach(*tall_float(3, FloatSide::Left), pts(300), pts(100)), pts(90));
    EXPECT_FALSE(out_of_flow_reach(*stub("a", 20), pts(300), pts(100)).has_value());
}

TEST(FloatSplit, StaticAbsoluteBoxIsCutLikeAFloat) {
    std::vector<std::unique_ptr<StubChild>> lines;
    for (int i = 0; i < 6; ++i) lines.push_back(stub("p" + std::to_string(i), 30));
    PositionedStyle style;
    auto inner = std::make_unique<ContainerFlowable>(kids(std::move(lines)), pts(12), pts(12));
    auto positioned = AbsolutePositionedFlowable::make(std::move(inner), style);
    ASSERT_TRUE(positioned->at_static_position());
    EXPECT_EQ(out_of_flow_reach(*positioned, pts(300), pts(100)), pts(180));
    ContainerFlowable box = body(list(stub("a", 10), std::move(positioned)));
    SplitResult parts = std::move(box).split_owned(pts(300), pts(100));
    ASSERT_TRUE(parts.has_value());
    const auto& first = static_cast<const ContainerFlowable&>(*parts->fits).children;
    const auto& rest = static_cast<const ContainerFlowable&>(*parts->rest).children;
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(rest.size(), 1u);
    const auto* piece = dynamic_cast<const AbsolutePositionedFlowable*>(first[1].get());
    const auto* carried = dynamic_cast<const AbsolutePositionedFlowable*>(rest[0].get());
    ASSERT_NE(piece, nullptr);
    ASSERT_NE(carried, nullptr);
    // 90 pt below the 10 pt stub: three lines here, three on the next page at the static position there.
    EXPECT_EQ(static_cast<const ContainerFlowable&>(piece->child()).children.size(), 3u);
    EXPECT_EQ(static_cast<const ContainerFlowable&>(carried->child()).children.size(), 3u);
    EXPECT_TRUE(carried->at_static_position());
}

}  // namespace
