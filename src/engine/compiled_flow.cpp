/*
 * Decides whether a parsed HTML tree can be laid out again per record, and if so lowers it into a
 * template of plain values. One pre-order walk checks the binding rules and gathers slot names
 * into a sorted set. The set's order then fixes the column numbers, and a second, recursive pass
 * copies the tree and swaps names for columns. That second pass looks names up without checking,
 * so it may only run on a tree the walk has accepted. The caller's styles are taken only once both
 * early exits are behind.
 */
#include "engine/compiled_flow.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/slot_placeholder.h"
#include "core/text.h"
#include "engine/text_util.h"

namespace quirewell::engine {
namespace {

using html_dom::DomNode;
using html_dom::DomNodeKind;

constexpr std::uint32_t kMaxU32 = 0xFFFFFFFFu;

// Saturates instead of wrapping, so a huge document never reports a small count.
void bump(std::uint32_t& counter) {
    if (counter < kMaxU32) ++counter;
}

// Accepts 1 to kMaxSlotNameBytes bytes of ASCII letters, digits, '-', '.' and '_'. The caller
// trims first, so an attribute holding only white space arrives empty and is refused.
bool valid_slot_name(std::string_view name) {
    if (name.empty() || name.size() > core::kMaxSlotNameBytes) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_';
    });
}

// ["a", "b"]: the placeholders' names in order, each quoted with escapes.
std::string name_list(const std::vector<core::SlotPlaceholder>& slots) {
    std::string out = "[";
    for (std::size_t i = 0; i < slots.size(); ++i) out += (i ? ", " : "") + debug_quoted(slots[i].name);
    return out + "]";
}

// The nearest enclosing element that decides whether a placeholder in a text may be bound.
enum class Scope : std::uint8_t { None, Body, Style, Script };

// The element's own name wins over what encloses it, and other elements inherit: a <p> inside body
// stays Body, while a <style> inside body becomes Style.
Scope scope_of(const DomNode& element, Scope enclosing) {
    if (element.is_element_named("style")) return Scope::Style;
    if (element.is_element_named("script")) return Scope::Script;
    if (element.is_element_named("body")) return Scope::Body;
    return enclosing;
}

// The set removes duplicates and sorts by byte order, which build_compiled_flow turns into column
// numbers.
struct WalkResult {
    std::set<std::string> names;
    std::uint32_t nodes = 1;  // the document node
    std::uint32_t texts = 0;
    std::uint32_t elements = 0;
};

// Pre-order over the document's nodes with an explicit stack; the first broken rule's message, or the names.
std::variant<WalkResult, std::string> walk(const DomNode& document) {
    WalkResult out;
    struct Entry {
        const DomNode* node;
        Scope scope;      // of the node's nearest style, script or body ancestor
        bool in_body;     // some ancestor is a body element
    };
    std::vector<Entry> stack;
    const auto& top = document.children();
    // Children are pushed last to first so that they pop in document order; the rule reported is
    // therefore the first one broken in reading order. Null handles are skipped and not counted.
    for (auto it = top.end(); it != top.begin();) {
        --it;
        if (*it) stack.push_back(Entry{it->get(), Scope::None, false});
    }
    while (!stack.empty()) {
        const Entry entry = stack.back();
        stack.pop_back();
        const DomNode& node = *entry.node;
        bump(out.nodes);
        Scope child_scope = entry.scope;
        bool child_in_body = entry.in_body;
        switch (node.kind()) {
            case DomNodeKind::Document:
            case DomNodeKind::Doctype: break;
            case DomNodeKind::Element: {
                const std::string& local = node.local_name();
                child_scope = scope_of(node, entry.scope);
                // Includes the element itself, so the marker is accepted on <body>, which has no
                // body ancestor.
                child_in_body = entry.in_body || node.is_element_named("body");
                if (const auto raw = node.attribute("data-qw-bind-html")) {
                    // Checked in trimmed form, but the message quotes the raw value. The lowering
                    // must trim in the same way or its lookup would miss.
                    const std::string_view name = core::trim_unicode_white_space(*raw);
                    if (!valid_slot_name(name)) {
                        return "invalid data-qw-bind-html slot name " + debug_quoted(*raw) + " on <" + local + ">";
                    }
                    if (node.is_element_named("style") || node.is_element_named("script")) {
                        return "data-qw-bind-html is not supported on <" + local + ">";
                    }
                    if (!child_in_body) return "data-qw-bind-html target <" + local + "> must be inside the document body";
                    // The white space and comments allowed here are still visited later as nodes,
                    // so a placeholder inside such a comment still breaks the comment rule.
                    for (const html_dom::DomHandle& child : node.children()) {
                        if (!child || child->kind() == DomNodeKind::Comment) continue;
                        if (child->kind() == DomNodeKind::Text &&
                            core::trim_unicode_white_space(child->text()).empty()) {
                            continue;
                        }
                        return "data-qw-bind-html target <" + local + "> must be empty apart from whitespace/comments";
                    }
                    // Marked elements and text placeholders share one name space: a name used both
                    // ways gets a single column.
                    out.names.emplace(name);
                    bump(out.elements);
                }
                // Only attribute values are searched, not their names. The marker's own value
                // cannot trip this, since a valid slot name holds no braces.
                for (const auto& [key, value] : node.attributes()) {
                    const auto slots = core::find_slot_placeholders(value);
                    if (!slots.empty()) {
                        return "compiled reflow bindings currently support text nodes only; attribute " +
                               key.local_name + " on <" + local + "> contains " + name_list(slots);
                    }
                }
                break;
            }
            case DomNodeKind::Comment: {
                const auto slots = core::find_slot_placeholders(node.text());
                if (!slots.empty()) return "compiled reflow bindings do not execute inside HTML comments: " + name_list(slots);
                break;
            }
            case DomNodeKind::Text: {
                const auto slots = core::find_slot_placeholders(node.text());
                if (slots.empty()) break;
                if (entry.scope == Scope::Style || entry.scope == Scope::Script) {
                    return std::string("compiled reflow bindings do not execute inside <") +
                           (entry.scope == Scope::Style ? "style" : "script") + "> text: " + name_list(slots);
                }
                // Reached with scope None, for example by a placeholder in the <title> of the
                // head.
                if (entry.scope != Scope::Body) {
                    return "compiled reflow bindings must be inside the document body: " + name_list(slots);
                }
                for (const core::SlotPlaceholder& slot : slots) out.names.emplace(slot.name);
                // Counts text nodes, not placeholders: "{{a}} {{b}}" adds two names but one text.
                bump(out.texts);
                break;
            }
        }
        const auto& children = node.children();
        for (auto it = children.end(); it != children.begin();) {
            --it;
            if (*it) stack.push_back(Entry{it->get(), child_scope, child_in_body});
        }
    }
    return out;
}

// The node and its children as values; recursion as deep as the parsed tree, which the parser bounds.
TemplateNode lower_bind_template(const DomNode& node, const std::map<std::string, std::uint32_t, std::less<>>& columns) {
    // Requires that walk accepted this same tree and that `columns` holds each name it returned;
    // the find results below are dereferenced unchecked.
    TemplateNode out;
    out.kind = node.kind();
    switch (node.kind()) {
        case DomNodeKind::Document: break;
        case DomNodeKind::Doctype: out.name = node.text(); break;
        case DomNodeKind::Comment: out.text = node.text(); break;
        case DomNodeKind::Text: {
            out.text = node.text();
            const auto slots = core::find_slot_placeholders(out.text);
            if (slots.empty()) break;
            auto pieces = std::make_shared<std::vector<TemplatePiece>>();
            std::size_t position = 0;
            for (const core::SlotPlaceholder& slot : slots) {
                // Cuts the text at its placeholders and drops empty literals. "Hi {{a}}!" has its
                // slot at 3 to 8 and gives "Hi ", the column of a, and "!"; a text that is just
                // "{{a}}" gives one column piece.
                if (slot.start > position) pieces->push_back(TemplatePiece{out.text.substr(position, slot.start - position)});
                pieces->push_back(TemplatePiece{std::string(), columns.find(slot.name)->second, true});
                position = slot.end;
            }
            if (position < out.text.size()) pieces->push_back(TemplatePiece{out.text.substr(position)});
            out.pieces = std::move(pieces);
            break;
        }
        case DomNodeKind::Element: {
            out.namespace_uri = node.namespace_uri();
            out.name = node.local_name();
            // Only the local name is kept, so an attribute's namespace is lost here.
            for (const auto& [key, value] : node.attributes()) out.attributes.emplace_back(key.local_name, value);
            if (const auto raw = node.attribute("data-qw-bind-html")) {
                out.slot = columns.find(core::trim_unicode_white_space(*raw))->second;
            }
            break;
        }
    }
    out.children.reserve(node.children().size());
    for (const html_dom::DomHandle& child : node.children()) {
        if (child) out.children.push_back(lower_bind_template(*child, columns));
    }
    return out;
}

}  // namespace

EngineSnapshot snapshot_engine(const EngineOptions& options, const EngineState& state) {
    return EngineSnapshot{options, std::make_shared<const EngineState>(state)};
}

std::optional<CompiledFlowResult> build_compiled_flow(const DomNode& document, PreparedStyles& styles,
                                                      const EngineOptions& options, const EngineState& engine) {
    auto walked = walk(document);
    // On a broken rule `styles` is left as it was, so the caller can go on using it.
    if (auto* message = std::get_if<std::string>(&walked)) return CompiledFlowResult(std::move(*message));
    WalkResult& result = std::get<WalkResult>(walked);
    // Tested after the rules, so absence means a document that broke none of them and has no slot.
    if (result.names.empty()) return std::nullopt;
    CompiledFlow flow;
    std::map<std::string, std::uint32_t, std::less<>> columns;
    for (const std::string& name : result.names) {
        // The column is the vector's size before the push, which keeps position and column equal:
        // names b and a give a = 0, b = 1.
        columns.emplace(name, std::uint32_t(flow.reflow_binding_slots.size()));
        flow.reflow_binding_slots.push_back(name);
    }
    flow.root = lower_bind_template(document, columns);
    flow.node_count = result.nodes;
    flow.text_template_count = result.texts;
    flow.slot_element_count = result.elements;
    // From here on the caller's `styles` is moved from; no failure return follows.
    flow.styles = std::move(styles);
    flow.engine = snapshot_engine(options, engine);
    return CompiledFlowResult(std::make_shared<const CompiledFlow>(std::move(flow)));
}

}  // namespace quirewell::engine
