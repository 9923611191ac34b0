#include "story/element_styler.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "story/table_build.h"
#include "style/computed_container.h"

namespace quirewell::story {

// The records made per element. The records the walk is inside form a chain (`open`, root-level record first),
// the chain of the record asked last; a record the chain leaves is queued (`closed`) and given back once
// kLazyKeep records were left after it, unless the chain took it again meanwhile, records below it are still
// kept, or the sibling style memory reads it.
struct ElementStyler::LazyRecords {
    // The element children of one parent, in order: for their positions among their siblings.
    struct Positions {
        std::vector<const html_dom::DomNode*> elements;
        std::vector<std::uint32_t> type_index;                            // 1-based among the same tag
        std::unordered_map<std::string_view, std::uint32_t> type_count;  // by tag (texts outliving the map)
        std::size_t hint = 0;                                             // after the last one found
        // (node, position) by node address, made on the first look-up away from the hint.
        std::vector<std::pair<const html_dom::DomNode*, std::uint32_t>> by_address;
    };
    struct Record {
        style::ElementMatchInfo info;
        const html_dom::DomNode* node = nullptr;
        Record* parent = nullptr;
        std::unique_ptr<Positions> positions;  // of this element's children, once one is asked
        std::uint64_t closed_at = 0;           // the number it was queued with while closed
        std::uint32_t kept_children = 0;
        bool open = false;
    };

    explicit LazyRecords(const html_dom::DomNode& doc) : document(doc), texts(text_store) {}

    const html_dom::DomNode& document;
    std::vector<std::unique_ptr<const std::string>> text_store;
    style::MatchTexts texts;
    std::unordered_map<const html_dom::DomNode*, std::unique_ptr<Record>> kept;
    std::vector<Record*> open;
    std::deque<std::pair<Record*, std::uint64_t>> closed;
    std::uint64_t sequence = 0;
    std::unique_ptr<Positions> roots;  // the document's element children
    const style::ElementMatchInfo* pinned = nullptr;

    Positions& positions_of(const html_dom::DomNode& parent, std::unique_ptr<Positions>& slot) {
        if (slot) return *slot;
        slot = std::make_unique<Positions>();
        // Kept while the parent's record is: at its size (a long body's children), not a doubling's.
        const auto count = std::size_t(std::count_if(parent.children().begin(), parent.children().end(),
                                                     [](const html_dom::DomHandle& c) { return c && c->is_element(); }));
        slot->elements.reserve(count);
        slot->type_index.reserve(count);
        for (const html_dom::DomHandle& child : parent.children()) {
            if (!child || !child->is_element()) continue;
            const style::MatchTag tag = texts.tag(child->local_name());
            slot->elements.push_back(child.get());
            slot->type_index.push_back(++slot->type_count[tag]);
        }
        return *slot;
    }

    static std::optional<std::size_t> position_in(Positions& p, const html_dom::DomNode* node) {
        constexpr std::size_t kWindow = 64;
        const std::size_t from = p.hint > 0 ? p.hint - 1 : 0;
        for (std::size_t i = from; i < std::min(p.elements.size(), from + kWindow); ++i) {
            if (p.elements[i] == node) {
                p.hint = i + 1;
                return i;
            }
        }
        if (p.by_address.empty()) {
            p.by_address.reserve(p.elements.size());
            for (std::size_t i = 0; i < p.elements.size(); ++i) p.by_address.emplace_back(p.elements[i], i);
            std::sort(p.by_address.begin(), p.by_address.end(), [](const auto& a, const auto& b) {
                return std::less<const html_dom::DomNode*>()(a.first, b.first);
            });
        }
        const auto found = std::lower_bound(p.by_address.begin(), p.by_address.end(), node,
                                            [](const auto& entry, const html_dom::DomNode* n) {
                                                return std::less<const html_dom::DomNode*>()(entry.first, n);
                                            });
        if (found == p.by_address.end() || found->first != node) return std::nullopt;
        p.hint = found->second + 1;
        return found->second;
    }

    // A new record of `node` (an element) under `parent` (null at the root level); null when the parent's
    // children do not hold it.
    Record* make(const html_dom::DomNode& node, Record* parent) {
        Positions& siblings = parent != nullptr ? positions_of(*parent->node, parent->positions)
                                                : positions_of(document, roots);
        const std::optional<std::size_t> at = position_in(siblings, &node);
        if (!at) return nullptr;
        auto record = std::make_unique<Record>();
        style::ElementMatchInfo& e = record->info;
        style::read_element_keys(node, texts, parent != nullptr ? parent->info.lang : nullptr,
                                 parent != nullptr ? parent->info.dir : nullptr, e);
        e.child_index = std::uint32_t(*at + 1);
        e.sibling_count = std::uint32_t(siblings.elements.size());
        e.type_index = siblings.type_index[*at];
        e.type_count = siblings.type_count[e.tag];
        e.is_root = parent == nullptr && *at == 0;
        e.is_empty = !style::has_element_or_text(node);
        e.parent = parent != nullptr ? &parent->info : nullptr;
        record->node = &node;
        record->parent = parent;
        if (parent != nullptr) ++parent->kept_children;
        Record* made = record.get();
        kept.emplace(&node, std::move(record));
        return made;
    }

    // The record of `element`, made with those of its ancestors that are not kept; null for a node that is not
    // an element of the document.
    Record* find_or_make(const html_dom::DomNode& element) {
        if (auto it = kept.find(&element); it != kept.end()) return it->second.get();
        std::vector<const html_dom::DomNode*> chain{&element};  // the element, then ancestors without a record
        Record* anchor = nullptr;
        for (const html_dom::DomNode* node = &element;;) {
            const html_dom::DomHandle up = node->parent();
            if (!up) return nullptr;
            if (up.get() == &document) break;
            if (!up->is_element()) return nullptr;
            if (auto it = kept.find(up.get()); it != kept.end()) {
                anchor = it->second.get();
                break;
            }
            chain.push_back(up.get());
            node = up.get();
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            anchor = make(**it, anchor);
            if (anchor == nullptr) return nullptr;
        }
        return anchor;
    }

    // Makes `record`'s chain the open one: records above the deepest open record of its chain are left, the
    // closed records of its chain are taken again.
    void open_chain(Record* record) {
        std::vector<Record*> reopened;
        Record* at = record;
        for (; at != nullptr && !at->open; at = at->parent) reopened.push_back(at);
        while (!open.empty() && open.back() != at) {
            Record* left = open.back();
            open.pop_back();
            left->open = false;
            left->closed_at = ++sequence;
            closed.emplace_back(left, left->closed_at);
        }
        for (auto it = reopened.rbegin(); it != reopened.rend(); ++it) {
            (*it)->open = true;
            open.push_back(*it);
        }
        // Gives back the records left long enough ago; a record still needed goes to the back of the queue.
        for (std::size_t turns = closed.size(); closed.size() > kLazyKeep && turns > 0; --turns) {
            auto [left, number] = closed.front();
            closed.pop_front();
            if (left->open || left->closed_at != number) continue;  // taken again since, or queued again later
            if (left->kept_children > 0 || &left->info == pinned) {
                left->closed_at = ++sequence;
                closed.emplace_back(left, left->closed_at);
                continue;
            }
            if (left->parent != nullptr) --left->parent->kept_children;
            kept.erase(left->node);
        }
    }
};

bool ElementStyler::keeps_record_of(const html_dom::DomNode& element) const {
    return !lazy_ || lazy_->kept.count(&element) != 0;
}

std::size_t ElementStyler::records_kept() const { return lazy_ ? lazy_->kept.size() : tree_.elements.size(); }

void ElementStyler::LazyRecordsDeleter::operator()(LazyRecords* records) const { delete records; }

style::ElementMatchInfo* ElementStyler::lazy_record(const html_dom::DomNode& element) const {
    // The walk asks for one element's record several times in a row: its chain is open already.
    LazyRecords& records = *lazy_;
    if (!records.open.empty() && records.open.back()->node == &element) return &records.open.back()->info;
    if (!element.is_element()) return nullptr;
    LazyRecords::Record* record = records.find_or_make(element);
    if (record == nullptr) return nullptr;
    records.open_chain(record);
    return &record->info;
}

ElementStyler::ElementStyler(const html_dom::DomNode& document, const style::StyleContext& context)
    : context_(context) {
    context_.sharing = &sharing_;
    siblings_share_ = context_.sheet != nullptr && !context_.debug_log && !selectors_tell_siblings_apart(*context_.sheet);
    if (siblings_share_) {
        for (const auto* rules : {&context_.sheet->normal_rules, &context_.sheet->important_rules})
            for (const style::StyleRule& rule : *rules)
                if (!rule.container_queries.empty() || !rule.scopes.empty()) siblings_share_ = false;
    }
    // No selector reads siblings, children or container facts: each record is made when it is asked for.
    if (siblings_share_) {
        lazy_.reset(new LazyRecords(document));
        return;
    }
    tree_ = style::build_element_match_tree(document);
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
           a.is_defined == b.is_defined && a.shown_option == b.shown_option && a.lang == b.lang && a.dir == b.dir &&
           a.tag == b.tag && a.id == b.id && a.classes == b.classes && a.attributes == b.attributes;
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
    if (lazy_) return lazy_record(element);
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
    if (lazy_) lazy_->pinned = info;  // kept while the next sibling may compare with it
    return out;
}

void record_container_facts(style::ElementMatchInfo& record, const style::ComputedStyle& style) {
    style::ContainerFacts facts = style::container_facts(style);
    if (facts == style::ContainerFacts{}) record.container.reset();  // the same as never written, and no allocation
    else record.container = std::move(facts);
}

void ElementStyler::record_container_facts(const html_dom::DomNode& element, const style::ComputedStyle& style) const {
    if (lazy_) {
        // Nothing queries containers then; a kept record still gets its facts.
        if (auto it = lazy_->kept.find(&element); it != lazy_->kept.end())
            story::record_container_facts(it->second->info, style);
        return;
    }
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
