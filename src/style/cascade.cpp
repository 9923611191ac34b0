/*
 * Works out which declaration blocks apply to an element or one of its pseudo-elements, and in
 * what order. cascade_element has the Cascade class match and sort the rules, then appends blocks
 * from weakest to strongest, so a later block overrides an earlier one. The custom properties are
 * computed from that finished list, and blocks with var() references are then read again using
 * them. Blocks in the result point either into the stylesheet or into the result's own owned list,
 * so the stylesheet must outlive the result.
 */
#include "style/cascade.h"

#include <algorithm>
#include <limits>
#include <set>
#include <tuple>

#include "css_syntax/css_rules.h"
#include "css_syntax/css_scan.h"
#include "css_syntax/limits.h"
#include "style/computed_registered.h"
#include "style/presentational_hints.h"
#include "style/property_dispatch.h"
#include "style/var_substitution.h"

namespace quirewell::style {

namespace {

using style::StyleRule;

// Type, id and classes only: the parts of a compound that need no tree.
bool keys_match(const CompoundSelector& compound, const ElementMatchInfo& e) {
    // A missing type and "*" both accept any tag. Attributes and pseudo-classes are not looked at,
    // so true means only that the compound may match.
    if (compound.type_name && *compound.type_name != "*" && *compound.type_name != e.tag) return false;
    if (compound.id && (!e.id || *compound.id != *e.id)) return false;
    for (const auto& cls : compound.classes)
        if (std::find(e.classes.begin(), e.classes.end(), cls) == e.classes.end()) return false;
    return true;
}

// Kinds that are not pseudo-elements give nothing, which lets the search over a compound continue.
std::optional<PseudoElement> pseudo_of_kind(ComponentKind kind) {
    switch (kind) {
        case ComponentKind::Before: return PseudoElement::Before;
        case ComponentKind::After: return PseudoElement::After;
        case ComponentKind::Marker: return PseudoElement::Marker;
        case ComponentKind::FootnoteCall: return PseudoElement::FootnoteCall;
        case ComponentKind::FootnoteMarker: return PseudoElement::FootnoteMarker;
        case ComponentKind::FirstLetter: return PseudoElement::FirstLetter;
        case ComponentKind::FirstLine: return PseudoElement::FirstLine;
        default: return std::nullopt;
    }
}

// Depth first through :not(), :is() and :where(); the parser bounds their nesting.
std::optional<PseudoElement> pseudo_of_compound(const CompoundSelector& compound) {
    for (const auto& c : compound.components) {
        // The first pseudo-element found decides, including one nested in a selector list such as
        // :is().
        if (auto p = pseudo_of_kind(c.kind)) return p;
        if (c.kind == ComponentKind::Not || c.kind == ComponentKind::Is || c.kind == ComponentKind::Where)
            for (const auto& inner : c.selectors)
                for (const auto& compound : inner.compounds)
                    if (auto p = pseudo_of_compound(compound)) return p;
    }
    return std::nullopt;
}

// Points into the stylesheet's rule list, so that list must not change while matches are held.
struct Matched {
    const StyleRule* rule;
    CascadeOrigin origin;
};

// Either font-weight field counts, and so does an all field that differs from kUnsetKeyword.
bool declares_font_weight(const DeclarationBlock& b) {
    return b.font_fields().font_weight || b.font_fields().font_weight_deferred || b.whole_fields().all != kUnsetKeyword;
}

// Matching and ordering for one element and one target. It keeps references to the context, sheet
// and element, which must outlive it, and its constructor dereferences context.sheet, so the sheet
// must not be null. The candidate buffer and the match cache are shared by the calls for normal
// and important rules, which is valid only because the element and target stay the same.
class Cascade {
public:
    Cascade(const CascadeContext& context, const ElementMatchInfo& element, PseudoElement target)
        : ctx_(context), sheet_(*context.sheet), element_(element), target_(target) {}

    // Narrows the rules in steps: candidates from the index, the pseudo-element, the prefilter,
    // container queries, scopes, and last the full selector match. A rule must pass all of them.
    std::vector<Matched> match(const std::vector<StyleRule>& rules, const style::RuleIndex& index) {
        std::vector<Matched> out;
        style::find_candidate_rules(index, element_, candidates_);
        for (std::uint32_t position : candidates_) {
            // Skips positions beyond the list, so an index that does not fit the rules cannot
            // cause a read past the end.
            if (position >= rules.size()) continue;
            const StyleRule& rule = rules[position];
            if (target_ != PseudoElement::None) {
                // The pseudo-element is normally looked up in the index; it is worked out from the
                // selector only when the index has no entry for this position.
                const PseudoElement written_for = position < index.pseudo_of_rule.size()
                                                      ? index.pseudo_of_rule[position]
                                                      : selector_pseudo_element(rule.selector);
                if (written_for != target_) continue;
            }
            if (!rule_prefilter_matches(rule.selector, element_, target_)) continue;
            // Without a callback to evaluate them, a rule with container queries does not apply.
            if (!rule.container_queries.empty() &&
                !(ctx_.container_queries && ctx_.container_queries(rule.container_queries, element_)))
                continue;
            if (!rule.scopes.empty() && !match_scope_conditions(rule.scopes, element_)) continue;
            if (!match_complex_selector(rule.selector, element_, target_, &cache_)) continue;
            // The origin is not stored in the rule but follows from its position: with a threshold
            // of 40, the rule with order 39 is a user-agent rule and the one with order 40 an
            // author rule.
            out.push_back({&rule, rule.source_order < ctx_.author_order_threshold ? CascadeOrigin::UserAgent
                                                                                    : CascadeOrigin::Author});
        }
        return out;
    }

    // Normal rules: origin first (user agent before author, whatever the specificity), then layer (unlayered
    // last), specificity and source order.
    static void sort_normal(std::vector<Matched>& rules) {
        std::stable_sort(rules.begin(), rules.end(), [](const Matched& a, const Matched& b) {
            return normal_key(a) < normal_key(b);
        });
    }

    // !important rules of one origin: unlayered first, then layers from the last-declared to the first-declared.
    void sort_important(std::vector<Matched>& rules) const {
        std::stable_sort(rules.begin(), rules.end(), [this](const Matched& a, const Matched& b) {
            return important_key(a) < important_key(b);
        });
    }

    // Expects rules already sorted by the matching sort function, because a layer group is
    // detected by comparing neighbours only. Nothing is carried over between calls, so the first
    // block of each call starts a group.
    void add_rules(const std::vector<Matched>& rules, bool important, CascadeResult& out) const {
        std::optional<std::tuple<CascadeOrigin, std::uint32_t>> previous;
        for (const Matched& m : rules) {
            // Two blocks are in the same group when origin and layer rank agree; specificity and
            // source order do not split a group.
            const std::tuple<CascadeOrigin, std::uint32_t> group{
                m.origin, important ? std::get<1>(important_key(m)) : std::get<1>(normal_key(m))};
            CascadedBlock block;
            block.block = &m.rule->declarations;
            block.origin = m.origin;
            block.important = important;
            block.layer = m.rule->layer;
            block.specificity = m.rule->specificity;
            block.source_order = m.rule->source_order;
            block.selector_text = &m.rule->selector_text;
            block.starts_layer_group = !previous || *previous != group;
            previous = group;
            out.blocks.push_back(block);
        }
    }

private:
    static std::tuple<CascadeOrigin, std::uint32_t, Specificity, std::uint32_t> normal_key(const Matched& m) {
        // Tuples compare from left to right, which gives the order of precedence. A rule outside
        // any layer gets the largest 32-bit value, so it sorts after every layered rule and
        // overrides it.
        return {m.origin, m.rule->layer.value_or(std::numeric_limits<std::uint32_t>::max()), m.rule->specificity,
                m.rule->source_order};
    }
    // Reverses the layer rank. With three layers, layer 0 gets 3, layer 1 gets 2, layer 2 gets 1
    // and an unlayered rule gets 0, so the first-declared layer is applied last and wins. A layer
    // number outside the count also gets 0, which avoids a wrapped subtraction.
    std::tuple<CascadeOrigin, std::uint32_t, Specificity, std::uint32_t> important_key(const Matched& m) const {
        const std::uint32_t layer =
            m.rule->layer ? (*m.rule->layer < sheet_.layer_count ? sheet_.layer_count - *m.rule->layer : 0) : 0;
        return {m.origin, layer, m.rule->specificity, m.rule->source_order};
    }

    const CascadeContext& ctx_;
    const style::Stylesheet& sheet_;
    const ElementMatchInfo& element_;
    PseudoElement target_;
    std::vector<std::uint32_t> candidates_;
    MatchCache cache_;
};

// For blocks that come from no selector: root blocks, presentational hints and the style
// attribute. Only the address is kept, so the block must live as long as the result. Layer and
// specificity keep their defaults, and each such block forms its own layer group.
void add_plain_block(const DeclarationBlock& block, CascadeOrigin origin, bool important, CascadeResult& out) {
    if (block.is_empty()) return;
    CascadedBlock b;
    b.block = &block;
    b.origin = origin;
    b.important = important;
    b.starts_layer_group = true;
    out.blocks.push_back(b);
}

// The element's custom properties: the parent's computed map, registered properties reset where they do not
// inherit, then every block's declarations in cascade order, substituted. Memoised depth-first resolution keeps
// the work linear in the declared values; a reference back into the path being resolved is a cycle and makes
// the property invalid (absent).
// The declared custom-property texts of one element by name: views of the texts its blocks (or the registered
// initial values) hold, which outlive the resolution, so a long text is never copied before it is resolved.
using DeclaredCustomTexts = std::map<std::string, std::string_view, std::less<>>;

// Resolves names on demand and remembers the outcome in state_. The views it hands out point into
// the base map, the declared texts or state_, so they must not outlive the resolver; finish()
// copies them.
class CustomResolver {
public:
    CustomResolver(const CustomPropertyMap& base, const DeclaredCustomTexts& declared)
        : base_(base), declared_(declared) {}

    std::optional<std::string_view> value_of(std::string_view name, std::uint32_t depth) {
        // A declaration on this element hides the inherited value. Names not declared here come
        // from the base map, whose values are taken as they are.
        auto d = declared_.find(name);
        if (d == declared_.end()) {
            auto b = base_.find(name);
            if (b == base_.end()) return std::nullopt;
            return std::string_view(b->second);
        }
        // The entry is made before its references are followed, so a loop finds it still in
        // progress. With --a: var(--b) and --b: var(--a), resolving --a asks for --b, which asks
        // for --a again and gets nothing.
        auto [it, fresh] = state_.try_emplace(std::string(name));
        Entry& entry = it->second;
        if (!fresh) {
            if (entry.state == State::Done && entry.plain) return entry.plain;
            if (entry.state == State::Done && entry.value) return std::string_view(*entry.value);
            return std::nullopt;  // invalid, or on the current path: a cycle
        }
        entry.state = State::InProgress;
        std::optional<std::string> value;
        // Beyond the depth limit the value stays empty and is remembered as invalid, which bounds
        // the recursion.
        if (depth <= kMaxVarDepth) {
            if (!holds_var_reference(d->second)) {
                // A text without references is its own value: kept as a view of the declaration, no copy.
                entry.state = State::Done;
                entry.plain = d->second;
                return entry.plain;
            } else {
                auto substituted = substitute_var_references(
                    d->second, [&](std::string_view n) { return value_of(n, depth + 1); });
                if (substituted) {
                    std::string_view trimmed = css_syntax::trim_unicode(*substituted);
                    // A value larger than the remaining budget is dropped as invalid and costs
                    // nothing. With 100 bytes left, an 80-byte value leaves 20, and a following
                    // 30-byte value is dropped. Texts without references do not count.
                    if (budget_ >= trimmed.size()) {
                        budget_ -= trimmed.size();
                        value = std::string(trimmed);
                    }
                }
            }
        }
        // `entry` is still valid: std::map insertions made by the recursion never move existing nodes.
        entry.state = State::Done;
        entry.value = std::move(value);
        if (entry.value) return std::string_view(*entry.value);
        return std::nullopt;
    }

    // Starts from the base map and overlays the declared names. An invalid declaration removes the
    // name, so the inherited value does not show through.
    CustomPropertyMap finish() {
        CustomPropertyMap out = base_;
        for (const auto& [name, raw] : declared_) {
            auto v = value_of(name, 0);
            if (v) out[name] = std::string(*v);
            else out.erase(name);
        }
        return out;
    }

private:
    enum class State : std::uint8_t { InProgress, Done };
    // At most one of value and plain is set. When both are empty, a Done entry stands for an
    // invalid property.
    struct Entry {
        State state = State::InProgress;
        std::optional<std::string> value;  // a substituted value
        std::optional<std::string_view> plain;  // a declared text without references
    };
    const CustomPropertyMap& base_;
    const DeclaredCustomTexts& declared_;
    std::map<std::string, Entry, std::less<>> state_;
    // Substituted custom values of one element grow to at most this many bytes in all, so chains of references
    // that double at each step stop early instead of filling memory.
    std::size_t budget_ = kMaxVarSubstitutionBytes;
};

// The blocks must be in final cascade order, since each declaration simply replaces an earlier one
// of the same name. When nothing differs from the parent, the parent's own map is returned, so
// unchanged elements share one map.
SharedCustomProperties compute_custom_properties(const style::Stylesheet& sheet,
                                                 const SharedCustomProperties& parent,
                                                 const std::vector<CascadedBlock>& blocks) {
    static const SharedCustomProperties kEmpty = std::make_shared<const CustomPropertyMap>();
    const SharedCustomProperties& inherited = parent ? parent : kEmpty;
    bool reset_registered = false;
    for (const auto& [name, reg] : sheet.registered_properties) {
        auto it = inherited->find(name);
        const bool want_initial = reg.initial_value.has_value();
        if (!reg.inherits || !parent) {
            // Where the value does not inherit, the map must hold exactly the initial value, or no
            // entry if there is none. With an initial value of 0px, a parent's 5px calls for a new
            // map while a parent's 0px does not.
            if (want_initial ? (it == inherited->end() || it->second != *reg.initial_value) : it != inherited->end())
                reset_registered = true;
        } else if (it == inherited->end() && want_initial) {
            reset_registered = true;
        }
    }
    // A registered property declared with a value its syntax refuses takes its initial value, or none at all
    // (not even the inherited one) when it has none; a later block may still give it a valid value.
    DeclaredCustomTexts declared;
    // A name is in declared or in refused, not in both: each step below that adds it to one
    // removes it from the other, so the last declaration decides.
    std::set<std::string, std::less<>> refused;
    for (const CascadedBlock& b : blocks)
        for (const auto& [name, text] : b.block->custom_fields().custom_texts) {
            auto reg = sheet.registered_properties.empty() ? sheet.registered_properties.end()
                                                           : sheet.registered_properties.find(name);
            if (reg != sheet.registered_properties.end() && !registered_value_accepted(reg->second.syntax, text)) {
                if (reg->second.initial_value) {
                    declared[name] = *reg->second.initial_value;
                    refused.erase(name);
                } else {
                    declared.erase(name);
                    refused.insert(name);
                }
                continue;
            }
            // Stores a view of the block's text. This works because the blocks stay alive until
            // the resolver has copied its results.
            declared[name] = text;
            refused.erase(name);
        }
    // Up to here nothing has been copied; the parent's map is duplicated only if this element
    // changes it.
    if (!reset_registered && declared.empty() && refused.empty()) return inherited;

    CustomPropertyMap base = *inherited;
    for (const auto& [name, reg] : sheet.registered_properties) {
        // Inherited values of non-inheriting properties have to go first, otherwise the next step
        // would find them present and not fill in the initial value.
        if (!reg.inherits || !parent) base.erase(name);
        if (reg.initial_value && !base.count(name)) base[name] = *reg.initial_value;
    }
    for (const auto& name : refused) base.erase(name);
    // An empty value leaves no property behind.
    for (auto it = declared.begin(); it != declared.end();) {
        if (css_syntax::trim_unicode(it->second).empty()) {
            // The inherited entry is removed too, otherwise an empty declaration would let the
            // parent's value through. The name must be used before the declared entry is erased.
            base.erase(it->first);
            it = declared.erase(it);
        } else {
            ++it;
        }
    }
    CustomResolver resolver(base, declared);
    return std::make_shared<const CustomPropertyMap>(resolver.finish());
}

// Reads a block again with the element's custom properties substituted into every declaration. A declaration
// whose substitution fails, or whose substituted value the property rejects, reads as "unset" (invalid at
// computed-value time).
std::unique_ptr<const DeclarationBlock> reread_block(const DeclarationBlock& block, const CustomPropertyMap& custom,
                                                     const CascadeContext& ctx, std::vector<std::string>& unresolved) {
    // Starts from an empty style and replays the listed declarations in order, including those
    // without references. This keeps the order within the block, so a later plain declaration
    // still overrides an earlier one that uses var().
    auto fresh = std::make_unique<SpecifiedStyle>();
    const VarLookup lookup = [&](std::string_view name) -> std::optional<std::string_view> {
        auto it = custom.find(name);
        if (it == custom.end()) return std::nullopt;
        return std::string_view(it->second);
    };
    for (const auto& d : block.var_source_fields().var_source) {
        // Custom properties are passed on as written, since their references were already resolved
        // in the computed map.
        const bool is_custom = d.name.size() >= 2 && d.name[0] == '-' && d.name[1] == '-';
        if (is_custom || !holds_var_reference(d.value)) {
            parse_property_value_text(d, *fresh, ctx.viewport_width, ctx.viewport_height);
            continue;
        }
        auto substituted = substitute_var_references(d.value, lookup);
        bool taken = false;
        if (substituted) {
            // Viewport units are converted after substitution because a length such as 10vw may
            // arrive through a variable.
            const std::string value = rewrite_viewport_lengths(*substituted, ctx.viewport_width, ctx.viewport_height);
            taken = dispatch_property(d.name, value, *fresh);
        }
        // The declaration does not fall back to an earlier one in the block: with color: red
        // followed by color: var(--missing), the result is unset, not red. The original text is
        // recorded for the caller.
        if (!taken) {
            unresolved.push_back(d.value);
            (void)dispatch_property(d.name, "unset", *fresh);
        }
    }
    return std::make_unique<const DeclarationBlock>(*fresh);
}

// Tells cascade_element whether a ::before or ::after box is produced; other kinds of content give
// no box.
bool generates_content(const ContentValue& content) {
    return content.kind == ContentValue::Kind::PlainText || content.kind == ContentValue::Kind::Items;
}

}  // namespace

// Returns the first pseudo-element found from the leftmost compound on. None means the selector
// names no pseudo-element.
PseudoElement selector_pseudo_element(const ComplexSelector& selector) {
    for (const auto& compound : selector.compounds)
        if (auto p = pseudo_of_compound(compound)) return *p;
    return PseudoElement::None;
}

// A quick test that can rule a selector out but not confirm it, so match() still runs the full
// match. For "ul > li" the last compound must match the element and its direct parent must fit
// "ul"; other ancestors are not examined.
bool rule_prefilter_matches(const ComplexSelector& selector, const ElementMatchInfo& element, PseudoElement target) {
    if (selector.compounds.empty()) return false;
    const std::size_t n = selector.compounds.size();
    if (!match_compound_selector(selector.compounds[n - 1], element, target)) return false;
    // combinators[n - 2] joins the last two compounds. With a child combinator, an element without
    // a parent cannot match.
    if (n >= 2 && selector.combinators.size() >= n - 1 && selector.combinators[n - 2] == Combinator::Child)
        return element.parent && keys_match(selector.compounds[n - 2], *element.parent);
    return true;
}

// A false answer means no rule can style this pseudo-element here, so the work of matching can be
// skipped. True promises nothing.
bool generated_box_may_match(const Stylesheet* sheet, const ElementMatchInfo& element, PseudoElement target) {
    if (!sheet || target == PseudoElement::None) return true;
    auto may_match = [target, &element](const std::vector<StyleRule>& rules, const style::RuleIndex& index) {
        const auto k = std::size_t(target);
        // When the index does not fit the rule list or has no keys for this target, the answer is
        // true, so that no rule is missed.
        if (index.pseudo_of_rule.size() != rules.size() || k >= index.pseudo_keys.size()) return true;
        const style::RuleIndex::PseudoKeys& keys = index.pseudo_keys[k];
        return keys.any_element || std::find(keys.tags.begin(), keys.tags.end(), element.tag) != keys.tags.end();
    };
    return may_match(sheet->normal_rules, sheet->normal_index) ||
           may_match(sheet->important_rules, sheet->important_index);
}

// For the element itself a result is always returned, even with no blocks. For a pseudo-element,
// nothing means that no box is to be made.
std::optional<CascadeResult> cascade_element(const CascadeContext& context, const ElementMatchInfo& element,
                                             const SharedCustomProperties& parent_custom,
                                             std::optional<std::string_view> inline_style, PseudoElement target) {
    CascadeResult out;
    // Without a stylesheet the style attribute and hints are not read either; only the parent's
    // custom properties are passed on.
    if (!context.sheet) {
        out.custom_properties = parent_custom ? parent_custom : std::make_shared<const CustomPropertyMap>();
        return out;
    }
    const style::Stylesheet& sheet = *context.sheet;
    if (target != PseudoElement::None && !generated_box_may_match(context.sheet, element, target)) return std::nullopt;
    Cascade cascade(context, element, target);
    const bool is_element = target == PseudoElement::None;

    std::vector<Matched> normal = cascade.match(sheet.normal_rules, sheet.normal_index);
    std::vector<Matched> important = cascade.match(sheet.important_rules, sheet.important_index);
    // A pseudo-element that no rule matches is not generated.
    if (!is_element && normal.empty() && important.empty()) return std::nullopt;

    // The style attribute, read into a normal and an important block.
    const DeclarationBlock* inline_normal = nullptr;
    const DeclarationBlock* inline_important = nullptr;
    // A style attribute over the size limit, or one whose parse fails, is left out as a whole.
    if (is_element && inline_style && inline_style->size() <= css_syntax::kMaxCssTextBytes) {
        css_syntax::CssParseCounters counters;
        auto list = css_syntax::parse_declaration_block(*inline_style, 0, counters);
        if (list.ok()) {
            auto [n, i] = apply_declaration_text(list.value(), context.viewport_width, context.viewport_height);
            // The raw pointers taken from owned remain valid as the vector grows, because it moves
            // only the unique_ptrs and not the blocks.
            out.owned.push_back(std::make_unique<const DeclarationBlock>(n));
            inline_normal = out.owned.back().get();
            out.owned.push_back(std::make_unique<const DeclarationBlock>(i));
            inline_important = out.owned.back().get();
        }
    }

    // The presentational attributes (bgcolor, align, width, font's face...): author declarations that every
    // author rule overrides.
    const DeclarationBlock* hints = nullptr;
    if (is_element) {
        const std::string hint_text = presentational_hint_text(element);
        if (!hint_text.empty()) {
            css_syntax::CssParseCounters counters;
            auto list = css_syntax::parse_declaration_block(hint_text, 0, counters);
            if (list.ok() && !list.value().empty()) {
                auto [n, i] = apply_declaration_text(list.value(), context.viewport_width, context.viewport_height);
                // Only the normal half is used; hints take no part in the important stage.
                out.owned.push_back(std::make_unique<const DeclarationBlock>(n));
                hints = out.owned.back().get();
            }
        }
    }

    // Added first, so every later block can override the root's normal blocks.
    if (is_element && element.is_root)
        for (const auto& b : sheet.root_normal_blocks) add_plain_block(b, CascadeOrigin::Root, false, out);
    // The sort has to come before the split below, which relies on the user-agent rules standing
    // together at the front.
    Cascade::sort_normal(normal);
    if (hints) {
        // User-agent rules sort first: the hints go between them and the author's.
        const auto first_author = std::find_if(normal.begin(), normal.end(), [](const Matched& m) {
            return m.origin != CascadeOrigin::UserAgent;
        });
        // The author rules are set aside so that the hints can be appended between the two groups.
        // The result is user-agent rules, hints, author rules and then the style attribute.
        const std::vector<Matched> author(first_author, normal.end());
        normal.erase(first_author, normal.end());
        cascade.add_rules(normal, false, out);
        add_plain_block(*hints, CascadeOrigin::Author, false, out);
        cascade.add_rules(author, false, out);
    } else {
        cascade.add_rules(normal, false, out);
    }
    if (inline_normal) add_plain_block(*inline_normal, CascadeOrigin::Inline, false, out);
    if (is_element && element.is_root)
        for (const auto& b : sheet.root_important_blocks) add_plain_block(b, CascadeOrigin::Root, true, out);
    std::vector<Matched> author_important, agent_important;
    // Important rules reverse the precedence of origins, whereas important_key ranks the user
    // agent first. The two origins are therefore separated and added one after the other: author,
    // style attribute, then user agent, which wins.
    for (const Matched& m : important)
        (m.origin == CascadeOrigin::UserAgent ? agent_important : author_important).push_back(m);
    cascade.sort_important(author_important);
    cascade.add_rules(author_important, true, out);
    if (inline_important) add_plain_block(*inline_important, CascadeOrigin::Inline, true, out);
    cascade.sort_important(agent_important);
    cascade.add_rules(agent_important, true, out);

    // Needs the complete block list, since any block may declare a custom property, and must
    // precede the second reading, which uses the result.
    out.custom_properties = compute_custom_properties(sheet, parent_custom, out.blocks);
    for (CascadedBlock& b : out.blocks) {
        if (b.block->var_source_fields().var_source.empty()) continue;
        out.owned.push_back(reread_block(*b.block, *out.custom_properties, context, out.vars_unresolved));
        // Only the pointer is exchanged, so origin, importance and layer group stay as sorted, and
        // the stylesheet's block, which other elements may also use, is left untouched.
        b.block = out.owned.back().get();
    }
    // Overwritten at each block that declares a weight, so the strongest one decides. It runs
    // after the second reading so that it sees the substituted declarations.
    for (const CascadedBlock& b : out.blocks)
        if (declares_font_weight(*b.block))
            out.font_weight_from_author = b.origin == CascadeOrigin::Author || b.origin == CascadeOrigin::Inline;

    // The last block that declares content decides, and no declaration at all means no box. Other
    // pseudo-elements skip this test and need only a matching rule.
    if (target == PseudoElement::Before || target == PseudoElement::After) {
        const ContentValue* content = nullptr;
        for (const CascadedBlock& b : out.blocks)
            if (b.block->content_fields().content) content = &*b.block->content_fields().content;
        if (!content || !generates_content(*content)) return std::nullopt;
    }
    return out;
}

}  // namespace quirewell::style
