// The shared style records of boxes and paragraphs (SharedValue, SideLengths, SharedLength): equal values share
// one record, and changing one holder's value never changes another's (a fragment that clears its cut edge must
// leave the box it was cut from, and every box of the same style, as they were).

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "flowable/side_lengths.h"

namespace {

using quirewell::core::CssLength;
using quirewell::core::Pt;
using namespace quirewell::flowable;

CssLength px(int v) { return CssLength::absolute(Pt::from_int(v)); }
SideLengths::Array sides(int top, int right, int bottom, int left) { return {px(top), px(right), px(bottom), px(left)}; }

TEST(SharedValue, EqualValuesShareOneRecordAndTheDefaultIsOneForAll) {
    // Assigned from separate arrays of equal lengths, as story building assigns one style's sides box after box.
    SideLengths a = sides(3, 0, 3, 0);
    SideLengths b;
    b = sides(3, 0, 3, 0);
    EXPECT_EQ(&a.array(), &b.array());
    SideLengths c = sides(4, 0, 3, 0);
    EXPECT_NE(&a.array(), &c.array());
    EXPECT_FALSE(a == c);
    // Four zeros, made any way, are the default record.
    SideLengths zero;
    SideLengths zero_again = sides(0, 0, 0, 0);
    EXPECT_EQ(&zero.array(), &zero_again.array());
    SharedLength width;
    SharedLength auto_again;
    auto_again = CssLength(CssLength::Auto{});
    EXPECT_TRUE(width.is<CssLength::Auto>());
    EXPECT_EQ(&width.get(), &auto_again.get());
}

TEST(SharedValue, WritingOneHolderLeavesEveryOtherHolderAsItWas) {
    const SideLengths style = sides(3, 5, 3, 5);
    // Copies, assignments from equal values and the default: each written in turn through a value of its own.
    SideLengths copy = style;
    SideLengths equal;
    equal = sides(3, 5, 3, 5);
    SideLengths zero;
    const SideLengths other_zero;
    copy[2] = px(0);
    equal[0] = px(9);
    zero[1] = px(7);
    EXPECT_EQ(style.array(), sides(3, 5, 3, 5));
    EXPECT_EQ(copy.array(), sides(3, 5, 0, 5));
    EXPECT_EQ(equal.array(), sides(9, 5, 3, 5));
    EXPECT_EQ(zero.array(), sides(0, 7, 0, 0));
    EXPECT_EQ(other_zero.array(), sides(0, 0, 0, 0));
    EXPECT_EQ(SideLengths(sides(3, 5, 3, 5)).array(), sides(3, 5, 3, 5));
    // A value of its own is written in place: a second side written keeps the first.
    copy[0] = px(1);
    EXPECT_EQ(copy.array(), sides(1, 5, 0, 5));
    // A move shares the record: the value moved from reads as it did, and writing either leaves the other.
    SideLengths moved = std::move(copy);
    EXPECT_EQ(moved.array(), sides(1, 5, 0, 5));
    EXPECT_EQ(copy.array(), sides(1, 5, 0, 5));  // NOLINT: read after move on purpose
    moved[3] = px(2);
    EXPECT_EQ(copy.array(), sides(1, 5, 0, 5));  // NOLINT
    SharedLength length;
    SharedLength length_copy = length;
    length_copy.edit() = CssLength::percent(0.5f);
    EXPECT_TRUE(length.is<CssLength::Auto>());
    ASSERT_NE(length_copy.get_if<CssLength::Percent>(), nullptr);
}

TEST(SharedValue, HoldersOfOneRecordCopiedAndWrittenOnManyThreadsKeepTheirOwnValues) {
    const SideLengths shared = sides(2, 4, 6, 8);
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                SideLengths copy = shared;
                SideLengths again = copy;
                again[std::size_t(t)] = px(100 + t);
                if (copy.array() != sides(2, 4, 6, 8) || again[std::size_t(t)] != px(100 + t)) ++wrong[std::size_t(t)];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
    EXPECT_EQ(shared.array(), sides(2, 4, 6, 8));
}

}  // namespace
