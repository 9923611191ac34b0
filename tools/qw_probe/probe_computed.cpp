// qw-probe subcommands of computed styles: the computed-style JSON of one element (or generated box), and the
// "css.computed" debug records of a whole document.

#include <memory>
#include <string>
#include <vector>

#include "css_syntax/css_rules.h"
#include "style/stylesheet.h"
#include "html_dom/html_parser.h"
#include "probe.h"
#include "probe_style.h"
#include "style/computed_cascade.h"
#include "style/computed_container.h"
#include "style/computed_text.h"
#include "style/dom_match.h"

namespace {

namespace probe = quirewell::probe;
namespace style = quirewell::style;
namespace cq = quirewell::style;
namespace cn = quirewell::css_syntax;

// Computes every element's style in document order (parents before children).
struct DocumentStyles {
    std::vector<style::ElementStyle> styles;

    // Each element's container facts are recorded once its style is known, before its descendants are styled.
    void compute(const style::StyleContext& context, style::ElementTree& tree) {
        styles.resize(tree.elements.size());
        for (std::size_t i = 0; i < tree.elements.size(); ++i) {
            const auto& e = tree.elements[i];
            const style::ElementStyle* parent = nullptr;
            style::AncestorRecords ancestors;
            for (const auto* p = e.parent; p; p = p->parent) ancestors.insert(ancestors.begin(), p);
            if (e.parent) parent = &styles[index_of(tree, e.parent)];
            styles[i] = style::compute_element_style(context, e, parent, probe::inline_style_of(e), ancestors);
            tree.elements[i].container = style::container_facts(*styles[i].style);
        }
    }

    static std::size_t index_of(const style::ElementTree& tree, const style::ElementMatchInfo* e) {
        return std::size_t(e - tree.elements.data());
    }
};

bool read_inputs(probe::Args args, std::size_t agent_index, std::string& html, std::string& css,
                 std::optional<std::string>& agent) {
    auto h = probe::read_text(args[0]);
    auto c = probe::read_text(args[1]);
    if (!h || !c) return false;
    html = std::move(*h);
    css = std::move(*c);
    if (args.size() > agent_index) {
        agent = probe::read_text(args[agent_index]);
        if (!agent) return false;
    }
    return true;
}

// css-computed HTML CSS SELECTOR [AGENT_CSS]: the computed-style JSON of the first element the selector matches
// (a SELECTOR ending in ::before, ::after or ::marker asks for that box; "no box" when it has none).
int run_css_computed(probe::Args args) {
    if (args.size() != 3 && args.size() != 4) return probe::fail("usage: css-computed HTML CSS SELECTOR [AGENT_CSS]");
    std::string html, css;
    std::optional<std::string> agent;
    if (!read_inputs(args, 3, html, css, agent)) return 1;
    std::string selector_text(args[2]);
    const style::PseudoElement target = probe::take_pseudo_element_suffix(selector_text);
    auto selector = style::parse_complex_selector(selector_text);
    if (!selector) return probe::fail("invalid selector: \"" + selector_text + "\" does not parse");
    cq::Stylesheet sheet;
    style::StyleContext context;
    context.sheet = &sheet;
    probe::build_probe_stylesheet(css, agent ? &*agent : nullptr, sheet, context.author_order_threshold);
    const auto document = quirewell::html_dom::parse_html_document(html);
    auto tree = style::build_element_match_tree(document);
    DocumentStyles styles;
    styles.compute(context, tree);
    for (std::size_t i = 0; i < tree.elements.size(); ++i) {
        if (!style::match_complex_selector(*selector, tree.elements[i])) continue;
        const style::ElementStyle* result = &styles.styles[i];
        std::optional<style::ElementStyle> derived;
        if (target != style::PseudoElement::None) {
            derived = style::compute_derived_box_style(context, tree.elements[i], *result, target);
            if (!derived) return probe::write_stdout("no box\n") ? 0 : 1;
            result = &*derived;
        }
        return probe::write_stdout(style::serialize_computed_style(*result->style) + "\n") ? 0 : 1;
    }
    return probe::write_stdout("no element\n") ? 0 : 1;
}

// css-computed-log HTML CSS [AGENT_CSS]: the "css.computed" debug records of every element, one per line, with
// element paths as node names.
int run_css_computed_log(probe::Args args) {
    if (args.size() != 2 && args.size() != 3) return probe::fail("usage: css-computed-log HTML CSS [AGENT_CSS]");
    std::string html, css;
    std::optional<std::string> agent;
    if (!read_inputs(args, 2, html, css, agent)) return 1;
    cq::Stylesheet sheet;
    style::StyleContext context;
    context.sheet = &sheet;
    context.element_paths = true;
    std::string out;
    context.debug_log = [&out](std::string_view line) {
        out += line;
        out += '\n';
    };
    probe::build_probe_stylesheet(css, agent ? &*agent : nullptr, sheet, context.author_order_threshold);
    const auto document = quirewell::html_dom::parse_html_document(html);
    auto tree = style::build_element_match_tree(document);
    DocumentStyles styles;
    styles.compute(context, tree);
    for (std::size_t i = 0; i < tree.elements.size(); ++i)
        for (auto target : {style::PseudoElement::Before, style::PseudoElement::After})
            (void)style::compute_derived_box_style(context, tree.elements[i], styles.styles[i], target);
    return probe::write_stdout(out) ? 0 : probe::fail("cannot write output");
}

}  // namespace

QW_PROBE_COMMAND("css-computed", "css-computed HTML CSS SELECTOR [AGENT_CSS]", run_css_computed);
QW_PROBE_COMMAND("css-computed-log", "css-computed-log HTML CSS [AGENT_CSS]", run_css_computed_log);
