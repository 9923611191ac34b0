/*
 * Checks the bounded channel that links producer threads to one receiver: sending up to capacity,
 * order of arrival, and how each end learns that the other is gone. Sends report their outcome as
 * a status, while receiving gives an optional that is empty when nothing can come. The last test
 * joins the channel to the parallel map, with workers sending and the calling thread writing.
 */
#include "parallel/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "parallel/parallel.h"

namespace {

using namespace quirewell::parallel;

// Four times the workers, held between 1 and 256: 3 gives 12, while 100 would give 400 and is cut
// to 256. No workers still gives room for one item.
TEST(ChannelCapacity, FourPerWorkerCappedAt256) {
    EXPECT_EQ(pipeline_channel_capacity(0), 1u);
    EXPECT_EQ(pipeline_channel_capacity(3), 12u);
    EXPECT_EQ(pipeline_channel_capacity(8), 32u);
    EXPECT_EQ(pipeline_channel_capacity(64), 256u);
    EXPECT_EQ(pipeline_channel_capacity(100), 256u);
}

TEST(BoundedChannel, TrySendRespectsCapacityAndOrder) {
    auto [tx, rx] = bounded_channel<std::string>(2);
    std::string a = "a", b = "b", c = "c";
    EXPECT_EQ(tx.try_send(a), SendStatus::Sent);
    EXPECT_EQ(tx.try_send(b), SendStatus::Sent);
    EXPECT_EQ(tx.try_send(c), SendStatus::Full);
    EXPECT_EQ(c, "c");  // not taken
    EXPECT_EQ(rx.try_recv(), "a");
    EXPECT_EQ(tx.try_send(c), SendStatus::Sent);
    EXPECT_EQ(rx.recv(), "b");
    EXPECT_EQ(rx.recv(), "c");
    EXPECT_FALSE(rx.try_recv().has_value());
}

TEST(BoundedChannel, ReceiverSeesDisconnectWhenSendersAreGone) {
    auto [tx, rx] = bounded_channel<int>(1);
    {
        // The copy is a second sending end, while the move only hands over the first. Both end
        // with this block, so the emptied tx must not count as a live sender.
        Sender<int> second = tx;
        Sender<int> moved = std::move(tx);
        EXPECT_EQ(second.send(7), SendStatus::Sent);
    }
    EXPECT_EQ(rx.recv(), 7);
    EXPECT_FALSE(rx.recv().has_value());  // every sending end is gone
    EXPECT_TRUE(rx.disconnected());
}

TEST(BoundedChannel, DroppedReceiverWakesBlockedSender) {
    auto pair = bounded_channel<int>(1);
    Sender<int> tx = std::move(pair.first);
    // Held by pointer so the receiver can be destroyed while the sender is still blocked.
    auto rx = std::make_unique<Receiver<int>>(std::move(pair.second));
    EXPECT_EQ(tx.send(1), SendStatus::Sent);
    std::atomic<int> status{-1};
    std::thread blocked([&] { status = int(tx.send(2)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(status.load(), -1);  // still waiting: the channel is full
    rx.reset();
    blocked.join();
    EXPECT_EQ(status.load(), int(SendStatus::Closed));
}

TEST(BoundedChannel, SendWhileStopsOnFlag) {
    auto [tx, rx] = bounded_channel<int>(1);
    EXPECT_EQ(tx.send(1), SendStatus::Sent);
    std::atomic<bool> stop{false};
    std::atomic<int> status{-1};
    std::thread t([&, &tx = tx] {
        int v = 2;
        // The channel is already full, so this send can only end through the predicate.
        status = int(tx.send_while(v, [&] { return !stop.load(); }));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop = true;
    t.join();
    EXPECT_EQ(status.load(), int(SendStatus::Stopped));
    EXPECT_EQ(rx.recv(), 1);
}

TEST(BoundedChannel, ManyProducersThroughChunkMapInOrderWriter) {
    // The render-many shape: chunk workers produce into a bounded channel while the calling thread writes.
    constexpr std::size_t kItems = 2000;
    std::vector<int> items(kItems);
    std::iota(items.begin(), items.end(), 0);
    auto [tx, rx] = bounded_channel<std::pair<std::size_t, int>>(pipeline_channel_capacity(4));
    std::vector<int> written(kItems, -1);
    {
        ThreadScope scope;
        // The sender moves into the closure, so no live end stays on the calling thread. If one
        // did, the receive loop below would wait forever after the last item.
        scope.spawn([&, tx = std::move(tx)]() mutable {
            with_worker_count(4, [&] {
                (void)parallel_chunk_map(items, [&](std::size_t index, const int& v) {
                    Sender<std::pair<std::size_t, int>> mine = tx;
                    EXPECT_EQ(mine.send(std::pair<std::size_t, int>(index, v * 3)), SendStatus::Sent);
                    return 0;
                });
            });
        });
        while (auto item = rx.recv()) written[item->first] = item->second;
        scope.join();
    }
    for (std::size_t i = 0; i < kItems; ++i) ASSERT_EQ(written[i], int(i) * 3);
}

}  // namespace
