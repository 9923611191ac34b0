"""A picture among the blocks of mixed content (an `<img>` between two paragraphs of the body, or after a
heading in a figure-like `div`) stands in the line of an anonymous block on the strut of its parent's font, as
browsers set it: the font's descent below the picture comes before the next block. Such a picture was placed
without a strut, so everything after it stood 2.25 pt higher than in Chromium at 10 pt, and more with every
picture. The picture (a solid colour) must cover Chromium's pixels (every edge within 2 px at 96 dpi) and the
words after it stand where Chromium's do (pdftotext -bbox, within 2 px).
"""

import base64
import io

import pytest

from test_floats_text import assert_colours_match, assert_words_match, word_boxes
from test_render_compare import render_chromium, render_ours, require

BLUE = (40, 120, 200)
CSS = ("@page { size: 300pt 400pt; margin: 20pt } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 10pt } "
       "p { margin: 4pt 0 } h3 { margin: 4pt 0; font-size: 12pt }")


def picture():
    from PIL import Image

    buffer = io.BytesIO()
    Image.new("RGB", (200, 100), BLUE).save(buffer, "PNG")
    return "data:image/png;base64," + base64.b64encode(buffer.getvalue()).decode()


CASES = {
    "between two paragraphs of the body": lambda src: f"<p>Before</p><img src='{src}' alt=''><p>After</p>",
    "after a heading in a block": lambda src: f"<div><h3>Heading</h3><img src='{src}' alt=''></div><p>After</p>",
}


@pytest.mark.parametrize("name", list(CASES))
def test_a_picture_among_blocks_stands_on_the_strut(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftoppm", "pdftotext")
    pytest.importorskip("numpy")
    body = CASES[name](picture())
    ours = render_ours(qw, f"<html><body>{body}</body></html>", CSS, tmp_path / "ours.pdf")
    theirs = render_chromium(body, CSS, tmp_path / "chromium.pdf")
    assert_colours_match(ours, theirs, {"picture": BLUE}, tmp_path)
    assert_words_match(word_boxes(ours), word_boxes(theirs))
