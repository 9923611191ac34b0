// What the block path makes of text blocks, preformatted text and structural elements, read from a compact
// description of the story's flowable tree: which element becomes one paragraph, the structure roles of
// paragraphs and boxes, the flags of the line box around a paragraph, and the paragraph text.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "flowable/container_flowable.h"
#include "flowable/css_line_box.h"
#include "flowable/inline_block_layout_flowable.h"
#include "flowable/inline_word.h"
#include "flowable/meta_flowable.h"
#include "flowable/paragraph.h"
#include "flowable/text_run.h"
#include "story/story.h"
#include "story_fixture.h"

namespace quirewell::story {
namespace {

// box[role](...) for a container, line(...) for a CSS line box, para[role]"text" for a paragraph, inline(...)
// for an inline layout; metadata wrappers are looked through, and a compact word of inline text reads as the
// records it stands for. Line boxes with the rounded baseline read line~.
void describe(const flowable::Flowable& f, std::string& out) {
    if (const auto* word = dynamic_cast<const flowable::InlineWordFlowable*>(&f))
        return describe(*word->materialise(), out);
    if (const auto* meta = dynamic_cast<const flowable::MetaFlowable*>(&f)) return describe(meta->child(), out);
    if (const auto* box = dynamic_cast<const flowable::ContainerFlowable*>(&f)) {
        out += "box";
        if (box->structure_role) out += "[" + *box->structure_role + "]";
        out += "(";
        for (std::size_t i = 0; i < box->children.size(); ++i) {
            if (i > 0) out += " ";
            describe(*box->children[i], out);
        }
        out += ")";
        return;
    }
    if (const auto* line = dynamic_cast<const flowable::CssLineBoxFlowable*>(&f)) {
        out += line->round_to_nearest ? "line~(" : "line(";
        describe(*line->child, out);
        out += ")";
        return;
    }
    if (const auto* p = dynamic_cast<const flowable::Paragraph*>(&f)) {
        out += "para";
        if (p->structure_role) out += "[" + *p->structure_role + "]";
        out += "\"" + std::string(p->text()) + "\"";
        return;
    }
    if (const auto* run = dynamic_cast<const flowable::InlineBlockLayoutFlowable*>(&f)) {
        out += "inline(";
        for (std::size_t i = 0; i < run->items().size(); ++i) {
            if (i > 0) out += " ";
            describe(*run->items()[i].child, out);
        }
        out += ")";
        return;
    }
    out += std::string(f.type_name());
}

std::string story_of(std::string_view html, std::string_view css) {
    const testing::StyledHtml doc(html, css);
    StoryBuildContext context;
    context.style = &doc.context;
    const Story story = build_story(*doc.document, context);
    std::string out;
    for (std::size_t i = 0; i < story.size(); ++i) {
        if (i > 0) out += " ";
        describe(*story[i], out);
    }
    return out;
}

const flowable::Paragraph* first_paragraph(const flowable::Flowable& f) {
    if (const auto* p = dynamic_cast<const flowable::Paragraph*>(&f)) return p;
    if (const auto* meta = dynamic_cast<const flowable::MetaFlowable*>(&f)) return first_paragraph(meta->child());
    if (const auto* line = dynamic_cast<const flowable::CssLineBoxFlowable*>(&f)) return first_paragraph(*line->child);
    if (const auto* box = dynamic_cast<const flowable::ContainerFlowable*>(&f))
        for (const auto& child : box->children)
            if (const auto* p = first_paragraph(*child)) return p;
    return nullptr;
}

// The body box is left out of the expected descriptions: every case is wrapped as box(...) by body.
TEST(BlockPathRoles, ParagraphAndBoxRolesByElement) {
    struct Case {
        const char* html;
        const char* expected;
    };
    const std::string_view css = "body { margin: 0 } * { margin: 0 }";
    const Case cases[] = {
        // a text block's role rides on its paragraph; its box carries it only when it holds no paragraph
        {"<p>one</p>", "box(box(line(para[P]\"one\")))"},
        {"<h3>three</h3>", "box(box(line(para[H3]\"three\")))"},
        {"<h2 style='height: 10pt'> </h2>", "box(box[H2]())"},
        {"<p>a <span style='font-size: 20pt'>b</span></p>", 
         "box(box[P](inline(line(para\"\") line(para[Span]\"a\") line(quirewell::flowable::CollapsibleSpaceFlowable) "
         "line(para[Span]\"b\"))))"},
        // structural elements: the text role by tag, the box without role except the list roles
        {"<div>d</div>", "box(box(line(para[P]\"d\")))"},
        {"<span style='display: block'>s</span>", "box(box(line(para[Span]\"s\")))"},
        {"<blockquote>q</blockquote>", "box(box(line(para[BlockQuote]\"q\")))"},
        {"<figcaption>c</figcaption>", "box(box(line(para[Caption]\"c\")))"},
        {"<dl>x</dl>", "box(box[L](line(para[LBody]\"x\")))"},
        {"<dl><dt>t</dt></dl>", "box(box[L](box[LI](box(line(para[Lbl]\"t\")))))"},
        {"<dl><dd><div>d</div></dd></dl>", "box(box[L](box[LI](box[LBody](box(line(para[P]\"d\"))))))"},
        // an element without a converter of its own is boxed like a div, its inline content coerced into line
        // boxes after a strut (the empty paragraph), as a p's is
        {"<x-box style='display: block'>f</x-box>", "box(box(line(para[P]\"f\")))"},
        {"<x-box style='display: block; border: 1pt solid'>f <i style='font-size: 20pt'>g</i></x-box>",
         "box(box(inline(line(para\"\") line(para[Span]\"f\") line(quirewell::flowable::CollapsibleSpaceFlowable) "
         "line(para[Span]\"g\"))))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(story_of(std::string("<body>") + c.html + "</body>", css), c.expected);
    }
}

TEST(DescriptionList, TermsAndDescriptionsGroupIntoListItems) {
    struct Case {
        const char* html;
        const char* expected;
    };
    const std::string_view css = "* { margin: 0; padding: 0 }";
    const Case cases[] = {
        // terms before descriptions share an item; a term after a description starts the next; indentation and
        // comments between them do not split a group
        {"<dl>\n <dt>a</dt>\n <dt>b</dt> <!-- c -->\n <dd>c</dd>\n <dt>d</dt><dd>e</dd>\n</dl>",
         "box(box[L]("
         "box[LI](box(line(para[Lbl]\"a\")) box(line(para[Lbl]\"b\")) box(line(para[LBody]\"c\"))) "
         "box[LI](box(line(para[Lbl]\"d\")) box(line(para[LBody]\"e\")))))"},
        // text and other elements close the open group and stand on their own
        {"<dl><dt>a</dt>text<dd>b</dd><div>x</div><dd>c</dd></dl>",
         "box(box[L]("
         "box[LI](box(line(para[Lbl]\"a\"))) inline(para[Span]\"text\") "
         "box[LI](box(line(para[LBody]\"b\"))) box(line(para[P]\"x\")) box[LI](box(line(para[LBody]\"c\")))))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(story_of(std::string("<body>") + c.html + "</body>", css), c.expected);
    }
}

TEST(Preformatted, OneCodeParagraphWithSpacesAndLineFeedsKept) {
    struct Case {
        const char* html;
        const char* css;
        const char* expected;
    };
    const Case cases[] = {
        // the parser drops the line feed right after the start tag; a second one is a blank first line
        {"<pre>\n\n a  b\n\n</pre>", "", "box(box(para[Code]\"\n a  b\n\"))"},
        // a line feed that ends the text starts no line of its own
        {"<pre>a\n</pre>", "", "box(box(para[Code]\"a\"))"},
        // kept whatever the computed white-space says
        {"<pre style='white-space: normal'>a   b\r\nc</pre>", "", "box(box(para[Code]\"a   b\nc\"))"},
        // markup that does not restyle the text is flattened into the one paragraph; a br is a line feed
        {"<pre>x <span>y</span><br>z</pre>", "", "box(box(para[Code]\"x y\nz\"))"},
        // styled markup (highlighted code) is laid out as mixed content in a Code box, each element in its style
        {"<pre>x <b>y</b><br>z</pre>", "",
         "box(box[Code](inline(line(para\"\") line(inline(para[Span]\"x \" para[Span]\"y\")) "
         "quirewell::html::ForcedLineBreakFlowable line(para\"\") line(para[Span]\"z\"))))"},
        // the generated texts join the text at either end
        {"<pre>mid</pre>", "pre::before { content: '<' } pre::after { content: '>' }",
         "box(box(para[Code]\"<mid>\"))"},
        {"<pre style='text-transform: uppercase'>up</pre>", "", "box(box(para[Code]\"UP\"))"},
        // empty: the box alone, when it shows something
        {"<pre style='border: 1pt solid red'></pre>", "", "box(box())"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(story_of(std::string("<body>") + c.html + "</body>", std::string("* { margin: 0 } ") + c.css),
                  c.expected);
    }
    const testing::StyledHtml doc("<pre>a b</pre>", "pre { white-space: normal }");
    StoryBuildContext context;
    context.style = &doc.context;
    const Story story = build_story(*doc.document, context);
    ASSERT_FALSE(story.empty());
    const flowable::Paragraph* p = first_paragraph(*story[0]);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->content.preserve_spaces);
    EXPECT_TRUE(p->content.no_wrap);
    EXPECT_FALSE(p->content.break_spaces);
}

void collect_paragraphs(const flowable::Flowable& f, std::vector<const flowable::Paragraph*>& out) {
    if (const auto* p = dynamic_cast<const flowable::Paragraph*>(&f)) {
        out.push_back(p);
    } else if (const auto* meta = dynamic_cast<const flowable::MetaFlowable*>(&f)) {
        collect_paragraphs(meta->child(), out);
    } else if (const auto* line = dynamic_cast<const flowable::CssLineBoxFlowable*>(&f)) {
        collect_paragraphs(*line->child, out);
    } else if (const auto* box = dynamic_cast<const flowable::ContainerFlowable*>(&f)) {
        for (const auto& child : box->children) collect_paragraphs(*child, out);
    }
}

// A run of sibling text blocks takes the text style of the computed style each one has: siblings of one style
// share one record, and a sibling of another style (a class, an inline style, a first letter) gets its own, also
// when the run goes back to the first style after it.
TEST(FlatText, SiblingTextBlocksTakeTheirOwnStylesTextStyle) {
    const testing::StyledHtml doc(
        "<body><p>a</p><p>b</p><p class=r>c</p><p>d</p><p style='font-size: 8pt'>e</p><p>f</p>"
        "<p class=big>g</p><p>h</p></body>",
        ".r { color: red; font-size: 20pt } .big::first-letter { font-size: 30pt; color: blue }");
    StoryBuildContext context;
    context.style = &doc.context;
    const Story story = build_story(*doc.document, context);
    std::vector<const flowable::Paragraph*> paragraphs;
    for (const auto& item : story) collect_paragraphs(*item, paragraphs);
    ASSERT_EQ(paragraphs.size(), 8u);
    struct Expected {
        std::int64_t font_milli;
        float red;
    };
    const Expected expected[] = {{12000, 0}, {12000, 0}, {20000, 1}, {12000, 0},
                                 {8000, 0},  {12000, 0}, {12000, 0}, {12000, 0}};
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        SCOPED_TRACE(i);
        const core::TextStyle& text = paragraphs[i]->content.style;
        EXPECT_EQ(text.font_size.thousandths(), expected[i].font_milli);
        EXPECT_EQ(text.color.r, expected[i].red);
        EXPECT_EQ(text.color.b, 0.0f);
    }
    // Siblings of the body's paragraph style share one text style record, before and after the others.
    EXPECT_EQ(&paragraphs[0]->content.style.get(), &paragraphs[1]->content.style.get());
    EXPECT_EQ(&paragraphs[0]->content.style.get(), &paragraphs[3]->content.style.get());
    EXPECT_NE(&paragraphs[0]->content.style.get(), &paragraphs[2]->content.style.get());
    EXPECT_EQ(&paragraphs[5]->content.style.get(), &paragraphs[7]->content.style.get());
}

const flowable::CssLineBoxFlowable* first_line_box(const flowable::Flowable& f) {
    if (const auto* line = dynamic_cast<const flowable::CssLineBoxFlowable*>(&f)) return line;
    if (const auto* meta = dynamic_cast<const flowable::MetaFlowable*>(&f)) return first_line_box(meta->child());
    if (const auto* box = dynamic_cast<const flowable::ContainerFlowable*>(&f))
        for (const auto& child : box->children)
            if (const auto* line = first_line_box(*child)) return line;
    return nullptr;
}

TEST(FlatText, LineBoxAndParagraphFlagsFollowTheTextStyle) {
    // The off-pixel flag marks a line height that is not a whole number of CSS pixels (0.75pt). The line box
    // rounds its baseline only for a font size off the pixel grid set solid (line height = font size), and then
    // exactly when the baseline in a line box of that height falls half a pixel or more past a whole pixel.
    int rounded_cases = 0;
    for (int tenths = 60; tenths <= 240; tenths += 5) {  // font sizes 6pt to 24pt in steps of half a point
        for (const bool solid : {true, false}) {
            const std::string size = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "pt";
            const std::string css = "p { font-size: " + size + "; line-height: " + (solid ? size : "18px") + " }";
            SCOPED_TRACE(css);
            const testing::StyledHtml doc("<p>text</p>", css);
            StoryBuildContext context;
            context.style = &doc.context;
            const Story story = build_story(*doc.document, context);
            ASSERT_FALSE(story.empty());
            const flowable::CssLineBoxFlowable* line = first_line_box(*story[0]);
            ASSERT_NE(line, nullptr);
            const flowable::Paragraph* p = first_paragraph(*line->child);
            ASSERT_NE(p, nullptr);
            const core::TextStyle& text = p->content.style;
            const std::int64_t font_milli = text.font_size.thousandths();
            const std::int64_t line_milli = text.line_height.thousandths();
            ASSERT_EQ(font_milli, tenths * 100);
            EXPECT_EQ(p->fractional_line_height, line_milli % 750 != 0);
            bool expected = false;
            if (solid && font_milli % 750 != 0) {
                const std::int64_t baseline =
                    flowable::baseline_in_line_box(text, nullptr, text.font_size).thousandths();
                expected = baseline >= 1 && baseline % 750 >= 375;
            }
            EXPECT_EQ(line->round_to_nearest, expected);
            EXPECT_FALSE(line->passthrough);
            EXPECT_TRUE(line->ignore_top_overflow);  // no text shadow
            rounded_cases += line->round_to_nearest ? 1 : 0;
        }
    }
    EXPECT_GT(rounded_cases, 0);

    const testing::StyledHtml shadowed("<p>text</p>", "p { text-shadow: 1px 1px red }");
    StoryBuildContext context;
    context.style = &shadowed.context;
    const Story story = build_story(*shadowed.document, context);
    ASSERT_FALSE(story.empty());
    const flowable::CssLineBoxFlowable* line = first_line_box(*story[0]);
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->ignore_top_overflow);
}

TEST(FlatText, LastLineAlignmentFromTextAlignLast) {
    using flowable::LineAlign;
    struct Case {
        const char* html;
        const char* css;
        std::uint8_t last;  // LineAlign code, kNoAlignLast for none
    };
    const Case cases[] = {
        {"<p>x</p>", "", flowable::kNoAlignLast},
        {"<p>x</p>", "p { text-align: center }", flowable::kNoAlignLast},
        {"<p>x</p>", "p { text-align: justify }", std::uint8_t(LineAlign::Left)},
        {"<p>x</p>", "p { text-align: justify; direction: rtl }", std::uint8_t(LineAlign::Right)},
        {"<p>x</p>", "p { text-align: justify-all }", std::uint8_t(LineAlign::Justify)},
        {"<p>x</p>", "p { text-align-last: center }", std::uint8_t(LineAlign::Center)},
        {"<p>x</p>", "p { text-align-last: end; direction: rtl }", std::uint8_t(LineAlign::Left)},
        {"<pre>x</pre>", "pre { text-align: justify }", std::uint8_t(LineAlign::Left)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.html) + " " + c.css);
        const testing::StyledHtml doc(c.html, c.css);
        StoryBuildContext context;
        context.style = &doc.context;
        const Story story = build_story(*doc.document, context);
        ASSERT_FALSE(story.empty());
        const flowable::Paragraph* p = first_paragraph(*story[0]);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(int(p->text_align_last), int(c.last));
    }
}

}  // namespace
}  // namespace quirewell::story
