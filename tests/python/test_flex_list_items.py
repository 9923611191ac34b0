"""Documentation pages lay out list items and generated boxes as flex rows: a table of contents whose `li` is a flex
row with a dotted `::after` leader growing between the title and the page number, a menu of `li { display: flex }`
pills in a flex `ul`, a key and value `li` displayed as a grid. An `li` displayed as a flex or grid container used to
lose its layout (its children stacked as blocks in a list; in a flex list flattened to one paragraph with "- " put
in front), the `::before` and `::after` of a flex container kept the inline box of their computed display (no
width, height or border of their own), a flex container inside a flex row was as wide as the whole row, and a
box of `overflow: hidden` let the wide child it clips shrink the whole page.
Every word must stand where Chromium puts it (pdftotext -bbox, within 1.5 pt), and the coloured boxes (leaders,
pills) within 2 px of Chromium's at 96 dpi.
"""

import pytest

from test_floats_text import assert_colours_match, assert_words_match, word_boxes
from test_render_compare import render_chromium, render_ours, require

CSS = ("@page { size: 360pt 300pt; margin: 24pt } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 10pt; "
       "line-height: 1.4 } ul, ol { margin: 0 0 8pt }")

CASES = {
    "a table of contents of flex li with a growing ::after leader": (
        "ol.toc { list-style: none; padding: 0 } ol.toc li { display: flex; align-items: baseline } "
        "ol.toc li::after { content: ''; flex: 1; border-bottom: 2px solid #f00; margin: 0 4px; order: 1 } "
        "ol.toc li .p { order: 2 }",
        "<ol class=toc><li><span>Arrival at the island</span><span class=p>41</span></li>"
        "<li><span>The first winter storm</span><span class=p>52</span></li></ol>",
        {"leader": (255, 0, 0)}),
    "a sized ::before and ::after of a flex div": (
        ".row { display: flex; align-items: center } .row::before { content: ''; width: 30px; height: 12px; "
        "background: #00f; margin-right: 6px } .row::after { content: 'end'; flex: 1; text-align: right; "
        "border-top: 3px solid #0c0 }",
        "<div class=row><span>Alpha beta</span></div>",
        {"before": (0, 0, 255), "after": (0, 204, 0)}),
    "a menu of flex li pills in a flex ul": (
        "ul.menu { display: flex; list-style: none; padding: 0; gap: 10px } ul.menu li { display: flex; gap: 4px; "
        "border: 2px solid #f0f; padding: 2px 4px }",
        "<ul class=menu><li><b>Home</b><i>page</i></li><li><span>Docs</span></li><li>Blog</li></ul>"
        "<p>After the menu.</p>",
        {"pills": (255, 0, 255)}),
    "li displayed as flex rows and as a grid in a plain list": (
        "ul.plain li { display: flex; justify-content: space-between } "
        "ul.grid li { display: grid; grid-template-columns: 60px 1fr }",
        "<ul class=plain><li><span>Left</span><span>Right</span></li><li><span>One</span><span>Two</span></li></ul>"
        "<ul class=grid><li><span>Key</span><span>Value text</span></li></ul>",
        {}),
    "nested flex containers as items of a flex row": (
        ".bar { display: flex; gap: 10px } .bar > div { display: flex; gap: 4px; border: 2px solid #0af; "
        "padding: 2px }",
        "<div class=bar><div><b>Home</b><i>x</i></div><div><span>Docs</span></div><div>Blog</div></div>",
        {"boxes": (0, 170, 255)}),
    "a flex contents entry of overflow: hidden holding a clipped wide line": (
        ".entry { display: flex; overflow: hidden; border: 2px solid #f80 } .entry span { flex: none; "
        "width: 900px }",
        "<div class=entry><span>Chapter one, the long title</span></div><p>The page keeps its scale.</p>",
        {"entry": (255, 136, 0)}),
}


@pytest.mark.parametrize("name", list(CASES))
def test_flex_list_items_match_chromium(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext", "pdftoppm")
    if CASES[name][2]:
        pytest.importorskip("numpy")
        pytest.importorskip("PIL")
    css, body, colours = CASES[name]
    ours = render_ours(qw, f"<html><body>{body}</body></html>", CSS + css, tmp_path / "ours.pdf")
    theirs = render_chromium(body, CSS + css, tmp_path / "chromium.pdf")
    assert_words_match(word_boxes(ours), word_boxes(theirs))
    if colours:
        assert_colours_match(ours, theirs, colours, tmp_path)
