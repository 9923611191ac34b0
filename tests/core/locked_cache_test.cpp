#include "core/locked_cache.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace {

using quirewell::core::LockedCache;

TEST(LockedCache, AFailureInsideTheLockPoisonsItForGood) {
    const LockedCache<std::map<int, int>> cache;
    EXPECT_TRUE(cache.with([](std::map<int, int>& m) { m[1] = 10; }));
    int seen = 0;
    EXPECT_TRUE(cache.with([&](std::map<int, int>& m) { seen = m.at(1); }));
    EXPECT_EQ(seen, 10);

    EXPECT_THROW(cache.with([](std::map<int, int>& m) {
        m[2] = 20;  // half-done work the cache must not be trusted with
        throw std::runtime_error("fault");
    }),
                 std::runtime_error);
    bool ran = false;
    EXPECT_FALSE(cache.with([&](std::map<int, int>&) { ran = true; }));
    EXPECT_FALSE(ran);
    // The lock was released on the way out: a later call returns at once instead of deadlocking.
    EXPECT_FALSE(cache.with([](std::map<int, int>&) {}));
}

}  // namespace
