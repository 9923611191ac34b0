// SVG filter elements named from CSS: which references are void over one unreadable value, and the region and
// colour space they carry to painting.
#include <gtest/gtest.h>

#include <string>

#include "story/filter_reference_reader.h"
#include "story/svg_references.h"
#include "story_fixture.h"

namespace quirewell::story {
namespace {

// One flag per row is expected of three functions: read_filter_element, filter_reference_resolves
// and read_filter_graph. They have to agree, or a reference could count as resolved while no
// program can be built for it. The rows set values that void the filter when unreadable, such as
// flood-opacity, beside ones that fall back to a default, such as flood-color.
TEST(FilterReferenceReader, OneUnreadableValueVoidsTheReference) {
    struct Case {
        const char* filter;  // the inside of <filter id=f ...>
        bool reads;
    };
    // A filter also needs at least one primitive: a desc element or bare text alone does not read.
    const Case cases[] = {
        {"><feGaussianBlur stdDeviation='4'/>", true},
        {"><feGaussianBlur stdDeviation='4,,8'/>", true},
        {"><feGaussianBlur stdDeviation=''/>", true},  // an empty list is a blur of 0
        {"><feGaussianBlur/>", false},
        {"><feGaussianBlur stdDeviation='4 soft'/>", false},
        {"><feOffset dx='3' dy='-2'/>", true},
        {"><feOffset dx='3px'/>", false},
        {"><feFlood flood-color='nonsense' flood-opacity=' 0.5 '/>", true},  // an unreadable colour is black
        {"><feFlood flood-opacity='half'/>", false},
        {"><feComposite operator=' IN ' in2='SourceAlpha'/>", true},
        {"><feComposite operator='over'/>", false},
        {"><feComposite/>", false},
        {"><feMorphology radius='1 2'/>", true},
        {"><feMorphology/>", false},
        {"><feDropShadow/>", true},
        {"><feDropShadow dx='wide'/>", false},
        {"><feDropShadow flood-opacity='x'/>", false},
        {"><feDropShadow stdDeviation='soft'/>", true},  // an unreadable deviation is no blur
        {"><feColorMatrix type='saturate' values='-1'/>", true},
        {"><feColorMatrix type='saturate' values='lots'/>", false},
        {"><feColorMatrix values='1 0 0 0 0 0 1 0 0 0 0 0 1 0 0 0 0 0 1 0'/>", true},
        {"><feColorMatrix values='1 0 0'/>", false},
        {"><feColorMatrix type='luminanceToAlpha'/>", true},
        {"><feColorMatrix type='hueRotate' values='90'/>", true},
        {"><feColorMatrix type='spin'/>", false},
        {"><feComponentTransfer><feFuncR type='linear' slope='steep'/></feComponentTransfer>", true},
        {"><feMerge><feMergeNode in='a'/></feMerge><feBlend mode='weird'/>", true},
        {"><feTurbulence/>", false},
        {"><desc>only words</desc>", false},
        {"> text only ", false},
        {" x='10%' y='-5%' width='0.5' height='120%'><feOffset/>", true},
        {" width='wide'><feOffset/>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        // The row's text continues the open tag, so it starts with '>' or with more attributes and
        // closes the tag itself.
        const testing::StyledHtml doc(std::string("<svg><filter id=f") + c.filter + "</filter></svg>", "");
        const IdIndex ids(*doc.document);
        const html_dom::DomNode* filter = ids.find("f");
        ASSERT_NE(filter, nullptr);
        EXPECT_EQ(read_filter_element(*filter).has_value(), c.reads);
        // The reference keeps its '#', while ids.find above takes the bare id.
        EXPECT_EQ(filter_reference_resolves("#f", ids), c.reads);
        EXPECT_EQ(read_filter_graph(*filter).has_value(), c.reads);
    }
}

// The program keeps every primitive in document order with its inputs, its lengths in points (user units are
// CSS pixels) and its result name; text children are skipped.
TEST(FilterReferenceReader, ProgramsHoldEveryPrimitiveWithItsValues) {
    using P = core::SvgFilterPrimitive;
    using In = core::SvgFilterInput;
    using core::Pt;
    // A user unit is 0.75 points, so the expected values below are three quarters of the numbers
    // written here: a deviation of '4 8' becomes 3 and 6 points, an offset of 4 and -8 becomes 3
    // and -6, and a radius of 2 becomes 1.5 points.
    const testing::StyledHtml doc(
        "<svg><filter id=f color-interpolation-filters=sRGB> text "
        "<feGaussianBlur stdDeviation='4 8' in=SourceAlpha result=soft />"
        "<feOffset dx='4' dy='-8' in=' BackgroundImage '/>"
        "<feFlood flood-color='rgba(255, 0, 0, 0.5)' flood-opacity='0.5'/>"
        "<feComposite operator=in in=soft in2=SourceGraphic />"
        "<feMorphology radius='2' operator=' DILATE '/>"
        "<feDropShadow/>"
        "<feMerge><feMergeNode in=soft /><feMergeNode/><desc/></feMerge>"
        "<feBlend mode=SCREEN in2=SourceGraphic />"
        "<feColorMatrix type=saturate values='-1'/>"
        "<feComponentTransfer><feFuncR type='linear'/><feFuncG type='linear' slope='steep' intercept='0.25'/>"
        "<feFuncA type='table' tableValues='0 1'/><feFuncR type='gamma' exponent='2'/></feComponentTransfer>"
        "</filter></svg>",
        "");
    const IdIndex ids(*doc.document);
    const std::optional<core::SvgFilterGraph> graph = read_filter_graph(*ids.find("f"));
    ASSERT_TRUE(graph.has_value());
    EXPECT_FALSE(graph->linear_rgb);
    // With no x, y, width or height the region starts 10% before the box and spans 120% of it,
    // held as fractions.
    EXPECT_EQ(graph->region, (core::FilterRegion{-0.1f, -0.1f, 1.2f, 1.2f}));
    // Counts the direct primitive children only; merge nodes and transfer functions belong to
    // their parents. Fatal, because the checks below index up to n[9].
    ASSERT_EQ(graph->nodes.size(), 10u);
    const auto& n = graph->nodes;
    EXPECT_EQ(n[0].primitive, (P{P::GaussianBlur{In{In::Kind::SourceAlpha, {}}, Pt::from_int(3), Pt::from_int(6)}}));
    EXPECT_EQ(n[0].result, std::optional<std::string>("soft"));
    // The name is trimmed and kept as a named input, even though no primitive here has that
    // result.
    EXPECT_EQ(n[1].primitive, (P{P::Offset{In{In::Kind::Named, "BackgroundImage"}, Pt::from_int(3), Pt::from_int(-6)}}));
    EXPECT_EQ(n[1].result, std::nullopt);
    // The colour's own alpha and flood-opacity multiply into one opacity, 0.5 * 0.5 = 0.25, and
    // the colour keeps just its red, green and blue.
    EXPECT_EQ(n[2].primitive, (P{P::Flood{core::Color{1, 0, 0}, 0.25f}}));
    // "soft" is the result name of the blur in n[0]; SourceGraphic is a keyword and so gets a kind
    // of its own instead of a name.
    EXPECT_EQ(n[3].primitive, (P{P::CompositeIn{In{In::Kind::Named, "soft"}, In{In::Kind::SourceGraphic, {}}}}));
    // A single radius serves both axes, and the operator is read without regard to case or
    // surrounding spaces.
    EXPECT_EQ(n[4].primitive,
              (P{P::Morphology{In{}, core::MorphologyOperator::Dilate, core::pt_from_milli(1500), core::pt_from_milli(1500)}}));
    // A drop shadow without attributes is offset by 2 user units each way, which is 1.5 points,
    // and has no blur.
    const core::FilterDropShadowSpec shadow{core::pt_from_milli(1500), core::pt_from_milli(1500), Pt{}, core::Color{}, 1.0f,
                                            false};
    EXPECT_EQ(n[5].primitive, (P{P::DropShadow{In{}, shadow}}));
    // The merge node without an in attribute still takes a place in the list, with the default
    // input, while the desc child adds nothing.
    EXPECT_EQ(n[6].primitive, (P{P::Merge{{In{In::Kind::Named, "soft"}, In{}}}}));
    EXPECT_EQ(n[7].primitive, (P{P::Blend{In{}, In{In::Kind::SourceGraphic, {}}, core::BlendMode::Screen}}));
    // A negative saturation is 0: every row takes the luminance weights.
    const auto& grey = std::get<P::ColorMatrix>(n[8].primitive.value).matrix;
    // The matrix is stored row by row with five columns, so row * 5 + 1 is the green weight of
    // that output row: index 1, 6 or 11. Equal rows make red, green and blue come out the same,
    // which is grey.
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        EXPECT_FLOAT_EQ(grey[std::size_t(row * 5 + 0)], 0.213f);
        EXPECT_FLOAT_EQ(grey[std::size_t(row * 5 + 1)], 0.715f);
        EXPECT_FLOAT_EQ(grey[std::size_t(row * 5 + 2)], 0.072f);
    }
    // Index 18 is row 3, column 3: alpha passes through unchanged, since saturation touches colour
    // only.
    EXPECT_EQ(grey[18], 1.0f);
    // One function per channel in the order red, green, blue, alpha, whatever order the children
    // have. Blue has no child here and stays the identity.
    const auto& functions = std::get<P::ComponentTransfer>(n[9].primitive.value).functions;
    using F = core::SvgTransferFunction;
    EXPECT_EQ(functions[0].kind, F::Kind::Gamma);  // a later function of the same channel wins
    EXPECT_EQ(functions[0].exponent, 2.0f);
    EXPECT_EQ(functions[1].kind, F::Kind::Linear);  // an unreadable slope takes the default
    // The unreadable slope becomes 1 without spoiling its neighbour: the intercept of 0.25 on the
    // same element is still read.
    EXPECT_EQ(std::tie(functions[1].slope, functions[1].intercept), std::tuple(1.0f, 0.25f));
    EXPECT_EQ(functions[2].kind, F::Kind::Identity);
    EXPECT_EQ(functions[3].kind, F::Kind::Table);
    EXPECT_EQ(functions[3].values, (std::vector<float>{0.0f, 1.0f}));
}

// Percentages and plain numbers both end up as fractions, so '25%' gives 0.25 and '0.5' gives 0.5.
// An edge that is not given keeps its default while the others change. Linear RGB holds unless the
// attribute says sRGB, so 'auto' is linear too.
TEST(FilterReferenceReader, RegionAndColourSpace) {
    struct Case {
        const char* attributes;
        core::FilterRegion region;
        bool linear;
    };
    const Case cases[] = {
        {"", {-0.1f, -0.1f, 1.2f, 1.2f}, true},
        {" x='0' y='25%' width='50%' height='0.5'", {0.0f, 0.25f, 0.5f, 0.5f}, true},
        {" width='-1' height='-20%'", {-0.1f, -0.1f, 0.0f, 0.0f}, true},  // negative sizes are empty
        {" color-interpolation-filters=' sRGB '", {-0.1f, -0.1f, 1.2f, 1.2f}, false},
        {" color-interpolation-filters='linearRGB'", {-0.1f, -0.1f, 1.2f, 1.2f}, true},
        {" color-interpolation-filters='auto'", {-0.1f, -0.1f, 1.2f, 1.2f}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        // The feOffset is there because a filter without a primitive would not read at all,
        // whatever its attributes.
        const testing::StyledHtml doc(std::string("<svg><filter id=f") + c.attributes + "><feOffset/></filter></svg>",
                                      "");
        const IdIndex ids(*doc.document);
        const std::optional<FilterElementFacts> facts = read_filter_element(*ids.find("f"));
        ASSERT_TRUE(facts.has_value());
        EXPECT_EQ(facts->region, c.region);
        EXPECT_EQ(facts->linear_rgb, c.linear);
    }
}

// White space and commas both separate numbers, and a run of them counts as one separator. A
// single token that is not a finite number voids the list, including the numbers before it.
TEST(FilterReferenceReader, NumberLists) {
    struct Case {
        std::optional<std::string_view> text;
        std::optional<std::vector<float>> values;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::vector<float>{}},
        {" ,\t\n", std::vector<float>{}},
        {"4", std::vector<float>{4.0f}},
        {"4 8", std::vector<float>{4.0f, 8.0f}},
        {"4,,8", std::vector<float>{4.0f, 8.0f}},
        {"1e2,-0.5", std::vector<float>{100.0f, -0.5f}},
        {"4 x", std::nullopt},
        {"4px", std::nullopt},
        {"1e60", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.value_or("(absent)")));
        // Compares the optionals themselves, so an empty list, which is a value, stays distinct
        // from absent or unreadable text.
        EXPECT_EQ(parse_svg_number_list(c.text), c.values);
    }
}

// The list takes the region of its references (their common part) and their colour space, unless functions of
// the list itself recolour too.
TEST(FilterReferenceReader, ResolvedListsCarryRegionAndColourSpace) {
    // The filters differ in one thing each: "half" narrows the region across, "top" narrows it
    // down, and "srgb" changes the colour space. For #b the common part is worked out per axis: 0
    // to 0.5 from "half" across, and 0 to 0.5 from "top" down.
    const testing::StyledHtml doc(
        "<svg><filter id=half width='0.5' x='0'><feColorMatrix type='saturate' values='0.2'/></filter>"
        "<filter id=top y='0' height='0.5'><feOffset/></filter>"
        "<filter id=srgb color-interpolation-filters='sRGB'><feColorMatrix type='saturate' values='0.2'/></filter>"
        "</svg><p id=a>a</p><p id=b>b</p><p id=c>c</p><p id=d>d</p><p id=e>e</p>",
        "#a { filter: url(#half) } #b { filter: url(#half) url(#top) } #c { filter: url(#srgb) } "
        "#d { filter: url(#half) sepia(1) } #e { filter: url(#top) }");
    const IdIndex ids(*doc.document);
    struct Case {
        const char* id;
        core::FilterRegion region;
        // True when a referenced filter recolours in linear RGB and no function of the list
        // recolours beside it. So #d loses it through sepia(1), and #e has it false although "top"
        // itself defaults to linear.
        bool linear;
    };
    const Case cases[] = {
        {"a", {0.0f, -0.1f, 0.5f, 1.2f}, true},
        {"b", {0.0f, 0.0f, 0.5f, 0.5f}, true},
        {"c", {-0.1f, -0.1f, 1.2f, 1.2f}, false},
        {"d", {0.0f, -0.1f, 0.5f, 1.2f}, false},
        {"e", {-0.1f, 0.0f, 1.2f, 0.5f}, false},  // nothing to recolour
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        style::ElementStyle own;
        (void)doc.ancestors(doc.element(c.id), own);
        // The computed style still holds the url() references; they are looked up in ids only by
        // resolve_filter_urls below.
        ASSERT_TRUE(own.style->rare().paint_filter.has_value());
        const std::optional<style::PaintFilterSpec> resolved = resolve_filter_urls(*own.style->rare().paint_filter, ids);
        ASSERT_TRUE(resolved.has_value());
        ASSERT_TRUE(resolved->region.has_value());
        EXPECT_EQ(*resolved->region, c.region);
        EXPECT_EQ(resolved->linear_rgb, c.linear);
    }
}

}  // namespace
}  // namespace quirewell::story

namespace quirewell::story {
namespace {

// A box's filter reference recolours what the box paints when that draws it exactly; anything else runs as the
// whole program. A backdrop filter always takes the folded functions.
TEST(FilterReferenceReader, ColourChainsRecolourAndEverythingElseRunsAsAProgram) {
    struct Case {
        const char* primitives;
        // Expected for FilterUse::Paint alone; the backdrop pass expects no program in any row.
        bool program;
    };
    // Exchanges red and blue: the first row reads the blue column, the third the red one, and
    // green and alpha are kept.
    const char* swap = "<feColorMatrix values='0 0 1 0 0 0 1 0 0 0 1 0 0 0 0 0 0 0 1 0'/>";
    // The rows below hold only the c_str() pointers of these two strings, so both must be named
    // variables that outlive the loop rather than temporaries.
    const std::string swap_then_saturate = std::string(swap) + "<feColorMatrix type='saturate' values='0.5'/>";
    const std::string saturate_then_swap = std::string("<feColorMatrix type='saturate' values='0.5'/>") + swap;
    const Case cases[] = {
        {swap, false},
        {"<feComponentTransfer><feFuncR type='linear' slope='0.5'/></feComponentTransfer>", false},
        {swap_then_saturate.c_str(), false},
        {saturate_then_swap.c_str(), true},  // recolouring would saturate after the swap
        {"<feColorMatrix values='1 0 0 0.5 0 0 1 0 0 0 0 0 1 0 0 0 0 0 1 0'/>", true},  // red from alpha
        {"<feColorMatrix values='1 0 0 0 0 0 1 0 0 0 0 0 1 0 0 0 0 0 0.5 0'/>", true},  // alpha halved
        {"<feComponentTransfer><feFuncA type='linear' slope='0.5'/></feComponentTransfer>", true},
        {"<feColorMatrix in='SourceAlpha' values='0 0 1 0 0 0 1 0 0 0 1 0 0 0 0 0 0 0 1 0'/>", true},
        {"<feGaussianBlur stdDeviation='2'/>", true},
        {"<feOffset dx='3'/>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.primitives);
        const testing::StyledHtml doc(std::string("<svg><filter id=f>") + c.primitives + "</filter></svg><p id=p>p</p>",
                                      "#p { filter: url(#f) }");
        const IdIndex ids(*doc.document);
        style::ElementStyle own;
        (void)doc.ancestors(doc.element("p"), own);
        // Both passes resolve the same computed list, so a difference between them comes from the
        // use alone.
        for (const FilterUse use : {FilterUse::Paint, FilterUse::Backdrop}) {
            const std::optional<style::PaintFilterSpec> resolved =
                resolve_filter_urls(*own.style->rare().paint_filter, ids, use);
            ASSERT_TRUE(resolved.has_value());
            bool graph = false;
            // Finding an Svg operation is not enough, as its program is reached through a base
            // pointer; the cast tells whether it is a filter graph. One graph anywhere in the list
            // sets the flag.
            for (const style::FilterOperation& op : resolved->operations)
                if (const auto* svg = std::get_if<style::FilterOperation::Svg>(&op.value))
                    graph = graph || dynamic_cast<const core::SvgFilterGraph*>(svg->program.get()) != nullptr;
            // A blur, for example, must give a graph when painting and none as a backdrop, while
            // the plain swap gives none in either.
            EXPECT_EQ(graph, c.program && use == FilterUse::Paint);
        }
    }
}

}  // namespace
}  // namespace quirewell::story
