/*
 * Runs the style pipeline once, in a constructor: both CSS texts go into one sheet, the HTML
 * becomes a flat element array, and each element is styled from its parent's finished result.
 * Tests then read a style by id, or have a pseudo-element's box computed on demand from the same
 * context. That context points into the object holding it, so the object must stay where it was
 * built.
 */
#pragma once

// A document with its user-agent and author sheets, every element's computed style, and lookup by id.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "css_syntax/css_rules.h"
#include "style/stylesheet.h"
#include "font/registry.h"
#include "html_dom/html_parser.h"
#include "style/computed_cascade.h"
#include "style/computed_container.h"
#include "style/dom_match.h"

namespace computed_test {

namespace cq = quirewell::style;
namespace cn = quirewell::css_syntax;
namespace st = quirewell::style;

// The bytes of a font file (empty when it cannot be read).
inline quirewell::font::FontBytes font_file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                             std::istreambuf_iterator<char>());
}

struct StyledDocument {
    cq::Stylesheet sheet;
    st::StyleContext context;
    quirewell::html_dom::DomHandle document;  // the tree's records borrow its attribute values
    // Declared after the document so that it is destroyed first, while the attribute values it
    // borrows still exist.
    st::ElementTree tree;
    std::vector<st::ElementStyle> styles;
    std::vector<std::string> log;

    StyledDocument(std::string_view html, std::string_view css, std::string_view agent_css = {},
                   const quirewell::font::FontRegistry* fonts = nullptr) {
        cq::BuildContext build;
        cq::build_stylesheet(cn::parse_stylesheet_recovering(agent_css, {}), sheet, build);
        // Read between the two builds: rules numbered from here on belong to the author sheet,
        // lower ones to the user agent's.
        context.author_order_threshold = sheet.next_source_order;
        cq::build_stylesheet(cn::parse_stylesheet_recovering(css, {}), sheet, build);
        cq::index_stylesheet(sheet);
        context.sheet = &sheet;
        context.fonts = fonts;
        context.debug_log = [this](std::string_view line) { log.emplace_back(line); };
        document = quirewell::html_dom::parse_html_document(html);
        tree = st::build_element_match_tree(document);
        styles.resize(tree.elements.size());
        // Parents must precede their children in the array, since a child reads its parent's entry
        // in styles.
        for (std::size_t i = 0; i < tree.elements.size(); ++i) {
            const auto& e = tree.elements[i];
            st::AncestorRecords ancestors;
            // Inserting at the front puts the outermost ancestor first: a p in body in html gets
            // html, body.
            for (const auto* p = e.parent; p; p = p->parent) ancestors.insert(ancestors.begin(), p);
            std::optional<std::string_view> inline_style;
            if (const std::string_view* s = e.attribute("style")) inline_style = *s;
            styles[i] = st::compute_element_style(context, e, e.parent ? &styles[index(e.parent)] : nullptr,
                                                  inline_style, ancestors);
            // Descendants receive this record among their ancestors, so its container facts must
            // be set before their turn comes.
            tree.elements[i].container = st::container_facts(*styles[i].style);
        }
    }

    std::size_t index(const st::ElementMatchInfo* e) const { return std::size_t(e - tree.elements.data()); }

    // The first element wins when an id is duplicated. A missing id fails the test without
    // stopping it, and the caller goes on with element 0.
    std::size_t index_of(std::string_view id) const {
        for (std::size_t i = 0; i < tree.elements.size(); ++i)
            if (tree.elements[i].id && *tree.elements[i].id == id) return i;
        ADD_FAILURE() << "no element #" << id;
        return 0;
    }

    const st::ComputedStyle& style(std::string_view id) const { return *styles[index_of(id)].style; }

    std::optional<st::ElementStyle> derived(std::string_view id, st::PseudoElement target,
                                            bool keep_marker = false) const {
        const std::size_t i = index_of(id);
        return st::compute_derived_box_style(context, tree.elements[i], styles[i], target, keep_marker);
    }
};

}  // namespace computed_test
