// Compiled fragment surfaces: windows onto one rendering of a child, cut at any height; and the table split that
// makes one of a lone body row taller than the frame.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/canvas.h"
#include "core/draw_command.h"
#include "flowable/compiled_fragment_surface_flowable.h"
#include "flowable/flowable_kind.h"
#include "flowable/table_flowable.h"

namespace {

using namespace quirewell::flowable;
using quirewell::core::CssLength;
using quirewell::core::SharedText;
namespace cmd = quirewell::core::cmd;

Pt pt(double v) { return quirewell::core::pt_from_f64(v); }

// A child that paints one rectangle over the box it is given and counts its draws.
class CountingChild final : public FlowableKind<CountingChild> {
public:
    static constexpr std::string_view kTypeName = "counting-child";
    explicit CountingChild(std::shared_ptr<std::atomic<int>> draws) : draws_(std::move(draws)) {}
    void draw(Canvas& canvas, Pt x, Pt y, Pt w, Pt h) const override {
        ++*draws_;
        canvas.fill_rect(x, y, w, h);
    }

private:
    std::shared_ptr<std::atomic<int>> draws_;
};

CompiledFragmentSurfaceFlowable surface_of(std::shared_ptr<std::atomic<int>> draws,
                                           std::optional<SharedText> role = std::nullopt) {
    BreakProperties breaks;
    breaks.break_before = BreakCode::Page;
    breaks.break_after = BreakCode::Page;
    breaks.orphans = 3;
    return CompiledFragmentSurfaceFlowable(std::make_unique<CountingChild>(std::move(draws)), pt(100), pt(300),
                                           "surface:1", std::move(role), breaks);
}

const CompiledFragmentSurfaceFlowable& piece(const FlowablePtr& f) {
    return dynamic_cast<const CompiledFragmentSurfaceFlowable&>(*f);
}

TEST(CompiledFragmentSurface, SplitTilesTheWindow) {
    auto draws = std::make_shared<std::atomic<int>>(0);
    const CompiledFragmentSurfaceFlowable whole = surface_of(draws);
    EXPECT_EQ(whole.wrap(pt(5), pt(5)), (Size{pt(100), pt(300)}));
    struct Case {
        double offset, window, h;
        std::optional<std::array<double, 4>> pieces;  // first (offset, height), rest (offset, height)
    };
    const Case cases[] = {
        {0, 300, 120, std::array<double, 4>{0, 120, 120, 180}},
        {120, 180, 120, std::array<double, 4>{120, 120, 240, 60}},
        {0, 300, 299.999, std::array<double, 4>{0, 299.999, 299.999, 0.001}},
        {0, 300, 300, std::nullopt},
        {0, 300, 301, std::nullopt},
        {0, 300, 0, std::nullopt},
        {0, 300, -5, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " " << c.window << " " << c.h);
        CompiledFragmentSurfaceFlowable s = whole;
        s.offset = pt(c.offset);
        s.visible_height = pt(c.window);
        SplitResult parts = s.split(pt(7), pt(c.h));
        ASSERT_EQ(parts.has_value(), c.pieces.has_value());
        EXPECT_EQ(s.split_grid_row(pt(7), pt(c.h)).has_value(), c.pieces.has_value());
        if (!parts) continue;
        const auto& [o1, h1, o2, h2] = *c.pieces;
        const auto& first = piece(parts->fits);
        const auto& rest = piece(parts->rest);
        EXPECT_EQ(first.offset, pt(o1));
        EXPECT_EQ(first.wrap(pt(1), pt(1)), (Size{pt(100), pt(h1)}));
        EXPECT_EQ(rest.offset, pt(o2));
        EXPECT_EQ(rest.wrap(pt(1), pt(1)), (Size{pt(100), pt(h2)}));
        // The first piece drops both forced breaks, the rest only the one before it; the rest is kept.
        EXPECT_EQ(first.break_properties().break_before, BreakCode::Auto);
        EXPECT_EQ(first.break_properties().break_after, BreakCode::Auto);
        EXPECT_EQ(rest.break_properties().break_before, BreakCode::Auto);
        EXPECT_EQ(rest.break_properties().break_after, BreakCode::Page);
        EXPECT_EQ(rest.break_properties().orphans, 3u);
        EXPECT_EQ(first.surface, s.surface);
        EXPECT_EQ(rest.surface, s.surface);
        EXPECT_EQ(first.key.shared(), s.key.shared());
        EXPECT_NE(first.child.get(), s.child.get());  // each piece owns a clone of the child
    }
    EXPECT_EQ(*draws, 0);  // splitting never renders
    EXPECT_EQ(whole.natural_width(), pt(100));
    EXPECT_EQ(whole.min_content_width(pt(1)), pt(100));
    EXPECT_EQ(whole.max_content_width(pt(1)), pt(100));
}

TEST(CompiledFragmentSurface, PiecesDrawWindowsOfOneRendering) {
    for (const bool with_role : {false, true}) {
        SCOPED_TRACE(with_role);
        auto draws = std::make_shared<std::atomic<int>>(0);
        const CompiledFragmentSurfaceFlowable whole =
            surface_of(draws, with_role ? std::optional<SharedText>(SharedText(std::string("Table"))) : std::nullopt);
        SplitResult parts = whole.split(pt(100), pt(120));
        ASSERT_TRUE(parts);
        Canvas canvas(pt(600), pt(800));
        parts->fits->draw(canvas, pt(10), pt(500), pt(1), pt(1));
        const std::size_t first_count = canvas.commands().size();
        parts->rest->draw_stretched(canvas, pt(10), pt(20), pt(1), pt(1));
        EXPECT_EQ(*draws, 1);
        const std::vector<quirewell::core::DrawCommand> rest(canvas.commands().begin() + first_count,
                                                             canvas.commands().end());
        const auto* define = rest.front().get_if<cmd::DefineForm>();
        ASSERT_NE(define, nullptr);
        EXPECT_EQ(define->resource_id, "surface:1");
        EXPECT_EQ(define->width, pt(100));
        EXPECT_EQ(define->height, pt(300));
        // The child's own rectangle over the whole surface, as the first piece's definition has it too.
        EXPECT_EQ(define->body(), *whole.rendering());
        // By reference, not a copy: a row crossing many pages costs its rendering once.
        EXPECT_EQ(define->shared_commands, whole.rendering());
        EXPECT_EQ(canvas.commands().front(), rest.front());
        std::vector<std::string> kinds;
        for (const auto& c : rest) {
            const std::string text = quirewell::core::text_form(c);
            kinds.push_back(text.substr(0, text.find_first_of(" ({")));
        }
        const std::vector<std::string> want =
            with_role ? std::vector<std::string>{"DefineForm", "BeginTag", "SaveState", "ClipRect", "DrawForm",
                                                 "RestoreState", "EndTag"}
                      : std::vector<std::string>{"DefineForm", "SaveState", "ClipRect", "DrawForm", "RestoreState"};
        EXPECT_EQ(kinds, want);
        const std::size_t shift = with_role ? 1 : 0;
        if (with_role) {
            const auto* tag = rest[1].get_if<cmd::BeginTag>();
            ASSERT_NE(tag, nullptr);
            EXPECT_EQ(tag->role, "Table");
            EXPECT_TRUE(tag->group_only);
        }
        EXPECT_EQ(rest[2 + shift], (quirewell::core::DrawCommand(cmd::ClipRect{pt(10), pt(20), pt(100), pt(180)})));
        const auto* form = rest[3 + shift].get_if<cmd::DrawForm>();
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(*form, (cmd::DrawForm{pt(10), pt(-100), pt(100), pt(300), "surface:1"}));
    }
}

TEST(CompiledFragmentSurface, ConcurrentFirstDrawsRenderOnce) {
    auto draws = std::make_shared<std::atomic<int>>(0);
    const CompiledFragmentSurfaceFlowable whole = surface_of(draws);
    std::vector<FlowablePtr> copies;
    for (int i = 0; i < 8; ++i) copies.push_back(whole.clone_box());
    std::vector<std::thread> threads;
    for (const FlowablePtr& copy : copies) {
        threads.emplace_back([&copy] {
            Canvas canvas(pt(100), pt(100));
            copy->draw(canvas, Pt{}, Pt{}, pt(1), pt(1));
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(*draws, 1);
}

// ---- the table split that builds a surface ----

TableCellData cell(double min_height, std::uint32_t row_span = 1) {
    TableCellData::Init init;
    init.padding.fill(CssLength::absolute(Pt{}));
    init.border_widths.fill(CssLength::absolute(Pt{}));
    init.background = quirewell::core::Color{0.5f, 0.5f, 0.5f};
    init.structure_role = SharedText(std::string("TD"));
    TableCellData c = TableCellData::make(std::move(init));
    c.min_height = pt(min_height);
    c.row_span = row_span;
    return c;
}

TEST(CompiledFragmentSurface, TableOfOneTallRowIsCutInsideTheRow) {
    TableFlowable t({{cell(300), cell(40)}});
    t.set_table_role();
    t.table_break_properties.break_after = BreakCode::Page;
    SplitResult parts = t.split(pt(250), pt(120));
    ASSERT_TRUE(parts);
    const auto& first = piece(parts->fits);
    const auto& rest = piece(parts->rest);
    EXPECT_EQ(first.key.str(), "table-row-fragment:" + std::to_string(t.table_id) + ":250000:300000");
    EXPECT_EQ(first.wrap(pt(1), pt(1)), (Size{pt(250), pt(120)}));
    EXPECT_EQ(rest.wrap(pt(1), pt(1)), (Size{pt(250), pt(180)}));
    EXPECT_EQ(rest.offset, pt(120));
    ASSERT_TRUE(first.role);
    EXPECT_EQ(first.role->str(), "Table");
    EXPECT_EQ(rest.break_properties().break_after, BreakCode::Page);
    EXPECT_EQ(first.break_properties().break_after, BreakCode::Auto);
    // The child is this fragment without its role and break record; the surface has them.
    const auto& child = dynamic_cast<const TableFlowable&>(*first.child);
    EXPECT_TRUE(child.structure_role.view().empty());
    EXPECT_EQ(child.table_break_properties, BreakProperties{});
    EXPECT_EQ(child.body_rows, t.body_rows);
    // The rendering is the row at full height: both cell backgrounds reach 300 pt.
    int tall = 0;
    for (const auto& c : *first.rendering())
        if (const auto* r = c.get_if<cmd::DrawRect>(); r && r->height == pt(300)) ++tall;
    EXPECT_EQ(tall, 2);
    // The remainder keeps cutting the same rendering.
    SplitResult again = rest.split(pt(250), pt(100));
    ASSERT_TRUE(again);
    EXPECT_EQ(piece(again->rest).offset, pt(220));
    EXPECT_EQ(piece(again->rest).surface, first.surface);
}

TEST(CompiledFragmentSurface, TableCasesWithoutASurface) {
    auto table = [](std::vector<TableRowData> rows) {
        TableFlowable t(std::move(rows));
        t.border_spacing_h = t.border_spacing_v = CssLength::absolute(Pt{});
        return t;
    };
    struct Case {
        const char* label;
        TableFlowable t;
        double avail;
    };
    TableFlowable header = table({{cell(300)}});
    header.with_header_rows({{cell(10)}});
    header.repeat_header = true;
    TableFlowable two = table({{cell(300)}, {cell(10)}});
    two.body_rows = {0, 2};
    // Row 0 spans into row 1; the fragment shows row 1 alone.
    TableFlowable spanned = table({{cell(0, 2), cell(10)}, {make_span_placeholder(cell(0)), cell(300)}});
    spanned.body_rows = {1, 2};
    const Case cases[] = {
        {"fits whole", table({{cell(300)}}), 300},
        {"no height", table({{cell(300)}}), 0},
        {"a repeated header row above it", header, 100},
        {"a row spanning into it", spanned, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_FALSE(c.t.split(pt(200), pt(c.avail)));
    }
    // Two body rows: an ordinary cut, never a surface (the first row alone does not fit, nothing else shows).
    EXPECT_FALSE(two.split(pt(200), pt(100)));
}

}  // namespace
