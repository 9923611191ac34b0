"""An absolutely positioned box inside a line of text, with auto top and bottom, stands at the top of the line it
was in, as Chromium prints it: clause numbers made by `li::before { position: absolute; left: 0 }` beside
their paragraphs' first lines (terms and conditions, legal documents). The line drew such a box at its baseline,
so every clause number hung a line lower than its text. Every word must stand where Chromium puts it
(pdftotext -bbox, within 2 px at 96 dpi).
"""

import pytest

from test_floats_text import assert_words_match, word_boxes, words
from test_render_compare import render_chromium, render_ours, require

CSS = ("@page { size: 420pt 595pt; margin: 40pt } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 10pt; "
       "line-height: 14pt } ol { list-style: none; padding: 0; margin: 0; counter-reset: c } "
       "li { counter-increment: c; position: relative; padding-left: 3em; margin-bottom: 6pt } "
       "li::before { content: 'No' counter(c); position: absolute; left: 0; font-weight: bold } "
       ".box { position: relative; margin-bottom: 10pt }")

CASES = {
    "clause numbers": "<ol>" + "".join(f"<li>{words(f'c{k}x', 30 + 10 * k)}</li>" for k in range(3)) + "</ol>",
    "a positioned span at a paragraph's start": "<div class=box><span style='position: absolute; left: 0'>"
                                                f"Start</span>{words('s', 40)}</div>",
    "a positioned span at the right": f"<div class=box><span style='position: absolute; right: 0'>Edge</span>"
                                      f"{words('r', 40)}</div>",
}


@pytest.mark.parametrize("name", list(CASES))
def test_positioned_boxes_in_a_line_stand_at_its_top(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext")
    body = CASES[name]
    ours = render_ours(qw, f"<html><body>{body}</body></html>", CSS, tmp_path / "ours.pdf")
    theirs = render_chromium(body, CSS, tmp_path / "chromium.pdf")
    assert_words_match(word_boxes(ours), word_boxes(theirs))
