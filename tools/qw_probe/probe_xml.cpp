// XML tree dump in the html5lib test format: elements as "<name>", attributes sorted by name under their
// element, each text item (text run or CDATA section) as its own quoted line.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "probe.h"
#include "xml/xml_parser.h"

namespace {

// Depth counts levels, two spaces each after the "| " prefix: depth 2 writes the prefix and four
// spaces.
void indent(std::string& out, std::size_t depth) {
    out += "| ";
    out.append(depth * 2, ' ');
}

int run_xml_tree(quirewell::probe::Args args) {
    auto text = quirewell::probe::read_text(args.empty() ? "-" : args[0]);
    if (!text) return 1;
    auto parsed = quirewell::xml::parse_xml(*text);
    if (!parsed.ok()) {
        return quirewell::probe::fail(std::string(parsed.error().message) + " at byte " +
                                      std::to_string(parsed.error().offset));
    }
    const auto& document = parsed.value();
    std::string out;
    // Writes the start line and attributes only. The format has no end tags, so nothing is printed
    // when an element's frame is popped.
    auto open_element = [&](std::uint32_t index, std::size_t depth) {
        const auto& element = document.elements[index];
        indent(out, depth);
        out += "<" + element.name + ">\n";
        // A copy, because the document is const and std::sort reorders in place.
        auto attributes = element.attributes;
        std::sort(attributes.begin(), attributes.end());
        for (const auto& [name, value] : attributes) {
            indent(out, depth + 1);
            out += name + "=\"" + value + "\"\n";
        }
    };
    // A suspended element: its index in document.elements, the content item to visit next, and its
    // own depth.
    struct Frame {
        std::uint32_t element;
        std::size_t next_item;
        std::size_t depth;
    };
    // An explicit stack, so deep documents cannot exhaust the native stack.
    std::vector<Frame> stack{{document.root, 0, 0}};
    // The loop prints only what lies inside an element, so the root's own line is written first.
    open_element(document.root, 0);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const auto& content = document.elements[frame.element].content;
        if (frame.next_item >= content.size()) {
            stack.pop_back();
            continue;
        }
        // Advancing before the push lets the parent resume at the following item. For
        // <a><b/>x</a>, a's frame moves to 1, b is pushed and popped, then "x" is printed at depth
        // 1.
        const auto& item = content[frame.next_item++];
        const std::size_t depth = frame.depth + 1;
        if (const auto* child = std::get_if<quirewell::xml::XmlChild>(&item)) {
            open_element(child->index, depth);
            // The push may reallocate the stack and leave the frame reference dangling, so depth
            // was copied out earlier and frame is not used after this.
            stack.push_back(Frame{child->index, 0, depth});
        } else {
            // Text is written unescaped, so a line break inside it continues without the prefix.
            indent(out, depth);
            out += "\"" + std::get<quirewell::xml::XmlText>(item).text + "\"\n";
        }
    }
    return quirewell::probe::write_stdout(out) ? 0 : quirewell::probe::fail("cannot write output");
}

}  // namespace

QW_PROBE_COMMAND("xml-tree", "xml-tree [FILE|-]  (html5lib test format; errors as 'MESSAGE at byte N')", run_xml_tree);
