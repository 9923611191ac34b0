/*
 * Keeps the built-in stylesheet as one raw string literal and publishes it as a string view. The
 * literal has two parts in a fixed order, the base rules and then the rendering rules, and the
 * second part relies on the CSS cascade: at equal specificity the later rule wins. So li starts as
 * display block and ends as list-item, and code starts with white-space pre and ends with inherit.
 * Moving a rule can therefore change its effect even when its text stays the same. A compile-time
 * check compares the literal's length with the base length that the header declares.
 */
#include "engine/user_agent_sheet.h"

namespace quirewell::engine {

namespace {

// The base rules and the HTML rendering rules are one literal: the parser reads the sheet once per prepared CSS.
constexpr char kText[] = R"CSS(
    h1 { font-size: 2em; }
    h2 { font-size: 1.5em; }
    h3 { font-size: 1.17em; }
    h4 { font-size: 1em; }
    h5 { font-size: 0.83em; }
    h6 { font-size: 0.67em; }
    h1, h2, h3, h4, h5, h6 { font-weight: bold; }
    pre { white-space: pre; }
    code, kbd, samp, tt { white-space: pre; }
    span, a, em, strong, i, b, u, small, label { display: inline; }
    /* Treat <svg> like a replaced inline element so it participates in inline layout. */
    svg { display: inline-block; }
    /* Treat <img> like a replaced inline element so it is rendered as an atomic box. */
    img { display: inline-block; }
    html, body, div, p, section, article, header, footer, aside, nav, main, blockquote,
    figure, figcaption,
    h1, h2, h3, h4, h5, h6,
    ul, ol, dl, dt, dd, li, table, thead, tbody, tfoot, tr, td, th, pre, hr { display: block; }
    caption { display: table-caption; text-align: center; }
    td, th { display: table-cell; padding: 1px; }
    th { font-weight: bold; text-align: center; }
    ul, ol { padding-inline-start: 40px; }
    table { break-inside: avoid; }
    thead { break-inside: avoid; }
    /* The presentational rules of the HTML rendering model for the elements the engine renders. */
    table { display: table; border-collapse: separate; border-spacing: 2px; box-sizing: border-box;
            text-indent: initial; }
    thead { display: table-header-group; vertical-align: middle; }
    tbody { display: table-row-group; vertical-align: middle; }
    tfoot { display: table-footer-group; vertical-align: middle; }
    tr { display: table-row; vertical-align: inherit; }
    col { display: table-column; }
    colgroup { display: table-column-group; }
    td, th { vertical-align: inherit; }
    address, center, details, dialog, dir, fieldset, form, legend, listing, menu, plaintext, search, summary,
    xmp { display: block; }
    [hidden], area, base, basefont, datalist, head, link, meta, noembed, noframes, param, rp, script, style,
    template, title { display: none; }
    body { margin: 8px; }
    p, blockquote, figure, listing, plaintext, pre, xmp { margin-block: 1em; }
    blockquote, figure { margin-inline: 40px; }
    address, cite, dfn, em, i, var { font-style: italic; }
    center { text-align: center; }
    h1 { margin-block: 0.67em; }
    h2 { margin-block: 0.83em; }
    h3 { margin-block: 1em; }
    h4 { margin-block: 1.33em; }
    h5 { margin-block: 1.67em; }
    h6 { margin-block: 2.33em; }
    dir, dl, menu, ol, ul { margin-block: 1em; }
    :is(dir, dl, menu, ol, ul) :is(dir, dl, menu, ol, ul) { margin-block: 0; }
    dd { margin-inline-start: 40px; }
    dir, menu { padding-inline-start: 40px; }
    li { display: list-item; }
    ol, ul, menu { counter-reset: list-item; }
    ol { list-style-type: decimal; }
    dir, menu, ul { list-style-type: disc; }
    :is(dir, menu, ol, ul) :is(dir, menu, ul) { list-style-type: circle; }
    :is(dir, menu, ol, ul) :is(dir, menu, ol, ul) :is(dir, menu, ul) { list-style-type: square; }
    pre, listing, plaintext, xmp, code, kbd, samp, tt { font-family: monospace; }
    listing, plaintext, xmp { white-space: pre; }
    /* Code takes its parent's white-space, as in browsers: the base rule's pre kept inline code from wrapping, and
       code inside a pre-wrap block from wrapping at the block's edge, so long code ran off the page. */
    code, kbd, samp, tt { white-space: inherit; }
    nobr { white-space: nowrap; }
    b, strong { font-weight: bolder; }
    big { font-size: larger; }
    small { font-size: smaller; }
    sub { vertical-align: sub; }
    sup { vertical-align: super; }
    sub, sup { line-height: normal; font-size: smaller; }
    a[href] { color: #0000ee; text-decoration: underline; }
    mark { background-color: yellow; color: black; }
    abbr[title], acronym[title] { text-decoration: dotted underline; }
    ins, u { text-decoration: underline; }
    del, s, strike { text-decoration: line-through; }
    q::before { content: open-quote; }
    q::after { content: close-quote; }
    hr { color: gray; border-style: inset; border-width: 1px; margin-block: 0.5em; margin-inline: auto;
         overflow: hidden; }
    [dir=ltr i] { direction: ltr; }
    [dir=rtl i] { direction: rtl; }
    /* Check boxes and radio buttons print as browsers draw them: a 13 px box, filled and marked when checked,
       pale when disabled, so a task list keeps which items are done. */
    input[type=checkbox i], input[type=radio i] { display: inline-block; box-sizing: border-box; width: 13px;
        height: 13px; margin: 3px 3px 0 4px; border: 1px solid #767676; border-radius: 2px;
        background-color: white; }
    input[type=radio i] { border-radius: 50%; margin: 3px 3px 0 5px; }
    input[type=checkbox i][checked] { border-color: #0075ff; background-color: #0075ff; }
    input[type=checkbox i][checked]::after { content: ""; display: block; box-sizing: border-box; width: 4px;
        height: 8px; margin: 0.5px 0 0 3.5px; border: solid white; border-width: 0 1.8px 1.8px 0;
        transform: rotate(40deg); }
    input[type=radio i][checked] { border-color: #0075ff; }
    input[type=radio i][checked]::after { content: ""; display: block; width: 6px; height: 6px; margin: 2.5px;
        border-radius: 50%; background-color: #0075ff; }
    input[type=radio i][checked][disabled]::after { background-color: #d0d0d0; }
    input[type=checkbox i][disabled], input[type=radio i][disabled] { border-color: #c8c8c8;
        background-color: #f7f7f7; }
    input[type=checkbox i][checked][disabled] { border-color: #d0d0d0; background-color: #d0d0d0; }
    input[type=radio i][checked][disabled] { border-color: #c8c8c8; background-color: white; }
    /* Text fields, selects, text areas and buttons print as browsers print a filled-in form: a framed box holding
       the field's value, the chosen option or the typed text, 20 characters wide unless the page sizes it (an
       empty field keeps room to write in). Without these rules an input had no content at all, so a printed form
       lost every value, and a select ran all its options together. */
    input, select, textarea, button { display: inline-block; font-size: 13.333333px; line-height: normal;
        text-indent: 0; text-align: start; letter-spacing: normal; word-spacing: normal; text-transform: none; }
    input[type=hidden i] { display: none !important; }
    input:is(:not([type]), [type=text i], [type=email i], [type=tel i], [type=url i], [type=search i],
        [type=number i], [type=password i], [type=date i], [type=time i], [type=datetime-local i],
        [type=month i], [type=week i]) { border: 1px solid #767676; border-radius: 2px; padding: 1px 2px;
        width: 20ch; background-color: white; white-space: pre; }
    input:is(:not([type]), [type=text i], [type=email i], [type=tel i], [type=url i], [type=search i],
        [type=number i], [type=date i], [type=time i], [type=datetime-local i], [type=month i],
        [type=week i])[value]::before { content: attr(value); }
    /* A field with nothing in it holds one blank line, as browsers print it: without it the empty box had no line
       of text, so it shrank to its padding and borders (a sliver of a box to write in) and sat on the line's
       baseline by its bottom edge. A password prints no bullets, so it is always blank. */
    input:is(:not([type]), [type=text i], [type=email i], [type=tel i], [type=url i], [type=search i],
        [type=number i], [type=date i], [type=time i], [type=datetime-local i], [type=month i],
        [type=week i]):is(:not([value]), [value=""])::before, input[type=password i]::before { content: "\a0"; }
    input:is([type=submit i], [type=reset i], [type=button i]), button { border: 1px solid #767676;
        border-radius: 2px; padding: 2px 7px; background-color: #efefef; text-align: center; }
    input:is([type=submit i], [type=reset i], [type=button i]) { white-space: pre; }
    input:is([type=submit i], [type=reset i], [type=button i])[value]::before { content: attr(value); }
    input[type=submit i]:not([value])::before { content: "Submit"; }
    input[type=reset i]:not([value])::before { content: "Reset"; }
    select { border: 1px solid #767676; border-radius: 2px; padding: 1px 4px; background-color: white;
        white-space: nowrap; }
    select:not([multiple]):not([size]) option:not([selected]) { display: none; }
    option { display: block; }
    textarea { border: 1px solid #767676; border-radius: 2px; padding: 2px; font-family: monospace;
        width: 20ch; min-height: 2.33em; white-space: pre-wrap; overflow-wrap: break-word; }
)CSS";

// The minus one leaves out the literal's closing NUL, and the strict comparison demands at least
// one byte after the base rules. Only the total length is compared, so the build still passes when
// an edit moves the point where the base rules end. Adding 10 characters to a base rule, for
// instance, calls for raising kUserAgentBaseBytes by 10. Every byte counts: the newline right
// after the opening delimiter, the indentation and the CSS comments. To change what a base rule
// does without touching its bytes, add an overriding rule in the second part, as the later table
// and li rules do.
static_assert(sizeof(kText) - 1 > kUserAgentBaseBytes);

}  // namespace

// The explicit length spares a scan for the NUL and keeps it out of the view. The view points into
// static storage, so pieces cut from it stay valid for the whole run. Its initializer is a
// constant expression, so static objects in other source files can read it during their own
// start-up. A const at namespace scope has internal linkage by default; the extern declaration in
// the included header is what lets other files link to it. Since the literal is raw, a CSS escape
// such as the one for the blank line in empty fields reaches the parser with its backslash intact.
const std::string_view kUserAgentStylesheet{kText, sizeof(kText) - 1};

}  // namespace quirewell::engine
