// CSS references into inline SVG rewritten while the story is built: filter url() compiled like the SVG
// renderer's own filters, mask layers turned into standalone SVG images, clip paths into shapes; the keyword and
// even-odd tests they read attributes with.
#include <gtest/gtest.h>

#include <string>

#include "core/base64.h"
#include "core/svg_filter_graph.h"
#include "story/svg_references.h"
#include "story_fixture.h"
#include "svg/svg_compile.h"

namespace quirewell::story {
namespace {

using core::Pt;

// Both the standalone SVG and the HTML document embed this same text, so any difference in the
// results comes from the two compilers and not from the input. Quoted attributes and self-closing
// tags make it fit for XML as well as for HTML.
constexpr std::string_view kFilter =
    "<filter id=\"f\"><feGaussianBlur stdDeviation=\"4\"/><feColorMatrix type=\"saturate\" values=\"0.5\"/>"
    "<feColorMatrix type=\"hueRotate\" values=\"90\"/>"
    "<feDropShadow dx=\"3\" dy=\"4\" stdDeviation=\"2\" flood-color=\"red\" flood-opacity=\"0.5\"/></filter>";

// The resolved style of element #id of `doc`.
style::ComputedStyle resolved(const testing::StyledHtml& doc, const char* id) {
    style::ElementStyle own;
    (void)doc.ancestors(doc.element(id), own);
    // Resolving changes the style in place, so it is given a copy and the computed style is left
    // as it was.
    style::ComputedStyle copy = *own.style;
    (void)resolve_svg_references(copy, IdIndex(*doc.document));
    return copy;
}

// No expected numbers are written down for the functions: the program that the SVG renderer builds
// is the yardstick, and the CSS side must match it field by field. The same reference is used in
// two properties because they take it in different forms, as folded functions for the backdrop and
// as a graph of primitives for the box itself.
TEST(SvgFilterReference, CompilesToTheProgramOfTheSameFilterInAStandaloneSvg) {
    // The standalone drawing: 100 user units drawn in 75 pt, so a user unit is a CSS pixel as in HTML.
    const std::string standalone = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">" +
                                   std::string(kFilter) +
                                   "<rect width=\"10\" height=\"10\" filter=\"url(#f)\"/></svg>";
    const svg::SvgNodes nodes = svg::parse_svg_document(standalone, Pt::from_int(75), Pt::from_int(75), nullptr);
    std::optional<core::PaintFilterSpec> program;
    // The filter sits on the group compiled for the rect. If no such group came out, the optional
    // stays empty and the assertion below stops the test before it is dereferenced.
    for (const svg::SvgNode& node : nodes)
        if (const auto* group = std::get_if<svg::CompiledGroup>(&node.value)) program = group->filter;
    ASSERT_TRUE(program.has_value());

    // A backdrop filter takes the reference as the functions the SVG renderer folds it to.
    const testing::StyledHtml doc("<svg>" + std::string(kFilter) + "</svg><p id=p>x</p>",
                                  "#p { filter: url(#f); backdrop-filter: url(#f) }");
    const style::ComputedStyle style = resolved(doc, "p");
    ASSERT_TRUE(style.rare().backdrop_filter.has_value());
    const style::PaintFilterSpec& css = *style.rare().backdrop_filter;
    EXPECT_EQ(css.blur_radius, program->blur_radius);
    EXPECT_EQ(css.saturate, program->saturate);
    EXPECT_EQ(css.hue_rotate, program->hue_rotate);
    // Equal sizes are required first, because the loop uses one index for both lists.
    ASSERT_EQ(css.drop_shadows.size(), program->drop_shadows.size());
    for (std::size_t i = 0; i < css.drop_shadows.size(); ++i) {
        const style::FilterDropShadowSpec& a = css.drop_shadows[i];
        const core::FilterDropShadowSpec& b = program->drop_shadows[i];
        EXPECT_EQ(std::tie(a.offset_x, a.offset_y, a.blur_radius, a.color, a.opacity, a.color_is_current_color),
                  std::tie(b.offset_x, b.offset_y, b.blur_radius, b.color, b.opacity, b.color_is_current_color));
    }
    // Every reference is gone from the list; the program stands as the functions it folds to.
    for (const style::FilterOperation& op : css.operations)
        EXPECT_FALSE(std::holds_alternative<style::FilterOperation::Url>(op.value));
    // One function for each primitive: blur, saturate, hue rotation and drop shadow. The single
    // url() has thus grown into four operations.
    EXPECT_EQ(css.operations.size(), 4u);

    // The box's own filter runs every primitive in order, with the values the SVG renderer reads.
    ASSERT_TRUE(style.rare().paint_filter.has_value());
    // In contrast to the backdrop, the whole filter is one operation here, and its four primitives
    // are the nodes inside that operation's graph.
    ASSERT_EQ(style.rare().paint_filter->operations.size(), 1u);
    const auto* svg = std::get_if<style::FilterOperation::Svg>(&style.rare().paint_filter->operations[0].value);
    ASSERT_NE(svg, nullptr);
    const auto* graph = dynamic_cast<const core::SvgFilterGraph*>(svg->program.get());
    ASSERT_NE(graph, nullptr);
    using P = core::SvgFilterPrimitive;
    ASSERT_EQ(graph->nodes.size(), 4u);
    const auto& blur = std::get<P::GaussianBlur>(graph->nodes[0].primitive.value);
    // The filter gives a single stdDeviation, which has to reach both axes.
    EXPECT_EQ(blur.std_deviation_x, program->blur_radius);
    EXPECT_EQ(blur.std_deviation_y, program->blur_radius);
    // Saturate and hueRotate are two types of feColorMatrix, so both nodes hold a ColorMatrix and
    // their kind alone does not tell them apart.
    EXPECT_TRUE(std::holds_alternative<P::ColorMatrix>(graph->nodes[1].primitive.value));
    EXPECT_TRUE(std::holds_alternative<P::ColorMatrix>(graph->nodes[2].primitive.value));
    EXPECT_EQ(std::get<P::DropShadow>(graph->nodes[3].primitive.value).shadow, program->drop_shadows.at(0));
}

// Turns a mask layer into a text that a test can compare: the SVG source if the layer was
// rewritten, or a marked message if not. The layer must be an image, since std::get throws for a
// gradient, and at() throws for an index past the last layer.
std::string decoded_mask(const style::ComputedStyle& style, std::size_t layer) {
    const auto& image = std::get<style::CssGradient::Image>(style.rare().mask_paints.at(layer).value);
    // A layer without a loaded image was not rewritten, so its reference is reported as it stands,
    // for example "unchanged: #missing".
    if (!image.image) return "unchanged: " + image.source.str();
    // A rewritten layer must name its image by the image's own id; a right media type with a
    // different source is reported as an error too.
    if (image.image->media_type != "image/svg+xml" || image.source.str() != image.image->id) return "not an svg image";
    return std::string(image.image->text());
}

// The id m is used by two masks and a div, and the first mask is the one taken. The id with a dot,
// a colon and a space shows that the text after the number sign is compared as it is and not read
// as a selector.
TEST(SvgMaskReference, LayersBecomeStandaloneSvgImagesByExactId) {
    const testing::StyledHtml doc(
        "<svg><mask id=m><rect width=\"5\" height=\"6\"></rect></mask>"
        "<mask id=a mask-type=ALPHA x=\"1\" y=\"2\" width=\"50%\" height='3\"&lt;'><circle r=\"2\"></circle></mask>"
        "<mask id=\"odd.id:x y\"><rect></rect></mask><mask id=m>second</mask></svg>"
        "<div id=m>not a mask</div><p id=one>x</p><p id=two>x</p><p id=three>x</p><p id=four>x</p>",
        "#one { mask-image: url(#m) } "
        "#two { mask-image: url(#a), url(#a); mask-mode: alpha, luminance } "
        "#three { mask-image: url('#odd.id:x y') } "
        "#four { mask-image: url(#), linear-gradient(red, blue), url(#missing) }");
    using M = style::MaskMode;
    const style::ComputedStyle one = resolved(doc, "one");
    // A mask without a size gets a canvas of 100 by 100. The rect's attributes come out with
    // height before width although they were written the other way round, so the expected text
    // must follow the order of the output.
    EXPECT_EQ(decoded_mask(one, 0),
              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\" viewBox=\"0 0 100 100\">"
              "<rect height=\"6\" width=\"5\"></rect></svg>");
    // No mode was set in the CSS, so the resolved layer takes luminance. Layers that stay
    // unresolved keep MatchSource, as #four shows.
    EXPECT_EQ(one.rare().mask_modes, std::vector<M>{M::Luminance});
    const style::ComputedStyle two = resolved(doc, "two");
    // Percentages are copied as written; the attribute texts are escaped for their double quotes.
    EXPECT_EQ(decoded_mask(two, 0),
              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"50%\" height=\"3&quot;&lt;\" "
              "viewBox=\"1 2 50% 3&quot;&lt;\"><circle r=\"2\"></circle></svg>");
    EXPECT_EQ(two.rare().mask_modes, (std::vector<M>{M::Alpha, M::Luminance}));  // modes set in CSS stay
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_NE(decoded_mask(resolved(doc, "three"), 0).rfind("<svg", 0), std::string::npos);
    const style::ComputedStyle four = resolved(doc, "four");
    // Layer 1 is the gradient and is skipped, as decoded_mask accepts image layers only.
    EXPECT_EQ(decoded_mask(four, 0), "unchanged: #");
    EXPECT_EQ(decoded_mask(four, 2), "unchanged: #missing");
    EXPECT_EQ(four.rare().mask_modes, (std::vector<M>{M::MatchSource, M::MatchSource, M::MatchSource}));
}

// Covers a clip path in user units, one in bounding-box units, one with a path, and a target that
// is no clipPath. The last keeps its url and becomes no shape.
TEST(SvgClipReference, ClipPathsBecomeShapesAndOtherTargetsLeaveTheStyle) {
    const testing::StyledHtml doc(
        "<svg><clipPath id=\"c:1\"><circle cx=\"10\" cy=\"10\" r=\"5\"></circle></clipPath>"
        "<clipPath id=b clipPathUnits=\" OBJECTBOUNDINGBOX \"><circle cx=\"0.5\" cy=\"0.5\" r=\"0.5\"></circle>"
        "</clipPath><clipPath id=p clip-rule=evenodd><path d=\"M0 0 L10 0 L10 10 Z\"></path></clipPath></svg>"
        "<div id=d>x</div><p id=circle>x</p><p id=box>x</p><p id=path>x</p><p id=div>x</p>",
        "#circle { clip-path: url('#c:1') } #box { clip-path: url(#b) } #path { clip-path: url(#p) } "
        "#div { clip-path: url(#d) }");
    const style::ComputedStyle circle = resolved(doc, "circle");
    ASSERT_TRUE(circle.rare().clip_path.has_value());
    EXPECT_TRUE(std::holds_alternative<style::BasicShapeKind::Circle>(circle.rare().clip_path->kind.value));
    EXPECT_FALSE(circle.rare().clip_path_inset.has_value());
    // Box units scale each axis by itself: in a box of 200 by 100, r=0.5 gives 100 across and 50
    // down.
    const style::ComputedStyle box = resolved(doc, "box");
    // A circle in bounding-box units is an ellipse of the box.
    EXPECT_TRUE(std::holds_alternative<style::BasicShapeKind::Ellipse>(box.rare().clip_path->kind.value));
    const style::ComputedStyle path = resolved(doc, "path");
    // The pointer leads into path, so the style needs a name here. The check for #div can use a
    // temporary, because nothing outlives its statement.
    const auto* shape = std::get_if<style::BasicShapeKind::Path>(&path.rare().clip_path->kind.value);
    ASSERT_NE(shape, nullptr);
    // The even-odd rule is declared on the clipPath and not on the path inside it, and still has
    // to reach the shape.
    EXPECT_TRUE(shape->evenodd);
    EXPECT_TRUE(std::holds_alternative<style::BasicShapeKind::Url>(resolved(doc, "div").rare().clip_path->kind.value));
}

TEST(SvgKeywords, TrimmedAndCaseInsensitive) {
    struct Case {
        std::string_view text;
        bool srgb;
        bool bbox;
    };
    // Outer blanks, including tab and line feed, are trimmed and case is ignored, but the rest
    // must match in full: srgb-linear and a blank inside the word both fail. The last row holds a
    // character outside ASCII, which must simply not match.
    const Case cases[] = {
        {"srgb", true, false},         {" SRGB ", true, false},          {"srgb-linear", false, false},
        {"sr gb", false, false},       {"objectBoundingBox", false, true}, {"\tOBJECTBOUNDINGBOX\n", false, true},
        {"userSpaceOnUse", false, false}, {"", false, false},           {"o\xc3\x9f", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(is_srgb_keyword(c.text), c.srgb);
        EXPECT_EQ(is_object_bounding_box_keyword(c.text), c.bbox);
    }
}

TEST(SvgEvenOdd, TheNodeOrADirectChildDeclaresIt) {
    struct Case {
        std::string_view html;
        bool evenodd;
    };
    // The rule may come from the attribute or from a style declaration, on the node itself or on a
    // direct child. A path one level deeper inside a g does not count, and neither does the word
    // evenodd as text content.
    const Case cases[] = {
        {"<clipPath id=t clip-rule=evenodd></clipPath>", true},
        {"<clipPath id=t style='fill: red; clip-rule : EvenOdd'></clipPath>", true},
        {"<clipPath id=t><path clip-rule=' evenodd '></path></clipPath>", true},
        {"<clipPath id=t><g><path clip-rule=evenodd></path></g></clipPath>", false},
        {"<clipPath id=t clip-rule=nonzero><path></path></clipPath>", false},
        {"<clipPath id=t style='clip-rule: nonzero'>evenodd</clipPath>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        // The svg element around the case makes the HTML parser treat clipPath as an SVG element.
        const testing::StyledHtml doc("<svg>" + std::string(c.html) + "</svg>", "");
        EXPECT_EQ(node_or_child_declares_evenodd(doc.element("t")), c.evenodd);
    }
}

}  // namespace
}  // namespace quirewell::story
