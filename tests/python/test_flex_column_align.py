"""Items of a column flex container that are not stretched across it are as wide as their content, so
`align-items: center` centres them, as in every browser: the title page of a report (`display: flex;
flex-direction: column; align-items: center`) once printed its title and subtitle at the left edge, since each
item was measured as a block box filling the whole width. Every word must stand where Chromium puts it
(pdftotext -bbox, within 2 px at 96 dpi).
"""

import pytest

from test_floats_text import assert_words_match, word_boxes
from test_render_compare import render_chromium, render_ours, require

CSS = ("@page { size: 420pt 595pt; margin: 40pt } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 10pt; "
       "line-height: 14pt } h1 { font-size: 20pt; line-height: 26pt; margin: 0 0 8pt } p { margin: 0 0 6pt } "
       ".col { display: flex; flex-direction: column; margin-bottom: 20pt }")

LONG = " ".join(f"wrapping{i}" for i in range(40))

CASES = {
    "centred title page": "<div class=col style='align-items: center; height: 300pt; justify-content: center'>"
                          "<h1>Annual Report</h1><p>Fiscal year 2026</p></div>",
    "items at the end": "<div class=col style='align-items: flex-end'><h1>Endtitle</h1><p>Endline one</p></div>",
    "one item centred by align-self": "<div class=col><p>Startline</p><p style='align-self: center'>Centreline</p>"
                                      "<p>Stretchline</p></div>",
    "auto side margins": "<div class=col><p style='margin: 0 auto'>Marginline</p><p style='margin-left: auto'>"
                         "Rightline</p></div>",
    "a long centred paragraph fills the width": f"<div class=col style='align-items: center'><p>{LONG}</p>"
                                                "<p>Shortline</p></div>",
}


@pytest.mark.parametrize("name", list(CASES))
def test_unstretched_column_items_are_as_wide_as_their_content(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext")
    body = CASES[name]
    ours = render_ours(qw, f"<html><body>{body}</body></html>", CSS, tmp_path / "ours.pdf")
    theirs = render_chromium(body, CSS, tmp_path / "chromium.pdf")
    assert_words_match(word_boxes(ours), word_boxes(theirs))
