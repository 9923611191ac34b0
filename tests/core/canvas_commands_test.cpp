#include "core/canvas_commands.h"
#include "test_points.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/canvas.h"
#include "core/document.h"

namespace {

using namespace quirewell::core;
using namespace quirewell::core::test_points;

constexpr std::size_t kStoreBlock = CommandStore::kBlockSize;

// The rectangle labelled `label` (its x), the unit of these tests.
DrawCommand store_rect(std::int64_t label) { return cmd::DrawRect{pts(label), pts(0), pts(1), pts(1)}; }

std::vector<std::int64_t> store_labels(const CommandList& commands) {
    std::vector<std::int64_t> out;
    for (const DrawCommand& c : commands) out.push_back(c.get_if<cmd::DrawRect>()->x.raw() >> 32);
    return out;
}

std::vector<std::int64_t> store_labels(const CommandStore& commands) { return store_labels(commands.list()); }

std::vector<std::int64_t> label_range(std::int64_t first, std::int64_t end) {
    std::vector<std::int64_t> out;
    for (std::int64_t i = first; i < end; ++i) out.push_back(i);
    return out;
}

// A recording several blocks long keeps its order, and a command never moves once its block is full: the store
// grows by adding blocks, never by copying what it holds into a larger buffer.
TEST(CommandStore, ARecordingOfManyBlocksKeepsItsOrderAndItsPlaces) {
    CommandStore store;
    for (std::size_t i = 0; i < kStoreBlock; ++i) store.push_back(store_rect(std::int64_t(i)));
    const DrawCommand* first = &store[0];
    const DrawCommand* last_of_first = &store[kStoreBlock - 1];
    const std::size_t count = 3 * kStoreBlock + 5;
    for (std::size_t i = kStoreBlock; i < count; ++i) store.push_back(store_rect(std::int64_t(i)));
    EXPECT_EQ(&store[0], first);
    EXPECT_EQ(&store[kStoreBlock - 1], last_of_first);
    ASSERT_EQ(store.size(), count);
    EXPECT_EQ(store_labels(store), label_range(0, std::int64_t(count)));
    std::int64_t expected = 0;
    for (const DrawCommand& c : store) EXPECT_EQ(c, store_rect(expected++));
    EXPECT_EQ(store.back(), store_rect(std::int64_t(count) - 1));
    EXPECT_EQ(*(store.begin() + std::ptrdiff_t(kStoreBlock)), store_rect(std::int64_t(kStoreBlock)));
    EXPECT_EQ(store.end() - store.begin(), std::ptrdiff_t(count));
}

// Truncating inside a block and at a block's start, then recording again, gives the list a vector would hold;
// clear keeps the blocks for the next recording.
TEST(CommandStore, TruncateAndClearThenRecordAgain) {
    struct Case {
        std::size_t recorded, kept, added;
    };
    const Case cases[] = {{3 * kStoreBlock + 7, 2 * kStoreBlock + 3, 10},
                          {3 * kStoreBlock + 7, 2 * kStoreBlock, kStoreBlock + 1},
                          {kStoreBlock, kStoreBlock - 1, 2},
                          {2 * kStoreBlock, 0, 5},
                          {10, 20, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.recorded << " " << c.kept << " " << c.added);
        CommandStore store;
        CommandList expected;
        for (std::size_t i = 0; i < c.recorded; ++i) {
            store.push_back(store_rect(std::int64_t(i)));
            expected.push_back(store_rect(std::int64_t(i)));
        }
        store.truncate(c.kept);
        expected.resize(std::min(c.kept, c.recorded));
        for (std::size_t i = 0; i < c.added; ++i) {
            store.push_back(store_rect(-std::int64_t(i)));
            expected.push_back(store_rect(-std::int64_t(i)));
        }
        EXPECT_EQ(store.size(), expected.size());
        EXPECT_TRUE(store == expected);
    }
    CommandStore store;
    for (std::size_t i = 0; i < 2 * kStoreBlock + 1; ++i) store.push_back(store_rect(1));
    const DrawCommand* second_block = &store[kStoreBlock];
    store.clear();
    EXPECT_TRUE(store.empty());
    for (std::size_t i = 0; i < kStoreBlock + 1; ++i) store.push_back(store_rect(std::int64_t(i)));
    EXPECT_EQ(&store[kStoreBlock], second_block);  // the same block, not a new one
    EXPECT_EQ(store_labels(store), label_range(0, std::int64_t(kStoreBlock) + 1));
}

// take and drain hand every command on in order and leave the store empty; reserve places nothing.
TEST(CommandStore, TakeDrainAndReserve) {
    CommandStore store;
    store.reserve(2 * kStoreBlock + 1);
    EXPECT_TRUE(store.empty());
    for (std::size_t i = 0; i < 2 * kStoreBlock + 1; ++i) store.push_back(store_rect(std::int64_t(i)));
    const CommandList taken = store.take();
    EXPECT_EQ(store_labels(taken), label_range(0, std::int64_t(2 * kStoreBlock) + 1));
    EXPECT_EQ(taken.capacity(), taken.size());
    EXPECT_TRUE(store.empty());
    CommandStore again(taken);
    std::vector<std::int64_t> drained;
    again.drain([&](DrawCommand& c) { drained.push_back(c.get_if<cmd::DrawRect>()->x.raw() >> 32); });
    EXPECT_EQ(drained, store_labels(taken));
    EXPECT_TRUE(again.empty());
    again.push_back(store_rect(7));
    EXPECT_EQ(store_labels(again), (std::vector<std::int64_t>{7}));
}

// The canvas over blocks: layers whose commands straddle block boundaries are moved and sorted as before, and a
// page of several blocks is ended (packed or not) or taken whole with every command in order.
TEST(CommandStore, CanvasLayersAndPagesAcrossBlocks) {
    Canvas canvas(pts(100), pts(100));
    canvas.push_layer_set();
    // Three layers of 1,000 rectangles keyed 3, 1, 2, each crossing a block boundary somewhere.
    const std::int32_t keys[] = {3, 1, 2};
    std::int64_t label = 0;
    for (const std::int32_t key : keys) {
        const std::size_t mark = canvas.commands().size();
        for (int i = 0; i < 1000; ++i) canvas.push(store_rect(key * 10000 + label++));
        canvas.move_commands_to_layer(mark, key);
    }
    // Unlayered commands before the set is flushed stay ahead of its buckets.
    for (std::size_t i = 0; i < kStoreBlock + 3; ++i) canvas.push(store_rect(-1));
    canvas.flush_layer_set();
    std::vector<std::int64_t> want(kStoreBlock + 3, -1);
    for (const std::int32_t key : {1, 2, 3}) {
        const std::int64_t first = key == 3 ? 0 : key == 1 ? 1000 : 2000;
        for (std::int64_t i = 0; i < 1000; ++i) want.push_back(key * 10000 + first + i);
    }
    EXPECT_EQ(store_labels(canvas.commands()), want);

    for (const bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "packed" : "plain");
        Canvas pages(pts(100), pts(100));
        pages.set_pack_finished_pages(packed);
        for (std::size_t i = 0; i < 2 * kStoreBlock + 9; ++i) pages.push(store_rect(std::int64_t(i)));
        pages.end_page();
        EXPECT_TRUE(pages.commands().empty());
        pages.push(store_rect(5));
        const Document document = std::move(pages).finish();
        ASSERT_EQ(document.pages.size(), 2u);
        EXPECT_EQ(store_labels(page_commands(document.pages[0])), label_range(0, std::int64_t(2 * kStoreBlock) + 9));
        EXPECT_EQ(store_labels(page_commands(document.pages[1])), (std::vector<std::int64_t>{5}));
    }

    Canvas only(pts(100), pts(100));
    for (std::size_t i = 0; i < kStoreBlock + 1; ++i) only.push(store_rect(std::int64_t(i)));
    std::optional<CommandStore> taken = std::move(only).take_only_page();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(store_labels(*taken), label_range(0, std::int64_t(kStoreBlock) + 1));
}

}  // namespace
