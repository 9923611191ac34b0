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

TEST(ParseListNumber, SignsSpacesAndRange) {
    struct Case {
        std::string_view text;
        std::optional<std::int32_t> value;
    };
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
    const Case cases[] = {
        {ListStyleKind::Disc, 12000, 3818, 7091, 545},
        {ListStyleKind::Square, 12000, 3818, 7091, 545},
        {ListStyleKind::Circle, 12000, 4364, 6818, 545},
        {ListStyleKind::Disc, 1000, 500, 591, 250},  // the inset comes from the raw size, before the minimum
        {ListStyleKind::Disc, 0, 500, 0, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.kind)) + " " + std::to_string(c.font));
        const auto bullet = make_list_bullet(styled(c.kind, c.font), false, nullptr);
        ASSERT_TRUE(bullet.has_value());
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
    EXPECT_FALSE(make_list_bullet(styled(ListStyleKind::Auto, 12000), true, nullptr).has_value());
    EXPECT_FALSE(make_list_bullet(styled(ListStyleKind::Decimal, 12000), false, nullptr).has_value());
    // Hidden items still get their marker, drawn invisible.
    style::ComputedStyle hidden = styled(ListStyleKind::Disc, 12000);
    hidden.visibility = style::Visibility::Hidden;
    const auto b = make_list_bullet(hidden, false, nullptr);
    ASSERT_TRUE(b.has_value());
    EXPECT_FALSE(dynamic_cast<const flowable::ListBulletFlowable&>(*b->first).visible);
}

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
    for (std::uint32_t value : {0u, 1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(value);
        const auto marker = make_cjk_decimal_marker(styled(ListStyleKind::CjkDecimal, 12000), value, nullptr);
        EXPECT_EQ(marker != nullptr, value >= 1 && value <= 3);
        if (!marker) continue;
        const auto& m = dynamic_cast<const flowable::CjkDecimalMarkerFlowable&>(*marker);
        EXPECT_EQ(m.value, value);
        EXPECT_GE(m.height, Pt::from_int(12));
    }
    EXPECT_EQ(make_cjk_decimal_marker(styled(ListStyleKind::Decimal, 12000), 2, nullptr), nullptr);
}

TEST(WrapListItemContainer, OneLiBoxOrNothing) {
    style::ComputedStyle s = styled(ListStyleKind::Disc, 12000);
    EXPECT_TRUE(wrap_list_item_container({}, s).empty());
    s.visibility = style::Visibility::Hidden;
    std::vector<StoryItem> items;
    items.push_back(StoryItem::block(std::make_unique<flowable::ListBulletFlowable>()));
    items.push_back(StoryItem::block(std::make_unique<flowable::ListBulletFlowable>()));
    const std::vector<StoryItem> out = wrap_list_item_container(std::move(items), s);
    ASSERT_EQ(out.size(), 1u);
    const auto& box = dynamic_cast<const flowable::ContainerFlowable&>(*out.front().flowable);
    ASSERT_NE(box.structure_role, nullptr);
    EXPECT_EQ(*box.structure_role, "LI");
    EXPECT_FALSE(box.visible);
    EXPECT_EQ(box.font_size, Pt::from_int(12));
}

// The "LBody" box of the first list item of a story (through metadata, positioned and pixel-height wrappers,
// boxes, line boxes and the item).
const flowable::ContainerFlowable* first_body(const flowable::Flowable& f) {
    if (const auto* meta = dynamic_cast<const flowable::MetaFlowable*>(&f)) return first_body(meta->child());
    if (const auto* line = dynamic_cast<const flowable::CssLineBoxFlowable*>(&f)) return first_body(*line->child);
    if (const auto* item = dynamic_cast<const flowable::ListItemFlowable*>(&f)) return first_body(item->body());
    if (const auto* px = dynamic_cast<const flowable::CssPixelHeightFlowable*>(&f)) return first_body(px->child());
    if (const auto* rel = dynamic_cast<const flowable::RelativePositionedFlowable*>(&f))
        return first_body(rel->child());
    if (const auto* abs = dynamic_cast<const flowable::AbsolutePositionedFlowable*>(&f))
        return first_body(abs->child());
    if (const auto* box = dynamic_cast<const flowable::ContainerFlowable*>(&f)) {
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

}  // namespace
}  // namespace quirewell::story
