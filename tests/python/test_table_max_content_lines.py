"""A table cell as wide as its text keeps the text on one line: a price list's nested table of options
("Colours: black, slate, moss") and a table that shrinks to its content. The column was sized to the text's
width measured as one run, the line breaker added up its words and spaces measured one by one, and the two sums
differed in the last thousandth of a point, so the last word of the widest line broke onto a line of its own.
Every word must stand where Chromium puts it (pdftotext -bbox, within 2 px at 96 dpi).
"""

import pytest

from test_floats_text import assert_words_match, word_boxes
from test_render_compare import render_chromium, render_ours, require

CSS = ("@page { size: 400pt 300pt; margin: 20pt } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 10pt; "
       "line-height: 14pt } table { border-collapse: collapse } td { padding: 0 6pt 0 0; vertical-align: top } "
       ".main > tbody > tr > td { border: 1px solid #999; padding: 4pt } .inner { font-size: 8.5pt }")

CASES = {
    "options nested in a price list's row": (
        "<table class=main><tr><td>Trekking pole</td><td><table class=inner><tr><td>Length</td>"
        "<td>110–135 cm</td></tr><tr><td>Colours</td><td>high, low, red, strobe</td></tr></table></td>"
        "<td>€64.90</td></tr></table>"),
    "tables shrunk to their text": (
        "<table style='font-size: 9.5pt'><tr><td>high, low, red, strobe</td></tr></table>"
        "<table style='font-size: 7.5pt'><tr><td>Three sections, cork grip</td></tr></table>"
        "<table style='font-size: 9pt'><tr><td>Rechargeable, red light mode</td></tr></table>"),
}


@pytest.mark.parametrize("name", list(CASES))
def test_cells_as_wide_as_their_text_keep_it_on_one_line(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext")
    body = CASES[name]
    ours = render_ours(qw, f"<html><body>{body}</body></html>", CSS, tmp_path / "ours.pdf")
    theirs = render_chromium(body, CSS, tmp_path / "chromium.pdf")
    assert_words_match(word_boxes(ours), word_boxes(theirs))
