/*
 * Scans text for names in double braces and checks the position and name of each slot found. The
 * first checks look at whole results, with byte offsets; the table then compares names alone
 * through the names helper, where an empty list means that nothing was accepted.
 */
#include "core/slot_placeholder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace quirewell::core;

std::vector<std::string> names(std::string_view text) {
    std::vector<std::string> out;
    for (const auto& p : find_slot_placeholders(text)) out.emplace_back(p.name);
    return out;
}

TEST(SlotPlaceholders, Scanning) {
    const auto dear = find_slot_placeholders("Dear {{ customer_name }},");
    ASSERT_EQ(dear.size(), 1u);
    // Offsets are half-open and include the braces: the slot starts at 5 and its 19 bytes end at
    // 24. The name excludes the padding.
    EXPECT_EQ(dear[0], (SlotPlaceholder{5, 24, "customer_name"}));
    const auto two = find_slot_placeholders("{{a}}{{b}}");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0], (SlotPlaceholder{0, 5, "a"}));
    EXPECT_EQ(two[1], (SlotPlaceholder{5, 10, "b"}));
    const auto trailing = find_slot_placeholders("{{a}}}");
    ASSERT_EQ(trailing.size(), 1u);
    // The first closing pair ends the slot, so the third brace stays ordinary text.
    EXPECT_EQ(trailing[0].end, 5u);

    struct Case {
        std::string text;
        std::vector<std::string> names;
    };
    // Names may be 64 bytes long but not 65, and inner spaces or non-ASCII letters reject them.
    // Unicode white space around a name is trimmed. A rejected opening pair is not retried further
    // in, so neither "{{{a}}" nor the inner "{{good}}" yields a slot.
    const Case cases[] = {
        {"{{}}", {}},
        {"{{   }}", {}},
        {"{{" + std::string(64, 'n') + "}}", {std::string(64, 'n')}},
        {"{{" + std::string(65, 'n') + "}}", {}},
        {"{{first name}}", {}},
        {"{{caf\xc3\xa9}}", {}},
        {"{{order.id}} {{line-1}} {{_x}}", {"order.id", "line-1", "_x"}},
        {"{{{a}}", {}},
        {"{{bad name {{good}}", {}},
        {"{{ never closed", {}},
        {"\xe3\x80\x80{{\xe3\x80\x80name\xe3\x80\x80}}", {"name"}},
        {"{{\tx\n}}", {"x"}},
        {"{{\xc2\xa0y\xc2\x85}}", {"y"}},
        {"no slots at all", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(names(c.text), c.names);
    }
}

}  // namespace
