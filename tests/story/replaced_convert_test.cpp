// Replaced elements in the story: the img size rules, plain or boxed images, alternative texts, the inline svg
// size table and style-attribute precedence, SVG serialisation, natural sizes and clipPath shapes, and
// list-marker pictures.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "assets/asset.h"
#include "core/base64.h"
#include "core/canvas.h"
#include "core/draw_command.h"
#include "flowable/container_flowable.h"
#include "flowable/image_flowable.h"
#include "flowable/svg_flowable.h"
#include "image/png_writer.h"
#include "story/replaced_convert.h"
#include "story/svg_convert.h"
#include "story_fixture.h"

namespace quirewell::story {
namespace {

using core::CssLength;
using core::Pt;
using style::ComputedStyle;

Pt pt(double v) { return core::pt_from_f64(v); }
// Expected sizes are written as whole thousandths of a point, which compare exactly: 18.75 pt is
// 18750.
std::int64_t milli(Pt v) { return v.thousandths(); }

// An opaque white picture, four bytes of 255 a pixel. The width is widened before the product, so
// the byte count is not worked out in 32 bits.
std::vector<std::uint8_t> png(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> pixels(std::size_t(w) * h * 4, 255);
    return image::encode_png_rgba(pixels, w, h).value();
}

// The picture travels inside the src attribute, so a test needs no asset bundle to have it
// resolved.
std::string png_uri(std::uint32_t w, std::uint32_t h) {
    return "data:image/png;base64," + core::base64_encode(std::span<const std::uint8_t>(png(w, h)));
}

TEST(ScaleLengthByRatio, SinglePrecisionAndNonPositiveArguments) {
    const struct {
        double v, u, a;
        std::int64_t expected;
    } cases[] = {{75, 37.5, 150, 18750}, {100, 1, 3, 33333}, {0, 1, 1, 0}, {1, -1, 1, 0}, {1, 1, 0, 0},
                 {30000, 30000, 0.001, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v);
        const Pt result = scale_length_by_ratio(pt(c.v), pt(c.u), pt(c.a));
        // The row with 30000 holds 0 only to fill the field. Its exact result is not fixed here,
        // just that it stays above zero, so it is picked out by its v before the comparison.
        if (c.expected == 0 && c.v == 30000) {
            EXPECT_GT(milli(result), 0) << "a huge product saturates rather than failing";
        } else {
            EXPECT_EQ(milli(result), c.expected);
        }
    }
}

// Each case starts from a fresh style, lets set change it and settles the size from style,
// attributes and natural size. CSS pixels become points at 0.75, so the attribute "100" means 75
// pt. A side that is not given follows from the ratio: 75 pt wide at 2:1 is 37.5 pt high.
TEST(SettleImageSize, EverySizeCase) {
    struct Case {
        const char* label;
        // A plain function pointer, so the lambdas in the table must capture nothing.
        void (*set)(ComputedStyle&);
        std::optional<std::string_view> width_attr, height_attr;
        std::optional<core::Size> natural;
        std::int64_t width, height;
        // Whether used_width and used_height come back as absolute lengths, which is separate from
        // the settled numbers: at natural size the height is reported as 75 pt while used_height
        // is not absolute.
        bool width_absolute, height_absolute;
    };
    // The size in points of a picture of 200 by 100 pixels.
    const core::Size png200x100{pt(150), pt(75)};
    const auto none = [](ComputedStyle&) {};
    // A percentage width is not taken of the natural width: 50% settles as 112.5 pt, which is half
    // of 225 pt, not of 150 pt, and the height follows the ratio to 56.25 pt. With neither
    // attributes nor natural size the result is 4 em by 3 em, or 48 by 36 pt.
    const Case cases[] = {
        {"natural size", none, {}, {}, png200x100, 150000, 75000, true, false},
        {"both attributes", none, "100", "50", png200x100, 75000, 37500, true, true},
        {"width attribute, natural ratio", none, "100", {}, png200x100, 75000, 37500, true, false},
        {"style ratio wins", [](ComputedStyle& s) { s.aspect_ratio = {1, 1.0f}; }, "100px", {}, png200x100, 75000,
         75000, true, false},
        {"nothing known: 4em x 3em", none, {}, {}, std::nullopt, 48000, 36000, true, false},
        {"percentage width", [](ComputedStyle& s) { s.width = CssLength::percent(0.5f); }, {}, {}, png200x100,
         112500, 56250, false, false},
        {"max-width 100px: constraint table", [](ComputedStyle& s) { s.max_width = CssLength::absolute(pt(75)); },
         {}, {}, png200x100, 75000, 37500, true, true},
        {"max-width 50%: left to the box", [](ComputedStyle& s) { s.max_width = CssLength::percent(0.5f); }, {}, {},
         png200x100, 150000, 75000, true, false},
        {"min-width 300px", [](ComputedStyle& s) { s.min_width = CssLength::absolute(pt(225)); }, {}, {},
         png200x100, 225000, 112500, true, true},
        {"both maxima, max-height wins", [](ComputedStyle& s) {
             // Limited to 120 pt wide, the 2:1 picture would still be 60 pt high. The height limit
             // of 30 pt asks for a width of 60 pt, which meets both limits, so it decides.
             s.max_width = CssLength::absolute(pt(120));
             s.max_height = CssLength::absolute(pt(30));
         }, {}, {}, png200x100, 60000, 30000, true, true},
        {"zero width counts as absent", [](ComputedStyle& s) { s.width = CssLength::absolute(Pt{}); }, {}, "40",
         png200x100, 60000, 30000, true, true},
        {"0.4 pt becomes 1 pt", [](ComputedStyle& s) { s.width = CssLength::absolute(pt(0.4)); }, {}, "40",
         png200x100, 1000, 30000, true, true},
        {"unreadable attribute", none, "wide", {}, std::nullopt, 48000, 36000, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ComputedStyle style;
        // The two font sizes differ on purpose of the fallback size: 4 em by 3 em is 48 by 36 pt
        // from 12 pt, but would be 64 by 48 pt from the root's 16 pt.
        style.font_size = pt(12);
        style.root_font_size = pt(16);
        c.set(style);
        const ImageSize size = settle_image_size(style, c.width_attr, c.height_attr, c.natural);
        EXPECT_EQ(milli(size.width), c.width);
        EXPECT_EQ(milli(size.height), c.height);
        EXPECT_EQ(size.used_width.is<CssLength::Absolute>(), c.width_absolute);
        EXPECT_EQ(size.used_height.is<CssLength::Absolute>(), c.height_absolute);
    }
}

// The one item an element converts to, through the walk's own styling.
struct Converted {
    testing::StyledHtml html;
    std::vector<StoryItem> items;
    // Styles the whole page, then converts the one element with the given id. The default context
    // names no bundle, so a file name such as missing.png stays unresolved while data: URIs still
    // work.
    Converted(const std::string& body, std::string_view css, std::string_view id, ReplacedContext context = {})
        : html("<html><body>" + body + "</body></html>", css) {
        style::ElementStyle own;
        // Called for the computed style it leaves in own, which the conversion below reads; the
        // returned ancestors are not needed.
        html.ancestors(html.element(id), own);
        const html_dom::DomNode& e = html.element(id);
        items = e.local_name() == "svg" ? convert_svg_element(e, *own.style, context)
                                        : convert_image_element(e, *own.style, context);
    }
    const flowable::Flowable& only() const {
        // An EXPECT, because the ASSERT macros return without a value and so do not compile in a
        // function that returns a reference.
        EXPECT_EQ(items.size(), 1u);
        return *items.front().flowable;
    }
    // The replaced flowable, inside the box when there is one.
    const flowable::Flowable& flowable() const {
        const flowable::Flowable* f = &only();
        // A box holds the replaced flowable as its first child. The cast gives null for an unboxed
        // one, which is then returned as it is.
        if (const auto* box = dynamic_cast<const flowable::ContainerFlowable*>(f)) f = box->children.front().get();
        return *f;
    }
    // Casting to a reference throws std::bad_cast when the flowable is no ReplacedBox, so a wrong
    // kind fails the test at this point.
    const flowable::ReplacedBox& media() const { return dynamic_cast<const flowable::ReplacedBox&>(flowable()); }
};

// An image stays plain when both sizes are given and nothing has to be drawn or spaced around it;
// opacity, a margin, a border, a transform or an automatic height puts it in a container. A filter
// leaves a raster plain, as the ImageFlowable carries it, but boxes an SVG.
TEST(ConvertImageElement, PlainOrBoxed) {
    const std::string src = png_uri(200, 100);
    const std::string svg = "data:image/svg+xml;base64," +
                            core::base64_encode(std::string_view("<svg xmlns='http://www.w3.org/2000/svg' "
                                                                   "width='20' height='10'/>"));
    struct Case {
        const char* label;
        std::string attributes;
        std::string source;
        bool plain;
    };
    const Case cases[] = {
        {"sized, nothing else", "width='100' height='50'", src, true},
        {"natural size (auto height)", "", src, false},
        {"opacity", "width='100' height='50' style='opacity:0.5'", src, false},
        {"margin", "width='100' height='50' style='margin:1px'", src, false},
        {"border", "width='100' height='50' style='border:1px solid'", src, false},
        {"transform", "width='100' height='50' style='transform:rotate(1deg)'", src, false},
        {"raster with a filter", "width='100' height='50' style='filter:blur(1px)'", src, true},
        {"svg with a filter", "width='100' height='50' style='filter:blur(1px)'", svg, false},
        {"svg sized", "width='100' height='50'", svg, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Converted converted("<img id='i' src='" + c.source + "' " + c.attributes + ">", "", "i");
        const bool boxed = dynamic_cast<const flowable::ContainerFlowable*>(&converted.only()) != nullptr;
        EXPECT_EQ(!boxed, c.plain);
        // The flag on the media must agree with the boxing: a boxed image takes its size from its
        // container, and a plain one does not.
        EXPECT_EQ(converted.media().follows_container, boxed);
    }
    Converted image("<img id='i' src='" + src + "' width='100' height='50' style='filter:blur(1px)'>", "", "i");
    const auto& raster = dynamic_cast<const flowable::ImageFlowable&>(image.only());
    EXPECT_TRUE(raster.filter.has_value());
    // The data: URI is decoded once into the story's registry: the box carries the image, named by its id.
    ASSERT_TRUE(raster.image);
    EXPECT_EQ(raster.resource_id.str(), raster.image->id);
    EXPECT_EQ(raster.image->media_type, "image/png");
    EXPECT_EQ((std::pair{raster.image->pixel_width, raster.image->pixel_height}), (std::pair{200u, 100u}));
    // The natural size stays that of the file, 200 by 100 pixels at 0.75, although the attributes
    // ask for 75 by 37.5 pt.
    EXPECT_EQ(raster.intrinsic_size, (core::Size{pt(150), pt(75)}));
    EXPECT_EQ(raster.role->view(), "Figure");
    Converted picture("<img id='i' src='" + svg + "' width='100' height='50'>", "", "i");
    const auto& drawing = dynamic_cast<const flowable::SvgFlowable&>(picture.only());
    EXPECT_EQ(drawing.intrinsic_size, (core::Size{pt(15), pt(7.5)}));
    // The drawing is loaded at the used width: the attribute's 100 px are 75 pt, while its
    // intrinsic width stays 15 pt.
    EXPECT_EQ(drawing.loaded->width, pt(75));
}

// The text is looked for in alt, then aria-label, then title. An empty alt gives no text and also
// ends the search, so the title is not used, and white space inside a non-empty alt is kept. An
// image that cannot be resolved still converts, keeping its reference as the resource id and
// taking the 4 em by 3 em size.
TEST(ConvertImageElement, UnresolvableSourcesAndAlternativeText) {
    struct Case {
        const char* attributes;
        std::optional<std::string> alt;
    };
    const Case cases[] = {
        {"alt='a cat' title='t'", "a cat"},
        {"alt='' title='t'", std::nullopt},
        {"alt='  x ' title='t'", "  x "},
        {"aria-label='label' title='t'", "label"},
        {"title='t'", "t"},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        Converted converted(std::string("<img id='i' src='missing.png' ") + c.attributes + ">", "", "i");
        EXPECT_EQ(converted.media().alt, c.alt);
        EXPECT_EQ(converted.media().width, pt(48)) << "4 em wide";
        EXPECT_EQ(converted.media().height, pt(36)) << "3 em high";
        EXPECT_EQ(dynamic_cast<const flowable::ImageFlowable&>(converted.flowable()).resource_id.str(), "missing.png");
    }
    Converted no_src("<img id='i'>", "", "i");
    // Without a src there is no reference to keep, so the id is the fixed word "image".
    EXPECT_EQ(dynamic_cast<const flowable::ImageFlowable&>(no_src.flowable()).resource_id.str(), "image");
}

TEST(ConvertImageElement, RasterFallbackFlagFollowsTheSwitch) {
    const std::string filtered = "data:image/svg+xml;base64," +
                                 core::base64_encode(std::string_view(
                                     "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='10'><filter "
                                     "id='f'><feGaussianBlur stdDeviation='1'/></filter></svg>"));
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        ReplacedContext context;
        context.raster_fallback = on;
        // The cast below must succeed for both settings: an inline drawing with a filter stays an
        // SvgFlowable and only its flag changes, unlike a list marker, which becomes a picture
        // when the switch is on.
        Converted converted("<img id='i' src='" + filtered + "' width='20' height='10'>", "", "i", context);
        EXPECT_EQ(dynamic_cast<const flowable::SvgFlowable&>(converted.flowable()).raster_fallback, on);
    }
}

// A side is taken from the style attribute, then the width or height attribute, then the sheet. A
// side still open follows the viewBox ratio if there is one, else it falls back to 300 by 150 px,
// which is 225 by 112.5 pt.
TEST(ConvertSvgElement, SizeTable) {
    struct Case {
        const char* label;
        std::string svg;
        std::string css;
        std::int64_t width, height;
    };
    // A viewBox alone gives its own size, 400 by 200 px or 300 by 150 pt, and one with a zero
    // width gives no ratio. In the style attribute a later percentage drops the earlier length, so
    // width='20' decides and gives 15 pt; a unitless or negative value leaves the earlier 30px
    // standing. A percentage from the sheet is taken of 225 pt, so 50% is 112.5 pt.
    const Case cases[] = {
        {"nothing", "<svg id='s'></svg>", "", 225000, 112500},
        {"viewBox alone", "<svg id='s' viewBox='0 0 400 200'></svg>", "", 300000, 150000},
        {"viewBox and width", "<svg id='s' viewBox='0 0 400 200' width='200'></svg>", "", 150000, 75000},
        {"viewBox and height", "<svg id='s' viewBox='0 0 400 200' height='100'></svg>", "", 150000, 75000},
        {"width without ratio", "<svg id='s' width='200'></svg>", "", 150000, 112500},
        {"height without ratio", "<svg id='s' height='100' viewBox='0 0 0 10'></svg>", "", 225000, 75000},
        {"style attribute over attribute over sheet", "<svg id='s' style='width:2in' width='10' height='10'></svg>",
         "svg { width: 50px }", 144000, 7500},
        {"attribute over sheet", "<svg id='s' width='10' height='10'></svg>", "svg { width: 50px }", 7500, 7500},
        {"important applied last", "<svg id='s' style='width:100px !important; width:50px' height='10'></svg>", "",
         75000, 7500},
        {"a later percentage clears", "<svg id='s' style='width:100px; width:50%' width='20' height='10'></svg>", "",
         15000, 7500},
        {"unitless and negative change nothing", "<svg id='s' style='width:30px; width:12; width:-5px' "
         "height='10'></svg>", "", 22500, 7500},
        {"zero ends as 1 pt", "<svg id='s' style='width:0' height='10'></svg>", "", 1000, 7500},
        {"computed percentage", "<svg id='s' height='10'></svg>", "svg { width: 50% }", 112500, 7500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Converted converted("<div>" + c.svg + "</div>", c.css, "s");
        EXPECT_EQ(milli(converted.media().width), c.width);
        EXPECT_EQ(milli(converted.media().height), c.height);
    }
}

// Covers the fields that the size table does not look at, on an svg with both sizes set, so that
// the hidden one can be seen to keep its 15 pt of width.
TEST(ConvertSvgElement, FlowableFields) {
    Converted hidden("<svg id='s' width='20' height='10' aria-label='   ' title='t' style='visibility:hidden'>"
                     "</svg>", "", "s");
    const auto& drawing = dynamic_cast<const flowable::SvgFlowable&>(hidden.flowable());
    EXPECT_FALSE(drawing.visible);
    EXPECT_EQ(drawing.width, pt(15)) << "hidden still takes its room";
    EXPECT_EQ(drawing.alt, std::nullopt) << "a blank aria-label gives no text and stops the search";
    EXPECT_EQ(drawing.object_fit, flowable::ObjectFit::Fill);
    EXPECT_FALSE(drawing.raster_fallback);
    EXPECT_TRUE(drawing.follows_container);
    // The markup above has no xmlns, so finding one here shows that the stored source is the
    // serialised element and not the text of the page.
    EXPECT_NE(drawing.svg_source->find("xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
    Converted titled("<svg id='s' width='20' height='10' title='named'></svg>", "", "s");
    EXPECT_EQ(titled.media().alt, std::optional<std::string>("named"));
}

// The namespace goes after the existing attributes and is not written twice when the element
// already has it; a nested svg gets its own. Both kinds of quotes are escaped in attribute values
// but left as they are in text, and an empty element still gets an end tag.
TEST(SerializeInlineSvg, NamespacesEscapesAndEndTags) {
    struct Case {
        const char* label;
        std::string html;
        std::string expected;
    };
    const Case cases[] = {
        {"namespace added", "<svg id='s'><rect width='1'></rect></svg>",
         "<svg id=\"s\" xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"1\"></rect></svg>"},
        {"namespace kept", "<svg id='s' xmlns='http://www.w3.org/2000/svg'></svg>",
         "<svg id=\"s\" xmlns=\"http://www.w3.org/2000/svg\"></svg>"},
        {"escapes", "<svg id='s'><text data-x='&quot;&apos;&amp;&lt;'>\"'&amp;&lt;&gt;</text></svg>",
         "<svg id=\"s\" xmlns=\"http://www.w3.org/2000/svg\"><text data-x=\"&quot;&apos;&amp;&lt;\">\"'&amp;&lt;"
         "&gt;</text></svg>"},
        {"nested svg", "<svg id='s'><svg width='2'></svg></svg>",
         "<svg id=\"s\" xmlns=\"http://www.w3.org/2000/svg\"><svg width=\"2\" xmlns=\"http://www.w3.org/2000/svg\">"
         "</svg></svg>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        testing::StyledHtml html("<html><body>" + c.html + "</body></html>", "");
        std::string out;
        serialize_inline_svg(html.element("s"), out);
        EXPECT_EQ(out, c.expected);
    }
    // Deep nesting is walked without recursion.
    std::string deep = "<svg id='s'>";
    // The g elements are never closed in the markup, so each one is parsed as a child of the one
    // before it.
    for (int i = 0; i < 20000; ++i) deep += "<g>";
    testing::StyledHtml html("<html><body>" + deep + "</body></html>", "");
    std::string out;
    serialize_inline_svg(html.element("s"), out);
    // Each level writes "<g>" and "</g>", 7 bytes, so more than 140000 bytes shows that the end
    // tags of all levels were written too.
    EXPECT_GT(out.size(), 20000u * 7);
}

// Works on the source text of a drawing. Unlike the inline size table it has no default: a height
// of 30 without a viewBox gives no size, while with a 60 by 30 viewBox it gives 45 by 22.5 pt. A
// prefixed svg element and a lower-case viewbox are accepted; a cut-off tag or another root gives
// none.
TEST(SvgElementIntrinsicSize, AttributesAndViewBox) {
    const struct {
        const char* source;
        std::optional<std::pair<std::int64_t, std::int64_t>> size;
    } cases[] = {
        {"<svg width='200' viewBox='0 0 400 200'/>", std::pair{150000, 75000}},
        {"<svg height='30'/>", std::nullopt},
        {"<svg height='30' viewBox='0,0,60,30'/>", std::pair{45000, 22500}},
        {"<svg width='10px' height='20'/>", std::pair{7500, 15000}},
        {"<x:svg xmlns:x='http://www.w3.org/2000/svg' viewBox='0 0 40 20'/>", std::pair{30000, 15000}},
        {"<svg viewbox='0 0 40 20'/>", std::pair{30000, 15000}},
        {"<svg/>", std::nullopt},
        {"<svg", std::nullopt},
        {"<html/>", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const auto size = svg_element_intrinsic_size(c.source);
        // Must end the test on a mismatch, since the comparison below reads c.size whenever size
        // is set.
        ASSERT_EQ(size.has_value(), c.size.has_value());
        if (size) {
            EXPECT_EQ((std::pair{milli(size->first), milli(size->second)}), *c.size);
        }
    }
}

// In user units a number is a pixel, so cx='10' is 7.5 pt, and a percentage gives no shape. Under
// bounding-box units numbers are fractions, so 0.5 becomes 50%, and a circle turns into an ellipse
// because a percentage of the box may differ between its two axes. A negative radius counts as 0,
// and transforms and rounded corners are left out.
TEST(SvgClipShapes, ShapesAndPaths) {
    using K = style::BasicShapeKind;
    const auto abs = [](double v) { return CssLength::absolute(pt(v)); };
    const auto radius = [](CssLength l) { return style::ShapeRadius{std::move(l)}; };
    struct Case {
        const char* label;
        std::string children;
        bool bounding_box;
        std::optional<K::Value> expected;
    };
    const Case cases[] = {
        {"circle, negative radius", "<circle r='-5' cx='10' cy='20'></circle>", false,
         K::Circle{radius(abs(0)), abs(7.5), abs(15)}},
        {"circle with a transform", "<circle r='4' transform='scale(9)'></circle>", false,
         K::Circle{radius(abs(3)), abs(0), abs(0)}},
        {"bounding-box circle", "<circle cx='50%' cy='0.5' r='0.25'></circle>", true,
         K::Ellipse{radius(CssLength::percent(0.25f)), radius(CssLength::percent(0.25f)), CssLength::percent(0.5f),
                    CssLength::percent(0.5f)}},
        {"percentage in user units", "<circle cx='50%' r='1'></circle>", false, std::nullopt},
        {"ellipse", "<ellipse rx='8' ry='4px' cx='4' cy='8'></ellipse>", false,
         K::Ellipse{radius(abs(6)), radius(abs(3)), abs(3), abs(6)}},
        {"rect ignores its radii", "<rect x='4' y='8' width='40' height='20' rx='3'></rect>", false,
         K::Xywh{abs(3), abs(6), abs(30), abs(15), std::nullopt}},
        {"two rects", "<rect width='1' height='1'></rect><rect width='1' height='1'></rect>", false, std::nullopt},
        {"a path under bounding-box units", "<path d='M0 0 L1 1'></path>", true, std::nullopt},
        {"a path without d", "<path d='M0 0 L4 0'></path><path></path>", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        testing::StyledHtml html("<html><body><svg><clipPath id='c'>" + c.children + "</clipPath></svg></body></html>",
                                 "");
        std::vector<html_dom::DomHandle> children;
        for (const auto& child : html.element("c").children()) children.push_back(child);
        const auto shape =
            svg_clip_path_from_element(svg_shape_from_element(children, c.bounding_box), children, c.bounding_box,
                                       false);
        ASSERT_EQ(shape.has_value(), c.expected.has_value());
        if (shape) {
            EXPECT_EQ(shape->kind.value, *c.expected);
        }
    }
    testing::StyledHtml html("<html><body><svg><clipPath id='c'><path d='M0 0 L4 0'></path><path d='M8 8 Z'>"
                             "</path></clipPath></svg></body></html>", "");
    std::vector<html_dom::DomHandle> children;
    for (const auto& child : html.element("c").children()) children.push_back(child);
    // No basic shape is passed in, so the result has to come from the path children; the last
    // argument asks for the even-odd rule, which is checked at the end.
    const auto path = svg_clip_path_from_element(std::nullopt, children, false, true);
    ASSERT_TRUE(path.has_value());
    const auto& p = std::get<K::Path>(path->kind.value);
    EXPECT_EQ(p.data, "M0 0 L4 0 M8 8 Z");
    EXPECT_EQ(p.segments.size(), 4u);
    // The joined data keeps the numbers of the markup, while the segments are in points: "L4 0"
    // becomes a line to 3 pt, 0. The four segments are move, line, move and close.
    EXPECT_EQ(p.segments[1].value, style::ShapePathSegment::Value(style::ShapePathSegment::LineTo{pt(3), Pt{}}));
    EXPECT_TRUE(p.evenodd && p.fill_rule_explicit);
}

// A missing attribute and an unreadable one differ: the first gives 0 or the passed default, the
// second gives nothing. Lengths take a bare number or px, so "8" is 6 pt and "8pt" is refused;
// fractions take a number or a percentage.
TEST(SvgNumericAttributes, UserLengthsAndFractions) {
    EXPECT_EQ(parse_svg_user_length(std::nullopt), Pt{});
    EXPECT_EQ(parse_svg_user_length(" 8px "), pt(6));
    EXPECT_EQ(parse_svg_user_length("8"), pt(6));
    EXPECT_EQ(parse_svg_user_length("8pt"), std::nullopt);
    EXPECT_EQ(parse_svg_user_length("50%"), std::nullopt);
    EXPECT_EQ(parse_svg_bbox_fraction(std::nullopt, 0.0f), 0.0f);
    EXPECT_EQ(parse_svg_bbox_fraction(" 25 % ", 0.0f), 0.25f);
    EXPECT_EQ(parse_svg_bbox_fraction("0.75", 0.0f), 0.75f);
    EXPECT_EQ(parse_svg_bbox_fraction("half", 0.0f), std::nullopt);
}

// An unknown reference still gives an image marker, a square of the font size but at least 1 pt,
// so 0.5 pt becomes 1 pt. A missing or blank reference gives no marker, and spaces around a name
// are ignored.
TEST(ListMarkerImage, Kinds) {
    auto bundle = std::make_shared<assets::AssetBundle>();
    bundle->add(assets::Asset{"dot.png", png(16, 16), std::nullopt, true, assets::AssetKind::Image});
    // The drawing has a viewBox but no width or height, so it has to take the font size: 10 pt
    // here, where 10 px would be 7.5 pt. Its filter is what makes the fallback matter.
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'><filter id='f'/>"
                            "<rect width='10' height='10' filter='url(#f)'/></svg>";
    bundle->add(assets::Asset{"dot.svg", std::vector<std::uint8_t>(svg.begin(), svg.end()), std::nullopt, true,
                              assets::AssetKind::Svg});
    struct Case {
        const char* label;
        std::optional<std::string> reference;
        double font_size;
        std::string kind;  // "" for none
        std::int64_t size;
        // Whether the marker reports an intrinsic size, as only the PNG does here.
        bool natural;
    };
    const Case cases[] = {
        {"none", std::nullopt, 12, "", 0, false},
        {"white space", "  ", 12, "", 0, false},
        {"16 px PNG", " dot.png ", 12, "quirewell::flowable::ImageFlowable", 12000, true},
        {"unknown", "nowhere.png", 12, "quirewell::flowable::ImageFlowable", 12000, false},
        {"unknown, tiny font", "nowhere.png", 0.5, "quirewell::flowable::ImageFlowable", 1000, false},
        {"svg document", "dot.svg", 10, "quirewell::flowable::SvgFlowable", 10000, false},
    };
    // Runs the table with the switch off and on; only the svg row may change its kind, and its
    // size stays the same.
    for (const bool fallback : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (fallback ? ", fallback on" : ""));
            ComputedStyle style;
            style.font_size = pt(c.font_size);
            style.rare_inherited().list_style_image = c.reference;
            ReplacedContext context;
            context.bundle = bundle.get();
            context.raster_fallback = fallback;
            const flowable::FlowablePtr marker = convert_list_marker_image(style, context);
            if (c.kind.empty()) {
                EXPECT_EQ(marker, nullptr);
                continue;
            }
            ASSERT_NE(marker, nullptr);
            // With the fallback on, a drawing that only a raster shows (here: it holds a filter) is its picture.
            const bool pictured = fallback && c.kind == "quirewell::flowable::SvgFlowable";
            EXPECT_EQ(marker->type_name(), pictured ? "quirewell::flowable::ImageFlowable" : c.kind);
            const auto& box = dynamic_cast<const flowable::ReplacedBox&>(*marker);
            EXPECT_EQ(milli(box.width), c.size);
            EXPECT_EQ(milli(box.height), c.size);
            EXPECT_EQ(box.intrinsic_size.has_value(), c.natural);
            // Markers are tagged as list labels, whereas a converted img has the role "Figure".
            EXPECT_EQ(box.role->view(), "Lbl");
            if (const auto* drawing = dynamic_cast<const flowable::SvgFlowable*>(marker.get())) {
                EXPECT_EQ(drawing->load_cache, nullptr) << "markers draw at their own size";
            }
        }
    }
}

// A gradient marker is a gradient painted in a box of the font size, tagged as a label; drawn twice under a blend
// mode it sets the mode inside each saved state only when the canvas does not have it already.
TEST(ListMarkerImage, GradientsPaintInABoxOfTheFontSize) {
    // Two opaque stops, red at 0 and blue at 1, the parsed form of the gradient text that the
    // cases set beside it.
    style::CssGradient::LinearGradient ramp;
    ramp.stops = {core::ShadingStop{0, {1, 0, 0}, 1}, core::ShadingStop{1, {0, 0, 1}, 1}};
    struct Case {
        const char* label;
        style::Visibility visibility;
        core::BlendMode blend;
        // The expected command names in drawing order; their operands are not compared. Under
        // multiply an outer saved state holds the blend mode, and the gradient's own saved state
        // with its clip is nested inside. A hidden marker writes nothing, not even its tag.
        std::vector<std::string> commands;
    };
    const Case cases[] = {
        {"visible", style::Visibility::Visible, core::BlendMode::Normal,
         {"BeginTag", "SaveState", "ClipRect", "ShadingFill", "RestoreState", "EndTag"}},
        {"hidden: measured, never drawn", style::Visibility::Hidden, core::BlendMode::Normal, {}},
        {"multiply", style::Visibility::Visible, core::BlendMode::Multiply,
         {"BeginTag", "SaveState", "SetBlendMode", "SaveState", "ClipRect", "ShadingFill", "RestoreState",
          "RestoreState", "EndTag"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ComputedStyle style;
        style.font_size = pt(15);
        style.visibility = c.visibility;
        style.mix_blend_mode = c.blend;
        style.rare_inherited().list_style_image = "linear-gradient(red, blue)";
        style.rare_inherited().list_style_image_paint = style::CssGradient{ramp};
        const flowable::FlowablePtr marker = convert_list_marker_image(style, ReplacedContext{});
        ASSERT_NE(marker, nullptr);
        EXPECT_EQ(marker->type_name(), "quirewell::flowable::BackgroundPaintFlowable");
        // With no room offered at all the marker still asks for 15 by 15 pt, so its size comes
        // from the font and not from the space around it.
        EXPECT_EQ(marker->wrap(Pt{}, Pt{}), (core::Size{pt(15), pt(15)}));
        EXPECT_EQ(marker->natural_width(), pt(15));
        // A height of 1 pt is far below the marker's 15 pt, and it still offers no split.
        EXPECT_EQ(marker->split(pt(100), pt(1)).has_value(), false);
        core::Canvas canvas(pt(100), pt(100));
        marker->draw(canvas, pt(5), pt(6), pt(100), pt(100));
        std::vector<std::string> names;
        for (const auto& command : canvas.commands()) names.emplace_back(core::command_name(command));
        EXPECT_EQ(names, c.commands);
    }
    // A url() reference is an image marker, not a gradient.
    ComputedStyle style;
    style.rare_inherited().list_style_image = "nowhere.png";
    // The paint is set here as well, so its mere presence does not make a gradient marker; what it
    // holds decides.
    style.rare_inherited().list_style_image_paint = style::CssGradient{style::CssGradient::Image{"nowhere.png"}};
    EXPECT_EQ(convert_list_marker_image(style, ReplacedContext{})->type_name(), "quirewell::flowable::ImageFlowable");
}

}  // namespace
}  // namespace quirewell::story
