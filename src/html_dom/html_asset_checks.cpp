#include "html_dom/html_asset_checks.h"

#include <cstdio>

#include "core/json_text.h"
#include "html_dom/html_parser.h"
#include "html_dom/query.h"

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
            out += static_cast<char>(u);
        }
    }
    return out;
}

bool inside_svg(const DomHandle& element) {
    for (DomHandle node = element; node; node = node->parent()) {
        if (node->is_element_named("svg")) return true;
    }
    return false;
}

}  // namespace

std::vector<HtmlAssetWarning> collect_html_asset_warnings(const DomHandle& document) {
    std::vector<std::string> stylesheets, preloads, scripts;
    if (auto links = query_selector_all(document, "link[rel][href]"); links.ok()) {
        for (const auto& link : links.value()) {
            const std::string rel = ascii_lower(link->attribute("rel").value_or(""));
            const std::string href(link->attribute("href").value_or(""));
            if (rel.find("stylesheet") != std::string::npos) {
                stylesheets.push_back(href);
            } else if (rel.find("preload") != std::string::npos || rel.find("prefetch") != std::string::npos) {
                const std::string as = ascii_lower(link->attribute("as").value_or(""));
                const std::string type = ascii_lower(link->attribute("type").value_or(""));
                if (as == "font" || type.rfind("font/", 0) == 0) preloads.push_back(href);
            }
        }
    }
    std::size_t style_blocks = 0;
    bool has_import = false;
    if (auto styles = query_selector_all(document, "style"); styles.ok()) {
        for (const auto& style : styles.value()) {
            if (inside_svg(style)) continue;
            ++style_blocks;
            if (text_content(*style).find("@import") != std::string::npos) has_import = true;
        }
    }
    if (auto found = query_selector_all(document, "script[src]"); found.ok()) {
        for (const auto& script : found.value()) scripts.emplace_back(script->attribute("src").value_or(""));
    }
    std::vector<HtmlAssetWarning> warnings;
    if (!stylesheets.empty()) warnings.push_back({"stylesheet", std::string(kStylesheetMessage), std::move(stylesheets)});
    if (!preloads.empty()) warnings.push_back({"font-preload", std::string(kFontPreloadMessage), std::move(preloads)});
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
        if (warning.details.size() > 3) line += ", ...";
        line += ")";
    }
    line += "\n";
    return line;
}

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
        if (write_debug_line) write_debug_line(html_asset_warning_record(doc_id, warning));
    }
}

void check_html_assets(const std::function<void(std::string_view)>& write_debug_line, std::uint64_t doc_id,
                       std::string_view html) {
    check_html_assets(write_debug_line, doc_id, parse_html_document(html));
}

}  // namespace quirewell::html_dom
