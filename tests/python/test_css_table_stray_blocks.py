"""A block that stands directly in a display:table element, beside a display:table-cell, is printed in an
anonymous cell, as Chromium prints it. Notebook exports write every cell this way (an empty or "In [1]:" prompt
div with display table-cell, then the rendered markdown or output div with no table display), and the block
was dropped with all its text: a notebook's headings and prose vanished. Every word of Chromium's print must
be ours, in the same order, and start at Chromium's x (pdftotext -bbox, within 1.5 pt).
"""

import subprocess

import pytest

from test_floats_text import TOLERANCE, word_boxes
from test_render_compare import render_chromium, render_ours, require

CSS = ("@page { size: 400pt 300pt; margin: 20pt } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 10pt } "
       ".area { display: table; width: 100% } .prompt { display: table-cell; width: 64px; vertical-align: top } "
       "h1 { font-size: 16pt; margin: 0 } p { margin: 0 }")

CASES = {
    "markdown cell after an empty prompt": "<div class=area><div class=prompt></div><div class=md><h1>Sales "
                                           "analysis</h1><p>We load the data first.</p></div></div>",
    "output text after a labelled prompt": "<div class=area><div class=prompt>Out[1]:</div><div>total units "
                                           "435</div></div><p>After the output.</p>",
    "a block before the prompt cell": "<div class=area><div>Leading block</div><div class=prompt>In[2]:</div>"
                                      "</div>",
}


def words(pdf):
    return subprocess.run(["pdftotext", str(pdf), "-"], capture_output=True, text=True, check=True).stdout.split()


@pytest.mark.parametrize("name", list(CASES))
def test_block_beside_a_table_cell_is_printed(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext")
    body = CASES[name]
    ours = render_ours(qw, f"<html><body>{body}</body></html>", CSS, tmp_path / "ours.pdf")
    theirs = render_chromium(body, CSS, tmp_path / "chromium.pdf")
    assert words(ours) == words(theirs)
    mine, reference = word_boxes(ours), word_boxes(theirs)
    far = {w: (mine[w][1], reference[w][1]) for w in reference if abs(mine[w][1] - reference[w][1]) > TOLERANCE}
    assert not far, f"words start elsewhere (ours, Chromium's x): {far}"
