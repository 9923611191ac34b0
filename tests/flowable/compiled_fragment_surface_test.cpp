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
#include "core/meta_keys.h"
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
        SCOPED_TRACE(::testing::Message() << c.offset << " " << c.window << " " << c.h);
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
        // The piece that shows the surface's top keeps the content for its footnotes; a piece below it has the
        // rendering and lets the content go.
        EXPECT_EQ(first.child.get() != nullptr, first.offset == Pt{});
        EXPECT_EQ(rest.child.get(), nullptr);
    }
    EXPECT_EQ(*draws, 1);  // the cut looks for lines of text in the drawing: splitting renders it, once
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

// A child that draws `lines` lines of 10 pt text, one every 20 pt from a baseline at 25 pt, each in a tagged
// paragraph, under a translation and a clip, with one line sheared (as synthetic italics are drawn).
class TextLinesChild final : public FlowableKind<TextLinesChild> {
public:
    static constexpr std::string_view kTypeName = "text-lines-child";
    explicit TextLinesChild(int lines) : lines_(lines) {}
    void draw(Canvas& canvas, Pt x, Pt y, Pt w, Pt h) const override {
        canvas.fill_rect(x, y, w, h);
        canvas.begin_tag("Div", std::nullopt, std::nullopt, std::nullopt, std::nullopt, true);
        canvas.save_state();
        canvas.clip_rect(x, y, w, h);
        canvas.translate(pt(3), pt(5));
        canvas.set_font_name("F1");
        canvas.set_font_size(pt(10));
        for (int i = 0; i < lines_; ++i) {
            canvas.begin_tag("P", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false);
            const Pt baseline = pt(25 + 20 * i - 5);  // before the translation
            if (i == 1) {
                canvas.draw_string_transformed(x, baseline, 0.2f, "line" + std::to_string(i));
            } else {
                canvas.draw_string(x, baseline, "line" + std::to_string(i));
            }
            canvas.end_tag();
        }
        canvas.restore_state();
        canvas.end_tag();
    }

private:
    int lines_;
};

// Every text command of `commands`, by its text, with the position it shows at on a page of height `page_h`
// (the y of a sheared line is measured from the page's bottom).
std::vector<std::pair<std::string, double>> shown_lines(const std::vector<quirewell::core::DrawCommand>& commands,
                                                        double page_h) {
    std::vector<std::pair<std::string, double>> out;
    double dy = 0;
    for (const auto& c : commands) {
        if (const auto* t = c.get_if<cmd::Translate>()) dy += quirewell::core::pt_to_f64(t->dy);
        if (c.is<cmd::RestoreState>()) dy = 0;
        if (const auto* s = c.get_if<cmd::DrawString>()) out.emplace_back(s->text, quirewell::core::pt_to_f64(s->y) + dy);
        if (const auto* s = c.get_if<cmd::DrawStringTransformed>())
            out.emplace_back(s->text, page_h - quirewell::core::pt_to_f64(s->y) + dy);
    }
    return out;
}

TEST(CompiledFragmentSurface, EachLineOfTextIsDrawnByThePieceHoldingItsBaseline) {
    const CompiledFragmentSurfaceFlowable whole(std::make_unique<TextLinesChild>(14), pt(100), pt(300), "surface:t",
                                                SharedText(std::string("Table")), BreakProperties{});
    // The drawing shared by every piece holds no text.
    for (const auto& c : *whole.rendering()) {
        EXPECT_FALSE(c.is<cmd::DrawString>() || c.is<cmd::DrawStringTransformed>());
    }
    EXPECT_EQ(whole.layers()->text_count(), 14u);
    // A cut at 120 would pass through the line whose baseline is at 125 (top 115): it moves up above it.
    SplitResult parts = whole.split(pt(100), pt(120));
    ASSERT_TRUE(parts);
    EXPECT_EQ(piece(parts->fits).visible_height, pt(115));
    EXPECT_EQ(piece(parts->rest).offset, pt(115));
    SplitResult again = parts->rest->split(pt(100), pt(120));
    ASSERT_TRUE(again);
    const FlowablePtr* pieces[] = {&parts->fits, &again->fits, &again->rest};
    std::vector<std::string> seen;
    std::uint32_t mcids_before = 0;
    for (const FlowablePtr* p : pieces) {
        SCOPED_TRACE(piece(*p).offset.thousandths());
        Canvas canvas(pt(600), pt(800));
        canvas.take_mcid();  // the page's own content took id 0
        (*p)->draw(canvas, pt(10), pt(40), pt(1), pt(1));
        const double offset = quirewell::core::pt_to_f64(piece(*p).offset);
        const double window = quirewell::core::pt_to_f64(piece(*p).visible_height);
        int depth = 0;
        std::vector<std::uint32_t> mcids;
        for (const auto& c : canvas.commands()) {
            if (const auto* tag = c.get_if<cmd::BeginTag>()) {
                ++depth;
                if (tag->mcid && !tag->group_only) mcids.push_back(*tag->mcid);
            }
            if (c.is<cmd::EndTag>()) --depth;
            EXPECT_GE(depth, 0);
        }
        EXPECT_EQ(depth, 0);
        // Fresh ids of this page's canvas, after the one its content took.
        for (std::size_t i = 0; i < mcids.size(); ++i) EXPECT_EQ(mcids[i], mcids_before + 1 + i);
        const auto lines = shown_lines(canvas.commands().list(), 800);
        EXPECT_EQ(mcids.size(), lines.size());
        for (const auto& [text, y] : lines) {
            // Shown where the form shows it: 40 + (baseline - offset) on the page, its baseline in the window.
            const double baseline = y - 40 + offset;
            const int i = std::stoi(text.substr(4));
            EXPECT_NEAR(baseline, 25 + 20 * i, 0.002) << text;
            EXPECT_GE(baseline, offset) << text;
            EXPECT_LT(baseline, offset + window) << text;
            seen.push_back(text);
        }
    }
    std::vector<std::string> want;
    for (int i = 0; i < 14; ++i) want.push_back("line" + std::to_string(i));
    EXPECT_EQ(seen, want);  // each line once, in order
}

// A child that draws a table cell's tags: a TD grouping a paragraph of two lines, 20 pt apart, and a figure that
// paints a rectangle.
class TaggedCellChild final : public FlowableKind<TaggedCellChild> {
public:
    static constexpr std::string_view kTypeName = "tagged-cell-child";
    void draw(Canvas& canvas, Pt x, Pt y, Pt w, Pt) const override {
        canvas.begin_tag("TD", std::nullopt, std::nullopt, std::nullopt, std::nullopt, true);
        canvas.begin_tag("P", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false);
        canvas.set_font_size(pt(10));
        canvas.draw_string(x, quirewell::core::pt_add(y, pt(25)), "first");
        canvas.draw_string(x, quirewell::core::pt_add(y, pt(45)), "second");
        canvas.end_tag();
        canvas.begin_tag("Figure", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false);
        canvas.fill_rect(x, quirewell::core::pt_add(y, pt(60)), w, pt(10));
        canvas.end_tag();
        canvas.end_tag();
    }
};

// The shared drawing's tags and their copies on the pages name each other, so tagged output makes one structure
// element of each: the drawing begins with the surface marker, each copy follows a marker naming its original's
// position and the form. A tag that marked only text marks nothing in the drawing; its copies mark the lines.
TEST(CompiledFragmentSurface, CopiesOfTheRenderingsTagsNameTheirOriginal) {
    const CompiledFragmentSurfaceFlowable whole(std::make_unique<TaggedCellChild>(), pt(100), pt(100), "surface:c",
                                                std::nullopt, BreakProperties{});
    const auto& art = *whole.rendering();
    ASSERT_FALSE(art.empty());
    const auto* marker = art.front().get_if<cmd::Meta>();
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->key, quirewell::core::kSlicedSurfaceMarker);
    std::vector<std::string> art_tags;
    for (const auto& c : art) {
        if (const auto* tag = c.get_if<cmd::BeginTag>()) {
            art_tags.push_back(tag->role.str() + (tag->group_only ? " group" : "") + (tag->mcid ? " mcid" : ""));
        }
    }
    EXPECT_EQ(art_tags, (std::vector<std::string>{"TD group", "P group", "Figure mcid"}));
    // Cut between the two lines: each piece draws one, inside copies of TD and P.
    SplitResult parts = whole.split(pt(100), pt(30));
    ASSERT_TRUE(parts);
    for (const FlowablePtr* p : {&parts->fits, &parts->rest}) {
        Canvas canvas(pt(600), pt(800));
        (*p)->draw(canvas, pt(10), pt(40), pt(1), pt(1));
        const auto& commands = canvas.commands().list();
        std::vector<std::string> copies;
        for (std::size_t i = 0; i < commands.size(); ++i) {
            const auto* tag = commands[i].get_if<cmd::BeginTag>();
            if (tag == nullptr) continue;
            ASSERT_GT(i, 0u);
            const auto* piece_marker = commands[i - 1].get_if<cmd::Meta>();
            ASSERT_NE(piece_marker, nullptr) << tag->role.view();
            EXPECT_EQ(piece_marker->key, quirewell::core::kTagPieceMarker);
            const std::string text = piece_marker->text();
            ASSERT_EQ(text.substr(0, text.find(' ')), "surface:c");
            const std::size_t position = std::stoul(text.substr(text.find(' ') + 1));
            ASSERT_LT(position, art.size());
            const auto* original = art[position].get_if<cmd::BeginTag>();
            ASSERT_NE(original, nullptr);
            EXPECT_EQ(original->role, tag->role);
            copies.push_back(tag->role.str() + (tag->group_only ? " group" : "") + (tag->mcid ? " mcid" : ""));
        }
        EXPECT_EQ(copies, (std::vector<std::string>{"TD group", "P mcid"}));
    }
}

// A child that draws two lines inside one actual text span (the span's text stands for both).
class ActualTextChild final : public FlowableKind<ActualTextChild> {
public:
    static constexpr std::string_view kTypeName = "actual-text-child";
    void draw(Canvas& canvas, Pt x, Pt y, Pt, Pt) const override {
        canvas.push(cmd::BeginTagActualText{"Span", canvas.take_mcid(), "first second"});
        canvas.set_font_size(pt(10));
        canvas.draw_string(x, quirewell::core::pt_add(y, pt(25)), "first");
        canvas.draw_string(x, quirewell::core::pt_add(y, pt(45)), "second");
        canvas.push(cmd::EndTag{});
    }
};

// A span whose lines two slices show is reopened on each, named like a tag's copies so tagged output makes one
// element of it, and its text is carried once: by the copy around its first line. Before, every slice's copy
// carried the whole text without a name, so the text read once per page and each page made an element of it.
TEST(CompiledFragmentSurface, AnActualTextSpanAcrossSlicesCarriesItsTextOnce) {
    const CompiledFragmentSurfaceFlowable whole(std::make_unique<ActualTextChild>(), pt(100), pt(100), "surface:a",
                                                std::nullopt, BreakProperties{});
    const auto& art = *whole.rendering();
    ASSERT_FALSE(art.empty());
    ASSERT_NE(art.front().get_if<cmd::Meta>(), nullptr);
    EXPECT_EQ(art.front().get_if<cmd::Meta>()->key, quirewell::core::kSlicedSurfaceMarker);
    SplitResult parts = whole.split(pt(100), pt(30));
    ASSERT_TRUE(parts);
    struct Expected {
        const FlowablePtr* piece;
        std::string_view text;
    };
    for (const Expected& e : {Expected{&parts->fits, "first second"}, Expected{&parts->rest, ""}}) {
        SCOPED_TRACE(e.text);
        Canvas canvas(pt(600), pt(800));
        (*e.piece)->draw(canvas, pt(10), pt(40), pt(1), pt(1));
        const auto& commands = canvas.commands().list();
        int spans = 0;
        for (std::size_t i = 0; i < commands.size(); ++i) {
            const auto* span = commands[i].get_if<cmd::BeginTagActualText>();
            if (span == nullptr) continue;
            ++spans;
            EXPECT_EQ(span->actual_text, e.text);
            ASSERT_GT(i, 0u);
            const auto* piece_marker = commands[i - 1].get_if<cmd::Meta>();
            ASSERT_NE(piece_marker, nullptr);
            EXPECT_EQ(piece_marker->key, quirewell::core::kTagPieceMarker);
            const std::string text = piece_marker->text();
            const std::size_t position = std::stoul(text.substr(text.find(' ') + 1));
            ASSERT_LT(position, art.size());
            EXPECT_NE(art[position].get_if<cmd::BeginTagActualText>(), nullptr);
        }
        EXPECT_EQ(spans, 1);
    }
}

// A child that draws one word amid the markers of every family, each with its key for a value.
class MarkedWordChild final : public FlowableKind<MarkedWordChild> {
public:
    static constexpr std::string_view kTypeName = "marked-word-child";
    explicit MarkedWordChild(std::vector<std::string> keys) : keys_(std::move(keys)) {}
    void draw(Canvas& canvas, Pt x, Pt y, Pt w, Pt h) const override {
        canvas.fill_rect(x, y, w, h);
        const auto head = std::make_shared<const std::string>("html > body > ");
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            if (i % 3 == 0) canvas.meta(keys_[i], keys_[i]);
            if (i % 3 == 1) canvas.meta_value(keys_[i], keys_[i]);
            if (i % 3 == 2) canvas.meta_with_head(keys_[i], head, keys_[i]);
        }
        canvas.draw_string(x, quirewell::core::pt_add(y, pt(40)), "word");
    }

private:
    std::vector<std::string> keys_;
};

// The engine's annotations of content drawn on a sliced surface (scopes, reading order, owner descriptions) are
// not recorded: nothing reads them inside a form, and for deeply nested content they were most of the drawing.
// Owner ids (read through forms for the owners' pages) and the engine's other markers stay in the shared drawing;
// the caller's own markers and the font markers are drawn with the slice holding the text after them.
TEST(CompiledFragmentSurface, TheRenderingKeepsOnlyTheMarkersSomethingReads) {
    enum class Where { Nowhere, Drawing, Slice };
    const std::vector<std::pair<std::string, Where>> cases = {
        {"__qw_diag_scope_begin", Where::Nowhere},
        {"qw.owner.tag", Where::Nowhere},
        {"qw.owner.selector", Where::Nowhere},
        {"qw.owner.dom_path", Where::Nowhere},
        {"qw.owner.classes", Where::Nowhere},
        {"qw.owner.id", Where::Drawing},
        {"qw.reading.layout", Where::Nowhere},
        {"qw.reading.text.begin", Where::Nowhere},
        {"qw.reading.text", Where::Nowhere},
        {"qw.page_template", Where::Drawing},
        {"__qw_running_element:aside", Where::Drawing},
        {"__qw_diag_scope_end", Where::Nowhere},
        {"font.requested_name", Where::Slice},
        {"price", Where::Slice},
    };
    std::vector<std::string> keys;
    for (const auto& [key, where] : cases) keys.push_back(key);
    const CompiledFragmentSurfaceFlowable whole(std::make_unique<MarkedWordChild>(keys), pt(100), pt(300),
                                                "surface:m", std::nullopt, BreakProperties{});
    SplitResult parts = whole.split(pt(100), pt(120));
    ASSERT_TRUE(parts);
    Canvas canvas(pt(600), pt(800));
    parts->fits->draw(canvas, pt(10), pt(40), pt(1), pt(1));
    parts->rest->draw(canvas, pt(10), pt(40), pt(1), pt(1));
    // Each marker with its whole text (a marker's value is its key, after the head for some).
    auto markers = [](const auto& commands) {
        std::vector<std::string> out;
        for (const quirewell::core::DrawCommand& c : commands)
            if (const auto* meta = c.get_if<cmd::Meta>()) {
                EXPECT_TRUE(meta->text().ends_with(meta->key)) << meta->key.view();
                out.push_back(meta->key.str());
            }
        return out;
    };
    std::vector<std::string> drawing, slices;
    for (const auto& [key, where] : cases) {
        if (where == Where::Drawing) drawing.push_back(key);
        if (where == Where::Slice) slices.push_back(key);
    }
    EXPECT_EQ(markers(*whole.rendering()), drawing);
    // The page holds the two definitions by reference and the slices' markers once, with the first piece.
    EXPECT_EQ(markers(canvas.commands()), slices);
    EXPECT_EQ(shown_lines(canvas.commands().list(), 800).size(), 1u);
}

// A child that records a fact of every kind around one word.
class FactfulWordChild final : public FlowableKind<FactfulWordChild> {
public:
    static constexpr std::string_view kTypeName = "factful-word-child";
    void draw(Canvas& canvas, Pt x, Pt y, Pt w, Pt h) const override {
        canvas.mark_bbox(quirewell::core::Rect{x, y, w, h});
        canvas.mark_scrollable_top(y);
        canvas.mark_scrollable_right(quirewell::core::pt_add(x, w));
        canvas.mark_scrollable_bottom(quirewell::core::pt_add(y, h));
        canvas.mark_running_element("aside", "form");
        canvas.mark_named_string("chapter", "One");
        canvas.draw_string(x, quirewell::core::pt_add(y, pt(40)), "word");
    }
};

// The extent facts of content drawn on a sliced surface are not recorded (page finishing reads a page's extents
// outside shared forms only); every other fact stays in the shared drawing.
TEST(CompiledFragmentSurface, TheRenderingKeepsNoExtentFacts) {
    const CompiledFragmentSurfaceFlowable whole(std::make_unique<FactfulWordChild>(), pt(100), pt(300), "surface:f",
                                                std::nullopt, BreakProperties{});
    std::vector<std::size_t> kinds;
    for (const quirewell::core::DrawCommand& c : *whole.rendering())
        if (const auto* fact = c.get_if<cmd::PageFact>()) kinds.push_back(fact->fact.index());
    namespace fact = quirewell::core::fact;
    using Facts = decltype(cmd::PageFact::fact);
    auto index_of = [](auto alternative) {
        return Facts(alternative).index();
    };
    // The child's facts but the extents, in order.
    const std::vector<std::size_t> want = {index_of(fact::Bbox{}), index_of(fact::RunningElement{}),
                                           index_of(fact::NamedString{})};
    EXPECT_EQ(kinds, want);
    SplitResult parts = whole.split(pt(100), pt(120));
    ASSERT_TRUE(parts);
    Canvas canvas(pt(600), pt(800));
    parts->fits->draw(canvas, pt(10), pt(40), pt(1), pt(1));
    EXPECT_EQ(shown_lines(canvas.commands().list(), 800).size(), 1u);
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
    t.table_break_properties.edit().break_after = BreakCode::Page;
    SplitResult parts = t.split(pt(250), pt(120));
    ASSERT_TRUE(parts);
    const auto& first = piece(parts->fits);
    const auto& rest = piece(parts->rest);
    EXPECT_EQ(first.key.str(), "table-row-fragment:" + std::to_string(t.table_id) + ":250000:300000");
    EXPECT_EQ(first.wrap(pt(1), pt(1)), (Size{pt(250), pt(120)}));
    EXPECT_EQ(rest.wrap(pt(1), pt(1)), (Size{pt(250), pt(180)}));
    EXPECT_EQ(rest.offset, pt(120));
    EXPECT_FALSE(first.role);
    EXPECT_EQ(rest.break_properties().break_after, BreakCode::Page);
    EXPECT_EQ(first.break_properties().break_after, BreakCode::Auto);
    // The child is this fragment without its break record (the surface has it), with its role: its own tags are
    // drawn again around the text each piece shows.
    const auto& child = dynamic_cast<const TableFlowable&>(*first.child);
    EXPECT_EQ(child.structure_role.str(), "Table");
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
