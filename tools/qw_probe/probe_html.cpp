// HTML and XML tree dumps in the html5lib test format, so the parsers can be compared with reference parsers.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "html_dom/dom.h"
#include "html_dom/html_parser.h"
#include "html_dom/query.h"
#include "probe.h"

namespace {

using quirewell::html_dom::DomHandle;
using quirewell::html_dom::DomNode;
using quirewell::html_dom::DomNodeKind;

std::string prefix_for(const DomNode& node) {
    const std::string& ns = node.namespace_uri();
    if (ns == quirewell::html_dom::kSvgNamespace) return "svg ";
    if (ns == quirewell::html_dom::kMathmlNamespace) return "math ";
    return "";
}

void indent(std::string& out, std::size_t depth) {
    out += "| ";
    out.append(depth * 2, ' ');
}

// One node per line, children indented by two spaces, attributes sorted by name under their element.
std::string dump_tree(const DomNode& document) {
    std::string out;
    std::vector<std::pair<const DomNode*, std::size_t>> stack;
    const auto& top = document.children();
    for (auto it = top.rbegin(); it != top.rend(); ++it) stack.emplace_back(it->get(), 0);
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        indent(out, depth);
        switch (node->kind()) {
            case DomNodeKind::Document: out += "#document"; break;
            case DomNodeKind::Doctype: out += "<!DOCTYPE " + node->text() + ">"; break;
            case DomNodeKind::Text: out += "\"" + node->text() + "\""; break;
            case DomNodeKind::Comment: out += "<!-- " + node->text() + " -->"; break;
            case DomNodeKind::Element: {
                out += "<" + prefix_for(*node) + node->local_name() + ">";
                std::vector<std::pair<std::string, std::string>> attributes;
                for (const auto& [key, value] : node->attributes()) {
                    std::string name = key.namespace_uri.empty() ? key.local_name : key.namespace_uri + " " + key.local_name;
                    attributes.emplace_back(std::move(name), value);
                }
                std::sort(attributes.begin(), attributes.end());
                for (const auto& [name, value] : attributes) {
                    out += "\n";
                    indent(out, depth + 1);
                    out += name + "=\"" + value + "\"";
                }
                break;
            }
        }
        out += "\n";
        const auto& children = node->children();
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.emplace_back(it->get(), depth + 1);
    }
    return out;
}

int run_html_tree(quirewell::probe::Args args) {
    auto text = quirewell::probe::read_text(args.empty() ? "-" : args[0]);
    if (!text) return 1;
    DomHandle document = quirewell::html_dom::parse_html_document(*text);
    return quirewell::probe::write_stdout(dump_tree(*document)) ? 0 : quirewell::probe::fail("cannot write output");
}

// Node and element counts and the deepest element, for checks on pathological inputs. The walk keeps one frame
// per level (node, next child), never a copy of a child list, so its memory follows the depth and the peak
// memory of a run is the parse's own.
int run_html_stats(quirewell::probe::Args args) {
    auto text = quirewell::probe::read_text(args.empty() ? "-" : args[0]);
    if (!text) return 1;
    DomHandle document = quirewell::html_dom::parse_html_document(*text);
    std::size_t nodes = 1, elements = 0, max_depth = 0;
    std::vector<std::pair<const DomNode*, std::size_t>> stack{{document.get(), 0}};
    while (!stack.empty()) {
        auto& [node, next] = stack.back();
        const auto& children = node->children();
        if (next == children.size()) {
            stack.pop_back();
            continue;
        }
        const DomNode* child = children[next++].get();
        ++nodes;
        if (child->is_element()) ++elements;
        stack.emplace_back(child, 0);
        max_depth = std::max(max_depth, stack.size() - 1);
    }
    std::string out = "nodes " + std::to_string(nodes) + "\nelements " + std::to_string(elements) + "\ndepth " +
                      std::to_string(max_depth) + "\n";
    return quirewell::probe::write_stdout(out) ? 0 : quirewell::probe::fail("cannot write output");
}

// query_selector_all over the parsed document: one line per match, "name" or "name#id"; an error exits 1 with
// the query's own message.
int run_html_query(quirewell::probe::Args args) {
    if (args.empty()) return quirewell::probe::fail("usage: html-query SELECTORS [FILE|-]");
    auto text = quirewell::probe::read_text(args.size() > 1 ? args[1] : "-");
    if (!text) return 1;
    DomHandle document = quirewell::html_dom::parse_html_document(*text);
    auto found = quirewell::html_dom::query_selector_all(document, args[0]);
    if (!found.ok()) return quirewell::probe::fail(found.error());
    std::string out;
    for (const auto& element : found.value()) {
        out += element->local_name();
        if (auto id = element->attribute("id")) out += "#" + std::string(*id);
        out += "\n";
    }
    return quirewell::probe::write_stdout(out) ? 0 : quirewell::probe::fail("cannot write output");
}

}  // namespace

QW_PROBE_COMMAND("html-query", "html-query SELECTORS [FILE|-]  (matches in document order)", run_html_query);
QW_PROBE_COMMAND("html-tree", "html-tree [FILE|-]  (html5lib test format)", run_html_tree);
QW_PROBE_COMMAND("html-stats", "html-stats [FILE|-]  (node count, element count, depth)", run_html_stats);
