"""Lines of a table cell's mixed inline content are each at least as tall as a line of the cell's own font, as
in a block: an invoice's description cell ("Consulting services<br><small>Work on module A</small>") has a second
line of small text on the cell's strut, as Chromium prints it. A cell's inline content was laid out without the
cell's strut, so such a line took the small font's height alone and every row came out shorter than
Chromium's (28.5 against 30.75 pt a row: a page held a row more). Every word must stand where Chromium puts it
(pdftotext -bbox, within 2 px at 96 dpi), on the same page.
"""

import pytest

from test_floats_text import assert_words_match, word_boxes
from test_render_compare import render_chromium, render_ours, require

CSS = ("@page { size: 420pt 595pt; margin: 40pt } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 9.5pt; line-height: 1.4 } "
       "table { width: 100%; border-collapse: collapse } td { padding: 5px; border-bottom: 1px solid #bbb; "
       "vertical-align: top } small { font-size: 7.5pt; color: #666 } .r { text-align: right }")


def rows(prefix, count, cell):
    return "<table>" + "".join(f"<tr><td>{k}</td><td>{cell(k)}</td><td class=r>{prefix}{k * 7}.00</td></tr>"
                               for k in range(count)) + "</table>"


CASES = {
    "small text after a line break": rows("a", 30, lambda k: f"Services{k} phase{k}<br><small>Work{k} on{k} "
                                                             f"module{k}</small>"),
    "small text then the cell's font": rows("b", 6, lambda k: f"Item{k}<br><small>note{k}</small><br>more{k}"),
    "a bold word beside plain text": rows("c", 20, lambda k: f"<b>Bold{k}</b> plain{k}"),
}


@pytest.mark.parametrize("name", list(CASES))
def test_cell_lines_stand_on_the_cells_strut(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext")
    body = CASES[name]
    ours = render_ours(qw, f"<html><body>{body}</body></html>", CSS, tmp_path / "ours.pdf")
    theirs = render_chromium(body, CSS, tmp_path / "chromium.pdf")
    assert_words_match(word_boxes(ours), word_boxes(theirs))
