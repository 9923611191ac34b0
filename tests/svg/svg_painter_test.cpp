// Painting compiled SVG onto a canvas: the command sequences of path, text, image and group nodes, the origin
// rule, the forms of effect groups and of whole drawings, and their keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/canvas.h"
#include "core/draw_command.h"
#include "svg/svg_painter.h"

namespace quirewell::svg {
namespace {

using core::Pt;
namespace cmd = core::cmd;

Pt pt(double v) { return core::pt_from_f64(v); }

// Keeps just the command names, so a whole sequence can be compared at once. Operands are lost
// here; tests that care about them read the command with get_if.
std::vector<std::string> kinds(const core::CommandList& commands) {
    std::vector<std::string> out;
    for (const auto& c : commands) out.emplace_back(core::command_name(c));
    return out;
}

// Paints on a new 600 by 800 canvas each time, so graphics state starts from the canvas defaults
// and nothing carries over between calls. The sequences expected below depend on that, because a
// setting that already matches the current state emits no command.
core::CommandList painted(const SvgNodes& nodes, double ox = 0, double oy = 0) {
    core::Canvas canvas(pt(600), pt(800));
    paint_svg_document(nodes, canvas, pt(ox), pt(oy));
    EXPECT_TRUE(canvas.state_stack().empty()) << "every save is restored";
    return canvas.commands().list();
}

// Three corners and a Close, so the outline is a triangle whose last edge comes from the Close.
// Having no curves, it puts coordinates in MoveTo and LineTo commands alone, which the origin test
// relies on.
const std::vector<SvgPathSeg> kSquare{svg_path::MoveTo{0, 0}, svg_path::LineTo{10, 0}, svg_path::LineTo{10, 10},
                                      svg_path::Close{}};
// Differs from the black a new canvas starts with, so painting in it has to emit a colour command.
const core::Color kRed{1, 0, 0};

SvgNode path_node(SvgStyle style, std::optional<SvgClip> clip = std::nullopt) {
    return SvgNode{CompiledPath{kSquare, std::move(style), std::move(clip)}};
}

TEST(SvgPathPainting, CommandSequences) {
    // Applies one change to a default style, which paints a black fill and no stroke, so a case
    // spells out just what differs from that.
    const auto style = [](auto change) {
        SvgStyle s;
        change(s);
        return s;
    };
    // The gradient has no stops: the cases compare command names, so it is enough that a shading
    // is present.
    const core::Shading axial{core::Shading::Axial{0, 0, 10, 0, {}}};
    struct Case {
        const char* label;
        SvgStyle style;
        std::optional<SvgClip> clip;
        std::vector<std::string> kinds;
    };
    // The names one pass over kSquare gives. A path that is both clipped and painted, or filled by
    // a gradient and then stroked, shows them twice, because a clip or a paint operator uses up
    // the current path.
    const std::vector<std::string> square{"MoveTo", "LineTo", "LineTo", "ClosePath"};
    const auto seq = [&](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // Black fill needs no SetFillColor, since the canvas is already black. A stroke of width 0
    // still sets its colour and width but ends in Fill, without the miter and dash commands of a
    // real stroke. A gradient fill clips to the path inside its own save, and the RestoreState
    // comes before the stroke; otherwise the clip would cut off the outer half of the stroke.
    const Case cases[] = {
        {"no fill, no stroke", style([](SvgStyle& s) { s.fill = {}; }), std::nullopt, {}},
        {"black fill on a black canvas", SvgStyle{}, std::nullopt, seq({{"SetOpacity"}, square, {"Fill"}})},
        {"red even-odd fill", style([&](SvgStyle& s) { s.fill.color = kRed; s.fill_rule_evenodd = true; }),
         std::nullopt, seq({{"SetOpacity", "SetFillColor"}, square, {"FillEvenOdd"}})},
        {"stroke of width 0 with a fill",
         style([&](SvgStyle& s) { s.stroke.color = kRed; s.stroke_width = 0; }), std::nullopt,
         seq({{"SetOpacity", "SetStrokeColor", "SetLineWidth"}, square, {"Fill"}})},
        {"stroke only, round caps",
         style([&](SvgStyle& s) { s.fill = {}; s.stroke.color = kRed; s.stroke_width = 2; s.line_cap = 1; }),
         std::nullopt,
         seq({{"SetMiterLimit", "SetDash", "SetOpacity", "SetStrokeColor", "SetLineWidth", "SetLineCap"}, square,
              {"Stroke"}})},
        {"clipped fill and stroke",
         style([&](SvgStyle& s) { s.stroke.color = core::Color{}; }), SvgClip{kSquare, true},
         seq({{"SaveState"}, square, {"ClipPath", "SetMiterLimit", "SetDash", "SetOpacity"}, square,
              {"FillStroke", "RestoreState"}})},
        {"gradient fill and stroke",
         style([&](SvgStyle& s) { s.fill_shading = axial; s.stroke.color = kRed; }), std::nullopt,
         seq({{"SetMiterLimit", "SetDash", "SetOpacity", "SaveState"}, square,
              {"ClipPath", "ShadingFill", "RestoreState", "SetStrokeColor"}, square, {"Stroke"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(kinds(painted({path_node(c.style, c.clip)})), c.kinds);
    }
}

// The fixed indexes follow the order of a stroked, unclipped path: SetMiterLimit at 0, SetDash at
// 1, SetOpacity at 2. A change to that order in the painter moves them.
TEST(SvgPathPainting, OpacityDashAndGradientShift) {
    SvgStyle s;
    s.fill_opacity = 0.4f;
    s.stroke.color = kRed;
    s.dash_pattern = {3, 1};
    s.dash_offset = 2;
    core::CommandList c = painted({path_node(s)});
    EXPECT_EQ(*c[1].get_if<cmd::SetDash>(), (cmd::SetDash{{pt(3), pt(1)}, pt(2)}));
    EXPECT_EQ(*c[2].get_if<cmd::SetOpacity>(), (cmd::SetOpacity{0.4f, 1.0f}));
    // Opacity above 1 is clamped when painted: 1.5 comes out as 1.0 in the command.
    s.fill_opacity = 1.5f;
    s.dash_pattern.clear();
    c = painted({path_node(s)});
    EXPECT_EQ(*c[1].get_if<cmd::SetDash>(), (cmd::SetDash{{}, Pt{}})) << "a solid stroke resets the dash";
    EXPECT_EQ(*c[2].get_if<cmd::SetOpacity>(), (cmd::SetOpacity{1.0f, 1.0f}));

    // The six numbers are all different, so a mixed-up coordinate shows. With the origin at (10,
    // 20) the centres (1, 2) and (4, 5) become (11, 22) and (14, 25), while the radii 3 and 6 stay
    // as they are.
    const core::Shading radial{core::Shading::Radial{1, 2, 3, 4, 5, 6, {}, false}};
    SvgStyle g;
    g.fill_shading = radial;
    c = painted({path_node(g)}, 10, 20);
    for (const auto& command : c) {
        if (const auto* f = command.get_if<cmd::ShadingFill>()) {
            const auto& r = std::get<core::Shading::Radial>(f->shading.value);
            EXPECT_EQ((std::vector<float>{r.x0, r.y0, r.r0, r.x1, r.y1, r.r1}),
                      (std::vector<float>{11, 22, 3, 14, 25, 6}));
        }
    }
}

TEST(SvgTextPainting, AnchorsBaselineAndBold) {
    struct Case {
        const char* label;
        TextAnchor anchor;
        bool bold;
        float size;
        std::string kind;
        double x, y;
    };
    // The anchor moves x by a share of the advance width of 40: start keeps 100, middle gives 100
    // - 20 = 80 and end gives 100 - 40 = 60.
    const Case cases[] = {
        // y is the baseline, where the string command places the text, whatever the size.
        {"start", TextAnchor::Start, false, 12, "DrawString", 100, 50},
        {"middle", TextAnchor::Middle, false, 12, "DrawString", 80, 50},
        {"end", TextAnchor::End, false, 12, "DrawString", 60, 50},
        {"bold 4", TextAnchor::Start, true, 4, "DrawString", 100, 50},
        {"bold 16", TextAnchor::Start, true, 16, "DrawString", 100, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CompiledText t;
        t.x = 100;
        t.y = 50;
        t.text = "Hi";
        t.font_name = "Helvetica";
        t.font_size = c.size;
        t.advance_width = 40;
        t.anchor = c.anchor;
        t.synthetic_bold = c.bold;
        t.fill = kRed;
        const core::CommandList commands = painted({SvgNode{t}});
        ASSERT_FALSE(commands.empty());
        EXPECT_EQ(std::string(core::command_name(commands.front())), "SaveState");
        // Stays empty unless a SetLineWidth is seen, which is how the test tells stroked bold text
        // from plain text.
        std::optional<Pt> line_width;
        for (const auto& command : commands) {
            if (const auto* w = command.get_if<cmd::SetLineWidth>()) line_width = w->width;
            if (const auto* s = command.get_if<cmd::DrawString>()) {
                EXPECT_EQ(s->x, pt(c.x));
                EXPECT_EQ(s->y, pt(c.y));
            }
        }
        if (c.bold) {
            // For size 4 the quotient is 4 / 32 = 0.125, which the minimum lifts to 0.25; for size
            // 16 it is 16 / 32 = 0.5, above the minimum.
            EXPECT_EQ(line_width, pt(c.size == 4 ? 0.25 : 0.5)) << "a stroke of size / 32, at least 0.25";
        } else {
            EXPECT_FALSE(line_width.has_value());
        }
    }
}

TEST(SvgTextPainting, SkipsAndColourComparisons) {
    CompiledText t;
    t.text = "x";
    t.font_size = 12;
    t.fill = kRed;
    // Out of range on purpose: the loop below expects the painter to clamp it to 1.0.
    t.opacity = 1.7f;
    EXPECT_TRUE(painted({SvgNode{CompiledText{}}}).empty()) << "empty text";
    CompiledText hidden = t;
    hidden.opacity = 0;
    // Zero opacity gives no commands at all, not even an empty save and restore pair.
    EXPECT_TRUE(painted({SvgNode{hidden}}).empty());
    // Two identical red runs in a row. The restore after the first brings back the black from
    // before its save, so the second must set red again; leaving it out would draw the second run
    // in black.
    const core::CommandList c = painted({SvgNode{t}, SvgNode{t}});
    std::size_t colours = 0;
    for (const auto& command : c) {
        colours += command.is<cmd::SetFillColor>();
        if (const auto* o = command.get_if<cmd::SetOpacity>()) {
            EXPECT_EQ(*o, (cmd::SetOpacity{1.0f, 1.0f}));
        }
    }
    EXPECT_EQ(colours, 2u) << "each run compares against the state outside its own save";
}

TEST(SvgImagePainting, OriginTransformAndSources) {
    // Position (5, 7), size 20 by 10 and no transform. With the origin at (100, 200) the image
    // lands at (105, 207) and its size is unchanged.
    CompiledImage image{5, 7, 20, 10, "data:image/png;base64,AAAA", 1.0f, std::nullopt};
    core::CommandList c = painted({SvgNode{image}}, 100, 200);
    ASSERT_EQ(kinds(c), (std::vector<std::string>{"SaveState", "SetOpacity", "DrawImage", "RestoreState"}));
    EXPECT_EQ(*c[2].get_if<cmd::DrawImage>(),
              (cmd::DrawImage{pt(105), pt(207), pt(20), pt(10), image.source, true, std::nullopt}));
    // A quarter turn. Once there is a transform, DrawImage keeps the image's own x of 5 instead of
    // 105, so the origin is not added to the position a second time after ConcatMatrix.
    image.transform = core::Matrix{0, 1, -1, 0, 0, 0};
    c = painted({SvgNode{image}}, 100, 200);
    ASSERT_EQ(kinds(c), (std::vector<std::string>{"SaveState", "SetOpacity", "ConcatMatrix", "DrawImage",
                                                  "RestoreState"}));
    EXPECT_EQ(c[3].get_if<cmd::DrawImage>()->x, pt(5));
    image.source = "/etc/passwd";
    image.transform.reset();
    EXPECT_TRUE(painted({SvgNode{image}}).empty()) << "a path is never handed to the page writer";
    image.source = "logo.png";
    // Maps the href as written in the drawing to the data URI that is drawn in its place. The map
    // is passed by pointer, so it has to live through the paint call.
    const SvgImageSources sources{{"logo.png", "data:image/png;base64,BBBB"}};
    // Uses a canvas directly because painted() has no way to pass image sources.
    core::Canvas canvas(pt(600), pt(800));
    paint_svg_document(SvgNodes{SvgNode{CompiledGroup{{SvgNode{image}}, std::nullopt, std::nullopt, {}}}}, canvas,
                       Pt{}, Pt{}, &sources);
    // The outer save belongs to the group and the inner one to the image, which puts DrawImage at
    // index 3.
    ASSERT_EQ(kinds(canvas.commands().list()),
              (std::vector<std::string>{"SaveState", "SaveState", "SetOpacity", "DrawImage", "RestoreState",
                                        "RestoreState"}));
    EXPECT_EQ(canvas.commands()[3].get_if<cmd::DrawImage>()->resource_id, "data:image/png;base64,BBBB")
        << "an href resolved by the caller, inside a group too";
}

TEST(SvgGroupPainting, MasksAndEffectForms) {
    // This mask has an outline but both flags are false, and the group's path must leave no
    // command behind. The next mask is the reverse, an empty outline with both flags true, and
    // still emits a ClipPath with no path commands before it.
    CompiledGroup hidden{{path_node(SvgStyle{})}, std::nullopt, CompiledMask{kSquare, false, false}, std::nullopt};
    EXPECT_TRUE(painted({SvgNode{hidden}}).empty()) << "a mask that paints nothing hides the group";
    CompiledGroup masked{{}, std::nullopt, CompiledMask{{}, true, true}, std::nullopt};
    EXPECT_EQ(kinds(painted({SvgNode{masked}})), (std::vector<std::string>{"SaveState", "ClipPath", "RestoreState"}));

    // A filter sends the group through an isolated form: its content is recorded under a key by
    // DefineIsolatedForm and then placed by DrawFilteredForm.
    core::PaintFilterSpec blur;
    blur.blur_radius = pt(3);
    CompiledGroup effect{{}, blur, std::nullopt, std::string("a")};
    const core::CommandList c = painted({SvgNode{effect}, SvgNode{effect}});
    ASSERT_EQ(kinds(c), (std::vector<std::string>{"SaveState", "DefineIsolatedForm", "DrawFilteredForm",
                                                  "RestoreState", "SaveState", "DefineIsolatedForm",
                                                  "DrawFilteredForm", "RestoreState"}));
    const auto& form = *c[1].get_if<cmd::DefineIsolatedForm>();
    EXPECT_TRUE(form.commands.empty());
    // Finding the prefix at position 0 proves the key starts with it; 16 more characters must
    // follow.
    EXPECT_EQ(form.resource_id.rfind("svg-effect:", 0), 0u);
    EXPECT_EQ(form.resource_id.size(), std::string("svg-effect:").size() + 16);
    EXPECT_EQ(c[5].get_if<cmd::DefineIsolatedForm>()->resource_id, form.resource_id) << "equal groups, equal keys";
    // The filtered form covers the whole canvas, 600 by 800 from the zero point, and refers to the
    // definition by the same key.
    EXPECT_EQ(*c[2].get_if<cmd::DrawFilteredForm>(),
              (cmd::DrawFilteredForm{Pt{}, Pt{}, pt(600), pt(800), form.resource_id, blur, false}));
    // Content and blur are unchanged, so the new key shows that source_id takes part in it.
    effect.source_id = "b";
    EXPECT_NE(painted({SvgNode{effect}})[1].get_if<cmd::DefineIsolatedForm>()->resource_id, form.resource_id);
}

TEST(SvgPainting, OriginShiftsEveryPointExactly) {
    SvgStyle s;
    s.stroke.color = kRed;
    // The same path stands alone and inside a group, so an origin added twice on the way into a
    // group would show up as a shift of (20, 40) instead of (10, 20).
    const SvgNodes nodes{path_node(s), SvgNode{CompiledGroup{{path_node(s)}, std::nullopt, std::nullopt, {}}}};
    const core::CommandList at_zero = painted(nodes);
    const core::CommandList shifted = painted(nodes, 10, 20);
    // Must hold before the loop, which reads both lists with one index.
    ASSERT_EQ(at_zero.size(), shifted.size());
    for (std::size_t i = 0; i < at_zero.size(); ++i) {
        if (const auto* m = at_zero[i].get_if<cmd::MoveTo>()) {
            EXPECT_EQ(*shifted[i].get_if<cmd::MoveTo>(), (cmd::MoveTo{m->x + pt(10), m->y + pt(20)}));
        } else if (const auto* l = at_zero[i].get_if<cmd::LineTo>()) {
            EXPECT_EQ(*shifted[i].get_if<cmd::LineTo>(), (cmd::LineTo{l->x + pt(10), l->y + pt(20)}));
        } else {
            // Everything that carries no point, such as colours and widths, must be identical, so
            // the origin may not add or change any other command.
            EXPECT_EQ(at_zero[i], shifted[i]);
        }
    }
}

TEST(SvgForms, RecordingAndKeys) {
    PreparedSvg prepared;
    prepared.width = pt(150);
    prepared.height = pt(75);
    // A drawing without nodes still records its save, ClipRect and restore, so the form is never
    // an empty list.
    EXPECT_EQ(kinds(record_svg_document(prepared, false)),
              (std::vector<std::string>{"SaveState", "ClipRect", "RestoreState"}));
    const std::string source = "<svg/>";
    const std::string key = svg_form_key(source, prepared, false, FormBlend::Off);
    const std::string blend = svg_form_key(source, prepared, false, FormBlend::On);
    EXPECT_EQ(key.rfind("svg:", 0), 0u);
    // substr(4) drops the "svg:" prefix; what remains must be the same for both blend settings.
    EXPECT_EQ(blend, "svg-blend:" + key.substr(4)) << "blend changes only the prefix";
    EXPECT_EQ(key, svg_form_key(source, prepared, true, FormBlend::Off)) << "no fallback: smoothing is not keyed";
    EXPECT_NE(key, svg_form_key("<svg />", prepared, false, FormBlend::Off));
    // A width that differs by 0.001 must already give another key, or a form recorded for one size
    // could be reused for the other.
    PreparedSvg wider = prepared;
    wider.width = pt(150.001);
    EXPECT_NE(key, svg_form_key(source, wider, false, FormBlend::Off));
    PreparedSvg raster = prepared;
    raster.raster_fallback = core::make_image_asset(
        std::make_shared<const core::ImageBytes>(core::ImageBytes{0x89, 'P', 'N', 'G'}), "image/png");
    EXPECT_NE(key, svg_form_key(source, raster, false, FormBlend::Off));
    // Smoothing changes the key as soon as there is a fallback image, unlike the case above
    // without one.
    EXPECT_NE(svg_form_key(source, raster, false, FormBlend::Off), svg_form_key(source, raster, true, FormBlend::Off));
    // The fallback is drawn at the full 150 by 75 of the drawing inside the usual clip, and the
    // command carries the asset itself next to its id.
    const core::CommandList image = record_svg_document(raster, true);
    ASSERT_EQ(kinds(image), (std::vector<std::string>{"SaveState", "ClipRect", "DrawImage", "RestoreState"}));
    EXPECT_EQ(*image[2].get_if<cmd::DrawImage>(),
              (cmd::DrawImage{Pt{}, Pt{}, pt(150), pt(75), raster.raster_fallback->id, false, std::nullopt,
                              raster.raster_fallback}));
}

}  // namespace
}  // namespace quirewell::svg
