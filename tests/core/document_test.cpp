#include "core/document.h"

#include <gtest/gtest.h>

namespace {

using namespace quirewell::core;

Pt pts(std::int64_t p) { return Pt::from_int(p); }

struct Marker {
    std::string_view key;
    std::string_view value;
};

CommandList page_with(std::initializer_list<Marker> markers) {
    CommandList commands;
    commands.push_back(cmd::Fill{});
    for (const Marker& m : markers) commands.push_back(cmd::Meta{std::string(m.key), std::string(m.value)});
    commands.push_back(cmd::Stroke{});
    return commands;
}

constexpr std::string_view kSize = "__qw_page_size";
constexpr std::string_view kPres = "__qw_page_presentation";

TEST(FindPageSizeMarker, SizeMarkers) {
    struct Case {
        const char* name;
        CommandList page;
        Pt width, height;
    };
    const Case cases[] = {
        {"none", page_with({}), pts(100), pts(200)},
        {"latest wins", page_with({{kSize, "612000,792000"}, {kSize, "500000,600000"}}), pts(500), pts(600)},
        {"bad latest passed over", page_with({{kSize, "500000,600000"}, {kSize, "bad,1"}}), pts(500), pts(600)},
        {"three pieces", page_with({{kSize, "612000,792000,5"}}), pts(100), pts(200)},
        {"leading space", page_with({{kSize, " 612000,792000"}}), pts(100), pts(200)},
        {"one piece", page_with({{kSize, "612000"}}), pts(100), pts(200)},
        {"decimal point", page_with({{kSize, "612.5,792000"}}), pts(100), pts(200)},
        {"trailing comma", page_with({{kSize, "612000,"}}), pts(100), pts(200)},
        {"leading comma", page_with({{kSize, ",792000"}}), pts(100), pts(200)},
        {"overflow", page_with({{kSize, "9223372036854775808,1"}}), pts(100), pts(200)},
        {"signs", page_with({{kSize, "+612000,-792000"}}), pts(612), pts(-792)},
        {"saturates", page_with({{kSize, "9223372036854775807,-9223372036854775808"}}), Pt::max(), Pt::min()},
        {"other key", page_with({{"__qw_page_sizes", "1000,1000"}}), pts(100), pts(200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PageGeometry g = find_page_size_marker(c.page, pts(100), pts(200));
        EXPECT_EQ(g.width, c.width);
        EXPECT_EQ(g.height, c.height);
    }
    const PageGeometry plain = find_page_size_marker(page_with({}), pts(100), pts(200));
    EXPECT_EQ(plain, (PageGeometry{pts(100), pts(200), pts(100), pts(200), Pt{}, 0, false, false}));
}

TEST(FindPageSizeMarker, Presentation) {
    struct Case {
        std::string_view value;
        bool qualifies;
        Pt sheet_width{}, sheet_height{}, bleed{};
        bool crop = false, cross = false;
        std::uint8_t orientation = 0;
    };
    const Case cases[] = {
        {"3000,0,0,0", true, pts(618), pts(798), pts(3), false, false, 0},
        {"3000,1,0,0", true, pts(624), pts(804), pts(3), true, false, 0},
        {"9000,0,1,0", true, pts(630), pts(810), pts(9), false, true, 0},
        {"5999,1,0,0", true, pts(624), pts(804), pt_from_milli(5999), true, false, 0},
        {"6000,1,0,0", true, pts(624), pts(804), pts(6), true, false, 0},
        {"3000,1,1,1", true, pts(804), pts(624), pts(3), true, true, 1},
        {"3000,1,1,2", true, pts(804), pts(624), pts(3), true, true, 2},
        {"3000,true,1,2", true, pts(804), pts(624), pts(3), false, true, 2},
        {"-5000,1,0,1", true, pts(804), pts(624), Pt{}, true, false, 1},
        {"3000,,,0", true, pts(618), pts(798), pts(3), false, false, 0},
        {"3000,01,0,0", true, pts(618), pts(798), pts(3), false, false, 0},
        {"3000,1,1,3", false},
        {"3000,1,1,1,", false},
        {"3000,1,1", false},
        {"3000,1,0,", false},
        {"3000,1,0,00", false},
        {"x,1,0,0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const PageGeometry g =
            find_page_size_marker(page_with({{kPres, c.value}, {kSize, "612000,792000"}}), pts(1), pts(1));
        EXPECT_EQ(g.width, pts(612));
        EXPECT_EQ(g.height, pts(792));  // the page itself never rotates
        if (!c.qualifies) {
            EXPECT_EQ(g, (PageGeometry{pts(612), pts(792), pts(612), pts(792), Pt{}, 0, false, false}));
            continue;
        }
        EXPECT_EQ(g.sheet_width, c.sheet_width);
        EXPECT_EQ(g.sheet_height, c.sheet_height);
        EXPECT_EQ(g.bleed, c.bleed);
        EXPECT_EQ(g.crop_marks, c.crop);
        EXPECT_EQ(g.cross_marks, c.cross);
        EXPECT_EQ(g.orientation, c.orientation);
    }
    // A presentation marker alone combines with the defaults; an earlier good one stands in for a bad latest one.
    const PageGeometry alone = find_page_size_marker(page_with({{kPres, "3000,1,0,1"}}), pts(100), pts(200));
    EXPECT_EQ(alone.sheet_width, pts(212));
    EXPECT_EQ(alone.sheet_height, pts(112));
    const PageGeometry fallback =
        find_page_size_marker(page_with({{kPres, "1000,0,0,0"}, {kPres, "2000,0,0,9"}}), pts(100), pts(200));
    EXPECT_EQ(fallback.bleed, pts(1));
}

TEST(FindPageSizeMarker, OnlyTopLevel) {
    CommandList page;
    page.push_back(cmd::DefineForm{"f", pts(1), pts(1), {cmd::Meta{"__qw_page_size", "1000,1000"}}});
    EXPECT_EQ(find_page_size_marker(page, pts(5), pts(6)).width, pts(5));
}

TEST(MarkerValues, Formats) {
    const Pt size[] = {pts(612), pts(792)};
    EXPECT_EQ(milli_list_value(size), "612000,792000");
    const Pt odd[] = {Pt::from_raw(268'435'456), Pt::from_raw(-268'435'456)};
    EXPECT_EQ(milli_list_value(odd), "63,-63");
    EXPECT_EQ(page_presentation_value(PagePresentation{pts(-2), 2, false, true}), "0,0,1,2");
    EXPECT_EQ(parse_marker_integer("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(parse_marker_integer("+0"), 0);
    EXPECT_FALSE(parse_marker_integer("-").has_value());
    EXPECT_FALSE(parse_marker_integer("1_000").has_value());
}

}  // namespace
