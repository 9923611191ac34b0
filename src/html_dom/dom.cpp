#include "html_dom/dom.h"

#include <algorithm>

namespace quirewell::html_dom {

namespace {

const std::string& empty_string() {
    static const std::string empty;
    return empty;
}

const AttributeMap& empty_attributes() {
    static const AttributeMap empty;
    return empty;
}

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

void set_parent_link(DomNode& child, const DomHandle& parent, GuardedCell<std::weak_ptr<DomNode>>& cell) {
    auto writer = cell.write();
    *writer = parent;
}

}  // namespace

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    ascii_lower_in_place(out);
    return out;
}

void ascii_lower_in_place(std::string& text) {
    for (char& c : text) c = fold(c);
}

DomHandle DomNode::make_document() { return std::make_shared<DomNode>(DomNodeData(DocumentData{})); }

DomHandle DomNode::make_doctype(std::string name) {
    return std::make_shared<DomNode>(DomNodeData(DoctypeData{std::move(name)}));
}

DomHandle DomNode::make_text(std::string text) {
    return std::make_shared<DomNode>(DomNodeData(TextData{GuardedCell<std::string>(std::move(text))}));
}

DomHandle DomNode::make_comment(std::string text) {
    return std::make_shared<DomNode>(DomNodeData(CommentData{std::move(text)}));
}

DomHandle create_element_node(std::string local_name, std::string_view namespace_uri, AttributeMap attributes) {
    return std::make_shared<DomNode>(DomNodeData(ElementData{std::string(namespace_uri), std::move(local_name),
                                                             GuardedCell<AttributeMap>(std::move(attributes))}));
}

DomNode::~DomNode() {
    // Releasing a child whose last handle is ours would recurse into its children; instead take over the
    // grandchildren first, so every level is released from this one loop.
    std::vector<DomHandle> pending;
    {
        auto writer = children_.write();
        pending.swap(*writer);
    }
    while (!pending.empty()) {
        DomHandle node = std::move(pending.back());
        pending.pop_back();
        if (node && node.use_count() == 1) {
            auto writer = node->children_.write();
            for (auto& child : *writer) pending.push_back(std::move(child));
            writer->clear();
        }
    }
}

bool DomNode::is_element_named(std::string_view name) const {
    const auto* element = std::get_if<ElementData>(&data_);
    return element != nullptr && ascii_iequals(element->local_name, name);
}

bool DomNode::is_element_named(std::string_view namespace_uri, std::string_view name) const {
    const auto* element = std::get_if<ElementData>(&data_);
    return element != nullptr && element->namespace_uri == namespace_uri && ascii_iequals(element->local_name, name);
}

const std::string& DomNode::namespace_uri() const {
    const auto* element = std::get_if<ElementData>(&data_);
    return element != nullptr ? element->namespace_uri : empty_string();
}

const std::string& DomNode::local_name() const {
    const auto* element = std::get_if<ElementData>(&data_);
    return element != nullptr ? element->local_name : empty_string();
}

const AttributeMap& DomNode::attributes() const {
    const auto* element = std::get_if<ElementData>(&data_);
    return element != nullptr ? element->attributes.read() : empty_attributes();
}

std::optional<std::string_view> DomNode::attribute(std::string_view name) const {
    const auto* element = std::get_if<ElementData>(&data_);
    if (element == nullptr) return std::nullopt;
    return get_attribute(element->attributes.read(), name);
}

const std::string& DomNode::text() const {
    switch (kind()) {
        case DomNodeKind::Text: return std::get<TextData>(data_).text.read();
        case DomNodeKind::Comment: return std::get<CommentData>(data_).text;
        case DomNodeKind::Doctype: return std::get<DoctypeData>(data_).name;
        default: return empty_string();
    }
}

DomHandle DomNode::parent() const { return parent_.read().lock(); }

void append_child(const DomHandle& parent, DomHandle child) {
    set_parent_link(*child, parent, child->parent_);
    auto writer = parent->children_.write();
    writer->push_back(std::move(child));
}

void insert_before(const DomHandle& parent, DomHandle child, const DomHandle& reference) {
    std::size_t index;
    {
        const auto& children = parent->children_.read();
        auto it = std::find(children.begin(), children.end(), reference);
        index = static_cast<std::size_t>(it - children.begin());
    }
    insert_at(parent, index, std::move(child));
}

void insert_at(const DomHandle& parent, std::size_t index, DomHandle child) {
    set_parent_link(*child, parent, child->parent_);
    auto writer = parent->children_.write();
    index = std::min(index, writer->size());
    writer->insert(writer->begin() + static_cast<std::ptrdiff_t>(index), std::move(child));
}

void remove_child(const DomHandle& parent, const DomNode* child) {
    DomHandle removed;
    {
        auto writer = parent->children_.write();
        auto it = std::find_if(writer->begin(), writer->end(), [&](const DomHandle& c) { return c.get() == child; });
        if (it == writer->end()) return;
        removed = std::move(*it);
        writer->erase(it);
    }
    auto writer = removed->parent_.write();
    writer->reset();
}

std::vector<DomHandle> node_children(const DomHandle& node) {
    const auto& children = node->children();
    return std::vector<DomHandle>(children.begin(), children.end());
}

void text_content(const DomNode& node, std::string& output) {
    // Explicit stack: parsed trees are depth-bounded, but trees built by callers need not be.
    std::vector<const DomNode*> stack{&node};
    while (!stack.empty()) {
        const DomNode* current = stack.back();
        stack.pop_back();
        if (current->kind() == DomNodeKind::Text) output += current->text();
        const auto& children = current->children();
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(it->get());
    }
}

std::string text_content(const DomNode& node) {
    std::string out;
    text_content(node, out);
    return out;
}

std::optional<std::string_view> get_attribute(const AttributeMap& attributes, std::string_view name) {
    for (const auto& [key, value] : attributes) {
        if (key.namespace_uri.empty() && ascii_iequals(key.local_name, name)) return std::string_view(value);
    }
    return std::nullopt;
}

void add_attribute(AttributeMap& attributes, std::string local_name, std::string value) {
    if (get_attribute(attributes, local_name)) return;
    attributes.emplace(AttributeName{std::string(), std::move(local_name)}, std::move(value));
}

void append_text(const DomHandle& node, std::string_view text) {
    if (text.empty()) return;
    const auto& children = node->children();
    if (!children.empty() && children.back()->kind() == DomNodeKind::Text) {
        auto writer = std::get<TextData>(children.back()->data()).text.write();
        writer->append(text);
        return;
    }
    append_child(node, DomNode::make_text(std::string(text)));
}

}  // namespace quirewell::html_dom
