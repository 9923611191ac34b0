// The compiler's entry: XML, the root svg element, the document's style rules, gradients and id index, the root
// viewport and style, then the element walk from the root.

#include "svg/svg_compile.h"

#include <cmath>

#include "css_syntax/css_rules.h"
#include "style/color.h"
#include "svg/svg_compile_internal.h"
#include "svg/svg_paint.h"
#include "svg/svg_style_resolve.h"
#include "svg/svg_viewport.h"
#include "svg/svg_xml.h"

namespace quirewell::svg {
namespace {

using svg_path::svg_trim;

// Gives a fraction either way: "50%" and "0.5" both read as 0.5. Nothing is clamped here;
// read_stops does that.
std::optional<float> percent_or_number(std::string_view text) {
    const std::string_view t = svg_trim(text);
    if (!t.empty() && t.back() == '%') {
        const auto n = svg_path::parse_svg_number(svg_trim(t.substr(0, t.size() - 1)));
        if (!n) return std::nullopt;
        return *n / 100.0f;
    }
    return svg_path::parse_svg_number(t);
}

// The flag beside the number tells a fraction from a length: "25%" gives 0.25 and true, "25" gives
// 25 and false. A missing or unreadable attribute gives the fallback with true, so the defaults
// passed in must be fractions.
SvgGradientCoord gradient_coord(const xml::XmlDocument& doc, std::uint32_t e, std::string_view name, float fallback) {
    const auto v = xml::xml_element_attribute(doc, e, name);
    if (!v) return {fallback, true};
    const std::string_view t = svg_trim(*v);
    if (!t.empty() && t.back() == '%') {
        const auto n = svg_path::parse_svg_number(svg_trim(t.substr(0, t.size() - 1)));
        if (!n) return {fallback, true};
        return {*n / 100.0f, true};
    }
    if (const auto n = svg_path::parse_svg_length(t)) return {*n, false};
    return {fallback, true};
}

std::optional<core::Color> color_value(std::string_view text) {
    if (auto css = style::parse_css_color(text)) return css->color;
    return parse_svg_color(text);
}

// The colour is gathered by overwriting: it starts from the stop-color attribute, the weakest
// source, which matching rules and the style attribute can replace. A value that does not read
// leaves the colour found so far.
std::vector<core::ShadingStop> read_stops(const xml::XmlDocument& doc, std::uint32_t gradient,
                                          const std::vector<SvgStyleRule>& rules, const SvgRuleIndex& index) {
    std::vector<core::ShadingStop> stops;
    for (const std::uint32_t stop : doc.elements[gradient].children) {
        if (xml_element_local_name(doc, stop) != "stop") continue;
        const auto offset_text = xml::xml_element_attribute(doc, stop, "offset");
        if (!offset_text) continue;
        const auto offset = percent_or_number(*offset_text);
        if (!offset) continue;
        std::optional<core::Color> color;
        if (auto v = xml::xml_element_attribute(doc, stop, "stop-color")) color = color_value(*v);
        if (!rules.empty()) {
            const auto matched = svg_matching_rules_in_order(rules, doc, stop, &index);
            // Two rounds over the same rules: important declarations come second and so beat
            // normal ones even from a later rule. Within a round the later rule wins.
            for (bool important : {false, true}) {
                for (const SvgStyleRule* rule : matched) {
                    for (const css_syntax::CssDeclaration& d : rule->declarations) {
                        if (d.important != important || !svg_equals_ignore_case(d.name, "stop-color")) continue;
                        if (auto c = color_value(d.value)) color = c;
                    }
                }
            }
        }
        if (auto text = xml::xml_element_attribute(doc, stop, "style")) {
            if (auto declarations = svg_style_attribute_declarations(*text)) {
                if (auto c = svg_stop_color_normal(*declarations)) color = c;
                if (auto c = svg_stop_color_important(*declarations)) color = c;
            }
        }
        if (!color) continue;
        // 1.4 becomes 1 and -0.2 becomes 0. NaN fails both comparisons and comes through
        // unchanged, which is why the next line turns it into 0.
        const float o = *offset < 0.0f ? 0.0f : (*offset > 1.0f ? 1.0f : *offset);
        stops.push_back(core::ShadingStop{std::isnan(o) ? 0.0f : o, *color, 1.0f});
    }
    return stops;
}

// Holds ids, not pointers, because a link is noted when its target may not have been read yet. The
// key is the gradient that may take stops, the target the one that gives them, without its "#".
struct GradientLink {
    std::string key;
    std::string target;
};

// Works in two passes, because an href may name a gradient further down the document. The first
// files each gradient under its id and notes its link; the second fills stop lists that came out
// empty. A link hands over stops only, not coordinates, units or transform.
void read_gradients(const xml::XmlDocument& doc, const std::vector<SvgStyleRule>& rules, const SvgRuleIndex& index,
                    SvgGradientMap& gradients) {
    std::vector<GradientLink> links;
    for (std::uint32_t e = 0; e < doc.elements.size(); ++e) {
        const std::string_view name = xml_element_local_name(doc, e);
        const bool linear = name == "linearGradient";
        if (!linear && name != "radialGradient") continue;
        const auto id = xml::xml_element_attribute(doc, e, "id");
        if (!id) continue;
        auto href = xml::xml_element_attribute(doc, e, "href");
        if (!href) href = xml::xml_element_attribute(doc, e, "xlink:href");
        if (href) {
            const std::string_view t = svg_strip_quotes(svg_trim(*href));
            // A lone "#" names nothing, and references that do not start with "#" are not
            // followed: "#a" is kept as "a".
            if (t.size() >= 2 && t[0] == '#') links.push_back({std::string(*id), std::string(t.substr(1))});
        }
        const auto units = xml::xml_element_attribute(doc, e, "gradientUnits");
        const bool user_space = units && *units == "userSpaceOnUse";
        std::optional<core::Matrix> transform;
        if (auto t = xml::xml_element_attribute(doc, e, "gradientTransform")) transform = svg_path::parse_svg_transform(*t);
        SvgGradient gradient;
        if (linear) {
            SvgGradient::Linear g;
            g.transform = transform;
            g.stops = read_stops(doc, e, rules, index);
            g.x1 = gradient_coord(doc, e, "x1", 0.0f);
            g.y1 = gradient_coord(doc, e, "y1", 0.0f);
            g.x2 = gradient_coord(doc, e, "x2", 1.0f);
            g.y2 = gradient_coord(doc, e, "y2", 0.0f);
            g.user_space_on_use = user_space;
            gradient.value = std::move(g);
        } else {
            SvgGradient::Radial g;
            g.transform = transform;
            g.stops = read_stops(doc, e, rules, index);
            g.cx = gradient_coord(doc, e, "cx", 0.5f);
            g.cy = gradient_coord(doc, e, "cy", 0.5f);
            g.r = gradient_coord(doc, e, "r", 0.5f);
            g.user_space_on_use = user_space;
            gradient.value = std::move(g);
        }
        // Of gradients with the same id, the last one read stays.
        gradients[std::string(*id)] = std::move(gradient);
    }
    // The return type is spelled out in both lambdas: without it a copy would be returned, and the
    // loop below could not fill the stored list.
    const auto stops_of = [](SvgGradient& g) -> std::vector<core::ShadingStop>& {
        return std::visit([](auto& v) -> std::vector<core::ShadingStop>& { return v.stops; }, g.value);
    };
    // Links resolve in the order they were recorded: a chain resolves only as far as that order allows.
    for (const GradientLink& link : links) {
        // With a to b noted before b to c, a copies b's still empty list and only then does b get
        // c's stops; noted the other way round, both are filled.
        const auto from = gradients.find(link.target);
        if (from == gradients.end()) continue;
        std::vector<core::ShadingStop> copy = stops_of(from->second);
        const auto own = gradients.find(link.key);
        if (own != gradients.end() && stops_of(own->second).empty()) stops_of(own->second) = std::move(copy);
    }
}

std::vector<SvgStyleRule> read_style_rules(const xml::XmlDocument& doc) {
    std::vector<SvgStyleRule> rules;
    // Kept outside the loop, so one count serves the document's style elements together.
    std::uint32_t counter = 0;
    for (std::uint32_t e = 0; e < doc.elements.size(); ++e) {
        if (!svg_equals_ignore_case(xml_element_local_name(doc, e), "style")) continue;
        // The element's whole character data: a style sheet is often wrapped in a CDATA section between line
        // breaks, which are text items of their own.
        std::string all;
        for (const xml::XmlContent& item : doc.elements[e].content) {
            if (const auto* t = std::get_if<xml::XmlText>(&item)) all += t->text;
        }
        const std::string_view text = svg_trim(all);
        if (text.empty() || text.size() > kMaxSvgStyleTextBytes) continue;
        css_syntax::CssParseCounters counters;
        auto parsed = css_syntax::parse_stylesheet_rules(text, 0, 0, counters);
        if (!parsed.ok()) continue;
        collect_svg_style_rules(parsed.value(), rules, counter);
    }
    return rules;
}

}  // namespace

SvgNodes parse_svg_document(std::string_view source, core::Pt width, core::Pt height,
                            const SvgTextContext* text_context) {
    bool cut = false;
    return parse_svg_document(source, width, height, text_context, cut);
}

SvgNodes parse_svg_document(std::string_view source, core::Pt width, core::Pt height,
                            const SvgTextContext* text_context, bool& expansion_cut) {
    // Cleared first, so the early returns below report no cut.
    expansion_cut = false;
    auto parsed = xml::parse_xml(source);
    if (!parsed.ok()) return {};
    const xml::XmlDocument& doc = parsed.value();
    std::optional<std::uint32_t> root;
    // The first svg element in the list becomes the root, even when it is not the document's
    // outermost element.
    for (std::uint32_t e = 0; e < doc.elements.size(); ++e) {
        if (svg_equals_ignore_case(xml_element_local_name(doc, e), "svg")) {
            root = e;
            break;
        }
    }
    if (!root) return {};
    // The order is fixed: the index is built from the rules, and reading gradients matches stops
    // against both. The rules must not change afterwards, since the index describes them as they
    // are now.
    const std::vector<SvgStyleRule> rules = read_style_rules(doc);
    const SvgRuleIndex rule_index(rules);
    SvgGradientMap gradients;
    read_gradients(doc, rules, rule_index, gradients);
    SvgIdIndex ids;
    // Indexed before the walk, so that a reference can name an element further down.
    for (std::uint32_t e = 0; e < doc.elements.size(); ++e) {
        if (auto id = xml::xml_element_attribute(doc, e, "id")) ids.emplace(std::string(*id), e);
    }

    const float w = core::pt_to_f32(width), h = core::pt_to_f32(height);
    core::Matrix root_matrix = core::Matrix::identity();
    const auto view_box = svg_path::parse_view_box(svg_attr_either(doc, *root, "viewBox", "viewbox"));
    // A view box settles the root mapping; the root's own width and height are then not read here.
    if (view_box) {
        root_matrix = parse_preserve_aspect_ratio(view_box, w, h,
                                                  svg_attr_either(doc, *root, "preserveAspectRatio", "preserveaspectratio"));
    } else {
        const auto len = [&](std::string_view name) {
            const auto v = xml::xml_element_attribute(doc, *root, name);
            return v ? svg_path::parse_svg_length(*v) : std::nullopt;
        };
        const auto rw = len("width"), rh = len("height");
        // Without a view box the drawing is stretched on each axis by itself: a source 200 x 100
        // drawn at 100 x 100 gets factors 0.5 and 1. Both lengths must be above zero, which rules
        // out a division by zero; otherwise the identity matrix stays.
        if (rw && rh && *rw > 0.0f && *rh > 0.0f) root_matrix = core::Matrix{w / *rw, 0, 0, h / *rh, 0, 0};
    }

    SvgStyle root_style = SvgStyle::initial();
    const font::FontRegistry* registry = nullptr;
    if (text_context) {
        // A plain pointer, kept alive by the shared pointer in text_context, and null when that
        // holds none.
        registry = text_context->font_registry.get();
        const core::TextStyle& ts = text_context->text_style;
        std::vector<std::string> families{ts.font_family.str()};
        std::string joined = ts.font_family.str();
        for (const core::SharedText& f : ts.fallback_families) {
            families.push_back(f.str());
            joined += ", ";
            joined += f.str();
        }
        root_style.font_family = std::move(joined);
        root_style.resolved_font_name =
            svg_primary_font_name(registry, families, ts.font_weight, ts.font_style.kind != core::FontStyleKind::Normal);
        root_style.font_weight = ts.font_weight;
        root_style.font_style = ts.font_style;
        root_style.font_synthesis_weight = ts.font_synthesis && !ts.no_synthetic_bold;
        // The text style does not say whether its face already has the weight and slant; left false, synthesis
        // still happens only when the chosen face is lighter or upright (the text conversion looks at the face).
        root_style.font_face_satisfies_weight = false;
        root_style.font_face_satisfies_style = false;
    }

    SvgCompileContext ctx{doc, gradients, ids, rules, registry, &rule_index, {}, 0, 0};
    // Must come before the walk, which spends the budget. A source of 10,000 bytes gets 16,384 +
    // 16 x 10,000 = 176,384 units; from 61,476 bytes on it is the full 1,000,000.
    ctx.budget_limit = svg_expansion_budget(source.size());
    SvgNodes nodes;
    svg_element_to_nodes(ctx, nodes, *root, root_matrix, root_style, false);
    // Walks stop once the budget is used up, so a budget spent to its last unit counts as cut too.
    expansion_cut = ctx.cut || !ctx.budget_left();
    return nodes;
}

}  // namespace quirewell::svg
