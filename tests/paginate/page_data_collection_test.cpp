/*
 * Checks how page commands become page data: number text is turned into scaled integers, then
 * values are gathered per page and in total for the keys of a spec. The collection tests build
 * pages from Meta commands, run the collector once per page list and read the results by key. Sums
 * are held as integers at the scale the spec gives, so the expected values are exact.
 */
#include "paginate/page_data_collection.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/continued_pairs.h"

namespace quirewell::paginate {
namespace {

TEST(ParseScaledDecimal, Examples) {
    struct Case {
        const char* text;
        std::uint32_t scale;
        std::optional<std::int64_t> value;
    };
    // The scale is the number of decimal digits kept, so 12.5 at scale 2 is 1250. Further digits
    // are cut, not rounded: 12.99 at scale 0 gives 12. A minus counts at either end, and a second
    // point is skipped while its digits still count, so 1.2.3 gives 123. A number too large for 64
    // bits stops at the limit, which for negatives is -max and not min.
    const Case cases[] = {{"12.5", 2, 1250},
                          {"$1,234.567", 2, 123456},
                          {"-0.05", 2, -5},
                          {"0.05-", 2, -5},
                          {".5", 2, 50},
                          {"1.2.3", 2, 123},
                          {"abc", 2, std::nullopt},
                          {"12.99", 0, 12},
                          {"99999999999999999999999", 0, std::numeric_limits<std::int64_t>::max()},
                          {"-99999999999999999999999", 3, -std::numeric_limits<std::int64_t>::max()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_scaled_decimal(c.text, c.scale), c.value);
    }
}

core::DrawCommand meta(std::string key, std::string value) { return core::DrawCommand(core::cmd::Meta{key, value}); }

TEST(CollectPageData, EveryCountAndSumPerPageAndInTotal) {
    std::vector<core::Page> pages(2);
    // Two values feed the k3 sum: 150 + 225 = 375 at scale 2. K3 is another key because case
    // matters, and the k1 nested in the form definition must not join the texts of the page.
    pages[0].commands = {meta("k3", "1.50"),
                         meta("k2", "no digits"),
                         meta("k3", "2.25"),
                         meta("K3", "9"),
                         meta("k1", "a"),
                         core::DrawCommand(core::cmd::DefineForm{"f", core::Pt{}, core::Pt{}, {meta("k1", "inside")}})};
    const page_data::PageDataSpec spec = {{"k1", {page_data::PageDataOp::Kind::Every, 0}},
                                          {"k2", {page_data::PageDataOp::Kind::Count, 0}},
                                          {"k3", {page_data::PageDataOp::Kind::Sum, 2}}};
    const page_data::PageData d = collect_page_data(pages, spec);
    ASSERT_EQ(d.pages.size(), 2u);
    EXPECT_EQ(d.page_count, 2u);
    EXPECT_EQ(std::get<page_data::EveryValue>(d.pages[0].at("k1")).texts, std::vector<std::string>{"a"});
    EXPECT_EQ(std::get<page_data::CountValue>(d.pages[0].at("k2")).count, 1u);  // counted though it holds no digit
    EXPECT_EQ(std::get<page_data::SumValue>(d.pages[0].at("k3")).value, 375);
    // The second page has no commands but still needs an entry for the key, with a sum of zero;
    // at() would throw if it were absent.
    EXPECT_EQ(std::get<page_data::SumValue>(d.pages[1].at("k3")).value, 0);
    EXPECT_EQ(std::get<page_data::SumValue>(d.totals.at("k3")).value, 375);
    EXPECT_EQ(std::get<page_data::SumValue>(d.totals.at("k3")).scale, 2u);

    std::vector<core::Page> huge(1);
    // Ten times the largest 64-bit value: the sum has to stay at that limit instead of wrapping
    // round.
    for (int i = 0; i < 10; ++i) huge[0].commands.push_back(meta("s", "9223372036854775807"));
    const page_data::PageData h = collect_page_data(huge, {{"s", {page_data::PageDataOp::Kind::Sum, 0}}});
    EXPECT_EQ(std::get<page_data::SumValue>(h.totals.at("s")).value, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(collect_page_data({}, spec).page_count, 0u);
}

TEST(CollectPageData, ACarriedFragmentsValuesAreCountedWhereItsElementBegan) {
    std::vector<core::Page> pages(2);
    // Builds the marker that opens (true) or closes (false) a run of values carried over from the
    // page before.
    const auto continued = [](bool begin) {
        return meta(std::string(core::kContinuedPairsMarker),
                    std::string(begin ? core::kContinuedPairsBegin : core::kContinuedPairsEnd));
    };
    pages[0].commands = {meta("amount", "30.00"), meta("n", "1")};
    // The rest of the same element repeats its values between the brackets; a new element after them counts.
    pages[1].commands = {continued(true), meta("amount", "30.00"), meta("n", "1"), continued(false),
                         meta("amount", "4.25"), meta("n", "1")};
    const page_data::PageDataSpec spec = {{"amount", {page_data::PageDataOp::Kind::Sum, 2}},
                                          {"n", {page_data::PageDataOp::Kind::Count, 0}}};
    const page_data::PageData d = collect_page_data(pages, spec);
    EXPECT_EQ(std::get<page_data::SumValue>(d.pages[0].at("amount")).value, 3000);
    // On page 2 the value after the closing marker is the one that counts, so the total is 3000 +
    // 425 = 3425 and not 6425, and n is counted twice rather than three times.
    EXPECT_EQ(std::get<page_data::SumValue>(d.pages[1].at("amount")).value, 425);
    EXPECT_EQ(std::get<page_data::SumValue>(d.totals.at("amount")).value, 3425);
    EXPECT_EQ(std::get<page_data::CountValue>(d.totals.at("n")).count, 2u);
}

}  // namespace
}  // namespace quirewell::paginate
