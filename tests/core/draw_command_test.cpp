/*
 * Checks drawing commands one at a time and as lists: their text form, their copies, and the
 * packed form that a page's commands can be held in. every_command supplies one sample of each
 * variant, and most tests build on it, adding edge values, markers or shaped text around the
 * samples. The packing tests share one pattern: keep the original list, pack a copy, then unpack
 * or walk the result and compare it with the original. Besides equal content they compare
 * pointers, because texts, glyph runs and table data that were shared before packing must still be
 * shared after it.
 */
#include "core/draw_command.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "core/document.h"
#include "core/packed_commands.h"
#include "core/shaped_glyphs.h"
#include "test_points.h"

namespace {

using namespace quirewell::core;
using namespace quirewell::core::test_points;

// Prints a fixed text, enough to show that a filter operation passes its output through the
// program it holds.
class FakeSvgProgram final : public SvgFilterProgram {
public:
    void append_debug(std::string& out) const override { out += "SvgFilterProgram { primitives: 2 }"; }
};

// Every command once, with the text form each must print.
std::vector<std::pair<DrawCommand, std::string>> every_command() {
    // Lengths print as raw fixed-point integers, where one point is 2^32 = 4294967296.
    const std::string one = "Pt(I32F32(4294967296))";
    const std::string two = "Pt(I32F32(8589934592))";
    const std::string zero = "Pt(I32F32(0))";
    // Fields left unset here fix the defaults in the expected text: 1.0 for saturate, brightness,
    // contrast and opacity, 0.0 for invert, sepia and hue_rotate.
    PaintFilterSpec filter;
    filter.blur_radius = pts(1);
    filter.drop_shadows.push_back(FilterDropShadowSpec{pts(1), pts(2), Pt{}, {0, 0, 1}, 0.5f, true});
    filter.operations = {FilterOperation{FilterOperation::Saturate{0.5f}}, FilterOperation{FilterOperation::Blur{pts(1)}},
                         FilterOperation{FilterOperation::Url{"#f"}},
                         FilterOperation{FilterOperation::Svg{std::make_shared<FakeSvgProgram>()}}};
    const std::string filter_text =
        "PaintFilterSpec { saturate: 1.0, brightness: 1.0, contrast: 1.0, invert: 0.0, sepia: 0.0, hue_rotate: 0.0, "
        "opacity: 1.0, blur_radius: " + one + ", drop_shadows: [FilterDropShadowSpec { offset_x: " + one +
        ", offset_y: " + two + ", blur_radius: " + zero +
        ", color: Color { r: 0.0, g: 0.0, b: 1.0 }, opacity: 0.5, color_is_current_color: true }], operations: "
        "[Saturate(0.5), Blur(" + one + "), Url(\"#f\"), Svg(SvgFilterProgram { primitives: 2 })] }";
    // Held by a shared pointer to const, so that copies of the tag can point to the same node; a
    // later test relies on that.
    auto semantics = std::make_shared<const TableSemanticNode>(
        TableSemanticNode{3, 4, std::nullopt, std::nullopt, 9, std::vector<std::uint64_t>{1, 2}, {"missing_header_target"}});
    cmd::BeginTag tag;
    tag.role = tag_role_text("TD");
    tag.mcid = 4;
    tag.column_span = 2;
    tag.table_semantics = semantics;
    // One form inside another, so that printing and copying have to go down two levels.
    cmd::DefineForm inner_form{"inner", pts(1), pts(2), {cmd::Fill{}}};
    cmd::DefineForm form{"outer", pts(1), pts(2), {inner_form, cmd::EndMarkedContent{}}};

    // The rows must stay in the order of the variant's alternatives. The next test compares each
    // row's place with its index, and later tests fetch rows by number: 39 for the nested form, 42
    // for the filtered form and 44 for the table tag. A variant added before those moves them.
    std::vector<std::pair<DrawCommand, std::string>> v;
    v.emplace_back(cmd::SaveState{}, "SaveState");
    v.emplace_back(cmd::RestoreState{}, "RestoreState");
    v.emplace_back(cmd::Translate{pts(1), pts(-1)}, "Translate(" + one + ", Pt(I32F32(-4294967296)))");
    v.emplace_back(cmd::CssTransformOrigin{pts(1), pts(2), true}, "CssTransformOrigin { x: " + one + ", y: " + two + ", inverse: true }");
    v.emplace_back(cmd::Scale{2.0f, 0.5f}, "Scale(2.0, 0.5)");
    v.emplace_back(cmd::Rotate{-1e-5f}, "Rotate(-1e-5)");
    v.emplace_back(cmd::ConcatMatrix{1, 0, 0, 1, pts(1), pts(2)},
                   "ConcatMatrix { a: 1.0, b: 0.0, c: 0.0, d: 1.0, e: " + one + ", f: " + two + " }");
    v.emplace_back(cmd::Meta{"qw.owner.id", "a\"b"}, "Meta { key: \"qw.owner.id\", value: \"a\\\"b\" }");
    v.emplace_back(cmd::SetFillColor{{1, 0.5f, 0}}, "SetFillColor(Color { r: 1.0, g: 0.5, b: 0.0 })");
    v.emplace_back(cmd::SetStrokeColor{{0, 0, 0}}, "SetStrokeColor(Color { r: 0.0, g: 0.0, b: 0.0 })");
    v.emplace_back(cmd::SetLineWidth{pts(1)}, "SetLineWidth(" + one + ")");
    v.emplace_back(cmd::SetLineCap{1}, "SetLineCap(1)");
    v.emplace_back(cmd::SetLineJoin{2}, "SetLineJoin(2)");
    v.emplace_back(cmd::SetMiterLimit{pts(2)}, "SetMiterLimit(" + two + ")");
    v.emplace_back(cmd::SetDash{{}, Pt{}}, "SetDash { pattern: [], phase: " + zero + " }");
    v.emplace_back(cmd::SetOpacity{0, 1}, "SetOpacity { fill: 0.0, stroke: 1.0 }");
    v.emplace_back(cmd::SetBlendMode{BlendMode::PlusDarker}, "SetBlendMode { mode: PlusDarker }");
    v.emplace_back(cmd::ApplyBackdropFilter{Pt{}, Pt{}, pts(1), pts(1), pts(2), filter},
                   "ApplyBackdropFilter { x: " + zero + ", y: " + zero + ", width: " + one + ", height: " + one +
                       ", radius: " + two + ", filter: " + filter_text + " }");
    v.emplace_back(cmd::SetFontName{"Times-Roman"}, "SetFontName(\"Times-Roman\")");
    v.emplace_back(cmd::SetFontSize{pts(2)}, "SetFontSize(" + two + ")");
    v.emplace_back(cmd::SetTextRenderingMode{2}, "SetTextRenderingMode(2)");
    v.emplace_back(cmd::ClipRect{Pt{}, Pt{}, pts(1), pts(2)},
                   "ClipRect { x: " + zero + ", y: " + zero + ", width: " + one + ", height: " + two + " }");
    v.emplace_back(cmd::ClipPath{true}, "ClipPath { evenodd: true }");
    v.emplace_back(cmd::ShadingFill{Shading{Shading::Axial{0, 0, 100, 0, {ShadingStop{0, {1, 0, 0}, 1}}}}},
                   "ShadingFill(Axial { x0: 0.0, y0: 0.0, x1: 100.0, y1: 0.0, stops: [ShadingStop { offset: 0.0, color: "
                   "Color { r: 1.0, g: 0.0, b: 0.0 }, alpha: 1.0 }] })");
    v.emplace_back(cmd::MoveTo{pts(1), pts(2)}, "MoveTo { x: " + one + ", y: " + two + " }");
    v.emplace_back(cmd::LineTo{pts(2), pts(1)}, "LineTo { x: " + two + ", y: " + one + " }");
    v.emplace_back(cmd::CurveTo{pts(1), pts(1), pts(2), pts(2), Pt{}, Pt{}},
                   "CurveTo { x1: " + one + ", y1: " + one + ", x2: " + two + ", y2: " + two + ", x: " + zero +
                       ", y: " + zero + " }");
    v.emplace_back(cmd::ClosePath{}, "ClosePath");
    v.emplace_back(cmd::Fill{}, "Fill");
    v.emplace_back(cmd::FillEvenOdd{}, "FillEvenOdd");
    v.emplace_back(cmd::Stroke{}, "Stroke");
    v.emplace_back(cmd::FillStroke{}, "FillStroke");
    v.emplace_back(cmd::FillStrokeEvenOdd{}, "FillStrokeEvenOdd");
    v.emplace_back(cmd::DrawString{pts(1), pts(2), "a\nb"}, "DrawString { x: " + one + ", y: " + two + ", text: \"a\\nb\" }");
    v.emplace_back(cmd::DrawStringTransformed{pts(1), pts(2), "t", 1, 0, 0.2f, 1},
                   "DrawStringTransformed { x: " + one + ", y: " + two +
                       ", text: \"t\", m00: 1.0, m01: 0.0, m10: 0.2, m11: 1.0 }");
    // 65535 is the largest glyph number that fits in 16 bits, so a signed or narrower type would
    // print it wrong.
    v.emplace_back(cmd::DrawGlyphRun{pts(1), pts(2), {3, 65535}, {{pts(1), Pt{}}, {pts(2), Pt{}}}, 1, 0, 0, 1},
                   "DrawGlyphRun { x: " + one + ", y: " + two + ", glyph_ids: [3, 65535], advances: [(" + one + ", " +
                       zero + "), (" + two + ", " + zero + ")], m00: 1.0, m01: 0.0, m10: 0.0, m11: 1.0 }");
    v.emplace_back(cmd::DrawSyntheticBoldGlyphRun{pts(1), pts(2), {7}, {{pts(1), Pt{}}}, {{Pt{}, pts(1)}}, pts(2)},
                   "DrawSyntheticBoldGlyphRun { x: " + one + ", y: " + two + ", glyph_ids: [7], advances: [(" + one +
                       ", " + zero + ")], offsets: [(" + zero + ", " + one + ")], stroke_width: " + two + " }");
    v.emplace_back(cmd::DrawRect{Pt{}, Pt{}, pts(1), pts(1)},
                   "DrawRect { x: " + zero + ", y: " + zero + ", width: " + one + ", height: " + one + " }");
    v.emplace_back(cmd::DrawImage{Pt{}, Pt{}, pts(1), pts(1), "im1", true, ImageSourceClip{Pt{}, Pt{}, pts(1), pts(2), true}},
                   "DrawImage { x: " + zero + ", y: " + zero + ", width: " + one + ", height: " + one +
                       ", resource_id: \"im1\", interpolate: true, source_clip: Some(ImageSourceClip { left: " + zero +
                       ", top: " + zero + ", right: " + one + ", bottom: " + two +
                       ", snap_target_origin_to_css_pixel: true }) }");
    v.emplace_back(form, "DefineForm { resource_id: \"outer\", width: " + one + ", height: " + two +
                             ", commands: [DefineForm { resource_id: \"inner\", width: " + one + ", height: " + two +
                             ", commands: [Fill] }, EndMarkedContent] }");
    v.emplace_back(cmd::DefineIsolatedForm{"iso", pts(1), pts(1), {}},
                   "DefineIsolatedForm { resource_id: \"iso\", width: " + one + ", height: " + one + ", commands: [] }");
    v.emplace_back(cmd::DrawForm{Pt{}, Pt{}, pts(1), pts(1), "f1"},
                   "DrawForm { x: " + zero + ", y: " + zero + ", width: " + one + ", height: " + one +
                       ", resource_id: \"f1\" }");
    v.emplace_back(cmd::DrawFilteredForm{Pt{}, Pt{}, pts(1), pts(1), "f2", PaintFilterSpec{}, true},
                   "DrawFilteredForm { x: " + zero + ", y: " + zero + ", width: " + one + ", height: " + one +
                       ", resource_id: \"f2\", filter: PaintFilterSpec { saturate: 1.0, brightness: 1.0, contrast: "
                       "1.0, invert: 0.0, sepia: 0.0, hue_rotate: 0.0, opacity: 1.0, blur_radius: " + zero +
                       ", drop_shadows: [], operations: [] }, css_shadow: true }");
    v.emplace_back(cmd::DrawMaskedForm{Pt{}, Pt{}, pts(1), pts(1), "f3",
                                       {CompiledMaskLayer{"m1", MaskMode::Luminance, MaskComposite::DestinationOut}}},
                   "DrawMaskedForm { x: " + zero + ", y: " + zero + ", width: " + one + ", height: " + one +
                       ", resource_id: \"f3\", layers: [CompiledMaskLayer { resource_id: \"m1\", mode: Luminance, "
                       "composite: DestinationOut }] }");
    // Optional fields that were not set print as None, so the text also shows which ones start out
    // empty.
    v.emplace_back(tag,
                   "BeginTag { role: \"TD\", mcid: Some(4), alt: None, scope: None, table_id: None, col_index: None, "
                   "group_only: false, column_span: Some(2), row_span: None, table_semantics: Some(TableSemanticNode { "
                   "table_key: 3, cell_key: Some(4), row_key: None, group_key: None, row_span_end: Some(9), "
                   "header_cells: Some([1, 2]), header_issues: [\"missing_header_target\"] }) }");
    v.emplace_back(cmd::BeginTagActualText{"Span", 1, "fi"},
                   "BeginTagActualText { role: \"Span\", mcid: 1, actual_text: \"fi\" }");
    v.emplace_back(cmd::EndTag{}, "EndTag");
    v.emplace_back(cmd::BeginArtifact{"Pagination"}, "BeginArtifact { subtype: Some(\"Pagination\") }");
    v.emplace_back(cmd::BeginOptionalContent{"Watermark"}, "BeginOptionalContent { name: \"Watermark\" }");
    v.emplace_back(cmd::EndMarkedContent{}, "EndMarkedContent");
    // A page fact prints as a marker and not under its own type name, so its text alone does not
    // tell it from a Meta command.
    v.emplace_back(cmd::PageFact{fact::Bbox{{pts(1), pts(2), pts(3), pts(4)}}},
                   "Meta { key: \"__qw_bbox\", value: \"1000,2000,3000,4000\" }");
    return v;
}

TEST(DrawCommand, TextFormOfEveryVariant) {
    const auto all = every_command();
    // A new variant needs a row in the table and a new count here.
    ASSERT_EQ(all.size(), 51u);
    CommandList list;
    std::string joined = "[";
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(all[i].second.substr(0, 40));
        EXPECT_EQ(all[i].first.index(), i);  // the table lists the variants in their designed order
        EXPECT_EQ(text_form(all[i].first), all[i].second);
        // The expected name is the text up to the first space, bracket or brace. A command without
        // fields has none of them, so the search finds nothing and the whole text is taken. For a
        // page fact this gives "Meta", which command_name must return too.
        EXPECT_STREQ(command_name(all[i].first), all[i].second.substr(0, all[i].second.find_first_of(" ({")).c_str());
        list.push_back(all[i].first);
        joined += (i ? ", " : "") + all[i].second;
    }
    // A list prints its commands separated by commas inside square brackets, without a trailing
    // comma.
    EXPECT_EQ(text_form(list), joined + "]");
    EXPECT_EQ(text_form(CommandList{}), "[]");
}

TEST(DrawCommand, CopiesAreDeepButShareTableSemantics) {
    const auto all = every_command();
    const DrawCommand& form = all[39].first;
    DrawCommand copy = form;
    EXPECT_EQ(copy, form);
    auto& outer = std::get<cmd::DefineForm>(copy);
    ASSERT_EQ(outer.commands.size(), 2u);
    // The change is made two levels down, where a copy of the outer form alone would still reach
    // the original's list.
    std::get<cmd::DefineForm>(outer.commands[0]).commands.push_back(cmd::Stroke{});
    EXPECT_NE(copy, form);  // the nested list was copied, not shared
    EXPECT_EQ(std::get<cmd::DefineForm>(std::get<cmd::DefineForm>(form).commands[0]).commands.size(), 1u);

    const DrawCommand& tag = all[44].first;
    const DrawCommand tag_copy = tag;
    // The same address, not just equal content: copying a tag must not duplicate its table data.
    EXPECT_EQ(tag_copy.get_if<cmd::BeginTag>()->table_semantics.get(), tag.get_if<cmd::BeginTag>()->table_semantics.get());

    const DrawCommand& filtered = all[42].first;
    DrawCommand filtered_copy = filtered;
    // The filter is reached through a pointer, so without a deep copy this write would also change
    // the original command.
    filtered_copy.get_if<cmd::DrawFilteredForm>()->filter->saturate = 0.0f;
    EXPECT_EQ(filtered.get_if<cmd::DrawFilteredForm>()->filter->saturate, 1.0f);
}

TEST(PackedCommands, UnpackGivesTheListPacked) {
    // Every variant, then the values at the edges of each field the packed form writes itself: extreme and
    // negative lengths, NaN and negative zero colours, empty, long and non-ASCII texts, known, prefixed and
    // unknown marker keys, every kind of page fact, plain tags with and without an mcid, a tag that carries more
    // (kept whole).
    CommandList all;
    for (const auto& [command, text] : every_command()) all.push_back(command);
    // NaN shows whether colours are stored as they are. Its text form can be compared although the
    // value is unequal to itself.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    cmd::BeginTag group;
    group.role = tag_role_text("Sect");
    group.group_only = true;
    cmd::BeginTag marked;
    marked.role = tag_role_text("P");
    // The largest 32-bit number is a valid mcid, so packing cannot use it to mean that there is
    // none.
    marked.mcid = 0xFFFFFFFFu;
    cmd::BeginTag with_alt;
    with_alt.role = tag_role_text("Figure");
    with_alt.alt = std::string("a picture");
    // The 300-letter texts are longer than a one-byte length can count, and the one with extra
    // letters ends in characters of two and three bytes, so lengths must be counted in bytes.
    // Pt::min(), Pt::max() and single raw steps of both signs need the full 64 bits of a length.
    const CommandList edges = {
        cmd::Translate{Pt::max(), Pt::min()},
        cmd::MoveTo{Pt::from_raw(-1), Pt::from_raw(1)},
        cmd::CurveTo{pts(-1), pts(2), pts(-3), pts(4), Pt::from_raw(-5), Pt{}},
        cmd::SetFillColor{Color{nan, -0.0f, 1.0f}},
        cmd::SetStrokeColor{Color{0.25f, 0.5f, 0.75f}},
        cmd::SetLineWidth{Pt{}},
        cmd::SetFontName{""},
        cmd::DrawString{pts(-7), pts(8), std::string(300, 'x') + "\xC3\xA9\xE6\x97\xA5"},
        cmd::DrawString{pts(1), pts(2), "AV", TextShaping{false, true}},
        cmd::DrawString{pts(1), pts(2), "fi", TextShaping{true, false}},
        cmd::DrawRect{pts(1), pts(2), pts(-3), pts(4)},
        cmd::ClipRect{Pt::min(), Pt::max(), Pt{}, Pt{}},
        cmd::Meta{std::string(kReadingLayoutKey), "inline"},
        cmd::Meta{std::string(kRunningElementMarkerPrefix) + "header", ""},
        cmd::Meta{"", "no key"},
        cmd::Meta{"font.requested_name", "DejaVu Sans"},
        cmd::PageFact{fact::PageSize{Pt::max(), Pt::min()}},
        cmd::PageFact{fact::Presentation{{Pt::from_raw(-1), 2, true, false}}},
        cmd::PageFact{fact::Presentation{{pts(3), 0, false, true}}},
        cmd::PageFact{fact::HtmlPageArea{{pts(-1), pts(2), pts(3), Pt::from_raw(1)}}},
        cmd::PageFact{fact::ScrollableTop{pts(-5)}},
        cmd::PageFact{fact::ScrollableRight{Pt::max()}},
        cmd::PageFact{fact::ScrollableBottom{Pt::min()}},
        cmd::PageFact{fact::RunningElement{"", "form \xC3\xA9"}},
        cmd::PageFact{fact::NamedString{"chapter", std::string(300, 'n')}},
        group,
        marked,
        with_alt,
        cmd::EndTag{},
    };
    all.insert(all.end(), edges.begin(), edges.end());
    // The empty list and the single command are the smallest cases; the last one packs everything
    // together, so an entry that reads too much or too little spoils those after it.
    for (std::size_t n : {std::size_t(0), std::size_t(1), all.size()}) {
        SCOPED_TRACE(n);
        const CommandList original(all.begin(), all.begin() + std::ptrdiff_t(n));
        // The comparison uses the original, which pack is not given, so it holds even if packing
        // takes the texts out of its argument.
        CommandList taken = original;
        const PackedCommands packed = PackedCommands::pack(taken);
        EXPECT_EQ(packed.size(), n);
        const CommandList back = packed.unpack();
        ASSERT_EQ(back.size(), original.size());
        for (std::size_t i = 0; i < n; ++i) {
            SCOPED_TRACE(text_form(original[i]).substr(0, 60));
            // NaN never equals itself: that colour is compared through its text form only.
            EXPECT_EQ(text_form(back[i]), text_form(original[i]));
            const auto* fill = original[i].get_if<cmd::SetFillColor>();
            // Other fill colours, and all other commands, must also be equal as values. This
            // covers what the text form does not show.
            if (fill == nullptr || !std::isnan(fill->color.r)) {
                EXPECT_EQ(back[i], original[i]);
            }
        }
        EXPECT_EQ(packed.unpack().size(), n);  // unpacking leaves the packed form as it was
    }
    // A kept table tag still shares its semantics with the list it came from.
    CommandList one = {all[44]};
    const CommandList back = PackedCommands::pack(one).unpack();
    // The address is compared across the table, its copy in the list and the unpacked command: the
    // node goes through packing by pointer.
    EXPECT_EQ(back[0].get_if<cmd::BeginTag>()->table_semantics.get(),
              all[44].get_if<cmd::BeginTag>()->table_semantics.get());

    // A page goes packed and back, and reads alike either way.
    Page page{all, std::nullopt};
    // A page holds its commands either as a plain list or packed. Packing empties the list, and
    // unpacking clears the packed form again.
    pack_page(page);
    EXPECT_TRUE(page.commands.empty());
    EXPECT_EQ(page_command_count(page), all.size());
    // The commands are read here while the page is packed, so callers need not know which form it
    // is in.
    EXPECT_EQ(text_form(page_commands(page)), text_form(all));
    unpack_page(page);
    EXPECT_FALSE(page.packed.has_value());
    EXPECT_EQ(text_form(page.commands), text_form(all));
}

TEST(PackedCommands, MarkerHeadsStaySharedAndWalkingReadsWhatUnpackingGives) {
    // Sibling paths share their parent's path as a head: packed once, shared again when unpacked, and equal to a
    // marker holding the same text whole however the text is divided.
    const auto parent = std::make_shared<const std::string>("html:nth-of-type(1) > body:nth-of-type(1) > ");
    const auto other = std::make_shared<const std::string>("html:nth-of-type(1) > ");
    const std::string key(kOwnerDomPathKey);
    // Markers with the same head are separated by other commands and by another head, so sharing
    // cannot depend on their being neighbours. One has an empty value, where the head is the whole
    // text, one has no head, and one sits inside a form.
    CommandList original = {
        cmd::Meta{key, "table:nth-of-type(1)", parent},
        cmd::SaveState{},
        cmd::Meta{key, "table:nth-of-type(2)", parent},
        cmd::Meta{key, "div:nth-of-type(1)", other},
        cmd::Meta{key, "", parent},
        cmd::Meta{"x", "plain"},
        cmd::DefineForm{"f", pts(1), pts(1), {cmd::Meta{key, "p:nth-of-type(1)", other}}},
        cmd::Meta{key, "table:nth-of-type(3)", parent},
    };
    const cmd::Meta whole{key, "html:nth-of-type(1) > body:nth-of-type(1) > table:nth-of-type(2)"};
    // Equality compares the joined text: head plus "table:nth-of-type(2)" equals the same path
    // stored in one piece.
    EXPECT_EQ(*original[2].get_if<cmd::Meta>(), whole);
    EXPECT_EQ(original[2].get_if<cmd::Meta>()->text(), whole.value);
    // The heads match but the endings differ, so the head alone must not decide.
    EXPECT_NE(*original[0].get_if<cmd::Meta>(), whole);
    EXPECT_EQ(text_form(original[2]), text_form(DrawCommand(whole)));

    CommandList taken = original;
    const PackedCommands packed = PackedCommands::pack(taken);
    const CommandList back = packed.unpack();
    ASSERT_EQ(back.size(), original.size());
    for (std::size_t i = 0; i < back.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back[i], original[i]);
        EXPECT_EQ(text_form(back[i]), text_form(original[i]));
    }
    // Gives the head's address, since equal text would not show whether the string was shared or
    // copied.
    const auto head_of = [&](std::size_t i) { return back[i].get_if<cmd::Meta>()->head.get(); };
    EXPECT_EQ(head_of(0), head_of(2));
    EXPECT_EQ(head_of(0), head_of(7));
    EXPECT_NE(head_of(0), head_of(3));
    // A marker packed without a head comes back with a null one, not with an empty string.
    EXPECT_EQ(head_of(5), nullptr);
    // The heads are the ones packed, not copies: pages deep inside nested elements each carry every ancestor's
    // path, and a copy per page would cost pages times the paths' length.
    EXPECT_EQ(head_of(0), parent.get());
    EXPECT_EQ(head_of(3), other.get());
    // The list is filled again from the original before the second packing, so this check does not
    // depend on what the first one left in it.
    EXPECT_EQ(PackedCommands::pack(taken = original).unpack()[2].get_if<cmd::Meta>()->head.get(), parent.get());

    std::vector<std::string> walked;
    // The text is taken inside the callback, so the test does not depend on a command staying
    // valid after the call.
    packed.for_each([&](const DrawCommand& command) { walked.push_back(text_form(command)); });
    Page page{original, std::nullopt};
    pack_page(page);
    std::vector<std::string> page_walk;
    // The page is packed at this point, so the page walk has to read the packed form and must
    // agree with the direct walk.
    for_each_page_command(page, [&](const DrawCommand& command) { page_walk.push_back(text_form(command)); });
    std::vector<std::string> expected;
    for (const DrawCommand& command : original) expected.push_back(text_form(command));
    EXPECT_EQ(walked, expected);
    EXPECT_EQ(page_walk, expected);
}

TEST(MetaKey, KnownKeysAreHeldByNumberAndReadAsTheirText) {
    // Every known key, however it is given, reads as its text and is held by a number that names it and no other;
    // texts next to a known key (one character short or long, another case, a prefix) are held as text. Packed
    // and unpacked, each marker keeps its key, and a walk over the packed list reads the same key text.
    std::vector<std::string> texts(kKnownMetaKeys.begin(), kKnownMetaKeys.end());
    // Near misses catch a lookup that compares just a prefix, the length or letters without regard
    // to case. Each must stay plain text with its exact spelling.
    for (const std::string_view known : {kOwnerTagKey, kDiagScopeBeginMarker, kContinuedPairsMarker}) {
        texts.push_back(std::string(known.substr(0, known.size() - 1)));
        texts.push_back(std::string(known) + "x");
        texts.push_back("Q" + std::string(known.substr(1)));
    }
    texts.push_back(std::string(kRunningElementMarkerPrefix) + "header");
    texts.push_back("");
    CommandList markers;
    std::vector<std::uint8_t> codes;
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // The three ways to build a key must agree, or equal keys would be held differently
        // depending on the caller.
        const MetaKey from_view{std::string_view(text)};
        const MetaKey from_string{std::string(text)};
        const MetaKey from_chars{text.c_str()};
        for (const MetaKey* key : {&from_view, &from_string, &from_chars}) {
            EXPECT_EQ(key->view(), text);
            EXPECT_EQ(key->code(), from_view.code());
            EXPECT_TRUE(*key == text && *key == std::string_view(text) && *key == text.c_str());
        }
        const bool known = std::find(kKnownMetaKeys.begin(), kKnownMetaKeys.end(), text) != kKnownMetaKeys.end();
        // Code 0 means that the key is held as text, so a known key must have another number.
        EXPECT_EQ(from_view.code() != 0, known);
        if (known) {
            // The codes seen so far are kept to prove that no two known keys share one. The size
            // check after the loop then shows that each known key was met once.
            EXPECT_EQ(std::find(codes.begin(), codes.end(), from_view.code()), codes.end());
            codes.push_back(from_view.code());
            EXPECT_EQ(MetaKey::from_code(from_view.code()), from_view);
        }
        markers.push_back(cmd::Meta{from_view, "v:" + text});
    }
    EXPECT_EQ(codes.size(), kKnownMetaKeys.size());
    EXPECT_TRUE(MetaKey::from_code(0).empty());
    // The number just past the last known key must give an empty key and not read beyond the
    // table. The codes are eight bits wide, which also limits how many keys can have one.
    EXPECT_TRUE(MetaKey::from_code(std::uint8_t(kKnownMetaKeys.size() + 1)).empty());
    EXPECT_FALSE(MetaKey(kOwnerTagKey) == MetaKey(kOwnerIdKey));

    CommandList taken = markers;
    const PackedCommands packed = PackedCommands::pack(taken);
    const CommandList back = packed.unpack();
    ASSERT_EQ(back.size(), markers.size());
    std::vector<std::string> walked;
    // The filter accepts every command and the list holds nothing but markers, so the callback can
    // use the result of get_if without a null check.
    packed.for_each_wanted([](std::size_t, std::string_view) { return true; },
                           [&](std::size_t, const DrawCommand& c) {
                               walked.push_back(c.get_if<cmd::Meta>()->key.str());
                           });
    EXPECT_EQ(walked, texts);
    for (std::size_t i = 0; i < markers.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        const auto* meta = back[i].get_if<cmd::Meta>();
        ASSERT_NE(meta, nullptr);
        EXPECT_EQ(meta->key.view(), texts[i]);
        // The code must survive as well as the text. A known key that came back as plain text
        // would read the same but be held another way.
        EXPECT_EQ(meta->key.code(), markers[i].get_if<cmd::Meta>()->key.code());
        EXPECT_EQ(meta->value, "v:" + texts[i]);
        EXPECT_EQ(text_form(back[i]), text_form(markers[i]));
    }
}

TEST(PackedCommands, AWalkOverWantedKindsGivesThoseCommandsAtTheirPlaces) {
    // Every variant, markers with known, unknown and shared-head keys, and texts carrying shaped glyph runs on
    // either side of the others: asked for one kind (or one marker key) at a time, the walk gives exactly the
    // commands of that kind at their places in the list, the runs of skipped texts counted past.
    const auto run_a = std::make_shared<ShapedGlyphs>();
    const auto run_b = std::make_shared<ShapedGlyphs>();
    // The two texts with runs stand at the ends and the sample text between them has none. The
    // walk must therefore count runs, not texts, to hand the last one its own.
    CommandList original = {cmd::DrawString{pts(1), pts(2), "AV", {}, run_a}};
    for (const auto& [command, text] : every_command()) original.push_back(command);
    const auto head = std::make_shared<const std::string>("html:nth-of-type(1) > ");
    original.push_back(cmd::Meta{std::string(kOwnerDomPathKey), "p:nth-of-type(2)", head});
    original.push_back(cmd::Meta{std::string(kPageTemplateMarker), "left"});
    original.push_back(cmd::Meta{"an unknown key", std::string(40, 'v')});
    original.push_back(cmd::DrawString{pts(3), pts(4), "fi", TextShaping{true, false}, run_b});
    CommandList taken = original;
    const PackedCommands packed = PackedCommands::pack(taken);
    // Gives null for other commands and for texts without shaped glyphs, so the lists compared
    // below also show where no run may appear.
    const auto glyphs_of = [](const DrawCommand& c) -> const ShapedGlyphs* {
        const auto* s = c.get_if<cmd::DrawString>();
        return s != nullptr ? s->glyphs.get() : nullptr;
    };
    const std::string_view keys[] = {"", kPageTemplateMarker, kOwnerDomPathKey, "an unknown key"};
    // Goes by the size of the variant, so a new kind of command is covered once it has a sample.
    for (std::size_t kind = 0; kind < std::variant_size_v<DrawCommandVariant>; ++kind) {
        for (const std::string_view key : keys) {
            SCOPED_TRACE(std::to_string(kind) + " " + std::string(key));
            // The marker's index is taken from a default command and not written as a number, so
            // it stays right if the variants are reordered.
            const bool meta = kind == DrawCommand(cmd::Meta{}).index();
            // The key matters to markers alone, so other kinds are tried once, with the empty key.
            // For markers the empty key finds nothing in this list, which checks a walk without
            // results.
            if (!meta && !key.empty()) continue;
            // The same filter drives the packed walk and the plain loop below, so the two can
            // differ only in how they go through the commands.
            auto wanted = [&](std::size_t index, std::string_view k) { return index == kind && (!meta || k == key); };
            std::vector<std::size_t> places;
            std::vector<std::string> texts;
            std::vector<const ShapedGlyphs*> runs;
            packed.for_each_wanted(wanted, [&](std::size_t place, const DrawCommand& c) {
                // The place is the position in the whole list and not among the wanted commands,
                // so skipped ones have to be counted.
                places.push_back(place);
                texts.push_back(text_form(c));
                runs.push_back(glyphs_of(c));
            });
            std::vector<std::size_t> expected_places;
            std::vector<std::string> expected_texts;
            std::vector<const ShapedGlyphs*> expected_runs;
            for (std::size_t i = 0; i < original.size(); ++i) {
                const cmd::Meta* m = original[i].get_if<cmd::Meta>();
                const std::string_view k = m != nullptr ? std::string_view(m->key) : std::string_view{};
                if (!wanted(original[i].index(), k)) continue;
                expected_places.push_back(i);
                expected_texts.push_back(text_form(original[i]));
                expected_runs.push_back(glyphs_of(original[i]));
            }
            EXPECT_EQ(places, expected_places);
            EXPECT_EQ(texts, expected_texts);
            // Compares addresses. A run paired with the wrong text would leave the text form
            // unchanged and show up here alone.
            EXPECT_EQ(runs, expected_runs);
        }
    }
    // The last text's run, reached past every other command, is the very buffer it was packed with.
    std::vector<const ShapedGlyphs*> strings;
    const std::size_t string_kind = DrawCommand(cmd::DrawString{}).index();
    packed.for_each_wanted([&](std::size_t index, std::string_view) { return index == string_kind; },
                           [&](std::size_t, const DrawCommand& c) { strings.push_back(glyphs_of(c)); });
    ASSERT_FALSE(strings.empty());
    EXPECT_EQ(strings.front(), run_a.get());
    EXPECT_EQ(strings.back(), run_b.get());
}

TEST(PackedCommands, UnpackingWithoutMarkersKeepsEveryOtherCommandInOrder) {
    // Markers with known, unknown and shared-head keys between texts that carry shaped glyph runs: unpacked with
    // only some marker keys kept, the list is the packed one less the other markers, each text still holding
    // the run it was packed with (a skipped marker must not shift the runs) and a kept head still shared.
    const auto run_a = std::make_shared<ShapedGlyphs>();
    const auto run_b = std::make_shared<ShapedGlyphs>();
    const auto head = std::make_shared<const std::string>("html:nth-of-type(1) > ");
    // The list starts with a marker whose head is shared and goes on with a text that has a run,
    // so dropping the marker puts the run order to the test at once.
    CommandList original = {cmd::Meta{std::string(kOwnerDomPathKey), "div:nth-of-type(1)", head},
                            cmd::DrawString{pts(1), pts(2), "AV", {}, run_a}};
    for (const auto& [command, text] : every_command()) original.push_back(command);
    original.push_back(cmd::Meta{"font.requested_name", "Fancy"});
    original.push_back(cmd::Meta{std::string(kOwnerDomPathKey), "p:nth-of-type(2)", head});
    original.push_back(cmd::Meta{"an unknown key", std::string(40, 'v')});
    original.push_back(cmd::DrawString{pts(3), pts(4), "fi", TextShaping{true, false}, run_b});
    original.push_back(cmd::Meta{"font.fallback_reason", "unregistered_primary"});
    CommandList taken = original;
    const PackedCommands packed = PackedCommands::pack(taken);
    // Glyph runs and marker heads have different types; a plain address lets one list hold both.
    // Other commands count as null.
    const auto glyphs_of = [](const DrawCommand& c) -> const void* {
        if (const auto* s = c.get_if<cmd::DrawString>()) return s->glyphs.get();
        if (const auto* m = c.get_if<cmd::Meta>()) return m->head.get();
        return nullptr;
    };
    using Keep = bool (*)(std::string_view);
    // These keep no marker, every marker, those with one prefix, and two exact keys, one known and
    // one held as text. The lambdas capture nothing, so they convert to the plain function pointer
    // type.
    const Keep filters[] = {
        [](std::string_view) { return false; },
        [](std::string_view) { return true; },
        [](std::string_view key) { return key.starts_with("font."); },
        [](std::string_view key) { return key == kOwnerDomPathKey || key == "an unknown key"; },
    };
    for (std::size_t f = 0; f < std::size(filters); ++f) {
        SCOPED_TRACE(f);
        std::vector<std::string> expected_texts;
        std::vector<const void*> expected_shared;
        for (const DrawCommand& c : original) {
            const cmd::Meta* m = c.get_if<cmd::Meta>();
            // Only markers are filtered. Page facts stay even when no marker is kept, although
            // their text form looks like one.
            if (m != nullptr && !filters[f](std::string_view(m->key))) continue;
            expected_texts.push_back(text_form(c));
            expected_shared.push_back(glyphs_of(c));
        }
        // The same packed list serves all four filters, so unpacking must leave it unchanged.
        const CommandList back = packed.unpack_keeping_markers(filters[f]);
        std::vector<std::string> texts;
        std::vector<const void*> shared;
        for (const DrawCommand& c : back) {
            texts.push_back(text_form(c));
            shared.push_back(glyphs_of(c));
        }
        EXPECT_EQ(texts, expected_texts);
        // Checks the kept heads and the runs together, in list order.
        EXPECT_EQ(shared, expected_shared);
    }
}

TEST(DrawCommand, StaysSmall) {
    // Large, rarely used payloads live behind pointers so a command list stays compact.
    EXPECT_LE(sizeof(DrawCommand), 112u);
}

TEST(CloneCommandUntagged, DropsMarkersAndTagsRecursively) {
    EXPECT_FALSE(clone_command_untagged(cmd::Meta{"k", "v"}).has_value());
    EXPECT_FALSE(clone_command_untagged(cmd::BeginTag{}).has_value());
    EXPECT_FALSE(clone_command_untagged(cmd::BeginTagActualText{}).has_value());
    EXPECT_FALSE(clone_command_untagged(cmd::EndTag{}).has_value());
    // Artifact markers are part of the drawing and stay; what goes is the Meta command and the
    // commands that open or close a tag.
    EXPECT_EQ(clone_command_untagged(cmd::BeginArtifact{}), DrawCommand(cmd::BeginArtifact{}));
    // Markers and tags sit at both levels, so the copy must clean the inner form as well as the
    // outer one. The opening tag and its end go together, which keeps the rest balanced.
    const DrawCommand form = cmd::DefineIsolatedForm{
        "f", pts(1), pts(1),
        {cmd::Meta{"a", "b"}, cmd::BeginTag{}, cmd::Fill{}, cmd::EndTag{},
         cmd::DefineForm{"g", pts(1), pts(1), {cmd::Meta{"c", "d"}, cmd::Stroke{}}}}};
    const auto copy = clone_command_untagged(form);
    ASSERT_TRUE(copy.has_value());
    // Fill and Stroke remain in their forms, and the resource names and sizes are unchanged, so a
    // command that draws the form by name still fits it.
    EXPECT_EQ(text_form(*copy),
              "DefineIsolatedForm { resource_id: \"f\", width: Pt(I32F32(4294967296)), height: Pt(I32F32(4294967296)), "
              "commands: [Fill, DefineForm { resource_id: \"g\", width: Pt(I32F32(4294967296)), height: "
              "Pt(I32F32(4294967296)), commands: [Stroke] }] }");
}

}  // namespace
