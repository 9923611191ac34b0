/*
 * Checks two lazy tree walks, DomPreorder going down and DomAncestors going up, each advanced by
 * calling next() until it returns a null handle. The small Tree fixture serves the tests about
 * order and skipping, which compare handles by identity or through the names that walk_names
 * collects. The deep chain and the released parent need shapes of their own, so those tests build
 * their nodes themselves.
 */
#include "html_dom/dom_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace quirewell::html_dom;

DomHandle element(const std::string& name) { return create_element_node(name, kXhtmlNamespace, {}); }

std::vector<std::string> walk_names(DomPreorder walk) {
    std::vector<std::string> names;
    while (DomHandle node = walk.next()) names.push_back(node->local_name());
    return names;
}

// root: a, b (b1), c
struct Tree {
    // The members hold every node, so a test can still compare one after detaching it from the
    // tree. With b1 below b, document order (a, b, b1, c) differs from level order (a, b, c, b1),
    // so a breadth-first walk would fail.
    DomHandle root = element("root"), a = element("a"), b = element("b"), b1 = element("b1"), c = element("c");
    Tree() {
        append_child(root, a);
        append_child(root, b);
        append_child(b, b1);
        append_child(root, c);
    }
};

TEST(DomPreorder, DescendantsInDocumentOrderWithoutTheStart) {
    const Tree t;
    EXPECT_EQ(walk_names(DomPreorder(t.root)), (std::vector<std::string>{"a", "b", "b1", "c"}));
    EXPECT_EQ(walk_names(DomPreorder(t.b)), (std::vector<std::string>{"b1"}));
    EXPECT_TRUE(walk_names(DomPreorder(t.c)).empty());
}

TEST(DomPreorder, ChildrenAreCapturedWhenTheirParentIsYielded) {
    const Tree t;
    DomPreorder walk(t.root);
    EXPECT_EQ(walk.next(), t.a);
    DomHandle b = walk.next();
    ASSERT_EQ(b, t.b);
    // b's children were captured when b was yielded: removing b1 does not stop the walk from visiting it, and a
    // child added now is not visited.
    remove_child(t.b, t.b1.get());
    append_child(t.b, element("late"));
    EXPECT_EQ(walk.next(), t.b1);
    EXPECT_EQ(walk.next(), t.c);
    EXPECT_EQ(walk.next(), nullptr);
    // A finished walk stays finished: asking again gives null once more.
    EXPECT_EQ(walk.next(), nullptr);
}

TEST(DomPreorder, DeepTreesDoNotUseTheNativeStack) {
    DomHandle root = element("root");
    DomHandle node = root;
    for (int i = 0; i < 100000; ++i) {
        DomHandle child = element("d");
        append_child(node, child);
        node = child;
    }
    std::size_t count = 0;
    DomPreorder walk(root);
    while (walk.next()) ++count;
    // The start is not yielded, so the count equals the number of nodes the loop added.
    EXPECT_EQ(count, 100000u);
}

TEST(DomAncestors, NodeThenParentsUpToTheRoot) {
    const Tree t;
    DomAncestors up(t.b1);
    EXPECT_EQ(up.next(), t.b1);
    EXPECT_EQ(up.next(), t.b);
    EXPECT_EQ(up.next(), t.root);
    EXPECT_EQ(up.next(), nullptr);
    DomAncestors from_root(t.root);
    EXPECT_EQ(from_root.next(), t.root);
    EXPECT_EQ(from_root.next(), nullptr);
}

TEST(DomAncestors, ReleasedParentEndsTheWalk) {
    DomHandle child = element("child");
    {
        DomHandle parent = element("parent");
        append_child(parent, child);
    }  // the parent is released; the child keeps only its weak link
    DomAncestors up(child);
    EXPECT_EQ(up.next(), child);
    EXPECT_EQ(up.next(), nullptr);
}

TEST(DomAncestors, SkipCountsTheMissingSteps) {
    const Tree t;
    DomAncestors up(t.b1);
    // Two steps use up b1 and b, which leaves root as the next result.
    EXPECT_EQ(skip_dom_ancestors(up, 2), 0u);
    EXPECT_EQ(up.next(), t.root);
    DomAncestors short_walk(t.b1);
    // Only b1, b and root exist, so two of the five steps are missing.
    EXPECT_EQ(skip_dom_ancestors(short_walk, 5), 2u);
}

}  // namespace
