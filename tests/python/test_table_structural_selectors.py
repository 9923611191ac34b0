"""Table cells styled by where they stand among their siblings (`td:last-child`, `td:nth-child(2)`, `td + td`,
`tr:nth-child(even) td`) get those styles in every row, as in Chromium: an invoice's right-aligned amount column.
When story building was handed the parsed tree, the table builder's style caches stayed on whatever the sheet's
selectors read, so every row after the first took its first cell's style for the others (amounts left-aligned,
colours lost). Every word must stand where Chromium puts it (pdftotext -bbox, within 2 px at 96 dpi).
"""

import pytest

from test_floats_text import assert_words_match, word_boxes
from test_render_compare import render_chromium, render_ours, require

CSS = ("@page { size: 420pt 595pt; margin: 40pt } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 10pt; "
       "line-height: 14pt } table { width: 100%; border-collapse: collapse } td { padding: 2pt }")


def table(prefix):
    return "<table>" + "".join(f"<tr><td>Item{prefix}{k}</td><td>Note{prefix}{k}</td><td>{prefix}{k * 111}.00</td>"
                               "</tr>" for k in range(5)) + "</table>"


CASES = {
    "td:last-child": ("td:last-child { text-align: right }", "l"),
    "td:nth-child(2)": ("td:nth-child(2) { text-align: center }", "n"),
    "td + td": ("td + td { text-align: right }", "s"),
    "tr:nth-child(even) td": ("tr:nth-child(even) td { text-align: right }", "e"),
}


@pytest.mark.parametrize("name", list(CASES))
def test_cells_styled_by_their_place_keep_it_in_every_row(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext")
    rule, prefix = CASES[name]
    body = table(prefix)
    ours = render_ours(qw, f"<html><body>{body}</body></html>", CSS + rule, tmp_path / "ours.pdf")
    theirs = render_chromium(body, CSS + rule, tmp_path / "chromium.pdf")
    assert_words_match(word_boxes(ours), word_boxes(theirs))
