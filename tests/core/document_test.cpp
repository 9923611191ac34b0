/*
 * Checks how a page's size, bleed, printer's marks and orientation are found among its drawing
 * commands, and how such facts print. A page is built as a command list with facts between
 * ordinary commands; find_page_geometry reads the facts, falls back to the default size it is
 * given and works out the sheet around the page. The printing tests tie each typed fact to a
 * marker text with a key and a value in thousandths of a point.
 */
#include "core/document.h"
#include "test_points.h"

#include <gtest/gtest.h>

namespace {

using namespace quirewell::core;
using namespace quirewell::core::test_points;

DrawCommand size_fact(Pt w, Pt h) { return cmd::PageFact{fact::PageSize{w, h}}; }
DrawCommand presentation_fact(PagePresentation p) { return cmd::PageFact{fact::Presentation{p}}; }

// Puts the facts between two ordinary commands, so that finding them cannot depend on their being
// first or last.
CommandList page_with(std::initializer_list<DrawCommand> facts) {
    CommandList commands;
    commands.push_back(cmd::Fill{});
    for (const DrawCommand& f : facts) commands.push_back(f);
    commands.push_back(cmd::Stroke{});
    return commands;
}

TEST(FindPageGeometry, SizeFacts) {
    struct Case {
        const char* name;
        CommandList page;
        Pt width, height;
    };
    const Case cases[] = {
        {"none", page_with({}), pts(100), pts(200)},
        {"latest wins", page_with({size_fact(pts(612), pts(792)), size_fact(pts(500), pts(600))}), pts(500), pts(600)},
        {"signs kept", page_with({size_fact(pts(612), pts(-792))}), pts(612), pts(-792)},
        {"extremes kept", page_with({size_fact(Pt::max(), Pt::min())}), Pt::max(), Pt::min()},
        // Text in a marker with the size's printed key is not a size: nothing reads marker text back.
        {"marker text ignored", page_with({cmd::Meta{"__qw_page_size", "1000,1000"}}), pts(100), pts(200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PageGeometry g = find_page_geometry(c.page, pts(100), pts(200));
        EXPECT_EQ(g.width, c.width);
        EXPECT_EQ(g.height, c.height);
    }
    const PageGeometry plain = find_page_geometry(page_with({}), pts(100), pts(200));
    // Without facts the sheet equals the page, with no bleed, no marks and orientation 0.
    EXPECT_EQ(plain, (PageGeometry{pts(100), pts(200), pts(100), pts(200), Pt{}, 0, false, false}));
}

TEST(FindPageGeometry, Presentation) {
    struct Case {
        PagePresentation given;
        Pt sheet_width, sheet_height, bleed;
    };
    // The sheet adds a margin on both sides: the bleed alone without marks, or at least 6 pt with
    // either kind. So a bleed of 3 gives 612 + 2 * 3 = 618, with marks 612 + 2 * 6 = 624, and a
    // bleed of 9 gives 630. Orientations 1 and 2 both swap the sheet's sides.
    const Case cases[] = {
        {{pts(3), 0, false, false}, pts(618), pts(798), pts(3)},
        {{pts(3), 0, true, false}, pts(624), pts(804), pts(3)},
        {{pts(9), 0, false, true}, pts(630), pts(810), pts(9)},
        {{pt_from_milli(5999), 0, true, false}, pts(624), pts(804), pt_from_milli(5999)},
        {{pts(6), 0, true, false}, pts(624), pts(804), pts(6)},
        {{pts(3), 1, true, true}, pts(804), pts(624), pts(3)},
        {{pts(3), 2, true, true}, pts(804), pts(624), pts(3)},
        {{pts(-5), 1, true, false}, pts(804), pts(624), Pt{}},  // a negative bleed counts as none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(page_presentation_value(c.given));
        // The presentation stands before the size here, so the two facts must combine whatever
        // their order.
        const PageGeometry g =
            find_page_geometry(page_with({presentation_fact(c.given), size_fact(pts(612), pts(792))}), pts(1), pts(1));
        EXPECT_EQ(g.width, pts(612));
        EXPECT_EQ(g.height, pts(792));  // the page itself never rotates
        EXPECT_EQ(g.sheet_width, c.sheet_width);
        EXPECT_EQ(g.sheet_height, c.sheet_height);
        EXPECT_EQ(g.bleed, c.bleed);
        EXPECT_EQ(g.crop_marks, c.given.crop_marks);
        EXPECT_EQ(g.cross_marks, c.given.cross_marks);
        EXPECT_EQ(g.orientation, c.given.orientation);
    }
    // A presentation alone combines with the defaults; an orientation out of range makes the latest one unusable,
    // and an earlier one stands in.
    const PageGeometry alone =
        find_page_geometry(page_with({presentation_fact({pts(3), 1, true, false})}), pts(100), pts(200));
    // The marks need a margin of 6, so 100 by 200 grows to 112 by 212, and orientation 1 swaps the
    // sides.
    EXPECT_EQ(alone.sheet_width, pts(212));
    EXPECT_EQ(alone.sheet_height, pts(112));
    const PageGeometry fallback = find_page_geometry(
        page_with({presentation_fact({pts(1), 0, false, false}), presentation_fact({pts(2), 9, false, false})}),
        pts(100), pts(200));
    EXPECT_EQ(fallback.bleed, pts(1));
    EXPECT_EQ(fallback.orientation, 0);
}

TEST(FindPageGeometry, OnlyTopLevel) {
    CommandList page;
    // The size fact inside the form describes no page, so the default width of 5 must stand.
    page.push_back(cmd::DefineForm{"f", pts(1), pts(1), {size_fact(pts(1), pts(1))}});
    EXPECT_EQ(find_page_geometry(page, pts(5), pts(6)).width, pts(5));
}

TEST(PageFactText, PrintsAsTheMarkerItReplaced) {
    const Pt size[] = {pts(612), pts(792)};
    EXPECT_EQ(milli_list_value(size), "612000,792000");
    // 268435456 raw steps are 1/16 pt, or 62.5 thousandths. Halves round away from zero, so the
    // two signs print alike.
    const Pt odd[] = {Pt::from_raw(268'435'456), Pt::from_raw(-268'435'456)};
    EXPECT_EQ(milli_list_value(odd), "63,-63");
    // The printed order differs from the field order: the bleed, the two mark flags and then the
    // orientation. A negative bleed prints as 0, matching how the geometry treats it.
    EXPECT_EQ(page_presentation_value(PagePresentation{pts(-2), 2, false, true}), "0,0,1,2");
    struct Case {
        cmd::PageFact fact;
        std::string_view text_form;
    };
    const Case cases[] = {
        {{fact::PageSize{pts(612), pts(792)}}, R"(Meta { key: "__qw_page_size", value: "612000,792000" })"},
        {{fact::Presentation{{pts(3), 1, true, false}}},
         R"(Meta { key: "__qw_page_presentation", value: "3000,1,0,1" })"},
        {{fact::Bbox{{pts(1), pts(2), pts(3), pts(4)}}}, R"(Meta { key: "__qw_bbox", value: "1000,2000,3000,4000" })"},
        {{fact::HtmlPageArea{{pts(1), pts(2), pts(3), pts(4)}}},
         R"(Meta { key: "__qw_html_page_area", value: "1000,2000,3000,4000" })"},
        {{fact::ScrollableTop{pts(-5)}}, R"(Meta { key: "__qw_html_scrollable_top", value: "-5000" })"},
        {{fact::ScrollableRight{pts(6)}}, R"(Meta { key: "__qw_html_scrollable_right", value: "6000" })"},
        {{fact::ScrollableBottom{pts(7)}}, R"(Meta { key: "__qw_html_scrollable_bottom", value: "7000" })"},
        {{fact::RunningElement{"header", "css-running-1"}},
         R"(Meta { key: "__qw_running_element:header", value: "css-running-1" })"},
        {{fact::NamedString{"chapter", "One \"1\""}},
         R"(Meta { key: "__qw_named_string:chapter", value: "One \"1\"" })"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text_form);
        // The text form escapes quotes in a value, but the marker compared below holds the value
        // unescaped.
        EXPECT_EQ(text_form(DrawCommand(c.fact)), c.text_form);
        const auto marker = marker_text(DrawCommand(c.fact));
        ASSERT_TRUE(marker.has_value());
        EXPECT_EQ(marker->key, page_fact_key(c.fact));
        EXPECT_EQ(marker->value, page_fact_value(c.fact));
    }
}

}  // namespace
