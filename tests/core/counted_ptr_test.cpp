#include "core/counted_ptr.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace quirewell::core {
namespace {

// Counts the live records so a test can see when the last holder gave its record back.
struct Tracked {
    static inline int live = 0;
    explicit Tracked(std::string t) : text(std::move(t)) { ++live; }
    Tracked(const Tracked& other) : text(other.text) { ++live; }
    ~Tracked() { --live; }
    std::string text;
};

TEST(CountedPtr, OnePointerSharedUntilTheLastHolderLetsGo) {
    static_assert(sizeof(CountedPtr<const Tracked>) == sizeof(void*));
    {
        CountedPtr<const Tracked> a = CountedPtr<const Tracked>::make("x");
        ASSERT_EQ(Tracked::live, 1);
        EXPECT_TRUE(a.unique());
        CountedPtr<const Tracked> b = a;  // a copy shares the record
        EXPECT_EQ(a, b);
        EXPECT_EQ(a.get(), b.get());
        EXPECT_FALSE(a.unique());
        CountedPtr<const Tracked> c = std::move(b);  // a move takes the holder's place
        EXPECT_EQ(b, nullptr);
        EXPECT_FALSE(b);
        a.reset();
        EXPECT_EQ(Tracked::live, 1);
        EXPECT_TRUE(c.unique());
        EXPECT_EQ(c->text, "x");
        c = c;  // self-assignment keeps the record
        c = std::move(c);
        EXPECT_EQ(Tracked::live, 1);
        EXPECT_EQ((*c).text, "x");
        CountedPtr<const Tracked> d = CountedPtr<const Tracked>::make("y");
        c = d;  // the old record goes with its last holder
        EXPECT_EQ(Tracked::live, 1);
        EXPECT_EQ(c->text, "y");
        c = nullptr;
        EXPECT_TRUE(d.unique());
    }
    EXPECT_EQ(Tracked::live, 0);
}

TEST(CountedPtr, ARecordBuiltChangeableIsFrozenByMovingItIn) {
    {
        CountedPtr<Tracked> build = CountedPtr<Tracked>::make("a");
        build->text += "b";
        const CountedPtr<const Tracked> shared = build;  // shares it
        EXPECT_FALSE(build.unique());
        const CountedPtr<const Tracked> frozen = std::move(build);  // takes it
        EXPECT_EQ(build, nullptr);
        EXPECT_EQ(frozen->text, "ab");
        EXPECT_EQ(frozen, shared);
        EXPECT_EQ(Tracked::live, 1);
    }
    EXPECT_EQ(Tracked::live, 0);
    EXPECT_EQ(CountedPtr<const Tracked>().get(), nullptr);
}

}  // namespace
}  // namespace quirewell::core
