/*
 * Checks how a Result carries either a value or an Error, and how the try macros hand an error to
 * the caller. Small helpers form two chains: sum_of_digits calls parse_digit through the assigning
 * macro, and half_if_even calls check_even through the plain one. Failed internal checks are
 * different: they throw InternalFault instead of returning an Error.
 */
#include "core/result.h"

#include <gtest/gtest.h>

#include <memory>

namespace quirewell::core {
namespace {

Result<int> parse_digit(char c) {
    if (c < '0' || c > '9') return Error::value(std::string("not a digit: ") + c);
    return c - '0';
}

Result<int> sum_of_digits(std::string_view text) {
    int total = 0;
    for (char c : text) {
        // On an error this returns from sum_of_digits at once, so the running total is dropped and
        // later characters are not parsed. In "1x3y" the message names x, not y.
        QW_TRY_ASSIGN(int digit, parse_digit(c));
        total += digit;
    }
    return total;
}

Result<void> check_even(int n) {
    if (n % 2 != 0) return Error::type("odd");
    // An empty initializer is the success value of a Result<void>.
    return {};
}

Result<int> half_if_even(int n) {
    QW_TRY(check_even(n));
    return n / 2;
}

TEST(Result, TryAssignPassesTheFirstErrorUpUnchanged) {
    auto good = sum_of_digits("123");
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(good.value(), 6);

    auto bad = sum_of_digits("1x3y");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().kind, BoundaryKind::Value);
    EXPECT_EQ(bad.error().message, "not a digit: x");
}

TEST(Result, VoidResultAndTry) {
    EXPECT_EQ(half_if_even(8).value(), 4);
    auto odd = half_if_even(7);
    ASSERT_FALSE(odd.ok());
    EXPECT_EQ(odd.error().kind, BoundaryKind::Type);
}

TEST(Result, HoldsMoveOnlyValues) {
    Result<std::unique_ptr<int>> r(std::make_unique<int>(5));
    ASSERT_TRUE(r.ok());
    // The unique_ptr cannot be copied, so the result must be moved from for value() to give it up.
    std::unique_ptr<int> taken = std::move(r).value();
    EXPECT_EQ(*taken, 5);
}

TEST(InternalFault, CheckThrowsOnlyWhenTheInvariantBreaks) {
    EXPECT_NO_THROW(QW_CHECK(1 + 1 == 2));
    EXPECT_THROW(QW_CHECK(1 + 1 == 3), InternalFault);
}

}  // namespace
}  // namespace quirewell::core
