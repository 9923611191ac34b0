/*
 * Builds the key and value texts that tell which element a flowable came from.
 * build_owner_metadata reads the pairs declared on the element, decides whether it deserves a
 * record, walks the parent links for its path and writes the computed values over the declared
 * ones. OwnerPathHeads::share_head then works on the finished pairs, since it needs both the path
 * and the selector written there. Its stack saves memory only if elements are passed in document
 * order.
 */
#include "story/owner_metadata.h"

#include <array>
#include <optional>

#include "core/meta_keys.h"
#include "core/text.h"

namespace quirewell::story {

std::string owner_selector_segment(const style::ElementMatchInfo& info) {
    std::string out = info.tag;
    if (info.id) out += "#" + *info.id;
    // The cap holds for the selector only; the classes value in build_owner_metadata lists them
    // all.
    for (std::size_t i = 0; i < info.classes.size() && i < 3; ++i) out += "." + info.classes[i];
    out += ":nth-of-type(" + std::to_string(info.type_index) + ")";
    return out;
}

flowable::MetaPairs parse_attribute_pairs(std::string_view text) {
    flowable::MetaPairs pairs;
    std::size_t start = 0;
    // `start` may equal the size, where find and substr are still valid and yield an empty piece
    // that is skipped. For "a=1;b=2" the pieces start at 0 and 4, then `start` becomes 8 and the
    // loop ends.
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view piece = core::trim_unicode_white_space(text.substr(start, end - start));
        start = end + 1;
        const std::size_t eq = piece.find('=');
        if (piece.empty() || eq == std::string_view::npos) continue;
        const std::string_view key = core::trim_unicode_white_space(piece.substr(0, eq));
        if (key.empty()) continue;
        // The value may be empty, so "k=" gives a pair with an empty text. A repeated key is kept
        // as a further pair.
        pairs.emplace_back(std::string(key), std::string(core::trim_unicode_white_space(piece.substr(eq + 1))));
    }
    return pairs;
}

void set_meta_attribute(flowable::MetaPairs& pairs, std::string_view key, const std::string* value) {
    if (value == nullptr) return;
    const std::string_view text = *value;
    set_meta_attribute(pairs, key, &text);
}

void set_meta_attribute(flowable::MetaPairs& pairs, std::string_view key, const std::string_view* value) {
    if (value == nullptr) return;
    const std::string_view trimmed = core::trim_unicode_white_space(*value);
    if (trimmed.empty()) return;
    // Only the first pair with the key is changed; a later duplicate keeps its old value.
    for (auto& [k, v] : pairs) {
        if (k == key) {
            v = std::string(trimmed);
            return;
        }
    }
    pairs.emplace_back(std::string(key), std::string(trimmed));
}

namespace {

// The comparison is exact, so the tag must be in lower case to match.
bool structural_tag(std::string_view tag) {
    static constexpr std::array<std::string_view, 17> kTags = {
        "tr",     "td",     "th",     "dl",     "nav",    "main",   "form",   "aside",  "table",
        "thead",  "tbody",  "tfoot",  "header", "footer", "figure", "section", "article"};
    for (std::string_view t : kTags)
        if (t == tag) return true;
    return false;
}

}  // namespace

flowable::MetaPairs build_owner_metadata(const html_dom::DomNode& element, const style::ElementMatchInfo& info,
                                         const style::ComputedStyle& style) {
    const std::optional<std::string_view> data_qw = element.attribute("data-qw");
    flowable::MetaPairs pairs = data_qw ? parse_attribute_pairs(*data_qw) : flowable::MetaPairs{};
    // A "data-qw" attribute that parses to no pairs does not count as a reason to record.
    const bool build = !pairs.empty() || info.id.has_value() || !info.classes.empty() ||
                       info.attribute("data-qw-id") != nullptr || info.attribute("data-qw-role") != nullptr ||
                       info.attribute("data-qw-component") != nullptr || !style.rare().transform_list.empty() ||
                       structural_tag(info.tag) || style.position == style::Position::Absolute ||
                       style.position == style::Position::Fixed;
    // Leaving here spares ordinary elements the walk up their ancestors.
    if (!build) return {};

    const std::string segment = owner_selector_segment(info);
    std::vector<std::string> path{segment};
    // Collected from the element up to the root and read backwards below, so the path starts at
    // the root. Records with an empty tag add no segment.
    for (const style::ElementMatchInfo* up = info.parent; up != nullptr; up = up->parent)
        if (!up->tag.empty()) path.push_back(owner_selector_segment(*up));
    std::string dom_path;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        if (!dom_path.empty()) dom_path += " > ";
        dom_path += *it;
    }
    std::string classes;
    for (const std::string& c : info.classes) classes += (classes.empty() ? "" : " ") + c;

    // The component: a declared pair first, then the attribute.
    std::optional<std::string> component_text;
    // The first pair in declared order wins, whichever of the three keys it has. The text is
    // copied because the calls below may grow `pairs` and move its elements.
    for (const auto& [k, v] : pairs) {
        if (k == core::kOwnerComponentKey || k == core::kComponentKey || k == "component") {
            component_text = v;
            break;
        }
    }
    // Declared outside the branch because `component` points at it until the last call below.
    std::string_view component_view;
    const std::string_view* component = info.attribute("data-qw-component");
    if (component_text) {
        component_view = *component_text;
        component = &component_view;
    }

    // These calls come after the declared pairs were read, so a computed value replaces a declared
    // one with the same key. Where the computed value is absent or blank, the declared one stays.
    set_meta_attribute(pairs, core::kOwnerTagKey, &info.tag.str());
    set_meta_attribute(pairs, core::kOwnerSelectorKey, &segment);
    set_meta_attribute(pairs, core::kOwnerDomPathKey, &dom_path);
    set_meta_attribute(pairs, core::kOwnerIdKey, info.id ? &*info.id : nullptr);
    set_meta_attribute(pairs, core::kOwnerSourceIdKey, info.attribute("data-qw-id"));
    set_meta_attribute(pairs, core::kOwnerClassesKey, classes.empty() ? nullptr : &classes);
    set_meta_attribute(pairs, core::kOwnerRoleKey, info.attribute("data-qw-role"));
    set_meta_attribute(pairs, core::kOwnerPageKey, info.attribute("data-qw-page"));
    set_meta_attribute(pairs, core::kOwnerComponentKey, component);
    return pairs;
}

std::shared_ptr<const std::string> OwnerPathHeads::share_head(flowable::MetaPairs& pairs) {
    std::string* path = nullptr;
    const std::string* segment = nullptr;
    for (auto& [key, value] : pairs) {
        if (key == core::kOwnerDomPathKey) path = &value;
        if (key == core::kOwnerSelectorKey) segment = &value;
    }
    // Besides sparing a root element, which has no head, this makes the subtraction below valid
    // and ensures that the text cut off really is the segment.
    if (path == nullptr || segment == nullptr || path->size() <= segment->size() || !path->ends_with(*segment))
        return nullptr;
    // The head keeps its closing separator: "div:nth-of-type(1) > p:nth-of-type(2)" leaves
    // "div:nth-of-type(1) > ". It is a view into the path, so it must be copied or compared before
    // the path is replaced.
    const std::string_view head = std::string_view(*path).substr(0, path->size() - segment->size());
    // Heads that do not begin this one belong to finished branches of the walk.
    while (!open_.empty() && !head.starts_with(*open_.back())) open_.pop_back();
    // After the popping, the top is either this very head, left by an earlier sibling, or a
    // shorter one belonging to an ancestor. Only in the second case, or with an empty stack, is a
    // new text made.
    if (open_.empty() || *open_.back() != head) open_.push_back(std::make_shared<const std::string>(head));
    std::shared_ptr<const std::string> shared = open_.back();
    *path = std::string(*segment);  // a new string: assigning in place would keep the whole path's capacity
    return shared;
}

}  // namespace quirewell::story
