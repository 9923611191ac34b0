#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "flowable/line_layout.h"
#include "flowable/paragraph.h"

namespace quirewell::flowable {
namespace {

using Handle = ParagraphCacheHandle<TextWidthCache>;

TEST(ParagraphCacheHandle, StatesAndCopies) {
    // A fresh handle makes its cache on first use; a null one has none and stays without.
    const Handle lazy;
    EXPECT_TRUE(static_cast<bool>(lazy));
    EXPECT_EQ(lazy.made(), nullptr);
    auto* made = lazy.get();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(lazy.made(), made);
    EXPECT_EQ(lazy.get(), made);
    EXPECT_EQ(lazy.shared().get(), made);

    const Handle none = nullptr;
    EXPECT_FALSE(static_cast<bool>(none));
    EXPECT_EQ(none.get(), nullptr);
    EXPECT_EQ(none.shared(), nullptr);
    EXPECT_TRUE(none == nullptr);
    const Handle none_copy = none;
    EXPECT_TRUE(none_copy == nullptr);
    const Handle null_shared = Handle::Shared{};
    EXPECT_TRUE(null_shared == nullptr);

    // A copy of a handle whose cache is still to be made shares the one made for both.
    const Handle original;
    const Handle copy = original;
    EXPECT_NE(original.made(), nullptr);
    EXPECT_EQ(copy.get(), original.get());

    // Renewing leaves the copy its cache and gives this handle a fresh one, again made on first use.
    Handle renewed = original;
    renewed.renew();
    EXPECT_EQ(renewed.made(), nullptr);
    EXPECT_NE(renewed.get(), original.get());
    EXPECT_TRUE(static_cast<bool>(renewed));

    // Moving hands the cache over; the moved-from handle makes a fresh one.
    Handle from = original;
    const Handle to = std::move(from);
    EXPECT_EQ(to.get(), original.get());
    EXPECT_NE(from.get(), original.get());  // NOLINT(bugprone-use-after-move): the state after a move is defined
}

TEST(ParagraphCacheHandle, ThreadsMeetingTheFirstUseShareOneCache) {
    for (int round = 0; round < 20; ++round) {
        const Handle handle;
        std::vector<const void*> seen(8);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = handle.get(); });
        for (std::thread& t : threads) t.join();
        for (const void* p : seen) EXPECT_EQ(p, handle.made());
    }
}

TEST(ParagraphCacheHandle, ParagraphsMakeTheirCachesOnlyWhenLaidOut) {
    Paragraph p("some words to lay out across lines");
    const Paragraph built = p;  // a story copies paragraphs before measuring them
    EXPECT_NE(p.content.line_cache.made(), nullptr) << "a copy shares its original's cache";
    const Paragraph fresh("other words");
    EXPECT_EQ(fresh.content.width_cache.made(), nullptr);
    EXPECT_EQ(fresh.content.line_cache.made(), nullptr);
    const auto lines = layout_paragraph_text(fresh.content, core::Pt::from_int(40));
    EXPECT_GT(lines->size(), 1u);
    EXPECT_NE(fresh.content.line_cache.made(), nullptr);
    EXPECT_EQ(layout_paragraph_text(fresh.content, core::Pt::from_int(40)), lines) << "the second layout is cached";
    EXPECT_EQ(built.content.line_cache, p.content.line_cache);
}

}  // namespace
}  // namespace quirewell::flowable
