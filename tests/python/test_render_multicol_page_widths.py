"""Text that goes on to a page of another width, judged against headless Chromium's print.

A paragraph cut at the end of a page (or of a column) and continued on a page whose margins differ wraps its
words again at the new width: on a wider page its lines fill the wider column, on a narrower one they break
sooner. A box with columns gets the width of each page's columns. Every word is printed once, on the page and
within 2 px of where Chromium prints it (pdftotext -bbox).
"""

import pytest

from test_floats_text import assert_words_match, word_boxes, words
from test_render_compare import render_chromium, render_ours, require

BASE = ("body { margin: 0; font-family: 'DejaVu Sans'; font-size: 16px; line-height: 20px } "
        "p { margin: 0 0 10px } ")
NARROW_FIRST = "@page { size: 600px 800px; margin: 40px } @page :first { margin-left: 200px } "
WIDE_FIRST = "@page { size: 600px 800px; margin: 40px; margin-left: 200px } @page :first { margin-left: 40px } "
LEFT_NARROW = "@page { size: 600px 800px; margin: 40px } @page :left { margin-left: 200px } "

COLUMNS = "<div style='columns:2;column-gap:20px'>{}</div>"

CASES = {
    "columns, narrow first page": (NARROW_FIRST, COLUMNS.format(f"<p>{words('a', 700)}</p>")),
    "columns, wide first page": (WIDE_FIRST, COLUMNS.format(f"<p>{words('b', 700)}</p>")),
    "columns, narrow left pages": (LEFT_NARROW, COLUMNS.format(f"<p>{words('c', 900)}</p>")),
    "columns of several paragraphs": (NARROW_FIRST, COLUMNS.format(
        "".join(f"<p>{words(chr(ord('d') + i), 160)}</p>" for i in range(4)))),
    "pre-wrap text in columns": (NARROW_FIRST, COLUMNS.format(
        f"<p style='white-space:pre-wrap'>{words('g', 600)}</p>")),
    "paragraph, narrow first page": (NARROW_FIRST, f"<div><p>{words('h', 500)}</p></div>"),
    "paragraph, wide first page": (WIDE_FIRST, f"<p>{words('i', 500)}</p>"),
}


@pytest.mark.parametrize("name", list(CASES))
def test_a_rest_on_a_page_of_another_width_wraps_at_that_width(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext")
    pages, body = CASES[name]
    css = pages + BASE
    ours = word_boxes(render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf"))
    theirs = word_boxes(render_chromium(body, css, tmp_path / "chromium.pdf"))
    assert len({box[0] for box in theirs.values()}) >= 2, "the document should cross a page"
    assert_words_match(ours, theirs)
