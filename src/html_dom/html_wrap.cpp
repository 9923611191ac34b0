/*
 * Assembles HTML text by joining strings, without building a tree. The document wrapper escapes
 * the language and title but copies the body untouched, and the link inserter returns a copy of
 * its input with flags that tell what happened to it. Values are escaped before they are joined to
 * the markup, since afterwards a quote or angle bracket in them could not be told from the
 * markup's own.
 */
#include "html_dom/html_wrap.h"

#include "core/markup_escape.h"
#include "html_dom/html_parser.h"

namespace quirewell::html_dom {

std::string escape_html(std::string_view text) { return core::escape_markup(text, core::Apostrophe::Decimal); }
std::string escape_link_attribute(std::string_view text) { return core::escape_markup(text, core::Apostrophe::Hex); }

std::string wrap_html_document(const std::optional<std::string>& document_lang,
                               const std::optional<std::string>& document_title, std::string_view body) {
    // The default stands in only for an absent value; a present but empty string stays empty.
    const std::string lang = escape_html(document_lang ? std::string_view(*document_lang) : std::string_view("en"));
    const std::string title =
        escape_html(document_title ? std::string_view(*document_title) : std::string_view("quirewell document"));
    std::string out;
    out.reserve(body.size() + lang.size() + title.size() + 160);
    out += "<!doctype html><html lang=\"";
    out += lang;
    out += "\"><head><meta charset=\"utf-8\" /><meta name=\"viewport\" content=\"width=device-width, initial-scale=1\" "
           "/><title>";
    out += title;
    out += "</title></head><body>";
    out += body;
    out += "</body></html>";
    return out;
}

StylesheetLinkResult inject_stylesheet_link(std::string_view html, const std::optional<std::string>& href,
                                            const std::optional<std::string>& media) {
    StylesheetLinkResult result;
    result.html = std::string(html);
    const std::string_view trimmed_href = href ? trim_unicode_whitespace(*href) : std::string_view();
    if (trimmed_href.empty()) return result;
    // Comes after the blank check, so a blank href leaves preexisting false even if the text has a
    // link.
    if (html.find("rel=\"stylesheet\"") != std::string_view::npos ||
        html.find("rel='stylesheet'") != std::string_view::npos) {
        result.preexisting = true;
        return result;
    }
    std::string link = "<link rel=\"stylesheet\" href=\"" + escape_link_attribute(trimmed_href) + "\"";
    const std::string_view trimmed_media = media ? trim_unicode_whitespace(*media) : std::string_view();
    if (!trimmed_media.empty()) link += " media=\"" + escape_link_attribute(trimmed_media) + "\"";
    link += " />";
    const std::size_t head_end = html.find("</head>");
    if (head_end == std::string_view::npos) return result;
    // The offset was found in html but also fits result.html, which is still an unchanged copy.
    result.html.insert(head_end, link);
    result.injected = true;
    return result;
}

}  // namespace quirewell::html_dom
