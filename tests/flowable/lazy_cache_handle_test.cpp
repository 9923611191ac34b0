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

// renew_in_place makes a cache that only this handle holds fresh where it stands (the same record, its answers
// gone); a cache another handle or holder shares is left to them whole and this handle gets a fresh one of its own,
// as renew gives; on a handle with no cache made yet, or none at all, it is renew.
TEST(LazyCacheHandle, RenewsInPlaceOnlyACacheNobodyElseHolds) {
    {
        Handle h;
        CountedCache* const made = h.get();
        made->value = 9;
        h.renew_in_place();
        EXPECT_EQ(h.made(), made);  // the same record
        EXPECT_EQ(h->value, 7);     // made anew
        EXPECT_EQ(CountedCache::alive, 1);
    }
    EXPECT_EQ(CountedCache::alive, 0);
    struct Case {
        const char* what;
        bool by_handle;  // shared by another handle, else by a copy of shared()
    };
    for (const Case& c : {Case{"another handle", true}, Case{"held outside", false}}) {
        SCOPED_TRACE(c.what);
        {
            Handle h;
            h->value = 9;
            Handle other;
            std::shared_ptr<CountedCache> outside;
            if (c.by_handle) {
                other = h;
            } else {
                outside = h.shared();
            }
            CountedCache* const old = h.get();
            h.renew_in_place();
            EXPECT_EQ(old->value, 9);  // the sharer keeps its answers
            EXPECT_EQ(h.made(), nullptr);  // a fresh cache of its own is made on the next use
            EXPECT_NE(h.get(), old);
            EXPECT_EQ(h->value, 7);
            EXPECT_EQ(CountedCache::alive, 2);
        }
        EXPECT_EQ(CountedCache::alive, 0);
    }
    Handle unmade;
    unmade.renew_in_place();
    EXPECT_EQ(unmade.made(), nullptr);
    EXPECT_EQ(CountedCache::alive, 0);
    Handle none(nullptr);
    none.renew_in_place();
    EXPECT_TRUE(none);  // as renew: a cache of its own, made on first use
    EXPECT_NE(none.get(), nullptr);
}

}  // namespace
