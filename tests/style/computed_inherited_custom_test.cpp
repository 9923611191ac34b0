// Custom properties that descendants inherit without declaring any: they share their parent's map and keep the
// parent's filed values, and every case that must re-file them (a registered default, a property that does not
// inherit, a value of their own) still does.

#include <gtest/gtest.h>

#include <string>

#include "computed_test_util.h"

namespace st = quirewell::style;
using computed_test::StyledDocument;

namespace {

std::string nested(int depth, const std::string& leaf) {
    std::string html;
    for (int i = 0; i < depth; ++i) html += "<div id=d" + std::to_string(i) + ">";
    html += leaf;
    for (int i = 0; i < depth; ++i) html += "</div>";
    return html;
}

const std::string* text_of(const st::ComputedStyle& s, const char* name) {
    return s.custom_property_texts.find(name);
}

TEST(InheritedCustomProperties, DescendantsShareTheParentsMapAndItsFiledValues) {
    const std::string big(1 << 20, 'x');
    StyledDocument d(nested(40, "<p id=leaf>t</p>"),
                     "#d0 { --big: " + big + "; --gap: 12pt; --tint: red } #leaf { margin-left: var(--gap) }");
    const auto& root_map = d.styles[d.index_of("d0")].custom_properties;
    for (const char* id : {"d1", "d20", "d39", "leaf"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(d.styles[d.index_of(id)].custom_properties.get(), root_map.get());
        const st::ComputedStyle& s = d.style(id);
        ASSERT_TRUE(text_of(s, "--big"));
        EXPECT_EQ(text_of(s, "--big")->size(), big.size());
        EXPECT_TRUE(s.custom_property_lengths.find("--gap"));
        EXPECT_TRUE(s.custom_property_colors.find("--tint"));
    }
    // A var() far below the declaration still reads the inherited value.
    EXPECT_EQ(d.style("leaf").margin[3], quirewell::core::CssLength::absolute(quirewell::core::pt_from_f64(12.0)));
}

TEST(InheritedCustomProperties, CasesThatStillFileTheirOwn) {
    StyledDocument d(nested(3, "<p id=leaf>t</p>"),
                     "@property --local { syntax: '<length>'; inherits: false; initial-value: 1px }"
                     "@property --shared { syntax: '<length>'; inherits: true; initial-value: 2px }"
                     "#d0 { --local: 5px; --shared: 6px; --plain: a } #d2 { --plain: b }");
    // A registered property that does not inherit goes back to its initial value in every child.
    for (const char* id : {"d1", "d2", "leaf"}) {
        SCOPED_TRACE(id);
        const auto& map = *d.styles[d.index_of(id)].custom_properties;
        ASSERT_TRUE(map.count("--local"));
        EXPECT_EQ(map.at("--local"), "1px");
        EXPECT_EQ(map.at("--shared"), "6px");
        const std::string* declared = d.style(id).custom_property_declared.find("--local");
        ASSERT_TRUE(declared);
        EXPECT_EQ(*declared, "1px");
    }
    // A value of its own replaces the inherited one, for the element and below it.
    for (const char* id : {"d2", "leaf"}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(text_of(d.style(id), "--plain"));
        EXPECT_EQ(*text_of(d.style(id), "--plain"), "b");
    }
    ASSERT_TRUE(text_of(d.style("d1"), "--plain"));
    EXPECT_EQ(*text_of(d.style("d1"), "--plain"), "a");
}

}  // namespace
