"""A table cell's lines of mixed inline content (elements, line breaks) align by the cell's text-align, as a cell of
plain text does, and the spaces of the markup after a line break start no line: every word stands where headless
Chromium puts it, within 1.5 pt (pdftotext -bbox)."""

import pytest

from test_floats_text import assert_words_match, word_boxes
from test_render_compare import render_chromium, render_ours, require

CSS = ("@page { size: 600px 400px; margin: 20px } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 16px; "
       "line-height: 20px } table { width: 100% } td, th { border: 1px solid black }")

CASES = {
    "centred lines around a line break": "<table><tr><td style='text-align:center'><b>Kettle</b><br>Boils</td>"
                                         "<td style='text-align:center'>Blanket<br>Warm</td></tr></table>",
    "a centred line of a bold word and plain text": "<table><tr><td style='text-align:center'><b>Anvil</b> Heavy</td>"
                                                    "<td>left</td></tr></table>",
    "right-aligned lines": "<table><tr><td style='text-align:right'><em>Total</em><br>due today</td>"
                           "<td>amount</td></tr></table>",
    "a header cell, centred by default": "<table><tr><th><i>Price</i><br>in euros</th><td>value</td></tr></table>",
    # The spaces of the markup after a line break start no line: the next line stands at the cell's start.
    "spaces after a line break": "<table><tr><td><b>Store</b><br>\n   <span>hours</span> open<br>\n   <em>daily</em>"
                                 "\n</td><td>\n  <b>Help</b> <i>desk</i>\n</td></tr></table>",
}


@pytest.mark.parametrize("name", list(CASES))
def test_mixed_lines_of_a_cell_align_as_in_chromium(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext")
    body = CASES[name]
    ours = render_ours(qw, f"<html><body>{body}</body></html>", CSS, tmp_path / "ours.pdf")
    theirs = render_chromium(body, CSS, tmp_path / "chromium.pdf")
    assert_words_match(word_boxes(ours), word_boxes(theirs))
