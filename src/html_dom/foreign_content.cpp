// Foreign content: which namespace a start tag's element gets, breaking out of SVG and MathML, and the
// mixed-case SVG names that the tokenizer's lower-casing took away.

#include <algorithm>
#include <set>

#include "html_dom/html_parser_internal.h"
#include "html_dom/query.h"

namespace quirewell::html_dom {

namespace {

// Compared exactly, so the entries are lower case, like the names read_start_tag produces. A font
// tag is missing here because is_breakout decides it by its attributes.
constexpr std::string_view kBreakoutNames[] = {
    "b",  "big", "blockquote", "body", "br",   "center", "code",    "dd",  "div",   "dl",     "dt",
    "em", "embed", "h1",       "h2",   "h3",   "h4",     "h5",      "h6",  "head",  "hr",     "i",
    "img", "li",  "listing",   "menu", "meta", "nobr",   "ol",      "p",   "pre",   "ruby",   "s",
    "small", "span", "strike", "strong", "sub", "sup",   "table",   "tt",  "u",     "ul",     "var"};

// Each entry is both the key and the answer: it is matched without regard to case and returned in
// the spelling written here.
constexpr std::string_view kSvgElementNames[] = {
    "altGlyph",         "altGlyphDef",     "altGlyphItem",        "animateColor",      "animateMotion",
    "animateTransform", "clipPath",        "feBlend",             "feColorMatrix",     "feComponentTransfer",
    "feComposite",      "feConvolveMatrix", "feDiffuseLighting",  "feDisplacementMap", "feDistantLight",
    "feDropShadow",     "feFlood",         "feFuncA",             "feFuncB",           "feFuncG",
    "feFuncR",          "feGaussianBlur",  "feImage",             "feMerge",           "feMergeNode",
    "feMorphology",     "feOffset",        "fePointLight",        "feSpecularLighting", "feSpotLight",
    "feTile",           "feTurbulence",    "foreignObject",       "glyphRef",          "linearGradient",
    "radialGradient",   "textPath"};

// Looked up like the element names, so "viewbox" from the tokenizer becomes "viewBox". A name that
// is not listed keeps its spelling.
constexpr std::string_view kSvgAttributeNames[] = {
    "attributeName",     "attributeType",     "baseFrequency",     "baseProfile",       "calcMode",
    "clipPathUnits",     "diffuseConstant",   "edgeMode",          "filterUnits",       "glyphRef",
    "gradientTransform", "gradientUnits",     "kernelMatrix",      "kernelUnitLength",  "keyPoints",
    "keySplines",        "keyTimes",          "lengthAdjust",      "limitingConeAngle", "markerHeight",
    "markerUnits",       "markerWidth",       "maskContentUnits",  "maskUnits",         "numOctaves",
    "pathLength",        "patternContentUnits", "patternTransform", "patternUnits",     "pointsAtX",
    "pointsAtY",         "pointsAtZ",         "preserveAlpha",     "preserveAspectRatio", "primitiveUnits",
    "refX",              "refY",              "repeatCount",       "repeatDur",         "requiredExtensions",
    "requiredFeatures",  "specularConstant",  "specularExponent",  "spreadMethod",      "startOffset",
    "stdDeviation",      "stitchTiles",       "surfaceScale",      "systemLanguage",    "tableValues",
    "targetX",           "targetY",           "textLength",        "viewBox",           "viewTarget",
    "xChannelSelector",  "yChannelSelector",  "zoomAndPan"};

// The result is a view into a table with static lifetime, so it stays valid after `name` is gone.
// An empty optional means that the name has no mixed-case form.
template <std::size_t N>
std::optional<std::string_view> lookup_mixed_case(const std::string_view (&table)[N], std::string_view name) {
    for (auto entry : table) {
        if (ascii_iequals(entry, name)) return entry;
    }
    return std::nullopt;
}

// A font tag breaks out only when it carries color, face or size; a plain one stays in the foreign
// tree.
bool is_breakout(const StartTagToken& token) {
    if (token.name == "font") {
        return get_attribute(token.attributes, "color") || get_attribute(token.attributes, "face") ||
               get_attribute(token.attributes, "size");
    }
    return std::find(std::begin(kBreakoutNames), std::end(kBreakoutNames), token.name) != std::end(kBreakoutNames);
}

// Covers the SVG elements whose content is HTML. The MathML counterpart depends on the incoming
// tag as well and has its own test, at_mathml_text_integration_point.
bool is_html_integration_point(const DomNode& node) {
    return node.namespace_uri() == kSvgNamespace &&
           (node.is_element_named("foreignObject") || node.is_element_named("desc") || node.is_element_named("title"));
}

}  // namespace

std::string adjust_svg_tag_name(std::string name) {
    if (auto mixed = lookup_mixed_case(kSvgElementNames, name)) return std::string(*mixed);
    return name;
}

// Returns a new map and leaves the given one alone. Entries are gathered in a vector in their
// original order and turned into a map in one step at the end.
AttributeMap adjust_svg_attributes(const AttributeMap& attributes) {
    std::vector<AttributeMap::value_type> adjusted;
    adjusted.reserve(attributes.size());
    // add_attribute's first-one-wins test (empty namespace, ASCII case-insensitive) through a set of the lower-cased
    // names already added, rather than a walk of the map per attribute.
    std::set<std::string> added;
    for (const auto& [key, value] : attributes) {
        auto mixed = lookup_mixed_case(kSvgAttributeNames, key.local_name);
        std::string name = mixed ? std::string(*mixed) : key.local_name;
        if (key.namespace_uri.empty()) {
            // The test uses the lower-cased final name, so entries "viewbox" and "viewBox" without
            // a namespace collapse into the first one, and the value of the second is dropped.
            if (added.insert(ascii_lower(name)).second) {
                adjusted.emplace_back(AttributeName{std::string(), std::move(name)}, value);
            }
        } else {
            // Names that carry a namespace get the spelling change but bypass the duplicate test,
            // which covers only the empty namespace.
            adjusted.emplace_back(AttributeName{key.namespace_uri, std::move(name)}, value);
        }
    }
    return AttributeMap::from_entries(std::move(adjusted));
}

// Looks at the local name of the current node only, not at its namespace, so callers must first
// establish that the node is MathML. The two excluded tag names stay in MathML even directly
// inside mi, mo, mn, ms or mtext.
bool HtmlParser::at_mathml_text_integration_point(std::string_view tag_name) const {
    if (open_elements.empty() || !open_elements.back()->is_element()) return false;
    std::string name = ascii_lower(open_elements.back()->local_name());
    if (name == "mi" || name == "mo" || name == "mn" || name == "ms" || name == "mtext") {
        return tag_name != "mglyph" && tag_name != "malignmark";
    }
    return false;
}

// Besides choosing, this may pop open elements: a breakout tag closes the foreign elements above
// the nearest HTML one. A caller must therefore take the current node after this call, not before.
// With html, body, svg, g open, an incoming div pops g and svg and gets the HTML namespace.
std::string_view HtmlParser::choose_namespace(const StartTagToken& token, NameId id) {
    // Views into the current node's namespace stay valid: breakout only pops, and nothing is freed while the
    // parser holds the document.
    auto current_namespace = [&]() -> std::string_view {
        return open_elements.empty() ? kXhtmlNamespace : std::string_view(open_elements.back()->namespace_uri());
    };
    // The common case, an HTML current node: only <svg> and <math> leave the HTML namespace.
    if (open_elements.empty() || &open_elements.back()->namespace_uri() == xhtml_namespace_) {
        if (id == tag_id("svg")) return kSvgNamespace;
        if (id == tag_id("math")) return kMathmlNamespace;
        return kXhtmlNamespace;
    }
    std::string_view n0 = current_namespace();
    const bool at_integration = !open_elements.empty() && is_html_integration_point(*open_elements.back());
    // At these places the content already counts as HTML, so a breakout tag has nothing to leave
    // and the foreign ancestors must stay open. A p inside foreignObject is the usual case.
    const bool shortcut = n0 == kXhtmlNamespace || (n0 == kMathmlNamespace && at_mathml_text_integration_point(token.name)) ||
                          (n0 == kSvgNamespace && at_integration);
    if (!shortcut && is_breakout(token)) {
        while (open_elements.size() >= 2 && open_elements.back()->namespace_uri() != kXhtmlNamespace) pop_open();
        // The pops may have changed the current node, so the namespace has to be read again before
        // the choices below. The loop keeps the bottom element, so the stack does not run empty.
        n0 = current_namespace();
    }
    if (n0 == kXhtmlNamespace) {
        if (id == tag_id("svg")) return kSvgNamespace;
        if (id == tag_id("math")) return kMathmlNamespace;
        return kXhtmlNamespace;
    }
    // at_integration describes the stack before a breakout, so the question is put again to the
    // node that is on top now.
    if (n0 == kSvgNamespace && !open_elements.empty() && is_html_integration_point(*open_elements.back())) {
        return kXhtmlNamespace;
    }
    // Reached with MathML still current: a tag inside mi or mtext becomes HTML, while mglyph falls
    // through and stays MathML.
    if (n0 == kMathmlNamespace && at_mathml_text_integration_point(token.name)) return kXhtmlNamespace;
    if (n0 == kSvgNamespace) return kSvgNamespace;
    if (n0 == kMathmlNamespace) return kMathmlNamespace;
    // An element in some other namespace passes it on to its children.
    return n0;
}

// The siblings come in document order, nearest last, and text and comments are left out. A node
// without a parent gives an empty list. The cost grows with the number of children before `node`,
// as the scan starts at the first child.
std::vector<DomHandle> preceding_element_siblings(const DomHandle& node) {
    std::vector<DomHandle> out;
    DomHandle parent = node->parent();
    if (!parent) return out;
    for (const auto& child : parent->children()) {
        if (child == node) break;
        if (child->is_element()) out.push_back(child);
    }
    return out;
}

}  // namespace quirewell::html_dom
