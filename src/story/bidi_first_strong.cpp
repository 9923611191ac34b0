#include "story/bidi_first_strong.h"

#include <fribidi.h>

#include <vector>

#include "core/text_utils.h"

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

}  // namespace quirewell::story
