/*
 * Checks the warnings for assets that HTML refers to but the engine ignores, and the helpers that
 * build or extend an HTML document. collect_html_asset_warnings groups its findings by kind; each
 * warning can then be formatted as a readable log line or as a JSON record, and check_html_assets
 * does the whole path, writing lines to stderr and handing records to a callback. The last test
 * covers wrap_html_document and inject_stylesheet_link, which work on markup strings.
 */
#include "html_dom/html_asset_checks.h"

#include <gtest/gtest.h>

#include "html_dom/html_wrap.h"

namespace quirewell::html_dom {
namespace {

TEST(HtmlAssetChecks, Kinds) {
    // The rel value is a list of words compared without regard to case, so "Alternate StyleSheet"
    // counts. A font is recognised by its as value or by its type. The link that is both
    // stylesheet and font preload is reported only as a stylesheet, and the link without href is
    // not listed. A style inside svg is not counted, nor is a script without src.
    auto warnings = collect_html_asset_warnings(
        "<link rel='Alternate StyleSheet' href='a.css'><link rel='preload' as='FONT' href='f.woff2'>"
        "<link rel='prefetch' type='font/woff2' href='g.woff2'><link rel='preload' as='style' href='s.css'>"
        "<link rel='stylesheet preload' as='font' href='x.css'><link rel='stylesheet'>"
        "<style>@IMPORT x;</style><svg><style>@import y;</style></svg><script src=''></script><script>1</script>");
    // There is one warning per kind, in a fixed order that does not follow the markup.
    ASSERT_EQ(warnings.size(), 4u);
    EXPECT_EQ(warnings[0].kind, "stylesheet");
    EXPECT_EQ(warnings[0].details, (std::vector<std::string>{"a.css", "x.css"}));
    EXPECT_EQ(warnings[0].message,
              "HTML <link rel=\"stylesheet\"> detected. QuireWell ignores external CSS in HTML; use AssetBundle and "
              "engine.register_bundle(bundle).");
    EXPECT_EQ(warnings[1].kind, "font-preload");
    EXPECT_EQ(warnings[1].details, (std::vector<std::string>{"f.woff2", "g.woff2"}));
    EXPECT_EQ(warnings[2].kind, "style-tag");
    // No sentence about @import is expected: the counted block spells it in upper case, and the
    // lower-case one is inside svg.
    EXPECT_EQ(warnings[2].message,
              "HTML contains 1 <style> block(s). QuireWell ignores embedded CSS in HTML; use AssetBundle instead.");
    EXPECT_EQ(warnings[3].kind, "script");
    EXPECT_EQ(warnings[3].details, (std::vector<std::string>{""}));
    EXPECT_TRUE(collect_html_asset_warnings("<p>plain</p>").empty());
    auto imports = collect_html_asset_warnings("<style>@import 'a.css';</style>");
    EXPECT_EQ(imports[0].message,
              "HTML contains 1 <style> block(s). QuireWell ignores embedded CSS in HTML; use AssetBundle instead. "
              "Detected @import which will be ignored.");
}

// Elements of the three kinds mixed and nested: each list keeps document order, an svg anywhere above a style
// (not only its parent) hides it, and names match in any case and inside any element.
TEST(HtmlAssetChecks, NestedAndInterleaved) {
    // The scripts and links alternate across branches, so grouping by kind must not disturb the
    // order within a list. The svg hides the style two levels down, but the script inside it is
    // still reported.
    auto warnings = collect_html_asset_warnings(
        "<body><div><SCRIPT SRC='a.js'></SCRIPT><p><LINK REL=stylesheet HREF=one.css></p></div>"
        "<svg><g><g><style>@import z;</style></g></g><script src='in-svg.js'></script></svg>"
        "<section><style>p{}</style><div><div><script src='b.js'></script><link rel=stylesheet href=two.css>"
        "</div></div></section><style>q{}</style></body>");
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0].kind, "stylesheet");
    EXPECT_EQ(warnings[0].details, (std::vector<std::string>{"one.css", "two.css"}));
    EXPECT_EQ(warnings[1].kind, "style-tag");
    // Three style elements are written, and the one below svg is left out of the count.
    EXPECT_EQ(warnings[1].message,
              "HTML contains 2 <style> block(s). QuireWell ignores embedded CSS in HTML; use AssetBundle instead.");
    EXPECT_EQ(warnings[2].kind, "script");
    EXPECT_EQ(warnings[2].details, (std::vector<std::string>{"a.js", "in-svg.js", "b.js"}));
    // A deep chain is walked without recursion.
    std::string deep;
    for (int i = 0; i < 50'000; ++i) deep += "<div>";
    deep += "<script src=deep.js></script>";
    auto deep_warnings = collect_html_asset_warnings(deep);
    ASSERT_EQ(deep_warnings.size(), 1u);
    EXPECT_EQ(deep_warnings[0].details, (std::vector<std::string>{"deep.js"}));
}

TEST(HtmlAssetChecks, LinesAndRecords) {
    // Five details show the limit of the log line, which prints three and then an ellipsis, while
    // the record keeps them all. The third contains a line break followed by the log prefix.
    HtmlAssetWarning scripts{"script", "m", {"a.js", "b\"\\.js", "c\n[quirewell] forged", "d.js", "e.js"}};
    // The line break is written as \n, since a raw one would make the rest of the detail look like
    // a separate log entry. Quotes and backslashes stay as they are here, but the JSON record must
    // escape them.
    EXPECT_EQ(html_asset_warning_line(7, scripts),
              "[quirewell][assets] doc 7: m (a.js, b\"\\.js, c\\n[quirewell] forged, ...)\n");
    EXPECT_EQ(html_asset_warning_record(7, scripts),
              "{\"type\":\"jit.html_asset_warning\",\"doc_id\":7,\"kind\":\"script\",\"message\":\"m\",\"details\":"
              "[\"a.js\",\"b\\\"\\\\.js\",\"c\\n[quirewell] forged\",\"d.js\",\"e.js\"]}");
    // Without details the line has no parentheses.
    HtmlAssetWarning style{"style-tag", "s", {}};
    EXPECT_EQ(html_asset_warning_line(0, style), "[quirewell][assets] doc 0: s\n");
    std::vector<std::string> records;
    // Capturing has to start before the call, because the line goes straight to stderr.
    testing::internal::CaptureStderr();
    check_html_assets([&](std::string_view r) { records.emplace_back(r); }, 3, "<script src=x.js></script>");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[quirewell][assets] doc 3: HTML <script src=...> detected. QuireWell does not execute JS; remove "
                   "scripts or precompute markup. (x.js)\n");
    ASSERT_EQ(records.size(), 1u);
}

TEST(HtmlWrap, WrapAndInject) {
    // A missing language and title fall back to "en" and "quirewell document". The body is
    // inserted as markup, without escaping.
    EXPECT_EQ(wrap_html_document(std::nullopt, std::nullopt, "<p>Hi</p>"),
              "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\" /><meta name=\"viewport\" "
              "content=\"width=device-width, initial-scale=1\" /><title>quirewell document</title></head><body><p>Hi</p>"
              "</body></html>");
    // The language is escaped for a quoted attribute and the title for element text, so neither
    // can end its place early.
    const std::string wrapped = wrap_html_document(std::string("de\"x"), std::string("Tom & Jerry's <1>"), "");
    EXPECT_NE(wrapped.find("lang=\"de&quot;x\""), std::string::npos);
    EXPECT_NE(wrapped.find("<title>Tom &amp; Jerry&#39;s &lt;1&gt;</title>"), std::string::npos);
    // 20 is the length of the expected tail.
    EXPECT_EQ(wrapped.substr(wrapped.size() - 20), "<body></body></html>");

    // The link goes directly before the closing head tag, and spaces around the href are trimmed.
    auto injected = inject_stylesheet_link("<html><head></head><body></body></html>", std::string("  a.css "), std::nullopt);
    EXPECT_TRUE(injected.injected);
    EXPECT_EQ(injected.html, "<html><head><link rel=\"stylesheet\" href=\"a.css\" /></head><body></body></html>");
    auto media = inject_stylesheet_link("<head></head>", std::string("a.css?x=1&y='2'"), std::string("print"));
    // The apostrophe is written as &#x27; here but as &#39; in the wrapped title, so the two
    // outputs differ in their escaping.
    EXPECT_EQ(media.html, "<head><link rel=\"stylesheet\" href=\"a.css?x=1&amp;y=&#x27;2&#x27;\" media=\"print\" /></head>");
    // A blank media value is dropped instead of giving an attribute.
    EXPECT_EQ(inject_stylesheet_link("<head></head>", std::string("a"), std::string("  ")).html,
              "<head><link rel=\"stylesheet\" href=\"a\" /></head>");
    // An existing stylesheet link prevents the insertion even though its href is a different one.
    auto pre = inject_stylesheet_link("<link rel='stylesheet' href='x.css'></head>", std::string("a"), std::nullopt);
    EXPECT_TRUE(pre.preexisting);
    EXPECT_FALSE(pre.injected);
    // The closing head tag is matched in lower case only; without a match neither flag is set.
    auto upper = inject_stylesheet_link("<HEAD></HEAD>", std::string("a"), std::nullopt);
    EXPECT_FALSE(upper.injected || upper.preexisting);
    // A blank href leaves the markup unchanged and sets neither flag.
    auto blank = inject_stylesheet_link("<head></head>", std::string("  "), std::nullopt);
    EXPECT_EQ(blank.html, "<head></head>");
    EXPECT_FALSE(blank.injected || blank.preexisting);
}

}  // namespace
}  // namespace quirewell::html_dom
