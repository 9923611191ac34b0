/*
 * Checks how grid templates are turned into concrete tracks: sizing one track, merging line names,
 * naming lines after areas, expanding auto-repeat columns, and giving a subgrid its parent's
 * tracks. Most tests are tables whose rows run through one function, with the row name traced on
 * failure. Small builders make breadths, lengths, tracks and styles, so a row shows just the
 * values that matter. The subgrid test differs in that its function changes the child style in
 * place, so the test builds a new child for each row and inspects its fields afterwards.
 */
#include "story/grid_tracks.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "story/limits.h"

namespace quirewell::story {
namespace {

using core::CssLength;
using core::Pt;
using flowable::GridBreadth;
using flowable::GridTrack;
using style::ComputedStyle;
using Names = std::vector<std::vector<std::string>>;

// The points argument is used for the Length kind alone; other kinds keep the default length, so
// two breadths of the same kind and fr compare equal.
GridBreadth breadth(GridBreadth::Kind kind, float fr = 0.0f, double points = 0) {
    GridBreadth b;
    b.kind = kind;
    b.fr = fr;
    if (kind == GridBreadth::Kind::Length) b.length = CssLength::absolute(core::pt_from_f64(points));
    return b;
}
GridTrack track(GridBreadth min, GridBreadth max) { return GridTrack{min, max}; }
const GridBreadth kAuto = breadth(GridBreadth::Kind::Auto);
GridBreadth fr(float f) { return breadth(GridBreadth::Kind::Fr, f); }
GridBreadth len(double p) { return breadth(GridBreadth::Kind::Length, 0.0f, p); }
CssLength abs_len(double p) { return CssLength::absolute(core::pt_from_f64(p)); }

TEST(GridTrackAt, Table) {
    // Implicit (40) and fallback (7) differ, so each result shows which of the two was chosen.
    const std::optional<CssLength> implicit = abs_len(40);
    const std::optional<CssLength> fallback = abs_len(7);
    const float inf = std::numeric_limits<float>::infinity();
    // An expected value is a flex factor and a length. A positive, finite fr maximum becomes the
    // factor, and the length comes from the minimum, or from the implicit length when the minimum
    // is auto. Auto on both sides acts as 1fr but takes the fallback. An fr of 0, below 0 or
    // infinite gives factor 0 and the fallback, not the implicit length.
    const struct {
        const char* name;
        GridTrack t;
        GridTrackSize expected;
    } rows[] = {
        {"2fr with an auto minimum takes the implicit length", track(kAuto, fr(2)), {2.0f, implicit}},
        {"2fr with a length minimum takes that length", track(len(30), fr(2)), {2.0f, abs_len(30)}},
        {"auto / auto grows like 1fr with the fallback", track(kAuto, kAuto), {1.0f, fallback}},
        {"a fixed maximum", track(kAuto, len(100)), {0.0f, abs_len(100)}},
        {"0fr is not flexible", track(kAuto, fr(0)), {0.0f, fallback}},
        {"a negative fr is not flexible", track(kAuto, fr(-1)), {0.0f, fallback}},
        {"an infinite fr is not flexible", track(kAuto, fr(inf)), {0.0f, fallback}},
        {"min-content on both sides",
         track(breadth(GridBreadth::Kind::MinContent), breadth(GridBreadth::Kind::MinContent)),
         {0.0f, CssLength(CssLength::MinContent{})}},
        {"max-content on both sides",
         track(breadth(GridBreadth::Kind::MaxContent), breadth(GridBreadth::Kind::MaxContent)),
         {0.0f, CssLength(CssLength::MaxContent{})}},
        {"mixed content kinds take the fallback",
         track(breadth(GridBreadth::Kind::MinContent), breadth(GridBreadth::Kind::MaxContent)),
         {0.0f, fallback}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<GridTrack> tracks{row.t};
        EXPECT_EQ(grid_track_at(tracks, 0, implicit, fallback), row.expected);
    }
    // Index 3 lies past the single explicit track, so the implicit length applies, and the
    // fallback when there is none.
    const std::vector<GridTrack> one{track(kAuto, len(10))};
    EXPECT_EQ(grid_track_at(one, 3, implicit, fallback), (GridTrackSize{0.0f, implicit}));
    EXPECT_EQ(grid_track_at(one, 3, std::nullopt, fallback), (GridTrackSize{0.0f, fallback}));
    // An fr track whose implicit sizing is auto-like has no length.
    const std::vector<GridTrack> flexible{track(kAuto, fr(1))};
    // An implicit length of auto yields no length at all. The fallback of 7 must not take its
    // place, and the factor stays 1.
    EXPECT_EQ(grid_track_at(flexible, 0, CssLength(CssLength::Auto{}), fallback), (GridTrackSize{1.0f, std::nullopt}));
}

TEST(MergeGridLineNames, Table) {
    const struct {
        const char* name;
        Names templ;
        Names extra;
        std::uint32_t offset;
        std::uint32_t tracks;
        Names expected;
    } rows[] = {
        {"no names", {}, {}, 0, 2, {{}, {}, {}}},
        {"template from an offset", {{"a"}, {"b"}, {"c"}}, {}, 1, 2, {{"b"}, {"c"}, {}}},
        {"template duplicates kept, extra duplicates not added",
         {{"a", "a"}},
         {{"a", "z"}},
         0,
         1,
         {{"a", "a", "z"}, {}}},
        {"extra lists past the last line merge into it",
         {},
         {{"p"}, {"q"}, {"r"}, {"s"}, {"r", "t"}},
         0,
         2,
         {{"p"}, {"q"}, {"r", "s", "t"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(merge_grid_line_names(row.templ, row.extra, row.offset, row.tracks), row.expected);
    }
    // A hostile track count is bounded by the grid's line limit.
    EXPECT_EQ(merge_grid_line_names({}, {}, 0, 4'000'000'000u).size(), std::size_t(kGridLineLimit) + 1);
}

TEST(GridAxisLineNames, AreasAddStartAndEndNames) {
    const style::GridAreaMap areas{{std::string("head"), std::string("head")},
                                   {std::string("side"), std::string("main")}};
    const style::GridLineNames templ{{"left"}, {}, {"right"}};
    EXPECT_EQ(
        grid_axis_line_names(templ, areas, GridAxis::Columns, 2),
        (Names{{"left", "head-start", "side-start"}, {"side-end", "main-start"}, {"right", "head-end", "main-end"}}));
    EXPECT_EQ(grid_axis_line_names({}, areas, GridAxis::Rows, 2),
              (Names{{"head-start"}, {"head-end", "side-start", "main-start"}, {"side-end", "main-end"}}));
}

style::GridTrackSize fixed_track(double points) {
    style::GridTrackSize t;
    // Minimum and maximum are set alike, so the track has one definite size that the column count
    // can be worked out from.
    t.min.kind = t.max.kind = style::GridTrackBreadth::Kind::Length;
    t.min.length = t.max.length = abs_len(points);
    return t;
}

ComputedStyle repeat_style(CssLength width, CssLength gap, std::vector<style::GridTrackSize> pattern,
                           bool fit = false) {
    ComputedStyle s;
    s.display = style::Display::Grid;
    s.width = width;
    s.gap = gap;
    // The second member is the auto-fit flag, 1 for auto-fit and 0 otherwise.
    s.rare().grid_template_columns_repeat = style::GridAutoRepeatValue{std::move(pattern), std::uint8_t(fit ? 1 : 0)};
    return s;
}

TEST(ExpandAutoRepeatColumns, Counts) {
    // A calc of 500 pt plus 2.5 em resolves to 530 pt, which holds five columns of 100 pt without
    // a gap.
    core::CalcLength no_percent;
    no_percent.abs = core::pt_from_f64(500);
    no_percent.em = 2.5f;  // 30 pt at the default 12 pt font
    // The count is the largest number of repetitions that fit, with gaps between tracks but none
    // after the last. In 530 pt, four columns take 4 x 100 + 3 x 10 = 430 and five would take 540,
    // so 4. The pair 100 and 50 takes 170 per repetition including gaps: five take 840 and six
    // 1010, so in 1000 pt there are 10 tracks. Auto-fit for 3 children then keeps whole patterns,
    // so 4 tracks and not 3. At least one repetition remains even if it overflows.
    const struct {
        const char* name;
        ComputedStyle style;
        std::uint32_t children;
        std::optional<std::size_t> columns;
    } rows[] = {
        {"100pt in 530pt with a 10pt gap", repeat_style(abs_len(530), abs_len(10), {fixed_track(100)}), 1, 4},
        {"wider than the box gives one", repeat_style(abs_len(50), abs_len(0), {fixed_track(100)}), 1, 1},
        {"a negative width counts as 0", repeat_style(abs_len(-50), abs_len(0), {fixed_track(100)}), 1, 1},
        {"a thousandth of a point stops at the cap", repeat_style(abs_len(100), abs_len(0), {fixed_track(0.001)}), 1,
         kGridAutoRepeatLimit},
        {"a two-track pattern", repeat_style(abs_len(1000), abs_len(10), {fixed_track(100), fixed_track(50)}), 1, 10},
        {"auto-fit keeps what the children fill",
         repeat_style(abs_len(1000), abs_len(10), {fixed_track(100), fixed_track(50)}, true), 3, 4},
        {"auto-fit of single tracks", repeat_style(abs_len(1000), abs_len(0), {fixed_track(100)}, true), 3, 3},
        {"em width", repeat_style(CssLength::em(50.0f), abs_len(0), {fixed_track(100)}), 1, 6},
        {"calc without a percentage",
         repeat_style(CssLength(CssLength::Calc{no_percent}), abs_len(0), {fixed_track(100)}), 1, 5},
        {"a percentage width is not definite", repeat_style(CssLength::percent(1.0f), abs_len(0), {fixed_track(100)}),
         1, std::nullopt},
        {"an auto width is not definite", repeat_style(CssLength::Auto{}, abs_len(0), {fixed_track(100)}), 1,
         std::nullopt},
        {"all-zero tracks are not expanded", repeat_style(abs_len(500), abs_len(10), {fixed_track(0)}), 1,
         std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto tracks = expand_auto_repeat_columns(row.style, row.children);
        // Has to stop the row on a mismatch, because the size check below reads the expected
        // count.
        ASSERT_EQ(tracks.has_value(), row.columns.has_value());
        if (tracks) {
            EXPECT_EQ(tracks->size(), *row.columns);
        }
    }
    // A pattern track without a length (auto) is not expanded.
    EXPECT_FALSE(expand_auto_repeat_columns(repeat_style(abs_len(500), abs_len(0), {style::GridTrackSize{}}), 1));
    // The template holds the pattern once; the expansion replaces it rather than adding to it.
    ComputedStyle once = repeat_style(abs_len(530), abs_len(10), {fixed_track(100)});
    // One track in the template plus four expanded ones would make five; the expected 4 shows that
    // the template entry is not counted on top.
    once.rare().grid_template_columns = {fixed_track(100)};
    const auto tracks = expand_auto_repeat_columns(once, 1);
    ASSERT_TRUE(tracks);
    EXPECT_EQ(tracks->size(), 4u);
}

style::GridLine line(std::int32_t n) {
    style::GridLine l;
    l.kind = style::GridLine::Kind::Line;
    l.number = n;
    return l;
}
// Uses the same number field as a line, but here it is a count of tracks.
style::GridLine span_of(std::int32_t n) {
    style::GridLine l;
    l.kind = style::GridLine::Kind::Span;
    l.number = n;
    return l;
}

TEST(AdoptSubgridTracks, TakesTheParentsTracksOverItsLines) {
    ComputedStyle parent;
    parent.display = style::Display::Grid;
    // Three tracks have four lines, named a to d. The two gaps differ (10 and 4), so a mix-up of
    // the axes would show.
    parent.rare().grid_template_columns = {fixed_track(100), fixed_track(200), fixed_track(300)};
    parent.rare().grid_template_columns_line_names = {{"a"}, {"b"}, {"c"}, {"d"}};
    parent.rare().grid_template_rows = {fixed_track(20)};
    parent.gap = abs_len(10);
    parent.row_gap = abs_len(4);
    const struct {
        const char* name;
        style::GridLine start;
        style::GridLine end;
        std::vector<double> widths;
        Names names;
    } rows[] = {
        {"lines 2 to 4", line(2), line(4), {200, 300}, {{"b", "own"}, {"c"}, {"d"}}},
        {"no placement spans the whole parent",
         style::GridLine{},
         style::GridLine{},
         {100, 200, 300},
         {{"a", "own"}, {"b"}, {"c"}, {"d"}}},
        {"a span alone starts at the first line",
         span_of(2),
         style::GridLine{},
         {100, 200},
         {{"a", "own"}, {"b"}, {"c"}}},
        {"past the parent's last track", line(3), line(6), {300, -1, -1}, {{"c", "own"}, {"d"}, {}, {}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ComputedStyle child;
        child.display = style::Display::Grid;
        child.rare().grid_template_columns_subgrid = true;
        child.rare().grid_template_columns_line_names = {{"own"}};
        child.rare().grid_column_start_line = row.start;
        child.rare().grid_column_end_line = row.end;
        // Returns whether something was adopted and rewrites the child in place.
        ASSERT_TRUE(adopt_subgrid_tracks(child, parent));
        std::vector<style::GridTrackSize> expected;
        for (double w : row.widths) expected.push_back(w < 0 ? style::GridTrackSize{} : fixed_track(w));
        EXPECT_EQ(child.rare().grid_template_columns, expected);
        // The column count is set along with the tracks and must agree with their number.
        EXPECT_EQ(child.grid_columns, std::optional<std::uint32_t>(std::uint32_t(row.widths.size())));
        EXPECT_EQ(child.rare().grid_template_columns_line_names, row.names);
        EXPECT_EQ(child.gap, abs_len(10));
        // The flag is cleared once the tracks are copied, so from then on the child reads as a
        // grid with tracks of its own.
        EXPECT_FALSE(child.rare().grid_template_columns_subgrid);
        // The rows were not subgridded: they keep their own (no) tracks and gap.
        EXPECT_TRUE(child.rare().grid_template_rows.empty());
        EXPECT_NE(child.row_gap, abs_len(4));
    }
    // Without a subgrid flag on either axis nothing is adopted and the result is false.
    ComputedStyle plain;
    EXPECT_FALSE(adopt_subgrid_tracks(plain, parent));
    ComputedStyle rows_only;
    // The rows axis works alone: the parent's row track and row gap come over although columns
    // were not asked for. With no placement given, the subgrid covers all of the parent's rows.
    rows_only.rare().grid_template_rows_subgrid = true;
    ASSERT_TRUE(adopt_subgrid_tracks(rows_only, parent));
    EXPECT_EQ(rows_only.rare().grid_template_rows, std::vector<style::GridTrackSize>{fixed_track(20)});
    EXPECT_EQ(rows_only.row_gap, abs_len(4));
}

}  // namespace
}  // namespace quirewell::story
