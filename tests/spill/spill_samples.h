/*
 * Builds the documents that the spill tests write and read back. Small builders make the awkward
 * parts (a filter graph, an image, shaped glyphs), every_command puts them into one flat list, and
 * random_document draws from that list to fill pages and wraps some draws in forms. The values are
 * chosen to be told apart after a round trip, not to make a sensible drawing: neighbouring fields
 * differ, and empty lists, absent options and largest values appear on purpose. A command kind
 * missing from the list is not covered by the random documents either, so new kinds have to be
 * added there.
 */
#pragma once

// Documents for the spill tests: one command of every kind with every optional part in use somewhere, nested
// forms, filters with SVG programs of every primitive, table semantics, images and shaped strings; and seeded
// random documents made of the same parts.

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/document.h"
#include "core/draw_command.h"
#include "core/image_asset.h"
#include "core/svg_filter_graph.h"

namespace spill_samples {

namespace core = quirewell::core;
namespace cmd = quirewell::core::cmd;

// Takes thousandths of a point, so fractions can be written as integers: milli(2500) is 2.5 pt.
inline core::Pt milli(std::int64_t m) { return core::pt_from_milli(m); }

// The nodes form a chain in which later ones refer to earlier results by name or as the previous
// result, so all four kinds of input used here have to survive the round trip.
inline std::shared_ptr<const core::SvgFilterProgram> every_primitive_program() {
    using P = core::SvgFilterPrimitive;
    using In = core::SvgFilterInput;
    std::vector<core::SvgFilterNode> nodes;
    // Refers to the result name that the first node below gives itself; the two strings have to
    // stay equal for the reference to resolve.
    const In named{In::Kind::Named, "blurred"};
    const In alpha{In::Kind::SourceAlpha, {}};
    const In graphic{In::Kind::SourceGraphic, {}};
    // The second deviation is negative on purpose: the value has to come back as it was given, not
    // corrected.
    nodes.push_back({P{P::GaussianBlur{alpha, milli(2500), milli(-1)}}, std::string("blurred")});
    nodes.push_back({P{P::Offset{named, milli(3000), milli(-4000)}}, std::nullopt});
    P::ColorMatrix matrix;
    matrix.input = graphic;
    // Gives the elements different values, so a swapped or lost one is noticed: element 0 is -0.3,
    // element 10 about 0.2.
    for (std::size_t i = 0; i < matrix.matrix.size(); ++i) matrix.matrix[i] = 0.05f * float(i) - 0.3f;
    nodes.push_back({P{matrix}, std::string("tinted")});
    P::ComponentTransfer transfer;
    transfer.input = {In::Kind::Previous, {}};
    // The four functions take four different kinds, and each sets only the fields that belong to
    // its kind.
    transfer.functions[0].kind = core::SvgTransferFunction::Kind::Table;
    transfer.functions[0].values = {0.0f, 0.25f, 1.0f};
    transfer.functions[1].kind = core::SvgTransferFunction::Kind::Discrete;
    // A discrete function without values, the empty counterpart of the table above it.
    transfer.functions[1].values = {};
    transfer.functions[2].kind = core::SvgTransferFunction::Kind::Linear;
    transfer.functions[2].slope = 0.5f;
    transfer.functions[2].intercept = 0.125f;
    transfer.functions[3].kind = core::SvgTransferFunction::Kind::Gamma;
    transfer.functions[3].amplitude = 2.0f;
    transfer.functions[3].exponent = 0.5f;
    transfer.functions[3].offset = -0.25f;
    nodes.push_back({P{transfer}, std::nullopt});
    nodes.push_back({P{P::Flood{core::Color{0.1f, 0.2f, 0.3f}, 0.75f}}, std::string("flood")});
    // Reads the flood by the name given in the line above, next to an input that has no name.
    nodes.push_back({P{P::CompositeIn{{In::Kind::Named, "flood"}, alpha}}, std::nullopt});
    nodes.push_back(
        {P{P::Morphology{graphic, core::MorphologyOperator::Dilate, milli(1500), milli(750)}}, std::nullopt});
    // The smallest radii that differ from each other, with the other operator, so that a mixed-up
    // pair or operator shows.
    nodes.push_back({P{P::Morphology{graphic, core::MorphologyOperator::Erode, milli(1), milli(2)}}, std::nullopt});
    nodes.push_back({P{P::DropShadow{graphic, core::FilterDropShadowSpec{milli(2000), milli(3000), milli(1000),
                                                                           core::Color{1, 0, 0}, 0.5f, true}}},
                     std::nullopt});
    nodes.push_back({P{P::Merge{{graphic, named, {In::Kind::Previous, {}}}}}, std::nullopt});
    // A merge with no inputs at all, against the one with three before it.
    nodes.push_back({P{P::Merge{}}, std::nullopt});
    // The result name is present but empty, which has to stay different from the absent names of
    // other nodes.
    nodes.push_back({P{P::Blend{graphic, named, core::BlendMode::PlusDarker}}, std::string("")});
    return std::make_shared<const core::SvgFilterGraph>(std::move(nodes), core::FilterRegion{-0.25f, -0.5f, 1.5f, 2.0f},
                                                        true);
}

// The single fields and the operations list describe the same effects separately, and both have to
// be kept. With with_svg false the region and the colour space flag stay at their defaults, so the
// two calls cover the set and unset forms.
inline core::PaintFilterSpec sample_filter(bool with_svg) {
    using Op = core::FilterOperation;
    core::PaintFilterSpec f;
    f.saturate = 0.5f;
    f.brightness = 1.25f;
    f.contrast = 0.75f;
    f.invert = 0.125f;
    f.sepia = 0.25f;
    f.hue_rotate = 3.25f;
    f.opacity = 0.5f;
    f.blur_radius = milli(4000);
    f.drop_shadows.push_back(core::FilterDropShadowSpec{milli(1000), milli(-2000), milli(3000),
                                                        core::Color{0, 0.5f, 1}, 0.25f, false});
    // One operation of each kind in a fixed order; the order matters because filter operations are
    // applied one after the other. The last one is a reference whose target does not exist and is
    // carried as text.
    f.operations = {Op{Op::Saturate{0.5f}},   Op{Op::Brightness{1.25f}}, Op{Op::Contrast{0.75f}},
                    Op{Op::Invert{0.125f}},   Op{Op::Sepia{0.25f}},      Op{Op::HueRotate{3.25f}},
                    Op{Op::Opacity{0.5f}},    Op{Op::Blur{milli(4000)}},
                    Op{Op::DropShadow{core::FilterDropShadowSpec{milli(1), milli(2), milli(3), {}, 1.0f, true}}},
                    Op{Op::Url{"#missing-filter"}}};
    if (with_svg) {
        f.operations.push_back(Op{Op::Svg{every_primitive_program()}});
        // A graph without nodes beside the full one, so that an empty program is not confused with
        // a missing one.
        f.operations.push_back(Op{Op::Svg{std::make_shared<const core::SvgFilterGraph>()}});
        f.region = core::FilterRegion{0.0f, 0.0f, 1.0f, 1.0f};
        f.linear_rgb = true;
    }
    return f;
}

// The data contains a zero byte and 255, so it survives only if it is copied by length and not
// treated as text. The asset says 3 by 2, and these unequal sides show a swap of width and height.
inline core::ImageHandle sample_image() {
    auto bytes = std::make_shared<const core::ImageBytes>(core::ImageBytes{0x89, 'P', 'N', 'G', 0, 1, 2, 255});
    return core::make_image_asset(bytes, "image/png", core::ImageFormat::Png, 3, 2);
}

inline core::SharedShapedGlyphs sample_glyphs() {
    auto run = std::make_shared<core::ShapedGlyphs>();
    // The font is identified by an address alone. A static variable has one address for the whole
    // run, so runs from separate calls carry the same identity.
    static const int font_identity = 0;
    run->font = &font_identity;
    run->shaping = core::TextShaping{true, false};
    run->units_per_em = 2048;
    // The second glyph has a negative advance and ends in 65535, the largest 16-bit value, so a
    // narrower or signed encoding would change it.
    run->glyphs = {core::ShapedGlyph{0, 1200, 0, -5, 7, 36}, core::ShapedGlyph{1, -30, 4, 0, 0, 65535}};
    return run;
}

// Every command kind, every tag (1 to 54) and every page fact at least once.
inline core::CommandList every_command() {
    // The list is a catalogue and not a drawable page: several tags are opened for one EndTag, and
    // forms are defined between unrelated commands. Its order has no meaning except that
    // random_document picks by index, so inserting an entry changes what a given seed produces.
    core::CommandList list;
    list.push_back(cmd::SaveState{});
    list.push_back(cmd::RestoreState{});
    list.push_back(cmd::Translate{milli(10500), milli(-2000)});
    list.push_back(cmd::CssTransformOrigin{milli(1), milli(-1), true});
    list.push_back(cmd::Scale{1.5f, -0.25f});
    list.push_back(cmd::Rotate{0.7853982f});
    list.push_back(cmd::ConcatMatrix{1, 0.5f, -0.5f, 2, milli(7000), milli(-8000)});
    list.push_back(cmd::Meta{"qw.owner.source_id", "p-17"});
    cmd::Meta shared_head{"qw.path", "/div[3]"};
    // Sets the optional head, which the Meta before leaves unset; it is a separately shared string
    // and not part of the value.
    shared_head.head = std::make_shared<const std::string>("/html/body");
    list.push_back(shared_head);
    list.push_back(cmd::SetFillColor{core::Color{0.25f, 0.5f, 0.75f}});
    list.push_back(cmd::SetStrokeColor{core::Color{1, 0, 0}});
    list.push_back(cmd::SetLineWidth{milli(750)});
    list.push_back(cmd::SetLineCap{2});
    // PDF knows line joins 0 to 2, so 200 checks that the code is carried as it stands.
    list.push_back(cmd::SetLineJoin{200});
    list.push_back(cmd::SetMiterLimit{milli(10000)});
    list.push_back(cmd::SetDash{{milli(3000), milli(1500)}, milli(500)});
    // No dashes and a zero phase, the counterpart of the two-dash pattern before it.
    list.push_back(cmd::SetDash{{}, {}});
    list.push_back(cmd::SetOpacity{0.5f, 0.25f});
    list.push_back(cmd::SetBlendMode{core::BlendMode::Luminosity});
    list.push_back(cmd::SetBlendMode{core::BlendMode::PlusLighter});
    list.push_back(cmd::ApplyBackdropFilter{milli(1), milli(2), milli(3), milli(4), milli(5), sample_filter(true)});
    list.push_back(cmd::SetFontName{"DejaVu Sans"});
    list.push_back(cmd::SetFontSize{milli(12000)});
    list.push_back(cmd::SetTextRenderingMode{2});
    list.push_back(cmd::ClipRect{milli(0), milli(1), milli(100000), milli(200000)});
    list.push_back(cmd::ClipPath{true});
    list.push_back(cmd::ClipPath{false});
    // The named variable is needed because its two stops are used again for the last conic
    // gradient below.
    core::Shading::Axial axial{0, 1, 2, 3, {core::ShadingStop{0, {1, 0, 0}, 1}, core::ShadingStop{1, {0, 0, 1}, 0.5f}}};
    list.push_back(cmd::ShadingFill{core::Shading{axial}});
    // The two radial gradients differ in having a stop or none and in their final flag, so a lost
    // flag or list shows up.
    list.push_back(cmd::ShadingFill{core::Shading{core::Shading::Radial{1, 2, 3, 4, 5, 6, {}, false}}});
    list.push_back(cmd::ShadingFill{
        core::Shading{core::Shading::Radial{1, 2, 3, 4, 5, 6, {core::ShadingStop{0.5f, {}, 1}}, true}}});
    list.push_back(cmd::ShadingFill{core::Shading{core::Shading::Conic{50, 60, 70, 45, {}, false}}});
    list.push_back(cmd::ShadingFill{core::Shading{core::Shading::Conic{50, 60, 70, -90, axial.stops, true}}});
    list.push_back(cmd::MoveTo{milli(1), milli(2)});
    list.push_back(cmd::LineTo{milli(3), milli(4)});
    list.push_back(cmd::CurveTo{milli(1), milli(2), milli(3), milli(4), milli(5), milli(6)});
    list.push_back(cmd::ClosePath{});
    list.push_back(cmd::Fill{});
    list.push_back(cmd::FillEvenOdd{});
    list.push_back(cmd::Stroke{});
    list.push_back(cmd::FillStroke{});
    list.push_back(cmd::FillStrokeEvenOdd{});
    // The text mixes characters of one to four UTF-8 bytes, so a length counted in characters
    // instead of bytes would cut it short.
    list.push_back(cmd::DrawString{milli(72000), milli(90000), "Grüße, naïve café — 漢字 🙂"});
    cmd::DrawString shaped{milli(1), milli(2), "office", core::TextShaping{true, false}, sample_glyphs()};
    list.push_back(shaped);
    list.push_back(cmd::DrawStringTransformed{milli(5), milli(6), "rotated", 0, 1, -1, 0});
    // The text is empty while the glyph run is not, so neither may be derived from the other.
    cmd::DrawStringTransformed shaped_t{milli(5), milli(6), "", 1, 0, 0, 1, core::TextShaping{false, true},
                                        sample_glyphs()};
    list.push_back(shaped_t);
    // Two glyphs with two advances; the matrix at the end is a slant, with 0.25 in one
    // off-diagonal place so that a transposed matrix is noticed.
    list.push_back(cmd::DrawGlyphRun{milli(1), milli(2), {3, 65535}, {{milli(600), milli(0)}, {milli(-1), milli(7)}},
                                     1, 0.25f, 0, 1});
    list.push_back(cmd::DrawSyntheticBoldGlyphRun{milli(1), milli(2), {9}, {{milli(600), {}}}, {{milli(1), milli(-1)}},
                                                  milli(300)});
    list.push_back(cmd::DrawRect{milli(1), milli(2), milli(3), milli(4)});
    cmd::DrawImage plain{milli(1), milli(2), milli(30000), milli(20000), "images/logo.png", true, std::nullopt, {}};
    list.push_back(plain);
    // An image with both an id and a handle to the asset, where the plain one above has a path and
    // an empty handle.
    cmd::DrawImage registered{milli(1), milli(2), milli(3), milli(4), sample_image()->id, false, std::nullopt,
                              sample_image()};
    list.push_back(registered);
    cmd::DrawImage clipped = registered;
    clipped.source_clip = core::ImageSourceClip{milli(1), milli(2), milli(3), milli(4), false};
    list.push_back(clipped);  // the same image again: written once, referenced here
    clipped.source_clip = core::ImageSourceClip{milli(0), milli(0), milli(750), milli(750), true};
    // Drops the handle but keeps the id in the source, so the writer meets a registered name
    // without an asset behind it.
    clipped.image = {};
    list.push_back(clipped);
    // The three forms are built from the inside out, since each is copied into the command list of
    // the next: outer holds isolated, which holds inner. That gives three levels that mix both
    // form kinds.
    cmd::DefineForm inner{"inner", milli(10000), milli(20000), {cmd::SaveState{}, cmd::Fill{}}, nullptr};
    cmd::DefineIsolatedForm isolated{"isolated", milli(5000), milli(5000), {core::DrawCommand(inner)}};
    cmd::DefineForm outer{"outer", milli(30000), milli(40000), {core::DrawCommand(isolated), cmd::DrawForm{}}, nullptr};
    list.push_back(outer);
    list.push_back(cmd::DefineForm{"empty", {}, {}, {}, nullptr});
    cmd::DefineForm shared_body{"shared", milli(1), milli(1), {}, nullptr};
    // The body hangs on a shared list while the form's own list is empty; both places have to be
    // written and restored separately.
    shared_body.shared_commands = std::make_shared<const core::CommandList>(core::CommandList{cmd::Stroke{}});
    list.push_back(shared_body);
    list.push_back(cmd::DefineIsolatedForm{"isolated-empty", milli(1), milli(2), {}});
    list.push_back(cmd::DrawForm{milli(1), milli(2), milli(3), milli(4), "outer"});
    list.push_back(cmd::DrawFilteredForm{milli(1), milli(2), milli(3), milli(4), "outer", sample_filter(true), true});
    list.push_back(cmd::DrawFilteredForm{milli(1), milli(2), milli(3), milli(4), "plain", sample_filter(false), false});
    // Five layers, one for each composite operator used here, with all three mask modes among
    // them.
    list.push_back(cmd::DrawMaskedForm{milli(1), milli(2), milli(3), milli(4), "masked",
                                       {{"m0", core::MaskMode::MatchSource, core::MaskComposite::Add},
                                        {"m1", core::MaskMode::Alpha, core::MaskComposite::Subtract},
                                        {"m2", core::MaskMode::Luminance, core::MaskComposite::DestinationOut},
                                        {"m3", core::MaskMode::Alpha, core::MaskComposite::Intersect},
                                        {"m4", core::MaskMode::Alpha, core::MaskComposite::Exclude}}});
    list.push_back(cmd::BeginTag{
        core::tag_role_text("P"), 7, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, std::nullopt,
        std::nullopt, nullptr});
    // The 65535 is the top of its 16-bit field, and the flag after it is true only in this tag.
    list.push_back(cmd::BeginTag{
        core::tag_role_text("Figure"), std::nullopt, std::string("a chart"), std::nullopt, 3, std::uint16_t{65535},
        true, std::nullopt, std::nullopt, nullptr});
    list.push_back(cmd::BeginTag{
        core::tag_role_text("TD"), 1, std::nullopt, std::nullopt, 2, 4, false, std::nullopt, 3u, nullptr});
    // The first number has all 64 bits set, so storing it in a signed or smaller type would be
    // noticed. Of the two messages at the end one is empty and has to be kept as an entry.
    auto semantics = std::make_shared<const core::TableSemanticNode>(core::TableSemanticNode{
        ~std::uint64_t{0}, 4, std::nullopt, 6, 9, std::vector<std::uint64_t>{1, 2}, {"missing header", ""}});
    list.push_back(cmd::BeginTag{
        core::tag_role_text("TH"), 2, std::nullopt, std::string("col"), 2, 0, false, 2u, std::nullopt, semantics});
    // The opposite extreme: id 0, the options absent and the lists empty, yet the record itself is
    // present and must not come back as null.
    auto bare = std::make_shared<const core::TableSemanticNode>(
        core::TableSemanticNode{0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::vector<std::uint64_t>{},
                                {}});
    list.push_back(cmd::BeginTag{
        core::tag_role_text("TD"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false,
        std::nullopt, std::nullopt, bare});
    // The text is a single ligature character, three bytes in UTF-8.
    list.push_back(cmd::BeginTagActualText{"Span", 12, "ﬁ"});
    list.push_back(cmd::EndTag{});
    list.push_back(cmd::BeginArtifact{std::nullopt});
    list.push_back(cmd::BeginArtifact{std::string("Pagination")});
    list.push_back(cmd::BeginOptionalContent{"watermark"});
    list.push_back(cmd::EndMarkedContent{});
    namespace fact = quirewell::core::fact;
    // The page facts share one command kind and differ in their payload, so one of each is needed
    // here.
    list.push_back(cmd::PageFact{fact::PageSize{milli(595276), milli(841890)}});
    list.push_back(cmd::PageFact{fact::Presentation{core::PagePresentation{milli(3000), 2, true, false}}});
    list.push_back(cmd::PageFact{fact::Bbox{core::Rect{milli(1), milli(2), milli(3), milli(4)}}});
    list.push_back(cmd::PageFact{fact::HtmlPageArea{core::Rect{milli(5), milli(6), milli(7), milli(8)}}});
    list.push_back(cmd::PageFact{fact::ScrollableTop{milli(-9)}});
    list.push_back(cmd::PageFact{fact::ScrollableRight{milli(10)}});
    list.push_back(cmd::PageFact{fact::ScrollableBottom{milli(11)}});
    list.push_back(cmd::PageFact{fact::RunningElement{"header", "running-form-1"}});
    list.push_back(cmd::PageFact{fact::NamedString{"chapter", "Über"}});
    return list;
}

// A document of `pages` pages whose commands are drawn at random from every_command(), with forms nested up to
// `max_depth` deep around some of them.
inline core::Document random_document(std::uint32_t seed, std::size_t pages, std::size_t max_depth) {
    // The generator's sequence is fixed by the C++ standard but the distribution's is not, so a
    // seed repeats its document within one standard library and may give another elsewhere.
    std::mt19937 rng(seed);
    const core::CommandList pool = every_command();
    // Returns 0 to n - 1. The argument must be at least 1, because n - 1 wraps round for 0.
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    core::Document doc;
    // Braces evaluate their parts from left to right, so the two draws happen in a fixed order; as
    // plain function arguments they could swap.
    doc.page_size = {milli(std::int64_t(pick(1000000))), milli(-std::int64_t(pick(1000)))};
    for (std::size_t p = 0; p < pages; ++p) {
        core::Page page;
        // Between 0 and 39 commands, so empty pages occur as well.
        const std::size_t n = pick(40);
        for (std::size_t i = 0; i < n; ++i) {
            core::DrawCommand command = pool[pick(pool.size())];
            // Draws 0 to max_depth wrappings and counts down, so the outermost form has number 1:
            // a draw of 2 wraps the command in f2 or g2 and then in f1 or g1. Commands from the
            // pool may be forms themselves, up to three deep, so a page can nest three levels
            // deeper than max_depth.
            for (std::size_t d = pick(max_depth + 1); d > 0; --d) {
                if (pick(2) == 0) {
                    // The new form is built completely, taking the old command into its list,
                    // before the assignment replaces the variable.
                    command = cmd::DefineForm{"f" + std::to_string(d), milli(1), milli(2), {std::move(command)},
                                              nullptr};
                } else {
                    command =
                        cmd::DefineIsolatedForm{"g" + std::to_string(d), milli(3), milli(4), {std::move(command)}};
                }
            }
            page.commands.push_back(std::move(command));
        }
        // About one page in three is packed, so documents mix packed and unpacked pages.
        if (pick(3) == 0) core::pack_page(page);
        doc.pages.push_back(std::move(page));
    }
    return doc;
}

// A chain of `depth` forms, each holding the next, the innermost holding one SaveState.
inline core::DrawCommand form_chain(std::size_t depth) {
    // Depth 0 gives the bare SaveState and depth 2 gives chain{chain{SaveState}}, so depth is
    // exactly the number of nested forms and can be set one past a limit.
    core::DrawCommand command = cmd::SaveState{};
    for (std::size_t d = 0; d < depth; ++d) {
        command = cmd::DefineForm{"chain", milli(1), milli(1), {std::move(command)}, nullptr};
    }
    return command;
}

}  // namespace spill_samples
