// The effect chain of the block container: which group a box gets, the form keys and form sizes, the nesting of
// several effects, the mask program's layers, the filter region, the 3-D transform step with its extent markers,
// and the fragmented flow height.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container_stubs.h"
#include "core/canvas.h"
#include "flowable/container_flowable.h"
#include "paint/effect_group.h"
#include "paint/form_ops.h"
#include "trace_recorder.h"

namespace {

using namespace quirewell::flowable;
using namespace quirewell::paint;
using namespace quirewell::flowable::testing;
namespace cmd = quirewell::core::cmd;
using quirewell::core::CommandList;
using quirewell::core::DrawCommand;
using quirewell::style::TransformFunction;

// 301 x 501 border box at (14, 21) when drawn at (10, 20): margins 1 2 3 4, borders 5 6 7 8, paddings 9 11 12 13.
ContainerFlowable geometry_box() {
    std::vector<std::unique_ptr<StubChild>> v;
    v.push_back(stub("child", 10));
    ContainerFlowable c = container(kids(std::move(v)));
    c.margin = sides(1, 2, 3, 4);
    c.border_width = sides(5, 6, 7, 8);
    c.padding = sides(9, 11, 12, 13);
    c.width = abs_len(301 - 38);
    c.height = abs_len(501 - 33);
    return c;
}

// What the box above paints without effects: the scroll marker, its four solid border sides and the child.
const std::string kPlain = "Marker DrawRect DrawRect DrawRect DrawRect child";

CommandList drawn(const ContainerFlowable& c, double x = 10, double y = 20) {
    Canvas canvas(pts(595), pts(842));
    c.draw(canvas, pts(x), pts(y), pts(400), pts(700));
    return canvas.commands().list();
}

// The command names of a list, forms shown as Name(id) and their contents nested in brackets.
std::string outline(const CommandList& commands) {
    std::string out;
    for (const DrawCommand& c : commands) {
        if (!out.empty()) out += ' ';
        if (const auto* f = c.get_if<cmd::DefineIsolatedForm>()) {
            out += "Isolated(" + f->resource_id + ")[" + outline(f->commands) + "]";
        } else if (const auto* f = c.get_if<cmd::DefineForm>()) {
            out += "Form(" + f->resource_id + ")[" + outline(f->commands) + "]";
        } else if (const auto* d = c.get_if<cmd::DrawForm>()) {
            out += "Draw(" + d->resource_id + ")";
        } else if (const auto* o = c.get_if<cmd::SetOpacity>()) {
            out += "Opacity(" + std::to_string(o->fill).substr(0, 4) + ")";
        } else if (const auto m = quirewell::core::marker_text(c)) {
            out += m->key.rfind("__qw", 0) == 0 ? "Marker" : m->key;
        } else {
            out += quirewell::core::command_name(c);
        }
    }
    return out;
}

TEST(FormKey, ThousandthsAndCount) {
    struct Case {
        double x, y;
        std::size_t commands;
        std::string key;
    };
    const Case cases[] = {{10, 20, 0, "composite:0:10000:20000"},
                          {-2.5, 0.0005, 3, "composite:3:-2500:1"},
                          {0.0004, -0.001, 1, "composite:1:0:-1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Canvas canvas(pts(100), pts(100));
        for (std::size_t i = 0; i < c.commands; ++i) canvas.save_state();
        EXPECT_EQ(form_key("composite", canvas, {pts(c.x), pts(c.y)}), c.key);
    }
}

TEST(EffectChain, WhichGroupAndHowItIsPlaced) {
    struct Case {
        const char* name;
        float opacity;
        std::uint8_t blend;
        std::uint8_t isolation;
        std::string expected;
    };
    // The painting itself: the scroll marker, the four solid border sides and the child.
    const std::string plain = kPlain;
    const Case cases[] = {
        {"opaque enough", 0.9999995f, 0, 0, plain},
        {"half opacity", 0.5f, 0, 0,
         "Isolated(composite:0:10000:20000)[" + plain + "] SaveState Opacity(0.50) Draw(composite:0:10000:20000) "
         "RestoreState"},
        {"blend mode without opacity", 1.0f, 2, 0,
         "Isolated(composite:0:10000:20000)[" + plain + "] SaveState SetBlendMode Draw(composite:0:10000:20000) "
         "RestoreState"},
        // The composite copy has isolation off too: one group, not two.
        {"opacity and isolation", 0.5f, 0, 1,
         "Isolated(composite:0:10000:20000)[" + plain + "] SaveState Opacity(0.50) Draw(composite:0:10000:20000) "
         "RestoreState"},
        {"isolation alone", 1.0f, 0, 1,
         "Isolated(isolation:0:10000:20000)[" + plain + "] Draw(isolation:0:10000:20000)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ContainerFlowable c = geometry_box();
        c.opacity = k.opacity;
        c.mix_blend_mode = k.blend;
        c.isolation = k.isolation;
        const CommandList commands = drawn(c);
        EXPECT_EQ(outline(commands), k.expected);
        for (const DrawCommand& command : commands) {
            if (const auto* f = command.get_if<cmd::DefineIsolatedForm>()) {
                EXPECT_EQ(f->width, pts(595));
                EXPECT_EQ(f->height, pts(842));
            }
            if (const auto* d = command.get_if<cmd::DrawForm>()) {
                EXPECT_EQ(d->x, Pt{});
                EXPECT_EQ(d->y, Pt{});
                EXPECT_EQ(d->width, pts(595));
            }
        }
    }
}

TEST(EffectChain, SeveralEffectsNestInChainOrderAndTheBlendModeIsNotRepeated) {
    ContainerFlowable c = geometry_box();
    c.opacity = 0.5f;
    c.will_change_root = true;
    c.mask_root = true;  // a mask root without mask images is the plain mask-root group
    EXPECT_EQ(outline(drawn(c)),
              "Isolated(composite:0:10000:20000)[Isolated(will-change-root:0:10000:20000)[Isolated(mask-root:0:10000:"
              "20000)[" + kPlain + "] Draw(mask-root:0:10000:20000)] Draw(will-change-root:0:10000:20000)] SaveState "
              "Opacity(0.50) Draw(composite:0:10000:20000) RestoreState");

    ContainerFlowable blended = geometry_box();
    blended.mix_blend_mode = 2;
    Canvas canvas(pts(595), pts(842));
    canvas.set_blend_mode(quirewell::core::BlendMode(2));
    const std::size_t before = canvas.commands().size();
    blended.draw(canvas, pts(10), pts(20), pts(400), pts(700));
    const CommandList after(canvas.commands().begin() + std::ptrdiff_t(before), canvas.commands().end());
    EXPECT_EQ(outline(after), "Isolated(composite:1:10000:20000)[" + kPlain +
                                  "] SaveState Draw(composite:1:10000:20000) RestoreState");
}

TEST(EffectChain, NestedGroupsStayLinear) {
    // 2,000 nested translucent boxes: each group paints its box once, so the innermost child is painted once and
    // the form tree is as deep as the boxes.
    std::vector<FlowablePtr> inner;
    inner.push_back(stub("leaf", 5));
    ContainerFlowable box = container(std::move(inner));
    box.opacity = 0.9f;
    for (int i = 0; i < 2000; ++i) {
        std::vector<FlowablePtr> one;
        one.push_back(std::make_unique<ContainerFlowable>(std::move(box)));
        box = container(std::move(one));
        box.opacity = 0.9f;
    }
    Canvas canvas(pts(595), pts(842));
    box.draw(canvas, Pt{}, Pt{}, pts(400), pts(700));
    int depth = 0;
    int leaves = 0;
    const CommandList top = canvas.commands().list();
    const CommandList* level = &top;
    while (level != nullptr) {
        const CommandList* next = nullptr;
        for (const DrawCommand& c : *level) {
            if (const auto* f = c.get_if<cmd::DefineIsolatedForm>()) next = &f->commands;
            if (const auto* m = c.get_if<cmd::Meta>(); m && m->key == "leaf") ++leaves;
        }
        if (next != nullptr) ++depth;
        level = next;
    }
    EXPECT_EQ(depth, 2001);
    EXPECT_EQ(leaves, 1);
}

TEST(MaskProgram, KeysLayersAndEmptyBoxes) {
    ContainerFlowable c = geometry_box();
    c.mask_root = true;
    quirewell::style::CssGradient::LinearGradient g;
    g.stops = {{0.0f, {0, 0, 0}, 1.0f}, {1.0f, {0, 0, 0}, 0.0f}};
    c.cold().mask.images = {CssImage{g}, CssImage{}, CssImage{g}};
    c.cold().mask.modes = {1, 2};
    c.cold().mask.composites = {3, 4};
    const CommandList commands = drawn(c);
    const std::string k = "mask-program:0:14000:21000:301000:501000";
    ASSERT_EQ(commands.size(), 5u);
    const auto* source = commands[0].get_if<cmd::DefineIsolatedForm>();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->resource_id, k + ":source");
    EXPECT_EQ(source->width, pts(301));
    EXPECT_EQ(source->height, pts(501));
    // The source's border box starts at its origin: the child sits at the content box's offset in it.
    EXPECT_NE(outline(source->commands).find("child"), std::string::npos);
    for (const DrawCommand& c : source->commands) {
        if (const auto* m = c.get_if<cmd::Meta>(); m && m->key == "child") {
            EXPECT_EQ(m->value, "21000 14000 263000 10000");
        }
    }
    for (int i = 0; i < 3; ++i) {
        const auto* layer = commands[std::size_t(1 + i)].get_if<cmd::DefineForm>();
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->resource_id, k + ":layer:" + std::to_string(i));
        EXPECT_EQ(layer->commands.empty(), i == 1) << "a none image paints nothing";
    }
    const auto* masked = commands[4].get_if<cmd::DrawMaskedForm>();
    ASSERT_NE(masked, nullptr);
    EXPECT_EQ(masked->resource_id, k + ":source");
    EXPECT_EQ(masked->x, pts(14));
    EXPECT_EQ(masked->y, pts(21));
    using quirewell::core::MaskComposite;
    using quirewell::core::MaskMode;
    const std::vector<quirewell::core::CompiledMaskLayer> expected = {
        {k + ":layer:0", MaskMode::Alpha, MaskComposite::Intersect},
        {k + ":layer:1", MaskMode::Luminance, MaskComposite::Exclude},
        {k + ":layer:2", MaskMode::Alpha, MaskComposite::Intersect}};
    EXPECT_EQ(masked->layers, expected);

    ContainerFlowable flat = geometry_box();  // a new box: the layout cache is shared by copies
    flat.mask_root = true;
    flat.cold().mask = c.cold().mask;
    flat.height = abs_len(0);
    flat.padding = all_sides(0);
    flat.border_width = all_sides(0);
    EXPECT_TRUE(drawn(flat).empty()) << "a zero-height masked box records nothing, not even its children";
    flat.cold().mask.images = {CssImage{}, CssImage{}};
    EXPECT_NE(outline(drawn(flat)).find("mask-root"), std::string::npos) << "only none images: the mask-root group";
}

// A mask border is one more layer, after every image layer, read as alpha and added; a gradient border image
// paints into it.
TEST(MaskProgram, MaskBorderIsTheLastAlphaLayer) {
    ContainerFlowable c = geometry_box();
    c.mask_root = true;
    quirewell::style::CssGradient::LinearGradient g;
    g.stops = {{0.0f, {0, 0, 0}, 1.0f}, {1.0f, {0, 0, 0}, 0.0f}};
    c.cold().mask.images = {CssImage{g}};
    c.cold().mask.modes = {2};
    c.cold().mask.border.source = CssImage{g};
    const CommandList commands = drawn(c);
    const std::string k = "mask-program:0:14000:21000:301000:501000";
    ASSERT_EQ(commands.size(), 4u);
    const auto* border = commands[2].get_if<cmd::DefineForm>();
    ASSERT_NE(border, nullptr);
    EXPECT_EQ(border->resource_id, k + ":border");
    EXPECT_EQ(border->width, pts(301));
    EXPECT_FALSE(border->commands.empty());
    const auto* masked = commands[3].get_if<cmd::DrawMaskedForm>();
    ASSERT_NE(masked, nullptr);
    using quirewell::core::MaskComposite;
    using quirewell::core::MaskMode;
    const std::vector<quirewell::core::CompiledMaskLayer> expected = {
        {k + ":layer:0", MaskMode::Luminance, MaskComposite::Add}, {k + ":border", MaskMode::Alpha, MaskComposite::Add}};
    EXPECT_EQ(masked->layers, expected);
}

TEST(FilterGroup, RegionAroundTheTransformedBox) {
    struct Case {
        const char* name;
        quirewell::core::PaintFilterSpec filter;
        double x, y, w, h;  // the form's region
    };
    quirewell::core::PaintFilterSpec blur;
    blur.blur_radius = pts(2.5);
    quirewell::core::PaintFilterSpec shadow;
    shadow.drop_shadows.push_back({pts(4), pts(-6), pts(2), {0, 0, 0}, 1.0f, false});
    quirewell::core::PaintFilterSpec reference;
    reference.operations = {{quirewell::core::FilterOperation::Blur{pts(2)}},
                            {quirewell::core::FilterOperation::Url{"#f"}}};
    const Case cases[] = {
        {"blur 2.5: 7.74 on every side", blur, 14 - 7.74, 21 - 7.74, 301 + 15.48, 501 + 15.48},
        {"drop shadow (4, -6) blur 2", shadow, 14 - 2.24, 21 - 12.24, 301 + 2.24 + 10.24, 501 + 12.24},
        {"a reference filter takes the page", reference, 0, 0, 595, 842},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ContainerFlowable c = geometry_box();
        c.cold().filter = k.filter;
        c.cold().transforms.push_back({TransformFunction::Translate{abs_len(0), abs_len(0)}});
        const CommandList commands = drawn(c);
        const auto* form = commands.front().get_if<cmd::DefineForm>();
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->resource_id, "filter:0:10000:20000");
        EXPECT_EQ(ms(form->width), ms(pts(k.w)));
        EXPECT_EQ(ms(form->height), ms(pts(k.h)));
        const cmd::Translate* moved = nullptr;
        const cmd::DrawFilteredForm* placed = nullptr;
        for (const DrawCommand& command : commands) {
            if (const auto* t = command.get_if<cmd::Translate>()) moved = t;
            if (const auto* f = command.get_if<cmd::DrawFilteredForm>()) placed = f;
        }
        ASSERT_NE(moved, nullptr);
        ASSERT_NE(placed, nullptr);
        EXPECT_EQ(ms(moved->dx), ms(pts(k.x)));
        EXPECT_EQ(ms(moved->dy), ms(pts(k.y)));
        EXPECT_EQ(placed->resource_id, form->resource_id);
        // The copy inside the form is drawn at the draw position less the region's corner, without its transform.
        for (const DrawCommand& inner : form->commands) {
            if (const auto* m = inner.get_if<cmd::Meta>(); m && m->key == "child") {
                EXPECT_EQ(m->value.substr(0, m->value.find(' ')), std::to_string(ms(pts(35 - k.x))));
            }
        }
    }
    // Colour functions alone recolour what the box paints: no group.
    ContainerFlowable c = geometry_box();
    quirewell::core::PaintFilterSpec sepia;
    sepia.sepia = 1.0f;
    sepia.operations = {{quirewell::core::FilterOperation::Sepia{1.0f}}};
    c.cold().filter = sepia;
    EXPECT_EQ(outline(drawn(c)), kPlain);
}

TEST(ContainerTransform, ExtentMarkersAndThreeDimensionalLists) {
    struct Case {
        const char* name;
        std::vector<TransformFunction> functions;
        std::string top, bottom;           // the extent markers (absent: "")
        std::string recorded;              // the transform commands recorded
        bool projected;                    // drawn as a form placed piece by piece
    };
    using F = TransformFunction;
    const Case cases[] = {
        // Halved about the border box's top-left corner: top stays 21, bottom stays 522.
        {"scale 0.5", {{F::Scale{0.5f, 0.5f}}}, "21000", "522000", "CssTransformOrigin Scale CssTransformOrigin",
         false},
        {"translate up", {{F::Translate{abs_len(-100), abs_len(-50)}}}, "-29000", "522000",
         "CssTransformOrigin Translate CssTransformOrigin", false},
        // No perspective divide: one plane matrix, which text and images follow too.
        {"translate3d", {{F::Translate3d{abs_len(10), abs_len(-5), abs_len(30)}}}, "16000", "522000",
         "CssTransformOrigin ConcatMatrix CssTransformOrigin",
         false},
        // A perspective divide cannot be written as a plane matrix: the flat box is a form placed in pieces.
        {"perspective and rotateY",
         {{F::Perspective{abs_len(400)}}, {F::Rotate3d{0, 1, 0, 0.6f}}}, "", "", "", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ContainerFlowable c = geometry_box();
        c.cold().transforms = k.functions;
        c.cold().transform_origin = {abs_len(0), abs_len(0), abs_len(0)};
        c.background_color = quirewell::core::Color{1, 0, 0};
        Canvas canvas(pts(595), pts(842));
        c.draw(canvas, pts(10), pts(20), pts(400), pts(700));
        std::string top, bottom, recorded;
        const cmd::DefineForm* form = nullptr;
        const cmd::DefineForm* text = nullptr;
        std::size_t pieces = 0, text_draws = 0;
        for (const DrawCommand& command : canvas.commands()) {
            if (const auto* f = command.get_if<cmd::DefineForm>()) (form == nullptr ? form : text) = f;
            if (const auto* d = command.get_if<cmd::DrawForm>()) {
                ASSERT_NE(form, nullptr);
                ++(d->resource_id == form->resource_id ? pieces : text_draws);
                continue;
            }
            if (form != nullptr) continue;  // the pieces' own clips and matrices
            const std::string name = quirewell::core::command_name(command);
            if (const auto m = quirewell::core::marker_text(command)) {
                if (m->key == "__qw_html_scrollable_top") top = m->value;
                if (m->key == "__qw_html_scrollable_bottom") bottom = m->value;
            } else if (name == "CssTransformOrigin" || name == "Scale" || name == "Translate" ||
                       name == "ConcatMatrix" || name == "Rotate") {
                recorded += (recorded.empty() ? "" : " ") + name;
            }
        }
        if (!k.top.empty()) {
            EXPECT_EQ(top, k.top);
            EXPECT_EQ(bottom, k.bottom);
        }
        EXPECT_EQ(recorded, k.recorded);
        EXPECT_EQ(form != nullptr, k.projected);
        if (form != nullptr) {
            EXPECT_EQ(form->resource_id.rfind("projected:", 0), 0u);
            // The box inside the form is flat: its background is a plain rectangle at the border box.
            bool flat_background = false;
            for (const DrawCommand& inner : form->commands) {
                if (const auto* r = inner.get_if<cmd::DrawRect>(); r && r->x == pts(14) && r->width == pts(301))
                    flat_background = true;
            }
            EXPECT_TRUE(flat_background);
            // At most a 16 x 16 grid of two triangles per cell.
            EXPECT_GT(pieces, 0u);
            EXPECT_LE(pieces, 512u);
            // The child's marker (standing for its text and tags) is not in the pieces but drawn once, in the
            // text form above them.
            EXPECT_EQ(outline(form->commands).find("child"), std::string::npos);
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->resource_id, form->resource_id + ":text");
            EXPECT_NE(outline(text->commands).find("child"), std::string::npos);
            EXPECT_EQ(text_draws, 1u);
        }
        EXPECT_FALSE(canvas.transform().has_value()) << "the state that holds the transform is restored";
    }
}

TEST(ContainerFragmentedFlowHeight, OnlyFragmentsWhoseFlowOutgrowsThem) {
    struct Case {
        const char* name;
        bool fragment;
        double height;  // the fixed height; < 0 for auto
        double child;   // the child's height
        std::optional<double> answer;
    };
    // Margins 1 + 3, borders 5 + 7, paddings 9 + 12: 37 pt around the flow.
    const Case cases[] = {
        {"not a fragment", false, 50, 100, std::nullopt},
        {"auto height", true, -1, 100, std::nullopt},
        {"flow larger than the box", true, 50, 100, 137},
        {"flow equal to the box", true, 50, 50, std::nullopt},
        {"flow larger by a thousandth", true, 50, 50.001, 87.001},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<std::unique_ptr<StubChild>> v;
        v.push_back(stub("child", k.child));
        ContainerFlowable c = container(kids(std::move(v)));
        c.margin = sides(1, 2, 3, 4);
        c.border_width = sides(5, 6, 7, 8);
        c.padding = sides(9, 11, 12, 13);
        c.height = k.height < 0 ? CssLength{CssLength::Auto{}} : abs_len(k.height);
        if (k.fragment) c.fragment_geometry = FragmentGeometry{};
        std::optional<Pt> answer;
        const std::string trace =
            traced(only_split(), [&] { answer = c.fragmented_flow_height(pts(400), pts(700)); });
        if (k.answer) {
            ASSERT_TRUE(answer.has_value());
            EXPECT_EQ(ms(*answer), ms(pts(*k.answer)));
        } else {
            EXPECT_FALSE(answer.has_value());
        }
        EXPECT_EQ(trace.rfind("container fragmented flow wrapped=", 0) == 0, k.fragment && k.height >= 0) << trace;
    }
}

}  // namespace
