// The block box's fields that keep "none" inside the value's own room (OptionalRatio, OptionalColor, StructureRole):
// every value a style can give must read back as itself, black and a ratio of any size included, and none must
// stay none through copies, resets and the conversions to and from std::optional the converters and painters use.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "flowable/container_flowable.h"

namespace {

using quirewell::core::Color;
using namespace quirewell::flowable;

TEST(BoxCompactFields, RatioReadsBackEveryValueAndNone) {
    const float values[] = {1.0f, 0.5f, 1.5f, 16.0f / 9.0f, std::numeric_limits<float>::min(),
                            std::numeric_limits<float>::max(), 0.0f, -2.0f};
    for (const float value : values) {
        SCOPED_TRACE(value);
        OptionalRatio ratio = value;
        ASSERT_TRUE(ratio.has_value());
        EXPECT_TRUE(static_cast<bool>(ratio));
        EXPECT_EQ(*ratio, value);
        const OptionalRatio copy = ratio;
        EXPECT_EQ(copy, ratio);
        EXPECT_FALSE(copy == OptionalRatio());
        ratio.reset();
        EXPECT_FALSE(ratio.has_value());
        EXPECT_EQ(ratio, OptionalRatio());
    }
    // A quiet NaN (what arithmetic makes) is a value, not none.
    EXPECT_TRUE(OptionalRatio(std::numeric_limits<float>::quiet_NaN()).has_value());
}

TEST(BoxCompactFields, ColourReadsBackEveryValueAndNoneThroughOptional) {
    const std::vector<std::optional<Color>> values = {
        std::nullopt,          Color{0.0f, 0.0f, 0.0f}, Color{1.0f, 1.0f, 1.0f}, Color{0.2f, 0.4f, 0.6f},
        Color{-0.0f, 0.0f, 0.0f}, Color{std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f}};
    for (const std::optional<Color>& value : values) {
        SCOPED_TRACE(value ? value->r + value->g * 10 + value->b * 100 : -1.0f);
        const OptionalColor colour = value;
        ASSERT_EQ(colour.has_value(), value.has_value());
        const std::optional<Color> back = colour;
        ASSERT_EQ(back.has_value(), value.has_value());
        if (value) {
            // Compared by bits: a NaN channel must come back as the same NaN.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(back->r), std::bit_cast<std::uint32_t>(value->r));
            EXPECT_EQ(back->g, value->g);
            EXPECT_EQ(back->b, value->b);
            EXPECT_EQ(colour->g, value->g);
        }
        OptionalColor copy = colour;
        EXPECT_EQ(copy.has_value(), value.has_value());
        copy.reset();
        EXPECT_FALSE(copy.has_value());
        EXPECT_EQ(copy, OptionalColor(std::nullopt));
    }
    EXPECT_FALSE(OptionalColor(Color{0.0f, 0.0f, 0.0f}) == OptionalColor());
    EXPECT_FALSE(OptionalColor(Color{0.0f, 0.0f, 0.0f}) == OptionalColor(Color{0.0f, 0.0f, 1.0f}));
}

TEST(BoxCompactFields, RoleIsItsTextSharedByBoxesOfOneRoleOrNone) {
    const StructureRole none;
    EXPECT_FALSE(none);
    const StructureRole from_null = std::shared_ptr<const std::string>();
    EXPECT_FALSE(from_null);
    EXPECT_EQ(none, from_null);

    const StructureRole li = std::make_shared<const std::string>("LI");
    const StructureRole li_again = std::make_shared<const std::string>("LI");
    const StructureRole caption = std::make_shared<const std::string>("Caption");
    ASSERT_TRUE(li);
    EXPECT_EQ(*li, "LI");
    EXPECT_EQ(li->size(), 2u);
    EXPECT_EQ(li, li_again);
    EXPECT_EQ(&*li, &*li_again);  // boxes of one role hold one record of its text
    EXPECT_FALSE(li == caption);
    EXPECT_FALSE(li == none);

    StructureRole copy = caption;
    EXPECT_EQ(*copy, "Caption");
    copy.reset();
    EXPECT_FALSE(copy);
    EXPECT_EQ(*caption, "Caption");  // resetting a copy leaves the box it was copied from as it was
}

}  // namespace
