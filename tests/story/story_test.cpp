/*
 * Calls the conversion helpers directly on hand-built input, with no document parsed and no
 * stylesheet resolved. The item tests pass spacers through the grouping and boxing functions and
 * read the result from type names, flex basis and wrapped height. The text tests compare whole
 * strings after white space normalisation or case transformation. Tests share nothing but the
 * spacer helper, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "story/text_convert.h"
#include "flowable/collapsible_space_flowable.h"
#include "flowable/inline_block_layout_flowable.h"
#include "flowable/spacer.h"
#include "story/story.h"

namespace quirewell::story {
namespace {

using core::Pt;

// Serves as both inline and block content, so a result whose type is no longer Spacer must have
// been put inside something else.
FlowablePtr spacer(int height) { return std::make_unique<flowable::Spacer>(Pt::from_int(height), flowable::BreakProperties{}); }

TEST(ItemsToFlowables, GroupsEachInlineRunIntoOneLayout) {
    struct Case {
        const char* forms;  // one letter per item: i inline, b block
        std::vector<std::string_view> kinds;
    };
    const std::string_view layout = flowable::InlineBlockLayoutFlowable::kTypeName;
    const std::string_view block = flowable::Spacer::kTypeName;
    const Case cases[] = {
        {"iibi", {layout, block, layout}},
        {"b", {block}},
        {"i", {layout}},
        {"bb", {block, block}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.forms);
        std::vector<StoryItem> items;
        // Any letter other than i gives a block. The empty string leaves the vector empty and
        // expects no output, not an empty layout.
        for (const char* f = c.forms; *f; ++f)
            items.push_back(*f == 'i' ? StoryItem::inline_item(spacer(5), InlineVerticalAlign::baseline())
                                      : StoryItem::block(spacer(5)));
        const std::vector<FlowablePtr> out = items_to_flowables(std::move(items));
        // Has to be fatal, since the loop below indexes kinds by the size of out.
        ASSERT_EQ(out.size(), c.kinds.size());
        for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i]->type_name(), c.kinds[i]);
    }
}

TEST(WrapBlockBoxItem, EmptyContentWithoutSizeOrPaintGivesNothing) {
    style::ComputedStyle plain;
    // The role "P" alone is no reason to make a box.
    EXPECT_TRUE(wrap_block_box_item({}, plain, "P").empty());

    style::ComputedStyle tall;
    tall.height = core::CssLength::absolute(Pt::from_int(40));
    // Set apart from the height so the two can't be confused: the item must report 30 as its flex
    // basis while its flowable still wraps to 40.
    tall.flex_basis = core::CssLength::absolute(Pt::from_int(30));
    std::vector<StoryItem> boxed = wrap_block_box_item({}, tall, "P");
    ASSERT_EQ(boxed.size(), 1u);
    EXPECT_EQ(boxed[0].form, StoryItem::Form::Block);
    // Guards the dereference on the next line.
    ASSERT_TRUE(boxed[0].flex_basis().has_value());
    EXPECT_EQ(*boxed[0].flex_basis(), tall.flex_basis);
    EXPECT_EQ(boxed[0].flowable->wrap(Pt::from_int(100), Pt::from_int(1000)).height, Pt::from_int(40));

    // auto flex-basis is carried as absent
    std::vector<StoryItem> content;
    content.push_back(StoryItem::block(spacer(7)));
    // The same plain style that gave nothing for empty content now yields one block, because there
    // is content to hold. With no height set, the wrapped height of 7 comes from the spacer.
    std::vector<StoryItem> wrapped = wrap_block_box_item(std::move(content), plain, std::nullopt);
    ASSERT_EQ(wrapped.size(), 1u);
    EXPECT_FALSE(wrapped[0].flex_basis().has_value());
    EXPECT_EQ(wrapped[0].flowable->wrap(Pt::from_int(100), Pt::from_int(1000)).height, Pt::from_int(7));
}

TEST(NormalizeWhitespace, EachModeWithAndWithoutTrim) {
    using style::WhiteSpace;
    using story::Trim;
    struct Case {
        WhiteSpace mode;
        Trim trim;
        std::string_view in;
        std::string_view out;
    };
    // Literals are split after an escape such as \x83 because a hex escape would otherwise swallow
    // a following b as another digit. The bytes E2 80 A8 are U+2028, which stands for a collected
    // br, so PreserveSpaces turns a plain line feed into a space but this one into a line feed. CR
    // LF counts as one break: "a  b\r\n" ends in a single space there. Trim::Ends has no effect in
    // Pre, PreWrap or PreserveSpaces, where " x\t" keeps both ends.
    const Case cases[] = {
        {WhiteSpace::Normal, Trim::Keep, "  two\n\t words  ", " two words "},
        {WhiteSpace::Normal, Trim::Ends, "  a\t\n b  ", "a b"},
        {WhiteSpace::Normal, Trim::Keep, "  a\t\n b  ", " a b "},
        {WhiteSpace::NoWrap, Trim::Keep, "a \r\n b", "a b"},
        {WhiteSpace::Normal, Trim::Keep, "a\r\nb\rc", "a b c"},
        // The no-break spaces (U+00A0, U+202F) are text: they neither collapse with their neighbours nor trim;
        // the em and ideographic spaces and the control white space beside them still collapse.
        {WhiteSpace::Normal, Trim::Keep, "a \xC2\xA0 b", "a \xC2\xA0 b"},
        {WhiteSpace::Normal, Trim::Keep, "a  \xC2\xA0\xC2\xA0  b", "a \xC2\xA0\xC2\xA0 b"},
        {WhiteSpace::Normal, Trim::Ends, " \xC2\xA0 ", "\xC2\xA0"},
        {WhiteSpace::Normal, Trim::Keep, "1\xE2\x80\xAF%", "1\xE2\x80\xAF%"},
        // The em space collapses; the ideographic space is a full-width character of the text and stays.
        {WhiteSpace::Normal, Trim::Keep, "a\xE2\x80\x83" "b\x0B\x0C c", "a b c"},
        {WhiteSpace::Normal, Trim::Ends, "\xE3\x80\x80" "a\xE3\x80\x80\xE2\x80\x83" "b", "\xE3\x80\x80" "a\xE3\x80\x80 b"},
        {WhiteSpace::Normal, Trim::Keep, "a\xC2\x85\xE2\x80\xA9" "b", "a b"},
        {WhiteSpace::Pre, Trim::Ends, "a \xC2\xA0 b", "a \xC2\xA0 b"},
        // pre-line: the space before a line feed goes, blank lines fold into one break, a space after stays.
        {WhiteSpace::PreLine, Trim::Keep, "a \n\n b", "a\n b"},
        {WhiteSpace::PreLine, Trim::Keep, "a  \n  b\tc", "a\n b c"},
        {WhiteSpace::PreLine, Trim::Keep, "\n\na", "\na"},
        {WhiteSpace::PreLine, Trim::Ends, "\n\n a \n", "a"},
        {WhiteSpace::PreLine, Trim::Keep, "a\r\nb", "a\nb"},
        {WhiteSpace::Pre, Trim::Keep, "a\r\nb\rc", "a\nb\nc"},
        {WhiteSpace::Pre, Trim::Ends, "  a  \r\nb\rc ", "  a  \nb\nc "},
        {WhiteSpace::PreWrap, Trim::Ends, " x\t", " x\t"},
        {WhiteSpace::BreakSpaces, Trim::Keep, "x\xE2\x80\xA8" "y", "x\ny"},
        {WhiteSpace::PreserveSpaces, Trim::Ends, "a\tb\nc", "a b c"},
        {WhiteSpace::PreserveSpaces, Trim::Keep, "a  b\r\n", "a  b "},
        {WhiteSpace::PreserveSpaces, Trim::Keep, "a\xE2\x80\xA8" "b", "a\nb"},
        // A collected br is a line break in every mode and eats the spaces before it.
        {WhiteSpace::Normal, Trim::Keep, "one \xE2\x80\xA8 two", "one\n two"},
        {WhiteSpace::Normal, Trim::Ends, "one \xE2\x80\xA8\xE2\x80\xA8", "one"},
        {WhiteSpace::PreLine, Trim::Keep, "a\xE2\x80\xA8\nb", "a\nb"},
        {WhiteSpace::Normal, Trim::Ends, " \t\n ", ""},
        {WhiteSpace::Normal, Trim::Keep, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in) + " mode " + std::to_string(int(c.mode)));
        EXPECT_EQ(story::normalize_whitespace(c.in, c.mode, c.trim), c.out);
    }
}

TEST(ApplyTextTransform, AsciiLetters) {
    using style::TextTransform;
    EXPECT_EQ(story::apply_text_transform("Mixed Case", TextTransform::Uppercase), "MIXED CASE");
    EXPECT_EQ(story::apply_text_transform("Mixed Case", TextTransform::Lowercase), "mixed case");
    // A tab starts a new word just as a space does, and is itself kept.
    EXPECT_EQ(story::apply_text_transform("two\twords", TextTransform::Capitalize), "Two\tWords");
    // Only a letter directly at a word start is raised: the p behind the bracket and the s behind
    // the apostrophe stay lower case, while the i after the space becomes I.
    EXPECT_EQ(story::apply_text_transform("(paren) it's", TextTransform::Capitalize), "(paren) It's");
    EXPECT_EQ(story::apply_text_transform("keep", TextTransform::None), "keep");
}

}  // namespace
}  // namespace quirewell::story
