/*
 * Parses small @page style sheets with collect_page_rules and checks what page_box_style makes of
 * the box declarations they leave: colour, image layers, border and padding widths and border
 * colours. One test first merges the :first group over the base group, as a page would, and
 * another counts the declarations themselves. The last goes through build_page_variants instead,
 * to see the same widths move the content frame.
 */
#include "page_setup/page_box_paint.h"

#include <gtest/gtest.h>

#include "page_setup/page_variants.h"
#include "test_points.h"

namespace quirewell::page_setup {
namespace {

using test_points::pts;

// Group 0 holds the plain @page block. The reference points into the argument, so the rules must
// be a named object that outlives it.
const style::PageRuleStyle& base_of(const style::PageRules& rules) { return rules.groups[0]; }

TEST(PageBoxStyle, ReadsTheBackgroundShorthandAndBorders) {
    const style::PageRules rules = style::collect_page_rules(
        "@page { background: rgb(255, 0, 0) url(data:image/png;base64,AA) no-repeat 10px 20px / cover;"
        " border: 3pt solid rgb(0, 0, 255); border-left-width: 6pt; padding: 2pt }",
        std::nullopt, nullptr);
    assets::ImageRegistry images(nullptr);
    const PageBoxStyle box = page_box_style(base_of(rules).box_declarations, pts(12), images);
    ASSERT_TRUE(box.color.has_value());
    EXPECT_EQ(box.color->first, (core::Color{1.0f, 0.0f, 0.0f}));
    EXPECT_TRUE(box.has_layers());
    ASSERT_EQ(box.paint.background_layers.repeats.size(), 1u);
    EXPECT_EQ(box.paint.background_layers.repeats[0].x, 1);  // no-repeat
    // The left side is the last of the four entries: the later border-left-width replaces only
    // that 3pt with 6pt.
    EXPECT_EQ(box.borders, (std::array<core::Pt, 4>{pts(3), pts(3), pts(3), pts(6)}));
    EXPECT_EQ(box.paddings, (std::array<core::Pt, 4>{pts(2), pts(2), pts(2), pts(2)}));
    EXPECT_EQ(box.paint.border_color[0], (core::Color{0.0f, 0.0f, 1.0f}));
}

TEST(PageBoxStyle, LaterRulesOverrideAndAShorthandResetsTheColour) {
    struct Case {
        const char* css;
        bool colour;
        bool layers;
    };
    const Case cases[] = {
        {"@page { background: yellow } @page :first { background: url(data:image/png;base64,AA) }", false, true},
        {"@page { background: url(data:image/png;base64,AA) } @page :first { background: yellow }", true, false},
        {"@page { background-color: yellow } @page :first { background-image: linear-gradient(red, blue) }", true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.css);
        const style::PageRules rules = style::collect_page_rules(c.css, std::nullopt, nullptr);
        // Group 1 is :first, laid over the base. In the first case its background shorthand clears
        // the inherited yellow although it names no colour; in the third, the two longhands touch
        // different properties, so both survive.
        const style::PageRuleStyle first = paginate::resolve_page_style(rules.groups[0], rules.groups[1]);
        assets::ImageRegistry images(nullptr);
        const PageBoxStyle box = page_box_style(first.box_declarations, pts(12), images);
        EXPECT_EQ(box.color.has_value(), c.colour);
        EXPECT_EQ(box.has_layers(), c.layers);
    }
}

TEST(PageBoxStyle, RepeatedDeclarationsKeepOneEntryPerProperty) {
    std::string css = "@page {";
    for (int i = 0; i < 5000; ++i) css += " background: red; border-top: 1pt solid; background-size: 10px; x-bg: 1;";
    css += " }";
    const style::PageRules rules = style::collect_page_rules(css, std::nullopt, nullptr);
    // 20,000 declarations shrink to three entries. Four names are written, and the unknown x-bg
    // gets no entry, so repeated CSS cannot make the list grow.
    EXPECT_EQ(base_of(rules).box_declarations.size(), 3u);
}

TEST(PageBoxStyle, BordersAndPaddingNarrowTheContentFrame) {
    const std::vector<PageTemplate> templates =
        build_page_variants(pts(600), pts(800), PageMargins{pts(10), pts(20), pts(30), pts(40)}, {},
                            style::collect_page_rules("@page { border: 5pt solid; padding: 1pt 2pt }", std::nullopt,
                                                      nullptr));
    ASSERT_EQ(templates.size(), 1u);
    ASSERT_EQ(templates[0].frames.size(), 1u);
    const core::Rect& frame = templates[0].frames[0];
    // Margin, border and padding add up on each side: x is 47, y is 16, and the frame is 526 by
    // 748.
    EXPECT_EQ(frame.x, pts(40 + 5 + 2));
    EXPECT_EQ(frame.y, pts(10 + 5 + 1));
    EXPECT_EQ(frame.width, pts(600 - 40 - 20 - 10 - 4));
    EXPECT_EQ(frame.height, pts(800 - 10 - 30 - 10 - 2));
    // No background is declared here, so the border alone is enough to give the template a
    // painter.
    EXPECT_TRUE(templates[0].background_painter != nullptr);
}

}  // namespace
}  // namespace quirewell::page_setup
