#include "story/bidi_first_strong.h"

#include <fribidi.h>

#include <cstdint>
#include <vector>

#include "core/text.h"

namespace quirewell::story {

bool FirstStrongScanner::feed(std::string_view utf8) {
    std::size_t i = 0;
    while (!done_ && i < utf8.size()) {
        const core::DecodedChar c = core::decode_utf8_at(utf8, i);
        i += c.length;
        const FriBidiCharType type = fribidi_get_bidi_type(FriBidiChar(c.code_point));
        if (type == FRIBIDI_TYPE_BS && c.code_point != '\n' && c.code_point != '\r') {
            // A paragraph separator ends the paragraph before any strong character. Line feeds and carriage
            // returns are not taken as such: in element text they are source line breaks (almost every indented
            // element starts with one), which white-space processing folds into the same paragraph.
            done_ = true;
        } else if (type == FRIBIDI_TYPE_LRI || type == FRIBIDI_TYPE_RLI || type == FRIBIDI_TYPE_FSI) {
            ++isolate_depth_;
        } else if (type == FRIBIDI_TYPE_PDI) {
            if (isolate_depth_ > 0) --isolate_depth_;  // a PDI without an open isolate is a neutral
        } else if (isolate_depth_ == 0 && type == FRIBIDI_TYPE_LTR) {
            direction_ = core::Direction::Ltr;
            done_ = true;
        } else if (isolate_depth_ == 0 && (type == FRIBIDI_TYPE_RTL || type == FRIBIDI_TYPE_AL)) {
            direction_ = core::Direction::Rtl;
            done_ = true;
        }
    }
    return done_;
}

std::optional<core::Direction> first_strong_direction(const html_dom::DomNode& node) {
    // Pre-order over the subtree with an explicit stack. Each call reads at most the subtree's text, and element
    // nesting is bounded by the parser, so nested dir="auto" elements cost a bounded multiple of the text.
    FirstStrongScanner scanner;
    std::vector<const html_dom::DomNode*> stack{&node};
    while (!stack.empty()) {
        const html_dom::DomNode* n = stack.back();
        stack.pop_back();
        if (n->kind() == html_dom::DomNodeKind::Text) {
            if (scanner.feed(n->text())) break;
            continue;
        }
        for (auto it = n->children().rbegin(); it != n->children().rend(); ++it)
            if (*it) stack.push_back(it->get());
    }
    return scanner.direction();
}

namespace {

bool has_auto_dir(const html_dom::DomNode& node) {
    if (!node.is_element()) return false;
    const std::optional<std::string_view> dir = node.attribute("dir");
    return dir && core::ascii_iequals(*dir, "auto");
}

}  // namespace

std::optional<core::Direction> AutoDirections::direction_of(const html_dom::DomNode& element) {
    auto found = known_.find(&element);
    if (found == known_.end()) {
        read_subtree(element);
        found = known_.find(&element);
    }
    return found->second;
}

void AutoDirections::read_subtree(const html_dom::DomNode& root) {
    // Every undecided element of the subtree (the root and the open dir="auto" elements around the text being
    // read) scans the same characters; they differ only in their isolate depth, which each one counts from its
    // own start. With `level` the unclamped count of isolate initiators minus pops since the read began, an
    // element's depth is `level` minus the lowest level seen since it started (a pop at depth 0 is neutral). So
    // elements started later are never deeper, and elements with the same lowest level behave alike from then
    // on: they form one group, and each character updates or decides the top group only. Each element enters and
    // leaves the open list once, and each character costs O(1) amortised, whatever the nesting.
    struct Group {
        std::size_t first;  // index in `open` of the group's first element; the group runs to the next group
        std::int64_t low;   // the lowest level seen since the group's elements started
    };
    std::vector<const html_dom::DomNode*> open;  // undecided elements, outermost first
    std::vector<Group> groups;                   // lows strictly increasing; the top one has depth level - low
    std::int64_t level = 0;

    const auto start = [&](const html_dom::DomNode* node) {
        known_[node] = std::nullopt;
        open.push_back(node);
        if (groups.empty() || groups.back().low != level) groups.push_back({open.size() - 1, level});
    };
    const auto decide_from = [&](std::size_t first, std::optional<core::Direction> direction) {
        for (std::size_t i = first; i < open.size(); ++i) known_[open[i]] = direction;
        open.resize(first);
        while (!groups.empty() && groups.back().first >= open.size()) groups.pop_back();
    };
    const auto read_text = [&](std::string_view utf8) {
        std::size_t i = 0;
        while (!open.empty() && i < utf8.size()) {
            const core::DecodedChar c = core::decode_utf8_at(utf8, i);
            i += c.length;
            const FriBidiCharType type = fribidi_get_bidi_type(FriBidiChar(c.code_point));
            if (type == FRIBIDI_TYPE_BS && c.code_point != '\n' && c.code_point != '\r') {
                decide_from(0, std::nullopt);  // a paragraph separator ends every scan, at any depth
            } else if (type == FRIBIDI_TYPE_LRI || type == FRIBIDI_TYPE_RLI || type == FRIBIDI_TYPE_FSI) {
                ++level;
            } else if (type == FRIBIDI_TYPE_PDI) {
                const bool top_at_depth_zero = groups.back().low == level;
                --level;
                if (top_at_depth_zero) {
                    groups.back().low = level;
                    if (groups.size() >= 2 && groups[groups.size() - 2].low == level) groups.pop_back();
                }
            } else if (type == FRIBIDI_TYPE_LTR || type == FRIBIDI_TYPE_RTL || type == FRIBIDI_TYPE_AL) {
                if (groups.back().low == level)
                    decide_from(groups.back().first, type == FRIBIDI_TYPE_LTR ? core::Direction::Ltr
                                                                              : core::Direction::Rtl);
            }
        }
    };

    // Pre-order with an explicit stack; a null entry above a node marks the end of that node's subtree.
    std::vector<const html_dom::DomNode*> stack{&root};
    start(&root);
    std::vector<const html_dom::DomNode*> ends;  // the elements whose subtree is being read, innermost last
    while (!stack.empty()) {
        const html_dom::DomNode* n = stack.back();
        stack.pop_back();
        if (n == nullptr) {
            const html_dom::DomNode* ended = ends.back();
            ends.pop_back();
            if (!open.empty() && open.back() == ended) decide_from(open.size() - 1, std::nullopt);
            continue;
        }
        if (n->kind() == html_dom::DomNodeKind::Text) {
            if (!open.empty()) read_text(n->text());
            continue;
        }
        if (n != &root && has_auto_dir(*n)) start(n);
        ends.push_back(n);
        stack.push_back(nullptr);
        for (auto it = n->children().rbegin(); it != n->children().rend(); ++it)
            if (*it) stack.push_back(it->get());
    }
}

}  // namespace quirewell::story
