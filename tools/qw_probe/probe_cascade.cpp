// qw-probe subcommands of the cascade: the cascaded blocks of one element, and the rules every element matches.

#include <string>
#include <vector>

#include "css_syntax/css_rules.h"
#include "css_syntax/css_scan.h"
#include "style/stylesheet.h"
#include "html_dom/html_parser.h"
#include "probe.h"
#include "probe_style.h"
#include "style/cascade.h"
#include "style/dom_match.h"
#include "style/property_describe.h"

namespace {

namespace probe = quirewell::probe;
namespace style = quirewell::style;
namespace cq = quirewell::style;
namespace cn = quirewell::css_syntax;

// Gives the word that a "block" line prints for where its declarations came from. The "?" after
// the switch is reached only by a value that matches none of the enumerators.
const char* origin_name(style::CascadeOrigin origin) {
    switch (origin) {
        case style::CascadeOrigin::UserAgent: return "user-agent";
        case style::CascadeOrigin::Author: return "author";
        case style::CascadeOrigin::Inline: return "inline";
        case style::CascadeOrigin::Root: return "root";
    }
    return "?";
}

// The custom properties of `e`'s parent, cascading every ancestor from the root down.
style::SharedCustomProperties parent_custom(const style::CascadeContext& ctx, const style::ElementMatchInfo& e) {
    // Parents are collected from the nearest outward, so the root lands last. For the root element
    // itself the chain stays empty and the result is a default-constructed handle, meaning nothing
    // is inherited.
    std::vector<const style::ElementMatchInfo*> chain;
    for (const auto* p = e.parent; p; p = p->parent) chain.push_back(p);
    style::SharedCustomProperties custom;
    // Walking the chain backwards lets each ancestor cascade with the values of the one above it.
    // For html > body > p, asked about p, the chain is body, html: html is cascaded with nothing
    // inherited, then body with html's result, and body's set is returned.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        auto r = style::cascade_element(ctx, **it, custom, probe::inline_style_of(**it));
        // An ancestor without a result leaves the set from further up in force, so inheritance
        // passes through it.
        if (r) custom = r->custom_properties;
    }
    return custom;
}

// css-cascade HTML CSS SELECTOR [AGENT_CSS]: the cascaded blocks of the first element the selector matches, in
// application order (a SELECTOR ending in ::before, ::after or ::marker asks for that box), then the element's
// custom properties, the var() texts that did not substitute and the author flag of font-weight.
int run_css_cascade(probe::Args args) {
    if (args.size() != 3 && args.size() != 4) return probe::fail("usage: css-cascade HTML CSS SELECTOR [AGENT_CSS]");
    auto html = probe::read_text(args[0]);
    auto css = probe::read_text(args[1]);
    if (!html || !css) return 1;
    // Stays empty without a fourth argument, and a null agent sheet is then handed to the
    // stylesheet builder. A file that was named but cannot be read ends the command instead of
    // falling back to that case.
    std::optional<std::string> agent;
    if (args.size() == 4) {
        agent = probe::read_text(args[3]);
        if (!agent) return 1;
    }
    std::string selector_text(args[2]);
    // The pseudo-element is dealt with before parsing because the selector is matched against
    // elements. For p::before the loop below looks for p, and the target decides which of its
    // boxes is cascaded.
    const style::PseudoElement target = probe::take_pseudo_element_suffix(selector_text);
    auto selector = style::parse_complex_selector(selector_text);
    if (!selector) return probe::fail("invalid selector: \"" + selector_text + "\" does not parse");

    cq::Stylesheet sheet;
    style::CascadeContext ctx;
    // The context keeps only a pointer, so the sheet must outlive it. Taking the address before
    // the sheet is filled is fine because the same object is filled in place.
    ctx.sheet = &sheet;
    // Fills both the sheet and the context's author order threshold, so it has to run before the
    // first cascade_element call.
    probe::build_probe_stylesheet(*css, agent ? &*agent : nullptr, sheet, ctx.author_order_threshold);
    const auto document = quirewell::html_dom::parse_html_document(*html);
    const auto tree = style::build_element_match_tree(document);
    for (const auto& e : tree.elements) {
        // The first match in tree order decides the output: every path after this line returns, so
        // later matches are not looked at.
        if (!style::match_complex_selector(*selector, e)) continue;
        const auto inherited = parent_custom(ctx, e);
        std::optional<style::CascadeResult> result;
        if (target == style::PseudoElement::None) {
            result = style::cascade_element(ctx, e, inherited, probe::inline_style_of(e));
        } else {
            // A generated box inherits from its own element, not from the element's parent, so the
            // element is cascaded first and its custom properties are passed on. The style
            // attribute goes into that first call only, since it applies to the element and not to
            // its generated boxes.
            auto own = style::cascade_element(ctx, e, inherited, probe::inline_style_of(e));
            result = style::cascade_element(ctx, e, own ? own->custom_properties : inherited, std::nullopt, target);
        }
        // Having no box is an answer, not an error: the exit status is still 0 unless the write
        // fails.
        if (!result) return probe::write_stdout("no box\n") ? 0 : 1;
        std::string out;
        for (const auto& b : result->blocks) {
            out += "block ";
            out += origin_name(b.origin);
            out += b.important ? " important" : " normal";
            // A dash marks a block outside any layer, which keeps it apart from layer number 0.
            out += " layer=" + (b.layer ? std::to_string(*b.layer) : std::string("-"));
            // Printed as ids,classes,types, so a rule with the selector "#a .b p" shows
            // spec=1,1,1.
            out += " spec=" + std::to_string(b.specificity.ids) + "," + std::to_string(b.specificity.classes) + "," +
                   std::to_string(b.specificity.types);
            out += " order=" + std::to_string(b.source_order);
            out += b.starts_layer_group ? " group" : "";
            out += " " + (b.selector_text ? *b.selector_text : std::string("-")) + "\n";
            const std::string described = style::describe_specified_style(*b.block);
            std::size_t start = 0;
            // Indents each line of the description by two spaces. A last line without a newline is
            // still printed, and a closing newline adds no blank line: for "a\nb\n" start goes 0,
            // 2, 4 and the loop ends at the size, 4.
            while (start < described.size()) {
                std::size_t end = described.find('\n', start);
                if (end == std::string::npos) end = described.size();
                out += "  " + described.substr(start, end - start) + "\n";
                start = end + 1;
            }
        }
        for (const auto& [name, value] : *result->custom_properties) out += "custom " + name + "=" + value + "\n";
        for (const auto& text : result->vars_unresolved) out += "unresolved " + text + "\n";
        out += "font-weight-from-author ";
        // The flag has three states: a dash when it holds no value, otherwise yes or no. The outer
        // test must come first because the inner one dereferences the optional.
        out += !result->font_weight_from_author ? "-" : *result->font_weight_from_author ? "yes" : "no";
        out += "\n";
        return probe::write_stdout(out) ? 0 : 1;
    }
    return probe::write_stdout("no element\n") ? 0 : 1;
}

// css-cascade-matches HTML CSS: for every element (0-based pre-order index), the selector texts of the rules the
// cascade applies to it, one "INDEX<TAB>SELECTOR" line each, in application order.
int run_css_cascade_matches(probe::Args args) {
    if (args.size() != 2) return probe::fail("usage: css-cascade-matches HTML CSS");
    auto html = probe::read_text(args[0]);
    auto css = probe::read_text(args[1]);
    if (!html || !css) return 1;
    cq::Stylesheet sheet;
    style::CascadeContext ctx;
    ctx.sheet = &sheet;
    // The null pointer means no agent stylesheet text is supplied; this command has no argument
    // for one.
    probe::build_probe_stylesheet(*css, nullptr, sheet, ctx.author_order_threshold);
    const auto document = quirewell::html_dom::parse_html_document(*html);
    const auto tree = style::build_element_match_tree(document);
    std::string out;
    for (std::size_t i = 0; i < tree.elements.size(); ++i) {
        // Only the selectors of the applied rules are wanted here, so the element is cascaded
        // alone, with no inherited custom properties and no inline style.
        auto result = style::cascade_element(ctx, tree.elements[i], nullptr, std::nullopt);
        // Blocks without selector text are skipped because there would be nothing to print after
        // the index. An element with no such rule adds no line, so indexes can be missing from the
        // output.
        for (const auto& b : result->blocks)
            if (b.selector_text) out += std::to_string(i) + "\t" + *b.selector_text + "\n";
    }
    return probe::write_stdout(out) ? 0 : probe::fail("cannot write output");
}

}  // namespace

QW_PROBE_COMMAND("css-cascade", "css-cascade HTML CSS SELECTOR [AGENT_CSS]", run_css_cascade);
QW_PROBE_COMMAND("css-cascade-matches", "css-cascade-matches HTML CSS", run_css_cascade_matches);
