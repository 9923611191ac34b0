/*
 * Checks the lookup of a stored string by name and by position in its four-slot entry, running one
 * table of cases against a single content object. A hit must give a pointer to the stored text; an
 * unknown name, an empty slot and a position past the last slot must each give null.
 */
#include <gtest/gtest.h>

#include "paginate/named_strings.h"

namespace quirewell::paginate {
namespace {

TEST(NamedStringLookup, ByNameAndPosition) {
    PageRunningContent content;
    EXPECT_EQ(named_string_lookup(content, "chapter", 0), nullptr);  // an empty table
    content.named_strings["chapter"] = {std::string("One"), std::nullopt, std::string("Three"), std::nullopt};
    struct Case {
        const char* name;
        std::size_t kind;
        const char* value;  // null: no value
    };
    const Case cases[] = {{"chapter", 0, "One"}, {"chapter", 1, nullptr}, {"chapter", 2, "Three"},
                          {"chapter", 3, nullptr}, {"Chapter", 0, nullptr}, {"section", 0, nullptr},
                          {"chapter", 4, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.kind));
        const std::string* got = named_string_lookup(content, c.name, c.kind);
        if (c.value == nullptr) {
            EXPECT_EQ(got, nullptr);
        } else {
            // Stops the test on null, so the next line never dereferences a missing result.
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(*got, c.value);
        }
    }
}

}  // namespace
}  // namespace quirewell::paginate
