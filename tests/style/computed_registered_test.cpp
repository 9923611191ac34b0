/*
 * Checks which values a registered custom property accepts and what the cascade does with a
 * refused one. The table calls the syntax test directly with one syntax and one value. The second
 * test runs whole documents, where a refused declaration falls back to the registered initial
 * value, or to no value at all, and a later valid rule still wins.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "computed_test_util.h"
#include "style/computed_registered.h"

namespace st = quirewell::style;
using computed_test::StyledDocument;

namespace {

TEST(RegisteredSyntax, Table) {
    struct Case {
        const char* syntax;
        const char* value;
        bool accepted;
    };
    // A calc is accepted as a length when its terms are lengths, em included, but not once a
    // percentage is in it. Integers have to fit 32 signed bits: -2147483648 passes and 2147483648
    // does not. CSS-wide keywords, var() and blank values pass whatever the syntax, and quotes
    // around the syntax are ignored.
    const std::vector<Case> cases{
        {"<length>", "10%", false},
        {"<length> | <percentage>", "10%", true},
        {"<length>#", "1px, 2px", false},
        {"<length>", "calc(10px + 5%)", false},
        {"<length>", "calc(10px + 2em)", true},
        {"<length>", "2ex", true},
        {"<length>", "12", true},
        {"<length>", "0%", false},
        {"<percentage>", "0%", true},
        {"<percentage>", "calc(20%)", true},
        {"<percentage>", "calc(20% + 1px)", false},
        {"<length-percentage>", "calc(20% + 1px)", true},
        {"<integer>", "+5", true},
        {"<integer>", "-2147483648", true},
        {"<integer>", "  7  ", true},
        {"<integer>", "+", false},
        {"<integer>", "1.0", false},
        {"<integer>", "2147483648", false},
        {"<number>", "1e3", true},
        {"<number>", "INF", true},
        {"<number>", "-.5", true},
        {"<number>", "-", false},
        {"<number>", "1e", false},
        {"<number>", "3px", false},
        {"<color>", "rebeccapurple", true},
        {"<color>", "3px", false},
        {"<color> | <number>", "3", true},
        {"<custom-ident>", "3px", true},
        {"*", "anything", true},
        {"", "anything", true},
        {"\"<LENGTH>\"", "red", false},
        {"'<length>'", "1pt", true},
        {"<length>", "INHERIT", true},
        {"<length>", "revert-layer", true},
        {"<length>", "VAR(--x)", true},
        {"<length>", "   ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.syntax) + " / " + c.value);
        EXPECT_EQ(st::registered_value_accepted(c.syntax, c.value), c.accepted);
    }
}

// Returns null when the element has no such property, which the tests need to tell from an empty
// value. The pointer leads into the map held by the document, so it must not outlive that
// document.
const std::string* custom(const StyledDocument& d, const char* id, const char* name) {
    const auto& map = *d.styles[d.index_of(id)].custom_properties;
    auto it = map.find(name);
    return it == map.end() ? nullptr : &it->second;
}

TEST(RegisteredSyntax, RefusedDeclarationsInTheCascade) {
    StyledDocument d(
        R"(<div id=a><p id=b>x</p><p id=c class=later>y</p><p id=d>z</p></div>)",
        "@property --size { syntax: '<length>'; inherits: true; initial-value: 4px }"
        "@property --bare { syntax: '<length>'; inherits: true }"
        "div { --size: 10pt; --bare: 2pt; --free: 10% }"
        "p { --size: 10%; --bare: red } p.later { --size: 3pt; --bare: 1pt } #d { --bare: var(--size) }");
    ASSERT_TRUE(custom(d, "a", "--size"));
    EXPECT_EQ(*custom(d, "a", "--size"), "10pt");
    EXPECT_EQ(*custom(d, "a", "--free"), "10%");
    // Refused: the initial value; without one, no value, not even the parent's.
    EXPECT_EQ(*custom(d, "b", "--size"), "4px");
    EXPECT_FALSE(custom(d, "b", "--bare"));
    // A later rule with a valid value wins over the refused one.
    EXPECT_EQ(*custom(d, "c", "--size"), "3pt");
    EXPECT_EQ(*custom(d, "c", "--bare"), "1pt");
    // var() is not tested before substitution.
    ASSERT_TRUE(custom(d, "d", "--bare"));
    // The paragraph's own --size: 10% was refused and became 4px. The substitution reads that
    // value and not the 10pt of the div.
    EXPECT_EQ(*custom(d, "d", "--bare"), "4px");
}

}  // namespace
