#include "style/dom_match.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "css_syntax/css_scan.h"

namespace quirewell::style {

ElementTree build_element_match_tree(const html_dom::DomHandle& document) {
    if (!document) return {};
    return build_element_match_tree(*document);
}

const std::string* MatchTexts::keep(std::string text) {
    store_.push_back(std::make_unique<const std::string>(std::move(text)));
    return store_.back().get();
}

MatchTag MatchTexts::tag(const std::string& local_name) {
    if (std::none_of(local_name.begin(), local_name.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
        return MatchTag::borrow(local_name);
    auto [it, inserted] = lowered_.try_emplace(local_name, nullptr);
    if (inserted) it->second = keep(css_syntax::ascii_lower(local_name));
    return MatchTag::borrow(*it->second);
}

namespace {

// Whether `option` is the first option of a drop-down select (no multiple, no size) whose options are none of them
// selected: a browser shows that option in the printed select. Only the select's first option reads the others,
// so a select costs one pass over its children; the search for the first option stops after a few siblings (the
// parser lets only options, option groups, rules and scripts into a select).
bool is_shown_first_option(const html_dom::DomNode& option) {
    constexpr std::size_t kMaxLeadingSiblings = 16;
    const html_dom::DomHandle select = option.parent();
    if (!select || css_syntax::ascii_lower(select->local_name()) != "select" || select->attribute("multiple") ||
        select->attribute("size"))
        return false;
    const auto& children = select->children();
    bool first = false;
    for (std::size_t i = 0; i < children.size() && i < kMaxLeadingSiblings; ++i) {
        const auto& child = children[i];
        if (child->is_element() && css_syntax::ascii_lower(child->local_name()) == "option") {
            first = child.get() == &option;
            break;
        }
    }
    if (!first) return false;
    for (const auto& child : children)
        if (child->is_element() && css_syntax::ascii_lower(child->local_name()) == "option" &&
            child->attribute("selected"))
            return false;
    return true;
}

}  // namespace

void read_element_keys(const html_dom::DomNode& node, MatchTexts& texts, const std::string* lang,
                       const std::string* dir, ElementMatchInfo& e) {
    e.tag = texts.tag(node.local_name());
    for (const auto& [name, value] : node.attributes()) {
        std::string lower = css_syntax::ascii_lower(name.local_name);
        if (lower == "id" && name.namespace_uri.empty()) e.id = css_syntax::ascii_lower(value);
        if (lower == "class" && name.namespace_uri.empty()) {
            std::size_t p = 0;
            while (p < value.size()) {
                while (p < value.size() && css_syntax::is_css_space(value[p])) ++p;
                const std::size_t start = p;
                while (p < value.size() && !css_syntax::is_css_space(value[p])) ++p;
                const std::string_view word = std::string_view(value).substr(start, p - start);
                if (!word.empty()) e.classes.push_back(css_syntax::ascii_lower(word));
            }
        }
        if (lower == "lang" && name.namespace_uri.empty()) lang = texts.keep(std::string(value));
        if (lower == "dir" && name.namespace_uri.empty()) {
            const std::string d = css_syntax::ascii_lower(value);
            if (d == "ltr" || d == "rtl") dir = texts.keep(d);
        }
        e.attributes.emplace_back(std::move(lower), value);
    }
    e.lang = lang;
    e.dir = dir;
    e.shown_option = e.tag == "option" && is_shown_first_option(node);
}

bool has_element_or_text(const html_dom::DomNode& node) {
    for (const auto& child : node.children())
        if (child->is_element() || (child->kind() == html_dom::DomNodeKind::Text && !child->text().empty()))
            return true;
    return false;
}

namespace {

struct Item {
    const html_dom::DomNode* node;
    std::int64_t parent;
    std::uint32_t level = 0;  // 0 for the nodes the walk starts from
};

constexpr std::uint32_t kEveryLevel = UINT32_MAX;

// The records of the nodes on `stack` (popped last first) and everything below them, down to `levels` levels of
// nodes (an element of the last level keeps its :empty flag, but no children).
ElementTree build_from(std::vector<Item> stack, std::uint32_t levels = kEveryLevel) {
    ElementTree tree;
    std::vector<std::int64_t> parents;
    std::vector<bool> has_content;
    // Languages, directions and lower-cased names are the tree's texts, borrowed by every record that uses them.
    MatchTexts texts(tree.texts);
    std::vector<std::pair<const std::string*, const std::string*>> inherited;
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        const html_dom::DomNode& node = *item.node;
        std::int64_t parent_for_children = item.parent;
        if (node.is_element()) {
            ElementMatchInfo e;
            const std::string* lang = nullptr;
            const std::string* dir = nullptr;
            if (item.parent >= 0) {
                lang = inherited[std::size_t(item.parent)].first;
                dir = inherited[std::size_t(item.parent)].second;
            }
            read_element_keys(node, texts, lang, dir, e);
            inherited.emplace_back(e.lang, e.dir);
            parent_for_children = std::int64_t(tree.elements.size());
            tree.elements.push_back(std::move(e));
            parents.push_back(item.parent);
            has_content.push_back(item.level + 1 >= levels && has_element_or_text(node));
        } else if (node.kind() == html_dom::DomNodeKind::Text && item.parent >= 0 && !node.text().empty()) {
            has_content[std::size_t(item.parent)] = true;
        }
        if (item.level + 1 >= levels) continue;
        const auto& children = node.children();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back({it->get(), parent_for_children, item.level + 1});
    }
    // The records live as long as the story is built, beside everything built from them: without the slack of
    // the vector's last doubling (up to half its size for a long run of siblings). Moved, not copied, and done
    // before the links are made, so no pointer into the records is invalidated.
    tree.elements.shrink_to_fit();
    finish_element_tree(tree, parents, has_content);
    return tree;
}

}  // namespace

ElementTree build_element_match_tree(const html_dom::DomNode& root) {
    std::vector<Item> stack;
    for (auto it = root.children().rbegin(); it != root.children().rend(); ++it) stack.push_back({it->get(), -1});
    return build_from(std::move(stack));
}

ElementTree build_element_match_tree_top(const html_dom::DomNode& document, std::uint32_t levels) {
    if (levels == 0) return {};
    std::vector<Item> stack;
    for (auto it = document.children().rbegin(); it != document.children().rend(); ++it)
        stack.push_back({it->get(), -1});
    return build_from(std::move(stack), levels);
}

ElementTree build_element_subtree_match_tree(const html_dom::DomNode& element) {
    if (!element.is_element()) return {};
    return build_from({Item{&element, -1}});
}

}  // namespace quirewell::style
