/*
 * Small helpers for reading attribute values, sharing out space and walking nested ranges are
 * checked here with inputs short enough to work out by hand. The two tokenizers are pulled with
 * next() until it returns nothing, and the region search likewise resumes from a position that the
 * caller keeps. Absence is reported through an empty optional or a null pointer, while an index
 * outside its array raises InternalFault. Where a tie or an order decides the outcome, the input
 * is built so that the wrong choice would give a different answer.
 */
#include "core/value_tokens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "core/iteration.h"

namespace {

using namespace quirewell::core;

TEST(CommaWhitespaceTokens, SkipsEmptyTokens) {
    // U+3000 separates tokens just as a plain space does. The literal is split before the 4 so
    // that the digit is not read into the hex escape.
    auto tokens = split_comma_whitespace_tokens(",1,,2 3\xe3\x80\x80" "4 ,");
    std::vector<std::string> got;
    while (auto t = tokens.next()) got.emplace_back(*t);
    EXPECT_EQ(got, (std::vector<std::string>{"1", "2", "3", "4"}));
    auto none = split_comma_whitespace_tokens(" , ");
    EXPECT_FALSE(none.next().has_value());
}

TEST(ViewboxNumberTokens, SkipsUnparsableTokens) {
    auto numbers = viewbox_number_tokens("0 0,x 100\t50 1e2 -.5 +3 inf NaN 1e40");
    std::vector<float> got;
    while (auto v = numbers.next()) got.push_back(*v);
    // Of the eleven tokens only "x" is dropped, which leaves ten and puts 100 at index 2. The size
    // is asserted before the fixed indexes below are used.
    ASSERT_EQ(got.size(), 10u);
    EXPECT_EQ(got[0], 0.0f);
    EXPECT_EQ(got[2], 100.0f);
    EXPECT_EQ(got[3], 50.0f);
    EXPECT_EQ(got[4], 100.0f);
    EXPECT_EQ(got[5], -0.5f);
    EXPECT_EQ(got[6], 3.0f);
    EXPECT_TRUE(std::isinf(got[7]));
    EXPECT_TRUE(std::isnan(got[8]));
    EXPECT_TRUE(std::isinf(got[9]));  // too large for a float
    // The fallback 1 makes a failed parse visible: the check passes only if the text is accepted
    // and underflows to zero.
    EXPECT_FALSE(parse_f32("1e-60").value_or(1.0f) != 0.0f);
    EXPECT_FALSE(parse_f32("nan(1)").has_value());
    EXPECT_FALSE(parse_f32("++1").has_value());
    EXPECT_FALSE(parse_f32("0x10").has_value());
    EXPECT_FALSE(parse_f32("").has_value());
}

TEST(ParseSvgPxLength, Cases) {
    // A CSS pixel is three quarters of a point, so 100 px is 75 pt.
    const Pt seventy_five = Pt::from_int(75);
    // The unit is optional, may stand apart from the number, and may even be repeated, as
    // "100pxpx" shows.
    for (const char* text : {"100px", "100 px", " 100 ", "100pxpx", "\t100px \n"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_svg_px_length(text), seventy_five);
    }
    // Zero and negative lengths are refused along with other units and non-finite numbers, so a
    // returned length is positive.
    for (const char* text : {"100%", "0", "-5px", "1e40", "10mm", "px", "", "nan", "inf"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_svg_px_length(text).has_value());
    }
    EXPECT_EQ(parse_svg_px_length("1"), pt_from_milli(750));
}

TEST(PlainKeywordText, Bytes) {
    // Empty text counts as plain, so a caller that needs a keyword must check for emptiness
    // separately.
    EXPECT_TRUE(is_plain_keyword_text(""));
    EXPECT_TRUE(is_plain_keyword_text("sans-serif_2"));
    EXPECT_FALSE(is_plain_keyword_text("a b"));
    EXPECT_FALSE(is_plain_keyword_text("caf\xc3\xa9"));
    EXPECT_FALSE(is_plain_keyword_text("var(--x)"));
}

TEST(FlexShare, FirstBelowLimit) {
    const std::size_t order[] = {2, 0, 1};
    const float factors[] = {1.0f, 1.0f, 2.0f};
    const Pt limits[] = {Pt::from_int(30), Pt::from_int(5), Pt::from_int(40)};
    // Shares of 100 pt: item 2 gets 50 (not below 40), item 0 gets 25 (below 30).
    EXPECT_EQ(flex_first_share_below_limit(order, factors, 4.0f, Pt::from_int(100), limits), 0u);
    // With zero limits the shares 50, 25 and 25 are all large enough, so no item is reported.
    const Pt low[] = {Pt{}, Pt{}, Pt{}};
    EXPECT_FALSE(flex_first_share_below_limit(order, factors, 4.0f, Pt::from_int(100), low).has_value());
    // A zero total makes every quotient non-finite: each share is 0, below a positive limit.
    EXPECT_EQ(flex_first_share_below_limit(order, factors, 0.0f, Pt::from_int(100), limits), 2u);
    // Index 7 lies beyond the three factors and limits, and is answered with an exception instead
    // of a read out of bounds.
    const std::size_t bad[] = {7};
    EXPECT_THROW((void)flex_first_share_below_limit(bad, factors, 4.0f, Pt{}, limits), InternalFault);
}

TEST(GlyphIdsBelowCount, Filters) {
    const std::uint16_t ids[] = {1, 5, 900};
    // The count itself is an exclusive bound, so a count of 0 lets no id through.
    EXPECT_EQ(glyph_ids_below_count(ids, 600), (std::vector<std::uint16_t>{1, 5}));
    EXPECT_TRUE(glyph_ids_below_count(ids, 0).empty());
}

TEST(PickDominantOwner, LastOfEqualWins) {
    // The map is walked in key order, so "c" comes after "b" with the same 5 and takes its place.
    // In the later map the second value, 4, is smaller than 9 and the first entry stays.
    const std::map<std::string, int> owners{{"a", 3}, {"b", 5}, {"c", 5}};
    ASSERT_NE(pick_dominant_owner(owners), nullptr);
    EXPECT_EQ(pick_dominant_owner(owners)->first, "c");
    EXPECT_EQ(pick_dominant_owner(std::map<std::string, int>{}), nullptr);
    const std::map<int, int> desc{{1, 9}, {2, 4}};
    EXPECT_EQ(pick_dominant_owner(desc)->first, 1);
}

TEST(Iteration, CountingAndFlattening) {
    const std::vector<int> run{1, 2, 3, 4, 6};
    const std::vector<int> divisors{2, 3};
    EXPECT_EQ(count_matching_any(run, divisors, [](int e, int d) { return e % d == 0; }), 4u);  // 6 counts once
    EXPECT_EQ(count_matching_any(std::vector<int>{}, divisors, [](int, int) { return true; }), 0u);

    const std::vector<std::vector<int>> nested{{1, 2}, {}, {3}};
    // The explicit reference return type lets the projection hand back the inner vector itself; a
    // plain lambda would return a copy.
    EXPECT_EQ(flatten(nested, [](const auto& v) -> const auto& { return v; }), (std::vector<int>{1, 2, 3}));
    std::vector<std::pair<std::size_t, int>> indexed;
    for_each_flattened(nested, [](const auto& v) -> const auto& { return v; },
                       [&](std::size_t i, int v) { indexed.emplace_back(i, v); });
    // The index is that of the outer element, not a running count: 3 is reported with 2 because
    // the empty vector at 1 still takes up a position.
    EXPECT_EQ(indexed, (std::vector<std::pair<std::size_t, int>>{{0, 1}, {0, 2}, {2, 3}}));
}

TEST(Iteration, TableRegions) {
    struct Region {
        std::optional<std::string_view> own;
        std::vector<std::string> enclosing;
    };
    // Only the last two regions count as tables: one through an enclosing TABLE, one through its
    // own TD. A TR of its own is not enough, and neither is the lower-case "td".
    const std::vector<Region> regions{
        {"TR", {"DIV", "BODY"}}, {std::nullopt, {"td"}}, {std::nullopt, {"BODY", "TABLE"}}, {"TD", {}}};
    auto is_table = [](const Region& r) { return is_table_region(r.own, r.enclosing); };
    // The search takes this position by reference and moves it past each hit, so repeated calls go
    // on from there, and an unsuccessful one leaves it at the end.
    auto pos = regions.begin();
    auto first = next_table_region(pos, regions.end(), is_table);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first - regions.begin(), 2);
    auto second = next_table_region(pos, regions.end(), is_table);
    EXPECT_EQ(*second - regions.begin(), 3);
    EXPECT_FALSE(next_table_region(pos, regions.end(), is_table).has_value());
    EXPECT_EQ(pos, regions.end());
}

TEST(RevertLayerFlags, NoneSet) {
    RevertLayerFlags flags;
    EXPECT_TRUE(flags.none_set());
    for (std::size_t i : {std::size_t(0), std::size_t(31), RevertLayerFlags::kCount - 1}) {
        // Fresh flags in each round ensure that exactly one is set, so one missed position cannot
        // be hidden by another.
        RevertLayerFlags one;
        one.flags[i] = true;
        EXPECT_FALSE(one.none_set()) << i;
    }
    flags.flags.fill(true);
    EXPECT_FALSE(flags.none_set());
}

}  // namespace
