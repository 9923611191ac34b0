#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <utility>

#include "flowable/lazy_cache_handle.h"

namespace {

using quirewell::flowable::LazyCacheHandle;

// A cache that counts how many of its kind are alive, so a test sees one made, shared, kept or freed.
struct CountedCache {
    CountedCache() { ++alive; }
    ~CountedCache() { --alive; }
    CountedCache(const CountedCache&) = delete;
    CountedCache& operator=(const CountedCache&) = delete;
    std::mutex lock;  // as the real caches hold one
    int value = 7;
    static inline int alive = 0;
};
using Handle = LazyCacheHandle<CountedCache>;

TEST(LazyCacheHandle, CopiesShareOneCacheMadeOnFirstUse) {
    static_assert(sizeof(Handle) == sizeof(void*), "a handle is one pointer");
    {
        Handle a;
        EXPECT_TRUE(a);
        EXPECT_EQ(a.made(), nullptr);
        EXPECT_EQ(CountedCache::alive, 0);
        Handle b(a);  // the copy makes the original's cache first, then shares it
        ASSERT_NE(a.made(), nullptr);
        EXPECT_EQ(a.get(), b.get());
        EXPECT_EQ(CountedCache::alive, 1);
        Handle moved(std::move(a));
        EXPECT_EQ(moved.get(), b.get());
        EXPECT_EQ(a.made(), nullptr);  // left with a cache of its own to be made
        Handle none(nullptr);
        Handle copy_of_none(none);
        EXPECT_FALSE(copy_of_none);
        EXPECT_EQ(copy_of_none.get(), nullptr);
        EXPECT_EQ(copy_of_none, nullptr);
        EXPECT_EQ(CountedCache::alive, 1);
    }
    EXPECT_EQ(CountedCache::alive, 0);
}

// The cache lives while anything holds it (a handle or a copy of shared()) and goes with its last holder, whether
// the handle made it or was given it.
TEST(LazyCacheHandle, CacheGoesWithItsLastHolder) {
    struct Case {
        const char* what;
        bool given;  // handed to the handle instead of made by it
    };
    for (const Case& c : {Case{"made", false}, Case{"given", true}}) {
        SCOPED_TRACE(c.what);
        std::shared_ptr<CountedCache> kept;
        {
            Handle h = c.given ? Handle(std::make_shared<CountedCache>()) : Handle();
            Handle copy = h;
            kept = h.shared();
            h = nullptr;
            copy.renew();
            EXPECT_EQ(CountedCache::alive, 1);  // only `kept` holds it now
        }
        ASSERT_EQ(CountedCache::alive, 1);
        EXPECT_EQ(kept->value, 7);
        kept.reset();
        EXPECT_EQ(CountedCache::alive, 0);
    }
}

TEST(LazyCacheHandle, DropsOnlyACacheNobodyElseHolds) {
    Handle h;
    h.get();
    {
        Handle copy = h;
        h.drop_if_unshared();
        EXPECT_NE(h.made(), nullptr);  // another handle shares it
    }
    {
        const std::shared_ptr<CountedCache> outside = h.shared();
        h.drop_if_unshared();
        EXPECT_NE(h.made(), nullptr);  // held outside
    }
    h.drop_if_unshared();
    EXPECT_EQ(h.made(), nullptr);
    EXPECT_EQ(CountedCache::alive, 0);
    EXPECT_TRUE(h);  // a fresh cache is made on the next use
    EXPECT_NE(h.get(), nullptr);
    Handle none(nullptr);
    none.drop_if_unshared();
    EXPECT_FALSE(none);
    h = none;  // assignment lets the old cache go
    EXPECT_EQ(CountedCache::alive, 0);
}

}  // namespace
