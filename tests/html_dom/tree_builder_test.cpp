// The tree builder's own bookkeeping: the node counts behind "is this element open", the node arena's lifetime,
// and the identical-entry bound of the formatting list, which compares attribute hashes before attributes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "html_dom/html_parser.h"
#include "html_dom/html_parser_internal.h"
#include "html_dom/query.h"

namespace quirewell::html_dom {
namespace {

// Distinct addresses scattered at random, as heap addresses are: consecutive ones would hash to distinct slots
// and never collide.
const DomNode* fake_node(std::uintptr_t n) {
    static const std::vector<std::uintptr_t> addresses = [] {
        std::mt19937_64 rng(3);
        std::vector<std::uintptr_t> out;
        while (out.size() < 64) {
            std::uintptr_t address = (rng() & 0xFFFFFFFFF0ull) | 0x10;
            if (std::find(out.begin(), out.end(), address) == out.end()) out.push_back(address);
        }
        return out;
    }();
    return reinterpret_cast<const DomNode*>(addresses[n]);
}

TEST(NodeCounts, MatchesAMapUnderRandomAddsAndRemoves) {
    // Up to half the capacity in use, so probe runs wrap around the table's end and deletions shift entries back.
    constexpr std::size_t kCapacity = 64;
    NodeCounts<kCapacity> counts;
    std::map<const DomNode*, int> model;
    std::mt19937 rng(5);
    for (int step = 0; step < 200000; ++step) {
        const DomNode* node = fake_node(rng() % 48);
        const bool full = model.size() >= kCapacity / 2 && model.count(node) == 0;
        if (rng() % 2 == 0 && !full) {
            counts.add(node);
            ++model[node];
        } else {
            counts.remove(node);
            if (auto it = model.find(node); it != model.end() && --it->second == 0) model.erase(it);
        }
        if (step % 97 == 0) {
            for (std::uintptr_t n = 0; n < 48; ++n) {
                ASSERT_EQ(counts.contains(fake_node(n)), model.count(fake_node(n)) != 0) << "step " << step << " node " << n;
            }
        }
    }
    counts.clear();
    for (std::uintptr_t n = 0; n < 48; ++n) EXPECT_FALSE(counts.contains(fake_node(n)));
}

TEST(NodeCounts, CountsRepeatedAdds) {
    NodeCounts<16> counts;
    counts.add(fake_node(1));
    counts.add(fake_node(1));
    counts.remove(fake_node(1));
    EXPECT_TRUE(counts.contains(fake_node(1)));
    counts.remove(fake_node(1));
    EXPECT_FALSE(counts.contains(fake_node(1)));
    counts.remove(fake_node(2));  // never added: ignored
    EXPECT_FALSE(counts.contains(fake_node(2)));
}

TEST(NodeArena, NodesOutliveTheArenaAndTheirDocument) {
    DomHandle kept;
    {
        DomHandle document = parse_html_document("<div><p>one<b>two</b></p></div>" + std::string(20000, 'x'));
        auto found = query_selector_all(document, "b");
        ASSERT_TRUE(found.ok());
        ASSERT_EQ(found.value().size(), 1u);
        kept = found.value()[0];
    }
    // The document and every other node are released; the kept element and its subtree stay readable.
    EXPECT_EQ(kept->local_name(), "b");
    EXPECT_EQ(kept->parent(), nullptr);
    ASSERT_EQ(kept->children().size(), 1u);
    EXPECT_EQ(kept->children()[0]->text(), "two");
    EXPECT_EQ(kept->children()[0]->parent(), kept);
}

// A parse of a few megabytes spans many chunks and blocks of its arena, and keeps element names and attribute
// entries there too. Elements kept from the start, the middle and the end, in both namespaces, must read the same
// once the document and the parser are gone; so must a copy of an attribute map taken from one of them.
TEST(NodeArena, KeptElementsKeepNamesAndAttributesAcrossBlocks) {
    std::string html = "<div id=first class='a b'>t0</div>";
    for (int i = 1; i < 60000; ++i) html += "<div id=d" + std::to_string(i) + " title=\"x&amp;" + std::to_string(i) + "\">t</div>";
    html += "<svg viewbox='0 0 1 1'><lineargradient gradientunits=u id=g></lineargradient></svg>";
    std::map<std::string, DomHandle> kept;
    AttributeMap copied;
    {
        DomHandle document = parse_html_document(html);
        for (const char* selector : {"#first", "#d30000", "#d59999", "#g"}) {
            auto found = query_selector_all(document, selector);
            ASSERT_TRUE(found.ok());
            ASSERT_EQ(found.value().size(), 1u) << selector;
            kept[selector] = found.value()[0];
        }
        copied = kept["#d30000"]->attributes();
    }
    EXPECT_EQ(kept["#first"]->local_name(), "div");
    EXPECT_EQ(kept["#first"]->attribute("class"), "a b");
    EXPECT_EQ(text_content(*kept["#first"]), "t0");
    EXPECT_EQ(kept["#d30000"]->attribute("title"), "x&30000");
    EXPECT_EQ(kept["#d59999"]->attribute("title"), "x&59999");
    EXPECT_EQ(kept["#d59999"]->namespace_uri(), kXhtmlNamespace);
    EXPECT_EQ(kept["#g"]->local_name(), "linearGradient");
    EXPECT_EQ(kept["#g"]->namespace_uri(), kSvgNamespace);
    EXPECT_EQ(kept["#g"]->attribute("gradientUnits"), "u");
    for (auto& [selector, element] : kept) EXPECT_EQ(element->parent(), nullptr) << selector;
    kept.clear();  // the last nodes of the parse: its arena goes with them
    EXPECT_EQ(get_attribute(copied, "id"), "d30000");
    EXPECT_EQ(get_attribute(copied, "title"), "x&30000");
}

// A long body whose children a reader releases while it still reads the rest (story building gives back what it has
// converted): the arena blocks those children filled are freed then, not with the whole tree, and what is kept (the
// first and last children, a child another handle holds, the body) reads as it did. The released slots read as null.
TEST(NodeArena, ReleasedChildrenGiveBackTheirBlocksBeforeTheTreeGoes) {
#if !defined(__GLIBC__)
    GTEST_SKIP() << "reads the heap in use through glibc's mallinfo2";
#else
    auto heap_in_use = [] {
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;
    };
    constexpr std::size_t kCount = 300000;
    std::string html = "<!DOCTYPE html><body>";
    for (std::size_t i = 0; i < kCount; ++i)
        html += i % 997 == 0 ? "<p class=k title=t" + std::to_string(i) + ">k" + std::to_string(i) + "</p>" : "<p>x</p>";
    const std::size_t start = heap_in_use();
    DomHandle document = parse_html_document(html);
    DomHandle body;
    {
        auto found = query_selector_all(document, "body");
        ASSERT_TRUE(found.ok());
        ASSERT_EQ(found.value().size(), 1u);
        body = found.value()[0];
    }
    ASSERT_EQ(body->children().size(), kCount);
    const std::size_t parsed = heap_in_use();
    ASSERT_GT(parsed, start + 20 * 1024 * 1024);  // some forty bytes a node at least
    const DomHandle held = body->children()[99 * 997];  // held elsewhere: it outlives its slot
    constexpr std::size_t kKept = 1000;
    for (std::size_t i = kKept; i < kCount - kKept; ++i) release_child(body, i);
    const std::size_t released = heap_in_use();
    // Only the blocks of the kept ends and the held child stay, with the body's handle array.
    EXPECT_LT(released - start, (parsed - start) / 3) << "parse " << (parsed - start) << " bytes, released "
                                                      << (released - start);
    EXPECT_EQ(body->children().size(), kCount);
    EXPECT_EQ(body->children()[kKept], nullptr);
    EXPECT_EQ(body->children()[kCount - kKept - 1], nullptr);
    EXPECT_EQ(held->attribute("title"), "t98703");
    EXPECT_EQ(text_content(*held), "k98703");
    EXPECT_EQ(held->parent(), body);
    EXPECT_EQ(text_content(*body->children()[997]), "k997");
    EXPECT_EQ(body->children()[kCount - 1]->local_name(), "p");
    EXPECT_EQ(text_content(*body->children()[kCount - 1]), "x");
    const std::size_t last_kept = (kCount - 1) / 997 * 997;
    EXPECT_EQ(body->children()[last_kept]->attribute("title"), "t" + std::to_string(last_kept));
    std::size_t texts = 0;
    for (const DomHandle& child : body->children()) texts += child != nullptr;
    EXPECT_EQ(texts, 2 * kKept);
#endif
}

TEST(NodeArena, MakesOrdinaryNodes) {
    DomHandle element, text;
    {
        NodeArena arena;
        element = arena.make_element(make_element_name("span", kXhtmlNamespace), nullptr);
        text = arena.make_text("t");
        append_child(element, text);
        append_child(element, arena.make_comment("c"));
    }
    EXPECT_EQ(element->namespace_uri(), kXhtmlNamespace);
    EXPECT_TRUE(element->attributes().empty());
    EXPECT_EQ(text_content(*element), "t");
    EXPECT_EQ(element->children()[1]->kind(), DomNodeKind::Comment);
    element.reset();
    EXPECT_EQ(text->parent(), nullptr);  // the element is gone, its child stays valid
    EXPECT_EQ(text->text(), "t");
}

TEST(FormattingList, IdenticalEntriesAreBoundedAndOnlyIdenticalOnesCount) {
    struct Case {
        const char* name;
        std::string html;
        std::size_t recreated;  // b elements re-created inside the paragraph
    };
    const Case cases[] = {
        {"four identical", "<b class=x><b class=x><b class=x><b class=x><p>t", 3},
        {"two kinds interleaved", "<b class=x><b class=y><b class=x><b class=y><b class=x><p>t", 5},
        {"same attributes in another order", "<b a=1 c=2><b c=2 a=1><b a=1 c=2><b c=2 a=1><p>t", 3},
        {"same value under other names", "<b a=1><b c=1><b a=1><b c=1><p>t", 4},
        {"values that differ in one byte", "<b t=ab><b t=ac><b t=ab><b t=ac><b t=ab><p>t", 5},
        {"no attributes", "<b><b><b><b><b><p>t", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DomHandle document = parse_html_document(c.html);
        auto found = query_selector_all(document, "p b");
        ASSERT_TRUE(found.ok());
        EXPECT_EQ(found.value().size(), c.recreated);
    }
}

TEST(FormattingList, AttributesHashSeparatesFieldBoundaries) {
    // The same bytes split differently between name and value, or between two attributes, hash apart.
    auto hash_of = [](std::vector<AttributeMap::value_type> entries) {
        AttributeMap map = AttributeMap::from_entries(std::move(entries));
        return attributes_hash(&map);
    };
    EXPECT_NE(hash_of({{AttributeName{"", "ab"}, "c"}}), hash_of({{AttributeName{"", "a"}, "bc"}}));
    EXPECT_NE(hash_of({{AttributeName{"", "a"}, "b"}, {AttributeName{"", "c"}, ""}}),
              hash_of({{AttributeName{"", "a"}, "bc"}}));
    EXPECT_EQ(hash_of({{AttributeName{"", "a"}, "1"}, {AttributeName{"", "c"}, "2"}}),
              hash_of({{AttributeName{"", "c"}, "2"}, {AttributeName{"", "a"}, "1"}}));
}

}  // namespace
}  // namespace quirewell::html_dom
