#pragma once
// A parsed document with an author stylesheet and the story's element styler, for the story units.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "css_syntax/css_rules.h"
#include "style/stylesheet.h"
#include "engine/render_styles.h"
#include "html_dom/html_parser.h"
#include "story/element_styler.h"

namespace quirewell::story::testing {

struct StyledHtml {
    style::Stylesheet sheet;
    style::StyleContext context;
    html_dom::DomHandle document;
    std::optional<ElementStyler> styler;

    // `css` is the author stylesheet, under the engine's built-in user-agent stylesheet.
    StyledHtml(std::string_view html, std::string_view css) {
        style::BuildContext build;
        style::build_stylesheet(css_syntax::parse_stylesheet_recovering(engine::kUserAgentStylesheet, {}), sheet,
                                      build);
        context.author_order_threshold = sheet.next_source_order;
        style::build_stylesheet(css_syntax::parse_stylesheet_recovering(css, {}), sheet, build);
        style::index_stylesheet(sheet);
        context.sheet = &sheet;
        document = html_dom::parse_html_document(html);
        styler.emplace(*document, context);
    }

    // The element whose id attribute is `id` (first in document order).
    const html_dom::DomNode& element(std::string_view id) const {
        std::vector<const html_dom::DomNode*> stack{document.get()};
        while (!stack.empty()) {
            const html_dom::DomNode* node = stack.back();
            stack.pop_back();
            if (node->is_element() && node->attribute("id") == id) return *node;
            for (auto it = node->children().rbegin(); it != node->children().rend(); ++it) stack.push_back(it->get());
        }
        ADD_FAILURE() << "no element #" << id;
        return *document;
    }

    // The match records of `node`'s element ancestors, root first, each styled and its container facts recorded
    // on the way down as the walk does; `out` receives the node's own style.
    style::AncestorRecords ancestors(const html_dom::DomNode& node, style::ElementStyle& out) const {
        std::vector<const html_dom::DomNode*> chain;
        for (html_dom::DomHandle up = node.parent(); up; up = up->parent())
            if (up->is_element()) chain.insert(chain.begin(), up.get());
        style::AncestorRecords records;
        std::optional<style::ElementStyle> parent;
        for (const html_dom::DomNode* e : chain) {
            parent = styler->style_of(*e, parent ? &*parent : nullptr, records);
            styler->record_container_facts(*e, *parent->style);
            records.push_back(styler->match_info(*e));
        }
        out = *styler->style_of(node, parent ? &*parent : nullptr, records);
        return records;
    }
};

}  // namespace quirewell::story::testing
