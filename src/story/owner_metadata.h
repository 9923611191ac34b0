#pragma once
// Owner metadata: the (key, value) texts an element leaves on the flowables it produces ("qw.owner.tag",
// "qw.owner.selector", "qw.owner.dom_path", ...), which pagination events, traces and owner ids read back from
// the drawn pages.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "flowable/meta_flowable.h"
#include "html_dom/dom.h"
#include "style/computed_style.h"
#include "style/selector_match.h"

namespace quirewell::story {

// The selector segment of an element: its tag, "#" and its id, "." and each of its first three classes, then
// ":nth-of-type(" and its type index ")"; so div#main.a.b.c:nth-of-type(3).
std::string owner_selector_segment(const style::ElementMatchInfo& info);

// The "data-qw" attribute as (key, value) pairs: pieces split at ";", each split at its first "=", key and value
// trimmed; pieces without "=" or with an empty key are skipped.
flowable::MetaPairs parse_attribute_pairs(std::string_view text);

// Sets `key` in `pairs`: an absent or (after trimming) empty value changes nothing; an existing pair with the
// key gets the value in place, else the pair is appended.
void set_meta_attribute(flowable::MetaPairs& pairs, std::string_view key, const std::string* value);
void set_meta_attribute(flowable::MetaPairs& pairs, std::string_view key, const std::string_view* value);

// The owner metadata of `element` (match record `info`, whose parent links give the dom path): empty unless the
// element has "data-qw" pairs, an id, a class, a "data-qw-id", "data-qw-role" or "data-qw-component" attribute,
// a transform, a structural tag or an absolute or fixed position.
flowable::MetaPairs build_owner_metadata(const html_dom::DomNode& element, const style::ElementMatchInfo& info,
                                         const style::ComputedStyle& style);

// Shares the heads of owner paths across one story: a "qw.owner.dom_path" value is its parent's path, " > " and
// the element's own selector segment, so the thousands of siblings under one deep parent would each hold a copy
// of that parent's path. The heads in use are kept as a stack that follows the document walk (an ancestor's head
// begins every head below it), so an element gets the very text its earlier siblings got.
class OwnerPathHeads {
public:
    // Moves the head of the dom path in `pairs` (everything before the closing "qw.owner.selector" segment) into
    // a shared text and leaves the segment as the pair's value, so the recorded path is *head then the value.
    // Null, with `pairs` unchanged, when there is no path or it is only the segment. Never fails.
    std::shared_ptr<const std::string> share_head(flowable::MetaPairs& pairs);

private:
    std::vector<std::shared_ptr<const std::string>> open_;
};

}  // namespace quirewell::story
