#pragma once

// Text-level services for HTML the engine renders or hands back: wrapping a fragment into a document,
// inserting a stylesheet link, and the two escapes they use. Nothing here parses HTML.

#include <optional>
#include <string>
#include <string_view>

namespace quirewell::html_dom {

// "<!doctype html><html lang=…><head>…<title>…</title></head><body>" + body + "</body></html>", with the
// language ("en" when unset) and the title ("quirewell document" when unset) escaped; the body is copied as is.
std::string wrap_html_document(const std::optional<std::string>& document_lang,
                               const std::optional<std::string>& document_title, std::string_view body);

struct StylesheetLinkResult {
    std::string html;
    bool injected = false;     // a link was inserted before "</head>"
    bool preexisting = false;  // the text already had rel="stylesheet" or rel='stylesheet'
};

// Inserts <link rel="stylesheet" href=… [media=…] /> before the first "</head>" unless the text already has a
// stylesheet link; a blank href changes nothing.
StylesheetLinkResult inject_stylesheet_link(std::string_view html, const std::optional<std::string>& href,
                                            const std::optional<std::string>& media);

// & < > " ' as &amp; &lt; &gt; &quot; &#39;
std::string escape_html(std::string_view text);
// & " < > ' as &amp; &quot; &lt; &gt; &#x27;
std::string escape_link_attribute(std::string_view text);

}  // namespace quirewell::html_dom
