/*
 * Checks a set of independent helpers: reading a clip rule, splitting a relative selector, summing
 * field widths, finding base glyphs and walking up a tree. The glyph and tree helpers know nothing
 * of the data structure; they reach it through callbacks, which the tests build over small vectors
 * and a map.
 */
#include "core/small_routines.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

using namespace quirewell::core;

TEST(ClipRuleEvenodd, AttributeThenStyle) {
    struct Case {
        std::optional<std::string_view> attribute, style;
        bool expected;
    };
    // Either source is enough, so a style of evenodd counts even beside a nonzero attribute. Case
    // and surrounding white space are ignored, but the value must match whole, which is why
    // "evenodd !important" and "evenodd2" fail.
    const Case cases[] = {
        {"EvenOdd", std::nullopt, true},
        {" evenodd\t", std::nullopt, true},
        {"nonzero", "clip-rule: evenodd", true},
        {std::nullopt, "CLIP-RULE : EVENODD", true},
        {std::nullopt, "fill: red; clip-rule:evenodd;", true},
        {std::nullopt, "clip-rule: evenodd !important", false},
        {std::nullopt, "clip-rule evenodd; x", false},
        {"evenodd2", std::nullopt, false},
        {std::nullopt, std::nullopt, false},
        {"nonzero", "fill: evenodd", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.attribute.value_or("-")) + " | " + std::string(c.style.value_or("-")));
        EXPECT_EQ(clip_rule_evenodd(c.attribute, c.style), c.expected);
    }
}

TEST(RelativeSelector, Combinators) {
    const auto child = split_relative_selector(" > p ");
    ASSERT_TRUE(child.has_value());
    EXPECT_EQ(child->combinator, RelativeCombinator::Child);
    EXPECT_EQ(child->selector, "p");
    // Without a leading combinator the whole text is the selector and the relation is Descendant.
    const auto descendant = split_relative_selector("p.x");
    EXPECT_EQ(descendant->combinator, RelativeCombinator::Descendant);
    EXPECT_EQ(descendant->selector, "p.x");
    EXPECT_EQ(split_relative_selector("+ li")->combinator, RelativeCombinator::NextSibling);
    EXPECT_EQ(split_relative_selector("~li")->combinator, RelativeCombinator::SubsequentSibling);
    // Blank input gives no result, so a caller must test for one before using it.
    EXPECT_FALSE(split_relative_selector("  ").has_value());
}

TEST(XrefWidths, SumAndOverflow) {
    const std::size_t ok[] = {1, 2, 1};
    EXPECT_EQ(sum_xref_field_widths(ok), 4u);
    const std::size_t big[] = {SIZE_MAX, 1};
    // SIZE_MAX + 1 would wrap to 0; the sum reports no value instead.
    EXPECT_FALSE(sum_xref_field_widths(big).has_value());
}

TEST(BaseGlyphSearch, MarksAndClusters) {
    // glyphs: base(0) mark(0) base(1) mark(1) mark(1)
    const std::vector<bool> marks{false, true, false, true, true};
    const std::vector<int> clusters{0, 0, 1, 1, 1};
    auto is_mark = [&](std::size_t i) { return bool(marks[i]); };
    auto cluster = [&](std::size_t i) { return clusters[i]; };
    // The arguments are the glyph count, the first index allowed and the index to search back
    // from, itself excluded. The search passes marks 4 and 3 and stops at 2.
    EXPECT_EQ(find_preceding_base_glyph(5, 0, 5, is_mark), 2u);
    // With 3 as the lowest index, glyph 2 is out of reach and the rest are marks.
    EXPECT_EQ(find_preceding_base_glyph(5, 3, 5, is_mark), std::nullopt);
    EXPECT_EQ(find_cluster_base_glyph(5, 0, 5, 4, cluster, is_mark), 2u);
    // The fourth argument is a glyph index, not a cluster number: glyph 1 lies in cluster 0, whose
    // base is glyph 0.
    EXPECT_EQ(find_cluster_base_glyph(5, 0, 5, 1, cluster, is_mark), 0u);
    EXPECT_EQ(find_cluster_base_glyph(5, 3, 5, 4, cluster, is_mark), std::nullopt);
    // An end index beyond the glyph count is a broken precondition, so it throws rather than
    // returning no value.
    EXPECT_THROW((void)find_preceding_base_glyph(5, 0, 6, is_mark), InternalFault);
}

TEST(AncestorWalks, TopmostAndSkip) {
    const std::map<int, int> parent{{3, 2}, {2, 1}};
    auto parent_of = [&](int n) -> std::optional<int> {
        const auto it = parent.find(n);
        return it == parent.end() ? std::nullopt : std::optional<int>(it->second);
    };
    EXPECT_EQ(topmost_ancestor(3, parent_of), 1);
    // A node without a parent is its own topmost ancestor.
    EXPECT_EQ(topmost_ancestor(7, parent_of), 7);
    int node = 3;
    // Moves node up one level and returns false at the root, leaving node where it is.
    auto step = [&] {
        const auto p = parent_of(node);
        if (!p) return false;
        node = *p;
        return true;
    };
    EXPECT_EQ(skip_ancestors(step, 5), 3u);  // two steps taken, three missing
    // The walk above left node at 1, the root, so it must go back to 3 for two steps to be
    // possible.
    node = 3;
    EXPECT_EQ(skip_ancestors(step, 2), 0u);
    const std::vector<char> kids{'t', 't', 'e'};
    EXPECT_TRUE(has_non_text_child(kids, [](char k) { return k == 't'; }));
    EXPECT_FALSE(has_non_text_child(std::vector<char>{'t'}, [](char k) { return k == 't'; }));
    // With no children the answer is false, even though this predicate would call any child
    // non-text.
    EXPECT_FALSE(has_non_text_child(std::vector<char>{}, [](char) { return false; }));
}

}  // namespace
