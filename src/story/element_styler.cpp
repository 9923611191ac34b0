#include "story/element_styler.h"

#include <algorithm>
#include <functional>

#include "story/table_build.h"
#include "style/computed_container.h"

namespace quirewell::story {

ElementStyler::ElementStyler(const html_dom::DomNode& document, const style::StyleContext& context)
    : context_(context), tree_(style::build_element_match_tree(document)) {
    context_.sharing = &sharing_;
    siblings_share_ = context_.sheet != nullptr && !context_.debug_log && !selectors_tell_siblings_apart(*context_.sheet);
    if (siblings_share_) {
        for (const auto* rules : {&context_.sheet->normal_rules, &context_.sheet->important_rules})
            for (const style::StyleRule& rule : *rules)
                if (!rule.container_queries.empty() || !rule.scopes.empty()) siblings_share_ = false;
    }
    // The match tree lists elements in pre-order; the same walk numbers the DOM nodes.
    std::vector<const html_dom::DomNode*> stack;
    for (auto it = document.children().rbegin(); it != document.children().rend(); ++it) stack.push_back(it->get());
    order_.reserve(tree_.elements.size());
    while (!stack.empty()) {
        const html_dom::DomNode* node = stack.back();
        stack.pop_back();
        if (node->is_element()) order_.push_back(node);
        for (auto it = node->children().rbegin(); it != node->children().rend(); ++it) stack.push_back(it->get());
    }
}

namespace {

// How far ahead of the last lookup a lookup looks first: past the children of an element the walk does not style
// (a head, a skipped subtree).
constexpr std::size_t kLookAhead = 64;
// How many records, per record, lookups that land elsewhere may scan in all before the address index is made: a
// walk that asks again for the children of the element it has just converted scans back over that subtree once,
// and a document asked in any other order costs the index, so the lookups stay linear in the document.
constexpr std::size_t kScanBudgetPerRecord = 4;

}  // namespace

bool same_match_keys(const style::ElementMatchInfo& a, const style::ElementMatchInfo& b) {
    return a.parent == b.parent && a.is_root == b.is_root && a.is_empty == b.is_empty &&
           a.is_defined == b.is_defined && a.lang == b.lang && a.dir == b.dir && a.tag == b.tag && a.id == b.id &&
           a.classes == b.classes && a.attributes == b.attributes;
}

std::size_t ElementStyler::index_of(const html_dom::DomNode& element) const {
    const std::size_t count = std::min(order_.size(), tree_.elements.size());
    const std::size_t from = hint_ > 0 ? hint_ - 1 : 0;  // the last element asked again, or its predecessor
    const std::size_t to = std::min(count, hint_ + kLookAhead);
    for (std::size_t i = from; i < to; ++i) {
        if (order_[i] == &element) {
            hint_ = i;
            return i;
        }
    }
    if (by_address_.empty() && scanned_ < kScanBudgetPerRecord * count) {
        // Back from the last lookup first (the children of the element just converted), then on past the window;
        // each record passed counts against the budget.
        for (std::size_t i = std::min(from, count); i-- > 0;) {
            ++scanned_;
            if (order_[i] == &element) {
                hint_ = i;
                return i;
            }
        }
        for (std::size_t i = to; i < count; ++i) {
            ++scanned_;
            if (order_[i] == &element) {
                hint_ = i;
                return i;
            }
        }
        return tree_.elements.size();
    }
    if (by_address_.empty() && count > 0) {
        by_address_.reserve(count);
        for (std::size_t i = 0; i < count; ++i) by_address_.emplace_back(order_[i], std::uint32_t(i));
        std::sort(by_address_.begin(), by_address_.end(), [](const auto& a, const auto& b) {
            return std::less<const html_dom::DomNode*>()(a.first, b.first);
        });
    }
    const auto found = std::lower_bound(by_address_.begin(), by_address_.end(), &element,
                                        [](const auto& entry, const html_dom::DomNode* node) {
                                            return std::less<const html_dom::DomNode*>()(entry.first, node);
                                        });
    if (found == by_address_.end() || found->first != &element) return tree_.elements.size();
    hint_ = found->second;
    return found->second;
}

const style::ElementMatchInfo* ElementStyler::match_info(const html_dom::DomNode& element) const {
    const std::size_t i = index_of(element);
    if (i >= tree_.elements.size()) return nullptr;
    return &tree_.elements[i];
}

std::optional<style::ElementStyle> ElementStyler::style_of(
    const html_dom::DomNode& element, const style::ElementStyle* parent,
    const style::AncestorRecords& ancestors) const {
    const style::ElementMatchInfo* info = match_info(element);
    if (info == nullptr) return std::nullopt;
    const std::optional<std::string_view> inline_style = element.attribute("style");
    if (!siblings_share_ || parent == nullptr || info->parent == nullptr)
        return style::compute_element_style(context_, *info, parent, inline_style, ancestors);
    if (last_ && last_->record != info && last_->parent_style == parent->style &&
        last_->parent_custom == parent->custom_properties && last_->inline_style == inline_style &&
        same_match_keys(*last_->record, *info))
        return last_->style;
    style::ElementStyle out = style::compute_element_style(context_, *info, parent, inline_style, ancestors);
    last_ = SiblingStyle{info, parent->style, parent->custom_properties, inline_style, out};
    return out;
}

void record_container_facts(style::ElementMatchInfo& record, const style::ComputedStyle& style) {
    style::ContainerFacts facts = style::container_facts(style);
    if (facts == style::ContainerFacts{}) record.container.reset();  // the same as never written, and no allocation
    else record.container = std::move(facts);
}

void ElementStyler::record_container_facts(const html_dom::DomNode& element, const style::ComputedStyle& style) const {
    const std::size_t i = index_of(element);
    if (i >= tree_.elements.size()) return;
    story::record_container_facts(tree_.elements[i], style);
}

std::optional<style::ElementStyle> ElementStyler::pseudo_style_of(const html_dom::DomNode& element,
                                                                  const style::ElementStyle& originating,
                                                                  style::PseudoElement kind) const {
    const style::ElementMatchInfo* info = match_info(element);
    if (info == nullptr) return std::nullopt;
    return style::compute_derived_box_style(context_, *info, originating, kind);
}

std::optional<style::ElementStyle> ElementStyler::marker_style_of(const html_dom::DomNode& element,
                                                                  const style::ElementStyle& originating) const {
    const style::ElementMatchInfo* info = match_info(element);
    if (info == nullptr) return std::nullopt;
    return style::compute_derived_box_style(context_, *info, originating, style::PseudoElement::Marker, true);
}

}  // namespace quirewell::story
