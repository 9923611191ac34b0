"""A line may break between two inline-blocks that touch, as between two pictures: a row of cards or thumbnails
written without spaces between them (`<span class=card>…</span><span class=card>…</span>`) wraps where the line
is full, as Chromium prints it. Such boxes were glued into one unbreakable word, so a row wider than the page
made the whole document scale down to fit it, and beside a float the row moved below the float instead of
filling the room beside it. Every word must stand where Chromium puts it (pdftotext -bbox, within 2 px at 96 dpi).
"""

import pytest

from test_floats_text import assert_words_match, word_boxes
from test_render_compare import render_chromium, render_ours, require

CSS = ("@page { size: 400pt 500pt; margin: 20pt } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 10pt; "
       "line-height: 1.4 } .card { display: inline-block; width: 30%; height: 40pt; margin-right: 2%; "
       "background: #39c } .logo { float: right; width: 60pt; height: 60pt; background: #c33 }")


def cards(prefix, count):
    return "".join(f"<span class=card>{prefix}{k}</span>" for k in range(count))


CASES = {
    "five cards in a row": f"<div>{cards('a', 5)}</div><p>after</p>",
    "cards beside a float": f"<div class=logo></div><div>{cards('b', 3)}</div><p>after</p>",
    "cards between words": f"<p>Before{cards('c', 4)}after words</p>",
}


@pytest.mark.parametrize("name", list(CASES))
def test_touching_inline_blocks_wrap_where_the_line_is_full(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext")
    body = CASES[name]
    ours = render_ours(qw, f"<html><body>{body}</body></html>", CSS, tmp_path / "ours.pdf")
    theirs = render_chromium(body, CSS, tmp_path / "chromium.pdf")
    assert_words_match(word_boxes(ours), word_boxes(theirs))
