// The records every element of a story costs while it is converted: the block box, its layout cache, the story
// item its parent collects, the reading-layout marker around it and the selector-matching record; and the record
// its parent's layout keeps for it while pages are made. A run of one-word paragraphs is made of nothing else,
// so a few bytes more on any of them break the render's memory bound per input byte (src/core/limits.h); a field
// that few boxes set belongs in ContainerCold, and a rare alternative of a length on the heap.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/css_length.h"
#include "flowable/container_flowable.h"
#include "flowable/meta_flowable.h"
#include "flowable/paragraph.h"
#include "html_dom/html_parser.h"
#include "story/story.h"
#include "style/dom_match.h"
#include "style/selector_match.h"

namespace {

using namespace quirewell;
using core::Pt;
using core::Size;

static_assert(sizeof(core::CssLength) <= 16, "a calc() sum or a clamp inline doubles every length of a box");
// A paragraph of one word is a box and a paragraph: the box takes the allocator's 208-byte chunk and the paragraph
// the 160-byte one, and a byte more costs every box or every paragraph 16.
static_assert(sizeof(flowable::ContainerFlowable) <= 200, "the block box grew: rarely set fields go to ContainerCold");
static_assert(sizeof(flowable::Paragraph) <= 152, "the paragraph grew: rarely set fields go behind a pointer");
// A paragraph's text sits in the paragraph when short, else in a block of its own: two words of room.
static_assert(sizeof(flowable::ParagraphString) <= 16, "the paragraph's text record grew");
static_assert(sizeof(flowable::ContainerLayoutCache) <= 88, "the layout cache made with every box grew");
// A long body's layout keeps one record a child while its pages are made (56 bytes stored, PackedChildRecords); the
// record read back is the whole one.
static_assert(sizeof(flowable::ChildRecord) <= 72, "the child record of a layout grew");
static_assert(sizeof(story::StoryItem) <= 40, "the story item grew: rarely set fields go behind the flex pointer");
// Every block of a story sits in a reading-layout marker: 24 bytes are the allocator's smallest chunk (32).
static_assert(sizeof(flowable::MetaFlowable) <= 24, "the metadata wrapper grew: what its copies share goes in MetaRecord");
static_assert(sizeof(style::ElementMatchInfo) <= 104, "the selector-matching record of every element grew");

// The language and direction an element inherits are the very strings of the element that sets them, and an
// element's own attribute starts a new one; selector matching still reads the right text.
TEST(RecordSizes, InheritedLanguageAndDirectionAreShared) {
    const html_dom::DomHandle document =
        html_dom::parse_html_document("<html lang=en dir=RTL><body><p>a</p><p lang=de dir=ltr>b</p><p>c</p>");
    const style::ElementTree tree = style::build_element_match_tree(document);
    std::vector<const style::ElementMatchInfo*> html, p;
    for (const style::ElementMatchInfo& e : tree.elements) {
        if (e.tag == "html") html.push_back(&e);
        if (e.tag == "p") p.push_back(&e);
    }
    ASSERT_EQ(html.size(), 1u);
    ASSERT_EQ(p.size(), 3u);
    ASSERT_TRUE(html[0]->lang && html[0]->dir);
    EXPECT_EQ(*html[0]->lang, "en");
    EXPECT_EQ(*html[0]->dir, "rtl");
    for (const style::ElementMatchInfo* inherits : {p[0], p[2]}) {
        EXPECT_EQ(inherits->lang, html[0]->lang);
        EXPECT_EQ(inherits->dir, html[0]->dir);
    }
    ASSERT_TRUE(p[1]->lang && p[1]->dir);
    EXPECT_EQ(*p[1]->lang, "de");
    EXPECT_EQ(*p[1]->dir, "ltr");
    for (const style::ElementMatchInfo& e : tree.elements) EXPECT_FALSE(e.container.has_value());
}

// A child record keeps "none" of its size, clearance floor and reach in the value's own room: every position a
// layout makes (0, far above the box, far below) reads back as itself, and none as none.
TEST(RecordSizes, PackedOptionalsKeepEveryLayoutValue) {
    const std::optional<Pt> cases[] = {std::nullopt, Pt{}, Pt::from_int(-1'000'000), Pt::from_int(1'000'000'000),
                                       core::pt_from_milli(-1), Pt::max()};
    for (const std::optional<Pt>& value : cases) {
        const flowable::PackedOptionalPt packed(value);
        EXPECT_EQ(packed.has_value(), value.has_value());
        EXPECT_EQ(std::optional<Pt>(packed), value);
        const std::optional<Size> size = value ? std::optional<Size>(Size{*value, *value}) : std::nullopt;
        const flowable::PackedOptionalSize packed_size(size);
        EXPECT_EQ(packed_size.has_value(), size.has_value());
        EXPECT_EQ(std::optional<Size>(packed_size), size);
    }
    flowable::ChildRecord record;
    EXPECT_FALSE(record.size || record.clear_floor || record.reach_below);
    record.reach_below = Pt{};
    record.size = Size{Pt{}, Pt{}};
    EXPECT_TRUE(record.reach_below && record.size);
    record.reach_below.reset();
    EXPECT_FALSE(record.reach_below);
}

// A paragraph's text in each of its forms (in the record, in a block of its own, a tail of a shared buffer) reads
// back as its bytes through copies, moves and assignments, the record staying two words wide.
TEST(RecordSizes, ParagraphTextReadsBackInEveryForm) {
    EXPECT_EQ(sizeof(flowable::ParagraphString), 16u);
    const std::string long_text(100, 'w');
    for (const std::string& text : {std::string(), std::string("x"), std::string(14, 'a'), std::string(15, 'b'),
                                    std::string("a\0b", 3), long_text}) {
        flowable::ParagraphString own(text);
        EXPECT_EQ(own.view(), text);
        flowable::ParagraphString copy(own);
        flowable::ParagraphString moved(std::move(own));
        EXPECT_EQ(copy.view(), text);
        EXPECT_EQ(moved.view(), text);
        EXPECT_TRUE(own.empty());  // NOLINT(bugprone-use-after-move): a moved-from text reads as empty
        copy = moved;
        moved = std::string_view(moved.view()).substr(text.size() / 2);  // from its own bytes
        EXPECT_EQ(copy.view(), text);
        EXPECT_EQ(moved.view(), std::string_view(text).substr(text.size() / 2));
        EXPECT_FALSE(copy.shared());
    }
    auto buffer = std::make_shared<const std::string>(long_text + "tail");
    flowable::ParagraphString tail = flowable::ParagraphString::shared_tail(buffer, long_text.size());
    flowable::ParagraphString past = flowable::ParagraphString::shared_tail(buffer, 10'000);
    flowable::ParagraphString none = flowable::ParagraphString::shared_tail(nullptr, 0);
    buffer.reset();
    flowable::ParagraphString second = tail;
    tail = flowable::ParagraphString("own");
    EXPECT_TRUE(second.shared());
    EXPECT_EQ(second.view(), "tail");
    EXPECT_EQ(tail.view(), "own");
    EXPECT_TRUE(past.shared() && past.empty());
    EXPECT_TRUE(!none.shared() && none.empty());
}

// A layout's stored child records read back whole: a sized child, a float with its reach and drop, an out-of-flow
// child that reaches below its place, and a drop set after the record; in the shared run, shifted and copied.
TEST(RecordSizes, StoredChildRecordsReadBackWhole) {
    using flowable::ChildRecord;
    ChildRecord sized{Size{Pt::from_int(300), Pt::from_int(20)}, Pt::from_int(2), Pt{}, Pt::from_int(20), 1, false,
                      Pt::from_int(5), std::nullopt, Pt{}};
    ChildRecord floated{std::nullopt, Pt{}, Pt::from_int(1), Pt::from_int(20), 1, true, std::nullopt,
                        Pt::from_int(40), Pt::from_int(6)};
    ChildRecord reaching{std::nullopt, Pt{}, Pt{}, Pt::from_int(20), 2, false, std::nullopt, Pt{}, Pt{}};
    ChildRecord dropped = sized;
    dropped.float_drop = Pt::from_int(3);
    flowable::PackedChildRecords packed;
    for (const ChildRecord& r : {sized, floated, reaching, sized}) packed.push_back(r);
    packed.push_back(sized);
    packed.set_last_float_drop(Pt::from_int(3));
    const std::vector<ChildRecord> expected{sized, floated, reaching, sized, dropped};
    flowable::ChildRecords records;
    records.adopt(packed);
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(records[i], expected[i]) << i;
        EXPECT_EQ(records.stored(i).first, expected[i]) << i;
    }
    flowable::ChildRecords rest;
    rest.append_shifted(records, 1, 5, Pt::from_int(-20), 1);  // shares the run
    flowable::ChildRecords copied;
    copied.push_back(sized);
    copied.append_shifted(records, 1, 5, Pt::from_int(-20), 1);  // copies it
    for (std::size_t i = 1; i < 5; ++i) {
        ChildRecord moved = expected[i];
        moved.flow_after = moved.flow_after - Pt::from_int(20);
        if (moved.clear_floor) moved.clear_floor = *moved.clear_floor - Pt::from_int(20);
        moved.breaks_through += 1;
        EXPECT_EQ(rest[i - 1], moved) << i;
        EXPECT_EQ(copied[i], moved) << i;
    }
    EXPECT_EQ(rest.shared_count(), 4u);
}

}  // namespace
