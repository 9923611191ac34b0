/*
 * Runs the selector and style sheet code on command-line input and prints plain lines that a test
 * can compare. The match command parses the selector list first, then builds the HTML document and
 * its element tree, and tries the selectors on one element after another. The parse command turns
 * a style sheet into a list of rules and collects the errors it recovered from. Both gather their
 * output in one string and write it last, so an early failure leaves no partial result.
 */
#include <string>
#include <vector>

#include "css_syntax/css_rules.h"
#include "css_syntax/css_scan.h"
#include "html_dom/html_parser.h"
#include "probe.h"
#include "style/dom_match.h"
#include "style/selector.h"
#include "style/selector_match.h"

namespace {

namespace probe = quirewell::probe;

// css-match HTML SELECTOR: prints the 0-based pre-order index of every element the selector list matches.
int run_css_match(probe::Args args) {
    if (args.size() != 2) return probe::fail("usage: css-match HTML SELECTOR");
    auto html = probe::read_text(args[0]);
    if (!html) return 1;
    auto pieces = quirewell::css_syntax::split_css_top_level(args[1], ',');
    if (!pieces.ok()) return probe::fail("invalid selector: " + pieces.error().message);
    std::vector<quirewell::style::ComplexSelector> selectors;
    for (const auto& piece : pieces.value()) {
        auto selector = quirewell::style::parse_complex_selector(piece);
        // One piece that does not parse ends the command; the remaining selectors are not tried
        // alone.
        if (!selector) return probe::fail("invalid selector: \"" + piece + "\" does not parse");
        selectors.push_back(std::move(*selector));
    }
    const auto document = quirewell::html_dom::parse_html_document(*html);
    const auto tree = quirewell::style::build_element_match_tree(document);
    std::string out;
    // Declared outside both loops so that one cache serves all the element and selector pairs of
    // this tree.
    quirewell::style::MatchCache cache;
    for (std::size_t i = 0; i < tree.elements.size(); ++i) {
        for (const auto& s : selectors) {
            if (quirewell::style::match_complex_selector(s, tree.elements[i], quirewell::style::PseudoElement::None,
                                                         &cache)) {
                out += std::to_string(i);
                out += '\n';
                // An element is printed once however many selectors match it: with "p, .a", a p of
                // class a gives one line.
                break;
            }
        }
    }
    return probe::write_stdout(out) ? 0 : probe::fail("cannot write output");
}

// css-parse CSS: reads a style sheet with error recovery; prints one line per rule and per recovered error.
int run_css_parse(probe::Args args) {
    if (args.size() != 1) return probe::fail("usage: css-parse CSS");
    auto css = probe::read_text(args[0]);
    if (!css) return 1;
    std::string out;
    namespace cn = quirewell::css_syntax;
    // The callback appends to the same string while the parser runs, so error lines come before
    // all rule lines, wherever the errors stood in the sheet.
    const auto rules =
        cn::parse_stylesheet_recovering(*css, [&](const cn::CssError& e) { out += cn::css_error_record(e) + "\n"; });
    for (const auto& rule : rules) {
        if (rule.is_style())
            out += "rule " + rule.selector_text + " (" + std::to_string(rule.declarations.size()) + ")\n";
        else
            out += "@" + rule.name + " " + rule.prelude + "\n";
    }
    return probe::write_stdout(out) ? 0 : probe::fail("cannot write output");
}

}  // namespace

QW_PROBE_COMMAND("css-match", "css-match HTML SELECTOR", run_css_match);
QW_PROBE_COMMAND("css-parse", "css-parse CSS", run_css_parse);
