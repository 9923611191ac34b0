#pragma once
// The direction an element with dir="auto" takes from its text: the first strong character, by the
// paragraph-level rule of the Unicode Bidirectional Algorithm (UAX #9 rule P2). Character classes come from the
// bidi library; this is the only place story building reads them.
#include <cstddef>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "core/text_style.h"
#include "html_dom/dom.h"

namespace quirewell::story {

// Scans text fed in order, piece by piece (an isolate opened in one piece stays open in the next).
class FirstStrongScanner {
public:
    // Reads `utf8` until a strong character or a paragraph separator decides. Returns true once decided:
    // nothing fed afterwards is read.
    bool feed(std::string_view utf8);

    // Ltr for a strong left-to-right character, Rtl for a strong right-to-left or Arabic letter; none when the
    // text read so far has no strong character outside isolates, or a paragraph separator (bidi class B other
    // than line feed and carriage return) came first.
    std::optional<core::Direction> direction() const { return direction_; }

private:
    std::optional<core::Direction> direction_;
    std::size_t isolate_depth_ = 0;  // open isolate initiators (LRI, RLI, FSI) not yet closed by a PDI
    bool done_ = false;
};

// The first-strong direction of `node`'s text content (the text of every descendant text node, in document
// order); none when no strong character decides. Stops reading at the first decision.
std::optional<core::Direction> first_strong_direction(const html_dom::DomNode& node);

// The first-strong directions of the dir="auto" elements of one document, each equal to first_strong_direction
// of that element. The first question about an element outside the subtrees read so far reads the element's
// subtree once and answers for it and for every dir="auto" element inside it, so nested dir="auto" elements
// cost one read of their text in total, not one read per nesting level. Keeps node addresses: the document
// must outlive the object.
class AutoDirections {
public:
    std::optional<core::Direction> direction_of(const html_dom::DomNode& element);

private:
    // Reads `root`'s subtree once, answering for `root` and its dir="auto" descendants.
    void read_subtree(const html_dom::DomNode& root);

    std::unordered_map<const html_dom::DomNode*, std::optional<core::Direction>> known_;
};

}  // namespace quirewell::story
