#pragma once

// Advisory checks of a document for constructs the engine will not load (external style sheets, font
// preloads, embedded style blocks, scripts). They change nothing; each kind is reported once.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "html_dom/dom.h"

namespace quirewell::html_dom {

struct HtmlAssetWarning {
    std::string kind;  // "stylesheet", "font-preload", "style-tag" or "script"
    std::string message;
    std::vector<std::string> details;  // document order
};

// The warnings of one parsed document (borrowed), in the order stylesheet, font-preload, style-tag, script.
std::vector<HtmlAssetWarning> collect_html_asset_warnings(const DomHandle& document);
// The same for an HTML text, which it parses.
std::vector<HtmlAssetWarning> collect_html_asset_warnings(std::string_view html);

// The standard-error line of a warning: "[quirewell][assets] doc {}: {}{}\n" with at most three details;
// control characters in details are escaped so a document cannot forge log lines.
std::string html_asset_warning_line(std::uint64_t doc_id, const HtmlAssetWarning& warning);
// The debug-log record {"type":"jit.html_asset_warning","doc_id":N,"kind":…,"message":…,"details":[…]}.
std::string html_asset_warning_record(std::uint64_t doc_id, const HtmlAssetWarning& warning);

// Writes each warning's line to standard error and, when `write_debug_line` is set (the engine keeps a debug
// log), its record. Never fails. A render checks the document it parsed for its story, so the HTML is read once.
void check_html_assets(const std::function<void(std::string_view)>& write_debug_line, std::uint64_t doc_id,
                       const DomHandle& document);
// The same for an HTML text, which it parses.
void check_html_assets(const std::function<void(std::string_view)>& write_debug_line, std::uint64_t doc_id,
                       std::string_view html);

}  // namespace quirewell::html_dom
