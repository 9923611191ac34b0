/*
 * Turns parsed CSS rules into a PageRules record: one block of settings for each page selector,
 * with margin boxes and footnote settings inside the block they belong to. The root's custom
 * properties go into the record first, from plain root rules or from a given RootPageContext,
 * because the var() references in page declarations are replaced from them. Then apply_page_rules
 * walks the rules in sheet order, enters @media blocks whose query list matches, finds or creates
 * the block of each selector and writes the declarations over what earlier rules left there.
 */
#include "style/page_rules.h"

#include "core/stable_hash.h"
#include "css_syntax/css_scan.h"
#include "css_syntax/limits.h"
#include "style/computed_style.h"
#include "style/var_substitution.h"

namespace quirewell::style {

using css_syntax::ascii_lower;
using css_syntax::trim_unicode;

// The index of the matching name is cast straight to the enum, so kNames must keep the exact order
// of MarginBoxPosition: "bottom-center" is at index 7 and BottomCenter has the value 7. The
// comparison is case-sensitive, so the caller passes a lower-case name.
std::optional<MarginBoxPosition> margin_box_position(std::string_view n) {
    static constexpr std::string_view kNames[] = {
        "top-left-corner", "top-left", "top-center", "top-right", "top-right-corner", "bottom-left-corner",
        "bottom-left", "bottom-center", "bottom-right", "bottom-right-corner", "left-top", "left-middle",
        "left-bottom", "right-top", "right-middle", "right-bottom"};
    for (std::size_t i = 0; i < std::size(kNames); ++i)
        if (kNames[i] == n) return static_cast<MarginBoxPosition>(i);
    return std::nullopt;
}

// Hashes the bytes as given, with no trimming or case folding; page_rules_for_selector therefore
// trims a name before hashing it, so that " toc" and "toc" reach the same record.
std::uint64_t fnv1a64(std::string_view bytes) {
    core::Fnv1a64 hash;
    hash.add(bytes);
    return hash.value();
}

// Takes the text after the colon, in any letter case and with spaces around it. AllPages has no
// spelling here: a selector without a pseudo-class gets it from the default of PageSelector.
std::optional<PagePseudoClass> parse_page_pseudo_class(std::string_view text) {
    const std::string lower = ascii_lower(trim_unicode(text));
    if (lower == "first") return PagePseudoClass::First;
    if (lower == "left") return PagePseudoClass::Left;
    if (lower == "right") return PagePseudoClass::Right;
    if (lower == "blank") return PagePseudoClass::Blank;
    return std::nullopt;
}

std::vector<PageSelector> parse_page_selector_list(std::string_view prelude) {
    std::vector<PageSelector> out;
    std::size_t start = 0;
    // The bound is inclusive so that an empty prelude still gives one empty part, which is how a
    // bare @page becomes a selector for all pages. When no comma is left, start becomes size + 1
    // and the loop ends.
    while (start <= prelude.size()) {
        std::size_t comma = prelude.find(',', start);
        if (comma == std::string_view::npos) comma = prelude.size();
        const std::string_view part = trim_unicode(prelude.substr(start, comma - start));
        start = comma + 1;
        PageSelector sel;
        if (part.empty()) {
            out.push_back(sel);
            continue;
        }
        const std::size_t colon = part.find(':');
        if (colon == std::string_view::npos) {
            sel.name = std::string(part);
            out.push_back(std::move(sel));
            continue;
        }
        auto pseudo = parse_page_pseudo_class(part.substr(colon + 1));
        // An unknown pseudo-class drops this selector alone; the others in the list stay. For
        // "toc:first:left" the text after the first colon is "first:left", which matches nothing,
        // so that part is dropped too.
        if (!pseudo) continue;
        const std::string_view name = trim_unicode(part.substr(0, colon));
        // With nothing before the colon, as in ":first", the name stays unset rather than becoming
        // an empty string, and page_rules_for_selector then picks one of the unnamed groups.
        if (!name.empty()) sel.name = std::string(name);
        sel.pseudo = *pseudo;
        out.push_back(std::move(sel));
    }
    return out;
}

const PageRuleStyle& NamedPageGroups::operator[](std::size_t index) const {
    // One shared empty block serves every undeclared or out-of-range index, so a read neither
    // creates a block nor needs a check by the caller.
    static const PageRuleStyle kEmpty;
    const std::int8_t slot = index < slot_.size() ? slot_[index] : kUndeclared;
    return slot == kUndeclared ? kEmpty : blocks_[std::size_t(slot)];
}

const PageRuleStyle* NamedPageGroups::find(PagePseudoClass pseudo) const {
    // Unlike operator[], there is no range check here: pseudo must be one of the five enum values,
    // since it indexes slot_ directly.
    const std::int8_t slot = slot_[std::size_t(pseudo)];
    return slot == kUndeclared ? nullptr : &blocks_[std::size_t(slot)];
}

PageRuleStyle* NamedPageGroups::find(PagePseudoClass pseudo) {
    const std::int8_t slot = slot_[std::size_t(pseudo)];
    return slot == kUndeclared ? nullptr : &blocks_[std::size_t(slot)];
}

// Keeps the rule that slot_ holds each declared block's position in blocks_, in pseudo-class
// order. With First and Blank declared, slot_ is {-1, 0, -1, -1, 1}; declaring Right finds one
// lower block, so at is 1, Blank moves to 2 and the new block is inserted at 1.
PageRuleStyle& NamedPageGroups::declare(PagePseudoClass pseudo) {
    const auto index = std::size_t(pseudo);
    if (slot_[index] != kUndeclared) return blocks_[std::size_t(slot_[index])];
    // The new block goes after the declared blocks of lower pseudo-classes; those above it move up one.
    std::int8_t at = 0;
    for (std::size_t i = 0; i < index; ++i)
        if (slot_[i] != kUndeclared) ++at;
    for (std::size_t i = index + 1; i < slot_.size(); ++i)
        if (slot_[i] != kUndeclared) ++slot_[i];
    slot_[index] = at;
    return *blocks_.emplace(blocks_.begin() + at);
}

// The returned reference points into the record's own vectors, so a later call that adds a name or
// declares another pseudo-class can invalidate it. Use it up before asking for the next selector.
PageRuleStyle& page_rules_for_selector(PageRules& rules, const PageSelector& selector) {
    const auto index = static_cast<std::size_t>(selector.pseudo);
    if (!selector.name) return rules.groups[index];
    const std::string_view name = trim_unicode(*selector.name);
    const std::uint64_t hash = fnv1a64(name);
    const auto position = static_cast<std::uint32_t>(rules.named.size());
    // The position stored is where the new record will land: with three names held, a fourth gets
    // 3. If the hash is already known, try_emplace leaves the old entry alone, so the index keeps
    // pointing at the first name of that hash.
    const auto [first, fresh_hash] = rules.named_index.try_emplace(hash, position);
    if (!fresh_hash) {
        // Two names may share a 64-bit hash, so the name itself decides.
        std::uint32_t at = first->second;
        while (true) {
            NamedPageRules& met = rules.named[at];
            if (met.name == name) return met.groups.declare(selector.pseudo);
            if (met.next_same_hash == NamedPageRules::kNoNext) break;
            at = met.next_same_hash;
        }
        // Reached when the chain ends without the name: at is then its last record, which is
        // linked to the position that emplace_back fills just below. Nothing may be added to named
        // between these two steps.
        rules.named[at].next_same_hash = position;
    }
    NamedPageRules& fresh = rules.named.emplace_back();
    fresh.name_hash = hash;
    fresh.name = std::string(name);
    return fresh.groups.declare(selector.pseudo);
}

namespace {

// A declaration with its var() references replaced by the root's custom properties. A reference that resolves
// to nothing makes the declaration invalid, so it is dropped as a browser drops it at computed-value time.
using CustomProperties = std::unordered_map<std::string, std::string>;

// A declaration without var() comes back as an unchanged copy. The lookup hands out views into the
// strings of custom, so the map must not change while the substitution runs.
std::optional<css_syntax::CssDeclaration> substituted(const css_syntax::CssDeclaration& d,
                                                      const CustomProperties& custom) {
    if (!holds_var_reference(d.value)) return d;
    const VarLookup lookup = [&custom](std::string_view name) -> std::optional<std::string_view> {
        const auto it = custom.find(std::string(name));
        if (it == custom.end()) return std::nullopt;
        return std::string_view(it->second);
    };
    std::optional<std::string> value = substitute_var_references(d.value, lookup);
    if (!value) return std::nullopt;
    return css_syntax::CssDeclaration{d.name, std::move(*value), d.important};
}

// Goes through the block twice, normal declarations first and !important ones second, so that
// where apply overwrites a field the important value is the last one written. For "size: A4
// !important; size: A5" apply sees A5, then A4.
template <typename Apply, typename Record>
void apply_in_order(const std::vector<css_syntax::CssDeclaration>& declarations, Record& record, Apply apply,
                    const CustomProperties& custom) {
    for (const bool important : {false, true}) {
        for (const auto& d : declarations) {
            if (d.important != important) continue;
            if (const auto resolved = substituted(d, custom)) apply(*resolved, record);
        }
    }
}

// Whether a style rule's selector list holds a plain `:root` or `html`.
bool selects_root(std::string_view selectors) {
    while (!selectors.empty()) {
        const std::size_t comma = selectors.find(',');
        const std::string piece = ascii_lower(trim_unicode(selectors.substr(0, comma)));
        if (piece == ":root" || piece == "html") return true;
        if (comma == std::string_view::npos) break;
        selectors.remove_prefix(comma + 1);
    }
    return false;
}

// Gathers the declarations of one importance in sheet order. The pointers refer into rules, which
// must outlive out. Of the at-rules, only @media blocks are entered; their query lists get a null
// log here, and apply_page_rules evaluates them again with the caller's log.
void collect_root_declarations(const std::vector<css_syntax::CssRule>& rules, const style::MediaEnvironment& env,
                               style::PreferPrint prefer_print, bool important,
                               std::vector<const css_syntax::CssDeclaration*>& out) {
    for (const auto& rule : rules) {
        if (rule.is_style()) {
            if (!selects_root(rule.selector_text)) continue;
            for (const auto& d : rule.declarations)
                if (d.important == important) out.push_back(&d);
        } else if (rule.name == "media" && rule.block_kind == css_syntax::AtRuleBlockKind::Rules &&
                   style::media_query_list_matches(rule.prelude, env, prefer_print, nullptr)) {
            collect_root_declarations(rule.rules, env, prefer_print, important, out);
        }
    }
}

// The root's custom properties (their own var() references resolved against the ones before them), font family
// and colour, later declarations winning and !important over normal.
void read_root_context(const std::vector<css_syntax::CssRule>& rules, const style::MediaEnvironment& env,
                       style::PreferPrint prefer_print, PageRules& out) {
    std::vector<const css_syntax::CssDeclaration*> declarations;
    // The normal pass must come before the important one: the loop below lets the later entry win,
    // so this order is what puts !important on top.
    collect_root_declarations(rules, env, prefer_print, false, declarations);
    collect_root_declarations(rules, env, prefer_print, true, declarations);
    if (declarations.empty()) return;
    CustomProperties& custom = out.root_custom_properties;
    // A scratch record that lets the ordinary page declaration reader parse the two root values;
    // just its font family and colour are copied out at the end.
    PageRuleStyle text;
    for (const css_syntax::CssDeclaration* d : declarations) {
        const std::optional<css_syntax::CssDeclaration> resolved = substituted(*d, custom);
        if (d->name.starts_with("--")) {
            if (resolved) custom[d->name] = std::string(trim_unicode(resolved->value));
            else custom.erase(d->name);
        } else if (resolved && (d->name == "font-family" || d->name == "color")) {
            apply_page_declaration(*resolved, text);
        }
    }
    out.root_font_family = text.font_family;
    out.root_color = text.color;
}

// The @page rules of a rule list, those of every @media block included: about the named pages it can make, so the
// named list and its index are sized once instead of being moved and rehashed as they grow.
std::size_t count_page_rules(const std::vector<css_syntax::CssRule>& rules) {
    std::size_t count = 0;
    for (const auto& rule : rules) {
        if (rule.is_style()) continue;
        if (rule.name == "media" && rule.block_kind == css_syntax::AtRuleBlockKind::Rules) {
            count += count_page_rules(rule.rules);
        } else if (rule.name == "page" && rule.block_kind == css_syntax::AtRuleBlockKind::Declarations &&
                   !trim_unicode(rule.prelude).empty()) {
            ++count;
        }
    }
    return count;
}

void reserve_named_pages(const std::vector<css_syntax::CssRule>& rules, PageRules& out) {
    const std::size_t count = count_page_rules(rules);
    out.named.reserve(count);
    out.named_index.reserve(count);
}

void apply_nested_box(const css_syntax::CssRule& box, PageRuleStyle& group, const CustomProperties& custom) {
    if (box.name == "footnote") {
        // The declarations go into a separate record first, and the fields they set are then
        // copied one by one, so a second @footnote that gives just max-height leaves the border
        // and padding of an earlier one in place.
        FootnoteAreaStyle area;
        apply_in_order(box.declarations, area, apply_footnote_declaration, custom);
        if (area.border_top_width) group.footnote_border_top_width = area.border_top_width;
        if (area.padding_top) group.footnote_padding_top = area.padding_top;
        if (area.max_height) group.footnote_max_height = area.max_height;
        if (area.border_top_color) group.footnote_border_top_color = area.border_top_color;
        if (area.border_top_style != BorderTopPresence::Unset) group.footnote_border_top_style = area.border_top_style;
        if (area.border_top_line) group.footnote_border_top_line = area.border_top_line;
        return;
    }
    auto position = margin_box_position(box.name);
    if (!position) return;
    MarginBoxStyle style;
    style.position = *position;
    apply_in_order(box.declarations, style, apply_margin_box_declaration, custom);
    // A position already present is merged in place instead of being added again, which keeps
    // margin_boxes at one entry per position and in first-seen order. The list is short, at most
    // 16 entries, so a linear search is enough.
    for (auto& existing : group.margin_boxes) {
        if (existing.position == *position) {
            existing = merge_page_style(existing, style);
            return;
        }
    }
    group.margin_boxes.push_back(std::move(style));
}

}  // namespace

// Expects out.root_custom_properties to be filled already, because var() is replaced while the
// declarations are applied. Rules are taken in sheet order, so fields set by a later rule replace
// those of an earlier one for the same selector.
void apply_page_rules(const std::vector<css_syntax::CssRule>& rules, PageRules& out,
                      const style::MediaEnvironment& env, style::PreferPrint prefer_print,
                      core::DiagnosticsSink* log) {
    for (const auto& rule : rules) {
        if (rule.is_style()) continue;
        if (rule.name == "media" && rule.block_kind == css_syntax::AtRuleBlockKind::Rules) {
            if (style::media_query_list_matches(rule.prelude, env, prefer_print, log))
                apply_page_rules(rule.rules, out, env, prefer_print, log);
        } else if (rule.name == "page" && rule.block_kind == css_syntax::AtRuleBlockKind::Declarations) {
            for (const auto& selector : parse_page_selector_list(rule.prelude)) {
                // Every selector of the list gets its own copy of the settings: "@page a, :first"
                // fills the all-pages block of "a" and the unnamed First group. The reference
                // stays good for this pass, as nothing below adds a name or declares a block.
                PageRuleStyle& group = page_rules_for_selector(out, selector);
                apply_in_order(rule.declarations, group, apply_page_declaration, out.root_custom_properties);
                // Margin boxes and footnote areas come from the parsed rule tree, so a box inside a comment, a
                // string or a non-matching @media block is never collected.
                for (const auto& box : rule.rules) apply_nested_box(box, group, out.root_custom_properties);
            }
        }
    }
}

PageRules collect_page_rules(std::string_view text, std::optional<std::pair<core::Pt, core::Pt>> page_size,
                             core::DiagnosticsSink* log) {
    if (trim_unicode(text).empty() || text.size() > css_syntax::kMaxCssTextBytes) return PageRules{};
    const auto rules = css_syntax::parse_stylesheet_recovering(text, {});
    const auto prefer = style::has_print_media_rule(rules) ? style::PreferPrint::Yes
                                                                 : style::PreferPrint::No;
    return collect_page_rules(rules, page_size, prefer, log);
}

PageRules collect_page_rules(const std::vector<css_syntax::CssRule>& rules,
                             std::optional<std::pair<core::Pt, core::Pt>> page_size, style::PreferPrint prefer_print,
                             core::DiagnosticsSink* log) {
    style::MediaEnvironment env;
    // Without a page size env keeps its default, the "no environment" state in which every query
    // list matches.
    if (page_size) env = {page_size->first, page_size->second};
    PageRules out;
    // The root context has to be read before apply_page_rules, which replaces var() from it; the
    // reservation comes before as well, since it is of use only while the lists are still empty.
    read_root_context(rules, env, prefer_print, out);
    reserve_named_pages(rules, out);
    apply_page_rules(rules, out, env, prefer_print, log);
    return out;
}

RootPageContext root_page_context_of(const ComputedStyle& root) {
    RootPageContext out;
    for (const auto& [name, value] : root.custom_property_declared.entries()) out.custom_properties.emplace(name, value);
    // A value naming another custom property takes that one's value; a chain is resolved a link per round, so a
    // cycle (or a chain longer than the bound) ends unresolved and drops out, as an invalid value does.
    constexpr int kMaxRounds = 16;
    CustomProperties& custom = out.custom_properties;
    // For a: var(--b), b: var(--c), c: 1, visited in that order, round one sets b to 1, round two
    // sets a to 1, and round three changes nothing and ends the loop. Values are replaced in
    // place, which leaves the map's iterators valid.
    for (int round = 0; round < kMaxRounds; ++round) {
        bool changed = false;
        for (auto& [name, value] : custom) {
            if (!holds_var_reference(value)) continue;
            const VarLookup lookup = [&custom](std::string_view other) -> std::optional<std::string_view> {
                const auto it = custom.find(std::string(other));
                // A value that still holds var() counts as absent for now, so the text put in has
                // no references of its own and a property cannot be resolved through itself.
                if (it == custom.end() || holds_var_reference(it->second)) return std::nullopt;
                return std::string_view(it->second);
            };
            if (std::optional<std::string> resolved = substitute_var_references(value, lookup)) {
                value = std::string(trim_unicode(*resolved));
                changed = true;
            }
        }
        if (!changed) break;
    }
    std::erase_if(custom, [](const auto& entry) { return holds_var_reference(entry.second); });
    out.font_families = root.font_families;
    out.color = root.color;
    return out;
}

PageRules collect_page_rules(const std::vector<css_syntax::CssRule>& rules,
                             std::optional<std::pair<core::Pt, core::Pt>> page_size, style::PreferPrint prefer_print,
                             core::DiagnosticsSink* log, const RootPageContext& root) {
    style::MediaEnvironment env;
    if (page_size) env = {page_size->first, page_size->second};
    PageRules out;
    // Copied in place of the read_root_context step, and before the rules are applied, so var() in
    // page declarations sees the values of the styled root.
    out.root_custom_properties = root.custom_properties;
    reserve_named_pages(rules, out);
    apply_page_rules(rules, out, env, prefer_print, log);
    return out;
}

// The position comes from older, so both boxes should be for the same one. A list such as content
// is replaced whole, even by an empty one that was set, while box declarations are added one at a
// time through append_box_declaration.
MarginBoxStyle merge_page_style(const MarginBoxStyle& older, const MarginBoxStyle& newer) {
    MarginBoxStyle m = older;
    if (newer.width) m.width = newer.width;
    if (newer.font_size) m.font_size = newer.font_size;
    if (newer.color) m.color = newer.color;
    if (newer.line_height.kind != LineHeightValue::Kind::Unset) m.line_height = newer.line_height;
    if (newer.background) m.background = newer.background;
    if (newer.content) m.content = newer.content;
    if (newer.font_family) m.font_family = newer.font_family;
    if (newer.font_weight) m.font_weight = newer.font_weight;
    if (newer.font_style) m.font_style = newer.font_style;
    for (const BoxDeclaration& d : newer.box_declarations) append_box_declaration(m.box_declarations, d);
    return m;
}

}  // namespace quirewell::style
