/*
 * Walks a parsed document once for link, style and script elements, sorts the findings into at
 * most four warnings, and formats each as a standard-error line and a JSON record. The walk yields
 * borrowed node pointers with an svg flag; the collector copies the strings it needs, so warnings
 * outlive the tree. The overloads that take HTML parse it and then follow the same path as the
 * document ones. Page text is escaped separately for each output, with visible control escapes on
 * the line and JSON escaping in the record.
 */
#include "html_dom/html_asset_checks.h"

#include <cstdio>
#include <vector>

#include "core/json_text.h"
#include "html_dom/html_parser.h"
#include "core/text.h"

namespace quirewell::html_dom {

namespace {

using core::json_escape;

constexpr std::string_view kStylesheetMessage =
    "HTML <link rel=\"stylesheet\"> detected. QuireWell ignores external CSS in HTML; use AssetBundle and "
    "engine.register_bundle(bundle).";
constexpr std::string_view kFontPreloadMessage =
    "HTML font preload detected. QuireWell does not resolve font preloads in HTML; register fonts via AssetBundle.";
constexpr std::string_view kScriptMessage =
    "HTML <script src=...> detected. QuireWell does not execute JS; remove scripts or precompute markup.";

// Indexed by half a byte: 0x1B gives "1" from its high four bits and "b" from its low four, so it
// prints as \x1b.
const char kHex[] = "0123456789abcdef";

// C0 controls, DEL and C1 controls (U+0080..U+009F) become visible escapes; the rest is copied.
std::string escape_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto u = static_cast<unsigned char>(text[i]);
        if (u == '\n') {
            out += "\\n";
        } else if (u == '\r') {
            out += "\\r";
        } else if (u == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u == 0x7F) {
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else if (u == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            const auto c1 = static_cast<unsigned char>(text[++i]);
            out += "\\u00";
            out += kHex[c1 >> 4];
            out += kHex[c1 & 15];
        } else {
            // Bytes of other multi-byte characters pass through one at a time, which leaves their
            // sequences intact.
            out += static_cast<char>(u);
        }
    }
    return out;
}

// One element the check reads, with whether an svg element encloses it (the element itself included).
struct CheckedElement {
    // Borrowed: valid only while the document is alive and its tree unchanged.
    const DomNode* element;
    bool in_svg;
};

// Every link, style and script element under `document`, in document order. One walk over borrowed children,
// so a long document costs a name comparison per node rather than a selector match per node and selector.
std::vector<CheckedElement> asset_elements(const DomNode& document) {
    std::vector<CheckedElement> found;
    std::vector<CheckedElement> stack;
    // Children go on the stack last to first, so they are popped in document order. The document
    // node itself is not tested.
    for (auto it = document.children().rbegin(); it != document.children().rend(); ++it) {
        if (*it) stack.push_back({it->get(), false});
    }
    while (!stack.empty()) {
        const CheckedElement at = stack.back();
        stack.pop_back();
        // A node that is not an element is dropped together with anything below it.
        if (!at.element->is_element()) continue;
        // The flag is inherited through the stack entries, so a style nested several levels below
        // an svg still counts as inside it.
        const bool in_svg = at.in_svg || at.element->is_element_named("svg");
        if (at.element->is_element_named("link") || at.element->is_element_named("style") ||
            at.element->is_element_named("script")) {
            found.push_back({at.element, in_svg});
        }
        const ChildList& children = at.element->children();
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            if (*it) stack.push_back({it->get(), in_svg});
        }
    }
    return found;
}

}  // namespace

std::vector<HtmlAssetWarning> collect_html_asset_warnings(const DomHandle& document) {
    std::vector<std::string> stylesheets, preloads, scripts;
    std::size_t style_blocks = 0;
    bool has_import = false;
    // A null document yields no warnings, and the dereference below relies on this test.
    if (!document) return {};
    for (const CheckedElement& at : asset_elements(*document)) {
        const DomNode& element = *at.element;
        if (element.is_element_named("link")) {
            const auto rel_value = element.attribute("rel");
            const auto href_value = element.attribute("href");
            // A link needs both attributes to count; one without href names nothing to report.
            if (!rel_value || !href_value) continue;
            const std::string rel = ascii_lower(*rel_value);
            const std::string href(*href_value);
            // A substring test, so rel="alternate stylesheet" counts too. It comes first, so a
            // link with both stylesheet and preload is listed once, as a style sheet.
            if (rel.find("stylesheet") != std::string::npos) {
                stylesheets.push_back(href);
            } else if (rel.find("preload") != std::string::npos || rel.find("prefetch") != std::string::npos) {
                const std::string as = ascii_lower(element.attribute("as").value_or(""));
                const std::string type = ascii_lower(element.attribute("type").value_or(""));
                // Either sign is enough: as="font", or a type such as "font/woff2" when `as` is
                // missing.
                if (as == "font" || type.rfind("font/", 0) == 0) preloads.push_back(href);
            }
        } else if (element.is_element_named("style")) {
            // Style blocks inside SVG are left out of the count; links and scripts there are still
            // reported.
            if (at.in_svg) continue;
            ++style_blocks;
            if (text_content(element).find("@import") != std::string::npos) has_import = true;
        } else if (const auto src = element.attribute("src")) {
            // asset_elements returns three element names, so only script is left here. An inline
            // script without src adds nothing.
            scripts.emplace_back(*src);
        }
    }
    std::vector<HtmlAssetWarning> warnings;
    if (!stylesheets.empty()) warnings.push_back({"stylesheet", std::string(kStylesheetMessage), std::move(stylesheets)});
    if (!preloads.empty()) warnings.push_back({"font-preload", std::string(kFontPreloadMessage), std::move(preloads)});
    // Style blocks have no address to list, so their warning carries the count in the message and
    // leaves the details empty.
    if (style_blocks > 0) {
        std::string message = "HTML contains " + std::to_string(style_blocks) +
                              " <style> block(s). QuireWell ignores embedded CSS in HTML; use AssetBundle instead.";
        if (has_import) message += " Detected @import which will be ignored.";
        warnings.push_back({"style-tag", std::move(message), {}});
    }
    if (!scripts.empty()) warnings.push_back({"script", std::string(kScriptMessage), std::move(scripts)});
    return warnings;
}

std::vector<HtmlAssetWarning> collect_html_asset_warnings(std::string_view html) {
    // The parsed tree is a temporary that dies after this statement, which is fine because the
    // warnings own their strings.
    return collect_html_asset_warnings(parse_html_document(html));
}

std::string html_asset_warning_line(std::uint64_t doc_id, const HtmlAssetWarning& warning) {
    std::string line = "[quirewell][assets] doc " + std::to_string(doc_id) + ": " + warning.message;
    if (!warning.details.empty()) {
        line += " (";
        for (std::size_t i = 0; i < warning.details.size() && i < 3; ++i) {
            if (i > 0) line += ", ";
            line += escape_controls(warning.details[i]);
        }
        // With five details the line shows the first three and then ", ...". The record built by
        // html_asset_warning_record lists all five.
        if (warning.details.size() > 3) line += ", ...";
        line += ")";
    }
    line += "\n";
    return line;
}

// Builds the object by hand, so each variable string must go through json_escape. No newline is
// added.
std::string html_asset_warning_record(std::uint64_t doc_id, const HtmlAssetWarning& warning) {
    std::string record = "{\"type\":\"jit.html_asset_warning\",\"doc_id\":" + std::to_string(doc_id) + ",\"kind\":\"" +
                         json_escape(warning.kind) + "\",\"message\":\"" + json_escape(warning.message) +
                         "\",\"details\":[";
    for (std::size_t i = 0; i < warning.details.size(); ++i) {
        if (i > 0) record += ",";
        record += "\"" + json_escape(warning.details[i]) + "\"";
    }
    record += "]}";
    return record;
}

void check_html_assets(const std::function<void(std::string_view)>& write_debug_line, std::uint64_t doc_id,
                       const DomHandle& document) {
    for (const auto& warning : collect_html_asset_warnings(document)) {
        const std::string line = html_asset_warning_line(doc_id, warning);
        std::fwrite(line.data(), 1, line.size(), stderr);  // one write per line, so lines stay whole
        // The callback is optional; an empty function would throw when called.
        if (write_debug_line) write_debug_line(html_asset_warning_record(doc_id, warning));
    }
}

void check_html_assets(const std::function<void(std::string_view)>& write_debug_line, std::uint64_t doc_id,
                       std::string_view html) {
    check_html_assets(write_debug_line, doc_id, parse_html_document(html));
}

}  // namespace quirewell::html_dom
