/*
 * Turns parsed CSS rules into the flat rule lists and lookup tables of a Stylesheet, then files
 * the rules so that an element meets only plausible candidates. build_stylesheet walks one rule
 * list and calls itself for nested blocks, handing down a copied BuildContext that gathers layer,
 * container and scope conditions. The sheet carries the running source order and layer count, so
 * several builds into one sheet continue the same numbering. index_stylesheet has to run after the
 * last build, because the indexes hold positions in the rule lists. find_candidate_rules then
 * reads one such index for an element and returns positions still to be tested by real selector
 * matching.
 */
#include "style/stylesheet.h"

#include <algorithm>
#include <limits>

#include "css_syntax/css_scan.h"
#include "css_syntax/value_tokens.h"
#include "style/cascade.h"
#include "style/known_loss.h"

namespace quirewell::style {

using css_syntax::ascii_lower;
using css_syntax::CssDeclaration;
using css_syntax::CssRule;
using css_syntax::trim_unicode;
using style::ComponentKind;

namespace {

// Sticks at the maximum instead of wrapping to 0, which would make the latest rules look like the
// earliest ones or hand out layer numbers a second time.
void saturating_increment(std::uint32_t& n) {
    if (n != std::numeric_limits<std::uint32_t>::max()) ++n;
}

void count(core::DiagnosticsSink* log, std::string_view key, std::uint64_t n = 1) {
    if (log) log->add_count(key, n);
}

// Both flags are only ever raised during a scan, so one object can gather results across compounds
// and nested selector lists.
struct SelectorFlags {
    bool positional = false;
    bool sibling_component = false;
};

// Recurses into the arguments of :not, :is and :where with the same flags object, so a find at any
// depth there reaches the caller.
void scan_compounds(const std::vector<style::CompoundSelector>& compounds, SelectorFlags& flags) {
    for (const auto& compound : compounds) {
        for (const auto& c : compound.components) {
            if (style::is_positional_kind(c.kind)) flags.positional = true;
            if (c.kind == ComponentKind::Has || c.kind == ComponentKind::NthChildOf) flags.sibling_component = true;
            // Only the components of the arguments count: their combinators are not looked at.
            if (c.kind == ComponentKind::Not || c.kind == ComponentKind::Is || c.kind == ComponentKind::Where)
                for (const auto& inner : c.selectors) scan_compounds(inner.compounds, flags);
        }
    }
}

// Stores one StyleRule per parsed selector piece and per non-empty importance. For example, "a, b
// { color: red; margin: 0 !important }" adds two normal and two important rules, and the four
// share one source order.
void build_style_rule(const CssRule& rule, Stylesheet& sheet, const BuildContext& ctx) {
    // Viewport lengths in rules read against the page, the same viewport media queries and style attributes use.
    // Packed at once: a block keeps only the property groups its declarations set.
    style::DeclarationBlock normal, important;
    {
        // The inner braces end the life of n and i as soon as they are packed, so the unpacked
        // styles are not held while the rules are copied below.
        auto [n, i] = style::apply_declaration_text(rule.declarations, ctx.media.width, ctx.media.height);
        normal = style::DeclarationBlock(n);
        important = style::DeclarationBlock(i);
    }
    std::vector<std::string> pieces;
    // Only top-level commas split, so ":is(a, b), c" gives two pieces. If splitting fails, the
    // whole text goes on as a single piece and the selector parser decides.
    if (auto split = css_syntax::split_css_top_level(rule.selector_text, ','); split.ok())
        pieces = std::move(split).value();
    else
        pieces.push_back(rule.selector_text);

    // Runs parallel to pieces: parsed[i] belongs to pieces[i], and an empty optional marks a
    // selector that could not be parsed. Both loops below rely on the matching indexes.
    std::vector<std::optional<style::ComplexSelector>> parsed;
    parsed.reserve(pieces.size());
    for (const auto& piece : pieces) parsed.push_back(style::parse_complex_selector(trim_unicode(piece)));

    // Nothing in this block touches the sheet, so a build gives the same rules with or without a
    // log.
    if (ctx.log) {
        style::apply_declaration(rule.declarations, rule.selector_text, *ctx.log);
        for (const auto& d : rule.declarations) {
            if (d.name.size() >= 2 && d.name.starts_with("--")) {
                // Escaped once and written under both keys; without escaping, a quote inside the
                // value would end the JSON string early.
                const std::string value = css_syntax::json_escape(d.value);
                ctx.log->write_line("{\"type\":\"css.custom\",\"name\":\"" + css_syntax::json_escape(d.name) +
                                    "\",\"value\":\"" + value + "\",\"tokens\":\"" + value + "\"}");
            }
        }
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            ctx.log->write_line("{\"type\":\"css.rule\",\"selector\":\"" +
                                css_syntax::json_escape(trim_unicode(pieces[i])) + "\",\"parsed\":" +
                                (parsed[i] ? "true" : "false") + "}");
            if (!parsed[i]) ctx.log->add_count("css.selector_unparsed", 1);
        }
    }

    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::string_view piece = trim_unicode(pieces[i]);
        if (!parsed[i]) {
            // An unparsed piece that mentions :root, in any letter case, still gives its
            // declarations to the root fallback lists. Those lists hold bare blocks with no room
            // for conditions, so this is limited to rules outside container and scope blocks.
            const bool root_piece = ascii_lower(piece).find(":root") != std::string::npos;
            if (root_piece && ctx.container_queries.empty() && ctx.scopes.empty()) {
                if (!normal.is_empty()) sheet.root_normal_blocks.push_back(normal);
                if (!important.is_empty()) sheet.root_important_blocks.push_back(important);
            }
            // Only this piece is given up; the remaining pieces of the list still become rules.
            continue;
        }
        const style::ComplexSelector& selector = *parsed[i];
        SelectorFlags flags;
        scan_compounds(selector.compounds, flags);
        // The sheet flags are raised and never lowered here, so they describe every selector
        // stored so far, across nested blocks and repeated builds.
        if (flags.positional) sheet.has_positional_selectors = true;
        const bool sibling_combinator =
            std::any_of(selector.combinators.begin(), selector.combinators.end(), [](style::Combinator c) {
                return c == style::Combinator::NextSibling || c == style::Combinator::SubsequentSibling;
            });
        if (sibling_combinator || flags.sibling_component) sheet.has_sibling_selectors = true;

        // Worked out per piece, since the selectors of one list can differ: in "#a, p" the two
        // resulting rules get different specificities.
        const style::Specificity specificity = style::selector_specificity(selector);
        // Copies the declarations, selector and conditions into the rule, which therefore does not
        // depend on the parsed CSS or the context staying alive.
        auto make_rule = [&](const style::DeclarationBlock& decls) {
            StyleRule r;
            r.declarations = decls;
            r.layer = ctx.layer;
            r.selector = selector;
            r.container_queries = ctx.container_queries;
            r.scopes = ctx.scopes;
            r.selector_text = std::string(piece);
            r.source_order = sheet.next_source_order;
            r.specificity = specificity;
            return r;
        };
        // An empty block adds no rule, so the two lists can differ in length and a position in one
        // says nothing about the other. That is why each has its own index.
        if (!normal.is_empty()) sheet.normal_rules.push_back(make_rule(normal));
        if (!important.is_empty()) sheet.important_rules.push_back(make_rule(important));
    }
    // Advances once per style rule, after its pieces, so selectors of one list tie on source
    // order. It advances even if no rule was stored.
    saturating_increment(sheet.next_source_order);
}

// Joins nested names with a dot: inside layer "base", the name "forms" becomes "base.forms", which
// keeps it apart from a top-level "forms".
std::string full_layer_name(const BuildContext& ctx, std::string_view name) {
    if (ctx.layer_name && !ctx.layer_name->empty()) return *ctx.layer_name + "." + std::string(name);
    return std::string(name);
}

// Without a block of rules the names are only given numbers. Starting from a count of 0, "@layer
// a, b;" fixes a as 0 and b as 1, and later blocks keep those numbers whichever comes first. With
// a block, the nested rules are built under the layer's number.
void build_layer(const CssRule& rule, Stylesheet& sheet, const BuildContext& ctx) {
    if (rule.block_kind != css_syntax::AtRuleBlockKind::Rules) {
        auto pieces = css_syntax::split_css_top_level(rule.prelude, ',');
        if (!pieces.ok()) return;
        for (const auto& piece : pieces.value()) {
            const std::string_view name = trim_unicode(piece);
            if (!name.empty()) intern_layer_name(full_layer_name(ctx, name), sheet.layer_names, sheet.layer_count);
        }
        return;
    }
    BuildContext inner = ctx;
    const std::string_view name = trim_unicode(rule.prelude);
    if (name.empty()) {
        // A nameless layer takes a fresh number and is not entered in layer_names, so no later
        // block can find it and add to it.
        inner.layer = sheet.layer_count;
        saturating_increment(sheet.layer_count);
    } else {
        const std::string full = full_layer_name(ctx, name);
        // Interned before the nested rules are built, so a new layer is numbered ahead of any
        // sublayer first met inside it.
        inner.layer = intern_layer_name(full, sheet.layer_names, sheet.layer_count);
        inner.layer_name = full;
    }
    build_stylesheet(rule.rules, sheet, inner);
}

// Failure needs a condition of its own, because a query whose condition is absent stands for a
// name-only query.
ContainerQuery never_matching_query() {
    ContainerQuery q;
    q.condition = ContainerCondition{};
    q.condition->kind = ContainerCondition::Kind::NeverMatches;
    return q;
}

// The query is not decided here: nested rules are stored with it attached. A prelude that cannot
// be used becomes a query that never matches, so its rules are still kept in the sheet.
void build_container(const CssRule& rule, Stylesheet& sheet, const BuildContext& ctx) {
    count(ctx.log, "css.container.rules");
    if (rule.block_kind != css_syntax::AtRuleBlockKind::Rules) return;
    const std::string_view prelude = trim_unicode(rule.prelude);
    ContainerQuery query;
    if (prelude.empty()) {
        query = never_matching_query();
    } else {
        std::optional<std::string_view> condition_text;
        // A leading "not" starts a condition and is not taken as a container name. By contrast,
        // "sidebar (min-width: 400px)" yields the name "sidebar" and the condition "(min-width:
        // 400px)".
        if (prelude[0] == '(' || keyword_at(prelude, 0, "not")) {
            condition_text = prelude;
        } else if (auto ident = leading_ident(prelude)) {
            query.name = ascii_lower(*ident);
            // The pointer difference is the offset of the name, so this depends on leading_ident
            // returning a view into prelude itself.
            const std::string_view after = css_syntax::trim_unicode_start(
                prelude.substr(std::size_t(ident->data() - prelude.data()) + ident->size()));
            if (!after.empty()) condition_text = after;
        } else {
            query = never_matching_query();
        }
        if (condition_text) {
            // A bad condition replaces the whole query, name included. Keeping the name alone
            // would turn it into a name-only query and let the rules apply too widely.
            auto parsed = parse_container_condition(*condition_text, 0);
            if (parsed) query.condition = std::move(*parsed);
            else query = never_matching_query();
        }
    }
    BuildContext inner = ctx;
    inner.container_queries.push_back(std::move(query));
    build_stylesheet(rule.rules, sheet, inner);
}

// An empty optional means the parentheses or the splitting failed; an empty vector means the list
// was readable but no selector in it parsed. build_scope treats the two differently.
std::optional<std::vector<style::ComplexSelector>> scope_selectors(std::string_view part) {
    auto inside = strip_outer_parens(part);
    if (!inside) return std::nullopt;
    auto pieces = css_syntax::split_css_top_level(*inside, ',');
    if (!pieces.ok()) return std::nullopt;
    std::vector<style::ComplexSelector> out;
    for (const auto& piece : pieces.value()) {
        const std::string_view p = trim_unicode(piece);
        if (p.empty()) continue;
        if (auto s = style::parse_complex_selector(p)) out.push_back(std::move(*s));
    }
    return out;
}

// Unlike a container block, a scope whose prelude cannot be used loses its nested rules
// altogether. They must not be built without the condition, or they would apply outside the scope.
void build_scope(const CssRule& rule, Stylesheet& sheet, const BuildContext& ctx) {
    count(ctx.log, "css.scope.rules");
    std::optional<style::ScopeCondition> condition;
    // "(.card) to (.content)" splits into a start and an end part, while "(.card)" alone has just
    // the start.
    if (auto parts = split_top_level_keyword(trim_unicode(rule.prelude), "to");
        parts && (parts->size() == 1 || parts->size() == 2)) {
        auto start = scope_selectors((*parts)[0]);
        std::optional<std::vector<style::ComplexSelector>> end;
        if (parts->size() == 2) end = scope_selectors((*parts)[1]);
        // A start needs at least one parsed selector. When "to" is present, its part must be a
        // readable list too, though that list may turn out empty.
        if (start && !start->empty() && (parts->size() == 1 || end)) {
            condition = style::ScopeCondition{std::move(*start), {}};
            if (end) condition->end = std::move(*end);
        }
    }
    if (!condition) {
        count(ctx.log, "css.scope.rules_skipped");
        return;
    }
    if (rule.block_kind != css_syntax::AtRuleBlockKind::Rules) return;
    BuildContext inner = ctx;
    inner.scopes.push_back(std::move(*condition));
    build_stylesheet(rule.rules, sheet, inner);
}

// Accepts digits with an optional leading plus: "+12" gives 12, while "", "+", "-3" and "1.5" give
// nothing.
std::optional<std::uint32_t> read_plain_u32(std::string_view text) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
        if (!css_syntax::is_ascii_digit(c)) return std::nullopt;
        v = v * 10 + std::uint64_t(c - '0');
        // Testing after every digit keeps v below 2^32 before the next multiplication, so the
        // 64-bit value cannot overflow. 4294967295 is accepted and 4294967296 is refused.
        if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return std::uint32_t(v);
}

// Fills a local set of symbols and stores it only after the final checks, so a rejected rule
// leaves an earlier style of the same name in place.
void build_counter_style(const CssRule& rule, Stylesheet& sheet) {
    auto name = css_syntax::parse_single_custom_ident(trim_unicode(rule.prelude));
    if (!name) return;
    style::AnonymousListStyleSymbols s;
    s.system = style::CounterSystem::Symbolic;
    s.suffix = ". ";
    bool dropped = false;
    // Applies one declaration to s. A value that cannot be read returns without a change, so what
    // an earlier declaration set remains.
    auto apply = [&](const CssDeclaration& d) {
        const std::string key = ascii_lower(d.name);
        if (key == "system") {
            const auto comps = css_syntax::split_css_components(d.value);
            if (comps.empty()) return;
            auto word = css_syntax::parse_single_custom_ident(comps[0]);
            if (!word) return;
            const std::string w = ascii_lower(*word);
            if (w == "cyclic") s.system = style::CounterSystem::Cyclic;
            else if (w == "numeric") s.system = style::CounterSystem::Numeric;
            else if (w == "alphabetic") s.system = style::CounterSystem::Alphabetic;
            else if (w == "symbolic") s.system = style::CounterSystem::Symbolic;
            else if (w == "fixed") {
                s.system = style::CounterSystem::Fixed;
                // Set back to 1 first, so a plain "fixed" does not keep the start of an earlier
                // declaration; "fixed 5" then sets 5.
                s.fixed_start = 1;
                if (comps.size() >= 2 && comps[1] != "+" && comps[1] != "-") {
                    std::string_view t = comps[1];
                    bool negative = false;
                    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
                        negative = t[0] == '-';
                        t.remove_prefix(1);
                    }
                    auto v = read_plain_u32(t);
                    // The upper limit keeps the narrowing to a signed 32-bit number exact.
                    if (v && !negative && *v >= 1 && *v <= std::uint32_t(std::numeric_limits<std::int32_t>::max()))
                        s.fixed_start = std::int32_t(*v);
                }
            } else if (w == "extends" && comps.size() >= 2 && css_syntax::ascii_iequals(comps[1], "decimal")) {
                s.system = style::CounterSystem::ExtendsDecimal;
            } else {
                // An unknown system word, or "extends" with anything but "decimal", discards the
                // whole counter style after the loops.
                dropped = true;
            }
        } else if (key == "symbols") {
            if (auto items = css_syntax::split_words_and_strings(d.value, css_syntax::Strings::Allowed))
                s.symbols = std::move(*items);
        } else if (key == "negative") {
            if (auto items = css_syntax::split_words_and_strings(d.value, css_syntax::Strings::Allowed)) {
                // Taking item 0 counts on a successful split holding at least one item.
                s.negative_prefix = (*items)[0];
                // A single item clears the suffix, so one left by an earlier declaration does not
                // pair with the new prefix.
                s.negative_suffix = items->size() >= 2 ? (*items)[1] : std::string();
            }
        } else if (key == "prefix" || key == "suffix") {
            if (auto items = css_syntax::split_words_and_strings(d.value, css_syntax::Strings::Allowed)) {
                std::string joined;
                for (const auto& item : *items) joined += item;
                (key == "prefix" ? s.prefix : s.suffix) = std::move(joined);
            }
        } else if (key == "pad") {
            const auto comps = css_syntax::split_css_components(d.value);
            if (comps.size() < 2) return;
            // Width and symbol are both read before either is stored, so a half-valid value cannot
            // mix with an earlier one. For example, pad: 3 "0" gives width 3 and symbol 0.
            auto width = read_plain_u32(comps[0]);
            if (!width) return;
            auto symbol = css_syntax::split_words_and_strings(comps[1], css_syntax::Strings::Allowed);
            if (!symbol) return;
            s.pad_width = *width;
            s.pad_symbol = (*symbol)[0];
        }
    };
    // Two passes let an important declaration win even when a normal one follows it; within a pass
    // the later one wins.
    for (const auto& d : rule.declarations)
        if (!d.important) apply(d);
    for (const auto& d : rule.declarations)
        if (d.important) apply(d);
    if (dropped) return;
    // Numeric and alphabetic systems use the symbols as digits and need two, as a base of one
    // cannot work. A numeric style with the single symbol "0" has 1 < 2 and is dropped, while
    // extending decimal needs none.
    const bool two_needed = s.system == style::CounterSystem::Numeric || s.system == style::CounterSystem::Alphabetic;
    const std::size_t need = s.system == style::CounterSystem::ExtendsDecimal ? 0 : two_needed ? 2 : 1;
    if (s.symbols.size() < need) return;
    sheet.counter_styles[*name] = std::move(s);
}

// Descriptors come through find_descriptor_value, so the last of each wins. A missing syntax is
// stored as an empty string, inherits is true only for the word "true" in any case, and a later
// rule for the same name replaces the registration.
void build_property(const CssRule& rule, Stylesheet& sheet, core::DiagnosticsSink* log) {
    const std::string name = ascii_lower(trim_unicode(rule.prelude));
    if (name.size() < 2 || !name.starts_with("--")) return;
    PropertyRegistration reg;
    reg.syntax = find_descriptor_value(rule.declarations, "syntax").value_or("");
    auto inherits = find_descriptor_value(rule.declarations, "inherits");
    reg.inherits = inherits && css_syntax::ascii_iequals(*inherits, "true");
    auto initial = find_descriptor_value(rule.declarations, "initial-value");
    // An empty initial value is treated like a missing one, so code reading the registration has a
    // single case for "none".
    if (initial && !initial->empty()) reg.initial_value = std::move(*initial);
    count(log, "css.property.rules");
    count(log, "css.property.rules_registered");
    if (reg.initial_value) count(log, "css.property.initial_values");
    sheet.registered_properties[name] = std::move(reg);
}

// Counts opening braces at depth 0 outside quotes: "from { } 50% { } to { }" gives 3, and braces
// nested within a block add nothing.
std::uint64_t count_keyframe_blocks(std::string_view raw) {
    std::uint64_t n = 0;
    std::uint32_t depth = 0;
    css_syntax::for_each_unquoted_byte(raw, [&](std::size_t, char c) {
        if (c == '{') {
            if (depth == 0 && n != std::numeric_limits<std::uint64_t>::max()) ++n;
            ++depth;
        } else if (c == '}') {
            // A stray closing brace at depth 0 is ignored; the unsigned depth would otherwise
            // wrap, and later blocks would go uncounted.
            if (depth) --depth;
        }
        return false;
    });
    return n;
}

}  // namespace

// Returns the existing number for a known name, else the next free one. Nameless layers draw on
// the same counter, so layer_count can exceed the number of names.
std::uint32_t intern_layer_name(const std::string& full_name, std::map<std::string, std::uint32_t>& names,
                                std::uint32_t& layer_count) {
    if (auto it = names.find(full_name); it != names.end()) return it->second;
    const std::uint32_t number = layer_count;
    saturating_increment(layer_count);
    names.emplace(full_name, number);
    return number;
}

// The last declaration of that name wins, and importance plays no part. A descriptor present with
// an empty value gives an empty string, which differs from no result.
std::optional<std::string> find_descriptor_value(const std::vector<CssDeclaration>& declarations,
                                                 std::string_view name) {
    std::optional<std::string> found;
    for (const auto& d : declarations)
        if (css_syntax::ascii_iequals(d.name, name)) found = std::string(trim_unicode(d.value));
    return found;
}

void build_stylesheet(const std::vector<CssRule>& rules, Stylesheet& sheet, const BuildContext& ctx) {
    using css_syntax::AtRuleBlockKind;
    // Room for at least one rule per style rule at this level, reserved once: growing a list of a million rules
    // by doubling holds the old and the new array at once, and most of both is the rules themselves.
    const std::size_t style_rules =
        std::size_t(std::count_if(rules.begin(), rules.end(), [](const CssRule& r) { return r.is_style(); }));
    // Doubling as a minimum protects against many small nested blocks: with 100 rules in a full
    // list and one more to come, it reserves 200 rather than 101, so the next blocks do not each
    // move the whole list.
    if (sheet.normal_rules.capacity() < sheet.normal_rules.size() + style_rules)
        sheet.normal_rules.reserve(
            std::max(sheet.normal_rules.size() + style_rules, 2 * sheet.normal_rules.capacity()));
    for (const auto& rule : rules) {
        if (rule.is_style()) {
            build_style_rule(rule, sheet, ctx);
            continue;
        }
        const std::string& name = rule.name;
        if (name == "media") {
            // Decided now and not recorded: matching rules join the sheet as if written outside
            // the block, so a different media environment needs a new build.
            const bool matched = media_query_list_matches(rule.prelude, ctx.media, ctx.prefer_print, ctx.log);
            count(ctx.log, "css.media.rules");
            count(ctx.log, matched ? "css.media.rules_matched" : "css.media.rules_skipped");
            if (matched && rule.block_kind == AtRuleBlockKind::Rules) build_stylesheet(rule.rules, sheet, ctx);
        } else if (name == "supports") {
            // Any result other than True skips the block, so a condition that cannot be settled
            // counts as unsupported.
            const bool matched = eval_supports_condition(rule.prelude, 0) == TriState::True;
            count(ctx.log, "css.supports.rules");
            count(ctx.log, matched ? "css.supports.rules_matched" : "css.supports.rules_skipped");
            if (matched && rule.block_kind == AtRuleBlockKind::Rules) build_stylesheet(rule.rules, sheet, ctx);
        } else if (name == "layer") {
            build_layer(rule, sheet, ctx);
        } else if (name == "container") {
            build_container(rule, sheet, ctx);
        } else if (name == "scope") {
            build_scope(rule, sheet, ctx);
        } else if (name == "font-face") {
            if (rule.block_kind != AtRuleBlockKind::Declarations) continue;
            count(ctx.log, "css.font_face.rules");
            if (auto face = style::parse_font_face_rule(rule.declarations)) {
                count(ctx.log, "css.font_face.aliases_compiled");
                // The family is read as the map key before push_back moves the face away. Faces of
                // one family gather in a single list in build order.
                sheet.font_faces[face->family].push_back(std::move(*face));
            } else {
                count(ctx.log, "css.font_face.aliases_skipped");
            }
        } else if (name == "counter-style") {
            if (rule.block_kind == AtRuleBlockKind::Declarations) build_counter_style(rule, sheet);
        } else if (name == "property") {
            if (rule.block_kind == AtRuleBlockKind::Declarations) build_property(rule, sheet, ctx.log);
        } else if (name == "starting-style") {
            // The nested rules are not walked; building them like ordinary rules would make
            // starting values apply permanently.
            count(ctx.log, "css.starting_style.rules");
            count(ctx.log, "css.starting_style.rules_skipped");
        } else if (name == "view-transition") {
            count(ctx.log, "css.view_transition.rules");
            count(ctx.log, "css.view_transition.rules_skipped");
            count(ctx.log, "css.view_transition.descriptors_skipped",
                  rule.block_kind == AtRuleBlockKind::Declarations ? rule.declarations.size() : 0);
        } else if (name.size() >= 9 && name.ends_with("keyframes")) {
            // The suffix test also takes prefixed names such as "-webkit-keyframes". At-rules that
            // no branch recognises are passed over without a count.
            count(ctx.log, "css.keyframes.rules");
            count(ctx.log, "css.keyframes.rules_skipped");
            count(ctx.log, "css.keyframes.keyframes_skipped",
                  rule.block_kind == AtRuleBlockKind::Raw ? count_keyframe_blocks(rule.raw) : 0);
        }
    }
}

// Files each rule by the last compound of its selector: "ul li.item" goes under class "item".
// Neither li nor ul is checked here, so a candidate still needs full matching.
RuleIndex build_rule_index(const std::vector<StyleRule>& rules) {
    RuleIndex index;
    index.pseudo_of_rule.reserve(rules.size());
    for (std::size_t i = 0; i < rules.size(); ++i) {
        // Pushed before any rule can be skipped, so entry i always belongs to rule i.
        index.pseudo_of_rule.push_back(selector_pseudo_element(rules[i].selector));
        const auto& compounds = rules[i].selector.compounds;
        // A selector without compounds enters no list and so never becomes a candidate; the test
        // also guards the back() call below.
        if (compounds.empty()) continue;
        const auto& subject = compounds.back();
        const auto pos = static_cast<std::uint32_t>(i);
        if (const auto k = std::size_t(index.pseudo_of_rule.back()); k < index.pseudo_keys.size()) {
            // Past this many tags a list search per generated box would cost more than it saves.
            constexpr std::size_t kMaxPseudoTags = 16;
            RuleIndex::PseudoKeys& keys = index.pseudo_keys[k];
            // Once any_element is set it stays set and the tags are no longer needed. Tags are not
            // checked for repeats, so sixteen "p::before" rules fill the list and a seventeenth
            // switches to any_element.
            if (subject.id || !subject.classes.empty() || !subject.type_name || *subject.type_name == "*" ||
                keys.tags.size() >= kMaxPseudoTags) {
                keys.any_element = true;
                keys.tags.clear();
            } else if (!keys.any_element) {
                keys.tags.push_back(*subject.type_name);
            }
        }
        // Positions are added in rising order, which gives the ascending lists that merging in
        // find_candidate_rules requires.
        if (subject.id) index.by_id[*subject.id].push_back(pos);
        else if (!subject.classes.empty()) index.by_class[subject.classes.front()].push_back(pos);
        else if (subject.type_name && *subject.type_name != "*") index.by_tag[*subject.type_name].push_back(pos);
        else index.unkeyed.push_back(pos);
    }
    return index;
}

// Rebuilds both indexes from scratch. Rules added afterwards are missing from them, and reordering
// a list would leave its positions pointing at the wrong rules.
void index_stylesheet(Stylesheet& sheet) {
    sheet.normal_index = build_rule_index(sheet.normal_rules);
    sheet.important_index = build_rule_index(sheet.important_rules);
}

void find_candidate_rules(const RuleIndex& index, const style::ElementMatchInfo& element,
                          std::vector<std::uint32_t>& out) {
    out.clear();
    // The element's lists, each ascending; merging them keeps the cost linear in the candidates (a sort of
    // thousands of candidates per element made many matching rules super-linear).
    std::size_t lists = 0;
    bool sorted = true;  // false once lists were appended unmerged: one sort at the end then orders them all
    // Appends a list and merges it with what is there: with out at [2, 7], adding [4] gives [2, 7,
    // 4] and then [2, 4, 7]. The first list needs no merge.
    auto add = [&](const std::vector<std::uint32_t>& list) {
        if (list.empty()) return;
        // Kept as an offset because the insert may reallocate and make an iterator invalid.
        const auto middle = static_cast<std::ptrdiff_t>(out.size());
        out.insert(out.end(), list.begin(), list.end());
        if (++lists > 1 && sorted) std::inplace_merge(out.begin(), out.begin() + middle, out.end());
    };
    if (element.id)
        if (auto it = index.by_id.find(*element.id); it != index.by_id.end()) add(it->second);
    // A class written twice in the attribute would bring its list twice; the bound on merges keeps an element
    // with thousands of classes from merging thousands of times.
    constexpr std::size_t kMaxMerges = 16;
    for (const auto& cls : element.classes) {
        auto it = index.by_class.find(cls);
        if (it == index.by_class.end() || it->second.empty()) continue;
        if (lists >= kMaxMerges) {
            // From here on lists are just appended, including the tag and unkeyed ones, since add
            // does not merge once sorted is false: merging requires both halves to be in order.
            out.insert(out.end(), it->second.begin(), it->second.end());
            sorted = false;
        } else {
            add(it->second);
        }
    }
    if (auto it = index.by_tag.find(element.tag); it != index.by_tag.end()) add(it->second);
    add(index.unkeyed);
    if (!sorted) std::sort(out.begin(), out.end());
    // Removes neighbouring repeats only, so it must follow the merge or sort. For class="a a" and
    // a list [3, 9], out holds [3, 3, 9, 9] and ends as [3, 9].
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

}  // namespace quirewell::style
