/*
 * Rewrites the references from a computed style into SVG elements of its document, so that mask
 * layers, the clip path and both filter lists hold ready values instead of fragment texts. The
 * resolver works through masks, then the clip path, then the filters, finding each target in a
 * shared id index that is filled on the first look-up. A filter element is either folded into the
 * list's colour, blur and shadow functions or, for the box's own painting, kept as a whole graph
 * when folding would not draw it exactly. A mask or clip target that cannot be used leaves its
 * entry as it was, while a failing filter reference drops its whole list.
 */
#include "story/svg_references.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/filter_colour.h"
#include "core/svg_filter_graph.h"
#include "core/text.h"
#include "story/conversion_losses.h"
#include "story/element_text.h"
#include "story/filter_reference_reader.h"
#include "story/svg_convert.h"
#include "svg/svg_filter_reference.h"

namespace quirewell::story {

namespace {

constexpr float kCssPixelPoints = 0.75f;  // one CSS pixel (an SVG user unit in HTML) in points

// An absent list counts as having no reference, so a caller may dereference the list once this
// returned true; resolve_svg_references does so.
bool has_url(const std::optional<style::PaintFilterSpec>& spec) {
    if (!spec) return false;
    for (const style::FilterOperation& op : spec->operations)
        if (std::holds_alternative<style::FilterOperation::Url>(op.value)) return true;
    return false;
}

// A true result means clip_path is set, holds a Url and has a readable fragment.
// resolve_clip_reference builds on all three when it calls std::get and dereferences fragment_id
// without testing again.
bool has_clip_fragment(const style::ComputedStyle& style) {
    const std::optional<style::BasicShape>& clip = style.rare().clip_path;
    if (!clip) return false;
    const auto* url = std::get_if<style::BasicShapeKind::Url>(&clip->kind.value);
    return url != nullptr && fragment_id(url->source).has_value();
}

// Looks at the text of the layers only, not at the document, so true does not mean that a mask
// element with that id exists.
bool has_mask_fragment(const style::ComputedStyle& style) {
    for (const style::CssGradient& layer : style.rare().mask_paints)
        if (const auto* image = std::get_if<style::CssGradient::Image>(&layer.value))
            if (fragment_id(image->source)) return true;
    return false;
}

// The filter element a fragment reference names, when it is one.
const html_dom::DomNode* filter_element(std::string_view url, const IdIndex& ids) {
    // Null covers three cases alike: no fragment reference, an id nobody has, and an id on some
    // other kind of element. The node stays owned by the document.
    const std::optional<std::string_view> id = fragment_id(url);
    if (!id) return nullptr;
    const html_dom::DomNode* target = ids.find(*id);
    if (target == nullptr || !core::ascii_iequals(target->local_name(), "filter")) return nullptr;
    return target;
}

// One filter element in its folded form. The steps are moved out when the reference joins the
// list, so a record serves a single reference.
struct CompiledReference {
    core::PaintFilterSpec program;
    FilterElementFacts facts;
    std::vector<core::FilterColourStep> steps;
    svg::SvgFilterLosses losses;
};

std::optional<CompiledReference> compile_filter_reference(std::string_view url, const IdIndex& ids) {
    const html_dom::DomNode* target = filter_element(url, ids);
    if (target == nullptr) return std::nullopt;
    // The element must pass this reader before it is serialised; the facts it returns carry the
    // filter region and the linear-light flag, which the folding needs besides the compiled
    // program.
    std::optional<FilterElementFacts> facts = read_filter_element(*target);
    if (!facts) return std::nullopt;
    // The filter element alone in a standalone drawing, compiled by the SVG renderer's own filter reader; user
    // units of the HTML side are CSS pixels.
    std::string source = "<svg xmlns=\"http://www.w3.org/2000/svg\">";
    // The renderer's reader takes source text, so the DOM subtree is written out again. The
    // namespace has to stand on the wrapper, as the serialiser adds one to svg elements but not to
    // a filter element.
    serialize_inline_svg(*target, source);
    source += "</svg>";
    svg::SvgFilterLosses losses;
    std::vector<core::FilterColourStep> steps;
    // Lengths are scaled to points here: at 0.75 points to a user unit, a length of 4 units stands
    // for 3 pt.
    std::optional<core::PaintFilterSpec> program =
        svg::compile_svg_filter_element(source, kCssPixelPoints, &losses, &steps);
    if (!program) return std::nullopt;
    return CompiledReference{std::move(*program), *facts, std::move(steps), losses};
}

// The part of two filter regions both keep: references applied one after the other each cut to their own.
core::FilterRegion intersect(const core::FilterRegion& a, const core::FilterRegion& b) {
    // With x ranges 0 to 10 and 6 to 16 the result starts at 6 and is 4 wide. Ranges 0 to 10 and
    // 20 to 30 would give a width of -10, which the clamp turns into an empty region at 20.
    const float left = std::max(a.x, b.x), top = std::max(a.y, b.y);
    const float right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
    return core::FilterRegion{left, top, std::max(right - left, 0.0f), std::max(bottom - top, 0.0f)};
}

// Whether recolouring what the box paints draws the reference exactly: a chain of colour matrices and component
// transfers, each reading the one before, none reading or changing alpha. Recolouring applies the matrices and
// transfers first, then one saturation, then one hue rotation, so saturations may only follow the other steps and
// hue rotations only follow those.
bool recolours_exactly(const html_dom::DomNode& filter, const core::SvgFilterGraph& graph,
                       const CompiledReference& compiled) {
    // A primitive left out or a change of alpha already rules out an exact result, whatever the
    // graph looks like.
    if (compiled.losses.primitives_not_drawn > 0 || compiled.losses.alpha_changes > 0) return false;
    using P = core::SvgFilterPrimitive;
    using Kind = core::SvgFilterInput::Kind;
    for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
        const P& primitive = graph.nodes[i].primitive;
        const core::SvgFilterInput* input = nullptr;
        // The matrix is stored in rows of five values, so the alpha column of the three colour
        // rows lies at 3, 8 and 13 (5 × row + 3).
        if (const auto* m = std::get_if<P::ColorMatrix>(&primitive.value)) {
            // An alpha column in a colour row makes the colour depend on coverage, which recolouring cannot see.
            if (m->matrix[3] != 0.0f || m->matrix[8] != 0.0f || m->matrix[13] != 0.0f) return false;
            input = &m->input;
        } else if (const auto* t = std::get_if<P::ComponentTransfer>(&primitive.value)) {
            input = &t->input;
        } else {
            return false;
        }
        // Recolouring runs the steps strictly one after another. A later primitive that went back
        // to the source graphic would start a second branch, and the steps before it would wrongly
        // be applied to it as well; only the first node may therefore name the source.
        if (!(input->kind == Kind::Previous || (i == 0 && input->kind == Kind::SourceGraphic))) return false;
    }
    // The stage may stay or rise but not fall. A matrix, a saturation and a hue rotation give 0,
    // 1, 2 and pass; a hue rotation followed by a saturation gives 2, 1 and fails, because
    // recolouring would swap them.
    int stage = 0;  // 0: matrices and transfers, 1: saturations, 2: hue rotations
    for (const html_dom::DomHandle& child : filter.children()) {
        if (!child || !child->is_element()) continue;
        int kind = 0;
        if (core::ascii_iequals(child->local_name(), "feColorMatrix")) {
            // A missing type means a matrix, and an unknown one is staged like a matrix. The text
            // is lowered first, which is why the hue rotation is compared in lower case.
            const std::string type = core::ascii_lower(element_attribute(*child, "type").value_or("matrix"));
            kind = type == "saturate" ? 1 : type == "huerotate" ? 2 : 0;
        }
        if (kind < stage) return false;
        stage = kind;
    }
    return true;
}

// Tells which functions of the list recolour, for the decision on linear light in
// resolve_filter_urls. Blurs and drop shadows do not count.
bool is_colour_function(const style::FilterOperation& op) {
    using Op = style::FilterOperation;
    return std::holds_alternative<Op::Saturate>(op.value) || std::holds_alternative<Op::Brightness>(op.value) ||
           std::holds_alternative<Op::Contrast>(op.value) || std::holds_alternative<Op::Invert>(op.value) ||
           std::holds_alternative<Op::Sepia>(op.value) || std::holds_alternative<Op::HueRotate>(op.value);
}

// Attribute and style declaration are alternatives: an attribute with another value does not end
// the search, the style attribute is still read.
bool declares_evenodd_clip_rule(const html_dom::DomNode& node) {
    if (!node.is_element()) return false;
    if (const std::optional<std::string> rule = element_attribute(node, "clip-rule"))
        if (core::ascii_iequals(core::trim_unicode_white_space(*rule), "evenodd")) return true;
    const std::optional<std::string> style = element_attribute(node, "style");
    if (!style) return false;
    // Declarations of the style attribute: "name: value" pairs separated by semicolons.
    std::string_view rest = *style;
    while (!rest.empty()) {
        // A search without a hit gives npos, which the minimum turns into the end of the text, so
        // the last declaration needs no semicolon.
        const std::size_t end = std::min(rest.find(';'), rest.size());
        const std::string_view declaration = rest.substr(0, end);
        // Steps over the semicolon too, except at the end, where removing one character more than
        // is left would be undefined. For "fill: red; clip-rule: evenodd" the first end is 9 and
        // 10 characters go.
        rest.remove_prefix(end == rest.size() ? end : end + 1);
        const std::size_t colon = declaration.find(':');
        if (colon == std::string_view::npos) continue;
        if (core::ascii_iequals(core::trim_unicode_white_space(declaration.substr(0, colon)), "clip-rule") &&
            core::ascii_iequals(core::trim_unicode_white_space(declaration.substr(colon + 1)), "evenodd"))
            return true;
    }
    return false;
}

// The mask element's content as an SVG document of its own, registered as an image the mask layer draws.
core::ImageHandle mask_layer_image(const html_dom::DomNode& mask) {
    auto attribute = [&](std::string_view name, std::string_view fallback) {
        return element_attribute(mask, name).value_or(std::string(fallback));
    };
    // The texts are used as written, without being read as numbers. A mask with x 10 and width 50
    // and nothing else gets a width of 50, a height of 100 and the viewBox "10 0 50 100".
    const std::string x = attribute("x", "0"), y = attribute("y", "0");
    const std::string width = attribute("width", "100"), height = attribute("height", "100");
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"";
    append_xml_escaped_attribute(svg, width);
    svg += "\" height=\"";
    append_xml_escaped_attribute(svg, height);
    svg += "\" viewBox=\"";
    // Comparing addresses, not values, puts a space before each part but the first, even when two
    // parts have equal text.
    for (const std::string* part : {&x, &y, &width, &height}) {
        if (part != &x) svg.push_back(' ');
        append_xml_escaped_attribute(svg, *part);
    }
    svg += "\">";
    // Only the children are written: a mask element draws nothing by itself, so wrapping them in
    // it would leave the image empty.
    for (const html_dom::DomHandle& child : mask.children())
        if (child) serialize_inline_svg(*child, svg);
    svg += "</svg>";
    return core::make_image_asset(std::make_shared<const core::ImageBytes>(svg.begin(), svg.end()), "image/svg+xml",
                                  core::ImageFormat::Svg);
}

// As soon as one layer holds a fragment reference, padding the mode list alone already counts as a
// change, even if no target is found afterwards.
bool resolve_mask_references(style::ComputedStyle& style, const IdIndex& ids) {
    if (!has_mask_fragment(style)) return false;
    auto& rare = style.rare();
    bool changed = false;
    // The loop indexes the modes by layer, so there must be one for each. Three layers with one
    // mode get two more that follow their source.
    if (rare.mask_modes.size() < rare.mask_paints.size()) {
        rare.mask_modes.resize(rare.mask_paints.size(), style::MaskMode::MatchSource);
        changed = true;
    }
    for (std::size_t i = 0; i < rare.mask_paints.size(); ++i) {
        auto* image = std::get_if<style::CssGradient::Image>(&rare.mask_paints[i].value);
        if (image == nullptr) continue;
        const std::optional<std::string_view> id = fragment_id(image->source);
        if (!id) continue;
        const html_dom::DomNode* target = ids.find(*id);
        // A layer naming a missing id or another kind of element keeps its source and mode, and
        // the remaining layers are still resolved.
        if (target == nullptr || !core::ascii_iequals(target->local_name(), "mask")) continue;
        const std::string type = html_dom::ascii_lower(element_attribute(*target, "mask-type").value_or("luminance"));
        image->image = mask_layer_image(*target);
        // Without this the layer would still hold the fragment text and has_mask_fragment would
        // report it again. The id found above is a view into the old text and must not be read
        // after this assignment.
        image->source = image->image->id;
        // A mode written by the style wins over the element's mask-type. Any type other than alpha
        // ends up as luminance.
        if (rare.mask_modes[i] == style::MaskMode::MatchSource)
            rare.mask_modes[i] = type == "alpha" ? style::MaskMode::Alpha : style::MaskMode::Luminance;
        changed = true;
    }
    return changed;
}

bool resolve_clip_reference(style::ComputedStyle& style, const IdIndex& ids) {
    if (!has_clip_fragment(style)) return false;
    // This refers into the clip path that is replaced further down, so it may be used for the
    // look-up but not after the new shape is stored.
    const auto& url = std::get<style::BasicShapeKind::Url>(style.rare().clip_path->kind.value);
    const html_dom::DomNode* target = ids.find(*fragment_id(url.source));
    if (target == nullptr || !core::ascii_iequals(target->local_name(), "clipPath")) return false;
    const std::optional<std::string> units = element_attribute(*target, "clipPathUnits");
    const bool bounding_box = units && is_object_bounding_box_keyword(*units);
    const bool evenodd = node_or_child_declares_evenodd(*target);
    // Text and comments between the tags are filtered out, since svg_shape_from_element accepts a
    // single child node and white space around a lone circle would otherwise defeat it.
    std::vector<html_dom::DomHandle> children;
    for (const html_dom::DomHandle& child : target->children())
        if (child && child->is_element()) children.push_back(child);
    std::optional<style::BasicShape> shape = svg_shape_from_element(children, bounding_box);
    // A single basic shape passes straight through; only without one are the path children read.
    // If that fails too, the style keeps its reference untouched.
    std::optional<style::BasicShape> clip = svg_clip_path_from_element(std::move(shape), children, bounding_box, evenodd);
    if (!clip) return false;
    style.rare().clip_path = std::move(*clip);
    // The inset belongs to the former clip and must not stay beside the new shape.
    style.rare().clip_path_inset.reset();
    return true;
}

}  // namespace

// Fills the index on the first call, even from a const object. It keeps plain pointers to the
// nodes, so the document must outlive the index and not change its ids or nodes after the first
// look-up.
const html_dom::DomNode* IdIndex::find(std::string_view id) const {
    if (!ids_) {
        ids_.emplace();
        std::vector<const html_dom::DomNode*> stack{&document_};
        while (!stack.empty()) {
            const html_dom::DomNode* node = stack.back();
            stack.pop_back();
            // try_emplace keeps an entry that is already there, so with duplicate ids the first
            // one visited wins.
            if (node->is_element())
                if (const auto value = node->attribute("id")) ids_->try_emplace(std::string(*value), node);
            // Children go on the stack last to first. With children A and B, A is popped next and
            // its whole subtree is visited before B, which makes the visit follow document order.
            for (auto it = node->children().rbegin(); it != node->children().rend(); ++it)
                if (*it) stack.push_back(it->get());
        }
    }
    const auto found = ids_->find(std::string(id));
    return found == ids_->end() ? nullptr : found->second;
}

std::optional<std::string_view> fragment_id(std::string_view url) {
    const std::string_view trimmed = core::trim_unicode_white_space(url);
    // " #a " gives "a"; a lone "#" and "page.svg#a" give none. The result is a view into the text
    // passed in and lives no longer than that text.
    if (trimmed.size() < 2 || trimmed.front() != '#') return std::nullopt;
    return trimmed.substr(1);
}

// True does not promise that resolve_filter_urls succeeds: that also needs the element to compile
// and, for painting, its graph to be readable.
bool filter_reference_resolves(std::string_view url, const IdIndex& ids) {
    const html_dom::DomNode* target = filter_element(url, ids);
    return target != nullptr && read_filter_element(*target).has_value();
}

std::optional<style::PaintFilterSpec> resolve_filter_urls(const style::PaintFilterSpec& spec, const IdIndex& ids,
                                                        FilterUse use) {
    bool any = false;
    for (const style::FilterOperation& op : spec.operations)
        any = any || std::holds_alternative<style::FilterOperation::Url>(op.value);
    // Without a reference the list comes back as it is, including its linear-light flag, which is
    // computed anew further down.
    if (!any) return spec;
    // Only the operations are rebuilt. The folded factors copied from the list stay, which is why
    // plain functions are pushed below without being multiplied or added in again.
    style::PaintFilterSpec out = spec;
    out.operations.clear();
    using Op = style::FilterOperation;
    // Colour functions of the list itself act on sRGB; those folded from references in linear light act on
    // linear-light RGB only when nothing else in the list recolours (one set of factors holds them all).
    bool css_colour = false;
    for (const style::FilterOperation& op : spec.operations) css_colour = css_colour || is_colour_function(op);
    bool linear_colour = false;
    for (const style::FilterOperation& op : spec.operations) {
        const auto* url = std::get_if<Op::Url>(&op.value);
        if (url == nullptr) {
            out.operations.push_back(op);
            continue;
        }
        std::optional<CompiledReference> compiled = compile_filter_reference(url->reference, ids);
        if (!compiled) return std::nullopt;
        out.region = out.region ? intersect(*out.region, compiled->facts.region) : compiled->facts.region;
        // A backdrop skips this test and is always folded, exact or not; what gets lost that way
        // is reported below.
        if (use == FilterUse::Paint) {
            // Cannot be null here, because compiling the same reference has just found the
            // element.
            const html_dom::DomNode& element = *filter_element(url->reference, ids);
            std::optional<core::SvgFilterGraph> graph = read_filter_graph(element);
            if (!graph) return std::nullopt;
            if (!recolours_exactly(element, *graph, *compiled)) {
                // The whole program runs on the box's pixels, every primitive in its place.
                out.operations.push_back(Op{Op::Svg{std::make_shared<const core::SvgFilterGraph>(std::move(*graph))}});
                // The factors and the linear-light decision stay untouched by a reference kept as
                // a graph; its region has already narrowed the list's.
                continue;
            }
        }
        const core::PaintFilterSpec* program = &compiled->program;
        if (compiled->facts.linear_rgb && (program->saturate != 1.0f || program->hue_rotate != 0.0f))
            linear_colour = true;
        // The program takes the reference's place as the functions it folds to, folded into the list's factors
        // the way the functions themselves fold.
        if (program->blur_radius > core::Pt{}) {
            out.operations.push_back(Op{Op::Blur{program->blur_radius}});
            out.blur_radius = out.blur_radius + program->blur_radius;
        }
        // Saturations multiply while hue rotations add: 0.5 and 2 give 1, 30 and 60 give 90. The
        // neutral values 1 and 0 add no operation.
        if (program->saturate != 1.0f) {
            out.operations.push_back(Op{Op::Saturate{program->saturate}});
            out.saturate *= program->saturate;
        }
        if (program->hue_rotate != 0.0f) {
            out.operations.push_back(Op{Op::HueRotate{program->hue_rotate}});
            out.hue_rotate += program->hue_rotate;
        }
        // Colour matrices and transfers recolour like the colour functions, in their place in the list.
        if (!compiled->steps.empty())
            out.operations.push_back(
                Op{Op::Svg{std::make_shared<const core::FilterColourProgram>(std::move(compiled->steps))}});
        // Only a backdrop can get here with losses, since for painting recolours_exactly has
        // turned such a reference away.
        if (compiled->losses.primitives_not_drawn > 0 || compiled->losses.alpha_changes > 0)
            report_filter_reference_loss();
        for (const core::FilterDropShadowSpec& s : program->drop_shadows) {
            const style::FilterDropShadowSpec shadow{s.offset_x, s.offset_y, s.blur_radius, s.color, s.opacity,
                                                     s.color_is_current_color};
            out.operations.push_back(Op{Op::DropShadow{shadow}});
            out.drop_shadows.push_back(shadow);
        }
        // Finite factors can still overflow when they are multiplied or added over several
        // references; the list is then treated like one that does not resolve.
        if (!std::isfinite(out.saturate) || !std::isfinite(out.hue_rotate)) return std::nullopt;
    }
    out.linear_rgb = linear_colour && !css_colour;
    return out;
}

bool is_srgb_keyword(std::string_view text) { return core::ascii_iequals(core::trim_unicode_white_space(text), "srgb"); }

bool is_object_bounding_box_keyword(std::string_view text) {
    return core::ascii_iequals(core::trim_unicode_white_space(text), "objectBoundingBox");
}

bool node_or_child_declares_evenodd(const html_dom::DomNode& node) {
    if (declares_evenodd_clip_rule(node)) return true;
    for (const html_dom::DomHandle& child : node.children())
        if (child && declares_evenodd_clip_rule(*child)) return true;
    return false;
}

bool has_svg_references(const style::ComputedStyle& style) {
    return has_url(style.rare().paint_filter) || has_url(style.rare().backdrop_filter) || has_mask_fragment(style) ||
           has_clip_fragment(style);
}

bool resolve_svg_references(style::ComputedStyle& style, const IdIndex& ids) {
    bool changed = resolve_mask_references(style, ids);
    // The call stands before the || so that it runs even when a mask has already changed; the
    // other way round the clip path would be skipped.
    changed = resolve_clip_reference(style, ids) || changed;
    for (std::optional<style::PaintFilterSpec>* filter : {&style.rare().paint_filter, &style.rare().backdrop_filter}) {
        // A list without a reference is left alone and does not count as a change, whereas a
        // dropped one does.
        if (!has_url(*filter)) continue;
        *filter = resolve_filter_urls(**filter, ids,
                                      filter == &style.rare().paint_filter ? FilterUse::Paint : FilterUse::Backdrop);
        if (!*filter) report_filter_reference_loss();  // a void reference drops the whole list
        changed = true;
    }
    return changed;
}

}  // namespace quirewell::story
