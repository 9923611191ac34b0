/*
 * Checks list conversion at two levels. The first tests call the parsing, bullet, marker and
 * wrapping functions directly, with styles made by a small helper, and compare lengths as whole
 * thousandths of a point, so rounding is part of what they fix. The later tests style an HTML
 * snippet, build a story from it and walk the resulting flowable tree by dynamic casts to reach
 * the list items or their bodies. Those walks hand back plain pointers into the tree, so the story
 * has to stay alive while they are used.
 */
#include "story/list_convert.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>

#include "flowable/container_flowable.h"
#include "flowable/css_line_box.h"
#include "flowable/css_pixel_height_flowable.h"
#include "flowable/list_item_flowable.h"
#include "flowable/list_marker_flowables.h"
#include "flowable/meta_flowable.h"
#include "flowable/positioned_flowable.h"
#include "story/story.h"
#include "story_fixture.h"
#include "style/computed_style.h"

namespace quirewell::story {
namespace {

using core::Pt;
using style::ListStyleKind;

// An accepted text is optional ASCII white space, at most one sign, decimal digits, then optional
// white space, with a value that fits in 32 signed bits. Anything else gives no value instead of a
// partial or clamped one.
TEST(ParseListNumber, SignsSpacesAndRange) {
    struct Case {
        std::string_view text;
        std::optional<std::int32_t> value;
    };
    // The limits are tested on both sides: 2147483647 parses and 2147483648 does not, while the
    // negative side reaches one further, to -2147483648. A no-break space is not trimmed as white
    // space. Its literal is written in two pieces because a hex escape takes every hex digit that
    // follows, so a "5" joined to it would become part of the escape.
    const Case cases[] = {
        {"3", 3},        {" +7 ", 7},   {"\t-2\n", -2}, {"007", 7},          {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},     {"2147483648", std::nullopt},       {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},                             {"", std::nullopt},
        {"+", std::nullopt},            {"-", std::nullopt},               {"7a", std::nullopt},
        {"1 2", std::nullopt},          {"1.5", std::nullopt},             {"\xC2\xA0" "5", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_list_number(c.text), c.value);
    }
}

// Takes the font size in thousandths of a point, so 12000 is 12 pt. Fields not set here keep their
// defaults, visibility included, which is why the hidden cases set it afterwards.
style::ComputedStyle styled(ListStyleKind kind, std::int64_t font_milli) {
    style::ComputedStyle s;
    s.list_style_type = kind;
    s.font_size = core::pt_from_milli(font_milli);
    return s;
}

TEST(MakeListBullet, SizesInsetAndStroke) {
    struct Case {
        ListStyleKind kind;
        std::int64_t font;  // thousandths of a point
        std::int64_t width, inset, stroke;
    };
    // The raw sizes scale with the font and place the centre of the bullet at three quarters of
    // it: at 12 pt the disc gives 7091 + 3818 / 2 = 9000 and the circle 6818 + 4364 / 2 = 9000.
    // Width and stroke then have minimums of 500 and 250. At 1 pt the raw disc is about 318 wide,
    // so the inset is 750 - 159 = 591; taken from the raised width it would be 500.
    const Case cases[] = {
        {ListStyleKind::Disc, 12000, 3818, 7091, 545},
        {ListStyleKind::Square, 12000, 3818, 7091, 545},
        {ListStyleKind::Circle, 12000, 4364, 6818, 545},
        {ListStyleKind::Disc, 1000, 500, 591, 250},  // the inset comes from the raw size, before the minimum
        {ListStyleKind::Disc, 0, 500, 0, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.kind)) + " " + std::to_string(c.font));
        // The result is an optional pair: the bullet flowable first, its inset second. The bool
        // says whether the list numbers by default, and it decides the outcome for the Auto kind
        // below.
        const auto bullet = make_list_bullet(styled(c.kind, c.font), false, nullptr);
        ASSERT_TRUE(bullet.has_value());
        // The pointer form of the cast lets the next assertion report a wrong type, where a
        // reference cast would throw.
        const auto* b = dynamic_cast<const flowable::ListBulletFlowable*>(bullet->first.get());
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->width.thousandths(), c.width);
        EXPECT_EQ(bullet->second.thousandths(), c.inset);
        EXPECT_EQ(b->stroke_width.thousandths(), c.stroke);
        EXPECT_GE(b->height, b->width);
        ASSERT_TRUE(b->role.has_value());
        EXPECT_EQ(b->role->view(), "Lbl");
    }
    // Auto is a disc unless the list numbers by default; text styles get no drawn bullet.
    EXPECT_TRUE(make_list_bullet(styled(ListStyleKind::Auto, 12000), false, nullptr).has_value());
    // The same Auto style as the line above with just the flag changed, so the missing bullet
    // comes from the flag and not from the style.
    EXPECT_FALSE(make_list_bullet(styled(ListStyleKind::Auto, 12000), true, nullptr).has_value());
    EXPECT_FALSE(make_list_bullet(styled(ListStyleKind::Decimal, 12000), false, nullptr).has_value());
    // Hidden items still get their marker, drawn invisible.
    style::ComputedStyle hidden = styled(ListStyleKind::Disc, 12000);
    hidden.visibility = style::Visibility::Hidden;
    const auto b = make_list_bullet(hidden, false, nullptr);
    ASSERT_TRUE(b.has_value());
    EXPECT_FALSE(dynamic_cast<const flowable::ListBulletFlowable&>(*b->first).visible);
}

// The gap is 4/3 of the font size less the bullet's width, and not below zero. For 10 pt with a
// 3.5 pt bullet, 13333 - 3500 = 9833; for 3 pt with a 5 pt bullet, 4000 - 5000 is negative and
// becomes 0.
TEST(InsideBulletGap, FourThirdsOfTheFontLessTheBullet) {
    struct Case {
        std::int64_t font, bullet, gap;  // thousandths of a point
    };
    const Case cases[] = {{12000, 4000, 12000}, {10000, 3500, 9833}, {3000, 5000, 0}, {1000, 0, 1333}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font);
        flowable::ListBulletFlowable bullet;
        bullet.width = core::pt_from_milli(c.bullet);
        EXPECT_EQ(inside_bullet_gap(core::pt_from_milli(c.font), bullet).thousandths(), c.gap);
    }
}

TEST(MakeCjkDecimalMarker, OnlyOneToThreeInCjkDecimal) {
    // 0 and 4 lie just outside the accepted range of 1 to 3, so an error of one at either end
    // shows up. A value out of range gives a null marker, which the loop skips after checking that
    // it is null.
    for (std::uint32_t value : {0u, 1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(value);
        const auto marker = make_cjk_decimal_marker(styled(ListStyleKind::CjkDecimal, 12000), value, nullptr);
        EXPECT_EQ(marker != nullptr, value >= 1 && value <= 3);
        if (!marker) continue;
        const auto& m = dynamic_cast<const flowable::CjkDecimalMarkerFlowable&>(*marker);
        EXPECT_EQ(m.value, value);
        EXPECT_GE(m.height, Pt::from_int(12));
    }
    // The value 2 is in range here, so the null result comes from the list style kind alone.
    EXPECT_EQ(make_cjk_decimal_marker(styled(ListStyleKind::Decimal, 12000), 2, nullptr), nullptr);
}

TEST(WrapListItemContainer, OneLiBoxOrNothing) {
    style::ComputedStyle s = styled(ListStyleKind::Disc, 12000);
    // With no items there is no box at all, not an empty "LI" box.
    EXPECT_TRUE(wrap_list_item_container({}, s).empty());
    s.visibility = style::Visibility::Hidden;
    std::vector<StoryItem> items;
    // Two items go in and one box must come out, which tells wrapping the group from wrapping each
    // item on its own.
    items.push_back(StoryItem::block(std::make_unique<flowable::ListBulletFlowable>()));
    items.push_back(StoryItem::block(std::make_unique<flowable::ListBulletFlowable>()));
    const std::vector<StoryItem> out = wrap_list_item_container(std::move(items), s);
    ASSERT_EQ(out.size(), 1u);
    const auto& box = dynamic_cast<const flowable::ContainerFlowable&>(*out.front().flowable);
    ASSERT_TRUE(box.structure_role);
    EXPECT_EQ(*box.structure_role, "LI");
    EXPECT_FALSE(box.visible);
    EXPECT_EQ(box.font_size, Pt::from_int(12));
}

// The "LBody" box of the first list item of a story (through metadata, positioned and pixel-height wrappers,
// boxes, line boxes and the item).
const flowable::ContainerFlowable* first_body(const flowable::Flowable& f) {
    // The search goes depth first and looks through one wrapper per call. A flowable of a type not
    // handled here ends its branch with null, so a new kind of wrapper around list items needs a
    // case of its own.
    if (const auto* meta = dynamic_cast<const flowable::MetaFlowable*>(&f)) return first_body(meta->child());
    if (const auto* line = dynamic_cast<const flowable::CssLineBoxFlowable*>(&f)) return first_body(*line->child);
    if (const auto* item = dynamic_cast<const flowable::ListItemFlowable*>(&f)) return first_body(item->body());
    if (const auto* px = dynamic_cast<const flowable::CssPixelHeightFlowable*>(&f)) return first_body(px->child());
    if (const auto* rel = dynamic_cast<const flowable::RelativePositionedFlowable*>(&f))
        return first_body(rel->child());
    if (const auto* abs = dynamic_cast<const flowable::AbsolutePositionedFlowable*>(&f))
        return first_body(abs->child());
    if (const auto* box = dynamic_cast<const flowable::ContainerFlowable*>(&f)) {
        // The role is checked before the children are searched, so with nested lists the outer
        // body is found first.
        if (box->structure_role && *box->structure_role == "LBody") return box;
        for (const auto& child : box->children)
            if (const auto* found = first_body(*child)) return found;
    }
    return nullptr;
}

// An element displayed as a list item paints its body in the positioned layer when it is positioned or
// transformed; the body of an li that a list converts keeps the plain flag.
TEST(ListItemDisplay, BodyIsPositionedWithItsElement) {
    struct Case {
        const char* html;
        bool positioned;
    };
    // The div inside each element keeps the content from being a single text node, so the item
    // holds its body instead of building it on demand.
    const Case cases[] = {
        {"<div style='display: list-item'><div>a</div></div>", false},
        {"<div style='display: list-item; position: relative'><div>a</div></div>", true},
        {"<div style='display: list-item; position: absolute'><div>a</div></div>", true},
        {"<div style='display: list-item; transform: rotate(5deg)'><div>a</div></div>", true},
        {"<div style='display: list-item; translate: 5px'><div>a</div></div>", true},
        {"<ul><li style='position: relative'><div>a</div></li></ul>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        // The build context keeps a pointer into this document's style context, so the document is
        // declared first and outlives it.
        const testing::StyledHtml doc(std::string("<body>") + c.html + "</body>", "");
        StoryBuildContext context;
        context.style = &doc.context;
        const Story story = build_story(*doc.document, context);
        const flowable::ContainerFlowable* body = nullptr;
        for (std::size_t i = 0; i < story.size() && body == nullptr; ++i) body = first_body(*story[i]);
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->is_positioned(), c.positioned);
    }
}

// The list items of a story, in order (through metadata, pixel-height wrappers, boxes and line boxes).
void collect_items(const flowable::Flowable& f, std::vector<const flowable::ListItemFlowable*>& out) {
    // An item is recorded without entering its body, so items of a nested list are not counted.
    // Unlike first_body, this walk does not pass through positioned wrappers.
    if (const auto* item = dynamic_cast<const flowable::ListItemFlowable*>(&f)) {
        out.push_back(item);
    } else if (const auto* meta = dynamic_cast<const flowable::MetaFlowable*>(&f)) {
        collect_items(meta->child(), out);
    } else if (const auto* line = dynamic_cast<const flowable::CssLineBoxFlowable*>(&f)) {
        collect_items(*line->child, out);
    } else if (const auto* px = dynamic_cast<const flowable::CssPixelHeightFlowable*>(&f)) {
        collect_items(px->child(), out);
    } else if (const auto* box = dynamic_cast<const flowable::ContainerFlowable*>(&f)) {
        for (const auto& child : box->children) collect_items(*child, out);
    }
}

// Keeps the document, the story and pointers to the story's items together. The items are not
// owned: they point into the flowables that the story holds and are valid as long as it is.
struct BuiltList {
    testing::StyledHtml doc;
    Story story;
    std::vector<const flowable::ListItemFlowable*> items;
    BuiltList(const std::string& html, std::string_view css) : doc("<body>" + html + "</body>", css) {
        StoryBuildContext context;
        context.style = &doc.context;
        story = build_story(*doc.document, context);
        for (const FlowablePtr& f : story) collect_items(*f, items);
    }
};

// An item whose content is one text node whose words wrap at spaces keeps its text and builds its body when it
// is measured or drawn; any other item holds its body.
TEST(ListItemBody, BuiltOnDemandOnlyForOneWrappingText) {
    struct Case {
        const char* html;
        const char* css;
        bool on_demand;
    };
    // What counts is the number of text nodes, not of child nodes: a comment before the words
    // leaves one text, while a comment between words makes two. Generated content also adds to the
    // single text, and pre and nowrap fail because their words do not wrap at spaces.
    const Case cases[] = {
        {"<ul><li>plain words of one text</li></ul>", "", true},
        {"<ol><li>numbered words</li></ol>", "", true},
        {"<ul><li><!-- a note -->words after a comment</li></ul>", "", true},
        {"<ul><li>pre-line\nwords</li></ul>", "li { white-space: pre-line }", true},
        {"<ul><li>image marker</li></ul>", "li { list-style-image: url(data:image/gif;base64,R0lGODlhAQABAAAAACw=) }",
         true},
        {"<ul><li>two<!-- -->texts</li></ul>", "", false},
        {"<ul><li>a <b>bold</b> word</li></ul>", "", false},
        {"<ul><li>kept  spaces</li></ul>", "li { white-space: pre }", false},
        {"<ul><li>one line</li></ul>", "li { white-space: nowrap }", false},
        {"<ul><li>generated</li></ul>", "li::after { content: '!' }", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        const BuiltList list(c.html, c.css);
        // Stops the test before the indexing below if no item was found.
        ASSERT_EQ(list.items.size(), 1u);
        EXPECT_EQ(list.items[0]->body_on_demand(), c.on_demand);
    }
    // Without a marker the item is its body alone; an inside text marker joins the text in one paragraph.
    EXPECT_TRUE(BuiltList("<ul><li>no marker</li></ul>", "ul { list-style: none }").items.empty());
    EXPECT_TRUE(BuiltList("<ul><li>inside marker</li></ul>", "ul { list-style: decimal inside }").items.empty());
}

// An item built on demand measures, splits and draws as the same item holding a built body, over lines that
// wrap and a split between them.
TEST(ListItemBody, OnDemandDrawsAsTheHeldBody) {
    // The first item is long enough to wrap at narrow widths, and the second is a single short
    // word that exercises the one-line case.
    const BuiltList list("<ul><li>alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi "
                         "rho sigma tau upsilon phi chi psi omega</li><li>short</li></ul>",
                         "li { font-size: 12pt }");
    ASSERT_EQ(list.items.size(), 2u);
    // Counts the splits that were really compared. When neither item splits the loop moves on, so
    // without the check at the end the test could pass with no split part ever looked at.
    int splits = 0;
    for (const flowable::ListItemFlowable* item : list.items) {
        ASSERT_TRUE(item->body_on_demand());
        using Position = flowable::ListItemFlowable::MarkerPosition;
        // The reference item is put together from the item's own line height, break properties,
        // marker, gap and marker position, with the body built up front. The body is thus the one
        // difference between the two.
        const flowable::ListItemFlowable held(
            item->marker_line_height(), item->break_properties(), item->marker().clone_box(), item->build_body(),
            item->marker_gap(), item->marker_inside() ? Position::Inside : Position::Outside);
        for (const int width : {400, 150, 60}) {
            SCOPED_TRACE(width);
            const Pt w = Pt::from_int(width);
            const core::Size size = item->wrap(w, Pt::from_int(800));
            EXPECT_EQ(size, held.wrap(w, Pt::from_int(800)));
            EXPECT_EQ(item->first_baseline(w), held.first_baseline(w));
            // Any other budget is answered from the same width's placement, as the held body answers it.
            EXPECT_EQ(item->wrap(w, Pt::from_int(5)), held.wrap(w, Pt::from_int(5)));
            // Where the whole item fits, neither splits.
            EXPECT_FALSE(item->split(w, size.height).has_value());
            EXPECT_FALSE(held.split(w, size.height).has_value());
            core::Canvas lazy_canvas(Pt::from_int(600), Pt::from_int(800));
            core::Canvas held_canvas(Pt::from_int(600), Pt::from_int(800));
            item->draw(lazy_canvas, Pt::from_int(50), Pt::from_int(20), w, Pt::from_int(800));
            held.draw(held_canvas, Pt::from_int(50), Pt::from_int(20), w, Pt::from_int(800));
            // Comparing the whole command lists covers the order of painting as well as the marker
            // and text positions.
            EXPECT_EQ(lazy_canvas.commands().list(), held_canvas.commands().list());
            // Cut after the first line when there are several.
            const Pt cut = core::pt_div_int(size.height, 2);
            // The budget is half the measured height, which falls between lines when there are
            // several. Whether a split happens is not fixed here, just that both items agree on
            // it.
            flowable::SplitResult lazy_parts = item->split(w, cut);
            flowable::SplitResult held_parts = held.split(w, cut);
            ASSERT_EQ(lazy_parts.has_value(), held_parts.has_value());
            if (!lazy_parts) continue;
            ++splits;
            // Pairs the two fitting parts and then the two remaining parts. The pointers are
            // borrowed from the split results, which live until the end of this pass.
            for (auto [a, b] : {std::pair{lazy_parts->fits.get(), held_parts->fits.get()},
                                std::pair{lazy_parts->rest.get(), held_parts->rest.get()}}) {
                core::Canvas ca(Pt::from_int(600), Pt::from_int(800));
                core::Canvas cb(Pt::from_int(600), Pt::from_int(800));
                a->draw(ca, Pt::from_int(50), Pt::from_int(20), w, cut);
                b->draw(cb, Pt::from_int(50), Pt::from_int(20), w, cut);
                EXPECT_EQ(ca.commands().list(), cb.commands().list());
                EXPECT_EQ(a->wrap(w, cut), b->wrap(w, cut));
            }
        }
    }
    EXPECT_GT(splits, 0);
}

}  // namespace
}  // namespace quirewell::story
