#pragma once

// The reflow-capable slots of a compiled document: "{{slot}}" placeholders in text nodes of the body and
// elements marked "data-qw-bind-html", found at compile time under the rules that let a later render lay the
// document out again per record. The walk either names the first rule the document breaks (kept as a message;
// the compile does not fail) or yields the slot names, and the DOM is lowered into a template tree whose texts
// are cut at their placeholders. Rendering records through it (re-layout per record) is not built yet; the flow
// keeps the template, the names, its counts and the compile's prepared styles for it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/render_styles.h"
#include "html_dom/dom.h"

namespace quirewell::engine {

// A literal text, or the column of a slot.
struct TemplatePiece {
    std::string literal;
    std::uint32_t column = 0;
    bool is_column = false;
    friend bool operator==(const TemplatePiece&, const TemplatePiece&) = default;
};

// The lowered DOM: a tree of values. Its depth is the parsed document's, which the HTML parser bounds.
struct TemplateNode {
    html_dom::DomNodeKind kind = html_dom::DomNodeKind::Document;
    std::optional<std::uint32_t> slot;  // an element marked "data-qw-bind-html": its column
    std::string namespace_uri;          // elements
    std::string name;                   // an element's local name, a doctype's name
    std::vector<std::pair<std::string, std::string>> attributes;  // elements, in the attribute map's order
    std::string text;                                             // texts and comments
    std::shared_ptr<const std::vector<TemplatePiece>> pieces;     // texts holding placeholders
    std::vector<TemplateNode> children;
};

struct CompiledFlow {
    TemplateNode root;
    std::vector<std::string> reflow_binding_slots;  // ascending; position = column
    std::uint32_t node_count = 0;
    std::uint32_t text_template_count = 0;
    std::uint32_t slot_element_count = 0;
    PreparedStyles styles;  // the compile's, kept for the re-layout of records
};

// No reflow slots: absent. A broken rule: its message. Otherwise the shared flow, which takes `styles`.
using CompiledFlowResult = std::variant<std::shared_ptr<const CompiledFlow>, std::string>;
std::optional<CompiledFlowResult> build_compiled_flow(const html_dom::DomNode& document, PreparedStyles& styles);

}  // namespace quirewell::engine
