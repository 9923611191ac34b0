// A block walk over a long run of sibling boxes keeps the layouts of the first children only: the later ones give
// theirs up once their sizes are recorded (a layout per paragraph held through pagination broke the render's
// memory bound), and are laid out again, to the same result, when asked.

#include <gtest/gtest.h>

#include "container_stubs.h"
#include "flowable/container_flowable.h"
#include "flowable/meta_flowable.h"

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

}  // namespace
